#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "platform/net/interface_addresses.h"
#include "platform/net/interface_shapes.h"
#include "platform/text/texts.h"

namespace orva {

// Tells the panel what kind of interface each of the computer's addresses is on: "VPN", "Wi-Fi",
// the looked-up "이더넷", or nothing when it cannot be told. The snapshot is taken on every change
// the panel shows (the stream's figures, every second), so the machine is read again only when
// the list of addresses differs from the last one. On the main queue.
class AddressKinds {
 public:
  // What is read of the machine: its interface address list, and how each interface is built.
  struct Machine {
    std::function<std::vector<net::InterfaceAddresses::Entry>()> interfaceAddresses;
    std::function<net::InterfaceShapes::Map()> interfaceShapes;
  };

  // The system's interface address list and /sys/class/net.
  static Machine thisMachine();

  // The table must outlive this.
  AddressKinds(Machine machine, const Texts& texts);

  // The addresses in their order, each with its kind.
  std::vector<MacMenuState::Address> label(const std::vector<std::string>& addresses);

 private:
  std::vector<MacMenuState::Address> read(const std::vector<std::string>& addresses) const;
  std::optional<std::string> kindOf(const std::string& address, const std::string* interface,
                                    const net::InterfaceShapes::Map& shapes) const;

  Machine machine_;
  const Texts* texts_;
  std::optional<std::vector<std::string>> lastAddresses_;
  std::vector<MacMenuState::Address> lastLabelled_;
};

}  // namespace orva
