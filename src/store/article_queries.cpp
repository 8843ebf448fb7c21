// The article list, one article, and the two marks a reader sets.
#include <boost/json/array.hpp>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "store/article_filter.h"
#include "store/article_finder.h"
#include "store/store.h"

namespace quarrowind {
namespace {

constexpr const char* kArticleFrom = " FROM articles AS a JOIN feeds AS f ON f.id = a.feed_id WHERE ";

boost::json::object summary_from(const Statement& row) {
  boost::json::object item;
  item["id"] = row.integer(0);
  item["title"] = row.text(1);
  item["feed_id"] = row.integer(2);
  item["feed_title"] = row.text(3);
  item["published"] = row.text(4);
  item["read"] = row.integer(5) != 0;
  item["starred"] = row.integer(6) != 0;
  return item;
}

constexpr const char* kSummaryColumns =
    "SELECT a.id, a.title, a.feed_id, f.title, a.published, a.is_read, a.is_starred";
constexpr const char* kListOrder =
    " ORDER BY CASE WHEN a.published <> '' THEN a.published ELSE a.inserted_at END DESC, a.id DESC";

// The list by one joined query per part; exact in every state of the file,
// and used when some article's feed is missing.
boost::json::object list_by_join(Connection& connection, const detail::ArticleCondition& condition,
                                 std::int64_t limit) {
  boost::json::object list;
  std::int64_t total = 0;
  {
    Statement count = connection.prepare(std::string("SELECT count(*)") + kArticleFrom + condition.sql);
    detail::bind_values(count, condition.params);
    count.step();
    total = count.integer(0);
  }
  boost::json::array items;
  {
    Statement rows =
        connection.prepare(std::string(kSummaryColumns) + kArticleFrom + condition.sql + kListOrder + " LIMIT ?");
    detail::bind_values(rows, condition.params);
    rows.bind(static_cast<int>(condition.params.size()) + 1, std::max<std::int64_t>(limit, 0));
    while (rows.step()) items.emplace_back(summary_from(rows));
  }
  list["items"] = std::move(items);
  list["total"] = total;
  return list;
}

// The list from the finder's sets: the count from the set, the page by the
// usual order over a few candidate rows.
boost::json::object list_from_finder(Connection& connection, detail::ArticleFinder& finder,
                                     const detail::ArticleSelection& selection, std::int64_t limit) {
  const detail::ChosenArticles chosen = finder.choose(selection);
  const std::int64_t total = finder.count(chosen);
  detail::RowSet candidates = finder.list_candidates(chosen, limit);
  boost::json::array items;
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
    while (rows.step()) items.emplace_back(summary_from(rows));
  }
  boost::json::object list;
  list["items"] = std::move(items);
  list["total"] = total;
  return list;
}

// A mark must be given as a JSON boolean; nothing when the key is absent.
std::optional<bool> read_mark(const boost::json::object& change, const char* key) {
  const auto it = change.find(key);
  if (it == change.end()) return std::nullopt;
  if (!it->value().is_bool()) throw InputError(std::string(key) + " muss wahr oder falsch sein.");
  return it->value().get_bool();
}

struct MarkChange {
  std::optional<bool> read;
  std::optional<bool> starred;
};

// Checks `read` before `starred`, then that at least one of them is given.
MarkChange validated_change(const boost::json::object& change) {
  MarkChange marks;
  marks.read = read_mark(change, "read");
  marks.starred = read_mark(change, "starred");
  if (!marks.read && !marks.starred) throw InputError("Es wurde keine Änderung angegeben.");
  return marks;
}

}  // namespace

boost::json::object Store::articles(const boost::json::object& filters, std::int64_t limit) const {
  const detail::ArticleSelection selection = detail::selection(filters);
  return read([&](Connection& connection) {
    // One snapshot for the count and the page, so the finder's sets agree.
    Transaction snapshot(connection, Transaction::Mode::Deferred);
    detail::ArticleFinder finder(connection);
    boost::json::object list =
        finder.feeds_complete() ? list_from_finder(connection, finder, selection, limit)
                                : list_by_join(connection, detail::condition(selection), limit);
    snapshot.commit();
    return list;
  });
}

boost::json::object Store::article(std::int64_t article_id) const {
  return read([&](Connection& connection) {
    Statement row = connection.prepare(
        "SELECT a.id, a.title, f.title, a.published, a.is_read, a.is_starred, a.link, a.content"
        " FROM articles AS a JOIN feeds AS f ON f.id = a.feed_id WHERE a.id = ?");
    row.bind_all(article_id);
    if (!row.step()) throw NotFoundError();
    boost::json::object record;
    record["id"] = row.integer(0);
    record["title"] = row.text(1);
    record["feed_title"] = row.text(2);
    record["published"] = row.text(3);
    record["read"] = row.integer(4) != 0;
    record["starred"] = row.integer(5) != 0;
    record["link"] = row.text(6);
    record["content"] = row.text(7);
    return record;
  });
}

boost::json::object Store::article(const WholeNumber& article_id) const {
  const auto id = article_id.to_int64();
  if (!id) throw NotFoundError();
  return article(*id);
}

boost::json::object Store::update_article(std::int64_t article_id, const boost::json::object& change) {
  const MarkChange marks = validated_change(change);

  write([&](Connection& connection) {
    const char* sql = !marks.starred ? "UPDATE articles SET is_read = ?1 WHERE id = ?3"
                      : !marks.read  ? "UPDATE articles SET is_starred = ?2 WHERE id = ?3"
                                     : "UPDATE articles SET is_read = ?1, is_starred = ?2 WHERE id = ?3";
    Statement update = connection.prepare(sql);
    if (marks.read) update.bind(1, *marks.read ? 1 : 0);
    if (marks.starred) update.bind(2, *marks.starred ? 1 : 0);
    update.bind(3, article_id).run();
    if (connection.changes() == 0) throw NotFoundError();
  });
  return article(article_id);
}

boost::json::object Store::update_article(const WholeNumber& article_id, const boost::json::object& change) {
  if (const auto id = article_id.to_int64()) return update_article(*id, change);
  validated_change(change);  // an invalid change is reported before an unknown id
  throw NotFoundError();
}

std::int64_t Store::mark_read(const boost::json::object& filters) {
  const detail::ArticleSelection selection = detail::selection(filters);
  // Immediate: the count and the update must see the same state.
  return write(
      [&](Connection& connection) -> std::int64_t {
        detail::ArticleFinder finder(connection);
        if (!finder.feeds_complete()) {
          const detail::ArticleCondition condition = detail::condition(selection);
          Statement update = connection.prepare(
              std::string("UPDATE articles SET is_read = 1 WHERE id IN (SELECT a.id") + kArticleFrom + condition.sql +
              ")");
          detail::bind_values(update, condition.params);
          update.run();
          return connection.changes();
        }
        const detail::ChosenArticles chosen = finder.choose(selection);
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
