// The place list the phone is told, and the phone's answers to the router on offer, through the
// controller: what follows them on the server, the path finder and the next pass. The answers'
// own rules are the place desk's (place_desk_test.cpp).

#include <gmock/gmock.h>

#include "remote/remote_access_fixture.h"

namespace orva::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Status = RemoteAccessController::Status;

std::vector<std::string> placeLog(const LogCapture& log) {
  return log.messages(LogCategory::remote);
}

// The feature on, a phone paired, the computer behind kRouter on the home network: the first pass
// found the router unknown and offered it for naming.
class RemotePlaceRequestsTest : public RemoteAccessFixture {
 protected:
  void SetUp() override {
    RemoteAccessFixture::SetUp();
    switchedOnWithPhone();
    ASSERT_EQ(read([](auto& c) { return c.placeDesk().offer(); }),
              std::optional<std::string>(kRouter));
  }

  static std::string key() { return RememberedPlaces::routerKey(kRouter); }
  static ClientMessage registering(std::string name) {
    return client::RegisterPlace{key(), std::move(name)};
  }

  void answerFrom(const ClientMessage& message, const std::string& address = "192.168.1.40") {
    onMain([&] { controller->placeAnswer(message, address); });
  }
  std::vector<std::string> ignored() const {
    return settings->value(RememberedPlaces::kIgnoredKey)
        .value_or(nlohmann::json::array())
        .get<std::vector<std::string>>();
  }
  std::vector<StoredPlace> places() {
    return onMain([&] { return controller->places(); });
  }
};

TEST_F(RemotePlaceRequestsTest, TheOfferIsToldWithTheReservedPortOnTheRoutersInterface) {
  ASSERT_FALSE(server->places.empty());
  const auto& [list, interface] = server->places.back();
  EXPECT_EQ(list.offer, key());
  EXPECT_EQ(list.port, 47001) << "without a mapping the reserved port";
  EXPECT_TRUE(list.pathFinder);
  EXPECT_EQ(interface, "eth0");
}

TEST_F(RemotePlaceRequestsTest, NothingIsOfferedWhileTheFeatureIsOff) {
  onMain([&] { controller->setEnabled(false); });
  answerFrom(registering("Home"));
  EXPECT_THAT(placeLog(log), Contains("place answer ignored: nothing offered"));
  EXPECT_THAT(places(), IsEmpty());
}

TEST_F(RemotePlaceRequestsTest, IgnoringWithdrawsTheOfferFromTheList) {
  answerFrom(client::IgnorePlace{key()});
  EXPECT_THAT(ignored(), ElementsAre(kRouter));
  ASSERT_FALSE(server->places.empty());
  EXPECT_EQ(server->places.back().first.offer, "");
  EXPECT_EQ(server->places.back().second, "eth0");
}

TEST_F(RemotePlaceRequestsTest, RegisteringNamesThePlaceAndSetsUpAgain) {
  const auto sent = server->statuses.size();
  answerFrom(registering("  Home\u200b  "));
  const auto stored = places();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Home");
  EXPECT_EQ(stored[0].udn, kRouter);
  EXPECT_THAT(placeLog(log), Contains("place registered"));
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().offer(); }), std::nullopt);
  EXPECT_EQ(read([](auto& c) { return c.control().failures(); }), 0);
  ASSERT_FALSE(server->places.empty());
  const PlaceList& list = server->places.back().first;
  EXPECT_EQ(list.offer, "");
  // The pass that followed mapped the named place and learnt its internet address.
  EXPECT_THAT(list.places, ElementsAre(RemotePlace{stored[0].id, "Home", "203.0.113.9"}));
  EXPECT_GT(server->statuses.size(), sent) << "no pass followed";
  EXPECT_EQ(onMain([&] { return controller->status(); }),
            (Status{Status::Active{{"203.0.113.9", 47001}, "Home", 1}}));
}

TEST_F(RemotePlaceRequestsTest, ForgettingTheCurrentPlaceStopsServingItAndSetsUpAgain) {
  answerFrom(registering("Home"));
  const auto id = places().at(0).id;
  ASSERT_EQ(read([](auto& c) { return c.placeDesk().here(); }), id);
  ASSERT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::optional(id));
  ASSERT_TRUE(server->punchOpen.back());
  const auto published = server->places.size();
  const auto sent = server->statuses.size();

  onMain([&] { controller->forgetPlace(id); });
  EXPECT_THAT(places(), IsEmpty());
  EXPECT_THAT(placeLog(log), Contains("place forgotten"));
  EXPECT_THAT(ignored(), Contains(kRouter)) << "offered again";
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().here(); }), "");
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().serving(); }), std::nullopt);
  EXPECT_EQ(read([](auto& c) { return c.placeDesk().offer(); }), std::nullopt);
  EXPECT_FALSE(server->punchOpen.back()) << "the path finder still serves the place";
  // The list at once, then the pass's own (the router is no remembered place now).
  ASSERT_GT(server->places.size(), published);
  EXPECT_THAT(server->places[published].first.places, IsEmpty());
  EXPECT_EQ(server->places[published].first.here, "");
  EXPECT_GT(server->statuses.size(), sent) << "no pass followed";
  EXPECT_EQ(onMain([&] { return controller->status(); }), Status{Status::OtherRouter{}});
}

}  // namespace
}  // namespace orva::test
