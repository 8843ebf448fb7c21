#include "http/handler.h"

#include <boost/json/serialize.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/ascii.h"
#include "base/constants.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/whole_number.h"
#include "http/guards.h"
#include "http/request_body.h"
#include "http/response.h"
#include "http/server.h"
#include "store/sqlite.h"

namespace quarrowind {
namespace {

// An unread request body up to this size is read and dropped so the
// connection can carry the next request; a larger one closes it.
constexpr std::int64_t kMaxDiscardedBody = 4 * 1024 * 1024;

bool has_token(std::optional<std::string_view> list, std::string_view token) {
  if (!list) return false;
  const std::string lower = ascii::to_lower(*list);
  std::size_t pos = 0;
  while (pos <= lower.size()) {
    const std::size_t comma = std::min(lower.find(',', pos), lower.size());
    std::string_view item(lower.data() + pos, comma - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == token) return true;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

std::string to_json_text(const boost::json::value& value) { return boost::json::serialize(value); }

QuarrowindHandler::QuarrowindHandler(QuarrowindServer& server, HttpConnection& connection,
                                     const RequestHead& request)
    : server_(server), connection_(connection), request_(request) {}

bool QuarrowindHandler::handle() {
  const std::string& method = request_.method;
  if (method != "GET" && method != "HEAD" && method != "POST" && method != "PATCH") {
    connection_.write(layer_refusal(501));
    return false;
  }
  if (request_.minor_version >= 1 && has_token(request_.header("Expect"), "100-continue")) {
    connection_.write("HTTP/1.1 100 Continue\r\n\r\n");
  }
  if (method == "GET" || method == "HEAD") {
    do_get(method == "HEAD");
  } else if (method == "POST") {
    do_post();
  } else {
    do_patch();
  }
  return keep_alive_after();
}

bool QuarrowindHandler::keep_alive_after() {
  if (!connection_.peer_open()) return false;
  const auto connection_header = request_.header("Connection");
  if (has_token(connection_header, "close")) return false;
  if (request_.minor_version == 0 && !has_token(connection_header, "keep-alive")) return false;
  // A body in a framing this server does not read cannot be skipped reliably.
  if (request_.header("Transfer-Encoding")) return false;
  if (body_read_) return true;
  const auto length_text = request_.header("Content-Length");
  if (!length_text) return true;
  const auto length = parse_whole_number(*length_text);
  const auto value = length ? length->to_int64() : std::nullopt;
  if (!value || *value < 0 || *value > kMaxDiscardedBody) return false;
  const std::size_t wanted = static_cast<std::size_t>(*value);
  return connection_.read_body(wanted).size() == wanted;
}

void QuarrowindHandler::send(int status, std::string_view content_type, std::string_view body, bool api,
                             bool head) {
  connection_.write(response_head(status, content_type, body.size(), api), head ? std::string_view() : body);
}

void QuarrowindHandler::json(int status, const boost::json::value& payload, bool head) {
  send(status, "application/json; charset=utf-8", to_json_text(payload), true, head);
}

void QuarrowindHandler::error(int status, std::string_view message, bool head) {
  json(status, boost::json::object{{"error", message}}, head);
}

std::string QuarrowindHandler::body(std::size_t maximum) {
  const std::size_t length = request_body_length(request_.header("Content-Length"), maximum);
  body_read_ = true;
  return connection_.read_body(length);
}

boost::json::object QuarrowindHandler::json_body() { return parse_json_body(body(MAX_JSON_BYTES)); }

std::optional<std::string_view> article_path_digits(std::string_view path) {
  constexpr std::string_view kPrefix = "/api/articles/";
  if (path.substr(0, kPrefix.size()) != kPrefix || path.size() == kPrefix.size()) return std::nullopt;
  const std::string_view digits = path.substr(kPrefix.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return digits;
}

void QuarrowindHandler::do_get(bool head) {
  if (!valid_host(request_.header("Host"), server_.allowed_host())) {
    error(421, messages::HOST_NOT_ALLOWED, head);
    return;
  }
  const RequestTarget target = split_request_target(request_.target);
  try {
    get_route(target, head);
  } catch (const InputError& e) {
    error(400, e.what(), head);
  } catch (const NotFoundError& e) {
    error(404, e.what(), head);
  } catch (const DatabaseError&) {
    error(500, messages::DATABASE_NOT_READ, head);
  } catch (const std::system_error&) {
    error(500, messages::LOCAL_FILE_NOT_READ, head);
  }
}

void QuarrowindHandler::get_route(const RequestTarget& target, bool head) {
  const std::string& path = target.path;
  if (path == "/api/instance") {
    json(200,
         boost::json::object{{"token", server_.instance_token()},
                             {"version", APP_VERSION},
                             {"pid", static_cast<std::int64_t>(::getpid())}},
         head);
  } else if (path == "/api/bootstrap") {
    get_bootstrap(head);
  } else if (path == "/api/articles") {
    get_articles(target.query, head);
  } else if (const auto digits = article_path_digits(path)) {
    get_article(*digits, head);
  } else if (const auto asset = server_.static_assets().find(path); asset != server_.static_assets().end()) {
    send(200, asset->second.content_type, asset->second.bytes, false, head);
  } else {
    error(404, messages::NOT_FOUND, head);
  }
}

bool QuarrowindHandler::changes_allowed() const {
  return valid_host(request_.header("Host"), server_.allowed_host()) &&
         valid_origin(request_.header("Origin"), server_.allowed_host(), server_.port());
}

// Failures that neither mapping names (a not-found or system error in a POST
// route, anything unexpected) leave both handlers and close the connection.
void QuarrowindHandler::do_post() {
  if (!changes_allowed()) {
    error(403, messages::REQUEST_NOT_ALLOWED);
    return;
  }
  const RequestTarget target = split_request_target(request_.target);
  try {
    post_route(target);
  } catch (const InputError& e) {
    error(400, e.what());
  } catch (const DatabaseError&) {
    error(500, messages::DATABASE_NOT_UPDATED);
  }
}

void QuarrowindHandler::post_route(const RequestTarget& target) {
  if (target.path == "/api/import") {
    post_import();
  } else if (target.path == "/api/refresh") {
    post_refresh();
  } else if (target.path == "/api/read-all") {
    post_read_all();
  } else {
    error(404, messages::NOT_FOUND);
  }
}

void QuarrowindHandler::do_patch() {
  if (!changes_allowed()) {
    error(403, messages::REQUEST_NOT_ALLOWED);
    return;
  }
  const RequestTarget target = split_request_target(request_.target);
  const auto digits = article_path_digits(target.path);
  if (!digits) {
    error(404, messages::NOT_FOUND);
    return;
  }
  try {
    patch_article(*digits);
  } catch (const InputError& e) {
    error(400, e.what());
  } catch (const NotFoundError& e) {
    error(404, e.what());
  } catch (const DatabaseError&) {
    error(500, messages::DATABASE_NOT_UPDATED);
  }
}

}  // namespace quarrowind
