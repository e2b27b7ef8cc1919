#pragma once

#include <string>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "platform/text/texts.h"

namespace orva {

// The blocks of the details section, top to bottom, in the order they stand.
enum class DetailBlock {
  liveStats,
  iPhones,
  remoteAccess,
  addresses,
  permissions,  // only when both are granted: the panel asks for a missing one elsewhere
  menuBarIcon,
  appVersion,
  troubleshooting,
};

// The blocks a snapshot shows: the statistics once a logged-in phone reported some, the
// outside-access block while that access is on.
std::vector<DetailBlock> detailBlocks(const MacMenuState& state);

std::string title(DetailBlock block, const Texts& texts);

// A snapshot's override wins over the stored setting; a press on the disclosure still writes
// the setting.
bool detailsOpen(const MacMenuState& state, bool stored);
// What assistive technology says of the disclosure.
std::string disclosureValue(bool open, const Texts& texts);
// A granted permission read as one element: its looked-up name and "allowed".
std::string grantedLabel(const std::string& name, const Texts& texts);

}  // namespace orva
