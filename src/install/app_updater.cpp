#include "install/app_updater.h"

#include <unistd.h>

#include "install/update_installer.h"
#include "platform/settings/settings.h"

namespace orva {

namespace {

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

bool writableByUs(const std::filesystem::path& path) { return access(path.c_str(), W_OK) == 0; }

}  // namespace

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
  return skip && *skip > UpdateInstaller::currentBuild();
}

AppUpdater::Published AppUpdater::published() const {
  Published published;
  published.phase = Phase::off(reason_);
  published.installFromMenuAllowed = !published.sessionActive;
  return published;
}

void AppUpdater::start() { log_.notice("auto-update off: {}", updateOffName(reason_)); }

void AppUpdater::installNow() { log_.notice("update now: nothing is staged"); }

}  // namespace orva
