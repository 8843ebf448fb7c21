// Stand-in for builds without the edition bundle: plain defaults, UI files
// from the "static" folder beside the program, no embedded exports.
#include "base/edition_bundle.h"

namespace quarrowind {

bool bundle_available() { return false; }

const EditionDefaults& bundle_defaults() {
  static const EditionDefaults defaults;
  return defaults;
}

const std::map<std::string, std::string_view>& bundle_static_files() {
  static const std::map<std::string, std::string_view> files;
  return files;
}

const std::vector<std::pair<std::string, std::string_view>>& bundle_opml_exports() {
  static const std::vector<std::pair<std::string, std::string_view>> exports;
  return exports;
}

}  // namespace quarrowind
