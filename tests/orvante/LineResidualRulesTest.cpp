// The spin steps of the "Nearest Lines" window and the default place of the
// "Intensity Residuals" window, checked without a display.
#include <gtest/gtest.h>

#include <cmath>

#include "orvante/app/LineResidualRules.h"

namespace {

using LineResidualRules::CDFilterIncrement;
using LineResidualRules::OffsetIncrement;
using LineResidualRules::YrangeIncrement;

TEST(NearestLinesSteps, TheRangeGrowsByHalfAndRestartsAtATenth) {
  EXPECT_DOUBLE_EQ(YrangeIncrement(0.1, 1), 0.15);
  EXPECT_DOUBLE_EQ(YrangeIncrement(0.1, -1), 0.1 / 1.5);
  EXPECT_DOUBLE_EQ(YrangeIncrement(0.1, 3), 0.1 * 3.375);
  for (double start : {0.0, -0.5, std::nan("")})
    for (int32_t steps : {1, -1})
      EXPECT_EQ(YrangeIncrement(start, steps), 0.1) << start << " " << steps;
}

TEST(NearestLinesSteps, OffsetAndFilterFollowTheRange) {
  EXPECT_DOUBLE_EQ(OffsetIncrement(0, 0.2, 1), 0.05);
  EXPECT_DOUBLE_EQ(OffsetIncrement(0.05, 0.2, -3), -0.1);
  // A filter that is not set starts at 1 % of the range, either way.
  for (int32_t steps : {1, -1})
    EXPECT_DOUBLE_EQ(CDFilterIncrement(0, 0.2, steps), 0.002);
  EXPECT_DOUBLE_EQ(CDFilterIncrement(0.002, 0.2, 2), 0.0045);
}

TEST(IntensityResidualsPlace, TheStripBesideTheMainWindow) {
  struct Case {
    PeakFitRules::TBox main, expected;
  };
  const PeakFitRules::TBox area{0, 0, 1920, 1080};
  const Case cases[] = {
      {{0, 0, 800, 600}, {800, 0, 1600, 600}},          // wider than 800: cut to 800
      {{0, 0, 1920, 1080}, {1720, 380, 1920, 1080}},    // no room: 200 over it, 700 high
      {{0, 40, 700, 1040}, {700, 340, 1500, 1040}},     // 1000 high: bottom-aligned 700
      {{1000, 100, 1500, 200}, {1500, 100, 1920, 300}}, // too low: 200 high
  };
  for (const Case& c : cases) {
    const PeakFitRules::TBox r = LineResidualRules::IntensityResidualsPlace(c.main, area);
    EXPECT_EQ(r.Left, c.expected.Left) << c.main.Right;
    EXPECT_EQ(r.Top, c.expected.Top) << c.main.Right;
    EXPECT_EQ(r.Right, c.expected.Right) << c.main.Right;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.main.Right;
  }
}

} // namespace
