// Runs the real program as a child process for integration tests: captures
// its console lines, talks raw HTTP to it over loopback sockets and stops it
// with a signal. Owned by one test; not shared between threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarrowind::testing {

struct ProgramResult {
  int status = -1;  // exit status, or 128 + the signal that killed it
  std::string out;
  std::string err;
};

// Runs a program to completion (with a time limit) and collects its output.
ProgramResult run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env,
                         std::chrono::seconds limit = std::chrono::seconds(20), const std::filesystem::path& cwd = {});

class RunningProgram {
 public:
  // Starts the program and waits until it has printed its address and
  // answers requests. `env` replaces the environment (PATH is kept).
  RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::filesystem::path& cwd = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& lines() const { return lines_; }

  // Sends a signal and waits for the exit status (128 + the signal when killed by it).
  int stop(int signal_number);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::vector<std::string> lines_;
};

// One client connection to 127.0.0.1:port.
class RawClient {
 public:
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const std::string& bytes);
  // Reads one response (head, and a body of Content-Length bytes unless
  // `head_only`); empty when the server closed the connection first.
  std::string read_response(bool head_only = false);
  // True when the server closes the connection within the time limit.
  bool closed_by_server(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Parsed pieces of a raw response.
int status_of(const std::string& response);
std::vector<std::string> header_names(const std::string& response);
std::optional<std::string> header_value(const std::string& response, const std::string& name);
std::string body_of(const std::string& response);

// A complete request: method, target, extra header lines (each ending in CRLF), body.
std::string make_request(const std::string& method, const std::string& target,
                         const std::string& headers = "Host: 127.0.0.1\r\n", const std::string& body = "");

}  // namespace quarrowind::testing
