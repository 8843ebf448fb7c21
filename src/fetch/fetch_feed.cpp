/*
 * Sends the validators stored with a feed, so that an unchanged document costs one 304 answer, and
 * turns a changed one into a parsed FetchResult. Control runs straight through: request_feed, the
 * status checks, read_response for the body, parse_feed. The new validators are copied last, so a
 * document that fails to parse never hands out validators that would make the next request skip
 * it.
 */
#include "fetch/fetch_feed.h"

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/text.h"
#include "content/feed_parser.h"
#include "fetch/bounded_response.h"
#include "fetch/guarded_get.h"

namespace quarrowind {
namespace {

constexpr std::size_t MAX_VALIDATOR_BYTES = 400;

// A stored validator goes out as stored, unless it could break the request
// apart (a line break or NUL); then the request is sent without it.
bool fits_in_one_header(const std::string& value) {
  // The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal
  // would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

std::vector<std::string> feed_request_headers(const FeedRow& feed) {
  std::vector<std::string> lines = {
      std::string("User-Agent: ") + USER_AGENT,
      "Accept: application/feed+json, application/atom+xml, application/rss+xml, application/xml, text/xml, */*;q=0.2",
      "Accept-Encoding: gzip",
  };
  if (!feed.etag.empty() && fits_in_one_header(feed.etag)) lines.push_back("If-None-Match: " + feed.etag);
  if (!feed.last_modified.empty() && fits_in_one_header(feed.last_modified)) {
    lines.push_back("If-Modified-Since: " + feed.last_modified);
  }
  return lines;
}

Answer request_feed(const FeedRow& feed, const FetchOptions& options) {
  try {
    return guarded_get(feed.url, feed_request_headers(feed), options);
  } catch (const TransferError& error) {
    if (error.kind == TransferError::Kind::timeout) throw FetchError(messages::FETCH_TIMED_OUT);
    if (error.kind == TransferError::Kind::unreachable) throw FetchError(messages::SOURCE_UNREACHABLE);
    throw;
  }
}

}  // namespace

FetchResult fetch_feed(const FeedRow& feed) { return fetch_feed(feed, FetchOptions{}); }

FetchResult fetch_feed(const FeedRow& feed, const FetchOptions& options) {
  Answer answer = request_feed(feed, options);
  FetchResult result;
  result.feed_id = feed.id;
  // Tested before is_success, which accepts 200 to 299 and would turn a 304 into an HTTP error.
  if (answer.head.status == 304) {
    result.not_modified = true;
    return result;
  }
  if (!is_success(answer.head.status)) throw FetchError(messages::HTTP_ERROR_BEFORE_STATUS + std::to_string(answer.head.status));

  const std::string body = read_response(answer.head.header_or_empty("Content-Encoding"), std::move(answer.raw_body));
  try {
    // The stored address, not the one after redirects, so item keys stay put.
    result.parsed = parse_feed(body, feed.url, answer.head.header_or_empty("Content-Type"));
  } catch (const InputError& error) {
    // Passes the parser's sentence on unchanged. read_response stands outside this try block, so
    // its exceptions keep their own type.
    throw FetchError(error.what());
  }
  // A missing header goes in as an empty text; feed_request_headers sends no line for an empty
  // validator.
  result.etag = clean_text(answer.head.header_or_empty("ETag"), MAX_VALIDATOR_BYTES);
  result.last_modified = clean_text(answer.head.header_or_empty("Last-Modified"), MAX_VALIDATOR_BYTES);
  return result;
}

}  // namespace quarrowind
