#pragma once

#include <string_view>

namespace orva::net {

// Which network interfaces stand for this computer on a real network, by the names Linux gives
// them. One rule, used wherever the program picks its own addresses.
namespace InterfaceNames {

// Ethernet and Wi-Fi: en* (en0, enp3s0), eth*, wl* (wlan0, wlp2s0).
bool isEthernetOrWifi(std::string_view name);

// Ethernet and Wi-Fi, tunnels (tun*, utun*, wg*) and bridges (br*, bridge*); never the
// interfaces of containers and virtual machines (docker*, veth*, virbr*, lxc*, podman*, cni*).
bool isOwnNetwork(std::string_view name);

}  // namespace InterfaceNames
}  // namespace orva::net
