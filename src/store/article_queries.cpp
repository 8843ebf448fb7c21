// The article list, one article, and the two marks a reader sets.
#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "store/article_filter.h"
#include "store/like_match.h"
#include "store/store.h"

namespace quarrowind {
namespace {

constexpr const char* ARTICLE_FROM = " FROM articles AS a JOIN feeds AS f ON f.id = a.feed_id WHERE ";

// The columns of a summary, read by summary_from(); an article's link and
// text follow them.
constexpr const char* SUMMARY_COLUMNS =
    "SELECT a.id, a.title, a.feed_id, f.title, a.published, a.is_read, a.is_starred";

ArticleSummary summary_from(const Statement& row) {
  return {row.integer(0), row.text(1), row.integer(2), row.text(3), row.text(4), row.integer(5) != 0,
          row.integer(6) != 0};
}

// Ids whose read mark one statement sets: a statement per article cost more
// than the rows' own writing; the engine's limit is 32766 parameters.
constexpr std::size_t MARK_BATCH = 500;

constexpr const char* LIST_ORDER =
    " ORDER BY CASE WHEN a.published <> '' THEN a.published ELSE a.inserted_at END DESC, a.id DESC";

std::int64_t count_by_join(Connection& connection, const detail::ArticleCondition& condition) {
  Statement count = connection.prepare(std::string("SELECT count(*)") + ARTICLE_FROM + condition.sql);
  detail::bind_values(count, condition.params);
  count.step();
  return count.integer(0);
}

}  // namespace

ArticleList Store::articles(const ArticleFilter& filter, std::int64_t limit) const {
  if (detail::ReadModel::answers(filter)) {
    if (auto list = from_model([&](const detail::ReadModel& model) { return model.articles(filter, limit); })) {
      return std::move(*list);
    }
  }
  return articles_by_sql(filter, limit);
}

ArticleList Store::articles_by_sql(const ArticleFilter& filter, std::int64_t limit) const {
  const detail::ArticleCondition condition = detail::condition(filter);
  const ConnectionPool::Lease connection = pool_.acquire();
  // One snapshot for the count and the page.
  Transaction snapshot(*connection, Transaction::Mode::Deferred);
  ArticleList list;
  list.total = count_by_join(*connection, condition);
  Statement rows =
      connection->prepare(std::string(SUMMARY_COLUMNS) + ARTICLE_FROM + condition.sql + LIST_ORDER + " LIMIT ?");
  detail::bind_values(rows, condition.params);
  rows.bind(static_cast<int>(condition.params.size()) + 1, std::max<std::int64_t>(limit, 0));
  while (rows.step()) list.items.push_back(summary_from(rows));
  snapshot.commit();
  return list;
}

Article Store::article(std::int64_t article_id) const {
  const ConnectionPool::Lease connection = pool_.acquire();
  Statement row =
      connection->prepare(std::string(SUMMARY_COLUMNS) + ", a.link, a.content" + ARTICLE_FROM + "a.id = ?");
  row.bind_all(article_id);
  if (!row.step()) throw NotFoundError();
  Article article{summary_from(row), row.text(7), row.text(8)};
  // Until the start-up pass has rewritten them, texts are cleaned as read,
  // by the same rule.
  if (!cleaned_.load() && detail::has_delivery_notice(article.content)) {
    article.content = strip_known_boilerplate(article.content);
  }
  return article;
}

Article Store::update_article(std::int64_t article_id, const ArticleChange& change) {
  if (change.read || change.starred) {
    write_own([&](Connection& connection, const detail::ReadModel*, ModelChange& model_change) {
      const char* sql = !change.starred ? "UPDATE articles SET is_read = ?1 WHERE id = ?3"
                        : !change.read  ? "UPDATE articles SET is_starred = ?2 WHERE id = ?3"
                                        : "UPDATE articles SET is_read = ?1, is_starred = ?2 WHERE id = ?3";
      Statement update = connection.prepare(sql);
      if (change.read) update.bind(1, *change.read ? 1 : 0);
      if (change.starred) update.bind(2, *change.starred ? 1 : 0);
      update.bind(3, article_id).run();
      if (connection.changes() == 0) throw NotFoundError();
      model_change = [&](detail::ReadModel& model) { model.set_marks(article_id, change.read, change.starred); };
    });
  }
  return article(article_id);
}

std::int64_t Store::mark_read(const ArticleFilter& filter) {
  return write_own([&](Connection& connection, const detail::ReadModel* exact, ModelChange& model_change) {
    // The matching articles and the unread ones among them, from the model
    // when it holds exactly this state, else from the joined query. Rows
    // that are read already stay untouched: every row written costs a copy
    // of its page, text included, in the log.
    std::int64_t matched = -1;
    std::vector<std::int64_t> unread;
    if (exact && detail::ReadModel::answers(filter)) {
      ReaderLock hold(model_lock_);
      if (model_.usable()) matched = model_.unread_selected(filter, unread);
    }
    if (matched < 0) {
      const detail::ArticleCondition condition = detail::condition(filter);
      matched = count_by_join(connection, condition);
      Statement ids = connection.prepare(std::string("SELECT a.id") + ARTICLE_FROM + condition.sql +
                                         " AND a.is_read = 0 ORDER BY a.id");
      detail::bind_values(ids, condition.params);
      while (ids.step()) unread.push_back(ids.integer(0));
    }
    // MARK_BATCH ids per statement; the last batch repeats its last id.
    static const std::string MARK_SQL = [] {
      std::string sql = "UPDATE articles SET is_read = 1 WHERE id IN (?";
      for (std::size_t i = 1; i < MARK_BATCH; ++i) sql += ",?";
      return sql + ")";
    }();
    for (std::size_t first = 0; first < unread.size(); first += MARK_BATCH) {
      const Connection::Cached update = connection.cached(MARK_SQL);
      for (std::size_t i = 0; i < MARK_BATCH; ++i) {
        update->bind(static_cast<int>(i) + 1, unread[std::min(first + i, unread.size() - 1)]);
      }
      update->run();
    }
    model_change = [unread = std::move(unread)](detail::ReadModel& model) { model.mark_ids_read(unread); };
    return matched;
  });
}

}  // namespace quarrowind
