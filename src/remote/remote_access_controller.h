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
    struct Active {
      RemoteEndpoint endpoint;  // the router's public address and the mapped port
      std::string place;
      int routers = 1;
      friend bool operator==(const Active&, const Active&) = default;
    };
    struct Off {
      friend bool operator==(const Off&, const Off&) = default;
    };
    std::variant<Off, Active> value;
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
  static std::shared_ptr<RemoteAccessController> make(std::shared_ptr<RemoteAccessServer> server,
                                                      std::shared_ptr<Clock> clock);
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

  const Status& status() const { return status_; }
  const PathFinder::State& helper() const { return pathFinder_.state(); }
  bool isEnabled() const { return isEnabled_; }
  bool canEnable() const { return canEnable_; }
  bool onBattery() const { return false; }
  const std::optional<PhoneCheck>& phoneCheck() const { return phoneCheck_; }
  PathFinder& pathFinder() { return pathFinder_; }

  // What the phone is told.
  OutsideStatus outsideStatus() const;

 private:
  RemoteAccessController(std::shared_ptr<RemoteAccessServer> server, std::shared_ptr<Clock> clock);
  void installCallbacks();
  void refresh();
  void phoneChecked(OutsideProbe probe, const std::string& placeID, std::uint16_t ms);
  void changed();

  const std::shared_ptr<RemoteAccessServer> server_;
  const std::shared_ptr<Clock> clock_;
  const Logger log_{LogCategory::remote};
  PathFinder pathFinder_;
  Status status_;
  bool isEnabled_ = false;
  bool canEnable_ = false;
  std::optional<PhoneCheck> phoneCheck_;
};

}  // namespace orva
