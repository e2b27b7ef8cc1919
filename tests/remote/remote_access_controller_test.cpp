// The remote-access controller over fakes of the server, the mapping, the power source and the
// user's answer, in virtual time.

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "remote/remote_access_fixture.h"
#include "remote/router_policy.h"

namespace orva::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using Status = RemoteAccessController::Status;
using Why = PathFinder::Why;

std::vector<std::string> remoteLog(const LogCapture& log) {
  return log.messages(LogCategory::remote);
}

// --- the status as the log and the phone see it ---

struct RemoteStatusRow {
  Status status;
  std::string logText;
  OutsideState state;
  std::uint16_t code;
  std::string place;
};

TEST(RemoteAccessStatus, EveryStatusHasItsLogTextAndItsStateForThePhone) {
  const std::vector<RemoteStatusRow> rows = {
      {{Status::Active{{"203.0.113.9", 47001}, "Home", 1}},
       "active",
       OutsideState::ready,
       0,
       "Home"},
      {{Status::Active{{"203.0.113.9", 47001}, "Home", 3}},
       "active (3 routers in a row)",
       OutsideState::ready,
       0,
       "Home"},
      {{Status::PathFinder{"Home", Why::refused, 606}},
       "pathFinder (router refused) [606]",
       OutsideState::pathFinder,
       606,
       "Home"},
      {{Status::PathFinder{"Cafe", Why::noUPnP, 0}},
       "pathFinder (no UPnP)",
       OutsideState::pathFinder,
       0,
       "Cafe"},
      {{Status::PathFinder{"A", Why::twoRouters, 0}},
       "pathFinder (router in front silent)",
       OutsideState::pathFinder,
       0,
       "A"},
      {{Status::PathFinder{"A", Why::tooDeep, 0}},
       "pathFinder (too many routers)",
       OutsideState::pathFinder,
       0,
       "A"},
      {{Status::PathFinder{"A", Why::carrierNAT, 0}},
       "pathFinder (provider's shared address)",
       OutsideState::pathFinder,
       0,
       "A"},
      {{Status::Problem{"공유기가 요청을 거절했습니다.", OutsideState::routerBusy, 718}},
       "problem: 공유기가 요청을 거절했습니다. [718]",
       OutsideState::routerBusy,
       718,
       ""},
      {{Status::Problem{"네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork, 0}},
       "problem: 네트워크에 연결되어 있지 않습니다.",
       OutsideState::noNetwork,
       0,
       ""},
      {{Status::Off{}}, "off", OutsideState::off, 0, ""},
      {{Status::Working{}}, "working", OutsideState::settingUp, 0, ""},
      {{Status::NeedsDevice{}}, "needsDevice", OutsideState::off, 0, ""},
      {{Status::OtherRouter{}}, "otherRouter", OutsideState::otherNetwork, 0, ""},
      {{Status::NeedsLocalNetwork{}}, "needsLocalNetwork", OutsideState::needsLocalNetwork, 0, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.status.logText(), row.logText);
  }
}

TEST(RemoteAccessStatus, EqualityComparesEveryPayloadField) {
  EXPECT_EQ((Status{Status::PathFinder{"Home", Why::refused, 606}}),
            (Status{Status::PathFinder{"Home", Why::refused, 606}}));
  EXPECT_NE((Status{Status::PathFinder{"Home", Why::refused, 606}}),
            (Status{Status::PathFinder{"Home", Why::refused, 728}}));
  EXPECT_NE((Status{Status::Problem{"a", OutsideState::routerBusy, 0}}),
            (Status{Status::Problem{"b", OutsideState::routerBusy, 0}}));
  EXPECT_NE(Status{Status::Off{}}, Status{Status::NeedsDevice{}});
}

TEST(RemoteAccessStatus, RouterCodesAreHeldToSixteenBits) {
  EXPECT_EQ(Status::clampCode(70000), 65535);
  EXPECT_EQ(Status::clampCode(65535), 65535);
  EXPECT_EQ(Status::clampCode(718), 718);
  EXPECT_EQ(Status::clampCode(-1), 0);
  EXPECT_EQ(Status::clampCode(std::numeric_limits<std::int64_t>::min()), 0);
}

TEST(RemoteRouterPolicy, OnlyTheFiveRefusalCodesAreRefusals) {
  for (const std::int64_t code : {606, 726, 727, 728, 729}) {
    EXPECT_EQ(RouterPolicy::verdict(code), RouterPolicy::Verdict::refusal) << code;
  }
  for (const std::int64_t code : {0, 501, 605, 718, 725, 730, 65535, -606}) {
    EXPECT_EQ(RouterPolicy::verdict(code), RouterPolicy::Verdict::retry) << code;
  }
}

class RemoteAccessControllerTest : public RemoteAccessFixture {};

TEST_F(RemoteAccessControllerTest, TheOutsideStatusFollowsEveryStatus) {
  const std::vector<RemoteStatusRow> rows = {
      {{Status::Active{{"203.0.113.9", 47001}, "Home", 2}}, "", OutsideState::ready, 0, "Home"},
      {{Status::PathFinder{"Home", Why::refused, 606}}, "", OutsideState::pathFinder, 606, "Home"},
      {{Status::Problem{"x", OutsideState::noNetwork, 0}}, "", OutsideState::noNetwork, 0, ""},
      {{Status::Problem{"x", OutsideState::routerBusy, 501}},
       "",
       OutsideState::routerBusy,
       501,
       ""},
      {{Status::Off{}}, "", OutsideState::off, 0, ""},
      {{Status::Working{}}, "", OutsideState::settingUp, 0, ""},
      {{Status::NeedsDevice{}}, "", OutsideState::off, 0, ""},
      {{Status::OtherRouter{}}, "", OutsideState::otherNetwork, 0, ""},
      {{Status::NeedsLocalNetwork{}}, "", OutsideState::needsLocalNetwork, 0, ""},
  };
  for (const auto& row : rows) {
    withProbe([&](RemoteAccessControllerProbe& probe) { probe.assign(row.status); });
    const auto told = onMain([&] { return controller->outsideStatus(); });
    EXPECT_EQ(told.state, row.state) << row.status.logText();
    EXPECT_EQ(told.routerCode, row.code) << row.status.logText();
    EXPECT_EQ(told.place, row.place) << row.status.logText();
    // The server is always told what the controller says.
    ASSERT_FALSE(server->statuses.empty());
    EXPECT_EQ(server->statuses.back(), told);
  }
}

TEST_F(RemoteAccessControllerTest, TheMappingsAgeIsToldOnlyWhileRenewing) {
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
    withProbe([&](RemoteAccessControllerProbe& probe) { probe.renewing(row.renewing); });
    const auto told = onMain([&] { return controller->outsideStatus(); });
    EXPECT_EQ(told.renewing, row.renewing);
    EXPECT_EQ(told.secondsSinceMapped, row.seconds);
  }
}

TEST_F(RemoteAccessControllerTest, KeptAwakeFollowsTheHoldActuallyHeld) {
  switchedOnWithPhone();
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.assign({Status::Active{{"203.0.113.9", 47001}, "Home", 1}});
  });
  EXPECT_TRUE(onMain([&] { return controller->outsideStatus().keptAwake; }));
  EXPECT_FALSE(power->holds.empty());

  onMain([&] { power->source(true); });
  const auto told = onMain([&] { return controller->outsideStatus(); });
  EXPECT_TRUE(told.onBattery);
  EXPECT_FALSE(told.keptAwake);
  EXPECT_TRUE(onMain([&] { return controller->onBattery(); }));
  EXPECT_EQ(server->statuses.back(), told) << "a change of power source is told at once";
}

TEST_F(RemoteAccessControllerTest, KeepsAwakeAfterBeingReachableForHalfAnHour) {
  const Date now = onMain([&] { return clock->now(); });
  struct Row {
    Status status;
    std::optional<Date> reachableAt;
    bool awake;
  };
  const std::vector<Row> rows = {
      {{Status::Working{}}, now - std::chrono::minutes(29), true},
      {{Status::Working{}}, now - std::chrono::minutes(31), false},
      {{Status::Working{}}, std::nullopt, false},
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, now - std::chrono::minutes(5), true},
      {{Status::PathFinder{"Home", Why::noUPnP, 0}}, std::nullopt, true},
      {{Status::OtherRouter{}}, now, false},
  };
  for (const auto& row : rows) {
    withProbe([&](RemoteAccessControllerProbe& probe) {
      probe.reachableAt(row.reachableAt);
      probe.assign(row.status);
    });
    EXPECT_EQ(onMain([&] { return controller->keepsAwake(); }), row.awake) << row.status.logText();
  }
}

TEST_F(RemoteAccessControllerTest, AnEqualStatusLogsAndSendsNothing) {
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.assign({Status::PathFinder{"Home", Why::refused, 606}});
  });
  const auto sent = server->statuses.size();
  const auto logged = remoteLog(log).size();
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.assign({Status::PathFinder{"Home", Why::refused, 606}});
  });
  EXPECT_EQ(server->statuses.size(), sent);
  EXPECT_EQ(remoteLog(log).size(), logged);
  EXPECT_THAT(remoteLog(log), Contains("status: pathFinder (router refused) [606]"));
}

TEST_F(RemoteAccessControllerTest, LeavingActiveEndsRenewingAndTellsThePhone) {
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.assign({Status::Active{{"203.0.113.9", 47001}, "Home", 1}});
    probe.renewing(true);
    probe.assign({Status::Problem{"x", OutsideState::routerBusy, 0}});
  });
  EXPECT_FALSE(server->statuses.back().renewing);
  EXPECT_EQ(server->statuses.back().state, OutsideState::routerBusy);
}

// --- the switch ---

TEST_F(RemoteAccessControllerTest, SwitchingToTheSameValueDoesNothing) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  const auto journalled = journal->size();
  const auto logged = remoteLog(log).size();
  onMain([&] { controller->setEnabled(false); });
  EXPECT_EQ(journal->size(), journalled);

  switchedOnWithPhone();
  const auto afterOn = journal->size();
  const auto loggedOn = remoteLog(log).size();
  onMain([&] { controller->setEnabled(true); });
  EXPECT_THAT(questions, IsEmpty());
  EXPECT_EQ(journal->size(), afterOn);
  EXPECT_EQ(remoteLog(log).size(), loggedOn);
  EXPECT_GE(loggedOn, logged);
}

TEST_F(RemoteAccessControllerTest, CancelLeavesTheSwitchAndTheSettingAsTheyWere) {
  onMain([&] { controller->setEnabled(true); });
  ASSERT_EQ(questions.size(), 1u);
  const auto journalled = journal->size();
  answer(false);
  EXPECT_FALSE(onMain([&] { return controller->isEnabled(); }));
  EXPECT_FALSE(settings->boolean(RemoteAccessController::kEnabledKey).has_value());
  EXPECT_EQ(journal->size(), journalled);
}

TEST_F(RemoteAccessControllerTest, TurnOnSwitchesInOrderAndThenSetsUp) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  onMain([&] { controller->setEnabled(true); });
  journal->clear();
  const int before = changes;
  answer(true);

  EXPECT_TRUE(onMain([&] { return controller->isEnabled(); }));
  EXPECT_EQ(settings->boolean(RemoteAccessController::kEnabledKey), true);
  EXPECT_GT(changes, before);
  withProbe([&](RemoteAccessControllerProbe& probe) {
    EXPECT_TRUE(probe.watching());
    EXPECT_FALSE(probe.userTurnedOff());
    // Used up by the pass, which allowed the router it found.
    EXPECT_FALSE(probe.approveNextRouter());
  });
  // Power first, then the phone hears the switch, then the pass sets up.
  ASSERT_GE(journal->size(), 3u);
  EXPECT_THAT(std::vector<std::string>(journal->begin(), journal->begin() + 3),
              ElementsAre("begin activity", "outside status 1", "outside status 2"));
  const auto places = onMain([&] { return controller->places(); });
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].udn, kRouter);
  EXPECT_TRUE(
      std::holds_alternative<Status::Active>(onMain([&] { return controller->status(); }).value));
}

TEST_F(RemoteAccessControllerTest, TurnOffStopsWatchingAndClosesEverythingIncludingTheQRDoor) {
  switchedOnWithPhone();
  server->stops.clear();
  onMain([&] { controller->setEnabled(false); });
  EXPECT_FALSE(onMain([&] { return controller->isEnabled(); }));
  EXPECT_EQ(settings->boolean(RemoteAccessController::kEnabledKey), false);
  withProbe([&](RemoteAccessControllerProbe& probe) {
    EXPECT_FALSE(probe.watching());
    EXPECT_FALSE(probe.userTurnedOff()) << "used up by the pass";
  });
  EXPECT_THAT(server->stops, ElementsAre(std::pair(true, true)));
  EXPECT_EQ(server->statuses.back().state, OutsideState::off);
  // A later pass with the feature still off leaves the QR door alone.
  onMain([&] { controller->pairingChanged({phone("a", 1), phone("b", 2)}, false); });
  EXPECT_THAT(server->stops, ElementsAre(std::pair(true, true), std::pair(true, false)));
}

TEST_F(RemoteAccessControllerTest, PairingFromOutsideSwitchesOnOnceWithoutAsking) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  EXPECT_TRUE(onMain([&] { return controller->pairedFromOutside(); }));
  EXPECT_FALSE(onMain([&] { return controller->pairedFromOutside(); }));
  EXPECT_THAT(questions, IsEmpty());
  EXPECT_TRUE(onMain([&] { return controller->isEnabled(); }));
  EXPECT_EQ(settings->boolean(RemoteAccessController::kEnabledKey), true);
  EXPECT_EQ(std::ranges::count(remoteLog(log), "turned on: a phone paired from outside"), 1);
}

TEST_F(RemoteAccessControllerTest, AnAnswerAfterPairingFromOutsideTurnsOnNothingMore) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  onMain([&] { controller->setEnabled(true); });
  onMain([&] { controller->setEnabled(true); });
  EXPECT_EQ(questions.size(), 1u) << "a second switch-on while the box is open asks again";
  EXPECT_TRUE(onMain([&] { return controller->pairedFromOutside(); }));
  journal->clear();
  answer(true);
  EXPECT_THAT(*journal, IsEmpty()) << "switched on a second time";
  // Off again, the switch asks anew.
  onMain([&] { controller->setEnabled(false); });
  onMain([&] { controller->setEnabled(true); });
  EXPECT_EQ(questions.size(), 1u);
}

// --- one pass at a time ---

TEST_F(RemoteAccessControllerTest, TriggersDuringAPassGiveExactlyOneMore) {
  mapping->hold = true;
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  ASSERT_EQ(mapping->closes, 1);
  for (int trigger = 0; trigger < 10; ++trigger) {
    onMain([&] { controller->pairingChanged({}, trigger % 2 == 0); });
  }
  EXPECT_EQ(mapping->closes, 1) << "a second pass while one runs";
  const auto sentBefore = server->statuses.size();
  mapping->release();
  clock->settle();
  EXPECT_EQ(mapping->closes, 2);
  EXPECT_GT(server->statuses.size(), sentBefore) << "the phone hears the end of the pass";
  mapping->release();
  clock->settle();
  EXPECT_EQ(mapping->closes, 2);
  // The next trigger runs a pass of its own again.
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  mapping->release();
  clock->settle();
  EXPECT_EQ(mapping->closes, 3);
}

TEST_F(RemoteAccessControllerTest, TheRoomsAreAllowedOnlyWithEverythingInPlace) {
  struct Row {
    const char* name;
    bool enabled;
    bool storeProblem;
    bool asleep;
    bool placeNow;
    bool devices;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {"all in place", true, false, false, true, true, true},
      {"feature off", false, false, false, true, true, false},
      {"store problem", true, true, false, true, true, false},
      {"asleep", true, false, true, true, true, false},
      {"no place served", true, false, false, false, true, false},
      {"no phone", true, false, false, true, false, false},
  };
  // The router has not answered yet: the pass keeps the place these rows serve.
  mapping->holds = {RemoteTestMapping::Wait::discover};
  for (const auto& row : rows) {
    mapping->release();
    clock->settle();
    onMain([&] { controller.reset(); });
    settings->set(RemoteAccessController::kEnabledKey, row.enabled);
    make();
    withProbe([&](RemoteAccessControllerProbe& probe) {
      if (row.placeNow) probe.serve("place-1");
      if (row.asleep) controller->willSleep();
      std::vector<PairedDevice> devices;
      if (row.devices) devices.push_back(phone("a", 1));
      controller->pairingChanged(devices, row.storeProblem);
    });
    ASSERT_FALSE(server->punchOpen.empty());
    EXPECT_EQ(server->punchOpen.back(), row.allowed) << row.name;
  }
}

TEST_F(RemoteAccessControllerTest, PairingReportsRefreshOnlyWhenTheyMatter) {
  settings->set(RemoteAccessController::kEnabledKey, true);
  // The first report always runs a pass: here the feature is on, so it sets up.
  onMain([&] { controller.reset(); });
  make();
  const auto statusOf = [&] { return onMain([&] { return controller->status(); }); };
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  EXPECT_EQ(statusOf(), Status{Status::OtherRouter{}});

  // Same count and flag while set up: no pass. The path finder still follows the swap.
  mapping->closes = 0;
  const auto sent = server->statuses.size();
  onMain([&] { controller->pairingChanged({phone("b", 2)}, false); });
  EXPECT_EQ(server->statuses.size(), sent);

  // One phone fewer: a pass, which closes everything for want of a phone.
  onMain([&] { controller->pairingChanged({}, false); });
  EXPECT_EQ(statusOf(), Status{Status::NeedsDevice{}});
  EXPECT_EQ(mapping->closes, 1);
  EXPECT_FALSE(onMain([&] { return controller->canEnable(); }));

  // A store problem with the same count: a pass.
  onMain([&] { controller->pairingChanged({}, true); });
  EXPECT_EQ(mapping->closes, 2);
}

TEST_F(RemoteAccessControllerTest, WhileOffTheSameReportStillRunsAPass) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  EXPECT_EQ(mapping->closes, 1);
  EXPECT_TRUE(onMain([&] { return controller->canEnable(); }));
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  EXPECT_EQ(mapping->closes, 2);
}

TEST_F(RemoteAccessControllerTest, BeforeThePairingIsKnownAPassOnlySaysWorking) {
  settings->set(RemoteAccessController::kEnabledKey, true);
  onMain([&] { controller.reset(); });
  make();
  onMain([&] { controller->menuOpened(); });
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.assign({Status::Problem{"x", OutsideState::routerBusy, 0}});
  });
  onMain([&] { controller->menuOpened(); });
  EXPECT_EQ(mapping->closes, 0) << "nothing closes before the pairing is known";
  EXPECT_EQ(onMain([&] { return controller->status(); }),
            (Status{Status::Problem{"x", OutsideState::routerBusy, 0}}))
      << "only an off status turns into working";
}

TEST_F(RemoteAccessControllerTest, OpeningThePanelRetriesOnlyAProblemOrRefusedNetwork) {
  switchedOnWithPhone();
  struct Row {
    Status status;
    bool enabled;
    bool refreshes;
  };
  const std::vector<Row> rows = {
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, true, true},
      {{Status::NeedsLocalNetwork{}}, true, true},
      {{Status::OtherRouter{}}, true, false},
      {{Status::PathFinder{"Home", Why::noUPnP, 0}}, true, false},
      {{Status::Active{{"203.0.113.9", 1}, "Home", 1}}, true, false},
      {{Status::Problem{"x", OutsideState::routerBusy, 0}}, false, false},
  };
  for (const auto& row : rows) {
    withProbe([&](RemoteAccessControllerProbe& probe) {
      controller->setEnabled(row.enabled);
      probe.assign(row.status);
    });
    const auto sent = server->statuses.size();
    onMain([&] { controller->menuOpened(); });
    // A pass ends by telling the phone the status.
    EXPECT_EQ(server->statuses.size() > sent, row.refreshes) << row.status.logText();
    while (!questions.empty()) answer(true);
  }
}

TEST_F(RemoteAccessControllerTest, APhoneOnTheRoutersNetworkStartsSettingUpAgain) {
  switchedOnWithPhone();
  struct Row {
    const char* address;
    std::optional<PrimaryRoute> route;
    bool refreshes;
  };
  const std::vector<Row> rows = {
      {"192.168.1.40", homeRoute(), true},
      {"192.168.2.40", homeRoute(), false},  // another subnet of the same host
      {"10.0.0.5", homeRoute(), false},
      {"192.168.1.40", std::nullopt, false},
  };
  for (const auto& row : rows) {
    route = row.route;
    withProbe([&](RemoteAccessControllerProbe& probe) {
      probe.onRoute(homeRoute());
      probe.talkTo(kRouter);
      probe.failures(4);
    });
    const auto sent = server->statuses.size();
    onMain([&] { controller->phoneConnectedLocally(row.address); });
    EXPECT_EQ(server->statuses.size() > sent, row.refreshes) << row.address;
    withProbe([&](RemoteAccessControllerProbe& probe) {
      EXPECT_EQ(probe.failures(), row.refreshes ? 0 : 4) << row.address;
      // The router's network is the one of the client: it is kept.
      EXPECT_EQ(probe.client(), std::optional<std::string>(kRouter)) << row.address;
    });
  }
  // On another route the client found before is dropped: the pass looks for the router again.
  route = PrimaryRoute{"192.168.1.254", "eth0", "192.168.1.7"};
  withProbe([&](RemoteAccessControllerProbe& probe) { probe.talkTo(kRouter); });
  const int discoveries = mapping->discoveries;
  const int forgets = mapping->frontForgets;
  onMain([&] { controller->phoneConnectedLocally("192.168.1.40"); });
  EXPECT_EQ(mapping->discoveries, discoveries + 1);
  EXPECT_GT(mapping->frontForgets, forgets);
}

TEST_F(RemoteAccessControllerTest, APhoneOnTheNetworkIsIgnoredWhileOff) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  const auto sent = server->statuses.size();
  onMain([&] { controller->phoneConnectedLocally("192.168.1.40"); });
  EXPECT_EQ(server->statuses.size(), sent);
}

// --- sleep and wake ---

TEST_F(RemoteAccessControllerTest, SleepStopsTheRoomsAndWakeSetsUpAfresh) {
  switchedOnWithPhone();
  // The router is a remembered place: the pass maps it and serves it.
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.remember(kRouter, "Home");
    controller->pairingChanged({phone("a", 1), phone("b", 2)}, false);
  });
  withProbe([&](RemoteAccessControllerProbe& probe) {
    ASSERT_TRUE(probe.placeNow().has_value());
    probe.offer(kRouter);
    probe.failures(5);
  });
  EXPECT_TRUE(server->punchOpen.back());
  // After waking the router has not answered yet.
  mapping->holds = {RemoteTestMapping::Wait::discover};

  onMain([&] { controller->willSleep(); });
  withProbe([&](RemoteAccessControllerProbe& probe) { EXPECT_TRUE(probe.asleep()); });
  EXPECT_THAT(remoteLog(log), Contains("going to sleep: not reachable from outside until awake"));

  const auto published = server->places.size();
  const int discoveries = mapping->discoveries;
  onMain([&] { controller->didWake(); });
  EXPECT_EQ(mapping->discoveries, discoveries + 1) << "no pass looking for the router after waking";
  withProbe([&](RemoteAccessControllerProbe& probe) {
    EXPECT_FALSE(probe.asleep());
    EXPECT_EQ(probe.client(), std::nullopt);
    EXPECT_EQ(probe.failures(), 0);
    EXPECT_EQ(probe.placeNow(), std::nullopt);
    EXPECT_EQ(probe.here(), "");
    EXPECT_EQ(probe.offerRouter(), std::nullopt);
  });
  EXPECT_FALSE(server->punchOpen.back()) << "the old place is no longer served";
  ASSERT_EQ(server->places.size(), published + 1);
  EXPECT_EQ(server->places.back().first.here, "");
  EXPECT_THAT(remoteLog(log), Contains("woke up: setting up again"));
}

// --- the server's callbacks ---

TEST_F(RemoteAccessControllerTest, APunchOfferWhileOffIsDeclinedAtOnce) {
  std::optional<PunchAnswer> answered;
  onMain([&] {
    server->callbacks.onPunchOffer(PunchOffer{77, {{"198.51.100.7", 4000}}, MappingKind::stable},
                                   Bytes(32, 1), [&](PunchAnswer a) { answered = a; });
  });
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(*answered, (PunchAnswer{77, {}, MappingKind::unknown}));
  EXPECT_THAT(remoteLog(log), Contains(testing::HasSubstr("outside access off")));
}

TEST_F(RemoteAccessControllerTest, CallbacksAfterTheControllerIsGoneOnlyAnswerPunchOffers) {
  onMain([&] { controller.reset(); });
  std::optional<PunchAnswer> answered;
  onMain([&] {
    server->callbacks.onOutsideCheck(OutsideProbe::reached, "place", 12);
    server->callbacks.onRemoteListenerRecovered();
    server->callbacks.onPunchReport(PunchReport{});
    server->callbacks.onPunchOffer(PunchOffer{9, {}, MappingKind::unknown}, Bytes(32, 1),
                                   [&](PunchAnswer a) { answered = a; });
  });
  EXPECT_EQ(answered, (PunchAnswer{9, {}, MappingKind::unknown}));
  EXPECT_EQ(mapping->closes, 0);
}

TEST_F(RemoteAccessControllerTest, AnOutsideCheckNamesTheStoredPlaceIfStillThere) {
  switchedOnWithPhone();
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.onRoute(homeRoute());
    probe.offer(kRouter);
    controller->placeAnswer(client::RegisterPlace{RememberedPlaces::routerKey(kRouter), "Home"},
                            "192.168.1.40");
  });
  const auto places = onMain([&] { return controller->places(); });
  ASSERT_EQ(places.size(), 1u);
  clock->advance(std::chrono::seconds(5));
  onMain([&] { server->callbacks.onOutsideCheck(OutsideProbe::noAnswer, places[0].id, 812); });
  auto check = onMain([&] { return controller->phoneCheck(); });
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->probe, OutsideProbe::noAnswer);
  EXPECT_EQ(check->place, "Home");
  EXPECT_EQ(check->at, onMain([&] { return clock->now(); }));
  EXPECT_THAT(remoteLog(log), Contains("phone test from outside: noAnswer (812 ms)"));

  onMain([&] { controller->forgetPlace(places[0].id); });
  onMain([&] { server->callbacks.onOutsideCheck(OutsideProbe::reached, places[0].id, 20); });
  check = onMain([&] { return controller->phoneCheck(); });
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->place, "");
}

TEST_F(RemoteAccessControllerTest, TheRecoveredListenerSetsUpAgainOnlyWhileOn) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  auto sent = server->statuses.size();
  onMain([&] { server->callbacks.onRemoteListenerRecovered(); });
  EXPECT_EQ(server->statuses.size(), sent);

  switchedOnWithPhone();
  withProbe([&](RemoteAccessControllerProbe& probe) { probe.failures(3); });
  sent = server->statuses.size();
  onMain([&] { server->callbacks.onRemoteListenerRecovered(); });
  EXPECT_GT(server->statuses.size(), sent);
  withProbe([&](RemoteAccessControllerProbe& probe) { EXPECT_EQ(probe.failures(), 0); });
}

TEST_F(RemoteAccessControllerTest, AllowingTheRefusedRouterNeedsOne) {
  onMain([&] { controller->allowThisRouter(); });
  EXPECT_THAT(onMain([&] { return controller->places(); }), IsEmpty());
}

TEST_F(RemoteAccessControllerTest, QuittingClosesTheMappingWithinItsBound) {
  onMain([&] { controller->closeBeforeQuitting(); });
  EXPECT_EQ(mapping->quitCloses, 1);
}

}  // namespace
}  // namespace orva::test
