// The move offer's alerts as real modal boxes on an X server of the test's own, answered the way
// a user answers them.
#include "app/qt_move_alert.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "install/app_move_texts.h"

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

// The offer as a copy in the Downloads folder shows it, kept for a look by eye: the title, what
// the move does and both buttons fit in, none of it cut off.
TEST(MoveAlertLook, TheOfferFromDownloadsShowsEveryTextInFull) {
  const Texts korean;
  const auto plan = AppMovePlan::copyIn(false);
  const auto placement = AppPlacement::guarded(AppPlacement::GuardedFolder::downloads);
  QImage image;
  std::vector<QAbstractButton*> cut;
  QtMoveAlert alert([&](QMessageBox& box) {
    QTimer::singleShot(0, &box, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
      image = box.grab().toImage();
      for (QAbstractButton* each : box.buttons()) {
        const bool inside = box.rect().contains(each->mapTo(&box, each->rect().bottomRight()));
        if (!each->isVisible() || each->width() < each->sizeHint().width() || !inside) {
          cut.push_back(each);
        }
      }
      QTest::mouseClick(buttonNamed(box, QString::fromStdString(AppMoveTexts::later(korean))),
                        Qt::LeftButton);
    });
  });
  EXPECT_EQ(alert.ask(AppMoveTexts::title(plan, korean),
                      AppMoveTexts::detail(placement, plan, true, korean),
                      AppMoveTexts::confirm(plan, korean), AppMoveTexts::later(korean)),
            Answer::later);
  EXPECT_TRUE(cut.empty()) << "a button is cut off";
  ASSERT_FALSE(image.isNull());
  QDir().mkpath(ORVA_MOVE_ALERT_RENDERS_DIR);
  EXPECT_TRUE(image.save(QString(ORVA_MOVE_ALERT_RENDERS_DIR) + "/move_offer_downloads.png"));
  // Some ink besides the background: the texts were drawn.
  const QRgb corner = image.pixel(0, 0);
  int inked = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) inked += image.pixel(x, y) != corner ? 1 : 0;
  }
  EXPECT_GT(inked, 500);
}

}  // namespace
}  // namespace orva::test
