/*
 * Checks a switch and a checkbox through clicks, keys, renders and the accessibility interface.
 * Both controls ask instead of act: a click calls back with the opposite value, and the control
 * changes when setOn is called, so the callbacks here just record what was asked. The switch
 * slides its knob over time, so its fixture adds a manual clock and a turn queue; the checkbox
 * needs neither and shows a new value in the next render.
 */
#include <gmock/gmock.h>

#include <QAccessible>
#include <QTest>
#include <memory>
#include <vector>

#include "panel/controls/clock_animation.h"
#include "panel/controls/mac_checkbox.h"
#include "panel/controls/mac_switch.h"
#include "panel/controls/toggle_geometry.h"
#include "support/manual_clock.h"
#include "turn_queue.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::pixelAt;
using test::renderWidget;
using test::Sheet;
using testing::ElementsAre;

const Sheet kSheet{ColorScheme::light, 2};

class MacSwitchTest : public testing::Test {
 protected:
  MacSwitchTest() : look_(ColorScheme::light) {
    toggle_ = std::make_unique<MacSwitch>("소리", look_, queue_);
    toggle_->resize(toggle_->sizeHint());
    toggle_->onChange([this](bool on) { asked_.push_back(on); });
    toggle_->show();
  }

  QPoint trackPoint(double across) const {
    // The argument is a fraction of the track's width: 0.5 is the middle and 0.95 is near the
    // right end.
    const QRectF track = toggle_->trackRect();
    return QPointF(track.left() + across * track.width(), track.center().y()).toPoint();
  }

  // The animation's frames fall due while the time passes and run on the next turn.
  void pass(Duration time) {
    // The clock has to move first: a turn run before it would find no new frame due, and the
    // frames would wait for another turn.
    clock_->advance(time);
    queue_->runTurn();
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  PanelLook look_;
  std::unique_ptr<MacSwitch> toggle_;
  std::vector<bool> asked_;
};

TEST_F(MacSwitchTest, ReportsTheNewValueAndShowsTheOldOneUntilTheCallerSetsIt) {
  QTest::mouseClick(toggle_.get(), Qt::LeftButton, {}, trackPoint(0.5));
  EXPECT_THAT(asked_, ElementsAre(true));
  EXPECT_FALSE(toggle_->isOn());
  EXPECT_EQ(toggle_->knobTravel(), 0);

  toggle_->setOn(true);
  pass(MacSwitch::kAnimation);
  EXPECT_EQ(toggle_->knobTravel(), 1);

  QTest::mouseClick(toggle_.get(), Qt::LeftButton, {}, trackPoint(0.5));
  EXPECT_THAT(asked_, ElementsAre(true, false));
  EXPECT_TRUE(toggle_->isOn());
}

TEST_F(MacSwitchTest, OnlyTheTrackTakesClicks) {
  QTest::mouseClick(toggle_.get(), Qt::LeftButton, {}, QPoint(3, toggle_->height() / 2));
  EXPECT_TRUE(asked_.empty()) << "a click on the label";
  QTest::mouseClick(toggle_.get(), Qt::LeftButton, {}, trackPoint(0.95));
  EXPECT_THAT(asked_, ElementsAre(true));
}

TEST_F(MacSwitchTest, DisabledSwitchCannotToggleAndDrawsAtFortyFivePercent) {
  const QImage full = renderWidget(*toggle_, kSheet);
  toggle_->setEnabled(false);
  QTest::mouseClick(toggle_.get(), Qt::LeftButton, {}, trackPoint(0.5));
  QTest::keyClick(toggle_.get(), Qt::Key_Space);
  EXPECT_TRUE(asked_.empty());

  // The knob's rim: full `text` colour when enabled.
  const QRectF rim = ToggleGeometry::knobRim(toggle_->trackRect(), 0);
  const QPointF onRim(rim.left() + 0.5, rim.center().y());
  const QColor text = look_.palette().text.color();
  EXPECT_LE(test::channelDistance(pixelAt(full, onRim), text), 3);
  const QImage dimmed = renderWidget(*toggle_, kSheet);
  // The same point is sampled again, now expected to be 45 percent text colour over the sheet's
  // background.
  EXPECT_LE(test::channelDistance(pixelAt(dimmed, onRim),
                                  test::faded(kSheet.palette().bg.color(), text, 0.45)),
            3);
}

TEST_F(MacSwitchTest, ChangeSlidesTheKnobAlongTheEaseOutCurveAndEndsAtTheOtherEnd) {
  toggle_->setOn(true);
  EXPECT_EQ(toggle_->knobTravel(), 0);
  const QEasingCurve curve = ClockAnimation::easeOut();
  // The whole slide takes 150 ms, so the checks fall at 75 / 150 = 0.5, 105 / 150 = 0.7 and 150 /
  // 150 = 1 of its progress.
  pass(75ms);
  EXPECT_NEAR(toggle_->knobTravel(), curve.valueForProgress(0.5), 1e-9);
  EXPECT_GT(curve.valueForProgress(0.5), 0.5) << "ease-out: faster at the start";
  pass(30ms);
  EXPECT_NEAR(toggle_->knobTravel(), curve.valueForProgress(0.7), 1e-9);
  pass(45ms);
  EXPECT_EQ(toggle_->knobTravel(), 1);
  EXPECT_EQ(clock_->armedTimers(), 0u) << "the animation stops at its end";

  // The track's colour has faded to green.
  const QImage image = renderWidget(*toggle_, kSheet);
  const QRectF track = toggle_->trackRect();
  // With the knob at the right end, a point 4 in from the left shows the bare track.
  EXPECT_LE(test::channelDistance(pixelAt(image, QPointF(track.left() + 4, track.center().y())),
                                  look_.palette().green.color()),
            3);
}

TEST_F(MacSwitchTest, AccessibilitySeesACheckableToggleNamedByItsLabel) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(toggle_.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), "소리");
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);
  // No time passes after setOn, so the checked state has to follow the value and not the knob's
  // slide.
  toggle_->setOn(true);
  EXPECT_TRUE(accessible->state().checked);
}

class MacCheckboxTest : public testing::Test {
 protected:
  MacCheckboxTest() : look_(ColorScheme::light) {
    box_ = std::make_unique<MacCheckbox>("로그인할 때 열기", look_);
    box_->resize(box_->sizeHint());
    box_->onChange([this](bool on) { asked_.push_back(on); });
    box_->show();
  }

  // How much of the `text` colour covers a logical point of the render.
  double inkAt(const QImage& image, const QPointF& point) const {
    // The result is near 0 for plain background and near 1 for full text colour, with antialiased
    // pixels in between.
    return test::coverage(pixelAt(image, point), kSheet.palette().bg.color(),
                          look_.palette().text.color());
  }

  PanelLook look_;
  std::unique_ptr<MacCheckbox> box_;
  std::vector<bool> asked_;
};

TEST_F(MacCheckboxTest, TheWholeRowReportsTheNewValueAndKeepsShowingTheOld) {
  // This click lands at the far right end near the top, the next one at the left in the middle of
  // the height. Both have to count, since the row is one target.
  QTest::mouseClick(box_.get(), Qt::LeftButton, {}, QPoint(box_->width() - 2, 2));
  EXPECT_THAT(asked_, ElementsAre(true));
  EXPECT_FALSE(box_->isOn());
  box_->setOn(true);
  QTest::mouseClick(box_.get(), Qt::LeftButton, {}, QPoint(5, box_->height() / 2));
  EXPECT_THAT(asked_, ElementsAre(true, false));
  EXPECT_TRUE(box_->isOn());
}

TEST_F(MacCheckboxTest, TickShowsOnlyWhenOnAndEndsNearTheBoxTop) {
  const QRectF box = box_->boxRect();
  // The tick's corner, inside the box and away from its outline.
  const QPointF corner = box.topLeft() + QPointF(6.8, 12) * (box.width() / 16);
  // Points of the tick are given on a grid of 16 units and scaled to the box's width: in a box 20
  // wide, (15.2, 1) lies 19 across and 1.25 down.
  const QPointF end = box.topLeft() + QPointF(15.2, 1) * (box.width() / 16);

  EXPECT_LT(inkAt(renderWidget(*box_, kSheet), corner), 0.1);
  box_->setOn(true);
  const QImage on = renderWidget(*box_, kSheet);
  EXPECT_GT(inkAt(on, corner), 0.8);
  EXPECT_LT(end.y() - box.top(), 1.5) << "the tick's last point lies near the top edge";
  EXPECT_GT(inkAt(on, end), 0.5);
}

TEST_F(MacCheckboxTest, DisabledCheckboxHasNoDimmingOfItsOwn) {
  const QImage full = renderWidget(*box_, kSheet);
  box_->setEnabled(false);
  // The images have to be equal pixel for pixel, with no tolerance, so even slight dimming would
  // fail.
  EXPECT_EQ(renderWidget(*box_, kSheet), full);
}

TEST_F(MacCheckboxTest, AccessibilitySeesACheckBox) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box_.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), "로그인할 때 열기");
  box_->setOn(true);
  EXPECT_TRUE(accessible->state().checked);
}

}  // namespace
}  // namespace orva
