// Calculated spectra of a real molecule: level line shapes from the states'
// own line-shape functions, and intensities in normalised units, against
// closed forms of a linear rigid rotor with one dipole moment of strength mu.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "orvante/engine/OVWork.h"
#include "orvante/engine/PopFunc.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"

namespace {

using TR = TResonanceUnits;
using S = TSimulation;
constexpr double Mu = 1.3;

struct TRotorSpectrum : TRotorModel {
  TRotorSpectrum() {
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, 1.0);
    Sim()->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::Arbitrary);
    Sim()->SetFlag(S::sPreserveArea, true);
    Sim()->SetParameter(S::pSMargin, 0);
    Sim()->SetParameter(S::pGaussian, 0);
    Sim()->SetParameter(S::pLorentzian, 0);
    Sim()->SetLifeModel(TLifeModel::lmWidth);
  }
  void Moment(TManifold* other, const std::string& state) {
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, other);
    auto* m = TMNode::New<TRotorDipoleMoment>(g);
    m->SetBraKetName("X", state);
    m->SetParameter(TSingleTransitionMoment::pStrength, Mu);
  }
  // Upper manifold "Upper" with state A (origin 1000, B 0.9) and the band.
  TRotorState* Band() {
    TManifold* upper = AddManifold("Upper");
    TRotorState* a = AddState(upper, "A");
    a->SetParameter(TState::pOrigin, 1000);
    a->SetParameter(TRotorState::pB, 0.9);
    Moment(upper, "A");
    return a;
  }
  void Grid(double fmin, double fmax, int32_t n) {
    Sim()->SetParameter(S::pFmin, fmin);
    Sim()->SetParameter(S::pFmax, fmax);
    Sim()->SetSetting(S::snDF, n);
  }
  std::unique_ptr<TLineList> Lines() {
    Mix->ClearCache(true);
    EXPECT_EQ(Fixup(), nullptr);
    auto list = std::make_unique<TLineList>(TR::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(Mol->AddToSpectrum(list.get(), TPrintLevel::plNone, DRintensity::RandomExcitation,
                                   e, Sim(), INT_MIN, -1, INT_MIN, -1, nullptr, nullptr, -10000,
                                   nullptr, nullptr, nullptr, nullptr, true, false, 0, nullptr));
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    return list;
  }
  std::unique_ptr<TSpectrumPlot> Plot(TLineList& list, std::unique_ptr<Exception>& e) {
    auto p = std::make_unique<TSpectrumPlot>(TR::cm1, false);
    p->InitializeFromSimulation(Sim(), false, true);
    p->AddIn(&list, Sim(), e, 0, 1);
    p->Convolute();
    return p;
  }
};

TCustomLineshapeFunction* AddShape(TState* s, const std::string& text) {
  auto* f = TMNode::New<TCustomLineshapeFunction>(s);
  f->SetText(text);
  return f;
}

} // namespace

TEST(LevelLineshapeTest, EachLineTakesItsLevelsShapeAtEverySample) {
  TRotorSpectrum m;
  TRotorState* a = m.Band();
  // Asymmetric, scaled by the line's own intensity and position and by the
  // J of the level that carries it.
  AddShape(a, "Strength*J*exp(-x*x)*(1+x)*Frequency/1000");
  const double step = 0.01;
  m.Grid(970, 1030, 6001);
  auto list = m.Lines();
  ASSERT_GT(list->NLines, 10);
  EXPECT_TRUE(list->HasLineshapeFunctions);
  std::unique_ptr<Exception> e;
  auto p = m.Plot(*list, e);
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  EXPECT_EQ(p->NLines, list->NLines);
  double worst = 0, peak = 0;
  for (int32_t j = 0; j < p->nDF; ++j) {
    const double x = 970 + j * step;
    double want = 0;
    for (int32_t k = 0; k < list->NLines; ++k) {
      const TLine& l = *list->GetPLine(k);
      std::unique_ptr<Exception> le;
      const double I = m.Sim()->LineIntensity(l, TR::cm1, le, 0);
      const double d = x - l.Position;
      want += I * (l.Upper->J / 2.0) * std::exp(-d * d) * (1 + d) * l.Position / 1000;
    }
    peak = std::max(peak, std::fabs(want));
    if (!(std::fabs(p->Plot(j) - want) < 1e300) && worst < 1e300)
      ADD_FAILURE() << j << " " << p->Plot(j) << " " << want;
    worst = std::max(worst, std::fabs(p->Plot(j) - want));
  }
  ASSERT_GT(peak, 0);
  EXPECT_LT(worst, 1e-9 * peak);
  // With workers started the same spectrum comes out.
  struct TPool {
    TPool() { OVWork::StartWorkers(4); }
    ~TPool() { OVWork::StartWorkers(0); }
  } pool;
  auto q = m.Plot(*list, e);
  EXPECT_EQ(e, nullptr);
  for (int32_t j = 0; j < p->nDF; ++j)
    ASSERT_EQ(q->Plot(j), p->Plot(j)) << j;
  // Straight from the molecule, without a line list, on the workers.
  ASSERT_EQ(m.Mix->LineList(), nullptr);
  TSpectrumPlot r(TR::cm1, false);
  r.MakeFromSimulation(m.Sim(), false, e);
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  r.Convolute();
  EXPECT_EQ(r.NLines, list->NLines);
  for (int32_t j = 0; j < p->nDF; ++j)
    ASSERT_NEAR(r.Plot(j), p->Plot(j), 1e-12 * peak) << j;
}

TEST(LevelLineshapeTest, ShapesOnBothLevelsDropTheLine) {
  TRotorSpectrum m;
  TRotorState* a = m.Band();
  AddShape(a, "exp(-x*x)");
  AddShape(m.State, "exp(-x*x)");
  m.Grid(970, 1030, 601);
  auto list = m.Lines();
  ASSERT_GT(list->NLines, 0);
  std::unique_ptr<Exception> e;
  auto p = m.Plot(*list, e);
  ASSERT_TRUE(e);
  EXPECT_STREQ(e->ClassName(), "EWarningException");
  EXPECT_EQ(e->Message, "Custom lineshapes for both upper and lower states");
  EXPECT_EQ(p->NLines, 0);
}

TEST(LevelLineshapeTest, AFitPlotRefusesLevelShapes) {
  TRotorSpectrum m;
  AddShape(m.Band(), "exp(-x*x)");
  m.Sim()->SetParameter(S::pLorentzian, 0.1);
  auto list = m.Lines();
  TFitPlot f(TR::cm1, false);
  f.InitializeFromSimulation(m.Sim(), false, true);
  f.SetNDF(3);
  for (int i = 0; i < 3; ++i)
    f.Positions[size_t(i)] = 1000 + i;
  std::unique_ptr<Exception> e;
  try {
    f.AddIn(list.get(), m.Sim(), e, 0, 1);
    FAIL() << "no exception";
  } catch (const Exception& x) {
    EXPECT_EQ(x.Message, "Not Yet Implemented");
  }
}

TEST(LevelLineshapeTest, NormalisedIntensitiesAreDividedByThePartitionFunction) {
  TRotorSpectrum m;
  const double B = 1.0, T = 10;
  m.Moment(m.Man, "X");
  m.Sim()->SetParameter(S::pTemperature, T);
  m.Sim()->SetIntensityUnits(S::sIntensityUnits, TIntensityUnits::Normalized);
  // Jmax 10 (doubled 20): R(0)..R(9) at 2B(J+1) fall on the samples of a 0.5 grid from 0.
  m.Grid(0, 50, 101);
  auto list = m.Lines();
  ASSERT_EQ(list->NLines, 10);
  std::unique_ptr<Exception> e;
  auto p = m.Plot(*list, e);
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  // k/(hc) in cm-1/K from the exact SI values of k, h and c.
  const double kT = 1.380649e-23 / (6.62607015e-34 * 2.99792458e10) * T;
  auto pop = [&](int J) { return std::exp(-B * J * (J + 1) / kT); };
  double Q = 0;
  for (int J = 0; J <= 200; ++J)
    Q += (2 * J + 1) * pop(J);
  for (int J = 0; J < 10; ++J) {
    const int32_t i = int32_t(std::lround(2 * B * (J + 1) / 0.5));
    // Hoenl-London factor mu^2 (J+1)/3 of R(J), less stimulated emission.
    const double want = Mu * Mu * (J + 1) / 3 * (pop(J) - pop(J + 1)) / Q;
    EXPECT_NEAR(p->Plot(i), want, 1e-4 * want + 1e-300) << "R(" << J << ")";
  }
}

TEST(LevelLineshapeTest, ALevelShapeIsConvolvedWithTheSimulationsProfile) {
  TRotorSpectrum m;
  AddShape(m.Band(), "Strength*exp(-x*x)");
  // A Gaussian of FWHM g (standard deviation s): exp(-x^2) convolved with
  // it is exp(-x^2/(1+2s^2))/sqrt(1+2s^2).
  const double g = 0.1, s = g / (2 * std::sqrt(2 * std::log(2.0))), w = 1 + 2 * s * s;
  m.Sim()->SetParameter(S::pGaussian, g);
  m.Grid(970, 1030, 6001);
  auto list = m.Lines();
  std::unique_ptr<Exception> e;
  auto p = m.Plot(*list, e);
  EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
  // The profile's window, well inside 1 cm-1, loses what lies past the ends
  // of the array: compared inside them.
  double worst = 0, peak = 0;
  for (int32_t j = 100; j < p->nDF - 100; ++j) {
    const double x = 970 + j * 0.01;
    double want = 0;
    for (int32_t k = 0; k < list->NLines; ++k) {
      const TLine& l = *list->GetPLine(k);
      std::unique_ptr<Exception> le;
      const double d = x - l.Position;
      want += m.Sim()->LineIntensity(l, TR::cm1, le, 0) * std::exp(-d * d / w) / std::sqrt(w);
    }
    peak = std::max(peak, want);
    worst = std::max(worst, std::fabs(p->Plot(j) - want));
  }
  ASSERT_GT(peak, 0);
  EXPECT_LT(worst, 1e-6 * peak);
}
