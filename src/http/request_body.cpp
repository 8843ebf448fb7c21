/*
 * Checks the announced body length against a limit and turns body bytes into a JSON object,
 * reporting each violation as InputError. The length comes first, so that a caller knows how much
 * to read before it parses.
 */
#include "http/request_body.h"

#include <boost/json/parse.hpp>

#include "base/errors.h"
#include "base/messages.h"
#include "base/unicode.h"
#include "base/whole_number.h"

namespace quarrowind {

std::size_t request_body_length(std::optional<std::string_view> content_length, std::size_t maximum) {
  const auto length = parse_whole_number(content_length.value_or("0"));
  if (!length) throw InputError(messages::REQUEST_WITHOUT_VALID_SIZE);
  const auto value = length->to_int64();
  // A length beyond 64 bits has no value here and counts as too large; one equal to maximum
  // passes.
  if (length->negative || !value || static_cast<std::uint64_t>(*value) > maximum) {
    throw InputError(messages::REQUEST_TOO_LARGE);
  }
  return static_cast<std::size_t>(*value);
}

boost::json::object parse_json_body(std::string_view bytes) {
  // Handled before parsing, because the parser rejects empty input.
  if (bytes.empty()) return {};
  if (!unicode::is_valid_utf8(bytes)) throw InputError(messages::JSON_REQUEST_INVALID);
  boost::json::parse_options options;
  options.max_depth = 64;
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(bytes, ec, {}, options);
  if (ec) throw InputError(messages::JSON_REQUEST_INVALID);
  if (!value.is_object()) throw InputError(messages::JSON_REQUEST_NOT_AN_OBJECT);
  return std::move(value.as_object());
}

}  // namespace quarrowind
