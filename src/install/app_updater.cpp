#include "install/app_updater.h"

#include <unistd.h>

#include "platform/settings/settings.h"

namespace orva {

namespace {

// The running build's number; a stored skip names a later one.
constexpr std::int64_t kCurrentBuild = 1;

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

bool writableByUs(const std::filesystem::path& path) { return access(path.c_str(), W_OK) == 0; }

}  // namespace

std::string_view updateOffName(UpdateOff reason) {
  switch (reason) {
    case UpdateOff::debugBuild: return "debugBuild";
    case UpdateOff::notDeveloperID: return "notDeveloperID";
    case UpdateOff::translocated: return "translocated";
    case UpdateOff::guardedFolder: return "guardedFolder";
    case UpdateOff::notWritable: return "notWritable";
    case UpdateOff::turnedOff: return "turnedOff";
  }
  return "unknown";
}

AppUpdater::AppUpdater(std::shared_ptr<Settings> settings, std::filesystem::path program)
    : reason_(off(*settings, program).value_or(UpdateOff::turnedOff)) {}

std::optional<UpdateOff> AppUpdater::off(const Settings& settings,
                                         const std::filesystem::path& program) {
  if (kDebugBuild) return UpdateOff::debugBuild;
  if (settings.boolean("update.disabled").value_or(false)) return UpdateOff::turnedOff;
  if (!writableByUs(program) || !writableByUs(program.parent_path())) {
    return UpdateOff::notWritable;
  }
  return std::nullopt;
}

bool AppUpdater::skipsABuild(const Settings& settings) {
  const auto skip = settings.integer("update.skipBuild");
  return skip && *skip > kCurrentBuild;
}

void AppUpdater::start() { log_.notice("auto-update off: {}", updateOffName(reason_)); }

}  // namespace orva
