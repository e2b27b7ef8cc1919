#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "panel/kit/panel_look.h"
#include "platform/dispatch/queue.h"

class QScreen;

namespace orva {

class MacScrollBox;

// The window that holds the panel, sized to it as it grows and shrinks, but never taller than the
// screen's free area: there the panel scrolls inside the window, so that its end stays reachable.
//
// With a tray it is a popup under the icon: a click on the icon opens it, a click anywhere else,
// the icon included, closes it. Without a tray it is an ordinary window, shown at start; closing
// it only minimises it, since nothing else could bring it back. Once a tray has appeared, closing
// hides it and the next click on the icon opens it as the popup.
class HostMenuView final : public QWidget {
 public:
  enum class Mode { tray, window };

  // A press on the icon that closes the popup may come back as a click on the icon (Qt hands a
  // press outside a popup on to whatever lies under it). Within this time a click is taken for
  // that press; a later one is the user's next click.
  static constexpr Duration kIconPressEcho = std::chrono::milliseconds(400);
  // Where the icon is taken to be when its tray tells no geometry: this much round the pointer.
  static constexpr int kPointerIconSize = 24;

  // Takes `content` (the panel, which fixes its own size). `mode` says whether the desktop has a
  // tray now. `look` (which must outlive the view) colours the scroll bar and fades; the main
  // queue's clock tells the time of presses and clicks.
  HostMenuView(std::unique_ptr<QWidget> content, Mode mode, const PanelLook& look,
               QueueRef mainQueue);

  // Shows the window in window mode; in tray mode the panel waits for the icon.
  void start();
  // The icon was clicked: opens the popup under it, or closes what is on screen. `iconGeometry`
  // is empty when the tray does not tell; the pointer stands in for it then.
  void toggleAt(QRect iconGeometry);
  // A tray exists from now on.
  void trayAppeared();

  Mode mode() const { return mode_; }
  // Shown and not minimised.
  bool panelOnScreen() const { return isVisible() && !isMinimized(); }

  // Told each change of panelOnScreen(), never the same value twice in a row.
  std::function<void(bool visible)> onVisibleChanged;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void openAt(QRect iconGeometry);
  void becomePopup();
  void place();
  void fitWindowToScreen();
  void followScreen();
  bool isEchoOfClosingPress();
  QRect iconArea() const;
  void reportVisibility();

  std::shared_ptr<Clock> clock_;
  QWidget* content_;
  MacScrollBox* scroll_;
  Mode mode_;
  bool trayExists_;
  // The last opening's icon, pointer and screen area, kept to place the popup again as the panel
  // changes height.
  QRect icon_;
  QPoint pointer_;
  QRect available_;
  // The screen whose free area bounds the window, followed as it changes.
  QScreen* followed_ = nullptr;
  QMetaObject::Connection screenFollow_;
  std::optional<Uptime> closedByIconPressAt_;
  bool reportedOnScreen_ = false;
};

}  // namespace orva
