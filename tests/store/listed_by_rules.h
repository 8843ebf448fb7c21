// The article list as the query rules define it, for comparing the store's
// answers with: one fixed SQL statement written from the rules themselves
// (view, feed, folder, title search, list order), sharing nothing with the
// store's own translation of a filter, so that a wrong condition there shows
// as a difference here. Plain functions over a connection the caller owns.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "store/store.h"

namespace quarrowind::testing {

// The search as a LIKE pattern: every backslash doubled, then a backslash
// before each "%" and "_", and "%" on both sides.
inline std::string pattern_by_rules(std::string_view search) {
  std::string doubled;
  for (const char c : search) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::string escaped;
  for (const char c : doubled) {
    if (c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return "%" + escaped + "%";
}

// Every article joined with its feed that meets the filter: at most `limit`
// in list order (sort time, the publication time unless that is empty and
// else the time first stored, compared as text, descending; then id
// descending), and the number of all of them.
inline ArticleList listed_by_rules(Connection& connection, const ArticleFilter& filter,
                                   std::int64_t limit = std::numeric_limits<std::int64_t>::max()) {
  // ?1 view (0 all, 1 unread, 2 starred); ?2/?4 whether a feed/folder is
  // chosen and ?3/?5 its id, NULL for a number no id can have, which
  // selects nothing; ?6 the pattern, NULL without a search.
  const std::string from =
      " FROM articles AS a JOIN feeds AS f ON a.feed_id = f.id"
      " WHERE CASE ?1 WHEN 0 THEN 1 WHEN 1 THEN a.is_read = 0 WHEN 2 THEN a.is_starred = 1 END"
      " AND (NOT ?2 OR a.feed_id = ?3)"
      " AND (NOT ?4 OR EXISTS (SELECT 1 FROM folder_feeds AS l WHERE l.folder_id = ?5 AND l.feed_id = a.feed_id))"
      " AND (?6 IS NULL OR a.title LIKE ?6 ESCAPE '\\' OR f.title LIKE ?6 ESCAPE '\\')";
  const auto bind_filter = [&](Statement& statement) {
    statement.bind(1, filter.mode == ArticleMode::All ? 0 : filter.mode == ArticleMode::Unread ? 1 : 2);
    statement.bind(2, filter.feed.given ? 1 : 0);
    if (filter.feed.id) statement.bind(3, *filter.feed.id);
    statement.bind(4, filter.folder.given ? 1 : 0);
    if (filter.folder.id) statement.bind(5, *filter.folder.id);
    if (!filter.search.empty()) statement.bind(6, pattern_by_rules(filter.search));
  };
  ArticleList list;
  Statement count = connection.prepare("SELECT count(*)" + from);
  bind_filter(count);
  count.step();
  list.total = count.integer(0);
  Statement rows = connection.prepare(
      "SELECT a.id, a.title, a.feed_id, f.title, a.published, a.is_read, a.is_starred" + from +
      " ORDER BY coalesce(nullif(a.published, ''), a.inserted_at) DESC, a.id DESC LIMIT ?7");
  bind_filter(rows);
  rows.bind(7, limit);
  while (rows.step()) {
    list.items.push_back({rows.integer(0), rows.text(1), rows.integer(2), rows.text(3), rows.text(4),
                          rows.integer(5) != 0, rows.integer(6) != 0});
  }
  return list;
}

}  // namespace quarrowind::testing
