// The path finder with its real parts: links over the WebSocket transport to the test rendezvous
// server (on loopback), real punch doors in the punch lab's host namespace with its STUN server,
// the real host server, and the test phone behind a NAT of its own in the lab's phone namespace.
// The phone posts its sealed offer through the room's guest door, reads the sealed answer, comes
// in through the door over QUIC and logs in.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "door_host_server.h"
#include "nat/punch_policy.h"
#include "nat/quic_punch_listener.h"
#include "phone/test_phone.h"
#include "platform/crypto/secure_random.h"
#include "platform/net/beast_websocket_transport.h"
#include "protocol/pair_link.h"
#include "punch_lab.h"
#include "remote/path_finder.h"
#include "remote/rendezvous_guest.h"
#include "remote/rendezvous_server.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;
using test::PunchLab;
using testing::Contains;
using testing::IsEmpty;

// Where the phone says it can be reached, as its STUN server showed it.
const RemoteEndpoint kLabPhoneOffered{PunchLab::kPhonePublicAddress, 40001};

class PathFinderLab : public testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = PunchLab::unavailable({.phoneBehindNat = true})) GTEST_SKIP() << *why;
    lab.emplace(PunchLab::Options{.phoneBehindNat = true});
    ASSERT_TRUE(lab->ready());
    ASSERT_TRUE(host.started());

    PathFinder::Services services;
    services.mainQueue = mainQueue;
    services.clock = systemClock();
    services.transport = net::BeastWebSocketTransport::make(mainQueue);
    services.base = *net::Url::parse(rendezvous.baseURL());
    // Each door is made inside the host's namespace, so its queue, listener and punches live
    // there.
    auto doors = PathFinderDoor::punchDoors(
        host.server(), PunchDoor::Services{.mainQueue = mainQueue,
                                           .clock = systemClock(),
                                           .stun = lab->hostStun(),
                                           .makeListener = makeQuicPunchListener});
    services.makeDoor = [this, doors](PathFinderDoor::Order order) {
      return lab->host().inside([&] { return doors(std::move(order)); }).value_or(nullptr);
    };
    mainQueue->sync([&] { finder = PathFinder::make(host.server(), std::move(services)); });
  }

  void TearDown() override {
    if (finder) mainQueue->sync([&] { finder.reset(); });
  }

  PathFinder::State state() {
    return mainQueue->sync([&] { return finder->state(); });
  }
  // Waits up to 10 s for the finder's state to satisfy `ready`.
  template <class Predicate>
  bool waitFor(Predicate ready) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (ready(state())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  void allowRooms(bool allowed) {
    PairedDevice device;
    device.id = test::kDoorPhoneID;
    device.key = test::kDoorPhoneKey;
    mainQueue->sync([&] { finder->update(true, allowed, {device}, false); });
  }

  static RendezvousMessage labOffer(std::vector<RemoteEndpoint> candidates = {kLabPhoneOffered},
                                    std::chrono::milliseconds skew = 0ms) {
    RendezvousMessage offer;
    offer.kind = RendezvousKind::offer;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() + skew).time_since_epoch());
    offer.timestamp = static_cast<std::uint64_t>(now.count());
    offer.nonce = SecureRandom::bytes(RendezvousMessage::kNonceSize);
    offer.mapping = MappingKind::stable;
    offer.flags = RendezvousMessage::kMobileData;
    offer.candidates = std::move(candidates);
    return offer;
  }

  // Comes in through the answered endpoint from the phone's namespace and sends the marker.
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
  test::RendezvousServer rendezvous;
  std::optional<PunchLab> lab;
  std::shared_ptr<PathFinder> finder;
};

TEST_F(PathFinderLab, APairedPhoneFindsTheHostThroughItsRoomAndLogsIn) {
  allowRooms(true);
  ASSERT_TRUE(waitFor([](const auto& s) { return s.rooms == HelperRooms::ready; }))
      << "the phone's room never opened";

  test::RendezvousGuest guest{RendezvousKeys(test::kDoorPhoneKey)};
  ASSERT_TRUE(guest.enter(rendezvous.socketURL()));
  const auto offer = labOffer();
  const auto answer = guest.answerTo(guest.postOffer(offer));
  ASSERT_TRUE(answer.has_value()) << "no answer\n" << lab->stunLog();
  EXPECT_EQ(answer->nonce, offer.nonce);
  ASSERT_EQ(answer->candidates.size(), 1u) << "declined";
  EXPECT_EQ(answer->candidates[0].address, PunchLab::kHostAddress);
  EXPECT_NE(answer->mapping, MappingKind::unknown);

  // The door presents the identity derived from the phone's device key, which the phone pins.
  TestPhone phone;
  ASSERT_TRUE(comeIn(phone, answer->candidates[0],
                     Credentials::device(test::kDoorPhoneID, test::kDoorPhoneKey)));
  ASSERT_TRUE(phone.sendHello({.deviceName = test::kDoorPhoneName}));
  ASSERT_TRUE(phone.waitFor<host::Welcome>().has_value()) << "the phone did not log in";

  ASSERT_TRUE(waitFor([](const auto& s) { return s.lastDoor.has_value(); }));
  const auto door = *state().lastDoor;
  EXPECT_TRUE(door.reached);
  EXPECT_GE(door.milliseconds, 0);
  EXPECT_EQ(door.phoneMapping, MappingKind::stable);
  EXPECT_THAT(
      punchLines(),
      Contains("offer opened (phone mapping stable, mobile data yes, 1 usable address(es))"));
  phone.close();
}

TEST_F(PathFinderLab, ANewPhonePairsThroughTheQRRoomWithAccessFromOutsideOff) {
  const auto ticket = host.openQRTicket();
  ASSERT_TRUE(ticket.has_value());
  mainQueue->sync([&] {
    finder->update(false, false, {}, false);
    finder->setTicket(PathFinder::Ticket{*ticket, 1, {}});
  });
  ASSERT_TRUE(waitFor([](const auto& s) { return s.qrRoomReady == 1u; }));

  test::RendezvousGuest guest{RendezvousKeys(*ticket)};
  ASSERT_TRUE(guest.enter(rendezvous.socketURL()));
  const auto answer = guest.answerTo(guest.postOffer(labOffer()));
  ASSERT_TRUE(answer.has_value() && answer->candidates.size() == 1u) << lab->stunLog();

  TestPhone pairing;
  ASSERT_TRUE(comeIn(pairing, answer->candidates[0], Credentials::ticket(*ticket)));
  ASSERT_TRUE(pairing.sendHello({.deviceName = "QR 폰"}));
  ASSERT_TRUE(pairing.waitFor<host::Paired>().has_value()) << "the ticket did not pair";
  EXPECT_EQ(host.paired().take(), std::make_pair(std::string("QR 폰"), true));
}

// What the phone hears for offers that cannot be served, over the real room.
TEST_F(PathFinderLab, StaleAndAddresslessOffersGetTheEmptyAnswerAndAReplayNothing) {
  allowRooms(true);
  ASSERT_TRUE(waitFor([](const auto& s) { return s.rooms == HelperRooms::ready; }));
  test::RendezvousGuest guest{RendezvousKeys(test::kDoorPhoneKey)};
  ASSERT_TRUE(guest.enter(rendezvous.socketURL()));

  const auto stale = guest.answerTo(guest.postOffer(labOffer({kLabPhoneOffered}, -2min)));
  ASSERT_TRUE(stale.has_value());
  EXPECT_THAT(stale->candidates, IsEmpty());
  const auto inside = guest.answerTo(guest.postOffer(labOffer({{"10.77.0.2", 40001}})));
  ASSERT_TRUE(inside.has_value());
  EXPECT_THAT(inside->candidates, IsEmpty());

  const auto offer = labOffer();
  const auto first = guest.answerTo(guest.postOffer(offer));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->candidates.size(), 1u);
  EXPECT_FALSE(guest.answerTo(guest.postOffer(offer)).has_value()) << "a replay is not answered";
  EXPECT_THAT(punchLines(), Contains("offer dropped (played again)"));
}

// Rooms no longer allowed: the server turns a phone that comes through a device door away.
TEST_F(PathFinderLab, WhileRoomsAreNotAllowedTheServerRefusesADeviceDoorsLogin) {
  allowRooms(true);
  ASSERT_TRUE(waitFor([](const auto& s) { return s.rooms == HelperRooms::ready; }));
  test::RendezvousGuest guest{RendezvousKeys(test::kDoorPhoneKey)};
  ASSERT_TRUE(guest.enter(rendezvous.socketURL()));
  const auto answer = guest.answerTo(guest.postOffer(labOffer()));
  ASSERT_TRUE(answer.has_value() && answer->candidates.size() == 1u) << lab->stunLog();

  // The server's punch way closes with the rooms; the server takes it before the phone comes.
  host.server()->setPunchOpen(false);
  host.server()->queue()->sync([] {});
  TestPhone phone;
  ASSERT_TRUE(comeIn(phone, answer->candidates[0],
                     Credentials::device(test::kDoorPhoneID, test::kDoorPhoneKey)));
  EXPECT_TRUE(phone.waitForEnd().has_value()) << "the refused connection is closed";
  EXPECT_FALSE(phone.waitFor<host::Welcome>(0ms).has_value());
}

}  // namespace
}  // namespace orva
