// Handles one request on a connection: the guards, the routes and the
// mapping of failures to error responses, each written as one table in
// handler.cpp. Made by the connection loop for one request and used only on
// that connection's thread; it holds references to the server, the
// connection and the request head, which outlive it. The routes reach shared
// state only through the server's thread-safe parts.
#pragma once

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/http_connection.h"
#include "http/request_target.h"

namespace quarrowind {

class QuarrowindServer;

class QuarrowindHandler {
 public:
  QuarrowindHandler(QuarrowindServer& server, HttpConnection& connection, const RequestHead& request);

  // Answers the request; false when the connection must close afterwards.
  // Throws for failures that no error mapping names (the caller closes).
  bool handle();

 private:
  // What a route gets from its request: the query, the digits that stand
  // for "{id}" in its path, and whether only the head is wanted.
  struct RouteCall {
    const Query& query;
    std::string_view id;
    bool head;
  };
  struct Route {
    std::string_view method;  // "GET" serves HEAD too
    std::string_view path;    // as written, or with "{id}" for a run of digits
    void (QuarrowindHandler::*serve)(const RouteCall& call);
  };
  static std::span<const Route> routes();

  // Guards, route and error mapping of the request's method.
  void dispatch();
  // The UI asset at `path`, or "Nicht gefunden.".
  void serve_asset_or_not_found(const std::string& path, bool head);

  // Routes (this file, routes_read.cpp, routes_change.cpp).
  void get_instance(const RouteCall& call);
  void get_bootstrap(const RouteCall& call);
  void get_articles(const RouteCall& call);
  void get_article(const RouteCall& call);
  void post_import(const RouteCall& call);
  void post_refresh(const RouteCall& call);
  void post_read_all(const RouteCall& call);
  void patch_article(const RouteCall& call);

  void send(int status, std::string_view content_type, std::string_view body, bool api, bool head);
  void json(int status, const boost::json::value& payload, bool head = false);
  void error(int status, std::string_view message, bool head = false);
  std::string body(std::size_t maximum);
  boost::json::object json_body();

  bool keep_alive_after();

  QuarrowindServer& server_;
  HttpConnection& connection_;
  const RequestHead& request_;
  bool body_read_ = false;
  // Where the routes make their JSON answers, all freed at once with the
  // handler after the answer is sent.
  boost::json::monotonic_resource json_arena_;
};

// Compact JSON with non-ASCII characters written as UTF-8, keys in order.
std::string to_json_text(const boost::json::value& value);

}  // namespace quarrowind
