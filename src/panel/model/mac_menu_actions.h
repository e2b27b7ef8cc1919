#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/permission.h"
#include "panel/model/menu_bar_icon_style.h"

namespace orva {

// Every button, switch and menu entry of the panel calls one of these; only the binding that
// builds the table knows what stands behind them. None returns anything: what they change comes
// back in the next snapshot.
struct MacMenuActions {
  // What the actions need of the desktop beside the host's services.
  struct Desktop {
    // Asked again at each request; a permission still missing opens where it is granted.
    std::function<bool()> screenCaptureAllowed;
    std::function<bool()> accessibilityTrusted;
    std::function<void(Permission missing)> openPrivacyPane;
    // Where the programs started at login are listed.
    std::function<void()> openLoginItems;
    // Ends the application in order: the speakers back, the controller let go.
    std::function<void()> quit;
    std::function<void(const std::string& url)> openURL;
    std::string downloadPage;  // as a browser opens it
    std::function<void(std::function<void()> done)> copyLog;
    // The local firewall's settings; none where no settings program of one is installed.
    std::function<void()> openFirewallSettings;
  };

  // The table of the running host (defined in mac_menu_live.h): the host controller `c` with its
  // server and remote access, the updater, the desktop, and what stores a chosen icon style.
  template <class Host, class Updater>
  static MacMenuActions live(const std::shared_ptr<Host>& c,
                             const std::shared_ptr<Updater>& updater, Desktop desktop,
                             std::function<void(MenuBarIconStyle)> setIconStyle);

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
