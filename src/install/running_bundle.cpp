#include "install/running_bundle.h"

#include "install/bundle_info.h"

namespace orva {

const std::optional<std::filesystem::path>& RunningBundle::folder() {
  static const auto bundle = []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    // The kernel's own record of the executable: no launcher's argument or link can stand in.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return of(executable);
  }();
  return bundle;
}

std::optional<std::filesystem::path> RunningBundle::of(const std::filesystem::path& executable) {
  auto folder = executable.parent_path();
  if (folder.empty() || !BundleInfo::isBundle(folder)) return std::nullopt;
  return folder;
}

}  // namespace orva
