// The edition bundle: defaults, UI files and OPML exports compiled into the
// program by build/make_bundle. A build without the bundle links an empty
// stand-in, so callers ask `bundle_available()` first. Read-only data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrowind {

// AUTO: the edition's defaults; a missing key takes the plain default.
struct EditionDefaults {
  std::optional<bool> discover_opml;
  std::optional<bool> open;
  std::optional<bool> replace_running;
  std::optional<std::int64_t> port;
};

bool bundle_available();
const EditionDefaults& bundle_defaults();
// STATIC: file name -> exact bytes.
const std::map<std::string, std::string_view>& bundle_static_files();
// OPML: (name, document) in edition order.
const std::vector<std::pair<std::string, std::string_view>>& bundle_opml_exports();

}  // namespace quarrowind
