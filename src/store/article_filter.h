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

// Builds the condition from the keys mode, feed, folder and q (in that
// order; the first invalid one decides the InputError). Other keys are
// ignored; texts of a query string are passed as JSON strings.
ArticleCondition filters(const boost::json::object& filter);

// Binds values to the parameters first, first + 1, ...
void bind_values(Statement& statement, const std::vector<SqlValue>& values, int first = 1);

}  // namespace detail
}  // namespace quarrowind
