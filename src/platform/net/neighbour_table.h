#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace orva::net {

// The kernel's IPv4 neighbour (ARP) table.
namespace NeighbourTable {

using HardwareAddress = std::array<std::uint8_t, 6>;

// The 6-byte hardware address the kernel holds for `address` on the named interface, when the
// entry is resolved (neither still being resolved nor failed). Nothing when the interface does
// not exist, the table cannot be read or holds no such entry.
std::optional<HardwareAddress> hardwareAddressOf(const std::array<std::uint8_t, 4>& address,
                                                 const std::string& interface);

}  // namespace NeighbourTable
}  // namespace orva::net
