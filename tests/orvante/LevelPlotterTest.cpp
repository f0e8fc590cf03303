// The energy-level plotter on models made here: the rigid rotor's levels
// against J and J(J+1) with the J(J+1) reduction, the joining of curves by
// rank, hidden states, observed levels joined to their calculated levels,
// the settings view, and plotted levels that outlive their cached blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/LevelPlotter.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodePair.h"
#include "tests/LogCapture.h"
#include "tests/RecordedGraph.h"
#include "tests/orvante/LinearModel.h"
#include "wutils/GraphM.h"

namespace {

// A rigid rotor of B = 1 cm-1, 1Sigma+, J <= 10.
struct TRotor : TLinearModel {
  TRotor() {
    X = AddState("X", 0, 0);
    X->SetParameter(TLinear::pB, 1);
    SetJmax(20);
    EXPECT_EQ(Fixup(), nullptr);
  }
  TLinear* X;
};

struct LevelPlotterTest : testing::Test {
  void SetUp() override {
    Obs::ClearObservations();
    Rec.g.Finish();
    P.SetText("XMax", "20");
  }
  void TearDown() override { Obs::ClearObservations(); }
  void Plot(TMNode* node, bool list = false) { P.PlotItem(Rec.g, node, list, false); }
  // The calculated points, by x.
  std::vector<TPlottedPoint> Levels() {
    std::vector<TPlottedPoint> r;
    for (const TPlottedPoint& p : Rec.g.PlottedPoints)
      if (p.Index < 0) r.push_back(p);
    std::stable_sort(r.begin(), r.end(), [](auto& a, auto& b) { return a.X < b.X; });
    return r;
  }
  std::vector<TPlottedPoint> Observed() {
    std::vector<TPlottedPoint> r;
    for (const TPlottedPoint& p : Rec.g.PlottedPoints)
      if (p.Index >= 0) r.push_back(p);
    return r;
  }
  // The block symmetry of the rotor's level J, from a plot.
  int32_t SymOf(int32_t J2) {
    for (const TLevelKey& k : P.Keys())
      if (k.J == J2) return k.Symmetry;
    return -1;
  }
  TObservation Line(TManifold* m, int32_t upperJ2, int32_t lowerJ2, double value) {
    TObservation o;
    o.ObsType = TObsType::obLine;
    o.UpperManifold = o.LowerManifold = m;
    o.UpperJ = upperJ2;
    o.LowerJ = lowerJ2;
    o.UpperSym = int8_t(SymOf(upperJ2));
    o.LowerSym = int8_t(SymOf(lowerJ2));
    o.UpperNumber = o.LowerNumber = 1;
    o.Value = value;
    o.Weight = 0.001;
    return o;
  }

  TLevelPlotter P;
  TRecordedGraph Rec;
};

TEST_F(LevelPlotterTest, RigidRotorAgainstJAndReduced) {
  TRotor r;
  struct TCase {
    const char* X;
    double Reduction;
  };
  for (const TCase c : {TCase{"J", 0}, TCase{"J(J+1)", 0}, TCase{"J", 1}, TCase{"J", 0.5}}) {
    P.SetText("XQuantumNumber", c.X);
    P.SetParameter("Reduction", c.Reduction);
    Plot(r.Mix.get());
    const std::vector<TPlottedPoint> pts = Levels();
    ASSERT_EQ(pts.size(), 11u) << c.X;
    for (int J = 0; J <= 10; ++J) {
      const double jj = J * (J + 1.0);
      const TPlottedPoint& p = pts[size_t(J)];
      EXPECT_DOUBLE_EQ(p.X, std::string(c.X) == "J" ? J : jj) << c.X;
      EXPECT_NEAR(p.Y, jj - c.Reduction * jj, 1e-9) << c.X << " " << J;
      EXPECT_EQ(p.Index, -1);
      const TLevelKey* k = P.Key(p.Extra);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->J, 2 * J);
      EXPECT_EQ(k->Level, 1);
    }
  }
  // J = 2 (E = 6) at 6 - 0.5 * 6.
  EXPECT_NEAR(Levels()[2].Y, 3, 1e-9);
  EXPECT_EQ(P.YTitle, "(Energy - 0.5J(J+1))/cm-1");
  EXPECT_EQ(P.XTitle, "J");
  EXPECT_DOUBLE_EQ(P.EMin, 0);
  EXPECT_NEAR(P.EMax, 55, 1e-9);
}

TEST_F(LevelPlotterTest, NoCalculatedLevelsButObservedOnesAndHiddenStates) {
  TRotor r;
  Plot(r.Mix.get());
  Obs::ObservationList().push_back(Line(r.Man, 2, 0, 2.0));
  for (const char* b : {"CalcBoth", "CalcLine", "CalcPoints"})
    P.SetFlag(b, false);
  P.SetFlag("ObsUpper", true);
  Plot(r.Mix.get());
  EXPECT_TRUE(Levels().empty());
  ASSERT_EQ(Observed().size(), 1u);
  EXPECT_NEAR(Observed()[0].Y, 2, 1e-9);
  Obs::ClearObservations();
  Rec.canvas.Calls.clear();
  Plot(r.Mix.get());
  const size_t frame = Rec.Polylines().size();

  // A hidden state: no point, curve or range.
  P.SetFlag("CalcBoth", true);
  P.SetFlag("ObsUpper", false);
  r.X->SetSetting(TState::sColour, MNodeColour::clHidden);
  Rec.canvas.Calls.clear();
  Plot(r.Mix.get());
  EXPECT_TRUE(Levels().empty());
  EXPECT_TRUE(P.FirstRangePoint);
  EXPECT_EQ(Rec.Polylines().size(), frame);
}

// Curve k takes the k-th lowest (or highest) level of every block, whatever
// the block's size; a block with fewer levels adds nothing to that curve.
TEST_F(LevelPlotterTest, CurvesJoinLevelsByRank) {
  TMixture* mix = TMNode::New<TMixture>(nullptr);
  std::unique_ptr<TMixture> own(mix);
  auto* sp = TMNode::New<TSpecies>(mix);
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  mol->SetSetting(TMolecule::sJmax, 8);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  auto* st = TMNode::New<TSymmetricTop>(man);
  st->SetParameter(TSymmetricTop::pB, 1);
  st->SetParameter(TSymmetricTop::pC, 0.7);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  P.SetFlag("TrackQuanta", false);
  P.SetText("XMax", "8");
  P.SetText("Symmetry", "E");
  P.SetSymmetryList(nullptr);
  for (bool highest : {false, true}) {
    P.SetFlag("JoinHighest", highest);
    Plot(mix);
    // The expected sequence from the blocks themselves.
    std::vector<std::vector<double>> blocks;
    for (int32_t J = 0; J <= 8; J += 2) {
      TEigenvalues* e =
          man->Eigenvalues(J, 2, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField, true,
                           TPrintLevel::plNone, nullptr, true, 0, true);
      std::vector<double> v;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        v.push_back(e->GetEnergy(i));
      std::sort(v.begin(), v.end());
      if (highest) std::reverse(v.begin(), v.end());
      blocks.push_back(v);
    }
    std::vector<double> want;
    size_t most = 0;
    for (auto& b : blocks)
      most = std::max(most, b.size());
    ASSERT_GT(most, 1u);
    for (size_t k = 0; k < most; ++k)
      for (auto& b : blocks)
        if (k < b.size()) want.push_back(b[k]);
    std::vector<double> got;
    for (const TPlottedPoint& p : Rec.g.PlottedPoints)
      got.push_back(p.Y);
    ASSERT_EQ(got.size(), want.size()) << highest;
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-9) << i << " " << highest;
  }
}

// "Track Quanta" makes one set of curves per tracking value (|K| of the
// symmetric top), pass after pass: the points come out K by K, each at
// B J(J+1) + (C - B) K^2.
TEST_F(LevelPlotterTest, TrackedQuantaGiveOneCurvePerK) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  auto* st = TMNode::New<TSymmetricTop>(man);
  const double B = 1, C = 0.7;
  st->SetParameter(TSymmetricTop::pB, B);
  st->SetParameter(TSymmetricTop::pC, C);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  P.SetText("XMax", "12");
  P.SetFlag("TrackQuanta", true);
  Plot(mix.get());
  ASSERT_FALSE(Rec.g.PlottedPoints.empty());
  int32_t lastK = -1;
  std::map<int32_t, int> perK;
  for (const TPlottedPoint& p : Rec.g.PlottedPoints) {
    const TLevelKey* k = P.Key(p.Extra);
    ASSERT_NE(k, nullptr);
    TBasisState* d = P.CachedBlock(*k)->GetDominantBasisState(k->Level);
    const int32_t K2 = d->Qno(TQnoType::qtA);
    EXPECT_GE(K2, lastK);
    lastK = K2;
    ++perK[K2];
    const double J = d->J / 2.0, K = K2 / 2.0;
    EXPECT_NEAR(p.Y, B * J * (J + 1) + (C - B) * K * K, 1e-9) << J << " " << K;
  }
  // Every K from 0 to 6 has its curve.
  for (int32_t K2 = 0; K2 <= 12; K2 += 2)
    EXPECT_GT(perK[K2], 0) << K2;
}

TEST_F(LevelPlotterTest, ObservedLevelsJoinedAndProblemsCounted) {
  TRotor r;
  Plot(r.Mix.get());
  // J = 1 <- 0 at 2.01: the upper level 0.01 above its calculated 2.
  Obs::ObservationList().push_back(Line(r.Man, 2, 0, 2.01));
  P.SetFlag("ObsUpper", true);
  P.SetParameter("ErrorMultiplier", 10);
  Plot(r.Mix.get());
  ASSERT_EQ(Observed().size(), 1u);
  EXPECT_NEAR(Observed()[0].Y, 2.1, 1e-9);
  EXPECT_DOUBLE_EQ(Observed()[0].X, 1);
  EXPECT_EQ(Observed()[0].Index, 0);
  EXPECT_EQ(Observed()[0].Extra, 1);
  EXPECT_EQ(P.ProblemsTitle, "");
  // The join is a vertical line from the point to its level.
  Rec.canvas.Calls.clear();
  Plot(r.Mix.get());
  const double x = Rec.g.ProcX(1);
  bool joined = false;
  for (const auto& line : Rec.Polylines())
    if (line.size() == 2 && std::fabs(line[0].X - x) < 0.5 && std::fabs(line[1].X - x) < 0.5)
      joined = std::fabs(line[0].Y - Rec.g.ProcY(2.1)) < 0.5 &&
               std::fabs(line[1].Y - Rec.g.ProcY(2)) < 0.5;
  EXPECT_TRUE(joined);

  // A lower level the model does not have: counted, not drawn.
  LogCapture quiet;
  Obs::ObservationList().push_back(Line(r.Man, 2, 0, 2.0));
  Obs::ObservationList().back().LowerNumber = 5;
  Plot(r.Mix.get());
  EXPECT_EQ(Observed().size(), 1u);
  EXPECT_EQ(P.Problems, 1);
  EXPECT_EQ(P.ProblemsTitle, "1 problems with observations found");

  // Past 50 problems the placing stops after the next observation.
  Obs::ClearObservations();
  for (int i = 0; i < 60; ++i) {
    Obs::ObservationList().push_back(Line(r.Man, 2, 0, 2.0));
    Obs::ObservationList().back().LowerNumber = 5;
  }
  Plot(r.Mix.get());
  EXPECT_EQ(P.Problems, 52);
}

// A multiplier of 0 or less scales by the uncertainty: one of 0 is a problem,
// never a point at infinity.
TEST_F(LevelPlotterTest, NonPositiveMultiplierNeedsAnUncertainty) {
  TRotor r;
  Plot(r.Mix.get());
  Obs::ObservationList().push_back(Line(r.Man, 2, 0, 2.01));
  Obs::ObservationList().push_back(Line(r.Man, 4, 2, 4.02));
  Obs::ObservationList().back().Weight = 0;
  P.SetFlag("ObsUpper", true);
  P.SetParameter("ErrorMultiplier", -1);
  Plot(r.Mix.get());
  EXPECT_EQ(P.Problems, 1);
  for (const TPlottedPoint& p : Rec.g.PlottedPoints)
    EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
  // -1 x (calc - obs) / 0.001: ten above.
  ASSERT_EQ(Observed().size(), 1u);
  EXPECT_NEAR(Observed()[0].Y, 2 + 10, 1e-6);
}

TEST_F(LevelPlotterTest, SettingsView) {
  TRotor r;
  P.SetSymmetryList(std::make_unique<std::vector<std::string>>(std::vector<std::string>{"+", "-"}));
  const int32_t sym = P.Settings()->IndexOfSetting("Symmetry");
  EXPECT_EQ(P.GetSetting(sym), -1);
  P.SetSetting(sym, 1);
  EXPECT_EQ(P.GetText("Symmetry"), "-");
  EXPECT_EQ(P.GetSetting(sym), 1);
  P.SetText("Symmetry", "Q");
  try {
    P.GetSetting(sym);
    ADD_FAILURE();
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Bad symmetry:Q");
  }
  P.SetText("Symmetry", "all");
  EXPECT_EQ(P.GetSetting("IgnoreSpins"), 0);
  P.SetSetting("IgnoreSpins", -2);
  EXPECT_EQ(P.GetText("IgnoreSpins"), "-2");
  P.SetSetting("IgnoreSpins", 0);
  EXPECT_EQ(P.GetText("IgnoreSpins"), "all");
  for (const char* n : {"ASelect", "BSelect"}) {
    EXPECT_EQ(P.GetSetting(n), -2147483647 - 1);
    P.SetSetting(n, -9999);
    EXPECT_EQ(P.GetText(n), "all");
    P.SetSetting(n, 4);
    EXPECT_EQ(P.GetSetting(n), 4);
    P.SetText(n, "");
    EXPECT_EQ(P.GetSetting(n), -2147483647 - 1);
  }
  EXPECT_EQ(P.GetSetting("XQuantumNumber"), 0);
  P.SetText("XQuantumNumber", "F2(F2+1)");
  EXPECT_EQ(P.GetSetting("XQuantumNumber"), 15);
  P.SetSetting("LabelsStyle", 6);
  EXPECT_EQ(P.GetText("LabelsStyle"), "End");

  // The node's values in the window's order.
  TFormSettings* s = P.Settings();
  ASSERT_EQ(s->GetNParameters(), 7);
  for (int32_t i = 1; i <= 7; ++i)
    EXPECT_EQ(s->GetParameterNames(i), LevelPlotter::ParameterNames[size_t(i - 1)]);
  const int32_t first = s->IndexOfSetting("CalcBoth");
  for (size_t k = 0; k < LevelPlotter::TextSettingNames.size(); ++k)
    EXPECT_EQ(s->IndexOfSetting(LevelPlotter::TextSettingNames[k]), first + int32_t(k));
}

// A point outlives its block: the cache is emptied behind the plotter's
// back, and the point's text and key still come from the key alone.
TEST_F(LevelPlotterTest, PointsSurviveACacheRebuild) {
  TRotor r;
  Plot(r.Mix.get());
  const TPlottedPoint p = Levels()[3];
  // The level's dominant label, then its number.
  const std::string info = P.LevelPointInfo(p.Index, p.Extra);
  EXPECT_EQ(info.rfind(" X", 0), 0u) << info;
  EXPECT_NE(info.find("3"), std::string::npos) << info;
  EXPECT_EQ(info.substr(info.size() - 2), ":1") << info;
  r.Man->Cache.Clear();
  EXPECT_EQ(P.LevelPointInfo(p.Index, p.Extra), " 1");
  const TLevelKey* k = P.Key(p.Extra);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Manifold, r.Man);
  EXPECT_EQ(k->J, 6);
  EXPECT_EQ(P.Key(-1), nullptr);
  EXPECT_EQ(P.LevelPointInfo(-1, 999999), " 1");
}

TEST_F(LevelPlotterTest, ListWritesTheLevelsToTheLog) {
  TRotor r;
  LogCapture log;
  Plot(r.Mix.get(), true);
  const std::string& text = log.Text();
  // One row per level; the energies of J = 10 and 9 appear.
  EXPECT_NE(text.find("110"), std::string::npos) << text;
  EXPECT_NE(text.find("90"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The two-level model and the tuning rates, as functions of the numbers.

TEST(LevelPlotterRates, TwoLevelFunctionAndItsDerivatives) {
  for (const TDoubleArray& p0 : {TDoubleArray{5, 2, 0.01}, TDoubleArray{-1, 0.5, -3}}) {
    for (const double x : {-2.0, 0.3, 7.0}) {
      for (int32_t j = 1; j <= 3; ++j) {
        TDoubleArray a = p0, b = p0;
        const double h = 1e-6 * std::max(1.0, std::fabs(p0[size_t(j - 1)]));
        a[size_t(j - 1)] += h;
        b[size_t(j - 1)] -= h;
        const double numeric =
            (LevelPlotter::TwoLevelFunc(0, a, x) - LevelPlotter::TwoLevelFunc(0, b, x)) / (2 * h);
        EXPECT_NEAR(LevelPlotter::TwoLevelFunc(j, p0, x), numeric, 1e-6) << j << " " << x;
      }
      const double r = std::sqrt(p0[1] * p0[1] / 4 + p0[2] * p0[2] * x * x);
      EXPECT_NEAR(LevelPlotter::TwoLevelFunc(9, p0, x), p0[2] < 0 ? -r : r, 1e-12);
      EXPECT_NEAR(LevelPlotter::TwoLevelFunc(0, p0, x), p0[0] + (p0[2] < 0 ? -r : r), 1e-12);
    }
  }
}

TEST(LevelPlotterRates, LinearAndTwoLevelFits) {
  std::vector<double> f, e;
  for (int i = 0; i <= 20; ++i) {
    f.push_back(50.0 * i);
    e.push_back(3 + 2 * f.back());
  }
  LevelPlotter::TTuningRates r = LevelPlotter::TuningRates(f, e, true, TResonanceUnits::cm1, true);
  ASSERT_FALSE(r.Lines.empty());
  EXPECT_EQ(r.Lines[0].rfind("Linear: 2 cm-1/(Vm-1)", 0), 0u) << r.Lines[0];
  EXPECT_NEAR(r.C1, 2, 1e-12);
  EXPECT_NEAR(r.C0, 3, 1e-9);

  const TDoubleArray p{5, 2, 0.01};
  e.clear();
  for (const double x : f)
    e.push_back(LevelPlotter::TwoLevelFunc(0, p, x));
  r = LevelPlotter::TuningRates(f, e, true, TResonanceUnits::cm1, true);
  ASSERT_GE(r.Best, 0);
  for (size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(r.P[k], p[k], 1e-6 * std::fabs(p[k])) << k;
  bool twoLevel = false;
  for (const std::string& l : r.Lines)
    twoLevel = twoLevel || l.rfind("Two Level: ", 0) == 0;
  // Exact points fit with a deviation of 0: converged, line and all.
  EXPECT_TRUE(twoLevel);
  // The zero-field energy of the model: p0 + p1/2, wherever the reference is.
  EXPECT_NEAR(LevelPlotter::ZeroFieldEnergy(r, f[4], e[4]), 5 + 1, 1e-6);
}

// ---------------------------------------------------------------------------
// Field sweeps

// cm-1 per (debye V/m), from the 2014 CODATA h and c: 1 D = 1e-21/c C m.
const double DebyeVm = 1e-21 / 299792458.0 / 6.626070040e-34 * 1e-6 / 29979.2458;

// A permanent dipole of mu debye: a group joining the manifold with itself.
void AddDipole(TMolecule* mol, TManifold* man, const std::string& state, double mu) {
  auto* g = TMNodePair::New<TTransitionMoments>(mol, man, man);
  auto* t = TMNode::New<TSphericalTransitionMoment>(g);
  t->SetSetting(TSphericalTransitionMoment::sRank, 2);
  t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  t->SetBraKetNameE(state, state, nullptr);
  t->SetParameter(TSingleTransitionMoment::pStrength, mu);
}

struct LevelSweepTest : LevelPlotterTest {
  void Sweep(double from, double to, int samples, int32_t m2 = 0) {
    P.SetFlag("ExternalField", true);
    P.SetFlag("ESweep", true);
    P.SetParameter("MinField", from);
    P.SetParameter("MaxField", to);
    P.SetText("FieldSamples", std::to_string(samples));
    P.SetText("XMin", std::to_string(m2));
    P.SetText("XMax", std::to_string(m2));
  }
  // The curves of the plot: runs of points of one level number in order.
  std::vector<std::vector<TPlottedPoint>> Curves(size_t samples) {
    std::vector<std::vector<TPlottedPoint>> r;
    const std::vector<TPlottedPoint>& pts = Rec.g.PlottedPoints;
    for (size_t i = 0; i + samples <= pts.size(); i += samples)
      r.emplace_back(pts.begin() + std::ptrdiff_t(i), pts.begin() + std::ptrdiff_t(i + samples));
    return r;
  }
  std::vector<std::string> Lines;
  void Capture() {
    P.SummaryOut = [this](const std::string& l) { Lines.push_back(l); };
  }
};

TEST_F(LevelSweepTest, SamplesAndTheReferenceField) {
  TRotor r;
  AddDipole(r.Mol, r.Man, "X", 1);
  ASSERT_EQ(r.Fixup(), nullptr);
  Sweep(-1000, 1000, 21);
  Plot(r.Mix.get());
  auto curves = Curves(21);
  ASSERT_FALSE(curves.empty());
  ASSERT_EQ(Rec.g.PlottedPoints.size() % 21, 0u);
  for (int i = 0; i < 21; ++i)
    EXPECT_DOUBLE_EQ(curves[0][size_t(i)].X, i == 10 ? 0.01 : -1000 + 100.0 * i) << i;
  EXPECT_EQ(P.XTitle, "Electric Field / Vm-1");

  // Through zero a shift multiplier keeps each zero-field energy and
  // scales the shifts.
  P.SetParameter("ShiftMult", 10);
  Plot(r.Mix.get());
  auto scaled = Curves(21);
  ASSERT_EQ(scaled.size(), curves.size());
  for (size_t c = 0; c < curves.size(); ++c) {
    EXPECT_DOUBLE_EQ(scaled[c][10].Y, curves[c][10].Y);
    for (size_t i = 0; i < 21; ++i)
      EXPECT_NEAR(scaled[c][i].Y - scaled[c][10].Y, 10 * (curves[c][i].Y - curves[c][10].Y), 1e-12)
          << c << " " << i;
  }

  // Without zero in the range the multiplier is ignored.
  Sweep(100, 1000, 10);
  Plot(r.Mix.get());
  auto plain = Curves(10);
  P.SetParameter("ShiftMult", 1);
  Plot(r.Mix.get());
  auto one = Curves(10);
  ASSERT_EQ(plain.size(), one.size());
  for (size_t c = 0; c < one.size(); ++c)
    for (size_t i = 0; i < 10; ++i) {
      EXPECT_DOUBLE_EQ(plain[c][i].Y, one[c][i].Y);
      EXPECT_DOUBLE_EQ(one[c][i].X, 100.0 * (i + 1));
    }

  // An empty range at zero draws no field curve.
  Sweep(0, 0, 5);
  Plot(r.Mix.get());
  EXPECT_TRUE(Levels().empty());

  // A stored count beyond reason is refused before anything is made.
  for (const int n : {1, LevelPlotter::MaxFieldSamples + 1}) {
    Sweep(0, 100, n);
    try {
      Plot(r.Mix.get());
      ADD_FAILURE() << n;
    } catch (const EReportException& e) {
      EXPECT_EQ(std::string(e.what()), "Bad value for FieldSamples:" + std::to_string(n));
    }
  }
}

TEST_F(LevelSweepTest, HalfIntegralManifoldStartsAtHalf) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 0); // 2Sigma+
  x->SetParameter(TLinear::pB, 1);
  m.SetJmax(9);
  ASSERT_EQ(m.Fixup(), nullptr);
  Sweep(0, 100, 3, 0);
  P.SetText("XMax", "3");
  Plot(m.Mix.get());
  ASSERT_FALSE(P.Keys().empty());
  EXPECT_EQ(P.Keys().front().J, 1);
  for (const TLevelKey& k : P.Keys())
    EXPECT_TRUE(k.J == 1 || k.J == 3) << k.J;
}

// The second-order Stark shift of J = 0: -(mu F)^2/(6B).
TEST_F(LevelSweepTest, QuadraticStarkShiftOfTheRotor) {
  TRotor r;
  AddDipole(r.Mol, r.Man, "X", 1);
  r.Mix->SetSetting(TMixture::sPrecision, 10);
  ASSERT_EQ(r.Fixup(), nullptr);
  Sweep(0, 1e5, 11);
  Capture();
  LogCapture quiet;
  P.PlotItem(Rec.g, r.Mix.get(), true, false);
  std::vector<std::string> quadratic, summary;
  for (const std::string& l : Lines)
    if (l.rfind("Quadratic: ", 0) == 0) quadratic.push_back(l);
  Lines.clear();
  P.PlotItem(Rec.g, r.Mix.get(), false, true);
  summary = Lines;
  ASSERT_FALSE(quadratic.empty());
  // The lowest level of M = 0 is J = 0.
  const double want = -std::pow(DebyeVm, 2) / 6;
  const std::string text = quadratic[0].substr(11, quadratic[0].find(' ', 11) - 11);
  EXPECT_NEAR(std::stod(text), want, 0.01 * std::fabs(want)) << quadratic[0];
  EXPECT_NE(quadratic[0].find("cm-1/(Vm-1)^2"), std::string::npos) << quadratic[0];
  // One summary line per level, each led by the level's zero-field energy
  // J(J+1) B.
  ASSERT_EQ(summary.size(), 11u);
  for (size_t J = 0; J < summary.size(); ++J)
    EXPECT_NEAR(std::stod(summary[J].substr(0, 14)), J * (J + 1.0), 1e-9) << summary[J];
}

// The first-order Stark shift mu E K M/(J(J+1)) of J = 1, |K| = 1, M = 1.
TEST_F(LevelSweepTest, LinearStarkShiftOfTheSymmetricTop) {
  std::unique_ptr<TMixture> mix(TMNode::New<TMixture>(nullptr));
  auto* sp = TMNode::New<TSpecies>(mix.get());
  auto* mol = TMNode::New<TSymmetricMolecule>(sp);
  mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
  mol->SetFlag(TMolecule::sJAdjustSym, false);
  mol->SetSetting(TMolecule::sJmax, 6);
  auto* man = TMNode::New<TSymmetricManifold>(mol);
  man->SetName("Ground");
  auto* st = TMNode::New<TSymmetricTop>(man);
  st->SetName("X");
  st->SetParameter(TSymmetricTop::pB, 1);
  st->SetParameter(TSymmetricTop::pC, 0.5);
  AddDipole(mol, man, "X", 1);
  ASSERT_EQ(mix->FixupProperties(), nullptr);
  Capture();
  LogCapture quiet;
  // K M = +1 in the block of M = 1 and -1 in that of M = -1.
  std::vector<double> moments;
  for (const int32_t m2 : {2, -2}) {
    Sweep(0, 1e5, 11, m2);
    Lines.clear();
    P.PlotItem(Rec.g, mix.get(), true, false);
    auto curves = Curves(11);
    std::vector<std::string> linear;
    for (const std::string& l : Lines)
      if (l.rfind("Linear: ", 0) == 0) linear.push_back(l);
    ASSERT_EQ(linear.size(), curves.size());
    for (size_t c = 0; c < curves.size(); ++c) {
      const TLevelKey* k = P.Key(curves[c][0].Extra);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->J, m2);
      TEigenvalues* b = P.CachedBlock(*k);
      ASSERT_NE(b, nullptr);
      TBasisState* d = b->GetDominantBasisState(k->Level);
      if (d->J != 2 || d->Qno(TQnoType::qtA) != 2) continue;
      // The moment column: after the unit, before " Debye".
      const std::string& l = linear[c];
      const size_t end = l.find(" Debye");
      ASSERT_NE(end, std::string::npos) << l;
      const size_t start = l.find("(Vm-1)") + 6;
      moments.push_back(std::stod(l.substr(start, end - start)));
    }
  }
  ASSERT_EQ(moments.size(), 2u);
  for (const double m : moments)
    EXPECT_NEAR(std::fabs(m), 0.5, 1e-3);
  EXPECT_LT(moments[0] * moments[1], 0);
}

} // namespace
