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

TEST_F(RemoteAccessControllerTest, ThePhoneIsToldTheStatusAtTheStartAndAfterEachPass) {
  ASSERT_FALSE(server->statuses.empty()) << "nothing told at the start";
  EXPECT_EQ(server->statuses.back().state, OutsideState::off);
  switchedOnWithPhone();
  EXPECT_EQ(server->statuses.back(), onMain([&] { return controller->outsideStatus(); }));
  EXPECT_EQ(server->statuses.back().state, OutsideState::otherNetwork);
  // A change of power source is told at once.
  onMain([&] { power->source(true); });
  EXPECT_TRUE(server->statuses.back().onBattery);
  EXPECT_TRUE(onMain([&] { return controller->onBattery(); }));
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
  EXPECT_TRUE(read([](auto& c) { return c.control().watching(); }));
  EXPECT_FALSE(read([](auto& c) { return c.control().userTurnedOff(); }));
  // Used up by the pass, which allowed the router it found.
  EXPECT_FALSE(read([](auto& c) { return c.setup().allowsNextRouter(); }));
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
  EXPECT_FALSE(read([](auto& c) { return c.control().watching(); }));
  EXPECT_FALSE(read([](auto& c) { return c.control().userTurnedOff(); })) << "used up by the pass";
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
    bool remembered;  // the router is a remembered place, which the pass serves
    std::function<void(RemoteAccessController&)> change;
    bool devices;
    bool storeProblem;
    bool allowed;
  };
  const std::vector<Row> rows = {
      {"all in place", true, {}, true, false, true},
      {"feature off", true, [](auto& c) { c.setEnabled(false); }, true, false, false},
      {"store problem", true, {}, true, true, false},
      {"asleep", true, [](auto& c) { c.willSleep(); }, true, false, false},
      {"no place served", false, {}, true, false, false},
      {"no phone", true, {}, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mapping->release();
    clock->settle();
    settings->remove(RememberedPlaces::kPlacesKey);
    if (row.remembered) remember(kRouter, "Home");
    // The routers have not answered the look-up yet: the pass holds the place it serves.
    mapping->holds = {RemoteTestMapping::Wait::lookUp};
    switchedOnWithPhone();
    ASSERT_EQ(read([](auto& c) { return c.placeDesk().serving().has_value(); }), row.remembered);
    onMain([&] {
      if (row.change) row.change(*controller);
      std::vector<PairedDevice> devices;
      if (row.devices) devices.push_back(phone("a", 1));
      controller->pairingChanged(devices, row.storeProblem);
    });
    ASSERT_FALSE(server->punchOpen.empty());
    EXPECT_EQ(server->punchOpen.back(), row.allowed);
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
  reportPath(wiredPath());
  passes(RemoteAccessController::kPathSettles);
  EXPECT_EQ(onMain([&] { return controller->status(); }), Status{Status::Working{}});
  passes(RemoteAccessController::kRefreshEvery);
  EXPECT_EQ(mapping->closes, 0) << "nothing closes before the pairing is known";
  EXPECT_EQ(mapping->discoveries, 0) << "no router is looked for before the pairing is known";
  EXPECT_EQ(onMain([&] { return controller->status(); }), Status{Status::Working{}});
}

TEST_F(RemoteAccessControllerTest, OpeningThePanelLeavesAnOtherRouterAlone) {
  switchedOnWithPhone();
  ASSERT_EQ(onMain([&] { return controller->status(); }), Status{Status::OtherRouter{}});
  const auto sent = server->statuses.size();
  onMain([&] { controller->menuOpened(); });
  EXPECT_EQ(server->statuses.size(), sent);
}

TEST_F(RemoteAccessControllerTest, APhoneOnTheRoutersNetworkStartsSettingUpAgain) {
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
    route = homeRoute();
    failingAtHome(4);
    // The next pass ends without counting as a failure or a success.
    mapping->lookup = PortMapper::Lookup{PortMapper::Lookup::Kind::tooDeep, {}};
    route = row.route;
    const auto sent = server->statuses.size();
    onMain([&] { controller->phoneConnectedLocally(row.address); });
    EXPECT_EQ(server->statuses.size() > sent, row.refreshes) << row.address;
    EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), row.refreshes ? 0 : 4)
        << row.address;
    // The router's network is the one of the router found: it is kept.
    EXPECT_EQ(read([](auto& c) { return c.setup().router(); }), std::optional<std::string>(kRouter))
        << row.address;
  }
  // On another route the router found before is dropped: the pass looks for the router again.
  route = PrimaryRoute{"192.168.1.254", "eth0", "192.168.1.7"};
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
  // The router is a remembered place not yet named, so it is offered; it is not online yet, so
  // the passes fail while they serve it.
  remember(kRouter);
  mapping->lookup = PortMapper::Lookup{PortMapper::Lookup::Kind::notOnline, {}};
  switchedOnWithPhone();
  passes(RemoteAccessController::kRetries[0]);
  ASSERT_TRUE(read([](auto& c) { return c.placeDesk().serving().has_value(); }));
  ASSERT_EQ(read([](auto& c) { return c.placeDesk().offer(); }),
            std::optional<std::string>(kRouter));
  ASSERT_EQ(read([](auto& c) { return c.control().failures(); }), 2);
  EXPECT_TRUE(server->punchOpen.back());
  // After waking the router has not answered yet.
  mapping->holds = {RemoteTestMapping::Wait::discover};

  onMain([&] { controller->willSleep(); });
  EXPECT_TRUE(onMain([&] { return controller->asleep(); }));
  EXPECT_THAT(remoteLog(log), Contains("going to sleep: not reachable from outside until awake"));

  const auto published = server->places.size();
  const int discoveries = mapping->discoveries;
  onMain([&] { controller->didWake(); });
  EXPECT_EQ(mapping->discoveries, discoveries + 1) << "no pass looking for the router after waking";
  EXPECT_FALSE(onMain([&] { return controller->asleep(); }));
  EXPECT_EQ(read([](auto& c) { return c.setup().router(); }), std::nullopt);
  EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), 0);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::nullopt);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), "");
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().offer(); }), std::nullopt);
  EXPECT_FALSE(server->punchOpen.back()) << "the old place is no longer served";
  ASSERT_EQ(server->places.size(), published + 1);
  EXPECT_EQ(server->places.back().first.here, "");
  EXPECT_THAT(remoteLog(log), Contains("woke up: setting up again"));
}

// --- the server's callbacks ---

TEST_F(RemoteAccessControllerTest, APunchOfferWhileOffIsDeclinedAtOnce) {
  std::optional<PunchAnswer> answered;
  onMain([&] {
    server->remoteAccess().phoneOfferedPunch(
        PunchOffer{77, {{"198.51.100.7", 4000}}, MappingKind::stable}, Bytes(32, 1),
        [&](PunchAnswer a) { answered = a; });
  });
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(*answered, (PunchAnswer{77, {}, MappingKind::unknown}));
  EXPECT_THAT(remoteLog(log), Contains(testing::HasSubstr("outside access off")));
}

// The server holds remote access weakly, so a controller that is gone hears nothing more (the
// server answers a punch offer itself then) and closes no router entry on the way out.
TEST_F(RemoteAccessControllerTest, TheServerHoldsTheControllerOnlyWeakly) {
  ASSERT_NE(server->listener.lock(), nullptr) << "the controller listens to the server";
  onMain([&] { controller.reset(); });
  EXPECT_EQ(server->listener.lock(), nullptr);
  EXPECT_EQ(mapping->closes, 0);
}

TEST_F(RemoteAccessControllerTest, AnOutsideCheckNamesTheStoredPlaceIfStillThere) {
  switchedOnWithPhone();
  onMain([&] {
    controller->placeAnswer(client::RegisterPlace{RememberedPlaces::routerKey(kRouter), "Home"},
                            "192.168.1.40");
  });
  const auto places = onMain([&] { return controller->places(); });
  ASSERT_EQ(places.size(), 1u);
  clock->advance(std::chrono::seconds(5));
  onMain([&] {
    server->remoteAccess().phoneCheckedOutside(OutsideProbe::noAnswer, places[0].id, 812);
  });
  auto check = onMain([&] { return controller->phoneCheck(); });
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->probe, OutsideProbe::noAnswer);
  EXPECT_EQ(check->place, "Home");
  EXPECT_EQ(check->at, onMain([&] { return clock->now(); }));
  EXPECT_THAT(remoteLog(log), Contains("phone test from outside: noAnswer (812 ms)"));

  onMain([&] { controller->forgetPlace(places[0].id); });
  onMain(
      [&] { server->remoteAccess().phoneCheckedOutside(OutsideProbe::reached, places[0].id, 20); });
  check = onMain([&] { return controller->phoneCheck(); });
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->place, "");
}

TEST_F(RemoteAccessControllerTest, TheRecoveredListenerSetsUpAgainOnlyWhileOn) {
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  auto sent = server->statuses.size();
  onMain([&] { server->remoteAccess().remoteListenerRecovered(); });
  EXPECT_EQ(server->statuses.size(), sent);

  failingAtHome(3);
  // The next pass ends without counting as a failure or a success.
  mapping->lookup = PortMapper::Lookup{PortMapper::Lookup::Kind::tooDeep, {}};
  sent = server->statuses.size();
  onMain([&] { server->remoteAccess().remoteListenerRecovered(); });
  EXPECT_GT(server->statuses.size(), sent);
  EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), 0);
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
