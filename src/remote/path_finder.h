#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "remote/helper_rooms.h"
#include "remote/remote_access_server.h"
#include "values/punch_values.h"

namespace orva {

// Lets paired phones find this computer through rendezvous rooms when no router port can be opened,
// and serves the room of an open QR ticket. Confined to the main queue.
//
// The rendezvous service is not part of this build yet, so no room ever opens: the finder keeps the
// server's punch door closed and reports that no QR room is ready.
class PathFinder {
 public:
  // The QR ticket whose room the finder serves while pairing by QR code is open.
  struct Ticket {
    Bytes ticket;
    std::uint64_t generation = 0;
    Date until;
    friend bool operator==(const Ticket&, const Ticket&) = default;
  };

  // Why a place the user allowed is served by path finding instead of a router port.
  enum class Why {
    noUPnP,      // the router offers no port mapping
    refused,     // the router refused the mapping (its error code travels beside it)
    twoRouters,  // a second router in front maps no port
    tooDeep,     // more routers in a row than can be mapped
    carrierNAT,  // the internet side is a provider-shared address
  };

  struct State {
    HelperRooms rooms = HelperRooms::off;
    std::optional<PunchCheck> lastDoor;  // how the most recent door ended
    // The generation of the QR ticket whose rendezvous room is ready, if any.
    std::optional<std::uint64_t> qrRoomReady;
    friend bool operator==(const State&, const State&) = default;
  };

  explicit PathFinder(std::shared_ptr<RemoteAccessServer> server);

  std::function<void(const State&)> onChange;

  // Starts or ends the room of that QR ticket; none ends it.
  void setTicket(std::optional<Ticket> ticket);
  // Whether rooms may be served for the paired phones; the punch door follows.
  void update(bool featureOn, bool allowed);

  const State& state() const { return state_; }

 private:
  std::shared_ptr<RemoteAccessServer> server_;
  State state_;
  std::optional<bool> punchOpen_;
};

}  // namespace orva
