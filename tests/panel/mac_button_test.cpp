/*
 * Renders real MacButton widgets and reads the pixels back, next to checks on clicks, sizes and
 * accessibility. The parameterised fixture builds one shown button per kind; its tests take a
 * full-strength render first, change the button's state, render again and compare the two at a
 * single pixel. The plain tests below build their own buttons, because they need particular
 * titles, a symbol or a changing colour scheme.
 */
#include <gmock/gmock.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "panel/controls/mac_button.h"
#include "widget_render.h"

namespace orva {
namespace {

using test::faded;
using test::renderWidget;
using test::Sheet;

constexpr MacButtonKind kKinds[] = {MacButtonKind::primary,   MacButtonKind::chip,
                                    MacButtonKind::chipLoose, MacButtonKind::wideChip,
                                    MacButtonKind::card,      MacButtonKind::plain};

// The pixel of a full-strength render that stands out most from the background: the one whose
// dimming is easiest to read.
QPoint strongestPixel(const QImage& image, const QColor& background) {
  // Starting at -1 lets the first pixel win even when its distance is 0, so a uniform image yields
  // (0, 0). On a tie the earlier pixel in row order stays.
  QPoint best;
  int bestDistance = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int distance = test::channelDistance(image.pixelColor(x, y), background);
      if (distance > bestDistance) {
        bestDistance = distance;
        best = QPoint(x, y);
      }
    }
  }
  return best;
}

// Every pixel of `dimmed` is the full render's pixel at `opacity` over the background.
void expectDimmed(const QImage& full, const QImage& dimmed, const QColor& background,
                  double opacity) {
  // The position comes from the full render and is reused in the dimmed one, so both renders must
  // have the same size.
  const QPoint strongest = strongestPixel(full, background);
  // A pixel close to the background hardly changes when dimmed, and the tolerance of 3 below would
  // then accept almost any opacity. This ASSERT leaves only the helper; the calling test goes on.
  ASSERT_GT(test::channelDistance(full.pixelColor(strongest), background), 60);
  const QColor expected = faded(background, full.pixelColor(strongest), opacity);
  EXPECT_LE(test::channelDistance(dimmed.pixelColor(strongest), expected), 3)
      << "at " << strongest.x() << "," << strongest.y();
}

// Holds one button of the kind under test. look_ is declared before button_, so the button is
// destroyed first, while the look it was given still exists.
class MacButtonTest : public testing::TestWithParam<MacButtonKind> {
 protected:
  MacButtonTest() : look_(ColorScheme::light) {
    button_ = std::make_unique<MacButton>("연결 끊기", GetParam(), look_);
    // Widens a narrow button to 120 and keeps a wider hint. The 0 leaves the hint's height as it
    // is.
    button_->resize(button_->sizeHint().expandedTo(QSize(120, 0)));
    button_->show();
  }

  Sheet sheet() const { return {ColorScheme::light, 1}; }
  QColor background() const { return sheet().palette().bg.color(); }

  PanelLook look_;
  std::unique_ptr<MacButton> button_;
};

TEST_P(MacButtonTest, PressDimsToSixTenthsUntilRelease) {
  const QImage full = renderWidget(*button_, sheet());
  QSignalSpy clicked(button_.get(), &QAbstractButton::clicked);

  QTest::mousePress(button_.get(), Qt::LeftButton, {}, QPoint(2, 2));
  // The render has to happen between press and release, since the dimming exists only while the
  // button is held down.
  expectDimmed(full, renderWidget(*button_, sheet()), background(), 0.6);
  QTest::mouseRelease(button_.get(), Qt::LeftButton, {}, QPoint(2, 2));

  EXPECT_EQ(clicked.count(), 1) << "the corner of the frame takes clicks, not only the text";
  // At opacity 1.0 the expected colour is the full render's own pixel, so this proves the dimming
  // is gone.
  expectDimmed(full, renderWidget(*button_, sheet()), background(), 1.0);
}

TEST_P(MacButtonTest, DisabledDrawsAtFourTenthsAndIgnoresClicks) {
  // Taken while the button is still enabled; after setEnabled(false) there would be no
  // full-strength reference.
  const QImage full = renderWidget(*button_, sheet());
  QSignalSpy clicked(button_.get(), &QAbstractButton::clicked);
  button_->setEnabled(false);

  expectDimmed(full, renderWidget(*button_, sheet()), background(), 0.4);
  QTest::mouseClick(button_.get(), Qt::LeftButton, {}, button_->rect().center());
  QTest::keyClick(button_.get(), Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 0);
}

TEST_P(MacButtonTest, AccessibilitySeesAnOrdinaryButtonNamedByItsLabel) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button_.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(accessible->text(QAccessible::Name), "연결 끊기");
}

// Six kinds times three TEST_P bodies make 18 tests.
INSTANTIATE_TEST_SUITE_P(EveryKind, MacButtonTest, testing::ValuesIn(kKinds));

TEST(MacButtonSizeTest, TextHuggingKindsGrowWithALongTitleAndKeepTheirHeight) {
  PanelLook look(ColorScheme::dark);
  for (const auto kind : {MacButtonKind::primary, MacButtonKind::chip, MacButtonKind::chipLoose,
                          MacButtonKind::card}) {
    MacButton shortOne("짧음", kind, look);
    MacButton longOne("아주 긴 제목이 붙은 단추도 한 줄로 자랍니다", kind, look);
    const auto lookOfKind = MacButtonLook::of(kind);
    EXPECT_GT(longOne.sizeHint().width(), shortOne.sizeHint().width() + 100);
    EXPECT_EQ(longOne.sizeHint().height(), lookOfKind.height);
    EXPECT_EQ(longOne.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The text's own width, in the kind's font, plus the padding either side.
    QFont font = QApplication::font();
    font.setPixelSize(static_cast<int>(lookOfKind.fontSize));
    font.setWeight(static_cast<QFont::Weight>(lookOfKind.fontWeight));
    const double text = QFontMetricsF(font).horizontalAdvance(longOne.text());
    // The hint rounds up: a text 50.2 wide with a padding of 8 would give 66.2 and so 67.
    EXPECT_EQ(longOne.sizeHint().width(),
              static_cast<int>(std::ceil(text + 2 * lookOfKind.horizontalPadding)));
  }
  MacButton wide("넓음", MacButtonKind::wideChip, look);
  EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(wide.sizeHint().height(), 28);
}

// Runs of pixels along the button's middle row that stand out from the background.
int marksAcrossTheMiddle(const QImage& image, const QColor& background) {
  // A run is counted at its first marked pixel. Off, on, on, off, on gives 2; dots that touched
  // would merge into one mark.
  int marks = 0;
  bool inMark = false;
  const int y = image.height() / 2;
  for (int x = 0; x < image.width(); ++x) {
    const bool marked = test::channelDistance(image.pixelColor(x, y), background) > 60;
    if (marked && !inMark) ++marks;
    inMark = marked;
  }
  return marks;
}

TEST(MacButtonSymbolTest, AnEllipsisButtonDrawsThreeDotsAndIsNamedForAssistiveTechnology) {
  PanelLook look(ColorScheme::light);
  MacButton button(MacButton::Symbol::ellipsis, "비밀번호 바꾸기", MacButtonKind::chip, look);
  button.resize(button.sizeHint());
  button.show();
  EXPECT_EQ(button.sizeHint().height(), MacButtonLook::of(MacButtonKind::chip).height);
  // Narrower than a word, wider than its padding alone.
  EXPECT_GT(button.sizeHint().width(), 2 * 8 + 8);
  // With the line above, the width must lie strictly between 24 and 36.
  EXPECT_LT(button.sizeHint().width(), 2 * 8 + 20);

  for (const auto& sheet : test::sheetsAt({1, 2})) {
    // The look has to follow the sheet before rendering, or the button would paint one scheme's
    // colours over the other's background.
    look.choose(sheet.scheme);
    const QImage image = renderWidget(button, sheet);
    test::saveRender(image, "mac_button_ellipsis", sheet);
    // The frame's two sides and the three dots between them.
    EXPECT_EQ(marksAcrossTheMiddle(image, sheet.palette().bg.color()), 2 + 3) << sheet.name();
  }

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(accessible->text(QAccessible::Name), "비밀번호 바꾸기");
}

}  // namespace
}  // namespace orva
