// The reading routes: overview, article list and one article.
#include <boost/json/array.hpp>

#include "base/errors.h"
#include "base/whole_number.h"
#include "http/handler.h"
#include "http/server.h"

namespace quarrowind {
namespace {

constexpr std::int64_t kMaxArticleLimit = 250;

std::int64_t article_limit(const Query& query) {
  const auto limit = parse_whole_number(single(query, "limit", "250"));
  if (!limit) throw InputError("Das Artikellimit ist ungültig.");
  return limit->clamp(1, kMaxArticleLimit);
}

// The filter from the query: each key's last value, defaults where absent.
boost::json::object query_filter(const Query& query) {
  boost::json::object filter;
  filter["mode"] = single(query, "mode", "all");
  filter["folder"] = single(query, "folder", "");
  filter["feed"] = single(query, "feed", "");
  filter["q"] = single(query, "q", "");
  return filter;
}

}  // namespace

void QuarrowindHandler::get_bootstrap(bool head) {
  const RefreshSnapshot snapshot = server_.refresher().snapshot();
  json(200, server_.store().bootstrap(snapshot), head);
}

void QuarrowindHandler::get_articles(const Query& query, bool head) {
  const std::int64_t limit = article_limit(query);
  json(200, server_.store().articles(query_filter(query), limit), head);
}

void QuarrowindHandler::get_article(std::string_view digits, bool head) {
  const auto id = parse_whole_number(digits)->to_int64();
  if (!id) throw NotFoundError();
  // HEAD answers with the stored article and never fetches its page.
  json(200, head ? server_.store().article(*id) : server_.article_for_reading(*id), head);
}

}  // namespace quarrowind
