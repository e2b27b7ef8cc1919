// The remote-access controller's clockwork in virtual time: the retries after failed passes, the
// periodic refresh, the network path watch and when the last mapping still serves.

#include <gmock/gmock.h>

#include <chrono>

#include "remote/remote_access_fixture.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Status = RemoteAccessController::Status;

class RemoteAccessClockworkTest : public RemoteAccessFixture {
 protected:
  // The feature on, a phone paired, the home router a remembered place, named or not yet: the
  // first pass maps it.
  void mappedAtHome(const std::string& name = "Home") {
    settings->set(RemoteAccessController::kEnabledKey, true);
    remember(kRouter, name);
    onMain([&] { controller.reset(); });
    make();
    onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
    ASSERT_TRUE(std::holds_alternative<Status::Active>(status().value)) << status().logText();
  }
  // The feature on and a phone paired; every pass fails for want of a network.
  void failingFromNow() {
    route.reset();
    settings->set(RemoteAccessController::kEnabledKey, true);
    onMain([&] { controller.reset(); });
    make();
    start = clock->uptime();
    routeReads.clear();
    onMain([&] { controller->pairingChanged({phone("a", 1)}, false); });
  }
  // When the passes read the route, in seconds since `start`.
  std::vector<double> passTimes() const {
    std::vector<double> seconds;
    for (const auto& at : routeReads) {
      seconds.push_back(std::chrono::duration<double>(at - start).count());
    }
    return seconds;
  }
  Status status() {
    return onMain([&] { return controller->status(); });
  }

  Uptime start;
};

// --- retries ---

TEST_F(RemoteAccessClockworkTest, RetriesComeAfterGrowingDelaysAndStopAfterSix) {
  failingFromNow();
  passes(700s);
  // Retries after 5, 15, 30, 60, 120 and 240 s; the refresh timer every 300 s goes on, but its
  // failures schedule nothing more.
  EXPECT_THAT(passTimes(),
              ElementsAreArray({0.0, 5.0, 20.0, 50.0, 110.0, 230.0, 300.0, 470.0, 600.0}));
}

TEST_F(RemoteAccessClockworkTest, AFailureWhileARetryWaitsReplacesIt) {
  failingFromNow();
  passes(2s);
  onMain([&] { controller->menuOpened(); });  // a problem: the panel's opening tries again
  passes(20s);
  EXPECT_THAT(passTimes(), ElementsAre(0.0, 2.0, 17.0));
}

TEST_F(RemoteAccessClockworkTest, NothingRunsOnceTheControllerIsGone) {
  failingFromNow();
  onMain([&] { controller.reset(); });
  routeReads.clear();
  passes(700s);
  EXPECT_TRUE(routeReads.empty());
}

// --- the periodic refresh ---

TEST_F(RemoteAccessClockworkTest, APassFollowsEveryFiveMinutesWhileOn) {
  mappedAtHome();
  const auto lookUps = count("look up");
  passes(299s);
  EXPECT_EQ(count("look up"), lookUps);
  passes(1s);
  EXPECT_EQ(count("look up"), lookUps + 1);
  passes(300s);
  EXPECT_EQ(count("look up"), lookUps + 2);
}

TEST_F(RemoteAccessClockworkTest, SwitchingOffStopsTheTimerAndTheWatchAndForgetsThePath) {
  mappedAtHome();
  reportPath(wiredPath());
  passes(2s);
  ASSERT_EQ(*pathWatches, 1);
  onMain([&] { controller->setEnabled(false); });
  EXPECT_EQ(*pathWatches, 0);
  const auto lookUps = count("look up");
  passes(900s);
  EXPECT_EQ(count("look up"), lookUps);

  onMain([&] { controller->setEnabled(true); });
  answer(true);
  ASSERT_EQ(*pathWatches, 1);
  // The same network as before the switch counts as a change.
  reportPath(wiredPath());
  EXPECT_TRUE(read([](auto& c) { return c.control().settling(); }));
}

// --- the network path ---

TEST_F(RemoteAccessClockworkTest, ABurstOfPathReportsGivesOnePassTwoSecondsAfterTheLast) {
  mappedAtHome();
  auto withWifi = wiredPath();
  withWifi.interfaces.push_back({"wlan0", net::NetworkPath::InterfaceType::wifi});
  auto withSecondGateway = withWifi;
  withSecondGateway.gateways.push_back("fe80::1%wlan0");
  const int discoveries = mapping->discoveries;
  reportPath(wiredPath());
  passes(400ms);
  reportPath(withWifi);
  passes(400ms);
  reportPath(withSecondGateway);
  passes(1999ms);
  EXPECT_EQ(mapping->discoveries, discoveries);
  passes(1ms);
  EXPECT_EQ(mapping->discoveries, discoveries + 1);
  // A repeat of the last report changes nothing.
  reportPath(withSecondGateway);
  passes(10s);
  EXPECT_EQ(mapping->discoveries, discoveries + 1);
}

TEST_F(RemoteAccessClockworkTest, TheShapeChangesWithTheStatusTheInterfacesAndTheGateways) {
  auto other = wiredPath();
  other.interfaces[0].type = net::NetworkPath::InterfaceType::wifi;
  auto down = wiredPath();
  down.status = net::NetworkPath::Status::unsatisfied;
  const std::vector<net::NetworkPath> paths = {wiredPath(), other, down,
                                               wiredPath({"192.168.1.254"}), wiredPath({})};
  std::set<std::string> shapes;
  for (const auto& path : paths) shapes.insert(RemoteAccessController::shape(path));
  EXPECT_EQ(shapes.size(), paths.size());
  EXPECT_EQ(RemoteAccessController::shape(wiredPath()), RemoteAccessController::shape(wiredPath()));
}

TEST_F(RemoteAccessClockworkTest, ANewInterfaceOnTheSameWayKeepsThePlaceAndTheMapping) {
  mappedAtHome();
  reportPath(wiredPath());
  passes(2s);
  const auto placeNow = [](const RemoteAccessController& c) {
    return std::make_tuple(c.placeDesk().here(), c.placeDesk().serving());
  };
  const auto before = read(placeNow);
  ASSERT_FALSE(std::get<0>(before).empty());
  const auto mappedAt = mapping->mappedAt;
  const int ageCleared = mapping->ageCleared;
  const auto published = server->places.size();

  auto withWifi = wiredPath();
  withWifi.interfaces.push_back({"wlan0", net::NetworkPath::InterfaceType::wifi});
  reportPath(withWifi);
  EXPECT_EQ(read([](auto& c) { return c.setup().router(); }), std::nullopt)
      << "the router is looked for again";
  EXPECT_EQ(read(placeNow), before);
  EXPECT_TRUE(read([](auto& c) { return c.stillReachable(); }));
  EXPECT_EQ(mapping->mappedAt, mappedAt);
  EXPECT_EQ(mapping->ageCleared, ageCleared);
  EXPECT_EQ(server->places.size(), published);
  EXPECT_TRUE(
      log.contains(LogCategory::remote, LogLevel::notice, "network changed (same way, eth0)"));
}

TEST_F(RemoteAccessClockworkTest, ANewWayToTheRouterLeavesThePlace) {
  struct Row {
    const char* name;
    std::optional<PrimaryRoute> route;
    const char* logged;
    bool ageCleared;
  };
  const std::vector<Row> rows = {
      {"another network", PrimaryRoute{"10.0.0.1", "wlan0", "10.0.0.7"},
       "network changed (new way to the router, wlan0)", true},
      {"no network", std::nullopt, "network changed (new way to the router, none)", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    route = homeRoute();
    mapping->lookup = RemoteTestMapping::wayIn();
    // Unnamed, the place's router is on offer.
    settings->remove(RememberedPlaces::kPlacesKey);
    mappedAtHome("");
    reportPath(wiredPath());
    passes(2s);
    // The router is not online any more: three passes in a row fail while the mapping serves.
    mapping->lookup = PortMapper::Lookup{PortMapper::Lookup::Kind::notOnline, {}};
    for (int pass = 0; pass < 3; ++pass) onMain([&] { controller->refresh(); });
    ASSERT_EQ(read([](auto& c) { return c.control().failures(); }), 3);
    ASSERT_EQ(read([](auto& c) { return c.placeDesk().offer(); }),
              std::optional<std::string>(kRouter));
    const auto published = server->places.size();
    const int ageCleared = mapping->ageCleared;

    route = row.route;
    reportPath(wiredPath({"10.0.0.1"}));
    EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), "");
    EXPECT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::nullopt);
    EXPECT_EQ(read([](auto& c) { return c.placeDesk().offer(); }), std::nullopt);
    EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), 0);
    EXPECT_FALSE(read([](auto& c) { return c.stillReachable(); }));
    EXPECT_EQ(mapping->ageCleared, ageCleared + (row.ageCleared ? 1 : 0));
    ASSERT_EQ(server->places.size(), published + 1);
    EXPECT_EQ(server->places.back().first.here, "");
    EXPECT_FALSE(server->punchOpen.back()) << "the old place is no longer served";
    EXPECT_TRUE(log.contains(LogCategory::remote, LogLevel::notice, row.logged));
  }
}

}  // namespace
}  // namespace orva::test
