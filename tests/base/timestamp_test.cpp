/*
 * Checks the UTC text form of time points, including the six-digit fraction that appears only when
 * needed.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

namespace quarrowind {
namespace {

using namespace std::chrono;

TEST(Timestamp, WritesUtcWithFractionOnlyWhenNotZero) {
  const sys_days day = year{2024} / May / 1;
  EXPECT_EQ(format_utc(day + 9h + 30min), "2024-05-01T09:30:00Z");
  EXPECT_EQ(format_utc(day + 9h + 30min + 123456us), "2024-05-01T09:30:00.123456Z");
  EXPECT_EQ(format_utc(day + 500ms), "2024-05-01T00:00:00.500000Z");
  EXPECT_EQ(format_utc(sys_days{year{1} / January / 1}), "0001-01-01T00:00:00Z");
}

TEST(Timestamp, NowIsOrderedAsText) {
  const std::string earlier = now_text();
  const std::string later = now_text();
  // Only the part up to the seconds is compared: "." sorts before "Z", so a whole second would
  // sort after its own fractions.
  EXPECT_LE(earlier.substr(0, 19), later.substr(0, 19));
  EXPECT_EQ(earlier.back(), 'Z');
}

}  // namespace
}  // namespace quarrowind
