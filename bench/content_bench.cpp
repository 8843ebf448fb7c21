// Speed of the HTML-to-text conversion on the largest web page of the shared
// corpus and on a synthetic feed body of the largest allowed size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/constants.h"
#include "content/html_tokenizer.h"
#include "content/sanitize.h"

namespace {

namespace fs = std::filesystem;

// The largest source.html of the readability pages beside the checkout, or
// empty when the corpus is not on this machine.
std::string largest_corpus_page() {
  const fs::path pages =
      fs::path(QUARROWIND_SOURCE_DIR) / ".." / "shared" / "corpus" / "readability" / "test" / "test-pages";
  std::error_code ec;
  // The error_code overload reports a missing folder as false instead of throwing, so a machine
  // without the corpus gets an empty string here.
  if (!fs::is_directory(pages, ec)) return {};
  fs::path best;
  std::uintmax_t best_size = 0;
  for (const auto& entry : fs::directory_iterator(pages, ec)) {
    const fs::path source = entry.path() / "source.html";
    const std::uintmax_t size = fs::file_size(source, ec);
    // For a missing source.html, file_size sets ec and returns the largest uintmax_t, which would
    // beat every real page, so ec is checked first. On a tie the page met first stays.
    if (!ec && size > best_size) {
      best = source;
      best_size = size;
    }
  }
  if (best.empty()) return {};
  std::ifstream in(best, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string& corpus_page() {
  // Read once, on first use. The library may enter a benchmark function several times while it
  // settles on an iteration count, and later entries reuse this string.
  static const std::string page = largest_corpus_page();
  return page;
}

// A feed-sized body of ordinary article markup with references and scripts.
const std::string& synthetic_body() {
  static const std::string body = [] {
    // The script holds a quoted end tag and a bare less-than sign, which HTML treats as script
    // text and not as markup.
    const std::string block =
        "<div class=\"entry\"><h2>&Uuml;berschrift &amp; mehr</h2><p>Ein Absatz mit "
        "<a href=\"https://example.org/?a=1&amp;b=2\">"
        "Link</a>, <b>fett</b> und&nbsp;&#8364;&nbsp;5.</p><ul><li>Eins</li><li>Zwei</li></ul>"
        "<script>var x = \"</p>\" + 1 < 2;</script><img src=\"x.png\" alt=\"Bild\"/><br></div>\n";
    std::string text;
    while (text.size() + block.size() < quarrowind::MAX_FEED_BYTES) text += block;
    return text;
  }();
  return body;
}

// Counts events and nothing else, to time the tokenizer alone. One per run.
class CountingVisitor final : public quarrowind::HtmlVisitor {
 public:
  void on_start_tag(std::string_view, std::span<const quarrowind::HtmlAttribute>, bool) override { ++events; }
  void on_end_tag(std::string_view) override { ++events; }
  void on_text(std::string_view) override { ++events; }
  std::size_t events = 0;
};

void run_sanitize(benchmark::State& state, const std::string& html) {
  // DoNotOptimize makes the result count as used, so the compiler cannot drop the call being
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(quarrowind::sanitize_html(html));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}

void run_tokenize(benchmark::State& state, const std::string& html) {
  for (auto _ : state) {
    // A fresh visitor for each pass starts the count at 0; reading it afterwards keeps the
    // callbacks from being optimized away.
    CountingVisitor visitor;
    quarrowind::tokenize_html(html, visitor);
    benchmark::DoNotOptimize(visitor.events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(html.size()));
}

void BM_SanitizeCorpusPage(benchmark::State& state) {
  // This first call also loads the page, before the timed loop begins, so disk reading stays out
  // of the figures.
  if (corpus_page().empty()) {
    state.SkipWithError("readability corpus not found on this machine");
    return;
  }
  run_sanitize(state, corpus_page());
}

void BM_TokenizeCorpusPage(benchmark::State& state) {
  if (corpus_page().empty()) {
    state.SkipWithError("readability corpus not found on this machine");
    return;
  }
  run_tokenize(state, corpus_page());
}

void BM_SanitizeFeedSizedBody(benchmark::State& state) { run_sanitize(state, synthetic_body()); }

void BM_NormalizeFeedSizedText(benchmark::State& state) {
  static const std::string text = [] {
    std::string t;
    // Mixes double spaces, a no-break space, a tab, blank lines and a bullet. The size is tested
    // before each append, so the text ends at the limit or less than one line past it.
    const std::string line = "Ein  Satz\u00A0mit Gr\u00FC\u00DFen,\n\n\u2022 und\tmehr Text.\n";
    while (t.size() < quarrowind::MAX_FEED_BYTES) t += line;
    return t;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(quarrowind::normalize_plain_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_SanitizeCorpusPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeCorpusPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeFeedSizedBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeFeedSizedText)->Unit(benchmark::kMillisecond);

}  // namespace
