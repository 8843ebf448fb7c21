// Fuzz target: the bounded gzip reader. The same stream is unpacked with the
// real limit and with a small one taken from the input's size; where the
// large reading succeeds, the small one must give the same bytes cut at its
// limit plus one, or all of them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/constants.h"
#include "base/errors.h"
#include "fetch/bounded_response.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  const std::string_view compressed = as_text(data, size);

  std::optional<std::string> full;
  try {
    full = gunzip_bounded(compressed, MAX_FEED_BYTES);
    FUZZ_CHECK(full->size() <= MAX_FEED_BYTES + 1);
  } catch (const FetchError&) {
  }

  const std::size_t small_limit = size % 1024;
  try {
    const std::string cut = gunzip_bounded(compressed, small_limit);
    FUZZ_CHECK(cut.size() <= small_limit + 1);
    if (full) FUZZ_CHECK(cut == full->substr(0, small_limit + 1));
  } catch (const FetchError&) {
    FUZZ_CHECK(!full);
  }

  try {
    const std::string body = read_response("GZip", std::string(compressed));
    FUZZ_CHECK(full && *full == body);
  } catch (const FetchError&) {
    FUZZ_CHECK(!full || full->size() > MAX_FEED_BYTES || size > MAX_FEED_BYTES);
  }
  FUZZ_CHECK(read_response("identity", std::string(compressed)) == compressed);

  BoundedBody body;
  body.append(compressed.substr(0, size / 2));
  body.append(compressed.substr(size / 2));
  FUZZ_CHECK(body.take() == compressed);
  return 0;
}
