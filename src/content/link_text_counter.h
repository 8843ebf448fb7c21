// Counts a content block's link text in characters of the block's normalised
// text (normalize_plain_text), while the block's pieces arrive one by one. A
// run of white space counts as the one separator it becomes (a paragraph
// break as its two line feeds), and white space that the normalisation
// removes, at the ends of the block and around line breaks, counts as
// nothing. So the link text of a block never outweighs its text, however the
// page's markup is indented. Each candidate block owns one counter; used by
// one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quarrowind::detail {

// White space as the normalisation sees it: only whether there is any and
// how many line boundaries it holds matter.
struct WhiteRun {
  bool present = false;
  unsigned char breaks = 0;  // line boundaries, counted up to 2 (an empty line)
  bool lf_first = false;     // starts with LF, which ends a CR before it
  bool cr_last = false;      // ends with CR, which a following LF joins
};

// The two runs one after the other. CR LF is one line boundary, also when
// the CR ends one piece and the LF starts the next.
inline WhiteRun joined(const WhiteRun& a, const WhiteRun& b) {
  if (!a.present) return b;
  if (!b.present) return a;
  const unsigned breaks = a.breaks + b.breaks - ((a.cr_last && b.lf_first) ? 1u : 0u);
  return {true, static_cast<unsigned char>(std::min(breaks, 2u)), a.lf_first, b.cr_last};
}

// What white space between two visible characters becomes: a paragraph
// break (two line feeds) where it holds an empty line, otherwise one space.
// White space other than blanks stays as it is inside a line, so a run that
// mixes it with blanks there may come out longer; counting it as one keeps
// the count below the text's length.
inline std::size_t separator_length(const WhiteRun& run) { return run.breaks >= 2 ? 2 : 1; }

// A text piece (or break marker) measured once, for every block that
// collects it: the white space at its two ends, which joins that of its
// neighbours, and the normalised length of the stretch from its first to
// its last visible character.
struct MeasuredPiece {
  WhiteRun lead;  // the whole piece when it has no visible character
  WhiteRun trail;
  std::size_t visible_length = 0;  // 0 when there is no visible character
};

// with_length false leaves visible_length at 1 for a piece with visible
// characters: enough for pieces that lie outside every link.
MeasuredPiece measure_piece(std::string_view piece, bool with_length);

class LinkTextCounter {
 public:
  // The next piece of the block, in document order; in_link when it was
  // collected inside an a element. Runs for every piece of every candidate,
  // so it stays small and inline.
  void add(const MeasuredPiece& piece, bool in_link) {
    if (!in_link) {
      // White space outside links makes the gap no link text, whatever its
      // shape, until the next visible character.
      if (piece.visible_length == 0) {
        gap_counts_ = gap_counts_ && !piece.lead.present;
      } else {
        gap_ = {};
        gap_counts_ = !piece.trail.present;
      }
      return;
    }
    gap_ = joined(gap_, piece.lead);
    if (piece.visible_length == 0) return;
    if (gap_counts_ && gap_.present) chars_ += separator_length(gap_);
    chars_ += piece.visible_length;
    gap_ = piece.trail;
    gap_counts_ = true;
  }

  std::size_t chars() const { return chars_; }

 private:
  std::size_t chars_ = 0;
  // The white space since the last visible character, and whether the
  // separator it becomes is link text: it follows text of the block and all
  // of it was collected inside links. Where it is not, its shape no longer
  // matters and is not kept up.
  WhiteRun gap_;
  bool gap_counts_ = false;
};

}  // namespace quarrowind::detail
