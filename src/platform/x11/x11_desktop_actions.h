#pragma once

#include <memory>
#include <string>

#include "platform/x11/desktop_actions.h"

namespace orva::x11 {

// The desktop actions through the window manager's EWMH calls (show desktop, workspaces) and the
// XKB keyboard groups (input sources), on a connection of its own opened on first use.
class X11DesktopActions final : public DesktopActions {
 public:
  // An empty name means the DISPLAY of the environment.
  explicit X11DesktopActions(std::string displayName = {});
  ~X11DesktopActions() override;
  X11DesktopActions(const X11DesktopActions&) = delete;
  X11DesktopActions& operator=(const X11DesktopActions&) = delete;

  bool toggleShowDesktop() override;
  bool switchWorkspace(int step) override;
  std::optional<std::string> selectNextInputSource() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orva::x11
