// Format detection: JSON Feed by media type or first character, otherwise
// XML through the guard, then Atom or RSS by the root element.
#include "content/feed_parser.h"

#include <string>

#include "base/constants.h"
#include "base/errors.h"
#include "base/messages.h"
#include "base/text.h"
#include "content/feed_reading.h"
#include "xml/xml_guard.h"

namespace quarrowind {
namespace {

// The media type of a Content-Type value: up to the first ";", trimmed,
// ASCII letters in lower case.
// True when the first byte after leading ASCII white space opens a JSON
// object or array. A byte-order mark is no white space.
bool looks_like_json(std::string_view data) {
  for (char c : data) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    return c == '{' || c == '[';
  }
  return false;
}

}  // namespace

ParsedFeed parse_feed(std::string_view data, std::string_view source_url, std::string_view content_type) {
  if (data.size() > MAX_FEED_BYTES) throw InputError(messages::FEED_TOO_LARGE);
  const std::string type = media_type(content_type);
  if (type == "application/json" || type == "application/feed+json" || looks_like_json(data)) {
    return detail::json_feed(data, source_url);
  }
  const XmlDocument document = xml_root(data, messages::FEED_SUBJECT);
  const XmlElement root = document.root();
  if (detail::is_named(root, "feed")) return detail::atom_feed(root, source_url);
  if (detail::is_named(root, "rss") || detail::is_named(root, "rdf") || detail::is_named(root, "channel") ||
      detail::first_child(root, {"channel"})) {
    return detail::rss_feed(root, source_url);
  }
  throw InputError(messages::FEED_FORMAT_UNKNOWN);
}

}  // namespace quarrowind
