/*
 * Checks how a scroll box sizes itself, draws and drags its bar, and scrolls to a named child,
 * using simulated mouse events and rendered pixels. Time and queued work move only by hand: fill()
 * sets the content, shows the panel and runs one turn, after which the geometry can be read. A
 * reveal needs a turn to begin, then the clock moved on and another turn to show its progress, so
 * the order of these steps matters.
 */
#include <gmock/gmock.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "menu/controls/mac_scroll_bar.h"
#include "menu/controls/mac_scroll_box.h"
#include "support/manual_clock.h"
#include "turn_queue.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

// With a maximum of 100, two blocks (80) fit, while ten blocks (400) leave 300 to scroll.
constexpr int kBlock = 40;
constexpr double kMaxHeight = 100;

// A column of `count` blocks, 40 high each, named "block-0", "block-1", ...
QWidget* blocks(int count) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  // No margins and no spacing, so the top of block n lies at exactly n * 40, which the reveal
  // tests count on.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int index = 0; index < count; ++index) {
    auto* block = new QWidget;
    block->setObjectName(QString("block-%1").arg(index));
    block->setFixedHeight(kBlock);
    layout->addWidget(block);
  }
  return column;
}

// A panel with one box at (12, 12), 200 wide, and room for the bar beside it.
class MacScrollBoxTest : public testing::Test {
 protected:
  // The panel is painted in the look's own background colour, so that rendered pixels can be
  // compared with it. The box spans x from 12 to 211 in a panel 240 wide, leaving 28 columns for
  // the bar. The panel is the box's parent and deletes it; being declared after the look and the
  // queue, it goes before them.
  MacScrollBoxTest() : look_(ColorScheme::light) {
    panel_.resize(240, 200);
    panel_.setAutoFillBackground(true);
    QPalette background;
    background.setColor(QPalette::Window, look_.palette().bg.color());
    panel_.setPalette(background);
    box_ = new MacScrollBox(kMaxHeight, look_, queue_, &panel_);
    box_->move(12, 12);
    box_->resize(200, box_->height());
    box_->onFocusCleared([this] { ++cleared_; });
  }

  void fill(int count) {
    box_->setContent(blocks(count));
    panel_.show();
    queue_->runTurn();
  }

  // Lets the reveal take its turn and its animation run to the end.
  void settleReveal() {
    queue_->runTurn();
    clock_->advance(MacScrollBox::kRevealAnimation);
    queue_->runTurn();
  }

  int offset() const { return static_cast<int>(box_->scrollGeometry().offset); }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  PanelLook look_;
  QWidget panel_;
  MacScrollBox* box_;
  int cleared_ = 0;
};

TEST_F(MacScrollBoxTest, BeforeMeasuringItIsAsTallAsItsMaximum) {
  EXPECT_EQ(box_->height(), kMaxHeight);
}

TEST_F(MacScrollBoxTest, ShrinksToShortContentWithNoBarAndNoFades) {
  fill(2);
  EXPECT_EQ(box_->height(), 2 * kBlock);
  const auto g = box_->scrollGeometry();
  EXPECT_FALSE(g.barDrawn);
  EXPECT_FALSE(g.topFade);
  EXPECT_FALSE(g.bottomFade);
  EXPECT_FALSE(box_->bar()->isVisible());
}

TEST_F(MacScrollBoxTest, TallContentScrollsWithinTheMaximumWithItsBarOutsideTheBox) {
  fill(10);
  EXPECT_EQ(box_->height(), kMaxHeight);
  const auto g = box_->scrollGeometry();
  EXPECT_TRUE(g.barDrawn);
  EXPECT_EQ(g.content, 10 * kBlock);
  EXPECT_TRUE(g.bottomFade);
  EXPECT_FALSE(g.topFade);
  ASSERT_TRUE(box_->bar()->isVisible());

  const test::Sheet sheet{ColorScheme::light, 1};
  const QImage image = test::renderWidget(panel_, sheet);
  test::saveRender(image, "scroll_box_bar_test", sheet);
  const QColor background = look_.palette().bg.color();
  const QColor thumb = test::over(background, look_.palette().sub.color());
  // QRect::right() is left + width - 1, here 211, so the first column outside is 212.
  const int boxEdge = box_->geometry().right() + 1;  // first column past the box
  std::set<int> thumbRows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = boxEdge; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Whatever is not background must be part of the bar, so it has to stay within columns 213
      // to 222: one column free beside the box, then ten for the bar.
      if (test::channelDistance(pixel, background) <= 3) continue;
      EXPECT_GE(x, boxEdge + 1) << y;
      EXPECT_LT(x, boxEdge + 11) << y;
      if (test::channelDistance(pixel, thumb) <= 3) thumbRows.insert(y);
    }
  }
  EXPECT_EQ(thumbRows.size(), 28u) << "the thumb at its least length";
  EXPECT_EQ(*thumbRows.begin(), box_->geometry().top() + 3);
}

TEST_F(MacScrollBoxTest, PressOnTheTrackCentresTheThumbAndDragFollows) {
  fill(10);  // visible 100, track 94, thumb 28 (94 * 100 / 400 is less), travel 66
  auto* bar = box_->bar();
  // 3 is the gap above the track, 14 half the thumb and 33 half its travel. Half the travel gives
  // half of the 300 that can be scrolled.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 3 + 14 + 33));
  EXPECT_EQ(offset(), 150) << "half way: the thumb's centre under the pointer";
  // Another 33 uses up the travel of 66, so the content stands at its end.
  QTest::mouseMove(bar, QPoint(5, 3 + 14 + 33 + 33));
  EXPECT_EQ(offset(), 300);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 3 + 14 + 66));
  EXPECT_TRUE(box_->scrollGeometry().topFade);
  EXPECT_FALSE(box_->scrollGeometry().bottomFade);
}

TEST_F(MacScrollBoxTest, ThumbDarkensWhileDraggedAndMovesFromWhereItWas) {
  fill(10);
  box_->verticalScrollBar()->setValue(150);  // thumb from 36 to 64 in the bar
  auto* bar = box_->bar();
  const test::Sheet sheet{ColorScheme::light, 1};
  const QPointF onThumb(3, 40);  // beside the track line under the translucent thumb
  const QColor background = look_.palette().bg.color();
  EXPECT_LE(test::channelDistance(test::pixelAt(test::renderWidget(*bar, sheet), onThumb),
                                  test::over(background, look_.palette().sub.color())),
            3);

  // Row 40 lies on the thumb but not at its centre, which is row 50. Centring it as on the track
  // would therefore change the offset.
  QTest::mousePress(bar, Qt::LeftButton, {}, onThumb.toPoint());
  EXPECT_EQ(offset(), 150) << "no jump on the thumb";
  EXPECT_LE(test::channelDistance(test::pixelAt(test::renderWidget(*bar, sheet), onThumb),
                                  look_.palette().text.color()),
            3);
  // 11 of the 66 rows of travel is a sixth, or 50 of the 300 to scroll, so 150 becomes 100.
  QTest::mouseMove(bar, onThumb.toPoint() - QPoint(0, 11));
  EXPECT_EQ(offset(), 100);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, onThumb.toPoint() - QPoint(0, 11));
}

TEST_F(MacScrollBoxTest, RevealPutsTheChildsTopAtTheTopOnTheNextTurnAndClearsTheFocus) {
  fill(10);
  box_->setRevealFocus("block-3");
  EXPECT_EQ(offset(), 0) << "waits for its turn";
  queue_->runTurn();
  EXPECT_FALSE(box_->revealFocus().has_value());
  EXPECT_EQ(cleared_, 1);
  clock_->advance(100ms);
  queue_->runTurn();
  EXPECT_GT(offset(), 60) << "ease-out: more than half way at half time";
  EXPECT_LT(offset(), 120);
  clock_->advance(100ms);
  queue_->runTurn();
  EXPECT_EQ(offset(), 3 * kBlock);
}

TEST_F(MacScrollBoxTest, RevealNearTheEndStopsAtTheBottom) {
  fill(10);
  box_->setRevealFocus("block-9");
  settleReveal();
  // The top of block-9 is at 360, past the furthest offset of 300, so the scroll ends there.
  EXPECT_EQ(offset(), 10 * kBlock - kMaxHeight);
}

TEST_F(MacScrollBoxTest, UnknownChildScrollsNowhereButClearsTheFocus) {
  fill(10);
  box_->setRevealFocus("no-such-block");
  settleReveal();
  EXPECT_EQ(offset(), 0);
  EXPECT_FALSE(box_->revealFocus().has_value());
  EXPECT_EQ(cleared_, 1);
}

// Does not use fill(), because the focus has to be set, and a turn has to pass, before the panel
// is shown. The request must survive that turn and be reported as cleared just once.
TEST_F(MacScrollBoxTest, FocusSetBeforeShowingIsRevealedOnShow) {
  box_->setContent(blocks(10));
  box_->setRevealFocus("block-5");
  queue_->runTurn();
  EXPECT_TRUE(box_->revealFocus().has_value()) << "nothing to reveal in while hidden";
  panel_.show();
  settleReveal();
  EXPECT_EQ(offset(), 5 * kBlock);
  EXPECT_EQ(cleared_, 1);
}

}  // namespace
}  // namespace orva
