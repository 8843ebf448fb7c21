// The local HTTP server: an IPv4 listener on the bind address, one detached
// thread per accepted connection, and the state that every request handler
// reads. Built once at start-up and shared: every connection thread holds a
// reference, so the server outlives start-up's own handle until its last
// connection ends. Its members do not change after building, so handler
// threads read them freely; only the set of articles tried for their full
// text grows, under its own lock.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>

#include "http/http_connection.h"
#include "http/static_assets.h"
#include "refresh/refresh_manager.h"
#include "store/store.h"

namespace quarrowind {

// Fetches an article's web page and returns its main text (empty when none
// was found); FetchError for every expected failure.
using ArticleTextFetcher = std::function<std::string(const std::string& url)>;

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

  // How long a connection may stay silent before it is closed; set before serving.
  void set_read_timeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }

  // Accepts connections in slices of at most 0.25 s until `stop` is set.
  void serve_until(const std::atomic<bool>& stop);
  // Closes the listening socket; connections being served go on.
  void close();

  const StaticAssets& static_assets() const { return static_assets_; }
  Store& store() { return *store_; }
  RefreshManager& refresher() { return *refresher_; }
  const std::string& instance_token() const { return instance_token_; }
  const std::string& allowed_host() const { return allowed_host_; }

  // The article record, completed from the article's web page when its text
  // is short, it has a link and its page was not tried before in this
  // process. Never holds the attempt lock during the fetch.
  boost::json::object article_for_reading(std::int64_t article_id);

 private:
  void serve_connection(boost::asio::ip::tcp::socket socket);

  StaticAssets static_assets_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::shared_ptr<Store> store_;
  std::shared_ptr<RefreshManager> refresher_;
  ArticleTextFetcher fetch_article_text_;
  std::string instance_token_;
  std::string allowed_host_;
  std::chrono::milliseconds read_timeout_ = HttpConnection::DEFAULT_READ_TIMEOUT;
  std::recursive_mutex article_fetch_lock_;
  std::set<std::int64_t> article_fetch_attempts_;  // only grows; guarded by article_fetch_lock_
};

// Serves the requests of one connection, one after the other, until the
// peer closes, a request ends the connection or a failure that no error
// mapping names closes it without a response; a refusal of the HTTP layer is
// answered and ends the connection. Runs on the thread that owns the
// connection; the accept loop calls it for every connection it accepts.
void serve_http_connection(QuarrowindServer& server, HttpConnection& connection);

}  // namespace quarrowind
