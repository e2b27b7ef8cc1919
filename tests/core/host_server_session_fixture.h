#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_server_fixture.h"
#include "phone/client_message_encoder.h"
#include "phone/host_message_decoder.h"

namespace orva::test {

// What the server tells the phone when a newer login takes over, and when its pairing is taken
// away.
inline constexpr const char* kReplacedNotice =
    "다른 기기가 이 Mac에 연결되어 이 연결을 종료합니다.";
inline constexpr const char* kRemovedNotice =
    "Mac에서 이 아이폰의 등록을 지웠습니다. 다시 연결하려면 비밀번호를 입력하세요.";

// The host server with phones that reach it over fake connections: through the local listener,
// the internet listener or a door. Every phone's connection is ended before the server goes, so
// no session outlives its test.
class ServerSessionTest : public HostServerTest {
 public:
  // What a client report says, without its session (none: the phone left).
  struct ClientChange {
    std::optional<std::string> name;
    bool outside = false;
    std::optional<std::string> deviceID = std::nullopt;
    friend bool operator==(const ClientChange&, const ClientChange&) = default;
  };

  struct PairedReport {
    std::string name;
    bool byQR = false;
    bool outside = false;
    friend bool operator==(const PairedReport&, const PairedReport&) = default;
  };

 protected:
  static constexpr std::uint16_t kLocalPort = 47800;
  static constexpr std::uint16_t kInternetPort = 51234;
  // Where phones come from: the router's own network (routerSubnets), and the internet.
  static constexpr const char* kHome = "192.168.1.50";
  static constexpr const char* kFarAway = "203.0.113.9";

  struct Phone {
    std::shared_ptr<FakeConnection> connection;
    SerialQueueRef doorQueue;  // none for a phone that came through a listener
  };

  void TearDown() override {
    for (const auto& phone : phones) {
      if (phone.doorQueue || phone.connection->startCount() > 0) phone.connection->peerEnds();
    }
    // A closing notice's grace holds its connection until it runs out.
    clock->advance(std::chrono::seconds(1));
    settle();
    HostServerTest::TearDown();
  }

  // The server with its reports recorded, started with these phones paired and its local
  // listener bound.
  void startWithPhones(std::vector<PairedDevice> devices = {}) {
    makeRecordingServer();
    startServer(std::move(devices));
    bindLocalListener();
  }

  void startWithUnreadableStore() {
    makeRecordingServer();
    startServerWithUnreadableStore(-25300);
    bindLocalListener();
  }

  void makeRecordingServer() {
    settings->set("wanPort", kInternetPort);
    makeServer();
    reports->onClientChanged = [this](const std::optional<HostServer::ConnectedClient>& client) {
      std::lock_guard guard(lock);
      clientChanges.push_back(client ? ClientChange{client->name, client->outside, client->deviceID}
                                     : ClientChange{});
      clientSessions.push_back(client ? std::optional(client->session) : std::nullopt);
    };
    remoteAccess->onLocalPhone = [this](const std::string& address) {
      std::lock_guard guard(lock);
      localPhones.push_back(address);
    };
    reports->onPaired = [this](const std::string& name, bool byQR, bool outside) {
      std::lock_guard guard(lock);
      pairedReports.push_back({name, byQR, outside});
    };
    reports->onPhoneVersion = [this](std::uint16_t version) {
      std::lock_guard guard(lock);
      phoneVersions.push_back(version);
    };
  }

  // The local listener's latest bind becomes ready.
  void bindLocalListener() {
    listenerOn(kLocalPort)->becomeReady(kLocalPort);
    settle();
  }

  // As remote access opens it; a phone must be paired.
  void openInternetListener() {
    server->startRemoteListener(false, [](std::optional<std::uint16_t>) {});
    settle();
    listenerOn(kInternetPort)->becomeReady(kInternetPort);
    settle();
  }

  // The listener of the latest bind on that port: the one that takes connections now.
  std::shared_ptr<FakeListener> listenerOn(std::uint16_t port) const {
    std::shared_ptr<FakeListener> latest;
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == port) latest = attempt.listener;
    }
    EXPECT_NE(latest, nullptr) << "no bind on port " << port;
    return latest;
  }

  // A phone at `host` whose connection exports kPhoneExporter once secured.
  std::shared_ptr<FakeConnection> phoneAt(const std::string& host,
                                          SerialQueueRef doorQueue = nullptr) {
    auto connection = std::make_shared<FakeConnection>(doorQueue);
    connection->setRemoteEndpoint({host, 50000});
    connection->setKeyingMaterial(exporter());
    if (doorQueue) connection->setStateQuietly(net::ConnectionState::ready);
    phones.push_back({connection, doorQueue});
    return connection;
  }

  // A phone connects to a listener; once admitted, its TLS handshake completes unless `secure`
  // is false.
  std::shared_ptr<FakeConnection> connectTo(std::uint16_t port, const std::string& host,
                                            bool secure = true) {
    auto connection = phoneAt(host);
    listenerOn(port)->connect(connection);
    settle();
    if (secure && connection->startCount() > 0) {
      connection->report(net::ConnectionState::ready);
      settle();
    }
    return connection;
  }
  std::shared_ptr<FakeConnection> connectLocally(const std::string& host, bool secure = true) {
    return connectTo(kLocalPort, host, secure);
  }

  SerialQueueRef doorQueue() {
    return SerialQueue::make("qba.punch.door", SerialQueue::QoS::userInteractive, clock);
  }

  // A punch door hands over a phone's connection it has opened and verified; what the door
  // learns of its end is kept in doorEnds.
  std::shared_ptr<FakeConnection> punchedFrom(const std::string& host,
                                              const std::string& deviceID) {
    auto queue = doorQueue();
    auto connection = phoneAt(host, queue);
    server->acceptPunched(connection, deviceID, queue, recordDoorEnd());
    settle();
    return connection;
  }

  std::shared_ptr<FakeConnection> throughQRDoor(const std::string& host,
                                                const std::string& ticketID) {
    auto queue = doorQueue();
    auto connection = phoneAt(host, queue);
    server->acceptQRDoor(connection, ticketID, queue, recordDoorEnd());
    settle();
    return connection;
  }

  std::function<void(HostServer::PunchedEnd)> recordDoorEnd() {
    return [this](HostServer::PunchedEnd end) {
      std::lock_guard guard(lock);
      doorEnds.push_back(std::move(end));
    };
  }
  std::vector<HostServer::PunchedEnd> doorEndsSoFar() {
    std::lock_guard guard(lock);
    return doorEnds;
  }

  static const Bytes& exporter() {
    static const Bytes bytes(32, 0xE1);
    return bytes;
  }
  static const Bytes& passwordKey() {
    static const Bytes key = phone::cachedPasswordKey(kPassword);
    return key;
  }

  static HelloMessage helloProving(const Bytes& key, std::string deviceID, std::string name,
                                   std::string installID = {}) {
    HelloMessage hello;
    hello.version = host::Welcome::kVersion;
    hello.deviceName = std::move(name);
    hello.fps = 60;
    hello.deviceID = std::move(deviceID);
    hello.installID = std::move(installID);
    hello.proof = QBASecurity::pairingProof(key, exporter());
    return hello;
  }
  static HelloMessage deviceHello(std::string deviceID, std::uint8_t keyFill,
                                  std::string name = "폰") {
    return helloProving(Bytes(32, keyFill), std::move(deviceID), std::move(name));
  }
  static HelloMessage passwordHello(std::string name = "새 폰",
                                    std::string installID = "install-new") {
    return helloProving(passwordKey(), {}, std::move(name), std::move(installID));
  }

  void say(const std::shared_ptr<FakeConnection>& phone, const ClientMessage& message) {
    const Frame frame = phone::encodeClientMessage(message);
    phone->peerSends(Bytes(frame.begin(), frame.end()));
    settle();
  }

  static std::vector<HostMessage> sentTo(const std::shared_ptr<FakeConnection>& phone) {
    std::vector<HostMessage> messages;
    for (const auto& frame : phone->sentFrames()) {
      const auto decoded = phone::decodeHostFrame(frame);
      EXPECT_TRUE(decoded.ok()) << decoded.reason();
      if (decoded.ok()) messages.push_back(decoded.message());
    }
    return messages;
  }

  static std::vector<std::string> noticesTo(const std::shared_ptr<FakeConnection>& phone) {
    std::vector<std::string> texts;
    for (const auto& message : sentTo(phone)) {
      if (const auto* notice = std::get_if<host::Notice>(&message)) texts.push_back(notice->text);
    }
    return texts;
  }

  static std::vector<host::Paired> pairedTo(const std::shared_ptr<FakeConnection>& phone) {
    std::vector<host::Paired> grants;
    for (const auto& message : sentTo(phone)) {
      if (const auto* paired = std::get_if<host::Paired>(&message)) grants.push_back(*paired);
    }
    return grants;
  }

  // The places lists and outside statuses a phone was told, in order.
  static std::vector<PlaceList> placesTo(const std::shared_ptr<FakeConnection>& phone) {
    std::vector<PlaceList> lists;
    for (const auto& message : sentTo(phone)) {
      if (const auto* places = std::get_if<host::Places>(&message)) lists.push_back(places->list);
    }
    return lists;
  }
  static std::vector<OutsideStatus> statusesTo(const std::shared_ptr<FakeConnection>& phone) {
    std::vector<OutsideStatus> seen;
    for (const auto& message : sentTo(phone)) {
      if (const auto* status = std::get_if<host::OutsideStatusMessage>(&message)) {
        seen.push_back(status->status);
      }
    }
    return seen;
  }

  static bool isClosed(const std::shared_ptr<FakeConnection>& phone) {
    return phone->cancelCount() > 0;
  }
  // Admitted connections are started (a listener's) or looked at (a door's); refused ones are
  // cancelled untouched.
  static bool wasRefused(const std::shared_ptr<FakeConnection>& phone) {
    return phone->startCount() == 0 && phone->receiveLengths().empty() && phone->cancelCount() == 1;
  }

  // Waits, in real time, for work the test cannot settle because it holds a queue on purpose.
  template <class Condition>
  static bool eventually(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Whether the owner was last told of a phone logged in.
  bool phoneLoggedIn() {
    std::lock_guard guard(lock);
    return !clientChanges.empty() && clientChanges.back().name.has_value();
  }
  std::vector<ClientChange> clientChangesSoFar() {
    std::lock_guard guard(lock);
    return clientChanges;
  }
  std::vector<std::optional<Uuid>> clientSessionsSoFar() {
    std::lock_guard guard(lock);
    return clientSessions;
  }
  std::size_t savedCount() {
    std::lock_guard guard(lock);
    return saved.size();
  }

  std::vector<Phone> phones;
  std::vector<ClientChange> clientChanges;
  std::vector<std::optional<Uuid>> clientSessions;  // the session of each client report
  std::vector<std::string> localPhones;
  std::vector<PairedReport> pairedReports;
  std::vector<HostServer::PunchedEnd> doorEnds;
  std::vector<std::uint16_t> phoneVersions;
};

inline void PrintTo(const ServerSessionTest::ClientChange& change, std::ostream* out) {
  *out << "{" << change.name.value_or("(none)") << ", outside " << change.outside << ", device "
       << change.deviceID.value_or("(none)") << "}";
}

inline void PrintTo(const ServerSessionTest::PairedReport& report, std::ostream* out) {
  *out << "{" << report.name << ", byQR " << report.byQR << ", outside " << report.outside << "}";
}

}  // namespace orva::test

namespace orva {
inline void PrintTo(const HostServer::PunchedEnd& end, std::ostream* out) {
  *out << "{" << end.seconds << " s, " << end.why << ", " << end.maxQueuedKB << " KB, "
       << (end.loggedIn ? "logged in" : "not logged in") << "}";
}
}  // namespace orva
