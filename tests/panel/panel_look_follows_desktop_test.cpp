#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QRasterWindow>
#include <chrono>
#include <memory>
#include <optional>

#include "mock_desktop_buses.h"
#include "panel/kit/panel_look.h"
#include "platform/appearance/desktop_color_scheme.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/qt_main_queue.h"
#include "platform/dispatch/serial_queue.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::MockDesktopBuses;

constexpr std::uint32_t kPreferLight = 2;
constexpr std::uint32_t kPreferDark = 1;

// A shown window that paints its background from the panel's look, as every panel view does,
// and remembers the colour it painted last.
class SheetWindow final : public QRasterWindow {
 public:
  explicit SheetWindow(const PanelLook& look) : look_(look) { resize(40, 30); }

  std::optional<QColor> painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor background = look_.palette().bg.color();
    painter.fillRect(QRect(QPoint(0, 0), size()), background);
    painted_ = background;
  }

 private:
  const PanelLook& look_;
  std::optional<QColor> painted_;
};

// Runs the Qt event loop until the window has painted `colour`, for at most ten seconds: the
// portal's answer and its signal come over a real bus.
bool paintsWithin(SheetWindow& window, const QColor& colour) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (window.painted() == colour) return true;
  }
  return false;
}

// The panel follows the desktop: the first answer of the portal picks the palette, and a switch
// the user makes while the panel is shown repaints it in the other one, without a restart.
TEST(PanelLookFollowsDesktop, AShownPanelRepaintsWhenTheUserSwitchesToDark) {
  MockDesktopBuses::Portal portal;
  portal.colorScheme = kPreferLight;
  MockDesktopBuses buses({.logind = false, .screenSaver = false}, portal);
  auto watcher = std::make_shared<BusWatcher>(SerialQueue::make("test.bus"), BusWatcher::Options{});
  auto mainQueue = QtMainQueue::make("test.main");

  PanelLook look;
  SheetWindow window(look);
  window.show();
  ASSERT_TRUE(paintsWithin(window, MacMenuPalette::dark().bg.color()))
      << "without an answer yet, the panel paints dark";

  DesktopColorScheme scheme(watcher, mainQueue);
  scheme.setChangeHandler([&](ColorScheme chosen) {
    look.choose(chosen);
    window.update();
  });
  scheme.start();
  ASSERT_TRUE(paintsWithin(window, MacMenuPalette::light().bg.color()));

  buses.changePortalSetting(DesktopColorScheme::kAppearanceNamespace,
                            DesktopColorScheme::kColorSchemeKey, kPreferDark);
  EXPECT_TRUE(paintsWithin(window, MacMenuPalette::dark().bg.color()));
}

}  // namespace
}  // namespace orva
