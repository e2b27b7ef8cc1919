#pragma once

#include <string_view>

namespace orva::net {

// Which network interfaces stand for this computer on a real network, by the names Linux gives
// them. The name rules alone; LanInterfaces adds what /sys/class/net tells of each interface.
namespace InterfaceNames {

// The interfaces that container engines and virtual machines make on this computer: docker*,
// Docker's bridges br-<12 hex digits>, veth*, virbr*, lxc*, podman*, cni*, flannel*.
bool isContainerOrVirtualMachine(std::string_view name);

// Ethernet and Wi-Fi: en* (en0, enp3s0), eth*, wl* (wlan0, wlp2s0).
bool isEthernetOrWifi(std::string_view name);

// Tunnels, as VPN clients name them: tun*, utun*, wg*.
bool isTunnel(std::string_view name);

// Ethernet and Wi-Fi, tunnels and bridges (br*, bridge*); never the interfaces of containers and
// virtual machines.
bool isOwnNetwork(std::string_view name);

}  // namespace InterfaceNames
}  // namespace orva::net
