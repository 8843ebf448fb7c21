#include "fetch/fetch_article_text.h"

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/text.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "fetch/bounded_response.h"
#include "fetch/guarded_get.h"

namespace quarrowind {
namespace {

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
