#include "base/text.h"

#include <gtest/gtest.h>

#include "base/unicode.h"

namespace quarrowind {
namespace {

TEST(CleanText, NormalisesLineEndsNulsAndWhiteSpace) {
  // The input with a NUL needs its explicit length of 3, since a string built from the bare
  // literal would end at "a".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {std::string("a\0b", 3), "ab"},
      {"a\r\nb\rc\n", "a\nb\nc"},
      {"\xc2\xa0 text \xe3\x80\x80", "text"},  // no-break and ideographic spaces trimmed
      {"\x1c x \x1f", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_text(in), out) << in;
  EXPECT_EQ(clean_text(std::string_view()), "");  // an empty view without a buffer
}

TEST(CleanText, CutsAtTheByteLimitWithoutSplittingACharacter) {
  EXPECT_EQ(clean_text("abcdef", 3), "abc");
  EXPECT_EQ(clean_text("ab\xc3\xa4", 3), "ab");           // ä would need 4 bytes
  EXPECT_EQ(clean_text("a\xe2\x82\xac", 3), "a");         // € would need 4 bytes
  EXPECT_EQ(clean_text("a\xe2\x82\xac", 4), "a\xe2\x82\xac");
  EXPECT_EQ(clean_text("ab  cd", 3), "ab");               // trimmed after the cut
  const std::string big(MAX_ARTICLE_BYTES + 10, 'x');
  EXPECT_EQ(clean_text(big).size(), MAX_ARTICLE_BYTES);
  std::string umlauts;
  for (int i = 0; i < 400000; ++i) umlauts += "\xc3\xbc";
  // The input is 800000 bytes of two-byte characters. The exact size expected below therefore
  // needs a limit that is even and not above 800000.
  const std::string cut = clean_text(umlauts);
  EXPECT_EQ(cut.size(), MAX_ARTICLE_BYTES);
  EXPECT_TRUE(unicode::is_valid_utf8(cut));
}

TEST(StripKnownBoilerplate, DropsOnlyWholeNoticeLines) {
  // The split literals keep the letters D and B from being read as further hex digits of the
  // escape before them.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Text\n\nDelivered by PolitePol service", "Text"},
      {"Text\nDELIVERED   by\tPolitePaul service!\nMore", "Text\nMore"},
      {"Delivered by PolitePol service.", ""},
      {"It was delivered by PolitePol service today.", "It was delivered by PolitePol service today."},
      {"Delivered by PolitePol service?", "Delivered by PolitePol service?"},
      {"A\n\n\n\nB", "A\n\nB"},
      {"A\n\nDelivered by PolitePol service\n\nB", "A\n\nB"},
      {"A\x0b" "Delivered by PolitePol service\xe2\x80\xa8" "B", "A\nB"},
      {"  Kept  \r\n", "Kept"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_known_boilerplate(in), out) << in;
}

// The cheap test must pass every line the rule drops, also one that begins
// with white space outside ASCII, and may refuse lines that do not start
// with the notice's first word.
TEST(MayBeDeliveryNotice, PassesEveryNoticeLineAndFewOthers) {
  const std::string notices[] = {"Delivered by PolitePol service", "  DELIVERED by PolitePaul service!",
                                 "\xc2\xa0\tdeLivered  by PolitePol service.",
                                 "\xe3\x80\x80" "Delivered by PolitePol service"};
  for (const std::string& line : notices) {
    EXPECT_EQ(strip_known_boilerplate("Oben\n" + line), "Oben") << line;  // the rule drops it
    EXPECT_TRUE(may_be_delivery_notice(line)) << line;
  }
  for (const char* line : {"", " ", "Deliver", "Xdelivered by PolitePol service", "It was delivered",
                           "\xc2\xa0Zeile", "Del\xc4\xb0vered by PolitePol service"}) {
    EXPECT_FALSE(may_be_delivery_notice(line)) << line;
  }
}

TEST(MediaType, TakesTheTypeBeforeParametersTrimmedAndInLowerCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"text/html", "text/html"},
      {"Text/HTML; charset=UTF-8", "text/html"},
      {" \t application/Feed+JSON \v;x=1;y", "application/feed+json"},
      {"application/ld+json\xc2\xa0", "application/ld+json"},  // Unicode white space is trimmed too
      {"; charset=utf-8", ""},
      {"TEXT/\xc3\x84", "text/\xc3\x84"},  // only ASCII letters change case
  };
  for (const auto& [value, type] : cases) EXPECT_EQ(media_type(value), type) << value;
}

}  // namespace
}  // namespace quarrowind
