#include "fetch/address_guard.h"

#include <curl/curl.h>

#include <memory>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/messages.h"
#include "url/authority.h"

namespace quarrowind {
namespace {

bool is_control(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < 32 || code == 127;
}

std::string without_control_characters(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (!is_control(c)) kept += c;
  }
  return kept;
}

bool is_local_name(const std::string& host) {
  constexpr std::string_view name = "localhost";
  constexpr std::string_view suffix = ".localhost";
  return host == name || host.ends_with(suffix);
}

// Rewrites the host of `url` in lower case and, for an internationalised
// name, in its ASCII (punycode) form, so that the guard and the connection
// look up the same name. Returns that name as hosts are compared (without
// brackets or trailing dots); nothing when the name has no ASCII form.
std::optional<std::string> make_ascii_host(ParsedUrl& url) {
  std::string host = ascii::to_lower(url.host());
  const std::optional<Authority> written = split_authority(host);
  if (written && !written->bracketed) {
    if (curl_url_set(url.handle(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;
    std::optional<std::string> ascii_form = url.ascii_host();
    if (!ascii_form) return std::nullopt;
    host = std::move(*ascii_form);
    if (curl_url_set(url.handle(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return std::nullopt;
  }
  return authority_host(host);
}

}  // namespace

AdmittedTarget admit_remote_url(std::string_view url, const AddressGuard& guard) {
  bool has_control = false;
  for (char c : url) has_control = has_control || is_control(c);
  // The splitter refuses control characters itself; such a text is split
  // without them only to choose among the earlier refusals, and then refused.
  std::optional<ParsedUrl> parsed = ParsedUrl::parse(has_control ? without_control_characters(url) : std::string(url));
  if (!parsed) throw FetchError(messages::FEED_ADDRESS_INVALID);

  const std::string scheme = parsed->scheme();
  if ((scheme != "http" && scheme != "https") || parsed->host_name().empty()) throw FetchError(messages::ONLY_HTTP_FEEDS);

  const std::optional<unsigned> explicit_port = parsed->port();
  if (explicit_port && *explicit_port == 0) throw FetchError(messages::FEED_ADDRESS_WITHOUT_VALID_PORT);
  if (!parsed->user().empty() || !parsed->password().empty()) throw FetchError(messages::FEED_ADDRESS_WITH_CREDENTIALS);
  if (has_control) throw FetchError(messages::FEED_ADDRESS_WITH_FORBIDDEN_CHARACTERS);
  if (is_local_name(authority_host(parsed->host()).value_or(""))) throw FetchError(messages::LOCAL_TARGET_BLOCKED);

  const unsigned port = explicit_port ? *explicit_port : (scheme == "https" ? 443 : 80);
  const std::optional<std::string> host = make_ascii_host(*parsed);
  if (!host || host->empty()) throw FetchError(messages::SOURCE_UNRESOLVED);
  const std::optional<std::vector<std::string>> results = guard.resolve(*host, port);
  if (!results || results->empty()) throw FetchError(messages::SOURCE_UNRESOLVED);

  std::vector<IpAddress> addresses;
  for (const std::string& text : *results) {
    const std::optional<IpAddress> address = IpAddress::parse(std::string_view(text).substr(0, text.find('%')));
    if (!address) throw FetchError(messages::FEED_ADDRESS_INVALID);
    if (!guard.is_globally_reachable(*address)) throw FetchError(messages::LOCAL_OR_RESERVED_TARGET_BLOCKED);
    addresses.push_back(*address);
  }
  return AdmittedTarget{std::move(*parsed), *host, port, std::move(addresses)};
}

void validate_remote_url(std::string_view url, const AddressGuard& guard) { admit_remote_url(url, guard); }

}  // namespace quarrowind
