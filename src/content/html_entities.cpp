/*
 * Turns one HTML character reference into UTF-8 text. The byte after the "&" picks the path: "#"
 * leads to the numeric one, an ASCII letter or digit to the named one, and anything else decodes
 * nothing. The named path searches a constant table that is checked and indexed at compile time.
 * Both paths append to the caller's buffer only once a reference is accepted, so a result of 0
 * leaves it untouched and the caller can write the "&" itself.
 */
#include "content/html_entities.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "base/unicode.h"

namespace quarrowind {
namespace {

#include "content/html_entities_table.inc"

consteval bool table_is_sorted() {
  for (std::size_t i = 1; i < NAMED_REFERENCE_COUNT; ++i) {
    // Strict order also rejects duplicate names; the index and the binary search both rely on it.
    if (!(NAMED_REFERENCES[i - 1].name < NAMED_REFERENCES[i].name)) return false;
  }
  return true;
}
static_assert(table_is_sorted(), "the named reference table must be sorted by name");

// For every first byte, where its names begin in the table; a lookup then
// searches only the names that share its first byte.
consteval std::array<std::uint16_t, 257> make_first_byte_index() {
  std::array<std::uint16_t, 257> index{};
  std::size_t entry = 0;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    index[byte] = static_cast<std::uint16_t>(entry);
    while (entry < NAMED_REFERENCE_COUNT && static_cast<unsigned char>(NAMED_REFERENCES[entry].name[0]) == byte) ++entry;
  }
  // The extra slot gives byte 255 an end offset too, since a lookup reads the slot after its own.
  index[256] = static_cast<std::uint16_t>(entry);
  return index;
}
constexpr std::array<std::uint16_t, 257> FIRST_BYTE_INDEX = make_first_byte_index();
// This also fails when the table outgrows 16-bit offsets, as the last offset would then be
// truncated.
static_assert(FIRST_BYTE_INDEX[256] == NAMED_REFERENCE_COUNT, "every name starts with some byte");

// Code points that numeric references in 0x80-0x9F stand for (windows-1252);
// 0 where the number is kept as written.
constexpr std::array<char32_t, 32> C1_REPLACEMENTS = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

constexpr char32_t LIMIT = 0x110000;

// The code point a numeric reference stands for after the HTML5 replacements.
char32_t numeric_replacement(char32_t number) {
  // Zero, surrogates and numbers beyond Unicode have no valid UTF-8 form to append.
  if (number == 0 || number >= LIMIT || (number >= 0xD800 && number <= 0xDFFF)) return 0xFFFD;
  // For example, "&#128;" gives 0x80, index 0, and so U+20AC; "&#129;" finds 0 there and stays
  // U+0081.
  if (number >= 0x80 && number <= 0x9F && C1_REPLACEMENTS[number - 0x80] != 0) {
    return C1_REPLACEMENTS[number - 0x80];
  }
  return number;
}

std::size_t decode_numeric(std::string_view input, std::size_t amp, std::string& out) {
  std::size_t pos = amp + 2;  // after "&#"
  const bool hex = pos < input.size() && (input[pos] == 'x' || input[pos] == 'X');
  if (hex) ++pos;
  const std::size_t digits_start = pos;
  char32_t number = 0;
  while (pos < input.size()) {
    const int digit = hex ? ascii::hex_value(input[pos]) : (input[pos] >= '0' && input[pos] <= '9' ? input[pos] - '0' : -1);
    if (digit < 0) break;
    // Saturate: every number beyond the Unicode range is replaced alike.
    number = std::min<char32_t>(LIMIT, number * (hex ? 16 : 10) + static_cast<char32_t>(digit));
    ++pos;
  }
  // Without a digit, as in "&#;" or "&#x;", nothing is decoded.
  if (pos == digits_start) return 0;
  if (pos < input.size() && input[pos] == ';') ++pos;
  unicode::append_utf8(out, numeric_replacement(number));
  return pos - amp;
}

std::size_t decode_named(std::string_view input, std::size_t amp, bool in_attribute, std::string& out) {
  const std::size_t start = amp + 1;
  std::size_t end = start;
  while (end < input.size() && ascii::is_alnum(input[end])) ++end;
  const std::size_t run = end - start;
  const NamedReference* match = nullptr;
  // The exact name with its ";" goes first, so that a shorter legacy name cannot win over it.
  if (end < input.size() && input[end] == ';') match = find_named_reference(input.substr(start, run + 1));
  // Only the legacy names stand without ";"; the longest one wins.
  for (std::size_t len = std::min(run, LONGEST_LEGACY_NAME); match == nullptr && len > 0; --len) {
    match = find_named_reference(input.substr(start, len));
  }
  if (match == nullptr) return 0;
  // Counts from the matched name, not the whole run: if "amp" matches in "&ampx", 4 bytes are
  // consumed and "x" remains text.
  const std::size_t after = start + match->name.size();
  // Keeps query strings in addresses intact: in an attribute, "?a=1&amp=2" stays as written, while
  // in text the reference is decoded.
  if (in_attribute && match->name.back() != ';' && after < input.size() &&
      (input[after] == '=' || ascii::is_alnum(input[after]))) {
    return 0;
  }
  unicode::append_utf8(out, match->first);
  if (match->second != 0) unicode::append_utf8(out, match->second);
  return after - amp;
}

}  // namespace

std::span<const NamedReference> named_references() { return {NAMED_REFERENCES, NAMED_REFERENCE_COUNT}; }

const NamedReference* find_named_reference(std::string_view name) {
  if (name.empty()) return nullptr;
  const auto first = static_cast<unsigned char>(name[0]);
  const auto* begin = NAMED_REFERENCES + FIRST_BYTE_INDEX[first];
  const auto* end = NAMED_REFERENCES + FIRST_BYTE_INDEX[first + 1];
  const auto* it = std::lower_bound(begin, end, name,
                                    [](const NamedReference& ref, std::string_view key) { return ref.name < key; });
  // The search yields the first name not less than the key, which may be a different name or the
  // end of the range.
  return it != end && it->name == name ? it : nullptr;
}

std::size_t decode_character_reference(std::string_view input, std::size_t amp, bool in_attribute,
                                       std::string& out) {
  if (amp + 1 >= input.size()) return 0;
  const char next = input[amp + 1];
  if (next == '#') return decode_numeric(input, amp, out);
  if (ascii::is_alnum(next)) return decode_named(input, amp, in_attribute, out);
  return 0;
}

}  // namespace quarrowind
