// The address guard bound to the operating system: the resolver
// (getaddrinfo) and the special-purpose registries. Kept apart from the
// guard's own rules, which never touch the network and are fuzzed with a
// stand-in resolver.
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "fetch/address_guard.h"

namespace quarrowind {
namespace {

struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

std::optional<std::vector<std::string>> resolve_with_system(const std::string& host, unsigned port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, AddrinfoDeleter> list(raw);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
      addresses.emplace_back();  // judged as an unreadable address
      continue;
    }
    addresses.emplace_back(text);
  }
  return addresses;
}

AddressGuard AddressGuard::system() {
  return AddressGuard{&resolve_with_system, [](const IpAddress& address) { return quarrowind::is_globally_reachable(address); }};
}

void validate_remote_url(std::string_view url) { validate_remote_url(url, AddressGuard::system()); }

}  // namespace quarrowind
