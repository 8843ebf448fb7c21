// Handles one request on a connection: the guards, the routes and the
// mapping of failures to error responses. Made by the connection loop for
// one request and used only on that connection's thread; it holds references
// to the server, the connection and the request head, which outlive it. The
// routes reach shared state only through the server's thread-safe parts.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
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
  void do_get(bool head);
  void do_post();
  void do_patch();
  bool changes_allowed() const;
  void get_route(const RequestTarget& target, bool head);
  void post_route(const RequestTarget& target);

  // Routes (routes_read.cpp, routes_change.cpp).
  void get_bootstrap(bool head);
  void get_articles(const Query& query, bool head);
  void get_article(std::string_view digits, bool head);
  void post_import();
  void post_refresh();
  void post_read_all();
  void patch_article(std::string_view digits);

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
};

// Compact JSON with non-ASCII characters written as UTF-8, keys in order.
std::string to_json_text(const boost::json::value& value);

// The digits of "/api/articles/{digits}", or nothing for any other path.
std::optional<std::string_view> article_path_digits(std::string_view path);

}  // namespace quarrowind
