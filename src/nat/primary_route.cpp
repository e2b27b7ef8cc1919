#include "nat/primary_route.h"

#include "platform/net/ip_address_text.h"

namespace orva {
namespace {

using net::RoutingTable::Route;

bool isUsableDefault(const Route& route) {
  return route.mainTable && route.unicast && route.prefixLength == 0 && !route.linkDown &&
         !route.interface.empty();
}

const Route* lowestMetricDefault(const std::vector<Route>& routes) {
  const Route* best = nullptr;
  for (const auto& route : routes) {
    if (!isUsableDefault(route)) continue;
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  return best;
}

std::string dotted(const net::RoutingTable::IPv4& address) {
  return net::IpAddressText::format({address.begin(), address.end()});
}

}  // namespace

std::optional<PrimaryRoute> PrimaryRoute::current() {
  // Two readings, not one atomic view: a change between them gives at most one odd answer, and
  // every caller reads again on its next pass.
  const auto routes = net::RoutingTable::readIPv4();
  return choose(routes, net::InterfaceAddresses::read());
}

std::optional<PrimaryRoute> PrimaryRoute::choose(const std::vector<Route>& routes,
                                                 const NetworkInfo::Snapshot& interfaces) {
  const Route* route = lowestMetricDefault(routes);
  // A default straight onto a link (a VPN that takes all traffic, say) has no router to work with.
  if (route == nullptr || !route->gateway) return std::nullopt;
  auto address = route->preferredSource
                     ? std::optional<std::string>(dotted(*route->preferredSource))
                     : NetworkInfo::ipv4Address(interfaces, route->interface);
  if (!address) return std::nullopt;
  return PrimaryRoute{dotted(*route->gateway), route->interface, std::move(*address)};
}

}  // namespace orva
