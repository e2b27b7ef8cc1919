#include <gmock/gmock.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <functional>

#include "loopback.h"
#include "support/manual_clock.h"

namespace orva::net {
namespace {

using namespace std::chrono_literals;
using test::connectClient;
using test::keyOf;
using test::LoopbackListener;
using test::parametersWith;
using test::RawTlsClient;
using test::WatchedConnection;

constexpr std::string_view kExporterLabel = "EXPORTER-qba-proof-v1";

PreSharedKey passwordKey() { return {"qba-v1", keyOf(1)}; }
PreSharedKey ticketKey() { return {"qba-p:4f1c9a0e5b7d2c8a3e6f1b0d9c7a5e3f", keyOf(2)}; }
PreSharedKey deviceKey() { return {"qba-d:9a8b7c6d5e4f3a2b1c0d9e8f7a6b5c4d", keyOf(3)}; }

// A listener offering the three kinds of key a host offers at once.
class TlsPskHandshake : public testing::Test {
 protected:
  LoopbackListener server{parametersWith({passwordKey(), ticketKey(), deviceKey()})};
  std::uint16_t port = server.waitReady();
};

TEST_F(TlsPskHandshake, EachIdentityOpensASessionWhoseKeyingMaterialBothSidesShare) {
  for (const auto& key : {passwordKey(), ticketKey(), deviceKey()}) {
    SCOPED_TRACE(key.identity);
    auto client = connectClient(port, key);
    auto accepted = server.nextConnection();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(accepted->waitReady());
    ASSERT_TRUE(client->waitReady());

    EXPECT_EQ(accepted->connection->pskIdentity(), key.identity);
    EXPECT_EQ(client->connection->pskIdentity(), key.identity);
    const auto serverSide = accepted->connection->exportKeyingMaterial(kExporterLabel, 32);
    const auto clientSide = client->connection->exportKeyingMaterial(kExporterLabel, 32);
    ASSERT_TRUE(serverSide);
    EXPECT_EQ(serverSide->size(), 32u);
    EXPECT_EQ(serverSide, clientSide);
    EXPECT_NE(accepted->connection->exportKeyingMaterial("EXPORTER-other-label", 32), serverSide);
  }
}

TEST_F(TlsPskHandshake, KeyingMaterialDiffersFromSessionToSession) {
  auto first = connectClient(port, deviceKey());
  auto second = connectClient(port, deviceKey());
  auto firstAccepted = server.nextConnection();
  auto secondAccepted = server.nextConnection();
  ASSERT_TRUE(first->waitReady());
  ASSERT_TRUE(second->waitReady());
  EXPECT_NE(first->connection->exportKeyingMaterial(kExporterLabel, 32),
            second->connection->exportKeyingMaterial(kExporterLabel, 32));
}

TEST_F(TlsPskHandshake, NothingIsExportedBeforeTheHandshake) {
  auto unstarted = TlsPskConnection::connect({"127.0.0.1", port}, deviceKey(), {});
  EXPECT_FALSE(unstarted->exportKeyingMaterial(kExporterLabel, 32));
  EXPECT_FALSE(unstarted->pskIdentity());
}

// The server must tell a known identity with the wrong key (a failed login) from an identity it
// does not know: by the alert, never by the text.
struct RefusedKey {
  const char* name;
  PreSharedKey key;
  int alert;
};

class TlsPskRefusedKey : public TlsPskHandshake, public testing::WithParamInterface<RefusedKey> {};

TEST_P(TlsPskRefusedKey, FailsBothSidesWithTheAlertThatTellsWhy) {
  auto client = connectClient(port, GetParam().key);
  auto accepted = server.nextConnection();
  ASSERT_TRUE(accepted);

  const auto serverEnd = accepted->settled();
  ASSERT_TRUE(serverEnd);
  EXPECT_EQ(serverEnd->first, ConnectionState::failed);
  ASSERT_TRUE(serverEnd->second);
  EXPECT_EQ(serverEnd->second->kind, NetError::Kind::tls);
  ASSERT_TRUE(serverEnd->second->tls);
  EXPECT_EQ(serverEnd->second->tls->alert, GetParam().alert);
  EXPECT_TRUE(serverEnd->second->tls->alertSent);
  EXPECT_NE(serverEnd->second->tls->reason, 0);
  EXPECT_FALSE(accepted->connection->pskIdentity());

  const auto clientEnd = client->settled();
  ASSERT_TRUE(clientEnd);
  EXPECT_EQ(clientEnd->first, ConnectionState::failed);
  ASSERT_TRUE(clientEnd->second && clientEnd->second->tls);
  EXPECT_EQ(clientEnd->second->tls->alert, GetParam().alert);
  EXPECT_FALSE(clientEnd->second->tls->alertSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsPskRefusedKey,
    testing::Values(
        RefusedKey{"WrongKey", {deviceKey().identity, keyOf(99)}, SSL_AD_BAD_RECORD_MAC},
        RefusedKey{"UnknownIdentity", {"qba-d:nobody", keyOf(3)}, SSL_AD_UNKNOWN_PSK_IDENTITY}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients that would weaken the channel get no session: the server allows one suite and TLS 1.2.
struct RefusedClient {
  const char* name;
  std::function<void(SSL_CTX*)> configure;
  int alert;
};

class TlsPskRefusedClient : public TlsPskHandshake,
                            public testing::WithParamInterface<RefusedClient> {};

TEST_P(TlsPskRefusedClient, GetsNoSession) {
  RawTlsClient client(port, deviceKey(), GetParam().configure);
  auto accepted = server.nextConnection();
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(client.handshake());

  const auto serverEnd = accepted->settled();
  ASSERT_TRUE(serverEnd);
  EXPECT_EQ(serverEnd->first, ConnectionState::failed);
  ASSERT_TRUE(serverEnd->second && serverEnd->second->tls);
  EXPECT_EQ(serverEnd->second->kind, NetError::Kind::tls);
  EXPECT_EQ(serverEnd->second->tls->alert, GetParam().alert);
  EXPECT_TRUE(serverEnd->second->tls->alertSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsPskRefusedClient,
    testing::Values(RefusedClient{"OtherSuitesOnly",
                                  [](SSL_CTX* context) {
                                    SSL_CTX_set_cipher_list(
                                        context,
                                        "PSK-AES128-GCM-SHA256:ECDHE-PSK-AES128-CBC-SHA256");
                                  },
                                  SSL_AD_HANDSHAKE_FAILURE},
                    RefusedClient{"Tls13Only",
                                  [](SSL_CTX* context) {
                                    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
                                    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
                                  },
                                  SSL_AD_PROTOCOL_VERSION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsPskHandshake, ARawClientWithTheRightSettingsIsServed) {
  // The suite really is 0xCCAC, seen from a client that is not ours.
  RawTlsClient client(port, ticketKey());
  auto accepted = server.nextConnection();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(client.handshake());
  ASSERT_TRUE(accepted->waitReady());
  EXPECT_EQ(accepted->connection->pskIdentity(), ticketKey().identity);
}

// The connection timeout runs on the queue's clock, so these wait in virtual time.
class TlsPskTimeout : public TlsPskHandshake {
 protected:
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef virtualQueue =
      SerialQueue::make("qba.test.virtual", SerialQueue::QoS::userInitiated, clock);
};

TEST_F(TlsPskTimeout, AClientThatSaysNothingFailsTheServerSideWhenTheTimeIsUp) {
  const int silent = test::connectTcp(port);
  ASSERT_GE(silent, 0);
  auto connection = server.nextUnstarted();
  ASSERT_TRUE(connection);
  WatchedConnection accepted(connection, virtualQueue);
  const auto preparing = accepted.states.take();
  ASSERT_TRUE(preparing);
  EXPECT_EQ(preparing->first, ConnectionState::preparing);

  clock->advance(7900ms);
  EXPECT_FALSE(accepted.states.take(0ms));
  clock->advance(100ms);

  const auto end = accepted.states.take();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->first, ConnectionState::failed);
  ASSERT_TRUE(end->second);
  EXPECT_EQ(end->second->kind, NetError::Kind::timedOut);
  // The silent client sees its connection closed.
  char byte = 0;
  EXPECT_EQ(::read(silent, &byte, 1), 0);
  ::close(silent);

  // A cancel after the failure says nothing more.
  accepted.connection->cancel();
  const auto reports = accepted.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back().first, ConnectionState::failed);
}

TEST_F(TlsPskTimeout, AClientWhoseServerNeverAnswersFailsWhenTheTimeIsUp) {
  WatchedConnection client(TlsPskConnection::connect({"127.0.0.1", port}, deviceKey(), {}),
                           virtualQueue);
  auto neverStarted = server.nextUnstarted();  // the kernel took the TCP connection; nobody talks
  ASSERT_TRUE(neverStarted);
  ASSERT_TRUE(client.states.take());  // preparing
  clock->advance(8s);
  const auto end = client.states.take();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->first, ConnectionState::failed);
  ASSERT_TRUE(end->second);
  EXPECT_EQ(end->second->kind, NetError::Kind::timedOut);
}

TEST_F(TlsPskTimeout, AReadyConnectionOutlivesTheTimeout) {
  auto client = connectClient(port, deviceKey());
  WatchedConnection accepted(server.nextUnstarted(), virtualQueue);
  ASSERT_TRUE(accepted.waitReady());
  clock->advance(60s);
  EXPECT_EQ(accepted.connection->state(), ConnectionState::ready);
  EXPECT_EQ(accepted.reports().size(), 2u);  // preparing, ready
}

TEST(TlsPskClient, ConnectingToAPortNobodyListensOnFailsWithTheSystemError) {
  // A port that was just free: bind, note it, close.
  std::uint16_t port = 0;
  {
    LoopbackListener probe(parametersWith({deviceKey()}));
    port = probe.waitReady();
  }
  auto client = connectClient(port, deviceKey());
  const auto end = client->settled();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->first, ConnectionState::failed);
  ASSERT_TRUE(end->second);
  EXPECT_EQ(end->second->kind, NetError::Kind::system);
  EXPECT_EQ(end->second->code, ECONNREFUSED);
}

}  // namespace
}  // namespace orva::net
