#pragma once

// The binding of the panel to the running host: the snapshot read from the host controller (with
// its remote access and server) and the action table that calls them. Templates over the
// services, so that tests bind the same code to stand-ins that record each call; the application
// instantiates them with HostController and AppUpdater.

#include <memory>
#include <string>
#include <utility>

#include "menu/address_kinds.h"
#include "menu/mac_menu_actions.h"
#include "menu/mac_menu_state.h"
#include "protocol/qba_security.h"

namespace orva {

template <class Host>
MacMenuState MacMenuState::live(const Host& c, AppVersion appVersion, MenuBarIconStyle iconStyle,
                                AddressKinds& addressKinds) {
  const auto& remote = *c.remote();
  MacMenuState state;
  state.password = c.password();
  state.hasScreenRecording = c.hasScreenRecording();
  state.hasAccessibility = c.hasAccessibility();
  state.connectedClient = c.connectedClient();
  state.connectedDeviceID = c.connectedDeviceID();
  state.connectedFromOutside = c.connectedFromOutside();
  state.stats = c.stats();
  state.sound = soundFrom(c.sound());
  state.status = c.status();
  state.port = c.port();
  state.addresses = addressKinds.label(c.addresses());
  state.bonjourName = c.bonjourName();
  state.pairing = c.pairing();
  state.launchAtLogin = c.launchAtLogin();
  state.remoteStatus = remote.status();
  state.remoteEnabled = remote.isEnabled();
  state.remoteCanEnable = remote.canEnable();
  state.remoteOnBattery = remote.onBattery();
  state.remotePhoneCheck = remote.phoneCheck();
  state.remotePunchCheck = remote.punchCheck();
  state.remoteHelper = remote.helper();
  state.macName = c.server()->hostName();
  state.macSpeakerMuted = c.macSpeakerMutedForStreaming();
  state.screenFitted = c.screenFitted();
  state.appVersion = std::move(appVersion);
  state.menuBarIconStyle = iconStyle;
  state.passwordTemporary = c.passwordTemporary();
  state.loginItemProblem = c.loginItemProblem();
  state.localNetworkBlocked = c.localNetworkBlocked();
  if (const auto& qr = c.qr()) state.qr = QR::from(*qr);
  state.qrExpired = c.qrExpired();
  if (const auto& paired = c.justPaired()) state.justPaired = JustPaired::from(*paired);
  return state;
}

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
