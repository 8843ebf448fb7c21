// Robustness of the page decoding and main-text extraction: real-world pages
// of the shared corpus and hostile synthetic pages must give a well-formed
// result without crashing or hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/text.h"
#include "base/unicode.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "content/sanitize.h"
#include "testing/temp_dir.h"

namespace quarrowind {
namespace {

namespace fs = std::filesystem;

// The extraction's promise for any page: UTF-8, bounded, and either nothing
// or at least the minimal length.
void expect_well_formed(const std::string& text, const std::string& what) {
  EXPECT_TRUE(unicode::is_valid_utf8(text)) << what;
  EXPECT_LE(text.size(), MAX_ARTICLE_BYTES) << what;
  if (!text.empty()) {
    EXPECT_GE(unicode::length(text), MIN_EXTRACTED_ARTICLE_CHARS) << what;
  }
  EXPECT_EQ(text, clean_text(text)) << what;
}

std::vector<fs::path> corpus_pages() {
  const fs::path corpus = testing::corpus_dir();
  std::vector<fs::path> pages;
  if (corpus.empty()) return pages;
  for (const fs::path& folder : {corpus / "readability" / "test-pages", corpus / "readability" / "test" / "test-pages"}) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (fs::exists(entry.path() / "source.html", ec)) pages.push_back(entry.path());
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(ArticleCorpus, EveryPageGivesAWellFormedResult) {
  const std::vector<fs::path> pages = corpus_pages();
  if (pages.empty()) GTEST_SKIP() << "Die Readability-Testseiten des Korpus fehlen auf diesem Rechner.";
  std::size_t extracted = 0;
  std::size_t agreeing = 0;
  std::size_t with_expectation = 0;
  for (const fs::path& page : pages) {
    const std::string text = extract_article_text(decode_html(testing::read_file(page / "source.html"), ""));
    expect_well_formed(text, page.filename().string());
    if (text.empty()) continue;
    ++extracted;
    // Sanity check against the other project's expected article: where both
    // have text, ours should share its opening words somewhere.
    std::error_code ec;
    if (!fs::exists(page / "expected.html", ec)) continue;
    const std::string expected = sanitize_html(decode_html(testing::read_file(page / "expected.html"), "utf-8"));
    if (unicode::length(expected) < MIN_EXTRACTED_ARTICLE_CHARS) continue;
    ++with_expectation;
    const std::string first_paragraph = expected.substr(0, expected.find('\n'));
    const std::string_view first_words = unicode::cut_bytes(first_paragraph, 40);
    if (text.find(first_words) != std::string::npos || expected.find(text.substr(0, 40)) != std::string::npos) {
      ++agreeing;
    }
  }
  std::cout << "[ Korpus ] " << pages.size() << " Seiten, " << extracted << " mit Haupttext, davon " << agreeing
            << " von " << with_expectation << " passend zur Erwartung\n";
  EXPECT_GT(extracted, pages.size() / 2);
  EXPECT_GT(agreeing, with_expectation / 2);
}

// Pages whose markup indents the text inside links, so that the raw white
// space once made their article blocks look like lists of links.
TEST(ArticleCorpus, IndentedLinksKeepTheArticle) {
  const fs::path corpus = testing::corpus_dir();
  const fs::path folder = corpus.empty() ? fs::path() : corpus / "readability" / "test" / "test-pages";
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    GTEST_SKIP() << "Die Readability-Testseiten des Korpus fehlen auf diesem Rechner.";
  }
  for (const char* name : {"buzzfeed-1", "cnet", "gitlab-blog", "nytimes-5"}) {
    const fs::path page = folder / name;
    const std::string text = extract_article_text(decode_html(testing::read_file(page / "source.html"), ""));
    const std::string expected = sanitize_html(decode_html(testing::read_file(page / "expected.html"), "utf-8"));
    // The first paragraph of the expected article that is long enough to be
    // a sentence of its own.
    std::string sentence;
    for (std::size_t pos = 0; pos < expected.size() && sentence.empty();) {
      std::size_t end = expected.find("\n\n", pos);
      if (end == std::string::npos) end = expected.size();
      if (end - pos >= 80) sentence = expected.substr(pos, end - pos);
      pos = end + 2;
    }
    ASSERT_FALSE(sentence.empty()) << name;
    EXPECT_NE(text.find(sentence), std::string::npos) << name << ": " << sentence;
  }
}

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

TEST(ArticleCorpus, HostilePagesGiveWellFormedResults) {
  // The largest page a fetch delivers where that is cheap, an eighth of it
  // where every piece goes to 32 candidates (the suite also runs under the
  // sanitizers).
  const std::size_t full = MAX_FEED_BYTES;
  const std::size_t size = MAX_FEED_BYTES / 8;
  struct Case {
    std::string name;
    std::string page;
  };
  const Case cases[] = {
      {"4 MB of nested tags", "<article>" + repeated("<div><span>", full) + std::string(300, 'a')},
      {"nested candidates", repeated("<div class=\"article-body\">Text ", size)},
      {"nested articles closed at the end",
       repeated("<article><p>Absatz mit etwas Text</p>", size / 2) + repeated("</article>", size / 2)},
      {"tiny text pieces in 32 candidates", repeated("<article>", 32 * 9) + repeated("<b>x</b> ", size)},
      {"never-closed iframe", "<article>" + std::string(300, 'a') + "<iframe>" + repeated("<p>weg</p>", full)},
      {"links only", "<main>" + repeated("<a href=\"/x\">Link</a> ", size)},
      {"unclosed tags", repeated("<p", full)},
      {"references", "<article>" + repeated("&amp;&#x110000;&#0;&nbsp", size)},
      {"deep JSON-LD arrays",
       "<script type=\"application/ld+json\">" + repeated("[", full / 2) + "</script>" + "<article>" +
           std::string(300, 'a')},
      {"huge JSON-LD body",
       "<script type=\"application/ld+json\">{\"articleBody\":\"" + repeated("Satz &amp; mehr. ", size) +
           "\"}</script>"},
      {"huge attribute", "<div class=\"" + repeated("xarticle-bod", full) + "\">"},
      {"NUL bytes and controls", "<article>" + repeated(std::string("a\0\r\x0b\x1c", 5), size) + "</article>"},
  };
  for (const auto& c : cases) expect_well_formed(extract_article_text(c.page), c.name);

  // Arbitrary bytes go through the decoding first.
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  for (std::string_view content_type : {"", "text/html; charset=utf-16", "text/html; charset=shift_jis"}) {
    const std::string text = decode_html(bytes, content_type);
    EXPECT_TRUE(unicode::is_valid_utf8(text)) << content_type;
    expect_well_formed(extract_article_text(text), "bytes as " + std::string(content_type));
  }
}

}  // namespace
}  // namespace quarrowind
