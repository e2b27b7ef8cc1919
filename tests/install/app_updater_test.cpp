// The updater in virtual time over fakes of the update client, the installer and the host server:
// what it checks, downloads, installs and logs, and what it tells the panel.
#include <gmock/gmock.h>

#include <cstdlib>
#include <mutex>

#include "bundle_fixture.h"
#include "install/app_updater.h"
#include "install/refusing_update_steps.h"
#include "platform/app_identity.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kUpdaterFeed = "https://releases.example/feed.json";

// The version follows from the build: 58 gives "1.1", since 58 - 57 is 1. Protocol 10 is the
// default, and tests pass 11 or 12 for a release that needs a newer phone.
UpdateRelease updaterRelease(std::int64_t build, std::uint16_t protocol = 10) {
  UpdateRelease release;
  release.version = "1." + std::to_string(build - 57);
  release.build = build;
  release.protocolVersion = protocol;
  release.download = *net::ResourceUrl::parse("https://releases.example/orva.zip");
  release.size = 2'048;
  // As long as a SHA-256 in hex. The faked download does not compare it; a wrong sum is played by
  // downloadFails.
  release.sha256 = std::string(64, 'a');
  return release;
}

// The state folder (the work folder) and the home folder inside the test's own folder.
class UpdaterFolders {
 public:
  // Both variables are changed for the whole process, so the tests of one process cannot run side
  // by side in threads.
  explicit UpdaterFolders(const fs::path& folder) {
    keep("XDG_STATE_HOME", folder / "state");
    keep("HOME", folder);
  }
  ~UpdaterFolders() {
    for (const auto& [name, value] : previous_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // Each variable must be put back exactly once.
  UpdaterFolders(const UpdaterFolders&) = delete;
  UpdaterFolders& operator=(const UpdaterFolders&) = delete;

 private:
  // Remembers the old value, or that there was none, before setting the new one; the destructor
  // goes through this list.
  void keep(const std::string& name, const fs::path& value) {
    const char* old = std::getenv(name.c_str());
    previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// A signed copy installed in ~/.local/opt, running build 57, with fakes that record every step
// with the second (since creation) it ran at.
class AppUpdaterWorld : public testing::Test {
 protected:
  AppUpdaterWorld() {
    fs::create_directories(bundle_);
    settings_ = std::make_shared<Settings>(home_ / "settings.json");
  }
  // The updater is released on its main queue, where it does its work. Settling afterwards runs
  // what is still queued while the fixture's members exist.
  ~AppUpdaterWorld() override {
    if (updater_) mainQueue_->sync([&] { updater_.reset(); });
    clock_->settle();
  }

  // Builds the updater with recording fakes. Call it after the settings are arranged and before
  // start; the flags that make a step fail are read when that step runs, so they can change in
  // between.
  void make(AppUpdater::Feeds feeds = {.argument = std::nullopt, .builtIn = kUpdaterFeed}) {
    AppUpdater::Steps steps;
    steps.fetchFeed = [this](const net::ResourceUrl&,
                             const UpdateTransfer&) -> UpdateClient::Result<UpdateRelease> {
      note("fetch");
      if (fetchFails) return UpdateClient::Failure::http(404);
      return feed;
    };
    steps.downloadAndPrepare =
        [this](const UpdateRelease&,
               const UpdateTransfer& transfer) -> UpdateClient::Result<fs::path> {
      note("download");
      // A real folder, so that tests can see whether the updater removes it after a failure.
      fs::create_directories(UpdateClient::workFolder() / "unpacked" / "orva-host");
      if (sessionDuringDownload) {
        // A phone logs in while the archive comes in.
        mainQueue_->sync([&] { updater_->sessionChanged(true); });
        // The session change has been handled on the main queue by now, so the transfer must
        // already know that it is cancelled. Waiting for the main queue works because the download
        // does not run on it.
        cancelSeen = transfer.cancelled();
        if (cancelSeen) return UpdateClient::Failure::cancelled();
      }
      if (downloadFails) return UpdateClient::Failure::checksum();
      return UpdateClient::workFolder() / "unpacked" / "orva-host";
    };
    steps.install = [this](const fs::path&) -> AppUpdater::Steps::InstallResult {
      note("install");
      // A text is the reason of a failure; a path is the room that holds the replaced copy.
      if (installFails) return std::string("swap failed: Permission denied");
      return home_ / ".local" / "opt" / ".orva-host-room";
    };
    steps.openAfterExit = [this] {
      note("openAfterExit");
      return helperStarts;
    };
    steps.startWatcher = [this](const fs::path&, std::int64_t build) {
      note("watch " + std::to_string(build));
    };
    steps.quit = [this] { note("quit"); };
    // The build that releases are compared with: 58 is newer, 57 is current.
    steps.runningBuild = [] { return std::int64_t{57}; };
    // Taken just before the updater is created, so the seconds in the notes and in runUntil count
    // from the same moment.
    created_ = clock_->continuous();
    updater_ = std::make_shared<AppUpdater>(settings_, bundle_, true, mainQueue_, std::move(feeds),
                                            std::move(steps), updateQueue_);
    updater_->onChange = [this] { ++changes; };
    updater_->quiesce = [this](std::function<void(bool)> reply) {
      note("quiesce");
      // The server answers from its own thread.
      updateQueue_->async([reply = std::move(reply), agree = quiesceAgrees] { reply(agree); });
    };
    updater_->endQuiesce = [this] { note("endQuiesce"); };
  }

  void start() {
    mainQueue_->sync([&] { updater_->start(); });
    clock_->settle();
  }
  // Takes a moment since creation, not a length, so calls in one test must go forward:
  // runUntil(59s) and then runUntil(60s) moves on by 1 s.
  void runUntil(std::chrono::seconds at) {
    clock_->advance(created_ + at - clock_->continuous());
    clock_->settle();
  }
  // Settles after the work, so what it set off on either queue at this virtual moment is finished
  // when the call returns.
  template <class F>
  void onMain(F&& work) {
    mainQueue_->sync(std::forward<F>(work));
    clock_->settle();
  }
  AppUpdater::Published published() {
    return mainQueue_->sync([&] { return updater_->published(); });
  }
  // Returns a copy made under the lock, because notes are added from the threads of both queues.
  std::vector<std::string> done() {
    const std::lock_guard lock(doneLock_);
    return done_;
  }

  UpdateRelease feed = updaterRelease(58);
  bool fetchFails = false;
  bool downloadFails = false;
  bool installFails = false;
  bool quiesceAgrees = true;
  bool helperStarts = true;
  bool sessionDuringDownload = false;
  // Written on the update queue's thread and read by the test, hence atomic.
  std::atomic<bool> cancelSeen = false;
  int changes = 0;

  // Declared before all that is built from it. The clock likewise stands before the queues that
  // take it.
  const test::TempDir home_;
  const fs::path bundle_ = home_ / ".local" / "opt" / "orva-host";
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<SerialQueue> mainQueue_ =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock_);
  std::shared_ptr<SerialQueue> updateQueue_ =
      SerialQueue::make("qba.update", SerialQueue::QoS::utility, clock_);
  std::shared_ptr<AppUpdater> updater_;
  const test::LogCapture log_;

 private:
  // Writes the step with whole virtual seconds, so "fetch@90" is a fetch 90 s after creation.
  void note(const std::string& what) {
    const auto at =
        std::chrono::duration_cast<std::chrono::seconds>(clock_->continuous() - created_);
    const std::lock_guard lock(doneLock_);
    done_.push_back(what + "@" + std::to_string(at.count()));
  }

  // Set after home_ and given back before home_ is deleted. Members are ready before the
  // constructor's body runs, so the variables already point to the test's folder there.
  const UpdaterFolders folders_{home_.path()};
  ContinuousTime created_{};
  std::mutex doneLock_;
  std::vector<std::string> done_;
};

TEST_F(AppUpdaterWorld, DisabledSaysWhyOnceAndArmsNoTimer) {
  settings_->set("update.disabled", true);
  make();
  start();
  EXPECT_EQ(published().phase, AppUpdater::Phase::off(UpdateOff::turnedOff));
  // Off means no timer at all, not one that fires and does nothing.
  EXPECT_EQ(clock_->armedTimers(), 0U);
  runUntil(100'000s);
  // A knock does not start a check either, yet it still shows in what is published, so the panel
  // can tell that the phone is newer.
  onMain([&] { updater_->phoneKnocked(11); });
  EXPECT_THAT(done(), IsEmpty());
  EXPECT_THAT(log_.messages(LogCategory::update), ElementsAre("auto-update off: turnedOff"));
  EXPECT_TRUE(published().phoneIsNewer);
  EXPECT_FALSE(updater_->updatesItself());
}

// A refused argument does not fall back to the built-in feed, which is valid here. The phase is
// the same as when switched off, and no step runs.
TEST_F(AppUpdaterWorld, AnArgumentFeedOfAnotherSchemeLeavesNoFeedAtAll) {
  make({.argument = "http://releases.example/feed.json", .builtIn = kUpdaterFeed});
  start();
  EXPECT_EQ(published().phase, AppUpdater::Phase::off(UpdateOff::turnedOff));
  runUntil(1'000s);
  EXPECT_THAT(done(), IsEmpty());
  // Updating itself is about the copy, not the feed: the phone hears it is on its way.
  EXPECT_TRUE(updater_->updatesItself());
}

// The argument may be https or a local file; the built-in address over http is refused as well. An
// argument that cannot be used gives no feed.
TEST(AppUpdaterFeedOf, TheArgumentWinsAndIsNeverReplacedByTheBuiltInOne) {
  const auto builtIn = std::optional<std::string>(kUpdaterFeed);
  EXPECT_EQ(AppUpdater::feedOf({.argument = std::nullopt, .builtIn = builtIn})->text, kUpdaterFeed);
  EXPECT_EQ(AppUpdater::feedOf({.argument = "file:///srv/feed.json", .builtIn = builtIn})->text,
            "file:///srv/feed.json");
  EXPECT_EQ(AppUpdater::feedOf({.argument = "ftp://h/feed.json", .builtIn = builtIn}),
            std::nullopt);
  EXPECT_EQ(AppUpdater::feedOf({.argument = "not a url", .builtIn = builtIn}), std::nullopt);
  EXPECT_EQ(AppUpdater::feedOf({.argument = std::nullopt, .builtIn = "http://h/feed.json"}),
            std::nullopt);
}

TEST_F(AppUpdaterWorld, AnArgumentFeedIsFirstReadAtTheFirstBeat) {
  // The same build as the running one, so the check ends at the fetch and the phase becomes
  // current.
  feed = updaterRelease(57);
  make({.argument = kUpdaterFeed, .builtIn = std::nullopt});
  start();
  // The first beat comes at 60 s, while a built-in feed is first read at 90 s as the tests below
  // show.
  runUntil(59s);
  EXPECT_THAT(done(), IsEmpty());
  runUntil(60s);
  EXPECT_THAT(done(), ElementsAre("fetch@60"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::current());
}

// A knock on protocol 11, which the release is for, starts the check and makes the install urgent:
// the whole chain runs in the same virtual second, 10 s after the start.
TEST_F(AppUpdaterWorld, ANewerPhoneGetsTheUpdateInstalledAndTheProgramRestarted) {
  feed = updaterRelease(58, 11);
  make();
  start();
  runUntil(10s);
  onMain([&] { updater_->phoneKnocked(11); });
  EXPECT_THAT(done(), ElementsAre("fetch@10", "download@10", "quiesce@10", "install@10",
                                  "openAfterExit@10", "watch 58@10", "quit@10"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::installing());
  EXPECT_THAT(log_.messages(LogCategory::update),
              ElementsAre("phone on protocol 11 knocked: checking now", "downloading 1.1 (58)",
                          "1.1 (58) verified and ready", "installed 1.1 (58): restarting"));
  // The sighting is stored under the protocol number, where a later run finds it again.
  const auto seen = settings_->value("update.phonesSeen");
  ASSERT_TRUE(seen && seen->is_object());
  EXPECT_TRUE(seen->contains("11"));
  EXPECT_GT(changes, 0);
}

// No phone has spoken protocol 11, so the release is not even downloaded, and the next look comes
// about six hours later.
TEST_F(AppUpdaterWorld, AReleaseForAProtocolNoPhoneSpokeWaits) {
  feed = updaterRelease(58, 11);
  make();
  start();
  runUntil(120s);
  EXPECT_THAT(done(), ElementsAre("fetch@90"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::waitingForPhones());
  EXPECT_TRUE(log_.contains(LogCategory::update, LogLevel::notice,
                            "release 1.1 (58) is for protocol 11: waiting for a phone on it"));
  // The wait of 21'600 s ends at 21'690 s, but checks start on the 60 s beat: the next one is at
  // 21'720 s, which is 362 beats.
  runUntil(90s + 21'600s);
  EXPECT_THAT(done(), ElementsAre("fetch@90"));
  runUntil(90s + 21'600s + 60s);
  EXPECT_THAT(done(), ElementsAre("fetch@90", "fetch@21720"));
}

// A phone of the release's protocol seen within two weeks makes the install urgent: it needs no
// quiet time after start. Older sightings and entries of another shape count for nothing.
TEST_F(AppUpdaterWorld, SightingsOfEarlierRunsCountUntilTheyAreTwoWeeksOld) {
  const auto nowSeconds = std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
  // Two weeks are 1'209'600 s: the sighting of 11 is 1'000 s old and counts, that of 12 is too old
  // at 1'300'000 s. The other two have a key or a value that is no number.
  settings_->set("update.phonesSeen", {{"11", nowSeconds - 1'000},
                                       {"12", nowSeconds - 1'300'000},
                                       {"x", nowSeconds},
                                       {"13", "yesterday"}});
  feed = updaterRelease(58, 11);
  make();
  start();
  runUntil(200s);
  // The sighting of an earlier run spares the quiet time: the install follows at 90 s, where a
  // release that is not urgent waits until 120 s.
  EXPECT_THAT(done(), ElementsAre("fetch@90", "download@90", "quiesce@90", "install@90",
                                  "openAfterExit@90", "watch 58@90", "quit@90"));
}

TEST_F(AppUpdaterWorld, ASightingOlderThanTwoWeeksDoesNotCount) {
  const auto nowSeconds = std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
  // "x12" is fresh but no protocol number, so it must not be read as 12; the real 12 is too old.
  settings_->set("update.phonesSeen", {{"12", nowSeconds - 1'300'000}, {"x12", nowSeconds}});
  feed = updaterRelease(58, 12);
  make();
  start();
  runUntil(200s);
  EXPECT_THAT(done(), ElementsAre("fetch@90"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::waitingForPhones());
}

// Two failures of different kinds count as one row: the first is followed by a wait of 900 s, the
// second by one of 3'600 s.
TEST_F(AppUpdaterWorld, FailedChecksLogTheirReasonRemoveTheWorkFolderAndBackOff) {
  fetchFails = true;
  make();
  start();
  runUntil(91s);
  EXPECT_THAT(done(), ElementsAre("fetch@90"));
  EXPECT_TRUE(log_.contains(LogCategory::update, LogLevel::error, "update check failed: http 404"));
  fetchFails = false;
  downloadFails = true;
  // The wait ends at 990 s and the next beat is at 1'020 s, which is why the second fetch carries
  // that time.
  runUntil(90s + 900s + 60s);
  EXPECT_THAT(done(), ElementsAre("fetch@90", "fetch@1020", "download@1020"));
  EXPECT_TRUE(log_.contains(LogCategory::update, LogLevel::error,
                            "update check failed: checksum mismatch"));
  EXPECT_FALSE(fs::exists(UpdateClient::workFolder()));
  EXPECT_EQ(published().phase, AppUpdater::Phase::current());
  // The second failure in a row waits an hour.
  runUntil(1'020s + 3'599s);
  EXPECT_EQ(done().size(), 3U);
  // 1'020 s and 3'600 s make 4'620 s, itself a beat, so the check comes exactly then and adds a
  // fetch and a download.
  runUntil(1'020s + 3'600s);
  EXPECT_EQ(done().size(), 5U);
}

TEST_F(AppUpdaterWorld, APhoneLoggingInCancelsTheDownloadWithoutALogLine) {
  sessionDuringDownload = true;
  make();
  start();
  runUntil(40s);
  // Any knock starts a check at once, even on protocol 9, which is older than the release's 10.
  onMain([&] { updater_->phoneKnocked(9); });
  EXPECT_TRUE(cancelSeen);
  EXPECT_EQ(published().phase, AppUpdater::Phase::current());
  EXPECT_TRUE(published().sessionActive);
  // A cancelled download is no failure: nothing is logged after "downloading", and no wait for a
  // failure is begun.
  EXPECT_THAT(log_.messages(LogCategory::update),
              ElementsAre("phone on protocol 9 knocked: checking now", "downloading 1.1 (58)"));
  // After the phone leaves, 30 s of quiet first.
  sessionDuringDownload = false;
  // No step runs while the phone is logged in, whatever beats go by.
  runUntil(300s);
  onMain([&] { updater_->sessionChanged(false); });
  runUntil(329s);
  EXPECT_THAT(done(), ElementsAre("fetch@40", "download@40"));
  // Quiet is reached at 330 s, 30 s after the phone left at 300 s; the next beat after that is at
  // 360 s.
  runUntil(360s);
  EXPECT_THAT(done(), ElementsAre("fetch@40", "download@40", "fetch@360", "download@360"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::ready("1.1 (58)"));
  // Two lines from the cancelled round, then "downloading" and "verified and ready" from this one.
  EXPECT_EQ(log_.messages(LogCategory::update).size(), 4U);
}

// An open panel holds back the install but not the check or the download.
TEST_F(AppUpdaterWorld, AStagedCopyWaitsForTheOpenPanelWhoseOwnActionInstallsIt) {
  make();
  start();
  onMain([&] { updater_->menuVisibleChanged(true); });
  // Opened before any attempt: the check comes once there has been 30 s of quiet.
  runUntil(60s);
  EXPECT_EQ(published().phase, AppUpdater::Phase::ready("1.1 (58)"));
  EXPECT_TRUE(published().staged);
  // More than 900 s with the panel open: the copy stays ready and is neither installed nor fetched
  // again.
  runUntil(1'000s);
  EXPECT_THAT(done(), ElementsAre("fetch@60", "download@60"));
  // The user's own request passes over the open panel, but the server is still asked to quiesce
  // first.
  onMain([&] { updater_->installNow(); });
  EXPECT_THAT(done(), ElementsAre("fetch@60", "download@60", "quiesce@1000", "install@1000",
                                  "openAfterExit@1000", "watch 58@1000", "quit@1000"));
  EXPECT_TRUE(
      log_.contains(LogCategory::update, LogLevel::notice, "install now: asked from the menu"));
}

// A refusal is neither a failure nor the end of the attempt: the copy stays ready and only the
// question is repeated, without a new fetch or download.
TEST_F(AppUpdaterWorld, ARefusedQuiesceIsAskedAgainTenSecondsLater) {
  quiesceAgrees = false;
  make();
  start();
  runUntil(120s);
  EXPECT_EQ(published().phase, AppUpdater::Phase::ready("1.1 (58)"));
  quiesceAgrees = true;
  runUntil(130s);
  EXPECT_THAT(done(), ElementsAre("fetch@90", "download@90", "quiesce@120", "quiesce@130",
                                  "install@130", "openAfterExit@130", "watch 58@130", "quit@130"));
}

TEST_F(AppUpdaterWorld, AFailedInstallLetsPhonesInAgainAndBacksOff) {
  installFails = true;
  make();
  start();
  runUntil(120s);
  // The server had agreed to hold phones off, so a failed install must release it again; otherwise
  // phones would stay shut out while the old copy runs on.
  EXPECT_THAT(done(), ElementsAre("fetch@90", "download@90", "quiesce@120", "install@120",
                                  "endQuiesce@120"));
  EXPECT_TRUE(log_.contains(LogCategory::update, LogLevel::error,
                            "install failed: swap failed: Permission denied"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::current());
  EXPECT_FALSE(published().staged);
  // The next check 900 s after the failure.
  runUntil(1'019s);
  // The failure was at 120 s, so the wait of 900 s ends at 1'020 s, which is also a beat.
  EXPECT_EQ(done().size(), 5U);
  runUntil(1'020s);
  EXPECT_EQ(done().at(5), "fetch@1020");
}

// The new copy is already in place, so trying again would install over it. Phones are let in,
// neither the watcher nor quit is called, and no further check runs in the whole time.
TEST_F(AppUpdaterWorld, AHelperThatDoesNotStartLeavesItInstallingUntilTheEnd) {
  helperStarts = false;
  make();
  start();
  runUntil(100'000s);
  EXPECT_THAT(done(), ElementsAre("fetch@90", "download@90", "quiesce@120", "install@120",
                                  "openAfterExit@120", "endQuiesce@120"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::installing());
}

TEST_F(AppUpdaterWorld, ABuildPutBackIsNeverFetchedAgainAndThePhoneHearsTheMacIsOlder) {
  // The feed offers exactly this build. It is recognised after the fetch, so nothing is
  // downloaded.
  settings_->set("update.skipBuild", 58);
  settings_->set("update.rolledBackAt", 1.0);
  make();
  start();
  runUntil(200s);
  EXPECT_THAT(done(), ElementsAre("fetch@90"));
  EXPECT_EQ(published().phase, AppUpdater::Phase::current());
  EXPECT_TRUE(published().rolledBack);
  EXPECT_TRUE(log_.contains(LogCategory::update, LogLevel::notice,
                            "build 58 was put back on this Mac: not installed again"));
}

// A skipped build counts only while it is newer than the running one: 57 is equal to the running
// 57, so start removes both keys.
TEST_F(AppUpdaterWorld, ASkippedBuildTheRunningOneCaughtUpWithIsForgotten) {
  settings_->set("update.skipBuild", 57);
  settings_->set("update.rolledBackAt", 1.0);
  make();
  start();
  EXPECT_FALSE(published().rolledBack);
  EXPECT_EQ(settings_->value("update.skipBuild"), std::nullopt);
  EXPECT_EQ(settings_->value("update.rolledBackAt"), std::nullopt);
}

// The updater is given every step that reaches the machine: a step left out stops it at its
// constructor, named, rather than the updater picking a real download or install.
TEST(AppUpdaterSteps, ARequiredStepLeftOutIsRefusedByName) {
  // This style runs the test program anew for each death check instead of only forking, which
  // matters because the queues may have threads by then.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    // Also the pattern that the dying process's error output has to match, so it must stay free of
    // characters with a meaning in regular expressions.
    const char* part;
    std::function<void(AppUpdater::Steps&)> leaveOut;
  };
  const Case cases[] = {
      {"a way to fetch the feed", [](auto& steps) { steps.fetchFeed = nullptr; }},
      {"a way to download a release", [](auto& steps) { steps.downloadAndPrepare = nullptr; }},
      {"a way to install", [](auto& steps) { steps.install = nullptr; }},
      {"a way to open the new copy", [](auto& steps) { steps.openAfterExit = nullptr; }},
      {"a way to start the update watcher", [](auto& steps) { steps.startWatcher = nullptr; }},
      {"the running build", [](auto& steps) { steps.runningBuild = nullptr; }},
  };
  const test::TempDir home;
  auto settings = std::make_shared<Settings>(home / "settings.json");
  auto clock = std::make_shared<test::ManualClock>();
  auto mainQueue = SerialQueue::make("test.main", SerialQueue::QoS::userInitiated, clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    // A full set each time, so the step taken out is the only one missing and the message can name
    // nothing else.
    auto steps = test::refusingUpdateSteps();
    c.leaveOut(steps);
    // The constructor runs in the child process only; this process goes on with the next case.
    EXPECT_DEATH(AppUpdater(settings, std::nullopt, true, mainQueue, {}, std::move(steps)), c.part);
  }
}

}  // namespace
}  // namespace orva
