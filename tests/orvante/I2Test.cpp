#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../ExceptionText.h"
#include "../LogCapture.h"
#include "orvante/spectrum/I2.h"

// The expected values below were worked out by summing the published
// polynomials term by term in a separate script (not by Horner's rule, not
// through this module), so a wrong column, variable or sign shows here.
TEST(I2State, TermValuesOfBothStates) {
  ASSERT_NE(I2::I2X, nullptr);
  ASSERT_NE(I2::I2B, nullptr);
  const TI2State& x = *I2::I2X;
  const TI2State& b = *I2::I2B;
  EXPECT_EQ(x.VMax, 78);
  EXPECT_EQ(b.VMax, 72);
  EXPECT_EQ(x.Y[0].size(), 5u);
  EXPECT_EQ(b.Y[0].size(), 6u);

  EXPECT_NEAR(x.E(0, 0), 6.27917e-05, 1e-9);
  EXPECT_NEAR(b.E(0, 0), 15724.594938, 1e-6);
  // Head of the 0-0 band: R(0) plus 10 cm-1; the upper end of the source.
  EXPECT_NEAR(b.E(0, 1) - x.E(0, 0) + 10, 15734.652725, 1e-6);
  EXPECT_NEAR(b.E(72, 0) - x.E(0, 0) + 10, 20034.563112, 1e-6);
  // P(10) and R(10) of the 0-0 band.
  EXPECT_NEAR(b.E(0, 9) - x.E(0, 10), 15723.093899, 1e-6);
  EXPECT_NEAR(b.E(0, 11) - x.E(0, 10), 15724.308690, 1e-6);
  // The vibrational quantum and rotational constant of v = 0.
  EXPECT_NEAR(x.E(1, 0) - x.E(0, 0), 213.3005, 1e-4);
  EXPECT_NEAR(b.E(1, 0) - b.E(0, 0), 124.1549, 1e-4);
  EXPECT_NEAR(x.Y[0][1], 0.0373112, 1e-7);
  EXPECT_NEAR(b.Y[0][1], 0.0289250, 1e-7);
  // The centrifugal columns are magnitudes 10^P with the sign of the term
  // they stand for.
  for (size_t k = 2; k < x.Y[0].size(); ++k)
    EXPECT_LT(x.Y[10][k], 0) << k;
  for (size_t k = 2; k < b.Y[0].size(); ++k)
    EXPECT_LT(b.Y[10][k], 0) << k;
}

TEST(I2State, ExpansionInJJPlusOne) {
  TI2State s(2);
  const double c0[] = {100.0, 10.0}; // 100 + 10 x, x = v + 1/2
  const double c1[] = {0.5};
  const double c2[] = {-3.0}; // 10^-3, stored negative
  s.Add(2, c0, 1, true);
  s.Add(2, c1, 1, false);
  s.Add(-2, c2, -1, false);
  EXPECT_DOUBLE_EQ(s.Y[1][0], 115.0);
  EXPECT_DOUBLE_EQ(s.Y[1][2], -1e-3);
  for (double J : {1.0, 2.0, 7.0}) {
    const double x = J * (J + 1);
    EXPECT_NEAR(s.E(2, J), 125.0 + 0.5 * x - 1e-3 * x * x, 1e-9) << J;
  }
  // J <= 0 is the band origin alone.
  EXPECT_DOUBLE_EQ(s.E(2, 0), 125.0);
  EXPECT_DOUBLE_EQ(s.E(2, -1), 125.0);
}

TEST(I2State, FitShorterThanTheStateIsRefused) {
  TI2State s(10);
  const double c[] = {1.0};
  EXPECT_EQ(Message([&] { s.Add(9, c, 1, true); }), "Not Yet Implemented");
  EXPECT_EQ(Message([&] { s.Add(-9, c, -1, true); }), "Not Yet Implemented");
  EXPECT_EQ(Message([&] { s.Add(-10, c, -1, true); }), "(no exception)");
}

TEST(I2State, ShowConstantsListsEachColumn) {
  TI2State s(1);
  const double c0[] = {2.0};
  const double c1[] = {0.25};
  s.Add(1, c0, 1, false);
  s.Add(1, c1, 1, false);
  LogCapture log;
  s.ShowConstants(1);
  const std::string& t = log.Text();
  EXPECT_EQ(t.rfind("v = 1\n", 0), 0u) << t;
  EXPECT_NE(t.find("Y[0]= "), std::string::npos);
  EXPECT_NE(t.find("\nY[1]= "), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 2), "\n\n");
}
