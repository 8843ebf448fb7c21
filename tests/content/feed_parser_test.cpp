// parse_feed end to end: format detection and refusals, the JSON Feed, Atom
// and RSS/RDF readers, and the keys that identify items.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/constants.h"
#include "base/errors.h"
#include "content/feed_parser.h"
#include "content/feed_reading.h"
#include "content/sanitize.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

constexpr const char* FEED = "https://example.org/feed";

ParsedFeed parse(const std::string& data, const std::string& type = "") { return parse_feed(data, FEED, type); }

// The refusal sentence, or "" when the document was read.
std::string refusal(const std::string& data, const std::string& type = "") {
  return testing::sentence_of<InputError>([&] { parse(data, type); });
}

const std::string RSS_DOCUMENT = "<rss><channel><title>T</title><item><title>I</title></item></channel></rss>";
const std::string JSON_DOCUMENT = R"({"title":"J","items":[{"id":"1","title":"I"}]})";

TEST(ParseFeed, SizeLimitComesFirst) {
  std::string exact = RSS_DOCUMENT;
  exact.append(MAX_FEED_BYTES - exact.size(), ' ');
  EXPECT_EQ(parse(exact).items.size(), 1u);
  EXPECT_EQ(refusal(exact + " "), "Der Feed ist größer als 4 MB.");
  EXPECT_EQ(refusal(std::string(MAX_FEED_BYTES + 1, '{')), "Der Feed ist größer als 4 MB.");
}

struct Detection {
  std::string data;
  std::string content_type;
  std::string sentence;  // empty: read
};

// The test framework finds this by argument-dependent lookup when it prints a parameter. The cut
// at 60 bytes keeps long documents out of the test output.
void PrintTo(const Detection& d, std::ostream* out) {
  *out << ::testing::PrintToString(d.data.substr(0, 60)) << " as " << ::testing::PrintToString(d.content_type);
}

class FormatDetection : public ::testing::TestWithParam<Detection> {};

TEST_P(FormatDetection, ChoosesReaderOrRefuses) {
  // Comparing the sentence covers both outcomes at once: an empty one means that a reader was
  // found and the document was read to its end.
  EXPECT_EQ(refusal(GetParam().data, GetParam().content_type), GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatDetection,
    ::testing::Values(
        Detection{JSON_DOCUMENT, "", ""}, Detection{JSON_DOCUMENT, "text/html", ""},
        Detection{RSS_DOCUMENT, "application/json; charset=utf-8", "Der JSON Feed ist nicht lesbar."},
        Detection{RSS_DOCUMENT, " Application/Feed+JSON ", "Der JSON Feed ist nicht lesbar."},
        Detection{RSS_DOCUMENT, "application/rss+xml", ""}, Detection{RSS_DOCUMENT, "text/plain", ""},
        Detection{" \t\r\n[1]", "", "Der JSON Feed besitzt kein gültiges Format."},
        // Vertical tab and form feed lead to JSON, which does not allow them.
        Detection{"\v\f[1]", "", "Der JSON Feed ist nicht lesbar."},
        Detection{"\xEF\xBB\xBF" + JSON_DOCUMENT, "application/feed+json", ""},
        Detection{"\xEF\xBB\xBF" + JSON_DOCUMENT, "text/plain", "Der Feed ist kein gültiges XML."},
        Detection{R"({"items":null})", "", "Der JSON Feed besitzt kein gültiges Format."},
        Detection{R"({"items":{}})", "", "Der JSON Feed besitzt kein gültiges Format."},
        Detection{R"("text")", "application/json", "Der JSON Feed besitzt kein gültiges Format."},
        Detection{R"({"items":[})", "", "Der JSON Feed ist nicht lesbar."},
        Detection{"{\"title\":\"\xC3\x28\"}", "", "Der JSON Feed ist nicht lesbar."},
        Detection{"", "application/json", "Der JSON Feed ist nicht lesbar."},
        Detection{"", "", "Der Feed ist kein gültiges XML."},
        Detection{"<rss><channel></rss>", "", "Der Feed ist kein gültiges XML."},
        Detection{"<!DOCTYPE rss><rss/>", "", "Der Feed enthält nicht erlaubte XML Deklarationen."},
        Detection{"<rss><!-- <!Entity x 'y'> --></rss>", "", "Der Feed enthält nicht erlaubte XML Deklarationen."},
        Detection{"<html><body><p>x</p></body></html>", "text/html", "Das Feedformat wird nicht erkannt."},
        Detection{"<feed xmlns='http://www.w3.org/2005/Atom'/>", "", ""},
        Detection{"<x:RSS xmlns:x='urn:x'/>", "", ""}, Detection{"<rdf/>", "", ""}, Detection{"<channel/>", "", ""},
        Detection{"<anything><channel/></anything>", "", ""}));

TEST(JsonFeed, FeedFieldsAndEmptyFeeds) {
  // A feed without an items member is read as empty, whereas items that are null or an object are
  // refused in the detection cases above.
  const ParsedFeed feed = parse(R"({"title":"<b>Mein</b> Feed","home_page_url":" https://example.org/ "})");
  EXPECT_EQ(feed.title, "Mein Feed");
  EXPECT_EQ(feed.site_url, "https://example.org/");
  EXPECT_TRUE(feed.items.empty());
  const ParsedFeed untitled = parse(R"({"title":"","home_page_url":"/relative","items":[]})");
  EXPECT_EQ(untitled.title, "Unbenannter Feed");
  // A relative address is dropped and not resolved against the feed address.
  EXPECT_EQ(untitled.site_url, "");
}

TEST(JsonFeed, ItemFieldsFollowTheirFallbacks) {
  const ParsedFeed feed = parse(R"({"items":[
    {"id":"a","url":"/relative","external_url":"https://ext.org/1","title":"Eins",
     "date_published":"gestern","date_modified":"2024-05-01T00:00:00Z","content_html":"<p>A</p><p>B</p>",
     "content_text":"nicht"},
    {"id":123,"url":"","external_url":" https://ext.org/2 ","date_published":"",
     "date_modified":"2024-05-02T10:00:00+02:00","content_html":"","content_text":"x &amp; y","summary":"nicht"},
    "kein Objekt", 7, null,
    {"id":0,"url":"https://a.org/3","content_text":null,"summary":"<i>S</i>"},
    {"id":false,"title":null}
  ]})");
  ASSERT_EQ(feed.items.size(), 4u);
  const ArticleItem& first = feed.items[0];
  EXPECT_EQ(first.link, "");
  EXPECT_EQ(first.published, "");
  EXPECT_EQ(first.title, "Eins");
  EXPECT_EQ(first.content, "A\n\nB");
  EXPECT_EQ(first.key, detail::article_key(FEED, "a"));
  const ArticleItem& second = feed.items[1];
  EXPECT_EQ(second.link, "https://ext.org/2");
  EXPECT_EQ(second.published, "2024-05-02T08:00:00Z");
  EXPECT_EQ(second.title, "Ohne Titel");
  EXPECT_EQ(second.content, "x & y");
  EXPECT_EQ(second.key, detail::article_key(FEED, "123"));
  EXPECT_EQ(feed.items[2].key, detail::article_key(FEED, "https://a.org/3"));
  EXPECT_EQ(feed.items[2].content, "S");
  EXPECT_EQ(feed.items[3].key, detail::article_key(FEED, "Ohne Titel\n"));
}

TEST(JsonFeed, LimitsAndLoneSurrogatesFailWithoutASentence) {
  // The hundred arrays sit inside the outer object and its items array, so the nesting is 102
  // deep. The brackets are balanced, so depth is what makes this otherwise well-formed text fail.
  std::string deep = R"({"items":[)";
  for (int i = 0; i < 100; ++i) deep += '[';
  for (int i = 0; i < 100; ++i) deep += ']';
  deep += "]}";
  EXPECT_THROW(parse(deep), FeedLimitError);
  // As large as the size limit allows and never closed: the depth limit has to stop the parser
  // before it reaches the missing end.
  EXPECT_THROW(parse(std::string(MAX_FEED_BYTES, '[')), FeedLimitError);
  EXPECT_THROW(parse(R"({"title":"\ud800"})"), InvalidTextError);
  EXPECT_THROW(parse(R"({"title":"a\udc00b"})"), InvalidTextError);
  // A high surrogate must be followed by a low one; another valid escape after it does not
  // complete the pair.
  EXPECT_THROW(parse(R"({"title":"\ud800\u0041"})"), InvalidTextError);
  // The raw string hands the backslashes to the JSON parser unchanged. The first two escapes form
  // one pair, U+1F600. The doubled backslash is an escaped backslash, so the ud800 after it is
  // ordinary text and must not be mistaken for a lone surrogate.
  EXPECT_EQ(parse(R"({"title":"\ud83d\ude00 \\ud800"})").title, "\U0001F600 \\ud800");
  // A real syntax fault beside the surrogate is a refusal like any other.
  EXPECT_EQ(refusal(R"({"title":"\ud800",})"), "Der JSON Feed ist nicht lesbar.");
}

TEST(Rss, ChannelFieldsAndItems) {
  const ParsedFeed feed = parse(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom" xmlns:content="http://purl.org/rss/1.0/modules/content/">
<channel><title>Mein &lt;b&gt;Blog&lt;/b&gt;</title>
<atom:link href="https://example.org/feed" rel="self"/><link>https://example.org/</link>
<item><title>Eins</title><link> https://example.org/1 </link><guid>urn:1</guid>
<pubDate>Tue, 10 Jun 2003 11:30:00 +0200</pubDate><dc:date xmlns:dc="http://purl.org/dc/elements/1.1/">x</dc:date>
<description>&lt;p&gt;A&lt;/p&gt;&lt;p&gt;B&lt;/p&gt;</description></item>
<item><content:encoded></content:encoded><description>nicht</description><link>ftp://x.org/</link></item>
<item><description>Text <p>Absatz</p><ul><li>a</li><li>b &lt; c</li></ul><script>x()</script></description></item>
</channel></rss>)");
  EXPECT_EQ(feed.title, "Mein Blog");
  EXPECT_EQ(feed.site_url, "");  // the Atom self link is the first link child
  ASSERT_EQ(feed.items.size(), 3u);
  EXPECT_EQ(feed.items[0].title, "Eins");
  EXPECT_EQ(feed.items[0].link, "https://example.org/1");
  EXPECT_EQ(feed.items[0].published, "2003-06-10T09:30:00Z");
  EXPECT_EQ(feed.items[0].content, "A\n\nB");
  EXPECT_EQ(feed.items[0].key, detail::article_key(FEED, "urn:1"));
  EXPECT_EQ(feed.items[1].content, "");
  EXPECT_EQ(feed.items[1].link, "");
  EXPECT_EQ(feed.items[1].title, "Ohne Titel");
  EXPECT_EQ(feed.items[2].content, "Text\n\nAbsatz\n\n\u2022 a\n\n\u2022 b < c");
  EXPECT_EQ(feed.items[1].key, feed.items[2].key);  // both "Ohne Titel" and LF
}

TEST(Rss, RdfItemsStandBesideTheChannel) {
  const ParsedFeed feed = parse(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="https://example.org/"><title>R</title><link>https://example.org/</link>
    <item><title>nicht hier</title></item></channel>
  <item rdf:about="https://example.org/1"><title>Eins</title><link>https://example.org/1</link>
    <dc:date>2024-05-01T09:30:00Z</dc:date></item>
  <item><title>Zwei</title></item>
</rdf:RDF>)");
  EXPECT_EQ(feed.title, "R");
  EXPECT_EQ(feed.site_url, "https://example.org/");
  ASSERT_EQ(feed.items.size(), 2u);
  EXPECT_EQ(feed.items[0].title, "Eins");
  EXPECT_EQ(feed.items[0].published, "2024-05-01T09:30:00Z");
  EXPECT_EQ(feed.items[0].key, detail::article_key(FEED, "https://example.org/1"));
  EXPECT_EQ(feed.items[1].title, "Zwei");
}

TEST(Rss, ChannelAsRootAndChannelUnderAnyRoot) {
  const ParsedFeed root = parse("<channel><title>C</title><item><title>I</title></item></channel>");
  EXPECT_EQ(root.title, "C");
  EXPECT_EQ(root.items.size(), 1u);
  // The title beside the channel does not belong to it and is not used; empty items still count.
  const ParsedFeed other = parse("<x><title>nicht</title><channel><item/><item/></channel></x>");
  EXPECT_EQ(other.title, "Unbenannter Feed");
  EXPECT_EQ(other.items.size(), 2u);
}

// The feed's own title and link are found in the same pass that counts the
// items, wherever they stand among them.
TEST(FeedFields, FirstTitleAndLinkAmongAndAfterTheItems) {
  // The self link comes first and serves as a stand-by. The relative link is unusable, and then
  // the ALTERNATE link replaces the stand-by. The last link has no rel, yet it comes too late
  // because an alternate was already found. For the title the first one simply wins.
  const ParsedFeed atom = parse(R"(<feed xmlns="http://www.w3.org/2005/Atom">
<entry><title>E</title></entry><link rel="self" href="https://example.org/feed"/><title>Erster</title>
<entry/><link href="/relativ"/><title>Zweiter</title><link rel="ALTERNATE" href="https://example.org/"/>
<link href="https://example.org/spaet"/></feed>)");
  EXPECT_EQ(atom.title, "Erster");
  EXPECT_EQ(atom.site_url, "https://example.org/");
  EXPECT_EQ(atom.items.size(), 2u);

  // In RSS the first link child decides, with no ranking by rel, and the address is its trimmed
  // text.
  const ParsedFeed rss = parse(R"(<rss><channel><item/><link> https://example.org/ </link><item/>
<title>Erster</title><link>https://example.org/zweiter</link><title>Zweiter</title><item/></channel></rss>)");
  EXPECT_EQ(rss.title, "Erster");
  EXPECT_EQ(rss.site_url, "https://example.org/");
  EXPECT_EQ(rss.items.size(), 3u);
}

TEST(Atom, FeedAndEntries) {
  const ParsedFeed feed = parse(R"(<feed xmlns="http://www.w3.org/2005/Atom">
<title type="html">A &amp;amp; B</title>
<link rel="self" href="https://example.org/feed"/><link href="https://example.org/"/>
<entry><title>Eins</title><id>urn:e1</id><published></published><updated>2024-05-01T00:00:00Z</updated>
  <link rel="alternate" href="https://example.org/1"/>
  <content type="html">&lt;p&gt;A&lt;/p&gt;&lt;p&gt;B&lt;/p&gt;</content><summary>nicht</summary></entry>
<entry><updated>2024-05-01T12:00:00+02:00</updated>
  <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Eins</p><p>Zwei</p>
<p>Drei</p></div></content></entry>
<entry><summary>Nur &lt;b&gt;Zusammenfassung&lt;/b&gt;</summary><link rel="edit" href="https://example.org/e"/></entry>
<x:entry xmlns:x="urn:other"><title>auch</title><entry><title>nicht</title></entry></x:entry>
</feed>)");
  EXPECT_EQ(feed.title, "A & B");
  EXPECT_EQ(feed.site_url, "https://example.org/");
  ASSERT_EQ(feed.items.size(), 4u);
  EXPECT_EQ(feed.items[0].published, "");
  EXPECT_EQ(feed.items[0].link, "https://example.org/1");
  EXPECT_EQ(feed.items[0].content, "A\n\nB");
  EXPECT_EQ(feed.items[0].key, detail::article_key(FEED, "urn:e1"));
  EXPECT_EQ(feed.items[1].published, "2024-05-01T10:00:00Z");
  EXPECT_EQ(feed.items[1].content, "EinsZwei Drei");  // namespaced markup adds no breaks
  EXPECT_EQ(feed.items[1].title, "Ohne Titel");
  EXPECT_EQ(feed.items[1].key, detail::article_key(FEED, "Ohne Titel\n2024-05-01T10:00:00Z"));
  EXPECT_EQ(feed.items[2].content, "Nur Zusammenfassung");
  EXPECT_EQ(feed.items[2].link, "https://example.org/e");
  EXPECT_EQ(feed.items[3].title, "auch");
}

TEST(Keys, BelongToTheSubscriptionAndFollowTheIdentifier) {
  const std::string v1 = "<rss><channel><item><guid>g</guid><title>Alt</title></item></channel></rss>";
  const std::string v2 = "<rss><channel><item><guid>g</guid><title>Neu</title><description>x</description>"
                         "</item></channel></rss>";
  const std::string key = parse_feed(v1, FEED, "").items.at(0).key;
  EXPECT_EQ(parse_feed(v2, FEED, "").items.at(0).key, key);
  EXPECT_NE(parse_feed(v1, "https://example.org/other", "").items.at(0).key, key);
}

}  // namespace
}  // namespace quarrowind
