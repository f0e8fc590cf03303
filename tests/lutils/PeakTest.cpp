/*
 * Checks the text form of a peak in both directions: fields separated by tabs when written, looser
 * separators accepted when read. NaN stands for a field that is not set, and a StdDev of 1 is the
 * default that is left out of the text. The tests go from writing to reading to refused input,
 * then join both conversions in a round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lutils/Peak.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN compares unequal to itself, so two unset fields need their own case.
bool SameField(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(PeakText, WritesTheFieldsThatAreSet) {
  struct Case {
    TPeak peak;
    const char* text;
  };
  const Case cases[] = {
      {{1000.5, NaN, NaN, 1}, "1000.5"},
      {{1000.5, 1000.7, NaN, 1}, "1000.5\t1000.7"},
      {{1000.5, NaN, NaN, 0.2}, "1000.5\t\t0.2"},
      {{1000.5, 1000.7, 0.3, NaN}, "1000.5\t1000.7\t0"}, // a NaN StdDev is stored as 0
      {{NaN, NaN, NaN, 1}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Peak::PeakToString(c.peak), c.text) << c.text;
}

TEST(PeakText, ReadsWhatWasWrittenAndLooserForms) {
  struct Case {
    const char* text;
    double measured, actual, stdDev;
  };
  const Case cases[] = {
      {"1000.5", 1000.5, NaN, 1},
      {"1000.5\t1000.7", 1000.5, 1000.7, 1},
      {"1000.5\t\t0.2", 1000.5, NaN, 0.2},
      {"1000.5\t1000.7\t0", 1000.5, 1000.7, NaN}, // 0 reads back as "no StdDev"
      {"1, 2 3", 1, 2, 3},
      {"", NaN, NaN, 1},
      {"Nan\t5", NaN, 5, 1},
  };
  for (const Case& c : cases) {
    // Starts with values that differ from the expected ones, so a field the parser leaves
    // untouched shows up; Residual, for instance, must turn from 7 into NaN.
    TPeak p{0, 0, 7, 0};
    ASSERT_TRUE(Peak::TryStrToPeak(c.text, p)) << c.text;
    EXPECT_TRUE(SameField(p.Measured, c.measured)) << c.text;
    EXPECT_TRUE(SameField(p.Actual, c.actual)) << c.text;
    EXPECT_TRUE(std::isnan(p.Residual)) << c.text;
    EXPECT_TRUE(SameField(p.StdDev, c.stdDev)) << c.text;
  }
}

TEST(PeakText, RejectsWordsAndSurplusNumbers) {
  TPeak p;
  EXPECT_FALSE(Peak::TryStrToPeak("1 x", p));
  EXPECT_FALSE(Peak::TryStrToPeak("1 2 3 4", p));
}

// Equality is exact, so the text must carry enough digits to restore the same double, as for 1.0 /
// 3 or 0.1 + 0.2.
TEST(PeakText, RoundTripKeepsEveryStoredField) {
  // Computed positions too: a de-adjusted mark is rarely a short decimal.
  const TPeak peaks[] = {{12345.678901234, 12345.6789, NaN, 0.0021},
                         {1.0 / 3, 0.1 + 0.2, NaN, 2.0 / 3},
                         {-3.5, NaN, NaN, 2},
                         {1e-5, 7, NaN, 1}};
  for (const TPeak& in : peaks) {
    TPeak out;
    ASSERT_TRUE(Peak::TryStrToPeak(Peak::PeakToString(in), out));
    EXPECT_EQ(out.Measured, in.Measured);
    EXPECT_TRUE(SameField(out.Actual, in.Actual));
    EXPECT_EQ(out.StdDev, in.StdDev);
  }
}

} // namespace
