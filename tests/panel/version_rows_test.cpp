// The version row with its update button, the card while the phone's app is newer, and the
// log-copy button's progress in virtual time.
#include <gmock/gmock.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "panel/sections/fitted_line.h"
#include "panel/sections/log_copy_row.h"
#include "whole_panel.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using LogCopy = MacMenuContent::LogCopy;

MacMenuState opened(MacMenuState state) {
  state.detailsOpenOverride = true;
  return state;
}

TEST(VersionRowTest, UpdateNowOnlyWhileAnUpdateCanBeInstalledNow) {
  test::WholePanel whole;
  MacMenuState state = opened(whole.ready());
  state.appVersion = {"1.4 (57)", "새 버전 1.5 (60) 준비됨", false, false};
  whole.show(state);
  EXPECT_EQ(whole.buttonLabelled("지금 업데이트"), nullptr);
  const auto texts = whole.texts();
  EXPECT_TRUE(texts.contains("새 버전 1.5 (60) 준비됨"));
  bool titleShown = false;
  for (auto* line : whole.shown<FittedLine>()) titleShown |= line->text() == "1.4 (57)";
  EXPECT_TRUE(titleShown);

  state.appVersion.canUpdateNow = true;
  whole.show(state);
  QAbstractButton* update = whole.buttonLabelled("지금 업데이트");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->toolTip(), "새 버전으로 바꾸고 ORVA를 다시 켜요");
  QTest::mouseClick(update, Qt::LeftButton);
  EXPECT_EQ(whole.parts().actions().calls(), std::vector<std::string>{"updateNow"});

  state.appVersion.canUpdateNow = false;
  whole.show(state);
  EXPECT_EQ(whole.buttonLabelled("지금 업데이트"), nullptr);
}

TEST(NewerPhoneCardTest, ShownWhileThePhoneIsNewerAndOpensTheDownloadPage) {
  test::WholePanel whole;
  MacMenuState state = whole.ready();
  whole.show(state);
  EXPECT_FALSE(whole.texts().contains("아이폰 앱이 더 새 버전이에요"));
  const int without = whole.panel().height();

  state.appVersion.phoneIsNewer = true;
  whole.show(state);
  const auto texts = whole.texts();
  const auto card = texts.indexOf("아이폰 앱이 더 새 버전이에요");
  ASSERT_GE(card, 0);
  EXPECT_GT(texts.indexOf("새 ORVA for Mac을 받아 설치해 주세요"), card);
  EXPECT_TRUE(texts.contains("새로 받기"));
  EXPECT_LT(card, texts.indexOf("자세히")) << "above the details";
  EXPECT_GE(whole.panel().height(), without + 52 + 11);

  QTest::mouseClick(whole.buttonLabelled("새로 받기"), Qt::LeftButton);
  EXPECT_EQ(whole.parts().actions().calls(), std::vector<std::string>{"openDownloadPage"});
  EXPECT_EQ(whole.texts(), texts) << "the panel itself stays as it is";

  state.appVersion.phoneIsNewer = false;
  whole.show(state);
  EXPECT_EQ(whole.panel().height(), without);
}

// A copy that ends when the test says so.
class LogCopyTest : public testing::Test {
 protected:
  LogCopyTest() : whole_(makeParts(), &table_) { whole_.show(opened(whole_.ready())); }

  std::unique_ptr<test::PanelParts> makeParts() {
    auto parts = std::make_unique<test::PanelParts>();
    table_ = parts->actions().table();
    table_.copyLog = [this](std::function<void()> done) { copies_.push_back(std::move(done)); };
    return parts;
  }

  // Found by what it does, whatever its label says.
  QAbstractButton* button() {
    for (auto* button : whole_.shown<QAbstractButton>()) {
      if (button->accessibleName() == "자세한 기록 복사") return button;
    }
    return nullptr;
  }
  QString label() { return button()->text(); }
  void press() {
    QTest::mouseClick(button(), Qt::LeftButton);
    QApplication::processEvents();
  }
  void finish(std::size_t copy) { copies_.at(copy)(); }
  void pass(Duration elapsed) { whole_.parts().pass(elapsed); }

  MacMenuActions table_;
  std::vector<std::function<void()>> copies_;
  test::WholePanel whole_;
};

TEST_F(LogCopyTest, CopyingThenCopiedThenBackTwoSecondsLater) {
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(label(), "복사");
  EXPECT_EQ(whole_.panel().logCopy(), LogCopy::idle);

  press();
  EXPECT_EQ(label(), "복사 중…");
  EXPECT_EQ(whole_.panel().logCopy(), LogCopy::copying);
  EXPECT_FALSE(button()->isEnabled());
  press();
  EXPECT_EQ(copies_.size(), 1u) << "a press while copying does nothing";

  pass(60s);
  EXPECT_EQ(label(), "복사 중…") << "no time-out";

  finish(0);
  EXPECT_EQ(label(), "복사됨");
  EXPECT_TRUE(button()->isEnabled());
  pass(1999ms);
  EXPECT_EQ(label(), "복사됨");
  pass(1ms);
  EXPECT_EQ(label(), "복사");
  EXPECT_EQ(whole_.panel().logCopy(), LogCopy::idle);
  EXPECT_EQ(button()->accessibleName(), "자세한 기록 복사");
}

TEST_F(LogCopyTest, APressWhileCopiedStartsAgainAndTheOlderWaitMayEndItEarly) {
  press();
  finish(0);
  pass(1s);
  press();
  EXPECT_EQ(label(), "복사 중…");
  ASSERT_EQ(copies_.size(), 2u);
  finish(1);
  EXPECT_EQ(label(), "복사됨");
  pass(1s);
  EXPECT_EQ(label(), "복사") << "the first copy's wait ended the second's early";
  pass(1s);
  EXPECT_EQ(label(), "복사");
}

TEST_F(LogCopyTest, ACopyThatEndsAfterThePanelWentChangesNothing) {
  press();
  whole_.rebuild();
  finish(0);
  pass(3s);
  EXPECT_EQ(whole_.panel().logCopy(), LogCopy::idle);
}

}  // namespace
}  // namespace orva
