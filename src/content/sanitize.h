// Untrusted HTML to bounded plain text: paragraphs separated by one blank
// line, list items marked by a bullet, no markup and none of the text of
// scripts, styles, forms, media or other embedded content. Pure functions,
// safe from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace quarrowind {

// HTML to plain text of at most MAX_ARTICLE_BYTES bytes, possibly empty;
// the delivery notice of the PolitePol service is removed.
// Throws InvalidTextError when html is not well-formed UTF-8.
std::string sanitize_html(std::string_view html);

// Text pieces and break markers to paragraphs: every run of blanks inside a
// line becomes one space, lines that follow each other form one paragraph
// (joined by a space), an empty line ends a paragraph, and paragraphs are
// joined by one blank line. The result is cleaned and cut to
// MAX_ARTICLE_BYTES bytes. Throws InvalidTextError for malformed UTF-8.
std::string normalize_plain_text(std::string_view text);

// The text of a block as the reader shows it: normalize_plain_text, then
// strip_known_boilerplate, which is skipped where it could change nothing.
// Throws as normalize_plain_text.
std::string readable_plain_text(std::string_view text);

}  // namespace quarrowind
