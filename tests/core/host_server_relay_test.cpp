// Access from outside as the server carries it: the internet listener opened and closed for
// remote access, what the logged-in phone is told of places and outside status, and which of the
// phone's place and punch messages reach remote access.
#include <gmock/gmock.h>

#include "host_server_session_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FakeConnection;
using test::pairedPhone;
using test::ServerSessionTest;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kOtherLan = "10.0.0.7";  // local, but behind another router

// Built afresh on each call with equal contents, so tests can hand one copy to the server and
// compare what a phone received with another.
PlaceList twoPlaces() {
  PlaceList list;
  list.port = 51234;
  list.places = {{"p1", "집", "198.51.100.4"}, {"p2", "사무실", "198.51.100.9"}};
  list.here = "p1";
  list.offer = "router-key";
  list.offerKnown = true;
  list.pathFinder = true;
  return list;
}

OutsideStatus readyAt(std::string place) {
  OutsideStatus status;
  status.state = OutsideState::ready;
  status.place = std::move(place);
  return status;
}

// Two phones paired: "aa" with key 01…, "bb" with key 02….
class ServerRelay : public ServerSessionTest {
 protected:
  void SetUp() override {
    // The callbacks below can be set after the start because no phone has connected yet, so none
    // of them can have been due.
    startWithPhones({pairedPhone("aa", 1, "첫 폰"), pairedPhone("bb", 2)});
    remoteAccess->onPlaceAnswer = [this](const ClientMessage& message, const std::string& key) {
      // These callbacks may run off the test's thread, so they write under the fixture's lock.
      // Tests read the lists after settle(), once the queued work is done.
      std::lock_guard guard(lock);
      placeAnswers.emplace_back(message, key);
    };
    remoteAccess->onForgetPlace = [this](const std::string& placeID) {
      std::lock_guard guard(lock);
      forgotten.push_back(placeID);
    };
    remoteAccess->onOutsideCheck = [this](OutsideProbe probe, const std::string& place,
                                          std::uint16_t ms) {
      std::lock_guard guard(lock);
      checks.push_back({probe, place, ms});
    };
    remoteAccess->onPunchOffer = [this](const PunchOffer& offer, const Bytes& key,
                                        std::function<void(PunchAnswer)> reply) {
      std::lock_guard guard(lock);
      offers.emplace_back(offer, key);
      // Kept instead of called, so a test decides when remote access answers. It has the same
      // index as its offer in offers.
      replies.push_back(std::move(reply));
    };
  }

  std::shared_ptr<FakeConnection> loggedInLocally(const std::string& host = kHome) {
    auto phone = connectLocally(host);
    // The hello proves the key of 32 bytes of 1 that SetUp paired for "aa"; another fill would not
    // match.
    say(phone, deviceHello("aa", 1));
    return phone;
  }
  std::shared_ptr<FakeConnection> loggedInFromOutside() {
    openInternetListener();
    auto phone = connectTo(kInternetPort, kFarAway);
    say(phone, deviceHello("aa", 1));
    return phone;
  }

  // The phone hears its key once a rebind of the local listener offering it is ready.
  void readyRebindsUntilPaired(const std::shared_ptr<FakeConnection>& phone) {
    // Pairing may take more than one rebind, so this stops at the first grant. The limit of four
    // lets a phone that is never paired fail the test's own assertion instead of looping on.
    for (int rebind = 0; rebind < 4 && pairedTo(phone).empty(); ++rebind) bindLocalListener();
  }

  std::optional<std::uint16_t> startListener(bool newPort) {
    // The outer optional says whether done was called, the inner one which port it was given.
    // Called with no port is therefore different from not called at all.
    std::optional<std::optional<std::uint16_t>> answer;
    server->startRemoteListener(newPort, [&](std::optional<std::uint16_t> port) { answer = port; });
    settle();
    // A first opening answers only once its bind is ready. A listener that is already bound has
    // answered during settle(), and there is no new bind to report.
    if (!answer) {
      listenerOn(kInternetPort)->becomeReady(kInternetPort);
      settle();
    }
    EXPECT_TRUE(answer.has_value()) << "done is called exactly once";
    // Not called and called without a port both return nullopt here; the expectation above tells
    // them apart.
    return answer.value_or(std::nullopt);
  }

  struct Check {
    OutsideProbe probe;
    std::string place;
    std::uint16_t ms;
    friend bool operator==(const Check&, const Check&) = default;
  };
  std::vector<std::pair<ClientMessage, std::string>> placeAnswers;
  std::vector<std::string> forgotten;
  std::vector<Check> checks;
  std::vector<std::pair<PunchOffer, Bytes>> offers;
  std::vector<std::function<void(PunchAnswer)>> replies;
};

// --- the internet listener ---

TEST_F(ServerRelay, TheInternetListenerOpensOnItsStoredPortAndAnswersItsPortOnce) {
  // The fixture stored 51234 as "wanPort" before the server was made, and that is the port bound
  // here.
  EXPECT_EQ(startListener(false), kInternetPort);
  EXPECT_EQ(startListener(false), kInternetPort) << "already bound: answered at once";
  const auto phone = connectTo(kInternetPort, kFarAway);
  say(phone, deviceHello("aa", 1));
  // "aa" was stored as "첫 폰" but its hello says "폰", so the reported name is the one from the
  // hello.
  EXPECT_THAT(clientChangesSoFar(), ElementsAre(ClientChange{"폰", true, "aa"}));
}

TEST_F(ServerRelay, ANewPortForgetsTheStoredOne) {
  startListener(false);
  // The callback does nothing because this bind is never reported ready: the test looks at the
  // state between forgetting the old port and storing a new one.
  server->startRemoteListener(true, [](std::optional<std::uint16_t>) {});
  settle();
  EXPECT_FALSE(settings->integer("wanPort").has_value()) << "forgotten until a bind is ready";
  ASSERT_FALSE(listeners->attempts().empty());
  const auto drawn = listeners->attempts().back().port;
  EXPECT_TRUE(drawn.has_value() && *drawn != kInternetPort) << "the next bind draws a fresh port";
}

TEST_F(ServerRelay, TheInternetListenerStaysClosedWithoutAPairedPhone) {
  // Removes both phones that SetUp paired. The request below is then answered without a listener
  // having to become ready.
  server->removeAllDevices();
  settle();
  std::optional<std::optional<std::uint16_t>> answer;
  server->startRemoteListener(false, [&](std::optional<std::uint16_t> port) { answer = port; });
  settle();
  ASSERT_TRUE(answer.has_value());
  // The outer optional is set and the inner one empty: done was called, with no port.
  EXPECT_EQ(*answer, std::nullopt);
  // Goes through all binds since the server started, not just the latest, so not even a brief one
  // on the internet port slips by.
  for (const auto& attempt : listeners->attempts()) EXPECT_NE(attempt.port, kInternetPort);
}

TEST_F(ServerRelay, ForgettingEndsOutsideSessionsButSparesTheQRDoorAndLocalPhones) {
  server->setPlaces(twoPlaces(), "en0");
  // A paired server has no QR ticket until a window opens, and the door below needs the ticket's
  // ID.
  server->openPairing();
  settle();
  const auto outside = loggedInFromOutside();
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  const auto door = throughQRDoor(kFarAway, open->id);

  // The first flag forgets outside access and ends its sessions; the second decides whether those
  // from the QR door end as well. Here the door's phone must be spared.
  server->stopRemoteListener(true, false);
  settle();
  EXPECT_THAT(noticesTo(outside), ElementsAre(HostServer::kOutsideSwitchedOffNotice));
  ASSERT_FALSE(placesTo(outside).empty());
  EXPECT_EQ(placesTo(outside).back(), PlaceList::forget()) << "the empty list, port 0";
  EXPECT_THAT(noticesTo(door), IsEmpty());
  // A closing notice holds its connection for a short grace, so isClosed() is asked only after
  // that second has passed.
  clock->advance(1s);
  settle();
  EXPECT_TRUE(isClosed(outside));
  EXPECT_FALSE(isClosed(door));
}

TEST_F(ServerRelay, ForgettingWithTheQRDoorEndsTheDoorsSessionsToo) {
  server->openPairing();
  settle();
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  const auto door = throughQRDoor(kFarAway, open->id);
  const auto local = loggedInLocally();

  server->stopRemoteListener(true, true);
  settle();
  // This phone has not said hello, so the notice goes by the way it came in, not by a login.
  EXPECT_THAT(noticesTo(door), ElementsAre(HostServer::kOutsideSwitchedOffNotice));
  EXPECT_THAT(noticesTo(local), IsEmpty()) << "a phone at home stays";
}

TEST_F(ServerRelay, PausingOnlyClosesTheListener) {
  // Opened beforehand so that the last check can show whether the stop has shut it.
  server->setPunchOpen(true);
  settle();
  const auto outside = loggedInFromOutside();
  // With the first flag false the second ends nothing, although it is true here.
  server->stopRemoteListener(false, true);
  settle();
  EXPECT_THAT(noticesTo(outside), IsEmpty());
  EXPECT_FALSE(isClosed(outside));
  EXPECT_FALSE(wasRefused(punchedFrom(kFarAway, "aa"))) << "the punch door stays as it was";
}

// --- what the phone is told ---

TEST_F(ServerRelay, ADeviceLoginHearsThePlacesAndStatusAtOnceAndOnlyChangesLater) {
  server->setPlaces(twoPlaces(), "en0");
  server->setOutsideStatus(readyAt("집"));
  settle();
  const auto phone = loggedInLocally();
  EXPECT_THAT(placesTo(phone), ElementsAre(twoPlaces()));
  EXPECT_THAT(statusesTo(phone), ElementsAre(readyAt("집")));

  // Repeats both values unchanged. Both counts must stay at one, so the server has to compare with
  // what it already holds.
  server->setOutsideStatus(readyAt("집"));
  server->setPlaces(twoPlaces(), "en0");
  settle();
  EXPECT_EQ(statusesTo(phone).size(), 1u) << "an equal status is not sent again";
  EXPECT_EQ(placesTo(phone).size(), 1u) << "an equal list on the same interface neither";

  // The list has the same contents and only the interface name differs, yet it counts as a change:
  // one list becomes two.
  server->setPlaces(twoPlaces(), "en1");
  server->setOutsideStatus(readyAt("사무실"));
  settle();
  EXPECT_EQ(placesTo(phone).size(), 2u) << "a new interface sends the list again";
  EXPECT_THAT(statusesTo(phone), ElementsAre(readyAt("집"), readyAt("사무실")));
}

TEST_F(ServerRelay, TheRoutersOfferReachesOnlyAPhoneOnItsNetwork) {
  server->setPlaces(twoPlaces(), "en0");
  settle();
  struct Case {
    const char* name;
    // A function instead of a connection, so each login happens inside the loop, after the
    // previous phone has gone and under its own trace.
    std::function<std::shared_ptr<FakeConnection>()> login;
    bool offered;
  };
  const std::vector<Case> cases{
      {"at home", [&] { return loggedInLocally(kHome); }, true},
      {"behind another router", [&] { return loggedInLocally(kOtherLan); }, false},
      {"from outside", [&] { return loggedInFromOutside(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto phone = c.login();
    ASSERT_EQ(placesTo(phone).size(), 1u);
    const PlaceList got = placesTo(phone).front();
    EXPECT_EQ(got.offer, c.offered ? "router-key" : "");
    EXPECT_EQ(got.offerKnown, c.offered);
    EXPECT_EQ(got.places, twoPlaces().places) << "the places themselves always go";
    // Ends this session first; otherwise the next login would take over from a phone that is still
    // connected.
    phone->peerEnds();
    settle();
  }
}

TEST_F(ServerRelay, APasswordLoginHearsThePlacesOnlyOnceItsPairingIsStored) {
  server->setPlaces(twoPlaces(), "en0");
  server->setOutsideStatus(readyAt("집"));
  // Two phones are paired already, so the password is offered only while a window is open.
  server->openPairing();
  settle();
  bindLocalListener();  // now offering the password key
  const auto phone = connectLocally(kHome);
  say(phone, passwordHello());
  EXPECT_THAT(placesTo(phone), IsEmpty()) << "not yet a paired phone";
  // The hello has been heard but the grant waits for a listener that offers the new key, so the
  // rebinds are reported ready one by one.
  readyRebindsUntilPaired(phone);
  ASSERT_EQ(pairedTo(phone).size(), 1u);
  EXPECT_THAT(placesTo(phone), ElementsAre(twoPlaces()));
  EXPECT_THAT(statusesTo(phone), ElementsAre(readyAt("집")));
  // Nothing went out before the pairing message: the phone was no paired phone yet.
  const auto messages = sentTo(phone);
  ASSERT_FALSE(messages.empty());
  // The grant must be the first message of all. Counting the lists and statuses alone would not
  // show that they came after it.
  EXPECT_TRUE(std::holds_alternative<host::Paired>(messages.front()));
}

TEST_F(ServerRelay, AQRTicketLoginIsNeverToldOfPlaces) {
  server->setPlaces(twoPlaces(), "en0");
  server->setOutsideStatus(readyAt("집"));
  server->openPairing();
  settle();
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  bindLocalListener();  // now offering the ticket
  const auto phone = connectLocally(kHome);
  // The ticket's ID takes the place of the device ID and the proof is made with the ticket's key.
  say(phone, helloProving(open->key, open->id, "새 폰"));
  readyRebindsUntilPaired(phone);
  ASSERT_EQ(pairedTo(phone).size(), 1u);
  // Checked after the grant, so being paired is not enough in this session, unlike after a
  // password login.
  EXPECT_THAT(placesTo(phone), IsEmpty());
  EXPECT_THAT(statusesTo(phone), IsEmpty());
  say(phone, client::ForgetPlace{"p1"});
  EXPECT_THAT(forgotten, IsEmpty()) << "nor heard about them";
}

// --- the phone's place and punch messages ---

TEST_F(ServerRelay, APhoneAtHomeNamesAndForgetsPlacesAndReportsChecks) {
  const auto phone = loggedInLocally();
  say(phone, client::RegisterPlace{"router-key", "집"});
  say(phone, client::IgnorePlace{"router-key"});
  say(phone, client::ForgetPlace{"p2"});
  say(phone, client::OutsideCheck{OutsideProbe::noAnswer, "p1", 1500});
  // Two of the four messages arrive here; forgetting a place and reporting a check have callbacks
  // of their own. The size is asserted before the indexing.
  ASSERT_EQ(placeAnswers.size(), 2u);
  EXPECT_EQ(placeAnswers[0].second, kHome) << "with the phone's address";
  EXPECT_TRUE(std::holds_alternative<client::RegisterPlace>(placeAnswers[0].first));
  EXPECT_TRUE(std::holds_alternative<client::IgnorePlace>(placeAnswers[1].first));
  EXPECT_THAT(forgotten, ElementsAre("p2"));
  EXPECT_THAT(checks, ElementsAre(Check{OutsideProbe::noAnswer, "p1", 1500}));
}

TEST_F(ServerRelay, FromOutsideAPhoneMayOnlyForgetAPlace) {
  const auto phone = loggedInFromOutside();
  say(phone, client::RegisterPlace{"router-key", "집"});
  say(phone, client::OutsideCheck{OutsideProbe::reached, "p1", 80});
  say(phone, client::ForgetPlace{"p1"});
  // The same kinds of message arrive from a phone at home, so it is the way in that holds them
  // back.
  EXPECT_THAT(placeAnswers, IsEmpty());
  EXPECT_THAT(checks, IsEmpty());
  EXPECT_THAT(forgotten, ElementsAre("p1"));
}

TEST_F(ServerRelay, OnlyTheCurrentPhonesMessagesCount) {
  const auto first = loggedInLocally();
  const auto second = connectLocally("192.168.1.51");
  // The newer login takes over the session, so what the first phone says next comes from a phone
  // that is no longer current.
  say(second, deviceHello("bb", 2));
  say(first, client::ForgetPlace{"p1"});
  EXPECT_THAT(forgotten, IsEmpty());
}

TEST_F(ServerRelay, APunchOfferGoesOutWithThePhonesKeyAndTheAnswerComesBack) {
  const auto phone = loggedInLocally();
  const PunchOffer offer{7, {{"198.51.100.20", 40000}}, MappingKind::unknown};
  say(phone, offer);
  // One offer also means one stored reply, so replies[0] below exists.
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].first, offer);
  EXPECT_EQ(offers[0].second, Bytes(32, 1)) << "the key of the phone that asks";

  const PunchAnswer answer{7, {{"203.0.113.1", 41000}}, MappingKind::unknown};
  // Answers only now, after the offer's own handling has finished; settle() then lets the server
  // pass the answer on.
  replies[0](answer);
  settle();
  const auto messages = sentTo(phone);
  ASSERT_FALSE(messages.empty());
  // std::get throws when the last message is of another type, which also fails the test.
  EXPECT_EQ(std::get<PunchAnswer>(messages.back()), answer);
}

TEST_F(ServerRelay, APunchOfferFromAPhoneRemovedMeanwhileGetsNoAnswer) {
  const auto phone = loggedInLocally();
  server->removeDevice("aa");
  // The removal has to be complete before the offer arrives, so that the phone speaks with its
  // pairing already gone.
  settle();
  say(phone, PunchOffer{7, {}, MappingKind::unknown});
  EXPECT_THAT(offers, IsEmpty());
}

// A phone asking for a punch test always hears back: once remote access is gone, the server
// declines for it. Everything else the phone says about the ways in reaches no one then.
TEST_F(ServerRelay, OnceRemoteAccessIsGoneOnlyAPunchOfferIsAnsweredDeclined) {
  const auto phone = loggedInLocally();
  // Dropped only after the login, so the phone is the current one and remote access is all that is
  // gone.
  remoteAccess.reset();
  say(phone, client::ForgetPlace{"p1"});
  say(phone, PunchOffer{9, {}, MappingKind::unknown});
  const auto messages = sentTo(phone);
  ASSERT_FALSE(messages.empty());
  // The refusal repeats the offer's number 9 and lists no endpoints. The outer parentheses keep
  // the macro from splitting the braces at their commas.
  EXPECT_EQ(std::get<PunchAnswer>(messages.back()), (PunchAnswer{9, {}, MappingKind::unknown}));
  EXPECT_THAT(forgotten, IsEmpty());
  EXPECT_THAT(offers, IsEmpty());
}

}  // namespace
}  // namespace orva
