// Fits of an asymmetric top's constants to synthetic noisy lines: the exact
// derivatives against central differences of the model, cycles that reach
// the least-squares minimum (checked by a Gauss-Newton step the test takes
// itself, solved by QR in long double), and an origin that only
// differences observe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/Constrain.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/TestShell.h"
#include "tests/orvante/TopLadder.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"

namespace {

using T = TAsymmetricTop;

constexpr int32_t kJmax = 30;
constexpr double Sigma = 1e-4; // cm-1

struct TTopConstant {
  int32_t Index;
  double Value;
};
// An A-reduced top to octic order: 19 constants, of sizes a real near-prolate
// top has, each determined by the lines below.
const std::vector<TTopConstant> Constants = {
    {T::pA, 3.1},      {T::pB, 1.4},       {T::pC, 0.9},       {T::pDJ, 1e-6},
    {T::pDJK, -2e-6},  {T::pDK, 4e-6},     {T::pdeltaJ, 3e-7}, {T::pdeltaK, 5e-7},
    {T::pHJ, 1e-11},   {T::pHJK, 2e-11},   {T::pHKJ, -3e-11},  {T::pHK, 4e-11},
    {T::pphiJ, 5e-12}, {T::pphiJK, 6e-12}, {T::pphiK, 7e-12},  {T::pLJ, -1e-16},
    {T::pLJJK, 2e-16}, {T::pLJK, -3e-16},  {T::pLK, 4e-16}};

// Deterministic deviates of mean 0 and variance 1 (Box-Muller on a fixed
// linear congruential sequence), the same on every platform.
struct TDeviates {
  uint64_t State = 88172645463325252ull;
  double Uniform() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return (double(State >> 11) + 0.5) / 9007199254740992.0;
  }
  double Next() {
    const double u = Uniform(), v = Uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
  }
};

struct TTopModel {
  TTopModel() {
    Startup::InitOrvante();
    auto* mix = TMNode::New<TMixture>(nullptr);
    auto* sp = TMNode::New<TSpecies>(mix);
    sp->SetName("Sp");
    Mol = TMNode::New<TAsymmetricMolecule>(sp);
    Mol->SetName("Top");
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("Ground");
    State = TMNode::New<TAsymmetricTop>(Man);
    State->SetName("X");
    Mol->SetSetting(TMolecule::sJmax, 2 * (kJmax + 1));
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C2v);
    for (const TTopConstant& c : Constants)
      State->SetParameter(c.Index, c.Value);
    Mix = mix;
    Doc.SetMixture(std::unique_ptr<TMixture>(mix));
    EXPECT_EQ(Mix->FixupProperties(), nullptr);
  }

  // The ladder of lines through every level, with noise of Sigma.
  TObservationArray Lines() {
    TDeviates noise;
    return TopLadderLines(Man, kJmax, Sigma, "<test>", [&] { return Sigma * noise.Next(); });
  }

  // The model value of every observation at the model's current constants.
  std::vector<double> Calculated(const TObservationArray& obs) const {
    std::vector<double> v;
    for (TObservation o : *obs) {
      double x = 0;
      std::string label;
      EXPECT_TRUE(Fitter::DoCalculateObs(o, x, label, false, o.ObsType, false));
      v.push_back(x);
    }
    return v;
  }
  double Chi2(const TObservationArray& obs) const {
    const std::vector<double> c = Calculated(obs);
    double s = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      const double r = ((*obs)[i].Value - c[i]) / (*obs)[i].Weight;
      s += r * r;
    }
    return s;
  }
  void Set(int32_t index, double value) {
    State->SetParameter(index, value);
    Mix->CheckProperties();
  }
  // d(calc)/d(constant) by central differences with a step that moves the
  // levels by about 1e-4 cm-1: the rounding then costs ~1e-8 of the largest
  // derivative, the third-order term less.
  std::vector<double> CentralColumn(const TObservationArray& obs, int32_t index) {
    const double v = State->GetParameter(index);
    auto column = [&](double h) {
      Set(index, v + h);
      const std::vector<double> up = Calculated(obs);
      Set(index, v - h);
      const std::vector<double> down = Calculated(obs);
      Set(index, v);
      std::vector<double> d(up.size());
      for (size_t i = 0; i < d.size(); ++i)
        d[i] = (up[i] - down[i]) / (2 * h);
      return d;
    };
    const std::vector<double> rough = column(1e-6 * std::fabs(v));
    double largest = 0;
    for (double x : rough)
      largest = std::max(largest, std::fabs(x));
    return column(1e-4 / largest);
  }
  void Float(bool on, int32_t index) { State->SetFloating(index, on); }
  TParameters FloatConstants() {
    for (const TTopConstant& c : Constants)
      Float(true, c.Index);
    Mix->FillParameters();
    return Mix->Parameters;
  }

  TTestShell Shell;
  TMainDocument Doc;
  TMixture* Mix = nullptr;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
};

// Minimises |W (r - J d)| by Householder QR in long double, on columns
// scaled to unit length: the normal equations' solution without squaring
// their condition.
std::vector<double> LeastSquaresStep(std::vector<std::vector<long double>> J,
                                     std::vector<long double> r) {
  const size_t n = r.size(), m = J.size();
  std::vector<long double> scale(m);
  for (size_t k = 0; k < m; ++k) {
    long double s = 0;
    for (long double x : J[k])
      s += x * x;
    scale[k] = std::sqrt(s);
    for (long double& x : J[k])
      x /= scale[k];
  }
  for (size_t k = 0; k < m; ++k) {
    long double s = 0;
    for (size_t i = k; i < n; ++i)
      s += J[k][i] * J[k][i];
    const long double alpha = J[k][k] > 0 ? -std::sqrt(s) : std::sqrt(s);
    std::vector<long double> v(n, 0);
    for (size_t i = k; i < n; ++i)
      v[i] = J[k][i];
    v[k] -= alpha;
    long double vv = 0;
    for (size_t i = k; i < n; ++i)
      vv += v[i] * v[i];
    auto reflect = [&](std::vector<long double>& x) {
      long double d = 0;
      for (size_t i = k; i < n; ++i)
        d += v[i] * x[i];
      for (size_t i = k; i < n; ++i)
        x[i] -= 2 * d / vv * v[i];
    };
    for (size_t l = k; l < m; ++l)
      reflect(J[l]);
    reflect(r);
  }
  std::vector<long double> d(m);
  for (size_t k = m; k-- > 0;) {
    long double s = r[k];
    for (size_t l = k + 1; l < m; ++l)
      s -= J[l][k] * d[l];
    d[k] = s / J[k][k];
  }
  std::vector<double> out(m);
  for (size_t k = 0; k < m; ++k)
    out[k] = double(d[k] / scale[k]);
  return out;
}

struct AsymTopFit : ::testing::Test {
  // The fit cycle reads the program's observation list: it gets the
  // test's lines and back its own.
  void SetUp() override { Saved = Obs::Observations; }
  void TearDown() override {
    Obs::Observations = Saved;
    Global::EndCalculation();
  }
  TObservationArray Saved;
};

} // namespace

TEST_F(AsymTopFit, ExactDerivativesEqualCentralDifferences) {
  TTopModel m;
  TObservationArray obs = m.Lines();
  ASSERT_GT(obs->size(), 1500u);
  TParameters p = m.FloatConstants();
  ASSERT_EQ(p.size(), Constants.size());
  auto derivatives = [&](bool exact) {
    TLineFitter f(p, obs, m.Mix, 0);
    f.UseExactDerivatives = exact;
    f.Weighted = f.PrepareCalculated();
    f.CalculateDerivatives(p);
    TMatrix d(f.Derivatives);
    // Both determine every constant: the rounding bound of a forward
    // difference must not pass a small constant's column off as noise.
    TextChannel sink;
    f.PrepareResiduals(sink, false, false, 0);
    f.DoLeastSq(p, 6, false, true);
    EXPECT_TRUE(f.Undetermined.empty()) << exact << " " << f.Undetermined.size();
    return d;
  };
  const TMatrix exact = derivatives(true), forward = derivatives(false);
  double worstForward = 0;
  for (size_t j = 0; j < Constants.size(); ++j) {
    SCOPED_TRACE(p[j].Name);
    const std::vector<double> c = m.CentralColumn(obs, p[j].Index);
    double largest = 0;
    for (double x : c)
      largest = std::max(largest, std::fabs(x));
    double worst = 0, worstF = 0;
    for (size_t i = 0; i < c.size(); ++i) {
      // The fitter holds minus the derivative.
      worst = std::max(worst, std::fabs(-exact.GetValue(int32_t(i) + 1, int32_t(j) + 1) - c[i]));
      worstF =
          std::max(worstF, std::fabs(-forward.GetValue(int32_t(i) + 1, int32_t(j) + 1) - c[i]));
    }
    EXPECT_LE(worst, 1e-7 * largest);
    worstForward = std::max(worstForward, worstF / largest);
  }
  // What the forward differences were off by, which kept fits from settling.
  EXPECT_GT(worstForward, 1e-5);
}

TEST_F(AsymTopFit, CyclesReachTheLeastSquaresMinimum) {
  TTopModel m;
  TObservationArray obs = m.Lines();
  // Every constant moved by about 30 of its errors in this line set.
  for (size_t k = 0; k < Constants.size(); ++k)
    m.Set(Constants[k].Index, Constants[k].Value * (1 + (k < 3 ? 1e-6 : 1e-2) * (k % 2 ? 1 : -1)));
  m.FloatConstants();
  m.Mix->SetSetting(TMixture::sFitCycles, 3);
  Obs::Observations = obs;
  LogCapture log;
  FitCycle::DoLineFit([](const std::string&, TObsType, TTakeWeight, bool) {}, "lines",
                      TObsType::obLine, false, TTakeWeight::tkObs, 0, -1);
  const std::string& text = log.Text();
  EXPECT_TRUE(text.find("Fit converged in 2 cycles") != std::string::npos ||
              text.find("Fit converged in 3 cycles") != std::string::npos)
      << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  const size_t undetermined = text.find("not determined");
  EXPECT_EQ(undetermined, std::string::npos)
      << text.substr(undetermined > 200 ? undetermined - 200 : 0, 400);

  // The test's own Gauss-Newton step from the fit's constants: at the
  // minimum it gains nothing.
  const double chi2 = m.Chi2(obs);
  const std::vector<double> calc = m.Calculated(obs);
  std::vector<long double> r;
  for (size_t i = 0; i < calc.size(); ++i)
    r.push_back(((*obs)[i].Value - calc[i]) / Sigma);
  std::vector<std::vector<long double>> J;
  for (const TTopConstant& c : Constants) {
    const std::vector<double> d = m.CentralColumn(obs, c.Index);
    J.emplace_back();
    for (double x : d)
      J.back().push_back(x / Sigma);
  }
  const std::vector<double> step = LeastSquaresStep(J, r);
  for (size_t k = 0; k < Constants.size(); ++k)
    m.Set(Constants[k].Index, m.State->GetParameter(Constants[k].Index) + step[k]);
  const double atMinimum = m.Chi2(obs);
  EXPECT_NEAR(chi2 / atMinimum, 1, 1e-9) << chi2 << " " << atMinimum;
  // Noise of unit variance: chi2 is about N - P.
  const double dof = double(obs->size() - Constants.size());
  EXPECT_NEAR(atMinimum / dof, 1, 0.1);
}

TEST_F(AsymTopFit, AnOriginSeenOnlyInDifferencesIsNamedAndKept) {
  TTopModel m;
  TObservationArray obs = m.Lines();
  m.Set(T::pOrigin, 12.5);
  m.Set(T::pA, 3.1 * (1 + 1e-5));
  for (int32_t index : {int32_t(T::pOrigin), int32_t(T::pA), int32_t(T::pB), int32_t(T::pC)})
    m.Float(true, index);
  m.Mix->FillParameters();
  TParameters p = m.Mix->Parameters;
  ASSERT_EQ(p.size(), 4u);
  ASSERT_NE(p[0].Name.find("Origin"), std::string::npos) << p[0].Name;
  double before = 0, after = 0;
  LogCapture log;
  const std::string summary = Fitter::FitLines(p, obs, 6, m.Mix, 0, before, after, false);
  EXPECT_EQ(summary.rfind("**** " + p[0].Name + " is not determined by the observations - ", 0), 0u)
      << summary;
  EXPECT_EQ(m.State->GetParameter(T::pOrigin), 12.5);
  EXPECT_NEAR(m.State->GetParameter(T::pA) / 3.1, 1, 1e-7);
}

TEST_F(AsymTopFit, AConstantTiedToTheFittedOneMovesWithItInTheDerivative) {
  TTopModel m;
  TObservationArray obs = m.Lines();
  Constrain::AddConstraint("Sp.Top.Ground.X.C := 0.6*Sp.Top.Ground.X.B", nullptr, m.Mix, nullptr);
  struct TClear {
    ~TClear() { Constrain::ClearConstraintsAndExpressions(); }
  } clear;
  ASSERT_EQ(m.State->GetParameter(T::pC), 0.6 * 1.4);
  m.Float(true, T::pB);
  m.Mix->FillParameters();
  TParameters p = m.Mix->Parameters;
  ASSERT_EQ(p.size(), 1u);
  TLineFitter f(p, obs, m.Mix, 0);
  f.Weighted = f.PrepareCalculated();
  f.CalculateDerivatives(p);
  // dE/dB + 0.6 dE/dC, by central differences that follow the constraint.
  auto set = [&](double b) {
    m.State->SetParameter(T::pB, b);
    Constrain::ApplyConstraints();
    m.Mix->CheckProperties();
  };
  const double h = 1e-6;
  set(1.4 + h);
  const std::vector<double> up = m.Calculated(obs);
  set(1.4 - h);
  const std::vector<double> down = m.Calculated(obs);
  set(1.4);
  double worst = 0, largest = 0;
  for (size_t i = 0; i < up.size(); ++i) {
    const double d = (up[i] - down[i]) / (2 * h);
    largest = std::max(largest, std::fabs(d));
    worst = std::max(worst, std::fabs(-f.Derivatives.GetValue(int32_t(i) + 1, 1) - d));
  }
  EXPECT_LE(worst, 1e-7 * largest);
}
