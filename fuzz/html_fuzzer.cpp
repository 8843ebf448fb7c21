// Fuzz target: the HTML tokenizer and sanitize_html on arbitrary bytes.
// The tokenizer must accept everything and report lower-case names; the
// sanitizer must refuse only malformed UTF-8 and otherwise return bounded,
// well-formed plain text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/constants.h"
#include "content/html_tokenizer.h"
#include "content/sanitize.h"
#include "fuzz_check.h"

namespace quarrowind::fuzz {
namespace {

// Reads every byte of every view while it is valid, so that a view into
// freed or foreign memory shows up under AddressSanitizer.
class TouchingVisitor : public HtmlVisitor {
 public:
  void on_start_tag(std::string_view name, std::span<const HtmlAttribute> attributes, bool) override {
    FUZZ_CHECK(!name.empty());
    FUZZ_CHECK(!has_ascii_upper(name));
    touch(name);
    for (const HtmlAttribute& attribute : attributes) {
      FUZZ_CHECK(!has_ascii_upper(attribute.name));
      touch(attribute.name);
      touch(attribute.value);
    }
  }
  void on_end_tag(std::string_view name) override {
    FUZZ_CHECK(!has_ascii_upper(name));
    touch(name);
  }
  void on_text(std::string_view text) override { touch(text); }

  unsigned sum = 0;

 private:
  void touch(std::string_view text) {
    for (char c : text) sum += static_cast<unsigned char>(c);
  }
};

}  // namespace
}  // namespace quarrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  const std::string_view html = as_text(data, size);

  TouchingVisitor visitor;
  tokenize_html(html, visitor);

  const bool valid = unicode::is_valid_utf8(html);
  try {
    const std::string text = sanitize_html(html);
    FUZZ_CHECK(is_bounded_text(text, MAX_ARTICLE_BYTES));
    FUZZ_CHECK(text.find("\n\n\n") == std::string::npos);
  } catch (const InvalidTextError&) {
    FUZZ_CHECK(!valid);
  }
  try {
    const std::string text = normalize_plain_text(html);
    FUZZ_CHECK(is_bounded_text(text, MAX_ARTICLE_BYTES));
  } catch (const InvalidTextError&) {
    FUZZ_CHECK(!valid);
  }
  return 0;
}
