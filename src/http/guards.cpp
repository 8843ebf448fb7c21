/*
 * Decides whether a request's Host and Origin name a permitted host. Both checks reduce their
 * header to a host with authority_host() and compare it in is_allowed_host(). That comparison is
 * exact, so the allowed host must have gone through allowed_host_of() first.
 */
#include "http/guards.h"

#include "base/ascii.h"
#include "url/authority.h"

namespace quarrowind {

// "[::1]" becomes "::1", and "[]" becomes empty.
std::string allowed_host_of(std::string_view bind_host) {
  const std::size_t first = bind_host.find_first_not_of("[]");
  if (first == std::string_view::npos) return {};
  const std::size_t last = bind_host.find_last_not_of("[]");
  return ascii::to_lower(bind_host.substr(first, last - first + 1));
}

bool is_allowed_host(std::string_view host, std::string_view allowed_host) {
  // An empty host never passes, also when the server was bound to "".
  if (host.empty()) return false;
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == allowed_host;
}

bool valid_host(std::optional<std::string_view> host_header, std::string_view allowed_host) {
  const auto host = authority_host(host_header.value_or(""));
  return host && is_allowed_host(*host, allowed_host);
}

bool valid_origin(std::optional<std::string_view> origin_header, std::string_view allowed_host) {
  if (!origin_header || origin_header->empty()) return true;
  std::string_view origin = *origin_header;
  const std::size_t colon = origin.find(':');
  // The opaque origin "null" has no colon and is refused here.
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii::to_lower(origin.substr(0, colon));
  std::string_view rest = origin.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  const auto host = authority_host(rest.substr(2));
  if (!host) return false;
  return (scheme == "http" || scheme == "https") && is_allowed_host(*host, allowed_host);
}

}  // namespace quarrowind
