#include "fetch/fetch_article_text.h"

#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/messages.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "fetch/bounded_response.h"
#include "fetch/guarded_get.h"

namespace quarrowind {
namespace {

// The media type of a Content-Type value: before any ";", trimmed, lower case.
std::string media_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const std::size_t first = type.find_first_not_of(blanks);
  type = first == std::string_view::npos ? std::string_view() : type.substr(first, type.find_last_not_of(blanks) - first + 1);
  return ascii::to_lower(type);
}

// Refuses a page whose media type is given and is not HTML, before any of
// its body is read.
void require_html(const ResponseHead& head) {
  const std::string type = media_type(head.header_or_empty("Content-Type"));
  if (!type.empty() && type != "text/html" && type != "application/xhtml+xml") {
    throw FetchError(messages::PAGE_NOT_HTML);
  }
}

}  // namespace

std::string fetch_article_text(std::string_view url) { return fetch_article_text(url, FetchOptions{}); }

std::string fetch_article_text(std::string_view url, const FetchOptions& options) {
  const std::vector<std::string> headers = {
      std::string("User-Agent: ") + USER_AGENT,
      "Accept: text/html, application/xhtml+xml;q=0.9, */*;q=0.1",
      "Accept-Encoding: gzip",
  };
  Answer answer;
  try {
    answer = guarded_get(url, headers, options, require_html);
  } catch (const TransferError&) {
    // Whatever broke the exchange (no connection, a time-out, a connection
    // reset after the request, a malformed answer), the reader sees the same.
    throw FetchError(messages::PAGE_UNREACHABLE);
  }
  if (!is_success(answer.head.status)) throw FetchError(messages::HTTP_ERROR_BEFORE_STATUS + std::to_string(answer.head.status));

  const std::string content_type = answer.head.header_or_empty("Content-Type");
  const std::string body = read_response(answer.head.header_or_empty("Content-Encoding"), std::move(answer.raw_body));
  return extract_article_text(decode_html(body, content_type));
}

}  // namespace quarrowind
