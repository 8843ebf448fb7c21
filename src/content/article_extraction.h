// Main text of an article's web page as bounded plain text: the longest
// structured article body of the page's JSON-LD scripts, otherwise the best
// scored content block, otherwise nothing. Pure function, safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace quarrowind {

// The page's main text, paragraphs separated by one blank line, at most
// MAX_ARTICLE_BYTES bytes and at least MIN_EXTRACTED_ARTICLE_CHARS
// characters, or empty text when the page yields nothing of that length.
// html is the decoded page (see decode_html); text that is not well-formed
// UTF-8 yields empty text. Never throws.
std::string extract_article_text(std::string_view html);

}  // namespace quarrowind
