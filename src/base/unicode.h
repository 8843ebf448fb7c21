// Small UTF-8 and Unicode helpers shared by the text rules: decoding one code
// point, white space as the reader understands it, and decimal digits of
// every script. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarrowind::unicode {

// Decodes the code point at text[pos] and advances pos. An invalid or
// truncated sequence decodes as U+FFFD and advances past its maximal
// ill-formed subpart (at least one byte), as replace_invalid counts them.
char32_t decode(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of cp (which must be a scalar value) to out.
void append_utf8(std::string& out, char32_t cp);

// True for the code points that count as white space: ASCII blanks and
// controls 9-13 and 28-31, NEL, no-break space and the Unicode space separators.
bool is_space(char32_t cp);

// True for a line boundary: LF, CR, VT, FF, U+001C-U+001E, U+0085, U+2028, U+2029.
bool is_line_break(char32_t cp);

// The value 0-9 of a decimal digit of any script, or nothing.
std::optional<int> digit_value(char32_t cp);

// The bytes read as UTF-8 with every invalid sequence (each maximal
// ill-formed part) replaced by one U+FFFD.
std::string replace_invalid(std::string_view bytes);

// True when text is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t length(std::string_view text);

// text without leading and trailing white space (is_space).
std::string_view trim(std::string_view text);

// Cuts text to at most limit bytes without splitting a character.
std::string_view cut_bytes(std::string_view text, std::size_t limit);

}  // namespace quarrowind::unicode
