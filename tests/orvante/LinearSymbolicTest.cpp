// Symbolic elements of linear states and perturbations: with the
// numeric-against-symbolic check on, the levels of states with every
// parameter set (converted into perturbations or not) and of perturbations
// of every electronic operator kind log no mismatch; the forms of single
// lists; and derivation on workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "orvante/engine/OVWork.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Worker.h"

namespace {

using Op = HundA::TLinearOperator;

struct TChecking {
  TChecking() : was(MatrixElements::ExprChecking.exchange(true)) {}
  ~TChecking() { MatrixElements::ExprChecking.store(was); }
  bool was;
};

// Every parameter of the equivalence tables non-zero.
void SetAllParameters(TLinear* x) {
  for (int32_t i = TLinear::pB; i <= TLinear::pAM; ++i)
    x->SetParameter(i, 1e-3 * (1 + 0.37 * i));
  x->SetParameter(TState::pOrigin, 3);
  x->SetParameter(TLinear::pB, 1.7);
  x->SetParameter(TLinear::pA, 31);
  x->SetParameter(TLinear::pD, 6e-6);
  x->SetParameter(TLinear::pH, 2e-10);
  x->SetParameter(TLinear::pL, 3e-14);
  x->SetParameter(TLinear::pM, 1e-18);
  x->SetParameter(TLinear::pPP, 4e-22);
}

// Makes every block of the manifold up to doubled J 11 with the check on;
// returns the mismatches logged.
int32_t CheckedLevels(TLinearModel& m, bool halfInteger) {
  TChecking on;
  const int32_t before = Global::NExprFailures.load();
  for (int32_t J2 = halfInteger ? 1 : 0; J2 <= 11; J2 += 2)
    for (int32_t s = 0; s <= 1; ++s)
      (void)LinearBlock(m.Man, J2, s);
  return Global::NExprFailures.load() - before;
}

TLinearPerturbation* AddPerturbation(TLinearModel& m, const std::string& bra,
                                     const std::string& ket, Op op, double value, int32_t n) {
  auto* p = TMNode::New<TLinearPerturbation>(m.Man);
  p->SetBraKetName(bra, ket);
  p->SetOperator(op);
  p->SetSetting(TLinearPerturbation::sn, n);
  p->SetParameter(TPerturbation::pValue, value);
  return p;
}

std::set<std::vector<int32_t>> Signatures(const TMatrixElements& l) {
  std::set<std::vector<int32_t>> r;
  for (const TMatrixElement& e : l)
    r.insert(std::vector<int32_t>(e.Signature.begin(), e.Signature.begin() + 4));
  return r;
}

} // namespace

struct TStateCase {
  int32_t S2, Lambda;
};

class LinearSymbolicStates : public testing::TestWithParam<TStateCase> {};

// 2Pi, 3Pi, 2Delta and 4Sigma-, as they are and with every parameter
// converted into a perturbation.
TEST_P(LinearSymbolicStates, EveryParameterAgrees) {
  const TStateCase c = GetParam();
  for (bool convert : {false, true}) {
    const std::string what = "S2 " + std::to_string(c.S2) + " Lambda " + std::to_string(c.Lambda) +
                             (convert ? " converted" : "");
    TLinearModel m;
    TLinear* x = m.AddState("X", c.S2, c.Lambda);
    SetAllParameters(x);
    // On a Delta state the Lambda-doubling distortion constants of Pi
    // states have no operator.
    for (const char* name : {"oL", "pD", "pH", "pL", "qD", "qH", "qL"})
      if (HundA::FindPertEquiv(name, x).Name.empty()) x->SetParameter(x->IndexOfParameter(name), 0);
    m.SetJmax(13);
    ASSERT_EQ(m.Fixup(), nullptr) << what;

    if (convert) {
      x->ConvertToPerturbations(false);
      ASSERT_EQ(m.Fixup(), nullptr) << what;
    }
    EXPECT_EQ(CheckedLevels(m, (c.S2 & 1) != 0), 0) << what;
    EXPECT_FALSE(x->RotationalElements.empty()) << what;
    if (convert) {
      for (TPerturbation* p : m.Man->Perturbations)
        EXPECT_FALSE(p->PrimaryElements.empty() && !p->ElementsAbsent) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LinearSymbolicTest, LinearSymbolicStates,
                         testing::Values(TStateCase{1, 2}, TStateCase{2, 2}, TStateCase{1, 4},
                                         TStateCase{3, -1}));

// The lines of the same four states, each with a nucleus of spin 3/2 whose
// parameters are set, as given and converted: the rotational lines within
// the state, every transition and Hamiltonian element checked.
TEST_P(LinearSymbolicStates, LinesOfEveryParameterAgree) {
  const TStateCase c = GetParam();
  for (bool convert : {false, true}) {
    const std::string what = "S2 " + std::to_string(c.S2) + " Lambda " + std::to_string(c.Lambda) +
                             (convert ? " converted" : "");
    TLinearModel m;
    m.Man->SetFlag(TManifold::sInitial, true);
    TLinear* x = m.AddState("X", c.S2, c.Lambda);
    SetAllParameters(x);
    for (const char* name : {"oL", "pD", "pH", "pL", "qD", "qH", "qL"})
      if (HundA::FindPertEquiv(name, x).Name.empty()) x->SetParameter(x->IndexOfParameter(name), 0);
    m.Mol->SetSetting(TMolecule::snNuclei, 1);
    TNucleusWithSpin* n = x->NucleusWithSpin(0);
    n->SetSetting(TNucleusWithSpin::sSpin, 3);
    for (int32_t i : {TLinearNucleus::pa, TLinearNucleus::pb, TLinearNucleus::pc,
                      TLinearNucleus::pd, TLinearNucleus::peQq0, TLinearNucleus::peQq2,
                      TLinearNucleus::pcI, TLinearNucleus::pcIp, TLinearNucleus::pdJ})
      n->SetParameter(i, 1e-3 * (2 + 0.29 * i));
    auto* group = TMNodePair::New<TTransitionMoments>(m.Mol, m.Man, m.Man);
    auto* mu = TMNode::New<TSphericalTransitionMoment>(group);
    mu->SetBraKetName("X", "X");
    mu->SetParameter(TSingleTransitionMoment::pStrength, 1.2);
    m.SetJmax(5);
    ASSERT_EQ(m.Fixup(), nullptr) << what;
    if (convert) {
      x->ConvertToPerturbations(true);
      ASSERT_EQ(m.Fixup(), nullptr) << what;
    }
    TChecking on;
    const int32_t before = Global::NExprFailures.load();
    TLineList list(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(m.Mol->AddToSpectrum(&list, TPrintLevel::plNone, DRintensity::RandomExcitation, e,
                                     m.Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                     nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true,
                                     false, 0, nullptr))
        << what;
    EXPECT_EQ(e, nullptr) << what << (e ? e->what() : "");
    EXPECT_EQ(Global::NExprFailures.load() - before, 0) << what;
    EXPECT_GT(list.NLines, 20) << what;
    EXPECT_FALSE(mu->SymmetrizedElements.empty()) << what;
  }
}

// One perturbation of each electronic operator kind, within a 2Pi state and
// between it and a 2Sigma+ state, with powers of N and of J(J+1), spin
// components on the uncoupling kinds and an Omega selection. (Spin tensors
// of positive rank are the LambdaSS and theta operators of the converted
// states above.)
TEST(LinearSymbolicTest, PerturbationsOfEveryElectronicKind) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  x->SetParameter(TLinear::pB, 1.7);
  x->SetParameter(TLinear::pA, 40);
  TLinear* y = m.AddState("Y", 1, 0);
  y->SetParameter(TLinear::pB, 1.6);
  y->SetParameter(TState::pOrigin, 60);
  int32_t k = 0;
  auto add = [&](const char* bra, const char* ket, Op op, int32_t n, int32_t npower,
                 int32_t srank = 0, int32_t scomp = 0) {
    auto* p = AddPerturbation(m, bra, ket, op, 0.01 * (1 + k++), n);
    p->SetSetting(TLinearPerturbation::sNpower, npower);
    p->SetSetting(TLinearPerturbation::sSrank, srank);
    p->SetSetting(TLinearPerturbation::sScomp, scomp);
    return p;
  };
  add("X", "X", Op::LS, 1, 0);
  add("X", "X", Op::LS, 1, 2);
  add("X", "Y", Op::Luncouple, 1, 0);
  add("X", "Y", Op::Luncouple, 1, 2);
  add("X", "X", Op::Luncouple, 2, 0, 0, -2);
  add("X", "X", Op::Suncouple, 1, 0);
  add("X", "X", Op::Suncouple, 1, -2);
  add("X", "Y", Op::Homog, 0, 0);
  add("Y", "X", Op::Homog, 2, -4);
  add("X", "X", Op::NS, 1, 4);
  add("Y", "Y", Op::NS, 1, 0);
  add("X", "X", Op::RS, 1, -2);
  add("X", "X", Op::LNuncouple, 2, 0, -1, -2);
  add("X", "X", Op::LNuncouple, 2, 2, 0, 0);
  add("X", "Y", Op::LNuncouple, 1, 0, 0, 0);
  add("X", "X", Op::Homog, 0, 0)->SetSetting(TLinearPerturbation::sOmegaSelect, 3);
  m.SetJmax(13);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(CheckedLevels(m, true), 0);
  for (TPerturbation* p : m.Man->Perturbations)
    EXPECT_FALSE(p->PrimaryElements.empty()) << p->PairName();
}

TEST(LinearSymbolicTest, FormsOfSingleLists) {
  TLinearModel m;
  TLinear* sigma = m.AddState("S", 1, 0);
  TLinear* pi = m.AddState("P", 1, 2);
  m.SetJmax(9);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto list = [&](HundA::TPertEquiv pe, TLinear* st) {
    return HundA::SymbolicRotationalMatrixElement(pe, m.Mol, st, -1, nullptr, st);
  };
  HundA::EJ()->SetValue(4.5);
  const double X = 4.5 * 5.5;

  // Sigma: only Lambda = 0, so nothing changes Lambda.
  HundA::TPertEquiv pe = HundA::FindPertEquiv("Origin", sigma);
  pe.n = 1;
  EXPECT_TRUE(list(pe, sigma).empty());
  TMatrixElements origin = list(HundA::FindPertEquiv("Origin", sigma), sigma);
  ASSERT_EQ(origin.size(), 2u);
  for (const TMatrixElement& e : origin) {
    EXPECT_EQ(e.Signature[1], e.Signature[3]);
    EXPECT_EQ(e.Expr->RealValue(), 1);
  }
  // J(J+1) once for Npower -2, its square for -4.
  pe = HundA::FindPertEquiv("Origin", sigma);
  pe.Npower = -2;
  for (const TMatrixElement& e : list(pe, sigma))
    EXPECT_NEAR(e.Expr->RealValue(), X, 1e-12);
  pe.Npower = -4;
  for (const TMatrixElement& e : list(pe, sigma))
    EXPECT_NEAR(e.Expr->RealValue(), X * X, 1e-9);

  // AD: (LS N^2 + N^2 LS)/2 connects Omega 1/2 and 3/2 of one Lambda.
  const auto ad = Signatures(list(HundA::FindPertEquiv("AD", pi), pi));
  EXPECT_TRUE(ad.count({2, 1, 2, 3})) << ad.size();
  EXPECT_TRUE(ad.count({-2, -3, -2, -1}));
  // Omega 3/2 alone.
  pe = HundA::FindPertEquiv("B", pi);
  pe.OmegaSelect = 3;
  const auto b3 = Signatures(list(pe, pi));
  EXPECT_EQ(b3, (std::set<std::vector<int32_t>>{{2, 3, 2, 3}, {-2, -3, -2, -3}}));

  EXPECT_EQ(Message([] { delete HundA::SymbolicNrn(3, 2, 1, 1, 1, 0, false); }),
            "Nrn:NPower must be even:3");
  for (Op op : {Op::e, Op::eQq1}) {
    pe = HundA::TPertEquiv{};
    pe.Op = op;
    pe.n = 1;
    EXPECT_EQ(Message([&] { list(pe, pi); }), "Not Yet Implemented");
  }
}

// Deriving the lists again gives the same trees and builds no N-power
// tree: every key is a memo hit.
TEST(LinearSymbolicTest, SecondDerivationUsesTheMemo) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  SetAllParameters(x);
  m.SetJmax(9);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto texts = [&] {
    x->ClearCache(false);
    x->CheckMatrixElementsAvailable(false);
    std::map<std::vector<int32_t>, std::string> r;
    for (const TMatrixElement& e : x->RotationalElements)
      r[std::vector<int32_t>(e.Signature.begin(), e.Signature.end())] = e.Expr->Text(true);
    return r;
  };
  const auto first = texts();
  const int64_t built = HundA::NrnTreesBuilt();
  const size_t stored = HundA::NrnMemoSize();
  EXPECT_GT(stored, 0u);
  const auto second = texts();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  EXPECT_EQ(HundA::NrnTreesBuilt(), built);
  EXPECT_EQ(HundA::NrnMemoSize(), stored);
}

// The lists of a state with every parameter set and of perturbations with
// N powers, derived from an empty memo on eight workers at once, are the
// serial ones, and the memo holds each N-power key once: as many trees as
// the serial derivation stored.
TEST(LinearSymbolicTest, WorkersDeriveTheSerialLists) {
  auto derive = [](size_t& stored) {
    HundA::FreeNrnEvaluator();
    TLinearModel m;
    TLinear* x = m.AddState("X", 1, 2);
    SetAllParameters(x);
    TLinear* y = m.AddState("Y", 1, 0);
    y->SetParameter(TLinear::pB, 1.2);
    y->SetParameter(TState::pOrigin, 80);
    for (int32_t np : {2, 4}) {
      auto* p = AddPerturbation(m, "X", "Y", Op::Luncouple, 0.01 * np, 1);
      p->SetSetting(TLinearPerturbation::sNpower, np);
    }
    m.SetJmax(9);
    EXPECT_EQ(m.Fixup(), nullptr);
    x->CheckMatrixElementsAvailable(false);
    std::map<std::string, std::string> r;
    for (const TMatrixElement& e : x->RotationalElements)
      r["X" + x->MatrixElementType(e, "x", false)] = e.Expr->Text(true);
    for (TPerturbation* p : m.Man->Perturbations) {
      p->CheckMatrixElementsAvailable();
      for (const TMatrixElement& e : p->PrimaryElements)
        r[p->PairName() + x->MatrixElementType(e, "x", false)] = e.Expr->Text(true);
    }
    stored = HundA::NrnMemoSize();
    return r;
  };
  size_t serialStored = 0, parallelStored = 0;
  const auto want = derive(serialStored);
  ASSERT_GT(want.size(), 40u);
  EXPECT_GT(serialStored, 0u);
  {
    struct TPool {
      TPool() { Worker::StartWorkers(8, &TOrvanteWorker::Create); }
      ~TPool() { Worker::StartWorkers(0); }
    } pool;
    EXPECT_EQ(derive(parallelStored), want);
  }
  EXPECT_EQ(parallelStored, serialStored);
}

// Two states of equal Lambda and S share every signature between the two
// orders of bra and ket, so the list of one order serves both: it must give
// the other order's numeric element too. Between different S (a 2Pi - 4Pi
// pair) only the operators that may change S are checked: the others take
// the ket's spin and are not symmetric between the orders.
TEST(LinearSymbolicTest, PairsOfEqualLambda) {
  struct TPair {
    int32_t S2a, La, S2b, Lb;
  } pairs[] = {{1, 2, 1, 2}, {2, 2, 2, 2}, {1, 4, 1, 4}, {2, 0, 2, -1}, {1, 2, 3, 2}};
  struct TKind {
    Op op;
    int32_t n, npower, srank, scomp;
  } kinds[] = {
      {Op::LS, 1, 0, 0, 0},         {Op::LS, 1, 2, 0, 0},          {Op::Luncouple, 0, 0, 0, 0},
      {Op::Luncouple, 0, 2, 4, 0},  {Op::Luncouple, 2, 0, 0, -2},  {Op::Suncouple, 1, 0, 0, 0},
      {Op::Suncouple, 0, 0, 0, 2},  {Op::Homog, 0, 0, 0, 0},       {Op::Homog, 2, -2, 0, 0},
      {Op::NS, 1, 0, 0, 0},         {Op::RS, 1, 2, 0, 0},          {Op::LNuncouple, 2, 0, -1, -4},
      {Op::LNuncouple, 2, 0, 0, 0}, {Op::LNuncouple, 2, 2, -1, -2}};
  int32_t checked = 0;
  for (const TPair& pr : pairs) {
    for (const TKind& k : kinds) {
      const bool sameS = pr.S2a == pr.S2b;
      if (!sameS && !(k.op == Op::LS || k.op == Op::Homog ||
                      (k.op == Op::Luncouple && k.n == 0 && k.srank == 0)))
        continue;
      // Sigma states have no Lambda to change.
      if (pr.La <= 0 && k.n == 2 && (k.op == Op::Luncouple || k.op == Op::LNuncouple)) continue;
      const std::string what = std::to_string(pr.S2a) + " " + std::to_string(pr.La) + " - " +
                               std::to_string(pr.S2b) + " " + std::to_string(pr.Lb) + " op " +
                               std::to_string(int(k.op)) + " n " + std::to_string(k.n) +
                               " Npower " + std::to_string(k.npower);
      TLinearModel m;
      TLinear* x = m.AddState("X", pr.S2a, pr.La);
      x->SetParameter(TLinear::pB, 1.7);
      x->SetParameter(TLinear::pA, 20);
      TLinear* y = m.AddState("Y", pr.S2b, pr.Lb);
      y->SetParameter(TLinear::pB, 1.5);
      y->SetParameter(TLinear::pA, 7);
      y->SetParameter(TState::pOrigin, 50);
      auto* p = AddPerturbation(m, "X", "Y", k.op, 0.3, k.n);
      p->SetSetting(TLinearPerturbation::sNpower, k.npower);
      p->SetSetting(TLinearPerturbation::sSrank, k.srank);
      p->SetSetting(TLinearPerturbation::sScomp, k.scomp);
      m.SetJmax(13);
      ASSERT_EQ(m.Fixup(), nullptr) << what;
      EXPECT_EQ(CheckedLevels(m, (pr.S2a & 1) != 0), 0) << what;
      if (!p->PrimaryElements.empty()) ++checked;
    }
  }
  // (Some kinds have no element on some pairs: a rank-2 spin tensor on a
  // doublet, a change of Lambda by 2 on Delta.)
  EXPECT_GT(checked, 40);
}
