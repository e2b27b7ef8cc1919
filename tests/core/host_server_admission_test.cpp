// Phones reaching the host server through its listeners and doors, on virtual time: who may start
// a handshake, how long it may take, which login becomes the current session, and what a door
// learns when a connection ends. What the sessions' books hold afterwards is read on the session
// desk itself.
#include <gmock/gmock.h>

#include "handshake_errors.h"
#include "host_server_session_fixture.h"
#include "idle_stream.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Entry = HostServer::Entry;
using PunchedEnd = HostServer::PunchedEnd;
using test::pairedPhone;
using test::ServerSessionTest;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kNeighbour = "192.168.1.51";

// Two phones paired: "aa" with key 01…, "bb" with key 02….
class PhoneArrival : public ServerSessionTest {
 protected:
  // Starts the server before each test body, so a test that must change the server's parts first
  // derives from ServerSessionTest directly.
  void SetUp() override { startWithPhones({pairedPhone("aa", 1, "첫 폰"), pairedPhone("bb", 2)}); }
};

// --- who may start a handshake ---

TEST_F(PhoneArrival, AFourthSimultaneousHandshakeFromOneAddressIsRefused) {
  std::vector<std::shared_ptr<test::FakeConnection>> three;
  // The pointers are kept so that the test can later make one phone log in and another leave. None
  // has sent a hello, so all three count as handshaking.
  for (int index = 0; index < 3; ++index) three.push_back(connectLocally(kHome));
  // A start count of 1 is how these tests see that the server let a connection in; a refused one
  // is looked for with wasRefused().
  for (const auto& phone : three) EXPECT_EQ(phone->startCount(), 1);

  const auto fourth = connectLocally(kHome);
  EXPECT_TRUE(wasRefused(fourth));
  EXPECT_THAT(fourth->sentFrames(), IsEmpty()) << "a refusal is silent on the wire";
  EXPECT_EQ(connectLocally(kNeighbour)->startCount(), 1) << "other addresses are not affected";

  // A phone that logs in no longer handshakes: its place is free again.
  say(three[0], deviceHello("aa", 1));
  ASSERT_TRUE(phoneLoggedIn());
  // One login left two handshakes, and this arrival makes three again, so the next one from the
  // same address is refused. The pair of checks shows that exactly one place came free.
  EXPECT_EQ(connectLocally(kHome)->startCount(), 1);
  EXPECT_TRUE(wasRefused(connectLocally(kHome)));

  // So is the place of one that leaves.
  three[1]->peerEnds();
  // The end has to be worked through before the next arrival, or its place would still be counted
  // as taken.
  settle();
  EXPECT_EQ(connectLocally(kHome)->startCount(), 1);
}

TEST_F(PhoneArrival, AFullOutsideGateMakesRoomByDroppingTheOldestUnsecuredHandshake) {
  openInternetListener();
  std::vector<std::shared_ptr<test::FakeConnection>> eight;
  // The first never finishes its TLS handshake; the other seven do.
  for (int index = 0; index < 8; ++index) {
    // Eight different addresses, from .10 to .17, keep the limit of two handshakes per outside
    // address out of play, so only the gate's total of eight is tested.
    eight.push_back(connectTo(kInternetPort, "203.0.113." + std::to_string(10 + index),
                              /*secure=*/index > 0));
    ASSERT_EQ(eight.back()->startCount(), 1) << index;
  }

  const auto ninth = connectTo(kInternetPort, "203.0.113.30");
  // The newcomer is let in at once, and the closed connection is the one whose TLS handshake never
  // finished, not simply any old one.
  EXPECT_EQ(ninth->startCount(), 1);
  EXPECT_TRUE(isClosed(eight[0])) << "the oldest unsecured handshake made room";
  EXPECT_THAT(eight[0]->sentFrames(), IsEmpty());
  for (std::size_t index = 1; index < eight.size(); ++index) EXPECT_FALSE(isClosed(eight[index]));

  // All eight open now are secured: nobody can be dropped for a tenth.
  EXPECT_TRUE(wasRefused(connectTo(kInternetPort, "203.0.113.31")));
}

TEST_F(PhoneArrival, AnOutsideAddressHoldsTwoHandshakesAtOnceUntilOneEndsOrLogsIn) {
  openInternetListener();
  const auto first = connectTo(kInternetPort, kFarAway);
  const auto second = connectTo(kInternetPort, kFarAway);
  // Outside the limit is two per address, where a local address may hold three.
  EXPECT_TRUE(wasRefused(connectTo(kInternetPort, kFarAway)));

  first->peerEnds();
  settle();
  // The second and third now fill both places again, which is why the following arrival is
  // refused.
  const auto third = connectTo(kInternetPort, kFarAway);
  EXPECT_EQ(third->startCount(), 1) << "a closed connection leaves the gate";
  EXPECT_TRUE(wasRefused(connectTo(kInternetPort, kFarAway)));

  say(second, deviceHello("aa", 1));
  ASSERT_TRUE(phoneLoggedIn());
  // The second has logged in and only the third still handshakes, so one place is free. The
  // session itself goes on without counting against its address.
  EXPECT_EQ(connectTo(kInternetPort, kFarAway)->startCount(), 1)
      << "a logged-in connection leaves the gate";
}

// --- the handshake deadline ---

struct DeadlineCase {
  const char* name;
  Entry::Kind entry;
  Duration deadline;
  friend void PrintTo(const DeadlineCase& tc, std::ostream* out) { *out << tc.name; }
};

class HandshakeDeadline : public PhoneArrival, public testing::WithParamInterface<DeadlineCase> {
 protected:
  // Each way in has to be opened before the phone arrives, and settle() lets that take effect;
  // otherwise the phone would be refused and no deadline would be tested. The QR way also stores
  // the shown code for goodHello(), and returns null if none is shown, which the tests catch with
  // ASSERT_TRUE.
  std::shared_ptr<test::FakeConnection> connectThrough(Entry::Kind kind) {
    switch (kind) {
      case Entry::Kind::lan: return connectLocally(kHome);
      case Entry::Kind::wan: openInternetListener(); return connectTo(kInternetPort, kFarAway);
      case Entry::Kind::punched:
        server->setPunchOpen(true);
        settle();
        return punchedFrom(kFarAway, "aa");
      case Entry::Kind::qrDoor:
        server->openPairing();
        settle();
        qr = shownQR();
        return qr ? throughQRDoor(kFarAway, qr->id) : nullptr;
    }
    return nullptr;
  }

  // A hello that logs in on the way in taken.
  HelloMessage goodHello() const {
    // Call connectThrough() first: qr is set only there, and only for the QR door. With it the
    // hello proves the QR's key; without it the hello uses the key of the paired phone "aa".
    return qr ? helloProving(qr->key, qr->id, "새 폰") : deviceHello("aa", 1);
  }

  std::optional<ShownQR> qr;
};

TEST_P(HandshakeDeadline, ClosesAPhoneThatHasNotLoggedInWithoutANotice) {
  const auto phone = connectThrough(GetParam().entry);
  ASSERT_TRUE(phone);
  // The deadline is exact to the millisecond: for 6s the phone is still connected at 5.999s and
  // closed at 6s.
  clock->advance(GetParam().deadline - 1ms);
  settle();
  EXPECT_FALSE(isClosed(phone));
  clock->advance(1ms);
  settle();
  EXPECT_TRUE(isClosed(phone));
  EXPECT_THAT(phone->sentFrames(), IsEmpty());

  // A local phone that runs out of time must leave no such line in the log, so the check below
  // compares for equality instead of expecting the line in every case.
  const bool outside = GetParam().entry != Entry::Kind::lan;
  const std::string line =
      "outside connection without login ended after " +
      std::to_string(
          std::chrono::duration_cast<std::chrono::seconds>(GetParam().deadline).count()) +
      "s: clean";
  EXPECT_EQ(logs.contains(LogCategory::server, LogLevel::info, line), outside);
  // Only phones handed over by a door have someone to report to; the local and internet listeners
  // get no end. Both door cases have a 6s deadline, hence the fixed 6.
  if (GetParam().entry == Entry::Kind::punched || GetParam().entry == Entry::Kind::qrDoor) {
    EXPECT_THAT(
        doorEndsSoFar(),
        ElementsAre(PunchedEnd{.seconds = 6, .why = "clean", .maxQueuedKB = 0, .loggedIn = false}));
  }
}

TEST_P(HandshakeDeadline, LeavesAPhoneThatLoggedInInTime) {
  const auto phone = connectThrough(GetParam().entry);
  ASSERT_TRUE(phone);
  // The latest moment that still counts: the hello is handled one millisecond before the deadline,
  // and the deadline must then no longer apply.
  clock->advance(GetParam().deadline - 1ms);
  say(phone, goodHello());
  ASSERT_TRUE(phoneLoggedIn());
  // An hour of a phone that shows it is there (a silent one is let go after a minute).
  for (int halfMinute = 0; halfMinute < 120; ++halfMinute) {
    clock->advance(30s);
    say(phone, client::Ping{static_cast<std::uint64_t>(halfMinute)});
  }
  EXPECT_FALSE(isClosed(phone));
  // A door hears of an end only when the connection ends, not when the phone logs in.
  EXPECT_THAT(doorEndsSoFar(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Entries, HandshakeDeadline,
                         testing::Values(DeadlineCase{"Local", Entry::Kind::lan, 10s},
                                         DeadlineCase{"Internet", Entry::Kind::wan, 6s},
                                         DeadlineCase{"Punched", Entry::Kind::punched, 6s},
                                         DeadlineCase{"QRDoor", Entry::Kind::qrDoor, 6s}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the current session ---

TEST_F(PhoneArrival, ASecondLoginReplacesTheFirstWhichLeavesQuietlyForTheBooks) {
  const auto first = connectLocally(kHome);
  say(first, deviceHello("aa", 1, "첫 폰"));
  const auto second = connectLocally(kNeighbour);
  say(second, deviceHello("bb", 2, "둘째 폰"));

  EXPECT_THAT(noticesTo(first), ElementsAre(test::kReplacedNotice));
  // Nothing has gone to the newcomer, so the notice reached only the phone that was replaced.
  EXPECT_THAT(second->sentFrames(), IsEmpty());
  // 199ms and then 1ms: the replaced connection stays open for 200ms so that its notice can go
  // out, then it is closed.
  clock->advance(199ms);
  settle();
  EXPECT_FALSE(isClosed(first)) << "the notice gets its grace";
  clock->advance(1ms);
  settle();
  EXPECT_TRUE(isClosed(first));

  // The second field tells whether the phone came from outside, false for both here. The list
  // grows over the whole test, so the later check repeats these two entries.
  EXPECT_THAT(clientChangesSoFar(),
              ElementsAre(ClientChange{"첫 폰", false, "aa"}, ClientChange{"둘째 폰", false, "bb"}))
      << "the replaced phone's close does not report a change";
  EXPECT_THAT(localPhones, ElementsAre(kHome, kNeighbour));
  // The first connection has closed by now, and its close must not clear the session that took its
  // place.
  ASSERT_TRUE(phoneLoggedIn());

  second->peerEnds();
  settle();
  EXPECT_FALSE(phoneLoggedIn());
  EXPECT_THAT(clientChangesSoFar(),
              ElementsAre(ClientChange{"첫 폰", false, "aa"}, ClientChange{"둘째 폰", false, "bb"},
                          ClientChange{std::nullopt, false}));
}

TEST_F(ServerSessionTest, OnlyTheCurrentSessionsStatisticsReachTheOwner) {
  // Each session's stream, in the order the phones arrived.
  std::vector<std::shared_ptr<StreamPipeline>> streams;
  // Wraps the factory so that the test keeps each session's stream. It is set before
  // startWithPhones(), which is why this test does not use PhoneArrival: that fixture's SetUp()
  // has already started the server. The list is guarded by the lock wherever it is read or
  // written.
  makePipeline = [this, &streams, make = test::idlePipelines(clock)] {
    auto pipeline = make();
    std::lock_guard guard(lock);
    streams.push_back(pipeline);
    return pipeline;
  };
  startWithPhones({pairedPhone("aa", 1, "첫 폰"), pairedPhone("bb", 2)});
  std::vector<std::string> shown;
  reports->onStats = [&](const StatsMessage&, const std::string& resolution) {
    shown.push_back(resolution);
  };
  // Makes one session's stream report statistics, with the resolution text serving as a label. The
  // stream is copied out under the lock and called after the lock is released, so the callback
  // does not run with it held. A failed ASSERT leaves only this lambda, not the whole test.
  const auto tick = [this, &streams](std::size_t session, const std::string& resolution) {
    std::shared_ptr<StreamPipeline> stream;
    {
      std::lock_guard guard(lock);
      ASSERT_LT(session, streams.size());
      stream = streams[session];
    }
    stream->onStats(StatsMessage{}, resolution);
    settle();
  };
  const auto first = connectLocally(kHome);
  say(first, deviceHello("aa", 1, "첫 폰"));
  ASSERT_TRUE(phoneLoggedIn());
  tick(0, "first");

  const auto second = connectLocally(kNeighbour);
  say(second, deviceHello("bb", 2, "둘째 폰"));
  // The clock has not moved since the second login, so the first connection is still within its
  // 200ms grace. Its statistics must stop at the replacement, not at the close.
  tick(0, "first, replaced");
  tick(1, "second");
  second->peerEnds();
  settle();
  tick(1, "second, gone");

  // Four ticks were made and two arrive: the replaced session's second one and the one after the
  // current phone left are dropped.
  EXPECT_THAT(shown, ElementsAre("first", "second"));
}

TEST_F(PhoneArrival, QuiescingIsRefusedWhileAPhoneHandshakesOrIsLoggedIn) {
  // One answer per ask: the first while a phone handshakes, the second while it is logged in, the
  // third when nobody is left. Only the last is true.
  std::vector<bool> answers;
  const auto ask = [&] {
    server->quiesceForUpdate([&](bool idle) { answers.push_back(idle); });
    settle();
  };
  const auto phone = connectLocally(kHome);
  ask();
  const auto neighbour = connectLocally(kNeighbour);
  EXPECT_EQ(neighbour->startCount(), 1) << "a refused quiesce refuses nobody";
  // The neighbour has to leave before the second ask, or its handshake alone would explain the
  // refusal.
  neighbour->peerEnds();
  say(phone, deviceHello("aa", 1));
  ask();  // logged in, nobody handshaking
  phone->peerEnds();
  settle();
  ask();
  EXPECT_THAT(answers, ElementsAre(false, false, true));

  EXPECT_TRUE(wasRefused(connectLocally(kHome)));
  // The punch entry is opened first so that the refusal below comes from the quiesce; with the
  // entry closed, a punched phone is refused anyway.
  server->setPunchOpen(true);
  settle();
  EXPECT_TRUE(wasRefused(punchedFrom(kFarAway, "aa")));
  EXPECT_THAT(doorEndsSoFar(), ElementsAre(PunchedEnd{0, "refused", 0, false}));
  // A granted quiesce holds until this call, after which the same address is let in again.
  server->endQuiesce();
  settle();
  EXPECT_EQ(connectLocally(kHome)->startCount(), 1);
}

TEST_F(PhoneArrival, AnotherProtocolVersionIsReportedToTheMainQueue) {
  const auto phone = connectLocally(kHome);
  auto hello = deviceHello("aa", 1);
  // Everything else in the hello is valid for the paired phone "aa", so the version alone keeps it
  // from logging in.
  hello.version = 9;
  say(phone, hello);
  EXPECT_THAT(phoneVersions, ElementsAre(9));
  // The phone is told, in Korean, that its app is an old version and should be updated.
  EXPECT_THAT(noticesTo(phone),
              ElementsAre("아이폰 ORVA가 예전 버전이에요. 아이폰에서 ORVA를 새 버전으로 "
                          "업데이트해 주세요."));
  EXPECT_FALSE(phoneLoggedIn());
}

TEST_F(PhoneArrival, AHelloAfterTheServerIsGoneHearsTheAppIsQuitting) {
  const auto phone = connectLocally(kHome);
  // The connection outlives the server object, so its hello is still handled afterwards and must
  // be answered without the server. The phone gets a notice and, as with a replaced session, 200ms
  // before the close.
  server.reset();
  settle();
  say(phone, deviceHello("aa", 1));
  EXPECT_THAT(noticesTo(phone), ElementsAre("Mac 앱이 종료되는 중입니다."));
  clock->advance(200ms);
  settle();
  EXPECT_TRUE(isClosed(phone));
}

// --- what a door learns ---

struct OutsideEndCase {
  const char* name;
  // Empty means that the phone ends the connection in an orderly way; otherwise the next receive
  // fails with this error.
  std::optional<net::NetError> error;
  const char* why;
  friend void PrintTo(const OutsideEndCase& tc, std::ostream* out) { *out << tc.name; }
};

class OutsideSessionEnd : public PhoneArrival,
                          public testing::WithParamInterface<OutsideEndCase> {};

TEST_P(OutsideSessionEnd, TellsThePunchDoorHowLongItLastedAndWhyItEnded) {
  server->setPunchOpen(true);
  settle();
  const auto phone = punchedFrom(kFarAway, "aa");
  say(phone, deviceHello("aa", 1, "첫 폰"));
  ASSERT_TRUE(phoneLoggedIn());
  EXPECT_TRUE(
      logs.contains(LogCategory::server, LogLevel::notice, "outside login (punched): device key"));
  EXPECT_THAT(clientChangesSoFar(), ElementsAre(ClientChange{"첫 폰", true, "aa"}));
  EXPECT_THAT(localPhones, IsEmpty()) << "a phone outside is not a local phone";

  // 45s and 38.9s make 83.9s, reported as 83: whole seconds, cut off and not rounded. Without the
  // ping between them the silence would pass a minute and the session would end for that reason
  // instead.
  clock->advance(45s);
  say(phone, client::Ping{1});  // still there: a silent phone is let go after a minute
  clock->advance(38'900ms);
  if (GetParam().error) {
    phone->failNextReceive(*GetParam().error);
  } else {
    phone->peerEnds();
  }
  settle();
  // The session's peak of unsent bytes rises only while a stream runs; none runs yet, so the
  // peak stays 0 here.
  EXPECT_THAT(doorEndsSoFar(),
              ElementsAre(PunchedEnd{
                  .seconds = 83, .why = GetParam().why, .maxQueuedKB = 0, .loggedIn = true}));
  // An outside session that had logged in is logged at notice level, while one that ended without
  // a login is logged at info.
  EXPECT_TRUE(logs.contains(
      LogCategory::server, LogLevel::notice,
      std::string("outside session ended after 83s: ") + GetParam().why + " (most queued 0 KB)"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, OutsideSessionEnd,
    testing::Values(OutsideEndCase{"Clean", std::nullopt, "clean"},
                    OutsideEndCase{"Reset", test::connectionResetError(), "posix 104"},
                    OutsideEndCase{"Tls", test::tlsHandshakeError(80, false), "tls 80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhoneArrival, APunchedConnectionIsRefusedWhileRemoteAccessIsOff) {
  // No setPunchOpen() comes before this, so the test also shows that the entry is closed until
  // someone opens it. The door is still told, with 0 seconds and no login.
  const auto phone = punchedFrom(kFarAway, "aa");
  EXPECT_TRUE(wasRefused(phone));
  EXPECT_THAT(doorEndsSoFar(), ElementsAre(PunchedEnd{0, "refused", 0, false}));
}

// No phone paired, so the first-run QR window can open.
class QRDoorAdmission : public ServerSessionTest {
 protected:
  void SetUp() override {
    startWithPhones();
    server->openFirstRunQR();
    settle();
    const auto open = shownQR();
    // Guards the next line, which reads the code; the tests rely on ticketID being that of the
    // open window.
    ASSERT_TRUE(open.has_value());
    ticketID = open->id;
  }

  std::string ticketID;
};

TEST_F(QRDoorAdmission, IsAdmittedBeforeTheWindowsEndWhateverTicketItNames) {
  // One second before the window's end at 300s. Together with the refusal at exactly 300s below,
  // this fixes the end as the first moment that is too late.
  clock->advance(299s);
  // The ticket is judged with the hello, not at the door.
  const auto phone = throughQRDoor(kFarAway, "another-ticket");
  EXPECT_FALSE(wasRefused(phone));
  EXPECT_THAT(doorEndsSoFar(), IsEmpty());
}

TEST_F(QRDoorAdmission, IsAdmittedWhileTheTicketIsLentToAnotherLogin) {
  const auto open = shownQR();
  ASSERT_TRUE(open.has_value());
  // A phone on the local network starts a login with the QR's key, which marks the ticket as lent.
  // The window is still open, and that alone decides at the door.
  say(connectLocally("192.168.1.50"), helloProving(open->key, open->id, "새 폰"));
  ASSERT_TRUE(shownQR()->lent);
  const auto phone = throughQRDoor(kFarAway, ticketID);
  EXPECT_FALSE(wasRefused(phone));
  EXPECT_THAT(doorEndsSoFar(), IsEmpty());
}

TEST_F(QRDoorAdmission, IsRefusedFromTheWindowsEndEvenBeforeItsTimerRan) {
  clock->advance(300s);  // the closing timer aims half a second later
  // The code is still shown, which proves that the closing timer has not run. The refusal must
  // therefore come from comparing the time at the door, not from the window having been taken
  // down.
  ASSERT_TRUE(shownQR().has_value());
  const auto phone = throughQRDoor(kFarAway, ticketID);
  EXPECT_TRUE(wasRefused(phone));
  EXPECT_THAT(doorEndsSoFar(), ElementsAre(PunchedEnd{0, "refused", 0, false}));
}

}  // namespace
}  // namespace orva
