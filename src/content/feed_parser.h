// Feed documents (RSS 0.9x/2.0, RSS 1.0/RDF, Atom, JSON Feed) to parsed
// feeds: bounded plain-text titles and contents, usable http(s) links, UTC
// timestamps and a stable key per item. Pure function, safe from any thread.
#pragma once

#include <stdexcept>
#include <string_view>

#include "base/errors.h"
#include "base/records.h"

namespace quarrowind {

// Reads one feed document. `data` is the raw body, `source_url` the address
// under which the feed is subscribed (it goes into every item key),
// `content_type` the response's Content-Type value or empty text.
// Refusals are InputError with a German sentence that quotes nothing of the
// document; FeedLimitError and InvalidTextError (content/sanitize.h, for a
// JSON escape of an unpaired surrogate) fail the document without one.
ParsedFeed parse_feed(std::string_view data, std::string_view source_url, std::string_view content_type);

}  // namespace quarrowind
