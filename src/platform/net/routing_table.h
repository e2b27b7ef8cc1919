#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orva::net {

// One reading of the kernel's IPv4 routes (every table), route by route as the kernel lists them.
namespace RoutingTable {

using IPv4 = std::array<std::uint8_t, 4>;

struct Route {
  bool mainTable = false;  // the table ordinary lookups use, not a policy-routing one
  bool unicast = false;    // a route that forwards, not unreachable, blackhole, local, ...
  IPv4 destination{};
  std::uint8_t prefixLength = 0;  // 0 for a default route
  std::optional<IPv4> gateway;    // absent for a route straight onto the link
  std::optional<IPv4> preferredSource;
  std::string interface;  // the output interface's name; empty when it could not be named
  std::uint32_t metric = 0;
  bool linkDown = false;  // the next hop is dead or its link has no carrier

  friend bool operator==(const Route&, const Route&) = default;
};

// A route with several next hops is given by its first live one (its first one when none is).
// Empty when the kernel cannot be asked or its answer breaks off.
std::vector<Route> readIPv4();

}  // namespace RoutingTable
}  // namespace orva::net
