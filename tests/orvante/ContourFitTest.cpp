// The contour fit on the rotor's pure rotational spectrum (R lines at
// 2B(J+1), Gaussian widths): an overlay made of the simulation's own
// spectrum has its minimum at the generating parameters, so a fit started
// off them must return there; the survey's refusals, the observation order
// and the callback's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FitCycle.h"
#include "orvante/app/FitterContour.h"
#include "orvante/app/Main.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"

namespace {

constexpr double B0 = 1.0;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ContourFitTest : testing::Test, TRotorModel {
  void SetUp() override {
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, B0);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, Man);
    auto* m = TMNode::New<TRotorDipoleMoment>(g);
    m->SetBraKetName("X", "X");
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
    TSimulation* s = Sim();
    s->SetParameter(TSimulation::pFmin, 0);
    s->SetParameter(TSimulation::pFmax, 24);
    s->SetParameter(TSimulation::pGaussian, 0.3);
    s->SetParameter(TSimulation::pLorentzian, 0);
    s->SetParameter(TSimulation::pOThreshold, 0);
    s->SetSetting(TSimulation::snDF, 2001);
    ASSERT_EQ(Fixup(), nullptr);
  }

  // The simulation's own spectrum at n points from lo to hi.
  TExperimentalPlot* Trace(const std::string& name, int32_t n = 500, double lo = 1,
                           double hi = 19) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      x[size_t(i)] = lo + (hi - lo) * i / (n - 1);
    TFitPlot f(TResonanceUnits::cm1, false);
    f.SetNDF(n);
    f.Positions = x;
    std::unique_ptr<Exception> e;
    f.MakeFromSimulation(Sim(), true, e);
    EXPECT_EQ(e, nullptr);
    auto* p = TMNode::New<TExperimentalPlot>(Overlays.get());
    p->SetName(name);
    p->X = x;
    p->Y.assign(f.Samples.begin(), f.Samples.begin() + n);
    p->ClearSelection();
    EXPECT_EQ(p->FixupProperties(), nullptr);
    EXPECT_EQ(Overlays->FixupProperties(), nullptr);
    return p;
  }
  TParameters Floated() {
    Mix->PrepareForFit(TFitType::ftContour, Overlays.get());
    return Mix->Parameters;
  }
  std::string Fit(TParameters& p, bool residualsOnly = false, const TOnShowContour& show = {}) {
    return Fitter::FitContour(Mix.get(), Overlays.get(), show, p, residualsOnly, 0);
  }

  std::unique_ptr<TOverlays> Overlays{TMNode::New<TOverlays>(nullptr)};
};

TEST_F(ContourFitTest, ConvergesToTheGeneratingValues) {
  {
    TExperimentalPlot* p = Trace("scan");
    p->SetParameter(TPlot::pFrequencyOffset, 0.02);
    p->SetFloating(TPlot::pFrequencyOffset, true);
    int32_t iterations = 0;
    while (std::fabs(p->GetParameter(TPlot::pFrequencyOffset)) > 1e-6 && iterations < 5) {
      TParameters params = Floated();
      ASSERT_EQ(params.size(), 1u);
      Fit(params);
      ++iterations;
    }
    EXPECT_NEAR(p->GetParameter(TPlot::pFrequencyOffset), 0, 1e-6);
    delete p;
  }
  Trace("scan");
  State->SetParameter(TRotorState::pB, B0 * 1.001);
  State->SetFloating(TRotorState::pB, true);
  for (int i = 0; i < 6; ++i) {
    TParameters params = Floated();
    ASSERT_EQ(params.size(), 1u);
    Fit(params);
  }
  EXPECT_NEAR(State->GetParameter(TRotorState::pB), B0, 1e-8 * B0);
}

TEST_F(ContourFitTest, LogLinesAndListing) {
  TExperimentalPlot* p = Trace("scan");
  p->Y[5] = NaN; // not an observation; the range in the log stays whole
  LogCapture log;
  TParameters none;
  int32_t shown = 0;
  Fit(none, true, [&](TOverlays*, const TColumnVector& r, const TMatrix* d) {
    ++shown;
    EXPECT_EQ(r.Size(), 499);
    EXPECT_EQ(d, nullptr);
  });
  EXPECT_EQ(shown, 1);
  EXPECT_NE(log.Text().find("Contour fit to 1 - 19 cm-1 (Points       0 -     499) of scan"),
            std::string::npos)
      << log.Text();

  // A Gaussian of its own makes the overlay compared on the simulation's grid.
  p->SetParameter(TExperimentalPlot::pGaussian, 0.5);
  Sim()->SetSetting(TSimulation::snDF, 301);
  LogCapture log2;
  Fit(none, true,
      [&](TOverlays*, const TColumnVector& r, const TMatrix*) { EXPECT_EQ(r.Size(), 301); });
  EXPECT_NE(log2.Text().find("Contour fit to 1 - 19 cm-1 convoluted to     301 points from scan"),
            std::string::npos)
      << log2.Text();

  // The listing: one row per observation, the error column with weights.
  p->SetParameter(TExperimentalPlot::pGaussian, 0);
  p->Y[5] = p->Y[4];
  Mix->SetFlag(TMixture::sFitDetails, true);
  State->SetFloating(TRotorState::pB, true);
  for (bool weighted : {false, true}) {
    if (weighted) p->WY.assign(p->Y.size(), 0.01);
    TParameters params = Floated();
    LogCapture details;
    Fit(params);
    const std::string text = details.Text();
    const std::string header = "     # Frequency           Observed       Calculated";
    const size_t at = text.find(header + (weighted ? "    Est Err\n" : "\n"));
    ASSERT_NE(at, std::string::npos) << weighted;
    size_t rows = 0;
    for (size_t line = text.find('\n', at) + 1; line < text.size() && text[line] == ' ';
         line = text.find('\n', line) + 1)
      ++rows;
    EXPECT_EQ(rows, 500u) << weighted;
  }
}

TEST_F(ContourFitTest, SurveyRefusalsBeforeAnyCalculation) {
  TExperimentalPlot* a = Trace("a");
  TExperimentalPlot* b = Trace("b");
  State->SetFloating(TRotorState::pB, true);
  TParameters params = Floated();
  b->WY.assign(b->Y.size(), 0.01);
  EXPECT_EQ(Message([&] { Fit(params); }), "Mix of weighted and unweighted intensities");
  a->WY.assign(a->Y.size(), 0.01);
  a->W.assign(a->Y.size(), 0.01);
  EXPECT_EQ(Message([&] { Fit(params); }), "Frequency weights not supported");
  a->W.clear();
  b->SetParameter(TExperimentalPlot::pGaussian, 0.1);
  EXPECT_EQ(Message([&] { Fit(params); }), "Weighted contour fit not supported when convoluted");
  EXPECT_EQ(State->GetParameter(TRotorState::pB), B0);

  // A hidden first plot does not decide: the one visible weighted trace fits.
  b->SetParameter(TExperimentalPlot::pGaussian, 0);
  a->WY.clear();
  a->SetFlag(TPlot::sHide, true);
  ASSERT_EQ(Overlays->FixupProperties(), nullptr);
  EXPECT_EQ(Message([&] { Fit(params); }), "(no exception)");
  b->SetFlag(TPlot::sHide, true);
  ASSERT_EQ(Overlays->FixupProperties(), nullptr);
  EXPECT_EQ(Message([&] { Fit(params); }), "No observations");
}

TEST_F(ContourFitTest, NonFiniteCalculatedValue) {
  TExperimentalPlot* p = Trace("scan");
  p->X[2] = NaN;
  TParameters none;
  EXPECT_EQ(Message([&] { Fit(none, true); }), "Calculated value of observation 3 is Nan");
}

TEST_F(ContourFitTest, CallbackAndResidualsOnly) {
  TExperimentalPlot* p = Trace("scan");
  State->SetParameter(TRotorState::pB, B0 * 1.001);
  State->SetFloating(TRotorState::pB, true);
  std::vector<bool> withMatrix;
  auto show = [&](TOverlays*, const TColumnVector& r, const TMatrix* d) {
    withMatrix.push_back(d != nullptr);
    EXPECT_EQ(r.Size(), 500);
    if (d) {
      EXPECT_EQ(d->ColCount(), 1);
    }
  };
  TParameters params = Floated();
  EXPECT_EQ(Fit(params, true, show), "");
  EXPECT_EQ(State->GetParameter(TRotorState::pB), B0 * 1.001);
  EXPECT_EQ(withMatrix, std::vector<bool>{false});
  withMatrix.clear();
  Fit(params, false, show);
  EXPECT_EQ(withMatrix, std::vector<bool>{false});
  withMatrix.clear();
  Mix->SetFlag(TMixture::sFitDetails, true);
  params = Floated();
  Fit(params, false, show);
  EXPECT_EQ(withMatrix, std::vector<bool>{true});
  (void)p;
}

TEST_F(ContourFitTest, ScaleMovesTheObservedSideOnly) {
  TExperimentalPlot* p = Trace("scan");
  p->SetParameter(TExperimentalPlot::pScale, 1.5);
  p->SetFloating(TExperimentalPlot::pScale, true);
  p->SetStdDev(TExperimentalPlot::pScale, 0.5);
  TParameters params = Floated();
  ASSERT_EQ(params.size(), 1u);
  p->SetStdDev(TExperimentalPlot::pBaseline, 0.25);
  // The observed values are Y x Scale: the derivative is not zero although
  // the calculated spectrum does not move, and the fit finds Scale = 1 in
  // one step (the model is linear in it).
  Mix->SetFlag(TMixture::sFitDetails, true);
  double largest = 0;
  LogCapture log;
  Fit(params, false, [&](TOverlays*, const TColumnVector&, const TMatrix* d) {
    ASSERT_NE(d, nullptr);
    for (int32_t i = 1; i <= d->RowCount(); ++i)
      largest = std::max(largest, std::fabs(d->GetValue(i, 1)));
  });
  EXPECT_GT(largest, 0);
  EXPECT_NEAR(p->GetParameter(TExperimentalPlot::pScale), 1, 1e-9);
  // The overlay's deviations were cleared before the step wrote its own.
  EXPECT_EQ(p->GetStdDev(TExperimentalPlot::pBaseline), 0);
}

TEST_F(ContourFitTest, NegativeScaleGivesPositiveWeights) {
  TExperimentalPlot* p = Trace("scan");
  for (double& y : p->Y)
    y = -y;
  p->SetParameter(TExperimentalPlot::pScale, -1);
  p->WY.assign(p->Y.size(), 0.01);
  State->SetParameter(TRotorState::pB, B0 * 1.0001);
  State->SetFloating(TRotorState::pB, true);
  TParameters params = Floated();
  LogCapture log;
  Fit(params);
  // A negative deviation would have made every point a check line: none
  // would be fitted and B would stay.
  EXPECT_LT(std::fabs(State->GetParameter(TRotorState::pB) - B0), 1e-6);
}

} // namespace

// ---------------------------------------------------------------------------
// The cycle around it, with the project in a document.

namespace {

struct ContourCycleTest : ContourFitTest {
  void SetUp() override {
    ContourFitTest::SetUp();
    Scan = Trace("scan");
    State->SetParameter(TRotorState::pB, B0 * 1.001);
    State->SetFloating(TRotorState::pB, true);
    M = Mix.get();
    O = Overlays.get();
    Doc.SetMixture(std::move(Mix));
    Doc.SetOverlays(std::move(Overlays));
    FitCycle::ContourDisplay = [this](TOverlays*, const TColumnVector&, const TMatrix* d) {
      Shown.push_back(d != nullptr);
    };
  }
  void TearDown() override {
    FitCycle::ContourDisplay = nullptr;
    Global::EndCalculation();
  }
  double B() const { return State->GetParameter(TRotorState::pB); }

  TMainDocument Doc;
  TMixture* M = nullptr;
  TOverlays* O = nullptr;
  TExperimentalPlot* Scan = nullptr;
  std::vector<bool> Shown;
};

TEST_F(ContourCycleTest, CyclesAndTheFitHistory) {
  LogCapture log;
  // Cycles 0: residuals only, nothing recorded.
  EXPECT_EQ(FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 0).rfind("Average Error", 0),
            0u);
  EXPECT_EQ(Shown, std::vector<bool>{false});
  EXPECT_EQ(B(), B0 * 1.001);
  EXPECT_TRUE(M->FitHistory.empty());

  Shown.clear();
  const std::string summary = FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 2);
  EXPECT_NE(summary.find("Average Error"), std::string::npos) << summary;
  EXPECT_EQ(Shown.size(), 2u);
  ASSERT_EQ(M->FitPosition, 2);
  for (const TFitStep& s : M->FitHistory)
    EXPECT_EQ(s.FitType, TFitType::ftContour);
  EXPECT_NEAR(B(), B0, 1e-8);

  // Undoing to a contour step redisplays it through the hook: one pass of
  // residuals, the loaded values untouched.
  Shown.clear();
  M->UndoFit();
  EXPECT_EQ(Shown, std::vector<bool>{false});
  const double loaded = B();
  EXPECT_EQ(loaded, M->FitHistory[1].Parameters[0].Value);

  // A failing cycle drops the entry it made.
  const size_t before = M->FitHistory.size();
  const int32_t position = M->FitPosition;
  Scan->X[2] = NaN;
  EXPECT_EQ(Message([&] { FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 1); }),
            "Calculated value of observation 3 is Nan");
  EXPECT_LE(M->FitHistory.size(), before + 0);
  EXPECT_EQ(M->FitPosition, position);
  EXPECT_FALSE(Global::CalculationInProgress());
}

TEST_F(ContourCycleTest, BusyFlagObservationsAndContourFile) {
  ASSERT_FALSE(Global::BeginCalculation(true));
  {
    LogCapture log;
    EXPECT_EQ(FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 1), "?");
    EXPECT_EQ(log.Count("Fit already in progress"), 1);
  }
  Global::EndCalculation();
  EXPECT_EQ(B(), B0 * 1.001);

  Obs::ObservationList().push_back(TObservation());
  LogCapture log;
  FitCycle::ContourFit(true, "", TFitType::ftContour, 0, 1);
  EXPECT_TRUE(Obs::ObservationList().empty());

  O->SetFlag(TOverlays::sContourFile, true);
  EXPECT_EQ(Message([&] { FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 1); }),
            "ContourFile flag set but no external file provided");
  EXPECT_FALSE(Global::CalculationInProgress());
}

} // namespace

namespace {

// The polylines of a drawing long enough to be curves of the 500 points
// (axes and ticks are a few points each), and the texts.
struct TDrawn {
  std::vector<size_t> Curves;
  std::string Texts;
};
TDrawn Drawn(TRecordedGraph& g) {
  g.Polylines();
  TDrawn d;
  for (const auto& c : g.canvas.Calls) {
    if (c.Kind == TRecordingCanvas::TCall::TKind::Polyline && c.Points.size() > 50)
      d.Curves.push_back(c.Points.size());
    if (c.Kind == TRecordingCanvas::TCall::TKind::Text) d.Texts += c.Text + "|";
  }
  return d;
}

TEST_F(ContourCycleTest, ShowContourDrawsResidualsDerivativesAndContours) {
  LogCapture log;
  M->SetFlag(TMixture::sFitDetails, true);
  TRecordedGraph top, main;
  FitCycle::ContourDisplay = [&](TOverlays* o, const TColumnVector& r, const TMatrix* d) {
    FitCycle::ShowContour(top.g, main.g, o, r, d);
  };
  FitCycle::ContourFit(false, "", TFitType::ftContour, 0, 1);
  const TDrawn t = Drawn(top), m = Drawn(main);
  // One residual curve and one derivative curve on top; calculated and
  // observed below.
  EXPECT_EQ(t.Curves.size(), 2u);
  EXPECT_NE(t.Texts.find("Obs-Calc"), std::string::npos) << t.Texts;
  EXPECT_NE(t.Texts.find("Derivatives"), std::string::npos) << t.Texts;
  EXPECT_EQ(m.Curves.size(), 2u);
}

} // namespace

namespace {

// The fit plot evaluates a Gaussian line only near it when the positions
// ascend; the sum must be the closed form everywhere, and a profile with
// Lorentzian wings must keep them far from the line.
TEST_F(ContourFitTest, FitPlotWindowKeepsTheProfileSum) {
  const double g = 0.3, c1 = 10, c2 = 10.4;
  auto plot = [&](const std::vector<double>& x, double lorentzian) {
    Sim()->SetParameter(TSimulation::pLorentzian, lorentzian);
    auto f = std::make_unique<TFitPlot>(TResonanceUnits::cm1, false);
    f->InitializeFromSimulation(Sim(), false, true);
    f->SetNDF(int32_t(x.size()));
    f->Positions = x;
    f->Clear();
    f->AddLine(0, TTransitionType::ttDipole, c1, 1, 0, TResonanceUnits::cm1, nullptr);
    f->AddLine(0, TTransitionType::ttDipole, c2, 2, 0, TResonanceUnits::cm1, nullptr);
    return f;
  };
  std::vector<double> x;
  for (int i = 0; i <= 400; ++i)
    x.push_back(5 + 0.025 * i);
  const double k = 4 * std::log(2.0) / (g * g), norm = 2 * std::sqrt(std::log(2.0) / M_PI) / g;
  auto f = plot(x, 0);
  for (size_t i = 0; i < x.size(); ++i) {
    const double expected = norm * (std::exp(-k * (x[i] - c1) * (x[i] - c1)) +
                                    2 * std::exp(-k * (x[i] - c2) * (x[i] - c2)));
    ASSERT_NEAR(f->Plot(int32_t(i)), expected, 1e-14 * norm) << x[i];
  }
  // Lorentzian wings: the same values in ascending and in reversed order.
  auto up = plot(x, 0.05);
  std::vector<double> down(x.rbegin(), x.rend());
  auto reversed = plot(down, 0.05);
  for (size_t i = 0; i < x.size(); ++i)
    ASSERT_DOUBLE_EQ(up->Plot(int32_t(i)), reversed->Plot(int32_t(x.size() - 1 - i))) << x[i];
  // 15 widths away the wing is still there.
  EXPECT_GT(up->Plot(0), 1e-4);
}

} // namespace
