// The article list, one article, and the two marks a reader sets.
#include <boost/json/array.hpp>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "store/article_filter.h"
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
  const detail::ArticleCondition condition = detail::filters(filters);
  return read([&](Connection& connection) {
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
      Statement rows = connection.prepare(
          std::string("SELECT a.id, a.title, a.feed_id, f.title, a.published, a.is_read, a.is_starred") +
          kArticleFrom + condition.sql +
          " ORDER BY CASE WHEN a.published <> '' THEN a.published ELSE a.inserted_at END DESC, a.id DESC"
          " LIMIT ?");
      detail::bind_values(rows, condition.params);
      rows.bind(static_cast<int>(condition.params.size()) + 1, std::max<std::int64_t>(limit, 0));
      while (rows.step()) items.emplace_back(summary_from(rows));
    }
    list["items"] = std::move(items);
    list["total"] = total;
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
  const detail::ArticleCondition condition = detail::filters(filters);
  return write([&](Connection& connection) {
    Statement update = connection.prepare(std::string("UPDATE articles SET is_read = 1 WHERE id IN (SELECT a.id") +
                                          kArticleFrom + condition.sql + ")");
    detail::bind_values(update, condition.params);
    update.run();
    return static_cast<std::int64_t>(connection.changes());
  });
}

}  // namespace quarrowind
