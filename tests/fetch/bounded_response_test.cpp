/*
 * Checks the size limits and gzip rules for response bodies. BoundedBody collects chunks and stops
 * one byte past the limit; read_response judges the finished body by its raw size first, then by
 * its unpacked size. The extra byte lets a body of exactly the limit be told from a longer one.
 * The read_response cases go through outcome, which turns result and refusal into one comparable
 * string.
 */
#include "fetch/bounded_response.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "gzip_helpers.h"

namespace quarrowind {
namespace {

using testing::gzip;

constexpr const char* TOO_LARGE = "Die Feedantwort ist größer als 4 MB.";
constexpr const char* DAMAGED = "Die komprimierte Feedantwort ist beschädigt.";
constexpr const char* UNPACKED_TOO_LARGE = "Die entpackte Feedantwort ist größer als 4 MB.";

// An exception other than FetchError escapes and fails the test.
std::string outcome(std::string_view encoding, std::string body) {
  try {
    return read_response(encoding, std::move(body));
  } catch (const FetchError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(BoundedBody, KeepsOneByteBeyondTheLimitAndThenAsksToStop) {
  BoundedBody body;
  const std::string chunk(1 << 20, 'x');
  // Four chunks of 1,048,576 bytes make exactly 4,194,304, so append still returns true; of "yz"
  // only the first byte is kept.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(body.append(chunk));
  EXPECT_FALSE(body.full());
  EXPECT_FALSE(body.append("yz"));
  EXPECT_TRUE(body.full());
  EXPECT_FALSE(body.append("more"));
  EXPECT_EQ(body.take().size(), MAX_FEED_BYTES + 1);
}

TEST(ReadResponse, BoundsTheRawBody) {
  EXPECT_EQ(outcome("", std::string(MAX_FEED_BYTES, 'a')).size(), MAX_FEED_BYTES);
  EXPECT_EQ(outcome("", std::string(MAX_FEED_BYTES + 1, 'a')), std::string("error: ") + TOO_LARGE);
  // The raw limit comes first, also for a body marked as gzip.
  EXPECT_EQ(outcome("gzip", std::string(MAX_FEED_BYTES + 1, 'a')), std::string("error: ") + TOO_LARGE);
}

TEST(ReadResponse, UnzipsOnlyForExactlyGzip) {
  const std::string packed = gzip("<rss/>");
  EXPECT_EQ(outcome("gzip", packed), "<rss/>");
  EXPECT_EQ(outcome("GZIP", packed), "<rss/>");
  EXPECT_EQ(outcome("GZip", packed), "<rss/>");
  // The coding name must match as a whole, whatever its case; a list that merely contains gzip
  // leaves the packed bytes untouched.
  for (const char* other : {"", "identity", "deflate", "x-gzip", "gzip, identity", "br"}) {
    EXPECT_EQ(outcome(other, packed), packed) << other;
  }
}

TEST(ReadResponse, GzipStreamRules) {
  const std::string one = gzip("first ");
  const std::string two = gzip("second");
  std::string bad_check = gzip("checked text");
  // The trailer holds four bytes of CRC-32, then four of ISIZE, so size - 6 hits the checksum and
  // size - 1 the length.
  bad_check[bad_check.size() - 6] ^= 0x01;  // CRC-32
  std::string bad_length = gzip("checked text");
  bad_length[bad_length.size() - 1] ^= 0x01;  // ISIZE
  std::string bad_data = gzip(std::string(1000, 'q') + "tail");
  bad_data[12] ^= 0x55;
  // Zero bytes may stand between or after members, but zeros alone, or a lone 0x1f that begins
  // another header, count as damage.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {one + two, "first second"},
      {one + std::string(5, '\0'), "first "},
      {one + std::string(3, '\0') + two, "first second"},
      {"<rss>plain</rss>", std::string("error: ") + DAMAGED},
      {one.substr(0, one.size() - 3), std::string("error: ") + DAMAGED},
      {one.substr(0, 5), std::string("error: ") + DAMAGED},
      {one + "x", std::string("error: ") + DAMAGED},
      {one + '\x1f', std::string("error: ") + DAMAGED},
      {std::string(4, '\0'), std::string("error: ") + DAMAGED},
      {bad_check, std::string("error: ") + DAMAGED},
      {bad_length, std::string("error: ") + DAMAGED},
      {bad_data, std::string("error: ") + DAMAGED},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(outcome("gzip", body), expected) << body.size();
}

TEST(ReadResponse, BoundsTheUnpackedBody) {
  EXPECT_EQ(outcome("gzip", gzip(std::string(MAX_FEED_BYTES, '0'))).size(), MAX_FEED_BYTES);
  EXPECT_EQ(outcome("gzip", gzip(std::string(MAX_FEED_BYTES + 1, '0'))), std::string("error: ") + UNPACKED_TOO_LARGE);
  // Several members together over the limit.
  const std::string half = gzip(std::string(MAX_FEED_BYTES / 2 + 1, '0'));
  // Each half unpacks to 2,097,153 bytes and would pass alone; the limit applies to the sum,
  // 4,194,306.
  EXPECT_EQ(outcome("gzip", half + half), std::string("error: ") + UNPACKED_TOO_LARGE);
  // A bomb is cut off after one byte beyond the limit.
  EXPECT_EQ(gunzip_bounded(gzip(std::string(20 * MAX_FEED_BYTES, '0')), MAX_FEED_BYTES).size(), MAX_FEED_BYTES + 1);
}

}  // namespace
}  // namespace quarrowind
