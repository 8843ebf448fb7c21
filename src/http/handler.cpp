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
constexpr std::int64_t MAX_DISCARDED_BODY = 4 * 1024 * 1024;

bool has_token(std::optional<std::string_view> list, std::string_view token) {
  if (!list) return false;
  const std::string lower = ascii::to_lower(*list);
  std::size_t pos = 0;
  while (pos <= lower.size()) {
    const std::size_t comma = std::min(lower.find(',', pos), lower.size());
    if (ascii::trim_blanks(std::string_view(lower).substr(pos, comma - pos)) == token) return true;
    pos = comma + 1;
  }
  return false;
}

}  // namespace

std::string to_json_text(const boost::json::value& value) { return boost::json::serialize(value); }

QuarrowindHandler::QuarrowindHandler(QuarrowindServer& server, HttpConnection& connection,
                                     const RequestHead& request)
    : server_(server), connection_(connection), request_(request) {}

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
  if (!value || *value < 0 || *value > MAX_DISCARDED_BODY) return false;
  const std::size_t wanted = static_cast<std::size_t>(*value);
  return connection_.read_body(wanted).size() == wanted;
}

void QuarrowindHandler::send(int status, std::string_view content_type, std::string_view body, bool api,
                             bool head) {
  // A HEAD answer is given the size the body would have but carries no bytes of it.
  connection_.write(response_head(status, content_type, body.size(), api), head ? std::string_view() : body);
}

void QuarrowindHandler::json(int status, const boost::json::value& payload, bool head) {
  send(status, "application/json; charset=utf-8", to_json_text(payload), true, head);
}

void QuarrowindHandler::error(int status, std::string_view message, bool head) {
  json(status, boost::json::object{{"error", message}}, head);
}

// Call it once per request, since the bytes are gone from the connection afterwards. The flag is
// set only after the length was accepted: if request_body_length() throws, the body is still
// unread and keep_alive_after() has to deal with it.
std::string QuarrowindHandler::body(std::size_t maximum) {
  const std::size_t length = request_body_length(request_.header("Content-Length"), maximum);
  body_read_ = true;
  return connection_.read_body(length);
}

boost::json::object QuarrowindHandler::json_body() { return parse_json_body(body(MAX_JSON_BYTES)); }

// The routes of the interface. A path matches a route written the same, or
// one whose "{id}" stands for a non-empty run of ASCII digits. GET requests
// that match no route are answered from the UI assets.
std::span<const QuarrowindHandler::Route> QuarrowindHandler::routes() {
  static constexpr Route ROUTES[] = {
      {"GET", "/api/instance", &QuarrowindHandler::get_instance},
      {"GET", "/api/bootstrap", &QuarrowindHandler::get_bootstrap},
      {"GET", "/api/articles", &QuarrowindHandler::get_articles},
      {"GET", "/api/articles/{id}", &QuarrowindHandler::get_article},
      {"POST", "/api/import", &QuarrowindHandler::post_import},
      {"POST", "/api/refresh", &QuarrowindHandler::post_refresh},
      {"POST", "/api/read-all", &QuarrowindHandler::post_read_all},
      {"PATCH", "/api/articles/{id}", &QuarrowindHandler::patch_article},
  };
  return ROUTES;
}

namespace {

// The failures a route may raise, as the error mappings name them, with the
// failure's own sentence.
enum class Failure { Input, NotFound, Database, System, Unnamed };
struct Raised {
  Failure failure;
  std::string sentence;
};

Raised classify(const std::exception_ptr& raised) {
  try {
    std::rethrow_exception(raised);
  } catch (const InputError& e) {
    return {Failure::Input, e.what()};
  } catch (const NotFoundError& e) {
    return {Failure::NotFound, e.what()};
  } catch (const DatabaseError& e) {
    return {Failure::Database, e.what()};
  } catch (const std::system_error& e) {
    return {Failure::System, e.what()};
  } catch (...) {
    return {Failure::Unnamed, ""};
  }
}

// One row of a method's error mapping: a failure, its status and its
// sentence (nothing: the failure's own sentence). A failure that the
// method's mapping does not name closes the connection without an answer.
struct ErrorAnswer {
  Failure failure;
  int status;
  const char* sentence;
};

constexpr ErrorAnswer READ_ERRORS[] = {
    {Failure::Input, 400, nullptr},
    {Failure::NotFound, 404, nullptr},
    {Failure::Database, 500, messages::DATABASE_NOT_READ},
    {Failure::System, 500, messages::LOCAL_FILE_NOT_READ},
};
constexpr ErrorAnswer POST_ERRORS[] = {
    {Failure::Input, 400, nullptr},
    {Failure::Database, 500, messages::DATABASE_NOT_UPDATED},
};
constexpr ErrorAnswer PATCH_ERRORS[] = {
    {Failure::Input, 400, nullptr},
    {Failure::NotFound, 404, nullptr},
    {Failure::Database, 500, messages::DATABASE_NOT_UPDATED},
};

// What each method is held to: reading requests need a local Host (else
// 421), changing ones a local Host and Origin (else 403).
struct MethodRules {
  std::string_view method;
  std::string_view route_method;  // the method of the routes that serve it
  bool changes;
  std::span<const ErrorAnswer> errors;
};

constexpr MethodRules METHODS[] = {
    {"GET", "GET", false, READ_ERRORS},
    {"HEAD", "GET", false, READ_ERRORS},
    {"POST", "POST", true, POST_ERRORS},
    {"PATCH", "PATCH", true, PATCH_ERRORS},
};

const MethodRules* rules_of(std::string_view method) {
  for (const MethodRules& rules : METHODS) {
    if (rules.method == method) return &rules;
  }
  return nullptr;
}

// Matches `path` against a route's path; the digits for "{id}" (empty when
// the route has none), or nothing when it does not match.
std::optional<std::string_view> match_path(std::string_view route, std::string_view path) {
  constexpr std::string_view ID = "{id}";
  if (!route.ends_with(ID)) return route == path ? std::optional<std::string_view>("") : std::nullopt;
  const std::string_view prefix = route.substr(0, route.size() - ID.size());
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = path.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), ascii::is_digit)) return std::nullopt;
  return digits;
}

}  // namespace

bool QuarrowindHandler::handle() {
  if (rules_of(request_.method) == nullptr) {
    connection_.write(layer_refusal(501));
    return false;
  }
  if (request_.minor_version >= 1 && has_token(request_.header("Expect"), "100-continue")) {
    connection_.write("HTTP/1.1 100 Continue\r\n\r\n");
  }
  dispatch();
  return keep_alive_after();
}

void QuarrowindHandler::dispatch() {
  const MethodRules& rules = *rules_of(request_.method);
  const bool head = request_.method == "HEAD";
  if (!valid_host(request_.header("Host"), server_.allowed_host())) {
    error(rules.changes ? 403 : 421, rules.changes ? messages::REQUEST_NOT_ALLOWED : messages::HOST_NOT_ALLOWED, head);
    return;
  }
  if (rules.changes && !valid_origin(request_.header("Origin"), server_.allowed_host(), server_.port())) {
    error(403, messages::REQUEST_NOT_ALLOWED);
    return;
  }
  const RequestTarget target = split_request_target(request_.target);
  try {
    for (const Route& route : routes()) {
      if (route.method != rules.route_method) continue;
      if (const auto id = match_path(route.path, target.path)) {
        (this->*route.serve)(RouteCall{target.query, *id, head});
        return;
      }
    }
    if (rules.route_method == "GET") {
      serve_asset_or_not_found(target.path, head);
    } else {
      error(404, messages::NOT_FOUND);
    }
  } catch (...) {
    const Raised raised = classify(std::current_exception());
    for (const ErrorAnswer& answer : rules.errors) {
      if (answer.failure != raised.failure) continue;
      error(answer.status, answer.sentence != nullptr ? answer.sentence : raised.sentence, head);
      return;
    }
    throw;
  }
}

void QuarrowindHandler::serve_asset_or_not_found(const std::string& path, bool head) {
  if (const auto asset = server_.static_assets().find(path); asset != server_.static_assets().end()) {
    send(200, asset->second.content_type, asset->second.bytes, false, head);
  } else {
    error(404, messages::NOT_FOUND, head);
  }
}

void QuarrowindHandler::get_instance(const RouteCall& call) {
  json(200,
       boost::json::object{{"token", server_.instance_token()},
                           {"version", APP_VERSION},
                           {"pid", static_cast<std::int64_t>(::getpid())}},
       call.head);
}

}  // namespace quarrowind
