/*
 * Builds the qualified form with a single reservation, the two extra bytes being the braces.
 */
#include "xml/xml_tree.h"

namespace quarrowind {

std::string XmlName::qualified() const {
  if (uri.empty()) return std::string(local);
  std::string name;
  name.reserve(uri.size() + local.size() + 2);
  name.append(1, '{').append(uri).append(1, '}').append(local);
  return name;
}

}  // namespace quarrowind
