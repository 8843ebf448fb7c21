/*
 * Checks that local_name drops a leading {uri} part, lower-cases the rest beyond ASCII too, and
 * gives an empty string when nothing follows the closing brace.
 */
#include <gtest/gtest.h>

#include "xml/xml_tree.h"

namespace quarrowind {
namespace {

TEST(LocalName, DropsTheNamespaceAndLowersTheCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"outline", "outline"},
      {"OUTLINE", "outline"},
      {"{http://purl.org/dc/elements/1.1/}date", "date"},
      {"{http://purl.org/rss/1.0/modules/content/}Encoded", "encoded"},
      {"{urn:x}", ""},
      {"\xc3\x84rger", "\xc3\xa4rger"},  // Ärger
      {"lin\xe2\x84\xaa", "link"},         // KELVIN SIGN lower-cases to k
      {"", ""},
  };
  // Streaming the name shows which row failed.
  for (const auto& [name, local] : cases) EXPECT_EQ(local_name(name), local) << name;
}

}  // namespace
}  // namespace quarrowind
