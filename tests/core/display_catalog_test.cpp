/*
 * Checks how a catalog is built from displays, a name table and a wanted main ID, and how an alias
 * then puts a virtual display under a monitor's ID. The helpers make plain displays and read back
 * the listed IDs in order. The listing and the capture map are checked separately, because after
 * aliasing a listed ID can capture a display with a different ID.
 */
#include "core/display_catalog.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using Display = DisplayCatalog::Display;

Display display(std::uint32_t id, double width = 1920, double height = 1080,
                std::optional<std::pair<double, double>> pixels = std::nullopt) {
  return Display{
      .id = id,
      .widthPt = width,
      .heightPt = height,
      .modePixels = pixels ? pixels : std::make_pair(width, height),
      .area = {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
}

std::vector<std::uint32_t> ids(const DisplayCatalog& catalog) {
  std::vector<std::uint32_t> listed;
  for (const auto& info : catalog.infos()) listed.push_back(info.id);
  return listed;
}

TEST(DisplayCatalog, ListsMainFirstThenByID) {
  const auto catalog = DisplayCatalog::build({display(7), display(5), display(3)}, {}, 5);
  EXPECT_EQ(ids(catalog), (std::vector<std::uint32_t>{5, 3, 7}));
  EXPECT_EQ(catalog.mainID(), 5u);
  EXPECT_TRUE(catalog.infos().front().isMain);
}

TEST(DisplayCatalog, AnUncapturableMainHandsItsRoleToTheFirstListedWithoutAMainMark) {
  // No display has ID 1, so the role goes to 9, the first one passed in, even though the sorted
  // list starts with 4.
  const auto catalog = DisplayCatalog::build({display(9), display(4)}, {}, 1);
  EXPECT_EQ(catalog.mainID(), 9u);
  EXPECT_EQ(ids(catalog), (std::vector<std::uint32_t>{4, 9}));
  for (const auto& info : catalog.infos()) EXPECT_FALSE(info.isMain);
}

TEST(DisplayCatalog, NamesClampsAndFallsBackToPointSizes) {
  // 70000 points clamp to 65535 and 0.5 comes out as 0. Display 2 has no mode pixels and no name,
  // so its 800 by 600 points serve as pixels and it gets the default name.
  const auto catalog = DisplayCatalog::build(
      {display(1, 70000, 0.5, std::make_pair(3840.0, 2160.0)),
       Display{.id = 2, .widthPt = 800, .heightPt = 600, .modePixels = std::nullopt, .area = {}}},
      {{1, "DELL U2720Q"}}, 1);
  ASSERT_EQ(catalog.infos().size(), 2u);
  const auto& first = catalog.infos()[0];
  EXPECT_EQ(first.name, "DELL U2720Q");
  EXPECT_EQ(first.widthPt, 65535);
  EXPECT_EQ(first.heightPt, 0);
  EXPECT_EQ(first.widthPx, 3840);
  const auto& second = catalog.infos()[1];
  EXPECT_EQ(second.name, "디스플레이");
  EXPECT_EQ(second.widthPx, 800);
  EXPECT_EQ(second.heightPx, 600);
}

TEST(DisplayCatalog, NothingCapturableKeepsTheUnlistedMainID) {
  const auto catalog = DisplayCatalog::build({}, {}, 1);
  EXPECT_TRUE(catalog.infos().empty());
  EXPECT_TRUE(catalog.displays().empty());
  EXPECT_EQ(catalog.mainID(), 1u);
}

TEST(DisplayCatalog, AnAliasedVirtualDisplayIsCapturedUnderItsMonitorsID) {
  const auto catalog =
      DisplayCatalog::build({display(1), display(12, 390, 844)}, {{1, "모니터"}}, 1);
  // The alias gives the virtual ID, then the monitor ID: 12 takes the place of the real display 1,
  // so one entry remains, with 12's width of 390.
  const auto aliased = catalog.aliased({{12, 1, "모니터"}});
  EXPECT_EQ(ids(aliased), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(aliased.infos().front().name, "모니터");
  EXPECT_EQ(aliased.infos().front().widthPt, 390);
  ASSERT_TRUE(aliased.displays().contains(1));
  EXPECT_EQ(aliased.displays().at(1).id, 12u) << "id 1 captures the virtual display";
  EXPECT_FALSE(aliased.displays().contains(12));
}

TEST(DisplayCatalog, AnAliasWhoseVirtualDisplayIsNotListedChangesNothing) {
  const auto catalog = DisplayCatalog::build({display(1)}, {{1, "모니터"}}, 1);
  // Without a display 12 to capture, the real display 1 must keep its entry.
  EXPECT_EQ(catalog.aliased({{12, 1, "모니터"}}), catalog);
}

}  // namespace
}  // namespace orva
