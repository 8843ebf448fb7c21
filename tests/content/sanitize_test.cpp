/*
 * Checks the way from HTML to the plain text of an article. sanitize_html runs the tokenizer into
 * a TextExtractor, which drops blocked elements and writes line feeds for breaks; normalisation
 * then folds blanks and lines, and the delivery notice is removed. Most tests compare whole
 * results from tables, while two compare the production code with a plainer way to the same
 * result. The last tests drive the extractor directly to see its depth counter and its raw text
 * before normalisation.
 */
#include "content/sanitize.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/text.h"
#include "base/unicode.h"
#include "content/html_tag_sets.h"
#include "content/sanitize_text_extractor.h"

namespace quarrowind {
namespace {

// Used for sanitize_html as well as for normalize_plain_text, so `input` is HTML in some tables
// and plain text in others.
struct TextCase {
  std::string input;
  std::string expected;
};

void expect_sanitized(std::span<const TextCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(sanitize_html(c.input), c.expected) << c.input;
}

// A single line feed from a <br> is folded into a space, and two in a row make a paragraph break.
// The self-closing forms differ: <hr> separates paragraphs, <hr/> gives a space, and <p/> gives
// nothing. Breaks at the start or end of the text, as from a stray </p>, are trimmed away.
TEST(SanitizeHtml, ParagraphsAndLineBreaks) {
  const TextCase cases[] = {
      {"", ""},
      {"   \n ", ""},
      {"<p>Eins</p><p>Zwei</p>", "Eins\n\nZwei"},
      {"Eins<br>Zwei", "Eins Zwei"},
      {"Eins<br><br>Zwei", "Eins\n\nZwei"},
      {"Eins<br/>Zwei", "Eins Zwei"},
      {"Eins<br/><br/>Zwei", "Eins\n\nZwei"},
      {"Eins</br>Zwei", "EinsZwei"},
      {"A<hr>B", "A\n\nB"},
      {"A<hr/>B", "A B"},
      {"A<p/>B", "AB"},
      {"A<div/>B", "AB"},
      {"<P>Eins</P><DIV>Zwei</DIV>", "Eins\n\nZwei"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "a\n\nb"},
      {"<h1>Titel</h1>Text <b>fett</b> und <a href='x'>Link</a>.", "Titel\n\nText fett und Link."},
      {"<p></p><p> </p>x<div></div>", "x"},
      {"<pre>a\n  b</pre>", "a b"},
      {"Zeile eins\nZeile zwei\n\nNeu", "Zeile eins Zeile zwei\n\nNeu"},
      {"</p>Ohne Anfang", "Ohne Anfang"},
  };
  expect_sanitized(cases);
}

// The start of an item writes one line feed and the bullet, and its end writes the paragraph
// break. Without </li> the single line feed is folded, so the items end up on one line.
TEST(SanitizeHtml, ListItemsGetBullets) {
  const TextCase cases[] = {
      {"<ul><li>A</li><li>B</li></ul>", "\u2022 A\n\n\u2022 B"},
      {"<ul><li>A<li>B</ul>", "\u2022 A \u2022 B"},
      {"<ul><li></li></ul>", "\u2022"},
      {"Vorher<ol><li>Eins</li></ol>Nachher", "Vorher\n\n\u2022 Eins\n\nNachher"},
  };
  expect_sanitized(cases);
}

// The first script ends at the "</script>" inside its string, which is why "')" is left over as
// text. An iframe that is never closed hides everything to the end, and a stray </form> does not
// push the depth below zero. The input and source tags open no blocked region, or the text after
// the form and the picture would vanish.
TEST(SanitizeHtml, DropsBlockedContentAndAttributes) {
  const TextCase cases[] = {
      {"<p>Eins</p><script>document.write('</p><p>X</script>')</script><p>Zwei</p>", "Eins\n\n')\n\nZwei"},
      {"<p>Eins</p><script>if (a<b) document.write('<\\/p><p>X')</script><p>Zwei</p>", "Eins\n\nZwei"},
      {"<style>p { color: red }</style>Text", "Text"},
      {"<object><embed src=x></embed>Innen</object>Danach", "Danach"},
      {"Vor<iframe src=x>Nach<p>mehr</p>", "Vor"},
      {"<img alt=\"Bild\" title=\"Titel\" src=\"http://x/\">Text", "Text"},
      {"<form><input value=x><label>Name</label><button>Senden</button></form>Rest", "Rest"},
      {"<svg><script></script>x</svg>y", "y"},
      {"<video><audio></video>x</audio>y", "y"},  // nesting by count, not by name
      {"</form>x", "x"},
      {"<iframe/>x", "x"},
      {"<SCRIPT>alert(1)</SCRIPT>ok", "ok"},
      {"<noscript><p>Bitte JavaScript</p></noscript>ok", "ok"},
      {"<template><p>t</p></template><picture><source>p</picture>ok", "ok"},
      {"<canvas>c</canvas><div>ok</div>", "ok"},
      {"<p>a<script>b", "a"},
  };
  expect_sanitized(cases);
}

// embed has no end tag in HTML: it must not hide the rest of the article,
// whether written as a start tag, self-closing or with a stray end tag.
TEST(SanitizeHtml, EmbedHidesNothingAfterIt) {
  // If <embed> raised the depth, </object> would bring it back to 1 only and "Danach" would be
  // lost. If </embed> lowered it, "Innen" would show although the object is still open.
  const TextCase cases[] = {
      {"<p>Eins</p><embed src=\"film.swf\"><p>Zwei</p>", "Eins\n\nZwei"},
      {"<p>Eins</p><EMBED src=x/><p>Zwei</p>", "Eins\n\nZwei"},
      {"<p>Eins</p><embed src=x></embed><p>Zwei</p>", "Eins\n\nZwei"},
      {"<video><embed src=x></video>Zwei", "Zwei"},
      {"<object><embed src=x>Innen</object>Danach", "Danach"},
      {"<object></embed>Innen</object>Danach", "Danach"},
  };
  expect_sanitized(cases);
}

// References are decoded after the tags have been recognised, so "&lt;p&gt;" ends up as visible
// characters and not as a tag. The result is therefore plain text that may hold "<" and "&".
// Dropping the tag in "a <b and c> d" leaves two blanks, which are folded into one.
TEST(SanitizeHtml, DecodesReferencesAndKeepsStrayLessThan) {
  const TextCase cases[] = {
      {"Fisch &amp; Chips", "Fisch & Chips"},
      {"&#8364; 5", "\u20AC 5"},
      {"a&nbsp;b&nbsp;&nbsp;c", "a b c"},
      {"&lt;p&gt;kein Tag&lt;/p&gt;", "<p>kein Tag</p>"},
      {"Gr&uuml;&szlig;e aus K&ouml;ln", "Gr\u00FC\u00DFe aus K\u00F6ln"},
      {"a <b and c> d", "a d"},
      {"a < b und c > d", "a < b und c > d"},
      {"3<4", "3<4"},
      {"Text<!-- Kommentar -->weiter", "Textweiter"},
  };
  expect_sanitized(cases);
}

// The notice has to fill a paragraph of its own; at the end of a longer one it stays. Case, the
// width of the gaps between words and a closing mark make no difference.
TEST(SanitizeHtml, RemovesTheDeliveryNotice) {
  const TextCase cases[] = {
      {"<p>Text</p><p>Delivered by PolitePol service</p>", "Text"},
      {"<p>Text</p><p>delivered   by politepaul service!</p><p>Mehr</p>", "Text\n\nMehr"},
      {"<p>Text Delivered by PolitePol service</p>", "Text Delivered by PolitePol service"},
  };
  expect_sanitized(cases);
}

// sanitize_html leaves the notice check out when no line can be the notice;
// its result must stay that of the whole rule.
TEST(SanitizeHtml, SameAsTheWholeNoticeRule) {
  using namespace std::string_literals;
  // These inputs lie close to the notice: other words with the same first letter, wide spaces or a
  // NUL in front, and empty paragraphs after it. The s suffix keeps the bytes behind a NUL, where
  // a plain literal would end.
  const std::string inputs[] = {
      "<p>Text</p><p>Zweiter Absatz</p>",
      "<p>Text</p><p>Delivered by PolitePol service</p><p>danach</p>",
      "<p>Text</p><p>\u3000Delivered by PolitePol service</p>",
      "<p>Text</p><p>deliverd anders</p>",
      "<p>Die Stadtwerke</p><p>DELIVERED BY POLITEPOL SERVICE.</p>",
      "<p>Text</p><p>Delivered \u2003by PolitePaul\u00A0service!</p>",
      "<p>Text</p><p>Delivered by PolitePol service</p><p></p><p>\u2003</p><p>Ende</p>",
      "<p>a</p><p>\0</p><p>b</p>"s,  // a paragraph of only NUL vanishes in cleaning
      "<p>a</p><p>\0\u3000Delivered by PolitePol service</p>"s,
      "<p>a</p><p>\0 x</p>"s,
      "<li>d</li><li>D</li>",
      "d",
      "Delivered by PolitePol service",
      "\u2003\u2003",
  };
  for (const std::string& input : inputs) {
    // The expected value uses the same tokenizer and extractor but applies the notice rule
    // unconditionally, so a difference points to the shortcut in sanitize_html.
    detail::TextExtractor extractor;
    tokenize_html(input, extractor);
    EXPECT_EQ(sanitize_html(input), strip_known_boilerplate(normalize_plain_text(extractor.text()))) << input;
  }
}

TEST(SanitizeHtml, CutsTheResultWithoutSplittingACharacter) {
  // The two bytes of the last letter bring the text to one byte over the limit. A cut at the limit
  // would keep half of that letter, so it must go as a whole, which leaves MAX_ARTICLE_BYTES - 1.
  const std::string body = "<p>" + std::string(MAX_ARTICLE_BYTES - 1, 'a') + "\u00E4</p>";
  const std::string result = sanitize_html(body);
  EXPECT_EQ(result, std::string(MAX_ARTICLE_BYTES - 1, 'a'));

  // The whole input counts, even when the limit is reached early.
  std::string long_input;
  // Each paragraph gives 13 bytes of text and 2 line feeds, about 1.5 million bytes in all, and
  // the test relies on the limit being lower. The slack of 20 bytes below is more than one such
  // step of 15.
  for (int i = 0; i < 100000; ++i) long_input += "<p>Absatz &amp; mehr</p>";
  const std::string cut = sanitize_html(long_input);
  EXPECT_LE(cut.size(), MAX_ARTICLE_BYTES);
  EXPECT_GT(cut.size(), MAX_ARTICLE_BYTES - 20);
  EXPECT_EQ(cut.substr(0, 27), "Absatz & mehr\n\nAbsatz & meh");
}

// The check covers the whole input: a bad byte in a title attribute is refused although attributes
// never reach the result. U+FFFD written as proper UTF-8 is ordinary text and passes.
TEST(SanitizeHtml, RefusesTextWithoutUtf8Form) {
  EXPECT_THROW(sanitize_html("a\xED\xA0\x80" "b"), InvalidTextError);  // an encoded lone surrogate
  EXPECT_THROW(sanitize_html("<p title='\xFF'>x</p>"), InvalidTextError);
  EXPECT_THROW(normalize_plain_text("a\xC3"), InvalidTextError);
  EXPECT_THROW(sanitize_html(std::string(13, 'a') + "\xC3" "b"), InvalidTextError);  // cut character
  EXPECT_THROW(sanitize_html(std::string(16, 'a') + "\xC0\xAF"), InvalidTextError);  // overlong form
  EXPECT_EQ(sanitize_html("\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

// A CR LF pair counts as one line break, so it gives a space, while two CRs give a paragraph
// break. Lines holding nothing but blanks count as empty. Spaces, tabs and no-break spaces fold
// together, in contrast to the ideographic space.
TEST(NormalizePlainText, WhiteSpaceAndLineRules) {
  const TextCase cases[] = {
      {"", ""},
      {"  a \t  b  ", "a b"},
      {"a\r\nb", "a b"},
      {"a\r\rb", "a\n\nb"},
      {"a\n \n\t\nb", "a\n\nb"},
      {"a\n\n\n\n\nb", "a\n\nb"},
      {"a\vb\fc", "a b c"},
      {"a\v\vb", "a\n\nb"},
      {"a\x1c\x1d" "b\x1e" "c", "a\n\nb c"},
      {"a\u0085b", "a b"},
      {"a\u2028\u2029b", "a\n\nb"},
      {"a\u00A0\u00A0 b", "a b"},
      {"a\u3000\u3000b", "a\u3000\u3000b"},  // other spaces stay inside a line
      {" \u3000a\u2003 \n", "a"},                 // ... but are trimmed at its ends
      {"\n\n\u2022 A\n\n\u2022 B\n\n", "\u2022 A\n\n\u2022 B"},
      {std::string("a\0b", 3), "ab"},
      {"Gr\u00FC\u00DFe", "Gr\u00FC\u00DFe"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_plain_text(c.input), c.expected) << c.input;
}

TEST(NormalizePlainText, ResultHasNoRunsOfBlanksAndNoSingleLineFeed) {
  const std::string result = normalize_plain_text(" x \t\n y  \n\n\n z \u00A0 w\n");
  EXPECT_EQ(result, "x y\n\nz w");
  EXPECT_EQ(result.find("  "), std::string::npos);
}

// The line rules written plainly, one character at a time, to compare the
// word-at-a-time normalisation with.
std::string plain_line_rules(std::string_view text) {
  // Starts with one open line, so text without a break still has a line to go to and empty text
  // yields an empty result.
  std::vector<std::string> lines(1);
  bool in_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // decode moves `pos` past the character, and `start` keeps its first byte for the copy below.
    const char32_t cp = unicode::decode(text, pos);
    // Steps over the LF of a CR LF pair; otherwise the pair would count as two breaks and split a
    // paragraph.
    if (cp == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    if (cp == '\n' || cp == '\r' || cp == '\v' || cp == '\f' || (cp >= 0x1C && cp <= 0x1E) || cp == 0x85 ||
        cp == 0x2028 || cp == 0x2029) {
      lines.emplace_back();
      in_blank = false;
    } else if (cp == ' ' || cp == '\t' || cp == 0xA0) {
      if (!in_blank) lines.back() += ' ';
      in_blank = true;
    } else {
      // Copies the original bytes, so nothing has to be encoded again.
      lines.back().append(text.substr(start, pos - start));
      in_blank = false;
    }
  }
  std::string out;
  bool open = false;
  for (const std::string& line : lines) {
    // trim also removes wide spaces at the ends, so a line of those alone counts as empty and
    // separates paragraphs.
    const std::string_view trimmed = unicode::trim(line);
    if (trimmed.empty()) {
      open = false;
      continue;
    }
    // `open` tells whether the line just before had text. For "a\n\nb" the empty line clears it,
    // so "b" follows after two line feeds; for "a\nb" it is still set and a space joins them.
    out += open ? " " : (out.empty() ? "" : "\n\n");
    out.append(trimmed);
    open = true;
  }
  // Cleaning comes last, on the joined text, so the control characters that break lines have
  // already done their work.
  return clean_text(out);
}

TEST(NormalizePlainText, SameAsTheLineRulesCharacterByCharacter) {
  // The pieces put line breaks, blanks and control characters next to words of different lengths,
  // so they fall at varying offsets. 0x1F stands just outside the range of breaks that ends at
  // 0x1E. The NUL needs its explicit length, or the piece would be empty.
  const std::string_view pieces[] = {"a", "Wort", "langeswort123", " ", "  ", "\t", "\n", "\r", "\r\n", "\x01",
                                     std::string_view("\0", 1), "\u00E4", "\u00A0", "\u3000", "\u2028", "\x1c", "\x1f",
                                     "~", "!"};
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives 0 to 39 pieces, so empty text can come up as well.
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) text.append(pieces[random() % std::size(pieces)]);
    ASSERT_EQ(normalize_plain_text(text), plain_line_rules(text)) << testing::PrintToString(text);
  }
}

// The depth goes to 2 with form and svg, to 1 at </video> and to 0 at </audio>, whatever the
// names. The text between those two end tags is still hidden, and </object> leaves the depth at 0.
TEST(TextExtractor, CountsBlockedDepthAcrossNames) {
  detail::TextExtractor extractor;
  extractor.on_start_tag("form", {}, false);
  extractor.on_start_tag("svg", {}, false);
  extractor.on_start_tag("iframe", {}, true);  // self-closing: no change
  EXPECT_EQ(extractor.blocked_depth(), 2);
  extractor.on_end_tag("video");
  extractor.on_text("verborgen");
  extractor.on_end_tag("audio");
  extractor.on_end_tag("object");  // outside every blocked region: nothing
  EXPECT_EQ(extractor.blocked_depth(), 0);
  extractor.on_text("sichtbar");
  extractor.on_start_tag("li", {}, false);
  extractor.on_end_tag("li");
  extractor.on_start_tag("br", {}, false);
  // The raw text is "sichtbar", a line feed with the bullet for <li>, two line feeds for </li> and
  // one for <br>. Folding them is left to the normalisation.
  EXPECT_EQ(extractor.text(), "sichtbar\n\u2022 \n\n\n");
}

// Each name gets a new extractor, so neither depth nor text carries over from the name before.
TEST(TextExtractor, KnowsEveryNameOfTheTagSetsAndNoOther) {
  for (std::string_view name : BLOCKED_ELEMENTS) {
    detail::TextExtractor extractor;
    extractor.on_start_tag(name, {}, false);
    EXPECT_EQ(extractor.blocked_depth(), 1) << name;
  }
  for (std::string_view name : BREAK_ELEMENTS) {
    detail::TextExtractor extractor;
    extractor.on_end_tag(name);
    EXPECT_EQ(extractor.text(), "\n\n") << name;
  }
  // Near misses of known names: beginnings of them, names with a character added, and "P", which
  // is unknown here because the tokenizer delivers names in lower case.
  const std::string_view others[] = {"", "a", "b", "span", "d", "h7", "pp", "scripts", "formx", "blockquotes",
                                     "P", "aside2", "tbodyx", "th\xc3\xa4"};
  for (std::string_view name : others) {
    detail::TextExtractor extractor;
    extractor.on_start_tag(name, {}, false);
    extractor.on_end_tag(name);
    EXPECT_EQ(extractor.blocked_depth(), 0) << name;
    EXPECT_EQ(extractor.text(), "") << name;
  }
}

}  // namespace
}  // namespace quarrowind
