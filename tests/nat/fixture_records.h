#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/check.h"
#include "platform/net/interface_addresses.h"
#include "platform/net/ip_address_text.h"

namespace orva::test {

// Interface list entries written the way `ip address` shows them.
struct EntryFlags {
  bool up = true;
  bool loopback = false;
};

inline std::vector<std::uint8_t> ipv4Bytes(std::string_view text) {
  const auto bytes = net::IpAddressText::parseIPv4(text);
  check(bytes.has_value(), "fixture IPv4 address");
  return {bytes->begin(), bytes->end()};
}

inline std::vector<std::uint8_t> ipv6Bytes(std::string_view text) {
  const auto bytes = net::IpAddressText::parseIPv6(text);
  check(bytes.has_value(), "fixture IPv6 address");
  return {bytes->begin(), bytes->end()};
}

inline net::InterfaceAddresses::Entry ipv4Entry(std::string name, std::string_view address,
                                                std::string_view mask = "255.255.255.0",
                                                EntryFlags flags = {}) {
  return {std::move(name),    flags.up,       flags.loopback, net::InterfaceAddresses::Family::ipv4,
          ipv4Bytes(address), ipv4Bytes(mask)};
}

inline net::InterfaceAddresses::Entry ipv6Entry(std::string name, std::string_view address,
                                                std::string_view mask = "ffff:ffff:ffff:ffff::",
                                                EntryFlags flags = {}) {
  return {std::move(name),    flags.up,       flags.loopback, net::InterfaceAddresses::Family::ipv6,
          ipv6Bytes(address), ipv6Bytes(mask)};
}

// The link-layer entry every interface also has: no IP address, no netmask.
inline net::InterfaceAddresses::Entry linkEntry(std::string name, EntryFlags flags = {}) {
  return {std::move(name), flags.up, flags.loopback, net::InterfaceAddresses::Family::other, {},
          std::nullopt};
}

}  // namespace orva::test
