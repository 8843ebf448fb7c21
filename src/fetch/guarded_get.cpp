/*
 * Walks a chain of redirects by hand, one exchange_once per address, so that the guard can judge
 * each target between two requests. The loop carries the admitted target and the set of addresses
 * already requested.
 */
#include "fetch/guarded_get.h"

#include <set>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/messages.h"

namespace quarrowind {
namespace {

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Spaces, controls and non-ASCII bytes in a Location value percent-encoded,
// as a browser would send them.
std::string quote_unsafe_bytes(std::string_view location) {
  std::string quoted;
  for (char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    // A space becomes `%20` and the UTF-8 bytes C3 BC become `%C3%BC`. A percent sign passes
    // unchanged, so existing escapes are not encoded twice.
    if (byte <= 0x20 || byte >= 0x7F) {
      quoted += '%';
      ascii::append_hex(quoted, byte, ascii::HexLetters::Upper);
    } else {
      quoted += c;
    }
  }
  return quoted;
}

}  // namespace

Answer guarded_get(std::string_view url, const std::vector<std::string>& header_lines,
                   const FetchOptions& options, const SuccessCheck& check) {
  AdmittedTarget target = admit_remote_url(url, options.guard);
  std::set<std::string> requested{target.url.url()};
  for (int redirects = 0;; ++redirects) {
    const std::string address = target.url.url();
    Answer answer = exchange_once(target, header_lines, options, [&](const ResponseHead& head) {
      if (!is_success(head.status)) return BodyChoice::skip;
      validate_remote_url(address, options.guard);
      if (check) check(head);
      return BodyChoice::read;
    });
    const std::optional<std::string> location = answer.head.header("Location");
    if (!is_followed_redirect(answer.head.status) || !location) return answer;

    const std::optional<ParsedUrl> next = target.url.resolve(quote_unsafe_bytes(*location));
    if (!next) throw FetchError(messages::FEED_ADDRESS_INVALID);
    AdmittedTarget admitted = admit_remote_url(next->url(), options.guard);
    // The count starts at 0, so ten redirects are followed and an eleventh is returned, after at
    // most eleven requests. The guard has judged the target by then, so a refused one throws even
    // where it would not be followed.
    if (redirects >= MAX_REDIRECTS || !requested.insert(admitted.url.url()).second) return answer;
    target = std::move(admitted);
  }
}

}  // namespace quarrowind
