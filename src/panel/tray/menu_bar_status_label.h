#pragma once

#include <QRect>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "panel/icons/menu_bar_icon_images.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_bar_icon_style.h"
#include "platform/dispatch/queue.h"

namespace orva {

// The tray icon: shows the image of the host's state in the chosen style, with the state in words
// as its tooltip, and reports left clicks. Used on the main queue.
//
// A desktop may have no tray yet when the program starts (a tray that starts later, or none at
// all). Qt puts the icon into a tray as soon as one appears; the label looks again every two
// seconds meanwhile, because the panel's window closes differently once there is an icon to
// bring it back.
class MenuBarStatusLabel {
 public:
  using TrayCheck = std::function<bool()>;

  static constexpr Duration kTrayLookInterval = std::chrono::seconds(2);

  // `images` must outlive the label. `trayAvailable` says whether the desktop has a tray now.
  MenuBarStatusLabel(const MenuBarIconImages& images, QueueRef mainQueue,
                     TrayCheck trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable);
  // Nothing is reported once it has returned.
  ~MenuBarStatusLabel();
  MenuBarStatusLabel(const MenuBarStatusLabel&) = delete;
  MenuBarStatusLabel& operator=(const MenuBarStatusLabel&) = delete;

  // The icon appears with the first call, tray or not. Snapshots come each second while a phone
  // streams: the tray is handed a new image only when the kind or the style changed.
  void show(MenuBarIcon::Kind kind, MenuBarIconStyle style);
  // The desktop's scheme changed. A tray keeps the pixmaps it was given, so the image is handed
  // over again, to be drawn in the new ink.
  void schemeChanged();

  // Where the icon sits on the screen; empty while it is in no tray, and with tray hosts that do
  // not tell.
  QRect geometry() const { return trayIcon_.geometry(); }
  bool trayAvailable() const { return trayAvailable_; }

  // Qt's own tray icon.
  QSystemTrayIcon& trayIcon() { return trayIcon_; }

  // A left click on the icon.
  std::function<void()> onClick;
  // Once, when a tray appears after the label was made without one.
  std::function<void()> onTrayAppeared;

 private:
  void lookForTrayLater();
  void lookForTray();

  const MenuBarIconImages& images_;
  QueueRef mainQueue_;
  TrayCheck trayCheck_;
  QSystemTrayIcon trayIcon_;
  std::optional<std::pair<MenuBarIcon::Kind, MenuBarIconStyle>> shown_;
  bool trayAvailable_;
  WorkItemRef nextLook_;
};

}  // namespace orva
