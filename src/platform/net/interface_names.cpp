#include "platform/net/interface_names.h"

#include <algorithm>
#include <initializer_list>

namespace orva::net::InterfaceNames {
namespace {

bool startsWithAny(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Docker names a user-defined network's bridge "br-" and the first 12 hex digits of the
// network's id; a bridge the user made, such as br-lan, does not look like that.
bool isDockerNetworkBridge(std::string_view name) {
  constexpr std::string_view kPrefix = "br-";
  constexpr std::size_t kIdDigits = 12;
  if (!name.starts_with(kPrefix) || name.size() != kPrefix.size() + kIdDigits) return false;
  return std::ranges::all_of(name.substr(kPrefix.size()), isLowerHex);
}

}  // namespace

// Checked first by every rule: "virbr0" and "br-0123456789ab" would otherwise pass as bridges.
bool isContainerOrVirtualMachine(std::string_view name) {
  return startsWithAny(name, {"docker", "veth", "virbr", "lxc", "podman", "cni", "flannel"}) ||
         isDockerNetworkBridge(name);
}

bool isEthernetOrWifi(std::string_view name) {
  if (isContainerOrVirtualMachine(name)) return false;
  return startsWithAny(name, {"en", "eth", "wl"});
}

bool isTunnel(std::string_view name) {
  if (isContainerOrVirtualMachine(name)) return false;
  return startsWithAny(name, {"tun", "utun", "wg"});
}

bool isOwnNetwork(std::string_view name) {
  if (isContainerOrVirtualMachine(name)) return false;
  return isEthernetOrWifi(name) || isTunnel(name) || startsWithAny(name, {"br", "bridge"});
}

}  // namespace orva::net::InterfaceNames
