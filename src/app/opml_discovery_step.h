// The start-up step that picks up subscription exports by itself: embedded
// and found exports are read, merged after the stored subscriptions (so
// nothing stored is lost), imported as the new subscription set, and a
// refresh of the whole set is started. Runs once on the main thread before
// the server exists.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/discovery.h"
#include "store/store.h"

namespace quarrowind {

// Starts a background refresh of the given feeds.
using StartRefresh = std::function<void(const std::vector<std::int64_t>& feed_ids)>;
// Writes one console line and flushes it.
using PrintLine = std::function<void(const std::string& line)>;

// The embedded exports in bundle order, then the files found in the
// standard folders (launch directory, then Downloads, Desktop, Documents of
// the home directory).
std::vector<OpmlSource> startup_opml_sources();

// Loads `sources`, imports them merged with the stored set, starts the
// refresh and prints the outcome. Store failures are not caught.
void import_discovered_opml(Store& store, const std::vector<OpmlSource>& sources, const StartRefresh& start_refresh,
                            const PrintLine& print_line);

}  // namespace quarrowind
