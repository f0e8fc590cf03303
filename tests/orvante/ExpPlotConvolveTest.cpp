// The convolution workspace of an experimental spectrum: the overlay
// resampled onto a simulation's grid and broadened, checked against the
// closed forms of Gaussians (widths add in quadrature, the area stays).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/ExceptionText.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/OverlayFixture.h"

namespace {

double Gauss(double x, double centre, double fwhm) {
  const double u = (x - centre) * 2 * std::sqrt(std::log(2.0)) / fwhm;
  return std::exp(-u * u);
}

// Full width at half maximum of grid values, the crossings interpolated.
double Fwhm(const TSpectrumPlot& plot) {
  int32_t top = 0;
  for (int32_t i = 0; i < plot.nDF; ++i)
    if (plot.Plot(i) > plot.Plot(top)) top = i;
  const double half = plot.Plot(top) / 2;
  int32_t a = top, b = top;
  while (a > 0 && plot.Plot(a) > half)
    --a;
  while (b < plot.nDF - 1 && plot.Plot(b) > half)
    ++b;
  const double s = plot.Step();
  const double xa = a + (half - plot.Plot(a)) / (plot.Plot(a + 1) - plot.Plot(a));
  const double xb = b - 1 + (half - plot.Plot(b - 1)) / (plot.Plot(b) - plot.Plot(b - 1));
  return (xb - xa) * s;
}

double Area(const TSpectrumPlot& plot) {
  double sum = 0;
  for (int32_t i = 0; i < plot.nDF; ++i)
    sum += plot.Plot(i);
  return sum * plot.Step();
}

struct ExpConvolveTest : TOverlayFixture {
  std::unique_ptr<TSimulation> sim{TMNode::New<TSimulation>(nullptr)};
  ExpConvolveTest() {
    sim->SetParameter(TSimulation::pFmin, 0);
    sim->SetParameter(TSimulation::pFmax, 10);
    sim->SetParameter(TSimulation::pGaussian, 0);
    sim->SetParameter(TSimulation::pLorentzian, 0);
    sim->SetSetting(TSimulation::snDF, 2001);
  }
  // A Gaussian of height 1 sampled every 0.01 over lo .. hi.
  TExperimentalPlot* GaussTrace(double centre, double fwhm, double lo = 0, double hi = 10) {
    TDoubleArray x, y;
    for (int i = 0; lo + i * 0.01 <= hi + 1e-9; ++i) {
      x.push_back(lo + i * 0.01);
      y.push_back(Gauss(x.back(), centre, fwhm));
    }
    return Plot(x, y);
  }
  bool Prepare(TExperimentalPlot* p, double shift = 0, bool force = false) {
    return p->PrepareConvolution(sim.get(), TIntensityUnits::Arbitrary, shift, force);
  }
};

TEST_F(ExpConvolveTest, WidthsAddInQuadratureAndTheAreaStays) {
  const double g1 = 0.2, g2 = 0.15;
  TExperimentalPlot* p = GaussTrace(5, g1);
  p->SetParameter(TExperimentalPlot::pGaussian, g2);
  // The simulation's own widths are ignored without Convolute.
  sim->SetParameter(TSimulation::pLorentzian, 0.3);
  ASSERT_TRUE(Prepare(p));
  const TSpectrumPlot& plot = *p->ConvolutionPlot();
  EXPECT_NEAR(Fwhm(plot) / std::hypot(g1, g2), 1, 0.01);
  const double area = g1 * std::sqrt(std::numbers::pi / (4 * std::log(2.0)));
  EXPECT_NEAR(Area(plot) / area, 1, 1e-3);
  // Every grid value is finite, the margins too.
  for (double v : plot.Samples)
    ASSERT_TRUE(std::isfinite(v));
}

TEST_F(ExpConvolveTest, ADescendingTraceIsTheSameCurve) {
  TExperimentalPlot* up = GaussTrace(4, 0.3);
  TDoubleArray x(up->X.rbegin(), up->X.rend()), y(up->Y.rbegin(), up->Y.rend());
  TExperimentalPlot* down = Plot(x, y);
  for (TExperimentalPlot* p : {up, down}) {
    p->SetParameter(TExperimentalPlot::pGaussian, 0.1);
    ASSERT_TRUE(Prepare(p));
  }
  const TSpectrumPlot &a = *up->ConvolutionPlot(), &b = *down->ConvolutionPlot();
  ASSERT_EQ(a.Samples.size(), b.Samples.size());
  for (size_t i = 0; i < a.Samples.size(); ++i)
    ASSERT_NEAR(a.Samples[i], b.Samples[i], 1e-12) << i;
}

TEST_F(ExpConvolveTest, NothingToBroadenHoldsNoWorkspaceUnlessForced) {
  TExperimentalPlot* p = GaussTrace(5, 0.2);
  sim->SetParameter(TSimulation::pLorentzian, 0.1);
  EXPECT_FALSE(Prepare(p));
  EXPECT_EQ(p->ConvolutionPlot(), nullptr);
  EXPECT_FALSE(p->ConvolutionNeeded());
  // Forced, it is built, and a trace with nothing to broaden is too narrow
  // for any grid.
  EXPECT_EQ(Message([&] { Prepare(p, 0, true); }), "Overlay convolution width too small");
  EXPECT_NE(p->ConvolutionPlot(), nullptr);
  // With Convolute the simulation's widths are enough.
  p->SetFlag(TExperimentalPlot::sConvolute, true);
  EXPECT_TRUE(p->ConvolutionNeeded());
  EXPECT_TRUE(Prepare(p));
}

TEST_F(ExpConvolveTest, ReuseAndRebuild) {
  TExperimentalPlot* p = GaussTrace(5, 0.2);
  p->SetParameter(TExperimentalPlot::pGaussian, 0.1);
  ASSERT_TRUE(Prepare(p));
  ASSERT_TRUE(Prepare(p));
  EXPECT_EQ(p->ConvolutionBuilds, 1);
  // A shift rebuilds and leaves no valid cache behind.
  ASSERT_TRUE(Prepare(p, 0.5));
  EXPECT_EQ(p->ConvolutionBuilds, 2);
  ASSERT_TRUE(Prepare(p));
  EXPECT_EQ(p->ConvolutionBuilds, 3);
  // A change of width, a forced call, and a change of the simulation.
  p->SetParameter(TExperimentalPlot::pGaussian, 0.12);
  ASSERT_TRUE(Prepare(p));
  ASSERT_TRUE(Prepare(p, 0, true));
  EXPECT_EQ(p->ConvolutionBuilds, 5);
  sim->SetParameter(TSimulation::pFmax, 9);
  EXPECT_EQ(p->ConvolutionPlot(), nullptr);
  ASSERT_TRUE(Prepare(p));
  EXPECT_EQ(p->ConvolutionBuilds, 6);
}

TEST_F(ExpConvolveTest, ShiftedDisplayKeepsTheOverlayWhereItIsDrawn) {
  TExperimentalPlot* p = GaussTrace(5, 0.2);
  p->SetParameter(TExperimentalPlot::pGaussian, 0.1);
  ASSERT_TRUE(Prepare(p, 0.5));
  const TSpectrumPlot& plot = *p->ConvolutionPlot();
  int32_t top = 0;
  for (int32_t i = 0; i < plot.nDF; ++i)
    if (plot.Plot(i) > plot.Plot(top)) top = i;
  // Drawn at Fmin - Foffset + i * step, the peak sits at 5 - 0.5.
  EXPECT_NEAR(plot.Fmin - plot.Foffset + top * plot.Step(), 4.5, 0.01);
}

TEST_F(ExpConvolveTest, ShowDrawsTheWorkspaceInPlaceOfThePoints) {
  TExperimentalPlot* p = GaussTrace(5, 0.2, 0, 10);
  p->SetParameter(TExperimentalPlot::pGaussian, 0.1);
  TRecordedGraph rg;
  TPlotRanges ranges;
  ASSERT_TRUE(p->Show(rg.g, sim.get(), TIntensityUnits::Arbitrary,
                      GraphRange::PlotRange(rg.g, 0, 1, 0, 1, 0, 0), ranges, false, false, false,
                      0));
  const auto lines = rg.Polylines();
  // One run, which the canvas takes in pieces that share their joints: the
  // grid's points, not the trace's 1001.
  ASSERT_FALSE(lines.empty());
  size_t points = 1;
  for (const auto& l : lines)
    points += l.size() - 1;
  EXPECT_EQ(points, 2001u);
}

TEST_F(ExpConvolveTest, Failures) {
  TExperimentalPlot* trace = GaussTrace(5, 0.2);
  trace->SetParameter(TExperimentalPlot::pGaussian, 0.05);
  sim->SetSetting(TSimulation::snDF, 11);
  EXPECT_EQ(Message([&] { Prepare(trace); }), "Overlay convolution width too small");
  // A failed build is not taken for a good one.
  sim->SetSetting(TSimulation::snDF, 2001);
  const int32_t builds = trace->ConvolutionBuilds;
  ASSERT_TRUE(Prepare(trace));
  EXPECT_EQ(trace->ConvolutionBuilds, builds + 1);
  EXPECT_GT(trace->ConvolutionPlot()->NLines, 0);

  TExperimentalPlot* lines = Plot({3, 7}, {1, 1}, true);
  lines->SetParameter(TExperimentalPlot::pGaussian, 0.01);
  sim->SetSetting(TSimulation::snDF, 11);
  EXPECT_EQ(Message([&] { Prepare(lines, 0, true); }),
            "nDF set too small for fit to convoluted line list");
  EXPECT_TRUE(Prepare(lines)); // sticks are fine for display

  sim->SetSetting(TSimulation::snDF, 2001);
  TExperimentalPlot* unsorted = Plot({1, 3, 2, 4}, {1, 2, 3, 4});
  unsorted->SetParameter(TExperimentalPlot::pGaussian, 0.1);
  EXPECT_EQ(Message([&] { Prepare(unsorted); }), "Not Yet Implemented");
}

TEST_F(ExpConvolveTest, DataEndsHoldTheirValues) {
  // A flat trace of 2 on 4 .. 6: the grid reaches beyond its ends by the
  // margin, where the end values are held, so the broadened trace stays 2
  // right up to its ends.
  TExperimentalPlot* p = Plot({4, 4.5, 5, 5.5, 6}, {2, 2, 2, 2, 2});
  p->SetParameter(TExperimentalPlot::pGaussian, 0.05);
  ASSERT_TRUE(Prepare(p));
  const TSpectrumPlot& plot = *p->ConvolutionPlot();
  EXPECT_GT(plot.Margin, 0);
  for (double v : plot.Samples)
    ASSERT_TRUE(std::isfinite(v));
  for (int32_t i = 0; i < plot.nDF; ++i)
    ASSERT_NEAR(plot.Plot(i), 2, 1e-6) << i;
}

TEST_F(ExpConvolveTest, LineListIsPlacedWhereItsSticksAreDrawn) {
  TExperimentalPlot* p = Plot({3, 7}, {1, 2}, true);
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  p->SetParameter(TExperimentalPlot::pGaussian, 0.2);
  sim->SetParameter(TSimulation::pFmin, 3);
  sim->SetParameter(TSimulation::pFmax, 8);
  ASSERT_TRUE(Prepare(p));
  const TSpectrumPlot& plot = *p->ConvolutionPlot();
  // Two peaks of areas 1 and 2 at 3.5 and 7.5.
  auto at = [&](double x) {
    return plot.Plot(int32_t(std::lround((x - plot.Fmin) / plot.Step())));
  };
  const double height = 1 / (0.2 * std::sqrt(std::numbers::pi / (4 * std::log(2.0))));
  EXPECT_NEAR(at(3.5) / height, 1, 1e-2);
  EXPECT_NEAR(at(7.5) / height, 2, 2e-2);
  EXPECT_LT(at(3), 0.01 * height);
  EXPECT_LT(at(7), 0.01 * height);
}

} // namespace
