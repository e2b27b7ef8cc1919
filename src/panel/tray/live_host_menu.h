#pragma once

#include <QPointer>
#include <memory>

#include "panel/icons/icon_artwork.h"
#include "panel/icons/menu_bar_icon_images.h"
#include "panel/kit/panel_look.h"
#include "panel/model/address_kinds.h"
#include "panel/model/mac_menu_actions.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_texts.h"
#include "panel/tray/host_menu_view.h"
#include "panel/tray/menu_bar_status_label.h"
#include "platform/appearance/color_scheme.h"
#include "platform/dispatch/queue.h"
#include "platform/settings/settings.h"

namespace orva {

class AppUpdater;
class HostController;
class MacMenuContent;

// The tray icon and the panel, bound to the running host. Every published change of the host
// controller (remote access and the updater, which it passes on, included) asks for a new
// snapshot; the changes of one main-queue turn make one snapshot, which the panel and the tray
// icon both draw. Opening and closing the panel is what tells the controller the panel is in view.
// On the main queue.
class LiveHostMenu {
 public:
  struct Parts {
    std::shared_ptr<HostController> controller;
    std::shared_ptr<AppUpdater> updater;
    std::shared_ptr<Settings> settings;
    QueueRef mainQueue;
    // The table the panel's texts are looked up in; it outlives this.
    const Texts* texts = &Texts::shared();
    ArtworkLoader iconArtwork;
    MacMenuActions::Desktop desktop;
    // Where the kinds of the computer's addresses are read; the caller's to pick, and required.
    AddressKinds::Machine machine;
    // Whether the desktop has a tray to show the icon in.
    MenuBarStatusLabel::TrayCheck trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
  };

  // Stops the program, naming the part, when the machine's address reading is missing.
  explicit LiveHostMenu(Parts parts);
  ~LiveHostMenu();
  LiveHostMenu(const LiveHostMenu&) = delete;
  LiveHostMenu& operator=(const LiveHostMenu&) = delete;

  // The desktop's light or dark look: the panel repaints and the tray gets its icon again.
  void schemeChanged(ColorScheme scheme);

  const MacMenuState& state() const { return state_; }
  // How many snapshots were taken: one per main-queue turn with changes.
  int snapshots() const { return snapshots_; }
  MenuBarStatusLabel& label() { return *label_; }
  HostMenuView& view() { return *view_; }
  MacMenuContent& content() { return *content_; }

 private:
  static Parts checked(Parts parts);
  void follow();
  void snapshotSoon();
  void takeSnapshot();
  void chooseIconStyle(MenuBarIconStyle style);

  Parts parts_;
  MenuTexts texts_;
  PanelLook look_;
  AddressKinds addressKinds_;
  MenuBarIconImages images_;
  std::unique_ptr<MenuBarStatusLabel> label_;
  std::unique_ptr<HostMenuView> view_;
  MacMenuContent* content_;  // the view's
  MacMenuState state_;
  int snapshots_ = 0;
  bool snapshotPending_ = false;
  // Work queued for a later turn holds this weakly, and does nothing once the menu is gone.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace orva
