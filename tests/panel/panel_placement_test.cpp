/*
 * Checks where the panel's frame goes for a given tray icon, panel size, free screen area and
 * pointer. Two tables hold worked positions and sizes, and sweeps over many icon positions check
 * that the frame stays inside the free area. The frame is centred on the icon, opens away from the
 * nearer of top and bottom, is cut to the free height and is then pushed back inside the area.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <string>

#include "panel/tray/panel_placement.h"

namespace orva {
namespace {

const QRect kScreen(0, 0, 1280, 720);
const QSize kPanel(360, 400);

struct Case {
  const char* name;
  QRect icon = {};  // empty: the tray tells no geometry
  // Far off every screen used here, so a placement that wrongly followed the pointer instead of
  // the icon would miss the expected corner.
  QPoint pointer = {-1000, -1000};
  QSize panel = kPanel;
  QRect available = kScreen;
  QPoint topLeft;
};

// Expected x is the icon's left plus 11 minus 180, kept on the screen: 600 gives 431, while 1250
// gives 1081 and is held at 1280 - 360 = 920. Expected y is the icon's bottom when opening down,
// or its top minus the panel's height when opening up: 698 - 400 = 298. The middle is judged by
// the icon's centre: 348 + 11 = 359 lies above 360, 350 + 11 = 361 below. A pointer counts as one
// pixel, so y 10 gives 11.
const Case kCases[] = {
    {.name = "centred under an icon in the middle of a top tray",
     .icon = {600, 0, 22, 22},
     .topLeft = {431, 22}},
    {.name = "at the right edge, pushed back onto the screen",
     .icon = {1250, 1, 22, 22},
     .topLeft = {920, 23}},
    {.name = "at the left edge, pushed back onto the screen",
     .icon = {4, 1, 22, 22},
     .topLeft = {0, 23}},
    {.name = "above an icon in a tray at the bottom",
     .icon = {600, 698, 22, 22},
     .topLeft = {431, 298}},
    {.name = "the lower half of a left-hand tray opens upwards",
     .icon = {0, 500, 22, 22},
     .topLeft = {0, 100}},
    {.name = "an icon just above the middle opens downwards",
     .icon = {600, 348, 22, 22},
     .panel = {360, 200},
     .topLeft = {431, 370}},
    {.name = "an icon just below the middle opens upwards",
     .icon = {600, 350, 22, 22},
     .panel = {360, 200},
     .topLeft = {431, 150}},
    {.name = "a tray that tells no geometry: under the pointer",
     .pointer = {700, 10},
     .topLeft = {521, 11}},
    {.name = "no geometry and the pointer at the bottom: above it",
     .pointer = {700, 715},
     .topLeft = {521, 315}},
    {.name = "a panel taller than the screen keeps its top on it",
     .icon = {600, 0, 22, 22},
     .panel = {360, 900},
     .topLeft = {431, 0}},
    {.name = "taller than the screen above a bottom tray: its top still on it",
     .icon = {600, 698, 22, 22},
     .panel = {360, 900},
     .topLeft = {431, 0}},
    {.name = "on a second screen, to the right, below a 24-pixel panel of its own",
     .icon = {3150, 0, 22, 22},
     .available = {1280, 24, 1920, 1056},
     .topLeft = {2840, 24}},
};

class PanelPlacementTest : public testing::TestWithParam<Case> {};

TEST_P(PanelPlacementTest, PlacesThePanel) {
  const Case& c = GetParam();
  const QPoint placed = PanelPlacement::frame(c.icon, c.panel, c.available, c.pointer).topLeft();
  EXPECT_EQ(placed.x(), c.topLeft.x()) << c.name;
  EXPECT_EQ(placed.y(), c.topLeft.y()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelPlacementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // sentence in name goes into the failure message instead.
                           return "Case" + std::to_string(info.index);
                         });

// Wherever the icon is, a panel that fits the screen lies wholly on it.
TEST(PanelPlacement, APanelThatFitsIsAlwaysWhollyOnTheScreen) {
  // The steps run from x -30 to 1265 and from y -30 to 749, so the icons also hang over the edges
  // or lie outside the screen.
  for (int x = -30; x <= 1300; x += 37) {
    for (int y = -30; y <= 750; y += 41) {
      const QRect icon(x, y, 22, 22);
      const QRect placed = PanelPlacement::frame(icon, kPanel, kScreen, {});
      ASSERT_TRUE(kScreen.contains(placed)) << x << "," << y;
      ASSERT_EQ(placed.size(), kPanel) << x << "," << y;
    }
  }
}

// Screens of 600, 768 and 1080 pixels, with a desktop panel of their own at the top (24 pixels)
// or at the bottom (44). The panel is about 640 high on first run, about 895 with the details
// open and about 1,000 with a missing permission's card too.
struct HeightCase {
  const char* name;
  QRect available;
  QRect icon;
  // The height the panel would like, before it is cut to the free area.
  int panelHeight;
  QRect frame;
};

// At the bottom tray of the 768 screen a 640-high panel would start at 734 - 640 = 94 and end at
// 734, beyond the free 724, so it moves up to 724 - 640 = 84. A 1000-high one is cut to 724 and
// starts at 0. At a top tray the icon's bottom, 23, is raised to the free area's top, 24.
const HeightCase kHeightCases[] = {
    {"600 high, top tray, details open: cut to the free area",
     {0, 24, 1024, 576},
     {990, 1, 22, 22},
     895,
     {664, 24, 360, 576}},
    {"600 high, top tray, first run: cut too",
     {0, 24, 1024, 576},
     {990, 1, 22, 22},
     640,
     {664, 24, 360, 576}},
    {"600 high, bottom tray, first run: cut, its top at the screen's",
     {0, 0, 1024, 556},
     {500, 566, 22, 22},
     640,
     {331, 0, 360, 556}},
    {"768 high, top tray, details open",
     {0, 24, 1024, 744},
     {990, 1, 22, 22},
     895,
     {664, 24, 360, 744}},
    {"768 high, bottom tray, with a missing permission",
     {0, 0, 1366, 724},
     {1300, 734, 22, 22},
     1000,
     {1006, 0, 360, 724}},
    {"768 high, bottom tray, first run: whole, on the tray's edge",
     {0, 0, 1366, 724},
     {1300, 734, 22, 22},
     640,
     {1006, 84, 360, 640}},
    {"1080 high, top tray, with a missing permission: whole",
     {0, 24, 1920, 1056},
     {1880, 1, 22, 22},
     1000,
     {1560, 24, 360, 1000}},
    {"1080 high, bottom tray, details open: whole, on the tray's edge",
     {0, 0, 1920, 1036},
     {1880, 1046, 22, 22},
     895,
     {1560, 141, 360, 895}},
};

class PanelHeightTest : public testing::TestWithParam<HeightCase> {};

TEST_P(PanelHeightTest, ThePanelIsNeverTallerThanTheScreensFreeArea) {
  const HeightCase& c = GetParam();
  const QRect frame = PanelPlacement::frame(c.icon, {360, c.panelHeight}, c.available, {});
  EXPECT_EQ(frame, c.frame) << c.name;
  // Given the equality above, this also checks the table: an expected frame that left the free
  // area would fail here.
  EXPECT_TRUE(c.available.contains(frame)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelHeightTest, testing::ValuesIn(kHeightCases),
                         [](const testing::TestParamInfo<HeightCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Whatever its height and wherever the icon, the frame lies wholly on the screen at the panel's
// height or the screen's, the smaller.
TEST(PanelPlacement, ATallPanelIsCutToTheScreenWhereverTheIconIs) {
  for (const int screenHeight : {600, 768, 1080}) {
    const QRect available(0, 0, 1366, screenHeight);
    for (const int panelHeight : {400, 895, 1000, 1400}) {
      for (int y = -30; y <= screenHeight + 30; y += 41) {
        const QRect frame =
            PanelPlacement::frame({700, y, 22, 22}, {360, panelHeight}, available, {});
        ASSERT_TRUE(available.contains(frame)) << screenHeight << " " << panelHeight << " " << y;
        // On the 768 screen a height of 400 stays 400 and one of 1400 becomes 768.
        ASSERT_EQ(frame.height(), std::min(panelHeight, screenHeight));
      }
    }
  }
}

// A screen that tells no free area (none found) bounds nothing.
TEST(PanelPlacement, WithoutAScreenThePanelKeepsItsHeight) {
  // An empty QRect has height 0, so cutting to it would leave no panel at all; it has to mean that
  // there is no limit.
  EXPECT_EQ(PanelPlacement::frame({600, 0, 22, 22}, {360, 900}, QRect(), {}).height(), 900);
}

}  // namespace
}  // namespace orva
