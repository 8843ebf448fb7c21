#include "store/article_filter.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/errors.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

WholeNumber from_magnitude(bool negative, std::uint64_t magnitude) {
  WholeNumber number;
  number.negative = negative && magnitude != 0;
  number.digits = std::to_string(magnitude);
  return number;
}

// Whether a JSON value counts as "nothing given": null, false, zero, and
// empty texts, arrays and objects.
bool is_falsy(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return true;
    case boost::json::kind::bool_:
      return !value.get_bool();
    case boost::json::kind::int64:
      return value.get_int64() == 0;
    case boost::json::kind::uint64:
      return value.get_uint64() == 0;
    case boost::json::kind::double_:
      return value.get_double() == 0.0;
    case boost::json::kind::string:
      return value.get_string().empty();
    case boost::json::kind::array:
      return value.get_array().empty();
    case boost::json::kind::object:
      return value.get_object().empty();
  }
  return false;
}

const boost::json::value* find(const boost::json::object& filter, std::string_view key) {
  const auto it = filter.find(key);
  return it == filter.end() ? nullptr : &it->value();
}

detail::IdChoice read_id(const boost::json::value* value, const char* error) {
  if (!value || value->is_null() || (value->is_string() && value->get_string().empty())) return {};
  const auto number = whole_number_from_json(*value);
  if (!number) throw InputError(error);
  return {true, number->to_int64()};
}

std::string escape_like(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 2);
  escaped += '%';
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  escaped += '%';
  return escaped;
}

}  // namespace

std::optional<WholeNumber> whole_number_from_json(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: {
      const std::int64_t n = value.get_int64();
      const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
      return from_magnitude(n < 0, magnitude);
    }
    case boost::json::kind::uint64:
      return from_magnitude(false, value.get_uint64());
    case boost::json::kind::bool_:
      return from_magnitude(false, value.get_bool() ? 1 : 0);
    case boost::json::kind::double_: {
      const double d = value.get_double();
      if (!std::isfinite(d)) return std::nullopt;
      const double whole = std::trunc(std::fabs(d));
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.0f", whole);  // exact for every finite double
      WholeNumber number;
      number.digits = digits;
      number.negative = d < 0 && number.digits != "0";
      return number;
    }
    case boost::json::kind::string: {
      const auto& text = value.get_string();
      return parse_whole_number(std::string_view(text.data(), text.size()));
    }
    default:
      return std::nullopt;
  }
}

namespace detail {

ArticleSelection selection(const boost::json::object& filter) {
  ArticleSelection result;
  if (const auto* mode = find(filter, "mode"); mode && !is_falsy(*mode)) {
    const std::string_view text = mode->is_string() ? std::string_view(mode->get_string()) : std::string_view();
    if (text == "unread") {
      result.mode = ArticleMode::Unread;
    } else if (text == "starred") {
      result.mode = ArticleMode::Starred;
    } else if (text != "all") {
      throw InputError("Die Artikelansicht ist ungültig.");
    }
  }

  result.feed = read_id(find(filter, "feed"), "Die Feed Auswahl ist ungültig.");
  result.folder = read_id(find(filter, "folder"), "Die Ordnerauswahl ist ungültig.");

  if (const auto* q = find(filter, "q"); q && !is_falsy(*q)) {
    const std::string text = q->is_string() ? std::string(q->get_string()) : boost::json::serialize(*q);
    const std::string_view trimmed = unicode::trim(text);
    if (!trimmed.empty()) result.pattern = escape_like(trimmed);
  }
  return result;
}

ArticleCondition condition(const ArticleSelection& selection) {
  std::vector<std::string> parts;
  ArticleCondition condition;

  if (selection.mode == ArticleMode::Unread) parts.emplace_back("a.is_read = 0");
  if (selection.mode == ArticleMode::Starred) parts.emplace_back("a.is_starred = 1");
  if (selection.feed.given) {
    if (selection.feed.id) {
      parts.emplace_back("a.feed_id = ?");
      condition.params.emplace_back(*selection.feed.id);
    } else {
      parts.emplace_back("0");
    }
  }
  if (selection.folder.given) {
    if (selection.folder.id) {
      parts.emplace_back("a.feed_id IN (SELECT feed_id FROM folder_feeds WHERE folder_id = ?)");
      condition.params.emplace_back(*selection.folder.id);
    } else {
      parts.emplace_back("0");
    }
  }
  if (!selection.pattern.empty()) {
    parts.emplace_back("(a.title LIKE ? ESCAPE '\\' OR f.title LIKE ? ESCAPE '\\')");
    condition.params.emplace_back(selection.pattern);
    condition.params.emplace_back(selection.pattern);
  }

  for (const std::string& part : parts) {
    if (!condition.sql.empty()) condition.sql += " AND ";
    condition.sql += part;
  }
  if (condition.sql.empty()) condition.sql.push_back('1');  // not = "1": g++ 12 -O3 misreads that as an overlapping copy
  return condition;
}

ArticleCondition filters(const boost::json::object& filter) { return condition(selection(filter)); }

void bind_values(Statement& statement, const std::vector<SqlValue>& values, int first) {
  int index = first;
  for (const SqlValue& value : values) {
    std::visit([&](const auto& v) { statement.bind(index, v); }, value);
    ++index;
  }
}

}  // namespace detail
}  // namespace quarrowind
