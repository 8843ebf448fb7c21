// Kept apart from the rest of discovery: only programs that link an edition
// bundle (or its stand-in) need it.
#include "base/edition_bundle.h"
#include "app/discovery.h"

namespace quarrowind {

std::vector<OpmlSource> embedded_opml_sources() {
  std::vector<OpmlSource> sources;
  for (const auto& [name, document] : bundle_opml_exports()) sources.emplace_back(EmbeddedExport{name, document});
  return sources;
}

}  // namespace quarrowind
