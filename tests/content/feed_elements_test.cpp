// Child selection by local name, element text with written-back markup,
// Atom links, titles and item keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/feed_reading.h"
#include "xml/xml_guard.h"

namespace quarrowind::detail {
namespace {

XmlDocument parse(const std::string& xml) { return xml_root(xml, "Der Feed"); }

// The order of the names outranks the order in the document: asking for pubdate first picks the
// empty pubDate although dc:date stands before it. Prefixes and letter case do not matter, and
// among equal names the earlier child wins, so PUBDATE is not chosen.
TEST(FirstChild, NameOrderDecidesAndEmptyElementsStillWin) {
  const XmlDocument document = parse(
      "<item xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:date>2024-01-01</dc:date><pubDate/>"
      "<PUBDATE>x</PUBDATE></item>");
  const XmlElement item = document.root();
  // Copied into a vector so that the expected element can be given by position; comparing text
  // would not tell an empty match from a missing one as clearly.
  const std::vector<XmlElement> children(item.children().begin(), item.children().end());
  const XmlElement chosen = first_child(item, {"pubdate", "date"});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen, children[1]);
  EXPECT_EQ(first_child(item, {"date", "pubdate"}), children[0]);
  EXPECT_FALSE(first_child(item, {"guid"}));
  // An empty element handle is allowed as the parent and simply has no match, so lookups can be
  // chained without a check between them.
  EXPECT_FALSE(first_child(XmlElement(), {"date"}));
}

TEST(IsNamed, NonAsciiNamesFoldLikeTheGuardsRule) {
  // KELVIN SIGN folds to "k" in the local-name rule.
  const XmlDocument document = parse("<\u212Aey/>");
  EXPECT_TRUE(is_named(document.root(), "key"));
  // The whole name has to agree; a name that merely starts with the wanted one is no match.
  EXPECT_FALSE(is_named(parse("<keys/>").root(), "key"));
}

struct TextCase {
  const char* xml;
  const char* expected;
};

class ElementText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ElementText, WritesChildrenBackAsMarkup) {
  const XmlDocument document = parse(GetParam().xml);
  EXPECT_EQ(element_text(document.root()), GetParam().expected);
}

// The result is HTML source for a later step. In the fourth case the text before the first child
// is "A <" and stays so, which gives "A <<p", while "D >" after the child is escaped back to &gt;.
// Prefix numbers restart for each written child: q:c is declared as ns0 again and does not carry
// the unused urn:r. The xml prefix is predefined in XML, so xml:lang needs no declaration.
// Comments and processing instructions vanish, but the text around them stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementText,
    ::testing::Values(
        // Leading text stays as delivered: escaped HTML becomes HTML source.
        TextCase{"<d>&lt;p&gt;a &amp;amp; b&lt;/p&gt;</d>", "<p>a &amp; b</p>"},
        TextCase{"<d><![CDATA[<b>x</b>]]></d>", "<b>x</b>"},
        TextCase{"<d/>", ""},
        // Inside and after children everything is escaped again.
        TextCase{"<d>A &lt;<p class='x&quot;y'>B &amp; C</p> D &gt;<br/>E</d>",
                 "A <<p class=\"x&quot;y\">B &amp; C</p> D &gt;<br />E"},
        TextCase{"<d><a t='&#9;&#10;&#13;&lt;&amp;'/></d>", "<a t=\"&#9;&#10;&#13;&lt;&amp;\" />"},
        TextCase{"<d><p><!-- weg -->x<?pi y?></p></d>", "<p>x</p>"},
        // Namespaced markup gets prefixes declared on each written child.
        TextCase{"<d><div xmlns='http://www.w3.org/1999/xhtml'><p>x</p></div></d>",
                 "<html:div xmlns:html=\"http://www.w3.org/1999/xhtml\"><html:p>x</html:p></html:div>"},
        TextCase{"<d xmlns:q='urn:q' xmlns:r='urn:r'><q:a r:b='1'>t</q:a><q:c/></d>",
                 "<ns0:a xmlns:ns0=\"urn:q\" xmlns:ns1=\"urn:r\" ns1:b=\"1\">t</ns0:a>"
                 "<ns0:c xmlns:ns0=\"urn:q\" />"},
        TextCase{"<d><p xml:lang='de'>x</p></d>", "<p xml:lang=\"de\">x</p>"}));

struct LinkCase {
  const char* links;
  const char* expected;
};

class AtomLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AtomLink, PrefersTheFirstUsableAlternate) {
  // The wrapper declares the x prefix so that a case can use x:link or x:href and still be
  // well-formed.
  const XmlDocument document = parse(std::string("<entry xmlns:x='urn:x'>") + GetParam().links + "</entry>");
  EXPECT_EQ(atom_link(document.root()), GetParam().expected);
}

// A usable alternate beats an earlier link of another kind; without one, the first usable link is
// taken. Relative and ftp addresses are unusable and are passed over, so the related link wins
// after /relative. The prefix of the element is ignored, but a prefixed href is a different
// attribute and does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomLink,
    ::testing::Values(
        LinkCase{"<link href='https://a.org/1'/>", "https://a.org/1"},
        LinkCase{"<link rel='self' href='https://a.org/self'/><link rel='ALTERNATE' href='https://a.org/2'/>",
                 "https://a.org/2"},
        LinkCase{"<link rel='self' href='https://a.org/self'/><link rel='enclosure' href='https://a.org/e'/>",
                 "https://a.org/self"},
        LinkCase{"<link rel='' href='https://a.org/empty'/>", "https://a.org/empty"},
        LinkCase{"<link href='/relative'/><link rel='related' href='https://a.org/r'/>", "https://a.org/r"},
        LinkCase{"<link x:href='https://a.org/prefixed'/><link href='ftp://a.org/f'/>", ""},
        LinkCase{"<x:link href=' https://a.org/ns '/>", "https://a.org/ns"},
        LinkCase{"", ""}));

TEST(SafeTitle, PlainTextBoundedOrFallback) {
  EXPECT_EQ(safe_title("<b>Fett</b> &amp; mehr", "F"), "Fett & mehr");
  EXPECT_EQ(safe_title("<p>Eins</p><p>Zwei</p>", "F"), "Eins\n\nZwei");
  // Markup that leaves no text behind counts as an empty title, so the fallback is used.
  EXPECT_EQ(safe_title(" <img src='x'> ", "Ohne Titel"), "Ohne Titel");
  std::string long_title;
  for (int i = 0; i < 1500; ++i) long_title += "\u00E4";  // two bytes each
  // The leading x shifts the two-byte characters to odd offsets, so a cut at 2000 bytes would
  // split one. After x and 999 characters the size is 1 + 1998 = 1999, and the next character
  // would reach 2001.
  const std::string cut = safe_title("x" + long_title, "F");
  EXPECT_EQ(cut.size(), 1999u);
  EXPECT_EQ(cut.substr(0, 3), "x\u00E4");
}

// The digests are written out because other tests build their expected keys with article_key
// itself and would not notice a change in the separator, the order or the hash. An empty identity
// still yields a key.
TEST(ArticleKey, Sha256OfAddressLineFeedIdentity) {
  EXPECT_EQ(article_key("https://example.org/feed", "urn:1"),
            "1f5d133c304a09ced963c2fd9b80bd4c5dd5b552be4b7c9e867fc9018aa502f4");
  EXPECT_EQ(article_key("https://example.org/feed", ""),
            "a4d0e07f7b4d879b1dd7430ecd3c09797c8195363cecf1040ac97ad6eebdb58a");
  EXPECT_EQ(article_key("https://example.org/feed", "\u00C4"),
            "6e0c4602c7f6cbcf79dc59b9194e2dd168700e9b9af8eee0ae78fce1e348f20e");
}

// Each step is used when the ones before it are empty. Title and date are joined by a line feed
// that stays even without a date, so an untitled, undated item has the identity "Ohne Titel" plus
// line feed.
TEST(MakeItem, IdentityIsIdThenLinkThenTitleAndDate) {
  const std::string feed = "https://example.org/feed";
  EXPECT_EQ(make_item(feed, "urn:1", "T", "https://a.org/", "", "").key, article_key(feed, "urn:1"));
  EXPECT_EQ(make_item(feed, "", "T", "https://a.org/", "", "").key, article_key(feed, "https://a.org/"));
  EXPECT_EQ(make_item(feed, "", "T", "", "2024-05-01T00:00:00Z", "").key,
            article_key(feed, "T\n2024-05-01T00:00:00Z"));
  EXPECT_EQ(make_item(feed, "", "Ohne Titel", "", "", "").key, article_key(feed, "Ohne Titel\n"));
}

}  // namespace
}  // namespace quarrowind::detail
