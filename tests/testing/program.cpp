/*
 * Starts programs with posix_spawn, collects their output through pipes and speaks plain HTTP to
 * them over sockets. Both ways of running a program share spawn, read_some and exit_status;
 * run_to_end waits for the output to end, while RunningProgram returns once the child has answered
 * a request. RawClient keeps received bytes in a buffer between calls, and the free functions at
 * the end cut its responses apart as text.
 */
#include "testing/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quarrowind::testing {
namespace {

// The child gets just these entries; PATH is taken from the test process unless the caller sets
// it.
std::vector<std::string> environment_of(const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  bool has_path = false;
  for (const auto& [key, value] : env) {
    entries.push_back(key + "=" + value);
    has_path = has_path || key == "PATH";
  }
  if (!has_path) entries.push_back(std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  return entries;
}

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, int out_fd, int err_fd,
            const std::filesystem::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added, so the folder changes before the program
  // starts and a relative program path is resolved from cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<std::string> argv_text = {program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into argv_text, which must not change until posix_spawn has returned; the
  // same holds for env_text.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment_of(env);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int code = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) throw std::runtime_error("cannot start " + program.string());
  return pid;
}

// A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Reads what is available from fd within `limit`; false at end of stream.
bool read_some(int fd, std::string& out, int limit_ms) {
  pollfd waiting{fd, POLLIN, 0};
  // A timeout counts as still open and leaves the text unchanged, so callers need a deadline of
  // their own.
  if (::poll(&waiting, 1, limit_ms) <= 0) return true;
  char chunk[4096];
  const ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  out.append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

ProgramResult run_to_end(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, std::chrono::seconds limit,
                         const std::filesystem::path& cwd) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = spawn(program, args, env, out_pipe[1], err_pipe[1], cwd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ProgramResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true;
  // Both pipes are read in turn, since a child blocked on one full pipe would never finish. The
  // end of a stream can be seen because the parent has closed its own write ends.
  while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
    if (out_open) out_open = read_some(out_pipe[0], result.out, 50);
    if (err_open) err_open = read_some(err_pipe[0], result.err, 50);
  }
  // A pipe still open here means the time ran out; the kill lets waitpid return, and the status
  // becomes 137 if the signal ends the child.
  if (out_open || err_open) ::kill(pid, SIGKILL);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  result.status = exit_status(raw);
  return result;
}

RunningProgram::RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::filesystem::path& cwd) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  const int err_fd = ::open("/dev/null", O_WRONLY);
  pid_ = spawn(program, args, env, out_pipe[1], err_fd, cwd);
  ::close(out_pipe[1]);
  ::close(err_fd);
  out_fd_ = out_pipe[0];
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string marker = "Quarrowind läuft unter http://";
  while (std::chrono::steady_clock::now() < deadline) {
    if (!read_some(out_fd_, text, 100)) break;
    // This line is taken as the end of the start message; waiting for it ensures that the address
    // line before it has arrived whole.
    if (text.find("Beenden mit Strg+C\n") != std::string::npos) break;
  }
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines_.push_back(text.substr(start, lf - start));
  }
  for (const std::string& line : lines_) {
    // The number after the last colon is the port: an address ending in :8765 gives 8765, and stoi
    // ignores anything that follows the digits.
    if (line.rfind(marker, 0) == 0) port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }
  if (port_ == 0) {
    // The destructor does not run when a constructor throws, so the child is ended and reaped
    // here.
    stop(SIGKILL);
    throw std::runtime_error("the program did not report its address: " + text);
  }
  // One answered request shows that the program serves, so its signal
  // handlers are in place.
  RawClient client(port_);
  client.send(make_request("GET", "/api/instance"));
  if (status_of(client.read_response()) != 200) throw std::runtime_error("the program does not serve");
}

// The pipe stays open until the child is gone, since a child writing to a pipe without a reader
// would get SIGPIPE.
RunningProgram::~RunningProgram() {
  if (pid_ > 0) stop(SIGKILL);
  if (out_fd_ >= 0) ::close(out_fd_);
}

int RunningProgram::stop(int signal_number) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  // Forgetting the pid makes a second stop return -1 and keeps the destructor from signalling a
  // process that has since received the same number.
  pid_ = -1;
  return exit_status(raw);
}

RawClient::RawClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno, so it is saved first.
    const int error = errno;
    ::close(fd_);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(error));
  }
}

RawClient::~RawClient() { ::close(fd_); }

// Repeats after partial sends. MSG_NOSIGNAL turns a connection closed by the peer into an error
// instead of a signal that would end the test process. An error just ends the sending, and the
// caller notices it when reading the response.
void RawClient::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Bytes beyond this response stay in buffer_ for the next call, so several responses on one
// connection are separated correctly. With the blank line at 96 and a Content-Length of 5, the
// response is 96 + 4 + 5 = 105 bytes. If the body stops early or 10 seconds pass, the part
// received is returned.
std::string RawClient::read_response(bool head_only) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !read_some(fd_, buffer_, 100)) return {};
  }
  std::string head = buffer_.substr(0, end + 4);
  std::size_t length = 0;
  // A response to HEAD may announce a length without sending a body, so waiting for it would run
  // into the deadline.
  if (!head_only) {
    if (auto value = header_value(head, "Content-Length")) length = std::stoul(*value);
  }
  while (buffer_.size() < end + 4 + length) {
    if (std::chrono::steady_clock::now() > deadline || !read_some(fd_, buffer_, 100)) break;
  }
  std::string response = buffer_.substr(0, std::min(buffer_.size(), end + 4 + length));
  buffer_.erase(0, response.size());
  return response;
}

// Data that still arrives goes to buffer_ and does not count as closing; only the end of the
// stream or a read error does.
bool RawClient::closed_by_server(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!read_some(fd_, buffer_, 50)) return true;
  }
  return false;
}

int status_of(const std::string& response) {
  if (response.size() < 12) return 0;
  // In "HTTP/1.1 200" the code is the three characters from offset 9, hence the minimum of 12.
  return std::stoi(response.substr(9, 3));
}

std::vector<std::string> header_names(const std::string& response) {
  std::vector<std::string> names;
  std::size_t start = response.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = response.find("\r\n", start);
    // An empty line ends the head, so body text is never taken for a header.
    if (end == std::string::npos || end == start) break;
    names.push_back(response.substr(start, response.find(':', start) - start));
    start = end;
  }
  return names;
}

std::optional<std::string> header_value(const std::string& response, const std::string& name) {
  // The leading line break makes the whole name match, so asking for Length does not find
  // Content-Length. Upper and lower case must agree, and the first of several equal headers wins.
  const std::string needle = "\r\n" + name + ": ";
  const std::size_t at = response.find(needle);
  const std::size_t head_end = response.find("\r\n\r\n");
  if (at == std::string::npos || at > head_end) return std::nullopt;
  const std::size_t start = at + needle.size();
  return response.substr(start, response.find("\r\n", start) - start);
}

std::string body_of(const std::string& response) {
  const std::size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Nothing is added to the headers, so a request with a body needs its Content-Length from the
// caller, as exchange supplies it.
std::string make_request(const std::string& method, const std::string& target, const std::string& headers,
                         const std::string& body) {
  return method + " " + target + " HTTP/1.1\r\n" + headers + "\r\n" + body;
}

}  // namespace quarrowind::testing
