#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/app_updating.h"
#include "install/update_client.h"
#include "install/update_decision.h"
#include "install/update_off.h"
#include "install/update_phase.h"
#include "install/update_release.h"
#include "install/update_schedule.h"
#include "install/updater_published.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/task_chain.h"
#include "platform/log/logger.h"

namespace orva {

class Queue;
class Settings;

// The app's self-update. It checks the release feed on its own schedule (UpdateSchedule), has the
// release it names downloaded, verified and unpacked into a private work folder on its own serial
// queue ("qba.update"), keeps the verified copy staged until the gate lets it install, asks the
// host to stop taking phones, swaps the copy in, starts the relaunch helper and the update
// watcher, and quits. Confined to the main queue.
class AppUpdater final : public AppUpdating, public std::enable_shared_from_this<AppUpdater> {
 public:
  using Phase = UpdatePhase;

  // What the updater shows the panel, taken whole for every snapshot.
  using Published = UpdaterPublished;

  // Where the feed comes from: a launch argument ("-update.feedURL"), never the settings file,
  // else the running bundle's Info.json.
  struct Feeds {
    std::optional<std::string> argument;
    std::optional<std::string> builtIn;
  };

  // What an update does to the machine. Each runs on the update queue; the application gives the
  // real ones, tests give fakes. Every one but quit is required.
  struct Steps {
    using InstallResult = std::variant<std::filesystem::path, std::string>;  // the room, or why not
    std::function<UpdateClient::Result<UpdateRelease>(const net::ResourceUrl& feed,
                                                      const UpdateTransfer& transfer)>
        fetchFeed;
    // Downloads the release into the work folder, unpacks and verifies it; the unpacked copy.
    std::function<UpdateClient::Result<std::filesystem::path>(const UpdateRelease& release,
                                                              const UpdateTransfer& transfer)>
        downloadAndPrepare;
    // Puts the staged copy in the running one's place; refuses a copy not newer than the running
    // build.
    std::function<InstallResult(const std::filesystem::path& app)> install;
    // The relaunch helper started.
    std::function<bool()> openAfterExit;
    std::function<void(const std::filesystem::path& room, std::int64_t newBuild)> startWatcher;
    // Ends the program the ordered way, with status 0; none leaves it running.
    std::function<void()> quit;
    // The running build.
    std::function<std::int64_t()> runningBuild;
  };

  // `bundle`: the bundle the program runs from, none for an unbundled run; `developerID`: whether
  // it is a signed release (the process's own signing level, judged once). Work runs on
  // `updateQueue` (made when none is given) and results come back to `mainQueue`. Refuses steps
  // with one missing rather than reach the machine by itself.
  AppUpdater(std::shared_ptr<Settings> settings, std::optional<std::filesystem::path> bundle,
             bool developerID, std::shared_ptr<Queue> mainQueue, Feeds feeds, Steps steps,
             std::shared_ptr<Queue> updateQueue = nullptr);
  ~AppUpdater() override;

  // Why updating is off, in this order: "update.disabled" set, a copy that is no signed release
  // (an unbundled run included), a guarded place, or a bundle this user may not replace; none
  // when nothing stands in the way.
  static std::optional<UpdateOff> off(const Settings& settings,
                                      const std::optional<std::filesystem::path>& bundle,
                                      bool developerID);
  // "update.skipBuild" names a build newer than the running one.
  static bool skipsABuild(const Settings& settings);
  // The feed an updater reads from these sources: the argument when one was given (a scheme
  // other than https or file leaves no feed at all), else the built-in one.
  static std::optional<net::ResourceUrl> feedOf(const Feeds& feeds);

  // Whether an outdated app is about to be replaced by itself: updating is not off and no build
  // was put back.
  bool updatesItself() const;
  // The reason the phase is off: the one of off(), else turnedOff for the missing feed.
  UpdateOff reason() const { return offReason_.value_or(UpdateOff::turnedOff); }
  // Every change of what this returns is told to onChange.
  Published published() const;
  // The panel's "update now": swaps in the staged copy when no phone is logged in.
  void installNow();
  // Clears the newer-phone notice once it is old.
  void expirePhoneNotice();

  void start() override;
  void tick() override;
  void phoneKnocked(std::uint16_t version) override;
  void sessionChanged(bool active) override;
  void menuVisibleChanged(bool visible) override;

 private:
  struct Staged {
    UpdateRelease release;
    std::filesystem::path app;
  };

  // Every start, whether updating is on or not: the work folder goes, the running copy confirms
  // itself to a watching update watcher, and the room of an earlier update goes 30 s later.
  void settlePreviousUpdate();
  void readSkipBuild();
  void loadPhonesSeen();
  void savePhonesSeen();
  ContinuousTime now() const;

  void act(UpdateSchedule::Action action);
  void check();
  void fetched(const TaskChain::TokenRef& token, const UpdateClient::Result<UpdateRelease>& result);
  void prepared(const TaskChain::TokenRef& token, const UpdateRelease& release,
                const UpdateClient::Result<std::filesystem::path>& result);
  void checkFailed(const std::string& why);
  void install();
  void quiesceAnswered(bool agreed);
  void installed(const Steps::InstallResult& result);
  void removeWorkFolder();
  // After a failure: when the back-off lets the next check run.
  void logNextCheck() const;
  void publish();

  const Logger log_{LogCategory::update};
  std::shared_ptr<Settings> settings_;
  std::optional<std::filesystem::path> bundle_;
  std::shared_ptr<Queue> mainQueue_;
  std::shared_ptr<Queue> updateQueue_;
  Steps steps_;
  std::optional<UpdateOff> offReason_;
  std::optional<net::ResourceUrl> feed_;
  UpdateSchedule schedule_;
  std::optional<std::string> updatedFrom_;
  bool rolledBack_ = false;
  std::optional<std::int64_t> skipBuild_;
  UpdateDecision::Sightings phonesSeen_;
  std::optional<Staged> staged_;
  TaskChain::TokenRef work_;
  RepeatingTimerRef timer_;
  Published lastPublished_;
};

}  // namespace orva
