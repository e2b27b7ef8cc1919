#include <gmock/gmock.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "panel/tray/host_menu_view.h"
#include "panel/tray/panel_placement.h"
#include "support/manual_clock.h"
#include "turn_queue.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Mode = HostMenuView::Mode;
using testing::ElementsAre;
using testing::IsEmpty;

// A view holding a plain 360 × 400 panel with a quit button at its lower right corner, on the
// offscreen platform's one screen, recording what it reports. Presses and clicks are timed on a
// manual clock.
class HostMenuViewTest : public testing::Test {
 protected:
  void make(Mode mode) {
    auto content = std::make_unique<QWidget>();
    content->setFixedSize(360, 400);
    content_ = content.get();
    quit_ = new QPushButton(QStringLiteral("종료"), content.get());
    quit_->setGeometry(280, 370, 70, 24);
    QObject::connect(quit_, &QPushButton::clicked, [this] { ++quits_; });
    view_ = std::make_unique<HostMenuView>(std::move(content), mode, look_, queue_);
    view_->onVisibleChanged = [this](bool visible) { reports_.push_back(visible); };
    view_->start();
  }

  static QRect screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }
  // An icon at the right end of a tray along the top of the screen.
  static QRect topRightIcon() { return {screen().right() - 30, screen().top(), 22, 22}; }
  static QRect bottomIcon() { return {400, screen().bottom() - 21, 22, 22}; }

  // Takes the layout requests the content's new size posted.
  static void settleLayout() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

  // A press outside the popup, where a person clicked on the screen.
  void pressAt(QPoint global) {
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, view_->mapFromGlobal(global));
  }

  bool isPopup() const { return view_->windowType() == Qt::Popup; }

  // The panel grows to `height`, its quit button staying at its lower right corner.
  void growContent(int height) {
    content_->setFixedHeight(height);
    quit_->move(quit_->x(), height - 30);
    settleLayout();
  }

  // Turns the wheel over the panel's left edge, half way down, as far as it goes. Qt hands a
  // turn the widget under the pointer ignores on to its parents; a test's own events it does not,
  // so the turn goes up here.
  void wheelToTheEnd() {
    const QPoint inView(4, view_->height() / 2);
    for (int notch = 0; notch < 100; ++notch) {
      for (QWidget* under = view_->childAt(inView); under != nullptr;
           under = under->parentWidget()) {
        const QPointF local = under->mapFrom(view_.get(), inView);
        QWheelEvent wheel(local, view_->mapToGlobal(inView), {}, {0, -120}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
        if (wheel.isAccepted()) break;
      }
    }
  }

  // The quit button's place on the screen, if all of it lies within the view.
  std::optional<QRect> quitOnScreen() const {
    const QRect inView(quit_->mapTo(view_.get(), QPoint(0, 0)), quit_->size());
    if (!view_->rect().contains(inView)) return std::nullopt;
    return inView.translated(view_->pos());
  }

  PanelLook look_{ColorScheme::light};
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  std::unique_ptr<HostMenuView> view_;
  QWidget* content_ = nullptr;
  QPushButton* quit_ = nullptr;
  int quits_ = 0;
  std::vector<bool> reports_;
};

TEST_F(HostMenuViewTest, WithATrayThePanelWaitsForTheIcon) {
  make(Mode::tray);
  EXPECT_FALSE(view_->isVisible());
  EXPECT_THAT(reports_, IsEmpty());
}

TEST_F(HostMenuViewTest, AClickOnTheIconOpensAPopupUnderItAndTheNextClosesIt) {
  make(Mode::tray);
  view_->toggleAt(topRightIcon());
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_TRUE(isPopup());
  EXPECT_EQ(QApplication::activePopupWidget(), view_.get());
  EXPECT_EQ(view_->geometry(), PanelPlacement::frame(topRightIcon(), {360, 400}, screen(), {}));
  EXPECT_TRUE(screen().contains(view_->geometry()));
  EXPECT_THAT(reports_, ElementsAre(true));

  view_->toggleAt(topRightIcon());
  EXPECT_FALSE(view_->isVisible());
  EXPECT_THAT(reports_, ElementsAre(true, false));

  view_->toggleAt(topRightIcon());
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
}

TEST_F(HostMenuViewTest, ThePopupFollowsThePanelsHeightAndStaysOnAnIconAtTheBottom) {
  make(Mode::tray);
  view_->toggleAt(bottomIcon());
  EXPECT_EQ(view_->geometry().bottom(), bottomIcon().top() - 1);

  content_->setFixedHeight(250);
  settleLayout();
  EXPECT_EQ(view_->height(), 250);
  EXPECT_EQ(view_->geometry().bottom(), bottomIcon().top() - 1);

  content_->setFixedHeight(480);
  settleLayout();
  EXPECT_EQ(view_->height(), 480);
  EXPECT_EQ(view_->geometry().bottom(), bottomIcon().top() - 1);
  EXPECT_THAT(reports_, ElementsAre(true));
}

TEST_F(HostMenuViewTest, APanelThatGrewWhileClosedOpensAtItsNewHeight) {
  make(Mode::tray);
  content_->setFixedHeight(520);
  view_->toggleAt(bottomIcon());
  EXPECT_EQ(view_->height(), 520);
  EXPECT_EQ(view_->geometry().bottom(), bottomIcon().top() - 1);
}

// A panel taller than the screen (the details open on a small screen) is cut to the screen's free
// area and scrolls inside the popup, so that its quit button can be reached and pressed.
TEST_F(HostMenuViewTest, APanelTallerThanTheScreenScrollsInsideThePopupDownToItsQuitButton) {
  make(Mode::tray);
  growContent(screen().height() + 300);
  view_->toggleAt(bottomIcon());
  ASSERT_TRUE(view_->panelOnScreen());
  EXPECT_EQ(view_->geometry(), QRect(view_->x(), screen().top(), 360, screen().height()));
  EXPECT_TRUE(screen().contains(view_->geometry()));
  EXPECT_FALSE(quitOnScreen().has_value()) << "the quit button starts below the fold";

  wheelToTheEnd();
  const auto quit = quitOnScreen();
  ASSERT_TRUE(quit.has_value()) << "the wheel brings the end of the panel into view";
  QTest::mouseClick(quit_, Qt::LeftButton);
  EXPECT_EQ(quits_, 1);

  // Shrunk back within the screen, the panel is whole again, above the icon.
  growContent(400);
  EXPECT_EQ(view_->height(), 400);
  EXPECT_EQ(view_->geometry().bottom(), bottomIcon().top() - 1);
  EXPECT_TRUE(quitOnScreen().has_value());
}

TEST_F(HostMenuViewTest, APanelGrowingPastTheScreenWhileOpenIsCutToIt) {
  make(Mode::tray);
  view_->toggleAt(topRightIcon());
  growContent(screen().height() * 2);
  EXPECT_EQ(view_->height(), screen().height());
  EXPECT_TRUE(screen().contains(view_->geometry()));
}

// Without a tray the window manager places the window: it is made no taller, frame and all, than
// the screen's free area.
TEST_F(HostMenuViewTest, AWindowTallerThanTheScreenIsCutToItToo) {
  make(Mode::window);
  growContent(screen().height() + 300);
  EXPECT_EQ(view_->frameGeometry().height(), screen().height());
  wheelToTheEnd();
  EXPECT_TRUE(quitOnScreen().has_value());
}

// Qt closes a popup on a press outside it and may then hand that press to the window under it:
// on the icon, that would open the panel again at once.
struct PressCase {
  const char* name;
  bool onIcon;
  Duration clickAfter;  // from the press to the click Qt or the tray reports
  bool opensAgain;
};

const PressCase kPressCases[] = {
    {"the press on the icon reported as its click", true, 0ms, false},
    {"a tray that reports the click on release", true, 150ms, false},
    {"the user's next click on the icon", true, HostMenuView::kIconPressEcho, true},
    {"a press elsewhere, then a click on the icon", false, 0ms, true},
};

class HostMenuViewPressTest : public HostMenuViewTest,
                              public testing::WithParamInterface<PressCase> {};

TEST_P(HostMenuViewPressTest, APressOutsideClosesThePopup) {
  const PressCase& c = GetParam();
  make(Mode::tray);
  view_->toggleAt(topRightIcon());
  ASSERT_TRUE(view_->panelOnScreen());

  pressAt(c.onIcon ? topRightIcon().center() : screen().bottomLeft() + QPoint(20, -20));
  EXPECT_FALSE(view_->isVisible());
  clock_->advance(c.clickAfter);
  view_->toggleAt(topRightIcon());
  EXPECT_EQ(view_->panelOnScreen(), c.opensAgain) << c.name;
  if (c.opensAgain) {
    EXPECT_THAT(reports_, ElementsAre(true, false, true));
  } else {
    EXPECT_THAT(reports_, ElementsAre(true, false));
    // Only that one click is taken for the press.
    view_->toggleAt(topRightIcon());
    EXPECT_TRUE(view_->panelOnScreen());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostMenuViewPressTest, testing::ValuesIn(kPressCases));

TEST_F(HostMenuViewTest, WithoutIconGeometryAPressNearThePointerCountsAsOnTheIcon) {
  make(Mode::tray);
  QCursor::setPos(topRightIcon().center());
  view_->toggleAt(QRect());
  ASSERT_TRUE(view_->panelOnScreen());
  pressAt(topRightIcon().center() + QPoint(5, 3));
  view_->toggleAt(QRect());
  EXPECT_FALSE(view_->isVisible());
  EXPECT_THAT(reports_, ElementsAre(true, false));
}

TEST_F(HostMenuViewTest, WithoutATrayAWindowIsShownAndClosingOnlyMinimisesIt) {
  make(Mode::window);
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_EQ(view_->windowType(), Qt::Window);
  EXPECT_EQ(view_->windowTitle(), QStringLiteral("ORVA for Mac"));
  EXPECT_THAT(reports_, ElementsAre(true));

  EXPECT_FALSE(view_->close());
  EXPECT_TRUE(view_->isMinimized());
  EXPECT_FALSE(view_->panelOnScreen());
  EXPECT_THAT(reports_, ElementsAre(true, false));

  view_->showNormal();
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
}

TEST_F(HostMenuViewTest, OnceATrayAppearedClosingHidesAndTheIconOpensThePopup) {
  make(Mode::window);
  view_->trayAppeared();
  EXPECT_EQ(view_->windowType(), Qt::Window) << "the open window stays as it is";
  EXPECT_TRUE(view_->close());
  EXPECT_FALSE(view_->isVisible());
  EXPECT_THAT(reports_, ElementsAre(true, false));

  view_->toggleAt(topRightIcon());
  EXPECT_TRUE(isPopup());
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_EQ(view_->geometry(), PanelPlacement::frame(topRightIcon(), {360, 400}, screen(), {}));
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
}

TEST_F(HostMenuViewTest, AMinimisedWindowOpensAsThePopupFromTheIcon) {
  make(Mode::window);
  view_->close();
  ASSERT_TRUE(view_->isMinimized());
  view_->trayAppeared();
  view_->toggleAt(topRightIcon());
  EXPECT_TRUE(isPopup());
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_FALSE(view_->isMinimized());
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
}

TEST_F(HostMenuViewTest, AClickOnTheIconBeforeTheTrayWasSeenTogglesTheWindow) {
  make(Mode::window);
  view_->toggleAt(topRightIcon());
  EXPECT_FALSE(view_->isVisible());
  view_->toggleAt(topRightIcon());
  EXPECT_TRUE(isPopup());
  EXPECT_TRUE(view_->panelOnScreen());
  EXPECT_THAT(reports_, ElementsAre(true, false, true));
  // The click was proof of a tray: closing now hides.
  view_->close();
  EXPECT_FALSE(view_->isVisible());
  EXPECT_THAT(reports_, ElementsAre(true, false, true, false));
}

}  // namespace
}  // namespace orva
