#include "content/sanitize_text_extractor.h"

#include <array>
#include <cstddef>

#include "content/html_tag_sets.h"

namespace quarrowind::detail {
namespace {

// What a tag name means to the text: nothing, a blocked element, or a block
// element that breaks paragraphs.
enum class TagKind : unsigned char { other, blocked, paragraph };

// The two name sets of html_tag_sets.h in one small open-addressing table,
// built at compile time, so that a tag costs one or two short comparisons
// instead of two binary searches.
constexpr std::size_t TAG_SLOTS = 128;

constexpr std::size_t tag_slot(std::string_view name) {
  return (name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 + static_cast<unsigned char>(name.back())) &
         (TAG_SLOTS - 1);
}

struct TagTable {
  std::array<std::string_view, TAG_SLOTS> names{};
  std::array<TagKind, TAG_SLOTS> kinds{};
  std::size_t longest = 0;
};

consteval void add_tag(TagTable& table, std::string_view name, TagKind kind) {
  std::size_t at = tag_slot(name);
  while (!table.names[at].empty()) at = (at + 1) & (TAG_SLOTS - 1);
  table.names[at] = name;
  table.kinds[at] = kind;
  if (name.size() > table.longest) table.longest = name.size();
}

consteval TagTable make_tag_table() {
  TagTable table;
  for (std::string_view name : BLOCKED_ELEMENTS) add_tag(table, name, TagKind::blocked);
  for (std::string_view name : BREAK_ELEMENTS) add_tag(table, name, TagKind::paragraph);
  return table;
}

constexpr TagTable TAGS = make_tag_table();

constexpr TagKind tag_kind(std::string_view name) {
  if (name.empty() || name.size() > TAGS.longest) return TagKind::other;
  for (std::size_t at = tag_slot(name);; at = (at + 1) & (TAG_SLOTS - 1)) {
    if (TAGS.names[at].empty()) return TagKind::other;
    if (TAGS.names[at] == name) return TAGS.kinds[at];
  }
}

static_assert(tag_kind("script") == TagKind::blocked && tag_kind("p") == TagKind::paragraph &&
              tag_kind("tr") == TagKind::paragraph && tag_kind("span") == TagKind::other &&
              tag_kind("br") == TagKind::other);

}  // namespace

void TextExtractor::on_start_tag(std::string_view name, std::span<const HtmlAttribute>, bool self_closing) {
  if (self_closing) {
    // A self-closing tag opens nothing, so even a blocked one changes no depth.
    if (blocked_depth_ == 0 && (name == "br" || name == "hr")) parts_.append(LINE_BREAK);
    return;
  }
  const TagKind kind = tag_kind(name);
  if (kind == TagKind::blocked) {
    ++blocked_depth_;
    return;
  }
  if (blocked_depth_ > 0) return;
  if (name == "br") {
    parts_.append(LINE_BREAK);
  } else if (name == "li") {
    parts_.append(BULLET_OPENER);
  } else if (kind == TagKind::paragraph) {
    parts_.append(PARAGRAPH_BREAK);
  }
}

void TextExtractor::on_end_tag(std::string_view name) {
  const TagKind kind = tag_kind(name);
  if (kind == TagKind::blocked) {
    // Blocked elements nest by count, whatever their names.
    if (blocked_depth_ > 0) --blocked_depth_;
    return;
  }
  if (blocked_depth_ == 0 && kind == TagKind::paragraph) parts_.append(PARAGRAPH_BREAK);
}

void TextExtractor::on_text(std::string_view text) {
  if (blocked_depth_ == 0) parts_.append(text);
}

}  // namespace quarrowind::detail
