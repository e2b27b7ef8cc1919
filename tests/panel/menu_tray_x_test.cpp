#include <gmock/gmock.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "environment/tray_host.h"
#include "environment/xdotool.h"
#include "menu_texts_fixture.h"
#include "panel/icons/menu_bar_icon_images.h"
#include "panel/tray/host_menu_view.h"
#include "panel/tray/menu_bar_status_label.h"
#include "panel/tray/panel_placement.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "tray_x_application.h"
#include "turn_queue.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Mode = HostMenuView::Mode;
using MenuBarIcon::Kind;
using testing::ElementsAre;

const QColor kPanelColour(0x3c, 0x78, 0xd8);
const QSize kPanelSize(360, 400);
// The strip TrayHost's trayer takes: along the top of the 1280 × 720 screen, at the right.
const QRect kTrayStrip(1280 - 200, 0, 200, 24);

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

QImage grab(QRect area) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage();
}

std::string text(QRect rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
         std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// The tray icon and the panel's window on the program's Xvfb, with a tray when the test starts
// one. The label looks for a tray on a main queue in virtual time; the view times presses on the
// real clock, as the clicks are real.
class TrayOnX : public testing::Test {
 protected:
  // Qt hears of the tray going through the server's events: the next test starts without one.
  void TearDown() override {
    if (!tray_) return;
    tray_.reset();
    EXPECT_TRUE(waitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "Qt still reports the tray";
  }

  void startTray() {
    tray_ = std::make_unique<x11::test::TrayHost>(test::trayTestDisplay(), logs_.path() / "trayer");
    ASSERT_TRUE(tray_->ready()) << "trayer did not start";
    // Qt hears of the tray through the server's events, in its event loop.
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  }

  std::unique_ptr<MenuBarStatusLabel> makeLabel() {
    auto label = std::make_unique<MenuBarStatusLabel>(images_, queue_);
    label->show(Kind::idle, MenuBarIconStyle::filled);
    return label;
  }

  std::unique_ptr<HostMenuView> makeView(Mode mode) {
    auto content = std::make_unique<QWidget>();
    content->setFixedSize(kPanelSize);
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, kPanelColour);
    content->setPalette(palette);
    auto view = std::make_unique<HostMenuView>(std::move(content), mode, look_, realTimeQueue_);
    view->onVisibleChanged = [this](bool visible) { reports_.push_back(visible); };
    return view;
  }

  static void connect(MenuBarStatusLabel& label, HostMenuView& view) {
    label.onClick = [&] { view.toggleAt(label.geometry()); };
    label.onTrayAppeared = [&] { view.trayAppeared(); };
  }

  // The icon once the tray has taken it in. Qt's icon window lies at the screen's top left,
  // 22 pixels square, until the tray reparents it.
  static QRect embedded(const MenuBarStatusLabel& label) {
    EXPECT_TRUE(waitFor([&] { return label.geometry().intersects(kTrayStrip); }))
        << "the icon never embedded: " << text(label.geometry());
    return label.geometry();
  }

  void click(QPoint point) {
    ASSERT_TRUE(xdotool_.click({point.x(), point.y()})) << "xdotool failed";
  }

  void pass(Duration elapsed) {
    clock_->advance(elapsed);
    while (queue_->runTurn() > 0) {
    }
  }

  test::TempDir logs_;
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  std::shared_ptr<test::TurnQueue> realTimeQueue_ = test::TurnQueue::make(systemClock());
  PanelLook look_{ColorScheme::light};
  ColorScheme scheme_ = ColorScheme::light;
  int draws_ = 0;  // each time the tray draws the icon, it asks for the scheme
  const MenuBarIconImages images_{
      iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons"),
      test::textsIn(test::Language::korean), [this] {
        ++draws_;
        return scheme_;
      }};
  x11::test::Xdotool xdotool_{test::trayTestDisplay()};
  std::vector<bool> reports_;
  std::unique_ptr<x11::test::TrayHost> tray_;
};

TEST_F(TrayOnX, TheIconEmbedsInTheTrayAtTheTopRight) {
  startTray();
  auto label = makeLabel();
  EXPECT_TRUE(label->trayAvailable());
  const QRect icon = embedded(*label);
  EXPECT_NEAR(icon.width(), 22, 2) << text(icon);
  EXPECT_NEAR(icon.height(), 22, 2) << text(icon);
  EXPECT_TRUE(kTrayStrip.contains(icon)) << text(icon);
}

// The darkest grey among the icon's pixels as the screen shows them.
int darkestGrey(QRect icon) {
  const QImage image = grab(icon);
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  }
  return darkest;
}

TEST_F(TrayOnX, TheIconIsDrawnAgainInTheNewInkOnlyWhenTheSchemeChanges) {
  startTray();
  auto label = makeLabel();
  const QRect icon = embedded(*label);
  // Black lettering on trayer's light grey.
  ASSERT_TRUE(waitFor([&] { return darkestGrey(icon) < 64; }))
      << "no black lettering: darkest grey " << darkestGrey(icon);
  // The redraws of the embedding itself end.
  QTest::qWait(300);

  // Snapshots come each second while a phone streams: the tray draws nothing for them.
  const int drawn = draws_;
  for (int i = 0; i < 3; ++i) label->show(Kind::idle, MenuBarIconStyle::filled);
  QTest::qWait(300);
  EXPECT_EQ(draws_, drawn);

  scheme_ = ColorScheme::dark;
  label->schemeChanged();
  EXPECT_TRUE(waitFor([&] { return darkestGrey(icon) > 160; }))
      << "dark lettering left: darkest grey " << darkestGrey(icon);
}

TEST_F(TrayOnX, ClicksOnTheIconOpenThePopupUnderItAndClose) {
  startTray();
  auto label = makeLabel();
  auto view = makeView(Mode::tray);
  connect(*label, *view);
  view->start();
  const QRect icon = embedded(*label);

  click(icon.center());
  ASSERT_TRUE(waitFor([&] { return view->panelOnScreen(); })) << "a click did not open it";
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(view->geometry(), PanelPlacement::frame(icon, kPanelSize, screen, {}));
  EXPECT_EQ(view->geometry().top(), icon.bottom() + 1);
  EXPECT_TRUE(screen.contains(view->geometry())) << text(view->geometry());
  EXPECT_EQ(view->windowType(), Qt::Popup);

  // On the screen itself, under the tray: kept for a look by eye.
  const QPoint middle = view->geometry().center();
  EXPECT_TRUE(waitFor([&] {
    return grab(QRect(middle, QSize(1, 1))).pixelColor(0, 0) == kPanelColour;
  })) << "the panel is not on the screen";
  const QRect scene = view->geometry().united(kTrayStrip).adjusted(-24, 0, 0, 24) & screen;
  std::filesystem::create_directories(ORVA_TRAY_RENDERS_DIR);
  EXPECT_TRUE(grab(scene).save(ORVA_TRAY_RENDERS_DIR "/tray_popup_top_right.png"));

  click(QPoint(200, 600));
  EXPECT_TRUE(waitFor([&] { return !view->isVisible(); })) << "a click elsewhere did not close it";

  click(icon.center());
  ASSERT_TRUE(waitFor([&] { return view->panelOnScreen(); }));
  // Beside the last click, still on the icon: sent where the pointer already is, xdotool waits
  // some 15 s for it to arrive while the popup holds the pointer.
  click(icon.center() + QPoint(2, 1));
  EXPECT_TRUE(waitFor([&] { return !view->isVisible(); }))
      << "a click on the icon did not close it";
  QTest::qWait(500);
  EXPECT_FALSE(view->isVisible()) << "the click that closed it opened it again";
  EXPECT_THAT(reports_, ElementsAre(true, false, true, false));
}

TEST_F(TrayOnX, WithoutATrayTheWindowIsShownUntilATrayAppears) {
  auto label = makeLabel();
  EXPECT_FALSE(label->trayAvailable());
  auto view = makeView(label->trayAvailable() ? Mode::tray : Mode::window);
  connect(*label, *view);
  int appeared = 0;
  label->onTrayAppeared = [&] {
    ++appeared;
    view->trayAppeared();
  };
  view->start();
  EXPECT_TRUE(view->panelOnScreen());
  EXPECT_EQ(view->windowType(), Qt::Window);

  pass(MenuBarStatusLabel::kTrayLookInterval);
  EXPECT_EQ(appeared, 0);
  startTray();
  pass(MenuBarStatusLabel::kTrayLookInterval);
  EXPECT_EQ(appeared, 1);
  EXPECT_TRUE(label->trayAvailable());
  // Qt puts the icon shown before into the tray by itself.
  const QRect icon = embedded(*label);

  EXPECT_TRUE(view->close());
  EXPECT_FALSE(view->isVisible());
  click(icon.center());
  ASSERT_TRUE(waitFor([&] { return view->panelOnScreen(); })) << "the icon did not open it";
  EXPECT_EQ(view->windowType(), Qt::Popup);
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
}

}  // namespace
}  // namespace orva
