#include "content/article_extraction.h"

#include <exception>
#include <optional>
#include <vector>

#include "base/constants.h"
#include "base/unicode.h"
#include "content/article_html_extractor.h"
#include "content/article_json_ld.h"
#include "content/html_tokenizer.h"
#include "content/sanitize.h"

namespace quarrowind {
namespace {

// Highest share of link text a content block may have.
constexpr double MAX_LINK_DENSITY = 0.55;
// Score points per point of priority.
constexpr double PRIORITY_WEIGHT = 20.0;

// The longest JSON-LD article body of at least the minimal length; the first
// of equally long ones.
std::optional<std::string> best_json_ld_body(const std::vector<std::string>& documents) {
  std::optional<std::string> best;
  std::size_t best_length = 0;
  for (const std::string& document : documents) {
    std::optional<std::vector<std::string>> bodies = detail::json_ld_article_bodies(document);
    if (!bodies) continue;
    for (std::string& body : *bodies) {
      const std::size_t length = unicode::length(body);
      if (length < MIN_EXTRACTED_ARTICLE_CHARS) continue;
      if (!best || length > best_length) {
        best = std::move(body);
        best_length = length;
      }
    }
  }
  return best;
}

// The text of the best scored candidate: long text with little link text
// wins, article elements and named content blocks get a head start.
std::string best_candidate_text(const detail::ArticleHtmlExtractor& extractor) {
  std::string best;
  std::optional<double> best_score;
  for (const detail::ArticleCandidate& candidate : extractor.candidates()) {
    std::string text = readable_plain_text(extractor.text_of(candidate));
    const std::size_t length = unicode::length(text);
    if (length < MIN_EXTRACTED_ARTICLE_CHARS) continue;
    const double link_chars = static_cast<double>(candidate.link_text.chars());
    const double density = std::min(1.0, link_chars / static_cast<double>(std::max<std::size_t>(1, length)));
    if (density > MAX_LINK_DENSITY) continue;
    const double score = static_cast<double>(length) * (1.0 - density) + candidate.priority * PRIORITY_WEIGHT;
    if (!best_score || score > *best_score) {
      best_score = score;
      best = std::move(text);
    }
  }
  return best;
}

}  // namespace

std::string extract_article_text(std::string_view html) {
  try {
    if (!unicode::is_valid_utf8(html)) return {};
    detail::ArticleHtmlExtractor extractor;
    tokenize_html(html, extractor);
    if (std::optional<std::string> body = best_json_ld_body(extractor.json_documents())) return std::move(*body);
    return best_candidate_text(extractor);
  } catch (const std::exception&) {
    // A page that cannot be read (memory exhausted, text without UTF-8 form)
    // yields nothing better than the feed's own text.
    return {};
  }
}

}  // namespace quarrowind
