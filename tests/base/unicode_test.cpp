#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarrowind {
namespace {

std::vector<char32_t> decode_all(std::string_view bytes) {
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < bytes.size();) points.push_back(unicode::decode(bytes, pos));
  return points;
}

constexpr char32_t BAD = 0xFFFD;

// Each maximal ill-formed subpart counts as one U+FFFD, in decode,
// replace_invalid and is_valid_utf8 alike.
TEST(Utf8, InvalidSequencesCountPerMaximalSubpart) {
  const struct {
    std::string bytes;
    std::vector<char32_t> points;
  } cases[] = {
      {"", {}},
      {"a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", {'a', 0xE4, 0x20AC, 0x1F600}},
      {"\xef\xbf\xbd", {BAD}},  // a real U+FFFD is valid
      // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
      {"a\xf1\x80\x80\xe1\x80\xc2" "b\x80" "c\x80\xbf" "d", {'a', BAD, BAD, BAD, 'b', BAD, 'c', BAD, BAD, 'd'}},
      {"\xc0\xaf", {BAD, BAD}},              // overlong lead
      {"\xe0\x80\xaf", {BAD, BAD, BAD}},     // overlong three-byte form
      {"\xed\xa0\x80", {BAD, BAD, BAD}},     // surrogate
      {"\xf4\x90\x80\x80", {BAD, BAD, BAD, BAD}},  // above U+10FFFF
      {"\xf5", {BAD}},
      {"x\xe2\x82", {'x', BAD}},             // truncated at the end
      {"\xe2\x82x", {BAD, 'x'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), c.points) << c.bytes;
    std::string replaced;
    for (char32_t cp : c.points) unicode::append_utf8(replaced, cp);
    EXPECT_EQ(unicode::replace_invalid(c.bytes), replaced) << c.bytes;
    const bool valid = c.bytes.find("\xef\xbf\xbd") != std::string::npos || replaced == c.bytes;
    EXPECT_EQ(unicode::is_valid_utf8(c.bytes), valid) << c.bytes;
  }
}

TEST(Utf8, CutsAndTrimsWholeCharacters) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string cut;
  } cuts[] = {
      {"abc", 0, ""},
      {"abc", 5, "abc"},
      {"a\xc3\xa4", 2, "a"},
      {"a\xc3\xa4", 3, "a\xc3\xa4"},
      {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"},
      {"\xf0\x9f\x98\x80", 3, ""},
      {"\x80\x80\x80\x80", 2, "\x80\x80"},  // no lead byte to step back to
  };
  for (const auto& c : cuts) EXPECT_EQ(unicode::cut_bytes(c.text, c.limit), c.cut) << c.text << " " << c.limit;

  const std::pair<std::string, std::string> trims[] = {
      {"", ""},
      {" \t\n", ""},
      {"\xe3\x80\x80 a b\xc2\xa0", "a b"},            // ideographic and no-break space
      {"\xe2\x80\xa8x\xc2\x85", "x"},                 // U+2028 and NEL
      {"\xc3\xa4\xe2\x80\x8b", "\xc3\xa4\xe2\x80\x8b"},  // zero-width space is no white space
  };
  for (const auto& [text, trimmed] : trims) EXPECT_EQ(unicode::trim(text), trimmed) << text;
  EXPECT_EQ(unicode::length("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"), 4u);
}

// Characters of every width at every position of the eight-byte steps, and
// stray continuation bytes, which count as nothing.
TEST(Utf8, LengthCountsCharactersAcrossEveryByteBoundary) {
  const std::string unit = "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80";  // 4 characters, 10 bytes
  for (std::size_t lead = 0; lead < 9; ++lead) {
    for (std::size_t units = 0; units < 6; ++units) {
      std::string text(lead, 'x');
      for (std::size_t n = 0; n < units; ++n) text += unit;
      EXPECT_EQ(unicode::length(text), lead + 4 * units) << lead << " " << units;
      EXPECT_EQ(unicode::length(text + "\x80\xbf"), lead + 4 * units) << lead << " " << units;
    }
  }
  EXPECT_EQ(unicode::length(std::string(17, '\xff')), 17u);  // both high bits set: no continuation byte
}

}  // namespace
}  // namespace quarrowind
