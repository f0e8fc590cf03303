// Line intensities for a run of lines with levels: the remembered
// populations give the simulation's own value for every line, in every
// kind of intensity unit, with the upper manifold populated too and lines
// met out of block order; and the populations are the Boltzmann factors of
// the lower levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"

namespace {

// X (B = 1) and A (T0 = 1000, B = 0.9), J <= 20, one dipole moment.
struct TBand : TRotorModel {
  TBand() {
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, 1.0);
    Upper = AddManifold("Upper");
    auto* a = AddState(Upper, "A");
    a->SetParameter(TState::pOrigin, 1000);
    a->SetParameter(TRotorState::pB, 0.9);
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, Upper);
    auto* m = TMNode::New<TRotorDipoleMoment>(g);
    m->SetBraKetName("X", "A");
    m->SetParameter(TSingleTransitionMoment::pStrength, 1.3);
  }
  std::unique_ptr<TLineList> Simulate() {
    Mix->ClearCache(true);
    EXPECT_EQ(Fixup(), nullptr);
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(Mol->AddToSpectrum(list.get(), TPrintLevel::plNone, DRintensity::RandomExcitation,
                                   e, Sim(), INT_MIN, -1, INT_MIN, -1, nullptr, nullptr, -10000,
                                   nullptr, nullptr, nullptr, nullptr, true, false, 0, nullptr));
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    return list;
  }
  TManifold* Upper;
};

// Every line, then every line again from the end, then every other one:
// blocks are met again after others, and levels shared by several lines.
std::vector<const TLine*> Order(TLineList& list) {
  std::vector<const TLine*> order;
  for (int32_t i = 0; i < list.NLines; ++i)
    order.push_back(list.GetPLine(i));
  for (int32_t i = list.NLines - 1; i >= 0; --i)
    order.push_back(list.GetPLine(i));
  for (int32_t i = 0; i < list.NLines; i += 2)
    order.push_back(list.GetPLine(i));
  return order;
}

} // namespace

TEST(LineIntensities, RememberedPopulationsGiveTheSimulationsValues) {
  TBand m;
  TSimulation* sim = m.Sim();
  sim->SetParameter(TSimulation::pTemperature, 300);
  struct TCase {
    TIntensityUnits units;
    bool upperInitial, fluorescence;
    double saturation;
  };
  using IU = TIntensityUnits;
  const TCase cases[] = {
      {IU::Arbitrary, false, false, 0},
      {IU::Arbitrary, true, false, 0}, // both populations: their difference
      {IU::Normalized, true, false, 0},
      {IU::Squared, false, false, 0},
      {IU::HonlLondon, false, false, 0},
      {IU::EinsteinA, false, false, 0},
      {IU::cm2WavenumberperMolecule, false, false, 0},
      {IU::Arbitrary, true, true, 0},
      {IU::Arbitrary, false, false, 0.3},
      {IU::PopDist, true, false, 0},
      {IU::NormPopDist, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.units) << " upper " << c.upperInitial << " fl "
                                    << c.fluorescence << " sat " << c.saturation);
    sim->SetIntensityUnits(TSimulation::sIntensityUnits, c.units);
    sim->SetFlag(TSimulation::sFluorescence, c.fluorescence);
    sim->SetParameter(TSimulation::pSaturation, c.saturation);
    m.Upper->SetFlag(TManifold::sInitial, c.upperInitial);
    // The model changed: its blocks, and the lines' levels, are made again.
    auto list = m.Simulate();
    ASSERT_GT(list->NLines, 10);
    const std::vector<const TLine*> order = Order(*list);
    TLineIntensities intensity(sim, TResonanceUnits::cm1);
    std::unique_ptr<Exception> e, want;
    for (const TLine* l : order) {
      const double direct = sim->LineIntensity(*l, TResonanceUnits::cm1, want, 0);
      ASSERT_EQ(intensity(*l, e), direct) << l->Position;
    }
    EXPECT_EQ(e == nullptr, want == nullptr);
  }

  // Arbitrary units, the lower manifold populated: a line's intensity over
  // its strength is the Boltzmann factor of its lower level, whose ratios
  // between lines are exp(-dE / kT).
  sim->SetIntensityUnits(TSimulation::sIntensityUnits, IU::Arbitrary);
  sim->SetFlag(TSimulation::sFluorescence, false);
  sim->SetParameter(TSimulation::pSaturation, 0);
  m.Upper->SetFlag(TManifold::sInitial, false);
  auto list = m.Simulate();
  const std::vector<const TLine*> order = Order(*list);
  TLineIntensities intensity(sim, TResonanceUnits::cm1);
  std::unique_ptr<Exception> e;
  constexpr double K = 0.69503457; // cm-1 / K, CODATA 2014 (the default set)
  const TLine& first = *list->GetPLine(0);
  const double e1 = first.Lower->GetEnergy(first.LowerIndex);
  const double r1 = intensity(first, e) / first.Strength;
  for (const TLine* l : order) {
    const double ratio = intensity(*l, e) / l->Strength / r1;
    const double de = l->Lower->GetEnergy(l->LowerIndex) - e1;
    ASSERT_NEAR(ratio, std::exp(-de / (K * 300)), 1e-9 * ratio) << l->Position;
  }
  EXPECT_EQ(e, nullptr);
}
