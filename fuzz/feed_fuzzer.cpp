// Fuzz target: parse_feed on arbitrary bytes, once with the format found
// from the bytes (XML or JSON) and once declared as JSON Feed. Refusals must
// be InputError, FeedLimitError or InvalidTextError; accepted feeds must
// hold the promised fields.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/constants.h"
#include "base/errors.h"
#include "content/feed_parser.h"
#include "content/sanitize.h"
#include "fuzz_check.h"
#include "url/simple_remote_url.h"

namespace quarrowind::fuzz {
namespace {

void check_feed(const ParsedFeed& feed) {
  FUZZ_CHECK(!feed.title.empty());
  FUZZ_CHECK(unicode::is_valid_utf8(feed.title));
  FUZZ_CHECK(feed.site_url.empty() || simple_remote_url(feed.site_url) == feed.site_url);
  for (const ArticleItem& item : feed.items) {
    FUZZ_CHECK(item.key.size() == 64 && is_lower_hex(item.key));
    FUZZ_CHECK(!item.title.empty());
    FUZZ_CHECK(unicode::is_valid_utf8(item.title));
    FUZZ_CHECK(item.link.empty() || simple_remote_url(item.link) == item.link);
    FUZZ_CHECK(item.published.empty() || (item.published.size() >= 20 && item.published.back() == 'Z'));
    FUZZ_CHECK(is_bounded_text(item.content, MAX_ARTICLE_BYTES));
  }
}

void parse_as(std::string_view bytes, std::string_view content_type) {
  try {
    check_feed(parse_feed(bytes, "https://example.org/feed.xml", content_type));
  } catch (const InputError&) {
  } catch (const FeedLimitError&) {
  } catch (const InvalidTextError&) {
  }
}

}  // namespace
}  // namespace quarrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind::fuzz;
  const std::string_view bytes = as_text(data, size);
  parse_as(bytes, "");
  parse_as(bytes, "application/feed+json; charset=utf-8");
  return 0;
}
