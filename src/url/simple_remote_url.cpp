#include "url/simple_remote_url.h"

#include "base/ascii.h"
#include "base/unicode.h"
#include "url/authority.h"
#include "url/url.h"

namespace quarrowind {
namespace {

// The port text is empty (no port) or decimal digits with a value in 1..65535.
bool acceptable_port(std::string_view port) {
  unsigned long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  return port.empty() || value >= 1;
}

// The structural rules on the text as written, independent of how leniently
// the URL parser reads it: the scheme is http or https, two slashes follow,
// the authority has an empty user information part (if any), a host, and no
// port outside 1..65535. Unbalanced brackets refuse the text here, as the URL
// parser would.
bool has_remote_shape(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  if (!ascii::iequals(scheme, "http") && !ascii::iequals(scheme, "https")) return false;
  const std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  const std::optional<Authority> authority = split_authority(rest.substr(2));
  if (!authority) return false;
  return authority->user.empty() && authority->password.empty() && !authority->host.empty() &&
         acceptable_port(authority->port.value_or(""));
}

}  // namespace

std::string simple_remote_url(std::string_view value) {
  const std::string_view text = unicode::trim(value);
  if (text.empty() || !has_remote_shape(text)) return {};
  const std::optional<ParsedUrl> parsed = ParsedUrl::parse(text);
  if (!parsed || parsed->host().empty()) return {};
  const std::string scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return {};
  return std::string(text);
}

std::string url_host_name(std::string_view url) {
  // Taken from the text itself, so that percent-escapes stay as written, as
  // they do in the address; the URL parser would decode them, possibly into
  // bytes that are not text.
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::optional<Authority> authority = split_authority(url.substr(scheme_end + 3));
  return authority ? ascii::to_lower(authority->host) : std::string();
}

}  // namespace quarrowind
