// IpAddress: one IPv4 or IPv6 address in binary form, and the judgement
// whether it is globally reachable. Plain value type, safe from any thread;
// the judgement reads a table of the special-purpose blocks that is built
// once, on its first use, and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace quarrowind {

class IpAddress {
 public:
  // Dotted-quad IPv4 or textual IPv6 (RFC 4291 forms); nothing for anything
  // else, zone suffixes included.
  static std::optional<IpAddress> parse(std::string_view text);
  // The address of an AF_INET or AF_INET6 socket address; nothing otherwise.
  static std::optional<IpAddress> from_sockaddr(const sockaddr* address);

  bool is_v4() const { return v4_; }
  // Network byte order; an IPv4 address uses the first four bytes.
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  std::size_t size() const { return v4_ ? 4 : 16; }
  // The IPv4 address carried in the last 32 bits of an IPv6 address.
  IpAddress embedded_v4() const;
  // Whether the first `bits` bits equal those of `network` (same family).
  bool within(const IpAddress& network, unsigned bits) const;
  std::string text() const;

  bool operator==(const IpAddress&) const = default;

 private:
  IpAddress() = default;
  bool v4_ = false;
  std::array<std::uint8_t, 16> bytes_{};
};

// True unless the address lies in a block that the IANA IPv4 or IPv6
// Special-Purpose Address Registry marks as not globally reachable.
bool is_globally_reachable(const IpAddress& address);

}  // namespace quarrowind
