// The remembered places as the settings keep them: loading and migrating, the bound on their
// number, allowing, naming and locating routers, and the routers' description URLs.

#include "remote/remembered_places.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/uuid.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {

void PrintTo(const StoredPlace& place, std::ostream* out) {
  *out << "{" << place.id << ", " << place.udn << ", \"" << place.name << "\", " << place.address
       << ", " << place.gateway.value_or("no gateway") << "}";
}

namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Optional;

constexpr std::string_view kPlaces = RememberedPlaces::kPlacesKey;
constexpr std::string_view kLegacy = RememberedPlaces::kLegacyRoutersKey;
constexpr std::string_view kIgnored = RememberedPlaces::kIgnoredKey;
constexpr std::string_view kLocations = RememberedPlaces::kLocationsKey;

// The user's settings as a table in memory, with every write counted by key.
class MemorySettings {
 public:
  RememberedPlaces::Storage storage() {
    return {
        .read = [this](std::string_view key) -> std::optional<json> {
          const auto found = values.find(std::string(key));
          return found != values.end() ? std::optional(found->second) : std::nullopt;
        },
        .write =
            [this](std::string_view key, json value) {
              values[std::string(key)] = std::move(value);
              ++writes[std::string(key)];
            },
    };
  }

  std::map<std::string, json> values;
  std::map<std::string, int> writes;
};

StoredPlace named(std::string id, std::string udn, std::string name,
                  std::optional<std::string> gateway = {}) {
  return {std::move(id), std::move(udn), std::move(name), "", std::move(gateway)};
}

json stored(const StoredPlace& place) {
  json entry = {
      {"id", place.id}, {"udn", place.udn}, {"name", place.name}, {"address", place.address}};
  if (place.gateway) entry["gateway"] = *place.gateway;
  return entry;
}

json stored(const std::vector<StoredPlace>& places) {
  json list = json::array();
  for (const auto& place : places) list.push_back(stored(place));
  return list;
}

std::vector<std::string> udnsOf(const std::vector<StoredPlace>& places) {
  std::vector<std::string> udns;
  for (const auto& place : places) udns.push_back(place.udn);
  return udns;
}

std::vector<std::string> idsOf(const std::vector<StoredPlace>& places) {
  std::vector<std::string> ids;
  for (const auto& place : places) ids.push_back(place.id);
  return ids;
}

// Places that the settings already hold, and the object that loads them.
class PlacesTest : public testing::Test {
 protected:
  RememberedPlaces& withPlaces(const std::vector<StoredPlace>& places) {
    settings_.values[std::string(kPlaces)] = stored(places);
    places_.emplace(settings_.storage());
    settings_.writes.clear();
    return *places_;
  }
  // What the settings hold now, read back as a fresh start would.
  std::vector<StoredPlace> reloaded() { return RememberedPlaces(settings_.storage()).places(); }
  int writesOf(std::string_view key) { return settings_.writes[std::string(key)]; }

  MemorySettings settings_;
  std::optional<RememberedPlaces> places_;
  test::LogCapture log_;
};

struct LoadCase {
  const char* name;
  std::optional<json> places;
  std::optional<json> legacy;
  std::vector<std::string> udns;  // of the loaded places, in order
  bool migrated;                  // new ids, and the list written under the new key
};

TEST_F(PlacesTest, LoadsTheStoredListOrMigratesTheOlderOne) {
  const json kept =
      stored(std::vector<StoredPlace>{named("ID-1", "uuid:a", "집", "gw:00000000000000aa"),
                                      named("ID-2", "gw:00000000000000bb", "")});
  json nullGateway = kept;
  nullGateway[1]["gateway"] = nullptr;
  json missingField = kept;
  missingField[0].erase("address");
  json wrongGateway = kept;
  wrongGateway[0]["gateway"] = 7;
  const LoadCase cases[] = {
      {"first start: neither key", std::nullopt, std::nullopt, {}, true},
      {"the older list of two",
       std::nullopt,
       json{"uuid:one", "uuid:two"},
       {"uuid:one", "uuid:two"},
       true},
      {"the stored list wins over the older one",
       kept,
       json{"uuid:one"},
       {"uuid:a", "gw:00000000000000bb"},
       false},
      {"a null gateway reads as none",
       nullGateway,
       std::nullopt,
       {"uuid:a", "gw:00000000000000bb"},
       false},
      {"an entry without a field: migrated over",
       missingField,
       json{"uuid:one"},
       {"uuid:one"},
       true},
      {"a gateway of another type: migrated over", wrongGateway, std::nullopt, {}, true},
      {"not a list: migrated over",
       json("remoteAccessPlaces"),
       json{"uuid:one"},
       {"uuid:one"},
       true},
      {"an older list of another type counts as empty",
       std::nullopt,
       json{{"uuid:one", 1}},
       {},
       true},
      {"an older list holding a number counts as empty",
       std::nullopt,
       json{"uuid:one", 2},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySettings settings;
    if (c.places) settings.values[std::string(kPlaces)] = *c.places;
    if (c.legacy) settings.values[std::string(kLegacy)] = *c.legacy;

    const auto places = RememberedPlaces::load(settings.storage());

    EXPECT_THAT(udnsOf(places), ElementsAreArray(c.udns));
    EXPECT_EQ(settings.writes[std::string(kPlaces)], c.migrated ? 1 : 0);
    EXPECT_EQ(settings.values[std::string(kPlaces)], c.migrated ? stored(places) : *c.places);
    // The older list is only ever read.
    EXPECT_EQ(settings.writes[std::string(kLegacy)], 0);
    if (!c.migrated) {
      // Read as stored, a null gateway as none.
      EXPECT_EQ(places.at(0), named("ID-1", "uuid:a", "집", "gw:00000000000000aa"));
      EXPECT_EQ(places.at(1), named("ID-2", "gw:00000000000000bb", ""));
      continue;
    }
    for (const auto& place : places) {
      EXPECT_TRUE(Uuid::parse(place.id).has_value()) << place.id;
      EXPECT_TRUE(place.name.empty() && place.address.empty() && !place.gateway);
    }
  }
}

TEST_F(PlacesTest, MigratedPlacesGetIdsOfTheirOwnThatLastFromThenOn) {
  settings_.values[std::string(kLegacy)] = json{"uuid:one", "uuid:one", "uuid:two"};
  const auto first = RememberedPlaces(settings_.storage()).places();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NE(first[0].id, first[1].id);
  EXPECT_NE(first[1].id, first[2].id);
  EXPECT_EQ(reloaded(), first) << "a second start migrated again";
}

TEST_F(PlacesTest, SavesEveryFieldAndLeavesOutAMissingGateway) {
  auto& places = withPlaces({});
  places.approve("uuid:router", std::string("gw:00000000000000aa"));
  places.approve("uuid:plain", std::nullopt);
  const auto& kept = places.places();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(settings_.values[std::string(kPlaces)],
            (json{{{"id", kept[0].id},
                   {"udn", "uuid:router"},
                   {"name", ""},
                   {"address", ""},
                   {"gateway", "gw:00000000000000aa"}},
                  {{"id", kept[1].id}, {"udn", "uuid:plain"}, {"name", ""}, {"address", ""}}}));
}

std::vector<StoredPlace> eightPlaces(const std::vector<int>& unnamed) {
  std::vector<StoredPlace> places;
  for (int i = 1; i <= 8; ++i) {
    const bool hasName = std::find(unnamed.begin(), unnamed.end(), i) == unnamed.end();
    places.push_back(named("ID-" + std::to_string(i), "uuid:" + std::to_string(i),
                           hasName ? "place " + std::to_string(i) : ""));
  }
  return places;
}

struct RoomCase {
  const char* name;
  std::vector<StoredPlace> places;
  std::vector<std::string> left;  // ids of the old places that stay, in order
};

// Each addition, by allowing a router or by naming one, makes room first.
TEST_F(PlacesTest, AFullListMakesRoomForANewPlace) {
  auto seven = eightPlaces({3});
  seven.pop_back();
  const RoomCase cases[] = {
      {"the first unnamed one goes",
       eightPlaces({3, 5}),
       {"ID-1", "ID-2", "ID-4", "ID-5", "ID-6", "ID-7", "ID-8"}},
      {"all named: the first goes",
       eightPlaces({}),
       {"ID-2", "ID-3", "ID-4", "ID-5", "ID-6", "ID-7", "ID-8"}},
      {"seven: nothing goes", seven, {"ID-1", "ID-2", "ID-3", "ID-4", "ID-5", "ID-6", "ID-7"}},
  };
  for (const auto& c : cases) {
    for (const bool byName : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byName ? ", naming a router" : ", allowing a router"));
      auto& places = withPlaces(c.places);
      if (byName) {
        places.registerPlace("uuid:new", "새 장소");
      } else {
        places.approve("uuid:new", std::nullopt);
      }
      auto expected = c.left;
      const auto& now = places.places();
      ASSERT_FALSE(now.empty());
      EXPECT_EQ(now.back().udn, "uuid:new");
      expected.push_back(now.back().id);
      EXPECT_THAT(idsOf(now), ElementsAreArray(expected));
      EXPECT_EQ(reloaded(), now);
    }
  }
}

// A list longer than the bound, as the older form may give, is never cut at once: each addition
// drops one older place, so it grows no further.
TEST_F(PlacesTest, ALongerMigratedListLosesOneOlderPlacePerAddition) {
  json legacy = json::array();
  for (int i = 1; i <= 10; ++i) legacy.push_back("uuid:old-" + std::to_string(i));
  settings_.values[std::string(kLegacy)] = legacy;
  RememberedPlaces places(settings_.storage());
  ASSERT_EQ(places.places().size(), 10u);

  places.approve("uuid:new-1", std::nullopt);
  places.registerPlace("uuid:new-2", "집");
  EXPECT_THAT(udnsOf(places.places()),
              ElementsAre("uuid:old-3", "uuid:old-4", "uuid:old-5", "uuid:old-6", "uuid:old-7",
                          "uuid:old-8", "uuid:old-9", "uuid:old-10", "uuid:new-1", "uuid:new-2"));
}

struct ApproveCase {
  const char* name;
  std::string router;
  std::optional<std::string> gateway;
  bool added;
  const char* logged;  // nothing when nothing is logged
};

TEST_F(PlacesTest, ApprovingAllowsARouterOnceAndStopsIgnoringIt) {
  const std::vector<StoredPlace> before = {
      named("ID-A", "uuid:a", "", "gw:00000000000000aa"),
      named("ID-B", "gw:00000000000000bb", "집"),
  };
  const ApproveCase cases[] = {
      {"a new UPnP router with its gateway", "uuid:new", "gw:00000000000000cc", true,
       "router allowed"},
      {"a new UPnP router without one", "uuid:new", std::nullopt, true, "router allowed"},
      {"a new router by its gateway key", "gw:00000000000000cc", std::nullopt, true,
       "router allowed (by gateway)"},
      {"remembered by UPnP name", "uuid:a", std::nullopt, false, nullptr},
      {"remembered by the given gateway", "uuid:renamed", "gw:00000000000000aa", false, nullptr},
      {"remembered by its key as gateway", "gw:00000000000000aa", std::nullopt, false, nullptr},
      {"remembered as allowed by key", "gw:00000000000000bb", std::nullopt, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& places = withPlaces(before);
    settings_.values[std::string(kIgnored)] = json{c.router, "uuid:other", c.router};
    test::LogCapture log;

    places.approve(c.router, c.gateway);

    EXPECT_EQ(settings_.values[std::string(kIgnored)], json{"uuid:other"});
    const auto& now = places.places();
    if (!c.added) {
      EXPECT_EQ(now, before);
      EXPECT_EQ(writesOf(kPlaces), 0);
      EXPECT_THAT(log.messages(LogCategory::remote), IsEmpty());
      continue;
    }
    ASSERT_EQ(now.size(), 3u);
    // The gateway is kept as given: a router allowed by its key has it as its udn only.
    EXPECT_EQ(now[2], (StoredPlace{now[2].id, c.router, "", "", c.gateway}));
    EXPECT_TRUE(Uuid::parse(now[2].id).has_value());
    EXPECT_EQ(reloaded(), now);
    EXPECT_THAT(log.messages(LogCategory::remote), ElementsAre(c.logged));
  }
}

struct RegisterCase {
  const char* name;
  std::vector<StoredPlace> before;
  std::string udn;
  std::vector<StoredPlace> after;  // an empty id stands for a new one
};

TEST_F(PlacesTest, NamingARouterRenamesMovesOrAddsItsPlace) {
  const std::string kGw = "gw:00000000000000cc";
  const RegisterCase cases[] = {
      {"this router's place takes the name; others of that name go",
       {named("A", "uuid:other", "집"), named("B", "uuid:this", "office"),
        named("C", "uuid:third", "집"), named("D", "uuid:fourth", "cafe")},
       "uuid:this",
       {named("B", "uuid:this", "집"), named("D", "uuid:fourth", "cafe")}},
      {"renaming keeps the address and gateway",
       {StoredPlace{"B", "uuid:this", "", "203.0.113.9", "gw:00000000000000aa"}},
       "uuid:this",
       {StoredPlace{"B", "uuid:this", "집", "203.0.113.9", "gw:00000000000000aa"}}},
      {"a place of that name moves here, keeping its id",
       {named("A", "uuid:other", "office"),
        StoredPlace{"B", "uuid:old-router", "집", "203.0.113.9", "gw:00000000000000aa"},
        named("C", "uuid:third", "집")},
       "uuid:this",
       {named("A", "uuid:other", "office"), StoredPlace{"B", "uuid:this", "집", "", std::nullopt},
        named("C", "uuid:third", "집")}},
      {"moved to a router known by its key, the key becomes its gateway",
       {StoredPlace{"B", "uuid:old-router", "집", "203.0.113.9", "gw:00000000000000aa"}},
       kGw,
       {StoredPlace{"B", kGw, "집", "", kGw}}},
      {"a new name for a new router is appended",
       {named("A", "uuid:other", "office")},
       "uuid:this",
       {named("A", "uuid:other", "office"), named("", "uuid:this", "집")}},
      {"a new router known by its key", {}, kGw, {named("", kGw, "집", kGw)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& places = withPlaces(c.before);
    settings_.values[std::string(kIgnored)] = json{c.udn};

    places.registerPlace(c.udn, "집");

    auto now = places.places();
    ASSERT_EQ(now.size(), c.after.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      auto expected = c.after[i];
      if (expected.id.empty()) {
        EXPECT_TRUE(Uuid::parse(now[i].id).has_value());
        expected.id = now[i].id;
      }
      EXPECT_EQ(now[i], expected) << i;
    }
    EXPECT_EQ(reloaded(), now);
    EXPECT_EQ(settings_.values[std::string(kIgnored)], json::array());
  }
}

struct LocateCase {
  const char* name;
  std::optional<std::string> udn;
  std::optional<std::string> gateway;
  std::optional<std::string> placeNow;
  std::optional<StoredPlace> found;
  bool saved;
  bool logged;  // "place identified by gateway"
};

TEST_F(PlacesTest, LocatingTheRouterTeachesItsPlaceWhatWasLearnt) {
  const std::string kA = "gw:00000000000000aa";
  const std::vector<StoredPlace> before = {
      StoredPlace{"ID-1", kA, "집", "203.0.113.9", std::nullopt},  // allowed by its key
      StoredPlace{"ID-2", "uuid:office", "office", "", "gw:00000000000000bb"},
      StoredPlace{"ID-3", "uuid:cafe", "cafe", "", std::nullopt},
  };
  const LocateCase cases[] = {
      {"the router answers UPnP now: the place takes its name", "uuid:home", kA, std::nullopt,
       StoredPlace{"ID-1", "uuid:home", "집", "203.0.113.9", kA}, true, true},
      {"by the key alone the place learns its gateway", std::nullopt, kA, std::nullopt,
       StoredPlace{"ID-1", kA, "집", "203.0.113.9", kA}, true, true},
      {"found by gateway while already served: not logged", std::nullopt, kA, std::string("ID-1"),
       StoredPlace{"ID-1", kA, "집", "203.0.113.9", kA}, true, false},
      {"a renamed router keeps its place", "uuid:office-2", "gw:00000000000000bb",
       std::string("ID-3"),
       StoredPlace{"ID-2", "uuid:office-2", "office", "", "gw:00000000000000bb"}, true, true},
      {"by UPnP name, a first gateway is learnt", "uuid:cafe", "gw:00000000000000cc", std::nullopt,
       StoredPlace{"ID-3", "uuid:cafe", "cafe", "", "gw:00000000000000cc"}, true, false},
      {"nothing new: nothing saved", "uuid:office", "gw:00000000000000bb", std::nullopt, before[1],
       false, false},
      {"by UPnP name without a gateway keeps the old one", "uuid:office", std::nullopt,
       std::nullopt, before[1], false, false},
      {"an unknown router", "uuid:elsewhere", "gw:00000000000000ff", std::nullopt, std::nullopt,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& places = withPlaces(before);
    test::LogCapture log;

    const auto found = places.locatePlace(c.udn, c.gateway, c.placeNow);

    EXPECT_EQ(found, c.found);
    EXPECT_EQ(writesOf(kPlaces), c.saved ? 1 : 0);
    if (found) {
      EXPECT_EQ(reloaded(), places.places());
      EXPECT_EQ(std::count(places.places().begin(), places.places().end(), *found), 1);
    }
    if (c.logged) {
      EXPECT_THAT(log.messages(LogCategory::remote), ElementsAre("place identified by gateway"));
    } else {
      EXPECT_THAT(log.messages(LogCategory::remote), IsEmpty());
    }
  }
}

net::Url url(const std::string& text) { return *net::Url::parse(text); }

TEST_F(PlacesTest, SavingALocationKeepsOnlyThoseOfRememberedRouters) {
  auto& places = withPlaces({named("A", "uuid:home", "집"), named("B", "gw:00000000000000aa", "")});
  settings_.values[std::string(kLocations)] = {
      {"uuid:home", "http://10.0.0.1:5000/rootDesc.xml"},
      {"uuid:forgotten", "http://10.9.0.1:5000/rootDesc.xml"},
  };

  places.saveLocation(url("http://192.168.1.1:1900/desc.xml"), "uuid:new-router");
  EXPECT_EQ(settings_.values[std::string(kLocations)],
            (json{{"uuid:home", "http://10.0.0.1:5000/rootDesc.xml"},
                  {"uuid:new-router", "http://192.168.1.1:1900/desc.xml"}}));
  EXPECT_EQ(writesOf(kLocations), 1);

  // The same URL again writes nothing; a new one replaces the old.
  places.saveLocation(url("http://192.168.1.1:1900/desc.xml"), "uuid:new-router");
  EXPECT_EQ(writesOf(kLocations), 1);
  places.saveLocation(url("http://10.0.0.1:5000/other.xml"), "uuid:home");
  EXPECT_EQ(settings_.values[std::string(kLocations)],
            (json{{"uuid:home", "http://10.0.0.1:5000/other.xml"}}));
}

TEST_F(PlacesTest, KnownLocationsLeaveOutWhatIsNoURL) {
  auto& places = withPlaces({});
  settings_.values[std::string(kLocations)] = {
      {"uuid:home", "http://10.0.0.1:5000/rootDesc.xml"},
      {"uuid:relative", "rootDesc.xml"},
      {"uuid:empty", ""},
  };
  const auto known = places.knownLocations();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known.at("uuid:home").text, "http://10.0.0.1:5000/rootDesc.xml");
}

TEST_F(PlacesTest, EntriesOfAnotherTypeCountAsEmpty) {
  const json cases[] = {json("uuid:a"), json{{"uuid:a", 1}}, json{"uuid:a", 2}, json(3)};
  for (const json& odd : cases) {
    SCOPED_TRACE(odd.dump());
    auto& places = withPlaces({named("A", "uuid:home", "집")});
    settings_.values[std::string(kIgnored)] = odd;
    settings_.values[std::string(kLocations)] = odd;
    EXPECT_THAT(places.ignored(), IsEmpty());
    EXPECT_THAT(places.knownLocations(), IsEmpty());

    // Written again in the right form.
    places.saveLocation(url("http://10.0.0.1:5000/rootDesc.xml"), "uuid:home");
    EXPECT_EQ(settings_.values[std::string(kLocations)],
              (json{{"uuid:home", "http://10.0.0.1:5000/rootDesc.xml"}}));
    places.approve("uuid:home", std::nullopt);
    EXPECT_EQ(settings_.values[std::string(kIgnored)], json::array());
  }
}

// The same, through the settings file the program keeps.
TEST(RememberedPlacesFile, SurviveARestartInTheSettingsFile) {
  test::TempDir dir;
  const auto file = dir / "settings.json";
  {
    auto settings = std::make_shared<Settings>(file);
    settings->set(kLegacy, json{"uuid:old"});
    settings->set(kIgnored, "uuid:declined");  // of another type
    settings->set(kLocations, json::array({"http://10.0.0.1/"}));
    RememberedPlaces places(RememberedPlaces::Storage::of(settings));
    EXPECT_THAT(places.ignored(), IsEmpty());
    EXPECT_THAT(places.knownLocations(), IsEmpty());
    places.approve("gw:00000000000000aa", std::nullopt);
    places.registerPlace("uuid:home", "집");
    places.saveLocation(url("http://10.0.0.1:5000/rootDesc.xml"), "uuid:home");
  }
  auto settings = std::make_shared<Settings>(file);
  ASSERT_FALSE(settings->loadProblem());
  RememberedPlaces places(RememberedPlaces::Storage::of(settings));
  const auto& now = places.places();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0], (StoredPlace{now[0].id, "uuid:old", "", "", std::nullopt}));
  EXPECT_EQ(now[1], (StoredPlace{now[1].id, "gw:00000000000000aa", "", "", std::nullopt}));
  EXPECT_EQ(now[2], (StoredPlace{now[2].id, "uuid:home", "집", "", std::nullopt}));
  EXPECT_EQ(places.knownLocations().at("uuid:home").text, "http://10.0.0.1:5000/rootDesc.xml");
  EXPECT_EQ(settings->value(kLegacy), json{"uuid:old"});

  // The file holds the list itself, each place an object; "gateway" only where there is one.
  std::ifstream in(file);
  const json document = json::parse(in);
  ASSERT_TRUE(document.at(std::string(kPlaces)).is_array());
  for (const json& place : document.at(std::string(kPlaces))) {
    EXPECT_FALSE(place.contains("gateway")) << place.dump();
    EXPECT_EQ(place.size(), 4u) << place.dump();
  }
}

}  // namespace
}  // namespace orva
