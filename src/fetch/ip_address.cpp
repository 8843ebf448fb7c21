/*
 * Turns text or socket addresses into bytes and judges whether an address is globally reachable.
 * Both readers fill the same byte array, within() compares prefixes on it, and
 * is_globally_reachable() uses that to pick the most specific matching block of a table. The table
 * is parsed on first use and shared by later calls.
 */
#include "fetch/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quarrowind {
namespace {

enum class Reach { reachable, not_reachable, embedded_ipv4 };

struct RegistryEntry {
  const char* block;
  Reach reach;
};

constexpr RegistryEntry REGISTRY[] = {
#include "fetch/special_purpose_registry.inc"
};

struct Block {
  IpAddress network;
  unsigned bits;
  Reach reach;
};

std::vector<Block> parse_registry() {
  std::vector<Block> blocks;
  for (const RegistryEntry& entry : REGISTRY) {
    const std::string_view text = entry.block;
    const std::size_t slash = text.find('/');
    const std::optional<IpAddress> network = IpAddress::parse(text.substr(0, slash));
    const unsigned bits = static_cast<unsigned>(std::stoul(std::string(text.substr(slash + 1))));
    // A bad row stops the first lookup instead of dropping out unnoticed; prefixes end at 32 bits
    // for IPv4 and 128 for IPv6.
    if (!network || bits > network->size() * 8) throw std::logic_error("bad special-purpose block");
    blocks.push_back({*network, bits, entry.reach});
  }
  return blocks;
}

const std::vector<Block>& registry() {
  static const std::vector<Block> blocks = parse_registry();
  return blocks;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton() reads up to a NUL, which a string_view may lack; one inside the text would hide
  // what follows it, so such text is refused.
  const std::string terminated(text);
  if (terminated.find('\0') != std::string::npos) return std::nullopt;
  IpAddress address;
  if (inet_pton(AF_INET, terminated.c_str(), address.bytes_.data()) == 1) {
    address.v4_ = true;
    return address;
  }
  if (inet_pton(AF_INET6, terminated.c_str(), address.bytes_.data()) == 1) return address;
  return std::nullopt;
}

std::optional<IpAddress> IpAddress::from_sockaddr(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  IpAddress result;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::memcpy(result.bytes_.data(), &in.sin_addr, 4);
    result.v4_ = true;
    return result;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::memcpy(result.bytes_.data(), &in6.sin6_addr, 16);
    return result;
  }
  return std::nullopt;
}

IpAddress IpAddress::embedded_v4() const {
  IpAddress address;
  address.v4_ = true;
  // In 64:ff9b::c000:201, bytes 12 to 15 give 192.0.2.1.
  std::copy_n(bytes_.begin() + (v4_ ? 0 : 12), 4, address.bytes_.begin());
  return address;
}

bool IpAddress::within(const IpAddress& network, unsigned bits) const {
  if (v4_ != network.v4_ || bits > size() * 8) return false;
  const unsigned whole = bits / 8;
  if (!std::equal(bytes_.begin(), bytes_.begin() + whole, network.bytes_.begin())) return false;
  const unsigned rest = bits % 8;
  // Needed before the masked compare: at 128 bits, whole is 16 and bytes_[16] lies past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (bytes_[whole] & mask) == (network.bytes_[whole] & mask);
}

std::string IpAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(v4_ ? AF_INET : AF_INET6, bytes_.data(), buffer, sizeof buffer);
  return buffer;
}

bool is_globally_reachable(const IpAddress& address) {
  const Block* best = nullptr;
  for (const Block& block : registry()) {
    // The longest prefix wins wherever it stands in the table; of equal lengths the first stays.
    if (address.within(block.network, block.bits) && (best == nullptr || block.bits > best->bits)) best = &block;
  }
  if (best == nullptr) return true;
  switch (best->reach) {
    case Reach::reachable:
      return true;
    case Reach::not_reachable:
      return false;
    case Reach::embedded_ipv4:
      return is_globally_reachable(address.embedded_v4());
  }
  return false;
}

}  // namespace quarrowind
