#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connected_client.h"
#include "core/host_session.h"
#include "core/login_verdict.h"
#include "core/outside_access.h"
#include "core/outside_relay.h"
#include "core/pairing_flow.h"
#include "core/pairing_state.h"
#include "core/phone_sound.h"
#include "core/punched_end.h"
#include "core/server_admission.h"
#include "core/server_listeners.h"
#include "core/session_desk.h"
#include "core/session_entry.h"
#include "core/wan_port.h"
#include "nat/punch_server.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/log/logger.h"
#include "platform/net/listener.h"
#include "platform/text/texts.h"
#include "platform/uuid.h"
#include "protocol/client_message.h"
#include "protocol/host_message.h"
#include "protocol/paired_device.h"
#include "protocol/paired_device_store.h"
#include "protocol/qba_security.h"
#include "protocol/qr_window.h"
#include "remote/remote_access_server.h"
#include "values/local_subnet.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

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
// start a handshake), the session desk (the sessions from admission to their end) and outside
// access (what the relay decides the logged-in phone is told or asks of remote access).
//
// Every field lives on the serial queue "qba.server", which never waits on another queue. The
// owner learns what happens through its observer, remote access through its listener; both are
// told on the main queue, and both are set once, on the main thread, before start().
class HostServer : public RemoteAccessServer,
                   public PunchServer,
                   public std::enable_shared_from_this<HostServer>,
                   private ServerListeners::Delegate,
                   private PairingFlow::Delegate,
                   private SessionDesk::Delegate,
                   private OutsideAccess::Delegate {
 public:
  // How a connection arrived. Every entry but `lan` counts as outside.
  using Entry = SessionEntry;
  // What a punch door learns when the connection it handed over ends or is refused.
  using PunchedEnd = orva::PunchedEnd;

  using QRState = orva::QRState;
  using PairingState = orva::PairingState;
  // The logged-in phone: its name, the registered phone it is, and whether it is outside.
  using ConnectedClient = orva::ConnectedClient;

  // What the server needs of the machine. Tests hand in virtual time, fake listeners and stores.
  struct Services {
    QueueRef mainQueue;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<net::ListenerFactory> listeners;
    std::shared_ptr<Clock> clock = systemClock();
    // The computer's name as people know it; empty when it cannot be told.
    std::function<std::string()> computerName;
    // The subnets of every interface that is up, for judging local-network peers.
    std::function<std::vector<LocalSubnet>()> localSubnets;
    // The subnets of one interface, for judging whether a phone stands on the router's network.
    std::function<std::vector<LocalSubnet>(const std::string& interface)> interfaceSubnets;
    // Stores the paired-phone list; whether the keychain now holds it. Called on the main queue.
    // Required: the server refuses to start without it rather than pick the user's keychain.
    std::function<bool(const std::vector<PairedDevice>&)> saveDevices;
    // The access password's key: 600,000 rounds of PBKDF2, run on the server's queue once per
    // password. Tests that start many servers hand in one that remembers its answers.
    std::function<Bytes(std::string_view password)> derivePasswordKey = QBASecurity::derivePSK;
    // 16 random bits per call, for choosing the internet port.
    std::function<std::uint16_t()> random16;
    // Whether this computer replaces an outdated app by itself.
    std::function<bool()> macUpdatesItself = [] { return false; };
    // The desktop every session meets (HostSession::desktopEnvironment in the application);
    // the default meets none, so sessions only log in and talk.
    HostSession::Environment session;
    // The table the server's own status texts are looked up in; it outlives the server.
    std::reference_wrapper<const Texts> texts = Texts::shared();
  };

  // What the owner is told, each on the main queue. Every report has a default that ignores it.
  class Observer {
   public:
    virtual ~Observer() = default;
    // A phone logged in (none: the logged-in one left); told again about the same login when its
    // pairing gives it an id.
    virtual void clientChanged(const std::optional<ConnectedClient>& /*client*/) {}
    // The logged-in phone's sound and stream figures.
    virtual void soundChanged(PhoneSound /*sound*/) {}
    virtual void statsArrived(const StatsMessage& /*stats*/, const std::string& /*resolution*/) {}
    // The local listener listens on `port`, or a text for the user without one.
    virtual void statusReported(const std::string& /*text*/,
                                std::optional<std::uint16_t> /*port*/) {}
    virtual void pairingChanged(const PairingState& /*state*/) {}
    // A phone speaking another protocol version knocked.
    virtual void phoneVersionSeen(std::uint16_t /*protocolVersion*/) {}
    virtual void phonePaired(const std::string& /*name*/, bool /*byQR*/, bool /*outside*/) {}
  };

  static constexpr std::uint16_t kDefaultLocalPort = WanPort::kLocalDefault;
  static constexpr const char* kPasswordIdentity = PairingFlow::kPasswordIdentity;
  static constexpr const char* kServiceType = "_qbadesk._tcp";
  // The status while the local listener listens, before its lookup.
  static constexpr const char* kListeningStatus = "연결 대기 중";
  // What a phone hears when its registration was removed.
  static constexpr const char* kRemovedNotice = PairingFlow::kRemovedNotice;
  // What a phone that came in from outside hears when access from outside is switched off.
  static constexpr const char* kOutsideSwitchedOffNotice = "Mac에서 밖에서 연결을 껐습니다.";

  static std::shared_ptr<HostServer> make(Services services);
  ~HostServer();
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;

  // The owner's observer. Held weakly: queued reports may outlive the owner, and the owner holds
  // the server.
  void setObserver(std::weak_ptr<Observer> observer) { observer_ = std::move(observer); }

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

  // --- access from outside, driven by remote access; each hops onto the server queue ---
  // Opens the internet listener while a phone is paired and the paired phones could be read;
  // `done` hears the bound port (none when refused or unbound) on the main queue, exactly once.
  // `newPort` forgets the stored internet port so the bind draws a fresh one.
  void startRemoteListener(bool newPort,
                           std::function<void(std::optional<std::uint16_t>)> done) override;
  // Closes the internet listener. `forget` means access from outside is switched off, not
  // paused: the punch door closes, the phone's places are emptied and the sessions that came in
  // from outside end (those of the QR door only with `endQRDoor`).
  void stopRemoteListener(bool forget, bool endQRDoor) override;
  void setPunchOpen(bool open) override;
  // Stored and passed to the logged-in phone when it differs from the last one.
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
  const SerialQueueRef& queue() const { return queue_; }

 private:
  using Grant = PairingFlow::Grant;

  explicit HostServer(Services services);
  // Makes the collaborators that hold the server weakly.
  void assemble();

  // Posts `call` to the main queue, to run with the server if it still exists then.
  void toMain(std::function<void(HostServer&)> call);
  // Posts a report to the owner's observer, if there is still one then.
  void toObserver(std::function<void(Observer&)> report);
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

  // --- access from outside ---
  // Posts a message to remote access's listener, if there is still one then.
  void tellRemoteAccess(std::function<void(Listener&)> message) override;
  void offerPunch(const PunchOffer& offer, const Bytes& deviceKey,
                  std::function<void(PunchAnswer)> reply) override;
  void listenerStarted(std::function<void(std::optional<std::uint16_t>)> done);

  void removeDevices(const std::function<bool(const PairedDevice&)>& matches);

  const Services services_;
  const std::shared_ptr<Clock> clock_;
  const SerialQueueRef queue_;
  const Logger log_{LogCategory::server};
  const std::string hostID_;
  const std::string hostName_;

  // Both read on the main queue only.
  std::weak_ptr<Observer> observer_;
  // None until remote access is there; it stays given once it was, even when it is gone.
  std::optional<std::weak_ptr<Listener>> remoteAccess_;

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
