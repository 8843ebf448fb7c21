// Web page bytes to text: the charset that the response's Content-Type
// header declares, then UTF-8 (a leading byte-order mark dropped), then
// Windows-1252, each decoded strictly; when none fits all the bytes, UTF-8
// with every invalid sequence replaced by U+FFFD. Charset declarations inside
// the page are not consulted. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace quarrowind {

// Always returns well-formed UTF-8; never throws for any bytes or header.
std::string decode_html(std::string_view data, std::string_view content_type);

namespace detail {

// The charset named in a Content-Type value ("charset = 'x'" in any letter
// case, with or without quotes), or empty text.
std::string declared_charset(std::string_view content_type);

}  // namespace detail
}  // namespace quarrowind
