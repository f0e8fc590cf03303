#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../ExceptionText.h"
#include "../LogCapture.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"
#include "utils/SavitzkyGolay.h"

using namespace PeakFinders;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A Gaussian of the given full width at half maximum and area.
double Gauss(double x, double centre, double fwhm, double area) {
  const double k = 2 * std::sqrt(std::log(2.0)) / fwhm;
  const double u = (x - centre) * k;
  return area * k / std::sqrt(std::numbers::pi) * std::exp(-u * u);
}

} // namespace

TEST(PeakFinders, ClosestPointCases) {
  struct Case {
    const char* what;
    TDoubleArray values;
    double x;
    bool sorted;
    int32_t first, last, expected;
  };
  const std::vector<Case> cases = {
      {"exact hit, ascending", {0, 1, 2, 3, 4}, 3, true, 0, -1, 3},
      {"exact hit, not sorted", {4, 0, 3, 1}, 3, false, 0, -1, 2},
      {"tie to the lower index, sorted", {0, 1, 2, 3}, 1.5, true, 0, -1, 1},
      {"tie to the lower index, not sorted", {0, 1, 2, 3}, 1.5, false, 0, -1, 1},
      {"descending sorted", {5, 4, 3, 2, 1}, 3.9, true, 0, -1, 1},
      {"descending beyond the low end", {5, 4, 3, 2, 1}, -7, true, 0, -1, 4},
      {"NaN skipped", {NaN, 1, NaN, 3}, 0, false, 0, -1, 1},
      {"NaN skipped near it", {NaN, 1, NaN, 3}, 2.1, false, 0, -1, 3},
      {"infinity skipped", {std::numeric_limits<double>::infinity(), 5}, 1e300, false, 0, -1, 1},
      {"whole range NaN", {NaN, NaN}, 0, false, 0, -1, 1},
      {"empty", {}, 1, true, 0, -1, -1},
      {"negative last is the last element", {0, 1, 2, 3}, 10, true, 0, -1, 3},
      {"range limits the answer", {0, 1, 2, 3}, 10, true, 0, 2, 2},
      {"range start", {0, 1, 2, 3}, -10, false, 1, 3, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClosestPoint(c.x, c.values, c.sorted, c.first, c.last), c.expected) << c.what;
}

TEST(PeakFinders, CentreOfMassOfSampledGaussian) {
  TDoubleArray x, y;
  for (int i = 0; i <= 1000; ++i) {
    x.push_back(i * 0.01);
    y.push_back(Gauss(x.back(), 5.003, 1.0, 2.0));
  }
  TPeakInfo info;
  EXPECT_TRUE(FindCentreOfMass(info, y, x, {}, 0.5, 0, -1, false));
  EXPECT_NEAR(info.Centre, 5.003, 1e-3);
  EXPECT_NEAR(info.Width, 1.0, 0.01);
  EXPECT_NEAR(info.Area, 2.0, 0.01);
  EXPECT_NEAR(x[size_t(info.Peak)], 5.0, 1e-9);
  // The wings hold only the tails: a small fraction of the height.
  EXPECT_LT(std::fabs(info.Background), 0.01 * y[500]);

  // The fraction of a Gaussian's area above half its height, by the closed
  // form, against the area the routine corrected.
  const double s = std::sqrt(std::log(2.0));
  const double part = std::erf(s) - 2 * s * 0.5 / std::sqrt(std::numbers::pi);
  EXPECT_NEAR(part, 0.2912495, 1e-7);
  double hmin = y[0], hmax = y[0];
  for (double v : y) {
    hmin = std::min(hmin, v);
    hmax = std::max(hmax, v);
  }
  const double level = hmin + 0.5 * (hmax - hmin);
  double above = 0;
  for (double v : y)
    if (v > level) above += (v - level) * 0.01;
  EXPECT_NEAR(above / info.Area / part, 1.0, 1e-3);
}

TEST(PeakFinders, CentreOfMassSpecialRanges) {
  TPeakInfo info;
  // Flat: no peak, centre at the mean abscissa, width the span.
  EXPECT_FALSE(FindCentreOfMass(info, {2, 2, 2, 2}, {1, 2, 3, 5}, {}, 0.5, 0, -1, false));
  EXPECT_DOUBLE_EQ(info.Centre, 2.75);
  EXPECT_DOUBLE_EQ(info.Width, 4);
  EXPECT_FALSE(FindCentreOfMass(info, {2, 2, 2}, {}, {}, 0.5, 0, -1, false));
  EXPECT_DOUBLE_EQ(info.Centre, 1);
  EXPECT_DOUBLE_EQ(info.Width, 2);
  EXPECT_FALSE(FindCentreOfMass(info, {1, 2}, {}, {}, 0.5, 1, 1, false));

  // Two peaks: the centroid falls between them, on a point below the
  // threshold, and the peak still spans the outermost points above it.
  EXPECT_TRUE(FindCentreOfMass(info, {0, 10, 0, 0, 0, 10, 0}, {}, {}, 0.5, 0, -1, false));
  EXPECT_EQ(info.Peak, 3);
  EXPECT_EQ(info.First, 1);
  EXPECT_EQ(info.Last, 5);
  EXPECT_EQ(info.NAbove, 2);

  // A threshold below zero without a local baseline takes in the whole
  // positive peak: the area is the plain sum, not NaN.
  EXPECT_TRUE(FindCentreOfMass(info, {-1, 0.5, 1, 0.5, -1}, {}, {}, 0.3, 0, -1, false));
  EXPECT_DOUBLE_EQ(info.Centre, 2);
  EXPECT_DOUBLE_EQ(info.Area, 2);

  // A baseline array is taken off the heights.
  const TDoubleArray y = {5, 5, 6, 7, 6, 5, 5};
  const TDoubleArray base(7, 5);
  EXPECT_TRUE(FindCentreOfMass(info, y, {}, base, 0.5, 0, -1, false));
  EXPECT_DOUBLE_EQ(info.Centre, 3);
}

TEST(PeakFinders, EstimateNoise) {
  std::mt19937 rng(60);
  std::normal_distribution<double> normal(0, 1);
  TDoubleArray y(100000);
  for (double& v : y)
    v = normal(rng);
  double average = 0;
  // The mean absolute difference of two independent unit normals.
  EXPECT_NEAR(EstimateNoise(false, y, average, false, 1, 1, 1.45, 3, 0, -1),
              2 / std::sqrt(std::numbers::pi), 0.01);
  EXPECT_NEAR(average, 0, 0.02);
  // Further passes keep an estimate of the same noise.
  EXPECT_NEAR(EstimateNoise(false, y, average, false, 1, 3, 1.45, 3, 0, -1),
              2 / std::sqrt(std::numbers::pi), 0.03);

  const TDoubleArray few = {1, 2, 3, 4};
  EXPECT_EQ(Message([&] { EstimateNoise(false, few, average, false, 4, 1, 1, 1, 0, -1); }),
            "Too few points(4) in EstimateNoise: Separation=4");
}

TEST(PeakFinders, ConvoluteMatchesDirectSum) {
  const TDoubleArray data = {3, -1, 4, 1, -5, 9, 2, -6, 5, 3};
  const TDoubleArray coefficients = {1, 2, 0, 0, 0};
  const int32_t first = 2, last = 7, half = 2;
  const double leftPad = -3, rightPad = 7;
  TDoubleArray result(data.size(), 99);
  Convolute(data, coefficients, leftPad, rightPad, first, last, result);
  for (int32_t i = 0; i < int32_t(data.size()); ++i) {
    if (i < first || i > last) {
      EXPECT_EQ(result[size_t(i)], 99) << i;
      continue;
    }
    double s = 0;
    for (int32_t k = -half; k <= half; ++k) {
      const int32_t j = i + k;
      const double v = j < first ? leftPad : j > last ? rightPad : data[size_t(j)];
      s += coefficients[size_t(half + k)] * v;
    }
    EXPECT_DOUBLE_EQ(result[size_t(i)], s) << i;
  }
  // A window wider than the range pads on both sides at once.
  Convolute(data, {1, 1, 1, 1, 1, 1, 1}, 0, 100, 4, 5, result);
  EXPECT_DOUBLE_EQ(result[4], 0 * 3 + (-5 + 9) + 100 * 2);

  EXPECT_EQ(Message([&] {
              Convolute(data, {1, 2, 3, 4}, 0, 0, 0, -1, result);
            }),
            "Convolute: number of points must be odd");
}

// The running-sum smoothing of the baseline against the direct weighted sum
// with the least-squares weights, near the ends (pads) and with windows wider
// than the range.
TEST(PeakFinders, QuadraticSmoothingMatchesTheDirectWeights) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  TDoubleArray data(5000);
  for (double& d : data)
    d = u(rng);
  const int32_t first = 100, last = 4899;
  for (int32_t half : {1, 2, 7, 300, 3000}) {
    const TDoubleArray c = SavitzkyGolay::SmoothingCoefficients(half, half, 0, 2);
    ASSERT_EQ(c.size(), size_t(2 * half + 1));
    TDoubleArray direct, running;
    Convolute(data, c, 0.25, -0.5, first, last, direct);
    SmoothQuadratic(data, half, 0.25, -0.5, first, last, running);
    double worst = 0;
    for (int32_t i = first; i <= last; ++i)
      worst = std::max(worst, std::fabs(running[size_t(i)] - direct[size_t(i)]));
    EXPECT_LT(worst, 1e-12) << half;
  }
  // No neighbours: the data themselves.
  TDoubleArray same;
  SmoothQuadratic(data, 0, 0, 0, first, last, same);
  EXPECT_EQ(same[size_t(first)], data[size_t(first)]);
  EXPECT_EQ(same[size_t(last)], data[size_t(last)]);
}

TEST(PeakFinders, FloatingBaselineLeavesPeaksOut) {
  const int32_t n = 2000;
  const double sigma = 0.01;
  const std::vector<int32_t> peaks = {300, 700, 1000, 1300, 1700};
  std::mt19937 rng(61);
  std::normal_distribution<double> normal(0, sigma);
  TDoubleArray y(n), line(n);
  for (int32_t i = 0; i < n; ++i) {
    line[size_t(i)] = 0.5 + 0.0005 * i;
    double v = line[size_t(i)] + normal(rng);
    for (int32_t p : peaks)
      v += std::exp(-0.5 * std::pow((i - p) / 3.0, 2));
    y[size_t(i)] = v;
  }
  TDoubleArray baseline;
  double noise = 0;
  MakeFloatingBaseline({}, noise, y, 20, 3, 1, false, false, false, 0, -1, baseline);
  ASSERT_EQ(baseline.size(), size_t(n));
  for (int32_t i = 60; i < n - 60; ++i)
    EXPECT_NEAR(baseline[size_t(i)], line[size_t(i)], 3 * sigma) << i;
  for (int32_t p : peaks)
    EXPECT_NEAR(baseline[size_t(p)], line[size_t(p)], 3 * sigma) << p;
  // The final noise is the mean difference of neighbours on the baseline.
  EXPECT_NEAR(noise, 2 * sigma / std::sqrt(std::numbers::pi), 0.2 * sigma);
}

TEST(PeakFinders, FloatingBaselineShortRangeUsesWholeRange) {
  TDoubleArray y(100);
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = std::sin(double(i));
  LogCapture log;
  std::vector<std::string> statuses;
  auto progress = [&](const TDoubleArray& b, double, const std::string& status) {
    EXPECT_EQ(b.size(), y.size());
    statuses.push_back(status);
  };
  TDoubleArray baseline;
  double noise = 0;
  MakeFloatingBaseline(progress, noise, y, 20, 3, 1, false, false, true, 0, -1, baseline);
  const std::string text = log.Text();
  const std::string firstLine = text.substr(0, text.find('\n'));
  EXPECT_EQ(firstLine.rfind("Pass 1.1, ", 0), 0u) << firstLine;
  EXPECT_NE(firstLine.find("Window = " + MathSup::DToSM(100, 10)), std::string::npos) << firstLine;
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses[0], firstLine);
}
