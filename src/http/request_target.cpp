/*
 * Takes a raw request target apart by stripping scheme, authority and fragment, then splitting
 * path from query. Only query keys and values are decoded, and only after the split at "&" and
 * "=", so an escaped "%26" stays data instead of separating pairs. single() then picks one value
 * from the result.
 */
#include "http/request_target.h"

#include <cctype>

#include "base/ascii.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// "+" to blank, %XX to bytes, then the bytes read as UTF-8 with replacement.
std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && ascii::hex_value(text[i + 1]) >= 0 && ascii::hex_value(text[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits behind it is kept
      // as it stands.
      bytes += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Checked only once all bytes are there, since one character may span several escapes, as in
  // "%C3%A9".
  return unicode::is_valid_utf8(bytes) ? bytes : unicode::replace_invalid(bytes);
}

}  // namespace

RequestTarget split_request_target(std::string_view target) {
  std::string_view rest = target;
  const std::size_t colon = rest.find(':');
  // A scheme starts with a letter, so the colon in "/a:b" leaves the path whole.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) scheme = scheme && is_scheme_char(rest[i]);
    if (scheme) rest.remove_prefix(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    const std::size_t end = rest.find_first_of("/?#", 2);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  // The fragment goes before the search for "?", so "/a#x?y" has no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  RequestTarget result;
  const std::size_t question = rest.find('?');
  result.path = std::string(rest.substr(0, question));
  if (question != std::string_view::npos) result.query = parse_query(rest.substr(question + 1));
  return result;
}

Query parse_query(std::string_view query) {
  Query result;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // "a" and "a=" both give an empty value; "a=b=c" gives "b=c", as only the first "=" separates.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    result[decode_component(key)].push_back(decode_component(value));
  }
  return result;
}

std::string single(const Query& query, const std::string& key, std::string_view fallback) {
  const auto it = query.find(key);
  if (it == query.end() || it->second.empty()) return std::string(fallback);
  return it->second.back();
}

}  // namespace quarrowind
