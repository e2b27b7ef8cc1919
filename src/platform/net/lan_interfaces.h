#pragma once

#include <string_view>

#include "platform/net/interface_shapes.h"

namespace orva::net {

// Which interfaces are this computer's own local network, from their names and the shapes
// /sys/class/net gives them (read once by the caller and passed in).
namespace LanInterfaces {

// Ethernet and Wi-Fi (a card, or an en*, eth*, wl* name), and the bridges, bonds and teams that
// hold one among their ports; never a container's or virtual machine's interface, whatever it
// holds. An interface missing from `shapes` is judged by its name alone.
bool countsAsLan(std::string_view name, const InterfaceShapes::Map& shapes);

// The local network and tunnels (VPNs): the networks this computer is known by. An interface
// missing from `shapes` is judged by its name alone, bridge names included.
bool isOwnNetwork(std::string_view name, const InterfaceShapes::Map& shapes);

}  // namespace LanInterfaces
}  // namespace orva::net
