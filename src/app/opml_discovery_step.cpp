/*
 * Gathers the export sources for start-up and turns them into one import. The source list is built
 * first and handed to the import step, which loads it, merges it with the store's set, saves that
 * and starts the refresh with the ids the store returned.
 */
#include "app/opml_discovery_step.h"

#include "app/command_line.h"
#include "base/messages.h"
#include "opml/merge_subscriptions.h"

namespace quarrowind {

std::vector<OpmlSource> startup_opml_sources() {
  std::vector<OpmlSource> sources = embedded_opml_sources();
  const std::filesystem::path home = home_dir();
  for (std::filesystem::path& file : discover_opml_files(standard_search_roots(home), home)) {
    sources.emplace_back(std::move(file));
  }
  return sources;
}

void import_discovered_opml(Store& store, const std::vector<OpmlSource>& sources, const StartRefresh& start_refresh,
                            const PrintLine& print_line) {
  const DiscoveredSubscriptions discovered = load_discovered_subscriptions(sources);
  if (!discovered.records.empty()) {
    // The import gets the union, so stored subscriptions must be part of it.
    const std::vector<Subscription> merged = merge_subscriptions({store.subscriptions(), discovered.records});
    const Store::ImportResult imported = store.import_subscriptions(merged);
    start_refresh(imported.feed_ids);
    print_line(std::to_string(discovered.records.size()) + messages::SUBSCRIPTIONS_FROM + std::to_string(discovered.read.size()) +
               messages::OPML_FILES_JOINED + std::to_string(imported.feed_ids.size()) + messages::SUBSCRIPTIONS_IN_TOTAL);
  } else if (!sources.empty()) {
    // Also reached when sources were read without error but held no records.
    print_line(messages::FOUND_OPML_FILES_UNREADABLE);
  } else {
    print_line(messages::NO_LOCAL_OPML_FILES);
  }
  // Independent of the branches above: a partly successful load prints both lines.
  if (!discovered.failed.empty()) {
    print_line(std::to_string(discovered.failed.size()) + messages::OPML_FILES_FAILED);
  }
}

}  // namespace quarrowind
