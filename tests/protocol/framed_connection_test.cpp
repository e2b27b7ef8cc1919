#include "protocol/framed_connection.h"

#include <gmock/gmock.h>

#include <thread>

#include "fake_connection.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint8_t kUnknownType = 0x06;  // a gap in the phone's range
constexpr std::uint8_t kUnknownHostType = 0x88;

Bytes frameOf(std::uint8_t type, const Bytes& body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes frame{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
              type};
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

Bytes frameOf(MessageType type, const Bytes& body) { return frameOf(rawValue(type), body); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

net::NetError errorNamed(std::string description) {
  net::NetError error;
  error.code = 104;
  error.description = std::move(description);
  return error;
}

struct Received {
  MessageType type;
  Bytes body;
  friend bool operator==(const Received&, const Received&) = default;
};

void PrintTo(const Received& received, std::ostream* out) {
  *out << "type " << int(rawValue(received.type)) << " with " << received.body.size() << " bytes";
}

// One framed connection over a scripted wire, with everything it reports recorded.
class FramedConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    framed->onReady = [this] { ++readies; };
    framed->onWaiting = [this](const net::NetError& error) { waits.push_back(error.description); };
    framed->onMessage = [this](MessageType type, Bytes body) {
      received.push_back({type, std::move(body)});
    };
    framed->onClose = [this](const std::optional<net::NetError>& error) {
      closes.push_back(error ? std::optional(error->description) : std::nullopt);
    };
  }

  void TearDown() override {
    // Lets go of what holds the queue and lets the queue run what that posts, so the last hold on
    // the queue goes here and not on the queue's own thread after the test has ended.
    framed.reset();
    settle();
  }

  void start(bool alreadyReady = false) {
    queue->sync([&] { framed->start(alreadyReady); });
    settle();
  }

  void startReady() {
    start();
    wire->report(net::ConnectionState::ready);
    settle();
  }

  void settle() { clock->settle(); }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue =
      SerialQueue::make("qba.test.session", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<test::FakeConnection> wire = std::make_shared<test::FakeConnection>(queue);
  FramedConnectionRef framed = FramedConnection::make(wire, queue);

  // Written on the queue, read by the test after settle().
  int readies = 0;
  std::vector<std::string> waits;
  std::vector<Received> received;
  std::vector<std::optional<std::string>> closes;
};

// --- reading ---

class FramedConnectionChunks : public FramedConnectionTest,
                               public testing::WithParamInterface<std::size_t> {};

TEST_P(FramedConnectionChunks, DeliversEveryFrameWholeAndInOrderHoweverTheBytesArrive) {
  startReady();
  const Bytes large = filled(300, 0x5A);
  const Bytes stream =
      join({frameOf(MessageType::ping, {1, 2, 3}), frameOf(MessageType::hello, {}),
            frameOf(kUnknownType, {9, 9, 9, 9}), frameOf(MessageType::clipboard, large),
            frameOf(MessageType::frameAck, {7})});
  const std::size_t chunk = GetParam();
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const auto end = std::min(stream.size(), at + chunk);
    wire->peerSends(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(end)));
    settle();
  }

  EXPECT_THAT(
      received,
      ElementsAre(Received{MessageType::ping, {1, 2, 3}}, Received{MessageType::hello, {}},
                  Received{MessageType::clipboard, large}, Received{MessageType::frameAck, {7}}));
  EXPECT_EQ(wire->overlappingReceives(), 0);
  EXPECT_THAT(closes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pieces, FramedConnectionChunks,
                         testing::Values(1, 2, 3, 4, 5, 6, 7, 64, 100'000));

TEST_F(FramedConnectionTest, ReadsNothingBeforeTheConnectionIsReady) {
  start();
  wire->peerSends(frameOf(MessageType::ping, {1}));
  settle();
  EXPECT_THAT(wire->receiveLengths(), IsEmpty());
  EXPECT_EQ(readies, 0);

  wire->report(net::ConnectionState::ready);
  settle();
  EXPECT_EQ(readies, 1);
  EXPECT_THAT(received, ElementsAre(Received{MessageType::ping, {1}}));
}

TEST_F(FramedConnectionTest, AZeroLengthFrameOfAKnownTypeIsDeliveredWithoutABodyRead) {
  startReady();
  wire->peerSends(join({frameOf(MessageType::requestKeyframe, {}), frameOf(kUnknownType, {}),
                        frameOf(MessageType::ping, {4})}));
  settle();

  // The unknown empty frame is skipped silently, and no frame of length 0 asks for a body.
  EXPECT_THAT(received, ElementsAre(Received{MessageType::requestKeyframe, {}},
                                    Received{MessageType::ping, {4}}));
  EXPECT_THAT(wire->receiveLengths(), ElementsAre(5, 5, 5, 1, 5));
  EXPECT_THAT(closes, IsEmpty());
}

TEST_F(FramedConnectionTest, AFrameOfAnUnknownTypeIsReadWholeAndDropped) {
  startReady();
  wire->peerSends(
      join({frameOf(kUnknownHostType, filled(10, 0x01)), frameOf(MessageType::mouseMove, {2, 2})}));
  settle();

  EXPECT_THAT(received, ElementsAre(Received{MessageType::mouseMove, {2, 2}}));
  EXPECT_THAT(wire->receiveLengths(), ElementsAre(5, 10, 5, 2, 5));
  EXPECT_THAT(closes, IsEmpty());
}

// --- the incoming limit ---

struct LimitCase {
  const char* name;
  std::size_t bodyLength;
  bool delivered;
};

class FramedConnectionLimit : public FramedConnectionTest,
                              public testing::WithParamInterface<LimitCase> {};

TEST_P(FramedConnectionLimit, AcceptsABodyOfExactlyTheLimitAndClosesOnOneByteMoreWithoutReadingIt) {
  test::LogCapture logs;
  framed->maxIncomingBytes = 16;
  startReady();
  wire->peerSends(frameOf(MessageType::clipboard, filled(GetParam().bodyLength, 0x33)));
  settle();

  if (GetParam().delivered) {
    EXPECT_THAT(received, ElementsAre(Received{MessageType::clipboard, filled(16, 0x33)}));
    EXPECT_THAT(closes, IsEmpty());
    EXPECT_THAT(logs.messages(LogCategory::session), IsEmpty());
  } else {
    EXPECT_THAT(received, IsEmpty());
    EXPECT_THAT(closes, ElementsAre(std::nullopt));
    EXPECT_THAT(wire->receiveLengths(), ElementsAre(5));  // the body is never asked for
    EXPECT_EQ(wire->cancelCount(), 1);
    EXPECT_TRUE(logs.contains(LogCategory::session, LogLevel::error,
                              "frame of 17 bytes over the limit of 16: closing"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FramedConnectionLimit,
                         testing::Values(LimitCase{"ExactlyTheLimit", 16, true},
                                         LimitCase{"OneByteOver", 17, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramedConnectionTest, EachHeaderIsJudgedByTheLimitInForceWhenItArrives) {
  framed->maxIncomingBytes = 8;
  framed->onMessage = [this](MessageType type, Bytes body) {
    received.push_back({type, std::move(body)});
    // As a session does once the login is accepted.
    framed->maxIncomingBytes = FramedConnection::kDefaultMaxIncomingBytes;
  };
  startReady();
  wire->peerSends(join({frameOf(MessageType::hello, filled(8, 1)),
                        frameOf(MessageType::clipboard, filled(1000, 2))}));
  settle();

  EXPECT_EQ(received.size(), 2u);
  EXPECT_THAT(closes, IsEmpty());
}

// --- endings ---

struct EndingCase {
  const char* name;
  Bytes before;           // what the peer sends before ending
  std::size_t delivered;  // frames that still arrive
};

class FramedConnectionPeerEnds : public FramedConnectionTest,
                                 public testing::WithParamInterface<EndingCase> {};

TEST_P(FramedConnectionPeerEnds, IsAnOrderlyCloseReportedOnce) {
  startReady();
  if (!GetParam().before.empty()) wire->peerSends(GetParam().before);
  wire->peerEnds();
  settle();

  EXPECT_EQ(received.size(), GetParam().delivered);
  EXPECT_THAT(closes, ElementsAre(std::nullopt));
  EXPECT_EQ(wire->cancelCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramedConnectionPeerEnds,
    testing::Values(EndingCase{"BeforeAnyHeader", {}, 0},
                    EndingCase{"InTheMiddleOfAHeader", {0x04, 0x00, 0x00}, 0},
                    EndingCase{
                        "InTheMiddleOfABody",
                        Bytes{0x0A, 0x00, 0x00, 0x00, rawValue(MessageType::text), 1, 2, 3, 4}, 0},
                    EndingCase{"AfterAWholeFrame", frameOf(MessageType::ping, {1}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramedConnectionTest, AReceiveErrorClosesWithThatError) {
  startReady();
  wire->peerSends(Bytes{0x0A, 0x00, 0x00, 0x00, rawValue(MessageType::text), 1});
  wire->failNextReceive(errorNamed("connection reset by peer"));
  settle();

  EXPECT_THAT(closes, ElementsAre(std::optional<std::string>("connection reset by peer")));
  EXPECT_THAT(received, IsEmpty());
}

struct StateEndingCase {
  const char* name;
  net::ConnectionState state;
  std::optional<net::NetError> error;
  std::optional<std::string> reported;
};

class FramedConnectionStateEnds : public FramedConnectionTest,
                                  public testing::WithParamInterface<StateEndingCase> {};

TEST_P(FramedConnectionStateEnds, ClosesOnceWithWhatTheConnectionSaid) {
  startReady();
  wire->report(GetParam().state, GetParam().error);
  wire->report(GetParam().state, GetParam().error);  // a repeat must not close twice
  settle();

  EXPECT_THAT(closes, ElementsAre(GetParam().reported));
  EXPECT_FALSE(wire->hasStateHandler());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramedConnectionStateEnds,
    testing::Values(StateEndingCase{"Failed", net::ConnectionState::failed,
                                    errorNamed("tls: bad record mac"), "tls: bad record mac"},
                    // A failure without a reason is still a failure, never an orderly end.
                    StateEndingCase{"FailedWithoutReason", net::ConnectionState::failed,
                                    std::nullopt, "connection failed"},
                    StateEndingCase{"Cancelled", net::ConnectionState::cancelled, std::nullopt,
                                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FramedConnectionTest, WaitingIsReportedEachTimeAndClosesNothing) {
  start();
  wire->report(net::ConnectionState::waiting, errorNamed("network is unreachable"));
  wire->report(net::ConnectionState::waiting, errorNamed("network is down"));
  settle();
  EXPECT_THAT(waits, ElementsAre("network is unreachable", "network is down"));
  EXPECT_EQ(readies, 0);
  EXPECT_THAT(closes, IsEmpty());
  EXPECT_EQ(wire->cancelCount(), 0);

  wire->report(net::ConnectionState::ready);
  settle();
  EXPECT_EQ(readies, 1);
}

// --- closing ---

TEST_F(FramedConnectionTest, CloseTwiceOrAfterAFailureReportsTheEndOnce) {
  startReady();
  framed->close();
  framed->close();
  settle();
  EXPECT_THAT(closes, ElementsAre(std::nullopt));

  // Nothing reaches the owner after its end.
  wire->peerSends(frameOf(MessageType::ping, {}));
  wire->report(net::ConnectionState::ready);
  settle();
  EXPECT_THAT(received, IsEmpty());
  EXPECT_EQ(readies, 1);
  EXPECT_EQ(wire->cancelCount(), 1);
}

TEST_F(FramedConnectionTest, CloseAfterTheConnectionFailedKeepsTheFailure) {
  startReady();
  wire->report(net::ConnectionState::failed, errorNamed("timed out"));
  settle();
  framed->close();
  settle();
  EXPECT_THAT(closes, ElementsAre(std::optional<std::string>("timed out")));
}

TEST_F(FramedConnectionTest, CloseFromAnotherThreadRunsEvenWhenTheOwnerLetsGoAtOnce) {
  startReady();
  std::weak_ptr<FramedConnection> watcher = framed;
  std::thread closer([connection = framed] { connection->close(); });
  closer.join();
  framed.reset();
  settle();

  EXPECT_THAT(closes, ElementsAre(std::nullopt));
  EXPECT_EQ(wire->cancelCount(), 1);
  EXPECT_TRUE(watcher.expired());
}

TEST_F(FramedConnectionTest, TheEndLetsGoOfEveryCallbackBeforeTellingTheOwner) {
  auto owner = std::make_shared<int>(0);  // stands for the session the callbacks point back to
  framed->onReady = [owner] {};
  framed->onWaiting = [owner](const net::NetError&) {};
  framed->onMessage = [owner](MessageType, Bytes) {};
  long ownersDuringClose = 0;
  framed->onClose = [this, owner, &ownersDuringClose](const std::optional<net::NetError>&) {
    // Only this callback, now taken out, still holds the owner.
    ownersDuringClose = owner.use_count();
    framed->close();  // a close from inside the report must not report again
    closes.push_back(std::nullopt);
  };
  owner.reset();
  startReady();
  framed->close();
  settle();

  EXPECT_EQ(ownersDuringClose, 1);
  EXPECT_EQ(closes.size(), 1u);
}

TEST_F(FramedConnectionTest, LettingGoMidReceiveFreesItAndTheLateCompletionDoesNothing) {
  startReady();
  std::weak_ptr<FramedConnection> watcher = framed;
  framed.reset();
  EXPECT_TRUE(watcher.expired());

  wire->peerSends(frameOf(MessageType::ping, {1}));
  wire->report(net::ConnectionState::failed, errorNamed("late"));
  settle();
  EXPECT_THAT(received, IsEmpty());
  EXPECT_THAT(closes, IsEmpty());
}

// --- starting ---

TEST_F(FramedConnectionTest, StartsTheConnectionOnceOnItsQueueAndReportsReadyOnce) {
  start();
  EXPECT_EQ(wire->startCount(), 1);
  EXPECT_EQ(wire->startedOn(), queue);

  wire->report(net::ConnectionState::preparing);
  settle();
  EXPECT_EQ(readies, 0);

  wire->report(net::ConnectionState::ready);
  wire->report(net::ConnectionState::ready);
  settle();
  EXPECT_EQ(readies, 1);
  EXPECT_THAT(wire->receiveLengths(), ElementsAre(5));  // a second ready starts no second read
}

struct AlreadyReadyCase {
  const char* name;
  net::ConnectionState state;
  int readies;
  std::vector<std::optional<std::string>> closes;
};

class FramedConnectionAlreadyReady : public FramedConnectionTest,
                                     public testing::WithParamInterface<AlreadyReadyCase> {};

TEST_P(FramedConnectionAlreadyReady, LooksAtTheStateOnceWithoutStartingTheConnectionAgain) {
  wire->setStateQuietly(GetParam().state);
  start(/*alreadyReady=*/true);
  EXPECT_EQ(wire->startCount(), 0);
  EXPECT_EQ(readies, GetParam().readies);
  EXPECT_EQ(closes, GetParam().closes);
  if (GetParam().readies == 0) return;

  // Reading has begun, and the state handler still hears later changes.
  wire->peerSends(frameOf(MessageType::hello, {1}));
  wire->report(net::ConnectionState::ready);
  settle();
  EXPECT_THAT(received, ElementsAre(Received{MessageType::hello, {1}}));
  EXPECT_EQ(readies, 1);
  wire->report(net::ConnectionState::failed, errorNamed("gone"));
  settle();
  EXPECT_THAT(closes, ElementsAre(std::optional<std::string>("gone")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramedConnectionAlreadyReady,
    testing::Values(
        AlreadyReadyCase{"Ready", net::ConnectionState::ready, 1, {}},
        AlreadyReadyCase{"AnyOtherStateCountsAsReady", net::ConnectionState::preparing, 1, {}},
        AlreadyReadyCase{"Failed", net::ConnectionState::failed, 0, {"connection failed"}},
        AlreadyReadyCase{"Cancelled", net::ConnectionState::cancelled, 0, {std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sending ---

SendBuffer outgoing(std::size_t size) { return SendBuffer(size, 0x42); }

TEST_F(FramedConnectionTest, QueuedBytesCountsSendsUntilTheirCompletionsWhetherOrNotTheySucceeded) {
  startReady();
  std::vector<std::thread> senders;
  for (std::size_t size : {10u, 20u, 30u}) {
    senders.emplace_back([this, size] { framed->send(outgoing(size)); });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(framed->queuedBytes(), 60);
  EXPECT_EQ(wire->sentFrames().size(), 3u);

  wire->completeSends(errorNamed("broken pipe"));
  settle();
  EXPECT_EQ(framed->queuedBytes(), 0);

  framed->send(outgoing(7));
  EXPECT_EQ(framed->queuedBytes(), 7);
  wire->completeSends();
  settle();
  EXPECT_EQ(framed->queuedBytes(), 0);
}

TEST_F(FramedConnectionTest, SendsAfterTheEndStillReachTheConnectionAndAreCounted) {
  startReady();
  framed->close();
  settle();
  framed->send(outgoing(5));
  EXPECT_EQ(framed->queuedBytes(), 5);
  EXPECT_EQ(wire->sentFrames().size(), 1u);

  wire->completeSends(errorNamed("cancelled"));
  settle();
  EXPECT_EQ(framed->queuedBytes(), 0);
}

TEST_F(FramedConnectionTest, ASendCompletionAfterTheOwnerLetGoDoesNothing) {
  startReady();
  framed->send(outgoing(5));
  framed.reset();
  wire->completeSends();
  settle();
  EXPECT_EQ(wire->sendsInFlight(), 0u);
}

}  // namespace
}  // namespace orva
