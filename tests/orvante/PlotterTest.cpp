// The composition of a simulation window's plots: the lower plot's windows
// for every style and split, the status text, the observed-line markers and
// the capped recalculation of observed values, a calculation error as the
// title; the upper plot; the export to files, with the test rotor's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/app/PlotObserved.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/OVWork.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/Obs.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Plotter.h"
#include "orvante/spectrum/PointPlot.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/TestTempDir.h"
#include "tests/orvante/PartialFile.h"
#include "tests/orvante/RotorModel.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/TestShell.h"
#include "utils/MathSup.h"
#include "utils/Streams.h"

namespace {

// An overlay whose fix-up reports an error while the switch is on.
bool g_fixupFails = false;
class TFixupFailingPlot : public TExperimentalPlot {
  ORV_CLASS(TFixupFailingPlot, TExperimentalPlot)
public:
  using TExperimentalPlot::TExperimentalPlot;
  // Returns the error instead of throwing it, and skips the base class's fix-up while the switch
  // is on.
  std::unique_ptr<Exception> FixupProperties() override {
    if (g_fixupFails) return std::make_unique<Exception>("fix-up failed");
    return TExperimentalPlot::FixupProperties();
  }
};
ORV_CLASS_INFO(TFixupFailingPlot, "")

struct LowerPlotTest : testing::Test {
  // Fixes what the expected numbers rest on: a window of 100 to 200 cm-1, intensities in
  // Honl-London units, and zero line widths so that a line is drawn as a stick.
  void SetUp() override {
    Startup::InitOrvante();
    ASSERT_EQ(r.Fixup(), nullptr);
    sim = r.Sim();
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::HonlLondon);
    sim->SetUnits(TSimulation::sPlotUnits, TResonanceUnits::cm1);
    sim->SetFlag(TSimulation::sShowSum, true);
    sim->SetFlag(TSimulation::sShowParts, false);
    sim->SetFlag(TSimulation::sPreserveArea, true);
    sim->SetParameter(TSimulation::pFmin, 100);
    sim->SetParameter(TSimulation::pFmax, 200);
    sim->SetParameter(TSimulation::pGaussian, 0);
    sim->SetParameter(TSimulation::pLorentzian, 0);
    sim->SetSetting(TSimulation::snDF, 1001);
    // The calculator and the observations are globals shared by all tests. They are saved here
    // before a test replaces them, and TearDown puts them back.
    savedCalculate = Fitter::CalculateObs;
    savedObservations = Obs::Observations;
    Obs::Observations = std::make_shared<std::vector<TObservation>>();
  }
  void TearDown() override {
    Fitter::CalculateObs = savedCalculate;
    Obs::Observations = savedObservations;
  }
  // Fetches the mixture's list, making an empty one if there is none. A change of the simulation
  // can drop the list, so tests call this again instead of keeping the pointer. The mixture takes
  // over the new list.
  TLineList* List() {
    if (!r.Mix->LineList()) r.Mix->SetLineList(new TLineList(TResonanceUnits::cm1, false));
    return r.Mix->LineList();
  }
  // J counts in halves, so 2 stands for J = 1, and the symmetry follows the parity of J: 0, 2, 4
  // give 0, 1, 0. The blocks are kept in the fixture because the lines hold plain pointers to
  // them.
  TEigenvalues* Block(int32_t J) {
    blocks.push_back(BlockWithEnergies(r.Man, J, (J / 2) % 2, {0}));
    return blocks.back().get();
  }
  // The upper level lies one J above the lower: lowerJ 0 pairs with 2. Level indices count from 1,
  // and each call makes two blocks of its own. Call it after changing the simulation, since a
  // change can drop the lines already added.
  void Add(double position, double strength, int32_t lowerJ = 0) {
    TLine l;
    l.Upper = Block(lowerJ + 2);
    l.Lower = Block(lowerJ);
    l.SetUpperIndex(1);
    l.SetLowerIndex(1);
    l.Position = position;
    l.Strength = strength;
    l.Name = "R(0): 1 - 0";
    std::unique_ptr<Exception> e;
    List()->AddLine(l, nullptr, TResonanceUnits::cm1, e, false, -1);
  }
  // A scan of 101 points at 100, 101 ... 200 whose heights repeat 0 to 6, so the point at index 2
  // is (102, 2).
  TExperimentalPlot* Overlay() {
    if (!overlays) overlays.reset(TMNode::New<TOverlays>(nullptr));
    auto* p = TMNode::New<TExperimentalPlot>(overlays.get());
    p->SetName("scan");
    for (int i = 0; i <= 100; ++i) {
      p->X.push_back(100 + i);
      p->Y.push_back(i % 7);
    }
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    return p;
  }
  // Draws into the recorded graph and fills ranges, colours and message, which the checks then
  // read. Overlays may be absent, in which case a null pointer is passed.
  void Lower(TLines* lines = nullptr) {
    Plotter::MakeLowerPlot(rg.g, r.Mix.get(), sim, overlays.get(), ranges, colours, lines, message);
  }
  // The world heights at the bottom and the top of the current mapping. The first is the larger
  // when the plot is turned over.
  std::pair<double, double> Window() {
    double x1, x2, y1, y2;
    rg.g.MapArg(x1, x2, y1, y2);
    return {y1, y2};
  }
  // The pointer leads into `ranges`, so it must be fetched again after each new plot. Null means
  // that the plot has no strip of that index.
  const TPlotRange* Strip(int32_t index) {
    for (const TPlotRange& p : ranges)
      if (p.Index == index) return &p;
    return nullptr;
  }
  std::vector<std::vector<TDevPoint>> Polylines() {
    std::vector<std::vector<TDevPoint>> lines;
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline) lines.push_back(c.Points);
    return lines;
  }
  // Looks for two consecutive points within half a device unit of the given ends. The direction
  // counts, and the world coordinates are converted with the graph's current mapping, so ask
  // before anything maps the graph anew.
  bool HasSegment(double xa, double ya, double xb, double yb) {
    const double ax = rg.g.ProcX(xa), ay = rg.g.ProcY(ya), bx = rg.g.ProcX(xb), by = rg.g.ProcY(yb);
    for (const auto& l : Polylines())
      for (size_t k = 0; k + 1 < l.size(); ++k)
        if (std::fabs(l[k].X - ax) < 0.5 && std::fabs(l[k].Y - ay) < 0.5 &&
            std::fabs(l[k + 1].X - bx) < 0.5 && std::fabs(l[k + 1].Y - by) < 0.5)
          return true;
    return false;
  }
  std::string Texts() {
    std::string s;
    for (const auto& c : rg.canvas.Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) s += c.Text + "\n";
    return s;
  }
  TObservation Observation(double value) {
    TObservation o;
    o.Value = value;
    o.ObsType = TObsType::obLine;
    return o;
  }

  TRotorModel r;
  TSimulation* sim = nullptr;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
  std::unique_ptr<TOverlays> overlays;
  TRecordedGraph rg;
  TPlotRanges ranges;
  std::vector<int32_t> colours;
  std::string message;
  decltype(Fitter::CalculateObs) savedCalculate;
  TObservationArray savedObservations;
};

TEST_F(LowerPlotTest, StatusTextCountsTheLinesInRange) {
  Add(120, 1);
  Add(150, 2);
  Add(250, 5); // beyond Fmax
  // Adds up the two lines inside the window, in whatever intensity unit is set when it is called.
  // The list is looked up each time because the change of unit below may replace it.
  auto total = [&] {
    std::unique_ptr<Exception> e;
    return sim->LineIntensity(List()->GetLine(0), TResonanceUnits::cm1, e, 0) +
           sim->LineIntensity(List()->GetLine(1), TResonanceUnits::cm1, e, 0);
  };
  Lower();
  EXPECT_EQ(message,
            "2 lines in range with total intensity " + MathSup::DToSM(total(), 12, -1, false));
  // An intensity unit with physical units names it after the total.
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, TIntensityUnits::EinsteinASum);
  // The change of unit may have dropped the list. The line at 250 is not needed again, since it
  // never counted.
  if (!r.Mix->LineList()) {
    Add(120, 1);
    Add(150, 2);
  }
  Lower();
  EXPECT_EQ(message, "2 lines in range with total intensity " +
                         MathSup::DToSM(total(), 12, -1, false) + " " +
                         Units::NameOfIntensityUnit(TIntensityUnits::EinsteinASum, true, true,
                                                    TResonanceUnits::cm1));
}

TEST_F(LowerPlotTest, PartsGiveTheirColours) {
  sim->SetFlag(TSimulation::sShowParts, true);
  Add(120, 1);
  Add(150, 2);
  List()->GetPLine(0)->SetColourAndType(0x0000FF, TTransitionType::ttDipole);
  List()->GetPLine(1)->SetColourAndType(0x00FF00, TTransitionType::ttDipole);
  Lower();
  // The order in which the parts' colours are collected is not part of the check.
  std::sort(colours.begin(), colours.end());
  EXPECT_EQ(colours, (std::vector<int32_t>{0x0000FF, 0x00FF00}));
  // rfind with position 0 tests whether the message starts with this text.
  EXPECT_EQ(message.rfind("2 lines in range", 0), 0u) << message;
}

TEST_F(LowerPlotTest, OffsetMovesTheSpectrumAndNotTheObservedLines) {
  sim->SetParameter(TSimulation::pFoffset, 100);
  EXPECT_EQ(Plotter::XLabel(*sim), "(Wavenumber-100)/cm-1");
  // Added after the offset is set, because changing the parameter could drop the line.
  Add(150, 1);
  Obs::Observations->push_back(Observation(150));
  Fitter::CalculateObs = [](TObservation&, double& value, std::string&, bool, TObsType, bool) {
    value = 150;
    return true;
  };
  Lower();
  double x1, x2, y1, y2;
  rg.g.MapArg(x1, x2, y1, y2);
  // The axis shows the window less the offset: 100 - 100 = 0 and 200 - 100 = 100.
  EXPECT_DOUBLE_EQ(x1, 0);
  EXPECT_DOUBLE_EQ(x2, 100);
  rg.g.Finish();
  // Observed at 150 (not moved), calculated at 150 - 100.
  EXPECT_TRUE(HasSegment(150, 1.05, 50, 1.02));
  EXPECT_TRUE(Obs::Observations->at(0).Flags.Contains(TObsFlag::ofCalculatedSet));
  // The spectrum's stick stands at 50 on the axis.
  bool stick = false;
  for (const auto& l : Polylines())
    for (const auto& p : l)
      stick = stick || (std::fabs(p.X - rg.g.ProcX(50)) < 0.5 && p.Y < rg.g.ProcY(0.5));
  EXPECT_TRUE(stick);
}

TEST_F(LowerPlotTest, SplitIsClamped) {
  // The size is held between 0.01 and 0.99 while the sign is kept: -2 becomes -0.99 and 0.001
  // becomes 0.01. Zero counts as negative and gives -0.01.
  const std::pair<double, double> cases[] = {{0, -0.01},  {1.5, 0.99},   {0.3, 0.3},
                                             {-2, -0.99}, {0.001, 0.01}, {-0.5, -0.5}};
  for (auto [given, used] : cases)
    EXPECT_DOUBLE_EQ(Plotter::ClampedSplit(given), used) << given;
}

TEST_F(LowerPlotTest, StyleThreeWithoutOverlaysTurnsTheSpectrumOver) {
  Add(150, 1);
  sim->PlotStyle = 3;
  Lower();
  // The larger height is at the bottom, so the spectrum hangs down from zero at the top edge.
  EXPECT_EQ(Window(), std::make_pair(1.05, 0.0));
  rg.g.Finish();
  // The axis runs along the bottom of the turned window, at 1.05.
  EXPECT_TRUE(HasSegment(100, 1.05, 200, 1.05) || HasSegment(200, 1.05, 100, 1.05))
      << "no axis line at the bottom";
}

TEST_F(LowerPlotTest, SeparateStripsShareTheHeightBySplit) {
  Add(150, 1);
  Overlay();
  sim->PlotStyle = 1;
  struct {
    double split;
    // For a split S the spectrum's window is -0.05 / S to 1 / S, so that heights 0 to 1 fill only
    // its share. S = 0.5 gives -0.1 to 2.
    double spectrumLo, spectrumHi;
  } cases[] = {{0.5, -0.1, 2}, {0.3, -0.05 / 0.3, 1 / 0.3}, {0.7, -0.05 / 0.7, 1 / 0.7}};
  for (auto c : cases) {
    sim->SetParameter(TSimulation::pPlotSplit, c.split);
    // Setting the split can drop the line list, so the line is added again before each drawing.
    Add(150, 1);
    Lower();
    auto [lo, hi] = Window();
    EXPECT_NEAR(lo, c.spectrumLo, 1e-12) << c.split;
    EXPECT_NEAR(hi, c.spectrumHi, 1e-12) << c.split;
    const TPlotRange* spectrum = Strip(GraphRange::OwnRangeIndex);
    ASSERT_NE(spectrum, nullptr);
    // Index 10 is the strip of the first overlay.
    const TPlotRange* overlay = Strip(10);
    ASSERT_NE(overlay, nullptr) << c.split;
    // The spectrum's top meets the overlays' bottom at (S + 0.05)/1.05.
    EXPECT_NEAR(spectrum->Fraction2, (c.split + 0.05) / 1.05, 1e-12) << c.split;
    EXPECT_NEAR(overlay->Fraction1, (c.split + 0.05) / 1.05, 1e-12) << c.split;
    EXPECT_NEAR(overlay->Fraction2, 1, 1e-12);
  }
  // At S = 0.5 the overlays' window is (-1.1, 1): their strip starts at
  // 1.1/2.1 of the height.
  sim->SetParameter(TSimulation::pPlotSplit, 0.5);
  Add(150, 1);
  Lower();
  EXPECT_NEAR(Strip(10)->Fraction1, 1.1 / 2.1, 1e-12);
  // Style 0 shares one strip: the plain window, whatever the split.
  sim->PlotStyle = 0;
  sim->SetParameter(TSimulation::pPlotSplit, 0.3);
  Add(150, 1);
  Lower();
  EXPECT_EQ(Window(), std::make_pair(-0.05, 1.02));
  ASSERT_NE(Strip(GraphRange::OwnRangeIndex), nullptr);
  // The spectrum's strip starts at height zero, which lies 0.05 above the bottom of a window 1.07
  // high.
  EXPECT_DOUBLE_EQ(Strip(GraphRange::OwnRangeIndex)->Fraction1, 0.05 / 1.07);
}

TEST_F(LowerPlotTest, ObservedMarkersAndFlaggedLines) {
  // Observed outside the window, calculated inside: drawn.
  Obs::Observations->push_back(Observation(90));
  // Replaces the calculator, so the marker's calculated end is 110 whatever the observation holds.
  // TearDown restores the real one.
  Fitter::CalculateObs = [](TObservation&, double& value, std::string&, bool, TObsType, bool) {
    value = 110;
    return true;
  };
  TLines lines;
  TLineW auto1, check1, plain;
  auto1.Line.Position = 130;
  auto1.SetLineType(TLineType::ltAutoFit);
  check1.Line.Position = 140;
  check1.SetLineType(TLineType::ltCheck);
  plain.Line.Position = 160;
  // An included line is neither automatic nor a check, so it must get no mark; that is why two
  // marks are expected for three lines.
  plain.SetLineType(TLineType::ltIncluded);
  lines.AddLine(auto1);
  lines.AddLine(check1);
  lines.AddLine(plain);
  Add(150, 1);
  Lower(&lines);
  rg.g.Finish();
  EXPECT_TRUE(HasSegment(90, 1.05, 110, 1.02));
  std::vector<std::pair<int, double>> marks;
  // Keeps single marks at height 1.035, halfway between the markers' ends at 1.02 and 1.05, so
  // that other marks on the canvas are not counted.
  for (const auto& c : rg.canvas.Calls)
    if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && c.Points.size() == 1 &&
        std::fabs(c.Points[0].Y - rg.g.ProcY(1.035)) < 0.5)
      marks.emplace_back(c.Mark, c.Points[0].X);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].first, int(rg.g.GetMarkStyle(4).MarkType()));
  EXPECT_NEAR(marks[0].second, rg.g.ProcX(130), 0.5);
  EXPECT_EQ(marks[1].first, int(rg.g.GetMarkStyle(5).MarkType()));
  const TPlotRange* strip = Strip(GraphRange::MarkerRangeIndex);
  ASSERT_NE(strip, nullptr);
  EXPECT_DOUBLE_EQ(strip->Value1, 1);
  EXPECT_DOUBLE_EQ(strip->Value2, 1.07);

  // Nothing in the window: no marker strip.
  Fitter::CalculateObs = [](TObservation& o, double& value, std::string&, bool, TObsType, bool) {
    // Hands back the observed value, so both ends of the marker are at 10, outside the window of
    // 100 to 200.
    value = o.Value;
    return true;
  };
  Obs::Observations->clear();
  Obs::Observations->push_back(Observation(10));
  Add(150, 1);
  Lower();
  EXPECT_EQ(Strip(GraphRange::MarkerRangeIndex), nullptr);
}

TEST_F(LowerPlotTest, FailedRecalculationsStopAfterTwenty) {
  for (int i = 0; i < 25; ++i)
    Obs::Observations->push_back(Observation(150));
  int calls = 0;
  // Odd calls throw and even calls return false, so the limit of twenty is reached by ten failures
  // of each kind. The remaining five observations are not tried.
  Fitter::CalculateObs = [&](TObservation&, double&, std::string&, bool, TObsType, bool) {
    ++calls;
    if (calls % 2) throw Exception("broken");
    return false;
  };
  Add(150, 1);
  // Must exist before the plot is made. The counts below allow one line in the log altogether: the
  // notice, and no entry for a single failure.
  LogCapture log;
  Lower();
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(log.Count(Plotter::SuppressedCalculationsText), 1);
  EXPECT_EQ(log.Count("\n"), 1);
}

TEST_F(LowerPlotTest, CalculationErrorIsTheTitle) {
  // No line list and no initial manifold: the rotor cannot make its lines.
  ASSERT_EQ(r.Mix->LineList(), nullptr);
  // The error must not leave MakeLowerPlot. It appears as text on the canvas instead.
  EXPECT_EQ(Message([&] { Lower(); }), "(no exception)");
  EXPECT_NE(Texts().find("No Initial States set for Rotor"), std::string::npos) << Texts();
  std::unique_ptr<TPointPlot> point;
  TRecordedGraph upper;
  // The upper plot reports the failure by returning false, but still creates its point plot.
  EXPECT_FALSE(Plotter::MakeUpperPlot(upper.g, sim, point, ranges, nullptr));
  ASSERT_NE(point, nullptr);
}

TEST_F(LowerPlotTest, OverlayFixupErrorShowsOnlyWithoutACalculationError) {
  overlays.reset(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TFixupFailingPlot>(overlays.get());
  p->X = {100, 150, 200};
  p->Y = {0, 1, 0};
  // Built while the fix-up works. The switch goes on afterwards, so the error first arises during
  // the drawing.
  ASSERT_EQ(p->FixupProperties(), nullptr);
  g_fixupFails = true;
  Add(150, 1);
  Lower();
  EXPECT_NE(Texts().find("fix-up failed"), std::string::npos) << Texts();
  // The calculation's own error wins.
  r.Mix->SetLineList(nullptr);
  // Removes the texts of the first drawing; otherwise its "fix-up failed" would be found again
  // below.
  rg.canvas.Calls.clear();
  Lower();
  // The fixture's TearDown does not touch this switch, so the test turns it off itself.
  g_fixupFails = false;
  EXPECT_NE(Texts().find("No Initial States set for Rotor"), std::string::npos) << Texts();
  EXPECT_EQ(Texts().find("fix-up failed"), std::string::npos) << Texts();
}

TEST_F(LowerPlotTest, UpperPlotDrawsTheFortratDiagramInItsOwnStrip) {
  Add(150, 1, 0);
  Add(120, 1, 2);
  std::unique_ptr<TPointPlot> point;
  // The plot object is handed over by reference, and the call creates the kind that the
  // simulation's flags ask for. Here that is a Fortrat diagram; after sShow2DPlot is set, the same
  // pointer holds a T2DPlot.
  ASSERT_TRUE(Plotter::MakeUpperPlot(rg.g, sim, point, ranges, nullptr));
  ASSERT_NE(dynamic_cast<TFortratPlot*>(point.get()), nullptr);
  EXPECT_EQ(rg.g.NPlottedPoints(), 2);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].Index, GraphRange::OwnRangeIndex);
  sim->SetFlag(TSimulation::sShow2DPlot, true);
  // Setting the flag may have dropped the lines, and the plot needs at least one.
  if (!r.Mix->LineList()) Add(150, 1);
  ASSERT_TRUE(Plotter::MakeUpperPlot(rg.g, sim, point, ranges, nullptr));
  EXPECT_NE(dynamic_cast<T2DPlot*>(point.get()), nullptr);
}

TEST_F(LowerPlotTest, UpperPlotSharesTheHeightWithTwoDimensionalOverlays) {
  sim->SetFlag(TSimulation::sShow2DPlot, true);
  sim->PlotStyle = 1;
  sim->SetParameter(TSimulation::pPlotSplit, 0.25);
  TExperimentalPlot* scan = Overlay();
  scan->SetFlag(TPlot::sTwoD, true);
  ASSERT_EQ(overlays->FixupProperties(), nullptr);
  // Confirms that the overlay counts as a visible two-dimensional one; if it did not, there would
  // be nothing to share the height with.
  ASSERT_EQ(overlays->NVisible(true), 1);
  Add(150, 1, 0);
  Add(120, 1, 2);
  std::unique_ptr<TPointPlot> point;
  ASSERT_TRUE(Plotter::MakeUpperPlot(rg.g, sim, point, ranges, overlays.get()));
  // The point plot below the split, the overlay above it.
  const TPlotRange* own = Strip(GraphRange::OwnRangeIndex);
  ASSERT_NE(own, nullptr);
  EXPECT_NEAR(own->Fraction1, 0, 1e-12);
  // The split is used directly, without the allowance of 0.05 that the lower plot makes: 0 to 0.25
  // for the points and 0.25 to 1 for the overlay.
  EXPECT_NEAR(own->Fraction2, 0.25, 1e-12);
  const TPlotRange* overlay = Strip(10);
  ASSERT_NE(overlay, nullptr);
  EXPECT_NEAR(overlay->Fraction1, 0.25, 1e-12);
  EXPECT_NEAR(overlay->Fraction2, 1, 1e-12);
}

struct PlotFileTest : LowerPlotTest {
  void SetUp() override {
    LowerPlotTest::SetUp();
    // MakePlotFile gets just a file name and a flag, so it reaches the mixture and the overlays
    // through these hooks. They are evaluated when called, so an overlay made later in a test is
    // found too.
    shell.OnGlobalMixture = [this]() -> TMNode* { return r.Mix.get(); };
    shell.OnGlobalOverlays = [this]() -> TMNode* { return overlays.get(); };
    // The tests install their own level plotters; start-up's comes back.
    saved = Plotter::LevelPlot;
    Plotter::LevelPlot = nullptr;
  }
  void TearDown() override {
    // Undoes its own change first and then the base fixture's, the reverse of SetUp.
    Plotter::LevelPlot = saved;
    LowerPlotTest::TearDown();
  }
  std::function<void(TGraphM&, TMixture*)> saved;
  std::string File(const std::string& name) { return testing::TempDir() + "/" + name; }
  TTestShell shell;
};

TEST_F(PlotFileTest, TextExportHoldsThePlottedPointsOnly) {
  Add(150, 1);
  const std::string file = File("plot.txt");
  Plotter::MakePlotFile(file, false);
  const std::string text = TTempFolder::Read(file);
  ASSERT_FALSE(text.empty());
  // Every row is two numbers: the spectrum, no axis, no text.
  size_t rows = 0;
  std::istringstream in(text);
  std::string line;
  bool peak = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    double x, y;
    char extra;
    std::istringstream row(line);
    ASSERT_TRUE(row >> x >> y) << line;
    // A third item that is not white space would mean that the row holds more than a position and
    // a height.
    EXPECT_FALSE(row >> extra) << line;
    // A row at the line's own position with a height above zero shows that the spectrum itself was
    // written, not just a baseline.
    peak = peak || (std::fabs(x - 150) < 1e-9 && y > 0);
    ++rows;
  }
  EXPECT_GT(rows, 2u);
  EXPECT_TRUE(peak);
  EXPECT_FALSE(PartialLeft(file));
}

TEST_F(PlotFileTest, TextExportOfAFortratDiagramHoldsItsMarks) {
  // With the sum off, the spectrum is left out and the Fortrat diagram is what remains to export.
  sim->SetFlag(TSimulation::sShowSum, false);
  sim->SetFlag(TSimulation::sShowFortrat, true);
  Add(150, 1, 0);
  Add(120, 1, 2);
  const std::string file = File("fortrat.txt");
  Plotter::MakePlotFile(file, false);
  // Marks are rows of position, height and line index.
  std::istringstream in(TTempFolder::Read(file));
  std::string line;
  std::vector<std::vector<double>> marks;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::vector<double> v;
    double d;
    while (row >> d)
      v.push_back(d);
    // Rows with another number of values are not marks and are passed over.
    if (v.size() == 3) marks.push_back(v);
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_DOUBLE_EQ(marks[0][0], 150);
  // The index is the line's place in the list: 0 for the line added first, at 150, and 1 for the
  // one at 120.
  EXPECT_DOUBLE_EQ(marks[0][2], 0);
  EXPECT_DOUBLE_EQ(marks[1][0], 120);
  EXPECT_DOUBLE_EQ(marks[1][2], 1);
  // J = 0 at the bottom of the diagram, J = 1 at its top.
  EXPECT_LT(marks[0][1], marks[1][1]);
}

TEST_F(PlotFileTest, BothPlotsShareOnePageOfAVectorFile) {
  sim->SetFlag(TSimulation::sShowFortrat, true);
  Add(150, 1, 0);
  Add(120, 1, 2);
  const std::string file = File("both.svg");
  Plotter::MakePlotFile(file, false);
  const std::string svg = TTempFolder::Read(file);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1))
      ++n;
    return n;
  };
  // One closing tag means one drawing. Two plots written one after the other as separate pages
  // would give two.
  EXPECT_EQ(count("</svg>"), 1);
  EXPECT_EQ(count(">Wavenumber/cm-1<"), 2); // both plots' axes
  EXPECT_EQ(count(">J<"), 1);               // the Fortrat diagram's
  EXPECT_LT(svg.find(">J<"), svg.find("</svg>"));
}

TEST_F(PlotFileTest, LevelPlotGoesThroughItsSeam) {
  const std::string file = File("levels.txt");
  // A file left by an earlier run would make the check for its absence fail.
  std::filesystem::remove(file);
  // The second argument asks for the level plot. With no plotter installed the call fails, and
  // must leave neither a file nor a partial one.
  EXPECT_EQ(Message([&] { Plotter::MakePlotFile(file, true); }), "Not Yet Implemented");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(PartialLeft(file));

  // The two points come back from the file as rows of world coordinates, parted by a tab, not as
  // device units.
  Plotter::LevelPlot = [](TGraphM& graph, TMixture*) {
    graph.Start();
    graph.Map(0, 2, 0, 2);
    graph.ClipPoint(0.5, 1);
    graph.ClipJoin(1.5, 0.25);
    graph.Finish();
  };
  Plotter::MakePlotFile(file, true);
  EXPECT_EQ(TTempFolder::Read(file), "0.5\t1\n1.5\t0.25\n");

  // A failing export leaves the earlier file as it was.
  Plotter::LevelPlot = [](TGraphM&, TMixture*) { throw Exception("plotter failed"); };
  // The plotter's own message comes through unchanged, and the file written just before must keep
  // its two rows.
  EXPECT_EQ(Message([&] { Plotter::MakePlotFile(file, true); }), "plotter failed");
  EXPECT_EQ(TTempFolder::Read(file), "0.5\t1\n1.5\t0.25\n");
  EXPECT_FALSE(PartialLeft(file));
}

TEST_F(PlotFileTest, AFileThatCannotBeMadeIsReportedByItsName) {
  const std::string file = File("no/such/folder/plot.txt");
  const std::string message = Message([&] { Plotter::MakePlotFile(file, false); });
  // Only the start is compared; what follows the file name is left open.
  EXPECT_EQ(message.rfind("Cannot create file \"" + file + "\".", 0), 0u) << message;
}

TEST_F(PlotFileTest, PointInfoOfTwoDimensionalOverlays) {
  TExperimentalPlot* scan = Overlay();
  TFortratPlot plot(TResonanceUnits::cm1);
  // A negative second number selects an overlay, -2 the first and -3 the second. The first number
  // is an index from 0, shown counted from 1: index 2 is "#3", with x = 102 and y = 2.
  EXPECT_EQ(plot.GetPointInfo(2, -2), "scan #3 102 2");
  scan->W.assign(scan->X.size(), 2.75);
  // With weights present a further value is added: 2.75 is shown as 2, cut rather than rounded.
  EXPECT_EQ(plot.GetPointInfo(2, -2), "scan #3 102 2 2");
  EXPECT_EQ(plot.GetPointInfo(2, -3), "2 -3 "); // no overlay 1
  // A second number that is not negative names no overlay, so the two numbers are shown as they
  // are.
  EXPECT_EQ(plot.GetPointInfo(5, 7), "5 7 ");
}

} // namespace
