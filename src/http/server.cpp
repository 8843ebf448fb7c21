/*
 * Turns a bind address into served connections. The constructor loads the assets and opens the
 * port, so a server that was built is already listening. serve_until() then accepts sockets and
 * gives each its own thread, which runs serve_connection() and through it serve_http_connection().
 * These threads take their reference with shared_from_this(), so a std::shared_ptr must own the
 * server before serve_until() runs.
 */
#include "http/server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>
#include <poll.h>

#include <system_error>
#include <thread>

#include "base/ascii.h"
#include "http/guards.h"
#include "http/handler.h"
#include "http/http_connection.h"
#include "http/response.h"

namespace quarrowind {
namespace {

using boost::asio::ip::tcp;

// The IPv4 address that bind host text names; "" means every interface.
boost::asio::ip::address_v4 resolve_ipv4(const std::string& host) {
  if (host.empty()) return boost::asio::ip::address_v4::any();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0 || !found) {
    throw std::system_error(EADDRNOTAVAIL, std::generic_category(), "getaddrinfo: " + std::string(gai_strerror(code)));
  }
  // The hints ask for AF_INET alone, which makes this cast valid; the first result is used and
  // further ones are ignored.
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const auto result = boost::asio::ip::address_v4(ntohl(address->sin_addr.s_addr));
  ::freeaddrinfo(found);
  return result;
}

std::string random_token() {
  unsigned char bytes[16];
  // A failure stops construction, since the buffer would otherwise hold uninitialised bytes.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::system_error(EIO, std::generic_category(), "RAND_bytes");
  return ascii::to_hex(bytes, sizeof bytes);
}

bool out_of_resources(const boost::system::error_code& ec) {
  const int code = ec.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

}  // namespace

// full_text_reader_ is built from the member store_, because the parameter has been moved from by
// then; store_ must stay declared before it.
QuarrowindServer::QuarrowindServer(const std::string& host, std::int64_t port, std::shared_ptr<Store> store,
                                   std::shared_ptr<RefreshManager> refresher, ArticleTextFetcher fetch_article_text,
                                   const std::optional<std::filesystem::path>& static_dir)
    : static_assets_(load_static_assets(static_dir)),
      acceptor_(io_),
      store_(std::move(store)),
      refresher_(std::move(refresher)),
      full_text_reader_(store_, std::move(fetch_article_text)) {
  // Checked before the narrowing cast below, which would turn 65536 into 0 and let the system
  // choose a port.
  if (port < 0 || port > 65535) throw std::system_error(EINVAL, std::generic_category(), "port");
  const tcp::endpoint endpoint(resolve_ipv4(host), static_cast<unsigned short>(port));
  boost::system::error_code ec;
  acceptor_.open(tcp::v4(), ec);
  // Each step runs only when the one before it succeeded, so ec still holds the first error at the
  // final check.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::system_error(ec.value(), std::generic_category(), "listen");
  port_ = acceptor_.local_endpoint().port();
  instance_token_ = random_token();
  allowed_host_ = allowed_host_of(host);
}

void QuarrowindServer::serve_until(const std::atomic<bool>& stop) {
  boost::system::error_code ec;
  // A client may vanish between poll() and accept(); a blocking accept() would then wait for the
  // next one and not notice stop.
  acceptor_.non_blocking(true, ec);
  while (!stop.load()) {
    pollfd waiting{acceptor_.native_handle(), POLLIN, 0};
    // Zero means the slice ran out, a negative value a failure such as an interrupting signal;
    // both lead back to the check of stop.
    if (::poll(&waiting, 1, 250) <= 0) continue;
    tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) {
      // Out of descriptors or memory: the waiting connection stays queued and
      // the listener stays readable, so pause instead of spinning until an
      // open connection ends.
      if (out_of_resources(ec)) ::poll(nullptr, 0, 50);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    try {
      std::thread([self = shared_from_this(), s = std::move(socket)]() mutable {
        self->serve_connection(std::move(s));
      }).detach();
    } catch (const std::system_error&) {
      // No thread could be started: the socket closes and the client may retry.
    }
  }
}

void QuarrowindServer::close() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
}

void QuarrowindServer::serve_connection(tcp::socket socket) {
  HttpConnection connection(std::move(socket), idle_timeout_);
  serve_http_connection(*this, connection);
}

void serve_http_connection(QuarrowindServer& server, HttpConnection& connection) {
  // The outer catch takes everything because an exception that leaves a thread's function
  // terminates the whole process. It also covers a failed write of a refusal.
  try {
    while (connection.peer_open()) {
      std::optional<RequestHead> head;
      try {
        head = connection.read_head();
      } catch (const LayerRefusal& refusal) {
        connection.write(layer_refusal(refusal.status));
        return;
      }
      if (!head) return;
      // Built anew for each request, so nothing the handler itself holds carries over to the next
      // one on the connection.
      QuarrowindHandler handler(server, connection, *head);
      if (!handler.handle()) return;
    }
  } catch (...) {
    // A failure that no error mapping names ends the connection without a
    // response and without a trace.
  }
}

}  // namespace quarrowind
