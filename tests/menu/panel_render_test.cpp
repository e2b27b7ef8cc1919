#include <gmock/gmock.h>

#include <QApplication>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kit_canvas.h"
#include "menu/icons/pair_qr_code.h"
#include "menu/panel/mac_menu_content.h"
#include "menu/panel/painted_piece.h"
#include "menu/panel/panel_box.h"
#include "panel_fixture.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Language;

// A snapshot the whole panel is drawn from, named for its render.
struct PanelFixture {
  std::string name;
  std::function<void(MacMenuState&, Date now)> change;
  PaletteRole dot;
};

const std::string kLink = "https://orva.example/p#t=Qm9hcmRpbmcgcGFzcyBmb3IgYSBuZXcgcGhvbmU";

void firstRun(MacMenuState& state, Date now) {
  state.pairing.devices.clear();
  state.pairing.alwaysOpen = true;
  state.qr = MacMenuState::QR{kLink, now + 4min + 31s, false};
}

MacMenuState::QR aQR(Date now) { return {kLink, now + 4min + 31s, false}; }

void lacking(MacMenuState& state, bool screen, bool accessibility, bool local) {
  state.hasScreenRecording = screen;
  state.hasAccessibility = accessibility;
  state.localNetworkBlocked = local;
}

void connected(MacMenuState& state, bool outside) {
  state.connectedClient = "민지의 아주 긴 이름을 가진 iPhone 15 Pro Max (회사에서 쓰는 것)";
  state.connectedFromOutside = outside;
  state.sound = MacMenuState::Sound::toPhone;
  state.macSpeakerMuted = true;
  state.screenFitted = !outside;
}

const MenuTexts& koreanTexts() {
  static const MenuTexts texts(test::textsIn(Language::korean));
  return texts;
}

const std::vector<PanelFixture>& fixtures() {
  static const std::vector<PanelFixture> all = {
      {"starting", [](MacMenuState& s, Date) { s.status = koreanTexts().startingStatus(); },
       &MacMenuPalette::blue},
      {"listening", [](MacMenuState&, Date) {}, &MacMenuPalette::blue},
      {"first_run_qr", firstRun, &MacMenuPalette::blue},
      {"qr_in_use",
       [](MacMenuState& s, Date now) {
         firstRun(s, now);
         s.qr->inUse = true;
       },
       &MacMenuPalette::blue},
      {"qr_expired",
       [](MacMenuState& s, Date now) {
         firstRun(s, now);
         s.qr.reset();
         s.qrExpired = true;
       },
       &MacMenuPalette::blue},
      {"always_open_no_link",
       [](MacMenuState& s, Date now) {
         firstRun(s, now);
         s.qr.reset();
       },
       &MacMenuPalette::blue},
      {"pairing_window_4_05",
       [](MacMenuState& s, Date now) { s.pairing.openUntil = now + 4min + 5s; },
       &MacMenuPalette::blue},
      {"store_problem",
       [](MacMenuState& s, Date now) {
         s.pairing.storeProblem =
             "등록된 아이폰 목록을 읽지 못했어요. 키체인 접근을 허용한 뒤 다시 열어 주세요.";
         s.qr = aQR(now);
       },
       &MacMenuPalette::orange},
      {"temporary_password_in_card",
       [](MacMenuState& s, Date now) {
         firstRun(s, now);
         s.passwordTemporary = true;
       },
       &MacMenuPalette::blue},
      {"temporary_password_card", [](MacMenuState& s, Date) { s.passwordTemporary = true; },
       &MacMenuPalette::blue},
      {"permissions_screen", [](MacMenuState& s, Date) { lacking(s, false, true, false); },
       &MacMenuPalette::orange},
      {"permissions_accessibility", [](MacMenuState& s, Date) { lacking(s, true, false, false); },
       &MacMenuPalette::orange},
      {"permissions_local", [](MacMenuState& s, Date) { lacking(s, true, true, true); },
       &MacMenuPalette::orange},
      {"permissions_screen_accessibility",
       [](MacMenuState& s, Date) { lacking(s, false, false, false); }, &MacMenuPalette::orange},
      {"permissions_screen_local", [](MacMenuState& s, Date) { lacking(s, false, true, true); },
       &MacMenuPalette::orange},
      {"permissions_accessibility_local",
       [](MacMenuState& s, Date) { lacking(s, true, false, true); }, &MacMenuPalette::orange},
      {"permissions_all", [](MacMenuState& s, Date) { lacking(s, false, false, true); },
       &MacMenuPalette::orange},
      {"connected_locally", [](MacMenuState& s, Date) { connected(s, false); },
       &MacMenuPalette::green},
      {"connected_from_outside", [](MacMenuState& s, Date) { connected(s, true); },
       &MacMenuPalette::green},
      {"server_failure",
       [](MacMenuState& s, Date) {
         s.status =
             "포트 7420을 열 수 없습니다: 다른 프로그램이 이미 이 포트를 쓰고 있어요. 그 "
             "프로그램을 닫거나 컴퓨터를 다시 시작한 뒤 다시 열어 주세요. 문제가 이어지면 "
             "로그를 보내 주세요.";
       },
       &MacMenuPalette::orange},
  };
  return all;
}

template <class Widget>
std::vector<Widget*> shown(QWidget& root) {
  std::vector<Widget*> found;
  for (QWidget* widget : test::shownWidgets(root)) {
    if (auto* typed = dynamic_cast<Widget*>(widget)) found.push_back(typed);
  }
  return found;
}

QRectF inPanel(QWidget& panel, QWidget& widget) {
  return QRectF(QRect(widget.mapTo(&panel, QPoint(0, 0)), widget.size()));
}

class PanelRenderTest : public testing::TestWithParam<PanelFixture> {};

TEST_P(PanelRenderTest, DrawsTheWholePanel) {
  const auto& fixture = GetParam();
  for (const Language language : {Language::korean, Language::english}) {
    test::PanelParts parts(language);
    MacMenuContent panel(parts.look(), parts.context().texts, parts.actions().table(),
                         parts.context().mainQueue);
    MacMenuState state = test::readyState(parts.context().texts);
    fixture.change(state, parts.clock().now());
    if (language == Language::english && state.status == koreanTexts().startingStatus()) {
      state.status = parts.context().texts.startingStatus();
    }
    panel.apply(state);
    panel.show();
    QApplication::processEvents();

    for (const auto& sheet : test::sheetsAt({1, 2})) {
      SCOPED_TRACE(test::nameOf(language) + " " + sheet.name());
      parts.look().choose(sheet.scheme);
      const QImage image = test::renderWidget(panel, sheet);
      test::saveRender(image, "panel-" + fixture.name + "-" + test::nameOf(language), sheet);
      const auto& palette = sheet.palette();

      EXPECT_EQ(image.width(), 360 * sheet.devicePixelRatio);
      // Nothing in the padding above and beside the column.
      for (const QPointF& point : {QPointF(180, 6), QPointF(5, panel.height() / 2.0),
                                   QPointF(355, panel.height() / 2.0)}) {
        EXPECT_EQ(test::pixelAt(image, point), palette.bg.color()) << point.x() << "," << point.y();
      }
      const auto boxes = shown<PanelBox>(panel);
      ASSERT_FALSE(boxes.empty());
      const QRectF header = inPanel(panel, *boxes.front());
      EXPECT_EQ(header.top(), 13);
      EXPECT_EQ(header.left(), 12);
      EXPECT_EQ(header.right(), 348);

      // Each card on its paper, seen in its padding halfway down its left edge.
      for (PanelBox* box : boxes) {
        if (!box->hasPaper() || box->parentWidget() != &panel) continue;
        const QRectF card = inPanel(panel, *box);
        EXPECT_EQ(test::pixelAt(image, {card.left() + 5, card.center().y()}),
                  (palette.*box->paper()).color())
            << "card at " << card.top();
      }

      // The status dot, the one 7-point piece.
      for (PaintedPiece* piece : shown<PaintedPiece>(panel)) {
        if (piece->size() != QSize(7, 7)) continue;
        EXPECT_EQ(test::pixelAt(image, inPanel(panel, *piece).center()),
                  (palette.*fixture.dot).color());
      }

      for (PairQRCode* code : shown<PairQRCode>(panel)) {
        EXPECT_EQ(code->size(), QSize(196, 196));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PanelRenderTest, testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(PanelRenderCardsTest, PhoneFromOutsideIsOnWarningPaper) {
  for (const bool outside : {false, true}) {
    test::PanelParts parts;
    MacMenuContent panel(parts.look(), parts.context().texts, parts.actions().table(),
                         parts.context().mainQueue);
    MacMenuState state = test::readyState(parts.context().texts);
    connected(state, outside);
    panel.apply(state);
    std::vector<PaletteRole> papers;
    for (PanelBox* box : shown<PanelBox>(panel)) {
      if (box->hasPaper()) papers.push_back(box->paper());
    }
    EXPECT_THAT(papers,
                testing::Contains(outside ? &MacMenuPalette::paperWarn : &MacMenuPalette::card));
  }
}

}  // namespace
}  // namespace orva
