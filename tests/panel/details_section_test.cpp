// The details section: folded at first launch and remembered open; its blocks in their order and
// with their conditions; the statistics, the addresses and the icon picker as a snapshot makes
// them; a long content scrolling inside 280 points; and the remote-access row's request that
// opens the section and brings its block to the top.
#include <gmock/gmock.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "panel/controls/control_fonts.h"
#include "panel/controls/mac_scroll_bar.h"
#include "panel/controls/mac_scroll_box.h"
#include "panel/icons/menu_bar_icon_option.h"
#include "panel/icons/menu_bar_icon_picker.h"
#include "panel/sections/address_line.h"
#include "panel/sections/details_section.h"
#include "panel/sections/disclosure_row.h"
#include "panel/sections/fitted_line.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/stat_cell.h"
#include "panel/sections/tabular_digits.h"
#include "whole_panel.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

// In the order of the blocks, because the cases below pick their expected titles by index: 0 is
// the statistics, 2 the access from outside and 4 the permissions, the three that come and go.
const std::vector<QString> kAllTitles = {
    "연결 상태", "등록된 아이폰",    "밖에서도 연결", "아이폰에서 '주소로 추가'할 때",
    "권한",      "메뉴 막대 아이콘", "앱 버전",       "문제 해결"};

// Sets the phone along with the statistics, since the statistics block needs both. The state is
// taken by value, so the caller's copy stays as it was.
MacMenuState streaming(MacMenuState state) {
  state.connectedClient = "민지의 iPhone";
  state.sound = MacMenuState::Sound::toPhone;
  state.stats = test::streamingStats("1920×1080");
  return state;
}

// Works on a whole panel, not on the section alone, because the section's height and the
// remote-access request pass through the panel. The helpers search the widget tree anew on each
// call, so after a rebuild they find the new panel's widgets; a pointer kept from before a rebuild
// must not be used.
class DetailsTest : public testing::Test {
 protected:
  MacMenuState ready() const { return whole_.ready(); }
  // Opens the section through the snapshot, which leaves the stored setting untouched.
  MacMenuState open(MacMenuState state) const {
    state.detailsOpenOverride = true;
    return state;
  }

  MacMenuContent& panel() { return whole_.panel(); }
  DisclosureRow* disclosure() { return whole_.find<DisclosureRow>(); }
  MacScrollBox* box() { return whole_.find<MacScrollBox>(); }
  // A box that does not exist counts as not shown. isVisibleTo looks at the hidden flags between
  // the box and the panel, so the answer does not depend on the panel itself being on screen.
  bool boxShown() { return box() != nullptr && box()->isVisibleTo(&panel()); }

  // Asks through Qt's accessibility interface, the way a screen reader would, so it covers what
  // the widget reports and not only what it stores.
  static QString accessibleValue(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Value);
  }

  // The titles of the blocks shown, top to bottom.
  // The titles inside the details section only: the remote-access row above it has a title of
  // its own that reads like block 3's.
  QStringList blockTitles() {
    // Climbs from the disclosure row to the ancestor that is a direct child of the panel, which is
    // the whole section. The row has to exist inside the panel, or the climb has no end.
    QWidget* section = disclosure();
    while (section->parentWidget() != &panel()) section = section->parentWidget();
    QStringList titles;
    for (const QString& text : test::shownTexts(*section)) {
      // Only an exact match with a known title counts, so the other texts in the blocks drop out
      // while the order of the shown texts is kept.
      if (std::find(kAllTitles.begin(), kAllTitles.end(), text) != kAllTitles.end()) {
        titles << text;
      }
    }
    return titles;
  }

  // A block is a box with a cut line that lies deeper than the panel's direct children; the
  // panel's own boxes are passed over.
  std::vector<PanelBox*> shownBlocks() {
    std::vector<PanelBox*> blocks;
    for (auto* box : whole_.shown<PanelBox>()) {
      if (box->cutLine() && box->parentWidget() != &panel()) blocks.push_back(box);
    }
    // Sorted by position, because the order of a search through child objects need not be the
    // order on screen. The heights are compared in the panel's coordinates, since y() alone is
    // relative to each widget's own parent.
    std::sort(blocks.begin(), blocks.end(), [this](QWidget* a, QWidget* b) {
      return a->mapTo(&panel(), QPoint()).y() < b->mapTo(&panel(), QPoint()).y();
    });
    return blocks;
  }

  std::vector<const AddressLine*> addressLines() {
    std::vector<const AddressLine*> lines;
    for (auto* line : whole_.shown<AddressLine>()) lines.push_back(line);
    std::sort(lines.begin(), lines.end(), [this](const QWidget* a, const QWidget* b) {
      return a->mapTo(&panel(), QPoint()).y() < b->mapTo(&panel(), QPoint()).y();
    });
    return lines;
  }

  int offset() { return box()->verticalScrollBar()->value(); }

  // Lets the box take its reveal's turn and its animation run out.
  void settleReveal() {
    // A pass of no time first, for the turn in which the box takes up the request; only then does
    // the clock cover the animation's length. The events at the end let Qt deliver what the
    // scrolling posted.
    whole_.parts().pass(0ms);
    whole_.parts().pass(MacScrollBox::kRevealAnimation);
    QApplication::processEvents();
  }

  test::WholePanel whole_;
};

TEST_F(DetailsTest, FoldedAtFirstLaunchAndStillOpenInANewPanelOnTheSameSettings) {
  whole_.show(ready());
  ASSERT_NE(disclosure(), nullptr);
  EXPECT_FALSE(disclosure()->isOpen());
  EXPECT_EQ(accessibleValue(disclosure()), "접힘");
  EXPECT_EQ(disclosure()->accessibleName(), "자세히");
  EXPECT_FALSE(boxShown());
  EXPECT_TRUE(blockTitles().isEmpty());
  // Kept to check at the end that folding again gives back exactly this height.
  const int folded = panel().height();

  ASSERT_TRUE(whole_.click("자세히"));
  EXPECT_TRUE(disclosure()->isOpen());
  EXPECT_EQ(accessibleValue(disclosure()), "펼쳐짐");
  EXPECT_TRUE(boxShown());
  EXPECT_EQ(whole_.parts().settings()->boolean(DetailsSection::kOpenSetting), true);
  EXPECT_GT(panel().height(), folded + 200) << "the panel grows with the section at once";

  // Replaces the panel but keeps the settings, so the open state can only come from what was
  // stored.
  whole_.rebuild();
  whole_.show(ready());
  EXPECT_TRUE(disclosure()->isOpen()) << "the open state outlives the panel";
  EXPECT_TRUE(boxShown());

  ASSERT_TRUE(whole_.click("자세히"));
  EXPECT_FALSE(boxShown());
  EXPECT_EQ(panel().height(), folded);
  // Reads the file through a fresh Settings object, which proves that the value was written out
  // and not just held in memory.
  EXPECT_EQ(Settings(whole_.parts().settingsFile()).boolean(DetailsSection::kOpenSetting), false);
}

// The stored value and the visible state part ways here. After the first press true is stored
// while the box stays hidden; without an override the box appears; under an override to open, the
// second press stores false and the box stays.
TEST_F(DetailsTest, AnOverrideWinsButAPressStillWritesTheSetting) {
  MacMenuState folded = ready();
  folded.detailsOpenOverride = false;
  whole_.show(folded);
  ASSERT_TRUE(whole_.click("자세히"));
  EXPECT_EQ(whole_.parts().settings()->boolean(DetailsSection::kOpenSetting), true);
  EXPECT_FALSE(boxShown()) << "the override keeps it folded";

  whole_.show(ready());
  EXPECT_TRUE(boxShown()) << "without the override the stored value counts";
  whole_.show(open(ready()));
  ASSERT_TRUE(whole_.click("자세히"));
  EXPECT_EQ(whole_.parts().settings()->boolean(DetailsSection::kOpenSetting), false);
  EXPECT_TRUE(boxShown());
}

// One snapshot and the titles it should give; change is applied to an opened, ready state.
struct BlocksCase {
  const char* name;
  std::function<void(MacMenuState&)> change;
  std::vector<QString> titles;
};

// Each case starts from a new state but goes to the same panel, so a block left over from the case
// before would show up as an extra title. The statistics, for instance, have to vanish again in
// the case after the streaming one.
TEST_F(DetailsTest, BlocksComeAndGoWithTheirConditionsInTheirOrder) {
  const std::vector<BlocksCase> cases = {
      {"no phone",
       [](MacMenuState&) {},
       {kAllTitles[1], kAllTitles[3], kAllTitles[4], kAllTitles[5], kAllTitles[6], kAllTitles[7]}},
      {"phone without statistics yet",
       [](MacMenuState& s) { s.connectedClient = "민지의 iPhone"; },
       {kAllTitles[1], kAllTitles[3], kAllTitles[4], kAllTitles[5], kAllTitles[6], kAllTitles[7]}},
      {"phone streaming",
       [](MacMenuState& s) { s = streaming(s); },
       {kAllTitles[0], kAllTitles[1], kAllTitles[3], kAllTitles[4], kAllTitles[5], kAllTitles[6],
        kAllTitles[7]}},
      {"access from outside on",
       [](MacMenuState& s) { s.remoteEnabled = true; },
       {kAllTitles[1], kAllTitles[2], kAllTitles[3], kAllTitles[4], kAllTitles[5], kAllTitles[6],
        kAllTitles[7]}},
      {"one permission missing",
       [](MacMenuState& s) { s.hasAccessibility = false; },
       {kAllTitles[1], kAllTitles[3], kAllTitles[5], kAllTitles[6], kAllTitles[7]}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MacMenuState state = open(ready());
    test.change(state);
    whole_.show(state);
    EXPECT_THAT(blockTitles(), ElementsAreArray(test.titles));
    // Every block has its cut line, the first one too, and the first starts the box.
    const auto blocks = shownBlocks();
    // Stops on a mismatch, because front() below needs at least one block.
    ASSERT_EQ(blocks.size(), test.titles.size());
    EXPECT_EQ(blocks.front()->mapTo(box()->widget(), QPoint()).y(), 0);
  }
}

TEST_F(DetailsTest, PermissionsBlockNamesBothGrantedPermissions) {
  whole_.show(open(ready()));
  EXPECT_NE(whole_.named("화면 기록 허용됨"), nullptr);
  EXPECT_NE(whole_.named("손쉬운 사용 허용됨"), nullptr);
}

// The sixth value depends on the sound direction that streaming() sets, and the others come from
// the statistics.
TEST_F(DetailsTest, StatisticsAreWrittenWithAPointAndTheSoundInWords) {
  whole_.show(open(streaming(ready())));
  std::vector<std::string> values;
  auto cells = whole_.shown<StatCell>();
  // Sorting by row and then by column gives reading order, which the expected list follows.
  std::sort(cells.begin(), cells.end(), [this](QWidget* a, QWidget* b) {
    const QPoint pa = a->mapTo(&panel(), QPoint());
    const QPoint pb = b->mapTo(&panel(), QPoint());
    return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
  });
  for (auto* cell : cells) values.push_back(cell->cell().value);
  EXPECT_THAT(values,
              ElementsAre("1920×1080", "60 fps", "12.3/40 Mbps", "18 · 4.2 ms", "3", "아이폰으로"));
  // Three to a row, sharing the row's width.
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0]->y(), cells[2]->y());
  EXPECT_LT(cells[2]->y(), cells[3]->y());
  // A width that does not divide by three leaves a remainder, so one pixel is allowed: 100 splits
  // into 33, 33 and 34.
  EXPECT_LE(std::abs(cells[0]->width() - cells[2]->width()), 1);
  EXPECT_EQ(cells[0]->accessibleName(), "해상도 1920×1080");
}

// Traces three widths. With plenty of room nothing changes; at 0.9 of the natural width the text
// shrinks to 0.9 and stays whole; at 0.5 the scale stops at 0.8, where only 0.5 / 0.8 = 0.625 of
// the natural width fits, so the end is cut.
TEST(FittedLineTest, ShrinksToFourFifthsBeforeItIsCutAtTheEnd) {
  const FittedLine::Style style{
      .font = fixedPitchFont(11.5), .lineHeight = 17, .minimumScale = 0.8};
  const QString text = "3840×2160 @ 120 Hz";
  const auto natural = FittedLine::fit(text, style, 1000);
  ASSERT_EQ(natural.scale, 1);
  ASSERT_EQ(natural.text, text);
  const double width = TabularDigits::width(text, style.font);
  const auto slightly = FittedLine::fit(text, style, width * 0.9);
  EXPECT_NEAR(slightly.scale, 0.9, 0.001);
  EXPECT_EQ(slightly.text, text);
  const auto narrow = FittedLine::fit(text, style, width * 0.5);
  EXPECT_EQ(narrow.scale, 0.8);
  EXPECT_TRUE(narrow.text.endsWith(QChar(0x2026))) << narrow.text.toStdString();
  // Without its last character, the ellipsis, the cut text has to be an unchanged beginning of the
  // original.
  EXPECT_TRUE(text.startsWith(narrow.text.chopped(1)));
  // The width is measured at full size, so it is multiplied by the scale before it is held against
  // the room available.
  EXPECT_LE(TabularDigits::width(narrow.text, style.font) * 0.8, width * 0.5);
}

// The cell keeps the whole string as its value; only the drawn line is cut. The test therefore
// repeats the fit with the cell's own style and width.
TEST_F(DetailsTest, ALongResolutionIsCutInItsCell) {
  MacMenuState state = open(streaming(ready()));
  state.stats->resolution = "7680×4320 (아주 긴 가상 디스플레이 이름, 60Hz)";
  whole_.show(state);
  auto cells = whole_.shown<StatCell>();
  auto it = std::find_if(cells.begin(), cells.end(),
                         [&](StatCell* c) { return c->cell().value == state.stats->resolution; });
  ASSERT_NE(it, cells.end());
  const auto fit = FittedLine::fit(QString::fromStdString(state.stats->resolution),
                                   (*it)->valueStyle(), (*it)->width());
  EXPECT_EQ(fit.scale, StatCell::kMinimumScale);
  EXPECT_TRUE(fit.text.endsWith(QChar(0x2026)));
}

// The same panel goes from no port to a port and then to no addresses at all, so the lines have to
// follow each snapshot.
TEST_F(DetailsTest, AddressesEndInThePortOrADashAndTheBonjourNameHasNone) {
  MacMenuState state = open(ready());
  state.port.reset();
  state.bonjourName = "민지의 MacBook";
  state.addresses = {{"192.168.0.12", "Wi-Fi"}, {"10.8.0.2", std::nullopt}};
  whole_.show(state);
  auto lines = addressLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text(), "민지의 MacBook");
  EXPECT_EQ(lines[0]->kind(), "Bonjour");
  EXPECT_EQ(lines[1]->text(), "192.168.0.12 : -");
  EXPECT_EQ(lines[1]->kind(), "Wi-Fi");
  EXPECT_EQ(lines[2]->text(), "10.8.0.2 : -");
  EXPECT_EQ(lines[2]->kind(), std::nullopt);

  state.port = 7420;
  whole_.show(state);
  // Fetched again, since showing a snapshot may replace the lines found earlier.
  lines = addressLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]->text(), "민지의 MacBook");
  EXPECT_EQ(lines[1]->text(), "192.168.0.12 : 7420");
  EXPECT_EQ(lines[2]->text(), "10.8.0.2 : 7420");
  for (const auto* line : lines) EXPECT_GE(line->height(), AddressLine::kMinimumHeight);

  // With nothing to list the lines go but the block stays: its title does not depend on there
  // being an address.
  state.bonjourName.reset();
  state.addresses.clear();
  whole_.show(state);
  EXPECT_TRUE(addressLines().empty());
  EXPECT_THAT(blockTitles(), testing::Contains("아이폰에서 '주소로 추가'할 때"));
}

// Cutting in the middle keeps both telling ends, the start of the address and the port, which here
// is the one the ready state brings.
TEST_F(DetailsTest, ALongAddressIsCutInTheMiddle) {
  MacMenuState state = open(ready());
  state.addresses = {{"fe80::1c2b:3d4e:5f60:7182:93a4:b5c6:d7e8:f901%enp0s31f6", "이더넷"}};
  whole_.show(state);
  const auto lines = addressLines();
  ASSERT_EQ(lines.size(), 1u);
  const QString shown = lines[0]->shownText();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("fe80::"));
  EXPECT_TRUE(shown.endsWith(" : 7420"));
  EXPECT_EQ(lines[0]->kind(), "이더넷");
}

// change also receives the current time of the test's clock, because the registering case needs a
// deadline that lies ahead of that clock.
struct PickerCase {
  const char* name;
  std::function<void(MacMenuState&, Date now)> change;
  MenuBarIcon::Kind kind;
};

// Draws with DrawChildren alone, leaving out the window background, so that two pickers with
// different parents can be compared. The transparent fill gives the pixels nobody paints the same
// value in both images.
QImage drawn(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Compares the picker in the panel, pixel by pixel, with one built directly from the expected
// kind. The phase is asserted first, so a snapshot that does not produce the intended kind fails
// there and not as an unexplained difference between images.
TEST_F(DetailsTest, ThePickerPreviewsTheIconOfThePhase) {
  using Kind = MenuBarIcon::Kind;
  const std::vector<PickerCase> cases = {
      {"waiting", [](MacMenuState&, Date) {}, Kind::idle},
      {"starting",
       [this](MacMenuState& s, Date) {
         s.status = whole_.parts().context().texts.startingStatus();
       },
       Kind::idle},
      {"registering", [](MacMenuState& s, Date now) { s.pairing.openUntil = now + 4min; },
       Kind::registering},
      {"connected", [](MacMenuState& s, Date) { s.connectedClient = "민지의 iPhone"; },
       Kind::connected},
      {"outside",
       [](MacMenuState& s, Date) {
         s.connectedClient = "민지의 iPhone";
         s.connectedFromOutside = true;
       },
       Kind::outside},
      {"attention", [](MacMenuState& s, Date) { s.hasScreenRecording = false; }, Kind::attention},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    MacMenuState state = open(ready());
    state.menuBarIconStyle = MenuBarIconStyle::filled;
    test.change(state, whole_.parts().clock().now());
    ASSERT_EQ(state.phase(whole_.parts().context().texts).iconKind(), test.kind);
    whole_.show(state);
    const auto pickers = whole_.shown<MenuBarIconPicker>();
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0]->selected(), MenuBarIconStyle::filled);
    MenuBarIconPicker expected(MenuBarIconStyle::filled, test.kind, {}, test::shippedIconArtwork(),
                               whole_.parts().context().texts.table(), whole_.parts().look());
    // The reference has to match in size, and as it is never shown its style and layout must be
    // brought up to date by hand before it is drawn.
    expected.resize(pickers[0]->size());
    expected.ensurePolished();
    QApplication::sendPostedEvents(&expected, QEvent::LayoutRequest);
    EXPECT_EQ(drawn(*pickers[0]), drawn(expected));
  }
}

TEST_F(DetailsTest, ChoosingAnIconStyleOnlyReportsIt) {
  whole_.show(open(ready()));
  const auto pickers = whole_.shown<MenuBarIconPicker>();
  ASSERT_EQ(pickers.size(), 1u);
  QTest::mouseClick(pickers[0]->options()[1], Qt::LeftButton);
  EXPECT_EQ(whole_.parts().actions().count("setMenuBarIconStyle"), 1);
  // No further snapshot has been shown since the click, so the picker has to name the new style by
  // itself.
  EXPECT_EQ(pickers[0]->selected(), MenuBarIconStyle::outline);
}

// Twenty added addresses already overfill the box and forty more follow. From then on only the
// content may grow, so the heights of box and panel are compared across the two snapshots.
TEST_F(DetailsTest, ALongContentScrollsInsideAndThePanelDoesNotGrow) {
  MacMenuState state = open(streaming(ready()));
  for (int index = 0; index < 20; ++index) {
    state.addresses.push_back({"10.0.0." + std::to_string(index), "VPN"});
  }
  whole_.show(state);
  const int height = panel().height();
  EXPECT_EQ(box()->height(), DetailsSection::kMaxHeight);
  EXPECT_GT(box()->scrollGeometry().content, DetailsSection::kMaxHeight + 300);
  ASSERT_NE(box()->bar(), nullptr);
  EXPECT_TRUE(box()->bar()->isVisible());

  for (int index = 20; index < 60; ++index) {
    state.addresses.push_back({"10.0.0." + std::to_string(index), "VPN"});
  }
  whole_.show(state);
  EXPECT_EQ(panel().height(), height);
  EXPECT_EQ(box()->height(), DetailsSection::kMaxHeight);
}

// The extra addresses make the content long enough below the remote block. A scroll bar stops at
// content minus viewport, so without enough beneath it the block could not reach the top.
TEST_F(DetailsTest, ShowingRemoteDetailsOpensAndBringsTheBlockToTheTop) {
  MacMenuState state = ready();
  state.remoteEnabled = true;
  state.connectedClient = "민지의 iPhone";
  for (int index = 0; index < 10; ++index) {
    state.addresses.push_back({"10.0.0." + std::to_string(index), "VPN"});
  }
  whole_.show(state);
  ASSERT_FALSE(boxShown());

  panel().showRemoteDetails();
  EXPECT_EQ(whole_.parts().settings()->boolean(DetailsSection::kOpenSetting), true);
  EXPECT_TRUE(boxShown());
  // The request is still waiting at this point; the box takes it up in a later turn, which
  // settleReveal runs.
  EXPECT_EQ(box()->revealFocus(), DetailsSection::kRemoteBlock);
  settleReveal();
  EXPECT_FALSE(box()->revealFocus().has_value()) << "the box consumes the request";
  QWidget* remote = box()->widget()->findChild<QWidget*>(DetailsSection::kRemoteBlock);
  ASSERT_NE(remote, nullptr);
  const int top = remote->mapTo(box()->widget(), QPoint()).y();
  // The registered iPhones stand above this block, so its top is not 0. Were it 0, the next check
  // would hold even if nothing had scrolled.
  ASSERT_GT(top, 0);
  EXPECT_EQ(offset(), top);

  // Asked again from further down, it comes back up to the block.
  box()->verticalScrollBar()->setValue(box()->verticalScrollBar()->maximum());
  panel().showRemoteDetails();
  settleReveal();
  EXPECT_EQ(offset(), top);
}

// With access off the section has no remote block, so there is nothing to bring up: the section
// opens, no request is left waiting and the box stays at its top.
TEST_F(DetailsTest, ShowingRemoteDetailsWithAccessOffOnlyOpens) {
  MacMenuState state = ready();
  state.remoteEnabled = false;
  whole_.show(state);
  panel().showRemoteDetails();
  EXPECT_TRUE(boxShown());
  settleReveal();
  EXPECT_FALSE(box()->revealFocus().has_value());
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(box()->widget()->findChild<QWidget*>(DetailsSection::kRemoteBlock), nullptr);
}

TEST_F(DetailsTest, AStatisticsSnapshotChangesNoWidgetAndNoGeometry) {
  MacMenuState state = open(streaming(ready()));
  whole_.show(state);
  const auto before = panel().findChildren<QWidget*>();
  std::vector<QRect> geometries;
  // Parallel to the widget list: the rectangle at an index belongs to the widget at that index.
  for (QWidget* widget : before) geometries.push_back(widget->geometry());
  for (int second = 1; second <= 10; ++second) {
    state.stats->fps = static_cast<float>(second * 7);
    state.stats->mbps = second * 1.37;
    state.stats->resolution = second % 2 == 0 ? "1920×1080" : "1280×720";
    whole_.show(state);
  }
  // Compares pointers in order, so a widget that was added, removed or built anew fails here even
  // if it looks the same.
  EXPECT_EQ(panel().findChildren<QWidget*>(), before);
  for (qsizetype index = 0; index < before.size(); ++index) {
    const QWidget& widget = *before[index];
    EXPECT_EQ(widget.geometry(), geometries[static_cast<std::size_t>(index)])
        << index << " " << typeid(widget).name() << " "
        << before[index]->accessibleName().toStdString();
  }
}

}  // namespace
}  // namespace orva
