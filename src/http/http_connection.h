// One accepted client connection: reads request heads and bodies through a
// buffer and writes responses. Every wait for the peer, reading or writing,
// is bounded by the idle time-out, so a client that stops sending or stops
// reading gives its thread and descriptor back. Owned by the thread that
// serves the connection; never shared.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace quarrowind {

struct RequestHead {
  std::string method;
  std::string target;
  int minor_version = 1;  // HTTP/1.x
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first field with this name (compared without case).
  std::optional<std::string_view> header(std::string_view name) const;
};

class HttpConnection {
 public:
  // How long a connection may stay idle by default: silent between requests,
  // inside a head and inside a body, or taking no bytes of an answer. Keeps a
  // client that announces more than it sends, or never reads what it asked
  // for, from holding its thread for ever.
  static constexpr std::chrono::milliseconds DEFAULT_IDLE_TIMEOUT{30000};

  HttpConnection(boost::asio::ip::tcp::socket socket, std::chrono::milliseconds idle_timeout);

  // The next request head; nothing when the peer closed or sent nothing
  // usable before a request began. Throws LayerRefusal or ReadTimedOut.
  std::optional<RequestHead> read_head();

  // Up to n body bytes; fewer only when the peer closes first. Throws
  // ReadTimedOut.
  std::string read_body(std::size_t n);

  // Writes all parts one after the other. A peer that went away, or that
  // takes no bytes for the idle time-out, ends the writing: the connection
  // is no longer open, and the caller's loop lets it close.
  void write(std::string_view head, std::string_view body = {});

  // False once the peer has closed its side or a write failed.
  bool peer_open() const { return !read_closed_ && !write_failed_; }

 private:
  bool fill();  // reads more bytes into the buffer; false at end of stream
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT); false
  // when the idle time-out passes first.
  bool wait_until_ready(short events);

  boost::asio::ip::tcp::socket socket_;  // non-blocking; every wait is a poll
  std::chrono::milliseconds idle_timeout_;
  std::string buffer_;
  std::size_t start_ = 0;  // first unread byte of buffer_
  bool read_closed_ = false;
  bool write_failed_ = false;
};

}  // namespace quarrowind
