// The guard through which every XML document of the program is parsed: OPML
// files and feed documents. A pure function over its input; safe from any
// thread, each call with an Expat parser of its own.
#pragma once

#include <string_view>

#include "xml/xml_tree.h"

namespace quarrowind {

// Parses `data` (raw bytes of a whole document) and returns the document;
// its root() is the root element. Refuses documents over MAX_FEED_BYTES, any
// "<!doctype" or "<!entity" in the raw bytes (any letter case), and anything
// the XML reader refuses, each with InputError("<label> ist zu groß." /
// "... enthält nicht erlaubte XML Deklarationen." / "... ist kein gültiges
// XML."). The reader refuses, among others, nesting deeper than
// MAX_XML_DEPTH, any external entity, and charsets other than UTF-8, UTF-16
// and the single-byte sets iconv knows. Nothing external is ever loaded.
XmlDocument xml_root(std::string_view data, std::string_view label);

}  // namespace quarrowind
