// A tokenizer visitor for tests that writes every event into one line of
// text: <name a="v">, <name/> for self-closing tags, </name>, and text in
// braces, adjacent text merged into one brace pair. Owned by one test.
#pragma once

#include <string>
#include <string_view>

#include "content/html_tokenizer.h"

namespace quarrowind::testing {

class RecordingVisitor final : public HtmlVisitor {
 public:
  void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes, bool self_closing) override {
    close_text();
    out_ += '<';
    out_ += name;
    for (const HtmlAttribute& a : attributes) {
      out_ += ' ';
      out_ += a.name;
      out_ += "=\"";
      out_ += a.value;
      out_ += '"';
    }
    out_ += self_closing ? "/>" : ">";
  }
  void on_end_tag(std::string_view name) override {
    close_text();
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  void on_text(std::string_view text) override {
    if (!in_text_) out_ += '{';
    in_text_ = true;
    out_ += text;
  }
  std::string result() {
    close_text();
    return out_;
  }

 private:
  void close_text() {
    if (in_text_) out_ += '}';
    in_text_ = false;
  }
  std::string out_;
  bool in_text_ = false;
};

inline std::string record(std::string_view html) {
  RecordingVisitor visitor;
  tokenize_html(html, visitor);
  return visitor.result();
}

}  // namespace quarrowind::testing
