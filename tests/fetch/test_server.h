// A tiny HTTP/1.1 server on a loopback address for the fetch tests: each
// accepted connection runs the test's handler on a thread of its own, over
// plain TCP or TLS. Owned by one test; the handler runs on server threads,
// the recorded requests are read under a lock.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quarrowind::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(std::string_view name) const;
};

class TestConnection {
 public:
  TestConnection(int fd, SSL* tls, const std::atomic<bool>& stopping) : fd_(fd), tls_(tls), stopping_(stopping) {}

  const ReceivedRequest& request() const { return request_; }
  // False once the client has gone away.
  bool send(std::string_view bytes);
  // Waits until the client closes the connection, the server stops or
  // `limit` has passed.
  void hold(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Makes the coming close abort the connection: the client sees a reset
  // instead of an orderly end.
  void reset_on_close();
  // Reads the request head; false when none arrived.
  bool read_request();

 private:
  int fd_;
  SSL* tls_;
  const std::atomic<bool>& stopping_;
  ReceivedRequest request_;
};

// The text of an answer with Content-Length and "Connection: close".
std::string http_answer(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body);

class TestServer {
 public:
  using Handler = std::function<void(TestConnection&)>;
  struct Settings {
    std::string address = "127.0.0.1";
    SSL_CTX* tls = nullptr;  // serve TLS with this context (not owned)
    bool silent = false;     // accept, then neither read nor answer
  };

  explicit TestServer(Handler handler) : TestServer(std::move(handler), Settings{}) {}
  TestServer(Handler handler, Settings settings);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  unsigned port() const { return port_; }
  int connections() const { return connections_.load(); }
  // TLS handshakes that resumed an earlier session instead of a full one.
  int resumed_handshakes() const { return resumed_.load(); }
  std::vector<ReceivedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  Settings settings_;
  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> resumed_{0};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quarrowind::testing
