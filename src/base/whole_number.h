// The whole-number text rule used for request headers, query values and JSON
// texts: optional white space, an optional sign, decimal digits of any script
// with single "_" between digits, optional white space. Any size.
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarrowind {

// A whole number of any size: its sign and its ASCII digits without leading zeros.
struct WholeNumber {
  bool negative = false;
  std::string digits = "0";

  // The value when it fits into a signed 64-bit integer.
  std::optional<std::int64_t> to_int64() const;
  // The value limited to [low, high].
  std::int64_t clamp(std::int64_t low, std::int64_t high) const;
};

// Reads text by the whole-number rule; nothing when it is not a whole number.
std::optional<WholeNumber> parse_whole_number(std::string_view text);

}  // namespace quarrowind
