// The place desk: the place list the phone is told, and the phone's answers to the router on
// offer, over a settings table in memory and a fake of its owner.

#include "remote/place_desk.h"

#include <gmock/gmock.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace orva {
namespace {

using nlohmann::json;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kRouter = "uuid:router-home";

PrimaryRoute homeRoute() { return {"192.168.1.1", "eth0", "192.168.1.7"}; }

// Where the owner says the computer stands, and what the desk told it.
class DeskOwner final : public PlaceDesk::Delegate {
 public:
  PlaceDesk::Network network() const override {
    ++networkReads;
    return where;
  }
  void placesChanged() override { ++published; }
  void servingChanged() override { ++servingChanges; }
  void setUpAgain(bool afresh) override { setUps.push_back(afresh); }

  // On, behind kRouter on the home network.
  PlaceDesk::Network where{
      true, homeRoute(), homeRoute(), kRouter, [](std::string_view interface) {
        return interface == "eth0"
                   ? std::vector<LocalSubnet>{{{192, 168, 1, 7}, {255, 255, 255, 0}}}
                   : std::vector<LocalSubnet>{};
      }};
  mutable int networkReads = 0;
  int published = 0;
  int servingChanges = 0;
  std::vector<bool> setUps;
};

// A desk that offers kRouter, unknown so far, for naming.
class PlaceDeskTest : public testing::Test {
 public:
  void SetUp() override { desk.offerFor(std::nullopt, kRouter); }

  RememberedPlaces::Storage storage() {
    return {
        .read = [this](std::string_view key) -> std::optional<json> {
          const auto found = values.find(std::string(key));
          return found != values.end() ? std::optional(found->second) : std::nullopt;
        },
        .write = [this](std::string_view key,
                        json value) { values[std::string(key)] = std::move(value); },
    };
  }
  std::vector<std::string> ignored() const {
    const auto found = values.find(std::string(RememberedPlaces::kIgnoredKey));
    if (found == values.end()) return {};
    return found->second.get<std::vector<std::string>>();
  }
  static std::string key() { return RememberedPlaces::routerKey(kRouter); }
  static ClientMessage registering(std::string name, std::string router = key()) {
    return client::RegisterPlace{std::move(router), std::move(name)};
  }
  static ClientMessage ignoring(std::string router = key()) {
    return client::IgnorePlace{std::move(router)};
  }
  std::vector<std::string> deskLog() const { return log.messages(LogCategory::remote); }
  // Home named through the phone; its id.
  std::string registeredHome() {
    desk.answer(registering("Home"), "192.168.1.40");
    EXPECT_EQ(desk.places().size(), 1u);
    owner = DeskOwner();
    return desk.places().empty() ? std::string() : desk.places()[0].id;
  }

  std::map<std::string, json> values;
  DeskOwner owner;
  PlaceDesk desk{storage(), owner};
  test::LogCapture log;
};

TEST_F(PlaceDeskTest, RefusedAnswersAreLoggedWithTheirReasonAndChangeNothing) {
  struct Row {
    const char* name;
    const char* reason;
    std::function<void(PlaceDeskTest&)> arrange;
    ClientMessage message;
    std::string from = "192.168.1.40";
  };
  const std::vector<Row> rows = {
      {"nothing on offer", "nothing offered", [](auto& test) { test.desk.withdrawOffer(); },
       registering("Home")},
      {"feature off", "nothing offered", [](auto& test) { test.owner.where.enabled = false; },
       registering("Home")},
      {"another route now", "network changed",
       [](auto& test) {
         test.owner.where.route = PrimaryRoute{"10.0.0.1", "wlan0", "10.0.0.7"};
       },
       registering("Home")},
      {"no route now", "network changed", [](auto& test) { test.owner.where.route.reset(); },
       registering("Home")},
      {"no router route", "network changed",
       [](auto& test) { test.owner.where.routerRoute.reset(); }, registering("Home")},
      {"another subnet", "phone not on this network", {}, registering("Home"), "192.168.2.40"},
      {"another router now", "another router now",
       [](auto& test) { test.owner.where.router = "uuid:router-next-door"; }, registering("Home")},
      {"an older offer", "old offer", {}, registering("Home", "00112233aabbccdd")},
      {"an older offer declined", "old offer", {}, ignoring("00112233aabbccdd")},
      {"a name of blanks", "no name", {}, registering(" \t\u200b\n ")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner = DeskOwner();
    desk.offerFor(std::nullopt, kRouter);
    if (row.arrange) row.arrange(*this);
    const auto offered = desk.offer();
    desk.answer(row.message, row.from);
    EXPECT_THAT(deskLog(), Contains(std::string("place answer ignored: ") + row.reason));
    EXPECT_THAT(desk.places(), IsEmpty());
    EXPECT_THAT(ignored(), IsEmpty());
    EXPECT_EQ(owner.published, 0);
    EXPECT_THAT(owner.setUps, IsEmpty());
    EXPECT_EQ(desk.offer(), offered) << "the offer stands";
  }
}

TEST_F(PlaceDeskTest, AnAnswerWhileNoRouterIsFoundIsTakenForTheOffer) {
  owner.where.router.reset();
  desk.answer(registering("Home"), "192.168.1.40");
  EXPECT_EQ(desk.places().size(), 1u);
}

TEST_F(PlaceDeskTest, OtherMessagesAreDroppedWithoutALog) {
  const auto logged = deskLog().size();
  desk.answer(client::ForgetPlace{"x"}, "192.168.1.40");
  EXPECT_EQ(deskLog().size(), logged);
  EXPECT_EQ(desk.offer(), std::optional<std::string>(kRouter));
}

TEST_F(PlaceDeskTest, IgnoringListsTheRouterOnceAndWithdrawsTheOffer) {
  desk.answer(ignoring(), "192.168.1.40");
  EXPECT_THAT(ignored(), ElementsAre(kRouter));
  EXPECT_EQ(desk.offer(), std::nullopt);
  EXPECT_EQ(desk.list(true).offer, "");
  EXPECT_EQ(owner.published, 1);
  EXPECT_THAT(owner.setUps, IsEmpty());

  desk.answer(ignoring(), "192.168.1.40");
  EXPECT_THAT(ignored(), ElementsAre(kRouter));
  EXPECT_THAT(deskLog(), Contains("place answer ignored: nothing offered"));
  EXPECT_EQ(owner.published, 1);
}

TEST_F(PlaceDeskTest, RegisteringNamesThePlaceAndSetsUpAfresh) {
  desk.answer(registering("  Home\u200b  "), "192.168.1.40");
  ASSERT_EQ(desk.places().size(), 1u);
  EXPECT_EQ(desk.places()[0].name, "Home");
  EXPECT_EQ(desk.places()[0].udn, kRouter);
  EXPECT_THAT(deskLog(), Contains("place registered"));
  EXPECT_EQ(desk.offer(), std::nullopt);
  EXPECT_EQ(owner.published, 1);
  EXPECT_THAT(owner.setUps, ElementsAre(true)) << "the retries start over";
}

TEST_F(PlaceDeskTest, ThePlaceListCarriesPortPlacesHereAndOffer) {
  const auto id = registeredHome();
  // The registered router offered again as if unknown: here it is a known one.
  desk.offerFor(std::nullopt, kRouter);
  desk.at(id);
  PlaceList list = desk.list(true);
  EXPECT_EQ(list.port, 0) << "no listener port known yet";
  EXPECT_THAT(list.places, ElementsAre(RemotePlace{id, "Home", ""}));
  EXPECT_EQ(list.here, id);
  EXPECT_EQ(list.offer, RememberedPlaces::routerKey(kRouter));
  EXPECT_TRUE(list.offerKnown);
  EXPECT_TRUE(list.pathFinder);

  desk.listenOn(47001);
  desk.listenOn(47001);
  EXPECT_THAT(deskLog(), testing::Not(Contains("internet port changed")));
  desk.listenOn(47555);
  EXPECT_THAT(deskLog(), Contains("internet port changed"));
  list = desk.list(false);
  EXPECT_EQ(list.port, 47555);
  EXPECT_FALSE(list.pathFinder);
}

TEST_F(PlaceDeskTest, TheOfferIsAnUnknownOrUnnamedRouterNeverADeclinedOne) {
  const StoredPlace unnamed{"p1", "uuid:unnamed", "", "", std::nullopt};
  const StoredPlace named{"p2", "uuid:named", "Home", "", std::nullopt};
  struct Row {
    const char* name;
    std::optional<StoredPlace> place;
    std::string routerID;
    std::optional<std::string> offer;
  };
  const std::vector<Row> rows = {
      {"unknown router", std::nullopt, kRouter, kRouter},
      {"unknown gateway", std::nullopt, "gw:00112233aabbccdd", "gw:00112233aabbccdd"},
      {"unnamed place", unnamed, "gw:00112233aabbccdd", "uuid:unnamed"},
      {"named place", named, "uuid:named", std::nullopt},
      {"declined router", std::nullopt, "uuid:declined", std::nullopt},
  };
  desk.remembered().ignore({"uuid:declined"});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    desk.offerFor(row.place, row.routerID);
    EXPECT_EQ(desk.offer(), row.offer);
  }
}

TEST_F(PlaceDeskTest, ForgettingTheCurrentPlaceSetsUpAgainAndAnotherOnlyPublishes) {
  struct Row {
    const char* name;
    bool here;
    bool served;
    std::optional<std::string> router;
    bool current;
  };
  const std::vector<Row> rows = {
      {"here", true, false, "uuid:elsewhere", true},
      {"served", false, true, "uuid:elsewhere", true},
      {"behind its router", false, false, kRouter, true},
      {"elsewhere", false, false, "uuid:elsewhere", false},
      {"no router found", false, false, std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    values.clear();
    owner = DeskOwner();
    PlaceDesk fresh{storage(), owner};
    fresh.offerFor(std::nullopt, kRouter);
    fresh.answer(registering("Home"), "192.168.1.40");
    ASSERT_EQ(fresh.places().size(), 1u);
    const auto id = fresh.places()[0].id;
    owner = DeskOwner();
    fresh.offerFor(std::nullopt, kRouter);
    fresh.at(row.here ? id : "place-elsewhere");
    fresh.serve(row.served ? id : "place-elsewhere");
    owner.where.router = row.router;

    fresh.forget(id);
    EXPECT_THAT(fresh.places(), IsEmpty());
    EXPECT_THAT(deskLog(), Contains("place forgotten"));
    EXPECT_THAT(ignored(), Contains(kRouter)) << "offered again";
    EXPECT_EQ(fresh.offer(), std::nullopt) << "the forgotten router is withdrawn";
    EXPECT_EQ(fresh.here(), row.here ? "" : "place-elsewhere");
    EXPECT_EQ(fresh.serving(),
              row.served ? std::nullopt : std::optional<std::string>("place-elsewhere"));
    EXPECT_EQ(owner.servingChanges, row.served ? 1 : 0);
    EXPECT_EQ(owner.published, 1);
    EXPECT_EQ(owner.setUps, row.current ? std::vector<bool>{false} : std::vector<bool>{});
  }
}

TEST_F(PlaceDeskTest, ForgettingWhileOffStopsServingButTellsNobody) {
  const auto id = registeredHome();
  desk.serve(id);
  owner.where.enabled = false;
  desk.forget(id);
  EXPECT_THAT(desk.places(), IsEmpty());
  EXPECT_EQ(desk.serving(), std::nullopt);
  EXPECT_EQ(owner.servingChanges, 1) << "the path finder still serves the place";
  EXPECT_EQ(owner.published, 0);
  EXPECT_THAT(owner.setUps, IsEmpty());
}

TEST_F(PlaceDeskTest, AnUnknownPlaceIsLoggedAndChangesNothing) {
  desk.forget("no-such-place");
  EXPECT_THAT(deskLog(), Contains("place answer ignored: unknown place"));
  EXPECT_EQ(owner.published, 0);
  EXPECT_THAT(ignored(), IsEmpty());
  EXPECT_EQ(desk.offer(), std::optional<std::string>(kRouter));
}

TEST_F(PlaceDeskTest, LeavingTheNetworkClearsHereServedAndOfferOnce) {
  desk.at("p1");
  desk.serve("p1");
  desk.leave();
  EXPECT_EQ(desk.here(), "");
  EXPECT_EQ(desk.serving(), std::nullopt);
  EXPECT_EQ(desk.offer(), std::nullopt);
  EXPECT_EQ(owner.servingChanges, 1);
  EXPECT_EQ(owner.published, 1);
  desk.leave();
  EXPECT_EQ(owner.servingChanges, 1);
  EXPECT_EQ(owner.published, 1) << "nothing left to tell";

  // Only an offer: the list changes, the served place does not.
  desk.offerFor(std::nullopt, kRouter);
  desk.leave();
  EXPECT_EQ(owner.servingChanges, 1);
  EXPECT_EQ(owner.published, 2);
}

}  // namespace
}  // namespace orva
