#include "install/app_updater.h"

#include <unistd.h>

#include "install/update_client.h"
#include "install/update_installer.h"
#include "platform/dispatch/queue.h"
#include "platform/settings/settings.h"

namespace orva {

namespace {

bool writableByUs(const std::filesystem::path& path) { return access(path.c_str(), W_OK) == 0; }

// How long after start the room of an earlier update is removed.
constexpr std::chrono::seconds kOldCopyGrace{30};

}  // namespace

AppUpdater::AppUpdater(std::shared_ptr<Settings> settings,
                       std::optional<std::filesystem::path> bundle, bool developerID,
                       std::shared_ptr<Queue> mainQueue)
    : reason_(off(*settings, bundle, developerID).value_or(UpdateOff::turnedOff)),
      settings_(std::move(settings)),
      bundle_(std::move(bundle)),
      mainQueue_(std::move(mainQueue)) {}

std::optional<UpdateOff> AppUpdater::off(const Settings& settings,
                                         const std::optional<std::filesystem::path>& bundle,
                                         bool developerID) {
  if (settings.boolean("update.disabled").value_or(false)) return UpdateOff::turnedOff;
  if (!bundle || !developerID) return UpdateOff::notDeveloperID;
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
  published.updatedFrom = updatedFrom_;
  published.installFromMenuAllowed = !published.sessionActive;
  return published;
}

void AppUpdater::start() {
  settlePreviousUpdate();
  log_.notice("auto-update off: {}", updateOffName(reason_));
}

void AppUpdater::settlePreviousUpdate() {
  std::error_code ignored;
  std::filesystem::remove_all(UpdateClient::workFolder(), ignored);
  const auto previous = UpdateInstaller::finishPreviousUpdate(*settings_, mainQueue_->clock().now(),
                                                              UpdateClient::startedMarker());
  if (previous) {
    updatedFrom_ = previous->from;
    log_.notice("updated from {} to {}", previous->from, UpdateInstaller::currentTitle());
  }
  const auto room = settings_->string("update.oldCopy");
  if (!room) return;
  // Late enough that the replaced copy's watcher has seen the marker and let the room go.
  mainQueue_->asyncAfter(kOldCopyGrace, [settings = settings_, bundle = bundle_, room = *room] {
    if (settings->string("update.oldCopy") == room) settings->remove("update.oldCopy");
    UpdateInstaller::removeOldCopy(room, bundle);
  });
}

void AppUpdater::installNow() { log_.notice("update now: nothing is staged"); }

}  // namespace orva
