// The place list the phone is told, and the phone's answers to the router on offer.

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

// The feature on, a phone paired, the computer behind kRouter on the home network, which the
// last pass offered for naming.
class RemotePlaceRequestsTest : public RemoteAccessFixture {
 protected:
  void SetUp() override {
    RemoteAccessFixture::SetUp();
    switchedOnWithPhone();
    withProbe([&](RemoteAccessControllerProbe& probe) {
      probe.onRoute(homeRoute());
      probe.talkTo(kRouter);
      probe.offer(kRouter);
    });
  }

  static std::string key() { return RememberedPlaces::routerKey(kRouter); }
  static ClientMessage registering(std::string name, std::string router = key()) {
    return client::RegisterPlace{std::move(router), std::move(name)};
  }
  static ClientMessage ignoring(std::string router = key()) {
    return client::IgnorePlace{std::move(router)};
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

TEST_F(RemotePlaceRequestsTest, RefusedAnswersAreLoggedWithTheirReasonAndChangeNothing) {
  struct Row {
    const char* reason;
    std::function<void(RemotePlaceRequestsTest&, RemoteAccessControllerProbe&)> arrange;
    ClientMessage message;
    std::string from;
  };
  const std::vector<Row> rows = {
      {"nothing offered",
       [](auto&, RemoteAccessControllerProbe& probe) { probe.offer(std::nullopt); },
       registering("Home"), "192.168.1.40"},
      {"network changed",
       [this](auto&, auto&) {
         route = PrimaryRoute{"10.0.0.1", "wlan0", "10.0.0.7"};
       },
       registering("Home"), "192.168.1.40"},
      {"phone not on this network", [](auto&, auto&) {}, registering("Home"), "192.168.2.40"},
      {"another router now",
       [](auto&, RemoteAccessControllerProbe& probe) { probe.talkTo("uuid:router-next-door"); },
       registering("Home"), "192.168.1.40"},
      {"old offer", [](auto&, auto&) {}, registering("Home", "00112233aabbccdd"), "192.168.1.40"},
      {"no name", [](auto&, auto&) {}, registering(" \t\u200b\n "), "192.168.1.40"},
  };
  for (const auto& row : rows) {
    route = homeRoute();
    withProbe([&](RemoteAccessControllerProbe& probe) {
      probe.onRoute(homeRoute());
      probe.talkTo(kRouter);
      probe.offer(kRouter);
      row.arrange(*this, probe);
    });
    const auto published = server->places.size();
    const auto sent = server->statuses.size();
    answerFrom(row.message, row.from);
    EXPECT_THAT(placeLog(log), Contains(std::string("place answer ignored: ") + row.reason));
    EXPECT_THAT(places(), IsEmpty()) << row.reason;
    EXPECT_EQ(server->places.size(), published) << row.reason;
    EXPECT_EQ(server->statuses.size(), sent) << row.reason;
    if (std::string(row.reason) != "nothing offered") {
      withProbe([&](RemoteAccessControllerProbe& probe) {
        EXPECT_EQ(probe.offerRouter(), std::optional<std::string>(kRouter)) << row.reason;
      });
    }
  }
}

TEST_F(RemotePlaceRequestsTest, NothingIsOfferedWhileTheFeatureIsOff) {
  onMain([&] { controller->setEnabled(false); });
  withProbe([&](RemoteAccessControllerProbe& probe) { probe.offer(kRouter); });
  answerFrom(registering("Home"));
  EXPECT_THAT(placeLog(log), Contains("place answer ignored: nothing offered"));
  EXPECT_THAT(places(), IsEmpty());
}

TEST_F(RemotePlaceRequestsTest, OtherMessagesAreDroppedWithoutALog) {
  const auto logged = placeLog(log).size();
  answerFrom(client::ForgetPlace{"x"});
  EXPECT_EQ(placeLog(log).size(), logged);
}

TEST_F(RemotePlaceRequestsTest, IgnoringListsTheRouterOnceAndWithdrawsTheOffer) {
  answerFrom(ignoring());
  EXPECT_THAT(ignored(), ElementsAre(kRouter));
  ASSERT_FALSE(server->places.empty());
  EXPECT_EQ(server->places.back().first.offer, "");
  EXPECT_EQ(server->places.back().second, "eth0");

  answerFrom(ignoring());
  EXPECT_THAT(ignored(), ElementsAre(kRouter));
  EXPECT_THAT(placeLog(log), Contains("place answer ignored: nothing offered"));
}

TEST_F(RemotePlaceRequestsTest, RegisteringNamesThePlaceAndSetsUpAgain) {
  withProbe([&](RemoteAccessControllerProbe& probe) { probe.failures(4); });
  const auto sent = server->statuses.size();
  answerFrom(registering("  Home\u200b  "));
  const auto stored = places();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Home");
  EXPECT_EQ(stored[0].udn, kRouter);
  EXPECT_THAT(placeLog(log), Contains("place registered"));
  withProbe([&](RemoteAccessControllerProbe& probe) {
    EXPECT_EQ(probe.offerRouter(), std::nullopt);
    EXPECT_EQ(probe.failures(), 0);
  });
  ASSERT_FALSE(server->places.empty());
  const PlaceList& list = server->places.back().first;
  EXPECT_EQ(list.offer, "");
  // The pass that followed mapped the named place and learnt its internet address.
  EXPECT_THAT(list.places, ElementsAre(RemotePlace{stored[0].id, "Home", "203.0.113.9"}));
  EXPECT_GT(server->statuses.size(), sent) << "no pass followed";
  EXPECT_EQ(onMain([&] { return controller->status(); }),
            (Status{Status::Active{{"203.0.113.9", 47001}, "Home", 1}}));
}

TEST_F(RemotePlaceRequestsTest, ThePlaceListCarriesPortPlacesHereAndOffer) {
  answerFrom(registering("Home"));
  const auto stored = places();
  ASSERT_EQ(stored.size(), 1u);
  // The registered router is offered again while unnamed elsewhere: here it is a known one.
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.offer(kRouter);
    probe.at(stored[0].id);
    probe.publish();
  });
  const PlaceList& list = server->places.back().first;
  EXPECT_EQ(list.port, 47001) << "without a mapping the reserved port";
  EXPECT_EQ(list.here, stored[0].id);
  EXPECT_EQ(list.offer, RememberedPlaces::routerKey(kRouter));
  EXPECT_TRUE(list.offerKnown);
  EXPECT_TRUE(list.pathFinder);
}

TEST_F(RemotePlaceRequestsTest, ForgettingTheCurrentPlaceStopsServingItAndSetsUpAgain) {
  answerFrom(registering("Home"));
  const auto id = places().at(0).id;
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.at(id);
    probe.serve(id);
    probe.offer(kRouter);
    controller->pairingChanged({phone("a", 1), phone("b", 2)}, false);
  });
  ASSERT_TRUE(server->punchOpen.back());
  const auto published = server->places.size();
  const auto sent = server->statuses.size();

  onMain([&] { controller->forgetPlace(id); });
  EXPECT_THAT(places(), IsEmpty());
  EXPECT_THAT(placeLog(log), Contains("place forgotten"));
  EXPECT_THAT(ignored(), Contains(kRouter)) << "offered again";
  withProbe([&](RemoteAccessControllerProbe& probe) {
    EXPECT_EQ(probe.here(), "");
    EXPECT_EQ(probe.placeNow(), std::nullopt);
    EXPECT_EQ(probe.offerRouter(), std::nullopt);
  });
  EXPECT_FALSE(server->punchOpen.back()) << "the path finder still serves the place";
  // The list at once, then the pass's own (the router is no remembered place now).
  ASSERT_GT(server->places.size(), published);
  EXPECT_THAT(server->places[published].first.places, IsEmpty());
  EXPECT_EQ(server->places[published].first.here, "");
  EXPECT_GT(server->statuses.size(), sent) << "no pass followed";
  EXPECT_EQ(onMain([&] { return controller->status(); }), Status{Status::OtherRouter{}});
}

TEST_F(RemotePlaceRequestsTest, ForgettingAnotherPlaceOnlyPublishes) {
  answerFrom(registering("Home"));
  const auto id = places().at(0).id;
  // The computer has moved on to another router since.
  withProbe([&](RemoteAccessControllerProbe& probe) {
    probe.talkTo("uuid:elsewhere");
    probe.at("place-elsewhere");
    probe.serve("place-elsewhere");
  });
  const auto sent = server->statuses.size();
  onMain([&] { controller->forgetPlace(id); });
  EXPECT_THAT(server->places.back().first.places, IsEmpty());
  EXPECT_EQ(server->statuses.size(), sent);
}

TEST_F(RemotePlaceRequestsTest, AnUnknownPlaceIsLoggedAndChangesNothing) {
  const auto published = server->places.size();
  onMain([&] { controller->forgetPlace("no-such-place"); });
  EXPECT_THAT(placeLog(log), Contains("place answer ignored: unknown place"));
  EXPECT_EQ(server->places.size(), published);
  EXPECT_THAT(ignored(), IsEmpty());
}

}  // namespace
}  // namespace orva::test
