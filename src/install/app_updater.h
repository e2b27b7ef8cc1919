#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/app_updating.h"
#include "install/update_off.h"
#include "platform/log/logger.h"

namespace orva {

class Queue;
class Settings;

// The app's self-update. This build has no update feed yet, so updating stays off: the updater says
// why once at start and every tick returns at its first step.
class AppUpdater final : public AppUpdating {
 public:
  // What the updater is doing.
  struct Phase {
    // No updating, for the life of the process.
    struct Off {
      UpdateOff reason;
      friend bool operator==(const Off&, const Off&) = default;
    };
    // A verified copy waits to be installed; its title is "1.4 (57)".
    struct Ready {
      std::string title;
      friend bool operator==(const Ready&, const Ready&) = default;
    };
    // Nothing to do, also after a failed or cancelled attempt.
    struct Current {
      friend bool operator==(const Current&, const Current&) = default;
    };
    // The newest release speaks a phone protocol no phone spoke lately.
    struct WaitingForPhones {
      friend bool operator==(const WaitingForPhones&, const WaitingForPhones&) = default;
    };
    struct Downloading {
      friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    // The server was asked to stop taking phones, or the copy is being swapped in.
    struct Installing {
      friend bool operator==(const Installing&, const Installing&) = default;
    };

    static Phase off(UpdateOff reason) { return {Off{reason}}; }
    static Phase ready(std::string title) { return {Ready{std::move(title)}}; }
    static Phase current() { return {Current{}}; }
    static Phase waitingForPhones() { return {WaitingForPhones{}}; }
    static Phase downloading() { return {Downloading{}}; }
    static Phase installing() { return {Installing{}}; }

    std::variant<Off, Ready, Current, WaitingForPhones, Downloading, Installing> value;
    friend bool operator==(const Phase&, const Phase&) = default;
  };

  // What the updater shows the panel, taken whole for every snapshot.
  struct Published {
    Phase phase = Phase::current();
    // The title of the copy an update replaced, for a day after the update.
    std::optional<std::string> updatedFrom;
    // A phone of a newer protocol knocked while updating is off (for an hour).
    bool phoneIsNewer = false;
    // A newer build was put back at an earlier launch because it did not start.
    bool rolledBack = false;
    bool sessionActive = false;
    bool staged = false;  // a verified copy waits to be installed
    // The gate lets the panel's own install through: only while no phone is logged in.
    bool installFromMenuAllowed = false;
    friend bool operator==(const Published&, const Published&) = default;
  };

  // `bundle`: the bundle the program runs from, none for an unbundled run; `developerID`: whether
  // it is a signed release (the process's own signing level, judged once). `mainQueue` runs the
  // removal of an earlier update's room.
  AppUpdater(std::shared_ptr<Settings> settings, std::optional<std::filesystem::path> bundle,
             bool developerID, std::shared_ptr<Queue> mainQueue);

  // Why updating is off, in this order: "update.disabled" set, a copy that is no signed release
  // (an unbundled run included), or a bundle this user may not replace; none when nothing stands
  // in the way.
  static std::optional<UpdateOff> off(const Settings& settings,
                                      const std::optional<std::filesystem::path>& bundle,
                                      bool developerID);
  // "update.skipBuild" names a build newer than the running one.
  static bool skipsABuild(const Settings& settings);

  // Whether an outdated app is about to be replaced by itself: only while a feed can bring the
  // replacement, which this build does not have.
  bool updatesItself() const { return false; }
  // The reason the phase is off: the one of off(), else turnedOff for the missing feed.
  UpdateOff reason() const { return reason_; }
  // Off for its reason, with nothing staged and nothing to tell.
  Published published() const;
  // Told of every change of what published() returns. The panel follows it, as it follows the
  // host controller; with updating off it never changes.
  std::function<void()> onChange;
  // The panel's "update now": swaps in the staged copy. Nothing is ever staged without a feed.
  void installNow();

  void start() override;
  void tick() override {}
  void phoneKnocked(std::uint16_t) override {}
  void sessionChanged(bool) override {}
  void menuVisibleChanged(bool) override {}

 private:
  // Every start, whether updating is on or not: the work folder goes, the running copy confirms
  // itself to a watching update watcher, and the room of an earlier update goes 30 s later.
  void settlePreviousUpdate();

  const Logger log_{LogCategory::update};
  UpdateOff reason_;
  std::shared_ptr<Settings> settings_;
  std::optional<std::filesystem::path> bundle_;
  std::shared_ptr<Queue> mainQueue_;
  std::optional<std::string> updatedFrom_;
};

}  // namespace orva
