// Keeping the computer awake while remote access waits, against a system of the test's own.

#include "remote/outside_power.h"

#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What the system was asked, and what it holds now.
class FakePowerManagement final : public PowerManagement {
 public:
  HoldResult preventIdleSleep(const std::string& name) override {
    ++holdsAsked;
    holdNames.push_back(name);
    if (refuse) return Refusal{"refused by the test"};
    holds.insert(++lastHold);
    return lastHold;
  }
  void allowIdleSleep(std::uint32_t hold) override { holds.erase(hold); }
  Activity beginActivity(std::uint64_t options, const std::string& reason) override {
    ++activitiesBegun;
    activityOptions = options;
    activityReason = reason;
    activities.insert(++lastActivity);
    return lastActivity;
  }
  void endActivity(Activity activity) override { activities.erase(activity); }
  void watchPowerSource(SourceHandler handler) override { source = std::move(handler); }
  void stopWatchingPowerSource() override {
    source = nullptr;
    stopped = true;
  }

  // The power source as the system reports it.
  void report(bool onBattery) {
    ASSERT_TRUE(source) << "nobody follows the power source";
    source(onBattery);
  }

  bool refuse = false;
  int holdsAsked = 0;
  int activitiesBegun = 0;
  std::vector<std::string> holdNames;
  std::set<std::uint32_t> holds;
  std::set<Activity> activities;
  std::uint64_t activityOptions = 0;
  std::string activityReason;
  SourceHandler source;
  bool stopped = false;

 private:
  std::uint32_t lastHold = 0;
  Activity lastActivity = 0;
};

class OutsidePowerTest : public testing::Test {
 protected:
  std::shared_ptr<FakePowerManagement> system_ = std::make_shared<FakePowerManagement>();
  std::unique_ptr<OutsidePower> power_ = std::make_unique<OutsidePower>(system_);
  test::LogCapture log_;
};

struct StateRow {
  bool featureOn;
  bool reachable;
  bool onBattery;
  bool activity;
  bool hold;
};

// Whatever came before, an update leaves the state its row gives.
TEST_F(OutsidePowerTest, EachUpdateLeavesTheStateOfItsRow) {
  const StateRow rows[] = {
      {false, false, false, false, false}, {false, true, false, false, false},
      {false, false, true, false, false},  {false, true, true, false, false},
      {true, false, false, true, false},   {true, false, true, true, false},
      {true, true, true, true, false},     {true, true, false, true, true},
  };
  for (const StateRow& before : rows) {
    for (const StateRow& row : rows) {
      SCOPED_TRACE(testing::Message()
                   << "from " << before.featureOn << before.reachable << before.onBattery << " to "
                   << row.featureOn << row.reachable << row.onBattery);
      system_->report(before.onBattery);
      power_->update(before.featureOn, before.reachable);
      system_->report(row.onBattery);
      power_->update(row.featureOn, row.reachable);

      EXPECT_EQ(system_->activities.size(), row.activity ? 1u : 0u);
      EXPECT_EQ(system_->holds.size(), row.hold ? 1u : 0u);
      EXPECT_EQ(power_->assertion() != 0, row.hold);
      if (row.hold) {
        EXPECT_EQ(power_->assertion(), *system_->holds.begin());
      }
      EXPECT_EQ(power_->onBattery(), row.onBattery);
    }
  }
}

TEST_F(OutsidePowerTest, HoldsAndMarksWithTheNamesTheSystemShows) {
  power_->update(true, true);
  EXPECT_THAT(system_->holdNames, ElementsAre("ORVA outside wait"));
  EXPECT_EQ(system_->activityOptions, 0x00EFFFFFu);
  EXPECT_EQ(system_->activityReason, "밖에서 연결 대기");
  EXPECT_THAT(log_.messages(LogCategory::power),
              ElementsAre("keeping the Mac from idle sleep (on power adapter)"));
}

TEST_F(OutsidePowerTest, TwoUpdatesHoldOneLockAndOneActivity) {
  power_->update(true, true);
  const auto held = power_->assertion();
  power_->update(true, true);
  EXPECT_EQ(system_->holdsAsked, 1);
  EXPECT_EQ(system_->activitiesBegun, 1);
  EXPECT_EQ(power_->assertion(), held);
  EXPECT_THAT(log_.messages(LogCategory::power), testing::SizeIs(1));
}

TEST_F(OutsidePowerTest, OnBatteryTheActivityStaysButNoLockIsTaken) {
  system_->report(true);
  power_->update(true, true);
  EXPECT_EQ(system_->holdsAsked, 0);
  EXPECT_EQ(system_->activities.size(), 1u);
  EXPECT_EQ(power_->assertion(), 0u);
}

TEST_F(OutsidePowerTest, SwitchingOffEndsBothWhateverReachableSays) {
  for (const bool reachable : {true, false}) {
    power_->update(true, true);
    ASSERT_NE(power_->assertion(), 0u);
    power_->update(false, reachable);
    EXPECT_THAT(system_->holds, IsEmpty());
    EXPECT_THAT(system_->activities, IsEmpty());
    EXPECT_EQ(power_->assertion(), 0u);
  }
  EXPECT_EQ(system_->activitiesBegun, 2) << "a new activity each time the feature comes on";
  EXPECT_EQ(log_.messages(LogCategory::power).back(), "idle sleep allowed again");
}

// The controller's answer to a change of the power source is another update.
TEST_F(OutsidePowerTest, ThePowerSourceChangingLetsTheControllerMoveTheLock) {
  int changes = 0;
  power_->onChange = [&] {
    ++changes;
    power_->update(true, true);
  };
  power_->update(true, true);
  ASSERT_NE(power_->assertion(), 0u);

  system_->report(true);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(power_->onBattery());
  EXPECT_EQ(power_->assertion(), 0u);

  system_->report(false);
  EXPECT_EQ(changes, 2);
  EXPECT_NE(power_->assertion(), 0u);
  EXPECT_THAT(
      log_.messages(LogCategory::power),
      ElementsAre("keeping the Mac from idle sleep (on power adapter)", "power source: battery",
                  "idle sleep allowed again", "power source: adapter",
                  "keeping the Mac from idle sleep (on power adapter)"));
}

TEST_F(OutsidePowerTest, AReadingThatChangesNothingCallsAndLogsNothing) {
  int changes = 0;
  power_->onChange = [&] { ++changes; };
  system_->report(false);  // the adapter, as assumed from the start
  system_->report(true);
  system_->report(true);
  EXPECT_EQ(changes, 1);
  EXPECT_THAT(log_.messages(LogCategory::power), ElementsAre("power source: battery"));
}

TEST_F(OutsidePowerTest, ARefusedLockIsLoggedAsAnErrorAndAskedForAgainNextUpdate) {
  system_->refuse = true;
  power_->update(true, true);
  EXPECT_EQ(power_->assertion(), 0u);
  EXPECT_TRUE(log_.contains(LogCategory::power, LogLevel::error,
                            "could not hold off idle sleep: refused by the test"));

  system_->refuse = false;
  power_->update(true, true);
  EXPECT_EQ(system_->holdsAsked, 2);
  EXPECT_NE(power_->assertion(), 0u);
}

TEST_F(OutsidePowerTest, GoingAwayLetsGoOfEverythingAndStopsFollowingTheSource) {
  int changes = 0;
  power_->onChange = [&] { ++changes; };
  power_->update(true, true);
  power_.reset();
  EXPECT_THAT(system_->holds, IsEmpty());
  EXPECT_THAT(system_->activities, IsEmpty());
  EXPECT_TRUE(system_->stopped);
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace orva
