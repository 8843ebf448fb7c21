#include "store/like_match.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/ascii.h"
#include "base/unicode.h"
#include "store/sqlite.h"

namespace quarrowind::detail {
namespace {

// The engine's table of the payload bits of a lead byte 0xC0..0xFF.
constexpr unsigned char LEAD_BITS[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

// The text as the engine's LIKE sees it: up to the first NUL byte.
std::string_view up_to_nul(std::string_view text) {
  const void* nul = std::memchr(text.data(), 0, text.size());
  return nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

// The engine's reading of one character: a lead byte takes every following
// continuation byte; results below 0x80, surrogates, U+FFFE and U+FFFF read
// as U+FFFD; a stray continuation byte is a character of its own.
std::uint32_t read_character(std::string_view text, std::size_t& at) {
  std::uint32_t c = static_cast<unsigned char>(text[at++]);
  if (c >= 0xc0) {
    c = LEAD_BITS[c - 0xc0];
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
      c = (c << 6) + (0x3f & static_cast<unsigned char>(text[at++]));
    }
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  }
  return c;
}

std::vector<std::uint32_t> decode(std::string_view text) {
  std::vector<std::uint32_t> characters;
  for (std::size_t at = 0; at < text.size();) characters.push_back(read_character(text, at));
  return characters;
}

bool same_character(std::uint32_t a, std::uint32_t b) {
  if (a == b) return true;
  return a < 0x80 && b < 0x80 && ascii::to_lower(static_cast<char>(a)) == ascii::to_lower(static_cast<char>(b));
}

// Whether `needle` (A-Z lowered, not empty) occurs in `text`, comparing
// ASCII bytes without case and other bytes exactly. Places are found by the
// needle's byte at `anchor`, each case of it looked for with memchr (many
// bytes per step); only there is the whole needle compared.
bool contains_folded(std::string_view text, std::string_view needle, std::size_t anchor) {
  if (needle.size() > text.size()) return false;
  const char lower = needle[anchor];
  const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - ('a' - 'A')) : lower;
  const char* const first = text.data() + anchor;                                 // earliest place of the anchor
  const char* const last = text.data() + text.size() - needle.size() + anchor;  // latest place
  for (const char wanted : {lower, upper}) {
    for (const char* at = first; at <= last; ++at) {
      at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(last - at) + 1));
      if (!at) break;
      const char* const start = at - anchor;
      std::size_t i = 0;
      while (i < needle.size() && ascii::to_lower(start[i]) == needle[i]) ++i;
      if (i == needle.size()) return true;
    }
    if (upper == lower) break;
  }
  return false;
}

// How common a byte is in titles, roughly (higher is more common): find()
// looks for the needle's least common byte, so that few places need the
// whole comparison.
int commonness(char c) {
  constexpr std::string_view LETTERS_BY_USE = "zqxjkvbpygfwmucldrhsnioate";  // rarest first
  const char lower = ascii::to_lower(c);
  if (const std::size_t rank = LETTERS_BY_USE.find(lower); rank != std::string_view::npos && lower != '\0') {
    return 10 + static_cast<int>(rank);
  }
  if (c == ' ') return 100;
  if (c >= '0' && c <= '9') return 5;
  return 1;
}

// Whether byte `c` is what a needle byte `wanted` (A-Z lowered) accepts.
bool accepts(char wanted, char c) { return ascii::to_lower(c) == wanted; }

// A 16-byte block compared with one needle byte: bit i set where block
// byte i may be that byte (both cases of a letter, caught by setting bit
// 0x20, which also lets a few other bytes through; the caller compares the
// whole needle anyway).
#if defined(__SSE2__)
unsigned block_matches(const char* block, char wanted) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const bool letter = wanted >= 'a' && wanted <= 'z';
  const __m128i folded = letter ? _mm_or_si128(bytes, _mm_set1_epi8(0x20)) : bytes;
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_set1_epi8(wanted))));
}
#endif

}  // namespace

std::size_t max_like_pattern_bytes() {
  static const std::size_t limit = [] {
    const Connection memory(":memory:");
    return static_cast<std::size_t>(sqlite3_limit(memory.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
  }();
  return limit;
}

bool is_clean_utf8(std::string_view text) {
  // Strict UTF-8 already rules out what the engine reads differently
  // (overlong forms, surrogates, stray continuation bytes); U+FFFE and U+FFFF
  // are valid but read as U+FFFD by the engine.
  return unicode::is_valid_utf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
         text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

LikeSearch::LikeSearch(std::string_view search) : folded_(ascii::to_lower(search)) {
  for (const char c : search) ascii_ = ascii_ && static_cast<unsigned char>(c) < 0x80;
  clean_ = is_clean_utf8(search);
  if (!clean_) decoded_ = decode(search);
  for (std::size_t i = 1; i < folded_.size(); ++i) {
    if (commonness(folded_[i]) < commonness(folded_[anchor_])) anchor_ = i;
  }
}

std::size_t LikeSearch::find(std::string_view text, std::size_t from) const {
  const std::size_t n = folded_.size();
  if (n == 0 || from > text.size() || text.size() - from < n) return std::string_view::npos;
  const char* const data = text.data();
  const std::size_t last_start = text.size() - n;  // the latest place a match can begin
  const auto whole_match = [&](std::size_t start) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!accepts(folded_[i], data[start + i])) return false;
    }
    return true;
  };
  std::size_t start = from;
#if defined(__SSE2__)
  // Sixteen places at a time: a place is a candidate when both anchor bytes
  // (the needle's least common byte and its last byte) fit there.
  const std::size_t second = n - 1;
  while (start + 16 <= last_start + 1) {
    unsigned candidates = block_matches(data + start + anchor_, folded_[anchor_]) &
                          block_matches(data + start + second, folded_[second]);
    while (candidates != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(candidates));
      if (whole_match(start + bit)) return start + bit;
      candidates &= candidates - 1;
    }
    start += 16;
  }
#endif
  for (; start <= last_start; ++start) {
    if (accepts(folded_[anchor_], data[start + anchor_]) && whole_match(start)) return start;
  }
  return std::string_view::npos;
}

bool LikeSearch::matches(std::string_view text, bool text_is_clean) const {
  text = up_to_nul(text);
  // An ASCII search meets only ASCII bytes, which the engine always reads as
  // characters of their own; between clean texts bytes and characters agree.
  if (ascii_ || (clean_ && text_is_clean)) return contains_folded(text, folded_, 0);
  const std::vector<std::uint32_t> search = clean_ ? decode(folded_) : decoded_;
  const std::vector<std::uint32_t> characters = decode(text);
  if (search.size() > characters.size()) return false;
  for (std::size_t start = 0; start + search.size() <= characters.size(); ++start) {
    std::size_t i = 0;
    while (i < search.size() && same_character(characters[start + i], search[i])) ++i;
    if (i == search.size()) return true;
  }
  return false;
}

bool has_delivery_notice(std::string_view content) {
  // Found by its "y", rare in the texts.
  constexpr std::string_view NOTICE = "delivered by politep";
  return contains_folded(up_to_nul(content), NOTICE, NOTICE.find('y'));
}

}  // namespace quarrowind::detail
