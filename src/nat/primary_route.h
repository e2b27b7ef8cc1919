#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nat/network_info.h"
#include "platform/net/routing_table.h"

namespace orva {

// The IPv4 route this computer's traffic leaves by: through which router, over which interface,
// from which own address. Compared whole to notice that the network changed.
struct PrimaryRoute {
  std::string gateway;    // the router, dotted
  std::string interface;  // for example eth0
  std::string address;    // this computer's own IPv4 address on that interface, dotted

  friend bool operator==(const PrimaryRoute&, const PrimaryRoute&) = default;

  // Reads the routing table and the interface list afresh; nothing when there is no default
  // route through a router with an own address.
  static std::optional<PrimaryRoute> current();

  // The rule on one reading: of the usable default routes in the main table (forwarding, link
  // up, interface known) the one with the lowest metric, the first listed on a tie. It needs a
  // router; the own address is its preferred source, else the interface's first IPv4 address.
  static std::optional<PrimaryRoute> choose(const std::vector<net::RoutingTable::Route>& routes,
                                            const NetworkInfo::Snapshot& interfaces);
};

}  // namespace orva
