// Fuzz target: the URL check, the URL splitter and the address guard's
// splitting and classifying steps, with a stand-in resolver (no DNS).
// Input lines: the address, a reference to resolve against it, then the
// numeric addresses the stand-in resolver reports (none: unresolvable).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fetch/address_guard.h"
#include "fetch/ip_address.h"
#include "fuzz_check.h"
#include "url/simple_remote_url.h"
#include "url/url.h"

namespace quarrowind::fuzz {
namespace {

// The address a connected socket reports for `address` reads back as the
// same address: the connection-time check judges what the guard admitted.
void check_socket_address(const IpAddress& address) {
  // Starting from zeroed storage leaves the port and the other unset fields at zero, so the
  // comparison below rests on the family and the address bytes alone.
  sockaddr_storage storage{};
  if (address.is_v4()) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // The bytes are copied in stored order, 4 for IPv4 and 16 for IPv6, with no byte swapping.
    // Filling a typed structure first and copying it whole into the storage puts each field at the
    // offset its family prescribes.
    std::memcpy(&in.sin_addr, address.bytes().data(), 4);
    std::memcpy(&storage, &in, sizeof in);
  } else {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, address.bytes().data(), 16);
    std::memcpy(&storage, &in6, sizeof in6);
  }
  const auto* socket_address = reinterpret_cast<const sockaddr*>(&storage);
  const std::optional<IpAddress> read = IpAddress::from_sockaddr(socket_address);
  FUZZ_CHECK(read && *read == address);
  // Only the family changes and the old address bytes stay in place, so an empty result has to
  // come from the family test.
  storage.ss_family = AF_UNIX;  // neither family: no address
  FUZZ_CHECK(!IpAddress::from_sockaddr(socket_address));
  FUZZ_CHECK(!IpAddress::from_sockaddr(nullptr));
}

}  // namespace
}  // namespace quarrowind::fuzz

// libFuzzer calls this entry point many times in one process, so all working state is local and
// nothing carries over between inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarrowind;
  using namespace quarrowind::fuzz;
  std::string_view rest = as_text(data, size);
  const std::string_view url = take_line(rest);
  const std::string_view reference = take_line(rest);
  std::vector<std::string> resolved;
  while (!rest.empty()) resolved.emplace_back(take_line(rest));

  // An empty result means the text was refused. An accepted one must be the input with only its
  // surrounding space removed, and a host name must be readable from it.
  const std::string simple = simple_remote_url(url);
  if (!simple.empty()) {
    FUZZ_CHECK(simple == unicode::trim(url));
    FUZZ_CHECK(!url_host_name(simple).empty());
  }
  (void)url_host_name(url);

  if (const std::optional<ParsedUrl> parsed = ParsedUrl::parse(url)) {
    // Copy construction here and assignment over an already filled object further down must both
    // reproduce the source's text.
    const ParsedUrl copy = *parsed;
    FUZZ_CHECK(copy.url() == parsed->url());
    FUZZ_CHECK(!has_ascii_upper(parsed->scheme()));
    (void)parsed->port();
    (void)parsed->query();
    (void)parsed->path();
    (void)parsed->fragment();
    if (const std::optional<ParsedUrl> joined = parsed->resolve(reference)) {
      ParsedUrl assigned = copy;
      assigned = *joined;
      FUZZ_CHECK(assigned.url() == joined->url());
    }
  }

  for (const std::string& text : resolved) {
    if (const std::optional<IpAddress> address = IpAddress::parse(text)) {
      // The round trip compares parsed addresses, not spellings, because IPv6 allows several
      // spellings of one address, such as "::1" and "0:0:0:0:0:0:0:1".
      const std::optional<IpAddress> again = IpAddress::parse(address->text());
      FUZZ_CHECK(again && *again == *address);
      (void)is_globally_reachable(*address);
      check_socket_address(*address);
    }
  }

  // The resolver writes the host it was asked for into this variable by reference, so it can be
  // compared with the admitted target afterwards.
  std::string asked;
  AddressGuard guard{
      [&](const std::string& host, unsigned) -> std::optional<std::vector<std::string>> {
        asked = host;
        if (resolved.empty()) return std::nullopt;
        return resolved;
      },
      [](const IpAddress& address) { return is_globally_reachable(address); }};
  // FetchError is the expected way to refuse an input. Any other exception leaves the function
  // uncaught and ends the run as a finding.
  try {
    const AdmittedTarget target = admit_remote_url(url, guard);
    const std::string scheme = target.url.scheme();
    FUZZ_CHECK(scheme == "http" || scheme == "https");
    FUZZ_CHECK(target.port >= 1 && target.port <= 65535);
    FUZZ_CHECK(!target.host.empty() && target.host == asked);
    FUZZ_CHECK(!has_ascii_upper(target.host) && target.host.back() != '.');
    FUZZ_CHECK(target.host != "localhost" && !target.host.ends_with(".localhost"));
    // The URL may keep trailing dots that the target's host must not have: "example.com." is cut
    // to "example.com" before the two are compared.
    std::string connected_host = target.url.host_name();
    while (!connected_host.empty() && connected_host.back() == '.') connected_host.pop_back();
    FUZZ_CHECK(connected_host == target.host);
    FUZZ_CHECK(target.url.user().empty() && target.url.password().empty());
    // Equal counts mean that unreachable addresses are not just filtered out: with three resolver
    // lines, an admitted target has three addresses, and the next check needs all of them to be
    // reachable.
    FUZZ_CHECK(!target.addresses.empty() && target.addresses.size() == resolved.size());
    for (const IpAddress& address : target.addresses) FUZZ_CHECK(is_globally_reachable(address));
    validate_remote_url(url, guard);  // agrees: throws nothing where admit_remote_url admitted
  } catch (const FetchError&) {
  }
  return 0;
}
