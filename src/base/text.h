// Bounded plain text: the cleaning rule every stored or shown text passes
// through, the removal of a feed service's delivery notice, and the media
// type of a Content-Type value.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/constants.h"

namespace quarrowind {

// NULs removed, CR LF and lone CR turned into LF, cut to `limit` UTF-8 bytes
// without splitting a character, then trimmed of white space at both ends.
std::string clean_text(std::string_view value, std::size_t limit = MAX_ARTICLE_BYTES);

// Removes lines that are only the "Delivered by PolitePol service" notice,
// squeezes runs of blank lines and cleans the result.
std::string strip_known_boilerplate(std::string_view value);

// False when `line` cannot be a line that strip_known_boilerplate drops: such
// a line, trimmed of white space, starts with "delivered" in any letter case
// (those letters have no case variants outside ASCII). A cheap test that
// spares a caller the whole rule for nearly every line.
bool may_be_delivery_notice(std::string_view line);

// The media type of a Content-Type value (or of a script's type): the text
// before the first ";", trimmed of white space, ASCII letters in lower case.
std::string media_type(std::string_view content_type);

}  // namespace quarrowind
