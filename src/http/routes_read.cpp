// The reading routes: overview, article list and one article.
#include "base/errors.h"
#include "base/messages.h"
#include "base/whole_number.h"
#include "http/api_input.h"
#include "http/api_json.h"
#include "http/handler.h"
#include "http/server.h"

namespace quarrowind {
namespace {

constexpr std::int64_t kMaxArticleLimit = 250;

std::int64_t article_limit(const Query& query) {
  // A missing limit means 250, and of repeated ones the last counts. Numbers out of range are
  // moved to the nearest bound instead of refused: 0 becomes 1 and 1000 becomes 250.
  const auto limit = parse_whole_number(single(query, "limit", "250"));
  if (!limit) throw InputError(messages::ARTICLE_LIMIT_INVALID);
  return limit->clamp(1, kMaxArticleLimit);
}

}  // namespace

void QuarrowindHandler::get_bootstrap(bool head) {
  const RefreshSnapshot snapshot = server_.refresher().snapshot();
  json(200, to_json(server_.store().overview(snapshot)), head);
}

void QuarrowindHandler::get_articles(const Query& query, bool head) {
  // Read before the filter, so a bad limit is the error reported when both are wrong.
  const std::int64_t limit = article_limit(query);
  const ArticleFilter filter = article_filter_from_query(query);
  json(200, to_json(server_.store().articles(filter, limit)), head);
}

void QuarrowindHandler::get_article(std::string_view digits, bool head) {
  // digits must already be a whole number, as the parse result is used unchecked. An id too large
  // for 64 bits is answered like an unknown article.
  const auto id = parse_whole_number(digits)->to_int64();
  if (!id) throw NotFoundError();
  // HEAD answers with the stored article and never fetches its page.
  json(200, to_json(head ? server_.store().article(*id) : server_.full_text_reader().article_for_reading(*id)), head);
}

}  // namespace quarrowind
