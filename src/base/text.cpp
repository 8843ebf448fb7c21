#include "base/text.h"

#include <re2/re2.h>

#include <vector>

#include "base/unicode.h"

namespace quarrowind {
namespace {

// Splits at every line boundary; a final boundary does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t cp = unicode::decode(text, pos);
    if (!unicode::is_line_break(cp)) continue;
    lines.push_back(text.substr(start, here - start));
    if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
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
  static const RE2 notice(R"((?i)^Delivered\s+by\s+PoliteP(?:aul|ol)\s+service[.!]?$)");
  return RE2::FullMatch(collapse_spaces(line), notice);
}

std::string squeeze_blank_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (char c : text) {
    if (c == '\n') {
      if (++run > 2) continue;
    } else {
      run = 0;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string clean_text(std::string_view value, std::size_t limit) {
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

std::string strip_known_boilerplate(std::string_view value) {
  const std::string cleaned = clean_text(value);
  if (cleaned.empty()) return cleaned;
  std::string kept;
  bool first = true;
  for (std::string_view line : split_lines(cleaned)) {
    if (is_delivery_notice(line)) continue;
    if (!first) kept += '\n';
    kept.append(line);
    first = false;
  }
  return clean_text(squeeze_blank_lines(kept));
}

}  // namespace quarrowind
