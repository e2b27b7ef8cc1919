#pragma once

#include <string>
#include <variant>

#include "platform/x11/x11_error.h"

namespace orva::x11 {

// What the X server's power saving (DPMS) says of the monitor. The server keeps listing a
// display that power saving has switched off, so this is the only way to see that it is dark.
struct DpmsState {
  // DPMS's power levels, in the protocol's order.
  enum class Level { on, standby, suspend, off };

  bool capable = false;  // the server has DPMS and a monitor that takes its levels
  bool enabled = false;  // power saving is switched on at the server
  Level level = Level::on;

  // Power saving has put the monitor in standby, suspend or off. A level the server reports
  // while power saving is disabled or unsupported says nothing about the monitor.
  bool monitorOff() const;

  // Asks the server. A server without the DPMS extension gives a state that is not capable.
  // An empty name means the DISPLAY of the environment.
  static std::variant<DpmsState, X11Error> read(const std::string& displayName = {});

  // For the wait for a ready display: the monitor is off now. A server that cannot be reached
  // says nothing about its monitor, so that, too, is false.
  static bool monitorOffNow(const std::string& displayName = {});
};

}  // namespace orva::x11
