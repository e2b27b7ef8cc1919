// The real host server behind a real punch door in the punch lab: the door's QUIC listener, STUN
// probe and punches live in the lab's host namespace, and the test phone comes in from its own
// namespace over QUIC, as a paired phone with its device key or as a new phone with the QR ticket.
// A logged-in phone's punch-test offer reaches a tester with a real listener through the server,
// and its answer comes back on that phone's session.
#include <gmock/gmock.h>

#include "door_host_server.h"
#include "lab_punch_door.h"
#include "nat/punch_policy.h"
#include "nat/punch_tester.h"
#include "nat/quic_punch_listener.h"
#include "phone/test_phone.h"
#include "protocol/pair_link.h"
#include "punch_lab.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;
using test::kDoorPhoneID;
using test::kDoorPhoneKey;
using test::LabPunchDoor;
using test::PunchLab;
using testing::Contains;
using testing::MatchesRegex;

// Where the phone says it can be reached; nobody listens there.
const RemoteEndpoint kDoorLabOffered{PunchLab::kPhonePublicAddress, 40001};

Credentials pairedDoorPhone() { return Credentials::device(kDoorPhoneID, kDoorPhoneKey); }

class ServerBehindLabDoor : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = PunchLab::unavailable()) GTEST_SKIP() << *why;
    lab.emplace();
    ASSERT_TRUE(lab->ready());
    ASSERT_TRUE(host.started());
  }

  void TearDown() override { door.reset(); }

  // Opens a door for this opener, whose phone holds `secret`, and waits for its endpoint.
  std::optional<RemoteEndpoint> openDoor(PunchDoor::Opener opener, ByteView secret) {
    door =
        std::make_unique<LabPunchDoor>(*lab, mainQueue, std::move(opener), secret,
                                       std::vector<RemoteEndpoint>{kDoorLabOffered}, host.server());
    if (!door->made()) return std::nullopt;
    const auto answer = door->openAndAnswer();
    if (!answer) ADD_FAILURE() << "no answer\n" << lab->stunLog();
    return answer ? answer->endpoint : std::nullopt;
  }

  // Connects from the phone's namespace and sends the marker; the phone speaks next.
  bool comeIn(TestPhone& phone, const RemoteEndpoint& endpoint, const Credentials& credentials) {
    const auto connected = lab->phone().inside([&] {
      return phone.connectThroughDoor(endpoint.port, credentials, {}, endpoint.address).ok();
    });
    const Frame marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
    return connected.value_or(false) && phone.sendRaw(marker);
  }

  std::vector<std::string> punchLines() const { return logs.messages(LogCategory::punch); }

  test::LogCapture logs;
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive);
  test::DoorHostServer host{mainQueue};
  std::optional<PunchLab> lab;
  std::unique_ptr<LabPunchDoor> door;
};

TEST_F(ServerBehindLabDoor, APairedPhoneLogsInOverQuicAndItsCleanEndShutsTheDoor) {
  host.punchOpen(true);
  const auto endpoint = openDoor(PunchDoor::Opener::device(kDoorPhoneID), kDoorPhoneKey);
  ASSERT_TRUE(endpoint.has_value());
  EXPECT_EQ(endpoint->address, PunchLab::kHostAddress);

  auto phone = std::make_unique<TestPhone>();
  ASSERT_TRUE(comeIn(*phone, *endpoint, pairedDoorPhone()));
  ASSERT_TRUE(phone->sendHello({.deviceName = test::kDoorPhoneName}));
  ASSERT_TRUE(phone->waitFor<host::Welcome>().has_value()) << "the device key did not log in";
  ASSERT_TRUE(phone->send(client::Ping{12}));
  const auto pong = phone->waitFor<host::Pong>();
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->value, 12u);
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
  const auto result = door->results.take();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->reached);

  phone->close();
  ASSERT_TRUE(door->closed.take().has_value()) << "the session's end shuts the door";
  EXPECT_THAT(punchLines(),
              Contains(MatchesRegex(
                  "door: session ended after [0-9] s \\(clean\\), most queued [0-9]+ KB")));
}

TEST_F(ServerBehindLabDoor, ANewPhonePairsWithTheQRTicketThroughTheQRDoor) {
  const auto ticket = host.openQRTicket();
  ASSERT_TRUE(ticket.has_value()) << "no QR ticket published";
  const auto endpoint = openDoor(PunchDoor::Opener::qr(PairLink::ticketID(*ticket)), *ticket);
  ASSERT_TRUE(endpoint.has_value());

  TestPhone pairing;
  ASSERT_TRUE(comeIn(pairing, *endpoint, Credentials::ticket(*ticket)));
  ASSERT_TRUE(pairing.sendHello({.deviceName = "QR 폰"}));
  ASSERT_TRUE(pairing.waitFor<host::Paired>().has_value()) << "the ticket did not pair";
  EXPECT_EQ(host.paired().take(), std::make_pair(std::string("QR 폰"), true));
  const auto granted = pairing.grantedKey();
  ASSERT_TRUE(granted.has_value());
  EXPECT_EQ(granted->key.size(), 32u);
  EXPECT_THAT(pairing.failures(), testing::IsEmpty());
}

// With the punch way closed the server turns the handed-over phone away, and the door, hearing
// so, shuts.
TEST_F(ServerBehindLabDoor, AClosedPunchWayTurnsThePhoneAwayAndShutsTheDoor) {
  host.punchOpen(false);
  const auto endpoint = openDoor(PunchDoor::Opener::device(kDoorPhoneID), kDoorPhoneKey);
  ASSERT_TRUE(endpoint.has_value());

  TestPhone phone;
  ASSERT_TRUE(comeIn(phone, *endpoint, pairedDoorPhone()));
  EXPECT_TRUE(phone.waitForEnd().has_value()) << "the refused connection is closed";
  EXPECT_FALSE(phone.waitFor<host::Welcome>(0ms).has_value());
  ASSERT_TRUE(door->closed.take().has_value());
  EXPECT_THAT(punchLines(), Contains("door: session turned away or never logged in (refused)"));
}

// A phone logged in at home offers a punch test on its session; the tester runs its own listener
// and STUN probe in the lab's host namespace, and its answer comes back on the session. A
// connection from the phone's namespace to the answered endpoint with the proof reaches the tester.
TEST_F(ServerBehindLabDoor, APunchOfferOnAHomeSessionReachesTheTesterAndItsAnswerComesBack) {
  auto tester = lab->host().inside([&] {
    return PunchTester::make(PunchTester::Services{.mainQueue = mainQueue,
                                                   .clock = systemClock(),
                                                   .stun = lab->hostStun(),
                                                   .makeListener = makeQuicPunchListener,
                                                   .makeIdentity = {}});
  });
  ASSERT_TRUE(tester.has_value() && *tester);
  // The tester may outlive this test's body inside the server's handler.
  auto checks = std::make_shared<test::Inbox<PunchCheck>>();
  (*tester)->onResult = [checks](PunchCheck check) { checks->push(check); };
  host.remoteAccess().onPunchOffer = [tester = *tester](const PunchOffer& offer, const Bytes& key,
                                                        std::function<void(PunchAnswer)> reply) {
    tester->handle(offer, key, std::move(reply));
  };

  TestPhone phone;
  ASSERT_TRUE(phone.connect(host.localPort(), pairedDoorPhone()).ok());
  ASSERT_TRUE(phone.sendHello({.deviceName = test::kDoorPhoneName}));
  ASSERT_TRUE(phone.waitFor<host::Welcome>().has_value());

  ASSERT_TRUE(phone.send(PunchOffer{.testID = 77,
                                    .candidates = {{PunchLab::kPhonePublicAddress, 40002}},
                                    .mapping = MappingKind::stable}));
  const auto answer = phone.waitFor<PunchAnswer>();
  ASSERT_TRUE(answer.has_value()) << "no answer on the session";
  EXPECT_EQ(answer->testID, 77u);
  ASSERT_EQ(answer->candidates.size(), 1u) << "declined";
  EXPECT_EQ(answer->candidates.front().address, PunchLab::kHostAddress);
  EXPECT_EQ(answer->mapping, MappingKind::stable);

  TestPhone prover;
  const auto proverIn = lab->phone().inside([&] {
    return prover
        .connectThroughDoor(answer->candidates.front().port, pairedDoorPhone(), {},
                            answer->candidates.front().address)
        .ok();
  });
  ASSERT_TRUE(proverIn.value_or(false));
  ASSERT_TRUE(prover.sendRaw(Frame(prover.proof().begin(), prover.proof().end())));
  const auto check = checks->take();
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->reached);
  EXPECT_TRUE(prover.waitForEnd().has_value()) << "the test's connection is closed";
  ASSERT_TRUE(phone.send(client::Ping{3}));
  EXPECT_TRUE(phone.waitFor<host::Pong>().has_value()) << "the session goes on";
  host.remoteAccess().onPunchOffer = nullptr;
}

}  // namespace
}  // namespace orva
