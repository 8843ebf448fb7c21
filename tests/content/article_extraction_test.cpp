/*
 * Feeds small synthetic pages to the main-text extraction and compares the whole resulting text.
 * The order of the tests follows the choice the extraction makes: a JSON-LD body that is long
 * enough comes first, otherwise the candidate block with the best score. Most blocks are runs of a
 * single letter, so the result shows at once which block won. The link counting tests go one level
 * deeper and tokenize into an extractor directly, because they need the counts kept for a
 * candidate and not just the final text.
 */
#include "content/article_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/constants.h"
#include "base/unicode.h"
#include "content/article_html_extractor.h"
#include "content/html_tokenizer.h"
#include "content/sanitize.h"

namespace quarrowind {
namespace {

// n characters of one letter: long enough texts that show which block won.
std::string chars(std::size_t n, char letter) { return std::string(n, letter); }

std::string article(const std::string& inner) { return "<article>" + inner + "</article>"; }

// The JSON goes in unescaped and unchecked, so a case can also pass broken JSON or a type with
// blanks and parameters.
std::string json_ld(const std::string& json, const std::string& type = "application/ld+json") {
  return "<script type=\"" + type + "\">" + json + "</script>";
}

struct PageCase {
  std::string name;
  std::string html;
  std::string expected;
};

// The comparison covers the entire text, so a stray blank or a leftover from a neighbouring block
// fails the case too.
void expect_extracted(std::span<const PageCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(extract_article_text(c.html), c.expected) << c.name;
}

TEST(ArticlePriority, ElementsAndContentWords) {
  struct Case {
    std::string tag;
    std::vector<HtmlAttribute> attributes;
    int expected;
  };
  // An article element has 100 whatever its class. A content word in class or id gives 80 in any
  // letter case and also inside a longer word, as "post-content" in "mypost-contentwrapper";
  // "content" alone is not enough. A main element or role gives 20, and the higher value applies
  // when both match. The role must match as a whole, so a leading blank makes it 0.
  const Case cases[] = {
      {"article", {}, 100},
      {"article", {{"class", "sidebar"}}, 100},
      {"div", {{"class", "Article-Body"}}, 80},
      {"div", {{"class", "mypost-contentwrapper"}}, 80},
      {"section", {{"id", "MAIN-CONTENT"}}, 80},
      {"img", {{"class", "story-body"}}, 80},
      {"div", {{"id", "article"}, {"class", "-body"}}, 0},  // id and class are not joined to one word
      {"div", {{"class", "x"}, {"class", "entry-content"}}, 80},  // the later value counts
      {"div", {{"class", "entry-content"}, {"class", "x"}}, 0},
      {"div", {{"class", "content"}}, 0},
      {"main", {}, 20},
      {"div", {{"role", "Main"}}, 20},
      {"div", {{"role", " main"}}, 0},
      {"div", {{"role", "main"}, {"class", "news-content"}}, 80},
      {"div", {{"role", ""}}, 0},
      {"div", {}, 0},
  };
  for (const auto& c : cases) {
    // The attribute list can be empty, and back() must not be called on an empty vector.
    EXPECT_EQ(detail::priority(c.tag, c.attributes), c.expected)
        << c.tag << " " << (c.attributes.empty() ? "" : c.attributes.back().value);
  }
}

TEST(ArticleExtraction, JsonLdBodies) {
  const std::string body300 = chars(300, 'j');
  const std::string text500 = chars(500, 'a');
  // The minimum of 240 characters decides whether a body counts at all; from there on it beats
  // even a longer article, as 300 against 500 shows. Among several bodies the longest wins and a
  // tie goes to the one met first, where an object's own body is met before those of its members,
  // even if it is written after them. Both texts in the tie cases have 300 characters, so only the
  // order can decide.
  const PageCase cases[] = {
      {"body wins over a longer article",
       json_ld(R"({"@type":"NewsArticle","articleBody":"<p>)" + body300 + R"(</p>"})") + article(text500), body300},
      {"body of 239 characters is ignored",
       json_ld(R"({"articleBody":")" + chars(239, 'j') + R"("})") + article(text500), text500},
      {"body of 240 characters is taken",
       json_ld(R"({"articleBody":")" + chars(240, 'j') + R"("})") + article(text500), chars(240, 'j')},
      {"body inside the graph array",
       json_ld(R"({"@context":"https://schema.org","@graph":[{"@type":"WebPage"},{"@type":"Article","articleBody":")" +
               body300 + R"("}]})"),
       body300},
      {"deeply nested body", json_ld(R"({"a":{"b":[[{"c":{"articleBody":")" + body300 + R"("}}]]}})"), body300},
      {"longest body wins",
       json_ld(R"([{"articleBody":")" + chars(250, 'x') + R"("},{"articleBody":")" + body300 + R"("}])"), body300},
      {"equal length: first met wins",
       json_ld(R"({"articleBody":")" + chars(300, 'x') + R"(","more":{"articleBody":")" + body300 + R"("}})"),
       chars(300, 'x')},
      {"own body before the members' bodies",
       json_ld(R"({"inner":{"articleBody":")" + chars(300, 'x') + R"("},"articleBody":")" + body300 + R"("})"),
       body300},
      {"equal length across scripts: first script wins",
       json_ld(R"({"articleBody":")" + chars(300, 'x') + R"("})") + json_ld(R"({"articleBody":")" + body300 + R"("})"),
       chars(300, 'x')},
      {"type with parameter and capitals",
       json_ld(R"({"articleBody":")" + body300 + R"("})", " Application/LD+JSON; charset=utf-8"), body300},
      {"other script types are not read",
       json_ld(R"({"articleBody":")" + body300 + R"("})", "application/json") + article(text500), text500},
      {"script without type is not read", "<script>{\"articleBody\":\"" + body300 + "\"}</script>", ""},
      {"invalid JSON is skipped, the next script counts",
       json_ld(R"({"articleBody":")" + chars(400, 'x') + R"(",})") + json_ld(R"({"articleBody":")" + body300 + R"("})"),
       body300},
      {"body that is no text", json_ld(R"({"articleBody":["abc"]})") + article(text500), text500},
      {"body markup becomes plain text",
       json_ld(R"({"articleBody":"<p>Eins &amp; )" + chars(250, 'e') + R"(</p><p>Zwei</p><style>x</style>"})"),
       "Eins & " + chars(250, 'e') + "\n\nZwei"},
      {"JSON escapes are decoded, HTML references in the script are not",
       json_ld(R"({"articleBody":"\u00c4 &auml; )" + body300 + R"("})"), "\u00C4 \u00E4 " + body300},
      {"script inside a candidate feeds no text to it",
       article(text500 + json_ld(R"({"headline":")" + chars(300, 'h') + R"("})")), text500},
  };
  expect_extracted(cases);
}

TEST(ArticleExtraction, JsonLdThatCannotBeRead) {
  const std::string body300 = chars(300, 'j');
  const std::string text500 = chars(500, 'a');
  // The body stands before the deep part and is long enough to win, so a reader that kept what it
  // had seen before giving up would return the run of "d".
  std::string deep = R"({"articleBody":")" + chars(400, 'd') + R"(","x":)";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  // With the closing brace the JSON is well-formed, which leaves the nesting depth as the only
  // reason to reject it.
  deep += "}";
  // A lone surrogate in a body discards the whole script, including a good body next to it, and
  // the search goes on with the next script or the article. In a member that is not a body it does
  // no harm.
  const PageCase cases[] = {
      {"lone surrogate in the body skips the script",
       json_ld(R"({"articleBody":"\ud800)" + chars(400, 'x') + R"("})") + article(text500), text500},
      {"lone low surrogate in the body skips the whole script",
       json_ld(R"([{"articleBody":")" + chars(400, 'x') + R"("},{"articleBody":"\uDC00)" + chars(300, 'y') + R"("}])") +
           json_ld(R"({"articleBody":")" + body300 + R"("})"),
       body300},
      {"lone surrogate elsewhere leaves the body usable",
       json_ld(R"({"headline":"\ud83d x","articleBody":")" + body300 + R"("})") + article(text500), body300},
      {"paired surrogates are fine",
       json_ld(R"({"articleBody":"\ud83d\ude00)" + body300 + R"("})"), "\U0001F600" + body300},
      {"NaN is no JSON", json_ld(R"({"a":NaN,"articleBody":")" + body300 + R"("})") + article(text500), text500},
      {"nested too deeply", json_ld(deep) + article(text500), text500},
      {"script never closed", article(text500) + "<script type=application/ld+json>{\"articleBody\":\"" + body300 + "\"}",
       text500},
  };
  expect_extracted(cases);
}

TEST(ArticleExtraction, CandidateScoring) {
  const std::string a300 = chars(300, 'a');
  const std::string b300 = chars(300, 'b');
  // The expected winners follow from text characters minus link characters plus 20 times the
  // priority. An article of 300 characters has 300 + 2000 = 2300 and an entry-content block of the
  // same length 300 + 1600 = 1900. The link limit is inclusive: 220 of 400 characters are exactly
  // 0.55 and pass, 221 of 400 are dropped.
  const PageCase cases[] = {
      {"article beats entry-content with equally long text",
       "<div class=\"entry-content\">" + b300 + "</div>" + article(a300), a300},
      {"entry-content (1900) beats main with 1400 characters (1800)",
       "<main>" + chars(1400, 'm') + "</main><div class=\"entry-content\">" + b300 + "</div>", b300},
      {"main with 1600 characters (2000) beats entry-content (1900)",
       "<main>" + chars(1600, 'm') + "</main><div class=\"entry-content\">" + b300 + "</div>", chars(1600, 'm')},
      {"longer text wins at equal priority", article(a300) + article(chars(301, 'c')), chars(301, 'c')},
      {"equal scores: first opened wins", article(a300) + article(b300), a300},
      {"text of 240 characters is scored", article(chars(240, 'a')), chars(240, 'a')},
      {"text of 239 characters is dropped", article(chars(239, 'a')), ""},
      {"link density of exactly 0.55 passes",
       article(chars(180, 'a') + "<a href=\"/x\">" + chars(220, 'l') + "</a>"), chars(180, 'a') + chars(220, 'l')},
      {"link density above 0.55 is dropped", article(chars(179, 'a') + "<a href=\"/x\">" + chars(221, 'l') + "</a>"),
       ""},
      {"links lower the score",  // 400 - 200 links = 200 + 2000 < 300 + 2000
       article(chars(200, 'a') + "<a>" + chars(200, 'l') + "</a>") + article(a300), a300},
      {"no qualifying element", "<div><p>" + chars(1000, 'x') + "</p></div>", ""},
      {"empty page", "", ""},
  };
  expect_extracted(cases);
}

TEST(ArticleExtraction, RelatedLinksListIsDroppedByLinkDensity) {
  // The links make up 374 of the block's 436 characters, a density of about 0.86. The text is
  // longer than 240 characters, so it is not its length that rules the block out.
  std::string related = "<div class=\"post-content\"><h3>Mehr zum Thema</h3><ul>";
  for (int i = 0; i < 12; ++i) related += "<li><a href=\"/a" + std::to_string(i) + "\">Ein verwandter Artikel Nummer " +
                                          std::to_string(i) + "</a></li>";
  related += "</ul></div>";
  EXPECT_EQ(extract_article_text(related), "");
  // The list must be left out entirely and not merely score lower: by score alone it would have 62
  // + 1600 = 1662 points against 300 + 400 = 700 for the main element.
  EXPECT_EQ(extract_article_text(related + "<main><p>" + chars(300, 'm') + "</p></main>"), chars(300, 'm'));
}

TEST(ArticleExtraction, CandidateTextStructure) {
  const std::string a300 = chars(300, 'a');
  // Open elements are counted, not matched by name, and several results follow from that. A stray
  // end tag closes a candidate early. With an unclosed span, the end tag of the div only makes up
  // for the span, so the "z" run still belongs to the candidate and the next end tag finishes it.
  // An img candidate has no end tag of its own and runs until its parent closes. An embed must not
  // be counted as open, or the text after it would stay hidden.
  const PageCase cases[] = {
      {"paragraphs, bullets and line breaks",
       article("<h1>Titel</h1><p>" + a300 + "</p><ul><li>Eins</li><li>Zwei</li></ul><p>x<br>y</p>"),
       "Titel\n\n" + a300 + "\n\n\u2022 Eins\n\n\u2022 Zwei\n\nx y"},
      {"page furniture inside a candidate is dropped",
       article("<header>Kopf</header><nav>Navi</nav>" + a300 + "<aside>Rand</aside><button>Knopf</button>"
               "<footer>Fuss</footer><form>Formular</form>"),
       a300},
      {"furniture elements nest by count",
       article("<nav><aside>x</nav>noch versteckt</aside>" + a300), a300},
      {"delivery notice is removed", article("<p>" + a300 + "</p><p>Delivered by PolitePol service</p>"), a300},
      {"embed between two paragraphs hides nothing",
       article("<p>" + a300 + "</p><embed src=\"film.swf\"><p>Zweiter Absatz</p>"), a300 + "\n\nZweiter Absatz"},
      {"self-closing embed", article("<p>" + a300 + "</p><EMBED src=\"x\"/><p>Zweiter Absatz</p>"),
       a300 + "\n\nZweiter Absatz"},
      {"embed inside a dropped element", article("<video><embed src=x></video><p>" + a300 + "</p>"), a300},
      {"object holding an embed with its end tag",
       article("<div><object><embed src=x></embed>Innen</object>" + a300 + "</div>"), a300},
      {"iframe never closed hides the rest", article(a300 + "<iframe src=x>" + chars(300, 'z')), a300},
      {"nested candidates each collect: article inside main", "<main>Vorspann " + article(a300) + "</main>", a300},
      {"candidate opened by a void element collects the rest of its parent",
       "<div><p>" + chars(100, 'v') + "</p><img class=\"article-body\" src=x><p>" + a300 + "</p></div><p>danach</p>",
       a300},
      {"stray end tag closes the candidate early", article(a300 + "</span>" + chars(250, 'z')), a300},
      {"unclosed element keeps the candidate open past its end",
       "<div class=\"entry-content\"><span>" + a300 + "</div>" + chars(50, 'z') + "</p>" + chars(20, 'y'),
       a300 + "\n\n" + chars(50, 'z')},
      {"self-closing candidate collects nothing", "<article/>" + a300, ""},
      {"capital tag names", "<ARTICLE>" + a300 + "<NAV>x</NAV></ARTICLE>", a300},
  };
  expect_extracted(cases);
}

TEST(ArticleExtraction, CandidateLimitCountsClosedOnes) {
  std::string page;
  // The condition i + 1 leaves exactly one place below the limit. The blocks hold 4 characters
  // each, too few to be chosen, yet they use up places although they are already closed.
  for (std::size_t i = 0; i + 1 < MAX_ARTICLE_CANDIDATES; ++i) page += "<article>kurz</article>";
  EXPECT_EQ(extract_article_text(page + article(chars(300, 'a'))), chars(300, 'a'));  // the 32nd
  page += "<article>kurz</article>";
  EXPECT_EQ(extract_article_text(page + article(chars(300, 'a'))), "");  // the 33rd
  // The limit holds for every kind of candidate, so a main element after the 32 articles is not
  // collected either.
  EXPECT_EQ(extract_article_text(page + "<main>" + chars(300, 'a') + "</main>"), "");
}

// Link text is counted in characters of the candidate's normalised text: the
// white space of indented markup counts as the separator it becomes, or not
// at all where the normalisation removes it.
TEST(ArticleExtraction, LinkTextCountsAsNormalised) {
  struct Case {
    std::string name;
    std::string inner;  // of an article element
    std::size_t link_chars;
  };
  // Blanks in front of a link belong to the text outside it, while a blank that first appears
  // inside the link counts as link text. In "Text<a>\n  x\n</a>\n" the run before "x" becomes one
  // blank of the link and the run after it is trimmed at the end of the block, which gives 2.
  // Nested links need a depth count, as "e" in the first case is still inside the outer link.
  const Case cases[] = {
      {"runs inside a link become one space, the ones around it are no link text",
       "a <a href=x>\u00e4 &amp;  b</a> <a>c<a>d</a>e</a>f", 8},  // "ä & b", then "c", "d" and "e"
      {"link written over indented lines",
       "\n  <p>\n    Text\n    <a href=x>\n      Ein Link\n      \u00fcber Zeilen\n    </a>\n    mehr\n  </p>\n",
       20},  // "Ein Link über Zeilen"
      {"white space at the block's ends is removed", "  <a>\n\n  Eins  \n</a>  ", 4},
      {"an empty line inside a link becomes a paragraph break", "<a>Eins\r\n \r\nZwei</a>", 10},
      {"CR and LF in two pieces are one line boundary", "<a>Eins\r<b></b>\nZwei</a>", 9},
      {"a line break inside a link is link text", "<a>Eins<br>Zwei</a>", 9},
      {"paragraphs between links are not", "<p><a> x </a></p>\n<p><a>\ny</a></p>", 2},
      {"white space that opens a link right after text is link text", "Text<a>\n  x\n</a>\n", 2},
      {"no-break spaces are blanks", "<a>x&nbsp; &nbsp;y</a>", 3},
  };
  for (const auto& c : cases) {
    // The inner texts are far below the minimum length, so extract_article_text would return
    // nothing for them. A new extractor per case keeps the candidates apart.
    detail::ArticleHtmlExtractor extractor;
    tokenize_html(article(c.inner), extractor);
    // An ASSERT is needed here, since front() on an empty list would be undefined.
    ASSERT_EQ(extractor.candidates().size(), 1u) << c.name;
    const detail::ArticleCandidate& candidate = extractor.candidates().front();
    EXPECT_EQ(candidate.link_text.chars(), c.link_chars) << c.name;
    // The link text is a part of the normalised text. A count above the length of that text would
    // push the density over 1.
    EXPECT_LE(c.link_chars, unicode::length(normalize_plain_text(extractor.text_of(candidate)))) << c.name;
    // Both depths return to 0 after balanced markup; a remainder would mean that an element or a
    // link was still taken as open.
    EXPECT_EQ(candidate.depth, 0) << c.name;
    EXPECT_EQ(candidate.link_depth, 0) << c.name;
  }
}

TEST(ArticleExtraction, BlockThatIsAllLinkCountsItsWholeText) {
  // The inputs mix line end styles, separators such as U+2028, control characters and block
  // elements, because the running count has to treat each of them just as the normalisation does.
  const std::string inners[] = {
      "\n    Eins\n    Zwei\n  ",
      "Eins\r\n\r\n  Zwei\r",
      "<p>\n  Eins\n</p>\n<p>Zwei<br>\n Drei</p><ul><li>Vier</li></ul>",
      "x\u3000y \u3000\nz\u2028\u2029w",
      "\t\f\v x &nbsp;\u00a0\t y\x1f",
  };
  for (const std::string& inner : inners) {
    detail::ArticleHtmlExtractor extractor;
    tokenize_html(article("<a href=x>" + inner + "</a>"), extractor);
    const detail::ArticleCandidate& candidate = extractor.candidates().front();
    // Two separate ways must give the same number: the count kept while the pieces arrive, and the
    // length of the text normalised in one go afterwards. Paragraph breaks and the bullet of the
    // list item count as link text here, as the link encloses them.
    EXPECT_EQ(candidate.link_text.chars(), unicode::length(normalize_plain_text(extractor.text_of(candidate))))
        << inner;
  }
}

// Publishing systems indent their markup; the white space inside links must
// not make an article look like a list of links.
TEST(ArticleExtraction, IndentedLinksAndLinkDensity) {
  // Six paragraphs of 50 characters, each ending in a link of 24 characters
  // written over indented lines: 0.46 of the text. Counted with their raw
  // white space, the links would outweigh the whole text.
  std::string indented;
  // Raw, each link would have 54 characters, 324 in all, against a normalised text of 310.
  // Normalised, the links have 6 * 24 = 144.
  for (int i = 0; i < 6; ++i) {
    indented += "\n      <p>\n        Ein Satz ohne Link davor: <a href=\"/a" + std::to_string(i) +
                "\">\n          ein verlinkter\n          Nebensatz\n        </a>\n      </p>";
  }
  std::string expected_article;
  for (int i = 0; i < 6; ++i) {
    // The break goes only between paragraphs, so the text has 6 * 50 + 5 * 2 = 310 characters and
    // clears the minimum length.
    expected_article += (i == 0 ? "" : "\n\n") + std::string("Ein Satz ohne Link davor: ein verlinkter Nebensatz");
  }
  // A real list of related links, indented the same way.
  std::string related = "\n  <h3>Mehr zum Thema</h3>\n  <ul>";
  for (int i = 0; i < 12; ++i) {
    related += "\n    <li>\n      <a href=\"/r" + std::to_string(i) +
               "\">\n        Ein verwandter Artikel\n        Nummer " + std::to_string(i) + "\n      </a>\n    </li>";
  }
  related += "\n  </ul>\n";
  // 180 characters of text and 220 of link text over indented lines: a
  // density of exactly 0.55 once white space counts as in the text.
  const std::string link220 = "<a href=\"/x\">\n          " + chars(54, 'l') + "\n          " + chars(54, 'l') +
                              "\n          " + chars(54, 'l') + "\n          " + chars(55, 'l') + "\n        </a>\n";
  const std::string text220 = chars(54, 'l') + " " + chars(54, 'l') + " " + chars(54, 'l') + " " + chars(55, 'l');
  // The blank before the link counts as ordinary text, so 179 + 1 + 220 = 400 and the density is
  // 220 / 400 = 0.55. With one letter less it is 220 / 399, just above the limit, and the block is
  // dropped.
  const PageCase cases[] = {
      {"indented article with a link in every paragraph is chosen", article(indented), expected_article},
      {"indented list of related links is dropped", "<div class=\"post-content\">" + related + "</div>", ""},
      {"density of exactly 0.55 passes", article(chars(179, 'a') + " " + link220), chars(179, 'a') + " " + text220},
      {"a higher density is dropped", article(chars(178, 'a') + " " + link220), ""},
  };
  expect_extracted(cases);
}

TEST(ArticleExtraction, TextWithoutUtf8FormGivesEmptyText) {
  // One invalid byte empties the whole result, although the 300 characters before it would be
  // enough for an article.
  EXPECT_EQ(extract_article_text(article(chars(300, 'a') + "\xff")), "");
}

}  // namespace
}  // namespace quarrowind
