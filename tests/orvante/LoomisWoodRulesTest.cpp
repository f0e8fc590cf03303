// What the Loomis-Wood window does to its diagram, checked without the
// window: peaks taken over from the strips, centring on a branch member,
// the text copied for a branch expression, renumbering and cell edits, the
// polynomial order and the fit through the fit dialog's state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lutils/InteractiveFit.h"
#include "orvante/app/LoomisWoodRules.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Clipboard.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double Gauss(double x, double centre) {
  const double u = (x - centre) / 0.2;
  return std::exp(-u * u);
}

struct LoomisWoodRules_ : TOverlayFixture {
  LoomisWoodRules_() {
    o->SetParameter(TOverlays::pPeakThreshold, 0.5);
    TDoubleArray x, y;
    for (int i = 0; i <= 1000; ++i) {
      x.push_back(i * 0.01);
      y.push_back(Gauss(x.back(), 3) + Gauss(x.back(), 7));
    }
    Scan = Plot(x, y);
    o->FixupProperties();
    Diagram = TMNode::New<TLoomisWood>(Scan);
    Diagram->SetSetting(TLoomisWood::smOffset, 5);
  }
  // A pick of the peak near `at` in sub-strip k of four stacked strips,
  // in a plot window with the tag given; the code it was published with.
  int32_t Pick(int32_t k, double at, int32_t windowTag) {
    TRecordedGraph rg;
    TPlotRanges ranges;
    for (int32_t s = 0; s < 4; ++s)
      ranges.push_back(
          GraphRange::PlotRange(rg.g, s * 0.25, (s + 1) * 0.25, 0, 1, 10 + 1000 * s, 0));
    double position = 0;
    TPlot* chosen = nullptr;
    const double y = k * 0.25 + 0.1;
    EXPECT_LT(o->FindPeak({at - 0.5, y, at + 0.5, y + 0.05}, position, chosen, TResonanceUnits::cm1,
                          ranges, windowTag),
              0);
    return o->LastPeakCode;
  }
  TTestShell Shell;
  TExperimentalPlot* Scan;
  TLoomisWood* Diagram;
};

TEST_F(LoomisWoodRules_, PeaksMarkedInAStripAreTakenOverWithItsM) {
  const int32_t code = Pick(3, 3, 0);
  ASSERT_EQ(Scan->NPeaks(), 1);
  EXPECT_EQ(LoomisWoodRules::TakeOverPeak(*Diagram, Scan, LoomisWoodRules::SubStripOf(Scan, code)),
            0);
  EXPECT_EQ(Scan->NPeaks(), 0); // the mark lives only in the diagram
  ASSERT_EQ(Diagram->Peaks().GetNPeaks(), 1);
  EXPECT_EQ(Diagram->Peaks().GetPeak(0).Actual, 8);
  EXPECT_NEAR(Diagram->Peaks().GetPeak(0).Measured, 3, 0.01);

  // Marking the same branch member again moves its peak.
  const int32_t again = Pick(3, 7, 0);
  EXPECT_EQ(LoomisWoodRules::TakeOverPeak(*Diagram, Scan, LoomisWoodRules::SubStripOf(Scan, again)),
            0);
  ASSERT_EQ(Diagram->Peaks().GetNPeaks(), 1);
  EXPECT_NEAR(Diagram->Peaks().GetPeak(0).Measured, 7, 0.01);

  // A window's tag rides in the thousands of a sub-strip 0 code; the
  // sub-strip is the pick's own.
  const int32_t tagged = Pick(0, 3, 2);
  EXPECT_EQ(tagged / 1000, 2);
  EXPECT_EQ(LoomisWoodRules::SubStripOf(Scan, tagged), 0);
  EXPECT_EQ(
      LoomisWoodRules::TakeOverPeak(*Diagram, Scan, LoomisWoodRules::SubStripOf(Scan, tagged)), 1);
  EXPECT_EQ(Diagram->Peaks().GetPeak(1).Actual, 5);
}

TEST_F(LoomisWoodRules_, APeakOfAnotherPlotStaysThere) {
  // Another collection's plot, and a plot of this collection when the
  // diagram hangs under a plot of its own.
  std::unique_ptr<TOverlays> other(TMNode::New<TOverlays>(nullptr));
  auto* elsewhere = TMNode::New<TExperimentalPlot>(other.get());
  auto* sibling = TMNode::New<TExperimentalPlot>(o.get());
  for (TPlot* p : std::vector<TPlot*>{elsewhere, sibling}) {
    p->Peaks().AddPeak({4, NaN, NaN, 1});
    EXPECT_EQ(LoomisWoodRules::TakeOverPeak(*Diagram, p, 1), -1);
    EXPECT_EQ(p->NPeaks(), 1);
  }
  EXPECT_EQ(Diagram->Peaks().GetNPeaks(), 0);
  // A diagram of the collection takes the peaks of every plot in it.
  auto* whole = TMNode::New<TLoomisWood>(o.get());
  EXPECT_EQ(LoomisWoodRules::TakeOverPeak(*whole, sibling, 1), 0);
  EXPECT_EQ(sibling->NPeaks(), 0);
  EXPECT_EQ(whole->Peaks().GetPeak(0).Actual, 1);
}

TEST_F(LoomisWoodRules_, CentringAnchorsOnTheNearestMeasuredMember) {
  Diagram->SetText("100*m+2*m^2");
  (void)Diagram->CheckVariables();
  std::vector<std::pair<double, TResonanceUnits>> centred;
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits u) { centred.push_back({x, u}); };
  int replots = 0;
  Shell.OnConsiderReplot = [&](bool, bool) { ++replots; };

  // No valid peak: only a replot.
  Diagram->Peaks().AddPeak({1000, 4, NaN, 0});
  LoomisWoodRules::CentrePlot(*Diagram, false);
  EXPECT_TRUE(centred.empty());
  EXPECT_EQ(replots, 1);

  // m 3 and 7 are both 2 from mOffset 5: the earlier one is the anchor.
  Diagram->Peaks().AddPeak({1234.5, 3, NaN, 0.1});
  Diagram->Peaks().AddPeak({2000, 7, NaN, 0.1});
  double position = 0;
  ASSERT_TRUE(LoomisWoodRules::CentrePosition(*Diagram, position));
  // XShift(k) is the expression at m = 5 + k: f(5) - f(3) from the anchor.
  auto f = [](double m) { return 100 * m + 2 * m * m; };
  EXPECT_NEAR(position, 1234.5 - f(3) + f(5), 1e-9);
  LoomisWoodRules::CentrePlot(*Diagram, true); // inside a global update: nothing
  EXPECT_TRUE(centred.empty());
  LoomisWoodRules::CentrePlot(*Diagram, false);
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_NEAR(centred[0].first, position, 1e-9);
  EXPECT_EQ(replots, 1);
  PlotForm::CentrePlotHook = nullptr;
  Shell.OnConsiderReplot = nullptr;
}

TEST_F(LoomisWoodRules_, CopyForBranchExpr) {
  o->SetName("data/run5.ovr");
  Diagram->Peaks().AddPeak({1234.5678, 3, NaN, 0.01});
  Diagram->Peaks().AddPeak({99, NaN, NaN, 1});
  Diagram->Peaks().AddPeak({123456789.125, 1234, NaN, 0.0025});
  const std::string first = "  3        1234.5678 0.01 : run5.ovr - scan";
  EXPECT_EQ(LoomisWoodRules::BranchExprText(*Diagram, 1, 1), first + UCompat::LineEnd);
  // Wider numbers keep every digit; the invalid peak gives no line.
  EXPECT_EQ(LoomisWoodRules::BranchExprText(*Diagram, 1, 3),
            first + UCompat::LineEnd + "1234    123456789.125 0.0025 : run5.ovr - scan" +
                UCompat::LineEnd);
  Scan->SetName("1");
  EXPECT_EQ(LoomisWoodRules::BranchExprLabel(*Diagram), "run5.ovr");
  auto* whole = TMNode::New<TLoomisWood>(o.get());
  EXPECT_EQ(LoomisWoodRules::BranchExprLabel(*whole), "run5.ovr");

  TMemoryClipboard& clip = Clipboard::MemoryClipboard();
  clip.SetText("before");
  LoomisWoodRules::CopyForBranchExpr(*Diagram, 2, 2);
  TMemoryStream s;
  ASSERT_TRUE(clip.GetData(clip.TextFormat(), s));
  EXPECT_EQ(s.DataString(), "");
}

TEST_F(LoomisWoodRules_, RenumberingAndCellEdits) {
  TPeaks& peaks = Diagram->Peaks();
  peaks.AddPeak({10, 1, NaN, 1});
  peaks.AddPeak({20, 2, NaN, 1});
  peaks.AddPeak({30, NaN, NaN, 1});
  LoomisWoodRules::MoveM(*Diagram, -1);
  EXPECT_EQ(peaks.GetActual(0), 0);
  EXPECT_EQ(peaks.GetActual(1), 1);
  EXPECT_TRUE(std::isnan(peaks.GetActual(2)));

  peaks.SetNPeaks(2);
  // Row 5 of a 2-peak list: 5 peaks, the new ones empty, the typed field set.
  LoomisWoodRules::SetCell(peaks, 2, 5, 1500.25, true);
  ASSERT_EQ(peaks.GetNPeaks(), 5);
  EXPECT_EQ(peaks.GetPeak(4).Measured, 1500.25);
  EXPECT_TRUE(std::isnan(peaks.GetPeak(3).Measured));
  EXPECT_EQ(peaks.GetPeak(3).StdDev, Peak::EmptyPeak.StdDev);
  // Columns 1 and 4 are m and StdDev; the residual is not typed in.
  LoomisWoodRules::SetCell(peaks, 1, 5, 9, true);
  LoomisWoodRules::SetCell(peaks, 4, 5, 0.5, true);
  LoomisWoodRules::SetCell(peaks, 3, 5, 77, true);
  EXPECT_EQ(peaks.GetPeak(4).Actual, 9);
  EXPECT_EQ(peaks.GetPeak(4).StdDev, 0.5);
  EXPECT_TRUE(std::isnan(peaks.GetPeak(4).Residual));
  // An emptied cell stores NaN; past the end it adds nothing.
  LoomisWoodRules::SetCell(peaks, 2, 1, 123, false);
  EXPECT_TRUE(std::isnan(peaks.GetPeak(0).Measured));
  LoomisWoodRules::SetCell(peaks, 2, 8, 0, false);
  EXPECT_EQ(peaks.GetNPeaks(), 5);
}

TEST_F(LoomisWoodRules_, PolynomialOrderAndReset) {
  const std::string before = Diagram->GetText();
  for (int32_t order : {0, -1}) {
    EXPECT_FALSE(LoomisWoodRules::SetPolyOrder(*Diagram, order));
    EXPECT_EQ(Diagram->GetText(), before);
  }
  Diagram->SetFloating(TLoomisWood::pyOffset, false);
  ASSERT_TRUE(LoomisWoodRules::SetPolyOrder(*Diagram, 3));
  EXPECT_EQ(Diagram->GetText(), TLoomisWood::DefaultFunctionText(3));
  for (const char* name : {"b", "d", "h"}) {
    const int32_t i = Diagram->IndexOfParameter(name);
    ASSERT_GT(i, TLoomisWood::pmLowest) << name;
    EXPECT_TRUE(Diagram->GetFloating(i)) << name;
  }
  EXPECT_FALSE(Diagram->GetFloating(TLoomisWood::pyOffset));
  EXPECT_FALSE(Diagram->GetFloating(TLoomisWood::pmLowest));

  Diagram->SetParameter(TLoomisWood::pyOffset, 0.5);
  Diagram->SetParameter(TLoomisWood::pmLowest, 4);
  for (const char* name : {"b", "d", "h"})
    Diagram->SetParameterByName(name, 3.5);
  LoomisWoodRules::ResetConstants(*Diagram);
  for (const char* name : {"b", "d", "h"})
    EXPECT_EQ(Diagram->GetParameterByName(name), 0) << name;
  EXPECT_EQ(Diagram->GetParameter(TLoomisWood::pyOffset), 0.5);
  EXPECT_EQ(Diagram->GetParameter(TLoomisWood::pmLowest), 4);
}

TEST_F(LoomisWoodRules_, FitThroughTheDialogRecoversTheBranch) {
  // Exact positions on b·m + d·m² from the line at m = 0.
  const double b = 1.75, d = -0.03125, zero = 2000;
  for (double m : {0.0, 1.0, 2.0, 3.0, 5.0, 8.0})
    Diagram->Peaks().AddPeak({zero + b * m + d * m * m, m, NaN, 0.01});
  ASSERT_TRUE(LoomisWoodRules::SetPolyOrder(*Diagram, 2));
  LoomisWoodRules::LoadExpressionAndVariables(*Diagram);
  TLWDataSource& source = Diagram->GetDataSource();
  TNLFitCore* dlg = source.GetNLFitDlg();
  ASSERT_NE(dlg, nullptr);
  dlg->FitOnceClick();
  dlg->FitOnceClick();
  LoomisWoodRules::UnloadExpressionAndVariables(*Diagram);
  EXPECT_NEAR(Diagram->GetParameterByName("b"), b, 1e-9);
  EXPECT_NEAR(Diagram->GetParameterByName("d"), d, 1e-9);
  EXPECT_NEAR(source.RmsError, 0, 1e-9);
  for (int32_t i = 0; i < Diagram->Peaks().GetNPeaks(); ++i)
    EXPECT_NEAR(Diagram->Peaks().GetPeak(i).Residual, 0, 1e-9) << i;
  // The constants come back floating, mLowest fixed.
  EXPECT_TRUE(Diagram->GetFloating(Diagram->IndexOfParameter("b")));
  EXPECT_FALSE(Diagram->GetFloating(TLoomisWood::pmLowest));
}

} // namespace
