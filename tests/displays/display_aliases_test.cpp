/*
 * Feeds a table of cases to DisplayAliases::apply and compares the whole result, so order, names,
 * sizes, main flags and the main ID all count. An alias names a virtual display, its monitor and
 * the monitor's name. Where the virtual display is listed, its entry is folded into the monitor's;
 * where it is not, the monitor keeps its own entry.
 */
#include "displays/display_aliases.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using DisplayAliases::Alias;

// Pixels equal points and the height is fixed, so the width alone shows whose mode a merged entry
// carries.
DisplayInfo entry(std::uint32_t id, std::string name, std::uint16_t width, bool isMain = false) {
  return DisplayInfo{.id = id,
                     .name = std::move(name),
                     .widthPt = width,
                     .heightPt = 100,
                     .widthPx = width,
                     .heightPx = 100,
                     .isMain = isMain};
}

struct AliasCase {
  const char* name;
  std::vector<Alias> aliases;
  std::vector<DisplayInfo> infos;
  std::uint32_t mainID;
  DisplayAliases::Applied expected;
};

class DisplayAliasesApply : public testing::TestWithParam<AliasCase> {};

TEST_P(DisplayAliasesApply, ListsEachFittedDisplayUnderItsMonitor) {
  EXPECT_EQ(DisplayAliases::apply(GetParam().aliases, GetParam().infos, GetParam().mainID),
            GetParam().expected);
}

// In FittedMainMonitor the alias {5, 1} gives monitor 1 the width 390 of display 5, drops entry 5
// and turns main ID 5 into 1. The main flag also comes from the virtual entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayAliasesApply,
    testing::Values(AliasCase{"NoAliasesOnlySorts",
                              {},
                              {entry(3, "c", 30), entry(1, "a", 10, true), entry(2, "b", 20)},
                              1,
                              {{entry(1, "a", 10, true), entry(2, "b", 20), entry(3, "c", 30)}, 1}},
                    AliasCase{
                        "FittedMainMonitor",
                        {{5, 1, "모니터"}},
                        {entry(1, "모니터", 1920), entry(5, "가상", 390, true), entry(2, "b", 20)},
                        5,
                        {{entry(1, "모니터", 390, true), entry(2, "b", 20)}, 1}},
                    AliasCase{"VirtualDisplayNotListedYet",
                              {{7, 3, "모니터"}},
                              {entry(3, "모니터", 1920, true)},
                              3,
                              {{entry(3, "모니터", 1920, true)}, 3}},
                    AliasCase{"TwoFittedMonitors",
                              {{10, 1, "왼쪽"}, {11, 2, "오른쪽"}},
                              {entry(1, "왼쪽", 1920, true), entry(2, "오른쪽", 1920),
                               entry(10, "v", 390), entry(11, "w", 400)},
                              1,
                              {{entry(1, "왼쪽", 390), entry(2, "오른쪽", 400)}, 1}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orva
