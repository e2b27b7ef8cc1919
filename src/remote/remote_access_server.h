#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "protocol/client_message.h"
#include "values/outside_probe.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

namespace orva {

// What remote access needs of the host server: opening and closing the ways in from outside, and
// telling the logged-in phone about them. The server hops every call onto its own queue; what it
// has to tell remote access arrives at the listener, on the main queue.
class RemoteAccessServer {
 public:
  // Everything the server passes on to remote access: what the logged-in phone asks or reports
  // about the ways in from outside, and the internet listener's recovery.
  class Listener {
   public:
    virtual ~Listener() = default;

    // The phone tried the way in from outside at a place, and how long it took.
    virtual void phoneCheckedOutside(OutsideProbe probe, const std::string& placeID,
                                     std::uint16_t ms) = 0;
    // The phone offers a punch test; `reply` carries the answer back to that phone's session.
    virtual void phoneOfferedPunch(const PunchOffer& offer, const Bytes& deviceKey,
                                   std::function<void(PunchAnswer)> reply) = 0;
    virtual void phoneReportedPunch(const PunchReport& report) = 0;
    // A phone logged in with its own key on the local network, from `address`.
    virtual void phoneOnLocalNetwork(const std::string& address) = 0;
    // The phone answered the place offer (`from`: its address).
    virtual void phoneAnsweredPlace(const ClientMessage& message, const std::string& from) = 0;
    virtual void phoneForgotPlace(const std::string& placeID) = 0;
    // The internet listener is ready again after failed binds.
    virtual void remoteListenerRecovered() = 0;
  };

  virtual ~RemoteAccessServer() = default;

  // Set once, on the main queue, before the server starts. The server holds it weakly: remote
  // access holds the server, and a listener that is gone hears nothing more.
  virtual void setRemoteAccessListener(std::weak_ptr<Listener> listener) = 0;

  virtual void startRemoteListener(bool newPort,
                                   std::function<void(std::optional<std::uint16_t>)> done) = 0;
  virtual void stopRemoteListener(bool forget, bool endQRDoor) = 0;
  virtual void setPunchOpen(bool open) = 0;
  virtual void setOutsideStatus(OutsideStatus status) = 0;
  virtual void setPlaces(PlaceList list, std::string interface) = 0;
  virtual std::uint16_t reservedWanPort() = 0;
  virtual const std::string& hostID() const = 0;
};

}  // namespace orva
