/*
 * Checks the table of named character references, the lookup by name and the decoder that turns
 * one reference into UTF-8. The table tests fix its size and order, and the lookup tests demand a
 * pointer to the table's own entry, not an equal copy. The decoder cases then add the rules for
 * attributes, missing semicolons and numeric values.
 */
#include "content/html_entities.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarrowind {
namespace {

TEST(NamedReferences, TableIsCompleteAndSorted) {
  const auto table = named_references();
  EXPECT_EQ(table.size(), 2231u);
  // Equal neighbours would pass this check. A duplicate name shows up in EveryNameFindsItsOwnEntry
  // instead, because one lookup cannot return the addresses of two entries.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const NamedReference& a, const NamedReference& b) { return a.name < b.name; }));
  const auto legacy =
      std::count_if(table.begin(), table.end(), [](const NamedReference& r) { return r.name.back() != ';'; });
  EXPECT_EQ(legacy, 106);  // the names that may stand without ";"
}

TEST(NamedReferences, LookupIsExact) {
  ASSERT_NE(find_named_reference("amp;"), nullptr);
  EXPECT_EQ(find_named_reference("amp;")->first, U'&');
  ASSERT_NE(find_named_reference("amp"), nullptr);
  EXPECT_EQ(find_named_reference("lang"), nullptr);  // only "lang;" exists
  EXPECT_EQ(find_named_reference("AMP;")->first, U'&');
  EXPECT_EQ(find_named_reference("Amp;"), nullptr);  // names are case-sensitive
  // Some names stand for two code points: this one gives U+2242 followed by the combining U+0338,
  // held in `second`.
  const NamedReference* two = find_named_reference("NotEqualTilde;");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->first, 0x2242u);
  EXPECT_EQ(two->second, 0x338u);
}

TEST(NamedReferences, EveryNameFindsItsOwnEntry) {
  for (const NamedReference& reference : named_references()) {
    EXPECT_EQ(find_named_reference(reference.name), &reference) << reference.name;
  }
  for (std::string_view absent : {"", "z", "zzzz;", "\xff", "0", "Z;"}) {
    EXPECT_EQ(find_named_reference(absent), nullptr) << absent;
  }
}

// `consumed` counts bytes from the "&" on, including the ";" when it is taken. Zero means that no
// reference was found, and `decoded` is then empty.
struct ReferenceCase {
  std::string input;
  bool in_attribute;
  std::size_t consumed;
  std::string decoded;
};

// In "&notit;" the name "not" is the longest that matches, so 4 bytes are consumed and "it;" is
// left to the caller. The number of twenty nines exceeds 64 bits, yet all 23 bytes are consumed
// for one U+FFFD.
TEST(DecodeCharacterReference, ConsumesOnlyTheReference) {
  const ReferenceCase cases[] = {
      {"&amp;rest", false, 5, "&"},
      {"&ampx", false, 4, "&"},
      {"&ampx", true, 0, ""},     // legacy name before a letter stays in attributes
      {"&amp=", true, 0, ""},     // ... and before "="
      {"&amp;x", true, 5, "&"},   // with ";" it is always a reference
      {"&amp-", true, 4, "&"},
      {"&notin;", false, 7, "\xE2\x88\x89"},
      {"&notit;", false, 4, "\xC2\xAC"},  // longest legacy prefix
      {"&lang", false, 0, ""},            // needs its ";"
      {"&xyz;", false, 0, ""},
      {"&", false, 0, ""},
      {"& ", false, 0, ""},
      {"&#", false, 0, ""},
      {"&#x", false, 0, ""},
      {"&#xg", false, 0, ""},
      {"&#65", false, 4, "A"},
      {"&#65;", false, 5, "A"},
      {"&#x41;", false, 6, "A"},
      {"&#X41x", false, 5, "A"},
      {"&#0;", false, 4, "\xEF\xBF\xBD"},
      {"&#xD800;", false, 8, "\xEF\xBF\xBD"},
      {"&#xDFFF;", false, 8, "\xEF\xBF\xBD"},
      {"&#x10FFFF;", false, 10, "\xF4\x8F\xBF\xBF"},
      {"&#x110000;", false, 10, "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", false, 23, "\xEF\xBF\xBD"},
      {"&#x80;", false, 6, "\xE2\x82\xAC"},  // windows-1252 euro sign
      {"&#x81;", false, 6, "\xC2\x81"},      // undefined in windows-1252: kept
      {"&#150;", false, 6, "\xE2\x80\x93"},
      {"&#x9F;", false, 6, "\xC5\xB8"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(decode_character_reference(c.input, 0, c.in_attribute, out), c.consumed) << c.input;
    EXPECT_EQ(out, c.decoded) << c.input;
  }
}

}  // namespace
}  // namespace quarrowind
