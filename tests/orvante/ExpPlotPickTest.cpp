// Positions, selection and peak picking on an experimental spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "orvante/engine/Lines.h"
#include "orvante/spectrum/ExpPlot.h"
#include "tests/orvante/OverlayFixture.h"

namespace {

struct PickTest : TOverlayFixture {};

double Gauss(double x, double centre, double fwhm) {
  const double u = (x - centre) * 2 * std::sqrt(std::log(2.0)) / fwhm;
  return std::exp(-u * u);
}

TEST_F(PickTest, FindPeakRoundsTheCentroidToTheSampling) {
  o->SetParameter(TOverlays::pPeakThreshold, 0.5);
  TDoubleArray x, y;
  for (int i = 0; i <= 1000; ++i) {
    x.push_back(i * 0.01);
    y.push_back(Gauss(x.back(), 5.00337, 0.5));
  }
  TExperimentalPlot* p = Plot(x, y);
  TFoundPeak peak;
  ASSERT_TRUE(p->FindPeak(4, 6, peak, TResonanceUnits::cm1));
  // 0.05 x min(span / (last - first), spacing) lies in [1e-4, 1e-3).
  EXPECT_NEAR(peak.Position, 5.0034, 1e-12);
  EXPECT_EQ(peak.FirstLine, 400);
  EXPECT_EQ(peak.LastLine, 600);
  EXPECT_EQ(peak.Node, p);
  EXPECT_EQ(peak.Source, "scan");
  // The same window given in MHz finds the same peak.
  TFoundPeak inMHz;
  ASSERT_TRUE(p->FindPeak(4 * 29979.2458, 6 * 29979.2458, inMHz, TResonanceUnits::MHz));
  EXPECT_NEAR(inMHz.Position, 5.0034, 1e-12);
}

TEST_F(PickTest, FindPeakWithOnePointInTheWindow) {
  TExperimentalPlot* lines = Plot({1, 2, 3}, {5, 7, 9}, true);
  lines->W = {0.1, 0.2, 0.3};
  lines->WY = {0.5, 0.6, 0.7};
  TFoundPeak peak;
  ASSERT_TRUE(lines->FindPeak(1.5, 2.5, peak, TResonanceUnits::cm1));
  EXPECT_EQ(peak.Position, 2);
  EXPECT_EQ(peak.Width, 0.2);
  EXPECT_EQ(peak.Intensity, 7);
  EXPECT_EQ(peak.Fifth, 0.6);
  EXPECT_EQ(peak.Count, 1);
  EXPECT_FALSE(lines->FindPeak(3.5, 4, peak, TResonanceUnits::cm1));

  TExperimentalPlot* trace = Plot({1, 2, 3}, {5, 7, 9});
  EXPECT_FALSE(trace->FindPeak(1.5, 2.5, peak, TResonanceUnits::cm1));
  // A flat trace has no peak either.
  TExperimentalPlot* flat = Plot({1, 2, 3}, {4, 4, 4});
  EXPECT_FALSE(flat->FindPeak(0, 4, peak, TResonanceUnits::cm1));
}

TEST_F(PickTest, IntensityAtInterpolatesAndExtrapolates) {
  TExperimentalPlot* p = Plot({0, 1, 2, 4}, {1, 3, 2, 6});
  int32_t index = 0;
  EXPECT_DOUBLE_EQ(p->IntensityAt(0.25, index), 1.5);
  EXPECT_EQ(index, 0);
  EXPECT_DOUBLE_EQ(p->IntensityAt(3.5, index), 5);
  EXPECT_EQ(index, 3);
  // Beyond either end: the line through the two end points.
  EXPECT_DOUBLE_EQ(p->IntensityAt(6, index), 10);
  EXPECT_DOUBLE_EQ(p->IntensityAt(-1, index), -1);
  // Positions are displayed ones: the offset is taken off, the intensity
  // scaled on the way out.
  p->SetParameter(TPlot::pFrequencyOffset, 10);
  p->SetParameter(TExperimentalPlot::pScale, 2);
  EXPECT_DOUBLE_EQ(p->IntensityAt(10.5, index), 4);

  TExperimentalPlot* one = Plot({1}, {5});
  EXPECT_EQ(one->IntensityAt(1, index), 0);
  EXPECT_EQ(index, -1);
}

TEST_F(PickTest, SelectionAndVisibleRange) {
  TDoubleArray x, y;
  for (int i = 0; i < 10000; ++i) {
    x.push_back(i);
    y.push_back(1);
  }
  TExperimentalPlot* p = Plot(x, y);
  int32_t first = 0, last = 0;
  p->VisiblePointRange(TResonanceUnits::cm1, first, 100, 199, 0, last);
  EXPECT_EQ(first, 99);
  EXPECT_EQ(last, 200);
  // The shift moves the window; the offset is taken off before the search.
  p->SetParameter(TPlot::pFrequencyOffset, 50);
  p->VisiblePointRange(TResonanceUnits::cm1, first, 100, 199, 10, last);
  EXPECT_EQ(first, 59);
  EXPECT_EQ(last, 160);
  p->VisiblePointRange(TResonanceUnits::cm1, first, -1e6, 1e6, 0, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 9999);

  p->SelectFrequencyRange(20.5, 10.5);
  EXPECT_EQ(p->StartPoint(), 11);
  EXPECT_EQ(p->EndPoint(), 20);
  p->SelectFrequencyRange(20.2, 20.7);
  EXPECT_GT(p->StartPoint(), p->EndPoint());
  p->ClearSelection();
  EXPECT_EQ(p->StartPoint(), 0);
  EXPECT_EQ(p->EndPoint(), 9999);
  EXPECT_NEAR(p->Resolution(), 1, 1e-12);
  EXPECT_EQ(Plot({1, 2}, {1, 1}, true)->Resolution(), 0);
}

TEST_F(PickTest, InvertDropsCorrectedValues) {
  TExperimentalPlot* p = Plot({1, 2, 3}, {2, 4, 6});
  p->UncorrectedY = {1, 2, 3};
  p->Invert();
  EXPECT_EQ(p->Y, (TDoubleArray{-1, -2, -3}));
  EXPECT_TRUE(p->UncorrectedY.empty());
}

} // namespace
