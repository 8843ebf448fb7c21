#include "session_helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace quarrowind::testing {
namespace {

// Shared by all servers so that arrivals at different ones can be compared. The first number given
// is 1, leaving 0 for "never asked".
std::atomic<int> g_arrivals{0};

// Binds to a free port chosen by the system and reports it through the parameter. The caller owns
// the returned descriptor.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

CannedServer::CannedServer(std::string response, std::chrono::milliseconds delay)
    : response_(std::move(response)), delay_(delay) {
  listen_fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { run(); });
}

CannedServer::~CannedServer() {
  stop_ = true;
  // The thread polls this socket, so it must have ended before the descriptor is closed.
  thread_.join();
  ::close(listen_fd_);
}

std::vector<std::string> CannedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void CannedServer::run() {
  while (!stop_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The short timeout lets the loop notice stop_ within about 50 ms.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head;
    char chunk[4096];
    // Reads up to the blank line after the headers. Silence for two seconds or a closed connection
    // ends the wait, and whatever came is still logged.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 2000) <= 0) break;
      const ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    int expected = 0;
    // The exchange succeeds only while the value is 0, so later requests keep the first number.
    // The counter rises regardless: two requests here and then one elsewhere give 1 and 3.
    first_arrival_.compare_exchange_strong(expected, ++g_arrivals);
    const auto answer_at = std::chrono::steady_clock::now() + delay_;
    while (!stop_ && std::chrono::steady_clock::now() < answer_at) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::size_t sent = 0;
    while (!stop_ && sent < response_.size()) {
      // MSG_NOSIGNAL turns a client that hung up into an error; SIGPIPE would end the whole test
      // program.
      const ssize_t n = ::send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(client);
  }
}

std::string json_response(const std::string& body, int status) {
  return "HTTP/1.1 " + std::to_string(status) + " Antwort\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

SleepingChild::SleepingChild() {
  char program[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("spawn sleep");
}

SleepingChild::~SleepingChild() {
  // A child already reaped must not be killed, since its pid may belong to another process by
  // then.
  if (pid_ > 0 && running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool SleepingChild::running() { return wait_for_end(std::chrono::milliseconds(0)) == 0; }

// Returns the signal that ended the child, 255 for an ordinary exit, or 0 if it still runs at the
// limit.
int SleepingChild::wait_for_end(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so the result is kept; another waitpid would fail and look
  // like a running child.
  if (end_signal_ != 0) return end_signal_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      end_signal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 255;
      return end_signal_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int closed_port() {
  int port = 0;
  ::close(listen_on_loopback(port));
  return port;
}

}  // namespace quarrowind::testing
