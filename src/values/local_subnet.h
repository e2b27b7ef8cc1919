#pragma once

#include <cstdint>
#include <vector>

namespace orva {

// One address of a local interface with its mask, in network order: 4 bytes each for IPv4,
// 16 bytes each for IPv6.
struct LocalSubnet {
  std::vector<std::uint8_t> address;
  std::vector<std::uint8_t> mask;

  friend bool operator==(const LocalSubnet&, const LocalSubnet&) = default;
};

}  // namespace orva
