#include "core/host_server.h"

#include "core/wan_port.h"
#include "platform/check.h"
#include "platform/settings/settings.h"
#include "platform/text/texts.h"
#include "values/local_source.h"

namespace orva {

namespace {

constexpr const char* kHostIDKey = "hostID";
constexpr const char* kListenPortKey = "listenPort";

// More simultaneous handshakes than this under one limit key are refused.
constexpr std::size_t kMostHandshakesPerKey = 3;

std::optional<std::uint16_t> asPort(std::optional<std::int64_t> value) {
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::shared_ptr<HostServer> HostServer::make(Services services) {
  check(services.mainQueue != nullptr, "the host server needs a main queue");
  check(services.settings != nullptr, "the host server needs the settings");
  check(services.listeners != nullptr, "the host server needs a listener factory");
  check(services.saveDevices != nullptr, "the host server needs a store for the paired phones");
  check(services.computerName != nullptr, "the host server needs the computer's name");
  check(services.localSubnets != nullptr && services.interfaceSubnets != nullptr,
        "the host server needs the machine's networks");
  check(services.random16 != nullptr, "the host server needs a source of random ports");
  auto server = std::shared_ptr<HostServer>(new HostServer(std::move(services)));
  server->assemble();
  return server;
}

HostServer::HostServer(Services services)
    : services_(std::move(services)),
      clock_(services_.clock),
      queue_(SerialQueue::make("qba.server", SerialQueue::QoS::userInitiated, clock_)),
      hostID_(loadHostID(*services_.settings)),
      hostName_([this] {
        std::string name = services_.computerName();
        return name.empty() ? std::string("Mac") : name;
      }()),
      relay_(services_.interfaceSubnets) {}

HostServer::~HostServer() = default;

void HostServer::assemble() {
  desk_ = PairingDesk::make(queue_, clock_, deskHooks());
  judge_ = std::make_unique<LoginJudge>(*desk_, relay_, clock_);
}

PairingDesk::Hooks HostServer::deskHooks() {
  const std::weak_ptr<HostServer> weak = weak_from_this();
  return PairingDesk::Hooks{
      .changed =
          [weak](PairingState state) {
            if (auto self = weak.lock()) {
              self->toMain([state = std::move(state)](HostServer& server) {
                if (server.onPairingChanged) server.onPairingChanged(state);
              });
            }
          },
      .keysChanged =
          [weak] {
            if (auto self = weak.lock()) self->reloadListeners();
          },
      .save =
          [weak](std::vector<PairedDevice> devices, std::function<void(bool)> done) {
            if (auto self = weak.lock()) self->saveDevices(std::move(devices), std::move(done));
          },
  };
}

// The keychain is written on the main queue; the desk hears back on the server queue.
void HostServer::saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) {
  toMain([devices = std::move(devices), done = std::move(done)](HostServer& self) mutable {
    const bool ok = self.services_.saveDevices(devices);
    self.onQueue([done = std::move(done), ok](HostServer&) { done(ok); });
  });
}

// The host id survives restarts: it is made once and read back from then on.
std::string HostServer::loadHostID(Settings& settings) {
  if (auto stored = settings.string(kHostIDKey); stored && !stored->empty()) return *stored;
  std::string id = Uuid::random().text();
  settings.set(kHostIDKey, id);
  return id;
}

void HostServer::toMain(std::function<void(HostServer&)> call) {
  services_.mainQueue->async([weak = weak_from_this(), call = std::move(call)] {
    if (auto self = weak.lock()) call(*self);
  });
}

void HostServer::onQueue(std::function<void(HostServer&)> work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

double HostServer::uptimeSeconds() const {
  return std::chrono::duration<double>(clock_->uptime().time_since_epoch()).count();
}

// --- start and the public operations ---

void HostServer::start(std::string password, PairedDeviceStore::LoadResult devices) {
  onQueue([password = std::move(password), devices = std::move(devices)](HostServer& self) {
    self.desk_->load(self.services_.derivePasswordKey(password), devices);
    self.configureListeners();
    self.lanListener().start();
  });
}

void HostServer::quiesceForUpdate(std::function<void(bool)> reply) {
  onQueue([reply = std::move(reply)](HostServer& self) {
    const bool idle = self.current_ == nullptr && !self.sessions_.anyHandshaking();
    if (idle) self.judge_->quiesce();
    self.services_.mainQueue->async([reply, idle] {
      if (reply) reply(idle);
    });
  });
}

void HostServer::endQuiesce() {
  onQueue([](HostServer& self) { self.judge_->endQuiesce(); });
}

void HostServer::advertiseAgain() {
  onQueue([](HostServer& self) { self.lanListener().advertiseAgain(); });
}

void HostServer::openFirstRunQR() {
  onQueue([](HostServer& self) { self.desk_->openFirstRunQR(); });
}

void HostServer::openPairing() {
  onQueue([](HostServer& self) { self.desk_->openPairing(); });
}

void HostServer::closePairing() {
  onQueue([](HostServer& self) { self.desk_->closePairing(); });
}

void HostServer::disconnectCurrent() {
  onQueue([](HostServer& self) {
    if (self.current_) self.current_->close("Mac에서 연결을 끊었습니다.");
  });
}

void HostServer::renewQR() {
  onQueue([](HostServer& self) { self.desk_->renewQR(); });
}

// --- listeners and ports ---

KeyedListener& HostServer::lanListener() {
  if (!lan_) lan_ = KeyedListener::make("lan", queue_, services_.listeners);
  return *lan_;
}

KeyedListener& HostServer::wanListener() {
  if (!wan_) wan_ = KeyedListener::make("wan", queue_, services_.listeners);
  return *wan_;
}

void HostServer::configureListeners() {
  configureLocalListener();
  configureInternetListener();
}

void HostServer::configureLocalListener() {
  KeyedListener& lan = lanListener();
  const std::weak_ptr<HostServer> weak = weak_from_this();
  lan.keys = [weak] {
    auto self = weak.lock();
    return self ? self->localKeys() : std::vector<QBASecurity::PSK>{};
  };
  lan.preferredPort = [weak]() -> std::optional<std::uint16_t> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return self->storedPort(kListenPortKey).value_or(kDefaultLocalPort);
  };
  lan.service = net::ServiceDescription{
      .name = hostName_,
      .type = kServiceType,
      .domain = {},
      .txt = {{"id", hostID_}, {"v", std::to_string(host::Welcome::kVersion)}},
  };
  lan.onConnection = [weak](net::ConnectionRef connection) {
    if (auto self = weak.lock()) self->accept(std::move(connection), Entry::lan());
  };
  lan.onReady = [weak](std::uint16_t port, bool onPreferred, bool /*hadFailures*/) {
    auto self = weak.lock();
    if (!self) return;
    // Only the preferred port is remembered: one taken after moving off it would stick for good.
    if (onPreferred) self->services_.settings->set(kListenPortKey, port);
    self->toMain([port](HostServer& server) {
      if (!server.onStatus) return;
      server.onStatus(server.services_.texts.get().lookup(kListeningStatus), port);
    });
  };
  lan.onFailed = [weak](const std::string& text) {
    if (auto self = weak.lock()) {
      self->toMain([text](HostServer& server) {
        if (server.onStatus) server.onStatus(text, std::nullopt);
      });
    }
  };
}

void HostServer::configureInternetListener() {
  KeyedListener& wan = wanListener();
  const std::weak_ptr<HostServer> weak = weak_from_this();
  wan.keys = [weak] {
    auto self = weak.lock();
    return self ? self->internetKeys() : std::vector<QBASecurity::PSK>{};
  };
  wan.preferredPort = [weak]() -> std::optional<std::uint16_t> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    if (auto stored = self->storedPort(kWanPortKey)) return stored;
    return WanPort::pick(self->lanPorts(), self->services_.random16);
  };
  wan.service.reset();
  // The internet port is mapped on the router; moving off it would break the mapping.
  wan.moveAfter.reset();
  wan.onConnection = [weak](net::ConnectionRef connection) {
    if (auto self = weak.lock()) self->accept(std::move(connection), Entry::wan());
  };
  wan.onReady = [weak](std::uint16_t port, bool /*onPreferred*/, bool hadFailures) {
    auto self = weak.lock();
    if (!self) return;
    self->services_.settings->set(kWanPortKey, port);
    if (hadFailures) {
      self->toMain([](HostServer& server) {
        if (server.onRemoteListenerRecovered) server.onRemoteListenerRecovered();
      });
    }
  };
  wan.onFailed = nullptr;
}

// The password key leads while pairing is open, so a phone without a key of its own finds it
// first; the internet listener never offers it.
std::vector<QBASecurity::PSK> HostServer::localKeys() const {
  std::vector<QBASecurity::PSK> keys;
  if (desk_->pairingOpen()) keys.push_back({kPasswordIdentity, desk_->passwordKey()});
  for (auto& key : internetKeys()) keys.push_back(std::move(key));
  return keys;
}

std::vector<QBASecurity::PSK> HostServer::internetKeys() const {
  std::vector<QBASecurity::PSK> keys = desk_->ticketKey();
  for (auto& key : desk_->deviceKeys()) keys.push_back(std::move(key));
  return keys;
}

std::optional<std::uint16_t> HostServer::storedPort(const char* key) const {
  return asPort(services_.settings->integer(key));
}

std::set<std::uint16_t> HostServer::lanPorts() const {
  std::set<std::uint16_t> ports{kDefaultLocalPort};
  if (lan_) {
    if (auto bound = lan_->port()) ports.insert(*bound);
  }
  if (auto stored = storedPort(kListenPortKey)) ports.insert(*stored);
  return ports;
}

std::uint16_t HostServer::reservedWanPort() {
  if (auto stored = storedPort(kWanPortKey)) return *stored;
  return queue_->sync([this] {
    if (auto stored = storedPort(kWanPortKey)) return *stored;
    const std::uint16_t port = WanPort::pick(lanPorts(), services_.random16);
    services_.settings->set(kWanPortKey, port);
    return port;
  });
}

void HostServer::reloadListeners() {
  lanListener().reload();
  wanListener().reload();
}

// --- admission ---

std::optional<HostServer::Admission> HostServer::admit(const net::Connection& connection,
                                                       const Entry& entry) {
  if (judge_->quiescing()) return std::nullopt;
  const std::string address = remoteKey(connection);
  const auto limitKey = limitKeyIfOpen(address, entry);
  if (!limitKey) return std::nullopt;
  if (judge_->isBlocked(*limitKey) ||
      sessions_.handshakesUnder(*limitKey) >= kMostHandshakesPerKey) {
    return std::nullopt;
  }
  const Uuid id = Uuid::random();
  ConnectionGate& gate = entry.kind == Entry::Kind::lan ? lanGate_ : gate_;
  const auto decision = gate.admit(id, *limitKey, uptimeSeconds());
  if (!decision.admitted()) return std::nullopt;
  // The gate made room by dropping the oldest handshake that has not secured its channel.
  if (const auto evicted = decision.evict()) {
    if (const auto session = sessions_.handshaking(*evicted)) session->close();
  }
  return Admission{id, address, *limitKey};
}

std::optional<std::string> HostServer::limitKeyIfOpen(const std::string& address,
                                                      const Entry& entry) const {
  switch (entry.kind) {
    case Entry::Kind::punched:
      if (!relay_.punchOpen()) return std::nullopt;
      break;
    case Entry::Kind::qrDoor:
      if (!desk_->liveQR()) return std::nullopt;
      break;
    case Entry::Kind::wan:
      if (!relay_.internetOpen()) return std::nullopt;
      break;
    case Entry::Kind::lan:
      if (!LocalSource::isLocal(address, services_.localSubnets())) return std::nullopt;
      return address;
  }
  return ConnectionGate::limitKey(address);
}

std::string HostServer::remoteKey(const net::Connection& connection) {
  const auto endpoint = connection.remoteEndpoint();
  return endpoint && !endpoint->host.empty() ? endpoint->host : std::string("unknown");
}

}  // namespace orva
