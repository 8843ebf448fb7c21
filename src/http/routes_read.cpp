// The reading routes: overview, article list and one article.
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "base/whole_number.h"
#include "http/api_input.h"
#include "http/api_json.h"
#include "http/handler.h"
#include "http/server.h"

namespace quarrowind {
namespace {

// The most articles one list answer carries, and the number it carries when
// the request names none: a page of the list, small enough to render at once.
constexpr std::int64_t MAX_ARTICLE_LIMIT = 250;

std::int64_t article_limit(const Query& query) {
  const auto limit = parse_whole_number(single(query, "limit", std::to_string(MAX_ARTICLE_LIMIT)));
  if (!limit) throw InputError(messages::ARTICLE_LIMIT_INVALID);
  return limit->clamp(1, MAX_ARTICLE_LIMIT);
}

}  // namespace

void QuarrowindHandler::get_bootstrap(const RouteCall& call) {
  const RefreshSnapshot snapshot = server_.refresher().snapshot();
  json(200, to_json(server_.store().overview(snapshot), &json_arena_), call.head);
}

void QuarrowindHandler::get_articles(const RouteCall& call) {
  const std::int64_t limit = article_limit(call.query);
  const ArticleFilter filter = article_filter_from_query(call.query);
  json(200, to_json(server_.store().articles(filter, limit), &json_arena_), call.head);
}

void QuarrowindHandler::get_article(const RouteCall& call) {
  const auto id = parse_whole_number(call.id)->to_int64();
  if (!id) throw NotFoundError();
  // HEAD answers with the stored article and never fetches its page.
  const Article article = call.head ? server_.store().article(*id) : server_.full_text_reader().article_for_reading(*id);
  json(200, to_json(article, &json_arena_), call.head);
}

}  // namespace quarrowind
