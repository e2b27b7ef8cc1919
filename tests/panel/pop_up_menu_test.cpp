/*
 * Opens the real menu and drives it from inside. PopUpMenu::show is expected to hold control until
 * the menu closes, so showAndThen queues a zero-delay callback first and lets it inspect, press
 * keys or close. The items' actions write to ran_, and a chosen one should wait in queue_ until
 * the test calls runTurn.
 */
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "panel/controls/pop_up_menu.h"
#include "support/manual_clock.h"
#include "turn_queue.h"

namespace orva {
namespace {

using testing::ElementsAre;

// Whether a pixel is the destructive red, or an antialiased shade of it.
bool isRed(const QColor& pixel) {
  // The gaps to green and blue reject grey text: (200, 200, 200) has a gap of 0, while (200, 100,
  // 100) has 100 and counts.
  return pixel.red() > 150 && pixel.red() - pixel.green() > 80 && pixel.red() - pixel.blue() > 80;
}

int redPixelsIn(const QImage& image, const QRect& area) {
  // QRect's bottom() and right() are the last pixels inside, hence <= in both loops.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (isRed(image.pixelColor(x, y))) ++count;
    }
  }
  return count;
}

class PopUpMenuTest : public testing::Test {
 protected:
  std::vector<PopUpMenu::Item> items() {
    return {{"이름 바꾸기", false, [this] { ran_.push_back("rename"); }},
            {"로그 복사", false, [this] { ran_.push_back("copy"); }},
            {"등록 해제", true, [this] { ran_.push_back("remove"); }}};
  }

  // Shows the menu and hands it, open, to `whileOpen`, which must close it.
  void showAndThen(const std::vector<PopUpMenu::Item>& menuItems,
                   const std::function<void(QMenu&)>& whileOpen) {
    bool visited = false;
    // Must be queued before show, whose event loop is what fires it.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      visited = true;
      // visited is already true here, so a missing menu is reported once, by this failure.
      if (menu == nullptr) {
        ADD_FAILURE() << "no menu open";
        return;
      }
      whileOpen(*menu);
    });
    PopUpMenu::show(menuItems, queue_);
    EXPECT_TRUE(visited);
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  std::vector<std::string> ran_;
};

TEST_F(PopUpMenuTest, ListsItemsInOrderWithOnlyTheDestructiveOneInRed) {
  std::vector<QString> titles;
  std::vector<int> red;
  showAndThen(items(), [&](QMenu& menu) {
    const QImage image = menu.grab().toImage();
    for (QAction* action : menu.actions()) {
      titles.push_back(action->text());
      EXPECT_TRUE(action->isEnabled());
      // Measured while the menu is open, and per action, so red is tied to its own row.
      red.push_back(redPixelsIn(image, menu.actionGeometry(action)));
    }
    menu.close();
  });
  EXPECT_THAT(titles, ElementsAre("이름 바꾸기", "로그 복사", "등록 해제"));
  ASSERT_EQ(red.size(), 3u);
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(red[1], 0);
  // Asks for more than 10 pixels so that a few stray ones do not pass as a red title.
  EXPECT_GT(red[2], 10);
}

TEST_F(PopUpMenuTest, ChoosingRunsTheActionOnTheMainQueueAfterTheMenuCloses) {
  showAndThen(items(), [](QMenu& menu) {
    menu.setActiveAction(menu.actions().at(2));
    QTest::keyClick(&menu, Qt::Key_Return);
  });
  EXPECT_TRUE(ran_.empty()) << "not from inside the menu";
  queue_->runTurn();
  EXPECT_THAT(ran_, ElementsAre("remove"));
}

TEST_F(PopUpMenuTest, OpensUnderThePointer) {
  QCursor::setPos(QPoint(210, 140));
  QPoint openedAt;
  showAndThen(items(), [&](QMenu& menu) {
    openedAt = menu.geometry().topLeft();
    menu.close();
  });
  EXPECT_EQ(openedAt, QPoint(210, 140));
}

TEST_F(PopUpMenuTest, EscapeRunsNothing) {
  showAndThen(items(), [](QMenu& menu) {
    menu.setActiveAction(menu.actions().at(0));
    QTest::keyClick(&menu, Qt::Key_Escape);
  });
  // An empty ran_ alone would also fit an action queued but not yet run.
  EXPECT_EQ(queue_->pending(), 0u);
  EXPECT_TRUE(ran_.empty());
}

TEST_F(PopUpMenuTest, AnEmptyListOpensAnEmptyMenu) {
  // Starts at -1 so that 0 can only come from the callback.
  int actions = -1;
  showAndThen({}, [&](QMenu& menu) {
    actions = static_cast<int>(menu.actions().size());
    menu.close();
  });
  EXPECT_EQ(actions, 0);
}

}  // namespace
}  // namespace orva
