#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/log/logger.h"
#include "protocol/client_message.h"
#include "protocol/paired_device.h"
#include "remote/path_finder.h"
#include "remote/remote_access_server.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/punch_values.h"
#include "values/remote_endpoint.h"

namespace orva {

// Decides whether and how paired phones reach this computer from outside its local network, and
// reports it: to the panel through its published state, to the phone through the outside status and
// the places the server sends. Confined to the main queue.
//
// Setting up access from outside (router port mapping, the path finder's rooms) is not part of this
// build yet: the controller holds the switched-off state, keeps the internet listener and the punch
// door closed, tells the phone "off", and declines punch tests.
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
  };

  // The phone's own test of reaching this computer from outside.
  struct PhoneCheck {
    OutsideProbe probe = OutsideProbe::reached;
    std::string place;  // the tested place's name, empty when it is not remembered
    Date at;
    friend bool operator==(const PhoneCheck&, const PhoneCheck&) = default;
  };

  // Installs its callbacks on the server and tells the phone the status; before the server starts.
  // `finder`: the path finder's rooms and doors; without a transport no room opens.
  static std::shared_ptr<RemoteAccessController> make(std::shared_ptr<RemoteAccessServer> server,
                                                      std::shared_ptr<Clock> clock,
                                                      PathFinder::Services finder = {});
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

  // --- the panel's operations ---
  void setEnabled(bool on);
  // Lets the router the last set-up pass refused take part; nothing when none was refused.
  void allowThisRouter();
  void openLocalNetworkSettings();

  const Status& status() const { return status_; }
  const PathFinder::State& helper() const { return pathFinder_->state(); }
  bool isEnabled() const { return isEnabled_; }
  bool canEnable() const { return false; }
  bool onBattery() const { return false; }
  const std::optional<PhoneCheck>& phoneCheck() const { return phoneCheck_; }
  // The last punch test a phone asked for; none while punch tests are declined.
  const std::optional<PunchCheck>& punchCheck() const { return punchCheck_; }
  PathFinder& pathFinder() { return *pathFinder_; }

  // What the phone is told.
  OutsideStatus outsideStatus() const;

 private:
  RemoteAccessController(std::shared_ptr<RemoteAccessServer> server, std::shared_ptr<Clock> clock,
                         PathFinder::Services finder);
  void installCallbacks();
  void refresh(const std::vector<PairedDevice>& devices, bool storeProblem);
  void phoneChecked(OutsideProbe probe, const std::string& placeID, std::uint16_t ms);
  void changed();

  const std::shared_ptr<RemoteAccessServer> server_;
  const std::shared_ptr<Clock> clock_;
  const Logger log_{LogCategory::remote};
  const std::shared_ptr<PathFinder> pathFinder_;
  Status status_;
  bool isEnabled_ = false;
  std::optional<PhoneCheck> phoneCheck_;
  std::optional<PunchCheck> punchCheck_;
};

}  // namespace orva
