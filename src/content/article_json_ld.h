// Structured article bodies in a page's JSON-LD scripts: every object with a
// text "articleBody", at any depth and whatever its type, converted to plain
// text. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrowind::detail {

// Deepest nesting of arrays and objects that a JSON-LD script may have; a
// deeper one is skipped as a whole.
inline constexpr std::size_t MAX_JSON_LD_DEPTH = 128;

// The article bodies of one JSON-LD script text, or nothing when the script
// is skipped: not JSON, nested too deeply, or a body holding an escaped
// surrogate code point without its partner (which has no UTF-8 form).
std::optional<std::vector<std::string>> json_ld_article_bodies(std::string_view text);

}  // namespace quarrowind::detail
