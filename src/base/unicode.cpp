#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quarrowind::unicode {
namespace {

// The zero of every run of ten decimal digits (general category Nd), Unicode 15.
constexpr std::array<char32_t, 68> DIGIT_ZEROS = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where the character that ends at `end` (> begin) starts: its lead byte,
// found by stepping back over continuation bytes, but not before `begin`.
std::size_t start_before(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t start = end - 1;
  while (start > begin && is_continuation(text[start])) --start;
  return start;
}

// Zero marks a byte that cannot start a character: a continuation byte, C0 or C1 (overlong forms
// only), or F5 and above (past U+10FFFF).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The one UTF-8 decoder: the code point at text[pos], advancing pos past
// it; for an invalid or truncated sequence U+FFFD with `valid` false,
// advancing past its maximal ill-formed subpart (at least one byte).
char32_t decode_checked(std::string_view text, std::size_t& pos, bool& valid) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t n = sequence_length(lead);
  valid = n != 0;
  if (n <= 1) {
    ++pos;
    return valid ? lead : 0xFFFD;
  }
  // The allowed range of the second byte excludes overlong forms, surrogates
  // and values above U+10FFFF; an invalid sequence is replaced as a whole up
  // to the first byte that does not fit (its maximal subpart).
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  char32_t cp = lead & (0xFF >> (n + 1));
  std::size_t i = 1;
  for (; i < n && pos + i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[pos + i]);
    if (c < low || c > high) break;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  pos += i;
  valid = i == n;
  return valid ? cp : 0xFFFD;
}

}  // namespace

char32_t decode(std::string_view text, std::size_t& pos) {
  bool valid = false;
  return decode_checked(text, pos, valid);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_line_break(char32_t cp) {
  return (cp >= 0x0A && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 || cp == 0x2028 ||
         cp == 0x2029;
}

std::optional<int> digit_value(char32_t cp) {
  auto it = std::upper_bound(DIGIT_ZEROS.begin(), DIGIT_ZEROS.end(), cp);
  if (it == DIGIT_ZEROS.begin()) return std::nullopt;
  const char32_t zero = *(it - 1);
  if (cp - zero < 10) return static_cast<int>(cp - zero);
  return std::nullopt;
}

std::string replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    bool valid = false;
    decode_checked(bytes, pos, valid);
    if (valid) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  bool valid = true;
  while (valid && pos < text.size()) {
    // Runs of ASCII, most of any feed's text, pass eight bytes at a time.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if ((word & 0x8080808080808080ull) != 0) break;
      pos += 8;
    }
    if (pos < text.size()) decode_checked(text, pos, valid);
  }
  return valid;
}

std::size_t length(std::string_view text) {
  // Every byte that is no continuation byte starts a character; whole texts
  // of articles are measured, so eight bytes are judged at a time. A
  // continuation byte has bit 7 set and bit 6 clear: shifted left by one, each
  // byte's bit 6 lands on its own bit 7.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    continuations += static_cast<std::size_t>(std::popcount(word & ~(word << 1) & HIGH_BITS));
  }
  for (; i < text.size(); ++i) continuations += is_continuation(text[i]);
  return text.size() - continuations;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_space(decode(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = start_before(text, begin, end);
    std::size_t probe = start;
    if (!is_space(decode(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view cut_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if (limit == 0) return text.substr(0, 0);
  // The last character that begins within the limit is dropped when it does
  // not fit completely.
  const std::size_t start = start_before(text, 0, limit);
  const std::size_t need = sequence_length(static_cast<unsigned char>(text[start]));
  return text.substr(0, need > 1 && start + need > limit ? start : limit);
}

}  // namespace quarrowind::unicode
