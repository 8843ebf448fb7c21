// Byte-to-character tables for the single-byte character sets an XML
// declaration may name, built with the C library's converter (iconv).
// Used by the XML guard only. Pure function, safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarrowind::detail {

// What each byte 0..255 stands for in `charset`: its code point, or -1
// where the set leaves the byte undefined or maps it to what the XML reader
// cannot take (several characters, or one beyond U+FFFF). Nothing when the
// converter does not know the set, or the set is not a stateless single-byte
// set (multi-byte and shifting encodings are refused).
std::optional<std::array<int, 256>> single_byte_charset_map(std::string_view charset);

// The name of the UTF-8 or UTF-16 form that `charset` spells in another way
// ("utf8", "UTF_16le", ...), or empty when it names neither.
std::string_view unicode_charset_alias(std::string_view charset);

}  // namespace quarrowind::detail
