#include "content/article_html_extractor.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/constants.h"
#include "base/text.h"
#include "content/html_tag_sets.h"

namespace quarrowind::detail {
namespace {

// Elements that never get an end tag (sorted).
constexpr std::array<std::string_view, 13> VOID_ELEMENTS = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
};
static_assert(std::is_sorted(VOID_ELEMENTS.begin(), VOID_ELEMENTS.end()));

// Page furniture whose text a candidate drops besides the blocked elements
// of the plain-text conversion (sorted).
constexpr std::array<std::string_view, 5> FURNITURE_ELEMENTS = {"aside", "button", "footer", "header", "nav"};
static_assert(std::is_sorted(FURNITURE_ELEMENTS.begin(), FURNITURE_ELEMENTS.end()));

// Words in an id or class that mark a block as the article's content.
constexpr std::array<std::string_view, 10> CONTENT_WORDS = {
    "article-body", "article-content", "article-text", "entry-content", "post-content",
    "story-body",   "story-content",   "news-content", "content-body",  "main-content",
};

bool is_void(std::string_view name) { return std::binary_search(VOID_ELEMENTS.begin(), VOID_ELEMENTS.end(), name); }

bool is_dropped(std::string_view name) {
  return is_blocked_element(name) || std::binary_search(FURNITURE_ELEMENTS.begin(), FURNITURE_ELEMENTS.end(), name);
}

void append_lower(std::string& out, std::string_view text) {
  for (char c : text) out += ascii::to_lower(c);
}

// The value of the attribute name (the last one when given twice), or nothing.
std::optional<std::string_view> attribute(std::span<const HtmlAttribute> attributes, std::string_view name) {
  std::optional<std::string_view> value;
  for (const HtmlAttribute& a : attributes) {
    if (a.name == name) value = a.value;
  }
  return value;
}

// A script element that holds JSON-LD: type "application/ld+json" in any
// letter case, parameters after ";" ignored.
bool is_json_ld_script(std::string_view name, std::span<const HtmlAttribute> attributes) {
  if (name != "script") return false;
  return media_type(attribute(attributes, "type").value_or("")) == "application/ld+json";
}

// The marker a start tag leaves in a collecting candidate.
std::string_view start_marker(std::string_view name) {
  if (name == "br") return LINE_BREAK;
  if (name == "li") return BULLET_OPENER;
  if (is_break_element(name)) return PARAGRAPH_BREAK;
  return {};
}

}  // namespace

int priority(std::string_view tag, std::span<const HtmlAttribute> attributes) {
  if (tag == "article") return 100;
  std::string signature;
  append_lower(signature, attribute(attributes, "id").value_or(""));
  signature += ' ';
  append_lower(signature, attribute(attributes, "class").value_or(""));
  for (std::string_view word : CONTENT_WORDS) {
    if (signature.find(word) != std::string::npos) return 80;
  }
  if (tag == "main" || ascii::iequals(attribute(attributes, "role").value_or(""), "main")) return 20;
  return 0;
}

// Room for every candidate up front: collecting_ points into the list.
ArticleHtmlExtractor::ArticleHtmlExtractor() { candidates_.reserve(MAX_ARTICLE_CANDIDATES); }

void ArticleHtmlExtractor::on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes,
                                        bool self_closing) {
  start_element(name, attributes);
  // A self-closing element closes at once, unless it never has an end tag.
  if (self_closing && !is_void(name)) end_element(name);
}

void ArticleHtmlExtractor::on_end_tag(std::string_view name) { end_element(name); }

void ArticleHtmlExtractor::start_element(std::string_view name, std::span<const HtmlAttribute> attributes) {
  const bool is_void_element = is_void(name);
  const bool dropped = is_dropped(name);
  const std::string_view marker = start_marker(name);
  collecting_.clear();
  for (ArticleCandidate& c : candidates_) {
    if (c.depth <= 0) continue;
    if (!is_void_element) ++c.depth;
    if (c.blocked_depth > 0) {
      if (dropped) ++c.blocked_depth;
      continue;
    }
    if (dropped) {
      c.blocked_depth = 1;
      continue;
    }
    if (name == "a") ++c.link_depth;
    if (!marker.empty()) collecting_.push_back(&c);
  }
  collect(marker);

  if (is_json_ld_script(name, attributes)) json_parts_.emplace();

  if (candidates_.size() < MAX_ARTICLE_CANDIDATES) {
    const int p = priority(name, attributes);
    if (p > 0) {
      ArticleCandidate& candidate = candidates_.emplace_back();
      candidate.priority = p;
    }
  }
}

void ArticleHtmlExtractor::end_element(std::string_view name) {
  if (name == "script" && json_parts_) {
    json_documents_.push_back(std::move(*json_parts_));
    json_parts_.reset();
  }
  const bool dropped = is_dropped(name);
  const bool breaks = is_break_element(name);
  collecting_.clear();
  for (ArticleCandidate& c : candidates_) {
    if (c.depth <= 0) continue;
    if (c.blocked_depth > 0) {
      if (dropped) --c.blocked_depth;
    } else {
      if (name == "a" && c.link_depth > 0) --c.link_depth;
      if (breaks) collecting_.push_back(&c);
    }
    --c.depth;  // whatever the element: every end tag closes one level
  }
  collect(PARAGRAPH_BREAK);
}

void ArticleHtmlExtractor::on_text(std::string_view text) {
  if (json_parts_) json_parts_->append(text);
  collecting_.clear();
  for (ArticleCandidate& c : candidates_) {
    if (c.depth > 0 && c.blocked_depth == 0) collecting_.push_back(&c);
  }
  collect(text);
}

void ArticleHtmlExtractor::collect(std::string_view piece) {
  if (collecting_.empty() || piece.empty()) return;
  // Measured once for all candidates; the length of its visible text only
  // when one of them holds it inside a link.
  MeasuredPiece measured = measure_piece(piece, false);
  bool measured_fully = measured.visible_length == 0;
  const std::size_t offset = shared_.size();
  shared_.append(piece);
  for (ArticleCandidate* c : collecting_) {
    const bool in_link = c->link_depth > 0;
    if (in_link && !measured_fully) {
      measured = measure_piece(piece, true);
      measured_fully = true;
    }
    c->link_text.add(measured, in_link);
    if (!c->segments.empty() && c->segments.back().offset + c->segments.back().size == offset) {
      c->segments.back().size += piece.size();
    } else {
      c->segments.push_back({offset, piece.size()});
    }
  }
}

std::string ArticleHtmlExtractor::text_of(const ArticleCandidate& candidate) const {
  std::size_t total = 0;
  for (const auto& s : candidate.segments) total += s.size;
  std::string text;
  text.reserve(total);
  const std::string_view shared = shared_;
  for (const auto& s : candidate.segments) text.append(shared.substr(s.offset, s.size));
  return text;
}

}  // namespace quarrowind::detail
