#pragma once

#include <string>

#include "platform/app_identity.h"

namespace orva {

// The levels at which a copy of the program on disk can be signed.
struct UpdateTrust {
  struct Requirement {
    // The identifier the copy's manifest must name.
    std::string identifier;
    // Signed by a key this build pins; otherwise the signature may be missing or by any key (a
    // self-built copy), while the copy must still be exactly what its manifest lists.
    bool pinnedKey = false;
    friend bool operator==(const Requirement&, const Requirement&) = default;
  };

  // A release of this program: signed by a pinned key, with this program's identifier.
  static Requirement developerID() { return {std::string(kBundleIdentifier), true}; }
  // A copy of this program, signed by anyone or by no one.
  static Requirement identifierOnly() { return {std::string(kBundleIdentifier), false}; }
  // What a downloaded copy, and the copy the installer puts in place, must meet. A release's
  // archive carries a signature of its own, which the download checks before this.
  static Requirement downloaded() { return developerID(); }
};

}  // namespace orva
