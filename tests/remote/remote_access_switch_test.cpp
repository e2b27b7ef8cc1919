// The remote-access switch: the status it publishes and tells the phone, the power it holds, and
// the user's look at the panel, over fakes of its owner, the power source and the mapping, in
// virtual time.

#include "remote/remote_access_switch.h"

#include <gmock/gmock.h>

#include <chrono>
#include <limits>

#include "remote/remote_access_fixture.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using Status = RemoteAccessStatus;
using Why = PathFinder::Why;

// What the switch told its owner.
class SwitchOwner final : public RemoteAccessSwitch::Delegate {
 public:
  void passDue() override { ++passes; }
  void pathChanged(const std::string& shape) override { paths.push_back(shape); }
  void switched(bool on) override { turns.push_back(on); }
  void tellPhone(OutsideStatus status) override { told.push_back(std::move(status)); }
  void stateChanged() override { ++changes; }

  int passes = 0;
  std::vector<std::string> paths;
  std::vector<bool> turns;
  std::vector<OutsideStatus> told;
  int changes = 0;
};

class RemoteAccessSwitchTest : public testing::Test {
 protected:
  template <class F>
  decltype(auto) onMain(F&& work) {
    return onMainSettled(*mainQueue, *clock, std::forward<F>(work));
  }
  void SetUp() override { make(); }
  void TearDown() override {
    onMain([&] { control.reset(); });
  }

  void make() {
    onMain([&] {
      control.reset();
      control = RemoteAccessSwitch::make(
          {mainQueue, clock, settings, mapping, power, nullptr, nullptr}, owner);
    });
  }
  std::vector<std::string> remoteLog() const { return log.messages(LogCategory::remote); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("remote.main", SerialQueue::QoS::userInitiated, clock);
  TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<RemoteJournal> journal = std::make_shared<RemoteJournal>();
  std::shared_ptr<RemoteTestMapping> mapping =
      std::make_shared<RemoteTestMapping>(mainQueue, clock, journal);
  std::shared_ptr<RemoteTestPower> power = std::make_shared<RemoteTestPower>(journal);
  SwitchOwner owner;
  std::shared_ptr<RemoteAccessSwitch> control;
  LogCapture log;
};

TEST_F(RemoteAccessSwitchTest, TheOutsideStatusFollowsEveryStatus) {
  struct Row {
    Status status;
    OutsideState state;
    std::uint16_t code;
    std::string place;
  };
  const std::vector<Row> rows = {
      {{Status::Active{{"203.0.113.9", 47001}, "Home", 2}}, OutsideState::ready, 0, "Home"},
      {{Status::PathFinder{"Home", Why::refused, 606}}, OutsideState::pathFinder, 606, "Home"},
      {{Status::Problem{"x", OutsideState::noNetwork, 0}}, OutsideState::noNetwork, 0, ""},
      {{Status::Problem{"x", OutsideState::routerBusy, 501}}, OutsideState::routerBusy, 501, ""},
      {{Status::Off{}}, OutsideState::off, 0, ""},
      {{Status::Working{}}, OutsideState::settingUp, 0, ""},
      {{Status::NeedsDevice{}}, OutsideState::off, 0, ""},
      {{Status::OtherRouter{}}, OutsideState::otherNetwork, 0, ""},
      {{Status::NeedsLocalNetwork{}}, OutsideState::needsLocalNetwork, 0, ""},
  };
  for (const auto& row : rows) {
    onMain([&] { control->show(row.status); });
    const auto told = onMain([&] { return control->outsideStatus(); });
    EXPECT_EQ(told.state, row.state) << row.status.logText();
    EXPECT_EQ(told.routerCode, row.code) << row.status.logText();
    EXPECT_EQ(told.place, row.place) << row.status.logText();
    // The phone is always told what the switch says.
    ASSERT_FALSE(owner.told.empty());
    EXPECT_EQ(owner.told.back(), told);
  }
}

TEST_F(RemoteAccessSwitchTest, TheMappingsAgeIsToldOnlyWhileRenewing) {
  const Date now = onMain([&] { return clock->now(); });
  struct Row {
    bool renewing;
    std::optional<Date> mappedAt;
    std::optional<std::uint32_t> seconds;
  };
  using std::chrono::milliseconds;
  const std::vector<Row> rows = {
      {false, now - std::chrono::hours(24 * 400), std::nullopt},  // however old
      {true, std::nullopt, std::nullopt},
      {true, now - milliseconds(90700), 90u},
      {true, now + std::chrono::seconds(30), 0u},  // the clock was set back
      {true, now - std::chrono::hours(24 * 365 * 200), std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& row : rows) {
    mapping->mappedAt = row.mappedAt;
    onMain([&] { control->renewingNow(row.renewing); });
    const auto told = onMain([&] { return control->outsideStatus(); });
    EXPECT_EQ(told.renewing, row.renewing);
    EXPECT_EQ(told.secondsSinceMapped, row.seconds);
  }
}

TEST_F(RemoteAccessSwitchTest, KeptAwakeFollowsTheHoldActuallyHeld) {
  settings->set(RemoteAccessSwitch::kEnabledKey, true);
  make();
  onMain([&] { control->show({Status::Active{{"203.0.113.9", 47001}, "Home", 1}}); });
  EXPECT_TRUE(onMain([&] { return control->outsideStatus().keptAwake; }));
  EXPECT_FALSE(power->holds.empty());

  const int changes = owner.changes;
  onMain([&] { power->source(true); });
  const auto told = onMain([&] { return control->outsideStatus(); });
  EXPECT_TRUE(told.onBattery);
  EXPECT_FALSE(told.keptAwake);
  EXPECT_TRUE(onMain([&] { return control->onBattery(); }));
  EXPECT_EQ(owner.told.back(), told) << "a change of power source is told at once";
  EXPECT_GT(owner.changes, changes);
}

TEST_F(RemoteAccessSwitchTest, KeepsAwakeAfterBeingReachableForHalfAnHour) {
  struct Row {
    Status status;
    std::optional<Duration> reachableAgo;
    bool awake;
  };
  const std::vector<Row> rows = {
      {{Status::Working{}}, 29min, true},
      {{Status::Working{}}, 31min, false},
      {{Status::Working{}}, std::nullopt, false},
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, 5min, true},
      {{Status::PathFinder{"Home", Why::noUPnP, 0}}, std::nullopt, true},
      {{Status::OtherRouter{}}, 0min, false},
  };
  for (const auto& row : rows) {
    make();
    if (row.reachableAgo) {
      onMain([&] { control->reachableNow(); });
      clock->advance(*row.reachableAgo);
    }
    onMain([&] { control->show(row.status); });
    EXPECT_EQ(onMain([&] { return control->keepsAwake(); }), row.awake) << row.status.logText();
  }
}

TEST_F(RemoteAccessSwitchTest, HalfAnHourAwakeCountsTheTimeAsleepToo) {
  onMain([&] {
    control->reachableNow();
    control->show(Status{Status::Working{}});
  });
  EXPECT_TRUE(onMain([&] { return control->keepsAwake(); }));
  clock->sleep(31min);
  EXPECT_FALSE(onMain([&] { return control->keepsAwake(); }));
}

TEST_F(RemoteAccessSwitchTest, AnEqualStatusLogsAndSendsNothing) {
  onMain([&] { control->show({Status::PathFinder{"Home", Why::refused, 606}}); });
  const auto sent = owner.told.size();
  const auto logged = remoteLog().size();
  const int changes = owner.changes;
  onMain([&] { control->show({Status::PathFinder{"Home", Why::refused, 606}}); });
  EXPECT_EQ(owner.told.size(), sent);
  EXPECT_EQ(remoteLog().size(), logged);
  EXPECT_EQ(owner.changes, changes);
  EXPECT_THAT(remoteLog(), Contains("status: pathFinder (router refused) [606]"));
}

TEST_F(RemoteAccessSwitchTest, LeavingActiveEndsRenewingAndTellsThePhone) {
  onMain([&] {
    control->show({Status::Active{{"203.0.113.9", 47001}, "Home", 1}});
    control->renewingNow(true);
    control->show({Status::Problem{"x", OutsideState::routerBusy, 0}});
  });
  EXPECT_FALSE(owner.told.back().renewing);
  EXPECT_EQ(owner.told.back().state, OutsideState::routerBusy);
  EXPECT_FALSE(onMain([&] { return control->renewing(); }));
}

TEST_F(RemoteAccessSwitchTest, OpeningThePanelRetriesOnlyAProblemOrRefusedNetwork) {
  struct Row {
    Status status;
    bool enabled;
    bool triesAgain;
  };
  const std::vector<Row> rows = {
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, true, true},
      {{Status::NeedsLocalNetwork{}}, true, true},
      {{Status::OtherRouter{}}, true, false},
      {{Status::PathFinder{"Home", Why::noUPnP, 0}}, true, false},
      {{Status::Active{{"203.0.113.9", 1}, "Home", 1}}, true, false},
      {{Status::Working{}}, true, false},
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, false, false},
      {{Status::NeedsLocalNetwork{}}, false, false},
  };
  for (const auto& row : rows) {
    settings->set(RemoteAccessSwitch::kEnabledKey, row.enabled);
    make();
    onMain([&] { control->show(row.status); });
    EXPECT_EQ(onMain([&] { return control->triesAgainWhenLookedAt(); }), row.triesAgain)
        << row.status.logText() << (row.enabled ? " on" : " off");
  }
}

TEST_F(RemoteAccessSwitchTest, EachTurnIsPublishedBeforeItsOwnerHearsOfIt) {
  settings->set(RemoteAccessSwitch::kEnabledKey, true);
  make();
  ASSERT_TRUE(onMain([&] { return control->watching(); }));
  const auto told = owner.told.size();
  const int changes = owner.changes;
  onMain([&] { control->setEnabled(false); });
  EXPECT_THAT(owner.turns, testing::ElementsAre(false));
  EXPECT_GT(owner.told.size(), told);
  EXPECT_GT(owner.changes, changes);
  EXPECT_FALSE(onMain([&] { return control->watching(); }));
  EXPECT_TRUE(onMain([&] { return control->userTurnedOff(); }));
  EXPECT_TRUE(onMain([&] { return control->takeUserTurnedOff(); }));
  EXPECT_FALSE(onMain([&] { return control->userTurnedOff(); })) << "taken once";

  // Without anybody to ask, the switch stays off.
  onMain([&] { control->setEnabled(true); });
  EXPECT_FALSE(onMain([&] { return control->isEnabled(); }));
  EXPECT_THAT(remoteLog(),
              Contains("access from outside cannot be switched on here: nobody to ask"));
  EXPECT_TRUE(onMain([&] { return control->pairedFromOutside(); }));
  EXPECT_THAT(owner.turns, testing::ElementsAre(false, true));
  EXPECT_TRUE(onMain([&] { return control->watching(); }));
}

}  // namespace
}  // namespace orva::test
