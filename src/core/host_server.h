#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_session.h"
#include "core/login_verdict.h"
#include "core/outside_access.h"
#include "core/pairing_flow.h"
#include "core/punched_end.h"
#include "core/server_admission.h"
#include "core/server_listeners.h"
#include "core/server_observer.h"
#include "core/server_reports.h"
#include "core/server_services.h"
#include "core/session_desk.h"
#include "core/wan_port.h"
#include "nat/punch_server.h"
#include "platform/uuid.h"
#include "protocol/paired_device_store.h"
#include "protocol/qr_window.h"
#include "values/local_subnet.h"
#include "values/outside_probe.h"

namespace orva {

class Settings;

// The one way in for every phone connection. Owns the local-network listener ("lan") and the
// internet listener ("wan"), admits connections and keeps the single logged-in session. Its
// decisions live in parts of their own: the session registry (what it knows of each session),
// the pairing desk (the paired phones, the pairing and QR windows), the login judge (verdicts and
// the failed-login throttle) and the outside relay (the outside ways in, and what the phone is
// told of them); the server carries them out.
//
// Collaborators of its own carry the rest: the listener pair (the two ways in and their ports),
// the pairing flow (giving a logged-in phone a key of its own, and the desk), admission (who may
// start a handshake), the session desk (the sessions from admission to their end), outside
// access (the internet listener and the punch way as remote access switches them, and what the
// relay decides the logged-in phone is told or asks of remote access) and the reports (every hop
// to the main queue).
//
// Every field lives on the serial queue "qba.server", which never waits on another queue. The
// owner learns what happens through its observer, remote access through its listener; both are
// told on the main queue by the reports, and both are set once, on the main thread, before
// start().
class HostServer : public RemoteAccessServer,
                   public PunchServer,
                   public std::enable_shared_from_this<HostServer>,
                   private ServerListeners::Delegate,
                   private PairingFlow::Delegate,
                   private SessionDesk::Delegate {
 public:
  // How a connection arrived. Every entry but `lan` counts as outside.
  using Entry = SessionEntry;
  // What a punch door learns when the connection it handed over ends or is refused.
  using PunchedEnd = orva::PunchedEnd;

  using QRState = orva::QRState;
  using PairingState = orva::PairingState;
  // The logged-in phone: its name, the registered phone it is, and whether it is outside.
  using ConnectedClient = orva::ConnectedClient;

  // What the server needs of the machine.
  using Services = ServerServices;

  // What the owner is told, each on the main queue.
  using Observer = ServerObserver;

  static constexpr std::uint16_t kDefaultLocalPort = WanPort::kLocalDefault;
  static constexpr const char* kPasswordIdentity = PairingFlow::kPasswordIdentity;
  static constexpr const char* kServiceType = "_qbadesk._tcp";
  // The status while the local listener listens, before its lookup.
  static constexpr const char* kListeningStatus = "연결 대기 중";
  // What a phone hears when its registration was removed.
  static constexpr const char* kRemovedNotice = PairingFlow::kRemovedNotice;
  // What a phone that came in from outside hears when access from outside is switched off.
  static constexpr const char* kOutsideSwitchedOffNotice = OutsideAccess::kSwitchedOffNotice;

  static std::shared_ptr<HostServer> make(Services services);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // The owner's observer. Held weakly: queued reports may outlive the owner, and the owner holds
  // the server.
  void setObserver(std::weak_ptr<Observer> observer) { reports_->setObserver(std::move(observer)); }

  // Derives the password key, takes the paired phones (or why they could not be read), publishes
  // the pairing state and starts the local listener. Returns at once.
  void start(std::string password, PairedDeviceStore::LoadResult devices);

  // --- operations that hop onto the server queue; callable from any thread ---
  // Answers on the main queue whether the server is idle; when it is, every new connection is
  // refused from then on, until endQuiesce().
  void quiesceForUpdate(std::function<void(bool)> reply);
  void endQuiesce();
  void advertiseAgain();
  void openFirstRunQR();
  void openPairing();
  void closePairing();
  void renewQR();
  void disconnectCurrent();
  void updatePassword(std::string password);
  void removeDevice(std::string deviceID);
  void removeAllDevices();

  // A punch door hands over a verified connection it opened for a paired phone, or for the QR
  // ticket with that id, together with its own queue; `onEnd` hears how it ended (on the server
  // queue).
  void acceptPunched(net::ConnectionRef connection, std::string deviceID, SerialQueueRef queue,
                     std::function<void(PunchedEnd)> onEnd) override;
  void acceptQRDoor(net::ConnectionRef connection, std::string ticketID, SerialQueueRef queue,
                    std::function<void(PunchedEnd)> onEnd) override;

  // --- access from outside, driven by remote access; each hops onto the server queue, where
  // outside access carries it out ---
  void startRemoteListener(bool newPort,
                           std::function<void(std::optional<std::uint16_t>)> done) override;
  void stopRemoteListener(bool forget, bool endQRDoor) override;
  void setPunchOpen(bool open) override;
  void setOutsideStatus(OutsideStatus status) override;
  // `interface`: the network interface the list was made for (the router's network).
  void setPlaces(PlaceList list, std::string interface) override;
  // Remote access listens to what the phone asks of it and to the internet listener's recovery.
  void setRemoteAccessListener(std::weak_ptr<Listener> listener) override;

  // The internet port that will be used, chosen and stored when none is. May wait on the server
  // queue, so never call it from there.
  std::uint16_t reservedWanPort() override;

  const std::string& hostID() const override { return hostID_; }
  const std::string& hostName() const { return hostName_; }
  // Whoever hands the server work can wait on it until the server has taken it.
  const SerialQueueRef& queue() const { return queue_; }

 private:
  using Grant = PairingFlow::Grant;

  explicit HostServer(Services services);
  // Makes the collaborators that hold the server weakly.
  void assemble();

  // Runs `work` on the server queue with the server, unless it is gone by then.
  void onQueue(std::function<void(HostServer&)> work);

  static std::string loadHostID(Settings& settings);
  net::ServiceDescription advertisedService() const;

  // --- the listener pair's delegate ---
  std::vector<QBASecurity::PSK> localKeys() const override;
  std::vector<QBASecurity::PSK> internetKeys() const override;
  void connectionArrived(net::ConnectionRef connection, SessionEntry entry) override;
  void localListening(std::uint16_t port) override;
  void localFailed(const std::string& text) override;
  void internetRecovered() override;

  // --- the pairing flow's delegate ---
  void pairingChanged(const PairingState& state) override;
  void offerNewKeys(std::function<void()> localOffers) override;
  void saveDevices(std::vector<PairedDevice> devices, std::function<void(bool)> done) override;
  bool isCurrent(const HostSessionRef& session) const override;
  void deviceNoted(const HostSessionRef& session, const std::string& deviceID) override;
  void paired(const HostSessionRef& session, const HelloMessage& hello,
              const Grant& grant) override;
  void removalNotSaved() override;

  // --- the session desk's delegate ---
  void loggedIn(const HostSessionRef& session, const ConnectedClient& client,
                bool localDevice) override;
  void loggedOut() override;
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override;
  void soundChanged(PhoneSound sound) override;
  void otherVersion(std::uint16_t version) override;
  void placeMessage(const HostSessionRef& session, const ClientMessage& message) override;

  HostSessionRef makeSession(const Uuid& id, net::ConnectionRef connection,
                             SerialQueueRef sessionQueue);

  void removeDevices(const std::function<bool(const PairedDevice&)>& matches);

  const Services services_;
  const std::shared_ptr<Clock> clock_;
  const SerialQueueRef queue_;
  const std::string hostID_;
  const std::string hostName_;

  // Everything the server tells the main queue goes through it.
  const ServerReportsRef reports_;

  // Made once the server is shared, so they can hold it weakly.
  ServerListenersRef listeners_;
  PairingFlowRef pairing_;
  OutsideRelay relay_;
  std::unique_ptr<ServerAdmission> admission_;
  SessionDeskRef sessions_;
  std::unique_ptr<OutsideAccess> outside_;
};

using HostServerRef = std::shared_ptr<HostServer>;

}  // namespace orva
