// The update watch in virtual time: the old process, the ticks with their gaps, the marker, the
// processes that count as the new copy running, the one open and the put-back on real folders.
#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <set>

#include "bundle_fixture.h"
#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/update_watch.h"
#include "platform/crypto/ed25519.h"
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

constexpr pid_t kWatcherPid = 100;
constexpr pid_t kOldPid = 200;

// A place holding build 58 and, in a room beside it, the replaced copy of build 57, both signed
// by the maker's key; the processes the watch sees and the programs it starts.
struct WatchScene {
  // The room is made first because that also makes "opt", and placeBundle renames into folders
  // that must already exist. The marker's folder is made but the marker is not, so a scene begins
  // unconfirmed.
  WatchScene() {
    fs::create_directories(room);
    fs::create_directories(marker.parent_path());
    placeBundle(place, "58", maker);
    placeBundle(oldCopy, "57", maker);
  }

  // Writes the info before signing, so the signature is made over the final contents, then moves
  // the finished bundle out of the temporary fixture. A rename cannot replace a folder that has
  // contents, so a caller who wants another bundle at a used path has to remove the old one first.
  void placeBundle(const fs::path& where, const std::string& build, const Ed25519::KeyPair& key) {
    const test::BundleFixture fixture;
    fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
    fixture.sign(key);
    fs::rename(fixture.bundle(), where);
  }

  // The functions capture the scene and `trust` is passed by address, so a job made from this
  // machine must not outlive the scene. An empty `swap` leaves the folder moves real; tests pass
  // their own to inject errors.
  UpdateWatch::Machine machine(PathSwap swap = {}) {
    return {
        .isAlive = [this](pid_t pid) { return alive.contains(pid); },
        .allPIDs =
            [this] {
              std::vector<pid_t> pids;
              for (const auto& [pid, executable] : processes) pids.push_back(pid);
              return pids;
            },
        .executableOf = [this](pid_t pid) -> std::optional<fs::path> {
          // A pid that is not listed and one listed with an empty path both give nullopt; the
          // empty path is how a test sets up a process whose program cannot be read.
          const auto found = processes.find(pid);
          if (found == processes.end() || found->second.empty()) return std::nullopt;
          return found->second;
        },
        .launch = [this](const std::vector<std::string>& arguments)
            -> std::variant<pid_t, std::error_code> {
          // Records the call and starts nothing. `processes` does not change either, so a copy
          // that was "opened" still does not count as running at later ticks unless a test adds
          // it.
          launches.push_back({ticks, arguments});
          return 4242;
        },
        .trust = &trust,
        .swap = std::move(swap),
        .settingsFile = home / "settings.json",
        .ownPID = kWatcherPid,
        .executableName = "orva-host",
    };
  }

  UpdateWatch::Job job(std::int64_t build = 58, PathSwap swap = {}) {
    return UpdateWatch::Job({kOldPid, place, oldCopy, build}, marker, machine(std::move(swap)));
  }

  // Runs the watch; each tick's sleep moves virtual time, then `eachTick` sees the tick's number.
  int run(UpdateWatch::Job watch) {
    // The callback stands in for sleeping. The clock moves before `eachTick` runs, so a hook that
    // puts the machine to sleep adds its time to the same tick's gap.
    return watch.run(clock, [this](Duration wait) {
      clock.advance(wait);
      if (wait != 1s) return;  // the waits for the old process are no ticks
      ++ticks;
      if (eachTick) eachTick(ticks);
    });
  }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the watch next looks.
  void writeMarker(const std::string& text) const { std::ofstream(marker) << text; }

  std::vector<std::string> watchMessages() const { return log.messages(LogCategory::update); }

  std::optional<std::string> buildAt(const fs::path& bundle) const {
    return BundleInfo::of(bundle).build;
  }

  struct Launch {
    // The value of `ticks` when the launch was asked for, which places it in virtual time.
    int atTick;
    std::vector<std::string> arguments;
  };

  // Members are initialised in the order they stand here: the paths build on `home`, and `trust`
  // pins the key that `maker` has just generated. Moving one above what it uses would read an
  // uninitialised member.
  test::TempDir home;
  fs::path place = home / "opt" / "orva-host";
  fs::path room = home / "opt" / ".orva-host-k3Jx9a";
  fs::path oldCopy = room / "orva-host";
  fs::path marker = home / "state" / "started";
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  test::ManualClock clock;
  // Empty by default, so the old process counts as ended at once and the watch goes straight to
  // its ticks.
  std::set<pid_t> alive;
  // The watcher and the old process both run from the replaced copy in the room, and process 1
  // runs another program, so none of the three is the new copy running.
  std::map<pid_t, fs::path> processes = {{1, "/usr/lib/systemd/systemd"},
                                         {kWatcherPid, oldCopy / "orva-host"},
                                         {kOldPid, oldCopy / "orva-host"}};
  std::vector<Launch> launches;
  int ticks = 0;
  // Left empty, it is skipped; run() tests it before calling.
  std::function<void(int)> eachTick;
  test::LogCapture log;
};

// The scene is a base rather than part of the test class, so each test gets a fresh one and a test
// can also build further scenes of its own.
class UpdateWatchFolders : public testing::Test, public WatchScene {};

std::string said(const std::string& text) { return "update watch: " + text; }

// The marker appears during the tenth sleep and is seen right after it, so the count stops at 10
// with no further sleep.
TEST_F(UpdateWatchFolders, AMarkerWrittenAtTickTenConfirms) {
  eachTick = [this](int tick) {
    if (tick == 10) writeMarker("58");
  };
  EXPECT_EQ(run(job()), 0);
  EXPECT_EQ(ticks, 10);
  EXPECT_THAT(watchMessages(), ElementsAre(said("watching build 58 at " + place.string()),
                                           said("build 58 started: done")));
  EXPECT_THAT(launches, IsEmpty());
}

// Running without a marker is enough to end the watch at its first tick: a copy that is in use
// must not be swapped away, even though it has not confirmed.
TEST_F(UpdateWatchFolders, ARunningCopyThatHasNotConfirmedIsLeftAlone) {
  processes[300] = place / "orva-host";
  EXPECT_EQ(run(job()), 0);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(watchMessages().back(), said("build 58 runs or ran but has not confirmed: left alone"));
  EXPECT_EQ(buildAt(place), "58");
}

// A true list would hold at least the watcher itself, so an empty one cannot show that the new
// copy is absent. It ends the watch as if the copy were running, rather than leading to an open or
// a put-back.
TEST_F(UpdateWatchFolders, AnEmptyProcessListEndsTheWatchWithoutActing) {
  processes.clear();
  EXPECT_EQ(run(job()), 0);
  EXPECT_EQ(watchMessages().back(), said("build 58 runs or ran but has not confirmed: left alone"));
  EXPECT_THAT(launches, IsEmpty());
}

// The full course when nothing helps: 60 ticks, one open, 60 more ticks, put-back. The launch is
// only recorded, so the second phase finds no running copy either.
TEST_F(UpdateWatchFolders, SixtyTicksThenOneOpenThenSixtyMoreThenTheOldCopyGoesBack) {
  EXPECT_EQ(run(job()), 0);

  EXPECT_EQ(ticks, 120);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].atTick, 60);
  EXPECT_THAT(launches[0].arguments, ElementsAre((place / "orva-host").string()));
  // The restored copy is opened by a shell that first waits for this watcher to end.
  EXPECT_EQ(launches[1].atTick, 120);
  // The size is asserted first because the lines below index up to 5. Indexes 1 and 2 are left
  // unchecked; the watcher's pid and the place follow as arguments of their own.
  ASSERT_EQ(launches[1].arguments.size(), 6u);
  EXPECT_EQ(launches[1].arguments[0], "/bin/sh");
  EXPECT_EQ(launches[1].arguments[3], "sh");
  EXPECT_EQ(launches[1].arguments[4], std::to_string(kWatcherPid));
  EXPECT_EQ(launches[1].arguments[5], place.string());

  // The two bundles have changed sides: the old build is back in the place and the failed one lies
  // in the room, so nothing is deleted.
  EXPECT_EQ(buildAt(place), "57");
  EXPECT_EQ(buildAt(oldCopy), "58");
  // Opened anew from the file, so these checks see what the put-back wrote to disk. The time is
  // held in seconds since the epoch, and the virtual clock has not moved since, so it can be
  // compared exactly.
  const Settings settings(home / "settings.json");
  EXPECT_EQ(settings.integer("update.skipBuild"), 58);
  EXPECT_DOUBLE_EQ(*settings.number("update.rolledBackAt"),
                   std::chrono::duration<double>(clock.now().time_since_epoch()).count());
  EXPECT_THAT(
      watchMessages(),
      ElementsAre(said("watching build 58 at " + place.string()),
                  said("build 58 has neither confirmed nor run: opening it once and looking again"),
                  said("build 58 did not start: put build 57 back")));
}

TEST_F(UpdateWatchFolders, AnHourOfSleepAtCountFiftyNineStartsTheCountOver) {
  eachTick = [this](int tick) {
    // The hour falls inside tick 59's own wait, so that is the tick with the long gap. It counts
    // as 0, and 59 + 60 = 119 is the tick of the open.
    if (tick == 59) clock.sleep(1h);
  };
  EXPECT_EQ(run(job()), 0);
  // The tick after waking counts as 0: the open comes 60 counted ticks later, not on waking.
  ASSERT_FALSE(launches.empty());
  EXPECT_EQ(launches[0].atTick, 119);
}

TEST_F(UpdateWatchFolders, AfterADayOfMostlySleepingTheWatchLetsGo) {
  // Each tick takes 1 s + 3600 s. After 23 ticks 82,823 s have passed and after 24 it is 86,424 s,
  // the first total beyond a day of 86,400 s. Each gap also starts the count over, so the 60 that
  // would lead to an open is never reached.
  eachTick = [this](int) { clock.sleep(1h); };
  EXPECT_EQ(run(job()), 0);
  EXPECT_EQ(ticks, 24);
  EXPECT_EQ(watchMessages().back(), said("watched for a day: left alone"));
  EXPECT_THAT(launches, IsEmpty());
  EXPECT_EQ(buildAt(place), "58");
}

TEST_F(UpdateWatchFolders, AnOldProcessThatNeverEndsIsGivenSeventySeconds) {
  alive = {kOldPid};
  const auto started = clock.continuous();
  EXPECT_EQ(run(job()), 0);
  EXPECT_EQ(ticks, 0);
  // The upper bound leaves room for the last poll to overshoot, as the limit can only be noticed
  // between polls of 100 ms.
  EXPECT_GE(clock.continuous() - started, 70s);
  EXPECT_LT(clock.continuous() - started, 70s + 200ms);
  EXPECT_EQ(watchMessages().back(), said("the old copy is still running: nothing to watch"));
  EXPECT_EQ(buildAt(place), "58");
}

TEST_F(UpdateWatchFolders, TheTicksStartOnceTheOldProcessHasEnded) {
  alive = {kOldPid};
  int polls = 0;
  // Calls the job's run directly, since the scene's helper does not count the 100 ms polls. The
  // old process ends during the 30th poll, 3 s in, and the first tick then brings the marker.
  EXPECT_EQ(job().run(clock,
                      [&](Duration wait) {
                        clock.advance(wait);
                        if (wait == 100ms && ++polls == 30) alive.clear();
                        if (wait == 1s) writeMarker("58");
                      }),
            0);
  EXPECT_EQ(polls, 30);
  EXPECT_EQ(watchMessages().back(), said("build 58 started: done"));
}

TEST_F(UpdateWatchFolders, TheMarkerConfirmsOnlyTheBuildInDecimal) {
  // White space around the number is dropped, but the rest must match the decimal text exactly.
  // "0012" and "+12" would pass if the marker were parsed as a number, and "1 2" would pass if all
  // spaces were removed.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"12", true},   {"12\n", true}, {" 12 \r\n", true}, {"0012", false},
      {"12a", false}, {"+12", false}, {"", false},        {"1 2", false},
  };
  for (const auto& [text, confirms] : rows) {
    writeMarker(text);
    EXPECT_EQ(job(12).markerConfirms(), confirms) << '"' << text << '"';
  }
  fs::remove(marker);
  EXPECT_FALSE(job(12).markerConfirms());
}

TEST_F(UpdateWatchFolders, WhichProcessesCountAsTheNewCopyRunning) {
  fs::create_directory_symlink(place, home / "linked-place");
  // What decides is the file name together with not lying in the room: "orva-host-helper" fails on
  // the name even inside the place, and the copy at "new.app" fails on its folder.
  const std::vector<std::pair<fs::path, bool>> rows = {
      {place / "orva-host", true},
      // A copy the user started from a download counts, wherever it lies but in the room.
      {"/home/u/Downloads/orva-host/orva-host", true},
      {"/home/u/src/orva/build/orva-host", true},
      {room / "new.app" / "orva-host", false},
      {place / "orva-host-helper", false},
      {"/usr/bin/bash", false},
  };
  for (const auto& [executable, counts] : rows) {
    processes[300] = executable;
    EXPECT_EQ(job().newCopyRuns(), counts) << executable;
  }
  // The place is compared by its real path, as the kernel records a program's.
  processes[300] = place / "orva-host";
  EXPECT_TRUE(UpdateWatch::Job({kOldPid, home / "linked-place", oldCopy, 58}, marker, machine())
                  .newCopyRuns());
  // This watcher and the quitting process never count, nor one whose program is unknown.
  processes.erase(300);
  processes[kWatcherPid] = place / "orva-host";
  processes[kOldPid] = place / "orva-host";
  processes[301] = "";
  EXPECT_FALSE(job().newCopyRuns());
}

// `spoil` damages a fresh scene before the put-back is tried. `message` is the log text without
// its prefix, which said() adds.
struct RefusalCase {
  const char* name;
  std::function<void(WatchScene&)> spoil;
  std::string message;
};

TEST_F(UpdateWatchFolders, APutBackIsRefusedUnlessTheOldCopyIsWholeAndThePlaceHoldsTheNewBuild) {
  const std::vector<RefusalCase> rows = {
      {"old copy changed",
       [](WatchScene& f) { std::ofstream(f.oldCopy / "resources" / "strings.txt") << "x"; },
       "build 58 did not start, but the replaced copy is not whole: left as it is"},
      {"old copy signed by another key",
       [](WatchScene& f) {
         // The folder is emptied first because the new bundle is renamed to the same path. Its
         // signature is valid in itself, but the key is not the pinned one, so this row fails on
         // trust and not on damage.
         fs::remove_all(f.oldCopy);
         f.placeBundle(f.oldCopy, "57", Ed25519::generate());
       },
       "build 58 did not start, but the replaced copy is not whole: left as it is"},
      {"old copy gone", [](WatchScene& f) { fs::remove_all(f.oldCopy); },
       "build 58 did not start, but the replaced copy is not whole: left as it is"},
      {"place holds build 59",
       [](WatchScene& f) {
         fs::remove_all(f.place);
         f.placeBundle(f.place, "59", f.maker);
       },
       "build 58 did not start, but its place now holds something else: left as it is"},
      {"place empty", [](WatchScene& f) { fs::remove_all(f.place); },
       "build 58 did not start, but its place now holds something else: left as it is"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A scene for each row, since the damage done by one row would otherwise decide the next. Its
    // log, folders and launches are separate from those of the test's own scene.
    WatchScene fixture;
    row.spoil(fixture);
    // Taken after the damage, so the later check means that the put-back changed nothing, whatever
    // the place held by then.
    const auto placeBefore = fixture.buildAt(fixture.place);
    EXPECT_EQ(fixture.job().putBack(fixture.clock), 1);
    EXPECT_EQ(fixture.watchMessages().back(), said(row.message));
    EXPECT_EQ(fixture.buildAt(fixture.place), placeBefore);
    // A refusal must not record build 58 as one to skip, as nothing was rolled back.
    EXPECT_FALSE(fs::exists(fixture.home / "settings.json"));
    EXPECT_THAT(fixture.launches, IsEmpty());
  }
}

TEST_F(UpdateWatchFolders, ACopyThatComesUpDuringThePutBackChecksIsLeftAlone) {
  // Both bundles are whole and in place, so the marker alone stops the swap: putBack looks at it
  // again itself instead of relying on the last tick.
  writeMarker("58");
  EXPECT_EQ(job().putBack(clock), 0);
  EXPECT_EQ(watchMessages().back(), said("build 58 came up at the last moment: left alone"));
  EXPECT_EQ(buildAt(place), "58");
}

class WatchTwoMoves : public testing::TestWithParam<int>, public WatchScene {};

TEST_P(WatchTwoMoves, AFileSystemWithoutExchangePutsBackThroughNewApp) {
  // The parameter is the error the exchange reports; the empty `moves` injects none, so both moves
  // really happen. The new copy goes to "new.app" and the old one to the place, which is why
  // `oldCopy` is gone afterwards, unlike after an exchange.
  EXPECT_EQ(job(58, PathSwap({.exchange = GetParam(), .moves = {}})).putBack(clock), 0);
  EXPECT_EQ(buildAt(place), "57");
  EXPECT_EQ(buildAt(room / "new.app"), "58");
  EXPECT_FALSE(fs::exists(oldCopy));
  EXPECT_EQ(Settings(home / "settings.json").integer("update.skipBuild"), 58);
}

// These errors lead to the two moves. EIO, in the next test, does not and ends the put-back.
INSTANTIATE_TEST_SUITE_P(ErrorNumbers, WatchTwoMoves,
                         testing::Values(EXDEV, EINVAL, ENOTSUP, ENOSYS));

TEST_F(UpdateWatchFolders, AFailedPutBackLeavesTheNewCopyInItsPlace) {
  // Another error of the exchange: nothing moves.
  EXPECT_EQ(job(58, PathSwap({.exchange = EIO, .moves = {}})).putBack(clock), 1);
  EXPECT_EQ(watchMessages().back(),
            said("put back failed: " + std::generic_category().message(EIO)));
  EXPECT_EQ(buildAt(place), "58");
  EXPECT_EQ(buildAt(oldCopy), "57");

  // The second of the two moves fails: the new copy goes back to the place.
  EXPECT_EQ(job(58, PathSwap({.exchange = EXDEV, .moves = {std::nullopt, EACCES}})).putBack(clock),
            1);
  EXPECT_EQ(watchMessages().back(),
            said("put back failed: " + std::generic_category().message(EACCES)));
  EXPECT_EQ(buildAt(place), "58");
  EXPECT_EQ(buildAt(oldCopy), "57");
  EXPECT_FALSE(fs::exists(room / "new.app"));
  // The settings are written only once the folders have changed, so two failed attempts leave no
  // file.
  EXPECT_FALSE(fs::exists(home / "settings.json"));
  EXPECT_THAT(launches, IsEmpty());
}

TEST(UpdateWatchTiming, TheTestScaleShortensEveryWaitButNotTheCount) {
  // Durations are divided by the factor: the 1 s tick becomes 100 ms and the 70 s limit 7 s. The
  // count stays at 60, so a phase shrinks from 60 s to 6 s with the same number of looks.
  const auto scaled = UpdateWatchTiming{}.scaledDown(10);
  EXPECT_EQ(scaled.tick, 100ms);
  EXPECT_EQ(scaled.longestGap, 500ms);
  EXPECT_EQ(scaled.oldProcessPoll, 10ms);
  EXPECT_EQ(scaled.oldProcessLimit, 7s);
  EXPECT_EQ(scaled.dayLimit, 8640s);
  EXPECT_EQ(scaled.ticksPerPhase, 60);
  // Dividing by 0.5 would give a 2 s tick; a factor below 1 leaves it at 1 s instead of
  // lengthening it.
  EXPECT_EQ(UpdateWatchTiming{}.scaledDown(0.5).tick, 1s);
}

}  // namespace
}  // namespace orva
