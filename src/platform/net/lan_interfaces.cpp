#include "platform/net/lan_interfaces.h"

#include <algorithm>
#include <set>

#include "platform/net/interface_names.h"

namespace orva::net::LanInterfaces {
namespace {

using Kind = InterfaceShapes::Shape::Kind;

// `visited` stops a loop of ports, which the kernel never makes but a damaged reading might.
bool countsAsLan(std::string_view name, const InterfaceShapes::Map& shapes,
                 std::set<std::string_view>& visited) {
  if (InterfaceNames::isContainerOrVirtualMachine(name)) return false;
  const auto found = shapes.find(name);
  if (found == shapes.end()) return InterfaceNames::isEthernetOrWifi(name);
  const auto& shape = found->second;
  if (shape.kind == Kind::single)
    return shape.ethernetCard || InterfaceNames::isEthernetOrWifi(name);
  // A bridge, bond or team is a local network only through what it holds: libvirt's and the
  // container engines' bridges hold nothing but virtual ports.
  if (!visited.insert(name).second) return false;
  return std::ranges::any_of(
      shape.ports, [&](const std::string& port) { return countsAsLan(port, shapes, visited); });
}

}  // namespace

bool countsAsLan(std::string_view name, const InterfaceShapes::Map& shapes) {
  std::set<std::string_view> visited;
  return countsAsLan(name, shapes, visited);
}

bool isOwnNetwork(std::string_view name, const InterfaceShapes::Map& shapes) {
  if (!shapes.contains(name)) return InterfaceNames::isOwnNetwork(name);
  return countsAsLan(name, shapes) || InterfaceNames::isTunnel(name);
}

}  // namespace orva::net::LanInterfaces
