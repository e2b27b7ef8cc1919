#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::net {

// One reading of the system's interface address list, entry by entry as the system gives it.
namespace InterfaceAddresses {

enum class Family { ipv4, ipv6, other };

struct Entry {
  std::string name;  // the interface, for example eth0
  bool up = false;
  bool loopback = false;
  Family family = Family::other;
  // Network order: 4 bytes for IPv4, 16 for IPv6, empty for other families.
  std::vector<std::uint8_t> address;
  // The mask bytes at the same place in the netmask structure, as many as it holds (at most
  // the address's length); absent when the entry has no netmask.
  std::optional<std::vector<std::uint8_t>> netmask;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// The whole list in the system's order; empty when it cannot be read.
std::vector<Entry> read();

}  // namespace InterfaceAddresses
}  // namespace orva::net
