// The framed connection over real TLS-PSK connections on loopback: the accepted side reads and
// sends frames, while the peer is our own client, a raw OpenSSL client for byte-exact records and
// abrupt ends, or a framed connection of its own.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/sha256.h"
#include "platform/net/loopback.h"
#include "protocol/byte_reader.h"
#include "protocol/byte_writer.h"
#include "protocol/framed_connection.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint8_t kUnknownType = 0x06;      // a gap in the phone's range
constexpr std::uint8_t kUnknownHostType = 0x88;  // a gap in the host's range
constexpr std::size_t kMebibyte = 1024 * 1024;

net::PreSharedKey sessionKey() {
  return {"qba-d:7c1e0b9a8d2f4e6a5b3c1d0e9f8a7b6c", test::keyOf(21)};
}

// Tells a body that arrived whole from one that was cut or mixed with another; OpenSSL's hash
// keeps a 64 MiB body quick to check in a sanitizer build.
Bytes fingerprint(ByteView bytes) { return Sha256::digest(bytes); }

// A pattern that repeats every 251 bytes, so no two nearby offsets hold the same byte; copied
// block by block, so a 64 MiB body is quick to make in a sanitizer build.
Bytes patterned(std::size_t length, std::uint8_t seed) {
  Bytes bytes(length);
  const std::size_t block = std::min<std::size_t>(length, 251);
  for (std::size_t i = 0; i < block; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
  for (std::size_t done = block; done < length; done *= 2) {
    std::memcpy(bytes.data() + done, bytes.data(), std::min(done, length - done));
  }
  return bytes;
}

// A frame header that may announce any length, whatever follows it.
Bytes header(std::uint32_t length, std::uint8_t type) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24), type};
}

Bytes rawFrame(std::uint8_t type, const Bytes& body) {
  Bytes frame = header(static_cast<std::uint32_t>(body.size()), type);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

Bytes rawFrame(MessageType type, const Bytes& body) { return rawFrame(rawValue(type), body); }

Frame frameOf(MessageType type, ByteView body) {
  ByteWriter writer(type, ByteWriter::kHeaderSize + body.size());
  writer.fill(body.size(), [&](std::span<std::uint8_t> into) {
    if (!body.empty()) std::memcpy(into.data(), body.data(), body.size());
  });
  return writer.finishFrame();
}

// What onMessage got, small enough to keep for bodies of any size.
struct Received {
  MessageType type;
  std::size_t size;
  Bytes fingerprint;
  friend bool operator==(const Received&, const Received&) = default;
};

Received receivedOf(MessageType type, const Bytes& body) {
  return {type, body.size(), fingerprint(body)};
}

void PrintTo(const Received& received, std::ostream* out) {
  *out << "type " << int(rawValue(received.type)) << " with " << received.size << " bytes";
}

// Passes everything on to the accepted connection and writes down the receives asked of it and
// how each send ended: only from here can a test tell that a body was never asked for, or that a
// send really failed.
class ObservedConnection final : public net::Connection {
 public:
  explicit ObservedConnection(net::ConnectionRef inner) : inner_(std::move(inner)) {}

  void setStateHandler(StateHandler handler) override {
    inner_->setStateHandler(std::move(handler));
  }
  void start(SerialQueueRef queue) override { inner_->start(std::move(queue)); }
  net::ConnectionState state() const override { return inner_->state(); }

  void receive(std::size_t length, ReceiveCompletion completion) override {
    {
      std::lock_guard lock(record_->lock);
      record_->receiveLengths.push_back(length);
    }
    inner_->receive(length, std::move(completion));
  }

  void send(SendBuffer bytes, SendCompletion completion) override {
    // The record outlives this object: a late completion still has somewhere to write.
    inner_->send(std::move(bytes), [record = record_, completion = std::move(completion)](
                                       const std::optional<net::NetError>& error) {
      {
        std::lock_guard lock(record->lock);
        ++(error ? record->failedSends : record->succeededSends);
      }
      if (completion) completion(error);
    });
  }

  void cancel() override { inner_->cancel(); }
  std::optional<std::string> pskIdentity() const override { return inner_->pskIdentity(); }
  std::optional<Bytes> exportKeyingMaterial(std::string_view label,
                                            std::size_t length) const override {
    return inner_->exportKeyingMaterial(label, length);
  }
  std::optional<net::Endpoint> remoteEndpoint() const override { return inner_->remoteEndpoint(); }

  std::vector<std::size_t> receiveLengths() const {
    std::lock_guard lock(record_->lock);
    return record_->receiveLengths;
  }
  int succeededSends() const {
    std::lock_guard lock(record_->lock);
    return record_->succeededSends;
  }
  int failedSends() const {
    std::lock_guard lock(record_->lock);
    return record_->failedSends;
  }

 private:
  struct Record {
    std::mutex lock;
    std::vector<std::size_t> receiveLengths;
    int succeededSends = 0;
    int failedSends = 0;
  };

  const net::ConnectionRef inner_;
  const std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A loopback TLS listener whose next accepted connection is read through a framed connection.
// Each test brings its own peer.
class FramedOverTls : public testing::Test {
 protected:
  void TearDown() override {
    if (framed) {
      framed->close();
      // Once the close has run, the framed connection calls nothing of this fixture any more.
      queue->sync([] {});
      framed.reset();
    }
    wire.reset();
    client.reset();
    test::releaseWhenUnshared(queue);
  }

  // Takes the next accepted connection and starts reading it through `framed`.
  void serveNext(std::int64_t limit = FramedConnection::kDefaultMaxIncomingBytes) {
    auto accepted = listener.nextUnstarted();
    ASSERT_TRUE(accepted);
    frame(std::move(accepted), limit);
    framed->start(/*alreadyReady=*/false);
  }

  // Puts `connection` under observation and a framed connection on top, not started yet.
  void frame(net::ConnectionRef connection,
             std::int64_t limit = FramedConnection::kDefaultMaxIncomingBytes) {
    wire = std::make_shared<ObservedConnection>(std::move(connection));
    framed = FramedConnection::make(wire, queue);
    framed->maxIncomingBytes = limit;
    framed->onReady = [this] { readies.push(true); };
    framed->onMessage = [this](MessageType type, Bytes body) {
      messages.push({type, body.size(), fingerprint(body)});
    };
    framed->onClose = [this](const std::optional<net::NetError>& error) { closes.push(error); };
  }

  // Our own client, connected and ready, with the server side read through `framed`.
  void connectClient(std::int64_t limit = FramedConnection::kDefaultMaxIncomingBytes) {
    client = test::connectClient(port, sessionKey());
    ASSERT_NO_FATAL_FAILURE(serveNext(limit));
    ASSERT_TRUE(client->waitReady());
    ASSERT_TRUE(readies.take());
  }

  // A raw client whose handshake is done, with the server side read through `framed`.
  std::unique_ptr<test::RawTlsClient> connectRawClient(
      std::int64_t limit = FramedConnection::kDefaultMaxIncomingBytes) {
    auto raw = std::make_unique<test::RawTlsClient>(port, sessionKey());
    serveNext(limit);
    if (!framed) return nullptr;
    EXPECT_TRUE(raw->handshake());
    EXPECT_TRUE(readies.take());
    return raw;
  }

  // The next close report, which must be an orderly end. Returns once the queue has also run
  // what the close set off there: the connection's own end, and any repeated report.
  void expectOrderlyClose() {
    const auto closed = closes.take();
    ASSERT_TRUE(closed) << "no close reported";
    EXPECT_FALSE(*closed) << (*closed)->description;
    queue->sync([] {});
  }

  // Runs the session queue until `done` holds; false when it does not within the event wait.
  bool settleUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test::kEventWait;
    while (std::chrono::steady_clock::now() < deadline) {
      queue->sync([] {});
      if (done()) return true;
    }
    return false;
  }

  test::LoopbackListener listener{test::parametersWith({sessionKey()})};
  std::uint16_t port = listener.waitReady();
  SerialQueueRef queue = SerialQueue::make("qba.test.session");
  std::unique_ptr<test::WatchedConnection> client;
  std::shared_ptr<ObservedConnection> wire;
  FramedConnectionRef framed;

  test::Inbox<bool> readies;
  test::Inbox<Received> messages;
  test::Inbox<std::optional<net::NetError>> closes;
};

// --- the incoming limit ---

struct LimitCase {
  const char* name;
  std::int64_t limit;
  std::int64_t bodyLength;
  bool delivered;
};

void PrintTo(const LimitCase& table, std::ostream* out) { *out << table.name; }

class FramedOverTlsLimit : public FramedOverTls, public testing::WithParamInterface<LimitCase> {};

TEST_P(FramedOverTlsLimit, ABodyOfExactlyTheLimitArrivesAndOneByteMoreClosesWithoutBeingRead) {
  auto raw = connectRawClient(GetParam().limit);
  ASSERT_TRUE(raw);
  const auto length = static_cast<std::uint32_t>(GetParam().bodyLength);
  const Bytes announced = header(length, rawValue(MessageType::clipboard));

  if (GetParam().delivered) {
    const Bytes body = patterned(length, 0x3c);
    // Written straight from the body, which keeps a 64 MiB frame quick in a sanitizer build.
    ASSERT_TRUE(raw->write(announced));
    ASSERT_TRUE(raw->write(body));
    ASSERT_TRUE(raw->write(rawFrame(MessageType::ping, {9})));
    EXPECT_EQ(messages.take(), receivedOf(MessageType::clipboard, body));
    EXPECT_EQ(messages.take(), receivedOf(MessageType::ping, {9}));
    queue->sync([] {});
    EXPECT_THAT(wire->receiveLengths(), ElementsAre(5, length, 5, 1, 5));
    EXPECT_THAT(closes.history(), IsEmpty());
  } else {
    // The peer has only begun the body: a server that waited for it would never close. One
    // write, so that none comes after the server has gone.
    Bytes start = announced;
    const Bytes beginning = patterned(1000, 0x3c);
    start.insert(start.end(), beginning.begin(), beginning.end());
    ASSERT_TRUE(raw->write(start));
    expectOrderlyClose();
    EXPECT_THAT(messages.history(), IsEmpty());
    EXPECT_THAT(wire->receiveLengths(), ElementsAre(5));  // the body was never asked for
    EXPECT_EQ(wire->state(), net::ConnectionState::cancelled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramedOverTlsLimit,
    testing::Values(LimitCase{"LoginLimitExactly", 65'536, 65'536, true},
                    LimitCase{"LoginLimitOneByteOver", 65'536, 65'537, false},
                    LimitCase{"OneMebibyteExactly", kMebibyte, kMebibyte, true},
                    LimitCase{"OneMebibyteOneByteOver", kMebibyte, kMebibyte + 1, false},
                    LimitCase{"DefaultLimitExactly", FramedConnection::kDefaultMaxIncomingBytes,
                              FramedConnection::kDefaultMaxIncomingBytes, true},
                    LimitCase{"DefaultLimitOneByteOver", FramedConnection::kDefaultMaxIncomingBytes,
                              FramedConnection::kDefaultMaxIncomingBytes + 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- empty and unknown frames ---

enum class Records { one, perFrame, perByte };

struct RecordsCase {
  const char* name;
  Records records;
};

void PrintTo(const RecordsCase& table, std::ostream* out) { *out << table.name; }

class FramedOverTlsRecords : public FramedOverTls,
                             public testing::WithParamInterface<RecordsCase> {};

TEST_P(FramedOverTlsRecords, EmptyFramesAreDeliveredOrSkippedAndUnknownBodiesConsumedWhole) {
  auto raw = connectRawClient();
  ASSERT_TRUE(raw);
  const Bytes unknownBody = patterned(3000, 0x11);
  const std::vector<Bytes> frames = {
      rawFrame(MessageType::requestKeyframe, {}), rawFrame(kUnknownType, {}),  // skipped silently
      rawFrame(kUnknownHostType, unknownBody),  // read whole and dropped
      rawFrame(MessageType::ping, {4}),           rawFrame(MessageType::hello, {1, 2, 3}),
  };
  Bytes stream;
  for (const auto& frame : frames) stream.insert(stream.end(), frame.begin(), frame.end());

  switch (GetParam().records) {
    case Records::one: ASSERT_TRUE(raw->write(stream)); break;
    case Records::perFrame:
      for (const auto& frame : frames) ASSERT_TRUE(raw->write(frame));
      break;
    case Records::perByte:
      for (const std::uint8_t& byte : stream) ASSERT_TRUE(raw->write(ByteView(&byte, 1)));
      break;
  }

  EXPECT_EQ(messages.take(), receivedOf(MessageType::requestKeyframe, {}));
  EXPECT_EQ(messages.take(), receivedOf(MessageType::ping, {4}));
  EXPECT_EQ(messages.take(), receivedOf(MessageType::hello, {1, 2, 3}));
  queue->sync([] {});
  EXPECT_EQ(messages.history().size(), 3u);
  // No body read for an empty frame, and the next header read right after the unknown body.
  EXPECT_THAT(wire->receiveLengths(), ElementsAre(5, 5, 5, 3000, 5, 1, 5, 3, 5));
  EXPECT_THAT(closes.history(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, FramedOverTlsRecords,
                         testing::Values(RecordsCase{"OneRecord", Records::one},
                                         RecordsCase{"RecordPerFrame", Records::perFrame},
                                         RecordsCase{"RecordPerByte", Records::perByte}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the peer ending ---

enum class PeerEnd {
  closeNotify,  // our client cancels: a close_notify, then the socket closes
  abrupt,       // the socket closes without a close_notify, as when the phone's app is killed
};

struct PeerEndCase {
  const char* name;
  Bytes before;  // what the peer sends before ending
  PeerEnd end;
  std::size_t delivered;
};

void PrintTo(const PeerEndCase& table, std::ostream* out) { *out << table.name; }

class FramedOverTlsPeerEnds : public FramedOverTls,
                              public testing::WithParamInterface<PeerEndCase> {};

TEST_P(FramedOverTlsPeerEnds, IsAnOrderlyCloseReportedOnce) {
  if (GetParam().end == PeerEnd::closeNotify) {
    ASSERT_NO_FATAL_FAILURE(connectClient());
    ASSERT_FALSE(client->send(test::bufferOf(GetParam().before)));
    client->connection->cancel();
  } else {
    auto raw = connectRawClient();
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->write(GetParam().before));
    raw->closeAbruptly();
  }

  expectOrderlyClose();
  EXPECT_EQ(closes.history().size(), 1u);
  EXPECT_EQ(messages.history().size(), GetParam().delivered);
  EXPECT_EQ(wire->state(), net::ConnectionState::cancelled);
}

const Bytes kCutBody = [] {
  Bytes bytes = header(10, rawValue(MessageType::text));
  for (std::uint8_t byte : {1, 2, 3, 4}) bytes.push_back(byte);
  return bytes;
}();

INSTANTIATE_TEST_SUITE_P(
    Table, FramedOverTlsPeerEnds,
    testing::Values(PeerEndCase{"CloseNotifyMidBody", kCutBody, PeerEnd::closeNotify, 0},
                    PeerEndCase{"AbruptlyMidBody", kCutBody, PeerEnd::abrupt, 0},
                    PeerEndCase{
                        "CloseNotifyMidHeader", {0x0a, 0x00, 0x00}, PeerEnd::closeNotify, 0},
                    PeerEndCase{"CloseNotifyAfterAWholeFrame", rawFrame(MessageType::ping, {1}),
                                PeerEnd::closeNotify, 1},
                    PeerEndCase{"AbruptlyAfterAWholeFrame", rawFrame(MessageType::ping, {1}),
                                PeerEnd::abrupt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- closing ---

TEST_F(FramedOverTls, CloseFromTwoThreadsReportsOnceAndTheClientSeesAnOrderlyEnd) {
  ASSERT_NO_FATAL_FAILURE(connectClient());
  std::thread other([connection = framed] { connection->close(); });
  framed->close();
  other.join();

  expectOrderlyClose();
  EXPECT_EQ(closes.history().size(), 1u);
  EXPECT_EQ(wire->state(), net::ConnectionState::cancelled);
  auto [content, error] = client->receive(5);
  EXPECT_FALSE(content);
  EXPECT_FALSE(error) << error->description;  // a close_notify, not a broken connection
}

// --- starting ---

TEST_F(FramedOverTls, AConnectionHandedOverReadyIsReadWithoutBeingStartedAgain) {
  // As a door does: the accepted connection is started and seen ready on the session queue.
  client = test::connectClient(port, sessionKey());
  auto accepted = listener.nextUnstarted();
  ASSERT_TRUE(accepted);
  auto doorStates = std::make_shared<test::Inbox<net::ConnectionState>>();
  accepted->setStateHandler(
      [doorStates](net::ConnectionState state, const auto&) { doorStates->push(state); });
  accepted->start(queue);
  std::optional<net::ConnectionState> state;
  while ((state = doorStates->take()) && *state == net::ConnectionState::preparing) {
  }
  ASSERT_EQ(state, net::ConnectionState::ready);
  ASSERT_TRUE(client->waitReady());

  // Handed over on the queue it runs on; starting the connection a second time would abort.
  frame(accepted);
  queue->sync([&] { framed->start(/*alreadyReady=*/true); });
  ASSERT_TRUE(readies.take());
  client->connection->send(frameOf(MessageType::hello, Bytes{1, 2}), nullptr);
  EXPECT_EQ(messages.take(), receivedOf(MessageType::hello, {1, 2}));

  // The state handler is the framed connection's now: a cancel reaches it as an orderly end
  // before the failed receive could report an error, and the door hears nothing more.
  wire->cancel();
  expectOrderlyClose();
  EXPECT_EQ(readies.history().size(), 1u);
  EXPECT_THAT(doorStates->history(),
              ElementsAre(net::ConnectionState::preparing, net::ConnectionState::ready));
}

// --- sending ---

TEST_F(FramedOverTls, QueuedBytesReturnsToZeroOnceTheClientHasEverything) {
  ASSERT_NO_FATAL_FAILURE(connectClient());
  std::size_t total = 0;
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{1000}, std::size_t{70'000}, kMebibyte}) {
    Frame frame = frameOf(MessageType::clipboard, patterned(length, 0x21));
    total += frame.size();
    framed->send(std::move(frame));
  }

  auto [content, error] = client->receive(total);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->size(), total);
  // The last completion runs on the session queue right after its bytes went to the socket.
  queue->sync([] {});
  EXPECT_EQ(framed->queuedBytes(), 0);
  EXPECT_EQ(wire->succeededSends(), 5);
  EXPECT_EQ(wire->failedSends(), 0);
}

TEST_F(FramedOverTls, QueuedBytesReturnsToZeroWhenSendsFailBecauseOfTheClose) {
  ASSERT_NO_FATAL_FAILURE(connectClient());
  // The client reads nothing, so most of these are still waiting when the close comes.
  constexpr int kFrames = 16;
  const Bytes body = patterned(kMebibyte, 0x42);
  for (int i = 0; i < kFrames; ++i) framed->send(frameOf(MessageType::clipboard, body));
  EXPECT_GT(framed->queuedBytes(), 0);
  framed->close();
  expectOrderlyClose();
  framed->send(frameOf(MessageType::ping, Bytes{1}));  // after the end: counted, then failed

  ASSERT_TRUE(
      settleUntil([&] { return wire->succeededSends() + wire->failedSends() == kFrames + 1; }));
  EXPECT_EQ(framed->queuedBytes(), 0);
  // Frames cut off by the close failed too, not only the one sent after it.
  EXPECT_GT(wire->failedSends(), 1);
}

TEST_F(FramedOverTls, FramesSentFromFourThreadsArriveWholeAndInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr std::uint32_t kFramesPerThread = 300;

  // The client reads through a framed connection of its own, checking each body as it comes.
  // Its callbacks hold only this record, which outlives them.
  struct Reader {
    std::mutex lock;
    std::map<int, std::uint32_t> nextSequence;
    std::vector<std::string> faults;
    int count = 0;
    test::Inbox<bool> allRead;
    test::Inbox<std::optional<net::NetError>> closes;
  };
  auto reader = std::make_shared<Reader>();
  auto clientQueue = SerialQueue::make("qba.test.client");
  auto clientFramed = FramedConnection::make(
      net::TlsPskConnection::connect({"127.0.0.1", port}, sessionKey(), {}), clientQueue);
  clientFramed->onMessage = [reader](MessageType, Bytes body) {
    std::lock_guard lock(reader->lock);
    ByteReader fields(body);
    const int thread = fields.u8();
    const std::uint32_t sequence = fields.u32();
    const ByteView checksum = ByteView(body).subspan(fields.offset(), Sha256::kDigestSize);
    const ByteView payload = ByteView(body).subspan(fields.offset() + Sha256::kDigestSize);
    if (thread >= kThreads || sequence != reader->nextSequence[thread] ||
        !std::ranges::equal(checksum, fingerprint(payload))) {
      reader->faults.push_back("thread " + std::to_string(thread) + " sequence " +
                               std::to_string(sequence));
    }
    reader->nextSequence[thread] = sequence + 1;
    if (++reader->count == kThreads * static_cast<int>(kFramesPerThread)) {
      reader->allRead.push(true);
    }
  };
  clientFramed->onClose = [reader](const std::optional<net::NetError>& error) {
    reader->closes.push(error);
  };
  clientFramed->start(/*alreadyReady=*/false);
  ASSERT_NO_FATAL_FAILURE(serveNext());
  ASSERT_TRUE(readies.take());

  std::vector<std::thread> senders;
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&, thread] {
      for (std::uint32_t sequence = 0; sequence < kFramesPerThread; ++sequence) {
        const std::size_t length = (sequence * 977 + thread * 131) % 20'000;
        Bytes payload(length);
        for (std::size_t i = 0; i < length; ++i) {
          payload[i] = static_cast<std::uint8_t>(thread ^ sequence ^ i);
        }
        ByteWriter writer(MessageType::videoFrame,
                          ByteWriter::kHeaderSize + 5 + Sha256::kDigestSize + length);
        writer.u8(static_cast<std::uint8_t>(thread));
        writer.u32(sequence);
        writer.bytes(fingerprint(payload));
        writer.bytes(payload);
        framed->send(writer.finishFrame());
      }
    });
  }
  for (auto& sender : senders) sender.join();

  EXPECT_TRUE(reader->allRead.take());
  {
    std::lock_guard lock(reader->lock);
    EXPECT_THAT(reader->faults, IsEmpty());
    EXPECT_EQ(reader->count, kThreads * static_cast<int>(kFramesPerThread));
  }
  queue->sync([] {});
  EXPECT_EQ(framed->queuedBytes(), 0);
  EXPECT_EQ(wire->failedSends(), 0);
  EXPECT_THAT(reader->closes.history(), IsEmpty());

  clientFramed->close();
  clientQueue->sync([] {});
  clientFramed.reset();
  test::releaseWhenUnshared(clientQueue);
}

}  // namespace
}  // namespace orva
