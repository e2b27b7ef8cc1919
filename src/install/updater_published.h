#pragma once

#include <optional>
#include <string>

#include "install/update_phase.h"

namespace orva {

// What the self-update shows the panel, taken whole for every snapshot. Apart from the updater,
// so that whoever shows it needs none of the download and install behind it.
struct UpdaterPublished {
  UpdatePhase phase = UpdatePhase::current();
  // The title of the copy an update replaced, for a day after the update.
  std::optional<std::string> updatedFrom;
  // A phone of a newer protocol knocked while updating is off (for an hour).
  bool phoneIsNewer = false;
  // A newer build was put back at an earlier launch because it did not start.
  bool rolledBack = false;
  bool sessionActive = false;
  bool staged = false;  // a verified copy waits to be installed
  // The gate lets the panel's own install through: only while no phone is logged in.
  bool installFromMenuAllowed = false;
  friend bool operator==(const UpdaterPublished&, const UpdaterPublished&) = default;
};

}  // namespace orva
