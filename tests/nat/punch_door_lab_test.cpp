// The punch door and the punch test on their real QUIC listener in a namespace lab: coturn tells
// them where the internet sees the host, the punches leave from the listener's own port towards
// the phone's offered endpoint, and the test phone comes in from its own namespace, directly or
// from behind a NAT of its own. Everything runs on the system's clock.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "lab_punch_door.h"
#include "nat/punch_door.h"
#include "nat/punch_policy.h"
#include "nat/punch_tester.h"
#include "nat/quic_punch_listener.h"
#include "nat/udp_punch.h"
#include "phone/test_phone.h"
#include "platform/net/loopback.h"
#include "protocol/client_message.h"
#include "punch_lab.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;
using test::PunchLab;
using testing::Contains;
using testing::MatchesRegex;

constexpr const char* kLabPhoneID = "d00dfeedd00dfeedd00dfeedd00dfeed";
const Bytes kLabPhoneKey(32, 0x4E);
// Where the phone says it listens: a socket of the test's that counts what reaches it.
constexpr std::uint16_t kOfferedPort = 40001;
constexpr auto kLabWait = 10s;

Credentials labPhone() { return Credentials::device(kLabPhoneID, kLabPhoneKey); }

Frame labMarker() {
  return Frame(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
}

// Connects the test phone from inside the lab's phone namespace, so its socket lives there.
bool connectFromPhone(const PunchLab& lab, TestPhone& phone, const RemoteEndpoint& door,
                      const Credentials& credentials = labPhone()) {
  const auto connected = lab.phone().inside(
      [&] { return phone.connectThroughDoor(door.port, credentials, {}, door.address).ok(); });
  return connected.value_or(false);
}

// The punches the phone's offered endpoint heard so far, after giving them `wait` to arrive.
std::vector<test::ScriptedStunServer::Heard> punchesHeard(const test::ScriptedStunServer& ear,
                                                          std::size_t expected,
                                                          std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto heard = ear.heard(kOfferedPort);
  while (heard.size() < expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    heard = ear.heard(kOfferedPort);
  }
  return heard;
}

// Stands in for the host server: keeps what a door hands over, on the door's queue.
class HandOverDesk final : public PunchServer {
 public:
  struct HandOver {
    net::ConnectionRef connection;
    std::string id;
    bool qr = false;
    SerialQueueRef queue;
  };

  void acceptPunched(net::ConnectionRef connection, std::string deviceID, SerialQueueRef queue,
                     std::function<void(PunchedEnd)>) override {
    handOvers.push({std::move(connection), std::move(deviceID), false, std::move(queue)});
  }
  void acceptQRDoor(net::ConnectionRef connection, std::string ticketID, SerialQueueRef queue,
                    std::function<void(PunchedEnd)>) override {
    handOvers.push({std::move(connection), std::move(ticketID), true, std::move(queue)});
  }

  // A connection handed over is the server's to end; here, the desk's.
  ~HandOverDesk() override {
    for (const auto& handOver : handOvers.history()) handOver.connection->cancel();
  }

  test::Inbox<HandOver> handOvers;
};

class PunchDoorInLab : public testing::Test {
 protected:
  // A lab of these options, or a skip when this machine cannot have one.
  std::unique_ptr<PunchLab> labWith(PunchLab::Options options) {
    if (const auto why = PunchLab::unavailable(options)) {
      skipped = *why;
      return nullptr;
    }
    auto lab = std::make_unique<PunchLab>(options);
    EXPECT_TRUE(lab->ready());
    return lab->ready() ? std::move(lab) : nullptr;
  }

  // A door for the lab's phone, which offered its endpoint at `kOfferedPort`.
  std::unique_ptr<test::LabPunchDoor> doorIn(const PunchLab& lab) {
    return std::make_unique<test::LabPunchDoor>(
        lab, mainQueue, PunchDoor::Opener::device(kLabPhoneID), kLabPhoneKey,
        std::vector<RemoteEndpoint>{{PunchLab::kPhonePublicAddress, kOfferedPort}}, desk);
  }

  test::LogCapture logs;
  std::optional<std::string> skipped;
  std::shared_ptr<HandOverDesk> desk = std::make_shared<HandOverDesk>();
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive);
};

// The door learns its public endpoint from coturn through the listener's own socket, punches the
// phone's offered endpoint from there, and takes the phone in. A phone behind a NAT of its own
// hears none of the punches (its NAT drops what it did not ask for) and still comes in, seen from
// the address it offered.
TEST_F(PunchDoorInLab, AnswersWithThePublicEndpointPunchesAndTakesThePhoneIn) {
  struct Case {
    const char* name;
    bool phoneBehindNat;
    std::size_t punchesHeard;
  };
  for (const Case& testCase : {Case{"a phone on a public address", false, 3},
                               Case{"a phone behind a NAT of its own", true, 0}}) {
    SCOPED_TRACE(testCase.name);
    auto lab = labWith({.phoneBehindNat = testCase.phoneBehindNat});
    if (skipped) GTEST_SKIP() << *skipped;
    ASSERT_NE(lab, nullptr);
    test::ScriptedStunServer ear(lab->phone(), lab->phoneAddress(), {kOfferedPort});
    ASSERT_TRUE(ear.listening());

    const auto door = doorIn(*lab);
    ASSERT_TRUE(door->made());
    const auto answer = door->openAndAnswer(kLabWait);
    ASSERT_TRUE(answer.has_value()) << lab->stunLog();
    ASSERT_TRUE(answer->endpoint.has_value()) << "the door shut before answering";
    EXPECT_EQ(answer->endpoint->address, PunchLab::kHostAddress);
    EXPECT_NE(answer->endpoint->port, 0);
    EXPECT_EQ(answer->mapping, MappingKind::stable) << "coturn saw one endpoint on both ports";

    const auto heard = punchesHeard(ear, testCase.punchesHeard, 2s);
    ASSERT_EQ(heard.size(), testCase.punchesHeard);
    for (const auto& punch : heard) {
      EXPECT_EQ(punch.from, PunchLab::kHostAddress);
      EXPECT_EQ(punch.fromPort, answer->endpoint->port) << "punched from the listener's own port";
      EXPECT_EQ(std::string(punch.datagram.begin(), punch.datagram.end()), UdpPunch::kDatagram);
    }

    TestPhone phone;
    ASSERT_TRUE(connectFromPhone(*lab, phone, *answer->endpoint));
    ASSERT_TRUE(phone.sendRaw(labMarker()));
    ASSERT_TRUE(phone.sendHello());
    const auto handOver = desk->handOvers.take(kLabWait);
    ASSERT_TRUE(handOver.has_value()) << "the marker did not get the phone handed over";
    EXPECT_EQ(handOver->id, kLabPhoneID);
    EXPECT_FALSE(handOver->qr);
    EXPECT_EQ(handOver->queue, door->door().queue());
    const auto peer = PunchDoor::peer(*handOver->connection);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->address, PunchLab::kPhonePublicAddress) << "the offered address";

    // The connection goes on where the marker ended: the hello's frame header comes next.
    auto header = std::make_shared<test::Inbox<std::optional<Bytes>>>();
    handOver->queue->async([connection = handOver->connection, header] {
      connection->receive(
          5, [header](std::optional<Bytes> bytes, const auto&) { header->push(std::move(bytes)); });
    });
    const auto read = header->take(kLabWait);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ(messageType((**read)[4]), MessageType::hello);

    const auto result = door->results.take(kLabWait);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->reached);
    EXPECT_LT(result->milliseconds, 10'000);
    EXPECT_EQ(result->macMapping, MappingKind::stable);
    EXPECT_EQ(result->phoneMapping, MappingKind::stable);
    EXPECT_THAT(logs.messages(LogCategory::punch),
                Contains(MatchesRegex("door: phone came in [0-9]+ ms after the answer \\(arrival "
                                      "1, from an offered address: yes, same port: no\\)")));
    EXPECT_EQ(ear.heard(kOfferedPort).size(), testCase.punchesHeard) << "and none came later";
  }
}

// Over real QUIC a refused arrival is really closed: the phone hears the door leave, and the next
// phone with the right marker becomes the session.
TEST_F(PunchDoorInLab, AWrongMarkerIsClosedAndTheNextRightOneIsHandedOver) {
  auto lab = labWith({});
  if (skipped) GTEST_SKIP() << *skipped;
  ASSERT_NE(lab, nullptr);
  const auto door = doorIn(*lab);
  ASSERT_TRUE(door->made());
  const auto answer = door->openAndAnswer(kLabWait);
  ASSERT_TRUE(answer.has_value() && answer->endpoint.has_value()) << lab->stunLog();

  TestPhone wrong;
  ASSERT_TRUE(connectFromPhone(*lab, wrong, *answer->endpoint));
  Frame spoiled = labMarker();
  spoiled.back() ^= 0x01;
  ASSERT_TRUE(wrong.sendRaw(spoiled));
  EXPECT_TRUE(wrong.waitForEnd(kLabWait).has_value()) << "the door closed the connection";

  TestPhone right;
  ASSERT_TRUE(connectFromPhone(*lab, right, *answer->endpoint));
  ASSERT_TRUE(right.sendRaw(labMarker()));
  const auto handOver = desk->handOvers.take(kLabWait);
  ASSERT_TRUE(handOver.has_value());
  EXPECT_EQ(handOver->id, kLabPhoneID);
  EXPECT_EQ(desk->handOvers.history().size(), 1u);
  EXPECT_FALSE(right.ending().has_value()) << "the session's connection stays open";
}

// Nothing answers on the STUN ports (the internet sends back "port unreachable" to the
// listener's own socket): the door gives its answer without an endpoint and shuts for that reason,
// not at its readiness deadline.
TEST_F(PunchDoorInLab, WithoutAStunServerTheDoorAnswersEmptyAndShutsForNoStunAnswer) {
  auto lab = labWith({.stun = false});
  if (skipped) GTEST_SKIP() << *skipped;
  ASSERT_NE(lab, nullptr);
  const auto door = doorIn(*lab);
  ASSERT_TRUE(door->made());
  const auto answer = door->openAndAnswer(kLabWait);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->endpoint, std::nullopt);
  EXPECT_EQ(answer->mapping, MappingKind::unknown);
  EXPECT_TRUE(door->closed.take(kLabWait).has_value());
  EXPECT_EQ(door->results.take(0ms), std::nullopt);
  EXPECT_THAT(logs.messages(LogCategory::punch), Contains("door: shut (no STUN answer)"));
}

// The punch test with its real listener: the phone proves its device key over the punched
// connection, which is then closed; a connection without the proof is turned away first.
class PunchTesterInLab : public PunchDoorInLab {
 protected:
  std::shared_ptr<PunchTester> testerIn(const PunchLab& lab) {
    auto tester = lab.host().inside([&] {
      return PunchTester::make(PunchTester::Services{.mainQueue = mainQueue,
                                                     .clock = systemClock(),
                                                     .stun = lab.hostStun(),
                                                     .makeListener = makeQuicPunchListener,
                                                     .makeIdentity = {}});
    });
    if (!tester || !*tester) return nullptr;
    (*tester)->onResult = [this](PunchCheck check) { results.push(check); };
    return *tester;
  }

  void offer(PunchTester& tester, const PunchOffer& offer) {
    mainQueue->async([&tester, offer, this] {
      tester.handle(offer, kLabPhoneKey, [this](PunchAnswer answer) { answers.push(answer); });
    });
  }

  test::Inbox<PunchAnswer> answers;
  test::Inbox<PunchCheck> results;
};

TEST_F(PunchTesterInLab, AnswersThenTakesOnlyThePhonesProofAndClosesTheConnection) {
  auto lab = labWith({});
  if (skipped) GTEST_SKIP() << *skipped;
  ASSERT_NE(lab, nullptr);
  test::ScriptedStunServer ear(lab->phone(), lab->phoneAddress(), {kOfferedPort});
  ASSERT_TRUE(ear.listening());
  const auto tester = testerIn(*lab);
  ASSERT_NE(tester, nullptr);

  offer(*tester, PunchOffer{.testID = 31,
                            .candidates = {{PunchLab::kPhonePublicAddress, kOfferedPort}},
                            .mapping = MappingKind::changes});
  const auto answer = answers.take(kLabWait);
  ASSERT_TRUE(answer.has_value()) << lab->stunLog();
  ASSERT_EQ(answer->candidates.size(), 1u) << "declined";
  const RemoteEndpoint door = answer->candidates.front();
  EXPECT_EQ(answer->testID, 31u);
  EXPECT_EQ(door.address, PunchLab::kHostAddress);
  EXPECT_EQ(answer->mapping, MappingKind::stable);
  const auto heard = punchesHeard(ear, UdpPunch::kDatagramsPerEndpoint, 2s);
  ASSERT_EQ(heard.size(), std::size_t{UdpPunch::kDatagramsPerEndpoint});
  EXPECT_EQ(heard.front().fromPort, door.port);

  TestPhone stranger;
  ASSERT_TRUE(connectFromPhone(*lab, stranger, door));
  ASSERT_TRUE(stranger.sendRaw(Frame(32, 0x01)));
  EXPECT_TRUE(stranger.waitForEnd(kLabWait).has_value()) << "no proof, no test";
  EXPECT_EQ(results.take(0ms), std::nullopt);

  TestPhone phone;
  ASSERT_TRUE(connectFromPhone(*lab, phone, door));
  ASSERT_TRUE(phone.sendRaw(Frame(phone.proof().begin(), phone.proof().end())));
  const auto result = results.take(kLabWait);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->reached);
  EXPECT_LT(result->milliseconds, 10'000);
  EXPECT_EQ(result->phoneMapping, MappingKind::changes);
  EXPECT_EQ(result->macMapping, MappingKind::stable);
  EXPECT_TRUE(phone.waitForEnd(kLabWait).has_value()) << "a proven connection is closed";
  EXPECT_FALSE(mainQueue->sync([&] { return tester->busy(); }));

  const auto lines = logs.messages(LogCategory::punch);
  EXPECT_THAT(lines, Contains("punch test: a connection came without the phone's proof"));
  EXPECT_THAT(lines, Contains(MatchesRegex(
                         "punch test: reached in [0-9]+ ms; phone mapping changes, Mac mapping "
                         "stable")));
  EXPECT_EQ(answers.take(0ms), std::nullopt) << "one reply per offer";
}

}  // namespace
}  // namespace orva
