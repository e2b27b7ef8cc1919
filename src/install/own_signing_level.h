#pragma once

#include <filesystem>
#include <optional>

namespace orva {

class BundleTrust;

// Whether the running copy is a signed release (meets the Developer ID requirement), the level
// other copies on disk are compared with, and which decides whether the app may update itself.
class OwnSigningLevel {
 public:
  // Whether the bundle at `bundle` meets the requirement by `trust`; an unbundled run (none)
  // never does, and any failure in the check counts as not.
  static bool isDeveloperID(const std::optional<std::filesystem::path>& bundle,
                            const BundleTrust& trust);
  // This process's level: its own bundle checked with this build's keys, once per process (the
  // check hashes every file of the bundle), on the first call.
  static bool developerID();
};

}  // namespace orva
