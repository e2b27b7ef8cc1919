#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "install/app_updater.h"
#include "platform/settings/settings.h"

namespace orva::UpdateSteps {

// What an update does to this machine: the feed and the release over HTTPS, the download
// unpacked and checked to be the signed release the feed named, the swap into the bundle at
// `bundle` (never a copy that is not newer than the running build), the relaunch helper and the
// update watcher. None of them touches anything for an unbundled run, which never updates.
AppUpdater::Steps thisMachine(std::shared_ptr<Settings> settings,
                              std::optional<std::filesystem::path> bundle,
                              std::function<void()> quit);

}  // namespace orva::UpdateSteps
