// The address guard: admits only http and https addresses without
// credentials whose host resolves exclusively to globally reachable
// addresses, and reports the addresses it judged so that connections can be
// pinned to them. Keeps no state and is safe to call from any number of
// threads, with one process-wide dependency: an internationalised host name
// is turned into its ASCII (punycode) form by libcurl, which reads the host
// in the character set of the process's LC_CTYPE. The program sets that to
// C.UTF-8 before anything else (app/main.cpp); under the C locale such a
// name has no ASCII form and is refused as unresolvable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fetch/ip_address.h"
#include "url/url.h"

namespace quarrowind {

// The two outside facts the guard relies on. The defaults are the system's
// resolver and the special-purpose registries; tests put in their own. A
// copy travels with each request's options; both functions may be called
// from several threads at once.
struct AddressGuard {
  // Every address of `host` for stream sockets on `port`, as numeric text in
  // the resolver's order; nothing when the name cannot be resolved.
  using Resolver = std::function<std::optional<std::vector<std::string>>(const std::string& host, unsigned port)>;
  using Classifier = std::function<bool(const IpAddress& address)>;

  Resolver resolve;
  Classifier is_globally_reachable;

  // The system resolver (getaddrinfo, any family) and is_globally_reachable.
  static AddressGuard system();
};

// The system resolver on its own.
std::optional<std::vector<std::string>> resolve_with_system(const std::string& host, unsigned port);

// An address the guard has admitted, with what it looked at. A plain record
// owned by the request that connects to it.
struct AdmittedTarget {
  ParsedUrl url;                     // the address as split
  std::string host;                  // the name that was resolved: lower case, ASCII form, no trailing dots
  unsigned port = 0;                 // the effective port
  std::vector<IpAddress> addresses;  // every resolved address, all admitted
};

// Runs the guard on `url` and returns what it admitted, or throws FetchError
// with the sentence of the first check that fails.
AdmittedTarget admit_remote_url(std::string_view url, const AddressGuard& guard);

// Returns when `url` is admitted; otherwise throws FetchError.
void validate_remote_url(std::string_view url);
void validate_remote_url(std::string_view url, const AddressGuard& guard);

}  // namespace quarrowind
