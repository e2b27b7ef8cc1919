// Forgetting a remembered place and declining routers, on a settings table in memory.

#include <gmock/gmock.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "remote/remembered_places.h"

namespace orva {
namespace {

using nlohmann::json;
using testing::ElementsAre;

class PlacesForgetTest : public testing::Test {
 protected:
  void SetUp() override {
    json list = json::array();
    list.push_back({{"id", "p1"},
                    {"udn", "uuid:home"},
                    {"name", "Home"},
                    {"address", ""},
                    {"gateway", "gw:00112233aabbccdd"}});
    list.push_back({{"id", "p2"}, {"udn", "uuid:office"}, {"name", "Office"}, {"address", ""}});
    // An older copy of the first place, under the same id.
    list.push_back({{"id", "p1"}, {"udn", "uuid:home-old"}, {"name", ""}, {"address", ""}});
    values_[std::string(RememberedPlaces::kPlacesKey)] = list;
    values_[std::string(RememberedPlaces::kLocationsKey)] = {
        {"uuid:home", "http://192.168.1.1:5000/desc.xml"},
        {"uuid:office", "http://10.0.0.1:5000/desc.xml"}};
    values_[std::string(RememberedPlaces::kIgnoredKey)] = json::array({"uuid:elsewhere"});
  }

  RememberedPlaces::Storage storage() {
    return {
        .read = [this](std::string_view key) -> std::optional<json> {
          const auto found = values_.find(std::string(key));
          return found != values_.end() ? std::optional(found->second) : std::nullopt;
        },
        .write = [this](std::string_view key,
                        json value) { values_[std::string(key)] = std::move(value); },
    };
  }
  json value(std::string_view key) const { return values_.at(std::string(key)); }

  std::map<std::string, json> values_;
};

TEST_F(PlacesForgetTest, ForgetsEveryEntryOfThePlaceItsLocationAndDeclinesItsRouter) {
  RememberedPlaces places(storage());
  const auto forgotten = places.forget("p1");
  ASSERT_TRUE(forgotten.has_value());
  EXPECT_EQ(forgotten->udn, "uuid:home") << "the first place of that id";
  ASSERT_EQ(places.places().size(), 1u);
  EXPECT_EQ(places.places()[0].id, "p2");
  // Stored, not only in memory.
  EXPECT_EQ(RememberedPlaces(storage()).places().size(), 1u);
  EXPECT_FALSE(value(RememberedPlaces::kLocationsKey).contains("uuid:home"));
  EXPECT_TRUE(value(RememberedPlaces::kLocationsKey).contains("uuid:office"));
  EXPECT_THAT(places.ignored(), ElementsAre("uuid:elsewhere", "uuid:home", "gw:00112233aabbccdd"));
}

TEST_F(PlacesForgetTest, AnUnknownIdChangesNothing) {
  RememberedPlaces places(storage());
  const auto before = values_;
  EXPECT_EQ(places.forget("p9"), std::nullopt);
  EXPECT_EQ(values_, before);
  EXPECT_EQ(places.places().size(), 3u);
}

TEST_F(PlacesForgetTest, DeclinedRoutersAreListedOnce) {
  RememberedPlaces places(storage());
  places.ignore({"uuid:elsewhere", "uuid:new", "uuid:new"});
  places.ignore({"uuid:new"});
  EXPECT_THAT(places.ignored(), ElementsAre("uuid:elsewhere", "uuid:new"));
}

}  // namespace
}  // namespace orva
