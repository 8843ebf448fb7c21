// HTML character references: the named reference table and the decoding of
// one reference (named, decimal or hexadecimal) with the HTML5 replacements
// for invalid code points. Pure functions over constant data, safe from any
// thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quarrowind {

// One named character reference: its name without the leading "&" (with the
// ";" when it is part of the name) and the one or two code points it stands for.
struct NamedReference {
  std::string_view name;
  char32_t first;
  char32_t second;  // 0 when the reference stands for one code point
};

// The whole table, sorted by name (byte order).
std::span<const NamedReference> named_references();

// The entry whose name is exactly `name`, or nullptr.
const NamedReference* find_named_reference(std::string_view name);

// Decodes the character reference that starts with the "&" at input[amp] and
// appends its text to out. Returns the number of bytes consumed (the "&"
// included), or 0 when nothing there is decoded; the "&" then stands for
// itself. Inside an attribute value a legacy name without ";" followed by "="
// or a letter or digit is left as written.
std::size_t decode_character_reference(std::string_view input, std::size_t amp, bool in_attribute,
                                       std::string& out);

}  // namespace quarrowind
