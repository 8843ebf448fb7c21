// The local HTTP server: an IPv4 listener on the bind address, one detached
// thread per accepted connection, and the state that every request handler
// reads. Built once at start-up and shared: every connection thread holds a
// reference, so the server outlives start-up's own handle until its last
// connection ends. Its members do not change after building, so handler
// threads read them freely.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "http/static_assets.h"
#include "store/store.h"

namespace quarrowind {

class QuarrowindServer : public std::enable_shared_from_this<QuarrowindServer> {
 public:
  // Loads the UI assets first, then binds and listens (port 0: the system
  // chooses). Throws InputError or std::system_error.
  QuarrowindServer(const std::string& host, std::int64_t port, std::shared_ptr<Store> store,
                   const std::optional<std::filesystem::path>& static_dir = std::nullopt);
  QuarrowindServer(const QuarrowindServer&) = delete;
  QuarrowindServer& operator=(const QuarrowindServer&) = delete;

  // The port the listening socket actually got.
  int port() const { return port_; }

  // Accepts connections in slices of at most 0.25 s until `stop` is set.
  void serve_until(const std::atomic<bool>& stop);
  // Closes the listening socket; connections being served go on.
  void close();

  const StaticAssets& static_assets() const { return static_assets_; }
  Store& store() { return *store_; }
  const std::string& instance_token() const { return instance_token_; }
  const std::string& allowed_host() const { return allowed_host_; }

 private:
  void serve_connection(boost::asio::ip::tcp::socket socket);

  StaticAssets static_assets_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::shared_ptr<Store> store_;
  std::string instance_token_;
  std::string allowed_host_;
};

}  // namespace quarrowind
