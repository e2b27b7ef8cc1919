#include "install/running_bundle.h"

#include "install/bundle_info.h"
#include "platform/process/own_executable.h"

namespace orva {

const std::optional<std::filesystem::path>& RunningBundle::folder() {
  static const auto bundle = []() -> std::optional<std::filesystem::path> {
    // The kernel's own record of the executable: no launcher's argument or link can stand in.
    const auto executable = ownExecutable();
    if (!executable) return std::nullopt;
    return of(*executable);
  }();
  return bundle;
}

std::optional<std::filesystem::path> RunningBundle::of(const std::filesystem::path& executable) {
  auto folder = executable.parent_path();
  if (folder.empty() || !BundleInfo::isBundle(folder)) return std::nullopt;
  return folder;
}

}  // namespace orva
