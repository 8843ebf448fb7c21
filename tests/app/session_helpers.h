// Stand-ins for the session tests: a loopback listener that answers every
// request with one canned response, and a harmless child process that can be
// named in an instance record as the copy to stop. Each is owned by one test.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarrowind::testing {

// Answers each connection on 127.0.0.1 with `response` after `delay`, on a
// thread of its own; records the request heads it received.
class CannedServer {
 public:
  explicit CannedServer(std::string response, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requests() const;
  // Position of this server's first request among all servers' first requests (0 when none).
  int first_arrival() const { return first_arrival_.load(); }

 private:
  void run();

  std::string response_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> first_arrival_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// An HTTP/1.1 200 response with a JSON body.
std::string json_response(const std::string& body, int status = 200);

// A child process that only sleeps; killed when the object goes away.
class SleepingChild {
 public:
  SleepingChild();
  ~SleepingChild();
  SleepingChild(const SleepingChild&) = delete;
  SleepingChild& operator=(const SleepingChild&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The signal that ended it within `limit`, or 0 when it still runs.
  int wait_for_end(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int end_signal_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int closed_port();

}  // namespace quarrowind::testing
