#pragma once

#include <functional>
#include <string>

#include "menu/menu_bar_icon_style.h"

namespace orva {

// Every button, switch and menu entry of the panel calls one of these; only the binding that
// builds the table knows what stands behind them. None returns anything: what they change comes
// back in the next snapshot.
struct MacMenuActions {
  std::function<void()> requestScreenRecording;
  std::function<void()> requestAccessibility;
  std::function<void()> openPairing;
  std::function<void()> closePairing;
  std::function<void(const std::string& deviceID)> removeDevice;
  std::function<void()> removeAllDevices;
  std::function<void()> copyPassword;
  std::function<void()> regeneratePassword;
  std::function<void(const std::string& password)> setPassword;
  std::function<void()> disconnectClient;
  std::function<void()> restoreScreen;
  std::function<void(bool on)> setLaunchAtLogin;
  std::function<void()> openLoginItems;
  std::function<void()> quit;
  std::function<void(bool on)> setRemoteEnabled;
  std::function<void()> allowThisRouter;
  std::function<void()> openLocalNetworkSettings;
  std::function<void()> openDownloadPage;
  // Takes a while; `done` runs on the main queue once the log is on the clipboard.
  std::function<void(std::function<void()> done)> copyLog;
  std::function<void(MenuBarIconStyle style)> setMenuBarIconStyle;
  std::function<void()> updateNow;
  std::function<void()> renewQR;
};

}  // namespace orva
