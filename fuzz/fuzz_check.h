// What every fuzz target shares: a check that turns a broken promise of the
// code under test into a crash that libFuzzer records, and small helpers to
// cut one input into several texts. Header only; each target is one process
// driven by libFuzzer from one thread unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/unicode.h"

// Present only in a coverage build (QUARROWIND_FUZZ_COVERAGE): writes the
// counts gathered so far, which an abort would otherwise lose.
extern "C" int __llvm_profile_write_file(void) __attribute__((weak));

namespace quarrowind::fuzz {

[[noreturn]] inline void broken_promise(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n==FUZZ CHECK FAILED== %s:%d: %s\n", file, line, what);
  if (__llvm_profile_write_file != nullptr) __llvm_profile_write_file();
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::quarrowind::fuzz::broken_promise(#condition, __FILE__, __LINE__))

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text up to the first LF (without it), and the text after it in `rest`.
// Without an LF the whole text is the line and `rest` becomes empty.
inline std::string_view take_line(std::string_view& rest) {
  const std::size_t lf = rest.find('\n');
  const std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  return line;
}

inline bool has_ascii_upper(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

inline bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Plain text as the converters promise it: well-formed UTF-8 within the bound.
inline bool is_bounded_text(std::string_view text, std::size_t limit) {
  return text.size() <= limit && unicode::is_valid_utf8(text);
}

}  // namespace quarrowind::fuzz
