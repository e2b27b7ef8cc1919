#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "nat/punch_tester.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/power/power_management.h"
#include "platform/settings/settings.h"
#include "protocol/client_message.h"
#include "protocol/paired_device.h"
#include "remote/outside_mapping.h"
#include "remote/outside_power.h"
#include "remote/path_finder.h"
#include "remote/remembered_places.h"
#include "remote/remote_access_server.h"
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
// computer awake while it waits, and handles the phone's place answers. The set-up pass here closes
// everything while the feature is off or no phone is paired; finding and mapping the router comes
// with the router set-up.
class RemoteAccessController : public std::enable_shared_from_this<RemoteAccessController> {
 public:
  struct Status {
    // A router port is mapped and the internet listener is open.
    struct Active {
      RemoteEndpoint endpoint;  // the router's public address and the mapped port
      std::string place;
      int routers = 1;  // routers in a row that carry the mapping
      friend bool operator==(const Active&, const Active&) = default;
    };
    // No router port at a place the user allowed: phones come in through the path finder.
    struct PathFinder {
      std::string place;
      ::orva::PathFinder::Why why = ::orva::PathFinder::Why::noUPnP;
      std::uint16_t code = 0;  // the router's error code, 0 when it gave none
      friend bool operator==(const PathFinder&, const PathFinder&) = default;
    };
    // Setting up failed for now and is tried again.
    struct Problem {
      std::string text;                            // shown in the panel as it is
      OutsideState state = OutsideState::unknown;  // what the phone is told
      std::uint16_t code = 0;
      friend bool operator==(const Problem&, const Problem&) = default;
    };
    struct Off {
      friend bool operator==(const Off&, const Off&) = default;
    };
    struct Working {
      friend bool operator==(const Working&, const Working&) = default;
    };
    // No phone is paired, or the paired-phone store cannot be read.
    struct NeedsDevice {
      friend bool operator==(const NeedsDevice&, const NeedsDevice&) = default;
    };
    // The router in front is not at a place the user allowed.
    struct OtherRouter {
      friend bool operator==(const OtherRouter&, const OtherRouter&) = default;
    };
    // The local network is refused to us, so the router cannot be asked.
    struct NeedsLocalNetwork {
      friend bool operator==(const NeedsLocalNetwork&, const NeedsLocalNetwork&) = default;
    };

    std::variant<Active, PathFinder, Problem, Off, Working, NeedsDevice, OtherRouter,
                 NeedsLocalNetwork>
        value = Off{};
    friend bool operator==(const Status&, const Status&) = default;

    // The status as the log shows it.
    std::string logText() const;
    // A router's error code as a status carries it: held to 0...65535.
    static std::uint16_t clampCode(std::int64_t code);
  };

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

  struct Services {
    std::shared_ptr<RemoteAccessServer> server;
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock = systemClock();
    // The switch ("remoteAccessEnabled") and the remembered places.
    std::shared_ptr<Settings> settings;
    // The path finder's rooms and doors; without a transport no room opens.
    PathFinder::Services finder;
    // The router port mapping; none where no router is ever asked.
    std::shared_ptr<OutsideMapping> mapping;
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

  // Installs its callbacks on the server and tells the phone the status; before the server starts.
  static std::shared_ptr<RemoteAccessController> make(Services services);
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
  void openLocalNetworkSettings();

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
  Async<> close(bool forget, bool endQRDoor);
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
  // The UPnP name of the router the last pass talked to; none makes the next pass look again.
  std::optional<std::string> client_;
  std::optional<PrimaryRoute> clientRoute_;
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
  int failures_ = 0;
  bool watching_ = false;
  bool confirming_ = false;  // the question is on screen
};

}  // namespace orva
