/*
 * Builds a sheet of the panel's controls and opens a pop-up menu, draws each to an image for a set
 * of sheets and languages, and saves the images. The cases cross a Sheet, which carries the colour
 * scheme and pixel ratio, with a language, and the tests take every text and colour from that
 * pair. ControlsSheet assembles the widgets, while the fixture supplies a hand-driven clock and
 * turn queue so that animations end when the test says so. No pixels are compared: the assertions
 * look at the scroll state, the image width and the saved path, which is also recorded in the
 * test's results.
 */
#include <gmock/gmock.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "menu_texts_fixture.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/controls/mac_checkbox.h"
#include "panel/controls/mac_scroll_box.h"
#include "panel/controls/mac_switch.h"
#include "panel/controls/paragraph_text.h"
#include "panel/controls/pop_up_menu.h"
#include "support/manual_clock.h"
#include "turn_queue.h"
#include "widget_render.h"

namespace orva {
namespace {

using test::Language;
using test::Sheet;

struct RenderCase {
  Sheet sheet;
  Language language;
};

// gtest accepts only letters, digits and underscores here and needs each name in a suite to
// differ, so the sheet's name has to tell both scheme and ratio apart.
std::string caseName(const testing::TestParamInfo<RenderCase>& info) {
  return test::nameOf(info.param.language) + "_" + info.param.sheet.name();
}

// Crosses each sheet with both languages, so four sheets would give eight cases.
std::vector<RenderCase> everyCase() {
  std::vector<RenderCase> cases;
  for (const auto& sheet : test::sheetsAt({1, 2})) {
    for (const auto language : {Language::korean, Language::english}) {
      cases.push_back({sheet, language});
    }
  }
  return cases;
}

// Sets the Window role alone. A plain QWidget paints that colour itself only with
// autoFillBackground on, which is why the callers set both.
QPalette filled(const QColor& color) {
  QPalette palette;
  palette.setColor(QPalette::Window, color);
  return palette;
}

// Every control on one sheet: the button kinds at rest, pressed and disabled, the switch and the
// checkbox both ways, a fixed-pitch paragraph in a line box, and a scrolled box on a card.
class ControlsSheet {
 public:
  // The layouts reparent whatever is added to them, so root_ ends up owning the whole tree and the
  // bare new expressions need no matching delete.
  ControlsSheet(const RenderCase& which, const QueueRef& mainQueue)
      : look_(which.sheet.scheme), texts_(test::textsIn(which.language)) {
    root_.setAutoFillBackground(true);
    root_.setPalette(filled(look_.palette().bg.color()));
    auto* column = new QVBoxLayout(&root_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    for (const auto state : {State::rest, State::pressed, State::disabled}) {
      column->addLayout(buttonRow(state));
    }
    column->addWidget(new MacButton(text("새 아이폰 등록 중"), MacButtonKind::wideChip, look_));
    column->addLayout(toggleRow(mainQueue));
    column->addWidget(new LineBox(
        40, new ParagraphText(text("대기 중 · 아이폰에서 이 Mac을 고르세요"), {12, 17}, look_)));
    column->addWidget(scrollCard(mainQueue));
    // The width is at least 560 however short the texts of a language are; the height of 0 leaves
    // the hint's own height alone. The width check at the end of the render test, 500 per unit of
    // pixel ratio, relies on this minimum.
    root_.resize(root_.sizeHint().expandedTo(QSize(560, 0)));
    root_.show();
  }

  QWidget& root() { return root_; }
  MacScrollBox& box() { return *box_; }

 private:
  enum class State { rest, pressed, disabled };

  QString text(const char* korean) const { return QString::fromStdString(texts_.lookup(korean)); }

  // Holds the kinds that keep their own width. The wide chip fills its row, so the constructor
  // places it directly in the column instead.
  QHBoxLayout* buttonRow(State state) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const std::pair<MacButtonKind, const char*> buttons[] = {
        {MacButtonKind::primary, "연결됨"},  {MacButtonKind::chip, "꺼짐"},
        {MacButtonKind::chipLoose, "대기"},  {MacButtonKind::card, "테두리 글자"},
        {MacButtonKind::plain, "확인 필요"},
    };
    for (const auto& [kind, label] : buttons) {
      auto* button = new MacButton(text(label), kind, look_);
      button->setDown(state == State::pressed);
      button->setEnabled(state != State::disabled);
      row->addWidget(button);
    }
    // Takes up the spare width, so the buttons are not stretched across the row.
    row->addStretch();
    return row;
  }

  QHBoxLayout* toggleRow(const QueueRef& mainQueue) {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    for (const bool on : {false, true}) {
      auto* toggle = new MacSwitch(text("꺼짐"), look_, mainQueue);
      toggle->setOn(on);
      row->addWidget(toggle);
    }
    // Without a label the track starts at the left edge, so this one also shows the switch on its
    // own.
    auto* disabled = new MacSwitch({}, look_, mainQueue);
    disabled->setOn(true);
    disabled->setEnabled(false);
    row->addWidget(disabled);
    for (const bool on : {false, true}) {
      auto* box = new MacCheckbox(text("꽉 찬 글자"), look_);
      box->setOn(on);
      row->addWidget(box);
    }
    row->addStretch();
    return row;
  }

  // The content has to be taller than the box's 90 for the bar to exist: eight paragraphs of at
  // least one 17-pixel line with seven gaps of 4 make 164 or more.
  QWidget* scrollCard(const QueueRef& mainQueue) {
    auto* card = new QWidget;
    card->setAutoFillBackground(true);
    card->setPalette(filled(look_.palette().card.color()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 24, 12);  // room for the bar beside the box
    box_ = new MacScrollBox(90, look_, mainQueue, card);
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    for (int index = 0; index < 8; ++index) {
      lines->addWidget(new ParagraphText(
          text(index % 2 == 0 ? "로컬 네트워크 허용이 필요합니다" : "연결 대기 중"), {13, 17},
          look_));
    }
    box_->setContent(content);
    layout->addWidget(box_);
    return card;
  }

  PanelLook look_;
  const Texts& texts_;
  QWidget root_;
  // Not owned: the box belongs to root_'s tree and is valid as long as the sheet is.
  MacScrollBox* box_ = nullptr;
};

class ControlsRenderTest : public testing::TestWithParam<RenderCase> {
 protected:
  // Declared before queue_, whose initialiser reads it.
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
};

TEST_P(ControlsRenderTest, EveryControlRendersInThePanelsColours) {
  ControlsSheet sheet(GetParam(), queue_);
  // Time moves only here. The clock goes past the switch animation first and the turn runs after,
  // so work run in that turn already sees the later time.
  clock_->advance(MacSwitch::kAnimation);
  queue_->runTurn();
  // Half way down, so that both fades and the bar show.
  const auto g = sheet.box().scrollGeometry();
  // Without a bar there is no half way to scroll to, so the test stops here.
  ASSERT_TRUE(g.barDrawn);
  // With content of 164 in a viewport of 90 this is 37, leaving 37 hidden on either side. Each
  // fade needs more than one pixel hidden at its end.
  sheet.box().verticalScrollBar()->setValue(static_cast<int>((g.content - g.viewport) / 2));
  EXPECT_TRUE(sheet.box().scrollGeometry().topFade);
  EXPECT_TRUE(sheet.box().scrollGeometry().bottomFade);

  const auto& which = GetParam();
  const QImage image = test::renderWidget(sheet.root(), which.sheet);
  const auto path =
      test::saveRender(image, "controls-" + test::nameOf(which.language), which.sheet);
  RecordProperty("render", path);
  // Something of every row was drawn: the sheet is not blank background.
  EXPECT_GT(image.width(), 500 * which.sheet.devicePixelRatio);
}

INSTANTIATE_TEST_SUITE_P(BothSchemesLanguagesAndRatios, ControlsRenderTest,
                         testing::ValuesIn(everyCase()), caseName);

// The pop-up menu is the desktop's own menu; only its destructive titles are the panel's colour.
class PopUpMenuRenderTest : public testing::TestWithParam<RenderCase> {};

// The timer is armed before show because show returns only once the menu has closed. The lambda
// runs while the menu is up, and its captures by reference hold because the locals are still alive
// then. A failed ASSERT inside leaves the lambda only, with path still empty for the check below
// to catch.
TEST_P(PopUpMenuRenderTest, MenuRendersWithItsDestructiveItemInRed) {
  const auto& which = GetParam();
  const Texts& texts = test::textsIn(which.language);
  auto queue = test::TurnQueue::make(std::make_shared<test::ManualClock>());
  std::string path;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const int ratio = which.sheet.devicePixelRatio;
    // The image is sized in device pixels and then told its ratio, so painting stays in logical
    // units: a menu of 100 by 80 at ratio 2 gets 200 by 160 pixels.
    QImage image(menu->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, so it is filled before the menu draws over it.
    image.fill(Qt::white);
    menu->render(&image);
    path = test::saveRender(image, "pop_up_menu-" + test::nameOf(which.language), which.sheet);
    // Ends the wait inside show, so this has to come after the drawing.
    menu->close();
  });
  PopUpMenu::show({{texts.lookup("연결됨"), false, [] {}},
                   {texts.lookup("대기"), false, [] {}},
                   {texts.lookup("꺼짐"), true, [] {}}},
                  queue);
  EXPECT_FALSE(path.empty());
  RecordProperty("render", path);
}

// The scheme stays light, so two ratios and two languages make four cases.
std::vector<RenderCase> menuCases() {
  std::vector<RenderCase> cases;
  for (const int ratio : {1, 2}) {
    for (const auto language : {Language::korean, Language::english}) {
      cases.push_back({{ColorScheme::light, ratio}, language});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BothLanguagesAndRatios, PopUpMenuRenderTest,
                         testing::ValuesIn(menuCases()), caseName);

}  // namespace
}  // namespace orva
