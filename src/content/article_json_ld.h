// Structured article bodies in a page's JSON-LD scripts: every object with a
// text "articleBody", at any depth and whatever its type, converted to plain
// text. Pure functions, safe from any thread.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrowind::detail {

// Deepest nesting of arrays and objects that a JSON-LD script may have; a
// deeper one is skipped as a whole.
inline constexpr std::size_t MAX_JSON_LD_DEPTH = 128;

// A JSON value nested beyond MAX_JSON_LD_DEPTH levels.
class JsonTooDeepError : public std::exception {
 public:
  const char* what() const noexcept override { return "JSON-LD zu tief verschachtelt"; }
};

// The article bodies in value, depth first: an object's own text
// "articleBody" comes before those of its members, members and array
// elements in order. Each body is converted with sanitize_html.
// Throws JsonTooDeepError beyond MAX_JSON_LD_DEPTH levels.
std::vector<std::string> json_article_bodies(const boost::json::value& value);

// The article bodies of one JSON-LD script text, or nothing when the script
// is skipped: not JSON, nested too deeply, or a body holding an escaped
// surrogate code point without its partner (which has no UTF-8 form).
std::optional<std::vector<std::string>> json_ld_article_bodies(std::string_view text);

}  // namespace quarrowind::detail
