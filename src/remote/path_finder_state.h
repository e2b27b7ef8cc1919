#pragma once

#include <cstdint>
#include <optional>

#include "remote/helper_rooms.h"
#include "values/punch_values.h"

namespace orva {

// Why a place the user allowed is served by path finding instead of a router port. Apart from
// the path finder, so that what the panel shows of it does not bring the finder's links along.
enum class PathFinderWhy {
  noUPnP,      // the router offers no port mapping
  refused,     // the router refused the mapping (its error code travels beside it)
  twoRouters,  // a second router in front maps no port
  tooDeep,     // more routers in a row than can be mapped
  carrierNAT,  // the internet side is a provider-shared address
};

// What the path finder publishes: its rooms taken together and its most recent door.
struct PathFinderState {
  HelperRooms rooms = HelperRooms::off;
  std::optional<PunchCheck> lastDoor;  // how the most recent door ended
  // The generation of the QR ticket whose rendezvous room is ready, if any.
  std::optional<std::uint64_t> qrRoomReady;
  friend bool operator==(const PathFinderState&, const PathFinderState&) = default;
};

}  // namespace orva
