// The remote-access controller's set-up pass over fakes of the route, the router discovery, the
// gateway's hardware address, the look-up and the mapping, in virtual time.

#include <gmock/gmock.h>

#include <chrono>
#include <functional>

#include "remote/remote_access_fixture.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using Status = RemoteAccessController::Status;
using Why = PathFinder::Why;
using Wait = RemoteTestMapping::Wait;
using LookupKind = PortMapper::Lookup::Kind;

constexpr const char* kGatewayKey = "gw:00112233aabbccdd";
constexpr const char* kHomeRouter = "uuid:router-home";  // the router the fakes answer as

Status problem(std::string text, OutsideState state, std::uint16_t code = 0) {
  return Status{Status::Problem{std::move(text), state, code}};
}
Status finder(std::string place, Why why, std::uint16_t code = 0) {
  return Status{Status::PathFinder{std::move(place), why, code}};
}
Status active(std::string place, int routers = 1) {
  return Status{Status::Active{{"203.0.113.9", 47001}, std::move(place), routers}};
}

class RemoteAccessPassTest : public RemoteAccessFixture {
 public:
  // The rows of the tables below change the world through these.
  using RemoteAccessFixture::clock;
  using RemoteAccessFixture::gateway;
  using RemoteAccessFixture::mapping;
  using RemoteAccessFixture::passes;
  using RemoteAccessFixture::read;
  using RemoteAccessFixture::remember;
  using RemoteAccessFixture::reportPath;
  using RemoteAccessFixture::route;

  enum class Pairing { unknown, phone, none };

  // The feature on, the world as `arrange` leaves it, then the first pass: after the pairing
  // report, or before any (a network report starts it). `allowed`: the feature is switched on
  // as a phone that paired from outside does, which allows the next router found.
  void firstPass(const std::function<void()>& arrange = {}, Pairing pairing = Pairing::phone,
                 bool allowed = false) {
    settings->set(RemoteAccessController::kEnabledKey, !allowed);
    if (arrange) arrange();
    onMain([&] { controller.reset(); });
    make();
    if (allowed) {
      if (pairing != Pairing::unknown) pairingReport(pairing);
      ASSERT_TRUE(onMain([&] { return controller->pairedFromOutside(); }));
      if (pairing != Pairing::unknown) return;
    }
    if (pairing == Pairing::unknown) {
      reportPath(wiredPath());
      passes(2s);  // a network report runs its pass once the network settles
    } else {
      pairingReport(pairing);
    }
  }
  void pairingReport(Pairing pairing) {
    onMain([&] {
      std::vector<PairedDevice> devices;
      if (pairing == Pairing::phone) devices.push_back(phone("a", 1));
      controller->pairingChanged(devices, false);
    });
  }
  void homeIsRemembered() { remember(kRouter, "Home"); }
  void again() {
    onMain([&] { controller->refresh(); });
  }
  Status status() {
    return onMain([&] { return controller->status(); });
  }
  // A fresh controller in the row's world, and its first pass.
  void runRow(const struct RemotePassRow& row);
  bool retryPending() {
    return read([](auto& c) { return c.control().retryPending(); });
  }
  std::vector<std::string> remoteLog() const { return log.messages(LogCategory::remote); }
};

// --- every status a pass sets ---

struct RemotePassRow {
  const char* name;
  std::function<void(RemoteAccessPassTest&)> arrange;
  Status status;
  bool retried;
  bool enabled = true;
  int pairing = 1;  // RemoteAccessPassTest::Pairing
};

void RemoteAccessPassTest::runRow(const RemotePassRow& row) {
  mapping->release();
  clock->settle();
  *mapping = RemoteTestMapping(mainQueue, clock, journal);
  route = homeRoute();
  gateway = {};
  settings->remove(RememberedPlaces::kPlacesKey);
  settings->set(RemoteAccessController::kEnabledKey, row.enabled);
  if (row.arrange) row.arrange(*this);
  onMain([&] { controller.reset(); });
  make();
  switch (row.pairing) {
    case 0: reportPath(wiredPath()); break;
    case 1: onMain([&] { controller->pairingChanged({phone("a", 1)}, false); }); break;
    default: onMain([&] { controller->pairingChanged({}, false); }); break;
  }
  passes(2s);
}

std::vector<RemotePassRow> remotePassRows() {
  const auto home = [](RemoteAccessPassTest& test) { test.homeIsRemembered(); };
  const auto homeAnd = [home](std::function<void(RemoteAccessPassTest&)> more) {
    return [home, more](RemoteAccessPassTest& test) {
      home(test);
      more(test);
    };
  };
  const auto lookUpGives = [homeAnd](PortMapper::Result<PortMapper::Lookup> lookup) {
    return homeAnd([lookup](RemoteAccessPassTest& test) { test.mapping->lookup = lookup; });
  };
  const auto openGives = [homeAnd](PortMapper::Result<PortMapper::Port> opened) {
    return homeAnd([opened](RemoteAccessPassTest& test) { test.mapping->opened = opened; });
  };
  const std::vector<RemotePassRow> rows = {
      {"feature off", {}, Status{Status::Off{}}, false, false},
      {"pairing not yet reported", {}, Status{Status::Working{}}, false, true, 0},
      {"no paired phone", {}, Status{Status::NeedsDevice{}}, false, true, 2},
      {"no primary route", [](RemoteAccessPassTest& test) { test.route.reset(); },
       problem("네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork), true},
      {"the router still being looked for",
       [](RemoteAccessPassTest& test) { test.mapping->holds = {Wait::discover}; },
       Status{Status::Working{}}, false},
      {"local network refused once",
       [](RemoteAccessPassTest& test) {
         test.mapping->discovery = {UPnPClient::Discovery::Result::blocked, {}, {}};
       },
       Status{Status::Working{}}, true},
      {"neither UPnP nor a gateway address",
       [](RemoteAccessPassTest& test) { test.mapping->discovery = {}; },
       problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::settingUp), true},
      {"router not remembered", {}, Status{Status::OtherRouter{}}, false},
      {"remembered by its gateway, no UPnP",
       [](RemoteAccessPassTest& test) {
         test.mapping->discovery = {};
         test.gateway = {kGatewayKey, GatewayIdentity::Source::table};
         test.remember(kGatewayKey, "Home", kGatewayKey);
       },
       finder("Home", Why::noUPnP), true},
      {"private address, no router in front",
       lookUpGives(PortMapper::Lookup{LookupKind::twoRouters, {}}), finder("Home", Why::twoRouters),
       true},
      {"more than three routers", lookUpGives(PortMapper::Lookup{LookupKind::tooDeep, {}}),
       finder("Home", Why::tooDeep), false},
      {"provider-shared address", lookUpGives(PortMapper::Lookup{LookupKind::carrierNAT, {}}),
       finder("Home", Why::carrierNAT), false},
      {"router not yet online", lookUpGives(PortMapper::Lookup{LookupKind::notOnline, {}}),
       problem("공유기가 아직 인터넷에 연결되어 있지 않습니다.", OutsideState::noNetwork), true},
      {"no port mapped", openGives(PortMapper::Port{}),
       problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy), true},
      {"port mapped", home, active("Home"), false},
      {"port mapped through two routers",
       lookUpGives(RemoteTestMapping::wayIn({kHomeRouter, "uuid:router-front"})), active("Home", 2),
       false},
      {"router in front unreachable", lookUpGives(FrontRouterError::unreachable()),
       problem("인터넷 선이 들어오는 공유기와 통신하지 못했습니다. 다시 시도합니다.",
               OutsideState::routerBusy),
       true},
      {"router in front refuses", openGives(FrontRouterError::action(728)),
       finder("Home", Why::refused, 728), false},
      {"router in front fails with another code", openGives(FrontRouterError::action(718)),
       problem("인터넷 선이 들어오는 공유기가 요청을 거절했습니다. (코드 718) 다시 시도합니다.",
               OutsideState::routerBusy, 718),
       true},
      {"own router 501", openGives(UPnPError::action(501)),
       problem("공유기가 요청을 거절했습니다. (코드 501) 다시 시도합니다.",
               OutsideState::routerBusy, 501),
       true},
      {"own router 606", lookUpGives(UPnPError::action(606)), finder("Home", Why::refused, 606),
       false},
      {"own router beyond 16 bits", openGives(UPnPError::action(70000)),
       problem("공유기가 요청을 거절했습니다. (코드 70000) 다시 시도합니다.",
               OutsideState::routerBusy, 65535),
       true},
      {"own router answers nonsense", lookUpGives(UPnPError::badAnswer()),
       problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy), true},
      {"own router unreachable", openGives(UPnPError::unreachable()),
       problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy), true},
  };
  return rows;
}

TEST_F(RemoteAccessPassTest, EveryOutcomeOfAPassEndsInItsStatusAndItsRetry) {
  for (const auto& row : remotePassRows()) {
    SCOPED_TRACE(row.name);
    runRow(row);
    EXPECT_EQ(status(), row.status) << status().logText();
    EXPECT_EQ(retryPending(), row.retried);
    EXPECT_EQ(server->statuses.back(), onMain([&] { return controller->outsideStatus(); }))
        << "the phone was not told the last status";
  }
}

TEST_F(RemoteAccessPassTest, EveryProblemTextHasItsEnglishLine) {
  texts = Texts::load(ORVA_RESOURCES_DIR, "en");
  int problems = 0;
  for (const auto& row : remotePassRows()) {
    if (!std::holds_alternative<Status::Problem>(row.status.value)) continue;
    SCOPED_TRACE(row.name);
    ++problems;
    runRow(row);
    const Status now = status();
    const auto* shown = std::get_if<Status::Problem>(&now.value);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(std::ranges::all_of(shown->text, [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << shown->text;
  }
  EXPECT_GT(problems, 5);
}

TEST_F(RemoteAccessPassTest, ACodedProblemIsLookedUpWithItsPlaceholderAndShowsTheCodeAsSent) {
  texts = Texts::parse(
      "공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.\tThe router refused (code "
      "%lld). Trying again.\n"
      "공유기 포트를 열지 못했습니다. 다시 시도합니다.\tNo router port could be opened.\n");
  mapping->opened = UPnPError::action(70000);
  firstPass([&] { homeIsRemembered(); });
  EXPECT_EQ(status(), problem("The router refused (code 70000). Trying again.",
                              OutsideState::routerBusy, 65535));
  mapping->opened = PortMapper::Port{};
  again();
  EXPECT_EQ(status(), problem("No router port could be opened.", OutsideState::routerBusy));
}

TEST_F(RemoteAccessPassTest, Error501IsRetriedAfterFiveSecondsAnd606IsNot) {
  mapping->opened = UPnPError::action(501);
  firstPass([&] { homeIsRemembered(); });
  EXPECT_THAT(remoteLog(), Contains("router error 501"));
  const auto opens = count("open");
  passes(4999ms);
  EXPECT_EQ(count("open"), opens);
  passes(1ms);
  EXPECT_EQ(count("open"), opens + 1) << "the retry did not come after 5 s";

  mapping->opened = UPnPError::action(606);
  passes(15s);
  EXPECT_EQ(status(), finder("Home", Why::refused, 606));
  EXPECT_FALSE(retryPending());
  const auto served = read([](auto& c) { return c.placeDesk().serving(); });
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), *served)
      << "the path finder serves the place";
  EXPECT_TRUE(read([](auto& c) { return c.control().reachableAt().has_value(); }));
  EXPECT_TRUE(server->punchOpen.back()) << "the place's rooms open";
}

TEST_F(RemoteAccessPassTest, ANonsenseAnswerDropsTheRouterSoTheNextPassLooksAgain) {
  mapping->lookup = UPnPError::badAnswer();
  firstPass([&] { homeIsRemembered(); });
  EXPECT_EQ(read([](auto& c) { return c.setup().router(); }), std::nullopt);
  const int discoveries = mapping->discoveries;
  mapping->lookup = RemoteTestMapping::wayIn();
  passes(5s);
  EXPECT_EQ(mapping->discoveries, discoveries + 1);
  EXPECT_EQ(status(), active("Home"));
}

TEST_F(RemoteAccessPassTest, ARouterNotYetOnlineIsKeptAndAskedAgainWithoutASearch) {
  mapping->lookup = PortMapper::Lookup{LookupKind::notOnline, {}};
  firstPass([&] { homeIsRemembered(); });
  EXPECT_EQ(status(),
            problem("공유기가 아직 인터넷에 연결되어 있지 않습니다.", OutsideState::noNetwork));
  EXPECT_NE(read([](auto& c) { return c.setup().router(); }), std::nullopt);
  const int discoveries = mapping->discoveries;
  const auto lookUps = count("look up");
  passes(5s);
  EXPECT_EQ(count("look up"), lookUps + 1) << "the retry did not ask the router again";
  mapping->lookup = RemoteTestMapping::wayIn();
  passes(15s);
  EXPECT_EQ(status(), active("Home"));
  EXPECT_EQ(mapping->discoveries, discoveries) << "the router was searched for again";
}

// --- local network refused ---

TEST_F(RemoteAccessPassTest, ARefusedLocalNetworkIsRetriedOnceThenShown) {
  mapping->discovery = {UPnPClient::Discovery::Result::blocked, {}, {}};
  firstPass();
  EXPECT_EQ(status(), Status{Status::Working{}});
  EXPECT_TRUE(read([](auto& c) { return c.setup().blockedOnce(); }));
  const int discoveries = mapping->discoveries;
  passes(4999ms);
  EXPECT_EQ(mapping->discoveries, discoveries);
  passes(1ms);
  EXPECT_EQ(mapping->discoveries, discoveries + 1);
  EXPECT_EQ(status(), Status{Status::NeedsLocalNetwork{}});
  EXPECT_EQ(server->statuses.back().state, OutsideState::needsLocalNetwork);

  EXPECT_FALSE(retryPending()) << "only the user's next look at the panel tries again";

  // Any discovery that is not refused clears it.
  mapping->discovery = RemoteTestMapping::found();
  onMain([&] { controller->menuOpened(); });
  EXPECT_FALSE(read([](auto& c) { return c.setup().blockedOnce(); }));
  EXPECT_EQ(status(), Status{Status::OtherRouter{}});
}

// --- the allowance the user gave by switching on ---

TEST_F(RemoteAccessPassTest, TheAllowanceSurvivesOnlyAnUnknownPairingAndARefusedNetwork) {
  struct Row {
    const char* name;
    std::function<void(RemoteAccessPassTest&)> arrange;
    Pairing pairing;
    bool kept;
  };
  const std::vector<Row> rows = {
      {"pairing not yet reported", {}, Pairing::unknown, true},
      {"local network refused",
       [](RemoteAccessPassTest& test) {
         test.mapping->discovery = {UPnPClient::Discovery::Result::blocked, {}, {}};
       },
       Pairing::phone, true},
      {"no paired phone", {}, Pairing::none, false},
      {"no primary route", [](RemoteAccessPassTest& test) { test.route.reset(); }, Pairing::phone,
       false},
      {"no router found", [](RemoteAccessPassTest& test) { test.mapping->discovery = {}; },
       Pairing::phone, false},
      {"router allowed", {}, Pairing::phone, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mapping->release();
    clock->settle();
    *mapping = RemoteTestMapping(mainQueue, clock, journal);
    route = homeRoute();
    if (row.arrange) row.arrange(*this);
    firstPass({}, row.pairing, true);
    EXPECT_EQ(read([](auto& c) { return c.setup().allowsNextRouter(); }), row.kept);
  }
  // The router found after the allowance is remembered.
  EXPECT_THAT(onMain([&] { return controller->places(); }),
              Contains(testing::Field(&StoredPlace::udn, kRouter)));
}

TEST_F(RemoteAccessPassTest, TheAllowanceKeptOverARefusedNetworkAllowsTheRouterFoundLater) {
  mapping->discovery = {UPnPClient::Discovery::Result::blocked, {}, {}};
  firstPass({}, Pairing::phone, true);
  mapping->discovery = RemoteTestMapping::found();
  passes(5s);
  const auto places = onMain([&] { return controller->places(); });
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].udn, kRouter);
  EXPECT_EQ(status(), active(""));
}

TEST_F(RemoteAccessPassTest, TheAllowanceKeptBeforeThePairingIsKnownAllowsTheRouterAfterIt) {
  firstPass({}, Pairing::unknown, true);
  EXPECT_EQ(status(), Status{Status::Working{}});
  onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  EXPECT_EQ(status(), active(""));
  EXPECT_EQ(onMain([&] { return controller->places(); }).size(), 1u);
}

TEST_F(RemoteAccessPassTest, AnAllowanceGivenWhileTheSearchIsRefusedIsNotLost) {
  mapping->discovery = {UPnPClient::Discovery::Result::blocked, {}, {}};
  mapping->holds = {Wait::discover};
  firstPass();
  ASSERT_EQ(mapping->heldWaits(), 1u);
  // Off and on again while the search waits: the user's allowance is for the next router.
  onMain([&] { controller->setEnabled(false); });
  EXPECT_TRUE(onMain([&] { return controller->pairedFromOutside(); }));
  mapping->holds.clear();
  mapping->release();
  clock->settle();
  EXPECT_TRUE(read([](auto& c) { return c.setup().allowsNextRouter(); }));
  mapping->discovery = RemoteTestMapping::found();
  onMain([&] { controller->menuOpened(); });
  EXPECT_EQ(status(), active(""));
}

// --- no UPnP ---

TEST_F(RemoteAccessPassTest, WithNeitherRouterNorGatewayTheStateTurnsNoUPnPFromTheThirdFailure) {
  // Served at home first; then the router is gone on a new way to the same network.
  firstPass([&] { homeIsRemembered(); });
  ASSERT_TRUE(read([](auto& c) { return c.placeDesk().serving().has_value(); }));
  mapping->discovery = {};
  route = PrimaryRoute{"192.168.1.254", "eth0", "192.168.1.7"};
  onMain([&] { controller->phoneConnectedLocally("192.168.1.40"); });
  // Each failed pass plans the next; the third in a row and those after say there is no UPnP.
  const std::vector<OutsideState> states = {OutsideState::settingUp, OutsideState::settingUp,
                                            OutsideState::noUPnP,    OutsideState::noUPnP,
                                            OutsideState::noUPnP,    OutsideState::noUPnP};
  for (std::size_t failures = 0; failures < states.size(); ++failures) {
    ASSERT_EQ(read([](auto& c) { return c.control().failures(); }), static_cast<int>(failures) + 1);
    EXPECT_EQ(status(), problem("공유기를 찾지 못했습니다. 다시 시도합니다.", states[failures]))
        << failures;
    EXPECT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::nullopt) << failures;
    if (failures + 1 < states.size()) passes(RemoteAccessController::kRetries[failures]);
  }
}

TEST_F(RemoteAccessPassTest, TheGatewayIsReadOffTheMainQueueAndLoggedWhenItChanges) {
  mapping->discovery = {};
  gateway = {kGatewayKey, GatewayIdentity::Source::table};
  firstPass([&] { remember(kGatewayKey, "Home", kGatewayKey); });
  EXPECT_EQ(status(), finder("Home", Why::noUPnP));
  again();
  gateway = {kGatewayKey, GatewayIdentity::Source::tool};
  again();
  gateway = {};
  again();
  const auto logged = log.messages(LogCategory::remote);
  std::vector<std::string> identities;
  std::ranges::copy_if(logged, std::back_inserter(identities), [](const std::string& line) {
    return line.starts_with("gateway identity: ");
  });
  EXPECT_THAT(identities,
              ElementsAre("gateway identity: found (ARP table)", "gateway identity: none"));
  EXPECT_EQ(gatewayReads.load(), 4);
  EXPECT_FALSE(gatewayReadOnMain.load()) << "the main queue waited for the gateway";
}

// --- the offer to the phone ---

TEST_F(RemoteAccessPassTest, TheRouterIsOfferedForNamingOnlyWhileItHasNoName) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> offer;
  };
  const std::vector<Row> rows = {
      {"no place", {}, kRouter},
      {"unnamed place", [this] { remember(kRouter); }, kRouter},
      {"named place", [this] { remember(kRouter, "Home"); }, std::nullopt},
      {"declined router",
       [this] { settings->set(RememberedPlaces::kIgnoredKey, nlohmann::json::array({kRouter})); },
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    settings->remove(RememberedPlaces::kPlacesKey);
    settings->remove(RememberedPlaces::kIgnoredKey);
    firstPass(row.arrange);
    EXPECT_EQ(read([](auto& c) { return c.placeDesk().offer(); }), row.offer);
    ASSERT_FALSE(server->places.empty());
    EXPECT_EQ(server->places.back().first.offer,
              row.offer ? RememberedPlaces::routerKey(*row.offer) : std::string());
  }
}

TEST_F(RemoteAccessPassTest, AnUnknownRouterIsRefusedAndCanBeAllowedFromThePanel) {
  firstPass();
  EXPECT_EQ(status(), Status{Status::OtherRouter{}});
  EXPECT_EQ(read([](auto& c) { return c.setup().refusedRouter(); }),
            std::optional<std::string>(kRouter));
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), "");
  EXPECT_EQ(server->stops.back(), std::make_pair(false, false)) << "closed without forgetting";
  onMain([&] { controller->allowThisRouter(); });
  EXPECT_EQ(status(), active(""));
}

// --- the world changes while the routers are asked ---

TEST_F(RemoteAccessPassTest, APlaceForgottenWhileMappingChangesNoStatus) {
  mapping->holds = {Wait::open};
  firstPass([&] { homeIsRemembered(); });
  ASSERT_EQ(mapping->heldWaits(), 1u);
  const Status before = status();
  const auto id = onMain([&] { return controller->places().at(0).id; });
  // The pass that follows the forgetting waits for its close.
  onMain([&] { controller->forgetPlace(id); });
  mapping->hold = true;
  const int closes = mapping->closes;
  mapping->release();
  clock->settle();
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(mapping->current.has_value()) << "the mapping stays until the next close";
  EXPECT_EQ(mapping->closes, closes + 1) << "only the next pass closes";
  EXPECT_THAT(remoteLog(), Not(Contains(HasSubstr("status: active"))));
}

TEST_F(RemoteAccessPassTest, ARouteChangedWhileMappingStillGivesActiveButNotHere) {
  mapping->holds = {Wait::open};
  firstPass([&] { homeIsRemembered(); });
  route = PrimaryRoute{"10.0.0.1", "wlan0", "10.0.0.7"};
  mapping->release();
  clock->settle();
  EXPECT_EQ(status(), active("Home"));
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), "");
  EXPECT_EQ(server->places.back().first.here, "");
}

// --- success ---

TEST_F(RemoteAccessPassTest, ASuccessRecordsThePortTheAddressAndTheRoutersAndEndsTheRetries) {
  mapping->opened = UPnPError::action(501);
  firstPass([&] { homeIsRemembered(); });
  ASSERT_TRUE(retryPending());
  mapping->opened.reset();
  mapping->lookup = RemoteTestMapping::wayIn({kRouter, "uuid:router-front"});
  passes(5s);
  EXPECT_EQ(status(), active("Home", 2));
  EXPECT_FALSE(retryPending());
  const auto place = onMain([&] { return controller->places().at(0); });
  EXPECT_EQ(place.address, "203.0.113.9");
  EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), 0);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().port(); }), 47001);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), place.id);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::optional(place.id));
  EXPECT_TRUE(read([](auto& c) { return c.control().reachableAt().has_value(); }));
  EXPECT_THAT(server->listens, Contains(false));
  EXPECT_THAT(remoteLog(), Contains("port open through 2 router(s) in a row"));
  EXPECT_THAT(remoteLog(), Not(Contains("public address changed at this place")));

  // Another address and another port at the same place.
  server->listenerPort = 47555;
  mapping->lookup = RemoteTestMapping::wayIn({kRouter}, "198.51.100.20");
  again();
  EXPECT_EQ(status(), (Status{Status::Active{{"198.51.100.20", 47555}, "Home", 1}}));
  EXPECT_EQ(onMain([&] { return controller->places().at(0).address; }), "198.51.100.20");
  EXPECT_THAT(remoteLog(), Contains("public address changed at this place"));
  EXPECT_THAT(remoteLog(), Contains("internet port changed"));
  EXPECT_EQ(server->places.back().first.port, 47555);
}

TEST_F(RemoteAccessPassTest, TheMapperMayAskTheListenerForAFreshPort) {
  mapping->askNewPort = true;
  server->listenerPort = 47002;
  firstPass([&] { homeIsRemembered(); });
  EXPECT_THAT(server->listens, ElementsAre(true));
  EXPECT_EQ(status(), (Status{Status::Active{{"203.0.113.9", 47002}, "Home", 1}}));
}

TEST_F(RemoteAccessPassTest, TheListenerRefusingGivesNoPort) {
  server->listenerPort.reset();
  firstPass([&] { homeIsRemembered(); });
  EXPECT_EQ(status(),
            problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy));
}

TEST_F(RemoteAccessPassTest, TheDiscoveryLearnsAndUsesTheRoutersDescription) {
  firstPass([&] { homeIsRemembered(); });
  EXPECT_EQ(mapping->discoveries, 1);
  again();
  EXPECT_EQ(mapping->discoveries, 1) << "the router found on this route is kept";
  route = PrimaryRoute{"192.168.1.1", "eth1", "192.168.1.8"};
  again();
  EXPECT_EQ(mapping->discoveries, 2);
  EXPECT_THAT(mapping->knownAtDiscovery,
              ElementsAre(std::make_pair(std::string(kRouter),
                                         std::string("http://192.168.1.1:5000/desc.xml"))));
  EXPECT_GE(mapping->ageCleared, 2) << "a mapping's age does not carry over to another route";
}

// --- the mapping still serves ---

TEST_F(RemoteAccessPassTest, TroubleWhileTheMappingServesKeepsTheStatusAndRenews) {
  firstPass([&] { homeIsRemembered(); });
  ASSERT_EQ(status(), active("Home"));
  const auto renewingSent = [&] {
    return std::ranges::count_if(server->statuses,
                                 [](const OutsideStatus& status) { return status.renewing; });
  };
  struct Row {
    const char* name;
    PortMapper::Result<PortMapper::Port> opened;
  };
  const std::vector<Row> rows = {
      {"own router 501", UPnPError::action(501)},
      {"front unreachable", FrontRouterError::unreachable()},
      {"own router refuses", UPnPError::action(606)},
  };
  const int closes = mapping->closes;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mapping->opened = row.opened;
    again();
    EXPECT_EQ(status(), active("Home"));
    EXPECT_TRUE(retryPending());
    EXPECT_TRUE(read([](auto& c) { return c.control().renewing(); }));
  }
  EXPECT_EQ(mapping->closes, closes) << "nothing closes while the mapping serves";
  EXPECT_GT(renewingSent(), 0);
  EXPECT_EQ(std::ranges::count_if(server->statuses,
                                  [&](const OutsideStatus& status) {
                                    return status.renewing && status.state == OutsideState::ready;
                                  }),
            renewingSent());
  EXPECT_THAT(remoteLog(), Contains(HasSubstr("router trouble while the mapping holds")));
  EXPECT_THAT(remoteLog(), Contains(HasSubstr("router will not open the port while the mapping "
                                              "holds (router refused)")));

  // Mapped again: renewing ends and the phone hears it.
  mapping->opened.reset();
  again();
  EXPECT_FALSE(read([](auto& c) { return c.control().renewing(); }));
  EXPECT_FALSE(server->statuses.back().renewing);
}

TEST_F(RemoteAccessPassTest, RenewingIsToldOnceWhileTheTroubleLasts) {
  firstPass([&] { homeIsRemembered(); });
  const auto before = server->statuses.size();
  mapping->opened = UPnPError::action(501);
  again();
  again();
  std::vector<bool> renewing;
  for (auto index = before; index < server->statuses.size(); ++index) {
    if (renewing.empty() || renewing.back() != server->statuses[index].renewing) {
      renewing.push_back(server->statuses[index].renewing);
    }
  }
  EXPECT_THAT(renewing, ElementsAre(true));
}

struct RemoteReachableRow {
  const char* name;
  std::function<void(RemoteAccessPassTest&)> change;
  bool reachable;
};

TEST_F(RemoteAccessPassTest, TheMappingServesOnlyOnItsRouteBehindItsRouterWithinItsLease) {
  const auto mappedNow = [](RemoteAccessPassTest& test) {
    test.mapping->current = PortMapper::Mapped{RemoteTestMapping::wayIn().way->steps, 47001};
    test.mapping->mappedAt = test.clock->now();
  };
  const std::vector<RemoteReachableRow> rows = {
      {"just mapped", {}, true},
      {"1169 s later", [](auto& test) { test.clock->advance(1169s); }, true},
      {"1170 s later", [](auto& test) { test.clock->advance(1170s); }, false},
      // The lease runs on while the machine sleeps; uptime stands still.
      {"a night asleep", [](auto& test) { test.clock->sleep(8h); }, false},
      {"another route",
       [](auto& test) {
         test.route = PrimaryRoute{"10.0.0.1", "wlan0", "10.0.0.7"};
       },
       false},
      {"no route", [](auto& test) { test.route.reset(); }, false},
      {"another router",
       [mappedNow](auto& test) {
         // A new interface on the same way: the next pass finds another router there.
         test.mapping->discovery = RemoteTestMapping::found("uuid:router-new");
         auto withWifi = test.wiredPath();
         withWifi.interfaces.push_back({"wlan0", net::NetworkPath::InterfaceType::wifi});
         test.reportPath(withWifi);
         test.passes(2s);
         ASSERT_EQ(test.read([](auto& c) { return c.setup().router(); }),
                   std::optional<std::string>("uuid:router-new"));
         mappedNow(test);
       },
       false},
      {"router not yet found again",
       [](auto& test) {
         auto withWifi = test.wiredPath();
         withWifi.interfaces.push_back({"wlan0", net::NetworkPath::InterfaceType::wifi});
         test.reportPath(withWifi);
         ASSERT_EQ(test.read([](auto& c) { return c.setup().router(); }), std::nullopt);
       },
       true},
      {"no mapping", [](auto& test) { test.mapping->current.reset(); }, false},
      {"a mapping of no router", [](auto& test) { test.mapping->current->steps.clear(); }, false},
      {"age forgotten", [](auto& test) { test.mapping->mappedAt.reset(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The router found on the home route, where the mapping was made through it just now. It is
    // not online at the moment: the passes the timer runs keep the mapping as it is.
    route = homeRoute();
    *mapping = RemoteTestMapping(mainQueue, clock, journal);
    mapping->lookup = PortMapper::Lookup{LookupKind::notOnline, {}};
    settings->remove(RememberedPlaces::kPlacesKey);
    firstPass([&] { homeIsRemembered(); });
    ASSERT_EQ(read([](auto& c) { return c.setup().router(); }),
              std::optional<std::string>(kRouter));
    mappedNow(*this);
    if (row.change) row.change(*this);
    EXPECT_EQ(onMain([&] { return controller->stillReachable(); }), row.reachable);
  }
}

}  // namespace
}  // namespace orva::test
