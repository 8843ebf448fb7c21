// Counts a content block's link text in characters of the block's normalised
// text (normalize_plain_text), while the block's pieces arrive one by one. A
// run of white space counts as the one separator it becomes (a paragraph
// break as its two line feeds), and white space that the normalisation
// removes, at the ends of the block and around line breaks, counts as
// nothing. So the link text of a block never outweighs its text, however the
// page's markup is indented. Each candidate block owns one counter; used by
// one thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarrowind::detail {

// White space as the normalisation sees it: only whether there is any and
// how many line boundaries it holds matter.
struct WhiteRun {
  bool present = false;
  unsigned breaks = 0;    // line boundaries, counted up to 2 (an empty line)
  bool lf_first = false;  // starts with LF, which ends a CR before it
  bool cr_last = false;   // ends with CR, which a following LF joins
};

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
  // collected inside an a element.
  void add(const MeasuredPiece& piece, bool in_link);

  std::size_t chars() const { return chars_; }

 private:
  void join_gap(const WhiteRun& run, bool in_link);

  std::size_t chars_ = 0;
  bool has_visible_ = false;  // the block's text has begun
  WhiteRun gap_;              // white space since the last visible character
  bool gap_in_link_ = true;   // ... all of it collected inside links
};

}  // namespace quarrowind::detail
