// Fuzz target: a web page's bytes through decode_html and
// extract_article_text. The first line of the input is the Content-Type
// value, the rest the page; a raw HTML file works as an input too (its first
// line then plays the header). Neither function may throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/constants.h"
#include "content/article_extraction.h"
#include "content/decode_html.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  std::string_view body = as_text(data, size);
  const std::string_view content_type = take_line(body);

  const std::string page = decode_html(body, content_type);
  FUZZ_CHECK(unicode::is_valid_utf8(page));

  const std::string text = extract_article_text(page);
  FUZZ_CHECK(is_bounded_text(text, MAX_ARTICLE_BYTES));
  FUZZ_CHECK(text.empty() || unicode::length(text) >= MIN_EXTRACTED_ARTICLE_CHARS);

  // The extractor promises empty text, not a failure, for malformed UTF-8.
  const std::string raw_text = extract_article_text(body);
  FUZZ_CHECK(is_bounded_text(raw_text, MAX_ARTICLE_BYTES));
  return 0;
}
