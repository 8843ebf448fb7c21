#include "url/simple_remote_url.h"

#include "base/ascii.h"
#include "base/unicode.h"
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
// the network location has an empty user information part (if any), a host,
// and no port outside 1..65535.
bool has_remote_shape(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  if (!ascii::iequals(scheme, "http") && !ascii::iequals(scheme, "https")) return false;
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  const std::string_view netloc = rest.substr(0, rest.find_first_of("/?#"));

  std::string_view hostinfo = netloc;
  const std::size_t at = netloc.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = netloc.substr(0, at);
    const std::size_t split = userinfo.find(':');
    const std::string_view user = userinfo.substr(0, split);
    const std::string_view password =
        split == std::string_view::npos ? std::string_view() : userinfo.substr(split + 1);
    if (!user.empty() || !password.empty()) return false;
    hostinfo = netloc.substr(at + 1);
  }

  std::string_view host;
  std::string_view port;
  const std::size_t open = hostinfo.find('[');
  if (open != std::string_view::npos) {
    const std::string_view bracketed = hostinfo.substr(open + 1);
    const std::size_t close = bracketed.find(']');
    host = bracketed.substr(0, close);
    if (close != std::string_view::npos) {
      const std::string_view after = bracketed.substr(close + 1);
      const std::size_t port_colon = after.find(':');
      if (port_colon != std::string_view::npos) port = after.substr(port_colon + 1);
    }
  } else {
    const std::size_t port_colon = hostinfo.find(':');
    host = hostinfo.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = hostinfo.substr(port_colon + 1);
  }
  return !host.empty() && acceptable_port(port);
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
  // they do in the address; the URL splitter would decode them, possibly into
  // bytes that are not text.
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto host = authority_host_as_written(url.substr(scheme_end + 3));
  return host ? ascii::to_lower(*host) : std::string();
}

}  // namespace quarrowind
