#pragma once

// The binding of the panel's actions to the running host: the table that calls the host controller,
// its server and remote access, and the updater. A template over the services, so that tests bind
// the same code to stand-ins that record each call; the application instantiates it with
// HostController and AppUpdater. The snapshot needs no binding: it is made from what they
// publish (MacMenuState::from).

#include <memory>
#include <string>
#include <utility>

#include "panel/model/mac_menu_actions.h"
#include "panel/model/menu_bar_icon_style.h"
#include "protocol/qba_security.h"

namespace orva {

// The services are held weakly: quitting lets the controller go while the panel still exists, and
// a click after that does nothing.
template <class Host, class Updater>
MacMenuActions MacMenuActions::live(const std::shared_ptr<Host>& c,
                                    const std::shared_ptr<Updater>& updater, Desktop desktop,
                                    std::function<void(MenuBarIconStyle)> setIconStyle) {
  const std::weak_ptr<Host> host = c;
  const std::weak_ptr<Updater> weakUpdater = updater;
  // Binds an operation to the service `reach` finds from the living controller.
  auto on = [host](auto reach) {
    return [host, reach](auto operation) {
      return [host, reach, operation](auto&&... arguments) {
        if (auto alive = host.lock()) operation(reach(*alive), arguments...);
      };
    };
  };
  auto onHost = on([](Host& controller) -> Host& { return controller; });
  auto onServer = on([](Host & controller) -> auto& { return *controller.server(); });
  auto onRemote = on([](Host & controller) -> auto& { return *controller.remote(); });
  // Asking again is how a permission granted meanwhile is noticed; only a missing one needs the
  // place where it is granted.
  auto request = [desktop](std::function<bool()> granted, Permission permission) {
    return [desktop, granted = std::move(granted), permission] {
      if (!granted()) desktop.openPrivacyPane(permission);
    };
  };

  MacMenuActions actions;
  actions.requestScreenRecording = request(desktop.screenCaptureAllowed, Permission::screenCapture);
  actions.requestAccessibility = request(desktop.accessibilityTrusted, Permission::accessibility);
  actions.openPairing = onServer([](auto& server) { server.openPairing(); });
  actions.closePairing = onServer([](auto& server) { server.closePairing(); });
  actions.removeDevice =
      onServer([](auto& server, const std::string& deviceID) { server.removeDevice(deviceID); });
  actions.removeAllDevices = onServer([](auto& server) { server.removeAllDevices(); });
  actions.copyPassword = onHost([](auto& controller) { controller.copyPassword(); });
  actions.regeneratePassword =
      onHost([](auto& controller) { controller.setPassword(QBASecurity::generatePassword()); });
  actions.setPassword =
      onHost([](auto& controller, const std::string& typed) { controller.setPassword(typed); });
  actions.disconnectClient = onServer([](auto& server) { server.disconnectCurrent(); });
  actions.restoreScreen = onHost([](auto& controller) { controller.restoreScreen(); });
  actions.setLaunchAtLogin =
      onHost([](auto& controller, bool on) { controller.setLaunchAtLogin(on); });
  actions.openLoginItems = desktop.openLoginItems;
  actions.quit = desktop.quit;
  actions.setRemoteEnabled = onRemote([](auto& remote, bool on) { remote.setEnabled(on); });
  actions.allowThisRouter = onRemote([](auto& remote) { remote.allowThisRouter(); });
  // What refuses the router search on this desktop is the local firewall.
  actions.openLocalNetworkSettings = desktop.openFirewallSettings;
  actions.openDownloadPage = [desktop] { desktop.openURL(desktop.downloadPage); };
  actions.copyLog = desktop.copyLog;
  actions.setMenuBarIconStyle = std::move(setIconStyle);
  actions.updateNow = [weakUpdater] {
    if (auto alive = weakUpdater.lock()) alive->installNow();
  };
  actions.renewQR = onServer([](auto& server) { server.renewQR(); });
  return actions;
}

}  // namespace orva
