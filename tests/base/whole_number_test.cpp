/*
 * Checks the parsing of whole numbers from text and their conversion to 64 bits. The first test
 * compares sign and normalised digits, which may be longer than a 64-bit integer holds. The second
 * takes parsed numbers on to to_int64, which gives no value outside the range, and to clamp, which
 * gives the nearer bound.
 */
#include "base/whole_number.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

struct Case {
  const char* text;
  const char* digits;  // nullptr: not a whole number
  bool negative;
};

TEST(WholeNumber, ReadsTextsByTheRule) {
  const Case cases[] = {
      {"0", "0", false},
      {"42", "42", false},
      {"  +17\t", "17", false},
      {"-5", "5", true},
      {"-0", "0", false},
      {"007", "7", false},
      {"1_000", "1000", false},
      {"\xd9\xa1\xd9\xa2", "12", false},              // Arabic-Indic digits
      {"\xef\xbc\x99", "9", false},                   // fullwidth nine
      {"\xe2\x80\x83" "3\xe3\x80\x80", "3", false},   // em space, ideographic space
      {"123456789012345678901234567890", "123456789012345678901234567890", false},
      {"", nullptr, false},
      {"   ", nullptr, false},
      {"+", nullptr, false},
      {"1__0", nullptr, false},
      {"_1", nullptr, false},
      {"1_", nullptr, false},
      {"1.0", nullptr, false},
      {"0x10", nullptr, false},
      {"1 2", nullptr, false},
      {"--1", nullptr, false},
      {"abc", nullptr, false},
      {"\xc2\xb2", nullptr, false},  // superscript two is no decimal digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A minus sign is dropped for zero, so "-0" must come back as "0" and not negative.
    const auto number = parse_whole_number(c.text);
    if (!c.digits) {
      EXPECT_FALSE(number.has_value());
      continue;
    }
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->digits, c.digits);
    EXPECT_EQ(number->negative, c.negative);
  }
}

TEST(WholeNumber, ConvertsAndClampsAtTheEdgesOf64Bits) {
  EXPECT_EQ(parse_whole_number("9223372036854775807")->to_int64(), INT64_MAX);
  // The lowest value has a magnitude one above INT64_MAX, so the range check has to take the sign
  // into account.
  EXPECT_EQ(parse_whole_number("-9223372036854775808")->to_int64(), INT64_MIN);
  EXPECT_FALSE(parse_whole_number("9223372036854775808")->to_int64());
  EXPECT_FALSE(parse_whole_number("-9223372036854775809")->to_int64());
  // Clamping must work on the digits' size and sign, as this number has no 64-bit form to compare.
  EXPECT_EQ(parse_whole_number("99999999999999999999999")->clamp(1, 250), 250);
  EXPECT_EQ(parse_whole_number("-99999999999999999999999")->clamp(1, 250), 1);
  EXPECT_EQ(parse_whole_number("-5")->clamp(1, 250), 1);
  EXPECT_EQ(parse_whole_number("17")->clamp(1, 250), 17);
}

}  // namespace
}  // namespace quarrowind
