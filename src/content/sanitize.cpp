#include "content/sanitize.h"

#include "base/constants.h"
#include "base/text.h"
#include "base/unicode.h"
#include "content/html_tokenizer.h"
#include "content/sanitize_text_extractor.h"

namespace quarrowind {
namespace {

// Builds paragraphs line by line: a non-empty line joins the open paragraph,
// an empty line closes it. Used for one normalisation only.
class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(std::size_t expected) { out_.reserve(expected); }

  // A space or tab (or no-break space) inside the current line.
  void blank() {
    if (!in_blank_run_) line_ += ' ';
    in_blank_run_ = true;
  }

  void append(std::string_view chars) {
    line_.append(chars);
    in_blank_run_ = false;
  }

  void end_line() {
    const std::string_view trimmed = unicode::trim(line_);
    if (trimmed.empty()) {
      paragraph_open_ = false;
    } else {
      if (paragraph_open_) {
        out_ += ' ';
      } else if (!out_.empty()) {
        out_.append("\n\n");
      }
      out_.append(trimmed);
      paragraph_open_ = true;
    }
    line_.clear();
    in_blank_run_ = false;
  }

  std::string& result() { return out_; }

 private:
  std::string out_;
  std::string line_;
  bool in_blank_run_ = false;
  bool paragraph_open_ = false;
};

bool is_ascii_line_break(unsigned char c) {
  return c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E);
}

bool is_ascii_plain(unsigned char c) { return c < 0x80 && c != ' ' && c != '\t' && !is_ascii_line_break(c); }

}  // namespace

std::string normalize_plain_text(std::string_view text) {
  if (text.empty()) return {};
  ParagraphBuilder builder(std::min(text.size(), MAX_ARTICLE_BYTES + 4));
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (is_ascii_plain(c)) {
      const std::size_t start = pos;
      while (pos < n && is_ascii_plain(static_cast<unsigned char>(text[pos]))) ++pos;
      builder.append(text.substr(start, pos - start));
      continue;
    }
    if (c == ' ' || c == '\t') {
      builder.blank();
      ++pos;
      continue;
    }
    if (is_ascii_line_break(c)) {
      ++pos;
      if (c == '\r' && pos < n && text[pos] == '\n') ++pos;
      builder.end_line();
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = unicode::decode(text, pos);
    if (cp == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") throw InvalidTextError();
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
      builder.end_line();
    } else if (cp == 0xA0) {
      builder.blank();
    } else {
      builder.append(text.substr(start, pos - start));
    }
  }
  builder.end_line();
  return clean_text(builder.result());
}

std::string sanitize_html(std::string_view html) {
  if (html.empty()) return {};
  if (!unicode::is_valid_utf8(html)) throw InvalidTextError();
  detail::TextExtractor extractor;
  tokenize_html(html, extractor);
  return strip_known_boilerplate(normalize_plain_text(extractor.text()));
}

}  // namespace quarrowind
