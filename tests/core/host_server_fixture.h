#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/host_server.h"
#include "core/parts_desktop.h"
#include "fake_connection.h"
#include "fake_listener.h"
#include "pairing_desk_fixture.h"
#include "phone/password_key_cache.h"
#include "platform/settings/settings.h"
#include "protocol/pair_link.h"
#include "server_report_doubles.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {

namespace test {

inline constexpr const char* kPassword = "ABCD-EFGH";

// A host server over fake listeners, a settings file of its own and virtual time. The main queue
// is a serial queue on the same clock, so every callback has run once settle() returns.
class HostServerTest : public testing::Test {
 protected:
  void TearDown() override {
    server.reset();
    settle();
  }

  void settle() { clock->settle(); }

  // Everything the server needs, each part a fake of this fixture.
  HostServer::Services machine() {
    HostServer::Services services;
    services.mainQueue = mainQueue;
    services.settings = settings;
    services.listeners = listeners;
    services.clock = clock;
    services.computerName = [this] { return computerName; };
    services.localSubnets = [] { return std::vector<LocalSubnet>{}; };
    services.interfaceSubnets = [this](const std::string& interface) {
      return interface == routerInterface ? routerSubnets : std::vector<LocalSubnet>{};
    };
    services.saveDevices = [this](const std::vector<PairedDevice>& devices) {
      std::lock_guard guard(lock);
      saved.push_back(devices);
      return saveSucceeds;
    };
    services.random16 = [this] { return nextRandom16(); };
    if (passwordKeys) services.derivePasswordKey = passwordKeys;
    if (makePipeline) PartsDesktop::in(services.session).makePipeline = makePipeline;
    return services;
  }

  void makeServer() {
    server = HostServer::make(machine());
    server->setObserver(reports);
    server->setRemoteAccessListener(remoteAccess);
    reports->onPairingChanged = [this](const HostServer::PairingState& state) {
      std::lock_guard guard(lock);
      states.push_back(state);
    };
    reports->onStatus = [this](const std::string& text, std::optional<std::uint16_t> port) {
      std::lock_guard guard(lock);
      statuses.emplace_back(text, port);
    };
    remoteAccess->onRemoteListenerRecovered = [this] {
      std::lock_guard guard(lock);
      ++recoveries;
    };
  }

  void startServer(std::vector<PairedDevice> devices = {}) {
    if (!server) makeServer();
    server->start(kPassword, PairedDeviceStore::Loaded{std::move(devices)});
    settle();
  }

  void startServerWithUnreadableStore(std::int32_t status) {
    if (!server) makeServer();
    server->start(kPassword, PairedDeviceStore::Failed{status});
    settle();
  }

  // The QR window as the owner last saw it: its ticket's id and key, and whether it is lent.
  struct ShownQR {
    std::uint64_t generation = 0;
    std::string id;
    Bytes key;
    bool lent = false;
  };
  std::optional<ShownQR> shownQR() {
    std::lock_guard guard(lock);
    if (states.empty() || !states.back().qr) return std::nullopt;
    const HostServer::QRState& qr = *states.back().qr;
    return ShownQR{qr.generation, PairLink::ticketID(qr.ticket), qr.ticket, qr.inUse};
  }

  HostServer::PairingState lastState() {
    std::lock_guard guard(lock);
    EXPECT_FALSE(states.empty());
    return states.empty() ? HostServer::PairingState{} : states.back();
  }
  std::size_t stateCount() {
    std::lock_guard guard(lock);
    return states.size();
  }

  // The identities the latest bind of a listener offered, in order.
  static std::vector<std::string> identities(const net::TlsPskParameters& parameters) {
    std::vector<std::string> names;
    for (const auto& key : parameters.keys) names.push_back(key.identity);
    return names;
  }
  std::vector<net::TlsPskParameters> bindsOnPort(std::optional<std::uint16_t> port) const {
    std::vector<net::TlsPskParameters> binds;
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == port) binds.push_back(attempt.parameters);
    }
    return binds;
  }
  std::shared_ptr<FakeListener> latestListener() const { return listeners->latest(); }

  std::shared_ptr<FakeConnection> connectionFrom(const std::string& host) {
    auto connection = std::make_shared<FakeConnection>(mainQueue);
    connection->setRemoteEndpoint({host, 50000});
    return connection;
  }

  std::uint16_t nextRandom16() {
    std::lock_guard guard(lock);
    if (randomValues.empty()) return 0x8000;
    const std::uint16_t value = randomValues.front();
    randomValues.erase(randomValues.begin());
    return value;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<FakeListenerFactory> listeners =
      std::make_shared<FakeListenerFactory>(nullptr, clock);
  std::string computerName = "작업실 컴퓨터";
  // The router's network, as the interface it is reached on reports it: 192.168.1.0/24.
  std::string routerInterface = "en0";
  std::vector<LocalSubnet> routerSubnets{{{192, 168, 1, 1}, {255, 255, 255, 0}}};
  bool saveSucceeds = true;
  // The server's own derivation when empty.
  std::function<Bytes(std::string_view)> passwordKeys = phone::cachedPasswordKey;
  // Each session's stream; the sessions' own screenless one when empty.
  std::function<std::shared_ptr<StreamPipeline>()> makePipeline;
  LogCapture logs;

  std::mutex lock;
  std::vector<HostServer::PairingState> states;
  std::vector<std::pair<std::string, std::optional<std::uint16_t>>> statuses;
  std::vector<std::vector<PairedDevice>> saved;
  std::vector<std::uint16_t> randomValues;
  int recoveries = 0;

  // What the server tells its owner and remote access; they outlive it.
  std::shared_ptr<ObserverDouble> reports = std::make_shared<ObserverDouble>();
  std::shared_ptr<RemoteAccessDouble> remoteAccess = std::make_shared<RemoteAccessDouble>();
  HostServerRef server;
};

}  // namespace test
}  // namespace orva
