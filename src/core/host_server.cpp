#include "core/host_server.h"

#include "platform/settings/settings.h"
#include "values/download_page.h"

namespace orva {

namespace {

constexpr const char* kHostIDKey = "hostID";

constexpr const char* kPasswordChangedNotice = "Mac의 접속 비밀번호가 바뀌어 연결을 종료합니다.";
constexpr const char* kRemovalNotSavedStatus =
    "등록 지우기를 저장하지 못했습니다. Mac을 다시 시작하기 전에 다시 지워 주세요.";

}  // namespace

std::shared_ptr<HostServer> HostServer::make(Services services) {
  services.requireComplete();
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
      reports_(ServerReports::make({
          .mainQueue = services_.mainQueue,
          .serverQueue = queue_,
          .texts = services_.texts,
          .saveDevices = services_.saveDevices,
      })),
      relay_(services_.interfaceSubnets) {}

HostServer::~HostServer() = default;

// The collaborators see the server only as their delegate, a private base the standard
// conversions cannot reach: the aliasing constructor shares the server's ownership under it.
void HostServer::assemble() {
  const std::shared_ptr<HostServer> self = shared_from_this();
  const std::shared_ptr<ServerListeners::Delegate> listenersDelegate(
      self, static_cast<ServerListeners::Delegate*>(this));
  const std::shared_ptr<PairingFlow::Delegate> pairingDelegate(
      self, static_cast<PairingFlow::Delegate*>(this));
  listeners_ = ServerListeners::make(
      {
          .queue = queue_,
          .settings = services_.settings,
          .listeners = services_.listeners,
          .random16 = services_.random16,
          .service = advertisedService(),
      },
      listenersDelegate);
  pairing_ = PairingFlow::make(queue_, clock_, hostID_, pairingDelegate);
  admission_ =
      std::make_unique<ServerAdmission>(pairing_->desk(), relay_, clock_, services_.localSubnets);
  sessions_ = SessionDesk::make(
      {
          .queue = queue_,
          .clock = clock_,
          .admission = *admission_,
          .pairing = *pairing_,
          .relay = relay_,
          .makeSession =
              [this](const Uuid& id, net::ConnectionRef connection, SerialQueueRef queue) {
                return makeSession(id, std::move(connection), std::move(queue));
              },
      },
      std::shared_ptr<SessionDesk::Delegate>(self, static_cast<SessionDesk::Delegate*>(this)));
  outside_ = std::make_unique<OutsideAccess>(OutsideAccess::Parts{
      .hostID = hostID_,
      .relay = relay_,
      .listeners = *listeners_,
      .sessions = *sessions_,
      .desk = pairing_->desk(),
      .reports = *reports_,
  });
}

HostSessionRef HostServer::makeSession(const Uuid& id, net::ConnectionRef connection,
                                       SerialQueueRef sessionQueue) {
  HostSession::Environment environment = services_.session;
  environment.clock = clock_;
  environment.macUpdatesItself = services_.macUpdatesItself;
  environment.downloadPage =
      services_.settings->string(DownloadPage::kSettingKey).value_or(DownloadPage::kDefault);
  // A door hands over a connection it has already read from.
  const bool started = sessionQueue != nullptr;
  return HostSession::make(id, std::move(connection), hostID_, hostName_, std::move(sessionQueue),
                           started, std::move(environment));
}

net::ServiceDescription HostServer::advertisedService() const {
  return net::ServiceDescription{
      .name = hostName_,
      .type = kServiceType,
      .domain = {},
      .txt = {{"id", hostID_}, {"v", std::to_string(host::Welcome::kVersion)}},
  };
}

// The host id survives restarts: it is made once and read back from then on.
std::string HostServer::loadHostID(Settings& settings) {
  if (auto stored = settings.string(kHostIDKey); stored && !stored->empty()) return *stored;
  std::string id = Uuid::random().text();
  settings.set(kHostIDKey, id);
  return id;
}

void HostServer::onQueue(std::function<void(HostServer&)> work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// --- start and the public operations ---

void HostServer::start(std::string password, PairedDeviceStore::LoadResult devices) {
  onQueue([password = std::move(password), devices = std::move(devices)](HostServer& self) {
    self.pairing_->desk().load(self.services_.derivePasswordKey(password), devices);
    self.listeners_->startLocal();
  });
}

void HostServer::quiesceForUpdate(std::function<void(bool)> reply) {
  onQueue([reply = std::move(reply)](HostServer& self) {
    const bool idle = self.sessions_->idle();
    if (idle) self.admission_->judge().quiesce();
    self.services_.mainQueue->async([reply, idle] {
      if (reply) reply(idle);
    });
  });
}

void HostServer::endQuiesce() {
  onQueue([](HostServer& self) { self.admission_->judge().endQuiesce(); });
}

void HostServer::advertiseAgain() {
  onQueue([](HostServer& self) { self.listeners_->advertiseAgain(); });
}

void HostServer::openFirstRunQR() {
  onQueue([](HostServer& self) { self.pairing_->desk().openFirstRunQR(); });
}

void HostServer::openPairing() {
  onQueue([](HostServer& self) { self.pairing_->desk().openPairing(); });
}

void HostServer::closePairing() {
  onQueue([](HostServer& self) { self.pairing_->desk().closePairing(); });
}

void HostServer::disconnectCurrent() {
  onQueue([](HostServer& self) {
    if (const auto& current = self.sessions_->current())
      current->close("Mac에서 연결을 끊었습니다.");
  });
}

void HostServer::renewQR() {
  onQueue([](HostServer& self) { self.pairing_->desk().renewQR(); });
}

void HostServer::removeDevice(std::string deviceID) {
  onQueue([deviceID = std::move(deviceID)](HostServer& self) {
    self.removeDevices([&](const PairedDevice& device) { return device.id == deviceID; });
  });
}

void HostServer::removeAllDevices() {
  onQueue([](HostServer& self) { self.removeDevices([](const PairedDevice&) { return true; }); });
}

void HostServer::removeDevices(const std::function<bool(const PairedDevice&)>& matches) {
  if (const auto removed = pairing_->remove(matches); !removed.empty())
    sessions_->closeSessionsOf(removed, kRemovedNotice);
}

// The key is derived here, once per change, so no connection ever waits for it.
void HostServer::updatePassword(std::string password) {
  onQueue([password = std::move(password)](HostServer& self) {
    self.pairing_->desk().setPasswordKey(self.services_.derivePasswordKey(password));
    if (const auto& current = self.sessions_->current()) {
      const bool byOldPassword = self.sessions_->registry().isPasswordLogin(current->id());
      if (byOldPassword) current->close(kPasswordChangedNotice);
    }
    self.listeners_->reload();
  });
}

std::uint16_t HostServer::reservedWanPort() { return listeners_->reservedInternetPort(); }

// --- what the listener pair tells ---

std::vector<QBASecurity::PSK> HostServer::localKeys() const { return pairing_->localKeys(); }

std::vector<QBASecurity::PSK> HostServer::internetKeys() const { return pairing_->internetKeys(); }

void HostServer::connectionArrived(net::ConnectionRef connection, SessionEntry entry) {
  sessions_->accept(std::move(connection), std::move(entry));
}

void HostServer::localListening(std::uint16_t port) { reports_->status(kListeningStatus, port); }

// The listener's text is already in the user's language.
void HostServer::localFailed(const std::string& text) {
  reports_->toObserver([text](Observer& observer) { observer.statusReported(text, std::nullopt); });
}

void HostServer::internetRecovered() {
  reports_->toRemoteAccess([](Listener& remote) { remote.remoteListenerRecovered(); });
}

// --- what the pairing flow tells ---

void HostServer::pairingChanged(const PairingState& state) {
  reports_->toObserver([state](Observer& observer) { observer.pairingChanged(state); });
}

void HostServer::offerNewKeys(std::function<void()> localOffers) {
  listeners_->reload(std::move(localOffers));
}

void HostServer::saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) {
  reports_->saveDevices(std::move(devices), std::move(done));
}

bool HostServer::isCurrent(const HostSessionRef& session) const {
  return sessions_->current() == session;
}

void HostServer::deviceNoted(const HostSessionRef& session, const std::string& deviceID) {
  sessions_->notePairedDevice(*session, deviceID);
}

// The owner learns which registered phone the logged-in one now is.
void HostServer::paired(const HostSessionRef& session, const HelloMessage& hello,
                        const Grant& grant) {
  auto client = sessions_->connectedClient(*session, hello.deviceName, grant.entry.isOutside());
  if (grant.byTicket()) {
    reports_->toObserver([client = std::move(client)](Observer& observer) {
      observer.clientChanged(client);
      observer.phonePaired(client.name, true, client.outside);
    });
    return;
  }
  outside_->sendPlaces(session);
  outside_->sendOutsideStatus(session);
  reports_->clientCameIn(std::move(client), sessions_->currentAddress(), true);
}

void HostServer::removalNotSaved() { reports_->status(kRemovalNotSavedStatus, std::nullopt); }

// --- punched connections, and access from outside as remote access drives it ---

void HostServer::acceptPunched(net::ConnectionRef connection, std::string deviceID,
                               SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) {
  onQueue([connection = std::move(connection), deviceID = std::move(deviceID),
           queue = std::move(queue), onEnd = std::move(onEnd)](HostServer& self) mutable {
    self.sessions_->accept(std::move(connection), Entry::punched(std::move(deviceID)),
                           std::move(queue), std::move(onEnd));
  });
}

void HostServer::acceptQRDoor(net::ConnectionRef connection, std::string ticketID,
                              SerialQueueRef queue, std::function<void(PunchedEnd)> onEnd) {
  onQueue([connection = std::move(connection), ticketID = std::move(ticketID),
           queue = std::move(queue), onEnd = std::move(onEnd)](HostServer& self) mutable {
    self.sessions_->accept(std::move(connection), Entry::qrDoor(std::move(ticketID)),
                           std::move(queue), std::move(onEnd));
  });
}

void HostServer::startRemoteListener(bool newPort,
                                     std::function<void(std::optional<std::uint16_t>)> done) {
  onQueue([newPort, done = std::move(done)](HostServer& self) mutable {
    self.outside_->openInternet(newPort, std::move(done));
  });
}

void HostServer::stopRemoteListener(bool forget, bool endQRDoor) {
  onQueue(
      [forget, endQRDoor](HostServer& self) { self.outside_->closeInternet(forget, endQRDoor); });
}

void HostServer::setPunchOpen(bool open) {
  onQueue([open](HostServer& self) { self.outside_->setPunchOpen(open); });
}

void HostServer::setRemoteAccessListener(std::weak_ptr<Listener> listener) {
  reports_->setRemoteAccess(std::move(listener));
}

void HostServer::setOutsideStatus(OutsideStatus status) {
  onQueue([status = std::move(status)](HostServer& self) mutable {
    self.outside_->setStatus(std::move(status));
  });
}

void HostServer::setPlaces(PlaceList list, std::string interface) {
  onQueue([list = std::move(list), interface = std::move(interface)](HostServer& self) mutable {
    self.outside_->setPlaces(std::move(list), std::move(interface));
  });
}

// --- what the session desk tells ---

// The new phone hears where it may reach the host from outside before the owner learns of it.
void HostServer::loggedIn(const HostSessionRef& session, const ConnectedClient& client,
                          bool localDevice) {
  outside_->sendPlaces(session);
  outside_->sendOutsideStatus(session);
  const std::optional<std::string> key = sessions_->currentAddress();
  reports_->clientCameIn(client, localDevice ? key : std::nullopt, false);
}

void HostServer::loggedOut() {
  reports_->toObserver([](Observer& observer) { observer.clientChanged(std::nullopt); });
}

void HostServer::statsArrived(const StatsMessage& stats, const std::string& resolution) {
  reports_->toObserver(
      [stats, resolution](Observer& observer) { observer.statsArrived(stats, resolution); });
}

void HostServer::soundChanged(PhoneSound sound) {
  reports_->toObserver([sound](Observer& observer) { observer.soundChanged(sound); });
}

void HostServer::otherVersion(std::uint16_t version) {
  reports_->toObserver([version](Observer& observer) { observer.phoneVersionSeen(version); });
}

void HostServer::placeMessage(const HostSessionRef& session, const ClientMessage& message) {
  outside_->placeMessage(session, message);
}

}  // namespace orva
