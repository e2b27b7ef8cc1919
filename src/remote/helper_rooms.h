#pragma once

namespace orva {

// How the path finder's rooms for the paired phones stand, taken together, as the panel shows
// them: none open, still connecting, at least one ready, or out of reach for now.
enum class HelperRooms { off, connecting, ready, unavailable };

}  // namespace orva
