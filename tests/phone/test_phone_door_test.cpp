// The test phone through a punch door on loopback: it pins the door key its secret derives, offers
// the door protocol, proves itself over the QUIC session's exported secret, and sends its marker
// as raw bytes before it speaks the session protocol. The test plays the door's side.
#include <gmock/gmock.h>

#include "nat/punch_cert.h"
#include "nat/punch_identity.h"
#include "nat/punch_policy.h"
#include "phone/phone_quic_channel.h"
#include "phone/test_phone.h"
#include "platform/net/quic_loopback.h"
#include "protocol/client_message.h"
#include "protocol/host_message.h"
#include "protocol/qba_security.h"

namespace orva::phone {
namespace {

using test::QuicLoopbackListener;
constexpr auto kStartedAtOnce = QuicLoopbackListener::Arrivals::startedAtOnce;

const Bytes kDeviceKey(32, 0x5C);

// A door opened for the phone that holds `secret`, with the host's own door parameters.
net::QuicParameters doorFor(ByteView secret) {
  auto identity = PunchIdentity::make(secret);
  EXPECT_NE(identity, nullptr);
  return QBASecurity::punchListener(std::move(identity));
}

Credentials device() { return Credentials::device("phone-1", kDeviceKey); }

Bytes markerBytes() {
  return Bytes(PunchPolicy::sessionMagic.begin(), PunchPolicy::sessionMagic.end());
}

TEST(PhoneThroughDoor, OpensTheDoorOfItsSecretAndSeesTheDoorTransportValues) {
  QuicLoopbackListener door(doorFor(kDeviceKey), systemClock(), kStartedAtOnce);
  const auto port = door.waitReady();
  auto opened = PhoneQuicChannel::open({"127.0.0.1", port}, {"orva/11"},
                                       *PunchCert::doorPublicKeyInfo(kDeviceKey), kHostWait);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<PhoneQuicChannel>>(opened))
      << std::get<ChannelEnd>(opened).description;
  auto host = door.nextConnection();
  ASSERT_TRUE(host->waitReady());
  const auto& channel = std::get<std::unique_ptr<PhoneQuicChannel>>(opened);
  const net::QuicTransportValues expected{.idleTimeout = std::chrono::milliseconds(10'000),
                                          .initialMaxData = 16'777'216,
                                          .initialMaxStreamDataBidiLocal = 16'777'216,
                                          .initialMaxStreamDataBidiRemote = 16'777'216,
                                          .initialMaxStreamDataUni = 1'048'576};
  EXPECT_EQ(channel->doorTransportValues(), expected);
}

TEST(PhoneThroughDoor, TurnsAwayADoorOfAnotherSecretAndIsTurnedAwayWithoutTheProtocol) {
  struct Case {
    const char* name;
    Bytes doorSecret;
    DoorOptions options;
    std::optional<int> alert;
    bool phoneSentTheAlert;
  };
  constexpr int kBadCertificate = 42;
  constexpr int kNoApplicationProtocol = 120;
  const Bytes otherSecret(32, 0x77);
  const std::vector<Case> cases = {
      {"a door of another secret", otherSecret, {}, kBadCertificate, true},
      {"the phone expects another key",
       kDeviceKey,
       {.protocols = {"orva/11"}, .pinnedKey = PunchCert::doorPublicKeyInfo(otherSecret)},
       kBadCertificate,
       true},
      {"the phone offers only h3",
       kDeviceKey,
       {.protocols = {"h3"}},
       kNoApplicationProtocol,
       false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    QuicLoopbackListener door(doorFor(testCase.doorSecret), systemClock(), kStartedAtOnce);
    const auto port = door.waitReady();
    TestPhone phone;
    const auto connected = phone.connectThroughDoor(port, device(), testCase.options);
    ASSERT_FALSE(connected.ok());
    EXPECT_EQ(connected.error->why, ChannelEnd::Why::tls) << connected.description();
    EXPECT_EQ(connected.error->alert, testCase.alert);
    EXPECT_EQ(connected.error->alertSent, testCase.phoneSentTheAlert);
    EXPECT_FALSE(phone.sendRaw(Frame{1})) << "nothing goes out on a channel that never opened";
  }
}

TEST(PhoneThroughDoor, SendsItsMarkerThenProvesItselfOverTheSessionsOwnSecret) {
  QuicLoopbackListener door(doorFor(kDeviceKey), systemClock(), kStartedAtOnce);
  const auto port = door.waitReady();
  TestPhone phone;
  ASSERT_TRUE(phone.connectThroughDoor(port, device()).ok());
  auto host = door.nextConnection();
  ASSERT_TRUE(host->waitReady());

  const auto exporter = QBASecurity::exporterSecret(*host->connection);
  ASSERT_TRUE(exporter.has_value());
  EXPECT_EQ(phone.exporter(), *exporter) << "both ends export the same secret";

  const Bytes marker = markerBytes();
  ASSERT_TRUE(phone.sendRaw(Frame(marker.begin(), marker.end())));
  ASSERT_TRUE(phone.sendHello({.deviceName = "문 너머 폰"}));
  EXPECT_EQ(host->receive(marker.size()).first, marker) << "the marker comes first, unframed";
  const auto header = host->receive(5).first;
  ASSERT_TRUE(header.has_value());
  const std::uint32_t length = (*header)[0] | (*header)[1] << 8 | (*header)[2] << 16 |
                               static_cast<std::uint32_t>((*header)[3]) << 24;
  const auto body = host->receive(length).first;
  ASSERT_TRUE(body.has_value());
  const auto type = messageType((*header)[4]);
  ASSERT_EQ(type, MessageType::hello);
  const auto hello = decodeClientMessage(*type, *body);
  ASSERT_TRUE(hello.has_value());
  const auto& helloMessage = std::get<HelloMessage>(*hello);
  EXPECT_EQ(helloMessage.deviceName, "문 너머 폰");
  EXPECT_EQ(helloMessage.deviceID, "phone-1");
  EXPECT_EQ(helloMessage.proof, QBASecurity::pairingProof(kDeviceKey, *exporter));

  EXPECT_EQ(host->send(encoded(host::Pong{41})), std::nullopt);
  const auto pong = phone.waitFor<host::Pong>();
  ASSERT_TRUE(pong.has_value()) << "the host's frames reach the phone through the door";
  EXPECT_EQ(pong->value, 41u);

  phone.close();
  const auto [content, error] = host->receive(5);
  EXPECT_EQ(content, std::nullopt) << "the phone left in order";
  EXPECT_EQ(error, std::nullopt);
  EXPECT_THAT(phone.failures(), testing::IsEmpty());
}

TEST(PhoneThroughDoor, EachConnectionHasItsOwnSecret) {
  QuicLoopbackListener door(doorFor(kDeviceKey), systemClock(), kStartedAtOnce);
  const auto port = door.waitReady();
  TestPhone first;
  TestPhone second;
  ASSERT_TRUE(first.connectThroughDoor(port, device()).ok());
  ASSERT_TRUE(second.connectThroughDoor(port, device()).ok());
  EXPECT_EQ(first.exporter().size(), 32u);
  EXPECT_NE(first.exporter(), second.exporter());
  EXPECT_NE(first.proof(), second.proof());
}

}  // namespace
}  // namespace orva::phone
