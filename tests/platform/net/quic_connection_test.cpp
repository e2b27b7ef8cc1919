// QUIC connections and their listener on loopback: the handshake with the server's identity and
// protocol, refusals, the exported secret, echoes that cross the flow-control paths, how each end
// learns of the other's close, silence in virtual time, the datagrams that share the listener's
// socket, and connections outliving a cancelled listener.
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>

#include "platform/net/quic_connection.h"
#include "platform/net/quic_listener.h"
#include "quic_loopback.h"
#include "support/manual_clock.h"

namespace orva::net {
namespace {

using namespace std::chrono_literals;
using test::connectQuicClient;
using test::QuicLoopbackListener;
using test::quicOf;
using test::WatchedConnection;

constexpr std::uint64_t kWideWindow = 16'777'216;
constexpr std::uint64_t kNarrowWindow = 65'536;
constexpr std::string_view kLabel = "EXPORTER-test-label-1";

// Bytes that differ from position to position, so a reordered or lost piece shows.
SendBuffer patterned(std::size_t size, std::uint8_t seed) {
  SendBuffer bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 251);
  return bytes;
}

Bytes asBytes(const SendBuffer& buffer) { return Bytes(buffer.begin(), buffer.end()); }

// A listener with a fresh identity and a connected pair, both ready.
struct QuicPair {
  explicit QuicPair(std::uint64_t window = kWideWindow,
                    std::shared_ptr<Clock> clock = systemClock())
      : door(test::makeTestIdentity()),
        listener(test::quicParameters(door.identity, window), clock) {
    port = listener.waitReady();
    client =
        connectQuicClient(port, test::quicParameters(nullptr, window), door.publicKeyInfo, clock);
    server = listener.nextConnection();
  }

  bool ready() const { return client->waitReady() && server && server->waitReady(); }

  test::TestIdentity door;
  QuicLoopbackListener listener;
  std::uint16_t port = 0;
  std::unique_ptr<WatchedConnection> client;
  std::shared_ptr<WatchedConnection> server;
};

TEST(QuicHandshake, TheClientSeesTheServerTransportValuesAndTheServerSeesTheClientAddress) {
  auto door = test::makeTestIdentity();
  QuicParameters parameters = test::quicParameters(door.identity, kWideWindow);
  parameters.idleTimeout = 10'000ms;
  parameters.initialMaxStreamDataUni = 1'048'576;
  parameters.interactiveVideo = true;
  QuicLoopbackListener listener(parameters);
  const auto port = listener.waitReady();
  auto client =
      connectQuicClient(port, test::quicParameters(nullptr, kWideWindow), door.publicKeyInfo);
  auto server = listener.nextConnection();
  ASSERT_TRUE(client->waitReady());
  ASSERT_TRUE(server->waitReady());

  const QuicTransportValues expected{.idleTimeout = 10'000ms,
                                     .initialMaxData = 16'777'216,
                                     .initialMaxStreamDataBidiLocal = 16'777'216,
                                     .initialMaxStreamDataBidiRemote = 16'777'216,
                                     .initialMaxStreamDataUni = 1'048'576};
  EXPECT_EQ(quicOf(*client).peerTransportValues(), expected);
  EXPECT_EQ(server->connection->remoteEndpoint(),
            (Endpoint{"127.0.0.1", quicOf(*client).localPort().value_or(0)}));
  EXPECT_EQ(server->connection->pskIdentity(), std::nullopt);
  EXPECT_EQ(client->connection->remoteEndpoint(), (Endpoint{"127.0.0.1", port}));
}

TEST(QuicHandshake, RefusesAClientWithoutTheProtocolAndAServerWithoutThePinnedKey) {
  struct Case {
    const char* name;
    std::vector<std::string> offered;
    bool pinsAnotherKey;
    int alert;
    bool clientSentTheAlert;
  };
  constexpr int kNoApplicationProtocol = 120;
  constexpr int kBadCertificate = 42;
  const std::vector<Case> cases = {
      {"offers only h3", {"h3"}, false, kNoApplicationProtocol, false},
      {"offers no protocol", {}, false, kNoApplicationProtocol, false},
      {"offers h3 first", {"h3", test::kDoorProtocol}, false, 0, false},
      {"pins another key", {test::kDoorProtocol}, true, kBadCertificate, true},
  };
  auto door = test::makeTestIdentity();
  const Bytes otherKey = test::makeTestIdentity().publicKeyInfo;
  QuicLoopbackListener listener(test::quicParameters(door.identity, kWideWindow));
  const auto port = listener.waitReady();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto client =
        connectQuicClient(port, test::quicParameters(nullptr, kWideWindow, testCase.offered),
                          testCase.pinsAnotherKey ? otherKey : door.publicKeyInfo);
    auto server = listener.nextConnection();
    const auto clientEnd = client->settled();
    const auto serverEnd = server->settled();
    ASSERT_TRUE(clientEnd && serverEnd);
    if (testCase.alert == 0) {
      EXPECT_EQ(clientEnd->first, ConnectionState::ready) << "the server's protocol is offered";
      EXPECT_EQ(serverEnd->first, ConnectionState::ready);
      continue;
    }
    ASSERT_EQ(clientEnd->first, ConnectionState::failed);
    ASSERT_EQ(serverEnd->first, ConnectionState::failed);
    for (const auto& [end, sentByThisEnd] : {std::pair{clientEnd, testCase.clientSentTheAlert},
                                             std::pair{serverEnd, !testCase.clientSentTheAlert}}) {
      ASSERT_TRUE(end->second && end->second->tls) << (end->second ? end->second->description : "");
      EXPECT_EQ(end->second->kind, NetError::Kind::tls);
      EXPECT_EQ(end->second->tls->alert, testCase.alert);
      EXPECT_EQ(end->second->tls->alertSent, sentByThisEnd);
    }
    EXPECT_EQ(client->connection->exportKeyingMaterial(kLabel, 32), std::nullopt);
  }
}

TEST(QuicHandshake, BothEndsExportTheSameSecretAndEachConnectionItsOwn) {
  QuicPair first;
  QuicPair second;
  ASSERT_TRUE(first.ready() && second.ready());
  const auto clientSecret = first.client->connection->exportKeyingMaterial(kLabel, 32);
  const auto serverSecret = first.server->connection->exportKeyingMaterial(kLabel, 32);
  ASSERT_TRUE(clientSecret.has_value());
  EXPECT_EQ(clientSecret->size(), 32u);
  EXPECT_EQ(clientSecret, serverSecret);
  EXPECT_NE(clientSecret, second.client->connection->exportKeyingMaterial(kLabel, 32));
  EXPECT_NE(clientSecret,
            first.client->connection->exportKeyingMaterial("EXPORTER-other-label1", 32))
      << "the label is part of the secret";
}

// Narrow windows make the sender run into the peer's flow control again and again, so the bytes
// get through only if blocked writes resume and the receiver hands its window back as it reads.
TEST(QuicStream, EchoesArriveWholeAndInOrderBothWays) {
  struct Case {
    std::size_t size;
    std::uint64_t window;
  };
  const std::vector<Case> cases = {
      {1, kWideWindow},           {1'048'576, kWideWindow},       {8 * 1'048'576, kWideWindow},
      {1'048'576, kNarrowWindow}, {8 * 1'048'576, kNarrowWindow},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::to_string(testCase.size) + " bytes through a window of " +
                 std::to_string(testCase.window));
    QuicPair pair(testCase.window);
    ASSERT_TRUE(pair.ready());
    const SendBuffer sent = patterned(testCase.size, 7);
    const Bytes expected = asBytes(sent);
    // The phone's side speaks first: the server learns of the stream from its first bytes.
    pair.client->connection->send(sent, nullptr);
    const auto [atServer, serverError] = pair.server->receive(testCase.size);
    ASSERT_FALSE(serverError.has_value()) << serverError->description;
    ASSERT_TRUE(atServer.has_value());
    EXPECT_TRUE(*atServer == expected) << "the server got other bytes";
    // Not waited for: through a narrow window the send completes only as the client reads.
    pair.server->connection->send(SendBuffer(atServer->begin(), atServer->end()), nullptr);
    const auto [atClient, clientError] = pair.client->receive(testCase.size);
    ASSERT_FALSE(clientError.has_value()) << clientError->description;
    ASSERT_TRUE(atClient.has_value());
    EXPECT_TRUE(*atClient == expected) << "the echo came back changed";
  }
}

TEST(QuicStream, SendsMadeBeforeReadyGoOutInOrderAndCompleteInOrder) {
  auto door = test::makeTestIdentity();
  QuicLoopbackListener listener(test::quicParameters(door.identity, kNarrowWindow));
  const auto port = listener.waitReady();
  auto connection = QuicConnection::connect(
      {"127.0.0.1", port}, test::quicParameters(nullptr, kNarrowWindow), door.publicKeyInfo);
  test::Inbox<int> completed;
  std::vector<SendBuffer> pieces;
  for (int i = 0; i < 12; ++i) pieces.push_back(patterned(20'000, static_cast<std::uint8_t>(i)));
  for (int i = 0; i < 12; ++i) {
    connection->send(pieces[i], [&completed, i](const std::optional<NetError>& error) {
      EXPECT_FALSE(error.has_value());
      completed.push(i);
    });
  }
  WatchedConnection client(std::move(connection), SerialQueue::make("qba.test.phone"),
                           /*ownsQueue=*/true);
  auto server = listener.nextConnection();
  ASSERT_TRUE(client.waitReady() && server->waitReady());
  for (int i = 0; i < 12; ++i) {
    const auto [piece, error] = server->receive(20'000);
    ASSERT_TRUE(piece.has_value());
    EXPECT_TRUE(*piece == asBytes(pieces[i])) << "piece " << i;
  }
  for (int i = 0; i < 12; ++i) EXPECT_EQ(completed.take(), i);
}

TEST(QuicStream, AnOrderlyCloseEndsThePeersStreamWithoutAFailure) {
  for (const bool clientCloses : {true, false}) {
    SCOPED_TRACE(clientCloses ? "the client closes" : "the server closes");
    QuicPair pair;
    ASSERT_TRUE(pair.ready());
    EXPECT_EQ(pair.client->send(test::bufferOf(Bytes{1, 2, 3})), std::nullopt);
    ASSERT_EQ(pair.server->receive(3).first, (Bytes{1, 2, 3}));
    auto& closing = clientCloses ? *pair.client : *pair.server;
    auto& staying = clientCloses ? *pair.server : *pair.client;

    staying.connection->send(test::bufferOf(Bytes{9}), nullptr);  // still in flight, or not
    closing.connection->cancel();
    EXPECT_EQ(closing.settled()->first, ConnectionState::cancelled);
    const auto [content, error] = staying.receive(4);
    EXPECT_EQ(content, std::nullopt) << "the stream ended";
    EXPECT_EQ(error, std::nullopt) << (error ? error->description : "");
    EXPECT_EQ(staying.connection->state(), ConnectionState::ready)
        << "the end is news for the owner's read, as after a TLS close_notify";
    EXPECT_TRUE(staying.send(test::bufferOf(Bytes{4})).has_value()) << "nothing more goes out";
    staying.connection->cancel();
    EXPECT_EQ(staying.settled()->first, ConnectionState::cancelled);
  }
}

// Both ends run on one virtual clock that stands still while the handshake runs over real
// loopback; then the client vanishes without a word and only virtual time passes.
TEST(QuicStream, TenSecondsOfSilenceEndTheConnection) {
  auto clock = std::make_shared<test::ManualClock>();
  auto door = test::makeTestIdentity();
  QuicLoopbackListener listener(test::quicParameters(door.identity, kWideWindow), clock);
  const auto port = listener.waitReady();
  auto clientQueue = SerialQueue::make("qba.test.phone", SerialQueue::QoS::userInteractive, clock);
  std::shared_ptr<QuicConnection> client = QuicConnection::connect(
      {"127.0.0.1", port}, test::quicParameters(nullptr, kWideWindow), door.publicKeyInfo);
  test::Inbox<ConnectionState> clientStates;
  client->setStateHandler(
      [&clientStates](ConnectionState state, const auto&) { clientStates.push(state); });
  client->start(clientQueue);
  auto server = listener.nextConnection();
  // ngtcp2 paces its packets by the clock: the handshake needs virtual time to move a little.
  for (int step = 0; step < 2'000; ++step) {
    if (server->connection->state() == ConnectionState::ready &&
        client->state() == ConnectionState::ready) {
      break;
    }
    clock->advance(1ms);
    clientStates.take(2ms);
  }
  ASSERT_EQ(client->state(), ConnectionState::ready);
  ASSERT_TRUE(server->waitReady());
  // The client goes as a killed app does: its socket closes and nothing more is said.
  clientQueue->sync([&] { client->setStateHandler(nullptr); });
  client.reset();
  test::releaseWhenUnshared(clientQueue);
  // What the client sent before it went is in the listener's socket by now; a datagram sent after
  // it reaches the port's receiver only once all of that has been read.
  test::Inbox<bool> marker;
  listener.queue->sync([&] {
    listener.listener->datagramPort()->setReceiver(
        [&marker](const Endpoint&, ByteView) { marker.push(true); });
  });
  test::UdpPeer peer;
  Bytes stun = {0x01, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  stun.resize(20);
  peer.sendTo(port, stun);
  ASSERT_TRUE(marker.take().has_value());

  clock->advance(9'900ms);
  EXPECT_EQ(server->connection->state(), ConnectionState::ready) << "not yet: 9.9 s of silence";
  clock->advance(1'100ms);
  const auto end = server->settled();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->first, ConnectionState::failed);
  ASSERT_TRUE(end->second.has_value());
  EXPECT_EQ(end->second->kind, NetError::Kind::timedOut);
  listener.queue->sync([&] { listener.listener->datagramPort()->setReceiver(nullptr); });
}

TEST(QuicListenerSocket, StunAnswersGoToThePortAndPunchesGoNowhere) {
  auto door = test::makeTestIdentity();
  QuicParameters parameters = test::quicParameters(door.identity, kWideWindow);
  parameters.interactiveVideo = true;
  QuicLoopbackListener listener(parameters);
  const auto port = listener.waitReady();
  test::Inbox<std::pair<Endpoint, Bytes>> passedOn;
  DatagramPortRef datagrams;
  listener.queue->sync([&] {
    datagrams = listener.listener->datagramPort();
    datagrams->setReceiver([&passedOn](const Endpoint& from, ByteView datagram) {
      passedOn.push({from, Bytes(datagram.begin(), datagram.end())});
    });
  });
  ASSERT_NE(datagrams, nullptr);
  EXPECT_EQ(datagrams->localEndpoint(), (Endpoint{"0.0.0.0", port}));

  test::UdpPeer peer;
  const Bytes punch(std::begin("orva-punch"), std::end("orva-punch") - 1);
  // A binding success response: type 0x0101, no attributes, the magic cookie, a transaction id.
  Bytes stunAnswer = {0x01, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  for (std::uint8_t i = 0; i < 12; ++i) stunAnswer.push_back(i);
  // Looks like QUIC's short header but names no connection.
  const Bytes stray = {0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  peer.sendTo(port, punch);
  peer.sendTo(port, stray);
  peer.sendTo(port, stunAnswer);

  const auto got = passedOn.take();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, (Endpoint{"127.0.0.1", peer.port()}));
  EXPECT_EQ(got->second, stunAnswer);
  // Everything sent before the answer has been read by now, and any reply sent at once.
  EXPECT_THAT(peer.pending(), testing::IsEmpty()) << "a punch or a stray packet drew a reply";
  EXPECT_EQ(listener.connections.take(0ms), std::nullopt) << "nothing opened a connection";
  EXPECT_THAT(passedOn.history(), testing::SizeIs(1)) << "only the STUN answer is passed on";

  // A probe's request leaves from the listener's own port, marked as interactive video.
  test::Inbox<std::optional<NetError>> sent;
  listener.queue->sync([&] {
    datagrams->send({"127.0.0.1", peer.port()}, Bytes{0x00, 0x01, 0x00, 0x00},
                    [&sent](const std::optional<NetError>& error) { sent.push(error); });
  });
  const auto sendResult = sent.take();
  ASSERT_TRUE(sendResult.has_value());
  EXPECT_FALSE(sendResult->has_value()) << (*sendResult)->description;
  const auto request = peer.next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->from, (Endpoint{"127.0.0.1", port}));
  constexpr int kAF41 = 0x88;
  EXPECT_EQ(request->trafficClass, kAF41);
  listener.queue->sync([&] { datagrams->setReceiver(nullptr); });
}

TEST(QuicListenerLife, ACancelledListenerLeavesItsConnectionsRunningAndTakesNoNewOnes) {
  QuicPair pair;
  ASSERT_TRUE(pair.ready());
  pair.listener.cancel();
  EXPECT_EQ(pair.listener.states.take()->first, ListenerState::cancelled);

  EXPECT_EQ(pair.client->send(patterned(200'000, 3)), std::nullopt);
  const auto [echoed, error] = pair.server->receive(200'000);
  ASSERT_TRUE(echoed.has_value()) << (error ? error->description : "");
  EXPECT_TRUE(*echoed == asBytes(patterned(200'000, 3)));

  QuicParameters impatient = test::quicParameters(nullptr, kWideWindow);
  impatient.idleTimeout = 300ms;
  auto late = connectQuicClient(pair.port, impatient, pair.door.publicKeyInfo);
  const auto lateEnd = late->settled();
  ASSERT_TRUE(lateEnd.has_value());
  EXPECT_EQ(lateEnd->first, ConnectionState::failed);
  EXPECT_EQ(pair.listener.connections.take(0ms), std::nullopt);
}

// Run under the address sanitizer, whose leak check at exit finds whatever stayed behind.
TEST(QuicListenerLife, AHundredConnectionsOpenedAndCancelledInARowAllEnd) {
  auto door = test::makeTestIdentity();
  QuicLoopbackListener listener(test::quicParameters(door.identity, kWideWindow));
  const auto port = listener.waitReady();
  auto phoneQueue = SerialQueue::make("qba.test.phone");
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE("connection " + std::to_string(i));
    auto client = test::connectQuicClientOn(
        phoneQueue, port, test::quicParameters(nullptr, kWideWindow), door.publicKeyInfo);
    if (i % 4 == 3) {
      // The door turns one away before starting it: it never hears a word.
      auto unstarted = listener.nextUnstarted();
      ASSERT_NE(unstarted, nullptr);
      unstarted->cancel();
      client->connection->cancel();
      EXPECT_EQ(client->settled()->first, ConnectionState::cancelled);
      continue;
    }
    auto server = listener.nextConnection();
    ASSERT_TRUE(client->waitReady() && server->waitReady());
    EXPECT_EQ(client->send(test::bufferOf(Bytes{static_cast<std::uint8_t>(i)})), std::nullopt);
    EXPECT_EQ(server->receive(1).first, (Bytes{static_cast<std::uint8_t>(i)}));
    auto& first = i % 2 == 0 ? *client : *server;
    auto& second = i % 2 == 0 ? *server : *client;
    first.connection->cancel();
    EXPECT_EQ(first.settled()->first, ConnectionState::cancelled);
    second.connection->cancel();
    EXPECT_EQ(second.settled()->first, ConnectionState::cancelled);
  }
  auto last =
      connectQuicClient(port, test::quicParameters(nullptr, kWideWindow), door.publicKeyInfo);
  auto server = listener.nextConnection();
  EXPECT_TRUE(last->waitReady() && server->waitReady()) << "the listener still takes phones";
}

}  // namespace
}  // namespace orva::net
