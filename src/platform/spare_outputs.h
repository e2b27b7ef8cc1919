#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orva {

// Which of the machine's video outputs can carry a new virtual display, and whether the machine
// can carry one at all.
//
// An output is spare when nothing shows on it, it sits in no monitor, no monitor is behind it and
// a CRTC is free to drive it. Drivers without real connectors (the dummy driver) report an output
// connected once it has shown a mode, so an output that carried one of our virtual displays
// before counts as spare again although it says connected, as long as it reports no monitor's
// EDID: a real monitor plugged into it since has one, and is never taken.
//
// Being able to make virtual displays is a capability of the machine, not of this moment: an
// output that carries one of ours now counts, so our own fit never makes fitting impossible.
class SpareOutputs {
 public:
  struct Output {
    std::uint32_t id = 0;
    bool showsMode = false;  // a CRTC drives it
    bool inMonitor = false;  // some client put it in a monitor of its own
    bool connected = false;
    bool hasEdid = false;
    bool carriesOurs = false;                // one of our virtual displays is on it now
    std::optional<std::uint32_t> lastUse{};  // when it last carried one of ours; larger is later
    bool crtcFree = false;                   // a CRTC that drives nothing could drive it
    friend bool operator==(const Output&, const Output&) = default;
  };

  static bool isSpare(const Output& output);
  // The output for a new virtual display: the one ours used last, else the first spare one.
  static std::optional<std::uint32_t> pick(const std::vector<Output>& outputs);
  static bool available(const std::vector<Output>& outputs);
};

}  // namespace orva
