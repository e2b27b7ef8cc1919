/*
 * Drives the password row as a user would, with real clicks, keys and input method commits in a
 * shown window, and reads back the widgets, the recorded actions and the rendered pixels.
 * Snapshots go in through apply(), while the draft lives in one PasswordEditing object that the
 * rows of a test share. A test first calls shownRow(), since the lookups search the window it
 * makes; entries picked from the menu take effect when the fixture runs a turn of the main queue.
 */
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/controls/mac_button.h"
#include "panel/sections/password_display.h"
#include "panel/sections/password_editing.h"
#include "panel/sections/password_row.h"
#include "panel_fixture.h"
#include "widget_render.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A window of the panel's inner width that records the keys nobody inside it took.
class PanelWindow final : public QWidget {
 public:
  explicit PanelWindow(int width) {
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }

  void add(QWidget* widget) { layout()->addWidget(widget); }
  const std::vector<int>& keysReachingUs() const { return keys_; }

 protected:
  // Qt passes a key event that a child ignored on to its parent, so a key recorded here was left
  // untaken inside. The base class is not called and the event stays accepted, which ends its
  // journey.
  void keyPressEvent(QKeyEvent* event) override { keys_.push_back(event->key()); }

 private:
  std::vector<int> keys_;
};

class PasswordRowTest : public testing::Test {
 protected:
  static constexpr int kPanelInnerWidth = 336;

  // state_ is built from parts_, so parts_ has to stay declared before it.
  PasswordRowTest() : state_(test::readyState(parts_.context().texts)) {}

  // A row of the given size, in a shown window, holding the snapshot's password.
  PasswordRow& shownRow(bool compact = true, int width = kPanelInnerWidth) {
    // Replaces the window of an earlier call and deletes the rows in it, so a reference from that
    // call must not be used afterwards.
    window_ = std::make_unique<PanelWindow>(width);
    auto* row = new PasswordRow(parts_.context(), editing_, compact);
    window_->add(row);
    row->apply(state_);
    window_->show();
    window_->activateWindow();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return a row. Focus and key checks depend on the window being active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *row;
  }

  // Finds a shown button by name. Since a reference cannot be null, a missing button throws, which
  // fails the test at once instead of crashing on the click that follows.
  QAbstractButton& button(const QString& name) {
    auto* found = dynamic_cast<QAbstractButton*>(test::shownWithName(*window_, name));
    if (found == nullptr) throw std::runtime_error("no shown button " + name.toStdString());
    return *found;
  }
  bool shows(const QString& name) { return test::shownWithName(*window_, name) != nullptr; }
  // With several rows in the window this is the first display that findChild meets, and likewise
  // for field(). Neither checks for null, so a row must already be there.
  PasswordDisplay& display() { return *window_->findChild<PasswordDisplay*>(); }
  QLineEdit& field() { return *window_->findChild<QLineEdit*>(); }
  // Asks whether the field is hidden anywhere between itself and the window, so the answer does
  // not depend on the window itself being on screen.
  bool editorShown() { return field().isVisibleTo(window_.get()); }

  // Opens the "…" menu under the pointer, hands it to `whileOpen` and picks the entry titled
  // `choice`; the entry's work then runs on the main queue. The titles the menu offered.
  QStringList pickFromMenu(const QString& choice, const std::function<void()>& whileOpen = {}) {
    QStringList titles;
    // Queued before the click because the click does not return until the menu closes: the menu
    // runs its own event loop, and this callback fires inside it. The captured references stay
    // valid, as the enclosing function is still waiting in the click.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) {
        ADD_FAILURE() << "no menu open";
        return;
      }
      // Runs before an entry is picked, so a test can apply a new snapshot while the menu is still
      // open.
      if (whileOpen) whileOpen();
      for (QAction* action : menu->actions()) {
        titles << action->text();
        if (action->text() == choice) menu->setActiveAction(action);
      }
      // Return triggers the active entry and closes the menu, which lets the blocked click return.
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(&button("비밀번호 바꾸기"), Qt::LeftButton);
    // As the desktop does once a menu closes, the panel's window is active again.
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Picking an entry only queues its work; without this turn the caller would see neither the
    // action nor the open editor.
    parts_.queue().runTurn();
    return titles;
  }

  // Clears the field with a key press rather than setText(), so the row sees the edits a user
  // would make and the draft follows them.
  void typeOver(const QString& text) {
    field().selectAll();
    QTest::keyClick(&field(), Qt::Key_Backspace);
    typeInto(field(), text);
  }

  // Latin letters come as keys; Hangul, as on a real desktop, from the input method, which
  // commits each syllable once it is composed.
  static void typeInto(QLineEdit& field, const QString& text) {
    for (const QChar character : text) {
      // Below 0x80 a character is ASCII and toLatin1() keeps it unchanged. Anything else is
      // committed one QChar at a time, so test texts must not need surrogate pairs.
      if (character.unicode() < 0x80) {
        QTest::keyClick(&field, character.toLatin1());
        continue;
      }
      QInputMethodEvent commit;
      commit.setCommitString(QString(character));
      QApplication::sendEvent(&field, &commit);
    }
  }

  test::PanelParts parts_;
  MacMenuState state_;
  PasswordEditing editing_;
  // Declared last and so destroyed first: the rows in the window go while the editing object and
  // the context they were given still exist.
  std::unique_ptr<PanelWindow> window_;
};

TEST_F(PasswordRowTest, ShowsThePasswordOnATicketWithCopyAndAMenuToChangeIt) {
  shownRow();
  EXPECT_EQ(display().text(), "ABCD-EFGH-K");
  EXPECT_EQ(display().fittedFont().pixelSize(), 15);
  EXPECT_FALSE(editorShown());

  QTest::mouseClick(&button("복사"), Qt::LeftButton);
  EXPECT_THAT(parts_.actions().calls(), ElementsAre("copyPassword"));

  // Or the user selects it by hand.
  const int middle = display().height() / 2;
  // Dragging from one pixel inside the left edge to one inside the right has to cover the whole
  // text, dash included.
  QTest::mousePress(&display(), Qt::LeftButton, {}, QPoint(1, middle));
  QTest::mouseMove(&display(), QPoint(display().width() - 1, middle));
  QTest::mouseRelease(&display(), Qt::LeftButton, {}, QPoint(display().width() - 1, middle));
  EXPECT_EQ(display().selectedText(), "ABCD-EFGH-K");

  QAbstractButton& more = button("비밀번호 바꾸기");
  EXPECT_EQ(more.toolTip(), "비밀번호 바꾸기");
  EXPECT_EQ(dynamic_cast<MacButton&>(more).kind(), MacButtonKind::chip);
}

TEST_F(PasswordRowTest, TheMenuMakesANewPasswordWithoutOpeningTheEditor) {
  shownRow();
  const QStringList titles = pickFromMenu("새 비밀번호 만들기");
  EXPECT_THAT(titles, ElementsAre("새 비밀번호 만들기", "직접 설정…"));
  EXPECT_THAT(parts_.actions().calls(), ElementsAre("regeneratePassword"));
  EXPECT_FALSE(editorShown());
}

TEST_F(PasswordRowTest, OwnPasswordOpensTheEditorOnThePasswordShownWhenTheMenuOpened) {
  PasswordRow& row = shownRow();
  // The password changes between opening the menu and choosing the entry. The editor must still
  // start from ABCD-EFGH-K, the one the user was looking at, and not from WXYZ-0000-1.
  pickFromMenu("직접 설정…", [&] {
    MacMenuState renewed = state_;
    renewed.password = "WXYZ-0000-1";
    row.apply(renewed);
  });
  EXPECT_TRUE(editorShown());
  EXPECT_FALSE(shows("복사"));
  EXPECT_EQ(field().text(), "ABCD-EFGH-K");
  EXPECT_EQ(editing_.draft(), "ABCD-EFGH-K");
  EXPECT_EQ(QApplication::focusWidget(), &field()) << "the user asked to type";
  EXPECT_EQ(field().placeholderText(), "8자 이상");
  EXPECT_TRUE(button("저장").isEnabled());
  EXPECT_THAT(parts_.actions().calls(), IsEmpty());
}

TEST_F(PasswordRowTest, SaveIsOfferedForEightCharactersNotCountingBlanksAndDashes) {
  struct Case {
    QString typed;
    bool savable;
  };
  const Case cases[] = {
      {"ABCDEFG-", false},         // seven letters and a dash
      {"ABCD-EFG", false},         // the dash between them changes nothing
      {"  ABC DEFG  ", false},     // blanks do not count either
      {"가나다라마바사", false},   // seven syllables: 21 bytes, 7 characters
      {"ABCD-EFGH", true},         // eight letters with a dash between them
      {"abcdefgh ", true},         // handed over as typed, blank and all
      {"가나다라마바사아", true},  // eight syllables
      {"12345678", true},
  };
  shownRow();
  for (const auto& [typed, savable] : cases) {
    SCOPED_TRACE(typed.toStdString());
    parts_.actions().clear();
    // Opens the editor on an empty draft, so no case starts from the text of the one before.
    editing_.begin(QString());
    typeOver(typed);
    ASSERT_EQ(editing_.draft(), typed);
    EXPECT_EQ(button("저장").isEnabled(), savable);

    // Clicked in the unsavable cases too: a disabled button ignores the click, so no action is
    // recorded and the editor stays open.
    QTest::mouseClick(&button("저장"), Qt::LeftButton);
    if (savable) {
      EXPECT_THAT(parts_.actions().calls(), ElementsAre("setPassword:" + typed.toStdString()));
      EXPECT_FALSE(editorShown());
    } else {
      EXPECT_THAT(parts_.actions().calls(), IsEmpty());
      EXPECT_TRUE(editorShown());
    }
    // Closes the editor that an unsavable case leaves open.
    editing_.end();
  }
}

TEST_F(PasswordRowTest, CancelKeepsTheDraftButOwnPasswordStartsAgainFromTheCurrentOne) {
  shownRow();
  pickFromMenu("직접 설정…");
  typeOver("MY-OWN-WORDS");
  QTest::mouseClick(&button("취소"), Qt::LeftButton);
  EXPECT_FALSE(editorShown());
  EXPECT_EQ(editing_.draft(), "MY-OWN-WORDS");
  EXPECT_EQ(display().text(), "ABCD-EFGH-K");

  // The kept draft is not what the menu entry opens with: it begins again from the snapshot's
  // password, replacing MY-OWN-WORDS.
  pickFromMenu("직접 설정…");
  EXPECT_EQ(field().text(), "ABCD-EFGH-K");
  EXPECT_THAT(parts_.actions().calls(), IsEmpty());
}

// A Return the field left unaccepted would travel up to the window and be recorded there, so the
// empty key list shows that it was swallowed. Both the main and the keypad key are tried.
TEST_F(PasswordRowTest, ReturnInTheFieldDoesNothingAndGoesNoFurther) {
  shownRow();
  pickFromMenu("직접 설정…");
  typeOver("ABCD-EFGH");
  QTest::keyClick(&field(), Qt::Key_Return);
  QTest::keyClick(&field(), Qt::Key_Enter);
  EXPECT_THAT(parts_.actions().calls(), IsEmpty());
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(field().text(), "ABCD-EFGH");
  EXPECT_THAT(window_->keysReachingUs(), IsEmpty());
}

// Typing into the second field changes the shared draft, and the first field picks it up from
// there. Ending the edit once closes both editors.
TEST_F(PasswordRowTest, BothRowsFollowOneEditor) {
  shownRow();
  auto* large = new PasswordRow(parts_.context(), editing_, false);
  window_->add(large);
  large->apply(state_);
  QLineEdit* fields[2] = {window_->findChildren<QLineEdit*>().at(0),
                          window_->findChildren<QLineEdit*>().at(1)};

  editing_.begin("ABCD-EFGH-K");
  typeInto(*fields[1], "Z");
  EXPECT_EQ(fields[0]->text(), "ABCD-EFGH-KZ");
  editing_.end();
  EXPECT_FALSE(fields[0]->isVisibleTo(window_.get()));
  EXPECT_FALSE(fields[1]->isVisibleTo(window_.get()));
}

// Counts the layout requests and paints of a widget and all of its children.
class RedrawCounter final : public QObject {
 public:
  // Watches the widgets that exist now; children added to the root later are not counted.
  explicit RedrawCounter(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int layouts = 0;
  int paints = 0;

  // Lets the first show's layouts and paints run out, then counts from zero.
  void settle() {
    // Handling one event can post others, so this repeats until a round adds nothing, and gives up
    // after ten rounds so that a widget that keeps repainting cannot hang the test.
    for (int round = 0; round < 10; ++round) {
      const int before = layouts + paints;
      QApplication::processEvents();
      if (layouts + paints == before) break;
    }
    layouts = 0;
    paints = 0;
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++layouts;
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false lets the event go on to its widget, so counting does not change what is
    // drawn.
    return false;
  }
};

TEST_F(PasswordRowTest, ASnapshotWithTheSamePasswordRedrawsNothing) {
  PasswordRow& row = shownRow();
  RedrawCounter counter(*window_);
  counter.settle();
  for (int second = 0; second < 10; ++second) row.apply(state_);
  // Layout requests and updates are posted, not carried out at once, so the counts mean nothing
  // until the events have been processed.
  QApplication::processEvents();
  EXPECT_EQ(counter.layouts, 0);
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(display().text(), "ABCD-EFGH-K");
}

TEST_F(PasswordRowTest, SnapshotsLeaveTheEditorItsFocusAndCaret) {
  PasswordRow& row = shownRow();
  pickFromMenu("직접 설정…");
  field().setFocus();
  typeOver("ABCD-EFGH");
  QTest::keyClick(&field(), Qt::Key_Left);
  QTest::keyClick(&field(), Qt::Key_Left);
  QTest::keyClick(&field(), Qt::Key_Left, Qt::ShiftModifier);
  QApplication::processEvents();
  // The nine characters leave the caret at 9. Two steps left bring it to 7, and the shifted step
  // to 6, selecting the F between 6 and 7. Rewriting the field's text would lose both the caret
  // and the selection.
  ASSERT_EQ(field().cursorPosition(), 6);
  ASSERT_EQ(field().selectedText(), "F");

  RedrawCounter counter(*window_);
  counter.settle();
  for (int second = 0; second < 10; ++second) row.apply(state_);
  QApplication::processEvents();

  EXPECT_EQ(QApplication::focusWidget(), &field());
  EXPECT_EQ(field().text(), "ABCD-EFGH");
  EXPECT_EQ(field().cursorPosition(), 6);
  EXPECT_EQ(field().selectedText(), "F");
  // Paints are left out here, since a focused field can repaint on its own when its caret blinks.
  EXPECT_EQ(counter.layouts, 0);

  // A new password behind the editor changes what the display holds, and only that.
  MacMenuState renewed = state_;
  renewed.password = "WXYZ-0000-1";
  row.apply(renewed);
  EXPECT_EQ(display().password(), "WXYZ-0000-1");
  EXPECT_EQ(QApplication::focusWidget(), &field());
  EXPECT_EQ(field().text(), "ABCD-EFGH");
  EXPECT_EQ(field().cursorPosition(), 6);
}

// The edit goes out through the shared draft and comes back to both fields. If the typed-in field
// were set again from it, its caret would jump to the end and the y would land after the K.
// Starting at 4, two letters must leave it at 6.
TEST_F(PasswordRowTest, TypingWithAnotherRowListeningKeepsTheCaret) {
  shownRow();
  window_->add(new PasswordRow(parts_.context(), editing_, false));
  pickFromMenu("직접 설정…");
  QLineEdit& typedIn = *window_->findChildren<QLineEdit*>().at(0);
  typedIn.setFocus();
  typedIn.setCursorPosition(4);
  typeInto(typedIn, "xy");
  EXPECT_EQ(typedIn.text(), "ABCDxy-EFGH-K");
  EXPECT_EQ(typedIn.cursorPosition(), 6);
  EXPECT_EQ(window_->findChildren<QLineEdit*>().at(1)->text(), "ABCDxy-EFGH-K");
}

TEST_F(PasswordRowTest, ALongPasswordShrinksToHalfSizeBeforeItIsCut) {
  struct Case {
    bool compact;
    int fullSize;
    int smallestSize;  // half the size, to the pixel above
  };
  for (const auto& [compact, fullSize, smallestSize] : {Case{true, 15, 8}, Case{false, 22, 11}}) {
    SCOPED_TRACE(compact ? "compact" : "large");
    // The previous round left a password three times too long in the state; without this reset the
    // full-size check below would fail.
    state_ = test::readyState(parts_.context().texts);
    PasswordRow& row = shownRow(compact);
    EXPECT_EQ(display().fittedFont().pixelSize(), fullSize);
    EXPECT_GE(display().height(), compact ? 24 : 30);
    const double room = display().contentsRect().width();
    const double letter = QFontMetricsF(display().fittedFont()).horizontalAdvance("W");
    // Builds a password about `widths` times as wide as the display at full size. Repeating one
    // letter makes width proportional to length, and the cast rounds the count down.
    const auto password = [&](double widths) {
      return QString(static_cast<int>(widths * room / letter), QChar('W'));
    };

    // A third too long at full size: smaller, and whole.
    state_.password = password(1.3).toStdString();
    row.apply(state_);
    const int shrunk = display().fittedFont().pixelSize();
    EXPECT_LT(shrunk, fullSize);
    // 1.3 widths need roughly 15 / 1.3 = 11.5 pixels in the compact row and 22 / 1.3 = 16.9 in the
    // large one, both well above the smallest sizes of 8 and 11.
    EXPECT_GT(shrunk, smallestSize);
    EXPECT_EQ(display().text(), password(1.3)) << "shrunk, not cut";
    EXPECT_LE(QFontMetricsF(display().fittedFont()).horizontalAdvance(display().text()), room);

    // Three times too long: half size, and cut at the end.
    state_.password = password(3).toStdString();
    row.apply(state_);
    // Three widths would need about 5 and 7 pixels, below the limit, so the size stops there and
    // the text is cut instead.
    EXPECT_EQ(display().fittedFont().pixelSize(), smallestSize);
    const QString shown = display().text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its closing ellipsis, the shown text must be an unchanged beginning of the password.
    EXPECT_TRUE(password(3).startsWith(shown.chopped(1)));
    EXPECT_GT(shown.size(), password(1.3).size()) << "cut only where half size runs out";
    EXPECT_LE(QFontMetricsF(display().fittedFont()).horizontalAdvance(shown), room);
    // The cut affects the shown text alone: the stored password and the name given to screen
    // readers stay whole.
    EXPECT_EQ(display().password(), password(3));
    EXPECT_EQ(display().accessibleName(), PasswordDisplay::spelled(password(3)));
  }
}

TEST_F(PasswordRowTest, ScreenReadersHearThePasswordCharacterByCharacter) {
  state_.password = "AB-가나";
  shownRow();
  EXPECT_EQ(display().accessibleName(), "A B - 가 나");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&display());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "A B - 가 나");

  // A syllable typed as separate jamo is one character to a reader, too.
  EXPECT_EQ(PasswordDisplay::spelled(QString::fromUtf8("X\u1100\u1161Y")),
            QString::fromUtf8("X \u1100\u1161 Y"));
  EXPECT_EQ(PasswordDisplay::spelled(QString()), QString());
}

// Read as rich text, the tags would vanish and the entity would turn into a plain ampersand, so
// the user would see a different password from the real one.
TEST_F(PasswordRowTest, ThePasswordIsNeverReadAsMarkup) {
  state_.password = "<b>AB</b>&amp;";
  shownRow();
  EXPECT_EQ(display().textFormat(), Qt::PlainText);
  EXPECT_EQ(display().text(), "<b>AB</b>&amp;");
}

TEST_F(PasswordRowTest, RendersOnATicketInBothSizes) {
  for (const bool compact : {true, false}) {
    shownRow(compact);
    for (const auto& sheet : test::sheetsAt({1, 2})) {
      // The look has to match the sheet before rendering, because the expected colours come from
      // the sheet's palette.
      parts_.look().choose(sheet.scheme);
      const QImage image = test::renderWidget(*window_, sheet);
      test::saveRender(image, compact ? "password_row_compact" : "password_row_large", sheet);
      // The ticket's tint lies behind the password, right of where its text ends.
      const QPointF insideTicket(display().mapTo(window_.get(), QPoint(display().width() - 2, 2)));
      EXPECT_EQ(test::pixelAt(image, insideTicket), sheet.palette().ticket.color()) << sheet.name();
    }
  }
  // The editor in the ticket's place.
  editing_.begin("ABCD-EFG");
  for (const auto& sheet : test::sheetsAt({1, 2})) {
    parts_.look().choose(sheet.scheme);
    const QImage image = test::renderWidget(*window_, sheet);
    test::saveRender(image, "password_row_editor", sheet);
    // The field is the panel's paper in either scheme, not the desktop's.
    const QPointF insideField(field().mapTo(window_.get(), QPoint(field().width() - 6, 6)));
    EXPECT_EQ(test::pixelAt(image, insideField), sheet.palette().card.color()) << sheet.name();
  }
}

}  // namespace
}  // namespace orva
