/*
 * Pins down which documents xml_root accepts, what tree it builds from them and which sentence it
 * refuses the others with. Refusal cases go through refusal(), which turns a thrown InputError
 * into its sentence, so one table can mix refused rows with accepted ones, expected as an empty
 * string. Tree cases copy attributes and children into vectors and compare those. utf16()
 * re-encodes UTF-8 literals, so the same text can reach the reader in either byte order, with or
 * without a mark.
 */
#include "xml/xml_guard.h"

#include <gtest/gtest.h>

#include "base/constants.h"
#include "base/errors.h"
#include "base/unicode.h"
#include "testing/error_sentence.h"

namespace quarrowind {
namespace {

// These three sentences carry the default label of refusal(); a test with another label has to
// spell its sentences out.
const std::string TOO_LARGE = "Der Feed ist zu groß.";
const std::string DECLARATIONS = "Der Feed enthält nicht erlaubte XML Deklarationen.";
const std::string INVALID = "Der Feed ist kein gültiges XML.";

// The InputError sentence of xml_root, or "" when the document parsed.
std::string refusal(std::string_view data, std::string_view label = "Der Feed") {
  return testing::sentence_of<InputError>([&] { xml_root(data, label); });
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The attributes as qualified name ("{uri}local" or plain) and value.
Attributes attributes_of(XmlElement element) {
  Attributes out;
  for (const XmlAttribute attribute : element.attributes()) {
    // Both halves end up as strings of their own, so the result can be compared with plain
    // literals.
    out.emplace_back(attribute.name().qualified(), std::string(attribute.value()));
  }
  return out;
}

// Copies the child range into a vector, so that a test can assert the count first and then index.
std::vector<XmlElement> children_of(XmlElement element) {
  return std::vector<XmlElement>(element.children().begin(), element.children().end());
}

// UTF-16 bytes of UTF-8 text, little or big endian, with or without BOM.
std::string utf16(std::string_view utf8, bool little_endian, bool bom) {
  std::string out;
  // Appends one 16-bit unit in the chosen byte order: U+20AC becomes AC 20 in little endian and 20
  // AC in big endian.
  auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little_endian ? lo : hi;
    out += little_endian ? hi : lo;
  };
  // The mark goes through the same lambda as the text, so it comes out as FF FE or FE FF to match
  // the byte order.
  if (bom) unit(0xFEFF);
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // decode has to move pos forward, since nothing else in the loop does.
    const char32_t cp = unicode::decode(utf8, pos);
    // Code points above U+FFFF need a surrogate pair. U+1F642 leaves 0xF642 after the subtraction;
    // its upper bits 0x3D give D83D and its lower ten bits 0x242 give DE42.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

TEST(XmlRoot, BuildsTheTreeWithQualifiedNamesTextAndTails) {
  const XmlDocument document = xml_root(
      "<?xml version='1.0'?>\n<?style sheet?><root xmlns='urn:a' xmlns:d='urn:d' plain='p'>lead"
      "<d:item d:x='1' y='2' xml:lang='de'>a<!-- gone -->b<![CDATA[<c>]]>&amp;&#233;&#x20AC;<?pi x?>"
      "<child/>tail<!-- x -->s</d:item>after<none xmlns=''/></root>\n<!-- trailing -->",
      "Der Feed");
  const XmlElement root = document.root();
  EXPECT_EQ(root.name().qualified(), "{urn:a}root");
  ASSERT_EQ(root.attributes().size(), 1u);  // namespace declarations are not attributes
  EXPECT_EQ(attributes_of(root)[0], (std::pair<std::string, std::string>("plain", "p")));
  EXPECT_EQ(root.text(), "lead");
  // The newline and the comment after the root's end tag do not count as its tail.
  EXPECT_EQ(root.tail(), "");
  const std::vector<XmlElement> children = children_of(root);
  // An ASSERT rather than an EXPECT, because the indexing below needs both children to be there.
  ASSERT_EQ(children.size(), 2u);

  const XmlElement item = children[0];
  EXPECT_EQ(item.name().qualified(), "{urn:d}item");
  // The unprefixed y stays without a namespace, since a default namespace applies to elements
  // only. The xml prefix is bound without any declaration.
  const Attributes attributes = {
      {"{urn:d}x", "1"}, {"y", "2"}, {"{http://www.w3.org/XML/1998/namespace}lang", "de"}};
  EXPECT_EQ(attributes_of(item), attributes);
  // The dropped comment and processing instruction do not split the text: a, b, the CDATA content
  // <c>, the ampersand and the two numeric references (U+00E9 and U+20AC) join into one run, which
  // ends at the first child.
  EXPECT_EQ(item.text(), "ab<c>&\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(item.tail(), "after");
  const std::vector<XmlElement> grandchildren = children_of(item);
  ASSERT_EQ(grandchildren.size(), 1u);
  // The default namespace comes down from the root, although the direct parent is in urn:d.
  EXPECT_EQ(grandchildren[0].name().qualified(), "{urn:a}child");
  // The pieces on both sides of the comment, "tail" and "s", are joined.
  EXPECT_EQ(grandchildren[0].tail(), "tails");
  // An empty xmlns takes the default namespace away again, so the name has no {uri} part.
  EXPECT_EQ(children[1].name().qualified(), "none");
}

TEST(XmlRoot, AttributeValuesHaveReferencesReplacedAndKeepDocumentOrder) {
  // The names are out of alphabetical order on purpose of the check: a sorted result would fail.
  // The newline is written as &#10; because a literal one would be normalised to a space in an
  // attribute value.
  const XmlDocument document = xml_root("<r z='&lt;&#65;&quot;' a=\"x&apos;y\" m='1&#10;2'/>", "Der Feed");
  const Attributes expected = {{"z", "<A\""}, {"a", "x'y"}, {"m", "1\n2"}};
  EXPECT_EQ(attributes_of(document.root()), expected);
}

TEST(XmlRoot, RefusesWithTheSentenceOfTheFailedStep) {
  // The two tags take 7 bytes, so the padding brings the document to exactly MAX_FEED_BYTES, the
  // largest size that must still parse; one more byte is refused.
  const std::string large_valid = "<a>" + std::string(MAX_FEED_BYTES - 7, ' ') + "</a>";
  ASSERT_EQ(large_valid.size(), MAX_FEED_BYTES);
  const std::pair<std::string, std::string> cases[] = {
      {large_valid, ""},
      {large_valid + " ", TOO_LARGE},
      {std::string(MAX_FEED_BYTES + 1, '<'), TOO_LARGE},  // size comes before everything
      // Declarations anywhere in the raw bytes, in any letter case.
      {"<!DOCTYPE r><r/>", DECLARATIONS},
      {"<r><!-- <!doctype html> --></r>", DECLARATIONS},
      {"<r><![CDATA[<!DocType x>]]></r>", DECLARATIONS},
      {"<r a='&lt;!ENTITY' b='<!eNtItY'/>", DECLARATIONS},
      {"<r/><!-- <!ENTITY x 'y'> -->", DECLARATIONS},
      {"<r>&lt;!entity is fine written as a reference</r>", ""},
      {"<r>< !DOCTYPE spaced is not a declaration</r>", INVALID},
      // What the reader itself refuses.
      {"", INVALID},
      {"   ", INVALID},
      {"<r>", INVALID},
      {"<r></s>", INVALID},
      {"<r/><s/>", INVALID},
      {"<p:r/>", INVALID},                  // prefix without declaration
      {"<r>&nbsp;</r>", INVALID},           // undefined entity
      {"<r>\x01</r>", INVALID},             // character XML does not allow
      {"<r>&#1;</r>", INVALID},
      {"<r>\xff\xfe</r>", INVALID},         // not UTF-8
      {"<r xmlns:p='urn:a' p:a='1' xmlns:q='urn:a' q:a='2'/>", INVALID},  // same qualified attribute twice
  };
  for (const auto& [data, expected] : cases) {
    // Only the first 80 bytes are printed, or a failing size row would put the whole document into
    // the message.
    EXPECT_EQ(refusal(data), expected) << data.substr(0, 80);
  }
}

TEST(XmlRoot, SentencesStartWithTheCallersLabel) {
  EXPECT_EQ(refusal("<!doctype x><x/>", "Die OPML-Datei"), "Die OPML-Datei enthält nicht erlaubte XML Deklarationen.");
  EXPECT_EQ(refusal("<x>", "Die OPML-Datei"), "Die OPML-Datei ist kein gültiges XML.");
  EXPECT_EQ(refusal(std::string(MAX_FEED_BYTES + 1, ' '), "Die OPML-Datei"), "Die OPML-Datei ist zu groß.");
}

TEST(XmlRoot, ReadsTheEncodingsTheDocumentDeclaresOrStartsWith) {
  // The three characters take two, three and four bytes in UTF-8; the last one makes utf16() write
  // a surrogate pair.
  const std::string doc = "<?xml version='1.0' encoding='UTF-16'?><r>\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82</r>";
  const std::string plain = "<r>\xc3\xa4\xe2\x82\xac</r>";
  // The second column is the expected text in UTF-8, whatever encoding the input bytes use.
  const std::pair<std::string, std::string> cases[] = {
      {plain, "\xc3\xa4\xe2\x82\xac"},
      {"\xef\xbb\xbf" + plain, "\xc3\xa4\xe2\x82\xac"},  // UTF-8 byte-order mark
      {utf16(doc, true, true), "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82"},
      {utf16(doc, false, true), "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82"},
      {utf16(doc, true, false), "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82"},  // recognised by its first characters
      {utf16(plain, false, false), "\xc3\xa4\xe2\x82\xac"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe4\xff</r>", "\xc3\xa4\xc3\xbf"},
      {"<?xml version='1.0' encoding='us-ascii'?><r>plain</r>", "plain"},
      {"<?xml version='1.0' encoding='windows-1252'?><r>\x80\x93\xe4</r>", "\xe2\x82\xac\xe2\x80\x9c\xc3\xa4"},
      {"<?xml version='1.0' encoding='ISO-8859-15'?><r>\xa4\xbd</r>", "\xe2\x82\xac\xc5\x93"},
      {"<?xml version='1.0' encoding='KOI8-R'?><r>\xc1</r>", "\xd0\xb0"},
      {"<?xml version='1.0' encoding='latin1'?><r a='\xe9'>\xe4</r>", "\xc3\xa4"},
      {"<?xml version='1.0' encoding='utf8'?><r>\xc3\xa4</r>", "\xc3\xa4"},  // UTF-8 under another spelling
  };
  for (const auto& [data, text] : cases) {
    // Asking for the sentence first lets a refused row fail with its reason, instead of an
    // exception from the xml_root call below.
    std::string sentence = refusal(data);
    ASSERT_EQ(sentence, "") << data;
    EXPECT_EQ(xml_root(data, "Der Feed").root().text(), text) << data;
  }
}

TEST(XmlRoot, NonAsciiNamesInSingleByteSetsAreDecoded) {
  // Byte A4 is the euro sign in ISO-8859-15 but the currency sign in ISO-8859-1, so the value also
  // shows that the declared set was used.
  const XmlDocument document =
      xml_root("<?xml version='1.0' encoding='ISO-8859-15'?><\xe9l \xe4='\xa4'/>", "Der Feed");
  const XmlElement root = document.root();
  EXPECT_EQ(root.name().qualified(), "\xc3\xa9l");
  ASSERT_EQ(root.attributes().size(), 1u);
  EXPECT_EQ(root.attributes()[0].name().qualified(), "\xc3\xa4");
  EXPECT_EQ(root.attributes()[0].value(), "\xe2\x82\xac");
}

TEST(XmlRoot, RefusesUndefinedBytesMultiByteSetsAndUnknownNames) {
  // Read as ASCII, the markup of every row is well-formed, so the refusal comes from the declared
  // encoding or from a byte it does not define.
  const std::string cases[] = {
      "<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>",  // 0x81 is undefined in windows-1252
      "<?xml version='1.0' encoding='ISO-8859-7'?><r>\xff</r>",    // and 0xFF in ISO-8859-7
      "<?xml version='1.0' encoding='us-ascii'?><r>\xe4</r>",
      "<?xml version='1.0' encoding='Shift_JIS'?><r>a</r>",
      "<?xml version='1.0' encoding='EUC-JP'?><r>a</r>",
      "<?xml version='1.0' encoding='GB18030'?><r>a</r>",
      "<?xml version='1.0' encoding='Big5'?><r>a</r>",
      "<?xml version='1.0' encoding='UTF-7'?><r>a</r>",
      "<?xml version='1.0' encoding='ISO-2022-JP'?><r>a</r>",
      "<?xml version='1.0' encoding='UTF-32'?><r>a</r>",
      "<?xml version='1.0' encoding='no-such-charset'?><r>a</r>",
      "<?xml version='1.0' encoding='EBCDIC-US'?><r>a</r>",      // known, but not ASCII-compatible
      "<?xml version='1.0' encoding='UTF-16'?><r>a</r>",         // declares 16 bits, is 8 bits
  };
  for (const std::string& data : cases) EXPECT_EQ(refusal(data), INVALID) << data;
}

TEST(XmlRoot, Utf16DocumentsExpandOnlyInternalEntities) {
  // The raw check cannot see declarations in UTF-16; the reader handles them.
  const std::string internal =
      "<?xml version='1.0' encoding='UTF-16'?><!DOCTYPE r [<!ENTITY e 'inner'>]><r>&e;</r>";
  // In UTF-16 a zero byte sits beside each ASCII character, so the raw bytes never contain
  // "<!DOCTYPE" in one piece and the document reaches the reader.
  EXPECT_EQ(xml_root(utf16(internal, true, true), "Der Feed").root().text(), "inner");

  // Each row refers to something outside the document. The expected sentence is INVALID, not the
  // one about declarations, because the reader refuses them. In the last row naming an external
  // DTD is enough, without any entity being used.
  const std::string refused[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>",
      "<!DOCTYPE r SYSTEM 'http://example.com/r.dtd'><r>&undeclared;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file:///etc/passwd'> %p;]><r/>",
      "<!DOCTYPE r SYSTEM 'r.dtd'><r/>",
  };
  for (const std::string& doc : refused) EXPECT_EQ(refusal(utf16(doc, true, true)), INVALID) << doc;
}

TEST(XmlRoot, NestingIsBoundedByMaxXmlDepth) {
  // nested(2) gives <a><a></a></a>, so depth counts the root as level 1.
  auto nested = [](std::size_t depth) {
    std::string doc;
    for (std::size_t i = 0; i < depth; ++i) doc += "<a>";
    for (std::size_t i = 0; i < depth; ++i) doc += "</a>";
    return doc;
  };
  // The limit is inclusive: exactly MAX_XML_DEPTH open elements parse, one more does not.
  EXPECT_EQ(refusal(nested(MAX_XML_DEPTH)), "");
  EXPECT_EQ(refusal(nested(MAX_XML_DEPTH + 1)), INVALID);
  std::string flat_deep;
  for (std::size_t i = 0; i < MAX_XML_DEPTH; ++i) flat_deep += "<a>";
  // The b stands at level MAX_XML_DEPTH + 1, so an element without content counts towards the
  // depth like any other.
  flat_deep += "<b/>";  // an empty element one level too deep
  for (std::size_t i = 0; i < MAX_XML_DEPTH; ++i) flat_deep += "</a>";
  EXPECT_EQ(refusal(flat_deep), INVALID);
  // A document of the largest size nested as deep as it can be is refused, not a crash.
  std::string huge;
  while (huge.size() + 3 <= MAX_FEED_BYTES) huge += "<a>";
  // The loop stops within MAX_FEED_BYTES, so the size check lets the document through and the
  // sentence is INVALID, not TOO_LARGE.
  EXPECT_EQ(refusal(huge), INVALID);
}

TEST(XmlRoot, ManySiblingsAndLongTextsStayIntact) {
  std::string doc = "<r>";
  // This comes to about 1.35 million bytes, which has to stay within MAX_FEED_BYTES for the
  // document to parse. Each child has its own number, a text and a comma as tail.
  for (int i = 0; i < 20000; ++i) doc += "<i n='" + std::to_string(i) + "'>" + std::string(50, 'x') + "</i>,";
  doc += "</r>";
  const XmlDocument document = xml_root(doc, "Der Feed");
  const std::vector<XmlElement> children = children_of(document.root());
  ASSERT_EQ(children.size(), 20000u);
  // The attribute repeats the child's index, so a lost or reordered sibling would show here.
  EXPECT_EQ(children[12345].attributes()[0].value(), "12345");
  EXPECT_EQ(children[12345].text(), std::string(50, 'x'));
  EXPECT_EQ(children[19999].tail(), ",");
}

}  // namespace
}  // namespace quarrowind
