#pragma once

#include <filesystem>

#include "install/app_move_seal.h"

namespace orva {

class BundleTrust;

// Moves a copy of the program into an applications folder. So far it tells how a copy on disk is
// signed compared with this one, which the second-instance guard needs.
class AppMover {
 public:
  // The seal of the copy at `copy`, judged with this build's keys; `developerID` says whether the
  // running copy is a signed release (OwnSigningLevel).
  static AppMoveSeal seal(const std::filesystem::path& copy, bool developerID);
  // The same, judged with `trust`.
  static AppMoveSeal seal(const std::filesystem::path& copy, bool developerID,
                          const BundleTrust& trust);
};

}  // namespace orva
