#include <gmock/gmock.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <thread>

#include "loopback.h"
#include "platform/net/socket_options.h"

namespace orva::net {
namespace {

using namespace std::chrono_literals;
using test::bufferOf;
using test::keyOf;
using test::WatchedConnection;

PreSharedKey sessionKey() { return {"qba-d:5e4f3a2b1c0d9e8f7a6b5c4d9a8b7c6d", keyOf(7)}; }

Bytes patterned(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
  return bytes;
}

// A client and the server side of its connection, both ready.
class TlsPskSession : public testing::Test {
 protected:
  void SetUp() override {
    client = test::connectClient(port, sessionKey());
    server = listener.nextConnection();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->waitReady());
    ASSERT_TRUE(client->waitReady());
  }

  test::LoopbackListener listener{test::parametersWith({sessionKey()})};
  std::uint16_t port = listener.waitReady();
  std::unique_ptr<WatchedConnection> client;
  std::unique_ptr<WatchedConnection> server;
};

TEST_F(TlsPskSession, ReceivesExactlyWhatIsAskedForAcrossManySmallWrites) {
  // 200 sends of 37 bytes: each its own TLS record and, with no delay, its own segment.
  Bytes sent;
  for (int piece = 0; piece < 200; ++piece) {
    const Bytes bytes = patterned(37, static_cast<std::uint8_t>(piece));
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    client->connection->send(bufferOf(bytes), nullptr);
  }
  Bytes received;
  for (const std::size_t length : {1u, 5u, 100u, 4000u, 3294u}) {
    auto [content, error] = server->receive(length);
    EXPECT_FALSE(error);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->size(), length);
    received.insert(received.end(), content->begin(), content->end());
  }
  EXPECT_EQ(received, sent);
}

TEST_F(TlsPskSession, ALargeMessageArrivesWhole) {
  const Bytes message = patterned(5 * 1024 * 1024 + 3, 11);
  client->connection->send(bufferOf(message), nullptr);
  auto [content, error] = server->receive(message.size());
  EXPECT_FALSE(error);
  ASSERT_TRUE(content);
  EXPECT_TRUE(*content == message);
}

TEST_F(TlsPskSession, AnOrderlyEndMidReceiveGivesWhatArrivedAndNoError) {
  const Bytes part = patterned(100, 3);
  ASSERT_FALSE(client->send(bufferOf(part)));
  client->connection->cancel();  // close_notify, then the socket closes

  auto [content, error] = server->receive(1000);
  EXPECT_FALSE(error);
  EXPECT_EQ(content, part);
  auto [after, afterError] = server->receive(5);
  EXPECT_FALSE(after);
  EXPECT_FALSE(afterError);
  EXPECT_EQ(server->connection->state(), ConnectionState::ready);
}

TEST_F(TlsPskSession, CancelFailsThePendingReceiveAfterReportingCancelled) {
  std::promise<std::optional<NetError>> done;
  server->connection->receive(
      10, [&](std::optional<Bytes> content, const std::optional<NetError>& error) {
        EXPECT_FALSE(content);
        // By now the state handler has heard of the cancel.
        EXPECT_EQ(server->states.history().back().first, ConnectionState::cancelled);
        done.set_value(error);
      });
  server->connection->cancel();
  auto error = done.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ECANCELED);
}

TEST_F(TlsPskSession, SendsFromFourThreadsKeepEachFrameWholeAndEachThreadsOrder) {
  // Frame: thread (u8), sequence (u32), payload length (u32), payload.
  constexpr int kThreads = 4;
  constexpr std::uint32_t kFramesPerThread = 400;
  std::atomic<int> completed{0};
  std::atomic<int> failed{0};
  auto frameOf = [](std::uint8_t thread, std::uint32_t sequence) {
    const std::size_t length = 1 + (sequence * 977 + thread * 131) % 20000;
    SendBuffer frame(9 + length);
    frame[0] = thread;
    std::memcpy(&frame[1], &sequence, 4);
    const auto length32 = static_cast<std::uint32_t>(length);
    std::memcpy(&frame[5], &length32, 4);
    for (std::size_t i = 0; i < length; ++i) {
      frame[9 + i] = static_cast<std::uint8_t>(thread ^ sequence ^ i);
    }
    return frame;
  };
  std::vector<std::thread> senders;
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&, thread] {
      for (std::uint32_t sequence = 0; sequence < kFramesPerThread; ++sequence) {
        server->connection->send(frameOf(static_cast<std::uint8_t>(thread), sequence),
                                 [&](const std::optional<NetError>& error) {
                                   if (error) ++failed;
                                   ++completed;
                                 });
      }
    });
  }

  std::map<int, std::uint32_t> nextSequence;
  for (std::uint32_t frame = 0; frame < kThreads * kFramesPerThread; ++frame) {
    auto [header, headerError] = client->receive(9);
    ASSERT_FALSE(headerError);
    ASSERT_TRUE(header && header->size() == 9);
    const int thread = (*header)[0];
    std::uint32_t sequence = 0;
    std::uint32_t length = 0;
    std::memcpy(&sequence, &(*header)[1], 4);
    std::memcpy(&length, &(*header)[5], 4);
    ASSERT_LT(thread, kThreads);
    ASSERT_EQ(sequence, nextSequence[thread]) << "thread " << thread;
    ++nextSequence[thread];
    auto [payload, payloadError] = client->receive(length);
    ASSERT_FALSE(payloadError);
    ASSERT_TRUE(payload && payload->size() == length);
    for (std::size_t i = 0; i < length; ++i) {
      ASSERT_EQ((*payload)[i], static_cast<std::uint8_t>(thread ^ sequence ^ i));
    }
  }
  for (auto& sender : senders) sender.join();
  server->queue->sync([] {});
  EXPECT_EQ(completed, kThreads * static_cast<int>(kFramesPerThread));
  EXPECT_EQ(failed, 0);
}

TEST_F(TlsPskSession, EverySendCompletesAlsoWhenCancelledBeforeItWasWritten) {
  // The client reads two of them: the next ones fill the socket buffers, the rest wait.
  constexpr int kSends = 64;
  std::mutex lock;
  std::vector<std::optional<NetError>> results;
  std::promise<void> allDone;
  const Bytes megabyte = patterned(1024 * 1024, 1);
  for (int i = 0; i < kSends; ++i) {
    server->connection->send(bufferOf(megabyte), [&](const std::optional<NetError>& error) {
      EXPECT_TRUE(server->queue->isCurrent());
      std::lock_guard guard(lock);
      results.push_back(error);
      if (results.size() == kSends) allDone.set_value();
    });
  }
  auto [firstTwo, readError] = client->receive(2 * megabyte.size());
  ASSERT_TRUE(firstTwo);
  server->connection->cancel();
  ASSERT_EQ(allDone.get_future().wait_for(test::kEventWait), std::future_status::ready);
  std::lock_guard guard(lock);
  ASSERT_EQ(results.size(), std::size_t{kSends});
  // Completions keep the order of the sends: the written ones first, then the failed ones.
  const auto firstFailure = std::find_if(results.begin(), results.end(),
                                         [](const auto& error) { return error.has_value(); });
  EXPECT_GE(firstFailure - results.begin(), 2);
  ASSERT_NE(firstFailure, results.end());
  EXPECT_TRUE(std::all_of(firstFailure, results.end(),
                          [](const auto& error) { return error && error->code == ECANCELED; }));
}

TEST_F(TlsPskSession, ASendAfterCancelCompletesWithAnErrorOnTheQueue) {
  server->connection->cancel();
  std::promise<std::pair<std::optional<NetError>, bool>> done;
  server->connection->send(bufferOf(patterned(10, 1)), [&](const std::optional<NetError>& error) {
    done.set_value({error, server->queue->isCurrent()});
  });
  auto [error, onQueue] = done.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ECANCELED);
  EXPECT_TRUE(onQueue);
}

TEST_F(TlsPskSession, CancelFromTwoThreadsReportsCancelledOnce) {
  std::thread other([&] { server->connection->cancel(); });
  server->connection->cancel();
  other.join();
  const auto reports = server->reports();
  ASSERT_EQ(reports.size(), 3u);  // preparing, ready, cancelled
  EXPECT_EQ(reports[2].first, ConnectionState::cancelled);
  EXPECT_FALSE(reports[2].second);
  EXPECT_EQ(server->connection->state(), ConnectionState::cancelled);

  // The peer sees an orderly end.
  auto [content, error] = client->receive(1);
  EXPECT_FALSE(content);
  EXPECT_FALSE(error);
}

TEST_F(TlsPskSession, ThePeerGoingAwayWithoutCloseNotifyEndsTheStreamWithoutError) {
  test::RawTlsClient raw(port, sessionKey());
  auto accepted = listener.nextConnection();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(raw.handshake());
  ASSERT_TRUE(accepted->waitReady());
  const Bytes part = patterned(100, 5);
  ASSERT_TRUE(raw.write(part));
  raw.closeAbruptly();

  auto [content, error] = accepted->receive(1000);
  EXPECT_FALSE(error);
  EXPECT_EQ(content, part);
}

TEST_F(TlsPskSession, BothSocketsCarryTheSessionOptions) {
  for (auto* side : {server.get(), client.get()}) {
    const int socket = side->queue->sync([&] { return side->tls().nativeHandle(); });
    ASSERT_GE(socket, 0);
    auto option = [&](int level, int name) {
      int value = -1;
      socklen_t length = sizeof value;
      EXPECT_EQ(getsockopt(socket, level, name, &value, &length), 0);
      return value;
    };
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NOTSENT_LOWAT), kNotSentLowWater);
  }
}

TEST_F(TlsPskSession, TheServerSideKnowsItsPeersAddress) {
  const auto remote = server->connection->remoteEndpoint();
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->host, "127.0.0.1");  // not ::ffff:127.0.0.1
  EXPECT_NE(remote->port, 0);
}

// Before ready, sends and a receive wait for the handshake instead of failing.
TEST(TlsPskConnection, SendsAndAReceiveMadeBeforeStartWaitForTheHandshake) {
  test::LoopbackListener listener(test::parametersWith({sessionKey()}));
  const auto port = listener.waitReady();
  auto client = TlsPskConnection::connect({"127.0.0.1", port}, sessionKey(), {});
  std::atomic<int> written{0};
  client->send(bufferOf(patterned(10, 1)), [&](const auto& error) { written += !error; });
  client->send(bufferOf(patterned(20, 2)), [&](const auto& error) { written += !error; });
  std::promise<std::optional<Bytes>> reply;
  client->receive(
      3, [&](std::optional<Bytes> content, const auto&) { reply.set_value(std::move(content)); });
  WatchedConnection watched(client, SerialQueue::make("qba.test.client"));
  auto server = listener.nextConnection();
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->waitReady());

  auto [first, firstError] = server->receive(30);
  ASSERT_TRUE(first);
  Bytes expected = patterned(10, 1);
  const Bytes second = patterned(20, 2);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(*first, expected);
  EXPECT_FALSE(server->send(bufferOf({1, 2, 3})));
  EXPECT_EQ(reply.get_future().get(), (Bytes{1, 2, 3}));
  watched.queue->sync([] {});
  EXPECT_EQ(written, 2);
}

TEST(TlsPskConnection, AConnectionCancelledBeforeStartClosesAtOnceAndSaysSoWhenStarted) {
  test::LoopbackListener listener(test::parametersWith({sessionKey()}));
  const int peer = test::connectTcp(listener.waitReady());
  ASSERT_GE(peer, 0);
  auto accepted = listener.nextUnstarted();
  ASSERT_TRUE(accepted);
  accepted->cancel();
  char byte = 0;
  EXPECT_EQ(::read(peer, &byte, 1), 0);  // closed without being started
  ::close(peer);

  std::promise<std::optional<NetError>> sent;
  accepted->send(bufferOf({1}), [&](const auto& error) { sent.set_value(error); });
  WatchedConnection watched(accepted, SerialQueue::make("qba.test.server"));
  const auto report = watched.states.take();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->first, ConnectionState::cancelled);
  const auto error = sent.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, ECANCELED);
  EXPECT_EQ(watched.reports().size(), 1u);
}

}  // namespace
}  // namespace orva::net
