#include "remote/helper_rooms.h"

#include <algorithm>

namespace orva {
namespace {

// Two failures in a row are still a hiccup; the third says the helper is out of reach.
constexpr int kFailuresBeforeUnavailable = 2;

bool isReady(const HelperRoom& room) {
  return std::holds_alternative<HelperRoom::Ready>(room.value);
}

bool outOfReach(const HelperRoom& room) {
  const auto* failing = std::get_if<HelperRoom::Failing>(&room.value);
  return failing && (failing->refused || failing->failures > kFailuresBeforeUnavailable);
}

}  // namespace

HelperRooms summarize(const std::vector<HelperRoom>& rooms) {
  if (rooms.empty()) return HelperRooms::off;
  if (std::ranges::any_of(rooms, isReady)) return HelperRooms::ready;
  if (std::ranges::any_of(rooms, outOfReach)) return HelperRooms::unavailable;
  return HelperRooms::connecting;
}

}  // namespace orva
