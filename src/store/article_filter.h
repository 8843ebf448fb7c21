// The article filter of the browser client (view, feed, folder, search) as
// the store takes it, and its translation into one SQL condition on an
// article (alias `a`) joined with its feed (alias `f`), with the values bound
// separately. The HTTP layer reads a filter from a request and owns it; the
// store only applies it. Plain values and pure functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/sqlite.h"

namespace quarrowind {

enum class ArticleMode { All, Unread, Starred };

// A feed or folder choice: nothing given, an id, or (given without id) a
// number that no stored id can have.
struct IdChoice {
  bool given = false;
  std::optional<std::int64_t> id;
};

struct ArticleFilter {
  ArticleMode mode = ArticleMode::All;
  IdChoice feed;
  IdChoice folder;
  std::string search;  // trimmed text matched literally in titles; empty without a search

  // True when a feed or folder number outside the ids selects nothing at all.
  bool selects_nothing() const { return (feed.given && !feed.id) || (folder.given && !folder.id); }
};

namespace detail {

using SqlValue = std::variant<std::int64_t, std::string>;

struct ArticleCondition {
  std::string sql;                // fixed fragments joined with AND; "1" when nothing applies
  std::vector<SqlValue> params;   // bound to the condition's "?" in order
};

// The search text as a LIKE pattern with "\" as escape and "%" around.
std::string like_pattern(std::string_view search);

// The filter as one condition on `a` joined with `f`.
ArticleCondition condition(const ArticleFilter& filter);

// Binds values to the parameters first, first + 1, ...
void bind_values(Statement& statement, const std::vector<SqlValue>& values, int first = 1);

}  // namespace detail
}  // namespace quarrowind
