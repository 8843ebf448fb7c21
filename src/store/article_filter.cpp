/*
 * Turns an article filter into one SQL condition and binds its values. condition() adds a
 * fragment's values together with the fragment, so the params follow the order of the "?" marks,
 * and bind_values() numbers them by that order. Filter values reach the SQL only as params; the
 * text itself comes from fixed fragments.
 */
#include "store/article_filter.h"

namespace quarrowind::detail {

std::string like_pattern(std::string_view search) {
  std::string escaped;
  escaped.reserve(search.size() + 2);
  escaped += '%';
  for (const char c : search) {
    // Without the escape these would act as wildcards or as the escape itself: "a_5%" becomes
    // "%a\_5\%%", where only the outer "%" are wildcards.
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  escaped += '%';
  return escaped;
}

ArticleCondition condition(const ArticleFilter& filter) {
  std::vector<std::string> parts;
  ArticleCondition condition;

  if (filter.mode == ArticleMode::Unread) parts.emplace_back("a.is_read = 0");
  if (filter.mode == ArticleMode::Starred) parts.emplace_back("a.is_starred = 1");
  // A feed or folder choice: `sql` with its id; given without an id, a
  // number no id can have, which selects nothing.
  const auto add_choice = [&](const IdChoice& choice, const char* sql) {
    if (!choice.given) return;
    if (!choice.id) {
      // A false term makes the whole AND chain false, and having no "?" it adds no param.
      parts.emplace_back("0");
      return;
    }
    parts.emplace_back(sql);
    condition.params.emplace_back(*choice.id);
  };
  add_choice(filter.feed, "a.feed_id = ?");
  add_choice(filter.folder, "a.feed_id IN (SELECT feed_id FROM folder_feeds WHERE folder_id = ?)");
  if (!filter.search.empty()) {
    const std::string pattern = like_pattern(filter.search);
    // The parentheses matter: AND binds tighter than OR, so without them a matching feed title
    // would bypass the other terms. Each "?" needs its own copy of the pattern.
    parts.emplace_back("(a.title LIKE ? ESCAPE '\\' OR f.title LIKE ? ESCAPE '\\')");
    condition.params.emplace_back(pattern);
    condition.params.emplace_back(pattern);
  }

  for (const std::string& part : parts) {
    if (!condition.sql.empty()) condition.sql += " AND ";
    condition.sql += part;
  }
  if (condition.sql.empty()) condition.sql.push_back('1');  // not = "1": g++ 12 -O3 misreads that as an overlapping copy
  return condition;
}

void bind_values(Statement& statement, const std::vector<SqlValue>& values, int first) {
  int index = first;
  for (const SqlValue& value : values) {
    std::visit([&](const auto& v) { statement.bind(index, v); }, value);
    ++index;
  }
}

}  // namespace quarrowind::detail
