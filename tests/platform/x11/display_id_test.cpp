/*
 * Checks how X11 monitors get their ids and how a list of them is searched. A name is hashed into
 * a wanted id, resolve turns the wanted ids of a list into distinct non-zero ones in the same
 * order, and mainOf and find then work with such ids. No X server takes part: a small helper makes
 * up the monitors.
 */
#include "platform/x11/display_id.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

#include "platform/x11/monitor_list.h"

namespace orva::x11 {
namespace {

using testing::ElementsAre;

// The phone may remember a display by its id: the id of a name never changes.
TEST(DisplayId, IsTheFnv1aHashOfTheName) {
  EXPECT_EQ(DisplayId::ofName(""), 2166136261u);
  EXPECT_EQ(DisplayId::ofName("a"), 0xE40C292Cu);
  EXPECT_EQ(DisplayId::ofName("foobar"), 0xBF9CF968u);
  EXPECT_NE(DisplayId::ofName("DP-1"), DisplayId::ofName("DP-2"));
}

struct ResolveCase {
  const char* what;
  std::vector<std::uint32_t> wanted;
  std::vector<std::uint32_t> given;
};

class DisplayIdResolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(DisplayIdResolve, GivesEveryMonitorAUniqueNonZeroId) {
  EXPECT_EQ(DisplayId::resolve(GetParam().wanted), GetParam().given) << GetParam().what;
}

// Ids are settled from first to last, so the earlier of two equal ids stays. For {6, 5, 5} the
// last 5 tries 6, finds it taken and gets 7; for {0, 1} the 0 becomes 1, which pushes the wanted 1
// on to 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayIdResolve,
    testing::Values(ResolveCase{"distinct ids stay", {7, 3, 900}, {7, 3, 900}},
                    ResolveCase{"a clash moves the later one up", {5, 5, 5}, {5, 6, 7}},
                    ResolveCase{"moving up skips taken ids", {6, 5, 5}, {6, 5, 7}},
                    ResolveCase{"0 means no display", {0, 1}, {1, 2}},
                    ResolveCase{"wraps round past the top, skipping 0",
                                {0xFFFFFFFFu, 0xFFFFFFFFu},
                                {0xFFFFFFFFu, 1}},
                    ResolveCase{"nothing", {}, {}}));

MonitorList::Monitor monitor(std::uint32_t id, ScreenRect bounds, bool primary = false) {
  MonitorList::Monitor made;
  made.id = id;
  made.name = "M" + std::to_string(id);
  made.bounds = bounds;
  made.primary = primary;
  return made;
}

TEST(MonitorList, TheMainDisplayIsThePrimaryElseTheOneAtTheOriginElseTheFirst) {
  const ScreenRect left{0, 0, 1920, 1080};
  const ScreenRect right{1920, 0, 1280, 1024};
  const ScreenRect below{0, 1080, 1920, 1080};
  // The primary flag beats the origin: monitor 1 lies at 0,0, yet 2 wins.
  EXPECT_EQ(MonitorList::mainOf({monitor(1, left), monitor(2, right, true)}), 2u);
  EXPECT_EQ(MonitorList::mainOf({monitor(2, right), monitor(1, left)}), 1u);
  EXPECT_EQ(MonitorList::mainOf({monitor(3, below), monitor(2, right)}), 3u);
  // 0 can stand for "no main display" because resolve never hands it out.
  EXPECT_EQ(MonitorList::mainOf({}), 0u);
}

TEST(MonitorList, FindsAMonitorById) {
  const MonitorList list{{monitor(4, {0, 0, 10, 10}), monitor(9, {10, 0, 10, 10})}, 4};
  ASSERT_NE(list.find(9), nullptr);
  EXPECT_EQ(list.find(9)->name, "M9");
  EXPECT_EQ(list.find(5), nullptr);
}

}  // namespace
}  // namespace orva::x11
