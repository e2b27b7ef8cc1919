#pragma once

#include <filesystem>
#include <optional>

namespace orva {

// The bundle this process runs from: the folder of its executable, when that folder is a bundle
// of this program. Otherwise the run is unbundled (a build tree, an unpacked archive): it has no
// version, no build number and is never a signed release.
class RunningBundle {
 public:
  // This process's bundle, looked up once.
  static const std::optional<std::filesystem::path>& folder();
  // The bundle that holds `executable`, if any.
  static std::optional<std::filesystem::path> of(const std::filesystem::path& executable);
};

}  // namespace orva
