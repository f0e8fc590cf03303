// The plotters of the fit observations (with their calculated values
// already set, so no model is needed), the quantum-number axes on levels
// of known quantum numbers, and the line editor's requests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/LineEditor.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/ObsReader.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/TestShell.h"
#include "wutils/Detach.h"
#include "wutils/Prompts.h"

namespace {

// Exercises the observation plotters, the quantum-number axes and the line editor without a fit or
// a display. Observations go into the global list with their calculated values already set, a
// plotter draws them on a recording graph, and the tests read back the plotted points and canvas
// calls. Removals and edit requests are caught by hooks that stand in for the line window and the
// editor. The observation list, the hooks and Fitter::CalculateObs are shared by the whole
// process, so each test that changes them must put them back before its local variables go.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TWindow : TResidualWindow {
  bool All = false;
  bool LoadAll() const override { return All; }
  void DiscardResidualPlotter(TResidualPlotter*) override {}
};

// Makes an observation whose residual is value - calc. The ofCalculatedSet flag lets the plotter
// take Calculated as it stands; without it the plotter would turn to Fitter::CalculateObs, as the
// failure test below relies on.
TObservation LineObs(double value, double calc, double weight, const std::string& file = "a.lin",
                     int32_t line = 1) {
  TObservation o;
  o.Value = value;
  o.Calculated = calc;
  o.Weight = weight;
  o.Flags.Include(TObsFlag::ofCalculatedSet);
  o.Source = file;
  o.LineNumber = line;
  return o;
}

// The list is emptied before and after each test because it outlives the fixture. The plotter is
// detached from Window in TearDown, while both objects still exist.
struct PlotOCObsTest : testing::Test {
  void SetUp() override {
    Obs::ClearObservations();
    P = std::make_unique<TObsNumberPlotter>();
    P->ResidualWindow = &Window;
    Rec.g.Finish();
  }
  void TearDown() override {
    P->ResidualWindow = nullptr;
    Obs::ClearObservations();
  }
  std::vector<TObservation>& List() { return Obs::ObservationList(); }
  std::string Texts() {
    std::string t;
    for (const auto& c : Rec.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) t += c.Text + "|";
    return t;
  }

  TWindow Window;
  std::unique_ptr<TObsNumberPlotter> P;
  TRecordedGraph Rec;
};

TEST_F(PlotOCObsTest, PointInfo) {
  TObservation o = LineObs(10, 10, 1, "dir/x.lin", 12);
  o.Name = "P(3) : A 1 - X 0";
  List().push_back(o);
  o.Name = "CD label";
  o.Flags.Include(TObsFlag::ofCD);
  List().push_back(o);
  // The expected text drops the directory from the source, appends the line number after a colon,
  // and cuts the name at the " : " that starts the state labels. An observation flagged ofCD shows
  // its whole name instead, with no file or line.
  EXPECT_EQ(P->OnGetPointInfo(0, -1), " x.lin:12 P(3)");
  EXPECT_EQ(P->OnGetPointInfo(1, -1), "CD label");
  EXPECT_EQ(P->OnGetPointInfo(2, -1), "");

  // After the observations are cleared the hits are forgotten.
  P->Graph = &Rec.g;
  // Plants a hit left over from an earlier plot. Index 0 is valid again once a new observation is
  // added, so a bounds check alone would not reveal that the hit is stale; the plotter has to
  // notice the clearing and empty SavedPoints itself.
  Rec.g.SavedPoints = {{1, 2, 0, 0}};
  Obs::ClearObservations();
  List().push_back(LineObs(1, 1, 1));
  EXPECT_EQ(P->OnGetPointInfo(0, -1), "");
  EXPECT_TRUE(Rec.g.SavedPoints.empty());
}

TEST_F(PlotOCObsTest, UnweightedLinesAndLoadAll) {
  // The weight divides the residual: (10 - 9.5) / 0.5 gives the 1 expected below. The second
  // observation has weight 0 and is left out until the window asks for all of them.
  List() = {LineObs(10, 9.5, 0.5), LineObs(20, 19, 0)};
  P->SetYType(TOCStyle::ocWeighted);
  P->Plot(Rec.g);
  ASSERT_EQ(Rec.g.NPlottedPoints(), 1);
  EXPECT_DOUBLE_EQ(Rec.g.PlottedPoints[0].Y, 1);

  Window.All = true;
  Rec.canvas.Calls.clear();
  P->Plot(Rec.g);
  ASSERT_EQ(Rec.g.NPlottedPoints(), 2);
  // Weight(true) is 1 for the dimmed point: its weighted residual is the
  // unweighted one.
  EXPECT_DOUBLE_EQ(Rec.g.PlottedPoints[1].Y, 1);
  // A mark counts as dimmed when the top two bits of all three colour bytes are set, so each
  // component is at least 192. The calls were cleared before the second plot, so marks of the
  // first cannot satisfy this.
  bool dimmed = false;
  for (const auto& c : Rec.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && (c.PenColour & 0xC0C0C0) == 0xC0C0C0)
      dimmed = true;
  EXPECT_TRUE(dimmed);
}

TEST_F(PlotOCObsTest, FileLabelsOnTheNumberAxis) {
  // Five observations from each file, all with residual 0, so only the change of source at index 5
  // matters. Number-axis positions are index + 1.
  for (int i = 0; i < 10; ++i)
    List().push_back(LineObs(i, i, 1, i < 5 ? "A" : "B", i + 1));
  P->ShowLabels = true;
  P->SetXType(TOCXStyle::ocxNumber);
  P->Plot(Rec.g);
  std::vector<std::pair<std::string, double>> labels;
  double x1, x2, y1, y2;
  Rec.g.MapArg(x1, x2, y1, y2);
  // Other texts, such as titles and axis numbers, are passed over. WorldX turns the canvas
  // position back into an axis value, so the labels can be compared with point numbers.
  for (const auto& c : Rec.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text && (c.Text == "A" || c.Text == "B"))
      labels.push_back({c.Text, Rec.g.WorldX(c.Points[0].X)});
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].first, "A");
  EXPECT_EQ(labels[1].first, "B");
  // At point 5 (x 6) and the last point 9 (x 10), left of the line by half
  // a character.
  EXPECT_NEAR(labels[0].second, 6, 0.5);
  EXPECT_NEAR(labels[1].second, 10, 0.5);
  // The tolerance above would also accept a label to the right of the boundary; this pins it to
  // the left side.
  EXPECT_LT(labels[0].second, 6);
}

TEST_F(PlotOCObsTest, RemovalGoesThroughTheLineWindow) {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TLines lines;
  for (int i = 0; i < 3; ++i) {
    TLineW l;
    l.Line.Position = 10 + i;
    lines.AddLine(l);
  }
  TTestShell shell;
  // The plotter finds the line window's lines through the shell, so removals act on this local
  // list with positions 10, 11 and 12.
  shell.OnWindowLines = [&] { return &lines; };
  std::vector<int32_t> unassigned, highlighted;
  int finished = 0, tests = 0;
  LineForm::UnassignLineHook = [&](int32_t n, bool flag) {
    EXPECT_TRUE(flag);
    unassigned.push_back(n);
  };
  LineForm::HighlightRowHook = [&](int32_t n) { highlighted.push_back(n); };
  LineForm::FinishDiscardHook = [&] { ++finished; };
  LineForm::TestFitButtonHook = [&] { ++tests; };

  List() = {LineObs(1, 1, 1, "file.lin", 4), LineObs(2, 2, 1, Mixture::LineListFileName, 2),
            LineObs(3, 3, 0, Mixture::LineListFileName, 3)};
  // Without this the weight-0 observation would not be plotted, and its exemption from unassigning
  // could not be seen.
  Window.All = true;
  P->Plot(Rec.g);
  ASSERT_EQ(Rec.g.NPlottedPoints(), 3);
  P->RemovePoints(0, 100, -100, 100, false, false);
  // The file observation is counted; the unweighted line is neither
  // removed nor counted.
  EXPECT_EQ(unassigned, std::vector<int32_t>{2});
  EXPECT_EQ(prompts.Asked, std::vector<std::string>{
                               "Inform: 1 points not removed - file editing not implemented"});
  EXPECT_EQ(highlighted, std::vector<int32_t>{2});
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(tests, 1);

  // With the last argument true the rows are deleted rather than unassigned, and here the
  // unweighted line goes too. Deleting sets Position to NaN and keeps the row, so the numbers held
  // by other observations still fit.
  P->RemovePoints(0, 100, -100, 100, false, true);
  EXPECT_TRUE(std::isnan(lines[2].Line.Position));
  EXPECT_TRUE(std::isnan(lines[1].Line.Position));
  EXPECT_EQ(lines[0].Line.Position, 10);

  // The hooks are global and capture local variables by reference, so they must not outlive this
  // test.
  LineForm::UnassignLineHook = nullptr;
  LineForm::HighlightRowHook = nullptr;
  LineForm::FinishDiscardHook = nullptr;
  LineForm::TestFitButtonHook = nullptr;
}

TEST_F(PlotOCObsTest, IntensityPlotterAndFailures) {
  TIntensityResidualPlotter q;
  q.ResidualWindow = &Window;
  // An ordinary line carries its intensity in separate fields, 5 - 4 = 1, while an obIntensity
  // observation uses Value and Calculated, 7 - 6.5 = 0.5. The plotter must pick the right pair for
  // each.
  TObservation line = LineObs(100, 100, 1);
  line.Intensity = 5;
  line.IntensityWeight = 1;
  line.ICalc = 4;
  line.Flags.Include(TObsFlag::ofICalcSet);
  TObservation intensity = LineObs(7, 6.5, 1);
  intensity.ObsType = TObsType::obIntensity;
  List() = {line, intensity};
  q.SetYType(TOCStyle::ocUnweighted);
  q.Plot(Rec.g);
  ASSERT_EQ(Rec.g.NPlottedPoints(), 2);
  EXPECT_DOUBLE_EQ(Rec.g.PlottedPoints[0].Y, 1);
  EXPECT_DOUBLE_EQ(Rec.g.PlottedPoints[1].Y, 0.5);

  // Failed calculations: values count towards the limit, intensities not.
  auto saved = Fitter::CalculateObs;
  Fitter::CalculateObs = [](TObservation&, double&, std::string&, bool, TObsType, bool) {
    return false;
  };
  List().assign(25, LineObs(1, 0, 1));
  // Clearing the flags removes ofCalculatedSet, so each point reaches the failing calculator
  // installed above.
  for (TObservation& o : List())
    o.Flags = {};
  q.Plot(Rec.g);
  EXPECT_EQ(q.ErrorCount, 0);
  EXPECT_TRUE(q.CalculationFailed);
  P->Plot(Rec.g);
  // Up to 20 failures are tolerated; the 21st ends the attempt, which is why the count stops short
  // of the 25 observations.
  EXPECT_EQ(P->ErrorCount, 21);
  EXPECT_TRUE(P->CalculationFailed);
  Fitter::CalculateObs = saved;
  q.ResidualWindow = nullptr;
}

// ---- quantum-number axes, on levels whose numbers are given

class TLevelState : public TBasisState {
public:
  // Quantum numbers are held doubled, as the names J2 and A2 suggest and the callers' 2 * j shows,
  // so half-integer values would stay integers.
  TLevelState(int32_t j2, int32_t a2) : TBasisState(nullptr, j2, 0, 0), J2(j2), A2(a2) {}
  int32_t Qno(TQnoType t) override { return t == TQnoType::qtJ ? J2 : A2; }
  TIntegerArray MakeSignature(TBasisState*) override { return {}; }
  void SetSymbolicVariables(TBasisState*) override {}
  int32_t J2, A2;
};

// Feeds the base class's axis code with bare states. X passes the current state to AdjustQNo,
// which does the work under test; the other values are constants so that no point is dropped.
class TLevelPlotter : public TBaseNumberPlotter {
public:
  std::vector<std::unique_ptr<TLevelState>> States;
  double Calc() override { return 0; }
  double Weight(bool) override { return 1; }
  double Observed() override { return 1; }
  double CalcI() override { return 0; }
  int32_t NObs() override { return int32_t(States.size()); }
  double CalcPopulation() override { return 1; }
  double LinePosition() override { return 0; }
  double X() override { return AdjustQNo(*States[size_t(Current)]); }
  std::string OnGetPointInfo(int32_t, int32_t) override { return ""; }
  void EditLastPoint() override {}
  void ShowLastPoint() override {}
  void Remove(int32_t, bool) override {}
};

TEST(PlotOCQNoTest, AJAndJAAxes) {
  TWindow window;
  TRecordedGraph rec;
  rec.g.Finish();
  TLevelPlotter p;
  p.ResidualWindow = &window;
  for (int k = 0; k <= 2; ++k)
    for (int j = k; j <= 10; ++j)
      p.States.push_back(std::make_unique<TLevelState>(2 * j, 2 * k));
  p.SetXType(TOCXStyle::ocxAJ);
  p.SetYType(TOCStyle::ocObserved);
  p.Plot(rec.g);
  // The first pass sees K only (0 .. 2); the range gains 1.
  EXPECT_EQ(p.XMin, -0.025 * 3);
  // The upper end is the largest K, 2, plus 1. The margin of 2.5% of the span of 3 is added on the
  // left only, giving -0.075.
  EXPECT_EQ(p.XMax, 3);
  std::vector<double> xs;
  for (const auto& pt : rec.g.PlottedPoints)
    xs.push_back(pt.X);
  ASSERT_EQ(xs.size(), p.States.size());
  // The loops must repeat the order in which the states were added, since points are compared in
  // plotting order. The largest J is 10, so K = 1, J = 3 lies at 1.3.
  size_t n = 0;
  for (int k = 0; k <= 2; ++k)
    for (int j = k; j <= 10; ++j)
      EXPECT_DOUBLE_EQ(xs[n++], k + j / 10.0) << k << " " << j;

  // J + A/L with A = 0 everywhere: the points lie at J.
  p.States.clear();
  for (int j = 0; j <= 4; ++j)
    p.States.push_back(std::make_unique<TLevelState>(2 * j, 0));
  p.SetXType(TOCXStyle::ocxJA);
  p.Plot(rec.g);
  // Five points, not 35: a new plot replaces the points of the one before.
  ASSERT_EQ(rec.g.NPlottedPoints(), 5);
  for (int j = 0; j <= 4; ++j)
    EXPECT_DOUBLE_EQ(rec.g.PlottedPoints[size_t(j)].X, j);
  p.ResidualWindow = nullptr;
}

// ---- the line editor

TEST(LineEditorTest, RequestsByKindOfFile) {
  struct TCall {
    std::string File;
    int32_t Line;
    std::string Application, Server;
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> calls;
  auto saved = LineEditor::LaunchEditorHook;
  // Records the request instead of starting an editor.
  LineEditor::LaunchEditorHook = [&](const std::string& f, int32_t l, const std::string& a,
                                     const std::string& s) {
    calls.push_back({f, l, a, s});
  };
  std::vector<int32_t> rows;
  LineForm::HighlightRowHook = [&](int32_t n) { rows.push_back(n); };

  TObservation o;
  o.LineNumber = 12;
  o.Source = "obs/x.lin";
  LineEditor::EditObservation(o);
  o.Source = "p.OVT";
  LineEditor::EditObservation(o);
  o.Source = Mixture::LineListFileName;
  LineEditor::EditObservation(o);
  o.Source = "";
  LineEditor::EditObservation(o);
  o.Source = "<clipboard>";
  LineEditor::EditObservation(o);

  // Relative sources are expected to reach the editor as absolute paths under the current
  // directory.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (TCall{cwd + "/obs/x.lin", 12, "", ""}));
  // The .OVT file is sent to the application's own executable, and the upper-case extension is
  // recognised. The line-list source goes to the row highlight instead, and the last two sources
  // add neither a call nor a row.
  EXPECT_EQ(calls[1], (TCall{cwd + "/p.OVT", 12, Detach::ApplicationExecutable(),
                             "xwbojkx-Z999P578-280F-5WNM-TVWM-J6W0V037589P"}));
  EXPECT_EQ(rows, std::vector<int32_t>{12});
  LineEditor::LaunchEditorHook = saved;
  LineForm::HighlightRowHook = nullptr;
}

} // namespace
