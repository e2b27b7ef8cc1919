// The host server taking a phone through a punch door: a QUIC listener with the door's identity on
// loopback, the test doing what a door does (start the arrival on the door's queue, read the
// marker, hand the connection over), and the test phone logging in over QUIC with its device key
// against the QUIC session's exported secret.
#include <gmock/gmock.h>

#include "door_host_server.h"
#include "nat/punch_identity.h"
#include "nat/punch_policy.h"
#include "phone/test_phone.h"
#include "platform/net/quic_listener.h"
#include "protocol/qba_security.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::TestPhone;
using test::kDoorPhoneID;
using test::kDoorPhoneKey;

class ServerThroughDoor : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.started());
    server = host.server();
    openDoor();
  }

  void TearDown() override {
    if (door) {
      doorQueue->sync([this] {
        door->cancel();
        door->setNewConnectionHandler(nullptr);
        // Arrivals the door still watches report to this fixture no more.
        for (const auto& arrival : arrivals) {
          arrival->setStateHandler(nullptr);
          arrival->cancel();
        }
        arrivals.clear();
      });
    }
    server.reset();
  }

  // What a punch door does with its listener: arrivals start on the door's queue; the first
  // that proves itself with the marker goes to the server with the door's queue.
  void openDoor() {
    auto identity = PunchIdentity::make(kDoorPhoneKey);
    ASSERT_NE(identity, nullptr);
    door = net::QuicListener::make(QBASecurity::punchListener(identity), std::nullopt);
    ASSERT_NE(door, nullptr);
    test::Inbox<std::uint16_t> ready;
    door->setStateHandler([&ready, this](net::ListenerState state, const auto&) {
      if (state == net::ListenerState::ready) ready.push(*door->port());
    });
    door->setNewConnectionHandler([this](net::ConnectionRef connection) {
      connection->setStateHandler([this, weak = std::weak_ptr<net::Connection>(connection)](
                                      net::ConnectionState state, const auto&) {
        auto arrival = weak.lock();
        if (arrival && state == net::ConnectionState::ready) readMarker(arrival);
      });
      connection->start(doorQueue);
      arrivals.push_back(std::move(connection));
    });
    door->start(doorQueue);
    const auto port = ready.take();
    ASSERT_TRUE(port.has_value());
    doorPort = *port;
    doorQueue->sync([this] { door->setStateHandler(nullptr); });
  }

  void readMarker(const net::ConnectionRef& connection) {
    connection->receive(PunchPolicy::sessionMagic.size(),
                        [this, connection](std::optional<Bytes> marker, const auto&) {
                          const ByteView expected(PunchPolicy::sessionMagic);
                          if (!marker || !QBASecurity::constantTimeEqual(*marker, expected)) {
                            connection->cancel();
                            return;
                          }
                          connection->setStateHandler(nullptr);
                          server->acceptPunched(
                              connection, kDoorPhoneID, doorQueue,
                              [this](HostServer::PunchedEnd end) { ends.push(std::move(end)); });
                        });
  }

  void punchOpen(bool open) { host.punchOpen(open); }

  // The phone's way in: its marker first, then its hello.
  bool comeThroughTheDoor(TestPhone& phone) {
    if (!phone.connectThroughDoor(doorPort, Credentials::device(kDoorPhoneID, kDoorPhoneKey))
             .ok()) {
      return false;
    }
    const Bytes marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
    return phone.sendRaw(Frame(marker.begin(), marker.end())) &&
           phone.sendHello({.deviceName = "문 너머 폰"});
  }

  SerialQueueRef mainQueue = SerialQueue::make("qba.main");
  SerialQueueRef doorQueue = SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive);
  test::Inbox<HostServer::PunchedEnd> ends;
  test::DoorHostServer host{mainQueue};
  HostServerRef server;
  std::shared_ptr<net::QuicListener> door;
  std::vector<net::ConnectionRef> arrivals;  // door queue only
  std::uint16_t doorPort = 0;
};

TEST_F(ServerThroughDoor, APairedPhoneLogsInOverQuicAndTheDoorHearsACleanEnd) {
  punchOpen(true);
  TestPhone phone;
  ASSERT_TRUE(comeThroughTheDoor(phone));
  const auto welcome = phone.waitFor<host::Welcome>();
  ASSERT_TRUE(welcome.has_value()) << "the proof over the QUIC secret logged the phone in";
  ASSERT_TRUE(phone.send(client::Ping{5}));
  const auto pong = phone.waitFor<host::Pong>();
  ASSERT_TRUE(pong.has_value());
  EXPECT_EQ(pong->value, 5u);
  EXPECT_THAT(phone.failures(), testing::IsEmpty());

  phone.close();
  const auto end = ends.take();
  ASSERT_TRUE(end.has_value()) << "the door hears how the session ended";
  EXPECT_EQ(end->why, "clean");
  EXPECT_TRUE(end->loggedIn);
  EXPECT_GE(end->seconds, 0);
  EXPECT_LT(end->seconds, 10);
}

TEST_F(ServerThroughDoor, ASessionOutlivesTheDoorListenerThatLetItIn) {
  punchOpen(true);
  TestPhone phone;
  ASSERT_TRUE(comeThroughTheDoor(phone));
  ASSERT_TRUE(phone.waitFor<host::Welcome>().has_value());
  // The door shuts its listener (a late offer replaced it); the session it handed over stays.
  doorQueue->sync([this] { door->cancel(); });
  ASSERT_TRUE(phone.send(client::Ping{8}));
  const auto pong = phone.waitFor<host::Pong>();
  ASSERT_TRUE(pong.has_value()) << "the session still runs on the listener's socket";
  EXPECT_EQ(pong->value, 8u);
  EXPECT_EQ(ends.take(0ms), std::nullopt);
  phone.close();
  const auto end = ends.take();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->why, "clean");
  EXPECT_TRUE(end->loggedIn);
}

TEST_F(ServerThroughDoor, AProofOverAnotherSecretIsNoLogin) {
  punchOpen(true);
  TestPhone phone;
  ASSERT_TRUE(
      phone.connectThroughDoor(doorPort, Credentials::device(kDoorPhoneID, kDoorPhoneKey)).ok());
  const Bytes marker(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
  ASSERT_TRUE(phone.sendRaw(Frame(marker.begin(), marker.end())));
  // A proof made for another connection's secret, as a replayed hello carries.
  ASSERT_TRUE(phone.sendHello({.deviceName = "문 너머 폰",
                               .proof = QBASecurity::pairingProof(kDoorPhoneKey, Bytes(32, 1))}));
  EXPECT_TRUE(phone.waitForEnd().has_value()) << "the host closes the connection";
  EXPECT_FALSE(phone.waitFor<host::Welcome>(0ms).has_value());
  const auto end = ends.take();
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->loggedIn);
}

TEST_F(ServerThroughDoor, AClosedPunchEntryRefusesTheHandedOverConnection) {
  punchOpen(false);
  TestPhone phone;
  ASSERT_TRUE(comeThroughTheDoor(phone));
  const auto end = ends.take();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->why, "refused");
  EXPECT_FALSE(end->loggedIn);
  EXPECT_EQ(end->seconds, 0);
  EXPECT_TRUE(phone.waitForEnd().has_value()) << "the refused connection is closed";
  EXPECT_FALSE(phone.waitFor<host::Welcome>(0ms).has_value());
}

}  // namespace
}  // namespace orva
