// The analyses of an experimental spectrum: baseline level, autocorrelation,
// common lines, etalon fringes and the difference histogram, each against a
// value worked out here from its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "orvante/engine/Progress.h"
#include "orvante/spectrum/ExpPlot.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/Streams.h"
#include "utils/TextAssign.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct AnalysesTest : TOverlayFixture {
  TDoubleArray Index(size_t n) {
    TDoubleArray x(n);
    for (size_t i = 0; i < n; ++i)
      x[i] = double(i);
    return x;
  }
};

TEST_F(AnalysesTest, AutoZeroLevels) {
  // Fewer than 20 points: one class, the mean of the finite values.
  TExperimentalPlot* few = Plot(Index(5), {1, 2, NaN, 4, 8});
  EXPECT_DOUBLE_EQ(few->AutoZero(-1, -1, -1), (1 + 2 + 4 + 8) / 4.0);
  // No classes: the lowest value, the highest for a negative scale.
  EXPECT_EQ(few->AutoZero(0, -1, -1), 1);
  few->SetParameter(TExperimentalPlot::pScale, -1);
  EXPECT_EQ(few->AutoZero(0, -1, -1), 8);
  // One value throughout, or none finite, gives a level and no NaN.
  EXPECT_EQ(Plot(Index(30), TDoubleArray(30, 2.5))->AutoZero(-1, -1, -1), 2.5);
  EXPECT_EQ(Plot(Index(3), {NaN, NaN, NaN})->AutoZero(-1, -1, -1), 0);
}

TEST_F(AnalysesTest, AutoZeroFindsAFlatBaselineUnderNarrowPeaks) {
  const size_t n = 400;
  TDoubleArray y(n);
  for (size_t i = 0; i < n; ++i) {
    y[i] = 1;
    for (double c : {50.0, 170.0, 300.0})
      y[i] += 9 * std::exp(-std::pow((double(i) - c) / 1.5, 2));
  }
  TExperimentalPlot* p = Plot(Index(n), y);
  // 400 points: 20 classes. The lowest holds the baseline and the wing
  // points that fall below its upper edge.
  double lo = 1e300, hi = -1e300;
  for (double v : y) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const double edge = lo + (hi - lo) / 20;
  double sum = 0;
  int count = 0;
  for (double v : y)
    if (v < edge) {
      sum += v;
      ++count;
    }
  ASSERT_GT(count, int(n) / 2);
  const double level = p->AutoZero(-1, -1, -1);
  EXPECT_NEAR(level, sum / count, 1e-12);
  EXPECT_NEAR(level, 1, (hi - lo) / 20);
}

TEST_F(AnalysesTest, AutoCorrelateIsTheDirectSumPerLag) {
  const int h = 60;
  TDoubleArray x(h + 1), y(h + 1);
  for (int k = 0; k <= h; ++k) {
    x[size_t(k)] = 100 + 0.5 * k;
    y[size_t(k)] = std::sin(0.37 * k * k) + 0.3;
  }
  TExperimentalPlot* p = Plot(x, y);
  p->SetComment("c");
  TExperimentalPlot* a = p->AutoCorrelate();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Owner(), o.get());
  EXPECT_EQ(a->GetName(), "scan_AutoCorrelation");
  EXPECT_EQ(a->GetComment(), "c AutoCorrelation");
  ASSERT_EQ(a->NPoints(), 2 * h + 1);
  ASSERT_EQ(a->X.size(), size_t(2 * h + 1));
  EXPECT_TRUE(a->W.empty());
  for (int l = 0; l <= h; ++l) {
    long double direct = 0;
    for (int k = 0; k <= h - l; ++k)
      direct += (long double)y[size_t(k + l)] * y[size_t(k)];
    direct /= (h - l + 1);
    const double v = a->Y[size_t(h + l)];
    EXPECT_NEAR(v, double(direct), 1e-12 * std::fabs(double(direct)) + 1e-300) << l;
    EXPECT_EQ(a->Y[size_t(h - l)], v) << l;
    EXPECT_DOUBLE_EQ(a->X[size_t(h + l)], 0.5 * l);
    EXPECT_EQ(a->X[size_t(h - l)], -a->X[size_t(h + l)]);
  }
  EXPECT_EQ(p->Y, y); // the source is not changed
}

TEST_F(AnalysesTest, AutoCorrelationOfACosinePeaksAtItsPeriod) {
  const int period = 25, n = 500;
  TDoubleArray y(n);
  for (int k = 0; k < n; ++k)
    y[size_t(k)] = std::cos(2 * std::numbers::pi * k / period);
  TExperimentalPlot* a = Plot(Index(n), y)->AutoCorrelate();
  const size_t zero = size_t(n - 1);
  const double atP = a->Y[zero + period];
  EXPECT_GT(atP, a->Y[zero + period - 1]);
  EXPECT_GT(atP, a->Y[zero + period + 1]);
  // cos·cos averages to 1/2 at a whole period.
  EXPECT_NEAR(atP, 0.5, 0.01);
  EXPECT_NEAR(a->Y[zero + period / 2], -0.5, 0.05);
}

TEST_F(AnalysesTest, AnAbortedAutoCorrelationLeavesNoOverlay) {
  TExperimentalPlot* p = Plot(Index(10), Index(10));
  const int32_t level = Progress::Level();
  {
    LogCapture log;
    Worker::Aborted = true;
    EXPECT_THROW(p->AutoCorrelate(), EAbort);
    Worker::Aborted = false;
    EXPECT_EQ(Progress::Level(), level); // its stage is closed
    Progress::ResetProgress();
  }
  EXPECT_EQ(o->NPlots(), 1);
}

TEST_F(AnalysesTest, RemoveCommonPeaks) {
  TExperimentalPlot* trace = Plot({1, 2}, {1, 1});
  TExperimentalPlot* list = Plot({5, 1.0, 1.05, 3}, {1, 1, 1, 1}, true);
  EXPECT_EQ(Message([&] { list->RemoveCommonPeaks(*trace, 0.1); }), "Only applies to line lists");
  TExperimentalPlot* other = Plot({1.02}, {1}, true);
  other->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  EXPECT_EQ(Message([&] { list->RemoveCommonPeaks(*other, 0.1); }),
            "Overlays have different units");
  other->SetUnits(TPlot::sUnits, list->GetUnits(TPlot::sUnits));

  // An empty other removes nothing but sorts this list.
  TExperimentalPlot* empty = Plot({}, {}, true);
  EXPECT_EQ(list->RemoveCommonPeaks(*empty, 0.1), 0);
  EXPECT_EQ(list->X, (TDoubleArray{1.0, 1.05, 3, 5}));

  // Both lines within the tolerance of the one line go.
  EXPECT_EQ(list->RemoveCommonPeaks(*other, 0.05), 2);
  EXPECT_EQ(list->X, (TDoubleArray{3, 5}));
  EXPECT_EQ(list->Y.size(), 2u);
}

TEST_F(AnalysesTest, EtalonFollowsTheFringes) {
  // Fringes of period 10 on 0 .. 100; the first two marked at 10 and 20.
  const double period = 10;
  TDoubleArray x, y;
  for (int k = 0; k <= 1000; ++k) {
    x.push_back(0.1 * k);
    y.push_back(1 + std::cos(2 * std::numbers::pi * x.back() / period));
  }
  TExperimentalPlot* p = Plot(x, y);
  p->Peaks().AddPeak({10, NaN, NaN, 1});
  EXPECT_EQ(Message([&] { p->Etalon(0.5); }), "Please find the first two peaks");
  p->Peaks().AddPeak({20, NaN, NaN, 1});
  p->Peaks().AddPeak({NaN, NaN, NaN, 1}); // a trailing peak without a position is dropped
  // The next guess at 100 lies within a quarter period of the end: the walk
  // stops at 90.
  EXPECT_EQ(p->Etalon(0.5), 7);
  ASSERT_EQ(p->NPeaks(), 9);
  for (int k = 0; k < 9; ++k) {
    const TPeak pk = p->Peaks().GetPeak(k);
    EXPECT_NEAR(pk.Measured, period * (k + 1), 0.01) << k;
    EXPECT_DOUBLE_EQ(pk.Actual, 0.5 * k) << k;
    if (k >= 2) {
      EXPECT_TRUE(std::isnan(pk.Residual));
    }
  }
}

TEST_F(AnalysesTest, EtalonFillsEarlierActualValues) {
  TDoubleArray x, y;
  for (int k = 0; k <= 350; ++k) {
    x.push_back(0.1 * k);
    y.push_back(1 + std::cos(2 * std::numbers::pi * x.back() / 10));
  }
  TExperimentalPlot* p = Plot(x, y);
  // Only the one before the last has its value: the last gets it plus the
  // spacing, the third-last minus the spacing.
  p->Peaks().AddPeak({0, NaN, NaN, 1});
  p->Peaks().AddPeak({10, 5, NaN, 1});
  p->Peaks().AddPeak({20, NaN, NaN, 1});
  EXPECT_EQ(p->Etalon(1), 1);
  ASSERT_EQ(p->NPeaks(), 4);
  const double expected[] = {4, 5, 6, 7};
  for (int k = 0; k < 4; ++k)
    EXPECT_DOUBLE_EQ(p->Peaks().GetActual(k), expected[k]) << k;
  EXPECT_NEAR(p->Peaks().GetPeak(3).Measured, 30, 0.01);
}

struct TListing {
  TListing() {
    TextAssign::AssignStrings(T, Lines);
    T.Rewrite();
  }
  std::vector<std::string> Close() {
    T.Close();
    return Lines.Items();
  }
  TStringList Lines;
  TextChannel T;
};

double Number(const std::string& s) {
  return std::stod(s);
}

TEST_F(AnalysesTest, DifferenceHistogram) {
  const TDoubleArray x = {0, 1, 2.01, 3.02};
  TExperimentalPlot* p = Plot(x, {1, 1, 1, 1}, true);
  const double d = 1, r = 0.1;
  const int bins = 10;
  // The three neighbour pairs are the only ones within r of d; each counts
  // in the class of its deviation, as the doubles give it.
  struct Pair {
    int i, j;
    double e;
  };
  std::vector<Pair> pairs;
  int counts[bins] = {};
  for (int i = 1; i < 4; ++i) {
    const double e = std::fabs(x[size_t(i - 1)] - (x[size_t(i)] - d));
    pairs.push_back({i, i - 1, e});
    ++counts[std::min(int(std::floor(e / r * bins)), bins - 1)];
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.e < b.e; });

  TListing out;
  p->ShowDifferenceHistogram(out.T, d, r, bins);
  const std::vector<std::string> lines = out.Close();
  ASSERT_EQ(lines.size(), 2u + bins + 1 + 3 + 1);
  EXPECT_EQ(lines[0], "Count of differences from 1");
  EXPECT_EQ(lines[1], "4 lines in total");
  for (int c = 1; c <= bins; ++c) {
    const std::string& l = lines[size_t(1 + c)];
    ASSERT_EQ(l.size(), 19u) << l;
    EXPECT_NEAR(Number(l.substr(0, 10)), c * 0.01, 1e-12) << l;
    EXPECT_EQ(std::stoi(l.substr(11)), counts[c - 1]) << l;
  }
  EXPECT_EQ(lines[12], "3 closest differences");
  for (int k = 0; k < 3; ++k) {
    const std::string& l = lines[size_t(13 + k)];
    EXPECT_EQ(Number(l.substr(0, 20)), x[size_t(pairs[size_t(k)].i)]) << l;
    EXPECT_EQ(Number(l.substr(21, 20)), x[size_t(pairs[size_t(k)].j)]) << l;
    EXPECT_NEAR(Number(l.substr(42)), pairs[size_t(k)].e, 1e-14) << l;
  }
  EXPECT_EQ(lines.back(), "");
}

TEST_F(AnalysesTest, DifferenceHistogramWithoutPairsAndBadRanges) {
  TExperimentalPlot* p = Plot({0, 5, 10}, {1, 1, 1}, true);
  {
    TListing out;
    p->ShowDifferenceHistogram(out.T, 1, 0.1, 4);
    const std::vector<std::string> lines = out.Close();
    ASSERT_EQ(lines.size(), 6u); // no closing empty line
    for (size_t c = 2; c < 6; ++c)
      EXPECT_EQ(std::stoi(lines[c].substr(11)), 0) << lines[c];
  }
  for (auto [d, r, n] : {std::tuple{1.0, 0.0, 4}, {1.0, -1.0, 4}, {1.0, 0.1, 0}, {-2.0, 0.5, 4}}) {
    TListing out;
    EXPECT_EQ(Message([&] { p->ShowDifferenceHistogram(out.T, d, r, n); }), "Bad histogram range");
    EXPECT_TRUE(out.Close().empty());
  }
}

} // namespace
