// The question before access from outside opens, as a real box on an X server of the test's own.

#include "app/opening_question.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <optional>

namespace orva::test {
namespace {

class OpeningQuestionTest : public testing::Test {
 protected:
  QMessageBox* ask() {
    box_ = OpeningQuestion::ask(texts_, [this](bool yes) { answers_.push_back(yes); });
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box_.data()));
    return box_.data();
  }
  QAbstractButton* button(const QString& text) const {
    for (QAbstractButton* each : box_->buttons()) {
      if (each->text() == text) return each;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }
  // Lets the deferred deletion of a closed box happen.
  void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  Texts texts_;
  QPointer<QMessageBox> box_;
  std::vector<bool> answers_;
};

TEST_F(OpeningQuestionTest, ShowsTheQuestionWithoutHoldingTheEventLoop) {
  QMessageBox* box = ask();
  // open() returned: the box waits while the loop runs on.
  EXPECT_TRUE(box->isVisible());
  EXPECT_THAT(answers_, testing::IsEmpty());
  EXPECT_EQ(box->text().toStdString(), "밖에서도 이 Mac에 연결할까요?");
  EXPECT_EQ(box->informativeText().toStdString(),
            "공유기의 포트를 열어 이 Mac을 인터넷에 연결합니다. 포트를 열 수 없는 공유기에서는 "
            "연결 도우미 서버가 아이폰과 Mac이 서로를 찾도록 도와요. 영상·소리·조작은 서버를 "
            "거치지 않습니다. 등록된 아이폰만 들어올 수 있고, 비밀번호로는 밖에서 연결할 수 "
            "없습니다. 단, 등록된 아이폰을 잃어버리면 그 아이폰으로 이 Mac을 조작할 수 있으니 "
            "바로 등록을 지워 주세요.");
  ASSERT_EQ(box->buttons().size(), 2);
  EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), button("켜기"));
  EXPECT_EQ(box->escapeButton(), button("취소"));
  box->close();
}

// The box as the user sees it, kept for a look by eye: the question, its explanation and both
// buttons fit in, none of it cut off.
TEST_F(OpeningQuestionTest, RendersEveryTextInFull) {
  QMessageBox* box = ask();
  const QImage image = box->grab().toImage();
  ASSERT_FALSE(image.isNull());
  QDir().mkpath(ORVA_QUESTION_RENDERS_DIR);
  EXPECT_TRUE(image.save(QString(ORVA_QUESTION_RENDERS_DIR) + "/opening_question.png"));
  for (QAbstractButton* each : box->buttons()) {
    EXPECT_TRUE(each->isVisible()) << each->text().toStdString();
    EXPECT_GE(each->width(), each->sizeHint().width()) << each->text().toStdString();
    EXPECT_TRUE(box->rect().contains(each->mapTo(box, each->rect().bottomRight())))
        << each->text().toStdString();
  }
  // Some ink besides the background: the texts were drawn.
  const QRgb corner = image.pixel(0, 0);
  int inked = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) inked += image.pixel(x, y) != corner ? 1 : 0;
  }
  EXPECT_GT(inked, 500);
  box->close();
}

TEST_F(OpeningQuestionTest, AnswersOnceForTheButtonClicked) {
  struct Row {
    const char* button;
    bool answer;
  };
  for (const Row& row : {Row{"켜기", true}, Row{"취소", false}}) {
    answers_.clear();
    ask();
    QTest::mouseClick(button(QString::fromUtf8(row.button)), Qt::LeftButton);
    settle();
    EXPECT_EQ(answers_, std::vector<bool>{row.answer}) << row.button;
    EXPECT_TRUE(box_.isNull()) << "the box outlived its answer";
  }
}

TEST_F(OpeningQuestionTest, EscapeCountsAsCancel) {
  ask();
  QTest::keyClick(box_.data(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(answers_, std::vector<bool>{false});
}

TEST_F(OpeningQuestionTest, TheTextsComeFromTheTable) {
  texts_ = Texts({{"켜기", "Turn On"}, {"취소", "Cancel"}});
  ask();
  EXPECT_NE(button("Turn On"), nullptr);
  EXPECT_NE(button("Cancel"), nullptr);
  box_->close();
  settle();
  EXPECT_EQ(answers_, std::vector<bool>{false});
}

}  // namespace
}  // namespace orva::test
