#include "http/guards.h"

#include "base/ascii.h"

namespace quarrowind {

std::optional<std::string> authority_host(std::string_view authority) {
  const std::size_t end = authority.find_first_of("/?#");
  if (end != std::string_view::npos) authority = authority.substr(0, end);
  const bool open = authority.find('[') != std::string_view::npos;
  const bool close = authority.find(']') != std::string_view::npos;
  if (open != close) return std::nullopt;
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (const std::size_t bracket = authority.find('['); bracket != std::string_view::npos) {
    host = authority.substr(bracket + 1);
    host = host.substr(0, host.find(']'));
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  std::string result = ascii::to_lower(host);
  while (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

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
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii::to_lower(origin.substr(0, colon));
  std::string_view rest = origin.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  const auto host = authority_host(rest.substr(2));
  if (!host) return false;
  return (scheme == "http" || scheme == "https") && is_allowed_host(*host, allowed_host);
}

}  // namespace quarrowind
