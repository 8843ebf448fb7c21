#include "content/sanitize.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/constants.h"
#include "base/text.h"
#include "base/unicode.h"
#include "content/html_tokenizer.h"
#include "content/sanitize_text_extractor.h"

namespace quarrowind {
namespace {

// Builds paragraphs line by line: a non-empty line joins the open paragraph,
// an empty line closes it. A line is written straight into the result behind
// the separator it will need, and trimmed (or taken back with it) at its end.
// Lives for one normalisation on one thread.
class ParagraphBuilder {
 public:
  explicit ParagraphBuilder(std::size_t expected) { out_.reserve(expected); }

  // A space or tab (or no-break space) inside the current line. Blanks before
  // the first character of a line would be trimmed anyway.
  void blank() {
    if (!in_blank_run_ && line_open_) out_ += ' ';
    in_blank_run_ = true;
  }

  void append(std::string_view chars) {
    if (!line_open_) open_line();
    out_.append(chars);
    in_blank_run_ = false;
  }

  void end_line() {
    if (!line_open_) {
      paragraph_open_ = false;
    } else {
      const std::string_view line(out_.data() + content_start_, out_.size() - content_start_);
      const std::string_view trimmed = unicode::trim(line);
      if (trimmed.empty()) {
        out_.resize(separator_start_);
        paragraph_open_ = false;
      } else {
        if (trimmed.data() != line.data()) {
          std::memmove(out_.data() + content_start_, trimmed.data(), trimmed.size());
        }
        out_.resize(content_start_ + trimmed.size());
        paragraph_open_ = true;
      }
    }
    line_open_ = false;
    in_blank_run_ = false;
  }

  std::string& result() { return out_; }

 private:
  void open_line() {
    separator_start_ = out_.size();
    if (paragraph_open_) {
      out_ += ' ';
    } else if (!out_.empty()) {
      out_.append("\n\n");
    }
    content_start_ = out_.size();
    line_open_ = true;
  }

  std::string out_;
  std::size_t separator_start_ = 0;
  std::size_t content_start_ = 0;
  bool line_open_ = false;
  bool in_blank_run_ = false;
  bool paragraph_open_ = false;
};

// clean_text of the builder's result, done in place when it holds no NUL
// (it never holds a CR): cut to the limit and trimmed.
std::string cleaned(std::string& text) {
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return clean_text(text);
  const std::string_view kept = unicode::trim(unicode::cut_bytes(text, MAX_ARTICLE_BYTES));
  if (kept.data() != text.data() || text.capacity() > 2 * kept.size() + 64) return std::string(kept);
  text.resize(kept.size());
  return std::move(text);
}

// What a byte means to the line rules; bytes from 0x80 start a longer character.
enum class ByteClass : unsigned char { plain, blank, line_break, carriage_return, non_ascii };

consteval std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0x80; b < 0x100; ++b) classes[b] = ByteClass::non_ascii;
  classes[' '] = classes['\t'] = ByteClass::blank;
  classes['\n'] = classes['\v'] = classes['\f'] = ByteClass::line_break;
  classes[0x1C] = classes[0x1D] = classes[0x1E] = ByteClass::line_break;
  classes['\r'] = ByteClass::carriage_return;
  return classes;
}
constexpr std::array<ByteClass, 256> BYTE_CLASSES = make_byte_classes();

ByteClass byte_class(char c) { return BYTE_CLASSES[static_cast<unsigned char>(c)]; }

// True when text[pos] is a single space between plain bytes. Inside a line
// such a space stays as it is, so it can be copied with the bytes around it.
bool is_inner_space(std::string_view text, std::size_t pos) {
  return text[pos] == ' ' && pos + 1 < text.size() && byte_class(text[pos + 1]) == ByteClass::plain;
}

// The end of the run that starts with the plain byte text[pos] and goes on
// over plain bytes and inner spaces. Eight bytes are tested at a time for
// one below 0x21 or from 0x80; the lowest flagged byte of a word is always a
// real one. Where it is no inner space (a control byte may still be plain),
// the run is followed byte by byte.
std::size_t plain_run_end(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
    while (pos + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      const std::uint64_t flags = (((word - ONES * 0x21) & ~word) | word) & HIGHS;
      if (flags == 0) {
        pos += 8;
        continue;
      }
      pos += static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      if (!is_inner_space(text, pos)) break;
      ++pos;
    }
  }
  while (pos < n && (byte_class(text[pos]) == ByteClass::plain || is_inner_space(text, pos))) ++pos;
  return pos;
}

// True when strip_known_boilerplate would give `text` back unchanged. `text`
// must come from normalize_plain_text: clean, and split into lines only by
// LF. Then no line can be the notice unless may_be_delivery_notice() says
// so, and the kept lines join back into the same text unless it holds a run
// of three line feeds (a paragraph that cleaning emptied).
bool free_of_delivery_notice(std::string_view text) {
  bool previous_empty = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    if (line.empty()) {
      if (previous_empty) return false;
      previous_empty = true;
    } else {
      previous_empty = false;
      if (may_be_delivery_notice(line)) return false;
    }
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::string normalize_plain_text(std::string_view text) {
  if (text.empty()) return {};
  ParagraphBuilder builder(std::min(text.size(), MAX_ARTICLE_BYTES + 4));
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const ByteClass kind = byte_class(text[pos]);
    if (kind == ByteClass::plain) {
      const std::size_t start = pos;
      pos = plain_run_end(text, pos);
      builder.append(text.substr(start, pos - start));
      continue;
    }
    if (kind == ByteClass::blank) {
      builder.blank();
      ++pos;
      continue;
    }
    if (kind == ByteClass::line_break || kind == ByteClass::carriage_return) {
      ++pos;
      if (kind == ByteClass::carriage_return && pos < n && text[pos] == '\n') ++pos;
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
  return cleaned(builder.result());
}

std::string sanitize_html(std::string_view html) {
  if (html.empty()) return {};
  if (!unicode::is_valid_utf8(html)) throw InvalidTextError();
  detail::TextExtractor extractor;
  tokenize_html(html, extractor);
  return readable_plain_text(extractor.text());
}

std::string readable_plain_text(std::string_view text) {
  std::string normal = normalize_plain_text(text);
  if (free_of_delivery_notice(normal)) return normal;
  return strip_known_boilerplate(normal);
}

}  // namespace quarrowind
