#include "platform/net/network_path_reading.h"

#include <algorithm>
#include <map>

#include "platform/net/ip_address_text.h"

namespace orva::net::NetworkPathReading {
namespace {

using InterfaceType = NetworkPath::InterfaceType;

bool carriesAddress(const InterfaceAddresses::Entry& entry) {
  return entry.up && entry.family != InterfaceAddresses::Family::other && !entry.address.empty();
}

// A Wi-Fi card frames like Ethernet too, so it is told apart first.
InterfaceType pathTypeOf(const InterfaceAddresses::Entry& entry,
                         const InterfaceShapes::Map& shapes) {
  if (entry.loopback) return InterfaceType::loopback;
  const auto shape = shapes.find(entry.name);
  if (shape == shapes.end()) return InterfaceType::other;
  if (shape->second.wireless) return InterfaceType::wifi;
  if (shape->second.ethernetCard) return InterfaceType::wiredEthernet;
  return InterfaceType::other;
}

// The same rule the primary route goes by: a default route whose next hop has no carrier leads
// nowhere, and a pulled cable must change the path even while the interface keeps its address.
bool isLiveDefault(const RoutingTable::Route& route) {
  return route.mainTable && route.unicast && route.prefixLength == 0 && !route.linkDown &&
         route.gateway.has_value();
}

std::vector<std::string> gatewaysOf(const std::vector<RoutingTable::Route>& routes) {
  std::vector<const RoutingTable::Route*> defaults;
  for (const auto& route : routes) {
    if (isLiveDefault(route)) defaults.push_back(&route);
  }
  std::stable_sort(defaults.begin(), defaults.end(), [](const auto* left, const auto* right) {
    return left->metric < right->metric;
  });
  std::vector<std::string> gateways;
  for (const auto* route : defaults) {
    auto text = IpAddressText::format({route->gateway->begin(), route->gateway->end()});
    if (std::find(gateways.begin(), gateways.end(), text) == gateways.end()) {
      gateways.push_back(std::move(text));
    }
  }
  return gateways;
}

}  // namespace

NetworkPath from(const std::vector<InterfaceAddresses::Entry>& addresses,
                 const InterfaceShapes::Map& shapes,
                 const std::vector<RoutingTable::Route>& routes) {
  std::map<std::string, InterfaceType> byName;
  for (const auto& entry : addresses) {
    if (carriesAddress(entry)) byName.try_emplace(entry.name, pathTypeOf(entry, shapes));
  }
  NetworkPath path;
  for (const auto& [name, type] : byName) {
    path.interfaces.push_back({name, type});
    if (type != InterfaceType::loopback) path.status = NetworkPath::Status::satisfied;
  }
  path.gateways = gatewaysOf(routes);
  return path;
}

NetworkPath read() {
  // Three readings, not one atomic view: a change between them is followed by its own kernel
  // message, and so by another reading.
  const auto routes = RoutingTable::readIPv4();
  const auto addresses = InterfaceAddresses::read();
  return from(addresses, InterfaceShapes::read(), routes);
}

}  // namespace orva::net::NetworkPathReading
