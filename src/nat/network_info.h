#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/interface_addresses.h"
#include "platform/net/interface_shapes.h"
#include "protocol/pair_host_ways.h"
#include "values/local_subnet.h"

namespace orva {

// Read-only views of this computer's interface addresses. Each call without a snapshot reads the
// system afresh: nothing is kept between calls, so any thread may call at any time.
namespace NetworkInfo {

using Snapshot = std::vector<net::InterfaceAddresses::Entry>;
using Shapes = net::InterfaceShapes::Map;

// One IPv4 address with the interface that carries it: what the pairing link picks its local
// ways from.
using AddressOnInterface = PairHostWays::Address;

// The addresses this computer is known by on its own networks: up, not loopback, on its local
// network or a tunnel (net::LanInterfaces::isOwnNetwork); each once.
std::vector<std::string> ipv4Addresses();
std::vector<std::string> ipv4Addresses(const Snapshot& snapshot, const Shapes& shapes);

// Every IPv4 address of the up, non-loopback interfaces that are this computer's local network
// (Ethernet, Wi-Fi, and bridges, bonds and teams holding one: net::LanInterfaces::countsAsLan),
// repeats included, in the system's order: the pairing link's same-network ways.
std::vector<AddressOnInterface> ipv4Interfaces();
std::vector<AddressOnInterface> ipv4Interfaces(const Snapshot& snapshot, const Shapes& shapes);

// The first IPv4 address of the interface named exactly so, up or down.
std::optional<std::string> ipv4Address(std::string_view interface);
std::optional<std::string> ipv4Address(const Snapshot& snapshot, std::string_view interface);

// Address and mask of every IPv4 and IPv6 address of the up interfaces (loopback included), or
// of the one named interface. A mask shorter than its address counts as zeros in the rest.
std::vector<LocalSubnet> localSubnets(std::optional<std::string_view> interface = std::nullopt);
std::vector<LocalSubnet> localSubnets(const Snapshot& snapshot,
                                      std::optional<std::string_view> interface = std::nullopt);

}  // namespace NetworkInfo
}  // namespace orva
