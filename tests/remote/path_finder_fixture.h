#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "remote/fake_websocket_transport.h"
#include "remote/path_finder.h"
#include "remote/remote_access_server.h"
#include "remote/rendezvous_box.h"
#include "remote/room_message.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva::test {

// A punch door that only records what the finder asks of it; the test plays its notices.
class FakePathFinderDoor final : public PathFinderDoor {
 public:
  explicit FakePathFinderDoor(Order order) : order(std::move(order)) {}

  void open() override { ++opens; }
  void close() override { ++closes; }
  void closeIfIdle() override { ++idleCloses; }

  Order order;
  int opens = 0;
  int closes = 0;
  int idleCloses = 0;
};

// The host server as the finder sees it: only whether device doors are open matters.
class PathFinderTestServer final : public RemoteAccessServer {
 public:
  void setRemoteAccessListener(std::weak_ptr<Listener>) override {}
  void startRemoteListener(bool, std::function<void(std::optional<std::uint16_t>)>) override {}
  void stopRemoteListener(bool, bool) override {}
  void setPunchOpen(bool open) override { punchOpen.push_back(open); }
  void setOutsideStatus(OutsideStatus) override {}
  void setPlaces(PlaceList, std::string) override {}
  std::uint16_t reservedWanPort() override { return 0; }
  const std::string& hostID() const override { return id; }

  std::vector<bool> punchOpen;
  std::string id = "host";
};

// One finder on a main queue in virtual time, over a WebSocket transport the test plays the
// rendezvous server on and doors in memory.
class PathFinderFixture : public testing::Test {
 protected:
  using ConnectionID = net::WebSocketTransport::ConnectionID;

  static constexpr const char* kOfferID = "00112233445566ff";

  void SetUp() override {
    onMain([&] {
      PathFinder::Services services;
      services.mainQueue = mainQueue;
      services.clock = clock;
      services.transport = transport;
      services.base = *net::Url::parse("https://rdv.example/");
      services.makeDoor = [this](PathFinderDoor::Order order) {
        auto door = std::make_shared<FakePathFinderDoor>(std::move(order));
        doors.push_back(door);
        return door;
      };
      // The identity carries its secret, so a test sees which one a door got.
      services.makeIdentity = [this](ByteView secret) -> net::CertifiedKeyRef {
        const Bytes bytes(secret.begin(), secret.end());
        if (noIdentityFor.contains(bytes)) return nullptr;
        return std::make_shared<const net::CertifiedKey>(bytes, Bytes{1});
      };
      finder = PathFinder::make(server, std::move(services));
      finder->onChange = [this](const PathFinder::State& state) { published.push_back(state); };
    });
  }

  void TearDown() override {
    onMain([&] { finder.reset(); });
  }

  template <class F>
  void onMain(F&& work) {
    mainQueue->sync(std::forward<F>(work));
    clock->settle();
  }
  void advance(Duration elapsed) {
    clock->advance(elapsed);
    clock->settle();
  }

  static PairedDevice phone(std::string id, std::uint8_t keyByte) {
    PairedDevice device;
    device.id = std::move(id);
    device.key = Bytes(32, keyByte);
    return device;
  }
  static Bytes keyOf(std::uint8_t keyByte) { return Bytes(32, keyByte); }

  void update(bool featureOn, bool allowed, std::vector<PairedDevice> devices,
              bool storeProblem = false) {
    onMain([&] { finder->update(featureOn, allowed, devices, storeProblem); });
  }
  PathFinder::State state() {
    return mainQueue->sync([&] { return finder->state(); });
  }

  // --- the server's side of the rooms ---

  std::vector<FakeWebSocketTransport::Attempt> attemptsFor(ByteView secret) const {
    const std::string room = RendezvousKeys(secret).roomID;
    std::vector<FakeWebSocketTransport::Attempt> found;
    for (const auto& attempt : transport->attempts()) {
      if (attempt.request.url.find(room) != std::string::npos) found.push_back(attempt);
    }
    return found;
  }
  ConnectionID latest(ByteView secret) const {
    const auto found = attemptsFor(secret);
    EXPECT_FALSE(found.empty()) << "no connection to that room";
    return found.empty() ? 0 : found.back().id;
  }
  void deliver(net::WebSocketEvent event, ConnectionID id) {
    transport->deliver(std::move(event), id);
    clock->settle();
  }
  // The server lets the room's latest connection in.
  void accept(ByteView secret) { deliver({net::WebSocketEvent::Opened{}}, latest(secret)); }
  void refuse(ByteView secret, int status) {
    deliver({net::WebSocketEvent::Failed{status, "refused"}}, latest(secret));
  }

  std::uint64_t nowMilliseconds() const {
    return static_cast<std::uint64_t>(
        std::chrono::round<std::chrono::milliseconds>(clock->now().time_since_epoch()).count());
  }

  // A phone's offer from two public endpoints, its clock `skewMs` ahead of ours.
  RendezvousMessage offer(std::uint8_t nonceByte, std::int64_t skewMs = 0) const {
    RendezvousMessage message;
    message.kind = RendezvousKind::offer;
    message.timestamp =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(nowMilliseconds()) + skewMs);
    message.nonce = Bytes(RendezvousMessage::kNonceSize, nonceByte);
    message.mapping = MappingKind::changes;
    message.candidates = {{"198.51.100.7", 40000}, {"198.51.100.8", 40001}};
    return message;
  }

  // The phone posts `message` into the room of `secret`, sealed with `sealKeys` (by default the
  // room's own).
  void post(ByteView secret, const RendezvousMessage& message,
            std::optional<ConnectionID> through = std::nullopt,
            std::optional<Bytes> sealWith = std::nullopt) {
    const RendezvousKeys keys(sealWith ? ByteView(*sealWith) : secret);
    const std::string box = RendezvousBox::seal(message, keys, Bytes(12, 0x42));
    deliver({net::WebSocketEvent::Text{RoomMessage::offer(kOfferID, box).encoded()}},
            through.value_or(latest(secret)));
  }

  struct Answer {
    std::string id;
    RendezvousMessage message;
  };
  // The answers sent into the room of `secret`, opened as the phone opens them.
  std::vector<Answer> answersIn(ByteView secret) const {
    const RendezvousKeys keys(secret);
    std::set<ConnectionID> ids;
    for (const auto& attempt : attemptsFor(secret)) ids.insert(attempt.id);
    std::vector<Answer> answers;
    for (const auto& sent : transport->sent()) {
      if (!ids.contains(sent.id)) continue;
      const auto frame = RoomMessage::decode(sent.text);
      const auto* answer = frame ? std::get_if<RoomMessage::Answer>(&frame->value) : nullptr;
      if (!answer) continue;
      const auto opened = RendezvousBox::open(answer->box, RendezvousKind::answer, keys);
      EXPECT_TRUE(opened) << "an answer the phone cannot open";
      if (opened) answers.push_back({answer->id, *opened});
    }
    return answers;
  }
  // Whether a "forget" frame went into the room of `secret`.
  std::size_t forgetsIn(ByteView secret) const {
    std::set<ConnectionID> ids;
    for (const auto& attempt : attemptsFor(secret)) ids.insert(attempt.id);
    std::size_t count = 0;
    for (const auto& sent : transport->sent()) {
      if (ids.contains(sent.id) && sent.text == RoomMessage::forget().encoded()) ++count;
    }
    return count;
  }
  // Completes every send the server has not completed yet, successfully.
  void completeSends() {
    const auto sent = transport->sent();
    for (std::size_t i = completed_; i < sent.size(); ++i) transport->complete(i);
    completed_ = sent.size();
    clock->settle();
  }

  // The finder's own log lines about offers (the links log under the same category).
  std::vector<std::string> offerLines() const {
    std::vector<std::string> lines;
    for (const auto& line : logs.messages(LogCategory::punch)) {
      if (line.starts_with("offer")) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> linkLines() const {
    std::vector<std::string> lines;
    for (const auto& line : logs.messages(LogCategory::punch)) {
      if (!line.starts_with("offer")) lines.push_back(line);
    }
    return lines;
  }

  // A door the finder made, played from the main queue as a real door reports.
  void doorAnswers(std::size_t index, std::optional<RemoteEndpoint> endpoint, MappingKind mapping) {
    onMain([&] { doors.at(index)->onAnswer(std::move(endpoint), mapping); });
  }
  void doorResult(std::size_t index, PunchCheck check) {
    onMain([&] { doors.at(index)->onResult(check); });
  }
  void doorCloses(std::size_t index) {
    onMain([&] { doors.at(index)->onClosed(); });
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<FakeWebSocketTransport> transport =
      std::make_shared<FakeWebSocketTransport>(mainQueue);
  std::shared_ptr<PathFinderTestServer> server = std::make_shared<PathFinderTestServer>();
  LogCapture logs;
  std::vector<std::shared_ptr<FakePathFinderDoor>> doors;
  std::set<Bytes> noIdentityFor;
  std::shared_ptr<PathFinder> finder;
  std::vector<PathFinder::State> published;

 private:
  std::size_t completed_ = 0;
};

}  // namespace orva::test
