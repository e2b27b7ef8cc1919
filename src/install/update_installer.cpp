#include "install/update_installer.h"

#include <charconv>
#include <string_view>

#include "install/bundle_info.h"
#include "install/running_bundle.h"

namespace orva {

UpdateInstaller::VersionKeys UpdateInstaller::runningKeys() {
  static const VersionKeys keys = keysOf(RunningBundle::folder());
  return keys;
}

UpdateInstaller::VersionKeys UpdateInstaller::keysOf(
    const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) return {};
  auto info = BundleInfo::of(*bundle);
  return {std::move(info.version), std::move(info.build)};
}

std::int64_t UpdateInstaller::currentBuild() { return buildOf(runningKeys()); }

std::string UpdateInstaller::currentTitle() { return titleOf(runningKeys()); }

std::int64_t UpdateInstaller::buildOf(const VersionKeys& keys) {
  if (!keys.build) return 0;
  std::string_view text = *keys.build;
  // from_chars takes a minus but no plus; a plus must not let a minus in after it ("+-5").
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int64_t build = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, build);
  if (problem != std::errc{} || stop != end) return 0;
  return build;
}

std::string UpdateInstaller::titleOf(const VersionKeys& keys) {
  return keys.version.value_or("?") + " (" + keys.build.value_or("?") + ")";
}

}  // namespace orva
