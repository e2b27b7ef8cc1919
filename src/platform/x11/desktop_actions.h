#pragma once

#include <optional>
#include <string>

namespace orva::x11 {

// The desktop's own actions that a phone may ask for, through the calls the window manager and
// the keyboard extension offer to every client.
class DesktopActions {
 public:
  virtual ~DesktopActions() = default;

  // Shows the desktop, or the windows again when the desktop is shown. False when the window
  // manager offers no such call.
  virtual bool toggleShowDesktop() = 0;

  // Moves to the workspace `step` places away; at the first or the last one nothing happens.
  // False when the window manager offers no workspaces to switch.
  virtual bool switchWorkspace(int step) = 0;

  // Switches to the next keyboard layout, after the last back to the first, and gives its name;
  // nothing when the layouts cannot be read or switched.
  virtual std::optional<std::string> selectNextInputSource() = 0;
};

}  // namespace orva::x11
