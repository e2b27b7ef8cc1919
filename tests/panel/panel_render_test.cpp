/*
 * Renders whole panels from a list of named snapshots, in both languages and on every sheet, and
 * checks the pixels and widget geometry of each picture. A fixture changes the ready state, the
 * panel applies it once, and the look is then switched from sheet to sheet on that same panel.
 * Every picture is also saved under the fixture's name. Checks read colours at points given in
 * panel coordinates and compare them with the sheet's own palette, so a panel that missed a
 * palette switch fails.
 */
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit_canvas.h"
#include "panel/controls/mac_scroll_bar.h"
#include "panel/controls/mac_scroll_box.h"
#include "panel/icons/pair_qr_code.h"
#include "panel/sections/mac_menu_content.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_text.h"
#include "panel_fixture.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Language;

// A snapshot the whole panel is drawn from, named for its render; the version row from the
// updater's values, in the render's language.
struct PanelFixture {
  // Becomes both the test's name and part of the picture's file name, so it must be unique and
  // hold only letters, digits and underscores.
  std::string name;
  // Edits a ready state in place. The date passed in is the manual clock's, so times set from it
  // do not depend on when the test runs.
  std::function<void(MacMenuState&, Date now)> change;
  // A pointer to a palette member, resolved against each sheet's palette, so one entry serves
  // light and dark.
  PaletteRole dot;
  // When empty, the state keeps the app version that readyState left in it.
  std::optional<UpdaterPublished> updater{};
  // The details scrolled to their end, where the version and the log copy are.
  bool scrolledToEnd = false;
};

const std::string kLink = "https://orva.example/p#t=Qm9hcmRpbmcgcGFzcyBmb3IgYSBuZXcgcGhvbmU";

// Removes the paired phone and holds pairing open, which brings up the pairing card with a code
// that has 4:31 left. Fixtures that alter the code call this first, because it is what fills
// state.qr.
void firstRun(MacMenuState& state, Date now) {
  state.pairing.devices.clear();
  state.pairing.alwaysOpen = true;
  state.qr = MacMenuState::QR{kLink, now + 4min + 31s, false};
}

MacMenuState::QR aQR(Date now) { return {kLink, now + 4min + 31s, false}; }

// The flags do not all point the same way: false means a missing permission for the first two,
// while true means a blocked network for local. So (false, true, false) lacks only screen
// recording, and (true, true, true) lacks only the local network.
void lacking(MacMenuState& state, bool screen, bool accessibility, bool local) {
  state.hasScreenRecording = screen;
  state.hasAccessibility = accessibility;
  state.localNetworkBlocked = local;
  state.canOpenFirewallSettings = true;
}

void connected(MacMenuState& state, bool outside) {
  // Too long for one line, so the name has to be shortened. Only texts without such snapshot
  // values are later required to show whole.
  state.connectedClient = "민지의 아주 긴 이름을 가진 iPhone 15 Pro Max (회사에서 쓰는 것)";
  state.connectedFromOutside = outside;
  state.sound = MacMenuState::Sound::toPhone;
  state.macSpeakerMuted = true;
  // Only a phone on the local network gets the fitted screen, so the two connected fixtures differ
  // in the restore row as well as in the outside mark.
  state.screenFitted = !outside;
}

// A phone streaming, with the details open on its statistics and the addresses to type.
void streamingWithDetails(MacMenuState& state) {
  connected(state, false);
  state.detailsOpenOverride = true;
  state.stats = test::streamingStats("2560×1600");
  state.bonjourName = "민지의 MacBook";
  state.addresses = {{"192.168.0.12", "Wi-Fi"}, {"fd7a:115c:a1e0:ab12:4843:cd96:626b:430b", "VPN"}};
}

void detailsOpen(MacMenuState& state, Date) {
  state.detailsOpenOverride = true;
  state.bonjourName = "민지의 MacBook";
  state.addresses = {{"192.168.0.12", "Wi-Fi"}};
}

using Phase = UpdatePhase;

// Allows installing from the menu by default; readyUpdate takes that back while a phone is
// connected.
UpdaterPublished updater(Phase phase) {
  UpdaterPublished published;
  published.phase = std::move(phase);
  published.installFromMenuAllowed = true;
  return published;
}

// A connected phone sets sessionActive and withdraws the permission to install, so the pair of
// fixtures covers the same ready update with and without a phone in the way.
UpdaterPublished readyUpdate(bool phone) {
  UpdaterPublished published = updater(Phase::ready("1.5 (60)"));
  published.staged = true;
  published.sessionActive = phone;
  published.installFromMenuAllowed = !phone;
  return published;
}

// Both results carry the same earlier version; the rolledBack flag alone separates an update that
// stayed from one that was undone.
UpdaterPublished currentAfter(bool rolledBack) {
  UpdaterPublished published = updater(Phase::current());
  published.updatedFrom = "1.3 (52)";
  published.rolledBack = rolledBack;
  return published;
}

UpdaterPublished newerPhone() {
  UpdaterPublished published = updater(Phase::off(UpdateOff::turnedOff));
  published.phoneIsNewer = true;
  return published;
}

// Built on first use and kept until the program ends, so the reference stays valid. The test also
// uses it to recognise a Korean starting status in the English round.
const MenuTexts& koreanTexts() {
  static const MenuTexts texts(test::textsIn(Language::korean));
  return texts;
}

// Two phones, one of them just paired from outside, with the list open in the details.
void phonesListed(MacMenuState& state, Date now) {
  // Added to the phone that readyState already lists, which makes two. The notice below names this
  // second one.
  PairedDevice second;
  second.id = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  second.name = "회사 iPhone";
  second.pairedAt = now - std::chrono::minutes(3);
  state.pairing.devices.push_back(second);
  state.justPaired = MacMenuState::JustPaired{"회사 iPhone", true, now};
  state.detailsOpenOverride = true;
}

// Access from outside switched on, in `status`.
std::function<void(MacMenuState&, Date)> remoteOn(RemoteAccessStatus status) {
  // Captures status by value because the returned function runs long after this call has ended.
  return [status](MacMenuState& state, Date) {
    state.remoteEnabled = true;
    state.remoteCanEnable = true;
    state.remoteStatus = status;
  };
}

std::function<void(MacMenuState&, Date)> pathFinding(HelperRooms rooms) {
  return [rooms](MacMenuState& state, Date date) {
    // remoteOn returns a function, which is applied at once to the same state; the helper's rooms
    // are then added on top.
    remoteOn({RemoteAccessStatus::PathFinder{"집", PathFinderWhy::twoRouters, 0}})(state, date);
    state.remoteHelper.rooms = rooms;
  };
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
         // Safe to reach through the optional only because firstRun has just filled it.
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
         // Pairing stays open with neither a code nor the expired mark, unlike the fixture before
         // it.
         s.qr.reset();
       },
       &MacMenuPalette::blue},
      {"pairing_window_4_05",
       [](MacMenuState& s, Date now) { s.pairing.openUntil = now + 4min + 5s; },
       &MacMenuPalette::blue},
      {"store_problem",
       [](MacMenuState& s, Date now) {
         // The paired phone is kept and pairing is not opened, so the orange dot comes from the
         // store's message. The code is set separately for that reason.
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
         // Free text from the server, not one of the panel's own texts, so it stays Korean in the
         // English round too.
         s.status =
             "포트 7420을 열 수 없습니다: 다른 프로그램이 이미 이 포트를 쓰고 있어요. 그 "
             "프로그램을 닫거나 컴퓨터를 다시 시작한 뒤 다시 열어 주세요. 문제가 이어지면 "
             "로그를 보내 주세요.";
       },
       &MacMenuPalette::orange},
      {"details_streaming", [](MacMenuState& s, Date) { streamingWithDetails(s); },
       &MacMenuPalette::green},
      {"update_off", detailsOpen, &MacMenuPalette::blue,
       updater(Phase::off(UpdateOff::notDeveloperID)), true},
      {"update_ready_with_phone",
       [](MacMenuState& s, Date now) {
         detailsOpen(s, now);
         s.connectedClient = "민지의 iPhone";
       },
       &MacMenuPalette::green, readyUpdate(true), true},
      {"update_ready", detailsOpen, &MacMenuPalette::blue, readyUpdate(false), true},
      {"update_current_after_roll_back", detailsOpen, &MacMenuPalette::blue, currentAfter(true),
       true},
      {"update_current_after_update", detailsOpen, &MacMenuPalette::blue, currentAfter(false),
       true},
      {"update_waiting_for_phones", detailsOpen, &MacMenuPalette::blue,
       updater(Phase::waitingForPhones()), true},
      {"update_downloading", detailsOpen, &MacMenuPalette::blue, updater(Phase::downloading()),
       true},
      {"update_installing", detailsOpen, &MacMenuPalette::blue, updater(Phase::installing()), true},
      {"newer_phone", detailsOpen, &MacMenuPalette::blue, newerPhone(), true},
      {"phones_listed_with_notice", phonesListed, &MacMenuPalette::blue},
      {"remote_off_but_allowed", [](MacMenuState& s, Date) { s.remoteCanEnable = true; },
       &MacMenuPalette::blue},
      {"remote_working", remoteOn(RemoteAccessStatus{RemoteAccessStatus::Working{}}),
       &MacMenuPalette::blue},
      {"remote_active_one_router",
       remoteOn({RemoteAccessStatus::Active{RemoteEndpoint{"203.0.113.7", 40123}, "집", 1}}),
       &MacMenuPalette::blue},
      {"remote_active_three_routers",
       remoteOn({RemoteAccessStatus::Active{RemoteEndpoint{"203.0.113.7", 40123}, "집", 3}}),
       &MacMenuPalette::blue},
      {"remote_path_finder_ready", pathFinding(HelperRooms::ready), &MacMenuPalette::blue},
      {"remote_path_finder_connecting", pathFinding(HelperRooms::connecting),
       &MacMenuPalette::blue},
      {"remote_path_finder_unavailable", pathFinding(HelperRooms::unavailable),
       &MacMenuPalette::blue},
      {"remote_problem",
       remoteOn({RemoteAccessStatus::Problem{"공유기에 다시 연결하는 중…", OutsideState::routerBusy,
                                             0}}),
       &MacMenuPalette::orange},
      {"remote_other_router", remoteOn({RemoteAccessStatus::OtherRouter{}}), &MacMenuPalette::blue},
      {"remote_needs_local_network", remoteOn({RemoteAccessStatus::NeedsLocalNetwork{}}),
       &MacMenuPalette::orange},
      {"remote_no_phone_yet",
       [](MacMenuState& s, Date) {
         // Clears the phones without opening pairing, so outside access is switched on while there
         // is no phone to use it.
         s.pairing.devices.clear();
         s.remoteEnabled = true;
         s.remoteStatus = {RemoteAccessStatus::NeedsDevice{}};
       },
       &MacMenuPalette::blue},
      {"login_item_problem", [](MacMenuState& s, Date) { s.loginItemProblem = true; },
       &MacMenuPalette::blue},
  };
  return all;
}

// Collects the shown widgets of one type, derived types included, in the order the widget tree
// gives them rather than from top to bottom.
template <class Widget>
std::vector<Widget*> shown(QWidget& root) {
  std::vector<Widget*> found;
  for (QWidget* widget : test::shownWidgets(root)) {
    if (auto* typed = dynamic_cast<Widget*>(widget)) found.push_back(typed);
  }
  return found;
}

// The texts of the panel in `language` that hold nothing of a snapshot: every text of the
// translation table with no place for a name, an address or a number, as looked up.
const std::set<QString>& fixedTexts(Language language) {
  static const auto read = [](bool english) {
    std::set<QString> texts;
    std::ifstream table(std::string(ORVA_RESOURCES_DIR) + "/i18n/en.tsv");
    for (std::string line; std::getline(table, line);) {
      const auto tab = line.find('\t');
      // Skips blank lines, comments and lines without a tab. In the rest, the Korean key stands
      // before the first tab and the English text after it.
      if (line.empty() || line.front() == '#' || tab == std::string::npos) continue;
      const std::string key = line.substr(0, tab);
      const std::string text = line.substr(tab + 1);
      // A percent sign in the key marks a place for a value, so the shown text differs from the
      // table's. A line with a backslash holds an escape that is not decoded here, so it would not
      // match what is shown either.
      if (key.find('%') != std::string::npos || line.find('\\') != std::string::npos) continue;
      texts.insert(QString::fromStdString(english ? text : key));
    }
    return texts;
  };
  static const std::set<QString> korean = read(false);
  static const std::set<QString> english = read(true);
  return language == Language::korean ? korean : english;
}

// Whether the text shows whole: what its lines show is the text, but for where they broke.
bool shownWhole(const PanelText& text) {
  // Spaces are dropped on both sides because a line break may swallow one: "AB CD" shown as "AB"
  // and "CD" gives "ABCD" twice. A shortened "AB…" does not match.
  QString shown = text.shownLines(text.width()).join(QString());
  QString whole = text.text();
  shown.remove(QChar(' '));
  whole.remove(QChar(' '));
  return shown == whole;
}

// Returns a QRectF, whose right edge is left plus width; with a QRect it would be one less, and
// the header's right edge would read 347 instead of 348.
QRectF inPanel(QWidget& panel, QWidget& widget) {
  return QRectF(QRect(widget.mapTo(&panel, QPoint(0, 0)), widget.size()));
}

class PanelRenderTest : public testing::TestWithParam<PanelFixture> {};

TEST_P(PanelRenderTest, DrawsTheWholePanel) {
  const auto& fixture = GetParam();
  for (const Language language : {Language::korean, Language::english}) {
    // Fresh for each language, so clock, settings and recorded calls start anew. Declared before
    // the panel, which is built from it and is destroyed first.
    test::PanelParts parts(language);
    MacMenuContent panel(parts.look(), parts.context().texts, parts.actions().table(),
                         parts.context().mainQueue, parts.settings(), test::shippedIconArtwork());
    MacMenuState state = test::readyState(parts.context().texts);
    fixture.change(state, parts.clock().now());
    // The fixture writes the Korean starting status whatever the language, so the English panel is
    // given its own wording in its place.
    if (language == Language::english && state.status == koreanTexts().startingStatus()) {
      state.status = parts.context().texts.startingStatus();
    }
    if (fixture.updater) {
      state.appVersion = MacMenuState::AppVersion::from(*fixture.updater, "1.4 (57)",
                                                        parts.context().texts.table());
    }
    panel.apply(state);
    panel.show();
    QApplication::processEvents();
    // Comes after the events are processed, because the scroll bar's maximum depends on the
    // finished layout.
    if (fixture.scrolledToEnd) {
      for (MacScrollBox* box : shown<MacScrollBox>(panel)) {
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
      }
    }

    for (const auto& sheet : test::sheetsAt({1, 2})) {
      SCOPED_TRACE(test::nameOf(language) + " " + sheet.name());
      // The panel is not rebuilt or given its snapshot again; switching the look is all that
      // changes its colours between sheets.
      parts.look().choose(sheet.scheme);
      const QImage image = test::renderWidget(panel, sheet);
      test::saveRender(image, "panel-" + fixture.name + "-" + test::nameOf(language), sheet);
      const auto& palette = sheet.palette();

      // Widths are in device pixels: 360 at a ratio of 1 and 720 at 2.
      EXPECT_EQ(image.width(), 360 * sheet.devicePixelRatio);
      // Nothing in the padding above and beside the column.
      for (const QPointF& point : {QPointF(180, 6), QPointF(5, panel.height() / 2.0),
                                   QPointF(355, panel.height() / 2.0)}) {
        // The column runs from 12 to 348 across and starts at 13, so x 5, x 355 and y 6 all fall
        // in the bare margin.
        EXPECT_EQ(test::pixelAt(image, point), palette.bg.color()) << point.x() << "," << point.y();
      }
      const auto boxes = shown<PanelBox>(panel);
      ASSERT_FALSE(boxes.empty());
      // Relies on the header being the first box in the widget tree.
      const QRectF header = inPanel(panel, *boxes.front());
      EXPECT_EQ(header.top(), 13);
      EXPECT_EQ(header.left(), 12);
      EXPECT_EQ(header.right(), 348);

      // Each card on its paper, seen in its padding halfway down its left edge.
      for (PanelBox* box : boxes) {
        // Only boxes placed directly in the panel are sampled; a box nested in a card is skipped.
        if (!box->hasPaper() || box->parentWidget() != &panel) continue;
        const QRectF card = inPanel(panel, *box);
        EXPECT_EQ(test::pixelAt(image, {card.left() + 5, card.center().y()}),
                  (palette.*box->paper()).color())
            << "card at " << card.top();
      }

      // The status dot, the one 7-point piece.
      for (PaintedPiece* piece : shown<PaintedPiece>(panel)) {
        if (piece->size() != QSize(7, 7)) continue;
        // The size check above is what identifies the dot, so another painted piece of 7 by 7
        // points would be held to the dot's colour too.
        EXPECT_EQ(test::pixelAt(image, inPanel(panel, *piece).center()),
                  (palette.*fixture.dot).color());
      }

      for (PairQRCode* code : shown<PairQRCode>(panel)) {
        EXPECT_EQ(code->size(), QSize(196, 196));
      }

      // Open details are longer than their box: its bar's thumb stands beside it, at the top.
      if (state.detailsOpenOverride == true) {
        const auto bars = shown<MacScrollBar>(panel);
        ASSERT_EQ(bars.size(), 1u);
        const auto& bar = bars.front()->geometry();
        ASSERT_TRUE(bar.barDrawn);
        const QRectF column = inPanel(panel, *bars.front());
        // The bar is as tall as the visible part of the details, so this fixes the height of the
        // scrolling box.
        EXPECT_EQ(column.height(), 280);
        // Grey, or the text's colour while the pointer happens to rest on it; seen beside the
        // track, which runs down the thumb's middle.
        const QColor drawn = test::pixelAt(
            image, {column.left() + 3.5, column.top() + bar.thumbTop + bar.thumbLength / 2});
        // Works out how a translucent role looks on the card. The colour is made opaque and its
        // alpha is passed separately, so that the alpha is not applied twice.
        const auto onCard = [&](const VaskRGBA& role) {
          QColor solid = role.color();
          solid.setAlpha(255);
          return test::faded(palette.card.color(), solid, role.color().alphaF());
        };
        // The thumb may have either of two colours, so the nearer one counts, with up to 3 steps
        // of rounding from the blending.
        EXPECT_LE(std::min(test::channelDistance(drawn, onCard(palette.sub)),
                           test::channelDistance(drawn, onCard(palette.text))),
                  3);
      }
      // A fixed text is never cut; one that holds a name may be.
      for (PanelText* text : shown<PanelText>(panel)) {
        if (!fixedTexts(language).contains(text->text())) continue;
        EXPECT_TRUE(shownWhole(*text))
            << "cut: \"" << text->shownLines(text->width()).join(" / ").toStdString() << "\"";
      }
      // The update button exactly while an update can be installed now.
      bool updateShown = false;
      for (QAbstractButton* button : shown<QAbstractButton>(panel)) {
        updateShown |= button->text() == parts.context().text("지금 업데이트");
      }
      // Checks both directions: the button must be there when an update can be installed and
      // absent when it cannot, as in the fixture with a phone connected.
      EXPECT_EQ(updateShown, state.appVersion.canUpdateNow);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PanelRenderTest, testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });

TEST(PanelRenderCardsTest, PhoneFromOutsideIsOnWarningPaper) {
  for (const bool outside : {false, true}) {
    test::PanelParts parts;
    MacMenuContent panel(parts.look(), parts.context().texts, parts.actions().table(),
                         parts.context().mainQueue, parts.settings(), test::shippedIconArtwork());
    MacMenuState state = test::readyState(parts.context().texts);
    connected(state, outside);
    // The panel is never shown here; the box lookup still works because it asks for visibility
    // relative to the panel.
    panel.apply(state);
    std::vector<PaletteRole> papers;
    for (PanelBox* box : shown<PanelBox>(panel)) {
      if (box->hasPaper()) papers.push_back(box->paper());
    }
    // One box on the expected paper is enough, since the panel's other boxes have papers of their
    // own.
    EXPECT_THAT(papers,
                testing::Contains(outside ? &MacMenuPalette::paperWarn : &MacMenuPalette::card));
  }
}

}  // namespace
}  // namespace orva
