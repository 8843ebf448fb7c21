// Speed of the feed parser on feed-sized documents (an RSS 2.0 feed of 2,000
// items with escaped HTML content, an Atom feed of the same size, and two
// hostile shapes of empty elements) next to a bare Expat pass over the same
// bytes, the floor that any XML reading costs.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <string>

#include "base/constants.h"
#include "content/feed_parser.h"

namespace {

// The escaped HTML of one article: paragraphs with links, emphasis, a list
// and references, as publishing systems write it.
std::string escaped_article(int n) {
  // The number goes into the link and the image address, so articles of different items differ
  // while repeats within one item are identical.
  const std::string number = std::to_string(n);
  // The text carries two levels of escaping, and both cost work. The XML reader turns &amp;auml;
  // into &auml;, which is still an HTML reference, whereas &#252; becomes the letter itself at the
  // XML level.
  return "&lt;p&gt;Die Stadtwerke haben am Montag &lt;a href=&quot;https://example.org/news/" + number +
         "?a=1&amp;amp;b=2&quot;&gt;neue Pl&amp;auml;ne&lt;/a&gt; f&#252;r den Ausbau des Netzes "
         "vorgestellt. Nach Angaben der Gesch&amp;auml;ftsf&amp;uuml;hrung sollen bis 2030 rund "
         "&lt;b&gt;120&amp;nbsp;Millionen Euro&lt;/b&gt; investiert werden.&lt;/p&gt;\n"
         "&lt;p&gt;Kritiker bem&amp;auml;ngeln, dass die Finanzierung noch nicht gesichert sei. "
         "&lt;em&gt;&amp;bdquo;Wir brauchen Klarheit&amp;ldquo;&lt;/em&gt;, sagte eine Sprecherin "
         "des Verbands. Die Entscheidung f&#228;llt im Herbst.&lt;/p&gt;\n"
         "&lt;ul&gt;&lt;li&gt;Erste Phase: Innenstadt&lt;/li&gt;&lt;li&gt;Zweite Phase: "
         "Au&amp;szlig;enbezirke&lt;/li&gt;&lt;/ul&gt;\n"
         "&lt;p&gt;&lt;img src=&quot;https://example.org/img/" + number +
         ".jpg&quot; alt=&quot;Baustelle&quot;&gt;&lt;br&gt;Weitere Informationen folgen in den "
         "kommenden Wochen; die Sitzung des Rates ist &amp;ouml;ffentlich.&lt;/p&gt;\n"
         "&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
         "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.&lt;/p&gt;\n";
}

// Repeats the article until the document of `items` items comes near the
// size limit.
std::string article_of_size(int n, std::size_t bytes) {
  // Whole articles are appended, so the result can exceed the requested size by almost one
  // article; callers cut it with substr.
  std::string body;
  while (body.size() < bytes) body += escaped_article(n);
  return body;
}

// Built on the first call and kept for the life of the program, so the feed parser and both Expat
// passes read the same bytes.
const std::string& rss_document() {
  static const std::string doc = [] {
    constexpr int ITEMS = 2000;
    // 4096 bytes are set aside for the channel's head and tail, and 420 per item for the markup
    // around the description, which takes under 300 with a four-digit number. With a limit of
    // 10,485,760 bytes this gives 5240 - 420 = 4820 bytes of description. The arithmetic ends in
    // an unsigned type, so the limit must not fall below 844,096 bytes, or the result wraps to a
    // huge size.
    const std::size_t per_item = (quarrowind::MAX_FEED_BYTES - 4096) / ITEMS - 420;
    std::string d =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n<channel>\n<title>Stadtnachrichten</title>\n"
        "<atom:link href=\"https://example.org/feed\" rel=\"self\" type=\"application/rss+xml\"/>\n"
        "<link>https://example.org/</link>\n<description>Neuigkeiten aus der Stadt</description>\n";
    for (int i = 0; i < ITEMS; ++i) {
      const std::string n = std::to_string(i);
      d += "<item>\n<title>Neue Pl&#228;ne f&#252;r das Netz, Teil " + n + "</title>\n<link>https://example.org/news/" +
           n + "</link>\n<guid isPermaLink=\"false\">urn:example:news:" + n +
           "</guid>\n<pubDate>Tue, 10 Jun 2003 11:30:00 +0200</pubDate>\n<dc:creator>Redaktion</dc:creator>\n"
           "<description>" + article_of_size(i, per_item).substr(0, per_item) + "</description>\n</item>\n";
    }
    return d + "</channel>\n</rss>\n";
  }();
  return doc;
}

const std::string& atom_document() {
  static const std::string doc = [] {
    constexpr int ENTRIES = 2000;
    // Same budget as for RSS, but an entry has more markup, about 460 bytes with a four-digit
    // number, so 560 are set aside. Here the limit must be at least 1,124,096 bytes.
    const std::size_t per_entry = (quarrowind::MAX_FEED_BYTES - 4096) / ENTRIES - 560;
    std::string d =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
        "<title>Stadtnachrichten</title>\n<link rel=\"self\" href=\"https://example.org/atom\"/>\n"
        "<link href=\"https://example.org/\"/>\n<id>urn:example:feed</id>\n<updated>2024-05-01T09:30:00Z</updated>\n";
    for (int i = 0; i < ENTRIES; ++i) {
      const std::string n = std::to_string(i);
      // The title is escaped twice because its type is html. The two links point to the same
      // article and are told apart by rel, and the two dates differ, so a mix-up between them
      // would be visible.
      d += "<entry>\n<title type=\"html\">Neue Pl&amp;auml;ne, Teil " + n +
           "</title>\n<link rel=\"alternate\" type=\"text/html\" href=\"https://example.org/news/" + n +
           "\"/>\n<link rel=\"replies\" href=\"https://example.org/news/" + n + "#comments\"/>\n<id>urn:example:news:" +
           n + "</id>\n<published>2024-05-01T09:30:00+02:00</published>\n<updated>2024-05-02T10:00:00Z</updated>\n"
           "<author><name>Redaktion</name></author>\n<summary>Kurzfassung des Artikels " + n +
           ".</summary>\n<content type=\"html\">" + article_of_size(i, per_entry).substr(0, per_entry) +
           "</content>\n</entry>\n";
    }
    return d + "</feed>\n";
  }();
  return doc;
}

// Hostile shapes near the size limit: a million empty elements in one
// channel, and empty elements whose names all carry one namespace of 1 KB.
const std::string& flat_document() {
  static const std::string doc = [] {
    std::string d = "<rss><channel>";
    while (d.size() + 4 + 16 <= quarrowind::MAX_FEED_BYTES) d += "<a/>";
    return d + "</channel></rss>";
  }();
  return doc;
}

const std::string& long_namespace_document() {
  static const std::string doc = [] {
    // "urn:" and 1020 letters make a namespace of 1024 bytes. Namespace processing expands each
    // six-byte element to a name of 1026 characters: namespace, separator and "a".
    std::string d = "<rss xmlns:q=\"urn:" + std::string(1020, 'n') + "\"><channel>";
    while (d.size() + 6 + 16 <= quarrowind::MAX_FEED_BYTES) d += "<q:a/>";
    return d + "</channel></rss>";
  }();
  return doc;
}

// Empty handlers, so that Expat reports every event as the tree builder's
// parser must, and nothing is done with them.
void XMLCALL on_start(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL on_end(void*, const XML_Char*) {}
void XMLCALL on_text(void*, const XML_Char*, int) {}

void run_expat(benchmark::State& state, const std::string& doc, bool namespaces) {
  for (auto _ : state) {
    // A parser reads one document, so each iteration creates its own, and its setup and release
    // count in the time. With namespaces on, names arrive as the namespace, '}' and the local
    // name.
    XML_Parser parser = namespaces ? XML_ParserCreateNS(nullptr, '}') : XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    // The whole document goes in as one final buffer. Expat takes the length as an int, so
    // documents must stay below 2 GiB.
    const XML_Status status = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE);
    // Freed before the status check, so the early return below does not leak the parser.
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) {
      state.SkipWithError("Expat refused the document");
      // SkipWithError does not leave the loop by itself.
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}

void run_parse_feed(benchmark::State& state, const std::string& doc) {
  std::size_t items = 0;
  for (auto _ : state) {
    // The result lives inside the loop body, so destroying it is part of the measured time.
    const quarrowind::ParsedFeed feed = quarrowind::parse_feed(doc, "https://example.org/feed", "");
    items = feed.items.size();
    benchmark::DoNotOptimize(feed);
  }
  // Count from the last iteration, shown beside the time so that a parse yielding unexpectedly few
  // items is noticed.
  state.counters["items"] = static_cast<double>(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}

// In these wrappers the document is an argument, so it is generated before the timed loop starts.
void BM_ParseFeedRss(benchmark::State& state) { run_parse_feed(state, rss_document()); }
void BM_ParseFeedFlat(benchmark::State& state) { run_parse_feed(state, flat_document()); }
void BM_ExpatNamespacesFlat(benchmark::State& state) { run_expat(state, flat_document(), true); }
void BM_ParseFeedLongNamespace(benchmark::State& state) { run_parse_feed(state, long_namespace_document()); }
void BM_ExpatNamespacesLongNamespace(benchmark::State& state) { run_expat(state, long_namespace_document(), true); }
void BM_ExpatRss(benchmark::State& state) { run_expat(state, rss_document(), false); }
void BM_ExpatNamespacesRss(benchmark::State& state) { run_expat(state, rss_document(), true); }
void BM_ParseFeedAtom(benchmark::State& state) { run_parse_feed(state, atom_document()); }
void BM_ExpatAtom(benchmark::State& state) { run_expat(state, atom_document(), false); }
void BM_ExpatNamespacesAtom(benchmark::State& state) { run_expat(state, atom_document(), true); }

// Registration order is the order of the report, which puts each parser figure directly above its
// Expat floors. The gap between the two Expat figures for one document is the price of namespace
// processing.
BENCHMARK(BM_ParseFeedRss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatRss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatNamespacesRss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFeedAtom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatAtom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatNamespacesAtom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFeedFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatNamespacesFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFeedLongNamespace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpatNamespacesLongNamespace)->Unit(benchmark::kMillisecond);

}  // namespace
