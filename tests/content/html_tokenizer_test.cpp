/*
 * Feeds short pieces of HTML to the tokenizer and compares the events with an expected line of
 * text. Each test fills a table of cases and hands it to expect_events, which records every case
 * with a visitor of its own. Since the recorder merges adjacent text, the cases do not fix how
 * many text events a run is split into.
 */
#include "content/html_tokenizer.h"

#include <gtest/gtest.h>

#include "recording_visitor.h"

namespace quarrowind {
namespace {

using testing::record;

// The outer braces in `events` come from the recorder, so the style text "p{}" is expected as
// "{p{}}".
struct TokenCase {
  std::string html;
  std::string events;
};

void expect_events(std::span<const TokenCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(record(c.html), c.events) << c.html;
}

// Names are lower-cased while values keep their case, and an attribute without a value gets an
// empty one. The NUL case passes its length of 5, because the literal alone would end at the NUL.
TEST(HtmlTokenizer, TagsAndAttributes) {
  const TokenCase cases[] = {
      {"Hallo", "{Hallo}"},
      {"<P CLASS=Gross>Hi</P>", "<p class=\"Gross\">{Hi}</p>"},
      {"<a href='u' title=\"t\" data-x=y checked>", "<a href=\"u\" title=\"t\" data-x=\"y\" checked=\"\">"},
      {"<div id=a id=b>", "<div id=\"a\" id=\"b\">"},  // repeats are reported in order
      {"<p\nclass=a\tid = \"b\"\r\n>", "<p class=\"a\" id=\"b\">"},
      {"<a title='x>y'>", "<a title=\"x>y\">"},
      {"<a =x>", "<a =x=\"\">"},
      {"<a b=>", "<a b=\"\">"},
      {"<a b='1'c=2>", "<a b=\"1\" c=\"2\">"},
      {std::string("<a\0b>", 5), "<a\xEF\xBF\xBD" "b>"},
      {"<h1>x</h1>", "<h1>{x}</h1>"},
  };
  expect_events(cases);
}

TEST(HtmlTokenizer, SelfClosingTagsAreOneEvent) {
  const TokenCase cases[] = {
      {"<br/>", "<br/>"},
      {"<img src=x />", "<img src=\"x\"/>"},
      {"<p/>", "<p/>"},
      {"<br / >", "<br>"},             // the slash is not right before ">"
      {"<a href=x/>", "<a href=\"x/\">"},  // part of an unquoted value
      {"<br/ x>", "<br x=\"\">"},
      // A self-closing script opens no raw text.
      {"<script/><b>x</b></script>", "<script/><b>{x}</b></script>"},
  };
  expect_events(cases);
}

// An end tag is reported even when nothing was opened, and its attributes are dropped. What is no
// end tag leaves no event, so the text on both sides joins to "{ab}".
TEST(HtmlTokenizer, EndTagsArriveAsWritten) {
  const TokenCase cases[] = {
      {"</div></SPAN>x", "</div></span>{x}"},
      {"</p class=\"a>b\">x", "</p>{x}"},
      {"</br>", "</br>"},
      {"a</>b", "{ab}"},
      {"a</ p>b", "{ab}"},  // a bogus comment up to ">"
      {"a</3>b", "{ab}"},
  };
  expect_events(cases);
}

// In an attribute "&not=2" and "&copyx" stay as written, while "&copy;" is decoded. In text
// "&notit;" becomes the sign for "not" followed by "it;".
TEST(HtmlTokenizer, ReferencesInTextAndAttributes) {
  const TokenCase cases[] = {
      {"&amp; &lt;&gt; &euro; &#8364; &#x20AC; &#X20ac;",
       "{& <> \xE2\x82\xAC \xE2\x82\xAC \xE2\x82\xAC \xE2\x82\xAC}"},
      {"&ampx &notit; &notin; &copy", "{&x \xC2\xACit; \xE2\x88\x89 \xC2\xA9}"},
      {"&foo; &; & x &#; &#x; &#xZ a&b", "{&foo; &; & x &#; &#x; &#xZ a&b}"},
      {"x&nbsp;y", "{x\xC2\xA0y}"},
      {"<a title=\"&amp;&lt;&#65;\">", "<a title=\"&<A\">"},
      {"<a href=\"?x=1&not=2&copy;&copyx&amp\">", "<a href=\"?x=1&not=2\xC2\xA9&copyx&\">"},
      {"<a href=?a=1&amp;b=2&lang=de>", "<a href=\"?a=1&b=2&lang=de\">"},
      {"<x a=&notin;b>", "<x a=\"\xE2\x88\x89" "b\">"},
      {"a<b>&amp;</b>c", "{a}<b>{&}</b>{c}"},
  };
  expect_events(cases);
}

// Raw text ends at an end tag of the same name in any case, so "</scriptx>" is still content. An
// end tag cut off by the end of the input is text too, and references stay undecoded.
TEST(HtmlTokenizer, ScriptAndStyleAreRawText) {
  const TokenCase cases[] = {
      {"<script>if (a < b && c) { x = \"</p>&amp;<!--\"; }</script>nach",
       "<script>{if (a < b && c) { x = \"</p>&amp;<!--\"; }}</script>{nach}"},
      {"<STYLE>p{}</StYlE >x", "<style>{p{}}</style>{x}"},
      {"<script>a</scriptx>b</script>", "<script>{a</scriptx>b}</script>"},
      {"<script>a</script", "<script>{a</script}"},
      {"<script>var a", "<script>{var a}"},
      {"<script></script>", "<script></script>"},
      {"<style>a</style/>b", "<style>{a}</style>{b}"},
      {"<title>&amp;<b></title>", "<title>{&}<b></title>"},  // only script and style are raw
  };
  expect_events(cases);
}

// CDATA is skipped up to "]]>"; stopping at the first ">" would let the "x" through. A comment or
// CDATA section that is never closed swallows the rest of the input.
TEST(HtmlTokenizer, DeclarationsProduceNoEvents) {
  const TokenCase cases[] = {
      {"a<!-- <p>x</p> -->b", "{ab}"},
      {"<!DOCTYPE html>a", "{a}"},
      {"a<?xml version='1.0'?>b", "{ab}"},
      {"a<![CDATA[<p>x</p>]]>b", "{ab}"},
      {"a<![if !IE]>b<![endif]>c", "{abc}"},
      {"a<!-->b", "{ab}"},
      {"a<!--->b", "{ab}"},
      {"a<!-- x --!>b", "{ab}"},
      {"a<!-- x -- y --->b", "{ab}"},
      {"a<!-- x", "{a}"},
      {"a<!x>b", "{ab}"},
      {"a<![CDATA[x", "{a}"},
  };
  expect_events(cases);
}

// The "<" needs an ASCII letter behind it to open a tag, so "<3" and a "<" before a UTF-8 letter
// remain text.
TEST(HtmlTokenizer, LessThanThatBeginsNoTagIsText) {
  const TokenCase cases[] = {
      {"a < b", "{a < b}"},
      {"a <3 &amp; 1<2", "{a <3 & 1<2}"},
      {"a<", "{a<}"},
      {"a</", "{a</}"},
      {"<\xC3\xBC>", "{<\xC3\xBC>}"},
      {"a <b and c> d", "{a }<b and=\"\" c=\"\">{ d}"},
      {"Text<p class='x", "{Text}"},  // a tag cut off by the end of the input is dropped
      {"Text<p", "{Text}"},
  };
  expect_events(cases);
}

}  // namespace
}  // namespace quarrowind
