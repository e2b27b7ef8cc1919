/*
 * Checks display mode timings worked out from a width, a height and a refresh rate, exactly for
 * three common shapes and by the relations between the values for unusual ones.
 */
#include "platform/x11/cvt_timing.h"

#include <gmock/gmock.h>

namespace orva::x11 {
namespace {

struct CvtCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  ModeTiming expected;
};

class CvtTimingTest : public testing::TestWithParam<CvtCase> {};

// The cvt tool's own answers for widths it needs not round.
TEST_P(CvtTimingTest, MatchesTheCvtToolAt60Hertz) {
  EXPECT_EQ(cvtTiming(GetParam().width, GetParam().height, 60), GetParam().expected);
}

// The expected values are width, height and pixel clock, then sync start, sync end and total
// across, and the same three down. The modeline gives the clock in MHz, so 173.00 becomes
// 173000000.
INSTANTIATE_TEST_SUITE_P(
    Modes, CvtTimingTest,
    testing::Values(
        // Modeline "1920x1080_60.00" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
        CvtCase{"FullHd",
                1920,
                1080,
                {1920, 1080, 173000000, 2048, 2248, 2576, 1083, 1088, 1120, true, false}},
        // Modeline "1024x768_60.00" 63.50 1024 1072 1176 1328 768 771 775 798 -hsync +vsync
        CvtCase{"FourByThree",
                1024,
                768,
                {1024, 768, 63500000, 1072, 1176, 1328, 771, 775, 798, true, false}},
        // Modeline "2560x1600_60.00" 348.50 2560 2760 3032 3504 1600 1603 1609 1658
        CvtCase{"SixteenByTen",
                2560,
                1600,
                {2560, 1600, 348500000, 2760, 3032, 3504, 1603, 1609, 1658, true, false}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(CvtTiming, KeepsAPhoneShapedWidthAndRunsAtAboutSixtyHertz) {
  const auto timing = cvtTiming(2342, 1080, 60);
  EXPECT_EQ(timing.width, 2342u);
  EXPECT_EQ(timing.height, 1080u);
  EXPECT_EQ(timing.vSyncEnd - timing.vSyncStart, 10u) << "a custom shape's sync width";
  EXPECT_GT(timing.hSyncStart, timing.width);
  EXPECT_LT(timing.hSyncEnd, timing.hTotal);
  // The rate is the clock divided by both totals and seldom comes out even: 1920x1080 above gives
  // 173000000 / (2576 * 1120), about 59.96 Hz.
  EXPECT_NEAR(timing.refreshRate(), 60, 0.2);
  EXPECT_NEAR(cvtTiming(640, 1386, 0).refreshRate(), 60, 0.2) << "no rate means 60 Hz";
}

}  // namespace
}  // namespace orva::x11
