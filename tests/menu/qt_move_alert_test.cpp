// The move offer's alerts as real modal boxes on an X server of the test's own, answered the way
// a user answers them.
#include "menu/qt_move_alert.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace orva::test {
namespace {

using Answer = AppMoveAlert::Answer;

QAbstractButton* buttonNamed(QMessageBox& box, const QString& text) {
  for (QAbstractButton* each : box.buttons()) {
    if (each->text() == text) return each;
  }
  return nullptr;
}

// How the test ends the box once it is on screen.
enum class Ending { clickFirst, clickSecond, pressReturn, escapeOrClose };

struct AlertCase {
  const char* name;
  Ending ending;
  Answer answer;
  friend void PrintTo(const AlertCase& c, std::ostream* out) { *out << c.name; }
};

class MoveAlertAnswers : public testing::TestWithParam<AlertCase> {};

TEST_P(MoveAlertAnswers, TellWhichButtonEndedTheBox) {
  const auto ending = GetParam().ending;
  std::vector<std::string> seen;
  QtMoveAlert alert([&](QMessageBox& box) {
    seen = {box.text().toStdString(), box.informativeText().toStdString()};
    const auto buttons = box.buttons();
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), buttonNamed(box, "옮기기"));
    QTimer::singleShot(0, &box, [&box, ending] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
      switch (ending) {
        case Ending::clickFirst:
          QTest::mouseClick(buttonNamed(box, "옮기기"), Qt::LeftButton);
          break;
        case Ending::clickSecond:
          QTest::mouseClick(buttonNamed(box, "나중에"), Qt::LeftButton);
          break;
        case Ending::pressReturn: QTest::keyClick(&box, Qt::Key_Return); break;
        case Ending::escapeOrClose:
          // Neither answers: the box waits for a button.
          QTest::keyClick(&box, Qt::Key_Escape);
          box.close();
          EXPECT_TRUE(box.isVisible());
          // Ended without a button, as when the program quits while it waits.
          box.done(0);
          break;
      }
    });
  });
  EXPECT_EQ(alert.ask("ORVA를 응용 프로그램 폴더로 옮길게요", "지금 ORVA가 다운로드 폴더에 있어요.",
                      "옮기기", "나중에"),
            GetParam().answer);
  EXPECT_EQ(seen, (std::vector<std::string>{"ORVA를 응용 프로그램 폴더로 옮길게요",
                                            "지금 ORVA가 다운로드 폴더에 있어요."}));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, MoveAlertAnswers,
    testing::Values(AlertCase{"FirstButton", Ending::clickFirst, Answer::confirm},
                    AlertCase{"SecondButton", Ending::clickSecond, Answer::later},
                    AlertCase{"ReturnTakesTheDefault", Ending::pressReturn, Answer::confirm},
                    AlertCase{"EscapeAndCloseDoNotAnswer", Ending::escapeOrClose, Answer::closed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MoveAlertFailure, ShowsTheTextsWithOneButton) {
  int buttons = 0;
  std::string title;
  QtMoveAlert alert([&](QMessageBox& box) {
    buttons = static_cast<int>(box.buttons().size());
    title = box.text().toStdString();
    QTimer::singleShot(0, &box, [&box] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
      QTest::mouseClick(box.buttons().front(), Qt::LeftButton);
    });
  });
  alert.tellFailure("ORVA를 옮기지 못했어요", "다시 열어 주세요.");
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(title, "ORVA를 옮기지 못했어요");
}

}  // namespace
}  // namespace orva::test
