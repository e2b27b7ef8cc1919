#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/app_updating.h"
#include "platform/log/logger.h"

namespace orva {

class Settings;

// Why the app does not update itself.
enum class UpdateOff {
  debugBuild,
  notDeveloperID,
  translocated,
  guardedFolder,
  notWritable,
  turnedOff
};

std::string_view updateOffName(UpdateOff reason);

// The app's self-update. This build has no update feed yet, so updating stays off: the updater says
// why once at start and every tick returns at its first step.
class AppUpdater final : public AppUpdating {
 public:
  // `program`: the running executable.
  AppUpdater(std::shared_ptr<Settings> settings, std::filesystem::path program);

  // Why updating is off, in this order: a debug build, "update.disabled" set, or a program this
  // user may not replace; none when nothing stands in the way.
  static std::optional<UpdateOff> off(const Settings& settings,
                                      const std::filesystem::path& program);
  // "update.skipBuild" names a build newer than the running one.
  static bool skipsABuild(const Settings& settings);

  // Whether an outdated app is about to be replaced by itself: only while a feed can bring the
  // replacement, which this build does not have.
  bool updatesItself() const { return false; }
  // The reason the phase is off: the one of off(), else turnedOff for the missing feed.
  UpdateOff reason() const { return reason_; }

  void start() override;
  void tick() override {}
  void phoneKnocked(std::uint16_t) override {}
  void sessionChanged(bool) override {}
  void menuVisibleChanged(bool) override {}

 private:
  const Logger log_{LogCategory::update};
  UpdateOff reason_;
};

}  // namespace orva
