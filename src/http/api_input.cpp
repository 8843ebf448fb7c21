/*
 * Turns JSON values and query fields into the typed article filter and mark changes, or throws
 * InputError. The query reader first builds a JSON object from its fields, so both sources pass
 * through the same checks. Ids go through the whole-number conversion, which keeps decimal digits
 * and a sign, so their size is judged only when a 64-bit id is needed.
 */
#include "http/api_input.h"

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

// Zero is never negative here, so a magnitude of 0 gives one form, "0", whatever the sign passed.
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

const boost::json::value* find(const boost::json::object& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &it->value();
}

// Null and "" mean no choice, but 0 and false do not: they become a choice of id 0. A number too
// large for 64 bits gives a choice without an id, which differs from no choice at all.
IdChoice read_id(const boost::json::value* value, const char* error) {
  if (!value || value->is_null() || (value->is_string() && value->get_string().empty())) return {};
  const auto number = whole_number_from_json(*value);
  if (!number) throw InputError(error);
  return {true, number->to_int64()};
}

// A mark must be given as a JSON boolean; nothing when the key is absent.
std::optional<bool> read_mark(const boost::json::object& change, const char* key) {
  const auto* value = find(change, key);
  if (!value) return std::nullopt;
  if (!value->is_bool()) throw InputError(std::string(key) + messages::MUST_BE_TRUE_OR_FALSE);
  return value->get_bool();
}

}  // namespace

std::optional<WholeNumber> whole_number_from_json(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::int64: {
      const std::int64_t n = value.get_int64();
      // Subtracting as unsigned avoids overflow at the lowest int64: -9223372036854775808 yields
      // 9223372036854775808.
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
      // The largest finite double prints 309 digits, so 400 leaves room for the terminator.
      char digits[400];
      std::snprintf(digits, sizeof digits, "%.0f", whole);  // exact for every finite double
      WholeNumber number;
      number.digits = digits;
      // The sign is set after the cut: -2.9 gives "2" and negative, -0.7 gives "0" and not
      // negative.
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

ArticleFilter article_filter_from_json(const boost::json::object& filter) {
  ArticleFilter result;
  if (const auto* mode = find(filter, "mode"); mode && !is_falsy(*mode)) {
    // A value such as 5 or [1] is neither falsy nor a string, so it becomes an empty text and ends
    // in the error below. A falsy mode does not get here and leaves the default.
    const std::string_view text = mode->is_string() ? std::string_view(mode->get_string()) : std::string_view();
    if (text == "unread") {
      result.mode = ArticleMode::Unread;
    } else if (text == "starred") {
      result.mode = ArticleMode::Starred;
    } else if (text != "all") {
      throw InputError(messages::ARTICLE_VIEW_INVALID);
    }
  }

  result.feed = read_id(find(filter, "feed"), messages::FEED_CHOICE_INVALID);
  result.folder = read_id(find(filter, "folder"), messages::FOLDER_CHOICE_INVALID);

  if (const auto* q = find(filter, "q"); q && !is_falsy(*q)) {
    // A search that is not a string is used as its JSON text: 12 searches for "12", true for
    // "true".
    const std::string text = q->is_string() ? std::string(q->get_string()) : boost::json::serialize(*q);
    result.search = unicode::trim(text);
  }
  return result;
}

ArticleFilter article_filter_from_query(const Query& query) {
  boost::json::object filter;
  filter["mode"] = single(query, "mode", "all");
  // An empty text reads as no choice in read_id(), so an absent key does not filter.
  filter["folder"] = single(query, "folder", "");
  filter["feed"] = single(query, "feed", "");
  filter["q"] = single(query, "q", "");
  return article_filter_from_json(filter);
}

ArticleChange article_change_from_json(const boost::json::object& change) {
  ArticleChange marks;
  marks.read = read_mark(change, "read");
  marks.starred = read_mark(change, "starred");
  // This tests presence, not value: {"read": false} is a valid change.
  if (!marks.read && !marks.starred) throw InputError(messages::NO_CHANGE_GIVEN);
  return marks;
}

}  // namespace quarrowind
