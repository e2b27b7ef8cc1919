#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orva::net {

// How the kernel builds each network interface, as /sys/class/net shows it: whether it is an
// Ethernet or Wi-Fi card, and whether it gathers other interfaces as its ports.
namespace InterfaceShapes {

struct Shape {
  enum class Kind { single, bridge, bond, team };

  Kind kind = Kind::single;
  // An Ethernet or Wi-Fi card: a `device` link (a card on a bus: PCI, USB, SDIO) and Ethernet
  // framing (link type 1, which Wi-Fi cards use too; a cellular modem or InfiniBand does not).
  bool ethernetCard = false;
  // The interfaces a bridge, bond or team gathers; empty for a single interface.
  std::vector<std::string> ports;
  // A Wi-Fi card: the kernel gives it a `wireless` folder or a `phy80211` link.
  bool wireless = false;
  // A point-to-point link made in software, as VPN clients make them: no link-layer header
  // (type 65534: tun, WireGuard) or PPP (type 512), and no device behind it (a cellular modem
  // has the same type, but it is a card).
  bool tunnel = false;

  friend bool operator==(const Shape&, const Shape&) = default;
};

// Interface name to shape.
using Map = std::map<std::string, Shape, std::less<>>;

// Every interface under `classNet`; empty when the folder cannot be read. The folder shows the
// interfaces of the network namespace that mounted it.
Map read(const std::filesystem::path& classNet = "/sys/class/net");

}  // namespace InterfaceShapes
}  // namespace orva::net
