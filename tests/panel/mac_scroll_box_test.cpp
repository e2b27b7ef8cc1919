/*
 * Checks how a scroll box sizes itself to its content, scrolls, draws its bar and fades, and
 * reveals a named child. Both fixtures put a box in a 240 by 200 panel and drive it by hand: work
 * given to the queue runs on runTurn, and animation time passes when the manual clock is advanced.
 * Blocks of known height fill the box, the bar, the wheel or the box's own calls move it, and
 * scrollGeometry or a render's pixels show the result. The second fixture runs once for each
 * ground under the box.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "panel/controls/mac_scroll_bar.h"
#include "panel/controls/mac_scroll_box.h"
#include "support/manual_clock.h"
#include "turn_queue.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr int kBlock = 40;
// The box shows two and a half blocks at this height. Ten blocks are 400 high, so the offset then
// runs from 0 to 300.
constexpr double kMaxHeight = 100;

// A column of `count` blocks, 40 high each, named "block-0", "block-1", ...
QWidget* blocks(int count) {
  // The column is returned without a parent. With no margins or spacing, the top of block N lies
  // at N times 40, which the offsets expected below rely on.
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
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
  MacScrollBoxTest() : look_(ColorScheme::light) {
    panel_.resize(240, 200);
    panel_.setAutoFillBackground(true);
    QPalette background;
    background.setColor(QPalette::Window, look_.palette().bg.color());
    panel_.setPalette(background);
    // The panel is the box's parent and deletes it. panel_ is declared after look_ and queue_, so
    // it is destroyed before them and the box goes while both still exist.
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
    // The first turn starts the reveal; if the clock moved before it, the time would pass before
    // the animation begins. The second turn runs the frames that fell due.
    queue_->runTurn();
    clock_->advance(MacScrollBox::kRevealAnimation);
    queue_->runTurn();
  }

  // The cast drops a fraction, so an offset of 149.6 would read as 149.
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

  // The loops below compare image columns directly with widget coordinates, so the render needs
  // one pixel for each logical point.
  const test::Sheet sheet{ColorScheme::light, 1};
  const QImage image = test::renderWidget(panel_, sheet);
  test::saveRender(image, "scroll_box_bar_test", sheet);
  const QColor background = look_.palette().bg.color();
  const QColor thumb = test::over(background, look_.palette().sub.color());
  const int boxEdge = box_->geometry().right() + 1;  // first column past the box
  std::set<int> thumbRows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = boxEdge; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // What is left after this check is the bar. It may use columns 213 to 222: one column of
      // space after the box, then ten of bar.
      if (test::channelDistance(pixel, background) <= 3) continue;
      EXPECT_GE(x, boxEdge + 1) << y;
      EXPECT_LT(x, boxEdge + 11) << y;
      if (test::channelDistance(pixel, thumb) <= 3) thumbRows.insert(y);
    }
  }
  EXPECT_EQ(thumbRows.size(), 28u) << "the thumb at its least length";
  // At offset 0 the thumb starts 3 below the box's top. The same inset at the lower end leaves 94
  // of the 100 as track.
  EXPECT_EQ(*thumbRows.begin(), box_->geometry().top() + 3);
}

TEST_F(MacScrollBoxTest, PressOnTheTrackCentresTheThumbAndDragFollows) {
  fill(10);  // visible 100, track 94, thumb 28 (94 * 100 / 400 is less), travel 66
  auto* bar = box_->bar();
  // The y of 50 is 3 of inset, 14 for half the thumb and 33 for half the travel. The offset is
  // then 33 / 66 of the 300 that can be scrolled, which is 150.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(5, 3 + 14 + 33));
  EXPECT_EQ(offset(), 150) << "half way: the thumb's centre under the pointer";
  // Another 33 uses up the travel: 66 / 66 of 300.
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

  // The pointer at 40 is inside the thumb, whose centre is at 50. Centring it, as a press on the
  // track does, would change the offset, so the drag has to start from where the thumb is.
  QTest::mousePress(bar, Qt::LeftButton, {}, onThumb.toPoint());
  EXPECT_EQ(offset(), 150) << "no jump on the thumb";
  EXPECT_LE(test::channelDistance(test::pixelAt(test::renderWidget(*bar, sheet), onThumb),
                                  look_.palette().text.color()),
            3);
  // Eleven up is 11 / 66 of 300, or 50, taken from the starting offset of 150.
  QTest::mouseMove(bar, onThumb.toPoint() - QPoint(0, 11));
  EXPECT_EQ(offset(), 100);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, onThumb.toPoint() - QPoint(0, 11));
}

TEST_F(MacScrollBoxTest, RevealPutsTheChildsTopAtTheTopOnTheNextTurnAndClearsTheFocus) {
  fill(10);
  box_->setRevealFocus("block-3");
  EXPECT_EQ(offset(), 0) << "waits for its turn";
  queue_->runTurn();
  // The focus is given up on the turn that starts the reveal, before any time has passed, not when
  // the animation ends.
  EXPECT_FALSE(box_->revealFocus().has_value());
  EXPECT_EQ(cleared_, 1);
  clock_->advance(100ms);
  queue_->runTurn();
  // block-3 starts at 120, so an even movement would be at 60 after half the time.
  EXPECT_GT(offset(), 60) << "ease-out: more than half way at half time";
  EXPECT_LT(offset(), 120);
  clock_->advance(100ms);
  queue_->runTurn();
  EXPECT_EQ(offset(), 3 * kBlock);
}

TEST_F(MacScrollBoxTest, RevealNearTheEndStopsAtTheBottom) {
  fill(10);
  // block-9 starts at 360, past the largest offset of 300, so its top cannot reach the top of the
  // box.
  box_->setRevealFocus("block-9");
  settleReveal();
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

TEST_F(MacScrollBoxTest, FocusSetBeforeShowingIsRevealedOnShow) {
  // fill is not used because it shows the panel, and the focus has to be set while the box is
  // hidden.
  box_->setContent(blocks(10));
  box_->setRevealFocus("block-5");
  queue_->runTurn();
  EXPECT_TRUE(box_->revealFocus().has_value()) << "nothing to reveal in while hidden";
  panel_.show();
  settleReveal();
  EXPECT_EQ(offset(), 5 * kBlock);
  // One call in total, so the turn run while hidden reported nothing.
  EXPECT_EQ(cleared_, 1);
}

TEST_F(MacScrollBoxTest, ANewMaximumTakesEffectAtOnce) {
  fill(10);
  // No turn is run between the change and the check, so the new height has to be set within the
  // call.
  box_->setMaxHeight(160);
  EXPECT_EQ(box_->height(), 160);
  box_->setMaxHeight(1000);
  EXPECT_EQ(box_->height(), 10 * kBlock) << "as tall as its content, no more";
  EXPECT_FALSE(box_->scrollGeometry().barDrawn);
}

// A box on a card (the details) and one across the whole panel (a panel taller than the screen):
// the bar beside the box or inside its trailing edge, the fades in the colour of what lies
// under the box.
struct GroundCase {
  const char* name;
  MacScrollBox::Ground ground;
  int boxLeft;
  int boxWidth;
  int barFrom;  // the first pixel column the bar may draw in, from the box's trailing edge
};

// The bar is 10 wide in both cases. On the card the box ends at 212 and the bar covers 213 to 222.
// Across the panel the box ends at 240 and the bar covers 229 to 238, one column short of the
// panel's edge.
const GroundCase kGroundCases[] = {
    {"on a card", MacScrollBox::Ground::card, 12, 200, 1},
    {"across the panel", MacScrollBox::Ground::panel, 0, 240, -11},
};

class MacScrollBoxGroundTest : public testing::TestWithParam<GroundCase> {
 protected:
  MacScrollBoxGroundTest() : look_(ColorScheme::light) {
    panel_.resize(240, 200);
    panel_.setAutoFillBackground(true);
    QPalette background;
    background.setColor(QPalette::Window, look_.palette().bg.color());
    panel_.setPalette(background);
    const auto& c = GetParam();
    box_ = new MacScrollBox(kMaxHeight, look_, queue_, &panel_, c.ground);
    box_->move(c.boxLeft, 12);
    box_->resize(c.boxWidth, box_->height());
    // Blocks of a colour of their own, so that the fades over them show.
    auto* content = blocks(10);
    QPalette green;
    green.setColor(QPalette::Window, kBlockColour);
    for (auto* block : content->findChildren<QWidget*>()) {
      block->setAutoFillBackground(true);
      block->setPalette(green);
    }
    box_->setContent(content);
    panel_.show();
    queue_->runTurn();
  }

  static constexpr QColor kBlockColour{40, 160, 60};

  QColor ground() const { return colourOf(GetParam().ground); }
  QColor otherGround() const {
    return colourOf(GetParam().ground == MacScrollBox::Ground::card ? MacScrollBox::Ground::panel
                                                                    : MacScrollBox::Ground::card);
  }
  QColor colourOf(MacScrollBox::Ground ground) const {
    return ground == MacScrollBox::Ground::card ? look_.palette().card.color()
                                                : look_.palette().bg.color();
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  PanelLook look_;
  QWidget panel_;
  MacScrollBox* box_;
};

TEST_P(MacScrollBoxGroundTest, TheBarLiesWhereTheGroundLeavesRoomAndTheFadesTakeItsColour) {
  const auto& c = GetParam();
  const test::Sheet sheet{ColorScheme::light, 1};
  const QImage image = test::renderWidget(panel_, sheet);
  test::saveRender(image, std::string("scroll_box_ground_") + (c.barFrom > 0 ? "card" : "panel"),
                   sheet);
  const QRect box = box_->geometry();
  const QRect bar = box_->bar()->QWidget::geometry();
  EXPECT_EQ(bar.left(), box.right() + 1 + c.barFrom) << c.name;
  EXPECT_EQ(bar.width(), 10) << c.name;
  EXPECT_TRUE(panel_.rect().contains(bar)) << c.name;

  // The thumb is drawn where the bar lies: a pixel of it in the column's middle at its top.
  const QColor thumb = test::pixelAt(image, QPointF(bar.center().x() + 0.5, box.top() + 10));
  EXPECT_GT(test::channelDistance(thumb, kBlockColour), 30) << c.name;
  EXPECT_GT(test::channelDistance(thumb, look_.palette().bg.color()), 30) << c.name;

  // The content shows in the middle; the box's last row is all fade, of the ground's colour.
  const double x = box.left() + 20.5;
  EXPECT_LE(test::channelDistance(test::pixelAt(image, QPointF(x, box.center().y())), kBlockColour),
            3)
      << c.name;
  // (The fade reaches its full colour at the row's lower edge: a trace of the block is left.)
  const QColor lastRow = test::pixelAt(image, QPointF(x, box.bottom() + 0.5));
  EXPECT_LE(test::channelDistance(lastRow, ground()), 8) << c.name;
  // Closeness to one ground is not enough if the two colours are similar; the distance from the
  // other shows which one was used.
  EXPECT_GT(test::channelDistance(lastRow, otherGround()), 12) << c.name;
}

TEST_P(MacScrollBoxGroundTest, TheWheelOverTheBarScrollsTheBox) {
  // A delta of -120 is one notch of a common mouse wheel, turned towards the user. sendEvent
  // returns after the event is handled, so no turn is needed.
  QWheelEvent wheel(QPointF(5, 50), box_->bar()->mapToGlobal(QPointF(5, 50)), {}, {0, -120},
                    Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(box_->bar(), &wheel);
  EXPECT_GT(box_->scrollGeometry().offset, 0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Grounds, MacScrollBoxGroundTest, testing::ValuesIn(kGroundCases),
                         [](const testing::TestParamInfo<GroundCase>& info) {
                           // Test names may not contain spaces as GroundCase::name does, so the
                           // sign of barFrom picks the suffix.
                           return info.param.barFrom > 0 ? "Card" : "Panel";
                         });

}  // namespace
}  // namespace orva
