// A single-pass HTML tokenizer that reports start tags (with attributes),
// end tags and decoded text to a visitor, without building a document tree.
//
// What it reports:
// - tag and attribute names lower-cased (ASCII); attributes in source order,
//   repeats included; character references decoded in attribute values;
// - text with character references decoded as HTML5 does (named references,
//   legacy names without ";", numeric references with the HTML5 replacements);
// - the content of script and style as raw text up to the matching end tag,
//   undecoded;
// - a tag closed by "/>" as one start tag flagged self-closing;
// - end tags as written, matched or not;
// - nothing for comments, doctypes, processing instructions ("<?") and
//   other "<!" declarations, CDATA sections included;
// - a "<" that begins no tag or declaration as text.
// A tag left unterminated at the end of the input is dropped, like HTML5.
// The tokenizer accepts every input and never fails.
//
// All string views passed to the visitor are valid only during the call.
// A tokenizer run belongs to the calling thread and keeps no state between
// calls; runs on different threads are independent.
#pragma once

#include <span>
#include <string_view>

namespace quarrowind {

struct HtmlAttribute {
  std::string_view name;   // lower-cased
  std::string_view value;  // references decoded; empty when written without a value
};

// Receiver of the tokenizer's events, in document order. Implementations
// belong to one conversion and are used from one thread.
class HtmlVisitor {
 public:
  virtual ~HtmlVisitor() = default;
  virtual void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes,
                            bool self_closing) = 0;
  virtual void on_end_tag(std::string_view name) = 0;
  // Adjacent text is usually reported in one piece, but a visitor must not
  // rely on it (a comment, for example, splits the text around it).
  virtual void on_text(std::string_view text) = 0;
};

// Tokenizes the whole of `html` and reports every event to `visitor`.
void tokenize_html(std::string_view html, HtmlVisitor& visitor);

}  // namespace quarrowind
