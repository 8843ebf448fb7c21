#include "content/html_tokenizer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "content/html_entities.h"

namespace quarrowind {
namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

bool is_tag_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r'; }

// Appends one character of a tag or attribute name: lower-cased, NUL replaced.
void append_name_char(std::string& out, char c) {
  if (c == '\0') {
    out.append(REPLACEMENT_CHARACTER);
  } else {
    out += ascii::to_lower(c);
  }
}

// Appends a run of name characters: lower-cased, each NUL replaced.
void append_name(std::string& out, std::string_view run) {
  if (std::memchr(run.data(), '\0', run.size()) != nullptr) {
    for (char c : run) append_name_char(out, c);
    return;
  }
  const std::size_t start = out.size();
  out.append(run);
  for (std::size_t i = start; i < out.size(); ++i) out[i] = ascii::to_lower(out[i]);
}

// The position of the first "<" or "&" at or after `from`, or the end of
// `text`. Eight bytes are tested at a time; a word that may hold one of
// the two is then searched byte by byte.
std::size_t find_markup_or_reference(std::string_view text, std::size_t from) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t lt = word ^ (ONES * '<');
    const std::uint64_t amp = word ^ (ONES * '&');
    if ((((lt - ONES) & ~lt) | ((amp - ONES) & ~amp)) & HIGHS) break;
    i += 8;
  }
  while (i < n && text[i] != '<' && text[i] != '&') ++i;
  return i;
}

bool starts_with_ignoring_case(std::string_view text, std::size_t pos, std::string_view lower_prefix) {
  if (text.size() - pos < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii::to_lower(text[pos + i]) != lower_prefix[i]) return false;
  }
  return true;
}

// The state of one tokenizer run over one input. Buffers are reused from tag
// to tag, so the work per character allocates nothing. Lives for one call
// on one thread.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, HtmlVisitor& visitor) : in_(input), visitor_(visitor) {}

  void run() {
    const std::size_t n = in_.size();
    while (pos_ < n) {
      const std::size_t i = find_markup_or_reference(in_, pos_);
      if (i >= n) break;
      if (in_[i] == '&') {
        reference_.clear();
        const std::size_t used = decode_character_reference(in_, i, false, reference_);
        if (used == 0) {
          pos_ = i + 1;
          continue;
        }
        text_.append(in_.substr(text_start_, i - text_start_));
        text_.append(reference_);
        pos_ = text_start_ = i + used;
        continue;
      }
      if (!begins_markup(i)) {
        pos_ = i + 1;
        continue;
      }
      flush_text(i);
      parse_markup(i);
      text_start_ = pos_;
    }
    flush_text(n);
  }

 private:
  struct AttributeRange {
    std::size_t name_offset, name_size, value_offset, value_size;
  };

  // True when the "<" at input[i] opens a tag, an end tag or a declaration;
  // otherwise it is text.
  bool begins_markup(std::size_t i) const {
    if (i + 1 >= in_.size()) return false;
    const char c = in_[i + 1];
    if (ascii::is_alpha(c) || c == '!' || c == '?') return true;
    return c == '/' && i + 2 < in_.size();
  }

  void flush_text(std::size_t end) {
    if (text_.empty()) {
      if (end > text_start_) visitor_.on_text(in_.substr(text_start_, end - text_start_));
    } else {
      text_.append(in_.substr(text_start_, end - text_start_));
      visitor_.on_text(text_);
      text_.clear();
    }
    text_start_ = end;
  }

  void parse_markup(std::size_t i) {
    const char c = in_[i + 1];
    if (ascii::is_alpha(c)) {
      parse_tag(i + 1, false);
    } else if (c == '!') {
      parse_declaration(i);
    } else if (c == '?') {
      skip_past('>', i + 2);
    } else if (ascii::is_alpha(in_[i + 2])) {  // "</" and a letter
      parse_tag(i + 2, true);
    } else if (in_[i + 2] == '>') {  // "</>" is dropped
      pos_ = i + 3;
    } else {  // "</" and anything else: a bogus comment up to ">"
      skip_past('>', i + 2);
    }
  }

  void skip_past(char terminator, std::size_t from) {
    const std::size_t at = in_.find(terminator, from);
    pos_ = at == std::string_view::npos ? in_.size() : at + 1;
  }

  void skip_past(std::string_view terminator, std::size_t from) {
    const std::size_t at = in_.find(terminator, from);
    pos_ = at == std::string_view::npos ? in_.size() : at + terminator.size();
  }

  // "<!": comments, doctypes, CDATA sections and other declarations; none
  // of them produces an event.
  void parse_declaration(std::size_t i) {
    if (in_.substr(i, 4) == "<!--") {
      skip_comment(i + 4);
    } else if (in_.substr(i, 9) == "<![CDATA[") {
      skip_past("]]>", i + 9);
    } else {  // doctype, other marked sections and bogus comments end at ">"
      skip_past('>', i + 2);
    }
  }

  // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" are empty comments.
  void skip_comment(std::size_t from) {
    if (in_.substr(from, 1) == ">") {
      pos_ = from + 1;
      return;
    }
    if (in_.substr(from, 2) == "->") {
      pos_ = from + 2;
      return;
    }
    std::size_t p = from;
    while (true) {
      const std::size_t dashes = in_.find("--", p);
      if (dashes == std::string_view::npos) {
        pos_ = in_.size();
        return;
      }
      if (in_.substr(dashes + 2, 1) == ">") {
        pos_ = dashes + 3;
        return;
      }
      if (in_.substr(dashes + 2, 2) == "!>") {
        pos_ = dashes + 4;
        return;
      }
      p = dashes + 1;
    }
  }

  std::size_t skip_spaces(std::size_t p) const {
    while (p < in_.size() && is_tag_space(in_[p])) ++p;
    return p;
  }

  // Appends an attribute value from input[begin, end) with references decoded.
  void append_value(std::size_t begin, std::size_t end) {
    std::size_t p = begin;
    while (p < end) {
      std::size_t q = p;
      while (q < end && in_[q] != '&' && in_[q] != '\0') ++q;
      arena_.append(in_.substr(p, q - p));
      if (q >= end) break;
      if (in_[q] == '\0') {
        arena_.append(REPLACEMENT_CHARACTER);
        p = q + 1;
        continue;
      }
      const std::size_t used = decode_character_reference(in_, q, true, arena_);
      if (used == 0) {
        arena_ += '&';
        p = q + 1;
      } else {
        p = q + used;
      }
    }
  }

  // Parses a tag whose name starts at input[p] and reports it. A tag that
  // the input ends inside is dropped together with the rest of the input.
  void parse_tag(std::size_t p, bool end_tag) {
    const std::size_t n = in_.size();
    name_.clear();
    const std::size_t name_start = p;
    while (p < n && !is_tag_space(in_[p]) && in_[p] != '/' && in_[p] != '>') ++p;
    append_name(name_, in_.substr(name_start, p - name_start));
    arena_.clear();
    ranges_.clear();
    bool self_closing = false;
    while (true) {
      p = skip_spaces(p);
      if (p >= n) {
        pos_ = n;
        return;
      }
      const char c = in_[p];
      if (c == '>') {
        ++p;
        break;
      }
      if (c == '/') {
        if (p + 1 < n && in_[p + 1] == '>') {
          self_closing = true;
          p += 2;
          break;
        }
        ++p;
        continue;
      }
      AttributeRange range{arena_.size(), 0, 0, 0};
      const std::size_t attribute_start = p++;  // a leading "=" belongs to the name
      while (p < n && !is_tag_space(in_[p]) && in_[p] != '/' && in_[p] != '>' && in_[p] != '=') ++p;
      append_name(arena_, in_.substr(attribute_start, p - attribute_start));
      range.name_size = arena_.size() - range.name_offset;
      range.value_offset = arena_.size();
      p = skip_spaces(p);
      if (p < n && in_[p] == '=') {
        p = skip_spaces(p + 1);
        if (p >= n) {
          pos_ = n;
          return;
        }
        if (in_[p] == '"' || in_[p] == '\'') {
          const std::size_t close = in_.find(in_[p], p + 1);
          if (close == std::string_view::npos) {
            pos_ = n;
            return;
          }
          append_value(p + 1, close);
          p = close + 1;
        } else if (in_[p] != '>') {
          std::size_t e = p;
          while (e < n && !is_tag_space(in_[e]) && in_[e] != '>') ++e;
          append_value(p, e);
          p = e;
        }
      }
      range.value_size = arena_.size() - range.value_offset;
      ranges_.push_back(range);
    }
    pos_ = p;
    if (end_tag) {
      visitor_.on_end_tag(name_);
      return;
    }
    attributes_.clear();
    const std::string_view arena = arena_;
    for (const AttributeRange& r : ranges_) {
      attributes_.push_back({arena.substr(r.name_offset, r.name_size), arena.substr(r.value_offset, r.value_size)});
    }
    visitor_.on_start_tag(name_, attributes_, self_closing);
    if (self_closing) return;
    if (name_ == "script") {
      read_raw_text("script");
    } else if (name_ == "style") {
      read_raw_text("style");
    }
  }

  // Reports everything up to the matching end tag (any letter case) as one
  // undecoded text; the end tag itself is parsed as usual.
  void read_raw_text(std::string_view name) {
    const std::size_t n = in_.size();
    std::size_t p = pos_;
    while (true) {
      const std::size_t lt = in_.find("</", p);
      if (lt == std::string_view::npos) {
        p = n;
        break;
      }
      const std::size_t after = lt + 2 + name.size();
      if (starts_with_ignoring_case(in_, lt + 2, name) && after < n &&
          (is_tag_space(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        p = lt;
        break;
      }
      p = lt + 2;
    }
    if (p > pos_) visitor_.on_text(in_.substr(pos_, p - pos_));
    pos_ = p;
  }

  std::string_view in_;
  HtmlVisitor& visitor_;
  std::size_t pos_ = 0;
  std::size_t text_start_ = 0;  // start of the text not yet reported or copied
  std::string text_;            // decoded text that precedes text_start_
  std::string reference_;       // one decoded reference
  std::string name_;
  std::string arena_;  // attribute names and values of the current tag
  std::vector<AttributeRange> ranges_;
  std::vector<HtmlAttribute> attributes_;
};

}  // namespace

void tokenize_html(std::string_view html, HtmlVisitor& visitor) { Tokenizer(html, visitor).run(); }

}  // namespace quarrowind
