#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display_services.h"
#include "platform/x11/randr_state.h"

namespace orva::x11 {

// The displays the rest of the program knows, as they stand on RandR's monitors and outputs.
// Each active monitor is a display (ids are DisplayId::ofName of its name). Outputs that show
// another display's picture are displays of their own, named by the output, that mirror it:
// outputs sharing a CRTC or automatic monitors at one origin form a mirror set mastered by the
// primary output, else by the lowest id; and an output that joins one of our virtual displays'
// monitor mirrors that virtual display.
struct RandrDisplayList {
  struct Entry {
    DisplayServices::Display display;
    std::string name;
    bool isMonitor = true;               // false for an output shown through another's monitor
    std::vector<std::uint32_t> outputs;  // the outputs that show it
    std::vector<std::uint32_t> crtcs;    // the CRTCs that move when it moves
    std::uint32_t ownOutput = 0;         // where its mode is read and set; 0 for none
    bool ours = false;                   // one of this program's virtual displays
    bool automatic = false;              // shown through a monitor the server made
  };

  std::vector<Entry> entries;  // in name order
  std::uint32_t mainID = 0;

  static RandrDisplayList of(const RandrState& state);
  static DisplayServices::Mode modeOf(const RandrState::Mode& mode);
  // 8-4-4-4-12 text derived from what tells the display apart.
  static std::string uuidOf(const std::string& identity);

  DisplayServices::Layout layout() const;
  const Entry* find(std::uint32_t id) const;
  const Entry* named(const std::string& name) const;
};

}  // namespace orva::x11
