#include "content/link_text_counter.h"

#include <algorithm>

#include "base/unicode.h"

namespace quarrowind::detail {
namespace {

enum class CharKind { visible, white, ignored };

// The two runs one after the other. CR LF is one line boundary, also when
// the CR ends one piece and the LF starts the next.
WhiteRun joined(const WhiteRun& a, const WhiteRun& b) {
  if (!a.present) return b;
  if (!b.present) return a;
  const unsigned breaks = a.breaks + b.breaks - ((a.cr_last && b.lf_first) ? 1u : 0u);
  return {true, std::min(breaks, 2u), a.lf_first, b.cr_last};
}

// What white space between two visible characters becomes: a paragraph
// break (two line feeds) where it holds an empty line, otherwise one space.
// White space other than blanks stays as it is inside a line, so a run that
// mixes it with blanks there may come out longer; counting it as one keeps
// the count below the text's length.
std::size_t separator_length(const WhiteRun& run) { return run.breaks >= 2 ? 2 : 1; }

// Reads the character at pos and advances pos past it; for white space,
// run is set to the run it forms on its own.
CharKind read_char(std::string_view text, std::size_t& pos, WhiteRun& run) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  char32_t cp = byte;
  if (byte < 0x80) {
    ++pos;
  } else {
    cp = unicode::decode(text, pos);
  }
  if (cp == 0) return CharKind::ignored;  // cleaning drops NUL
  if (unicode::is_line_break(cp)) {
    run = {true, 1, cp == '\n', cp == '\r'};
    return CharKind::white;
  }
  if (unicode::is_space(cp)) {
    run = {true, 0, false, false};
    return CharKind::white;
  }
  return CharKind::visible;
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
    if (run.present) measured.lead = joined(measured.lead, run);
    run = {};
  }
  std::size_t end = piece.size();  // behind the last visible character
  for (;;) {
    const std::size_t start = previous_char(piece, first, end);
    std::size_t pos = start;
    run = {};
    if (read_char(piece, pos, run) == CharKind::visible) break;
    if (run.present) measured.trail = joined(run, measured.trail);
    end = start;
  }
  if (!with_length) {
    measured.visible_length = 1;
    return measured;
  }
  WhiteRun gap;
  for (std::size_t pos = first; pos < end;) {
    run = {};
    switch (read_char(piece, pos, run)) {
      case CharKind::white:
        gap = joined(gap, run);
        break;
      case CharKind::visible:
        if (gap.present) measured.visible_length += separator_length(gap);
        ++measured.visible_length;
        gap = {};
        break;
      case CharKind::ignored:
        break;
    }
  }
  return measured;
}

void LinkTextCounter::add(const MeasuredPiece& piece, bool in_link) {
  join_gap(piece.lead, in_link);
  if (piece.visible_length == 0) return;
  // The white space before the piece's text becomes one separator unless it
  // leads the block; it is link text when all of it was.
  if (has_visible_ && gap_.present && gap_in_link_) chars_ += separator_length(gap_);
  if (in_link) chars_ += piece.visible_length;
  has_visible_ = true;
  gap_ = {};
  gap_in_link_ = true;
  join_gap(piece.trail, in_link);
}

void LinkTextCounter::join_gap(const WhiteRun& run, bool in_link) {
  if (!run.present) return;
  gap_ = joined(gap_, run);
  gap_in_link_ = gap_in_link_ && in_link;
}

}  // namespace quarrowind::detail
