#include "content/article_json_ld.h"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>

#include "base/ascii.h"
#include "content/sanitize.h"

namespace quarrowind::detail {
namespace {

// Thrown by the search at a value nested beyond MAX_JSON_LD_DEPTH levels;
// caught below, never leaves this file.
struct JsonTooDeepError {};

// Stands in for an escaped surrogate without its partner when a script is
// read a second time: the JSON reader refuses such escapes, but they only
// spoil the script when they end up in an article body.
constexpr std::string_view SENTINEL_ESCAPE = "\\uffff";
constexpr std::string_view SENTINEL_UTF8 = "\xEF\xBF\xBF";

void collect_bodies(const boost::json::value& value, std::size_t depth, std::vector<std::string>& bodies,
                    bool refuse_sentinel) {
  if (depth > MAX_JSON_LD_DEPTH) throw JsonTooDeepError();
  if (const boost::json::object* object = value.if_object()) {
    if (const boost::json::value* body = object->if_contains("articleBody")) {
      if (const boost::json::string* text = body->if_string()) {
        const std::string_view raw(text->data(), text->size());
        if (refuse_sentinel && raw.find(SENTINEL_UTF8) != std::string_view::npos) throw InvalidTextError();
        bodies.push_back(sanitize_html(raw));
      }
    }
    for (const auto& member : *object) collect_bodies(member.value(), depth + 1, bodies, refuse_sentinel);
  } else if (const boost::json::array* array = value.if_array()) {
    for (const boost::json::value& element : *array) collect_bodies(element, depth + 1, bodies, refuse_sentinel);
  }
}

std::optional<boost::json::value> parse_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = MAX_JSON_LD_DEPTH;
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(text, error, {}, options);
  if (error) return std::nullopt;
  return value;
}

// The code unit of a "\uXXXX" escape at text[pos], or -1.
int escaped_unit(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = ascii::hex_value(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool holds_sentinel(std::string_view text) {
  if (text.find(SENTINEL_UTF8) != std::string_view::npos) return true;
  for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    if (escaped_unit(text, at) == 0xFFFF) return true;
  }
  return false;
}

// The script text with every escaped surrogate that lacks its partner
// replaced by the sentinel escape, which the JSON reader accepts; nothing
// when the text holds no such escape.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  bool in_string = false;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const char c = text[pos];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++pos;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      const int unit = escaped_unit(text, pos);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        const int partner = escaped_unit(text, pos + 6);
        if (partner >= 0xDC00 && partner <= 0xDFFF) {
          out.append(text.substr(pos, 12));
          pos += 12;
          continue;
        }
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        out.append(SENTINEL_ESCAPE);
        pos += 6;
        changed = true;
        continue;
      }
      out.append(text.substr(pos, 2));  // an escaped quote does not end the string
      pos += 2;
      continue;
    }
    out += c;
    ++pos;
  }
  if (!changed) return std::nullopt;
  return out;
}

// The article bodies in value, depth first: an object's own text
// "articleBody" comes before those of its members, members and array
// elements in order. Each body is converted with sanitize_html. Throws
// JsonTooDeepError beyond MAX_JSON_LD_DEPTH levels, and InvalidTextError
// when refuse_sentinel is set and a body holds the sentinel.
std::vector<std::string> json_article_bodies(const boost::json::value& value, bool refuse_sentinel) {
  std::vector<std::string> bodies;
  collect_bodies(value, 0, bodies, refuse_sentinel);
  return bodies;
}

}  // namespace

std::optional<std::vector<std::string>> json_ld_article_bodies(std::string_view text) {
  bool sentinel = false;
  std::optional<boost::json::value> value = parse_json(text);
  if (!value) {
    const std::optional<std::string> replaced = replace_lone_surrogates(text);
    // A sentinel that the script already holds could not be told apart.
    if (!replaced || holds_sentinel(text)) return std::nullopt;
    value = parse_json(*replaced);
    if (!value) return std::nullopt;
    sentinel = true;
  }
  try {
    return json_article_bodies(*value, sentinel);
  } catch (const JsonTooDeepError&) {
    return std::nullopt;
  } catch (const InvalidTextError&) {
    return std::nullopt;
  }
}

}  // namespace quarrowind::detail
