#include "install/app_updater.h"

#include <unistd.h>

#include "install/bundle_trust.h"
#include "install/update_installer.h"
#include "install/update_trust.h"
#include "platform/settings/settings.h"

namespace orva {

namespace {

bool writableByUs(const std::filesystem::path& path) { return access(path.c_str(), W_OK) == 0; }

}  // namespace

AppUpdater::AppUpdater(std::shared_ptr<Settings> settings,
                       std::optional<std::filesystem::path> bundle, const BundleTrust& trust)
    : reason_(off(*settings, bundle, trust).value_or(UpdateOff::turnedOff)) {}

std::optional<UpdateOff> AppUpdater::off(const Settings& settings,
                                         const std::optional<std::filesystem::path>& bundle,
                                         const BundleTrust& trust) {
  if (settings.boolean("update.disabled").value_or(false)) return UpdateOff::turnedOff;
  if (!bundle || trust.trustProblem(*bundle, UpdateTrust::developerID())) {
    return UpdateOff::notDeveloperID;
  }
  if (!writableByUs(*bundle) || !writableByUs(bundle->parent_path())) {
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
