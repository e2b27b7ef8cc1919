// When the updater checks, downloads and installs, in virtual seconds: a small world with a feed,
// a download, the server's answer and the install, each answering as a case says.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "install/update_schedule.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Step = UpdateGate::Step;

const UpdateDecision kScheduleStay{UpdateDecision::Stay{"not newer"}};
const UpdateDecision kScheduleInstall{UpdateDecision::Install{}};
const UpdateDecision kScheduleUrgent{UpdateDecision::InstallUrgently{}};
const UpdateDecision kScheduleWait{UpdateDecision::WaitForPhones{11}};

// Runs the schedule as the updater does: the 60 s timer from start, the first tick at the first
// check's time, and every step's outcome fed back at once. Records what was done, and when.
class ScheduleWorld {
  // First, as the schedule is made from it.
  const ContinuousTime start_{std::chrono::hours(5)};

 public:
  explicit ScheduleWorld(std::optional<UpdateOff> off = std::nullopt, bool hasFeed = true,
                         bool argumentFeed = false)
      : schedule(start_, off, hasFeed, argumentFeed),
        firstTick_(std::max(schedule.nextCheck() - start_, Duration{1s})) {}

  UpdateSchedule schedule;
  UpdateDecision feed = kScheduleStay;
  bool downloadFails = false;
  bool holdDownload = false;  // the download is still running when time stops
  bool quiesceAgrees = true;
  bool installFails = false;
  std::vector<std::string> done;
  std::vector<std::int64_t> waitsAfterFailure;  // seconds from each failure to the next check

  std::chrono::seconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now_ - start_);
  }
  ContinuousTime now() const { return now_; }

  // Passes time up to `at` seconds after start, running every tick due on the way.
  void runUntil(std::chrono::seconds at) {
    while (true) {
      const auto next = nextTick();
      if (next > start_ + at) break;
      now_ = next;
      if (next == retryAt_) retryAt_.reset();
      if (next == firstTickAt()) firstTickDone_ = true;
      tick();
    }
    now_ = start_ + at;
  }

  void tick() { act(schedule.tick(now_)); }

  void session(bool active) {
    const auto after = schedule.sessionChanged(active, now_);
    if (after == UpdateSchedule::AfterSession::cancelCheckAndTick) note("cancel");
    if (after != UpdateSchedule::AfterSession::nothing) tick();
  }
  void panel(bool open) {
    if (schedule.menuVisibleChanged(open, now_)) tick();
  }
  void knock(std::uint16_t version) {
    if (schedule.phoneKnocked(version, now_)) tick();
  }
  void installNow() {
    if (schedule.installNow(now_)) install();
  }
  // Finishes a download held back by holdDownload.
  void finishDownload() {
    holdDownload = false;
    schedule.prepared("1.1 (58)", now_);
    tick();
  }

  // The times, in seconds after start, of everything done whose name is `what`.
  std::vector<std::int64_t> timesOf(const std::string& what) const {
    std::vector<std::int64_t> times;
    for (const auto& entry : done) {
      const auto at = entry.find('@');
      if (entry.substr(0, at) == what) times.push_back(std::stoll(entry.substr(at + 1)));
    }
    return times;
  }

 private:
  ContinuousTime firstTickAt() const { return start_ + firstTick_; }
  ContinuousTime nextTick() const {
    auto next = start_ + ((now_ - start_) / 60s + 1) * Duration{60s};
    if (!firstTickDone_) next = std::min(next, firstTickAt());
    if (retryAt_) next = std::min(next, *retryAt_);
    return next;
  }
  void note(const std::string& what) {
    done.push_back(what + "@" + std::to_string(elapsed().count()));
  }

  void act(UpdateSchedule::Action action) {
    if (action == UpdateSchedule::Action::check) check();
    if (action == UpdateSchedule::Action::install) install();
  }
  void check() {
    note("check");
    switch (schedule.fetched(feed, now_)) {
      case UpdateSchedule::AfterFetch::download:
        note("download");
        if (holdDownload) return;
        if (downloadFails) {
          note("failed");
          schedule.checkFailed(now_);
          waitsAfterFailure.push_back(
              std::chrono::duration_cast<std::chrono::seconds>(schedule.nextCheck() - now_)
                  .count());
          return;
        }
        schedule.prepared("1.1 (58)", now_);
        tick();
        return;
      case UpdateSchedule::AfterFetch::later:
      case UpdateSchedule::AfterFetch::stay:
      case UpdateSchedule::AfterFetch::waitForPhones: return;
    }
  }
  void install() {
    note("quiesce");
    if (!quiesceAgrees) {
      schedule.quiesceRefused();
      retryAt_ = now_ + 10s;
      return;
    }
    if (installFails) {
      note("endQuiesce");
      schedule.installFailed(now_);
      waitsAfterFailure.push_back(
          std::chrono::duration_cast<std::chrono::seconds>(schedule.nextCheck() - now_).count());
      return;
    }
    note("install");
  }

  ContinuousTime now_ = start_;
  Duration firstTick_;
  bool firstTickDone_ = false;
  std::optional<ContinuousTime> retryAt_;
};

TEST(UpdateScheduleStart, OffOrWithoutAFeedNothingEverRuns) {
  for (const auto& [off, hasFeed] : {std::pair{std::optional(UpdateOff::turnedOff), true},
                                     std::pair{std::optional(UpdateOff::notWritable), true},
                                     std::pair{std::optional<UpdateOff>(), false}}) {
    ScheduleWorld world(off, hasFeed);
    world.feed = kScheduleInstall;
    world.runUntil(100'000s);
    world.knock(11);
    EXPECT_THAT(world.done, testing::IsEmpty());
    EXPECT_EQ(world.schedule.phase(), UpdatePhase::off(off.value_or(UpdateOff::turnedOff)));
  }
}

TEST(UpdateScheduleStart, AnArgumentFeedTicksAtFiveSecondsButChecksAfterThirtyQuiet) {
  ScheduleWorld world(std::nullopt, true, true);
  EXPECT_EQ(world.schedule.nextCheck() - world.now(), Duration{5s});
  world.runUntil(59s);
  EXPECT_THAT(world.done, testing::IsEmpty());
  world.runUntil(60s);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(60));
}

TEST(UpdateScheduleStart, TheBuiltInFeedIsFirstCheckedAtNinetySecondsOnTheNextBeat) {
  ScheduleWorld world;
  world.runUntil(200s);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(90));
  world.runUntil(90s + 21'600s + 60s);
  // Read again only after 21,600 s, at the first beat at or after that.
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(90, 21'720));
}

TEST(UpdateScheduleKnock, ANewerPhoneChecksAtOnceEvenRightAfterASession) {
  ScheduleWorld world;
  world.feed = kScheduleUrgent;
  world.runUntil(20s);
  world.session(true);
  world.runUntil(25s);
  world.session(false);
  world.runUntil(26s);
  world.knock(11);
  EXPECT_THAT(world.done,
              testing::ElementsAre("check@26", "download@26", "quiesce@26", "install@26"));
}

TEST(UpdateScheduleKnock, AnUrgentReleaseWaitsWhileThePanelOrPairingIsOpen) {
  for (const bool panelOpen : {true, false}) {
    ScheduleWorld world;
    world.feed = kScheduleUrgent;
    world.runUntil(10s);
    if (panelOpen) {
      world.schedule.menuVisibleChanged(true, world.now());
    } else {
      world.schedule.setPairingOpen(true);
    }
    world.knock(11);
    EXPECT_THAT(world.done, testing::ElementsAre("check@10", "download@10")) << panelOpen;
    EXPECT_EQ(world.schedule.phase(), UpdatePhase::ready("1.1 (58)"));
    world.runUntil(600s);
    EXPECT_THAT(world.timesOf("install"), testing::IsEmpty());
    if (panelOpen) {
      world.panel(false);
    } else {
      world.schedule.setPairingOpen(false);
      world.tick();
    }
    EXPECT_THAT(world.timesOf("install"), testing::ElementsAre(600));
  }
}

struct KnockCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::uint16_t>> knocks;  // seconds after start, version
  std::vector<std::int64_t> checks;
};

class UpdateScheduleKnocks : public testing::TestWithParam<KnockCase> {};

TEST_P(UpdateScheduleKnocks, StartChecks) {
  ScheduleWorld world;
  world.runUntil(1s);
  world.session(true);  // keeps the timer's own checks away
  world.session(false);
  for (const auto& [at, version] : GetParam().knocks) {
    world.runUntil(std::chrono::seconds(at));
    world.session(true);
    world.session(false);
    world.knock(version);
  }
  EXPECT_EQ(world.timesOf("check"), GetParam().checks);
  EXPECT_FALSE(world.schedule.phoneIsNewer());
}

INSTANTIATE_TEST_SUITE_P(
    Knocks, UpdateScheduleKnocks,
    testing::Values(KnockCase{"TwoWithin120sStartOneCheck", {{10, 11}, {129, 11}}, {10}},
                    KnockCase{"AKnockAt120sStartsAnother", {{10, 11}, {130, 12}}, {10, 130}},
                    KnockCase{"AnOlderPhoneChecksWithoutTheNotice", {{10, 9}}, {10}},
                    KnockCase{"TheHostsOwnProtocolNever", {{10, 10}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateScheduleKnock, ANewerPhoneWhileOffIsShownForAnHour) {
  ScheduleWorld world(UpdateOff::notDeveloperID);
  world.knock(9);
  EXPECT_FALSE(world.schedule.phoneIsNewer());
  world.knock(11);
  EXPECT_TRUE(world.schedule.phoneIsNewer());
  world.runUntil(3'600s);
  world.tick();
  EXPECT_TRUE(world.schedule.phoneIsNewer());
  world.runUntil(3'601s);
  world.schedule.expirePhoneNotice(world.now());
  EXPECT_FALSE(world.schedule.phoneIsNewer());
  EXPECT_THAT(world.done, testing::IsEmpty());
}

TEST(UpdateScheduleFeed, AReleaseForAnUnseenProtocolWaitsAndLooksAgainIn6Hours) {
  ScheduleWorld world;
  world.feed = kScheduleWait;
  world.runUntil(90s);
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::waitingForPhones());
  EXPECT_EQ(world.schedule.nextCheck() - world.now(), Duration{21'600s});
}

TEST(UpdateScheduleFeed, FailuresInARowBackOff) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.downloadFails = true;
  world.runUntil(50'000s);
  EXPECT_THAT(world.waitsAfterFailure, testing::ElementsAre(900, 3'600, 21'600, 21'600, 21'600));
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::current());
  // A check that ends without a failure resets the count.
  world.downloadFails = false;
  world.feed = kScheduleStay;
  world.runUntil(100'000s);
  EXPECT_EQ(world.schedule.failures(), 0);
}

TEST(UpdateScheduleSession, ASessionDuringADownloadCancelsItAndWaitsForQuiet) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.holdDownload = true;
  world.runUntil(90s);
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::downloading());
  world.runUntil(100s);
  world.session(true);
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::current());
  EXPECT_EQ(world.schedule.failures(), 0);
  EXPECT_FALSE(world.schedule.checking());
  world.holdDownload = false;
  world.runUntil(500s);
  world.session(false);
  world.runUntil(529s);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(90));
  world.runUntil(540s);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(90, 540));
  EXPECT_THAT(world.timesOf("cancel"), testing::ElementsAre(100));
}

TEST(UpdateSchedulePanel, OpeningItPullsTheCheckForwardOnlyFiveMinutesAfterTheLastAttempt) {
  for (const auto& [after, pulled] : {std::pair{299s, false}, std::pair{300s, true}}) {
    ScheduleWorld world;
    world.runUntil(90s);
    ASSERT_THAT(world.timesOf("check"), testing::ElementsAre(90));
    world.runUntil(90s + after);
    world.panel(true);
    EXPECT_EQ(world.timesOf("check").size(), pulled ? 2U : 1U) << after.count();
  }
}

TEST(UpdateSchedulePanel, OpeningItBeforeAnyAttemptChecksAtOnceOnceQuiet) {
  ScheduleWorld world;
  world.runUntil(40s);
  world.panel(true);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(40));
}

TEST(UpdateScheduleInstall, AStagedCopyWaitsForThePanelButItsOwnActionInstalls) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.runUntil(60s);
  world.panel(true);
  world.runUntil(150s);
  EXPECT_THAT(world.done, testing::ElementsAre("check@60", "download@60"));
  EXPECT_TRUE(world.schedule.allows(Step::installFromMenu, world.now()));
  world.installNow();
  EXPECT_THAT(world.timesOf("install"), testing::ElementsAre(150));
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::installing());
}

TEST(UpdateScheduleInstall, ThePanelsActionIsRefusedWhileAPhoneIsLoggedIn) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.runUntil(60s);
  world.panel(true);
  world.session(true);
  EXPECT_FALSE(world.schedule.allows(Step::installFromMenu, world.now()));
  world.installNow();
  EXPECT_THAT(world.timesOf("quiesce"), testing::IsEmpty());
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::ready("1.1 (58)"));
}

TEST(UpdateScheduleInstall, ARefusedQuiesceStaysReadyAndAsksAgainTenSecondsLater) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.quiesceAgrees = false;
  world.runUntil(120s);
  EXPECT_THAT(world.timesOf("quiesce"), testing::ElementsAre(120));
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::ready("1.1 (58)"));
  world.quiesceAgrees = true;
  world.runUntil(130s);
  EXPECT_THAT(world.timesOf("quiesce"), testing::ElementsAre(120, 130));
  EXPECT_THAT(world.timesOf("install"), testing::ElementsAre(130));
}

TEST(UpdateScheduleInstall, AFailedInstallLetsThePhonesBackDropsTheCopyAndBacksOff) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.installFails = true;
  world.runUntil(120s);
  EXPECT_THAT(world.done,
              testing::ElementsAre("check@90", "download@90", "quiesce@120", "endQuiesce@120"));
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::current());
  EXPECT_FALSE(world.schedule.staged());
  EXPECT_EQ(world.schedule.decision(), std::nullopt);
  EXPECT_EQ(world.schedule.nextCheck() - world.now(), Duration{900s});
}

TEST(UpdateScheduleInstall, WhileInstallingNothingElseRuns) {
  ScheduleWorld world;
  world.feed = kScheduleInstall;
  world.runUntil(120s);
  ASSERT_EQ(world.schedule.phase(), UpdatePhase::installing());
  world.panel(true);
  world.knock(11);
  world.runUntil(100'000s);
  EXPECT_THAT(world.timesOf("check"), testing::ElementsAre(90));
  EXPECT_EQ(world.schedule.phase(), UpdatePhase::installing());
}

struct GateCase {
  const char* name;
  std::chrono::seconds quiet;
  bool panel;
  bool pairing;
  bool urgent;
  bool check;
  bool install;
};

class UpdateScheduleGate : public testing::TestWithParam<GateCase> {};

TEST_P(UpdateScheduleGate, Admits) {
  const auto& row = GetParam();
  const ContinuousTime start{std::chrono::hours(1)};
  UpdateSchedule schedule(start, std::nullopt, true, false);
  schedule.sessionChanged(true, start);
  schedule.sessionChanged(false, start);
  schedule.setPairingOpen(row.pairing);
  schedule.menuVisibleChanged(row.panel, start);
  if (row.urgent) schedule.fetched(kScheduleUrgent, start);
  const auto now = start + row.quiet;
  EXPECT_EQ(schedule.allows(Step::check, now), row.check);
  EXPECT_EQ(schedule.allows(Step::download, now), row.check);
  EXPECT_EQ(schedule.allows(Step::install, now), row.install);
  EXPECT_TRUE(schedule.allows(Step::installFromMenu, now));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UpdateScheduleGate,
    testing::Values(GateCase{"Quiet29s", 29s, false, false, false, false, false},
                    GateCase{"Quiet30s", 30s, false, false, false, true, false},
                    GateCase{"Quiet119s", 119s, false, false, false, true, false},
                    GateCase{"Quiet120s", 120s, false, false, false, true, true},
                    GateCase{"UrgentRightAway", 0s, false, false, true, true, true},
                    GateCase{"PanelOpen", 600s, true, false, true, true, false},
                    GateCase{"PairingOpen", 600s, false, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateScheduleGate, NothingWhileAPhoneIsLoggedIn) {
  const ContinuousTime start{std::chrono::hours(1)};
  UpdateSchedule schedule(start, std::nullopt, true, false);
  schedule.fetched(kScheduleUrgent, start);
  schedule.sessionChanged(true, start);
  for (const auto step : {Step::check, Step::download, Step::install, Step::installFromMenu}) {
    EXPECT_FALSE(schedule.allows(step, start + 100'000s));
  }
}

}  // namespace
}  // namespace orva
