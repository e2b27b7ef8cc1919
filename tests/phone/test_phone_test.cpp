// The test phone against a host stand-in on loopback: the project's own TLS-PSK listener with the
// host's listener parameters, whose accepted connection the test reads and writes by hand.
#include "phone/test_phone.h"

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "phone/password_key_cache.h"
#include "platform/net/loopback.h"
#include "protocol/byte_reader.h"
#include "protocol/pair_link.h"
#include "protocol/qba_security.h"

namespace orva::phone {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::string_view kDeviceID = "7c1e0b9a8d2f4e6a5b3c1d0e9f8a7b6c";
constexpr int kBadRecordMac = 20;
constexpr int kUnknownPskIdentity = 115;

const Bytes kTicket = test::keyOf(40);
const Bytes kDeviceKey = test::keyOf(21);

// Derived once: the derivation is slow on purpose.
const Bytes& passwordKey() {
  static const Bytes key = cachedPasswordKey("ABCD-EFGH");
  return key;
}

// The identities written out here, not taken from the phone, so a wrong prefix shows.
std::vector<QBASecurity::PSK> hostKeys() {
  return {{"qba-v1", passwordKey()},
          {"qba-p:" + PairLink::ticketID(kTicket), kTicket},
          {"qba-d:" + std::string(kDeviceID), kDeviceKey}};
}

Bytes bytesOf(const Frame& frame) { return Bytes(frame.begin(), frame.end()); }

Bytes rawFrame(std::uint8_t type, const Bytes& body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes frame = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                 type};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

host::VideoFrameMessage videoFrame(std::uint32_t id) {
  host::VideoFrameMessage frame;
  frame.frameID = id;
  frame.captureMicros = 1000 * id;
  frame.payload = {0, 0, 0, 1, 0x41};
  return frame;
}

class PhoneOnLoopback : public testing::Test {
 protected:
  // The phone's handshake waits for the host's, which starts once the test takes the connection.
  TestPhone::ConnectResult connect(TestPhone& into, const Credentials& credentials,
                                   test::LoopbackListener& from) {
    auto connecting = std::async(std::launch::async, [&] {
      return into.connect(from.listener->port().value_or(0), credentials);
    });
    host = from.nextConnection();
    return connecting.get();
  }

  void connectWithDeviceKey() {
    const auto result =
        connect(phone, Credentials::device(std::string(kDeviceID), kDeviceKey), listener);
    ASSERT_TRUE(result.ok()) << result.description();
    ASSERT_TRUE(host && host->waitReady());
  }

  void hostSends(const Bytes& bytes) { ASSERT_FALSE(host->send(test::bufferOf(bytes))); }
  void hostSends(const HostMessage& message) { hostSends(bytesOf(encoded(message))); }

  // The next whole frame the host side receives, decoded as the host decodes it.
  std::optional<ClientMessage> hostReceives() {
    const auto [header, headerError] = host->receive(5);
    if (!header || header->size() != 5) {
      ADD_FAILURE() << "no frame header";
      return std::nullopt;
    }
    ByteReader reader(*header);
    const std::uint32_t length = reader.u32();
    const auto type = messageType(reader.u8());
    Bytes body;
    if (length > 0) body = host->receive(length).first.value_or(Bytes{});
    if (!type || body.size() != length) {
      ADD_FAILURE() << "not a whole frame of a known type";
      return std::nullopt;
    }
    return decodeClientMessage(*type, body);
  }

  test::LoopbackListener listener{QBASecurity::parameters(hostKeys())};
  std::uint16_t port = listener.waitReady();
  TestPhone phone;
  // Declared after the phone, so it goes first and the phone's own close sees the host's end.
  std::unique_ptr<test::WatchedConnection> host;
};

// --- the ways in ---

struct WayInCase {
  const char* name;
  std::function<Credentials()> credentials;
  std::string identity;  // what the host sees
  Bytes key;
  std::string helloDeviceID;
};

void PrintTo(const WayInCase& table, std::ostream* out) { *out << table.name; }

class PhoneWaysIn : public PhoneOnLoopback, public testing::WithParamInterface<WayInCase> {};

TEST_P(PhoneWaysIn, OpenTheSessionWithTheirKeyAndProveItInTheHello) {
  const auto result = connect(phone, GetParam().credentials(), listener);
  ASSERT_TRUE(result.ok()) << result.description();
  ASSERT_TRUE(host && host->waitReady());

  EXPECT_EQ(host->connection->pskIdentity(), GetParam().identity);
  const auto hostExporter = QBASecurity::exporterSecret(*host->connection);
  ASSERT_TRUE(hostExporter);
  EXPECT_EQ(phone.exporter(), *hostExporter);
  EXPECT_EQ(phone.proof(), QBASecurity::pairingProof(GetParam().key, *hostExporter));

  ASSERT_TRUE(phone.sendHello({.deviceName = "민지의 iPhone", .wantsAudio = true}));
  const auto received = hostReceives();
  ASSERT_TRUE(received);
  const auto* hello = std::get_if<HelloMessage>(&*received);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->version, 10);
  EXPECT_EQ(hello->deviceName, "민지의 iPhone");
  EXPECT_EQ(hello->deviceID, GetParam().helloDeviceID);
  EXPECT_EQ(hello->proof, phone.proof());
  EXPECT_TRUE(hello->wantsAudio);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhoneWaysIn,
    testing::Values(
        WayInCase{"TypedPassword", [] { return Credentials::password("abcd efgh"); }, "qba-v1",
                  passwordKey(), ""},
        WayInCase{"PasswordKey", [] { return Credentials::passwordKey(passwordKey()); }, "qba-v1",
                  passwordKey(), ""},
        WayInCase{"QRTicket", [] { return Credentials::ticket(kTicket); },
                  "qba-p:" + PairLink::ticketID(kTicket), kTicket, PairLink::ticketID(kTicket)},
        WayInCase{"DeviceKey",
                  [] { return Credentials::device(std::string(kDeviceID), kDeviceKey); },
                  "qba-d:" + std::string(kDeviceID), kDeviceKey, std::string(kDeviceID)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- refused handshakes ---

struct RefusalCase {
  const char* name;
  Credentials credentials;
  int alert;
};

void PrintTo(const RefusalCase& table, std::ostream* out) { *out << table.name; }

class PhoneRefused : public PhoneOnLoopback, public testing::WithParamInterface<RefusalCase> {};

TEST_P(PhoneRefused, ReportsTheHostsAlertAndSendsNothing) {
  const auto result = connect(phone, GetParam().credentials, listener);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->why, ChannelEnd::Why::tls) << result.description();
  EXPECT_EQ(result.error->alert, GetParam().alert) << result.description();
  EXPECT_FALSE(result.error->alertSent);
  ASSERT_TRUE(host);
  const auto hostSaw = host->settled();
  ASSERT_TRUE(hostSaw);
  EXPECT_EQ(hostSaw->first, net::ConnectionState::failed);

  EXPECT_EQ(phone.ending()->why, ChannelEnd::Why::tls);
  EXPECT_FALSE(phone.sendHello());
  EXPECT_FALSE(phone.waitFor<host::Welcome>());  // at once: the connection is over
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhoneRefused,
    testing::Values(
        // The host knows the identity, so the handshake fails only where the keys must agree.
        RefusalCase{"WrongDeviceKey", Credentials::device(std::string(kDeviceID), test::keyOf(99)),
                    kBadRecordMac},
        RefusalCase{"WrongPasswordKey", Credentials::passwordKey(test::keyOf(98)), kBadRecordMac},
        RefusalCase{"UnknownDevice", Credentials::device("0000", kDeviceKey), kUnknownPskIdentity},
        RefusalCase{"ExpiredTicket", Credentials::ticket(test::keyOf(41)), kUnknownPskIdentity}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhoneWithoutHost, ReportsARefusedTcpConnection) {
  // Bound but not listening: the port is ours, and every connection to it is refused.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);

  TestPhone phone;
  const auto result =
      phone.connect(ntohs(address.sin_port), Credentials::passwordKey(test::keyOf(1)));
  ::close(socket);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error->why, ChannelEnd::Why::system);
  EXPECT_EQ(result.error->code, ECONNREFUSED);
}

// --- frames both ways ---

TEST_F(PhoneOnLoopback, RecordsTheHostsMessagesInOrderAndHandsEachToOneWait) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  host::Welcome welcome;
  welcome.hostName = "작업실 PC";
  welcome.hostID = "host-1";
  welcome.displays = {{3, "DP-1", 1920, 1080, 1920, 1080, true}};
  welcome.streamedDisplayID = 3;
  hostSends(host::Notice{"첫째"});
  hostSends(host::Cursor{0.5f, 0.25f});
  hostSends(host::Notice{"둘째"});
  hostSends(welcome);

  const auto second = phone.waitFor<host::Notice>(
      kHostWait, [](const host::Notice& notice) { return notice.text == "둘째"; });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "둘째");
  // The first notice is still there for the next wait; the second is taken.
  EXPECT_EQ(phone.waitFor<host::Notice>(), host::Notice{"첫째"});
  EXPECT_EQ(phone.waitFor<host::Welcome>(), welcome);
  EXPECT_FALSE(phone.waitFor<host::Notice>(std::chrono::milliseconds(0)));

  EXPECT_THAT(phone.messages(),
              ElementsAre(HostMessage(host::Notice{"첫째"}), HostMessage(host::Cursor{0.5f, 0.25f}),
                          HostMessage(host::Notice{"둘째"}), HostMessage(welcome)));
  EXPECT_THAT(phone.failures(), IsEmpty());
}

TEST_F(PhoneOnLoopback, SendsItsMessagesInOrderAndHearsThePong) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  const std::vector<ClientMessage> sent = {
      client::MouseMove{0.1f, 0.9f}, client::Key{0x24, true, {ModifierFlags::shift}},
      client::Text{"한글 text"},     FitRequest{true, 390, 844},
      client::Ping{0xC0FFEE},
  };
  for (const auto& message : sent) ASSERT_TRUE(phone.send(message));
  for (const auto& message : sent) EXPECT_EQ(hostReceives(), message);

  hostSends(host::Pong{0xC0FFEE});
  EXPECT_EQ(phone.waitFor<host::Pong>(), host::Pong{0xC0FFEE});
}

// --- strict reading ---

TEST_F(PhoneOnLoopback, KeepsEveryFrameTheHostMayNotSendAsAFailureAndReadsOn) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  Bytes welcomeWithExtraByte = bytesOf(encoded(host::Welcome{}));
  welcomeWithExtraByte.push_back(0);
  welcomeWithExtraByte[0] += 1;
  hostSends(welcomeWithExtraByte);
  hostSends(rawFrame(0x88, {1, 2, 3}));                                          // names no message
  hostSends(rawFrame(rawValue(MessageType::ping), {1, 0, 0, 0, 0, 0, 0, 0}));    // the phone's own
  hostSends(rawFrame(rawValue(MessageType::notice), {2, 0, 0, 0, 0xC3, 0x28}));  // not UTF-8
  hostSends(host::Notice{"ok"});

  EXPECT_EQ(phone.waitFor<host::Notice>(), host::Notice{"ok"});
  EXPECT_THAT(phone.messages(), ElementsAre(HostMessage(host::Notice{"ok"})));
  const auto failures = phone.failures();
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_EQ(failures[0].type, 0x81);
  EXPECT_THAT(failures[0].reason, HasSubstr("left over"));
  EXPECT_EQ(failures[1].type, 0x88);
  EXPECT_EQ(failures[2].type, 0x05);
  EXPECT_EQ(failures[3].type, 0x87);
  EXPECT_THAT(failures[3].reason, HasSubstr("UTF-8"));
}

TEST_F(PhoneOnLoopback, AFrameCutShortByTheHostsEndIsAFailure) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  Bytes cut = rawFrame(rawValue(MessageType::notice), {10, 0, 0, 0, 'a', 'b'});
  cut[0] = 14;  // announces the whole text, sends two letters of it
  hostSends(cut);
  host->connection->cancel();

  const auto end = phone.waitForEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->why, ChannelEnd::Why::closeNotify) << end->description;
  EXPECT_THAT(phone.failures(),
              ElementsAre(Field(&DecodeFailure::reason, HasSubstr("11 bytes into a frame"))));
}

// --- what the phone does by itself ---

TEST_F(PhoneOnLoopback, AcknowledgesVideoFramesOnlyWhileAsked) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  phone.acknowledgeFrames(true);
  hostSends(videoFrame(7));
  hostSends(videoFrame(8));
  EXPECT_EQ(hostReceives(), ClientMessage(client::FrameAck{7}));
  EXPECT_EQ(hostReceives(), ClientMessage(client::FrameAck{8}));

  phone.acknowledgeFrames(false);
  hostSends(videoFrame(9));
  ASSERT_TRUE(phone.waitFor<host::VideoFrameMessage>(
      kHostWait, [](const auto& frame) { return frame.frameID == 9; }));
  ASSERT_TRUE(phone.send(client::Ping{1}));
  EXPECT_EQ(hostReceives(), ClientMessage(client::Ping{1}));  // and no acknowledgement before it
}

TEST_F(PhoneOnLoopback, KeepsTheGrantedKeyForTheNextPhoneToLogInWith) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  const Bytes newKey = test::keyOf(77);
  EXPECT_FALSE(phone.grantedKey());
  hostSends(host::Paired{"host-1", "0f0e0d0c0b0a09080706050403020100", newKey});
  ASSERT_TRUE(phone.waitFor<host::Paired>());
  host->connection->cancel();
  ASSERT_TRUE(phone.waitForEnd());

  const auto granted = phone.grantedKey();
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->identity, "qba-d:0f0e0d0c0b0a09080706050403020100");
  EXPECT_EQ(granted->key, newKey);
  EXPECT_EQ(granted->helloDeviceID, "0f0e0d0c0b0a09080706050403020100");

  test::LoopbackListener paired{
      QBASecurity::parameters({{"qba-d:0f0e0d0c0b0a09080706050403020100", newKey}})};
  paired.waitReady();
  TestPhone next;
  const auto result = connect(next, *granted, paired);
  EXPECT_TRUE(result.ok()) << result.description();
  host.reset();  // the host side ends first, so the phone's own close need not wait for it
}

// --- ends ---

TEST_F(PhoneOnLoopback, SeesTheHostEndInOrderAndStopsWaitingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  host->connection->cancel();

  const auto end = phone.waitForEnd();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->why, ChannelEnd::Why::closeNotify) << end->description;
  EXPECT_TRUE(end->orderly());
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(phone.waitFor<host::Welcome>());
  EXPECT_LT(std::chrono::steady_clock::now() - before, kHostWait / 2);
  EXPECT_FALSE(phone.send(client::Ping{1}));
}

TEST_F(PhoneOnLoopback, ClosingHandsOverWhatWasQueuedThenEndsInOrder) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  ASSERT_TRUE(phone.send(client::Text{"마지막"}));
  auto closing = std::async(std::launch::async, [&] { phone.close(); });

  EXPECT_EQ(hostReceives(), ClientMessage(client::Text{"마지막"}));
  const auto [content, error] = host->receive(5);
  EXPECT_FALSE(content);
  EXPECT_FALSE(error) << error->description;  // a close_notify, not a broken connection
  host->connection->cancel();
  closing.get();
  EXPECT_EQ(phone.ending()->why, ChannelEnd::Why::closedByPhone);
  EXPECT_FALSE(phone.send(client::Ping{1}));
}

TEST_F(PhoneOnLoopback, DroppingTheConnectionEndsTheHostsStream) {
  ASSERT_NO_FATAL_FAILURE(connectWithDeviceKey());
  phone.close(TestPhone::CloseStyle::abrupt);

  const auto [content, error] = host->receive(5);
  EXPECT_FALSE(content);
  EXPECT_EQ(phone.ending()->why, ChannelEnd::Why::closedByPhone);
}

}  // namespace
}  // namespace orva::phone
