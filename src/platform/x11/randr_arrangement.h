#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "platform/x11/randr_display_list.h"
#include "platform/x11/randr_layout.h"
#include "platform/x11/randr_state.h"

namespace orva::x11 {

// The steps of one display configuration transaction, by display id.
struct RandrSteps {
  std::map<std::uint32_t, std::uint32_t> modes{};    // display -> mode
  std::map<std::uint32_t, std::uint32_t> mirrors{};  // display -> the virtual display it shows
  std::map<std::uint32_t, std::pair<std::int32_t, std::int32_t>> origins{};

  bool empty() const { return modes.empty() && mirrors.empty() && origins.empty(); }
};

// Turns the steps into the layout that takes them all at once. A display mirrors one of our
// virtual displays by moving its CRTC to the virtual display's origin and joining that display's
// monitor, which then holds one picture of the virtual display's shape; the monitor becomes
// primary when the display was the main one. The desktop cannot reach left of or above the
// screen's origin: an arrangement that does is moved right and down as a whole, as xrandr does.
// Our monitors are set again wherever their CRTC now is, since RandR does not move them along.
// The answer is the reason when the steps cannot be taken.
std::variant<RandrLayout, std::string> arrange(const RandrState& state,
                                               const RandrDisplayList& displays,
                                               const RandrSteps& steps);

}  // namespace orva::x11
