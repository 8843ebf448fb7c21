#include "content/link_text_counter.h"

#include <array>

#include "base/unicode.h"

namespace quarrowind::detail {
namespace {

enum class CharKind : unsigned char { visible, white, ignored };

// An ASCII character as the normalisation treats it, with the run it forms
// as white space.
struct AsciiChar {
  CharKind kind = CharKind::visible;
  WhiteRun run;
};

constexpr std::array<AsciiChar, 128> make_ascii_chars() {
  std::array<AsciiChar, 128> chars{};
  chars[0] = {CharKind::ignored, {}};  // cleaning drops NUL
  for (int c : {0x09, 0x20, 0x1F}) chars[c] = {CharKind::white, {true, 0, false, false}};
  for (int c : {0x0B, 0x0C, 0x1C, 0x1D, 0x1E}) chars[c] = {CharKind::white, {true, 1, false, false}};
  chars['\n'] = {CharKind::white, {true, 1, true, false}};
  chars['\r'] = {CharKind::white, {true, 1, false, true}};
  return chars;
}
constexpr std::array<AsciiChar, 128> ASCII_CHARS = make_ascii_chars();

// Reads the character at pos and advances pos past it; run is set to the
// white space it forms on its own (none for other characters).
CharKind read_char(std::string_view text, std::size_t& pos, WhiteRun& run) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    run = ASCII_CHARS[byte].run;
    return ASCII_CHARS[byte].kind;
  }
  const char32_t cp = unicode::decode(text, pos);
  if (unicode::is_line_break(cp)) {
    run = {true, 1, false, false};
    return CharKind::white;
  }
  if (unicode::is_space(cp)) {
    run = {true, 0, false, false};
    return CharKind::white;
  }
  run = {};
  return CharKind::visible;
}

bool is_visible_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && ASCII_CHARS[byte].kind == CharKind::visible;
}

// The start of the character that ends at end (after begin).
std::size_t previous_char(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t start = end - 1;
  while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

MeasuredPiece measure_piece(std::string_view piece, bool with_length) {
  MeasuredPiece measured;
  WhiteRun run;
  std::size_t first = 0;  // the first visible character
  for (std::size_t pos = 0;;) {
    if (pos == piece.size()) return measured;
    first = pos;
    if (read_char(piece, pos, run) == CharKind::visible) break;
    measured.lead = joined(measured.lead, run);
  }
  std::size_t end = piece.size();  // behind the last visible character
  for (;;) {
    const std::size_t start = previous_char(piece, first, end);
    std::size_t pos = start;
    if (read_char(piece, pos, run) == CharKind::visible) break;
    measured.trail = joined(run, measured.trail);
    end = start;
  }
  if (!with_length) {
    measured.visible_length = 1;
    return measured;
  }
  WhiteRun gap;
  for (std::size_t pos = first; pos < end;) {
    const CharKind kind = read_char(piece, pos, run);
    if (kind == CharKind::white) gap = joined(gap, run);
    if (kind != CharKind::visible) continue;
    if (gap.present) measured.visible_length += separator_length(gap);
    gap = {};
    ++measured.visible_length;
    // Most text goes on in visible ASCII characters, one byte each.
    while (pos < end && is_visible_ascii(piece[pos])) {
      ++measured.visible_length;
      ++pos;
    }
  }
  return measured;
}

}  // namespace quarrowind::detail
