// Fits from the lines window and its residual plotters, on the rotor's R
// lines 2B(J+1) - 4D(J+1)^3: test against real fits, the plotters the
// residual windows get, and the plotters' values, weights, axes, branch
// labels and commands on a recorded graph.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/LineWindowPlotter.h"
#include "orvante/app/LinesModel.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/LinesFixture.h"
#include "tests/orvante/TestShell.h"
#include "wutils/Prompts.h"

namespace {

using namespace LinesFixture;

// Records what the model does to a residual window instead of showing one. Title starts as
// "(none)" so that a test can tell a window that was never given a plotter from one given an empty
// title, as the intensity window is.
struct TSlot : TResidualSlot {
  bool Shown = false;
  int32_t BroughtUp = 0, Closed = 0;
  std::unique_ptr<TResidualPlotter> Plotter;
  std::string Title = "(none)";
  bool Visible() override { return Shown; }
  void BringUp() override { ++BroughtUp; }
  void Close() override { ++Closed; }
  // The slot takes ownership, so a second plotter destroys the first. The plotters are made over
  // the model, which is why the tests declare the project before the slots: the slots, and the
  // plotters in them, are then destroyed first.
  void SetResidualPlotter(std::unique_ptr<TResidualPlotter> p, const std::string& t) override {
    Plotter = std::move(p);
    Title = t;
  }
};

// Registers its three slots in the global list in the order lines, intensities, nearest lines. The
// destructor empties the list, since the pointers in it would otherwise outlive the slots they
// point at.
struct TSlots {
  TSlots() { LineWindow::ResidualWindows = {&Lines, &Intensities, &Nearest}; }
  ~TSlots() { LineWindow::ResidualWindows = {}; }
  TSlot Lines, Intensities, Nearest;
};

// Answers prompts from a script while it is in scope. The destructor sets nullptr and not the
// prompts that were there before, so two of these must not be nested.
struct TScripted {
  TScripted() { Prompts::SetPrompts(&P); }
  ~TScripted() { Prompts::SetPrompts(nullptr); }
  TScriptedPrompts P;
};

// The rotor with B and D floated and its R(0)..R(5) measured at the true
// positions.
struct TFitProject : TProject {
  // Six measured lines stand against two floated parameters. RLine uses the same B and D that the
  // state was given, for example 3.99996 for R(0) and 23.99136 for R(5), so a fit starts at its
  // solution.
  TFitProject() {
    r.State->SetFloating(TRotorState::pB, true);
    r.State->SetFloating(TRotorState::pD, true);
    std::vector<TLineW> lines;
    for (int32_t J = 0; J < 6; ++J)
      lines.push_back(RotorLine(J, 1, 0.001));
    Show(lines);
    // The hook is a global that captures this project, so only one TFitProject at a time can
    // count.
    LineWindow::ClearAllPeaksHook = [this] { ++Cleared; };
  }
  // Without the reset the global hook would call into a destroyed project.
  ~TFitProject() { LineWindow::ClearAllPeaksHook = nullptr; }
  int32_t Cleared = 0;
};

// Takes one project through a test fit, a cancelled fit, a completed fit and a blocked one. The
// counters run on from step to step, so the order of the blocks matters.
TEST(LinesModelFit, TestAgainstFit) {
  TFitProject p;
  TSlots slots;
  TScripted s;
  int32_t logShown = 0;
  TTestShell shell;
  shell.OnReshowLogForm = [&] { ++logShown; };
  const size_t history = p.Mix->FitHistory.size();
  // The derivative check is switched on already for the test fit, which must neither ask for the
  // step nor show the log; only the real fit below does both.
  p.Model.CheckDerivatives = true;
  p.Model.TestFitButtonClick();
  EXPECT_EQ(logShown, 0);
  EXPECT_TRUE(s.P.Asked.empty());
  EXPECT_EQ(p.Mix->FitHistory.size(), history);
  EXPECT_EQ(p.Cleared, 1);
  // A test fit shows the window's own plotter, titled with the summary.
  ASSERT_NE(slots.Lines.Plotter, nullptr);
  EXPECT_NE(dynamic_cast<TLineWindowPlotter*>(slots.Lines.Plotter.get()), nullptr);
  EXPECT_NE(slots.Lines.Title, "(none)");
  EXPECT_EQ(slots.Intensities.Plotter, nullptr);

  // Fit with the derivative check asks for the step; cancelling ends it
  // after the marked peaks were cleared.
  s.P.Texts = {TScriptedPrompts::Cancel};
  p.Model.FitButtonClick(TFitSender::Fit);
  EXPECT_EQ(s.P.Asked.size(), 1u);
  EXPECT_EQ(p.Cleared, 2);
  // The log is shown although the step prompt was cancelled, but no entry reaches the fit history.
  EXPECT_EQ(logShown, 1);
  EXPECT_EQ(p.Mix->FitHistory.size(), history);
  p.Model.CheckDerivatives = false;
  p.Model.FitButtonClick(TFitSender::Fit);
  EXPECT_GT(p.Mix->FitHistory.size(), history);
  EXPECT_TRUE(p.Model.UndoFitEnabled());

  // While a calculation holds the busy flag nothing runs.
  ASSERT_FALSE(Global::BeginCalculation(true)); // taken
  // BeginCalculation returned false, which means that this test now holds the flag. It has to be
  // released with EndCalculation, or later calculations would find it taken.
  p.Model.FitButtonClick(TFitSender::Fit);
  // The history has an entry by now, yet undo is off for as long as the flag is held.
  EXPECT_FALSE(p.Model.UndoFitEnabled());
  Global::EndCalculation();
  // Three clearings: the test fit, the cancelled fit and the completed fit. The blocked click
  // returned before it cleared the marked peaks.
  EXPECT_EQ(p.Cleared, 3);
}

TEST(LinesModelFit, ListTypesStylesAndThePlottersHandedOver) {
  struct TCase {
    TFitSender Sender;
    TFitStyle Style;
    bool ExcludeUnset, Advanced;
    TLineListType List;
    // ObsPlotter means that the lines window gets a plotter other than TLineWindowPlotter.
    // IntensityPlotter means that the intensity window gets one at all.
    bool ObsPlotter, IntensityPlotter;
  };
  // In these cases the sender picks the list type, ExcludeUnset picks between the window's own
  // plotter and the one over the observations, and the intensity style fsI adds a second plotter.
  // Advanced leaves the list type of a test fit at llStandard.
  const TCase cases[] = {
      {TFitSender::BranchFit, TFitStyle::fsPosition, false, false, TLineListType::llBranch, false,
       false},
      {TFitSender::SimpleFit, TFitStyle::fsPosition, true, false, TLineListType::llSimple, true,
       false},
      {TFitSender::Test, TFitStyle::fsI, false, true, TLineListType::llStandard, false, true},
      {TFitSender::Test, TFitStyle::fsI, true, true, TLineListType::llStandard, true, true},
  };
  for (const TCase& c : cases) {
    // New objects for each case, because the model keeps its options and the slots keep their last
    // plotter and title.
    TFitProject p;
    TSlots slots;
    TScripted s;
    p.Model.FitStyle = c.Style;
    p.Model.ExcludeUnset = c.ExcludeUnset;
    p.Model.Advanced = c.Advanced;
    p.Model.FitButtonClick(c.Sender);
    EXPECT_EQ(p.Model.FitListType, c.List);
    ASSERT_NE(slots.Lines.Plotter, nullptr);
    TResidualPlotter* lp = slots.Lines.Plotter.get();
    EXPECT_EQ(dynamic_cast<TLineWindowPlotter*>(lp) == nullptr, c.ObsPlotter) << int(c.Style);
    if (c.IntensityPlotter) {
      ASSERT_NE(slots.Intensities.Plotter, nullptr);
      TResidualPlotter* ip = slots.Intensities.Plotter.get();
      // The empty title differs from the slot's initial "(none)", so SetResidualPlotter was called
      // with no summary for this window.
      EXPECT_EQ(slots.Intensities.Title, "");
      if (c.ExcludeUnset) {
        EXPECT_NE(dynamic_cast<TIntensityResidualPlotter*>(ip), nullptr);
      } else {
        EXPECT_NE(dynamic_cast<TLineWindowIntensityPlotter*>(ip), nullptr);
      }
      // The intensity styles fit intensity observations.
      ASSERT_TRUE(Obs::Observations && !Obs::Observations->empty());
      EXPECT_EQ((*Obs::Observations)[0].ObsType, TObsType::obIntensity);
    } else {
      EXPECT_EQ(slots.Intensities.Plotter, nullptr);
    }
  }
  // A visible nearest-lines window without a line-list overlay is closed.
  TFitProject p;
  TSlots slots;
  slots.Nearest.Shown = true;
  p.Model.TestFitButtonClick();
  EXPECT_EQ(slots.Nearest.Closed, 1);
  // With a peak list in the overlays the nearest-lines window has something to compare with, so
  // the same click now hands it a plotter.
  p.Peaks({RLine(0)});
  p.Model.TestFitButtonClick();
  EXPECT_NE(dynamic_cast<TLineWindowPlotter*>(slots.Nearest.Plotter.get()), nullptr);
}

// The block pointers are set to null first, so the pointers checked afterwards can only have come
// from the test fit.
TEST(LinesModelFit, FittedLinesTakeTheirLevelsFromTheObservations) {
  TFitProject p;
  for (int32_t i = 0; i < p.Model.NLines(); ++i)
    p.Model.Lines[i].Line.Upper = p.Model.Lines[i].Line.Lower = nullptr;
  p.Model.TestFitButtonClick();
  for (int32_t i = 0; i < p.Model.NLines(); ++i) {
    const TLineW& w = p.Model.Lines[i];
    ASSERT_NE(w.Line.Upper, nullptr) << i;
    // Both sides hold J doubled: the upper level of R(0) has J = 1 and is stored as 2.
    EXPECT_EQ(w.Line.Upper->J, w.Upper.J);
    EXPECT_EQ(w.Upper.Number, 1);
    EXPECT_NE(w.Line.Colour(), Mixture::ColourNone);
  }
}

// ---------------------------------------------------------------------------
// The plotters

struct TWindow : TResidualWindow {
  bool LoadAll() const override { return false; }
  // Nothing to free here: the plotter belongs to TPlotted.
  void DiscardResidualPlotter(TResidualPlotter*) override {}
};

// Owns a plotter together with the window and the recorded graph it needs. Window is declared
// before P, so it is destroyed after the plotter that points at it.
struct TPlotted {
  explicit TPlotted(TLinesModel& m, bool intensity = false)
      : P(intensity ? std::make_unique<TLineWindowIntensityPlotter>(m)
                    : std::make_unique<TLineWindowPlotter>(m)) {
    P->ResidualWindow = &Window;
    P->TitleOverride = "t";
  }
  // Detaches the plotter first, so that its destruction has no window to report to.
  ~TPlotted() { P->ResidualWindow = nullptr; }
  // The recorded canvas calls are cleared first, so what a test reads afterwards comes from this
  // plot alone. The result refers to the graph's own points and is not a copy.
  const std::vector<TPlottedPoint>& Plot() {
    Rec.canvas.Calls.clear();
    P->Plot(Rec.g);
    return Rec.g.PlottedPoints;
  }
  TWindow Window;
  std::unique_ptr<TLineWindowPlotter> P;
  TRecordedGraph Rec;
};

TEST(LineWindowPlotter, ObsMinusCalcInTheEnergyUnitsAndRowNumbers) {
  TProject p;
  // Lines held in MHz, the project's energies in cm-1.
  p.Mix->GetSimulation(0)->SetSetting(TSimulation::sPlotUnits, int32_t(TResonanceUnits::MHz));
  const double c = 29979.2458; // MHz per cm-1
  // Offsets in MHz added to the exact positions. The plot has to return them in cm-1: 0.3 MHz
  // becomes about 1.0e-5 and 2.5 MHz about 8.3e-5, both far above the tolerance of 1e-10.
  const std::vector<double> delta = {0.3, -1.2, 2.5, 0};
  std::vector<TLineW> lines;
  for (int32_t J = 0; J < 4; ++J) {
    TLineW w = RotorLine(J, 1, 0.05);
    w.Line.Position = RLine(J) * c + delta[size_t(J)];
    lines.push_back(w);
  }
  p.Show(lines);
  TPlotted t(p.Model);
  t.P->SetYType(TOCStyle::ocUnweighted);
  t.P->SetXType(TOCXStyle::ocxNumber);
  const auto& pts = t.Plot();
  ASSERT_EQ(pts.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // Row numbers count from 1, while the lines are indexed from 0.
    EXPECT_EQ(pts[i].X, double(i + 1));
    EXPECT_NEAR(pts[i].Y, delta[i] / c, 1e-10) << i;
  }
}

TEST(LineWindowPlotter, WeightsByStyle) {
  struct TCase {
    TFitStyle Style;
    bool Intensity;
    double Weight;
  };
  // Std dev 0.02 (plot units cm-1, so unchanged), intensity 4 with I sigma 0.5.
  const TCase cases[] = {{TFitStyle::fsPosition, false, 0.02},
                         {TFitStyle::fsUnwtPosition, false, 1},
                         {TFitStyle::fsI, true, 0.5},
                         {TFitStyle::fsScaledI, true, 4},
                         {TFitStyle::fsUnWtI, true, 1}};
  for (const TCase& c : cases) {
    TProject p;
    TLineW w = RotorLine(0, 4, 0.02);
    w.IStdDev = 0.5;
    p.Show({w});
    p.Model.FitStyle = c.Style;
    TPlotted t(p.Model, c.Intensity);
    t.P->SetYType(TOCStyle::ocWeight);
    const auto& pts = t.Plot();
    ASSERT_EQ(pts.size(), 1u) << int(c.Style);
    EXPECT_DOUBLE_EQ(pts[0].Y, c.Weight) << int(c.Style);
  }
}

TEST(LineWindowPlotter, XStyles) {
  TProject p;
  p.Show({RotorLine(1, 1, 0.01), RotorLine(2, 1, 0.01)});
  struct TCase {
    TOCXStyle Style;
    bool Log;
  };
  for (const TCase& c :
       {TCase{TOCXStyle::ocxFrequency, false}, TCase{TOCXStyle::ocxEnergy, false},
        TCase{TOCXStyle::ocxPopulation, false}, TCase{TOCXStyle::ocxFrequency, true}}) {
    TPlotted t(p.Model);
    t.P->SetYType(TOCStyle::ocUnweighted);
    t.P->SetXType(c.Style);
    t.P->SetLogX(c.Log);
    const auto& pts = t.Plot();
    ASSERT_EQ(pts.size(), 2u) << int(c.Style);
    for (size_t i = 0; i < 2; ++i) {
      // The rows start at R(1), so row i has J = i + 1. The lower-level energies are then 3.99996
      // and 11.99964; J = 0 would give 0, which the logarithmic case at the end is about.
      const int32_t J = int32_t(i) + 1;
      double x = RLine(J);
      // The chosen level is the lower one: B J(J+1) - D J^2 (J+1)^2.
      if (c.Style == TOCXStyle::ocxEnergy) x = B * J * (J + 1) - D * J * J * (J + 1) * (J + 1);
      if (c.Style == TOCXStyle::ocxPopulation) {
        // Only the sign is checked for populations, because no closed form for them is used here.
        EXPECT_GT(pts[i].X, 0);
        continue;
      }
      if (c.Log) x = std::log10(x);
      EXPECT_NEAR(pts[i].X, x, 1e-9) << int(c.Style) << " " << i;
    }
  }
  // A logarithmic axis leaves out a value of 0: R(0)'s lower level lies at 0.
  TProject q;
  q.Show({RotorLine(0, 1, 0.01), RotorLine(1, 1, 0.01)});
  TPlotted t(q.Model);
  t.P->SetYType(TOCStyle::ocUnweighted);
  t.P->SetXType(TOCXStyle::ocxEnergy);
  t.P->SetLogX(true);
  EXPECT_EQ(t.Plot().size(), 1u);
}

TEST(LineWindowPlotter, BranchLabelsMarkOnlyTheLongRuns) {
  TProject p;
  std::vector<TLineW> lines;
  // 60 lines: runs of 6 ("P") and 5 ("R") in turn.
  int32_t n = 0;
  // A pair of runs takes 11 lines, so five pairs fill 55 and the eleventh run, again a "P", gets
  // only the remaining 5.
  for (int32_t run = 0; n < 60; ++run) {
    const int32_t len = run % 2 == 0 ? 6 : 5;
    for (int32_t k = 0; k < len && n < 60; ++k, ++n) {
      TLineW w = RotorLine(k, 1, 0.01);
      // The run number is part of the name, as in "P0(3)" or "R1(3)", so that two runs with the
      // same letter still count as different branches.
      w.Line.Name =
          std::string(run % 2 == 0 ? "P" : "R") + IntToStr(run) + "(" + IntToStr(k) + ") : X - X";
      lines.push_back(w);
    }
  }
  p.Show(lines);
  TPlotted t(p.Model);
  t.P->SetYType(TOCStyle::ocUnweighted);
  t.P->ShowLabels = true;
  t.Plot();
  std::vector<std::string> labels;
  // Other text on the canvas, such as the title "t", is passed over: only strings that begin with
  // P or R are taken as branch labels.
  for (const auto& call : t.Rec.canvas.Calls)
    if (call.Kind == TRecordingCanvas::TCall::TKind::Text && !call.Text.empty() &&
        (call.Text[0] == 'P' || call.Text[0] == 'R'))
      labels.push_back(call.Text);
  // More than min(60 div 10, 5) = 5 lines: the five full runs of 6 only
  // (the last run has 5 lines).
  for (const std::string& l : labels)
    EXPECT_EQ(l[0], 'P') << l;
  EXPECT_EQ(labels.size(), 5u);
}

TEST(LineWindowPlotter, PointInformationAndCommands) {
  TProject p;
  TLineW w = RotorLine(2, 1, 0.01);
  w.Line.Name = "R(2) : X 3 - X 2";
  p.Show({RotorLine(0, 1, 0.01), RotorLine(1, 1, 0.01), w});
  TPlotted t(p.Model);
  // The arguments are the line's index from 0 and the peak's index, or -1 for no peak. Index 2 is
  // shown as row 3, and the name is cut at its first " : ".
  EXPECT_EQ(t.P->OnGetPointInfo(2, -1), " 3:R(2)");
  TExperimentalPlot* L = p.Peaks({RLine(0), 12.5});
  t.P->NearestLineList = L;
  EXPECT_EQ(t.P->OnGetPointInfo(2, 1), " 3:R(2):" + MathSup::DToSM(12.5, 10));
  // Index 3 is one past the last line and gives an empty text.
  EXPECT_EQ(t.P->OnGetPointInfo(3, -1), "");

  // Removing unassigns (redrawn later); discarding marks, FinishDiscard removes.
  t.P->Graph = &t.Rec.g;
  t.P->Remove(0, false);
  EXPECT_TRUE(p.Model.IsUnassigned(0));
  EXPECT_EQ(p.Model.PendingFirst, 0);
  // Discarding takes two steps: Remove with true only marks the line, so the indices of the other
  // points stay valid until ShowRemove(true) deletes it and the count drops from 3 to 2.
  t.P->Remove(1, true);
  EXPECT_EQ(p.Model.NLines(), 3);
  t.P->ShowRemove(true);
  EXPECT_EQ(p.Model.NLines(), 2);
}

TEST(LineWindowPlotter, RectangleAndDiagonalAssignment) {
  TProject p;
  p.Show({RotorLine(0), RotorLine(1)});
  TExperimentalPlot* L = p.Peaks({3.0, 4.0, 5.0});
  TPlotted t(p.Model);
  t.P->Graph = &t.Rec.g;
  // Two candidate peaks for line 0 at y 0.2 and 0.45, one for line 1 at 0.9.
  t.Rec.g.PlottedPoints = {{1, 0.2, 0, 0}, {1, 0.45, 0, 1}, {2, 0.9, 1, 2}};
  t.P->AssignPoints(TDRect{0.5, 0.0, 1.5, 1.0}, false);
  // Both candidates lie inside the rectangle. Peak 1 at y 0.45 wins over peak 0 at 0.2; the middle
  // of the y range is 0.5.
  EXPECT_DOUBLE_EQ(p.Model.Lines[0].Line.Position, L->FoundPeak(1).Position);
  EXPECT_TRUE(p.Model.IsUnassigned(1)); // outside the x limits

  // Along the diagonal from (0.5, 0) to (2.5, 1): at x = 2 the line is at
  // 0.75, so y 0.9 misses and y 0.76 is hit.
  TProject q;
  q.Show({RotorLine(0), RotorLine(1)});
  TExperimentalPlot* M = q.Peaks({3.0, 4.0, 5.0});
  TPlotted d(q.Model);
  d.P->Graph = &d.Rec.g;
  // The hit distance is a hundredth of the graph's height, counted in whole characters. Placing
  // the points at 2 and 0.5 times this distance keeps one outside and one inside whatever the size
  // of the recorded graph.
  const double tol = std::fabs(d.Rec.g.CY() * std::floor(d.Rec.g.VerticalSizeInChars())) * 0.01;
  ASSERT_GT(tol, 0);
  d.Rec.g.PlottedPoints = {{2, 0.75 + 2 * tol, 1, 2}, {2, 0.75 + 0.5 * tol, 1, 0}};
  d.P->AssignPoints(TDRect{0.5, 0.0, 2.5, 1.0}, true);
  EXPECT_DOUBLE_EQ(q.Model.Lines[1].Line.Position, M->FoundPeak(0).Position);
}

} // namespace
