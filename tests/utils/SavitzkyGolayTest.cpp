#include <gtest/gtest.h>

#include <cmath>

#include "utils/SavitzkyGolay.h"

using SavitzkyGolay::SmoothingCoefficients;

TEST(SavitzkyGolay, ClassicWeights) {
  struct Case {
    int nl, nr, ld, m;
    std::vector<double> expected;
  } cases[] = {
      {2, 2, 0, 2, {-3 / 35.0, 12 / 35.0, 17 / 35.0, 12 / 35.0, -3 / 35.0}},
      {2, 2, 1, 2, {-0.2, -0.1, 0, 0.1, 0.2}},
      {2, 2, 1, 1, {-0.2, -0.1, 0, 0.1, 0.2}}, // the line's slope
      {3, 3, 0, 2, {-2 / 21.0, 3 / 21.0, 6 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0}},
      {2, 2, 2, 2, {2 / 7.0, -1 / 7.0, -2 / 7.0, -1 / 7.0, 2 / 7.0}}, // 2! x (2,-1,-2,-1,2)/14
      {1, 1, 0, 0, {1 / 3.0, 1 / 3.0, 1 / 3.0}},
      {0, 2, 0, 2, {1, 0, 0}}, // three points, three coefficients: exact at the left point
  };
  for (const Case& c : cases) {
    const TDoubleArray w = SmoothingCoefficients(c.nl, c.nr, c.ld, c.m);
    ASSERT_EQ(w.size(), c.expected.size()) << c.nl << c.nr << c.ld << c.m;
    for (size_t i = 0; i < w.size(); ++i)
      EXPECT_NEAR(w[i], c.expected[i], 1e-14) << c.nl << c.nr << c.ld << c.m << " " << i;
  }
}

TEST(SavitzkyGolay, AsymmetricWindowDifferentiatesAPolynomialExactly) {
  // A window of 3 left and 5 right points with a cubic: the convolution of
  // samples of a cubic gives its exact first derivative at the centre point.
  const TDoubleArray w = SmoothingCoefficients(3, 5, 1, 3);
  ASSERT_EQ(w.size(), 9u);
  auto f = [](double x) { return 2 - x + 0.5 * x * x + 0.25 * x * x * x; };
  const double x0 = 1.7;
  double d = 0;
  for (int k = -3; k <= 5; ++k)
    d += w[k + 3] * f(x0 + k);
  EXPECT_NEAR(d, -1 + x0 + 0.75 * x0 * x0, 1e-11);
}

TEST(SavitzkyGolay, TooFewPointsGiveEmpty) {
  EXPECT_TRUE(SmoothingCoefficients(0, 0, 0, 1).empty());
  EXPECT_TRUE(SmoothingCoefficients(1, 0, 0, 2).empty());
  EXPECT_TRUE(SmoothingCoefficients(1, 1, 3, 0).empty()); // m raised to ld = 3
  EXPECT_TRUE(SmoothingCoefficients(-1, 2, 0, 0).empty());
}
