#pragma once

#include <vector>

#include "platform/net/interface_addresses.h"
#include "platform/net/interface_shapes.h"
#include "platform/net/network_path.h"
#include "platform/net/routing_table.h"

namespace orva::net {

// The network path made out of one reading each of the addresses, the interface shapes and the
// routes. Readings that show the same network give equal paths, whatever order the kernel lists
// them in.
namespace NetworkPathReading {

// Interfaces: the up ones with at least one IPv4 or IPv6 address, sorted by name, each once.
// Loopback by its flag, Wi-Fi and wired Ethernet by the card sysfs shows, anything else (a
// bridge, a tunnel, a veth) as other. Gateways: the routers of the main table's default routes
// whose link has a carrier, lowest metric first, each once.
NetworkPath from(const std::vector<InterfaceAddresses::Entry>& addresses,
                 const InterfaceShapes::Map& shapes,
                 const std::vector<RoutingTable::Route>& routes);

// The path of the calling thread's network namespace, read now.
NetworkPath read();

}  // namespace NetworkPathReading
}  // namespace orva::net
