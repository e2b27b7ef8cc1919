#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"

namespace orva {

// One line of what a phone can be given by hand to reach this computer: the text to type and,
// when known, what it is ("Bonjour", "Wi-Fi", "VPN", "이더넷" as looked up).
struct AddressRow {
  std::string text;
  std::optional<std::string> kind;
  friend bool operator==(const AddressRow&, const AddressRow&) = default;
};

// The advertised name first, as it is (a phone finds the port itself), then each address with
// " : " and the listening port, "-" while there is none.
std::vector<AddressRow> addressRows(const MacMenuState& state);

}  // namespace orva
