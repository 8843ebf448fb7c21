// The element tree of an XML document and the guard through which every XML
// document of the program is parsed (OPML files and feed documents).
// Pure functions over bytes; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrowind {

// Deepest element nesting the guard accepts. Real documents stay far below it;
// the bound keeps recursion over the tree (including its destruction) shallow.
inline constexpr std::size_t MAX_XML_DEPTH = 1024;

// One element of a parsed document, owning its subtree. Names in a namespace
// are written "{namespace-uri}local"; names without one are plain. Comments and
// processing instructions are gone, CDATA and references are ordinary text.
struct XmlElement {
  std::string name;
  // In document order; prefixed attributes carry "{namespace-uri}local" names.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // character data from the start tag to the first child or the end tag
  std::string tail;  // character data after the end tag up to the next sibling or the parent's end
  std::vector<XmlElement> children;
};

// Parses `data` (raw bytes of a whole document) and returns its root element.
// Refuses documents over MAX_FEED_BYTES, any "<!doctype" or "<!entity" in the
// raw bytes (any letter case), and anything the XML reader refuses, each with
// InputError("<label> ist zu groß." / "... enthält nicht erlaubte XML
// Deklarationen." / "... ist kein gültiges XML."). The reader refuses, among
// others, nesting deeper than MAX_XML_DEPTH, any external entity, and charsets
// other than UTF-8, UTF-16 and the single-byte sets iconv knows.
// Nothing external is ever loaded.
XmlElement xml_root(std::string_view data, std::string_view label);

// The local part of an element or attribute name (namespace dropped), in lower
// case. Every comparison of element names goes through this rule.
std::string local_name(std::string_view name);

}  // namespace quarrowind
