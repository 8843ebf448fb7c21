// The tokenizer visitor behind extract_article_text: in one pass over a web
// page it collects the text of candidate content blocks (article elements,
// blocks whose id or class names article content, main regions) and the
// texts of the page's JSON-LD scripts. Created fresh for every page and
// used by one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/html_tokenizer.h"
#include "content/link_text_counter.h"

namespace quarrowind::detail {

// Priority of an element as a content block: 100 for article, 80 for an id
// or class that holds one of the content words, 20 for main or role "main",
// 0 for an element that opens no candidate. tag is lower case.
int priority(std::string_view tag, std::span<const HtmlAttribute> attributes);

// One candidate content block. Its collected text lives in the extractor's
// shared buffer; `segments` are the stretches of that buffer it collected.
struct ArticleCandidate {
  struct Segment {
    std::size_t offset, size;
  };

  int priority = 0;
  long depth = 1;  // open while above 0; closed for good at 0
  long blocked_depth = 0;
  long link_depth = 0;
  LinkTextCounter link_text;  // collected inside links, counted as normalised
  std::vector<Segment> segments;
};

class ArticleHtmlExtractor final : public HtmlVisitor {
 public:
  ArticleHtmlExtractor();

  void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes, bool self_closing) override;
  void on_end_tag(std::string_view name) override;
  void on_text(std::string_view text) override;

  // In the order of their opening tags, at most MAX_ARTICLE_CANDIDATES.
  const std::vector<ArticleCandidate>& candidates() const { return candidates_; }
  // The texts of the JSON-LD scripts that were closed, in document order.
  const std::vector<std::string>& json_documents() const { return json_documents_; }
  // A candidate's collected pieces and markers joined without separator.
  std::string text_of(const ArticleCandidate& candidate) const;

 private:
  void start_element(std::string_view name, std::span<const HtmlAttribute> attributes);
  void end_element(std::string_view name);
  // Appends piece once to the shared buffer and to every candidate marked
  // in collecting_, and counts it as link text where it lies inside a link.
  void collect(std::string_view piece);

  // Pieces collected by at least one candidate. Nested candidates collect
  // the same pieces, so each piece is held once, whatever their number.
  std::string shared_;
  std::vector<ArticleCandidate> candidates_;
  std::vector<ArticleCandidate*> collecting_;  // scratch for one event
  std::vector<std::string> json_documents_;
  std::optional<std::string> json_parts_;  // the JSON-LD script being read
};

}  // namespace quarrowind::detail
