// The feed parser over third-party feed files and hostile documents: it
// never crashes, every accepted document keeps the promises of a parsed
// feed, and every refusal is one of the known sentences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/errors.h"
#include "base/unicode.h"
#include "content/feed_parser.h"
#include "content/sanitize.h"
#include "url/simple_remote_url.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

// Matching is by the full text, so a new or reworded refusal in the parser has to be entered here
// as well.
const std::set<std::string>& known_sentences() {
  static const std::set<std::string> sentences = {
      "Der Feed ist größer als 4 MB.",
      "Der Feed enthält nicht erlaubte XML Deklarationen.",
      "Der Feed ist kein gültiges XML.",
      "Der JSON Feed ist nicht lesbar.",
      "Der JSON Feed besitzt kein gültiges Format.",
      "Das Feedformat wird nicht erkannt.",
  };
  return sentences;
}

// Checks the layout, not the calendar: lengths, digits and separators have to fit, and the ranges
// of month or hour are the business of the date tests.
bool is_utc_text(const std::string& text) {
  // 2024-05-01T09:30:00Z or 2024-05-01T09:30:00.123456Z
  static const std::string shape = "dddd-dd-ddTdd:dd:dd";
  // The shape covers 19 characters. With the closing Z that makes 20, and a point with six digits
  // adds 7.
  if (text.size() != 20 && text.size() != 27) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
  }
  if (text.size() == 27) {
    if (text[19] != '.') return false;
    for (std::size_t i = 20; i < 26; ++i) {
      if (!(text[i] >= '0' && text[i] <= '9')) return false;
    }
    // Whole seconds are written without a fraction, so six zeros would mean two spellings for the
    // same moment.
    if (text.substr(20, 6) == "000000") return false;
  }
  // In the short form this last character is also the one right after the shape, so nothing at
  // index 19 goes unchecked.
  return text.back() == 'Z' && text.substr(0, 4) != "0000";
}

// The length is that of a SHA-256 digest in hex; capital letters are rejected because keys are
// compared as text.
bool is_key(const std::string& key) {
  return key.size() == 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_usable_link(const std::string& link) {
  // An empty link is how the parser reports that no usable address was found.
  if (link.empty()) return true;
  // Without a colon find gives npos and the whole text becomes the scheme, which then fails the
  // comparison below.
  std::string scheme = link.substr(0, link.find(':'));
  // Setting bit 0x20 lowers ASCII letters, so HTTP and http are treated alike.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) { return c | 0x20; });
  // The link has to come back from simple_remote_url unchanged, which shows that it was stored in
  // its final form.
  return (scheme == "http" || scheme == "https") && simple_remote_url(link) == link;
}

// Uses EXPECT throughout so that one bad document reports all its broken promises at once, each
// with the name of the document.
void expect_sound(const ParsedFeed& feed, const std::string& where) {
  EXPECT_FALSE(feed.title.empty()) << where;
  // The bound is in bytes, the same one that the title test in the elements file reaches with
  // 1999.
  EXPECT_LE(feed.title.size(), 2000u) << where;
  EXPECT_TRUE(unicode::is_valid_utf8(feed.title)) << where;
  EXPECT_TRUE(is_usable_link(feed.site_url)) << where << ": " << feed.site_url;
  for (const ArticleItem& item : feed.items) {
    EXPECT_TRUE(is_key(item.key)) << where;
    EXPECT_FALSE(item.title.empty()) << where;
    EXPECT_LE(item.title.size(), 2000u) << where;
    EXPECT_TRUE(unicode::is_valid_utf8(item.title)) << where;
    EXPECT_TRUE(is_usable_link(item.link)) << where << ": " << item.link;
    EXPECT_TRUE(item.published.empty() || is_utc_text(item.published)) << where << ": " << item.published;
    EXPECT_LE(item.content.size(), MAX_ARTICLE_BYTES) << where;
    EXPECT_TRUE(unicode::is_valid_utf8(item.content)) << where;
  }
}

// Read and sound, or refused with a known sentence. The number of items
// read, or -1 for a refusal.
long check_document(const std::string& data, const std::string& where, const std::string& content_type = "") {
  // InputError is the one exception treated as a refusal here. Callers that accept limit or text
  // errors catch them themselves; elsewhere such an error fails the test.
  try {
    const ParsedFeed feed = parse_feed(data, "https://example.org/feed", content_type);
    expect_sound(feed, where);
    return static_cast<long>(feed.items.size());
  } catch (const InputError& error) {
    EXPECT_TRUE(known_sentences().count(error.what()) == 1) << where << ": " << error.what();
    return -1;
  }
}

std::vector<std::filesystem::path> corpus_feed_files() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path corpus = testing::corpus_dir();
  // An empty result tells the caller to skip, so the tests can run without the corpus.
  if (corpus.empty()) return files;
  for (const auto& root : {corpus / "gofeed" / "testdata" / "parser", corpus / "feedparser" / "tests"}) {
    // Either collection may be absent; iterating over a missing directory would throw.
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".xml" || ext == ".json" || ext == ".rdf")) {
        files.push_back(entry.path());
      }
    }
  }
  // Directory iteration has no fixed order, so sorting keeps the order of reports the same between
  // runs.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FeedCorpus, EveryFileIsReadSoundlyOrRefusedWithAKnownSentence) {
  const auto files = corpus_feed_files();
  if (files.empty()) GTEST_SKIP() << "no feed corpus at ../shared/corpus (gofeed, feedparser)";
  std::size_t read = 0;
  std::size_t with_items = 0;
  for (const auto& path : files) {
    const long items = check_document(testing::read_file(path), path.string());
    // Zero items is still a document that was read; a refusal is the negative value.
    if (items >= 0) ++read;
    if (items > 0) ++with_items;
  }
  // Most of the corpus is well-formed; a reader that refuses or empties
  // nearly all of it is broken.
  EXPECT_GT(read, files.size() / 2) << read << " of " << files.size() << " read";
  // Of 100 files at least 51 must be read, and if 60 are read, at least 16 must have items, since
  // 60 / 4 is 15 and the comparison is strict.
  EXPECT_GT(with_items, read / 4) << with_items << " of " << read << " with items";
}

// Size is an upper bound that includes the tail. With a head of 14 bytes, a unit of 4, a tail of
// 16 and a size of 40, two units fit and the result has 38 bytes. A head and tail that are already
// too long are joined without a unit.
std::string repeat_until(const std::string& head, const std::string& unit, const std::string& tail,
                         std::size_t size) {
  std::string out = head;
  while (out.size() + unit.size() + tail.size() <= size) out += unit;
  return out + tail;
}

// depth elements <b> nested inside each other, each closed again.
std::string closed_nesting(int depth) {
  // A depth of 2 gives <b>x<b>x</b></b>, so the markup is balanced at each depth.
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<b>x";
  for (int i = 0; i < depth; ++i) out += "</b>";
  return out;
}

TEST(FeedHostile, LargeAndDeepDocumentsAreReadOrRefusedWhole) {
  // Just below the size limit, so that these documents get past the first check and put the load
  // on the parsers.
  const std::size_t size = MAX_FEED_BYTES - 64;
  std::string nested;
  while (nested.size() < size / 2) nested += "<a>";
  // The UTF-16 text needs its explicit length of 14, two bytes of mark and six characters of two
  // bytes each, because it contains NULs. The repeated JSON object ends in a comma, and the empty
  // object in the tail completes the list. The unclosed tags and brackets are meant to end in a
  // refusal or a limit, not in a partial feed.
  const std::vector<std::pair<std::string, std::string>> documents = {
      {"nested tags", "<rss>" + nested},
      {"nested markup in content", "<rss><channel><item><description>" + closed_nesting(1000) +
                                       "</description></item></channel></rss>"},
      {"empty elements", repeat_until("<rss><channel>", "<a/>", "</channel></rss>", size)},
      {"empty items", repeat_until("<rss><channel>", "<item/>", "</channel></rss>", size)},
      {"entries", repeat_until("<feed>", "<entry><title>t</title></entry>", "</feed>", size)},
      {"references", repeat_until("<rss><channel><item><description>", "&lt;p&gt;&amp;amp;",
                                  "</description></item></channel></rss>", size)},
      {"invalid utf-8", "<rss><channel><title>\xC3\x28\xFF</title></channel></rss>"},
      {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><rss><channel><title>\xE4</title></channel></rss>"},
      {"utf-16", std::string("\xFF\xFE<\0r\0s\0s\0/\0>\0", 14)},
      {"json objects", repeat_until(R"({"items":[)", R"({"title":"t"},)", R"({}]})", size)},
      {"json nested", std::string(size, '[')},
      {"json strings", repeat_until(R"({"items":[{"content_html":")", "&lt;p&gt;\\u00e4", R"("}]})", size)},
  };
  for (const auto& [name, data] : documents) {
    SCOPED_TRACE(name);
    try {
      check_document(data, name);
    } catch (const FeedLimitError&) {
      // a document beyond a limit fails as a whole
    }
  }
}

TEST(FeedHostile, DamagedDocumentsNeverCrash) {
  const std::string base = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:x="urn:x">
<channel><title>T &amp; U</title><link>https://example.org/</link>
<item><title>&lt;b&gt;I&lt;/b&gt;</title><link>https://example.org/1</link><guid>g1</guid>
<pubDate>Tue, 10 Jun 2003 11:30:00 +0200</pubDate>
<content:encoded><![CDATA[<p>A</p><ul><li>x</li></ul>]]></content:encoded>
<description>Text <p x:y="1">B<br/>C</p><x:z>D</x:z></description></item>
</channel></rss>)";
  const std::string json = R"({"version":"https://jsonfeed.org/version/1.1","title":"T","items":[
{"id":"1","url":"https://example.org/1","title":"I","content_html":"<p>A</p>","date_published":"2024-05-01T00:00:00Z"}]})";
  // A fixed seed and a generator whose sequence the standard defines give the same damage in each
  // run, so a failing round can be repeated. Adding or removing a random() call changes all rounds
  // after it.
  std::mt19937 random(20240501);
  for (const std::string& original : {base, json}) {
    for (int round = 0; round < 400; ++round) {
      std::string data = original;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        // Needs data to be non-empty, or the remainder would divide by zero; the refill at the end
        // of each edit keeps that true.
        const std::size_t at = random() % data.size();
        switch (random() % 4) {
          case 0: data[at] = static_cast<char>(random() % 256); break;
          // erase stops at the end of the text, so up to eight bytes may be asked for at the last
          // position too.
          case 1: data.erase(at, 1 + random() % 8); break;
          // Picks one of the ten characters that carry structure in XML or JSON, which breaks
          // nesting and quoting more often than a random byte does.
          case 2: data.insert(at, 1, "<>&\"'[]{}\\"[random() % 10]); break;
          // Cuts the document off at this place; position 0 leaves it empty.
          default: data.resize(at); break;
        }
        if (data.empty()) data.push_back('<');
      }
      try {
        // A damaged document that is still readable has to meet the full set of promises, not
        // merely avoid a crash. Limit and text errors are accepted outcomes here, and another
        // exception type fails the test.
        check_document(data, "mutation " + std::to_string(round));
      } catch (const FeedLimitError&) {
      } catch (const InvalidTextError&) {
      }
    }
  }
}

}  // namespace
}  // namespace quarrowind
