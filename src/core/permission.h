#pragma once

namespace orva {

// What the desktop must let the host do, each granted (on X11: offered by the X server) apart.
enum class Permission {
  screenCapture,  // read the screen
  accessibility,  // post input
};

}  // namespace orva
