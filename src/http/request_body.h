// The rules for request bodies: the announced length and the JSON object a
// changing route reads. Pure functions, safe from any thread; the handler
// does the reading.
#pragma once

#include <boost/json/object.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quarrowind {

// The body length from the first Content-Length value ("0" when absent).
// Throws InputError when it is no whole number, is negative or is above maximum.
std::size_t request_body_length(std::optional<std::string_view> content_length, std::size_t maximum);

// An empty body is an empty object; otherwise strict UTF-8 JSON that must be
// an object (the last of duplicate keys counts). Throws InputError.
boost::json::object parse_json_body(std::string_view bytes);

}  // namespace quarrowind
