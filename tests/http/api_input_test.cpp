#include "http/api_input.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/errors.h"

namespace quarrowind {
namespace {

using detail::SqlValue;

constexpr const char* MODE = "Die Artikelansicht ist ungültig.";
constexpr const char* FEED = "Die Feed Auswahl ist ungültig.";
constexpr const char* FOLDER = "Die Ordnerauswahl ist ungültig.";

// The filter as read from a JSON object and turned into its SQL condition.
detail::ArticleCondition filters(const boost::json::object& filter) {
  return detail::condition(article_filter_from_json(filter));
}

// One row of the tables below. With error set, the other expectations are ignored; with sql left
// null, the condition text is not compared, but the bound values still are.
struct FilterCase {
  const char* json;            // the filter as a JSON object
  std::vector<SqlValue> params;  // expected bound values
  const char* sql = nullptr;   // expected condition when it matters
  const char* error = nullptr;  // expected InputError message
};


class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, Coercions) {
  const FilterCase& c = GetParam();
  const boost::json::object filter = boost::json::parse(c.json).as_object();
  // The error cases need ADD_FAILURE after the call, because a filter that is wrongly accepted
  // would otherwise pass unnoticed.
  if (c.error) {
    try {
      filters(filter);
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.json;
    }
    return;
  }
  const auto condition = filters(filter);
  EXPECT_EQ(condition.params, c.params) << c.json;
  if (c.sql) {
    EXPECT_EQ(condition.sql, c.sql) << c.json;
  }
}

std::vector<SqlValue> ids(std::int64_t id) { return {id}; }
// The search pattern is bound twice in the condition, hence two equal values.
std::vector<SqlValue> pattern(const std::string& p) { return {p, p}; }

INSTANTIATE_TEST_SUITE_P(
    Mode, FilterTest,
    ::testing::Values(FilterCase{R"({})", {}, "1"}, FilterCase{R"({"other": [1]})", {}, "1"},
                      FilterCase{R"({"mode": "all"})", {}, "1"}, FilterCase{R"({"mode": null})", {}, "1"},
                      FilterCase{R"({"mode": ""})", {}, "1"}, FilterCase{R"({"mode": false})", {}, "1"},
                      FilterCase{R"({"mode": 0})", {}, "1"}, FilterCase{R"({"mode": 0.0})", {}, "1"},
                      FilterCase{R"({"mode": []})", {}, "1"}, FilterCase{R"({"mode": {}})", {}, "1"},
                      FilterCase{R"({"mode": "unread"})", {}, "a.is_read = 0"},
                      FilterCase{R"({"mode": "starred"})", {}, "a.is_starred = 1"},
                      FilterCase{R"({"mode": "Unread"})", {}, nullptr, MODE},
                      FilterCase{R"({"mode": " all"})", {}, nullptr, MODE},
                      FilterCase{R"({"mode": true})", {}, nullptr, MODE},
                      FilterCase{R"({"mode": 1})", {}, nullptr, MODE},
                      FilterCase{R"({"mode": ["all"]})", {}, nullptr, MODE}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Feed, FilterTest,
    ::testing::Values(FilterCase{R"({"feed": null})", {}, "1"}, FilterCase{R"({"feed": ""})", {}, "1"},
                      FilterCase{R"({"feed": 12})", ids(12)}, FilterCase{R"({"feed": " 12 "})", ids(12)},
                      FilterCase{R"({"feed": "+1_2"})", ids(12)},
                      FilterCase{R"({"feed": "\u0661\u0662"})", ids(12)},  // Arabic-Indic digits
                      FilterCase{R"({"feed": 0})", ids(0)}, FilterCase{R"({"feed": false})", ids(0)},
                      FilterCase{R"({"feed": true})", ids(1)}, FilterCase{R"({"feed": 12.9})", ids(12)},
                      FilterCase{R"({"feed": -12.9})", ids(-12)}, FilterCase{R"({"feed": -0.5})", ids(0)},
                      FilterCase{R"({"feed": 9223372036854775807})", ids(9223372036854775807)},
                      FilterCase{R"({"feed": "-9223372036854775808"})", ids(INT64_MIN)},
                      // Beyond the 64-bit ids: valid, but selects nothing.
                      FilterCase{R"({"feed": 9223372036854775808})", {}, "0"},
                      FilterCase{R"({"feed": "99999999999999999999"})", {}, "0"},
                      FilterCase{R"({"feed": 1e30})", {}, "0"},
                      FilterCase{R"({"feed": "12a"})", {}, nullptr, FEED},
                      FilterCase{R"({"feed": " "})", {}, nullptr, FEED},
                      FilterCase{R"({"feed": "1__2"})", {}, nullptr, FEED},
                      FilterCase{R"({"feed": "12.0"})", {}, nullptr, FEED},
                      FilterCase{R"({"feed": []})", {}, nullptr, FEED},
                      FilterCase{R"({"feed": {}})", {}, nullptr, FEED}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    FolderAndOrder, FilterTest,
    ::testing::Values(FilterCase{R"({"folder": "7"})", ids(7)}, FilterCase{R"({"folder": true})", ids(1)},
                      FilterCase{R"({"folder": "x"})", {}, nullptr, FOLDER},
                      FilterCase{R"({"folder": [7]})", {}, nullptr, FOLDER},
                      // Both given: the feed comes first, and both apply.
                      FilterCase{R"({"folder": 7, "feed": 3, "mode": "unread"})", {SqlValue{3}, SqlValue{7}}},
                      // The first invalid key in the order mode, feed, folder decides.
                      FilterCase{R"({"folder": "x", "feed": "y", "mode": "z"})", {}, nullptr, MODE},
                      FilterCase{R"({"folder": "x", "feed": "y", "mode": "all"})", {}, nullptr, FEED},
                      FilterCase{R"({"folder": "x", "feed": "1", "q": "a"})", {}, nullptr, FOLDER}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The text is trimmed, LIKE wildcards and backslashes get a backslash in front, and the result is
// wrapped in percent signs. The JSON text "\\%" is the two characters \% and becomes %\\\%%: an
// escaped backslash, an escaped percent sign and the closing wildcard. Text that is blank after
// trimming does not filter, while the number 12 is searched for as text.
INSTANTIATE_TEST_SUITE_P(
    Search, FilterTest,
    ::testing::Values(FilterCase{R"({"q": "  news "})", pattern("%news%")},
                      FilterCase{R"({"q": "50%"})", pattern("%50\\%%")},
                      FilterCase{R"({"q": "a_b"})", pattern("%a\\_b%")},
                      FilterCase{R"({"q": "C:\\temp"})", pattern("%C:\\\\temp%")},
                      FilterCase{R"({"q": "\\%"})", pattern("%\\\\\\%%")},
                      FilterCase{R"({"q": " \t "})", {}, "1"}, FilterCase{R"({"q": ""})", {}, "1"},
                      FilterCase{R"({"q": false})", {}, "1"}, FilterCase{R"({"q": 0})", {}, "1"},
                      FilterCase{R"({"q": null})", {}, "1"}, FilterCase{R"({"q": 12})", pattern("%12%")}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// JSON text has no notation for infinity or NaN, so these values are built directly. A filter with
// such a feed is an error, unlike 1e30, which is a whole number that merely matches nothing.
TEST(WholeNumberFromJson, NonFiniteNumbersAreNoWholeNumbers) {
  EXPECT_FALSE(whole_number_from_json(boost::json::value(std::numeric_limits<double>::infinity())));
  EXPECT_FALSE(whole_number_from_json(boost::json::value(std::nan(""))));
  boost::json::object filter;
  filter["feed"] = -std::numeric_limits<double>::infinity();
  EXPECT_THROW(filters(filter), InputError);
}

TEST(ArticleFilterFromQuery, ReadsEachKeysLastValueAsText) {
  const ArticleFilter filter =
      article_filter_from_query(parse_query("mode=all&mode=unread&feed=+1_2&folder=&q=%20a_b%20&other=1"));
  // The later mode wins over the earlier one. An empty folder counts as not given, and the search
  // text is trimmed but not yet escaped, which happens when the condition is made.
  EXPECT_EQ(filter.mode, ArticleMode::Unread);
  EXPECT_TRUE(filter.feed.given);
  EXPECT_EQ(filter.feed.id, 12);
  EXPECT_FALSE(filter.folder.given);
  EXPECT_EQ(filter.search, "a_b");
  const ArticleFilter nothing = article_filter_from_query(parse_query("feed=99999999999999999999"));
  EXPECT_EQ(nothing.mode, ArticleMode::All);
  // An id beyond 64 bits is no error in a query either; the filter remembers that nothing can
  // match.
  EXPECT_TRUE(nothing.selects_nothing());
  // Query values are text, so this is the unknown mode name "true" and not a boolean.
  EXPECT_THROW(article_filter_from_query(parse_query("mode=true")), InputError);
}

// An unset optional means that the mark stays as it is. Null counts as a given but wrong value, so
// {"read": null} reports the type error and not the missing change. Unknown keys neither fail nor
// count as a change.
TEST(ArticleChangeFromJson, MarksMustBeBooleansAndOneMustBeGiven) {
  struct Case {
    const char* change;
    ArticleChange marks;
    const char* error = nullptr;
  };
  const Case cases[] = {
      {R"({"read": true})", {true, std::nullopt}},
      {R"({"starred": false, "ignored": 5})", {std::nullopt, false}},
      {R"({"read": false, "starred": true})", {false, true}},
      {R"({})", {}, "Es wurde keine Änderung angegeben."},
      {R"({"other": true})", {}, "Es wurde keine Änderung angegeben."},
      {R"({"read": 1})", {}, "read muss wahr oder falsch sein."},
      {R"({"read": null})", {}, "read muss wahr oder falsch sein."},
      {R"({"starred": "true"})", {}, "starred muss wahr oder falsch sein."},
      {R"({"starred": true, "read": 1})", {}, "read muss wahr oder falsch sein."},  // read is checked first
  };
  for (const Case& c : cases) {
    const boost::json::object change = boost::json::parse(c.change).as_object();
    if (!c.error) {
      EXPECT_EQ(article_change_from_json(change), c.marks) << c.change;
      continue;
    }
    try {
      article_change_from_json(change);
      ADD_FAILURE() << "no error for " << c.change;
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.change;
    }
  }
}

}  // namespace
}  // namespace quarrowind
