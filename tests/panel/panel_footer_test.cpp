// The footer: the launch-at-login box shows what the system reports and a click only asks for
// the other value; the note with "설정 열기" while the login item the user wanted is not on;
// "종료".
#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>

#include "panel/controls/mac_checkbox.h"
#include "panel/controls/paragraph_text.h"
#include "whole_panel.h"

namespace orva {
namespace {

using testing::ElementsAre;

// Compared with whole shown texts, so it must match the panel's note character for character.
const QString kNote = QString::fromUtf8(
    "Mac을 켤 때 ORVA가 저절로 열리려면 시스템 설정의 '로그인 항목'에서 ORVA for Mac을 켜 "
    "주세요.");

class FooterTest : public testing::Test {
 protected:
  // Gives null unless exactly one checkbox is shown, so a second one fails the test's null check
  // instead of being clicked by mistake.
  MacCheckbox* checkbox() {
    const auto boxes = whole_.shown<MacCheckbox>();
    return boxes.size() == 1 ? boxes.front() : nullptr;
  }

  test::WholePanel whole_;
};

TEST_F(FooterTest, TheBoxShowsTheSnapshotAndAClickOnlyAsksForTheOtherValue) {
  MacMenuState state = whole_.ready();
  state.launchAtLogin = false;
  whole_.show(state);
  ASSERT_NE(checkbox(), nullptr);
  EXPECT_EQ(checkbox()->accessibleName(), "로그인 시 자동 실행");
  EXPECT_FALSE(checkbox()->isOn());

  // No snapshot follows the click yet, so the box must still be off: the click sends a request and
  // does not toggle the box itself.
  QTest::mouseClick(checkbox(), Qt::LeftButton);
  EXPECT_FALSE(checkbox()->isOn()) << "the next snapshot decides";
  state.launchAtLogin = true;
  whole_.show(state);
  EXPECT_TRUE(checkbox()->isOn());

  // The box is on now, so the same click asks for off. The two clicks together give the two
  // recorded calls, in that order.
  QTest::mouseClick(checkbox(), Qt::LeftButton);
  EXPECT_TRUE(checkbox()->isOn());
  EXPECT_THAT(whole_.parts().actions().calls(),
              ElementsAre("setLaunchAtLogin:on", "setLaunchAtLogin:off"));
}

TEST_F(FooterTest, TheNoteComesAndGoesWithTheLoginItemProblem) {
  MacMenuState state = whole_.ready();
  whole_.show(state);
  EXPECT_FALSE(whole_.texts().contains(kNote));
  EXPECT_EQ(whole_.buttonLabelled("설정 열기"), nullptr);
  const int quiet = whole_.panel().height();

  state.loginItemProblem = true;
  whole_.show(state);
  EXPECT_TRUE(whole_.texts().contains(kNote));
  // A line of the note is 15 high, so the footer has to grow by more than a single line.
  EXPECT_GT(whole_.panel().height(), quiet + 15);
  ASSERT_NE(whole_.buttonLabelled("설정 열기"), nullptr);
  QTest::mouseClick(whole_.buttonLabelled("설정 열기"), Qt::LeftButton);
  EXPECT_EQ(whole_.parts().actions().count("openLoginItems"), 1);

  state.loginItemProblem = false;
  whole_.show(state);
  EXPECT_FALSE(whole_.texts().contains(kNote));
  EXPECT_EQ(whole_.panel().height(), quiet);
}

TEST_F(FooterTest, ALongNoteWrapsWithBadgeAndButtonCentredOnIt) {
  MacMenuState state = whole_.ready();
  state.loginItemProblem = true;
  whole_.show(state);
  ParagraphText* note = nullptr;
  for (auto* paragraph : whole_.shown<ParagraphText>()) {
    if (paragraph->text() == kNote) note = paragraph;
  }
  ASSERT_NE(note, nullptr);
  // With one line only, centring on a wrapped note would not be tested.
  EXPECT_GE(note->lineTops(note->width()).size(), 2u);
  EXPECT_EQ(note->height() % 15, 0) << "lines 15 apart";
  QWidget* button = whole_.buttonLabelled("설정 열기");
  // Maps to panel coordinates because the two widgets may have different parents. Dividing by 2.0
  // keeps half points: a height of 45 gives 22.5.
  const auto centre = [&](QWidget* widget) {
    return widget->mapTo(&whole_.panel(), QPoint()).y() + widget->height() / 2.0;
  };
  EXPECT_NEAR(centre(button), centre(note), 1);
}

TEST_F(FooterTest, QuitQuitsAndStandsBelowEverything) {
  whole_.show(whole_.ready());
  QAbstractButton* quit = whole_.buttonLabelled("종료");
  ASSERT_NE(quit, nullptr);
  const auto texts = whole_.texts();
  ASSERT_GE(texts.size(), 2);
  // The two share the last row, so which comes first in the list depends on their top edges;
  // either order is accepted.
  EXPECT_THAT(texts.mid(texts.size() - 2),
              testing::UnorderedElementsAre("로그인 시 자동 실행", "종료"));
  QTest::mouseClick(quit, Qt::LeftButton);
  EXPECT_THAT(whole_.parts().actions().calls(), ElementsAre("quit"));
  // The button's bottom edge must leave at least 12 points free above the panel's bottom.
  EXPECT_LE(quit->mapTo(&whole_.panel(), QPoint()).y() + quit->height(),
            whole_.panel().height() - 12);
}

}  // namespace
}  // namespace orva
