#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nat/gateway_identity.h"
#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "nat/punch_tester.h"
#include "nat/upnp_client.h"
#include "nat/way_in.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/work_item.h"
#include "platform/log/logger.h"
#include "platform/net/network_path.h"
#include "platform/power/power_management.h"
#include "platform/settings/settings.h"
#include "platform/text/texts.h"
#include "protocol/client_message.h"
#include "protocol/paired_device.h"
#include "remote/outside_mapping.h"
#include "remote/outside_power.h"
#include "remote/outside_setup_policy.h"
#include "remote/path_finder.h"
#include "remote/remembered_places.h"
#include "remote/remote_access_server.h"
#include "remote/remote_access_status.h"
#include "remote/stored_place.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/punch_values.h"
#include "values/remote_endpoint.h"

namespace orva {

// Decides whether and how paired phones reach this computer from outside its local network, and
// reports it: to the panel through its published state, to the phone through the outside status and
// the place list the server sends. Confined to the main queue.
//
// It holds the feature switch (asking the user before it opens the computer to the internet), runs
// one set-up pass at a time, keeps the path finder's rooms to the place being served, keeps the
// computer awake while it waits, and handles the phone's place answers. Each pass finds the router
// this computer is behind, checks it belongs to a place the user allowed, and maps a port through
// the routers there or hands the place to the path finder; a failed pass is tried again later,
// and the network is watched so that a new one is set up at once.
class RemoteAccessController : public std::enable_shared_from_this<RemoteAccessController> {
 public:
  using Status = RemoteAccessStatus;

  // The phone's own test of reaching this computer from outside.
  struct PhoneCheck {
    OutsideProbe probe = OutsideProbe::reached;
    std::string place;  // the tested place's name, empty when it is not remembered
    Date at;
    friend bool operator==(const PhoneCheck&, const PhoneCheck&) = default;
  };

  // Asks the user whether to open this computer to the internet; `answer` gets true for "켜기",
  // later, on the main queue.
  using Confirmation = std::function<void(std::function<void(bool)> answer)>;

  // The key of the gateway's hardware address, and where it was read.
  struct GatewayReading {
    std::optional<std::string> key;
    GatewayIdentity::Source source = GatewayIdentity::Source::table;
  };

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
    // The network this computer is on now, and the subnets of one interface.
    std::function<std::optional<PrimaryRoute>()> route = PrimaryRoute::current;
    std::function<std::vector<LocalSubnet>(std::string_view interface)> subnets =
        [](std::string_view interface) { return NetworkInfo::localSubnets(interface); };
  };

  static constexpr std::string_view kEnabledKey = "remoteAccessEnabled";
  // The delays of the retries after failed passes, in order; none follows the last.
  static constexpr std::array<Duration, 6> kRetries = {
      std::chrono::seconds(5),  std::chrono::seconds(15),  std::chrono::seconds(30),
      std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::seconds(240)};
  // A pass follows at least this often while the feature is on.
  static constexpr Duration kRefreshEvery = std::chrono::seconds(300);
  // A burst of network changes leads to one pass this long after the last.
  static constexpr Duration kPathSettles = std::chrono::milliseconds(2000);
  // A mapping is taken to serve this long after it was made: the routers' leases run 1200 s.
  static constexpr Duration kMappingServes = OutsideSetupPolicy::kMappingServes;

  // Installs its callbacks on the server and tells the phone the status; before the server starts.
  static std::shared_ptr<RemoteAccessController> make(Services services);
  ~RemoteAccessController();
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

  const Status& status() const { return status_; }
  const PathFinder::State& helper() const { return pathFinder_->state(); }
  bool isEnabled() const { return isEnabled_; }
  bool canEnable() const { return canEnable_; }
  bool onBattery() const { return onBattery_; }
  const std::optional<PhoneCheck>& phoneCheck() const { return phoneCheck_; }
  // The last punch test a phone asked for.
  const std::optional<PunchCheck>& punchCheck() const { return punchCheck_; }
  PathFinder& pathFinder() { return *pathFinder_; }
  const std::vector<StoredPlace>& places() const { return places_.places(); }

  // What the phone is told.
  OutsideStatus outsideStatus() const;
  // Whether the computer should be kept awake for a phone now.
  bool keepsAwake() const;
  // Whether the last mapping still serves: made on this route, behind the same router, and not
  // older than its lease allows.
  bool stillReachable() const;

  // A network path as text; any change of its status, interfaces or gateways changes it.
  static std::string shape(const net::NetworkPath& path);
  // The gateway's hardware address from the kernel's table, else from the arp tool.
  static GatewayReading readGatewayOf(const PrimaryRoute& route);

  const QueueRef& coroutineQueue() const { return services_.mainQueue; }

 private:
  friend class RemoteAccessControllerProbe;  // the tests' view of the set-up pass's fields

  // The router refused as no remembered place, which the panel may allow.
  struct RefusedRouter {
    std::string key;
    std::optional<std::string> gateway;
  };

  explicit RemoteAccessController(Services services);
  void installCallbacks();
  void punchOffered(const PunchOffer& offer, const Bytes& deviceKey,
                    std::function<void(PunchAnswer)> reply);
  void turnOn();
  void switchedOn();

  void refresh();
  Async<> runPasses();
  Async<> pass();
  void mapped(const StoredPlace& place, const PrimaryRoute& route, const WayIn& way,
              std::uint16_t port);
  Async<UPnPClient::Discovery> discover(PrimaryRoute route);
  Async<std::optional<std::string>> gatewayKey(PrimaryRoute route);
  std::optional<std::string> offerFor(const std::optional<StoredPlace>& place,
                                      const std::string& routerID) const;
  PortMapper::Listen listener();
  template <class T>
  void logRouterFailure(const PortMapper::Result<T>& answer) const;
  OutsideSetupPolicy::Lease lease() const;
  void listen(bool newPort, std::function<void(std::optional<std::uint16_t>)> done);
  Async<> close(bool forget, bool endQRDoor);
  void renewingNow(bool renewing);
  void dropClient();
  void scheduleRetry();
  void pathChanged(const std::string& shape);
  void refreshSoon(WorkItemRef RemoteAccessController::*slot, Duration delay);
  const Texts& texts() const;
  void syncRooms();
  void powerUpdate();
  void sendOutsideStatus();
  void assign(Status status);
  void startWatching();
  void stopWatching();
  void leftNetwork();
  void publish();

  std::optional<std::string> placeAnswerRefusal(const std::string& from) const;
  void ignoreOffer();
  void registerOffer(const std::string& name);
  void phoneChecked(OutsideProbe probe, const std::string& placeID, std::uint16_t ms);
  void changed();

  Services services_;
  const std::shared_ptr<RemoteAccessServer> server_;
  const Logger log_{LogCategory::remote};
  const std::shared_ptr<PathFinder> pathFinder_;
  RememberedPlaces places_;
  std::optional<OutsidePower> power_;

  Status status_;
  std::optional<PhoneCheck> phoneCheck_;
  std::optional<PunchCheck> punchCheck_;
  bool renewing_ = false;
  bool isEnabled_ = false;
  bool canEnable_ = false;
  bool onBattery_ = false;
  std::vector<PairedDevice> devices_;
  bool storeProblem_ = false;
  std::optional<std::string> placeNow_;
  bool asleep_ = false;
  std::optional<std::string> gatewayKey_;
  bool gatewayRead_ = false;
  // The router the last pass talked to; none makes the next pass look again.
  std::optional<UPnPClient> client_;
  std::optional<PrimaryRoute> clientRoute_;
  std::size_t routersInRow_ = 1;
  bool blockedOnce_ = false;
  bool pairingKnown_ = false;
  std::optional<Date> lastReachableAt_;
  bool running_ = false;
  bool runAgain_ = false;
  bool approveNextRouter_ = false;
  bool userTurnedOff_ = false;
  std::optional<RefusedRouter> refusedRouter_;
  std::string here_;
  std::optional<std::string> offerRouter_;
  std::uint16_t listenPort_ = 0;
  WorkItemRef retryWork_;
  int failures_ = 0;
  RepeatingTimerRef timer_;
  std::unique_ptr<net::NetworkPathWatch> pathMonitor_;
  WorkItemRef pathDebounce_;
  std::string lastPath_;
  // Where the gateway's hardware address is read: the arp tool may block for seconds.
  const QueueRef gatewayQueue_;
  bool confirming_ = false;  // the question is on screen
};

}  // namespace orva
