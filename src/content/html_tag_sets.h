// The fixed sets of element names that decide how markup turns into plain
// text: elements whose whole content is dropped, and block elements that
// start and end a paragraph; and the break markers those elements leave in
// the collected text, shared by the plain-text conversion and the main-text
// extraction. Names are lower case. Constant data, safe from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace quarrowind {

// Markers left in collected text and later turned into paragraphs: a line
// break (br), a paragraph break (block elements) and a list item's bullet.
inline constexpr std::string_view LINE_BREAK = "\n";
inline constexpr std::string_view PARAGRAPH_BREAK = "\n\n";
inline constexpr std::string_view BULLET_OPENER = "\n\u2022 ";

// Elements whose whole content is dropped (sorted). embed is not among them:
// it is a void element that HTML never closes, so counting it would hide all
// the text after it while it has no content of its own to drop.
inline constexpr std::array<std::string_view, 12> BLOCKED_ELEMENTS = {
    "audio", "canvas", "form", "iframe", "noscript", "object",
    "picture", "script", "style", "svg", "template", "video",
};

// Block elements that start and end a paragraph (sorted).
inline constexpr std::array<std::string_view, 34> BREAK_ELEMENTS = {
    "address", "article", "aside", "blockquote", "dd", "div", "dl", "dt", "figcaption",
    "figure", "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main",
    "nav", "ol", "p", "pre", "section", "table", "tbody", "td", "tfoot", "th", "thead",
    "tr", "ul",
};

static_assert(std::is_sorted(BLOCKED_ELEMENTS.begin(), BLOCKED_ELEMENTS.end()));
static_assert(std::is_sorted(BREAK_ELEMENTS.begin(), BREAK_ELEMENTS.end()));

inline bool is_blocked_element(std::string_view name) {
  return std::binary_search(BLOCKED_ELEMENTS.begin(), BLOCKED_ELEMENTS.end(), name);
}

inline bool is_break_element(std::string_view name) {
  return std::binary_search(BREAK_ELEMENTS.begin(), BREAK_ELEMENTS.end(), name);
}

}  // namespace quarrowind
