// Speed of the main-text extraction on the web pages of the shared corpus
// (median and worst time per page), of the page decoding, and of a hostile
// page of the largest allowed size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/constants.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"

namespace {

namespace fs = std::filesystem;

struct Page {
  std::string name;
  std::string bytes;  // as fetched
  std::string text;   // decoded
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every source.html of the readability pages beside the checkout, or none
// when the corpus is not on this machine.
const std::vector<Page>& corpus_pages() {
  static const std::vector<Page> pages = [] {
    std::vector<Page> found;
    const fs::path readability = fs::path(QUARROWIND_SOURCE_DIR) / ".." / "shared" / "corpus" / "readability";
    for (const fs::path& folder : {readability / "test-pages", readability / "test" / "test-pages"}) {
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) continue;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path source = entry.path() / "source.html";
        if (!fs::exists(source, ec)) continue;
        Page page{entry.path().filename().string(), read_bytes(source), {}};
        page.text = quarrowind::decode_html(page.bytes, "");
        found.push_back(std::move(page));
      }
    }
    std::sort(found.begin(), found.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
    return found;
  }();
  return pages;
}

// One iteration extracts every page once; each page keeps its best time
// over the iterations, and the counters report the median and the worst of
// these per-page times.
void BM_ExtractCorpusPages(benchmark::State& state) {
  const std::vector<Page>& pages = corpus_pages();
  if (pages.empty()) {
    state.SkipWithError("readability corpus not found on this machine");
    return;
  }
  std::vector<double> best(pages.size(), 1e30);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(quarrowind::extract_article_text(pages[i].text));
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      best[i] = std::min(best[i], took.count());
      bytes += static_cast<std::int64_t>(pages[i].text.size());
    }
  }
  std::vector<double> sorted = best;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t worst = static_cast<std::size_t>(std::max_element(best.begin(), best.end()) - best.begin());
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["median_ms"] = sorted[sorted.size() / 2];
  state.counters["worst_ms"] = sorted.back();
  state.counters["worst_kb"] = static_cast<double>(pages[worst].text.size()) / 1024.0;
  state.SetLabel("worst: " + pages[worst].name);
  state.SetBytesProcessed(bytes);
}

// Decoding of every page without a header charset, as most pages arrive.
void BM_DecodeCorpusPages(benchmark::State& state) {
  const std::vector<Page>& pages = corpus_pages();
  if (pages.empty()) {
    state.SkipWithError("readability corpus not found on this machine");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const Page& page : pages) {
      benchmark::DoNotOptimize(quarrowind::decode_html(page.bytes, ""));
      bytes += static_cast<std::int64_t>(page.bytes.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

// The worst case the limits allow: a page of the largest size whose
// candidates all nest, so every text piece goes to all 32 of them.
void BM_ExtractNestedCandidatesPage(benchmark::State& state) {
  static const std::string page = [] {
    std::string html;
    const std::string piece = "<article><p>Ein Absatz mit etwas Text und <a href=\"/x\">Link</a>.</p>";
    while (html.size() + piece.size() < quarrowind::MAX_FEED_BYTES) html += piece;
    return html;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(quarrowind::extract_article_text(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

BENCHMARK(BM_ExtractCorpusPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCorpusPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractNestedCandidatesPage)->Unit(benchmark::kMillisecond);

}  // namespace
