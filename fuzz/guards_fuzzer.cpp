// Fuzz target: the Host and Origin guards. Input lines: the bind host, the
// Host value, the Origin value (a missing line is an absent header). Besides
// running the guards, a Host or Origin value in the canonical form a browser
// sends (checked with the program's URL splitter) must name the same host to
// the guards as to the splitter, so a page cannot pass the guards under a
// name that is not local.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "http/guards.h"
#include "url/authority.h"
#include "url/url.h"

namespace quarrowind::fuzz {
namespace {

// The port the server of the Origin check listens on. The URL splitter drops
// a scheme's default port, so this one is never a default (80, 443).
constexpr int LISTENING_PORT = 8765;

bool local_or_allowed(std::string_view host, std::string_view allowed) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || (!host.empty() && host == allowed);
}

// The host the URL splitter reads from `url` when `url` is already in the
// splitter's normal form (an origin or scheme://authority/); nothing else.
std::optional<std::string> canonical_host(const std::string& url) {
  const std::optional<ParsedUrl> parsed = ParsedUrl::parse(url);
  if (!parsed || parsed->url() != url + "/") return std::nullopt;
  std::string host = parsed->host_name();
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

}  // namespace
}  // namespace quarrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  std::string_view rest = as_text(data, size);
  const std::string allowed = allowed_host_of(take_line(rest));
  FUZZ_CHECK(!has_ascii_upper(allowed));
  std::optional<std::string_view> host_header, origin_header;
  if (!rest.empty()) host_header = take_line(rest);
  if (!rest.empty()) origin_header = take_line(rest);

  if (host_header) {
    const std::optional<std::string> host = authority_host(*host_header);
    if (host) {
      FUZZ_CHECK(!has_ascii_upper(*host));
      FUZZ_CHECK(host->empty() || host->back() != '.');
    }
  }
  const bool host_ok = valid_host(host_header, allowed);
  if (host_ok) {
    FUZZ_CHECK(host_header.has_value());
    FUZZ_CHECK(local_or_allowed(*authority_host(*host_header), allowed));
    if (const auto seen = canonical_host("http://" + std::string(*host_header))) {
      FUZZ_CHECK(local_or_allowed(*seen, allowed));
    }
  }

  const bool origin_ok = valid_origin(origin_header, allowed, LISTENING_PORT);
  if (origin_ok && origin_header && !origin_header->empty()) {
    if (const auto seen = canonical_host(std::string(*origin_header))) {
      FUZZ_CHECK(local_or_allowed(*seen, allowed));
      FUZZ_CHECK(ParsedUrl::parse(*origin_header)->port().value_or(0) == LISTENING_PORT);
    }
  }
  return 0;
}
