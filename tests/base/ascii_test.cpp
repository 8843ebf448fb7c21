/*
 * Checks hex output against fixed samples, then takes every byte value through append_hex and back
 * through hex_value.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

TEST(AsciiHex, WritesTwoDigitsPerByteHighFirst) {
  const unsigned char bytes[] = {0x00, 0x0f, 0x10, 0xa5, 0xff};
  EXPECT_EQ(ascii::to_hex(bytes, sizeof bytes), "000f10a5ff");
  EXPECT_EQ(ascii::to_hex(bytes, 0), "");
  std::string upper = "%";
  ascii::append_hex(upper, 0xe4, ascii::HexLetters::Upper);
  EXPECT_EQ(upper, "%E4");
  for (int byte = 0; byte < 256; ++byte) {
    std::string digits;
    ascii::append_hex(digits, static_cast<unsigned char>(byte));
    // For 0xa5 the digits "a5" give 10 * 16 + 5 = 165.
    EXPECT_EQ(ascii::hex_value(digits[0]) * 16 + ascii::hex_value(digits[1]), byte) << digits;
  }
}

}  // namespace
}  // namespace quarrowind
