#include "platform/net/interface_names.h"

#include <algorithm>
#include <array>

namespace orva::net::InterfaceNames {
namespace {

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Checked first: "virbr0" would otherwise pass as a bridge and "vethab" never matches anything,
// but the list keeps the intent visible in one place.
bool isContainerOrVirtualMachine(std::string_view name) {
  return startsWithAny(name, {"docker", "veth", "virbr", "lxc", "podman", "cni"});
}

}  // namespace

bool isEthernetOrWifi(std::string_view name) {
  if (isContainerOrVirtualMachine(name)) return false;
  return startsWithAny(name, {"en", "eth", "wl"});
}

bool isOwnNetwork(std::string_view name) {
  if (isContainerOrVirtualMachine(name)) return false;
  return isEthernetOrWifi(name) || startsWithAny(name, {"tun", "utun", "wg", "br", "bridge"});
}

}  // namespace orva::net::InterfaceNames
