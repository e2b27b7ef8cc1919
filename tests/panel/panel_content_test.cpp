/*
 * Drives a whole panel with state snapshots and checks what a user would then see and what a click
 * asks for. The PanelTest cases start from ready(), change a few fields, pass the snapshot to
 * show() and then look widgets up by their exact text or accessible name. Clicks end in recording
 * actions, which only note the call, so the panel keeps its state until the test applies another
 * snapshot. Expected strings are the Korean texts, except in the English fixture at the end.
 */
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>

#include "panel/sections/connection_card.h"
#include "panel/sections/mac_menu_content.h"
#include "panel/sections/panel_header.h"
#include "panel/sections/panel_text.h"
#include "panel_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Language;
using testing::Contains;
using testing::Not;

// A whole panel on recording actions and a manual clock.
class PanelTest : public testing::Test {
 protected:
  explicit PanelTest(Language language = Language::korean)
      : parts_(language),
        panel_(parts_.look(), parts_.context().texts, parts_.actions().table(),
               parts_.context().mainQueue, parts_.settings(), test::shippedIconArtwork()) {}

  MacMenuState ready() const { return test::readyState(parts_.context().texts); }

  // Applies the snapshot before showing, then handles the pending Qt events, so that deferred
  // layout work is done before a test reads sizes or positions. It can be called again on a panel
  // that is already shown, which is how tests step from one state to the next.
  void show(const MacMenuState& state) {
    panel_.apply(state);
    panel_.show();
    QApplication::processEvents();
  }

  QStringList texts() { return test::shownTexts(panel_); }

  void click(const QString& name) {
    QWidget* widget = test::shownWithName(panel_, name);
    // A fatal assertion leaves only this helper, not the calling test. The test goes on without
    // the click, and its own expectations then fail too.
    ASSERT_NE(widget, nullptr) << name.toStdString() << " is not shown";
    QTest::mouseClick(widget, Qt::LeftButton);
  }

  // Compares the full text of each label, not the lines it managed to draw, so a wrapped or
  // shortened label is still found. Returns null when no shown label matches.
  PanelText* shownText(const QString& text) {
    for (QWidget* widget : test::shownWidgets(panel_)) {
      auto* panelText = dynamic_cast<PanelText*>(widget);
      if (panelText != nullptr && panelText->text() == text) return panelText;
    }
    return nullptr;
  }

  // Must stay declared before panel_, which is constructed from its look, texts, actions, queue
  // and settings. Members are destroyed in reverse order, so the panel also goes first.
  test::PanelParts parts_;
  MacMenuContent panel_;
};

TEST_F(PanelTest, IsExactlyAsWideAsAPanelAndAsTallAsItsSections) {
  show(ready());
  const int quiet = panel_.height();
  EXPECT_EQ(panel_.width(), 360);
  MacMenuState lacking = ready();
  lacking.hasScreenRecording = false;
  show(lacking);
  EXPECT_GT(panel_.height(), quiet + 44);
  show(ready());
  EXPECT_EQ(panel_.height(), quiet);
}

TEST_F(PanelTest, StatusLineFollowsThePhase) {
  MacMenuState starting = ready();
  starting.status = parts_.context().texts.startingStatus();
  show(starting);
  EXPECT_THAT(texts(), Contains("시작 중…"));
  show(ready());
  EXPECT_THAT(texts(), Contains("대기 중 · 아이폰에서 이 Mac을 고르세요"));
}

// dotColor returns a pointer to a palette member, not a colour, so these comparisons hold for the
// light and the dark palette alike.
TEST(PanelHeaderTest, DotIsGreenWithAPhoneOrangeForTheUserAndBlueWhileWaiting) {
  using Reason = MenuPhase::Attention::Reason;
  EXPECT_EQ(PanelHeader::dotColor(MenuPhase::outside("폰")), &MacMenuPalette::green);
  EXPECT_EQ(PanelHeader::dotColor(MenuPhase::connected("폰")), &MacMenuPalette::green);
  EXPECT_EQ(PanelHeader::dotColor(MenuPhase::attention(Reason::permissions)),
            &MacMenuPalette::orange);
  EXPECT_EQ(PanelHeader::dotColor(MenuPhase::attention("서버 오류")), &MacMenuPalette::orange);
  for (auto waiting :
       {MenuPhase::Waiting::registering, MenuPhase::Waiting::starting, MenuPhase::Waiting::ready}) {
    EXPECT_EQ(PanelHeader::dotColor(MenuPhase::waiting(waiting)), &MacMenuPalette::blue);
  }
}

TEST_F(PanelTest, OnlyAFreeServerTextMayTakeThreeLines) {
  const QString failure = QString::fromUtf8(
      "포트 7420을 열 수 없습니다: 다른 프로그램이 이미 이 포트를 쓰고 있어요. 그 프로그램을 "
      "닫거나 컴퓨터를 다시 시작한 뒤 ORVA for Mac을 다시 열어 주세요. 문제가 이어지면 로그를 "
      "보내 주세요.");
  MacMenuState failed = ready();
  failed.status = failure.toStdString();
  show(failed);
  PanelText* status = shownText(failure);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->style().maxLines, 3);
  // The text has to wrap at the real width, otherwise the limit of three lines would not come into
  // play.
  EXPECT_GT(status->shownLines(status->width()).size(), 1);

  MacMenuState lacking = ready();
  lacking.hasAccessibility = false;
  show(lacking);
  PanelText* needed = shownText("권한이 필요합니다");
  ASSERT_NE(needed, nullptr);
  EXPECT_EQ(needed->style().maxLines, 1);
}

TEST_F(PanelTest, StickerOnlyForAPhoneFromOutside) {
  MacMenuState local = ready();
  local.connectedClient = "민지의 iPhone";
  show(local);
  EXPECT_EQ(test::shownWithName(panel_, "밖에서 연결됨"), nullptr);
  MacMenuState outside = local;
  outside.connectedFromOutside = true;
  show(outside);
  EXPECT_NE(test::shownWithName(panel_, "밖에서 연결됨"), nullptr);
}

TEST_F(PanelTest, EachPermissionButtonAsksForItsOwnPermissionOnce) {
  MacMenuState lacking = ready();
  lacking.hasScreenRecording = false;
  lacking.hasAccessibility = false;
  lacking.localNetworkBlocked = true;
  // The local network row has a button only with this flag; the next test leaves it unset and
  // expects the row without one.
  lacking.canOpenFirewallSettings = true;
  show(lacking);
  std::vector<QAbstractButton*> allow;
  for (QWidget* widget : test::shownWidgets(panel_)) {
    auto* button = dynamic_cast<QAbstractButton*>(widget);
    if (button != nullptr && button->text() == "허용하기") allow.push_back(button);
  }
  ASSERT_EQ(allow.size(), 3u);
  // The child list is not promised to be in visual order, so the buttons are sorted by their top
  // edge in panel coordinates. The click order then matches the rows from top to bottom, which the
  // expected call list relies on.
  std::sort(allow.begin(), allow.end(), [this](QWidget* a, QWidget* b) {
    return a->mapTo(&panel_, QPoint()).y() < b->mapTo(&panel_, QPoint()).y();
  });
  for (auto* button : allow) QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(parts_.actions().calls(),
            (std::vector<std::string>{"requestScreenRecording", "requestAccessibility",
                                      "openLocalNetworkSettings"}));
}

TEST_F(PanelTest, TheLocalNetworkRowHasNoButtonWhereNoFirewallSettingsCanOpen) {
  MacMenuState lacking = ready();
  lacking.localNetworkBlocked = true;
  show(lacking);
  EXPECT_NE(test::shownWithName(panel_, "로컬 네트워크"), nullptr) << "the row still tells";
  EXPECT_EQ(test::shownWithName(panel_, "허용하기"), nullptr);
}

TEST_F(PanelTest, ConnectionCardButtonsCallTheirSlotsOnce) {
  MacMenuState connected = ready();
  connected.connectedClient = "민지의 iPhone";
  connected.screenFitted = true;
  show(connected);
  click("연결 끊기");
  click("원래대로");
  EXPECT_EQ(parts_.actions().count("disconnectClient"), 1);
  EXPECT_EQ(parts_.actions().count("restoreScreen"), 1);
}

TEST_F(PanelTest, RestoreRowOnlyWhileTheScreenIsFitted) {
  MacMenuState connected = ready();
  connected.connectedClient = "민지의 iPhone";
  show(connected);
  EXPECT_THAT(texts(), Not(Contains("화면을 기기 모양에 맞춤")));
  connected.screenFitted = true;
  show(connected);
  const auto shown = texts();
  const auto sound = shown.indexOf("화면을 보내는 중 · 소리 꺼짐");
  const auto fit = shown.indexOf("화면을 기기 모양에 맞춤");
  // indexOf gives -1 for a missing text. Without this check a missing sound line would let any
  // found restore row pass the comparison below.
  ASSERT_GE(sound, 0);
  EXPECT_GT(fit, sound) << "the restore row sits under the sound line";
}

TEST_F(PanelTest, ALongPhoneNameStaysOnOneLine) {
  MacMenuState connected = ready();
  const std::string name(120, 'W');
  connected.connectedClient = name;
  show(connected);
  PanelText* shown = shownText(QString::fromStdString(name));
  ASSERT_NE(shown, nullptr);
  const auto lines = shown->shownLines(shown->width());
  ASSERT_EQ(lines.size(), 1);
  // U+2026 is the ellipsis that replaces the part of the name that does not fit. The 120 letters
  // hold no space, so there is no word boundary to break at.
  EXPECT_TRUE(lines[0].endsWith(QChar(0x2026)));
  EXPECT_LE(shown->geometry().right(), 360);
}

TEST_F(PanelTest, PasswordEditingEndsWhenThePairingCardComesOrGoesButNotAtFirstShow) {
  auto& editing = panel_.passwordEditing();
  editing.begin("ABCD-EFGH-K");
  show(ready());
  EXPECT_TRUE(editing.isEditing()) << "the first snapshot ends nothing";

  MacMenuState pairing = ready();
  // Counted from the manual clock, which stands still here, so the pairing window cannot run out
  // during the test.
  pairing.pairing.openUntil = parts_.clock().now() + 5min;
  show(pairing);
  EXPECT_FALSE(editing.isEditing()) << "the pairing card came";

  // Editing has just been ended by the card's arrival, so it is begun again. The same pairing
  // snapshot must then leave it alone: only a change between card and no card ends it, and the
  // typed draft survives that end.
  editing.begin("ABCD-EFGH-K");
  editing.setDraft("MY-OWN-PASS");
  show(pairing);
  EXPECT_TRUE(editing.isEditing()) << "the same card stays";
  show(ready());
  EXPECT_FALSE(editing.isEditing()) << "the pairing card went";
  EXPECT_EQ(editing.draft(), "MY-OWN-PASS");
}

TEST_F(PanelTest, AStatsSnapshotChangesNoWidget) {
  MacMenuState streaming = ready();
  streaming.connectedClient = "민지의 iPhone";
  streaming.stats = HostLiveStats{};
  show(streaming);
  // Holds widget pointers, hidden widgets included, so a widget that is added, removed or
  // reordered by a later snapshot shows up as a difference. Taken after the first snapshot with
  // statistics, when whatever they need already exists.
  const auto before = panel_.findChildren<QWidget*>();
  const QRect geometry = panel_.geometry();
  for (int second = 1; second <= 10; ++second) {
    streaming.stats->fps = second;
    show(streaming);
  }
  EXPECT_EQ(panel_.findChildren<QWidget*>(), before);
  EXPECT_EQ(panel_.geometry(), geometry);
}

class EnglishPanelTest : public PanelTest {
 protected:
  EnglishPanelTest() : PanelTest(Language::english) {}
};

TEST_F(EnglishPanelTest, ShowsTheEnglishTexts) {
  MacMenuState state = ready();
  state.hasScreenRecording = false;
  state.connectedClient = "Minji's iPhone";
  state.screenFitted = true;
  show(state);
  const auto shown = texts();
  for (const char* english : {"Screen Recording", "Allow", "Disconnect", "Restore"}) {
    EXPECT_THAT(shown, Contains(QString::fromUtf8(english)));
  }
  // The range covers the composed Hangul syllables. ready() still carries a Korean Mac name and a
  // Korean paired phone, so this loop also depends on the snapshot showing neither of them.
  for (const QString& text : shown) {
    EXPECT_FALSE(text.contains(QRegularExpression("[\\x{AC00}-\\x{D7A3}]")))
        << text.toStdString() << " is not English";
  }
}

}  // namespace
}  // namespace orva
