#include <gmock/gmock.h>

#include <string>

#include "menu/tray/panel_placement.h"

namespace orva {
namespace {

const QRect kScreen(0, 0, 1280, 720);
const QSize kPanel(360, 400);

struct Case {
  const char* name;
  QRect icon = {};  // empty: the tray tells no geometry
  QPoint pointer = {-1000, -1000};
  QSize panel = kPanel;
  QRect available = kScreen;
  QPoint topLeft;
};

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
  const QPoint placed = PanelPlacement::topLeft(c.icon, c.panel, c.available, c.pointer);
  EXPECT_EQ(placed.x(), c.topLeft.x()) << c.name;
  EXPECT_EQ(placed.y(), c.topLeft.y()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelPlacementTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// Wherever the icon is, a panel that fits the screen lies wholly on it.
TEST(PanelPlacement, APanelThatFitsIsAlwaysWhollyOnTheScreen) {
  for (int x = -30; x <= 1300; x += 37) {
    for (int y = -30; y <= 750; y += 41) {
      const QRect icon(x, y, 22, 22);
      const QRect placed(PanelPlacement::topLeft(icon, kPanel, kScreen, {}), kPanel);
      ASSERT_TRUE(kScreen.contains(placed)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace orva
