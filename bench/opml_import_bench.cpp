// Speed of a subscription upload: parse_opml on an OPML export near the
// size limit (about 10,000 feeds in nested folders, some in several
// folders) next to a bare Expat pass over the same bytes, the floor that any
// XML reading costs; and import_subscriptions of those 10,000 records into
// an empty store and into a store that already holds them, on disk.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/constants.h"
#include "opml/parse_opml.h"
#include "store/store.h"

namespace {

using namespace quarrowind;

constexpr int TOP_FOLDERS = 20;
constexpr int SUB_FOLDERS = 10;
constexpr int FEEDS_PER_FOLDER = 50;  // 20 x 10 x 50 = 10,000 feeds

// An export as feed readers write it: folders with sub-folders, feeds with
// text, title, type, xmlUrl and htmlUrl; two feeds of each folder stand a
// second time in the next one, and names carry umlauts and escaped
// characters.
const std::string& opml_document() {
  static const std::string doc = [] {
    std::string d =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.1\">\n<head>\n"
        "<title>Abonnements</title>\n</head>\n<body>\n";
    int feed = 0;
    for (int top = 0; top < TOP_FOLDERS; ++top) {
      const std::string t = std::to_string(top);
      d += "<outline text=\"Themen " + t + " &amp; Mehr\" title=\"Themen " + t + " &amp; Mehr\">\n";
      for (int sub = 0; sub < SUB_FOLDERS; ++sub) {
        const std::string s = std::to_string(sub);
        d += "  <outline text=\"Bl&#246;gs " + s + "\" title=\"Blögs " + s + "\">\n";
        auto add_feed = [&d](int n) {
          const std::string f = std::to_string(n);
          d += "    <outline text=\"Region " + f + "\" title=\"Nachrichten aus der Region " + f +
               "\" type=\"rss\" htmlUrl=\"https://www.example.org/region/" + f +
               "/\" xmlUrl=\"https://feeds.example.org/region/" + f + "/rss.xml\"/>\n";
        };
        for (int i = 0; i < FEEDS_PER_FOLDER; ++i) add_feed(feed + i);
        // Two feeds of the previous folder stand here a second time.
        if (feed > 0) {
          add_feed(feed - FEEDS_PER_FOLDER);
          add_feed(feed - 1);
        }
        feed += FEEDS_PER_FOLDER;
        d += "  </outline>\n";
      }
      d += "</outline>\n";
    }
    d += "</body>\n</opml>\n";
    if (d.size() > MAX_OPML_BYTES) throw std::logic_error("generated OPML beyond the upload limit");
    return d;
  }();
  return doc;
}

void BM_ParseOpml(benchmark::State& state) {
  const std::string& doc = opml_document();
  std::size_t feeds = 0;
  for (auto _ : state) {
    std::vector<Subscription> subscriptions = parse_opml(doc);
    feeds = subscriptions.size();
    benchmark::DoNotOptimize(subscriptions.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["feeds"] = static_cast<double>(feeds);
  state.counters["doc_kb"] = static_cast<double>(doc.size()) / 1024.0;
}
BENCHMARK(BM_ParseOpml)->Unit(benchmark::kMillisecond);

void XMLCALL ignore_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignore_end(void*, const XML_Char*) {}

// Expat with namespace processing and empty element handlers: tokenizing,
// attribute splitting and name resolution, nothing built.
void BM_BareExpat(benchmark::State& state) {
  const std::string& doc = opml_document();
  for (auto _ : state) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(parser, ignore_start, ignore_end);
    const XML_Status status = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE);
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) state.SkipWithError("Expat refused the document");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_BareExpat)->Unit(benchmark::kMillisecond);

const std::vector<Subscription>& subscriptions() {
  static const std::vector<Subscription> records = parse_opml(opml_document());
  return records;
}

// A folder for one store, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarrowind-import-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_ImportIntoEmptyStore(benchmark::State& state) {
  const std::vector<Subscription>& records = subscriptions();
  for (auto _ : state) {
    state.PauseTiming();
    auto folder = std::make_unique<TempFolder>();
    auto store = std::make_unique<Store>(folder->path() / "quarrowind.db");
    state.ResumeTiming();
    benchmark::DoNotOptimize(store->import_subscriptions(records).feed_ids.size());
    state.PauseTiming();
    store.reset();
    folder.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_ImportIntoEmptyStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records once more: every feed is updated, links replaced,
// nothing deleted.
void BM_ImportIntoFullStore(benchmark::State& state) {
  const std::vector<Subscription>& records = subscriptions();
  TempFolder folder;
  Store store(folder.path() / "quarrowind.db");
  store.import_subscriptions(records);
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.import_subscriptions(records).feed_ids.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records.size()));
}
BENCHMARK(BM_ImportIntoFullStore)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
