// The rules of the peak-fit windows without a window: one row or the whole
// grid, the refresh limit under a test clock, the companion peak of an
// assignment and the placement beside the main window.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/PeakFitRules.h"
#include "orvante/spectrum/Peaks.h"

namespace {

using namespace PeakFitRules;
using namespace std::chrono_literals;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(PeakFitRules, OneRowOrTheWholeGrid) {
  struct Case {
    int32_t index;
    bool enabled;
    int32_t rows, peaks;
    TGridSync expected;
  };
  const std::vector<Case> cases = {
      {3, true, 11, 10, TGridSync::RewriteRow}, // one existing peak changed
      {-1, true, 11, 10, TGridSync::Rebuild},   // the whole list
      {10, true, 11, 11, TGridSync::Rebuild},   // a peak was appended
      {3, true, 11, 9, TGridSync::Rebuild},     // a peak went
      {3, false, 11, 10, TGridSync::Rebuild},   // an empty (disabled) grid
  };
  for (const Case& c : cases)
    EXPECT_EQ(GridSyncFor(c.index, c.enabled, c.rows, c.peaks), c.expected)
        << c.index << " " << c.rows << " " << c.peaks;
}

TEST(PeakFitRules, ABurstRebuildsOncePerIntervalAndOnceMoreAtIdle) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  TRefreshLimiter limiter([&] { return now; });
  EXPECT_TRUE(limiter.Request());
  now += 3ms;
  EXPECT_FALSE(limiter.Request()); // within 10 ms: only marked
  EXPECT_TRUE(limiter.Pending());
  EXPECT_TRUE(limiter.Idle());
  EXPECT_FALSE(limiter.Pending());
  EXPECT_FALSE(limiter.Idle()); // nothing left to do

  // 1000 appended peaks, one every 0.1 ms of test time: 100 ms in all.
  int rebuilds = 0;
  now += 1s;
  for (int i = 0; i < 1000; ++i) {
    now += 100us;
    rebuilds += limiter.Request();
  }
  // At 0.1, 10.1, ..., 90.1 ms; the last request (100 ms) waits for idle.
  EXPECT_EQ(rebuilds, 10);
  EXPECT_TRUE(limiter.Idle());
  EXPECT_FALSE(limiter.Pending());
}

TEST(PeakFitRules, TheCompanionIsTheLastPeakAtThatPosition) {
  TPeaks other(nullptr);
  // Positions in MHz; the peak looked for is 1.5 cm-1.
  const double mhz = 1.5 * 29979.2458;
  other.Peaks = {{100, NaN, NaN, 1}, {mhz, NaN, NaN, 1}, {200, NaN, NaN, 1}, {mhz, NaN, NaN, 1}};
  EXPECT_EQ(CompanionPeak(other, TResonanceUnits::MHz, TResonanceUnits::cm1, 1.5), 3);
  EXPECT_EQ(CompanionPeak(other, TResonanceUnits::MHz, TResonanceUnits::cm1, 1.6), -1);
  EXPECT_EQ(CompanionPeak(other, TResonanceUnits::MHz, TResonanceUnits::cm1, NaN), -1);
  EXPECT_EQ(CompanionPeak(other, TResonanceUnits::MHz, TResonanceUnits::MHz, 200), 2);
}

TEST(PeakFitRules, PlacedBesideTheMainWindowInsideTheWorkArea) {
  const TBox area{0, 0, 1440, 900}, main{100, 100, 900, 700};
  struct Case {
    TBox window, expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 300, 323}, {900, 100, 1200, 423}},  // fits to the right
      {{0, 0, 600, 323}, {840, 100, 1440, 423}},  // 60 past the right edge
      {{0, 0, 300, 850}, {900, 50, 1200, 900}},   // 50 past the bottom
      {{50, 60, 650, 960}, {840, 0, 1440, 900}}}; // both
  for (const Case& c : cases) {
    const TBox b = PlaceBeside(c.window, main, area);
    EXPECT_EQ(b.Left, c.expected.Left);
    EXPECT_EQ(b.Top, c.expected.Top);
    EXPECT_EQ(b.Right, c.expected.Right);
    EXPECT_EQ(b.Bottom, c.expected.Bottom);
  }
}

} // namespace
