/*
 * Checks how requested steps (modes, mirrors, origins) turn a sampled RandR state into a layout to
 * apply, or into a text saying why not. No X server takes part: each test takes a sample state,
 * the display list is derived from that same state, and the resulting CRTCs, monitors and screen
 * size are compared with worked numbers. Successful cases go through a helper that unwraps the
 * layout, refusals through a parameterized suite that looks for part of the text.
 */
#include "platform/x11/randr_arrangement.h"

#include <gmock/gmock.h>

#include "platform/x11/display_id.h"
#include "randr_state_samples.h"

namespace orva::x11 {
namespace {

using Samples = test::RandrStateSamples;
using testing::ElementsAre;
using testing::HasSubstr;
using Crtc = RandrLayout::Crtc;
using Monitor = RandrLayout::Monitor;
using Transform = RandrLayout::Transform;

const std::uint32_t kDummy0Id = DisplayId::ofName("DUMMY0");
const std::uint32_t kOrvaId = DisplayId::ofName("ORVA");

std::variant<RandrLayout, std::string> arrangeOn(const RandrState& state, const RandrSteps& steps) {
  return arrange(state, RandrDisplayList::of(state), steps);
}

// A refusal is recorded as a failure with its reason, and an empty layout is returned so the
// calling test still runs on and reports its own mismatches.
RandrLayout arranged(const RandrState& state, const RandrSteps& steps) {
  auto result = arrangeOn(state, steps);
  if (auto* why = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *why;
    return {};
  }
  return std::get<RandrLayout>(result);
}

TEST(RandrArrangement, AMirrorShowsTheVirtualAreaOnTheMonitorThroughOnePrimaryMonitor) {
  const auto layout =
      arranged(Samples::withVirtual(),
               {.modes = {}, .mirrors = {{kDummy0Id, kOrvaId}}, .origins = {{kOrvaId, {0, 0}}}});
  // Both CRTCs sit at 0,0. DUMMY1 shows the 2342x1080 area unscaled, while DUMMY0 keeps its
  // 1920x1080 mode and reaches the same area through a transform.
  EXPECT_THAT(layout.crtcs,
              ElementsAre(Crtc{Samples::kCrtc0,
                               Samples::kFullHd,
                               0,
                               0,
                               1,
                               {Samples::kDummy0},
                               Transform::fitting(2342, 1080, 1920, 1080)},
                          Crtc{Samples::kCrtc1, Samples::kPhone, 0, 0, 1, {Samples::kDummy1}, {}}));
  EXPECT_THAT(layout.monitors,
              ElementsAre(Monitor{
                  "ORVA", true, 0, 0, 2342, 1080, 541, 249, {Samples::kDummy1, Samples::kDummy0}}));
  EXPECT_EQ(layout.screen, (RandrState::Screen{2342, 1080, 619, 286}));
  EXPECT_TRUE(layout.deletedMonitors.empty());
}

TEST(RandrArrangement, FitsTheWholeAreaCentredWhenScaling) {
  const auto transform = Transform::fitting(2342, 1080, 1920, 1080);
  const double scale = 2342.0 / 1920.0;
  // Matrix entries are fixed-point numbers with 16 fractional bits, hence the division by 65536.
  EXPECT_NEAR(transform.matrix[0] / 65536.0, scale, 1e-4);
  EXPECT_NEAR(transform.matrix[4] / 65536.0, scale, 1e-4);
  EXPECT_EQ(transform.matrix[2], 0) << "as wide as the monitor: no bars at the sides";
  // At a scale of 2342/1920, about 1.22, the 1080 rows fill about 885 of the monitor's 1080. That
  // leaves bars of about 97 rows above and below, an offset of about -118.7 in source pixels.
  EXPECT_NEAR(transform.matrix[5] / 65536.0, -scale * (1080 - 1080 / scale) / 2, 1e-3);
  EXPECT_EQ(transform.filter, "bilinear");
  EXPECT_TRUE(Transform::identity().isIdentity());
}

TEST(RandrArrangement, ANewModeResizesTheVirtualDisplaysMonitorAndTheScreen) {
  const auto layout = arranged(Samples::withVirtual(), {.modes = {{kOrvaId, Samples::kPhoneHalf}}});
  EXPECT_THAT(
      layout.crtcs,
      ElementsAre(Crtc{Samples::kCrtc1, Samples::kPhoneHalf, 1920, 0, 1, {Samples::kDummy1}, {}}));
  EXPECT_THAT(
      layout.monitors,
      ElementsAre(Monitor{"ORVA", false, 1920, 0, 1171, 540, 541, 249, {Samples::kDummy1}}));
  // DUMMY0's 1920 plus the new 1171 columns make 3091. The height stays 1080 because DUMMY0 is
  // still taller than the 540 rows of the new mode.
  EXPECT_EQ(layout.screen.width, 3091u);
  EXPECT_EQ(layout.screen.height, 1080u);
}

TEST(RandrArrangement, MovesEverythingRightWhenSomethingWouldGoLeftOfTheOrigin) {
  const auto layout = arranged(
      Samples::withVirtual(),
      {.modes = {}, .mirrors = {}, .origins = {{kDummy0Id, {-2342, -10}}, {kOrvaId, {0, 0}}}});
  // The smallest origin, -2342,-10, is moved to 0,0 and everything else by the same amount, so
  // ORVA lands at 2342,10. DUMMY0 ends where it began and therefore has no entry among the CRTCs
  // to set.
  EXPECT_THAT(
      layout.crtcs,
      ElementsAre(Crtc{Samples::kCrtc1, Samples::kPhone, 2342, 10, 1, {Samples::kDummy1}, {}}))
      << "DUMMY0 comes back to the origin it had";
  EXPECT_EQ(layout.monitors.at(0).x, 2342);
  EXPECT_EQ(layout.monitors.at(0).y, 10);
  // Two areas side by side: 2342 + 2342 = 4684 columns. ORVA starts 10 rows down, so the height is
  // 10 + 1080 = 1090.
  EXPECT_EQ(layout.screen.width, 4684u);
  EXPECT_EQ(layout.screen.height, 1090u);
}

TEST(RandrArrangement, ChangesNothingThatStaysPut) {
  const auto layout = arranged(Samples::withVirtual(),
                               {.modes = {}, .mirrors = {}, .origins = {{kDummy0Id, {0, 0}}}});
  EXPECT_TRUE(layout.crtcs.empty());
  EXPECT_EQ(layout.screen, Samples::withVirtual().screen);
}

struct RefusalCase {
  const char* name;
  RandrSteps steps;
  const char* why;
};

// Each case starts from the state with a virtual display, so one set of steps is the sole
// difference between cases.
class RandrArrangementRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(RandrArrangementRefusal, SaysWhy) {
  const auto result = arrangeOn(Samples::withVirtual(), GetParam().steps);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_THAT(std::get<std::string>(result), HasSubstr(GetParam().why));
}

// A mirror pair names the mirroring display first, so the first case asks ORVA to mirror DUMMY0.
// In the last, 4000 + 2342 = 6342 columns exceed the 5120 limit.
INSTANTIATE_TEST_SUITE_P(
    Steps, RandrArrangementRefusal,
    testing::Values(
        RefusalCase{"MirrorOfARealMonitor",
                    {.modes = {}, .mirrors = {{kOrvaId, kDummy0Id}}, .origins = {}},
                    "only our virtual displays"},
        RefusalCase{"AModeNotOffered", {.modes = {{kDummy0Id, Samples::kPhone}}}, "has no mode"},
        RefusalCase{"BeyondTheLargestScreen",
                    {.modes = {}, .mirrors = {}, .origins = {{kOrvaId, {4000, 0}}}},
                    "more than its 5120x3200"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orva::x11
