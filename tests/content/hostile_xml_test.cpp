// Documents shaped to blow up an element tree: a long namespace on every
// name, a million empty elements, the same in OPML. Each must give its
// ordinary result while the peak memory of the parse stays a small multiple
// of the input.
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/constants.h"
#include "content/feed_parser.h"
#include "opml/parse_opml.h"
#include "xml/xml_guard.h"

namespace quarrowind {
namespace {

// A value of /proc/self/status in kB, or -1.
long status_kb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Whether the peak resident set can be reset to the current one here; it is
// reset when it can. Memory freed by earlier tests goes back to the system
// first, so that the work cannot reuse it unseen.
bool reset_peak() {
  malloc_trim(0);
  std::ofstream reset("/proc/self/clear_refs");
  reset << "5";
  reset.flush();
  return static_cast<bool>(reset) && status_kb("VmRSS") >= 0 && status_kb("VmHWM") >= 0;
}

// The bound every shape must keep: twenty times the input, plus room for
// the allocator's own granularity.
std::size_t allowed(const std::string& input) { return 20 * input.size() + (8u << 20); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// Runs `work` and checks its peak memory where it can be measured: not
// under the address sanitizer, whose own memory hides the parser's, and
// not where the system refuses to reset the peak.
void expect_bounded(const std::string& input, const std::function<void()>& work) {
  if (SANITIZED || !reset_peak()) {
    work();
    ::testing::Test::RecordProperty("peak_memory", "not measured");
    return;
  }
  const long before = status_kb("VmRSS");
  work();
  const long peak = status_kb("VmHWM");
  const std::size_t growth = static_cast<std::size_t>(peak > before ? peak - before : 0) * 1024;
  ::testing::Test::RecordProperty("peak_growth_kb", std::to_string(growth >> 10));
  EXPECT_LT(growth, allowed(input)) << "peak growth " << (growth >> 20) << " MB for " << (input.size() >> 10)
                                    << " KB of input";
}

const std::string LONG_NAMESPACE = "urn:" + std::string(1020, 'n');

// An RSS channel with a title, `filler` repeated `count` times, and one item.
std::string channel_with(const std::string& filler, std::size_t count, const std::string& declarations = "") {
  std::string doc = "<rss" + declarations + "><channel><title>Kanal</title>";
  doc.reserve(doc.size() + filler.size() * count + 100);
  for (std::size_t i = 0; i < count; ++i) doc += filler;
  return doc + "<item><title>Eintrag</title><link>https://example.org/1</link></item></channel></rss>";
}

void expect_one_item(const ParsedFeed& feed) {
  EXPECT_EQ(feed.title, "Kanal");
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_EQ(feed.items[0].title, "Eintrag");
  EXPECT_EQ(feed.items[0].link, "https://example.org/1");
}

TEST(HostileXml, LongNamespaceOnEveryElement) {
  const std::string doc = channel_with("<q:a/>", 100000, " xmlns:q=\"" + LONG_NAMESPACE + "\"");
  ParsedFeed feed;
  expect_bounded(doc, [&] { feed = parse_feed(doc, "https://example.org/feed", ""); });
  expect_one_item(feed);

  const XmlDocument document = xml_root(doc, "Der Feed");
  EXPECT_EQ(document.element_count(), 100006u);
  const XmlElement channel = *document.root().children().begin();
  const XmlElement filler = *++channel.children().begin();
  EXPECT_EQ(filler.name().uri, LONG_NAMESPACE);
  EXPECT_EQ(filler.lower_name(), "a");
}

TEST(HostileXml, LongNamespaceOnEveryAttribute) {
  const std::string doc = channel_with("<a q:b=''/>", 60000, " xmlns:q=\"" + LONG_NAMESPACE + "\"");
  ParsedFeed feed;
  expect_bounded(doc, [&] { feed = parse_feed(doc, "https://example.org/feed", ""); });
  expect_one_item(feed);
}

TEST(HostileXml, LongNamespaceUpToTheSizeLimit) {
  const std::string declarations = " xmlns:q=\"" + LONG_NAMESPACE + "\"";
  const std::string doc = channel_with("<q:a/>", (MAX_FEED_BYTES - 1300) / 6, declarations);
  ASSERT_LE(doc.size(), MAX_FEED_BYTES);
  ParsedFeed feed;
  expect_bounded(doc, [&] { feed = parse_feed(doc, "https://example.org/feed", ""); });
  expect_one_item(feed);
}

TEST(HostileXml, AMillionEmptyElements) {
  const std::string doc = channel_with("<a/>", (MAX_FEED_BYTES - 200) / 4);
  ASSERT_LE(doc.size(), MAX_FEED_BYTES);
  ParsedFeed feed;
  expect_bounded(doc, [&] { feed = parse_feed(doc, "https://example.org/feed", ""); });
  expect_one_item(feed);
}

TEST(HostileXml, OpmlWithLongNamespaceAndManyElements) {
  std::string doc = "<opml xmlns:q=\"" + LONG_NAMESPACE + "\"><body>";
  while (doc.size() + 200 < MAX_OPML_BYTES) doc += "<q:o/>";
  doc += "<outline text='Feed' xmlUrl='https://example.org/feed'/></body></opml>";
  ASSERT_LE(doc.size(), MAX_OPML_BYTES);
  std::vector<Subscription> subscriptions;
  expect_bounded(doc, [&] { subscriptions = parse_opml(doc); });
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(subscriptions[0].url, "https://example.org/feed");
  EXPECT_EQ(subscriptions[0].title, "Feed");
}

}  // namespace
}  // namespace quarrowind
