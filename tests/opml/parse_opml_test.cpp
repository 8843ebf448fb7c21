/*
 * Feeds small OPML documents to parse_opml and compares the subscriptions that come back, or the
 * one sentence of the InputError when a document is refused. Most tests wrap their outlines with
 * opml() and build the expected values with record(). Together they pin which outlines are feeds
 * and which are folders, how repeated addresses are merged, how labels are chosen and cut, and
 * where the size and depth limits lie.
 */
#include "opml/parse_opml.h"

#include <gtest/gtest.h>

#include "base/constants.h"
#include "base/errors.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

// Puts outlines into a complete document. Tests about the root, the body or the encoding write the
// whole document themselves.
std::string opml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>Abos</title></head><body>" +
         std::string(body) + "</body></opml>";
}

// The sentence of the refusal, or an empty string when the document is accepted.
std::string refusal(std::string_view data) {
  return testing::sentence_of<InputError>([&] { parse_opml(data); });
}

Subscription record(std::string url, std::string title, std::string site_url, std::vector<std::string> folders) {
  return Subscription{std::move(url), std::move(title), std::move(site_url), std::move(folders)};
}

TEST(ParseOpml, ReadsFeedsWithTheirFolderPathsInDocumentOrder) {
  const auto records = parse_opml(opml(R"x(
    <outline text="Oben" xmlUrl="http://a.example/feed" htmlUrl="http://a.example/"/>
    <outline text="Tech">
      <outline title="B" xmlUrl="https://b.example/rss"/>
      <outline text="Work-inner">
        <outline text="C" xmlUrl="http://c.example/atom"/>
      </outline>
      <outline title="B again" xmlUrl="https://b.example/rss"/>
    </outline>
    <outline text="Work">
      <outline text="Tech">
        <outline text="B" xmlUrl="https://b.example/rss"/>
        <outline text="A" xmlUrl="http://a.example/feed"/>
      </outline>
    </outline>)x"));
  // One record per address, in the order of first appearance. The first outline gives the title,
  // so "B again" is lost, and later ones add their folder path unless it is already there. Being
  // at the top level adds no path, which leaves a.example with "Work / Tech" alone.
  const std::vector<Subscription> expected = {
      record("http://a.example/feed", "Oben", "http://a.example/", {"Work / Tech"}),
      record("https://b.example/rss", "B", "", {"Tech", "Work / Tech"}),
      record("http://c.example/atom", "C", "", {"Tech / Work-inner"}),
  };
  EXPECT_EQ(records, expected);
}

// Names that differ only in case count as the same attribute, though XML keeps them apart, and the
// last one written is used: "second" wins over "first".
TEST(ParseOpml, MatchesAttributeNamesInAnyCaseAndTheLaterDuplicateWins) {
  const auto records = parse_opml(opml(R"x(
    <outline TEXT="one" XMLURL="http://one.example/"/>
    <outline Title="two" xmlurl="http://two.example/" HTMLURL="http://site.example/"/>
    <outline text="three" xmlUrl="http://ignored.example/" XmlUrl="http://three.example/"
             title="first" TITLE="second"/>
    <outline xmlns:x="urn:x" x:xmlUrl="http://prefixed.example/" text="prefixed only">
      <outline text="inner" xmlUrl="http://inner.example/"/>
    </outline>)x"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].title, "one");
  EXPECT_EQ(records[1].title, "two");
  EXPECT_EQ(records[1].site_url, "http://site.example/");
  EXPECT_EQ(records[2].url, "http://three.example/");
  EXPECT_EQ(records[2].title, "second");
  // A prefixed xmlUrl is not the feed address: the outline is a folder.
  EXPECT_EQ(records[3], record("http://inner.example/", "inner", "", {"prefixed only"}));
}

// An empty title falls back to the text, but a title of blanks does not: it counts as given, is
// trimmed to nothing, and the host name takes its place. The host appears in lower case without
// port or brackets. A folder left without a label adds no level to the path of its feeds.
TEST(ParseOpml, LabelsComeFromTitleThenTextElseTheHostName) {
  const auto records = parse_opml(opml(R"x(
    <outline title="" text="From text" xmlUrl="http://a.example/"/>
    <outline title="  " text="ignored" xmlUrl="http://B.Example:8080/x"/>
    <outline xmlUrl="http://[2001:db8::1]/feed"/>
    <outline title="  Padded &#10; " xmlUrl="http://d.example/"/>
    <outline title="   " text="no level">
      <outline text="E" xmlUrl="http://e.example/"/>
    </outline>
    <outline>
      <outline text="F" xmlUrl="http://f.example/"/>
    </outline>)x"));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].title, "From text");
  EXPECT_EQ(records[1].title, "b.example");
  EXPECT_EQ(records[2].title, "2001:db8::1");
  EXPECT_EQ(records[3].title, "Padded");
  EXPECT_EQ(records[4].folders, std::vector<std::string>{});
  EXPECT_EQ(records[5].folders, std::vector<std::string>{});
}

// The title is settled by the first outline even when it is just the host name, so "Named later"
// does not replace it. The site address stays open until an outline brings one, after which
// other.example comes too late. A site that is not a web address is dropped while its feed is
// kept.
TEST(ParseOpml, TheFirstOutlineDecidesTheTitleAndALaterOneMayAddTheSite) {
  const auto records = parse_opml(opml(R"x(
    <outline xmlUrl="http://a.example/feed"/>
    <outline text="Named later" xmlUrl="http://a.example/feed" htmlUrl="http://a.example/"/>
    <outline text="Replacement" xmlUrl="http://a.example/feed" htmlUrl="http://other.example/"/>
    <outline text="Bad site" xmlUrl="http://b.example/feed" htmlUrl="javascript:alert(1)"/>)x"));
  const std::vector<Subscription> expected = {
      record("http://a.example/feed", "a.example", "http://a.example/", {}),
      record("http://b.example/feed", "Bad site", "", {}),
  };
  EXPECT_EQ(records, expected);
}

// The <group> element is skipped with all it contains. The outline element itself is recognised in
// any case and any namespace, unlike the prefixed xmlUrl attribute above.
TEST(ParseOpml, FeedOutlinesHideTheirChildrenAndOtherElementsAreSkipped) {
  const auto records = parse_opml(opml(R"x(
    <outline text="Feed" xmlUrl="http://a.example/">
      <outline text="hidden" xmlUrl="http://hidden.example/"/>
    </outline>
    <group><outline text="also hidden" xmlUrl="http://hidden2.example/"/></group>
    <x:outline xmlns:x="urn:other" text="Other namespace" xmlUrl="http://ns.example/"/>
    <OUTLINE text="Capitals" xmlUrl="http://caps.example/"/>)x"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].url, "http://a.example/");
  EXPECT_EQ(records[1].url, "http://ns.example/");
  EXPECT_EQ(records[2].url, "http://caps.example/");
}

// A relative address, other schemes, a user name, the ports 0 and 65536 just outside the valid
// range, and missing slashes. Each outline is then treated as a folder, so its child is read,
// whereas a real feed outline would hide it.
TEST(ParseOpml, UnusableAddressesMakeFolderOutlines) {
  const std::string bad[] = {"feed.xml", "feed://x.example/", "ftp://x.example/", "http://user@x.example/",
                             "http://x.example:0/", "http://x.example:65536/", "http:x.example"};
  for (const std::string& address : bad) {
    const auto records = parse_opml(opml("<outline text=\"Bad\" xmlUrl=\"" + address +
                                         "\"><outline text=\"In\" xmlUrl=\"http://in.example/\"/></outline>"));
    const std::vector<Subscription> expected = {record("http://in.example/", "In", "", {"Bad"})};
    EXPECT_EQ(records, expected) << address;
  }
}

// A and C are equal once the blanks and the tab are trimmed, and merge under the title A. B
// differs in the case of the host and stays a separate feed.
TEST(ParseOpml, AddressesAreTrimmedAndOtherwiseCompareAsWritten) {
  const auto records = parse_opml(opml(R"x(
    <outline text="A" xmlUrl="  http://Example.com/feed&#9;"/>
    <outline text="B" xmlUrl="http://example.com/feed"/>
    <outline text="C" xmlUrl="http://Example.com/feed"/>)x"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].url, "http://Example.com/feed");
  EXPECT_EQ(records[0].title, "A");
  EXPECT_EQ(records[1].url, "http://example.com/feed");
}

TEST(ParseOpml, LabelsAreCutAtOneThousandBytesOnACharacterBoundary) {
  // One byte plus 600 characters of two bytes each. A cut at 1000 would split a character, since 1
  // + 2 * 499 is 999 and the next one needs bytes 1000 and 1001.
  std::string umlauts = "a";
  for (int i = 0; i < 600; ++i) umlauts += "\xc3\xa4";
  // The cut after 1000 bytes leaves a blank at the end, and 999 bytes remain. The label is
  // therefore trimmed after the cut, too.
  const std::string spaced = std::string(999, 'x') + " tail";
  const auto records = parse_opml(opml("<outline text=\"" + umlauts + "\" xmlUrl=\"http://a.example/\"/>" +
                                       "<outline text=\"" + spaced + "\"><outline text=\"" + umlauts +
                                       "\" xmlUrl=\"http://b.example/\"/></outline>"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].title.size(), 999u);
  EXPECT_EQ(records[0].title, umlauts.substr(0, 999));
  EXPECT_EQ(records[1].folders, std::vector<std::string>{std::string(999, 'x')});
}

// Folders L1, L2 and so on, each inside the one before, with the given text inside the last.
std::string nested_folders(int levels, std::string_view innermost) {
  std::string body;
  for (int i = 1; i <= levels; ++i) body += "<outline text=\"L" + std::to_string(i) + "\">";
  body += innermost;
  for (int i = 1; i <= levels; ++i) body += "</outline>";
  return body;
}

TEST(ParseOpml, FoldersNestSixtyFourDeepAndNoDeeper) {
  const auto records = parse_opml(opml(nested_folders(64, "<outline text=\"Deep\" xmlUrl=\"http://deep.example/\"/>")));
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].folders.size(), 1u);
  EXPECT_TRUE(records[0].folders[0].starts_with("L1 / L2 / "));
  EXPECT_TRUE(records[0].folders[0].ends_with(" / L63 / L64"));

  const std::string too_deep = "Die OPML Ordner sind zu tief verschachtelt.";
  // A folder at level 65 fails the whole document, even empty and after good feeds.
  EXPECT_EQ(refusal(opml("<outline text=\"Ok\" xmlUrl=\"http://ok.example/\"/>" + nested_folders(65, ""))), too_deep);
  // An outline without a label adds nothing to the path but still counts as level 65.
  EXPECT_EQ(refusal(opml(nested_folders(64, "<outline text=\"\"/>"))), too_deep);
  // An outline with a bad address is a folder too.
  EXPECT_EQ(refusal(opml(nested_folders(64, "<outline text=\"x\" xmlUrl=\"ftp://x.example/\"/>"))), too_deep);
}

TEST(ParseOpml, RefusesWithOneSentencePerFailure) {
  const std::string largest = opml("<outline text=\"A\" xmlUrl=\"http://a.example/\"/>");
  // Line breaks after the root element are valid XML, so the padding brings the document to the
  // exact limit without changing its content.
  const std::string exactly = largest + std::string(MAX_OPML_BYTES - largest.size(), '\n');
  // The size is checked before the XML: the run of 'x' is not XML either, but is reported as too
  // large. Declarations are found by their text in any case, even inside a comment. The body must
  // be a direct child of the root, so one inside the head does not count. A missing body and a
  // body without usable addresses give different sentences.
  const std::pair<std::string, std::string> cases[] = {
      {exactly, ""},
      {exactly + "\n", "Die OPML-Datei ist größer als 2 MB."},
      {std::string(MAX_FEED_BYTES + 1, 'x'), "Die OPML-Datei ist größer als 2 MB."},
      {"<opml><body>", "Die OPML-Datei ist kein gültiges XML."},
      {"not xml at all", "Die OPML-Datei ist kein gültiges XML."},
      {"<!DOCTYPE opml><opml/>", "Die OPML-Datei enthält nicht erlaubte XML Deklarationen."},
      {opml("<!-- <!EnTiTy x 'y'> -->"), "Die OPML-Datei enthält nicht erlaubte XML Deklarationen."},
      {"<?xml version='1.0' encoding='Shift_JIS'?><opml/>", "Die OPML-Datei ist kein gültiges XML."},
      {"<rss><body><outline xmlUrl='http://a.example/'/></body></rss>", "Die Datei ist kein OPML-Export."},
      {"<opml><head/></opml>", "Die OPML-Datei enthält keine Abos."},
      {"<opml><head><body><outline xmlUrl='http://a.example/'/></body></head></opml>",
       "Die OPML-Datei enthält keine Abos."},
      {opml(""), "Die OPML-Datei enthält keine gültigen Feedadressen."},
      {opml("<outline text='x' xmlUrl='feed://a.example/'/><outline text='y'/>"),
       "Die OPML-Datei enthält keine gültigen Feedadressen."},
  };
  // The beginning of the document is enough to tell the cases apart, and some are megabytes long.
  for (const auto& [data, expected] : cases) EXPECT_EQ(refusal(data), expected) << data.substr(0, 100);
}

// The second body holds a feed that would be valid, so a single record shows that it was not read.
TEST(ParseOpml, AcceptsAnyCaseOrNamespaceForRootAndBodyAndWalksOnlyTheFirstBody) {
  const auto caps = parse_opml("<OPML><BODY><outline xmlUrl='http://a.example/'/></BODY>"
                               "<body><outline xmlUrl='http://b.example/'/></body></OPML>");
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].url, "http://a.example/");
  const auto spaced = parse_opml("<o:opml xmlns:o='urn:some'><o:body><outline xmlUrl='http://a.example/'/></o:body></o:opml>");
  EXPECT_EQ(spaced.size(), 1u);
}

// The input bytes are Latin-1 and the results UTF-8. The literal is split after \xfc because the
// "c" that follows is a hex digit and would be read as part of the escape.
TEST(ParseOpml, ReadsLegacyEncodings) {
  const auto records = parse_opml(
      "<?xml version='1.0' encoding='ISO-8859-1'?><opml><body><outline text='B\xfc" "cher'>"
      "<outline text='Caf\xe9' xmlUrl='http://cafe.example/'/></outline></body></opml>");
  const std::vector<Subscription> expected = {record("http://cafe.example/", "Caf\xc3\xa9", "", {"B\xc3\xbc" "cher"})};
  EXPECT_EQ(records, expected);
}

}  // namespace
}  // namespace quarrowind
