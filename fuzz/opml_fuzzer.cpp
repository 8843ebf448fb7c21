// Fuzz target: the XML guard and parse_opml on arbitrary bytes. Refusals
// must be InputError; accepted documents must yield usable subscriptions.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "base/errors.h"
#include "fuzz_check.h"
#include "opml/parse_opml.h"
#include "url/simple_remote_url.h"
#include "xml/xml_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  const std::string_view bytes = as_text(data, size);

  // The guard runs alone first, so it sees input that parse_opml might turn down earlier. Only
  // InputError is caught; anything else escapes and ends the run as a finding.
  try {
    (void)xml_root(bytes, "Die OPML-Datei");
  } catch (const InputError&) {
  }

  try {
    const std::vector<Subscription> feeds = parse_opml(bytes);
    FUZZ_CHECK(!feeds.empty());
    std::set<std::string> urls;
    for (const Subscription& feed : feeds) {
      FUZZ_CHECK(!feed.url.empty());
      // An accepted URL must be a fixed point of the check: checking it again changes nothing.
      FUZZ_CHECK(simple_remote_url(feed.url) == feed.url);
      // insert reports false for a URL already in the set, so a repeated feed fails here.
      FUZZ_CHECK(urls.insert(feed.url).second);
      FUZZ_CHECK(!feed.title.empty());
      FUZZ_CHECK(unicode::is_valid_utf8(feed.title));
      FUZZ_CHECK(feed.site_url.empty() || simple_remote_url(feed.site_url) == feed.site_url);
      const std::set<std::string> folders(feed.folders.begin(), feed.folders.end());
      // The set drops repeats: folders {"A", "A"} would give 1 against 2.
      FUZZ_CHECK(folders.size() == feed.folders.size());
    }
  } catch (const InputError&) {
  }
  return 0;
}
