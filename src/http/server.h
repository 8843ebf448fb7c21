// The local HTTP server: an IPv4 listener on the bind address, one detached
// thread per accepted connection, and the state that every request handler
// reads. Built once at start-up and shared: every connection thread holds a
// reference, so the server outlives start-up's own handle until its last
// connection ends. serve_until() and close() belong to the thread that
// serves; the accessors are for the connection threads. The server's own
// members do not change once serving begins (set_idle_timeout() comes
// before), so those threads read them freely; the store, the refresh manager
// and the full-text reader it hands out are safe from any thread and keep
// their own locks. The server takes no lock.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/http_connection.h"
#include "http/static_assets.h"
#include "reader/full_text_reader.h"
#include "refresh/refresh_manager.h"
#include "store/store.h"

namespace quarrowind {

class QuarrowindServer : public std::enable_shared_from_this<QuarrowindServer> {
 public:
  // Loads the UI assets first, then binds and listens (port 0: the system
  // chooses). Throws InputError or std::system_error.
  QuarrowindServer(const std::string& host, std::int64_t port, std::shared_ptr<Store> store,
                   std::shared_ptr<RefreshManager> refresher, ArticleTextFetcher fetch_article_text,
                   const std::optional<std::filesystem::path>& static_dir = std::nullopt);
  QuarrowindServer(const QuarrowindServer&) = delete;
  QuarrowindServer& operator=(const QuarrowindServer&) = delete;

  // The port the listening socket actually got.
  int port() const { return port_; }

  // How long a connection may stay idle (silent, or taking no bytes of an
  // answer) before it is closed; set before serving.
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }

  // Accepts connections in slices of at most 0.25 s until `stop` is set.
  void serve_until(const std::atomic<bool>& stop);
  // Closes the listening socket; connections being served go on.
  void close();

  const StaticAssets& static_assets() const { return static_assets_; }
  Store& store() { return *store_; }
  RefreshManager& refresher() { return *refresher_; }
  const std::string& instance_token() const { return instance_token_; }
  const std::string& allowed_host() const { return allowed_host_; }

  FullTextReader& full_text_reader() { return full_text_reader_; }

 private:
  void serve_connection(boost::asio::ip::tcp::socket socket);

  StaticAssets static_assets_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::shared_ptr<Store> store_;
  std::shared_ptr<RefreshManager> refresher_;
  FullTextReader full_text_reader_;
  std::string instance_token_;
  std::string allowed_host_;
  std::chrono::milliseconds idle_timeout_ = HttpConnection::DEFAULT_IDLE_TIMEOUT;
};

// Serves the requests of one connection, one after the other, until the
// peer closes, a request ends the connection or a failure that no error
// mapping names closes it without a response; a refusal of the HTTP layer is
// answered and ends the connection. Runs on the thread that owns the
// connection; the accept loop calls it for every connection it accepts.
void serve_http_connection(QuarrowindServer& server, HttpConnection& connection);

}  // namespace quarrowind
