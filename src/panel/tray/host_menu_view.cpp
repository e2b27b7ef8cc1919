#include "panel/tray/host_menu_view.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

#include "panel/controls/mac_scroll_box.h"
#include "panel/tray/panel_placement.h"

namespace orva {
namespace {

constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kWindowFlags = Qt::Window;

QRect availableAround(QPoint place) {
  const QScreen* screen = QGuiApplication::screenAt(place);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

HostMenuView::HostMenuView(std::unique_ptr<QWidget> content, Mode mode, const PanelLook& look,
                           QueueRef mainQueue)
    : QWidget(nullptr, mode == Mode::tray ? kPopupFlags : kWindowFlags),
      clock_(mainQueue->sharedClock()),
      content_(content.get()),
      // Unbounded until the screen it opens on bounds it.
      scroll_(
          new MacScrollBox(QWIDGETSIZE_MAX, look, mainQueue, this, MacScrollBox::Ground::panel)),
      mode_(mode),
      trayExists_(mode == Mode::tray) {
  // The product's name, as the panel's header writes it.
  setWindowTitle(QStringLiteral("ORVA for Mac"));
  // Closing the panel never ends the program: quitting is the panel's own button.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The panel fixes its own height on each snapshot; the box and the window follow.
  scroll_->setContent(content.release());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(scroll_);
}

void HostMenuView::start() {
  if (mode_ == Mode::window) show();
}

void HostMenuView::toggleAt(QRect iconGeometry) {
  // A click on the icon is proof enough of a tray, even before the label has seen it.
  trayExists_ = true;
  if (isEchoOfClosingPress()) return;
  if (panelOnScreen()) {
    hide();
    return;
  }
  openAt(iconGeometry);
}

void HostMenuView::trayAppeared() { trayExists_ = true; }

void HostMenuView::openAt(QRect iconGeometry) {
  becomePopup();
  icon_ = iconGeometry;
  pointer_ = QCursor::pos();
  available_ = availableAround(icon_.isEmpty() ? pointer_ : icon_.center());
  place();
  // The window takes the size the box now has before it is shown.
  layout()->activate();
  show();
}

void HostMenuView::becomePopup() {
  if (mode_ == Mode::tray) return;
  // A minimised window would come back minimised as a popup.
  hide();
  setWindowState(Qt::WindowNoState);
  setWindowFlags(kPopupFlags);
  mode_ = Mode::tray;
}

void HostMenuView::place() {
  scroll_->setMaxHeight(PanelPlacement::heightLimit(available_));
  move(PanelPlacement::frame(icon_, content_->size(), available_, pointer_).topLeft());
}

// A window is placed by the window manager, in the free area of its screen less its own frame.
void HostMenuView::fitWindowToScreen() {
  if (mode_ != Mode::window) return;
  followScreen();
  if (followed_ == nullptr) return;
  const int frameHeight = frameGeometry().height() - height();
  scroll_->setMaxHeight(followed_->availableGeometry().height() - frameHeight);
}

void HostMenuView::followScreen() {
  QScreen* now = screen();
  if (now == followed_) return;
  disconnect(screenFollow_);
  followed_ = now;
  if (now != nullptr) {
    screenFollow_ =
        connect(now, &QScreen::availableGeometryChanged, this, [this] { fitWindowToScreen(); });
  }
}

bool HostMenuView::isEchoOfClosingPress() {
  const auto closedAt = std::exchange(closedByIconPressAt_, std::nullopt);
  return closedAt && clock_->uptime() - *closedAt < kIconPressEcho;
}

QRect HostMenuView::iconArea() const {
  if (!icon_.isEmpty()) return icon_;
  QRect area(0, 0, kPointerIconSize, kPointerIconSize);
  area.moveCenter(pointer_);
  return area;
}

void HostMenuView::reportVisibility() {
  const bool onScreen = panelOnScreen();
  if (onScreen == reportedOnScreen_) return;
  reportedOnScreen_ = onScreen;
  if (onVisibleChanged) onVisibleChanged(onScreen);
}

void HostMenuView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  fitWindowToScreen();
  reportVisibility();
}

void HostMenuView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  reportVisibility();
}

void HostMenuView::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The window manager's frame arrives after the window is shown, and a window dragged to
  // another screen is bounded by that one.
  fitWindowToScreen();
}

void HostMenuView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) reportVisibility();
}

void HostMenuView::closeEvent(QCloseEvent* event) {
  if (mode_ == Mode::window && !trayExists_) {
    event->ignore();
    showMinimized();
    return;
  }
  QWidget::closeEvent(event);
}

void HostMenuView::mousePressEvent(QMouseEvent* event) {
  // A popup is handed every press while it is open, those outside it too, and closes on them.
  const bool outside = !rect().contains(event->position().toPoint());
  if (mode_ == Mode::tray && outside && iconArea().contains(event->globalPosition().toPoint())) {
    closedByIconPressAt_ = clock_->uptime();
  }
  QWidget::mousePressEvent(event);
}

void HostMenuView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A popup above a tray at the bottom keeps its lower edge on the icon as the panel grows.
  if (mode_ == Mode::tray && isVisible()) place();
}

}  // namespace orva
