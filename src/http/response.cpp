/*
 * Builds response heads as plain text for the caller to send ahead of any body. Both builders
 * start from the same status line and date text, and both finish with the empty line that closes
 * an HTTP head, so no further header can be appended to what they return.
 */
#include "http/response.h"

#include <ostream>

#include <boost/beast/http/status.hpp>

#include <ctime>

namespace quarrowind {
namespace {

// Each header carries its own line break, so the block is appended as it stands and another header
// can follow directly.
constexpr std::string_view PROTECTIVE_HEADERS =
    "Content-Security-Policy: default-src 'self'; img-src 'none'; media-src 'none'; frame-src 'none'; "
    "object-src 'none'; connect-src 'self'; style-src 'self'; script-src 'self'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Permissions-Policy: camera=(), microphone=(), geolocation=()\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n";

std::string status_line(int status) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
}

}  // namespace

std::string http_date() {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // With a four-digit year the text takes 29 characters and the terminator, so it fits.
  char text[40];
  // tm_wday and tm_mon count from 0 and index the tables directly, while tm_year counts from 1900:
  // 94 prints as 1994.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[utc.tm_wday], utc.tm_mday,
                MONTHS[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// content_type is copied in unchanged, so it must hold no line break.
std::string response_head(int status, std::string_view content_type, std::size_t content_length, bool api) {
  std::string head = status_line(status);
  head.reserve(768);
  head += "Server: Quarrowind\r\nDate: ";
  head += http_date();
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: ";
  head += std::to_string(content_length);
  head += "\r\n";
  head += PROTECTIVE_HEADERS;
  head += api ? "Cache-Control: no-store\r\n\r\n" : "Cache-Control: no-cache\r\n\r\n";
  return head;
}

std::string layer_refusal(int status) {
  return status_line(status) + "Server: Quarrowind\r\nDate: " + http_date() +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace quarrowind
