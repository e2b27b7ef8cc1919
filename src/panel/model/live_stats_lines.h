#pragma once

#include <string>
#include <vector>

#include "core/host_published.h"
#include "panel/model/mac_menu_state.h"
#include "platform/text/texts.h"

namespace orva {

// The running stream's numbers as the details section shows them. The numbers are written as C
// writes them, with a point whatever the user's locale: they are read beside units, not prose.
struct LiveStatsCell {
  std::string title;
  std::string value;
  bool monospaced = true;
  friend bool operator==(const LiveStatsCell&, const LiveStatsCell&) = default;
};

// "30 fps"
std::string framesPerSecondText(double fps);
// Sent and aimed-at megabits per second: "12.3/40 Mbps".
std::string bitRateText(double mbps, double targetMbps);
// Round trip and encoding time: "18 · 4.2 ms".
std::string roundTripText(double latencyMs, double encodeMs);

// Six cells, three to a row: resolution, frames, bit rate, round trip and encoding, skipped
// frames, and where the sound goes (the one in the system font).
std::vector<LiveStatsCell> liveStatsCells(const HostLiveStats& stats, MacMenuState::Sound sound,
                                          const Texts& texts);

}  // namespace orva
