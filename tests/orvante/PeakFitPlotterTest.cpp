// The residual plotters of the peak-fit windows: the calibration residuals
// of an overlay's peaks by x style, the point commands that reach the peak
// grid, the x list's styles and who frees a plotter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/PeakFitPlotter.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/PlotDataSource.h"
#include "tests/ExceptionText.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/OverlayFixture.h"
#include "tests/orvante/TestShell.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TWindow : TResidualWindow {
  bool LoadAll() const override { return false; }
  void DiscardResidualPlotter(TResidualPlotter*) override {}
};

// A peak-fit window that logs what its plotters ask of it.
struct TFakePeakWindow : TPeakFitWindow {
  int32_t Rows = 0;
  std::vector<std::string> Log;
  int32_t GridRowCount() const override { return Rows; }
  void SelectGridRow(int32_t r) override { Log.push_back("select " + std::to_string(r)); }
  void ClearStdDevCell(int32_t r) override { Log.push_back("clear " + std::to_string(r)); }
  void BeginDelete() override { Log.push_back("begin"); }
  void DeletePoint(int32_t i) override { Log.push_back("delete " + std::to_string(i)); }
  void EndDelete() override { Log.push_back("end"); }
};

struct PeakFitPlotterTest : TOverlayFixture {
  PeakFitPlotterTest() {
    P = Plot({1, 2, 3}, {1, 1, 1});
    P->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
    // Measured, Actual, Residual, StdDev
    P->Peaks().AddPeak({100, 101, 0.5, 1});
    P->Peaks().AddPeak({110, 112, -0.25, 2});
    P->Peaks().AddPeak({120, NaN, NaN, 1});
    Form.Rows = 4;
  }
  TExperimentalPlot* P;
  TFakePeakWindow Form;
  TWindow Window;
};

TEST(ResidualXAxis, IndexToStyleOrdinal) {
  std::vector<std::pair<int32_t, int32_t>> table;
  for (int32_t i = 0; i <= 8; ++i)
    table.push_back({i, i});
  const int32_t quantum[] = {13, 14, 15, 16, 17, 9, 10, 18, 11, 12};
  for (int32_t i = 9; i <= 18; ++i)
    table.push_back({i, quantum[i - 9]});
  for (int32_t i = 19; i <= 29; ++i)
    table.push_back({i, i});
  table.push_back({-3, 0});
  for (const auto& [index, ordinal] : table)
    EXPECT_EQ(int(PlotOC::XStyleForIndex(index)), ordinal) << index;
  EXPECT_EQ(PlotOC::XStyleForIndex(14), TOCXStyle::ocxAJ);
  EXPECT_EQ(PlotOC::XStyleForIndex(9), TOCXStyle::ocxQNO);
  EXPECT_THROW(PlotOC::XStyleForIndex(30), ERangeError);
}

TEST_F(PeakFitPlotterTest, ValuesOfEachPeakByStyle) {
  TCalResidualPlotter c(P, &Form);
  EXPECT_EQ(P->ResidualPlotter, &c);
  EXPECT_EQ(c.NObs(), 3);
  struct Case {
    TOCXStyle style;
    double x0, x1;
  };
  // Peak 0: Measured 100, Actual 101, Residual 0.5, StdDev 1; peak 1:
  // 110, 112, -0.25, 2.
  const std::vector<Case> cases = {{TOCXStyle::ocxNumber, 1, 2},
                                   {TOCXStyle::ocxFrequency, 100, 110},
                                   {TOCXStyle::ocxCalculated, 100.5, 112.25},
                                   {TOCXStyle::ocxObserved, 101, 112},
                                   {TOCXStyle::ocxWeight, 1, 2}};
  for (const Case& k : cases) {
    c.SetXType(k.style);
    c.BeginPoint(0);
    EXPECT_EQ(c.X(), k.x0) << int(k.style);
    EXPECT_FALSE(c.Invalid) << int(k.style);
    c.BeginPoint(1);
    EXPECT_EQ(c.X(), k.x1) << int(k.style);
    // A peak without a reference position is never a point.
    c.BeginPoint(2);
    c.X();
    EXPECT_TRUE(c.Invalid) << int(k.style);
  }
  for (TOCXStyle other : {TOCXStyle::ocxPopulation, TOCXStyle::ocxIobs, TOCXStyle::ocxAJ}) {
    c.SetXType(other);
    c.BeginPoint(0);
    c.X();
    EXPECT_TRUE(c.Invalid) << int(other);
  }
  // The calibration list's "Weight" sits where the others have "State Energy".
  c.SetXType(TOCXStyle::ocxEnergy);
  EXPECT_EQ(c.XStyle, TOCXStyle::ocxWeight);

  c.BeginPoint(1);
  EXPECT_EQ(c.Observed(), 112);
  EXPECT_EQ(c.Calc(), 112.25);
  EXPECT_EQ(c.Weight(false), 2);
  EXPECT_EQ(c.LinePosition(), 112);
  EXPECT_EQ(c.OnGetPointInfo(2, 0), " 3");
  EXPECT_EQ(c.OnGetPointInfo(3, 0), "");

  // Population and intensity styles show "Icentre"; the others as given.
  for (int s = 0; s <= 16; ++s) {
    c.SetYType(TOCStyle(s));
    EXPECT_EQ(int(c.YStyle), s >= 10 ? int(TOCStyle::ocIcentre) : s) << s;
  }
}

TEST_F(PeakFitPlotterTest, PointCommandsReachThePeakGrid) {
  TCalResidualPlotter c(P, &Form);
  c.ResidualWindow = &Window;
  TRecordedGraph rec;
  rec.g.Finish();
  c.SetXType(TOCXStyle::ocxNumber);
  c.SetYType(TOCStyle::ocUnweighted);
  static_cast<TResidualPlotter&>(c).Plot(rec.g);
  ASSERT_EQ(rec.g.NPlottedPoints(), 2);

  rec.g.SavedPoints = {{0, 0, 1, 0}};
  c.EditLastPoint();
  EXPECT_EQ(Form.Log, std::vector<std::string>{"select 2"});
  Form.Log.clear();
  // A hit beyond the grid's rows selects nothing.
  Form.Rows = 1;
  c.EditLastPoint();
  EXPECT_TRUE(Form.Log.empty());
  Form.Rows = 4;

  rec.g.SavedPoints = {{0, 0, 0, 0}, {0, 0, 1, 0}};
  c.RemoveLastPoints(false);
  EXPECT_EQ(Form.Log, (std::vector<std::string>{"clear 2", "clear 1"}));
  Form.Log.clear();
  // Deleting runs inside one bracket.
  c.RemoveLastPoints(true);
  EXPECT_EQ(Form.Log, (std::vector<std::string>{"begin", "delete 1", "delete 0", "end"}));
  Form.Log.clear();
  c.RemovePoints(0, 10, -10, 10, false, true);
  EXPECT_EQ(Form.Log, (std::vector<std::string>{"begin", "delete 1", "delete 0", "end"}));

  // Show Transition centres the main plot on the reference position in the
  // overlay's units.
  std::vector<std::pair<double, TResonanceUnits>> centred;
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits u) { centred.push_back({x, u}); };
  rec.g.SavedPoints = {{0, 0, 1, 0}};
  c.ShowLastPoint();
  PlotForm::CentrePlotHook = nullptr;
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_EQ(centred[0].first, 112);
  EXPECT_EQ(centred[0].second, TResonanceUnits::MHz);
  c.ResidualWindow = nullptr;
}

TEST_F(PeakFitPlotterTest, AReplacedPlotterLeavesTheOverlayToItsSuccessor) {
  auto first = std::make_unique<TCalResidualPlotter>(P, &Form);
  auto second = std::make_unique<TCalResidualPlotter>(P, &Form);
  EXPECT_EQ(P->ResidualPlotter, second.get());
  first.reset();
  EXPECT_EQ(P->ResidualPlotter, second.get());
  second.reset();
  EXPECT_EQ(P->ResidualPlotter, nullptr);
}

// A window that owns what is installed in it, as the residual window does.
struct TOwningWindow : TResidualWindow {
  std::unique_ptr<TResidualPlotter> Installed;
  int Discards = 0;
  bool LoadAll() const override { return false; }
  void Install(std::unique_ptr<TResidualPlotter> p) {
    p->ResidualWindow = this;
    Installed = std::move(p);
  }
  void DiscardResidualPlotter(TResidualPlotter* p) override {
    ++Discards;
    if (p && p == Installed.get()) Installed.reset();
  }
  void ResidualPlotterDestroyed(TResidualPlotter* p) override {
    if (p == Installed.get()) (void)Installed.release();
  }
};

// Whoever ends the plotter's subject asks the window; the window alone frees
// it, once, whether the overlay or its calibration goes first.
TEST_F(PeakFitPlotterTest, TheWindowAloneFreesThePlotterOfAnOverlayThatGoes) {
  TOwningWindow window;
  CalFrm::WindowHooks().DiscardResidualPlotter = [&](TResidualPlotter* p) {
    window.DiscardResidualPlotter(p);
  };
  struct THook {
    ~THook() { CalFrm::WindowHooks() = {}; }
  } restore;

  window.Install(std::make_unique<TCalResidualPlotter>(P, &Form));
  P->GetDataSource();
  P->DiscardCalibration(); // the data source goes: its plotter with it
  EXPECT_EQ(window.Installed, nullptr);
  EXPECT_EQ(P->ResidualPlotter, nullptr);

  window.Install(std::make_unique<TCalResidualPlotter>(P, &Form));
  const int before = window.Discards;
  delete P; // the overlay goes
  EXPECT_EQ(window.Discards, before + 1);
  EXPECT_EQ(window.Installed, nullptr);

  // A plotter that is not the installed one is left alone.
  TExperimentalPlot* q = Plot({1, 2}, {1, 1});
  window.Install(std::make_unique<TCalResidualPlotter>(q, &Form));
  TCalResidualPlotter stray(q, &Form);
  window.DiscardResidualPlotter(&stray);
  EXPECT_NE(window.Installed, nullptr);
}

} // namespace

namespace {

struct LWResidualPlotterTest : TOverlayFixture {
  LWResidualPlotterTest() {
    Diagram = TMNode::New<TLoomisWood>(Plot({1, 2}, {1, 1}));
    // Measured, Actual (m), Residual, StdDev
    Diagram->Peaks().AddPeak({1000, 3, 0.5, 0.01});
    Diagram->Peaks().AddPeak({1010, 4, -0.25, 0.02});
    Diagram->Peaks().AddPeak({1020, NaN, NaN, 0.01});
  }
  TLoomisWood* Diagram;
  TFakePeakWindow Form;
};

TEST_F(LWResidualPlotterTest, PeaksAgainstTheirM) {
  auto plotter = std::make_unique<TLWResidualPlotter>(Diagram, &Form);
  TLWResidualPlotter& p = *plotter;
  EXPECT_EQ(Diagram->ResidualPlotter, &p);
  EXPECT_EQ(p.NObs(), 3);
  p.BeginPoint(1);
  EXPECT_EQ(p.Observed(), 1010);
  EXPECT_EQ(p.Calc(), 1010.25);
  EXPECT_EQ(p.Weight(false), 0.02);
  struct Case {
    TOCXStyle style;
    double x0, x1;
    const char* label;
  };
  const Case cases[] = {{TOCXStyle::ocxNumber, 1, 2, "Observation Number"},
                        {TOCXStyle::ocxFrequency, 1000, 1010, "Frequency"},
                        {TOCXStyle::ocxEnergy, 3, 4, "m"},
                        {TOCXStyle::ocxCalculated, 999.5, 1010.25, "Calculated"},
                        {TOCXStyle::ocxObserved, 1000, 1010, "Observed"},
                        {TOCXStyle::ocxWeight, 0.01, 0.02, "Weight"}};
  for (const Case& c : cases) {
    p.SetXType(c.style);
    EXPECT_EQ(p.XStyle, c.style);
    EXPECT_EQ(p.XLabel(), c.label);
    p.BeginPoint(0);
    EXPECT_EQ(p.X(), c.x0) << int(c.style);
    EXPECT_FALSE(p.Invalid) << int(c.style);
    p.BeginPoint(1);
    EXPECT_EQ(p.X(), c.x1) << int(c.style);
    // A peak without an m is never a point.
    p.BeginPoint(2);
    p.X();
    EXPECT_TRUE(p.Invalid) << int(c.style);
  }
  // A style without a label of its own falls back to the point number...
  p.SetXType(TOCXStyle::ocxPopulation);
  EXPECT_EQ(p.XStyle, TOCXStyle::ocxNumber);
  // ... and population as x marks every point invalid.
  p.XStyle = TOCXStyle::ocxPopulation;
  for (int32_t i = 0; i < 2; ++i) {
    p.BeginPoint(i);
    p.X();
    EXPECT_TRUE(p.Invalid) << i;
  }
  p.BeginPoint(1);
  EXPECT_EQ(p.OnGetPointInfo(2, 0), " 3");
  p.BeginPoint(3);
  EXPECT_EQ(p.OnGetPointInfo(2, 0), "");

  plotter.reset();
  EXPECT_EQ(Diagram->ResidualPlotter, nullptr);
}

TEST_F(LWResidualPlotterTest, ShowTransitionCentresOnThePeakInThePlotUnits) {
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  ASSERT_NE(mixture->GetSimulation(0), nullptr);
  mixture->GetSimulation(0)->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::MHz);
  TTestShell shell;
  shell.OnGlobalMixture = [&] { return mixture.get(); };
  TLWResidualPlotter p(Diagram, &Form);
  TRecordedGraph rec;
  p.Graph = &rec.g;
  std::vector<std::pair<double, TResonanceUnits>> centred;
  PlotForm::CentrePlotHook = [&](double x, TResonanceUnits u) { centred.push_back({x, u}); };
  rec.g.SavedPoints = {{0, 0, 1, 0}};
  p.ShowLastPoint();
  rec.g.SavedPoints = {{0, 0, 5, 0}}; // past the peaks: nothing
  p.ShowLastPoint();
  PlotForm::CentrePlotHook = nullptr;
  p.Graph = nullptr;
  ASSERT_EQ(centred.size(), 1u);
  EXPECT_EQ(centred[0].first, 1010);
  EXPECT_EQ(centred[0].second, TResonanceUnits::MHz);
}

TEST_F(LWResidualPlotterTest, ADiagramThatGoesFirstHasTheWindowDiscardIt) {
  auto plotter = std::make_unique<TLWResidualPlotter>(Diagram, &Form);
  TResidualPlotter* discarded = nullptr;
  LoomisWoodFrm::SetSeams({{}, {}, [&](TResidualPlotter* r) { discarded = r; }});
  delete Diagram;
  LoomisWoodFrm::SetSeams({});
  EXPECT_EQ(discarded, plotter.get());
  EXPECT_EQ(plotter->LoomisWood, nullptr);
  EXPECT_EQ(plotter->NObs(), 0);
}

} // namespace
