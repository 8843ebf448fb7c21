// The tokenizer visitor behind sanitize_html: collects text and paragraph,
// line and bullet markers in document order and drops everything inside
// blocked elements (scripts, forms, media, ...). Created fresh for every
// conversion and used by one thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "content/html_tokenizer.h"

namespace quarrowind::detail {

class TextExtractor final : public HtmlVisitor {
 public:
  void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes, bool self_closing) override;
  void on_end_tag(std::string_view name) override;
  void on_text(std::string_view text) override;

  // The collected pieces joined without separator.
  const std::string& text() const { return parts_; }
  int blocked_depth() const { return blocked_depth_; }

 private:
  std::string parts_;
  int blocked_depth_ = 0;
};

}  // namespace quarrowind::detail
