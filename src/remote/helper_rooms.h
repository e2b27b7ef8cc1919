#pragma once

#include <vector>

#include "remote/helper_room.h"

namespace orva {

// How the path finder's rooms for the paired phones stand, taken together, as the panel shows
// them: none open, still connecting, at least one ready, or out of reach for now.
enum class HelperRooms { off, connecting, ready, unavailable };

// The rooms of the links that are not stopped, taken together. One ready room is enough for a
// phone to come in; a room turns the whole out of reach only once the server refused it or it
// failed more often than a short network hiccup explains.
HelperRooms summarize(const std::vector<HelperRoom>& rooms);

}  // namespace orva
