#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/screen_rect.h"

namespace orva::x11 {

// The monitors of the X screen at one moment (RandR 1.5 monitors: the active ones).
struct MonitorList {
  struct Monitor {
    std::uint32_t id = 0;  // DisplayId of the name; never 0, unique in the list
    // RandR's name for it: its connector's ("DP-1", "HDMI-A-0") for a monitor that is one
    // output, the name a client chose for a monitor it set up.
    std::string name;
    std::vector<std::string> outputNames;  // the outputs it shows on; none for some client-made
    std::optional<std::string> edidName;   // the name the monitor itself reports, when it does
    ScreenRect bounds;                     // in root-window pixels
    bool primary = false;                  // RandR's primary monitor

    friend bool operator==(const Monitor&, const Monitor&) = default;
  };

  std::vector<Monitor> monitors;  // in name order
  // The main display, as the rest of the program means it: the primary monitor; without one
  // (RandR does not insist on one), the monitor at the screen's origin, else the first. 0 when
  // there is no monitor.
  std::uint32_t mainID = 0;

  static std::uint32_t mainOf(const std::vector<Monitor>& monitors);
  const Monitor* find(std::uint32_t id) const;

  friend bool operator==(const MonitorList&, const MonitorList&) = default;
};

}  // namespace orva::x11
