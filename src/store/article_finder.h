// Finds the articles of a filter, their number and the candidates of the
// first page of the list with index-only reads where the schema allows:
// the read index gives unread and starred ids, the feed index the ids of a
// feed or folder, the date index the list order of articles with a
// publication time. Rows (which hold the whole article text) are visited
// only for a search in titles, for the first-stored time of articles without
// a publication time, and where a small set is cheaper to check row by row.
//
// Every answer assumes that each article's feed exists, as the foreign key
// guarantees; feeds_complete() checks this cheaply, and callers fall back
// to the joined SQL when it does not hold. One finder serves one operation
// on one connection, inside one transaction, on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/article_filter.h"
#include "store/row_set.h"
#include "store/sqlite.h"

namespace quarrowind::detail {

// The articles a filter selects: all stored ones, or the ids in `ids`.
struct ChosenArticles {
  bool all = false;
  RowSet ids;
};

class ArticleFinder {
 public:
  explicit ArticleFinder(Connection& connection) : connection_(connection) {}

  // False when some article refers to a feed id that is not stored.
  bool feeds_complete();

  ChosenArticles choose(const ArticleFilter& filter);

  std::int64_t count(const ChosenArticles& chosen);

  // A set of ids that holds the first `limit` articles of `chosen` in list
  // order (sort time descending, then id descending); the caller orders them.
  RowSet list_candidates(const ChosenArticles& chosen, std::int64_t limit);

  // The number of all stored articles (read once per finder).
  std::int64_t article_count();

 private:
  RowSet collect(const char* sql, const std::vector<SqlValue>& values, const RowSet* filter = nullptr);
  bool any_article(const char* sql, const std::vector<SqlValue>& values);
  ChosenArticles with_mode(ChosenArticles base, ArticleMode mode);
  ChosenArticles with_search(ChosenArticles base, const std::string& pattern);

  Connection& connection_;
  std::int64_t article_count_ = -1;
};

}  // namespace quarrowind::detail
