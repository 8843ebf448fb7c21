#include "content/sanitize_text_extractor.h"

#include "content/html_tag_sets.h"

namespace quarrowind::detail {

void TextExtractor::on_start_tag(std::string_view name, std::span<const HtmlAttribute>, bool self_closing) {
  if (self_closing) {
    // A self-closing tag opens nothing, so even a blocked one changes no depth.
    if (blocked_depth_ == 0 && (name == "br" || name == "hr")) parts_.append(LINE_BREAK);
    return;
  }
  if (is_blocked_element(name)) {
    ++blocked_depth_;
    return;
  }
  if (blocked_depth_ > 0) return;
  if (name == "br") {
    parts_.append(LINE_BREAK);
  } else if (name == "li") {
    parts_.append(BULLET_OPENER);
  } else if (is_break_element(name)) {
    parts_.append(PARAGRAPH_BREAK);
  }
}

void TextExtractor::on_end_tag(std::string_view name) {
  if (is_blocked_element(name)) {
    // Blocked elements nest by count, whatever their names.
    if (blocked_depth_ > 0) --blocked_depth_;
    return;
  }
  if (blocked_depth_ == 0 && is_break_element(name)) parts_.append(PARAGRAPH_BREAK);
}

void TextExtractor::on_text(std::string_view text) {
  if (blocked_depth_ == 0) parts_.append(text);
}

}  // namespace quarrowind::detail
