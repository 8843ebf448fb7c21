#include "base/whole_number.h"

#include <charconv>
#include <limits>

#include "base/unicode.h"

namespace quarrowind {

std::optional<std::int64_t> WholeNumber::to_int64() const {
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t magnitude = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto MAX_INT64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude <= MAX_INT64) return static_cast<std::int64_t>(magnitude);
  if (negative && magnitude <= MAX_INT64 + 1) return static_cast<std::int64_t>(0 - magnitude);
  return std::nullopt;
}

std::int64_t WholeNumber::clamp(std::int64_t low, std::int64_t high) const {
  if (auto value = to_int64()) return *value < low ? low : (*value > high ? high : *value);
  // A value outside int64 lies beyond both bounds, so its sign picks the nearer one.
  return negative ? low : high;
}

std::optional<WholeNumber> parse_whole_number(std::string_view text) {
  const std::string_view body = unicode::trim(text);
  std::size_t pos = 0;
  WholeNumber number;
  number.digits.clear();
  if (pos < body.size() && (body[pos] == '+' || body[pos] == '-')) {
    number.negative = body[pos] == '-';
    ++pos;
  }
  bool after_digit = false;
  bool after_underscore = false;
  while (pos < body.size()) {
    const char32_t cp = unicode::decode(body, pos);
    if (cp == '_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      after_underscore = true;
      continue;
    }
    const auto value = unicode::digit_value(cp);
    if (!value) return std::nullopt;
    // A skipped leading zero still counts as a digit, so "0_7" is accepted and yields "7".
    if (!(number.digits.empty() && *value == 0)) number.digits += static_cast<char>('0' + *value);
    after_digit = true;
    after_underscore = false;
  }
  if (!after_digit || after_underscore) return std::nullopt;
  // Only zeros were read; "-0" becomes plain "0".
  if (number.digits.empty()) {
    number.digits.assign(1, '0');
    number.negative = false;
  }
  return number;
}

}  // namespace quarrowind
