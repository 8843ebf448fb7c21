// Fuzz target: the whole-number text rule and the splitting of request
// targets and query strings. For ASCII text the number rule is compared with
// a plain reading of the rule written here.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/whole_number.h"
#include "fuzz_check.h"
#include "http/request_target.h"

namespace quarrowind::fuzz {
namespace {

// Covers tab to carriage return, the four separators 28 to 31, and the space. Where char is
// signed, bytes from 0x80 up are negative and match neither range.
bool ascii_space(char c) { return (c >= 9 && c <= 13) || (c >= 28 && c <= 32); }

// The rule for ASCII text: blanks, an optional sign, digits with single "_"
// between two digits, blanks. Returns sign and digits without leading zeros.
std::optional<WholeNumber> reference_number(std::string_view text) {
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  WholeNumber number;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    number.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Empty text, blanks alone and a lone sign such as "+" all end here without a number.
  if (text.empty()) return std::nullopt;
  std::string digits;
  // "1_000" collects "1000". "_1", "1_" and "1__0" are refused, because an underscore needs a
  // digit directly on both sides.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '_' && i > 0 && i + 1 < text.size() && text[i - 1] >= '0' && text[i - 1] <= '9' &&
               text[i + 1] >= '0' && text[i + 1] <= '9') {
    } else {
      return std::nullopt;
    }
  }
  // "007" finds its first other digit at index 2 and becomes "7". "000" finds none and becomes
  // "0", so the digits are never empty.
  const std::size_t first = digits.find_first_not_of('0');
  number.digits = first == std::string::npos ? "0" : digits.substr(first);
  return number;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Structural checks apply to every parsed number; the comparison with reference_number applies
// only to ASCII text, since that function knows only ASCII blanks and digits.
void check_number(std::string_view text) {
  const std::optional<WholeNumber> number = parse_whole_number(text);
  if (number) {
    FUZZ_CHECK(!number->digits.empty());
    FUZZ_CHECK(number->digits == "0" || number->digits.front() != '0');
    for (char c : number->digits) FUZZ_CHECK(c >= '0' && c <= '9');
    const std::optional<std::int64_t> value = number->to_int64();
    const std::int64_t clamped = number->clamp(-1000, 1000);
    FUZZ_CHECK(clamped >= -1000 && clamped <= 1000);
    if (value) {
      // Clamping to the full 64-bit range must leave a value that fits unchanged.
      FUZZ_CHECK(number->clamp(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()) ==
                 *value);
      FUZZ_CHECK(clamped == std::max<std::int64_t>(-1000, std::min<std::int64_t>(1000, *value)));
    } else {
      // The smallest magnitude that does not fit is 9223372036854775808, which has 19 digits.
      // Leading zeros are already ruled out above, so the length is meaningful.
      FUZZ_CHECK(number->digits.size() >= 19);
      // A number too large for 64 bits must still saturate towards its own sign.
      FUZZ_CHECK(clamped == (number->negative ? -1000 : 1000));
    }
  }
  if (is_ascii(text)) {
    const std::optional<WholeNumber> expected = reference_number(text);
    FUZZ_CHECK(number.has_value() == expected.has_value());
    if (number && expected) {
      FUZZ_CHECK(number->digits == expected->digits);
      // The sign of zero is left open: for "-0" the reference keeps negative set with digits "0",
      // and the parser may differ.
      FUZZ_CHECK(number->digits == "0" || number->negative == expected->negative);
    }
  }
}

void check_query(const Query& query) {
  for (const auto& [key, values] : query) {
    FUZZ_CHECK(unicode::is_valid_utf8(key));
    FUZZ_CHECK(!values.empty());
    for (const std::string& value : values) FUZZ_CHECK(unicode::is_valid_utf8(value));
    // For a repeated key the last value counts: values {"1", "2"} must give "2".
    FUZZ_CHECK(single(query, key, "") == values.back());
  }
}

}  // namespace
}  // namespace quarrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  const std::string_view text = as_text(data, size);
  check_number(text);

  const RequestTarget target = split_request_target(text);
  check_query(target.query);
  check_query(parse_query(text));
  // The fallback must come back for an absent key. The second condition allows for an input that
  // really contains this odd key.
  FUZZ_CHECK(single(target.query, "\x01 no such key", "fallback") == "fallback" ||
             target.query.count("\x01 no such key") == 1);
  return 0;
}
