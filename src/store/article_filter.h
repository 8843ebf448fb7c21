// The article filter of the browser client turned into one SQL condition on
// an article (alias `a`) joined with its feed (alias `f`), with the values
// bound separately. Pure functions, safe from any thread.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/whole_number.h"
#include "store/sqlite.h"

namespace quarrowind {

// Reads a JSON value as a whole number: an integer as it is, true as 1 and
// false as 0, a finite number with a fraction cut toward zero, a text by the
// whole-number text rule. Nothing for every other value.
std::optional<WholeNumber> whole_number_from_json(const boost::json::value& value);

namespace detail {

using SqlValue = std::variant<std::int64_t, std::string>;

struct ArticleCondition {
  std::string sql;                // fixed fragments joined with AND; "1" when nothing applies
  std::vector<SqlValue> params;   // bound to the condition's "?" in order
};

enum class ArticleMode { All, Unread, Starred };

// A feed or folder choice: nothing given, an id, or (given without id) a
// number that no stored id can have.
struct IdChoice {
  bool given = false;
  std::optional<std::int64_t> id;
};

// The filter read into its parts.
struct ArticleSelection {
  ArticleMode mode = ArticleMode::All;
  IdChoice feed;
  IdChoice folder;
  std::string pattern;  // LIKE pattern with "\" as escape, "%" around; empty without a search

  // True when a feed or folder number outside the ids selects nothing at all.
  bool selects_nothing() const { return (feed.given && !feed.id) || (folder.given && !folder.id); }
};

// Reads the keys mode, feed, folder and q (in that order; the first invalid
// one decides the InputError). Other keys are ignored; texts of a query
// string are passed as JSON strings.
ArticleSelection selection(const boost::json::object& filter);

// The selection as one condition on `a` joined with `f`.
ArticleCondition condition(const ArticleSelection& selection);

// selection() and condition() in one step.
ArticleCondition filters(const boost::json::object& filter);

// Binds values to the parameters first, first + 1, ...
void bind_values(Statement& statement, const std::vector<SqlValue>& values, int first = 1);

}  // namespace detail
}  // namespace quarrowind
