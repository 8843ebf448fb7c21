// The engine's LIKE for the two texts the store searches without SQL: a
// title (or feed title) against `'%' || search || '%' ESCAPE '\'` with the
// search taken literally, and an article text against the delivery notice of
// the start-up clean-up pass; and the longest pattern the engine takes. The
// two searches answer exactly what the engine answers: the engine reads a
// text only up to its first NUL byte, decodes it by its own lenient UTF-8
// rules (every ASCII byte is a character of its own, a malformed sequence
// reads as U+FFFD), and folds case for ASCII letters only. Plain values;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarrowind::detail {

// Longest LIKE pattern the engine accepts, in bytes; a longer one is an
// error there, so callers leave such a search to SQL. Read once, on the
// first call, from the engine's limit on a connection of its own to an
// in-memory database: the program never changes that limit, so every
// connection has the same. Safe from any thread.
std::size_t max_like_pattern_bytes();

// True when `text` is strictly well-formed UTF-8 without U+FFFE and U+FFFF,
// so that the engine's decoding and the bytes agree one to one.
bool is_clean_utf8(std::string_view text);

// `text LIKE '%' || search || '%' ESCAPE '\'` with every character of the
// search literal (as like_pattern() escapes it). The search must hold no
// NUL byte and be non-empty.
class LikeSearch {
 public:
  explicit LikeSearch(std::string_view search);

  // `text_is_clean`: is_clean_utf8(text), when the caller knows it; texts
  // that are not clean take the exact but slower path.
  bool matches(std::string_view text, bool text_is_clean) const;
  bool matches(std::string_view text) const { return matches(text, is_clean_utf8(text)); }

  // True when bytes decide the match in a text without NUL bytes: the
  // search is ASCII, or both it and the text are clean.
  bool bytewise(bool text_is_clean) const { return ascii_ || (clean_ && text_is_clean); }
  // The first place at or after `from` where the search's bytes occur in
  // `text`, ASCII letters without case; npos when there is none. One pass
  // over the bytes, so a caller may search many texts laid end to end.
  std::size_t find(std::string_view text, std::size_t from) const;
  std::size_t size() const { return folded_.size(); }

 private:
  std::string folded_;                   // the search with A-Z lowered
  bool ascii_ = true;                    // the search is ASCII only
  bool clean_ = true;                    // is_clean_utf8(search)
  std::vector<std::uint32_t> decoded_;   // the search as the engine reads it
  std::size_t anchor_ = 0;               // the byte of folded_ that find() looks for first
};

// `lower(content) LIKE '%delivered by politep%'`: which stored texts the
// start-up clean-up pass selects. Not the notice rule itself (base/text.h):
// it asks whether those words, one space apart, stand anywhere in the whole
// text, as the engine would; the pass then gives each selected text to
// strip_known_boilerplate, which decides line by line.
bool has_delivery_notice(std::string_view content);

}  // namespace quarrowind::detail
