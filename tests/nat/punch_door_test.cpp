#include "nat/punch_door.h"

#include <gmock/gmock.h>

#include <mutex>

#include "nat/punch_policy.h"
#include "nat/udp_punch.h"
#include "punch_listener_fixture.h"
#include "stun_messages.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

const RemoteEndpoint kMapped{"203.0.113.9", 61000};
const std::vector<RemoteEndpoint> kPhone{{"198.51.100.7", 40000}, {"198.51.100.8", 40001}};

Bytes marker() { return Bytes(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end()); }

// The host server as a door sees it: it records each hand-over and keeps its end handler.
class RecordingPunchServer final : public PunchServer {
 public:
  struct HandOver {
    PunchDoor::Opener::Kind kind;
    std::string id;
    net::ConnectionRef connection;
    SerialQueueRef queue;
    std::function<void(PunchedEnd)> onEnd;
  };

  void acceptPunched(net::ConnectionRef connection, std::string deviceID, SerialQueueRef queue,
                     std::function<void(PunchedEnd)> onEnd) override {
    add({PunchDoor::Opener::Kind::device, std::move(deviceID), std::move(connection),
         std::move(queue), std::move(onEnd)});
  }
  void acceptQRDoor(net::ConnectionRef connection, std::string ticketID, SerialQueueRef queue,
                    std::function<void(PunchedEnd)> onEnd) override {
    add({PunchDoor::Opener::Kind::qr, std::move(ticketID), std::move(connection), std::move(queue),
         std::move(onEnd)});
  }

  std::vector<HandOver> handOvers() const {
    std::lock_guard guard(lock_);
    return handOvers_;
  }

 private:
  void add(HandOver handOver) {
    std::lock_guard guard(lock_);
    handOvers_.push_back(std::move(handOver));
  }

  mutable std::mutex lock_;
  std::vector<HandOver> handOvers_;
};

// What the owner heard, on the main queue.
struct OwnerRecord {
  struct Answer {
    std::optional<RemoteEndpoint> endpoint;
    MappingKind mapping;
    std::size_t punchesSentBefore;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  std::vector<Answer> answers;
  std::vector<PunchCheck> results;
  int closed = 0;
  std::vector<std::string> order;  // "answer", "result", "closed"
};

// One door in virtual time over a listener, a datagram port and connections in memory; the STUN
// server answers both ports with `kMapped` unless a test says otherwise.
class PunchDoorTest : public test::PunchListenerFixture {
 public:
  void SetUp() override { answerStunAlike(kMapped); }

  void TearDown() override {
    door.reset();
    clock->settle();
  }

  std::shared_ptr<PunchDoor> makeDoor(PunchDoor::Opener opener = PunchDoor::Opener::device("dev-1"),
                                      Duration offerAge = 0s, bool listenerMade = true) {
    PunchDoor::Services services{
        .mainQueue = mainQueue,
        .clock = clock,
        .stun = StunService{stunHost, resolver},
        .makeListener = [this, listenerMade](const net::CertifiedKeyRef&) -> PunchListenerRef {
          if (!listenerMade) return nullptr;
          return listener;
        },
    };
    auto made = PunchDoor::make(std::move(opener), nullptr, kPhone, MappingKind::changes, server,
                                clock->uptime() - offerAge, std::move(services));
    made->onAnswer = [this](std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
      std::lock_guard guard(lock);
      owner.answers.push_back({std::move(endpoint), mapping, punchesSent()});
      owner.order.push_back("answer");
    };
    made->onResult = [this](PunchCheck check) {
      std::lock_guard guard(lock);
      owner.results.push_back(check);
      owner.order.push_back("result");
    };
    made->onClosed = [this] {
      std::lock_guard guard(lock);
      ++owner.closed;
      owner.order.push_back("closed");
    };
    return made;
  }

  // Opens a door whose listener becomes ready at once: STUN, punches and the answer follow.
  void openAnswered(PunchDoor::Opener opener = PunchDoor::Opener::device("dev-1")) {
    door = makeDoor(std::move(opener));
    door->open();
    clock->settle();
    listener->reportReady();
    clock->settle();
    ASSERT_EQ(record().answers.size(), 1u);
    ASSERT_TRUE(record().answers[0].endpoint);
  }

  std::size_t punchesSent() const {
    const auto port = listener->fakePort();
    if (!port) return 0;
    std::size_t count = 0;
    for (const auto& sent : port->sent())
      if (Bytes(UdpPunch::kDatagram.begin(), UdpPunch::kDatagram.end()) == sent.datagram) ++count;
    return count;
  }

  // A phone's connection arriving from `from`, ready at once.
  std::shared_ptr<test::FakeConnection> arrive(net::Endpoint from = {"198.51.100.7", 40000}) {
    return PunchListenerFixture::arrive(
        [&](test::FakeConnection& connection) { connection.setRemoteEndpoint(from); });
  }

  OwnerRecord record() const {
    std::lock_guard guard(lock);
    return owner;
  }

  std::vector<std::string> doorLines() const { return punchLines(); }

  std::shared_ptr<RecordingPunchServer> server = std::make_shared<RecordingPunchServer>();
  std::shared_ptr<PunchDoor> door;
  std::string stunHost = kStunHost;
  mutable std::mutex lock;
  OwnerRecord owner;
};

// --- opening, STUN, punching and the answer ---

TEST_F(PunchDoorTest, AnswersWithTheMappedEndpointOnlyAfterEveryPhoneEndpointWasPunched) {
  door = makeDoor();
  door->open();
  clock->settle();
  advance(120ms);
  listener->reportReady();
  clock->settle();

  // Both STUN ports answered alike: the NAT keeps the mapping.
  EXPECT_THAT(record().answers, ElementsAre(OwnerRecord::Answer{kMapped, MappingKind::stable, 6}));
  const auto port = listener->fakePort();
  for (const auto& endpoint : kPhone)
    EXPECT_EQ(port->sentTo(endpoint.port).size(), 3u) << endpoint.address;
  EXPECT_THAT(doorLines(),
              ElementsAre("door: answered in 120 ms (Mac mapping stable, phone mapping changes)"));
  EXPECT_EQ(listener->startedOn(), door->queue());
  EXPECT_EQ(door->queue()->label(), "qba.punch.door");
  EXPECT_EQ(record().closed, 0);
}

struct ShutBeforeAnswerCase {
  std::string name;
  std::function<void(PunchDoorTest&)> script;  // after the door was made and opened
  bool listenerMade = true;
  std::string line;
  std::string stunHost = test::PunchListenerFixture::kStunHost;
};

class PunchDoorShutBeforeAnswerTest : public PunchDoorTest,
                                      public testing::WithParamInterface<ShutBeforeAnswerCase> {};

// Every way a door ends before it could answer: the phone still gets an answer, without an
// endpoint and with an unknown mapping, then the owner hears the door shut; no punch goes out and
// no result is reported.
TEST_P(PunchDoorShutBeforeAnswerTest, AnswersWithoutEndpointThenCloses) {
  stunHost = GetParam().stunHost;
  door = makeDoor(PunchDoor::Opener::device("dev-1"), 0s, GetParam().listenerMade);
  door->open();
  clock->settle();
  GetParam().script(*this);
  clock->settle();

  EXPECT_THAT(record().answers,
              ElementsAre(OwnerRecord::Answer{std::nullopt, MappingKind::unknown, 0}));
  EXPECT_THAT(record().order, ElementsAre("answer", "closed"));
  EXPECT_THAT(record().results, IsEmpty());
  EXPECT_THAT(doorLines(), ElementsAre(GetParam().line));
  EXPECT_EQ(punchesSent(), 0u);
  if (GetParam().listenerMade) {
    EXPECT_EQ(listener->cancelCount(), 1);
  }

  // Nothing the door started ends it a second time.
  advance(20s);
  EXPECT_EQ(record().closed, 1);
  EXPECT_EQ(record().answers.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PunchDoorShutBeforeAnswerTest,
    testing::Values(
        ShutBeforeAnswerCase{"NoListener", [](PunchDoorTest&) {}, false, "door: shut (no door)"},
        ShutBeforeAnswerCase{"ListenerFails", [](PunchDoorTest& t) { t.listener->reportFailed(); },
                             true, "door: shut (door failed)"},
        ShutBeforeAnswerCase{
            "StunMapsToProviderShared",
            [](PunchDoorTest& t) {
              t.listener->fakePort()->answerStunOn(StunService::kPort, {"100.64.0.1", 61000});
              t.listener->reportReady();
            },
            true, "door: shut (no STUN answer)"},
        ShutBeforeAnswerCase{
            "StunMapsToPrivate",
            [](PunchDoorTest& t) {
              t.listener->fakePort()->answerStunOn(StunService::kPort, {"192.168.1.20", 61000});
              t.listener->reportReady();
            },
            true, "door: shut (no STUN answer)"},
        ShutBeforeAnswerCase{"StunServerNotFound",
                             [](PunchDoorTest& t) { t.listener->reportReady(); }, true,
                             "door: shut (no STUN answer)", "nowhere.test"},
        ShutBeforeAnswerCase{"CloseWhileListening", [](PunchDoorTest& t) { t.door->close(); }, true,
                             "door: shut (replaced)"},
        ShutBeforeAnswerCase{"CloseIfIdleWhileListening",
                             [](PunchDoorTest& t) { t.door->closeIfIdle(); }, true,
                             "door: shut (closed)"},
        ShutBeforeAnswerCase{"ListenerNeverReady", [](PunchDoorTest& t) { t.advance(4s); }, true,
                             "door: shut (not ready in time)"}),
    [](const auto& info) { return info.param.name; });

// The readiness deadline counts from the offer's arrival, not from open(): an offer 3.5 s old
// whose STUN answer takes a second ends at 0.5 s, and the late answer changes nothing.
TEST_F(PunchDoorTest, ReadinessDeadlineCountsFromTheOfferAndALateStunAnswerIsIgnored) {
  listener = std::make_shared<test::FakePunchListener>(kListenerPort);  // no scripted STUN answers
  door = makeDoor(PunchDoor::Opener::device("dev-1"), 3500ms);
  door->open();
  clock->settle();
  listener->reportReady();
  clock->settle();
  const auto port = listener->fakePort();
  const auto request = port->sentTo(StunService::kPort);
  ASSERT_EQ(request.size(), 1u);

  advance(499ms);
  EXPECT_THAT(record().answers, IsEmpty());
  advance(1ms);
  EXPECT_THAT(doorLines(), ElementsAre("door: shut (not ready in time)"));
  EXPECT_THAT(record().answers,
              ElementsAre(OwnerRecord::Answer{std::nullopt, MappingKind::unknown, 0}));

  advance(500ms);
  port->queue()->sync([&] {
    port->deliver({PunchListenerFixture::kStunAddress, StunService::kPort},
                  test::answerTo(request[0].datagram, kMapped.address, kMapped.port));
  });
  advance(2s);
  EXPECT_EQ(record().answers.size(), 1u);
  EXPECT_EQ(punchesSent(), 0u);
  EXPECT_EQ(record().closed, 1);
}

// A punch still running when the door shuts finishes into nothing: no second answer.
TEST_F(PunchDoorTest, APunchCompletingAfterTheDoorShutChangesNothing) {
  door = makeDoor();
  door->open();
  clock->settle();
  // Punches towards the first endpoint hang, so the punch ends only at its 1 s limit.
  listener->fakePort()->failSendsToHost(kPhone[0].address,
                                        {.error = std::nullopt, .hangs = true, .succeedFirst = 0});
  listener->reportReady();
  clock->settle();
  EXPECT_THAT(record().answers, IsEmpty());

  door->close();
  door->close();
  advance(2s);
  const auto answers = record().answers;
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].endpoint, std::nullopt);
  EXPECT_EQ(answers[0].mapping, MappingKind::unknown);
  EXPECT_EQ(record().closed, 1);
  EXPECT_THAT(doorLines(), ElementsAre("door: shut (replaced)"));
}

// --- arrivals and the marker ---

TEST_F(PunchDoorTest, AConnectionBeforeTheAnswerIsCancelledUnstarted) {
  door = makeDoor();
  door->open();
  clock->settle();
  auto early = arrive();
  EXPECT_EQ(early->cancelCount(), 1);
  EXPECT_EQ(early->startCount(), 0);
}

TEST_F(PunchDoorTest, AMarkerWrongInOneByteIsCancelledAndTheNextRightOneBecomesTheSession) {
  openAnswered();
  auto wrong = arrive();
  auto right = arrive({"198.51.100.8", 40001});
  EXPECT_THAT(wrong->receiveLengths(), ElementsAre(8u));

  auto spoiled = marker();
  spoiled[3] ^= 0x01;
  send(wrong, spoiled);
  EXPECT_EQ(wrong->cancelCount(), 1);
  EXPECT_THAT(server->handOvers(), IsEmpty());

  advance(250ms);
  send(right, marker());
  const auto handOvers = server->handOvers();
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0].connection, right);
  EXPECT_EQ(handOvers[0].kind, PunchDoor::Opener::Kind::device);
  EXPECT_EQ(handOvers[0].id, "dev-1");
  EXPECT_EQ(handOvers[0].queue, door->queue());
  EXPECT_EQ(right->cancelCount(), 0);
  EXPECT_FALSE(right->hasStateHandler());

  ASSERT_EQ(record().results.size(), 1u);
  EXPECT_TRUE(record().results[0].reached);
  EXPECT_EQ(record().results[0].milliseconds, 250);
  EXPECT_EQ(record().results[0].phoneMapping, MappingKind::changes);
  EXPECT_EQ(record().results[0].macMapping, MappingKind::stable);
  EXPECT_EQ(record().results[0].at, clock->now());
  EXPECT_THAT(doorLines(), Contains("door: phone came in 250 ms after the answer (arrival 2, from "
                                    "an offered address: yes, same port: yes)"));
}

TEST_F(PunchDoorTest, FewerThanEightBytesAreNotTheMarker) {
  openAnswered();
  auto shortOne = arrive();
  const auto full = marker();
  send(shortOne, Bytes(full.begin(), full.begin() + 7));
  shortOne->peerEnds();
  clock->settle();
  EXPECT_EQ(shortOne->cancelCount(), 1);
  EXPECT_THAT(server->handOvers(), IsEmpty());
}

// A connection that ends before sending anything is left alone until the door shuts.
TEST_F(PunchDoorTest, AConnectionEndingWithoutBytesWaitsForTheDoorToShut) {
  openAnswered();
  auto silent = arrive();
  silent->peerEnds();
  clock->settle();
  EXPECT_EQ(silent->cancelCount(), 0);
  door->close();
  clock->settle();
  EXPECT_EQ(silent->cancelCount(), 1);
}

TEST_F(PunchDoorTest, OnlyFourConnectionsAreTakenInAndTheFifthIsNeverRead) {
  openAnswered();
  std::vector<std::shared_ptr<test::FakeConnection>> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(arrive());
  auto fifth = arrive();
  for (const auto& connection : taken) EXPECT_EQ(connection->startCount(), 1);
  EXPECT_EQ(fifth->cancelCount(), 1);
  EXPECT_EQ(fifth->startCount(), 0);
  EXPECT_THAT(fifth->receiveLengths(), IsEmpty());

  // The fifth's marker would not count either; the fourth's does.
  send(taken[3], marker());
  EXPECT_EQ(server->handOvers().size(), 1u);
  EXPECT_THAT(doorLines(), Contains(testing::HasSubstr("(arrival 4,")));
}

TEST_F(PunchDoorTest, ASecondRightMarkerIsCancelledOnceTheSessionStarted) {
  openAnswered();
  auto first = arrive();
  auto second = arrive();
  send(first, marker());
  send(second, marker());
  ASSERT_EQ(server->handOvers().size(), 1u);
  EXPECT_EQ(server->handOvers()[0].connection, first);
  EXPECT_EQ(second->cancelCount(), 1);
  EXPECT_EQ(record().results.size(), 1u);
}

struct LateArrivalCase {
  Duration afterSession;
  int starts;
  bool readsMarker;
};

class PunchDoorLateArrivalTest : public PunchDoorTest,
                                 public testing::WithParamInterface<LateArrivalCase> {};

// Within half a second of the session a connection is still taken in (and cancelled at its
// marker); later it is cancelled at once.
TEST_P(PunchDoorLateArrivalTest, AfterTheSessionConnectionsAreRefused) {
  openAnswered();
  send(arrive(), marker());
  advance(GetParam().afterSession);
  auto late = arrive();
  EXPECT_EQ(late->startCount(), GetParam().starts);
  EXPECT_EQ(late->cancelCount(), GetParam().readsMarker ? 0 : 1);
  if (GetParam().readsMarker) {
    send(late, marker());
    EXPECT_EQ(late->cancelCount(), 1);
  }
  EXPECT_EQ(server->handOvers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Windows, PunchDoorLateArrivalTest,
                         testing::Values(LateArrivalCase{300ms, 1, true},
                                         LateArrivalCase{500ms, 1, true},
                                         LateArrivalCase{600ms, 0, false}));

TEST_F(PunchDoorTest, NobodyWithinTenSecondsGivesOneNotReachedResultThenShuts) {
  openAnswered();
  auto silent = arrive();
  advance(9999ms);
  EXPECT_THAT(record().results, IsEmpty());
  advance(1ms);
  const auto owner = record();
  ASSERT_EQ(owner.results.size(), 1u);
  EXPECT_FALSE(owner.results[0].reached);
  EXPECT_EQ(owner.results[0].milliseconds, 0);
  EXPECT_THAT(owner.order, ElementsAre("answer", "result", "closed"));
  EXPECT_THAT(doorLines(), Contains("door: shut (nobody came)"));
  EXPECT_EQ(silent->cancelCount(), 1);
  EXPECT_EQ(listener->cancelCount(), 1);
  advance(30s);
  EXPECT_EQ(record().results.size(), 1u);
}

TEST_F(PunchDoorTest, TheSessionKeepsTheDoorFromIdleClosingAndCloseLeavesItRunning) {
  openAnswered();
  auto phone = arrive();
  send(phone, marker());

  door->closeIfIdle();
  advance(20s);  // the arrival deadline passes too: a session has started
  EXPECT_EQ(record().closed, 0);
  EXPECT_EQ(record().results.size(), 1u);

  door->close();
  clock->settle();
  EXPECT_EQ(record().closed, 1);
  EXPECT_THAT(doorLines(), Contains("door: shut (replaced)"));
  EXPECT_EQ(phone->cancelCount(), 0);
  EXPECT_EQ(listener->cancelCount(), 1);

  // The session's end reaches a shut door: nothing more is logged.
  const auto lines = doorLines().size();
  server->handOvers()[0].onEnd(
      PunchedEnd{.seconds = 3, .why = "clean", .maxQueuedKB = 0, .loggedIn = true});
  clock->settle();
  EXPECT_EQ(doorLines().size(), lines);
}

TEST_F(PunchDoorTest, IdleClosingWithoutSessionCancelsTheWaitingConnections) {
  openAnswered();
  auto waiting = arrive();
  door->closeIfIdle();
  clock->settle();
  EXPECT_EQ(waiting->cancelCount(), 1);
  EXPECT_THAT(doorLines(), Contains("door: shut (closed)"));
  EXPECT_THAT(record().results, IsEmpty());
}

struct SessionEndCase {
  PunchDoor::Opener opener;
  PunchedEnd end;
  std::string line;
};

class PunchDoorSessionEndTest : public PunchDoorTest,
                                public testing::WithParamInterface<SessionEndCase> {};

// The opener decides which way in the server takes; the server's end report (from its own
// queue) is logged and shuts the door without a shut line.
TEST_P(PunchDoorSessionEndTest, TheEndReportIsLoggedAndShutsTheDoor) {
  openAnswered(GetParam().opener);
  send(arrive(), marker());
  const auto handOvers = server->handOvers();
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0].kind, GetParam().opener.kind);
  EXPECT_EQ(handOvers[0].id, GetParam().opener.id);

  auto serverQueue = SerialQueue::make("test.server", SerialQueue::QoS::userInitiated, clock);
  serverQueue->async([onEnd = handOvers[0].onEnd, end = GetParam().end] { onEnd(end); });
  clock->settle();
  EXPECT_THAT(doorLines(), Contains(GetParam().line));
  EXPECT_THAT(doorLines(), Not(Contains(testing::StartsWith("door: shut"))));
  EXPECT_EQ(record().closed, 1);
  EXPECT_EQ(listener->cancelCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PunchDoorSessionEndTest,
    testing::Values(
        SessionEndCase{
            PunchDoor::Opener::device("dev-1"),
            PunchedEnd{.seconds = 42, .why = "clean", .maxQueuedKB = 17, .loggedIn = true},
            "door: session ended after 42 s (clean), most queued 17 KB"},
        SessionEndCase{
            PunchDoor::Opener::qr("ticket-9"),
            PunchedEnd{.seconds = 0, .why = "refused", .maxQueuedKB = 0, .loggedIn = false},
            "door: session turned away or never logged in (refused)"},
        SessionEndCase{
            PunchDoor::Opener::device("dev-1"),
            PunchedEnd{.seconds = 5, .why = "tls -9", .maxQueuedKB = 0, .loggedIn = false},
            "door: session turned away or never logged in (tls -9)"}));

// --- where the phone came from ---

struct PeerCase {
  std::optional<net::Endpoint> remote;
  std::optional<RemoteEndpoint> peer;
  std::string words;  // in the door's arrival line
};

class PunchDoorPeerTest : public PunchDoorTest, public testing::WithParamInterface<PeerCase> {};

TEST_P(PunchDoorPeerTest, ThePeerIsComparedAsThePhoneOfferedIt) {
  auto connection = std::make_shared<test::FakeConnection>(nullptr);
  if (GetParam().remote) connection->setRemoteEndpoint(*GetParam().remote);
  EXPECT_EQ(PunchDoor::peer(*connection), GetParam().peer);

  openAnswered();
  auto phone = std::make_shared<test::FakeConnection>(nullptr);
  if (GetParam().remote) phone->setRemoteEndpoint(*GetParam().remote);
  listener->hand(phone);
  clock->settle();
  phone->report(net::ConnectionState::ready);
  clock->settle();
  send(phone, marker());
  EXPECT_THAT(doorLines(), Contains(testing::HasSubstr(GetParam().words)));
}

INSTANTIATE_TEST_SUITE_P(Peers, PunchDoorPeerTest,
                         testing::Values(PeerCase{net::Endpoint{"::ffff:198.51.100.7", 40000},
                                                  RemoteEndpoint{"198.51.100.7", 40000},
                                                  "from an offered address: yes, same port: yes"},
                                         PeerCase{net::Endpoint{"198.51.100.8%eth0", 45555},
                                                  RemoteEndpoint{"198.51.100.8", 45555},
                                                  "from an offered address: yes, same port: no"},
                                         PeerCase{net::Endpoint{"::ffff:203.0.113.70%en0", 40000},
                                                  RemoteEndpoint{"203.0.113.70", 40000},
                                                  "from an offered address: no, same port: no"},
                                         PeerCase{std::nullopt, std::nullopt,
                                                  "from an offered address: no, same port: no"}));

// A door its owner dropped does nothing more: its deadlines pass without a word.
TEST_F(PunchDoorTest, ADroppedDoorCancelsItsListenerAndStaysSilent) {
  openAnswered();
  auto waiting = arrive();
  door.reset();
  advance(15s);
  EXPECT_EQ(listener->cancelCount(), 1);
  EXPECT_EQ(waiting->cancelCount(), 1);
  EXPECT_EQ(record().closed, 0);
  EXPECT_THAT(record().results, IsEmpty());
}

}  // namespace
}  // namespace orva
