#pragma once

#include <vector>

#include "panel/model/mac_menu_state.h"

namespace orva {

// The panel's sections, top to bottom, in the order they stand.
enum class PanelSection {
  header,
  missingPermissions,
  connectionCard,
  connectCard,            // pairing by QR code or password
  iPhonesRow,             // in the pairing card's place when it is not shown
  passwordTemporaryCard,  // under the iPhones row
  newerPhoneCard,
  remoteAccessRow,
  details,
  footer,
};

// The pairing card stands while a pairing window is open, while pairing stays open because no
// phone is paired, and while the paired-phone store cannot be read (to say so).
bool showsConnectCard(const MacMenuState& state);

bool missesPermissions(const MacMenuState& state);

// The sections a snapshot shows; a section not shown leaves no gap.
std::vector<PanelSection> panelSections(const MacMenuState& state);

}  // namespace orva
