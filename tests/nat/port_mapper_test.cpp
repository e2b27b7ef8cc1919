#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "nat/upnp_error.h"
#include "port_mapper_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::ListenerStandIn;
using test::PortMapperOnChain;
using test::RouterChainLab;
using test::ScriptedRouter;
using testing::ElementsAre;
using testing::IsEmpty;
using Kind = PortMapper::Lookup::Kind;

constexpr std::uint16_t kPort = 40001;
constexpr std::uint16_t kFreshPort = 40002;
const std::string kHostAddress = "10.61.1.2";

std::vector<std::string> targetsOf(const WayIn& way) {
  std::vector<std::string> targets;
  for (const auto& step : way.steps) targets.push_back(step.target);
  return targets;
}

std::vector<std::string> udnsOf(const std::vector<RouterStep>& steps) {
  std::vector<std::string> udns;
  for (const auto& step : steps) udns.push_back(step.router.gateway().udn);
  return udns;
}

std::vector<PermanentMappingRecords::Record> storedRecords(const Settings& settings) {
  // Read afresh: the mapper writes through a settings object of its own.
  return PermanentMappingRecords(std::make_shared<Settings>(settings.file())).all();
}

// A router that refuses every lease (725) and takes permanent entries.
std::optional<test::FakeGateway::Reply> takingPermanentEntriesOnly(const ScriptedRouter::Call& call,
                                                                   ScriptedRouter&) {
  const bool leased = call.action == "AddPortMapping" && call.argument("NewLeaseDuration") != "0";
  return leased ? std::optional(ScriptedRouter::fault(725)) : std::nullopt;
}

template <class T>
const T* failureIn(const auto& result) {
  return std::get_if<T>(&result);
}

// --- the way in ---

using PortMapperLookUp = PortMapperOnChain;

TEST_F(PortMapperLookUp, APublicAddressIsTheWayInWithoutATrace) {
  build(1);
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->kind, Kind::way);
  EXPECT_EQ(lookup->way->address, "198.20.0.2");
  EXPECT_THAT(targetsOf(*lookup->way), ElementsAre(kHostAddress));
  EXPECT_EQ(lab_->echoesSent(2), 0);
}

TEST_F(PortMapperLookUp, AnOuterAddressThatLeadsNowhereNamesWhy) {
  build(1);
  const std::vector<std::pair<std::string, Kind>> cases{{"100.64.0.1", Kind::carrierNAT},
                                                        {"0.0.0.0", Kind::notOnline},
                                                        {"224.0.0.9", Kind::notOnline},
                                                        {"", Kind::notOnline}};
  for (const auto& [address, kind] : cases) {
    router(1).setExternalAddress(address);
    const auto found = lookUp();
    const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
    ASSERT_NE(lookup, nullptr) << address;
    EXPECT_EQ(lookup->kind, kind) << address;
  }
}

TEST_F(PortMapperLookUp, ThreeRoutersInARowEachPointAtTheOneBehind) {
  build(3);
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->kind, Kind::way);
  EXPECT_THAT(udnsOf(lookup->way->steps),
              ElementsAre(test::scriptedUdn(1), test::scriptedUdn(2), test::scriptedUdn(3)));
  EXPECT_THAT(targetsOf(*lookup->way),
              ElementsAre(kHostAddress, lab_->wanAddress(1), lab_->wanAddress(2)));
  EXPECT_EQ(lookup->way->address, "198.20.0.2");
  EXPECT_THAT(log_.messages(LogCategory::remote), ElementsAre("router in front found: 2 in a row",
                                                              "router in front found: 3 in a row"));
}

TEST_F(PortMapperLookUp, AFourthPrivateAddressIsTooDeepWithoutAFourthTrace) {
  build(3);
  router(3).setExternalAddress("10.61.9.2");
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->kind, Kind::tooDeep);
  EXPECT_GT(lab_->echoesSent(3), 0);
  EXPECT_EQ(lab_->echoesSent(4), 0);
}

TEST_F(PortMapperLookUp, ARouterInFrontThatIsAlreadyInTheChainIsNoWayIn) {
  build(2);
  // The second router answers as the first would: one router seen twice.
  scripted_[1] = nullptr;
  scripted_[1] = std::make_unique<ScriptedRouter>(lab_->router(2), RouterChainLab::lanAddress(2),
                                                  test::scriptedUdn(1), lab_->wanAddress(2));
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->kind, Kind::twoRouters);
  EXPECT_EQ(routersFoundInFront(), 0);
}

TEST_F(PortMapperLookUp, TheRouterInFrontIsRememberedWhileTheAddressBehindItHolds) {
  build(2);
  ASSERT_TRUE(std::holds_alternative<PortMapper::Lookup>(lookUp()));
  const auto traced = lab_->echoesSent(2);
  ASSERT_EQ(routersFoundInFront(), 1);

  ASSERT_TRUE(std::holds_alternative<PortMapper::Lookup>(lookUp()));
  EXPECT_EQ(lab_->echoesSent(2), traced) << "no trace";
  EXPECT_EQ(routersFoundInFront(), 1) << "nothing newly found";

  // The inner router's address changed: what stood in front of it is searched again.
  router(1).setExternalAddress("10.61.2.77");
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->kind, Kind::way);
  EXPECT_THAT(targetsOf(*lookup->way), ElementsAre(kHostAddress, "10.61.2.77"));
  EXPECT_GT(lab_->echoesSent(2), traced);
  EXPECT_EQ(routersFoundInFront(), 2);
}

TEST_F(PortMapperLookUp, FailuresOfTheRouterInFrontAreTheirOwn) {
  build(2);
  router(2).setScript([](const ScriptedRouter::Call& call, ScriptedRouter&) {
    return call.action == "GetExternalIPAddress" ? std::optional(ScriptedRouter::fault(501))
                                                 : std::nullopt;
  });
  auto found = lookUp();
  ASSERT_NE(failureIn<FrontRouterError>(found), nullptr);
  EXPECT_EQ(*failureIn<FrontRouterError>(found), FrontRouterError::action(501));

  // Silence empties the cache of routers in front: the next look-up traces again.
  router(2).goSilent();
  found = lookUp();
  ASSERT_NE(failureIn<FrontRouterError>(found), nullptr);
  EXPECT_EQ(*failureIn<FrontRouterError>(found), FrontRouterError::unreachable());
  const auto traced = lab_->echoesSent(2);
  scripted_[1] = nullptr;
  scripted_[1] = std::make_unique<ScriptedRouter>(lab_->router(2), RouterChainLab::lanAddress(2),
                                                  test::scriptedUdn(2), lab_->wanAddress(2));
  found = lookUp();
  ASSERT_TRUE(std::holds_alternative<PortMapper::Lookup>(found));
  EXPECT_GT(lab_->echoesSent(2), traced);
}

TEST_F(PortMapperLookUp, TheComputersOwnRouterFailsAsItself) {
  build(1);
  router(1).setScript([](const ScriptedRouter::Call&, ScriptedRouter&) {
    return std::optional(ScriptedRouter::fault(501));
  });
  const auto found = lookUp();
  ASSERT_NE(failureIn<UPnPError>(found), nullptr);
  EXPECT_EQ(*failureIn<UPnPError>(found), UPnPError::action(501));
}

// miniupnpd refuses to map onto a private WAN address, so it can only be the outermost router.
TEST_F(PortMapperLookUp, ARealGatewayInFrontCarriesTheMappingToTheRouterBehind) {
  build(2, true);
  const auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  ASSERT_EQ(lookup->kind, Kind::way);
  EXPECT_THAT(udnsOf(lookup->way->steps), ElementsAre(test::scriptedUdn(1), test::MiniUPnPd::kUdn));
  EXPECT_EQ(lookup->way->address, "198.20.0.2");

  ListenerStandIn listener(kPort, {});
  const auto opened = open(*lookup->way, listener);
  ASSERT_EQ(std::get<PortMapper::Port>(opened), kPort);
  EXPECT_EQ(router(1).entries().at(kPort).client, kHostAddress);
  const auto& front = lookup->way->steps[1].router;
  const auto entryInFront = [&] {
    return lab_->host()
        .inside([&]() -> std::variant<UPnPClient::MappingEntry, UPnPError> {
          try {
            return front.mapping(kPort);
          } catch (const UPnPError& error) {
            return error;
          }
        })
        .value();
  };
  EXPECT_EQ(std::get<UPnPClient::MappingEntry>(entryInFront()),
            (UPnPClient::MappingEntry{lab_->wanAddress(1), kName, kPort}));

  close();
  EXPECT_THAT(router(1).entries(), IsEmpty());
  EXPECT_EQ(std::get<UPnPError>(entryInFront()), UPnPError::action(714))
      << "miniupnpd's entry is deleted";
}

// miniupnpd answers an empty external address while its internet side has none.
TEST_F(PortMapperLookUp, ARealGatewayInFrontWithoutAnAddressYetIsNotOnlineAndStaysKnown) {
  build(2, true);
  ASSERT_TRUE(lab_->router(2).ip({"address", "flush", "dev", "wan0"}));
  auto found = lookUp();
  const auto* lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->kind, Kind::notOnline);
  ASSERT_EQ(routersFoundInFront(), 1);
  const auto traced = lab_->echoesSent(2);

  ASSERT_TRUE(lab_->router(2).ip({"address", "add", "198.20.0.2/24", "dev", "wan0"}));
  found = lookUp();
  lookup = std::get_if<PortMapper::Lookup>(&found);
  ASSERT_NE(lookup, nullptr);
  EXPECT_EQ(lookup->kind, Kind::way);
  EXPECT_EQ(lab_->echoesSent(2), traced) << "the router in front was searched again";
  EXPECT_EQ(routersFoundInFront(), 1);
}

// --- opening ---

using PortMapperOpen = PortMapperOnChain;

TEST_F(PortMapperOpen, AnEntryCountsAsOwnByTheDescriptionOrByClientAndPort) {
  struct Case {
    const char* name;
    ScriptedRouter::Entry entry;
    bool own;
  };
  const std::string cut = std::string(kName).substr(0, 9);
  const std::vector<Case> cases{
      {"cut to 9 characters, same client and port", {kHostAddress, cut, kPort, "1200"}, true},
      {"cut to 9 characters, another client", {"10.61.1.9", cut, kPort, "1200"}, false},
      {"cut to 9 characters, another port", {kHostAddress, cut, 5000, "1200"}, false},
      {"cut to 3 characters", {kHostAddress, "Vas", kPort, "1200"}, false},
      {"no description, same client and port", {kHostAddress, "", kPort, "1200"}, true},
      {"no description, another client", {"10.61.1.9", "", kPort, "1200"}, false},
      {"the exact name, another client and port", {"10.61.1.9", kName, 5000, "1200"}, true},
  };
  build(1);
  const auto way = wayThroughAll();
  for (const auto& c : cases) {
    router(1).clear();
    router(1).put(kPort, c.entry);
    ListenerStandIn listener(kPort, {kFreshPort});
    const auto opened = open(way, listener);
    ASSERT_TRUE(std::holds_alternative<PortMapper::Port>(opened)) << c.name;
    // An own entry is taken over on its port; anybody else's makes the port move and stays.
    EXPECT_EQ(std::get<PortMapper::Port>(opened), c.own ? kPort : kFreshPort) << c.name;
    if (!c.own) {
      EXPECT_EQ(router(1).entries().at(kPort), c.entry) << c.name;
    }
    close();
  }
}

// Routers may read the arguments by their place rather than their name, so the order is fixed.
TEST_F(PortMapperOpen, PostsEachActionsArgumentsInTheirFixedOrder) {
  const std::vector<std::string> key{"NewRemoteHost", "NewExternalPort", "NewProtocol"};
  const std::map<std::string, std::vector<std::string>> expected{
      {"GetExternalIPAddress", {}},
      {"GetSpecificPortMappingEntry", key},
      {"AddPortMapping",
       {"NewRemoteHost", "NewExternalPort", "NewProtocol", "NewInternalPort", "NewInternalClient",
        "NewEnabled", "NewPortMappingDescription", "NewLeaseDuration"}},
      {"DeletePortMapping", key},
  };
  build(1);
  const auto way = wayThroughAll();
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  close();
  const auto calls = router(1).calls();
  std::set<std::string> seen;
  for (const auto& call : calls) {
    ASSERT_TRUE(expected.contains(call.action)) << call.action;
    EXPECT_EQ(call.argumentNames, expected.at(call.action)) << call.action;
    seen.insert(call.action);
  }
  EXPECT_TRUE(seen.contains("AddPortMapping") && seen.contains("DeletePortMapping"));
}

TEST_F(PortMapperOpen, ARouterTakingOnlyPermanentEntriesGetsThemFromThenOn) {
  build(1);
  const auto way = wayThroughAll();
  router(1).setScript(takingPermanentEntriesOnly);
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  EXPECT_THAT(listener.calls(), ElementsAre(false, false));
  EXPECT_THAT(log_.messages(LogCategory::remote),
              ElementsAre("router takes permanent mappings only (725)"));
  EXPECT_EQ(router(1).entries().at(kPort).lease, "0");
  // A permanent entry outlives a crash: it stays recorded until it is gone.
  const auto gateway = router(1).client().gateway();
  const PermanentMappingRecords::Record record{gateway.udn, gateway.controlURL.text,
                                               gateway.serviceType, kPort, kHostAddress};
  EXPECT_THAT(storedRecords(*settings_), ElementsAre(record));

  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  std::vector<std::string> leases;
  for (const auto& call : router(1).calls()) {
    if (call.action == "AddPortMapping") leases.push_back(call.argument("NewLeaseDuration"));
  }
  EXPECT_THAT(leases, ElementsAre("1200", "0", "0")) << "the renewal asks for a permanent entry";

  close();
  EXPECT_THAT(router(1).entries(), IsEmpty());
  EXPECT_THAT(storedRecords(*settings_), IsEmpty());
}

TEST_F(PortMapperOpen, ARouterRefusingThePermanentEntryTooGetsLeasesAgain) {
  build(1);
  const auto way = wayThroughAll();
  router(1).setScript([](const ScriptedRouter::Call& call, ScriptedRouter&) {
    if (call.action != "AddPortMapping") return std::optional<test::FakeGateway::Reply>();
    return std::optional(
        ScriptedRouter::fault(call.argument("NewLeaseDuration") == "0" ? 606 : 725));
  });
  ListenerStandIn listener(kPort, {});
  const auto opened = open(way, listener);
  ASSERT_NE(failureIn<UPnPError>(opened), nullptr);
  EXPECT_EQ(*failureIn<UPnPError>(opened), UPnPError::action(606));
  EXPECT_THAT(storedRecords(*settings_), IsEmpty()) << "no entry was made, so none is recorded";

  (void)open(way, listener);
  std::vector<std::string> leases;
  for (const auto& call : router(1).calls()) {
    if (call.action == "AddPortMapping") leases.push_back(call.argument("NewLeaseDuration"));
  }
  EXPECT_THAT(leases, ElementsAre("1200", "0", "1200", "0"));
}

TEST_F(PortMapperOpen, AConflictWithItsOwnEntryClearsItAndKeepsThePort) {
  build(1);
  const auto way = wayThroughAll();
  router(1).put(kPort, {kHostAddress, kName, kPort, "1200"});
  auto refused = std::make_shared<std::atomic<bool>>(false);
  router(1).setScript([refused](const ScriptedRouter::Call& call, ScriptedRouter&) {
    if (call.action != "AddPortMapping" || refused->exchange(true)) {
      return std::optional<test::FakeGateway::Reply>();
    }
    return std::optional(ScriptedRouter::fault(718));
  });
  ListenerStandIn listener(kPort, {kFreshPort});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  // The same port goes through the whole opening again: is it still free, then the entry.
  EXPECT_THAT(router(1).actions(),
              ElementsAre("GetExternalIPAddress", "GetSpecificPortMappingEntry", "AddPortMapping",
                          "GetSpecificPortMappingEntry", "DeletePortMapping",
                          "GetSpecificPortMappingEntry", "AddPortMapping"));
  EXPECT_THAT(listener.calls(), ElementsAre(false, false));
}

TEST_F(PortMapperOpen, AConflictWithAnotherEntryMovesThePort) {
  build(1);
  const auto way = wayThroughAll();
  // Somebody takes the port between our look at it and our request.
  router(1).setScript([](const ScriptedRouter::Call& call, ScriptedRouter& self) {
    if (call.action == "AddPortMapping" && call.argument("NewExternalPort") == "40001") {
      self.put(kPort, {"10.61.1.9", "torrent", kPort, "0"});
      return std::optional(ScriptedRouter::fault(718));
    }
    return std::optional<test::FakeGateway::Reply>();
  });
  ListenerStandIn listener(kPort, {kFreshPort});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kFreshPort);
  EXPECT_THAT(listener.calls(), ElementsAre(false, true));
  EXPECT_EQ(router(1).entries().at(kPort).description, "torrent");
  EXPECT_EQ(router(1).entries().at(kFreshPort).client, kHostAddress);
}

TEST_F(PortMapperOpen, GivesUpAfterTheFifthTakenPort) {
  build(1);
  const auto way = wayThroughAll();
  const std::vector<std::uint16_t> ports{40001, 40002, 40003, 40004, 40005, 40006};
  for (const auto port : ports) router(1).put(port, {"10.61.1.9", "torrent", port, "0"});
  ListenerStandIn listener(ports[0], {ports.begin() + 1, ports.end()});
  const auto opened = open(way, listener);
  ASSERT_TRUE(std::holds_alternative<PortMapper::Port>(opened));
  EXPECT_EQ(std::get<PortMapper::Port>(opened), std::nullopt);
  EXPECT_THAT(listener.calls(), ElementsAre(false, true, true, true, true));
  EXPECT_FALSE(mapped().has_value());
}

TEST_F(PortMapperOpen, NoListenerPortMapsNothing) {
  build(1);
  const auto way = wayThroughAll();
  ListenerStandIn listener(0, {});
  const auto opened = open(way, listener);
  EXPECT_EQ(std::get<PortMapper::Port>(opened), std::nullopt);
  EXPECT_THAT(router(1).actions(), ElementsAre("GetExternalIPAddress"));
}

TEST_F(PortMapperOpen, AFailureInFrontKeepsWhatTheInnerRouterTookForTheNextClose) {
  build(2);
  const auto way = wayThroughAll();
  router(2).setScript([](const ScriptedRouter::Call& call, ScriptedRouter&) {
    return call.action == "AddPortMapping" ? std::optional(ScriptedRouter::fault(606))
                                           : std::nullopt;
  });
  ListenerStandIn listener(kPort, {});
  const auto opened = open(way, listener);
  ASSERT_NE(failureIn<FrontRouterError>(opened), nullptr);
  EXPECT_EQ(*failureIn<FrontRouterError>(opened), FrontRouterError::action(606));
  const auto held = mapped();
  ASSERT_TRUE(held.has_value());
  EXPECT_THAT(udnsOf(held->steps), ElementsAre(test::scriptedUdn(1)));
  EXPECT_EQ(held->port, kPort);
  EXPECT_FALSE(lastMappedAt().has_value());
  ASSERT_TRUE(router(1).entries().contains(kPort));

  close();
  EXPECT_THAT(router(1).entries(), IsEmpty());
  EXPECT_FALSE(mapped().has_value());
}

TEST_F(PortMapperOpen, OpeningAgainRenewsTheEntriesAndTheirDate) {
  build(2);
  const auto way = wayThroughAll();
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  const auto first = lastMappedAt();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(router(2).entries().at(kPort).client, lab_->wanAddress(1));

  clock_->advance(600s);
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  EXPECT_EQ(lastMappedAt(), *first + 600s);
  for (int index = 1; index <= 2; ++index) {
    const auto actions = router(index).actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "AddPortMapping"), 2) << index;
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "DeletePortMapping"), 0) << index;
  }
}

TEST_F(PortMapperOpen, AnotherChainDropsTheOldMappingFirst) {
  build(2);
  const auto way = wayThroughAll();
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  WayIn inner{{way.steps[0]}, way.address};
  ASSERT_EQ(std::get<PortMapper::Port>(open(inner, listener)), kPort);
  EXPECT_THAT(router(2).entries(), IsEmpty());
  EXPECT_TRUE(router(1).entries().contains(kPort));
  EXPECT_THAT(udnsOf(mapped()->steps), ElementsAre(test::scriptedUdn(1)));
}

TEST_F(PortMapperOpen, ClosingWithNothingMappedOnlyForgetsTheDate) {
  build(1);
  const auto way = wayThroughAll();
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  // Quitting lets go of the mapping but keeps its date.
  main_->sync([&] { mapper_->closeBeforeQuitting(); });
  ASSERT_FALSE(mapped().has_value());
  ASSERT_TRUE(lastMappedAt().has_value());
  const auto asked = router(1).calls().size();

  close();
  EXPECT_FALSE(lastMappedAt().has_value());
  EXPECT_EQ(router(1).calls().size(), asked);
}

// --- quitting ---

class PortMapperQuit : public PortMapperOnChain {
 protected:
  std::chrono::milliseconds timeToQuit() {
    return main_->sync([&] {
      const auto start = std::chrono::steady_clock::now();
      mapper_->closeBeforeQuitting();
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    });
  }

  // Maps the port through routers in a row; then they all fall silent and the application quits.
  std::chrono::milliseconds timeToQuitWithSilentRouters(int routers) {
    build(routers);
    const auto way = wayThroughAll();
    ListenerStandIn listener(kPort, {});
    EXPECT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
    for (int index = 1; index <= routers; ++index) router(index).goSilent();
    return timeToQuit();
  }
};

TEST_F(PortMapperQuit, WithNothingMappedReturnsAtOnce) {
  build(1);
  EXPECT_LT(timeToQuit(), 50ms);
  EXPECT_THAT(router(1).actions(), IsEmpty());
}

TEST_F(PortMapperQuit, DeletesEveryEntryOfTheChain) {
  build(3);
  const auto way = wayThroughAll();
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  EXPECT_LT(timeToQuit(), 1500ms);
  for (int index = 1; index <= 3; ++index) EXPECT_THAT(router(index).entries(), IsEmpty()) << index;
}

TEST_F(PortMapperQuit, ASilentRouterHoldsItOneSecond) {
  const auto took = timeToQuitWithSilentRouters(1);
  EXPECT_GE(took, 980ms);
  EXPECT_LT(took, 1300ms);
}

TEST_F(PortMapperQuit, TwoSilentRoutersHoldItOneAndAHalfSeconds) {
  const auto took = timeToQuitWithSilentRouters(2);
  EXPECT_GE(took, 1480ms);
  EXPECT_LT(took, 1800ms);
}

TEST_F(PortMapperQuit, AnEntryStillBeingAddedIsDeletedToo) {
  build(1);
  const auto way = wayThroughAll();
  // A slow router: it takes the entry only as it answers, 400 ms after the request.
  router(1).setScript([](const ScriptedRouter::Call& call, ScriptedRouter&) {
    if (call.action == "AddPortMapping") std::this_thread::sleep_for(400ms);
    return std::optional<test::FakeGateway::Reply>();
  });
  ListenerStandIn listener(kPort, {});
  const auto opening = main_->sync([&] { return mapper_->open(way, listener.handler()); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (router(1).actions().back() != "AddPortMapping" &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(router(1).actions().back(), "AddPortMapping");

  EXPECT_LT(timeToQuit(), 1000ms);
  // Once the router has answered the request it took the entry with, nothing of ours is left.
  ASSERT_TRUE(waitFor(opening));
  EXPECT_THAT(router(1).entries(), IsEmpty());
  EXPECT_FALSE(mapped().has_value());
  const auto adds = router(1).actions();
  EXPECT_EQ(std::count(adds.begin(), adds.end(), "AddPortMapping"), 1) << "nothing added after";
}

TEST_F(PortMapperQuit, APermanentEntryLeftByAnEarlierRunGoesAtTheNextStart) {
  build(1);
  const auto way = wayThroughAll();
  router(1).setScript(takingPermanentEntriesOnly);
  ListenerStandIn listener(kPort, {});
  ASSERT_EQ(std::get<PortMapper::Port>(open(way, listener)), kPort);
  ASSERT_TRUE(router(1).entries().contains(kPort));
  ASSERT_THAT(storedRecords(*settings_), testing::SizeIs(1));

  // The run ends without closing, as a killed process does.
  main_->sync([&] { mapper_.reset(); });
  // Somebody else holds a port we once recorded: that entry stays whatever our records say.
  router(1).put(kFreshPort, {"10.61.1.9", "torrent", kFreshPort, "0"});
  const auto gateway = router(1).client().gateway();
  PermanentMappingRecords(std::make_shared<Settings>(settings_->file()))
      .add({gateway.udn, gateway.controlURL.text, gateway.serviceType, kFreshPort, kHostAddress});
  makeMapper();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (router(1).entries().contains(kPort) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(router(1).entries().contains(kPort));
  EXPECT_TRUE(router(1).entries().contains(kFreshPort));
  while (!storedRecords(*settings_).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_THAT(storedRecords(*settings_), IsEmpty());
}

}  // namespace
}  // namespace orva
