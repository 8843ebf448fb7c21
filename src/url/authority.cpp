/*
 * Cuts the authority out of a text and peels it from the outside in: user information first, then
 * a bracketed or plain host, then the port. Unbalanced brackets end the split early with nothing.
 * The host lookup builds on that split and turns its view into an owned string for comparison.
 */
#include "url/authority.h"

#include "base/ascii.h"

namespace quarrowind {

std::optional<Authority> split_authority(std::string_view text) {
  std::string_view rest = text.substr(0, text.find_first_of("/?#"));
  const bool open = rest.find('[') != std::string_view::npos;
  const bool close = rest.find(']') != std::string_view::npos;
  if (open != close) return std::nullopt;

  Authority authority;
  // With "a@b:c@h:80" the last "@" leaves the user "a@b", the password "c" and "h:80" for the host
  // step.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = rest.substr(0, at);
    const std::size_t colon = user_info.find(':');
    authority.has_user_info = true;
    authority.user = user_info.substr(0, colon);
    if (colon != std::string_view::npos) authority.password = user_info.substr(colon + 1);
    rest.remove_prefix(at + 1);
  }

  std::size_t port_colon = std::string_view::npos;
  if (const std::size_t bracket = rest.find('['); bracket != std::string_view::npos) {
    rest.remove_prefix(bracket + 1);
    const std::size_t end = rest.find(']');
    authority.host = rest.substr(0, end);
    authority.bracketed = true;
    if (end != std::string_view::npos) {
      rest.remove_prefix(end + 1);
      // Searching only behind the "]" keeps an IPv6 address whole: "[::1]:8080" gives host "::1"
      // and port "8080".
      port_colon = rest.find(':');
    }
  } else {
    port_colon = rest.find(':');
    authority.host = rest.substr(0, port_colon);
  }
  if (port_colon != std::string_view::npos) authority.port = rest.substr(port_colon + 1);
  return authority;
}

std::optional<std::string> authority_host(std::string_view text) {
  const std::optional<Authority> authority = split_authority(text);
  if (!authority) return std::nullopt;
  std::string host = ascii::to_lower(authority->host);
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

}  // namespace quarrowind
