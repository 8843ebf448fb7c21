// The article list, one article, and the two marks a reader sets.
#include <algorithm>
#include <shared_mutex>
#include <string>

#include "base/errors.h"
#include "store/article_filter.h"
#include "store/article_finder.h"
#include "store/store.h"

namespace quarrowind {
namespace {

constexpr const char* kArticleFrom = " FROM articles AS a JOIN feeds AS f ON f.id = a.feed_id WHERE ";

// The columns of a summary, read by summary_from(); an article's link and
// text follow them.
constexpr const char* kSummaryColumns =
    "SELECT a.id, a.title, a.feed_id, f.title, a.published, a.is_read, a.is_starred";

ArticleSummary summary_from(const Statement& row) {
  return {row.integer(0), row.text(1), row.integer(2), row.text(3), row.text(4), row.integer(5) != 0,
          row.integer(6) != 0};
}

constexpr const char* kListOrder =
    " ORDER BY CASE WHEN a.published <> '' THEN a.published ELSE a.inserted_at END DESC, a.id DESC";

// The list by one joined query per part; exact in every state of the file,
// and used when some article's feed is missing.
ArticleList list_by_join(Connection& connection, const detail::ArticleCondition& condition, std::int64_t limit) {
  ArticleList list;
  {
    Statement count = connection.prepare(std::string("SELECT count(*)") + kArticleFrom + condition.sql);
    detail::bind_values(count, condition.params);
    count.step();
    list.total = count.integer(0);
  }
  {
    Statement rows =
        connection.prepare(std::string(kSummaryColumns) + kArticleFrom + condition.sql + kListOrder + " LIMIT ?");
    detail::bind_values(rows, condition.params);
    rows.bind(static_cast<int>(condition.params.size()) + 1, std::max<std::int64_t>(limit, 0));
    while (rows.step()) list.items.push_back(summary_from(rows));
  }
  return list;
}

// The list from the finder's sets: the count from the set, the page by the
// usual order over a few candidate rows.
ArticleList list_from_finder(Connection& connection, detail::ArticleFinder& finder, const ArticleFilter& filter,
                             std::int64_t limit) {
  const detail::ChosenArticles chosen = finder.choose(filter);
  ArticleList list;
  list.total = finder.count(chosen);
  detail::RowSet candidates = finder.list_candidates(chosen, limit);
  if (!candidates.empty()) {
    // First the order alone, over narrow sort records, then the columns of
    // the page's rows; both by the same ordering.
    constexpr const char* kFromCandidates =
        " FROM quarrowind_rows(?1) AS s CROSS JOIN articles AS a ON a.rowid = s.value";
    if (static_cast<std::int64_t>(candidates.size()) > limit) {
      detail::RowSet page;
      Statement order = connection.prepare(std::string("SELECT quarrowind_collect(?2, id) FROM (SELECT a.id") +
                                           kFromCandidates + kListOrder + " LIMIT ?3)");
      order.bind_pointer(1, &candidates, detail::kRowSetPointer);
      order.bind_pointer(2, &page, detail::kRowSetPointer);
      order.bind(3, limit);
      order.run();
      page.finish();
      candidates = std::move(page);
    }
    Statement rows = connection.prepare(std::string(kSummaryColumns) + kFromCandidates +
                                        " JOIN feeds AS f ON f.id = a.feed_id" + kListOrder);
    rows.bind_pointer(1, &candidates, detail::kRowSetPointer);
    while (rows.step()) list.items.push_back(summary_from(rows));
  }
  return list;
}

}  // namespace

ArticleList Store::articles(const ArticleFilter& filter, std::int64_t limit) const {
  if (started_up() && detail::ReadModel::answers(filter)) {
    sync_model();
    ReaderLock hold(model_lock_);
    if (model_.usable()) return model_.articles(filter, limit);
  }
  return articles_by_sql(filter, limit);
}

ArticleList Store::articles_by_sql(const ArticleFilter& filter, std::int64_t limit) const {
  return read_now([&](Connection& connection) {
    // One snapshot for the count and the page, so the finder's sets agree.
    Transaction snapshot(connection, Transaction::Mode::Deferred);
    detail::ArticleFinder finder(connection);
    ArticleList list = finder.feeds_complete() ? list_from_finder(connection, finder, filter, limit)
                                               : list_by_join(connection, detail::condition(filter), limit);
    snapshot.commit();
    return list;
  });
}

Article Store::article(std::int64_t article_id) const {
  return read([&](Connection& connection) {
    Statement row = connection.prepare(std::string(kSummaryColumns) + ", a.link, a.content" + kArticleFrom +
                                       "a.id = ?");
    row.bind_all(article_id);
    if (!row.step()) throw NotFoundError();
    return Article{summary_from(row), row.text(7), row.text(8)};
  });
}

Article Store::update_article(std::int64_t article_id, const ArticleChange& change) {
  if (change.read || change.starred) {
    write_own([&](Connection& connection, ModelChange& model_change) {
      const char* sql = !change.starred ? "UPDATE articles SET is_read = ?1 WHERE id = ?3"
                        : !change.read  ? "UPDATE articles SET is_starred = ?2 WHERE id = ?3"
                                        : "UPDATE articles SET is_read = ?1, is_starred = ?2 WHERE id = ?3";
      Statement update = connection.prepare(sql);
      if (change.read) update.bind(1, *change.read ? 1 : 0);
      if (change.starred) update.bind(2, *change.starred ? 1 : 0);
      update.bind(3, article_id).run();
      if (connection.changes() == 0) throw NotFoundError();
      model_change = [&](detail::ReadModel& model) {
        model.set_marks(article_id, change.read, change.starred);
        return true;
      };
    });
  }
  return article(article_id);
}

std::int64_t Store::mark_read(const ArticleFilter& filter) {
  // Immediate: the count and the update must see the same state.
  return write_own(
      [&](Connection& connection, ModelChange& model_change) -> std::int64_t {
        model_change = [&](detail::ReadModel& model) {
          if (!detail::ReadModel::answers(filter)) return false;
          model.mark_read(filter);
          return true;
        };
        detail::ArticleFinder finder(connection);
        if (!finder.feeds_complete()) {
          const detail::ArticleCondition condition = detail::condition(filter);
          Statement update = connection.prepare(
              std::string("UPDATE articles SET is_read = 1 WHERE id IN (SELECT a.id") + kArticleFrom + condition.sql +
              ")");
          detail::bind_values(update, condition.params);
          update.run();
          return connection.changes();
        }
        const detail::ChosenArticles chosen = finder.choose(filter);
        const std::int64_t matched = finder.count(chosen);
        // Rows that are read already stay untouched: every row written costs
        // a copy of its page, text included, in the log.
        if (chosen.all) {
          connection.execute("UPDATE articles SET is_read = 1 WHERE is_read = 0");
        } else if (!chosen.ids.empty()) {
          const bool few = static_cast<std::int64_t>(chosen.ids.size()) * 15 < finder.article_count();
          Statement update = connection.prepare(
              few ? "UPDATE articles SET is_read = 1 WHERE rowid IN (SELECT value FROM quarrowind_rows(?1)) "
                    "AND is_read = 0"
                  : "UPDATE articles SET is_read = 1 WHERE is_read = 0 AND quarrowind_has(?1, rowid)");
          update.bind_pointer(1, const_cast<detail::RowSet*>(&chosen.ids), detail::kRowSetPointer);
          update.run();
        }
        return matched;
      },
      Transaction::Mode::Immediate);
}

}  // namespace quarrowind
