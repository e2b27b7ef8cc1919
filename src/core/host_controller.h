#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_updating.h"
#include "core/host_published.h"
#include "core/host_server.h"
#include "core/just_paired.h"
#include "core/permission.h"
#include "core/phone_sound.h"
#include "core/qr_link.h"
#include "media/mac_speaker_mute.h"
#include "platform/clipboard/pasteboard.h"
#include "platform/dispatch/work_item.h"
#include "platform/mdns/service_browser.h"
#include "platform/notify/notification_bus.h"
#include "platform/text/texts.h"
#include "protocol/host_password_store.h"
#include "protocol/local_network_watch.h"
#include "protocol/pair_host_ways.h"
#include "remote/remote_access_controller.h"
#include "remote/sleep_wake_notices.h"

namespace orva {

// The application's one controller: builds the long-lived services (host server, local-network
// watch, remote access, updater), wires them into each other, starts them in a fixed order and
// republishes their state for the panel. Confined to the main queue; every published value is
// assigned there and each assignment that changes it calls onChange.
class HostController : public HostServer::Observer,
                       public std::enable_shared_from_this<HostController> {
 public:
  using LiveStats = HostLiveStats;
  // Everything the panel shows of the controller, its server and remote access, taken whole.
  using Published = HostPublished;

  // What the controller reads of the machine and asks of the installation. Each has a truthful
  // default for a machine where the piece does not exist.
  struct Environment {
    // Whether the X display can be captured, and whether synthetic input (XTest) is available.
    std::function<bool()> screenRecordingAllowed = [] { return true; };
    std::function<bool()> accessibilityTrusted = [] { return true; };
    std::function<bool()> loginItemEnabled = [] { return false; };
    // Whether the system took the change; the controller reads the status again anyway.
    std::function<bool(bool on)> setLoginItem = [](bool) { return false; };
    // Offers to move the app into place; true when it is about to quit for that.
    std::function<bool()> offerMove = [] { return false; };
    // Shows the user where a missing permission is granted.
    std::function<void(Permission missing)> openPrivacyPane = [](Permission) {};
    // The machine's networks, for the ways the pairing link names: its IPv4 addresses, its
    // interfaces with theirs, and the interface of the default route.
    std::function<std::vector<std::string>()> ipv4Addresses;
    std::function<std::vector<PairHostWays::Address>()> ipv4Interfaces;
    std::function<std::optional<std::string>()> primaryInterface;
    // The host's name on the local network as the mDNS service registered it ("studio.local");
    // none when it has none.
    std::function<std::optional<std::string>()> localHostName;
    // The user at the computer takes a fitted screen back; nothing waits for it. None: the
    // screen fitter the sessions share (server.session.screenFitter) takes it back, and without
    // one no screen is ever fitted.
    std::function<void()> restoreScreen;
    std::string applicationPath;
  };

  // Access from outside as the application puts it together for the server the controller made:
  // the routers, the path finder's rooms and doors, the punch tests, the power, the question
  // before the computer is opened and the machine's route. The controller sets the server, its
  // main queue, clock, settings and texts on what it is given.
  using RemoteAccessParts =
      std::function<RemoteAccessController::Services(const HostServerRef& server)>;

  struct Services {
    QueueRef mainQueue;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<Clock> clock = systemClock();
    // The server's own needs; its main queue, settings and clock are these ones.
    HostServer::Services server;
    // The password and the paired phones where they are kept. Required: the controller refuses
    // to be made without them rather than pick the user's keyring.
    std::function<HostPasswordStore::LoadResult()> loadPassword;
    std::function<bool(std::string_view)> savePassword;
    std::function<PairedDeviceStore::LoadResult()> loadDevices;
    std::shared_ptr<mdns::ServiceBrowserFactory> browsers;
    std::shared_ptr<NotificationBus> bus;
    // Each optional: no speaker silencing, no self-update, no clipboard.
    MacSpeakerMuteRef speakers;
    std::shared_ptr<AppUpdating> updater;
    std::shared_ptr<Pasteboard> pasteboard;
    Environment environment;
    // The table the published texts are looked up in, the server's too; it outlives the
    // controller.
    std::reference_wrapper<const Texts> texts = Texts::shared();
    // Access from outside. Required.
    RemoteAccessParts remoteAccess;
    // The machine's sleep and wake, told to access from outside; none: it is never told.
    std::shared_ptr<SleepWakeNotices> sleepWake;
  };

  // The pairing page the QR code opens; the link is this base, "/p#" and the record.
  static constexpr const char* kPairingPageKey = "pairingPage";
  static constexpr const char* kDefaultPairingPage = "https://orva.example";
  static constexpr Duration kJustPairedFor = std::chrono::seconds(600);
  static constexpr Duration kRefreshInterval = std::chrono::seconds(3);
  static constexpr Duration kFirstRunOfferDelay = std::chrono::milliseconds(500);
  // The first status, before its lookup.
  static constexpr const char* kStartingStatus = "시작 중…";
  // The fewest symbols a password of the user's own may have, counted after normalising.
  static constexpr std::size_t kMinimumPasswordLength = 8;

  // Whether a typed password is long enough to be set: counted in characters, not bytes, once
  // blanks and "-" are gone. The panel asks the same before it offers to save.
  static bool acceptsPassword(std::string_view typed);

  // Builds everything and starts it; on the main queue.
  static std::shared_ptr<HostController> make(Services services);
  ~HostController();
  HostController(const HostController&) = delete;
  HostController& operator=(const HostController&) = delete;

  // Told after every change of a published value.
  std::function<void()> onChange;

  // --- the panel's operations ---
  void setMenuVisible(bool visible);
  void setPassword(std::string_view typed);
  void copyPassword();
  void setLaunchAtLogin(bool on);
  void restoreScreen();
  void refreshEnvironment();

  // --- published ---
  Published published() const;
  const std::string& password() const { return published_.password; }
  bool passwordTemporary() const { return published_.passwordTemporary; }
  bool hasScreenRecording() const { return published_.hasScreenRecording; }
  bool hasAccessibility() const { return published_.hasAccessibility; }
  const std::optional<std::string>& connectedClient() const { return published_.connectedClient; }
  // Which registered phone is logged in; none while it is known by the password or a QR ticket.
  const std::optional<std::string>& connectedDeviceID() const {
    return published_.connectedDeviceID;
  }
  bool connectedFromOutside() const { return published_.connectedFromOutside; }
  const std::optional<LiveStats>& stats() const { return published_.stats; }
  PhoneSound sound() const { return published_.sound; }
  bool macSpeakerMutedForStreaming() const { return published_.macSpeakerMuted; }
  bool screenFitted() const { return published_.screenFitted; }
  const std::string& status() const { return published_.status; }
  std::optional<std::uint16_t> port() const { return published_.port; }
  const std::vector<std::string>& addresses() const { return published_.addresses; }
  const std::optional<std::string>& bonjourName() const { return published_.bonjourName; }
  const HostServer::PairingState& pairing() const { return published_.pairing; }
  bool launchAtLogin() const { return published_.launchAtLogin; }
  bool loginItemProblem() const { return published_.loginItemProblem; }
  const std::optional<QRLink>& qr() const { return published_.qr; }
  bool qrExpired() const { return published_.qrExpired; }
  const std::optional<JustPaired>& justPaired() const { return published_.justPaired; }
  bool localNetworkBlocked() const { return published_.localNetworkBlocked; }
  bool refreshTimerRunning() const { return refreshTimer_ != nullptr; }

  const HostServerRef& server() const { return server_; }
  const std::shared_ptr<RemoteAccessController>& remote() const { return remote_; }

 private:
  explicit HostController(Services services);
  void startUp();
  void makeRemoteAccess();
  void wireUpdater();
  void wireServer();
  void wireLocalNetwork();
  void firstRunOffer();

  // Server reports, on the main queue.
  void clientChanged(const std::optional<HostServer::ConnectedClient>& client) override;
  void soundChanged(PhoneSound sound) override;
  void statsArrived(const StatsMessage& stats, const std::string& resolution) override;
  void statusReported(const std::string& text, std::optional<std::uint16_t> port) override;
  void pairingChanged(const HostServer::PairingState& state) override;
  void phoneVersionSeen(std::uint16_t protocolVersion) override;
  void phonePaired(const std::string& name, bool byQR, bool outside) override;

  void rebuildQRLink();
  std::vector<PairLink::Way> qrWays() const;
  std::string linkText(const PairLink& link) const;
  void updateRefreshTimer();
  void refreshLaunchAtLogin();
  void clearJustPaired();

  // Assigns and tells the panel when the value changed.
  template <class T>
  void publish(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    if (onChange) onChange();
  }

  Services services_;
  const Logger log_{LogCategory::server};
  const Logger appLog_{LogCategory::app};

  // Everything the panel reads of the host, kept as the one value it is published as (the
  // computer's name and remote access's part are read from their owners when published).
  Published published_;
  std::optional<Uuid> connectedSession_;  // the login the published client belongs to
  std::optional<NotificationBus::Observation> screenFitObserver_;
  bool justPairedSeen_ = false;
  WorkItemRef justPairedClear_;
  HostServerRef server_;
  std::shared_ptr<RemoteAccessController> remote_;
  std::shared_ptr<AppUpdating> updater_;
  WorkItemRef refreshTimer_;
  bool menuVisible_ = false;
  LocalNetworkWatchRef localNetwork_;
};

using HostControllerRef = std::shared_ptr<HostController>;

}  // namespace orva
