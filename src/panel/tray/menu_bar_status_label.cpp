#include "panel/tray/menu_bar_status_label.h"

#include <QString>

namespace orva {

MenuBarStatusLabel::MenuBarStatusLabel(const MenuBarIconImages& images, QueueRef mainQueue,
                                       TrayCheck trayAvailable)
    : images_(images),
      mainQueue_(std::move(mainQueue)),
      trayCheck_(std::move(trayAvailable)),
      trayAvailable_(trayCheck_()) {
  QObject::connect(&trayIcon_, &QSystemTrayIcon::activated, &trayIcon_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     // A right click would open a context menu, which the icon has none of; a
                     // double click has already toggled the panel with its first press.
                     if (reason == QSystemTrayIcon::Trigger && onClick) onClick();
                   });
  if (!trayAvailable_) lookForTrayLater();
}

MenuBarStatusLabel::~MenuBarStatusLabel() {
  if (nextLook_) nextLook_->cancel();
}

void MenuBarStatusLabel::show(MenuBarIcon::Kind kind, MenuBarIconStyle style) {
  if (shown_ == std::pair(kind, style)) return;
  shown_ = std::pair(kind, style);
  const auto& image = images_.image(kind, style);
  trayIcon_.setIcon(image.icon);
  trayIcon_.setToolTip(QString::fromStdString(image.description));
  // Shown with the first image: Qt refuses an icon without one.
  if (!trayIcon_.isVisible()) trayIcon_.show();
}

void MenuBarStatusLabel::schemeChanged() {
  if (!shown_) return;
  trayIcon_.setIcon(images_.image(shown_->first, shown_->second).icon);
}

void MenuBarStatusLabel::lookForTrayLater() {
  nextLook_ = mainQueue_->asyncAfter(kTrayLookInterval, [this] { lookForTray(); });
}

void MenuBarStatusLabel::lookForTray() {
  nextLook_.reset();
  if (!trayCheck_()) {
    lookForTrayLater();
    return;
  }
  trayAvailable_ = true;
  if (onTrayAppeared) onTrayAppeared();
}

}  // namespace orva
