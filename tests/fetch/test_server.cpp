#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace quarrowind::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// False means either that the limit has passed or that the server is stopping; callers that care
// must look at the flag. A hang-up also counts as readable, and the read that follows reports it.
bool wait_readable(int fd, const std::atomic<bool>& stopping, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!stopping.load() && std::chrono::steady_clock::now() < end) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 50) > 0) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (iequals(field, name)) return value;
  }
  return std::nullopt;
}

void TestConnection::reset_on_close() {
  // Lingering for zero seconds makes close discard unsent data and send a reset.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

bool TestConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 64 * 1024));
    // SSL_write takes no flag like MSG_NOSIGNAL, which is why the constructor ignores SIGPIPE for
    // the whole process.
    const long sent = tls_ ? SSL_write(tls_, bytes.data(), chunk) : ::send(fd_, bytes.data(), chunk, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void TestConnection::hold(std::chrono::milliseconds limit) {
  char buffer[4096];
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!wait_readable(fd_, stopping_, std::chrono::milliseconds(50))) {
      if (stopping_.load()) return;
      continue;
    }
    const long got = tls_ ? SSL_read(tls_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return;
  }
}

bool TestConnection::read_request() {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    // Bytes already decrypted inside the SSL object are invisible to poll, so they are checked
    // first.
    if (!(tls_ && SSL_pending(tls_) > 0) && !wait_readable(fd_, stopping_, std::chrono::seconds(10))) return false;
    const long got = tls_ ? SSL_read(tls_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  request_.method = first.substr(0, space);
  // For "GET /feed?x=1 HTTP/1.1" the spaces are at 3 and 13, giving 13 - 3 - 1 = 9 characters from
  // position 4.
  request_.target = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
  // The last field's line ends exactly at `end`, which stops the loop before the blank line.
  while (line_end < end) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Splitting at the first colon keeps the port in a Host value.
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request_.headers.emplace_back(line.substr(0, colon), value);
  }
  return true;
}

std::string http_answer(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

TestServer::TestServer(Handler handler, Settings settings)
    : handler_(std::move(handler)), settings_(std::move(settings)) {
  signal(SIGPIPE, SIG_IGN);  // a TLS write to a client that has gone away
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, settings_.address.c_str(), &address.sin_addr);
  // The port in `address` is still zero, so the system picks a free one; getsockname reads it back
  // below.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    // Saved because close may overwrite errno. The destructor does not run when a constructor
    // throws, so the socket is closed here.
    const int error = errno;
    close(listener_);
    throw std::system_error(error, std::generic_category(), "bind");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
  stopping_ = true;
  // The acceptor must end first, since it alone adds to workers_.
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
  close(listener_);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before the handshake, so failed and silent connections are included.
    ++connections_;
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  SSL* tls = nullptr;
  if (!settings_.silent && settings_.tls != nullptr) {
    tls = SSL_new(settings_.tls);
    SSL_set_fd(tls, fd);
    if (SSL_accept(tls) != 1) {
      SSL_free(tls);
      close(fd);
      return;
    }
    if (SSL_session_reused(tls) == 1) ++resumed_;
  }
  TestConnection connection(fd, tls, stopping_);
  if (settings_.silent) {
    connection.hold();
  } else if (connection.read_request()) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(connection.request());
    }
    handler_(connection);
  }
  if (tls != nullptr) {
    SSL_shutdown(tls);
    SSL_free(tls);
  }
  close(fd);
}

}  // namespace quarrowind::testing
