#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nat/primary_route.h"
#include "nat/punch_tester.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/net/network_path.h"
#include "platform/power/power_management.h"
#include "platform/settings/settings.h"
#include "platform/text/texts.h"
#include "protocol/client_message.h"
#include "protocol/paired_device.h"
#include "remote/outside_mapping.h"
#include "remote/outside_setup.h"
#include "remote/outside_setup_policy.h"
#include "remote/path_finder.h"
#include "remote/place_desk.h"
#include "remote/remote_access_published.h"
#include "remote/remote_access_server.h"
#include "remote/remote_access_status.h"
#include "remote/remote_access_switch.h"
#include "remote/stored_place.h"
#include "values/local_subnet.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/punch_values.h"

namespace orva {

// Decides whether and how paired phones reach this computer from outside its local network, and
// reports it: to the panel through its published state, to the phone through the outside status and
// the place list the server sends. Confined to the main queue.
//
// The one face of access from outside that its callers see. Behind it the switch
// (`RemoteAccessSwitch`) holds the feature switch, its clockwork, the power and the published
// status; the set-up passes (`OutsideSetup`, choosing with `OutsideSetupPolicy`) reach the routers;
// the place desk (`PlaceDesk`) keeps the places and the phone's answers about them. This wires
// them to the server, the path finder, whose rooms it keeps to the place being served, and the
// paired phones.
class RemoteAccessController : public RemoteAccessServer::Listener,
                               public std::enable_shared_from_this<RemoteAccessController>,
                               private RemoteAccessSwitch::Delegate,
                               private OutsideSetup::Delegate,
                               private PlaceDesk::Delegate {
 public:
  using Status = RemoteAccessStatus;
  using Confirmation = RemoteAccessSwitch::Confirmation;
  using GatewayReading = OutsideSetup::GatewayReading;

  using PhoneCheck = RemoteAccessPhoneCheck;
  // What the panel shows of access from outside, taken whole.
  using Published = RemoteAccessPublished;

  struct Services {
    std::shared_ptr<RemoteAccessServer> server;
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock = systemClock();
    // The switch ("remoteAccessEnabled") and the remembered places.
    std::shared_ptr<Settings> settings;
    // The path finder's rooms and doors; without a transport no room opens.
    PathFinder::Services finder;
    // The routers and the port mapping; none where no router is ever asked.
    std::shared_ptr<OutsideMapping> mapping;
    // Reads the gateway's hardware address of a route, blocking for up to about 2 s; it runs on a
    // queue of its own. Unset: no gateway is ever read.
    std::function<GatewayReading(const PrimaryRoute& route)> readGateway;
    // Starts watching the network path, reporting on the main queue. Unset: no watch.
    std::function<std::unique_ptr<net::NetworkPathWatch>(net::NetworkPathWatch::Report)> watchPath;
    // The table the problem texts are looked up in; none: the shared one.
    const Texts* texts = nullptr;
    // The punch tests a phone asks for; none declines them all.
    std::shared_ptr<PunchTester> punch;
    // Holds off idle sleep while the computer waits for a phone, and tells the power source.
    std::shared_ptr<PowerManagement> power;
    // Unset: the feature is never switched on by the user.
    Confirmation confirmOpening;
    // The network this computer is on now, and the subnets of one interface. Both required:
    // remote access refuses to be made without them rather than read the machine's own.
    std::function<std::optional<PrimaryRoute>()> route;
    std::function<std::vector<LocalSubnet>(std::string_view interface)> subnets;
  };

  static constexpr std::string_view kEnabledKey = RemoteAccessSwitch::kEnabledKey;
  static constexpr auto kRetries = RemoteAccessSwitch::kRetries;
  static constexpr Duration kRefreshEvery = RemoteAccessSwitch::kRefreshEvery;
  static constexpr Duration kPathSettles = RemoteAccessSwitch::kPathSettles;
  static constexpr Duration kMappingServes = OutsideSetupPolicy::kMappingServes;

  // Installs its callbacks on the server and tells the phone the status; before the server starts.
  static std::shared_ptr<RemoteAccessController> make(Services services);
  ~RemoteAccessController() override;
  RemoteAccessController(const RemoteAccessController&) = delete;
  RemoteAccessController& operator=(const RemoteAccessController&) = delete;

  // Told of every change of the published state.
  std::function<void()> onChange;

  void pairingChanged(const std::vector<PairedDevice>& devices, bool storeProblem);
  void menuOpened();
  // True when this call switched access from outside on for a phone that paired from outside.
  bool pairedFromOutside();
  void phoneConnectedLocally(const std::string& address);
  void placeAnswer(const ClientMessage& message, const std::string& from);
  void forgetPlace(const std::string& placeID);
  // The machine is about to sleep, and has woken up.
  void willSleep();
  void didWake();
  // The process is about to end: the router entries go within the mapper's bound.
  void closeBeforeQuitting();

  // --- the panel's operations ---
  void setEnabled(bool on);
  // Lets the router the last set-up pass refused take part; nothing when none was refused.
  void allowThisRouter();

  const Status& status() const { return control_->status(); }
  const PathFinder::State& helper() const { return pathFinder_->state(); }
  bool isEnabled() const { return control_->isEnabled(); }
  bool canEnable() const { return canEnable_; }
  bool onBattery() const { return control_->onBattery(); }
  const std::optional<PhoneCheck>& phoneCheck() const { return phoneCheck_; }
  // The last punch test a phone asked for.
  const std::optional<PunchCheck>& punchCheck() const { return punchCheck_; }
  Published published() const;
  PathFinder& pathFinder() { return *pathFinder_; }
  const std::vector<StoredPlace>& places() const { return desk_.places(); }

  // What the phone is told.
  OutsideStatus outsideStatus() const { return control_->outsideStatus(); }
  // Whether the computer should be kept awake for a phone now.
  bool keepsAwake() const { return control_->keepsAwake(); }
  // Whether the last mapping still serves: made on this route, behind the same router, and not
  // older than its lease allows.
  bool stillReachable() const { return setup_->stillReachable(); }
  // Whether the computer is asleep as it was last told.
  bool asleep() const { return asleep_; }

  // Each part as it stands, read only: the switch and its clockwork, the set-up passes, the
  // places.
  const RemoteAccessSwitch& control() const { return *control_; }
  const OutsideSetup& setup() const { return *setup_; }
  const PlaceDesk& placeDesk() const { return desk_; }

  // Runs a set-up pass now; while one runs, exactly one more after it.
  void refresh() { setup_->run(shared_from_this()); }

  // A network path as text; any change of its status, interfaces or gateways changes it.
  static std::string shape(const net::NetworkPath& path) { return RemoteAccessSwitch::shape(path); }
  // The gateway's hardware address from the kernel's table, else from the arp tool.
  static GatewayReading readGatewayOf(const PrimaryRoute& route) {
    return OutsideSetup::readGatewayOf(route);
  }

  const QueueRef& coroutineQueue() const { return services_.mainQueue; }

 private:
  explicit RemoteAccessController(Services services);
  void installCallbacks();
  void punchOffered(const PunchOffer& offer, const Bytes& deviceKey,
                    std::function<void(PunchAnswer)> reply);
  void punchReported(const PunchReport& report);

  // What the server passes on, each on the main queue.
  void phoneCheckedOutside(OutsideProbe probe, const std::string& placeID,
                           std::uint16_t ms) override;
  void phoneOfferedPunch(const PunchOffer& offer, const Bytes& deviceKey,
                         std::function<void(PunchAnswer)> reply) override;
  void phoneReportedPunch(const PunchReport& report) override;
  void phoneOnLocalNetwork(const std::string& address) override;
  void phoneAnsweredPlace(const ClientMessage& message, const std::string& from) override;
  void phoneForgotPlace(const std::string& placeID) override;
  void phoneChecked(OutsideProbe probe, const std::string& placeID, std::uint16_t ms);
  void remoteListenerRecovered() override;
  void syncRooms();
  void setUpAfresh();

  // RemoteAccessSwitch::Delegate
  void passDue() override;
  void pathChanged(const std::string& shape) override;
  void switched(bool on) override;
  void tellPhone(OutsideStatus status) override;
  void stateChanged() override;
  // OutsideSetup::Delegate
  Pairing pairing() const override;
  void publishPlaces() override;
  void passEnded() override;
  // PlaceDesk::Delegate
  PlaceDesk::Network network() const override;
  void placesChanged() override;
  void servingChanged() override;
  void setUpAgain(bool afresh) override;

  Services services_;
  const std::shared_ptr<RemoteAccessServer> server_;
  const Logger log_{LogCategory::remote};
  const std::shared_ptr<PathFinder> pathFinder_;
  PlaceDesk desk_;
  std::shared_ptr<RemoteAccessSwitch> control_;
  std::shared_ptr<OutsideSetup> setup_;

  std::optional<PhoneCheck> phoneCheck_;
  std::optional<PunchCheck> punchCheck_;
  bool canEnable_ = false;
  std::vector<PairedDevice> devices_;
  bool storeProblem_ = false;
  bool pairingKnown_ = false;
  bool asleep_ = false;
};

}  // namespace orva
