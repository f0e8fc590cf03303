// Rigid-rotor spectra from end to end: the molecule's walk, the groups'
// transition matrices and lines, serial and on workers, against the closed
// forms of a linear rotor with one rank-1 moment of strength mu.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "orvante/node/Global.h"
#include "tests/LogCapture.h"
#include "tests/orvante/LineKeys.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/Worker.h"

namespace {

constexpr double Mu = 1.3;

struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};

// Ground (X: B'' = 1.0, D = 0) and, on request, Upper (A: T0 = 1000,
// B' = 0.9); J <= 10; one dipole moment of strength Mu.
struct TRotorBand : TRotorModel {
  TRotorBand() {
    Mol->SetSetting(TMolecule::sJmax, 20);
    Man->SetFlag(TManifold::sInitial, true);
    State->SetParameter(TRotorState::pB, 1.0);
  }
  TTransitionMoment* Band() {
    Upper = AddManifold("Upper");
    A = AddState(Upper, "A");
    A->SetParameter(TState::pOrigin, T0);
    A->SetParameter(TRotorState::pB, Bu);
    return Moment(Upper, "A");
  }
  TTransitionMoment* Moment(TManifold* other, const std::string& state) {
    auto* g = TMNodePair::New<TTransitionMoments>(Mol, Man, other);
    auto* m = TMNode::New<TRotorDipoleMoment>(g);
    m->SetBraKetName("X", state);
    m->SetParameter(TSingleTransitionMoment::pStrength, Mu);
    return m;
  }
  std::unique_ptr<TLineList> Simulate(TTransitionMoment* only = nullptr,
                                      TPrintLevel level = TPrintLevel::plNone) {
    Mix->ClearCache(true);
    EXPECT_EQ(Fixup(), nullptr);
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(Mol->AddToSpectrum(list.get(), level, DRintensity::RandomExcitation, e, Sim(),
                                   INT_MIN, -1, INT_MIN, -1, nullptr, nullptr, -10000, nullptr,
                                   only, nullptr, nullptr, true, false, 0, nullptr));
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    return list;
  }
  TManifold* Upper = nullptr;
  TRotorState* A = nullptr;
  const double T0 = 1000, Bu = 0.9, Bl = 1.0;
};

} // namespace

TEST(RotorSpectrumTest, OneManifoldGivesRLinesOnly) {
  TRotorBand m;
  const double B = 1.9, D = 1e-4;
  m.State->SetParameter(TRotorState::pB, B);
  m.State->SetParameter(TRotorState::pD, D);
  m.Moment(m.Man, "X");
  auto list = m.Simulate();
  // J'' = 0..9 to J' = J'' + 1 <= 10; P lines would lie at negative positions.
  ASSERT_EQ(list->NLines, 10);
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    const int32_t J = l.Lower->J / 2;
    ASSERT_EQ(l.Upper->J, l.Lower->J + 2);
    const double x = J + 1.0;
    EXPECT_NEAR(l.Position, 2 * B * x - 4 * D * x * x * x, 1e-9) << J;
    EXPECT_GT(l.Position, 0);
    EXPECT_NEAR(l.Strength, Mu * Mu * x / 3, 1e-12) << J;
  }
}

TEST(RotorSpectrumTest, BandBetweenTwoManifolds) {
  TRotorBand m;
  m.Band();
  m.Mol->SetParameter(TMolecule::pAbundance, 0.5);
  m.Species->SetParameter(TSpecies::pConcentration, 0.8);
  const double f = 0.5 * 0.8;
  auto list = m.Simulate();
  std::map<int32_t, double> R, P;
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    ASSERT_EQ(l.Upper->Manifold, m.Upper);
    ASSERT_EQ(l.Lower->Manifold, m.Man);
    const int32_t J = l.Lower->J / 2, dJ = (l.Upper->J - l.Lower->J) / 2;
    const std::string label = Mixture::MakeTxName(l);
    if (dJ == 1) {
      EXPECT_NEAR(l.Position, m.T0 + m.Bu * (J + 1) * (J + 2) - m.Bl * J * (J + 1), 1e-9);
      EXPECT_NEAR(l.Strength, f * Mu * Mu * (J + 1) / 3, 1e-12);
      EXPECT_EQ(label.rfind("R(" + IntToStr(J) + ") : ", 0), 0u) << label;
      R[J] = l.Strength;
    } else {
      ASSERT_EQ(dJ, -1) << "no Q branch";
      EXPECT_NEAR(l.Position, m.T0 + m.Bu * (J - 1) * J - m.Bl * J * (J + 1), 1e-9);
      EXPECT_NEAR(l.Strength, f * Mu * Mu * J / 3, 1e-12);
      EXPECT_EQ(label.rfind("P(" + IntToStr(J) + ") : ", 0), 0u) << label;
      P[J] = l.Strength;
    }
    EXPECT_NE(label.find(" - "), std::string::npos) << label;
  }
  EXPECT_EQ(R.size(), 10u); // J'' = 0..9
  EXPECT_EQ(P.size(), 10u); // J'' = 1..10
  for (int32_t J = 1; J <= 9; ++J) {
    EXPECT_NEAR(R[J] / P[J], (J + 1.0) / J, 1e-12);
    EXPECT_NEAR(R[J] + P[J], f * (2 * J + 1) * Mu * Mu / 3, 1e-12);
  }
  EXPECT_NEAR(R[0], f * Mu * Mu / 3, 1e-12);

  // The strength of a line made again from its blocks.
  TLine copy = *list->GetPLine(3);
  const double strength = copy.Strength;
  EXPECT_EQ(m.Mol->MakeLineStrength(copy, m.Sim()), 1);
  EXPECT_NEAR(copy.Strength, strength, 1e-12);
  m.Mol->SetParameter(TMolecule::pAbundance, 0);
  EXPECT_EQ(m.Mol->MakeLineStrength(copy, m.Sim()), 0);
  EXPECT_EQ(copy.Strength, 0);
}

TEST(RotorSpectrumTest, EinsteinAOfEngineLines) {
  // A = 64 pi^4 nu^3 S / (3 h (2J'+1)), S = mu^2 (J+1) for R(J), in CGS:
  // S in 1e-36 (esu cm)^2 per D^2, h in 1e7 erg s per J s (CODATA 2014).
  const double h = 6.626070040e-34;
  const double c = 64 * std::pow(std::numbers::pi, 4) * 1e-36 / (3 * h * 1e7);
  TRotorBand m;
  m.Band();
  auto list = m.Simulate();
  int32_t checked = 0;
  for (int32_t i = 0; i < list->NLines; ++i) {
    const TLine& l = *list->GetPLine(i);
    if (l.Upper->J != l.Lower->J + 2) continue;
    const int32_t J = l.Lower->J / 2;
    const double nu = l.Position;
    const double physical = c * nu * nu * nu * Mu * Mu * (J + 1) / (2 * J + 3);
    EXPECT_NEAR(m.Mol->EinsteinA(l, TResonanceUnits::cm1), physical, 1e-9 * physical) << J;
    ++checked;
  }
  EXPECT_EQ(checked, 10);
}

TEST(RotorSpectrumTest, WorkersGiveTheSerialLines) {
  TRotorBand m;
  TTransitionMoment* moment = m.Band();
  m.Moment(m.Man, "X"); // a pure rotational band beside it
  const auto serial = LineKeys(*m.Simulate());
  const auto serialOne = LineKeys(*m.Simulate(moment));
  ASSERT_EQ(serial.size(), 30u);
  ASSERT_EQ(serialOne.size(), 20u);
  TPool pool(4);
  EXPECT_EQ(LineKeys(*m.Simulate()), serial);
  EXPECT_EQ(LineKeys(*m.Simulate(moment)), serialOne);
  // Printing eigenvectors walks in one pass, with the same lines.
  m.Mol->SetSetting(TMolecule::sJmax, 4);
  const auto small = LineKeys(*m.Simulate());
  EXPECT_EQ(LineKeys(*m.Simulate(nullptr, TPrintLevel::plEigenVectors)), small);
}

TEST(RotorSpectrumTest, WorkersGiveTheSerialLinesWithHyperfineStructure) {
  // Blocks of up to 16 functions: the workers multiply transition matrices
  // at the same time, which the linear-algebra library must allow.
  TRotorBand m;
  m.Band();
  m.Mol->SetSetting(TMolecule::sJmax, 60);
  m.SetNuclei({3, 3});
  for (TRotorState* s : {m.State, m.A})
    for (int32_t k = 0; k < 2; ++k) {
      s->NucleusWithSpin(k)->SetParameter(TRotorNucleus::pa, 0.01 * (k + 1));
      s->NucleusWithSpin(k)->SetParameter(TRotorNucleus::peQq, 0.05 * (k + 1));
    }
  const auto serial = LineKeys(*m.Simulate());
  ASSERT_GT(serial.size(), 1000u);
  TPool pool(4);
  for (int run = 0; run < 6; ++run)
    EXPECT_EQ(LineKeys(*m.Simulate()), serial) << run;
}

TEST(RotorSpectrumTest, ALineListRunKeepsNoTransitionMatrices) {
  // Each pair's matrix serves its lines and is freed, serially and on the
  // pool; a later request for a line makes the matrix again, to the strength
  // the walk gave, and keeps it.
  TRotorBand m;
  m.Band();
  m.Mol->SetSetting(TMolecule::sJmax, 30);
  m.SetNuclei({2});
  for (TRotorState* s : {m.State, m.A})
    s->NucleusWithSpin(0)->SetParameter(TRotorNucleus::peQq, 0.05);
  auto kept = [&m] {
    size_t n = 0;
    for (TManifold* man : m.Mol->Manifolds)
      for (const auto& bucket : man->Cache.Buckets)
        for (const auto& block : bucket)
          if (block) n += block->TransitionMatrices.size();
    return n;
  };
  for (const int32_t workers : {0, 2}) {
    TPool pool(workers);
    auto list = m.Simulate();
    ASSERT_GT(list->NLines, 100);
    EXPECT_EQ(kept(), 0u) << workers;
    for (int32_t i = 0; i < list->NLines; i += 7) {
      TLine again = *list->GetPLine(i);
      ASSERT_GT(m.Mol->MakeLineStrength(again, m.Sim()), 0);
      const double s = list->GetPLine(i)->Strength;
      EXPECT_NEAR(again.Strength, s, 1e-12 * s) << workers << " " << i;
    }
    EXPECT_GT(kept(), 0u) << workers;
  }
}

TEST(RotorSpectrumTest, ASimulationPrintsItsLineList) {
  // At a delimited print level the list is printed as the lines come: two
  // header rows, one row per line, the footer with the count and the total.
  TRotorBand m;
  m.Band();
  m.Mol->SetSetting(TMolecule::sJmax, 6);
  m.Mix->SetPrintLevel(TPrintLevel::plCSV);
  ASSERT_EQ(m.Fixup(), nullptr);
  LogCapture log;
  std::unique_ptr<Exception> e;
  TLineList* list = m.Sim()->MakeLineList(e);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(e, nullptr);
  std::vector<std::string> rows;
  const std::string& text = log.Text();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (!row.empty()) rows.push_back(row);
    start = end + 1;
  }
  ASSERT_EQ(rows.size(), size_t(list->NLines) + 3);
  EXPECT_EQ(rows[0].rfind("\"Line list produced by ", 0) == 0 ||
                rows[0].rfind("Line list produced by ", 0) == 0,
            true)
      << rows[0];
  EXPECT_EQ(rows[1].rfind("Molecule,Upper Manifold,", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("Rotor,Upper,", 0), 0u) << rows[2];
  EXPECT_EQ(rows.back().rfind(IntToStr(list->NLines) + ",", 0), 0u) << rows.back();
}

TEST(RotorSpectrumTest, TheCheckedSimulationComparesTheMomentsElements) {
  // With the numeric-against-symbolic check on, the mixture's walk derives
  // the moments' symbolic elements before the simulation, and every numeric
  // element of the band agrees with them.
  TRotorBand m;
  TTransitionMoment* moment = m.Band();
  m.Mol->SetSetting(TMolecule::sJmax, 8);
  const bool was = MatrixElements::ExprChecking.exchange(true);
  const int32_t failures = Global::NExprFailures.load();
  std::unique_ptr<Exception> e;
  TLineList* list = m.Sim()->MakeLineList(e);
  MatrixElements::ExprChecking.store(was);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(e, nullptr);
  EXPECT_GT(list->NLines, 0);
  EXPECT_TRUE(moment->SymbolicAvailable);
  EXPECT_FALSE(moment->Elements.empty());
  EXPECT_EQ(Global::NExprFailures.load(), failures);
}
