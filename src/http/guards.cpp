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

namespace {

// The port an origin names: the written decimal port, or the scheme's
// default when none (or an empty one) is written; nothing for any other text.
std::optional<int> origin_port(const Authority& authority, std::string_view scheme) {
  if (!authority.port || authority.port->empty()) return scheme == "https" ? 443 : 80;
  int port = 0;
  for (char c : *authority.port) {
    if (!ascii::is_digit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > 65535) return std::nullopt;
  }
  return port;
}

}  // namespace

bool valid_origin(std::optional<std::string_view> origin_header, std::string_view allowed_host, int listening_port) {
  if (!origin_header || origin_header->empty()) return true;
  std::string_view origin = *origin_header;
  const std::size_t colon = origin.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii::to_lower(origin.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = origin.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  const std::optional<Authority> authority = split_authority(rest.substr(2));
  const std::optional<std::string> host = authority_host(rest.substr(2));
  if (!authority || !host || !is_allowed_host(*host, allowed_host)) return false;
  return origin_port(*authority, scheme) == listening_port;
}

}  // namespace quarrowind
