#include "base/text.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

// Length of the line boundary that starts at text[pos], or 0: LF, CR (with
// a following LF), VT, FF, U+001C-U+001E, U+0085, U+2028, U+2029. A byte scan
// finds exactly the boundaries a character-by-character decode would: the
// encodings of U+0085, U+2028 and U+2029 begin with lead bytes, which never
// occur inside another character.
std::size_t line_break_at(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x20) {
    if (c == '\n' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) return 1;
    if (c == '\r') return (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    return 0;
  }
  if (c == 0xC2) return (pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85) ? 2 : 0;
  if (c == 0xE2 && pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80) {
    const auto last = static_cast<unsigned char>(text[pos + 2]);
    return (last == 0xA8 || last == 0xA9) ? 3 : 0;
  }
  return 0;
}

// Splits at every line boundary; a final boundary does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = line_break_at(text, pos);
    if (length == 0) {
      ++pos;
      continue;
    }
    lines.push_back(text.substr(start, pos - start));
    pos += length;
    start = pos;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Every run of white space becomes one blank; the ends are trimmed.
std::string collapse_spaces(std::string_view line) {
  std::string out;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < line.size()) {
    const std::size_t here = pos;
    const char32_t cp = unicode::decode(line, pos);
    if (unicode::is_space(cp)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(line.substr(here, pos - here));
  }
  return out;
}

bool is_delivery_notice(std::string_view line) {
  if (!may_be_delivery_notice(line)) return false;
  static const RE2 notice(R"((?i)^Delivered\s+by\s+PoliteP(?:aul|ol)\s+service[.!]?$)");
  return RE2::FullMatch(collapse_spaces(line), notice);
}

}  // namespace

std::string clean_text(std::string_view value, std::size_t limit) {
  // An empty view may have no buffer at all, which memchr must not see.
  if (value.empty()) return {};
  // Only the first limit bytes (and the character that straddles the limit)
  // can reach the result.
  const std::string_view head = value.substr(0, std::min(value.size(), limit + 4));
  if (std::memchr(head.data(), '\0', head.size()) == nullptr &&
      std::memchr(head.data(), '\r', head.size()) == nullptr) {
    return std::string(unicode::trim(unicode::cut_bytes(head, limit)));
  }
  std::string normal;
  normal.reserve(std::min(value.size(), limit + 4));
  for (std::size_t i = 0; i < value.size() && normal.size() <= limit + 4; ++i) {
    const char c = value[i];
    if (c == '\0') continue;
    if (c == '\r') {
      normal += '\n';
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
      continue;
    }
    normal += c;
  }
  return std::string(unicode::trim(unicode::cut_bytes(normal, limit)));
}

bool may_be_delivery_notice(std::string_view line) {
  // Most lines begin with a visible ASCII character, which no trim removes.
  const auto first = line.empty() ? 0U : static_cast<unsigned char>(line.front());
  const std::string_view visible = (first > 0x20 && first < 0x7F) ? line : unicode::trim(line);
  constexpr std::string_view FIRST_WORD = "delivered";
  return visible.size() >= FIRST_WORD.size() && ascii::iequals(visible.substr(0, FIRST_WORD.size()), FIRST_WORD);
}

std::string strip_known_boilerplate(std::string_view value) {
  const std::string cleaned = clean_text(value);
  if (cleaned.empty()) return cleaned;
  // The kept lines joined with LF, where every run of three or more LF
  // becomes two; the joining LFs are the only ones, as lines hold none.
  std::string kept;
  kept.reserve(cleaned.size());
  bool first = true;
  int line_feeds = 0;
  for (std::string_view line : split_lines(cleaned)) {
    if (is_delivery_notice(line)) continue;
    if (!first && line_feeds < 2) {
      kept += '\n';
      ++line_feeds;
    }
    if (!line.empty()) {
      kept.append(line);
      line_feeds = 0;
    }
    first = false;
  }
  return clean_text(kept);
}

std::string media_type(std::string_view content_type) {
  return ascii::to_lower(unicode::trim(content_type.substr(0, content_type.find(';'))));
}

}  // namespace quarrowind
