// Symbolic elements of the nuclear operators and nucleus parameters of
// linear states: the lists against the numeric elements on every signed
// pair of components and every change of J (small J included), the
// first-order hyperfine closed forms of the whole elements, listings, and
// the engine's numeric-against-symbolic check on states with nuclei and on
// perturbations of every nuclear kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orvante/engine/OVWork.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/LinearModel.h"
#include "utils/Worker.h"

namespace {

using Op = HundA::TLinearOperator;

struct TChecking {
  TChecking() : was(MatrixElements::ExprChecking.exchange(true)) {}
  ~TChecking() { MatrixElements::ExprChecking.store(was); }
  bool was;
};

// A basis function of st: doubled J and the Omega of its +Lambda side.
std::unique_ptr<TLinearBasisState> Function(TLinear* st, int32_t J2, int32_t Omega) {
  auto b = std::make_unique<TLinearBasisState>(nullptr, J2, 0, 0);
  b->State = st;
  b->J = J2;
  b->N = J2;
  b->S = st->S();
  b->Omega = Omega;
  return b;
}

// One signed component: doubled, signed Lambda and Omega.
struct TComponent {
  int32_t L, O;
  // The sign that selects it and the Omega the function stores.
  int32_t Sign() const { return L > 0 || (L == 0 && O >= 0) ? 1 : -1; }
  int32_t Stored() const { return Sign() * O; }
};

std::vector<TComponent> Components(const TLinear* st) {
  std::vector<TComponent> r;
  int32_t O, L, Sg;
  HundA::StartQnoCycle(st, O, L, Sg);
  do
    r.push_back({L, O});
  while (!HundA::QnoCycle(st, O, L, Sg));
  return r;
}

// The value of the element of that signature at ket J = J2/2 (and total F
// = F2/2); 0 when the list has none.
double Symbolic(const TMatrixElements& list, const TComponent& a, const TComponent& b, int32_t dJ,
                int32_t J2, int32_t F2 = 0) {
  HundA::EJ()->SetValue(J2 / 2.0);
  MatrixElements::EFn(0)->SetValue(F2 / 2.0);
  for (const TMatrixElement& e : list)
    if (MatrixElements::SignaturesMatch(e.Signature, {a.L, a.O, b.L, b.O, dJ}))
      return e.Expr->RealValue();
  return 0;
}

// The lists of elements of one nucleus parameter or operator, compared
// with the numeric element on every pair of signed components of bra and
// ket, every ket J up to Jmax and every change of J up to rank; the count
// of non-zero numeric elements.
template <class TNumeric>
int32_t CompareEverySignedPair(const TMatrixElements& list, TLinear* bra, TLinear* ket,
                               int32_t rank, double factor, TNumeric numeric,
                               const std::string& what) {
  int32_t nonZero = 0;
  for (const TComponent& a : Components(bra))
    for (const TComponent& b : Components(ket))
      for (int32_t J2 = std::abs(b.O); J2 <= 11; J2 += 2)
        for (int32_t dJ = -rank; dJ <= rank; ++dJ) {
          const int32_t J1 = J2 + 2 * dJ;
          if (J1 < std::abs(a.O)) continue;
          auto fa = Function(bra, J1, a.Stored());
          auto fb = Function(ket, J2, b.Stored());
          const double want = numeric(fa.get(), fb.get(), a.Sign(), b.Sign());
          const double got = factor * Symbolic(list, a, b, dJ, J2);
          EXPECT_TRUE(std::isfinite(got)) << what;
          EXPECT_NEAR(got, want, 1e-11 * std::max(1.0, std::fabs(want)))
              << what << " <" << a.L << "," << a.O << ",J" << J1 << "|" << b.L << "," << b.O << ",J"
              << J2 << ">";
          if (want != 0) ++nonZero;
        }
  return nonZero;
}

struct TNuclearModel : TLinearModel {
  // One state X (and Y when Y's spin is given) and nuclei of these spins.
  TNuclearModel(int32_t S2, int32_t Lambda, std::vector<int32_t> spins, int32_t YS2 = -1,
                int32_t YLambda = 0) {
    X = AddState("X", S2, Lambda);
    X->SetParameter(TLinear::pB, 1.3);
    X->SetParameter(TLinear::pA, Lambda > 0 ? 37 : 0);
    if (YS2 >= 0) {
      Y = AddState("Y", YS2, YLambda);
      Y->SetParameter(TLinear::pB, 1.1);
      Y->SetParameter(TState::pOrigin, 20);
    }
    Mol->SetSetting(TMolecule::snNuclei, int32_t(spins.size()));
    for (TLinear* s : {X, Y})
      if (s)
        for (size_t k = 0; k < spins.size(); ++k)
          s->NucleusWithSpin(int32_t(k))->SetSetting(TNucleusWithSpin::sSpin, spins[k]);
    SetJmax(11);
  }
  TLinearNucleus* Nucleus(TLinear* s, int32_t k = 0) {
    return static_cast<TLinearNucleus*>(s->Nucleus(k));
  }
  TLinearPerturbation* Add(const std::string& bra, const std::string& ket, Op op, int32_t n,
                           double value, int32_t npower = 0, int32_t nucleus = 1) {
    auto* p = TMNode::New<TLinearPerturbation>(Man);
    p->SetBraKetName(bra, ket);
    p->SetOperator(op);
    p->SetSetting(TLinearPerturbation::sn, n);
    p->SetSetting(TLinearPerturbation::sNpower, npower);
    p->SetSetting(TPerturbation::sNucleus, nucleus);
    p->SetParameter(TPerturbation::pValue, value);
    return p;
  }
  // Every block of doubled F up to 13 with the check on: the mismatches.
  int32_t CheckedLevels(int32_t parity) {
    TChecking on;
    const int32_t before = Global::NExprFailures.load();
    for (int32_t F2 = parity; F2 <= 13; F2 += 2)
      for (int32_t s = 0; s <= 1; ++s)
        (void)LinearBlock(Man, F2, s);
    return Global::NExprFailures.load() - before;
  }
  TLinear* X = nullptr;
  TLinear* Y = nullptr;
};

double CF(double F, double I, double J) {
  return F * (F + 1) - I * (I + 1) - J * (J + 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Operators: every signed pair against the numeric element

struct TNuclearOperatorCase {
  int32_t S2, Lambda, YS2, YLambda; // YS2 < 0: within X
  Op op;
  int32_t n, npower, I2;
  bool nonZero;
};

void PrintTo(const TNuclearOperatorCase& c, std::ostream* os) {
  *os << HundA::LinearOperatorNames[size_t(c.op)] << " n " << c.n << " Npower " << c.npower;
}

class LinearNuclearOperators : public testing::TestWithParam<TNuclearOperatorCase> {};

TEST_P(LinearNuclearOperators, SymbolicEqualsNumericOnEverySignedPair) {
  const TNuclearOperatorCase c = GetParam();
  TNuclearModel m(c.S2, c.Lambda, {c.I2}, c.YS2, c.YLambda);
  TLinear* ket = m.Y ? m.Y : m.X;
  TLinearPerturbation* p = m.Add("X", m.Y ? "Y" : "X", c.op, c.n, 0.37, c.npower);
  ASSERT_EQ(m.Fixup(), nullptr);
  const std::string what = std::string(HundA::LinearOperatorNames[size_t(c.op)]) + " n " +
                           std::to_string(c.n) + " Npower " + std::to_string(c.npower) + " I2 " +
                           std::to_string(c.I2) + " S2 " + std::to_string(c.S2) + " L " +
                           std::to_string(c.Lambda) + " Y " + std::to_string(c.YS2) + "," +
                           std::to_string(c.YLambda);
  const int32_t rank = HundA::NuclearOperatorRank(c.op);
  // The bare operator (the list of its own rank, value included).
  TMatrixElements list = p->SymbolicMatrixElements(false);
  auto numeric = [&](TBasisState* a, TBasisState* b, int32_t sa, int32_t sb) {
    return m.X->RotationalPerturbationMatrixElement(a, b, sa, sb, p, 0).Re;
  };
  int32_t count = CompareEverySignedPair(list, m.X, ket, rank, 1, numeric, what);
  if (m.Y) count += CompareEverySignedPair(list, m.Y, m.X, rank, 1, numeric, what + " back");
  EXPECT_EQ(count > 0, c.nonZero) << what;
}

INSTANTIATE_TEST_SUITE_P(
    LinearNuclearSymbolicTest, LinearNuclearOperators,
    testing::Values(
        // 2Pi: each kind, with I = 1/2 (rank-2 terms vanish) and 3/2.
        TNuclearOperatorCase{1, 2, -1, 0, Op::aL, 0, 0, 1, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::aL, 0, -2, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::aL, 1, 0, 3, false},
        TNuclearOperatorCase{1, 2, -1, 0, Op::bF, 0, 0, 1, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::bF, 0, 2, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::bF, 1, 0, 3, false},
        TNuclearOperatorCase{1, 2, -1, 0, Op::bF, 2, 0, 1, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::bF, 2, 2, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::cd, 0, 0, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::cd, 1, 0, 3, false},
        TNuclearOperatorCase{1, 2, -1, 0, Op::eQq, 0, 0, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::eQq, 0, 0, 1, false},
        TNuclearOperatorCase{1, 2, -1, 0, Op::eQq, 2, 0, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::eQq, 2, 2, 5, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::IJ, 0, 0, 1, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::IJ, 2, 0, 3, true},
        TNuclearOperatorCase{1, 2, -1, 0, Op::IJ, 2, -2, 1, true},
        // 3Pi: integer J from 0.
        TNuclearOperatorCase{2, 2, -1, 0, Op::aL, 0, 0, 3, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::bF, 0, 0, 3, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::bF, 2, 0, 1, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::bF, 2, 2, 3, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::cd, 0, 2, 1, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::eQq, 0, 0, 3, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::eQq, 2, -2, 2, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::IJ, 0, 2, 3, true},
        TNuclearOperatorCase{2, 2, -1, 0, Op::IJ, 2, 0, 3, true},
        // Sigma states: 2Sigma+, 1Sigma+, 4Sigma-.
        TNuclearOperatorCase{1, 0, -1, 0, Op::aL, 0, 0, 1, false},
        TNuclearOperatorCase{1, 0, -1, 0, Op::bF, 0, 0, 1, true},
        TNuclearOperatorCase{1, 0, -1, 0, Op::cd, 0, 0, 3, true},
        TNuclearOperatorCase{1, 0, -1, 0, Op::IJ, 0, 0, 1, true},
        TNuclearOperatorCase{0, 0, -1, 0, Op::eQq, 0, 0, 3, true},
        TNuclearOperatorCase{0, 0, -1, 0, Op::IJ, 0, 4, 2, true},
        TNuclearOperatorCase{3, -1, -1, 0, Op::bF, 0, 0, 3, true},
        TNuclearOperatorCase{3, -1, -1, 0, Op::cd, 0, 0, 1, true},
        TNuclearOperatorCase{3, -1, -1, 0, Op::eQq, 0, 0, 3, true},
        // Between 2Pi and 2Sigma+ or 2Sigma-, and 3Pi - 3Sigma-: the sign
        // of the Sigma- partner and the quadrupole sign rule.
        TNuclearOperatorCase{1, 2, 1, 0, Op::aL, 1, 0, 3, true},
        TNuclearOperatorCase{1, 2, 1, -1, Op::aL, 1, 0, 1, true},
        TNuclearOperatorCase{1, 2, 1, 0, Op::bF, 1, 0, 3, false},
        TNuclearOperatorCase{1, 2, 1, 0, Op::bF, 0, 0, 3, false},
        TNuclearOperatorCase{1, 2, 1, 0, Op::eQq, 1, 0, 3, true},
        TNuclearOperatorCase{1, 2, 1, -1, Op::eQq, 1, 2, 3, true},
        TNuclearOperatorCase{2, 2, 2, -1, Op::aL, 1, 2, 3, true},
        TNuclearOperatorCase{2, 2, 2, -1, Op::eQq, 1, 0, 3, true},
        // 2Delta - 2Sigma+: a change of Lambda by two between states.
        TNuclearOperatorCase{1, 4, 1, 0, Op::eQq, 2, 0, 3, true},
        TNuclearOperatorCase{1, 4, 1, 0, Op::bF, 2, 0, 3, true},
        TNuclearOperatorCase{1, 4, 1, 0, Op::IJ, 2, 0, 1, true}),
    [](const testing::TestParamInfo<TNuclearOperatorCase>& i) {
      const TNuclearOperatorCase& c = i.param;
      auto n = [](int32_t v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
      return std::to_string(i.index) + "_" + std::string(HundA::LinearOperatorNames[size_t(c.op)]) +
             "_n" + n(c.n) + "_N" + n(c.npower) + "_S" + n(c.S2) + "L" + n(c.Lambda) +
             (c.YS2 >= 0 ? "_S" + n(c.YS2) + "L" + n(c.YLambda) : std::string()) + "_I" + n(c.I2);
    });

// Each nucleus parameter with a record: its list of rank 1 or 2 (without
// the recoupling) equals the numeric hyperfine element, on every signed
// pair, for I = 1/2 and 3/2 and the four kinds of state; the other rank
// gives nothing.
TEST(LinearNuclearSymbolicTest, NucleusParametersEqualNumericOnEverySignedPair) {
  struct TParameter {
    int32_t i, rank;
  };
  const TParameter parameters[] = {
      {TLinearNucleus::pa, 1},  {TLinearNucleus::pb, 1},    {TLinearNucleus::pc, 1},
      {TLinearNucleus::pd, 1},  {TLinearNucleus::peQq0, 2}, {TLinearNucleus::peQq2, 2},
      {TLinearNucleus::pcI, 1}, {TLinearNucleus::pcIp, 1},  {TLinearNucleus::pdJ, 1}};
  struct TStateKind {
    int32_t S2, Lambda;
  };
  for (const TStateKind s : {TStateKind{1, 2}, TStateKind{2, 2}, TStateKind{1, 0}, TStateKind{0, 0},
                             TStateKind{3, -1}, TStateKind{1, 4}})
    for (int32_t I2 : {1, 3})
      for (const TParameter& par : parameters) {
        TNuclearModel m(s.S2, s.Lambda, {I2});
        TLinearNucleus* n = m.Nucleus(m.X);
        const double v = 0.7;
        n->SetParameter(par.i, v);
        ASSERT_EQ(m.Fixup(), nullptr);
        const std::string what = n->GetParameterNames(par.i) + " S2 " + std::to_string(s.S2) +
                                 " L " + std::to_string(s.Lambda) + " I2 " + std::to_string(I2);
        TMatrixElements list = n->SymbolicRotationalMatrixElement(par.i, par.rank);
        auto numeric = [&](TBasisState* a, TBasisState* b, int32_t sa, int32_t sb) {
          return m.X->HyperfineMatrixElement(a, b, sa, sb, n, 2 * par.rank).Re;
        };
        const int32_t count = CompareEverySignedPair(list, m.X, m.X, par.rank, v, numeric, what);
        const bool pi = s.Lambda == 2;
        const bool expected = par.i == TLinearNucleus::pa   ? s.Lambda > 0
                              : par.i == TLinearNucleus::pb ? s.S2 > 0
                              : par.i == TLinearNucleus::pc ? s.S2 > 0
                              : par.rank == 2 ? I2 > 1 && (par.i == TLinearNucleus::peQq0 || pi)
                              : par.i == TLinearNucleus::pcI ? true
                                                             : pi; // d, cIp, dJ
        EXPECT_EQ(count > 0, expected) << what;
        EXPECT_TRUE(n->SymbolicRotationalMatrixElement(par.i, 3 - par.rank).empty()) << what;
      }
}

// ---------------------------------------------------------------------------
// Whole elements: the first-order closed forms

// With the recoupling of the spins, the diagonal elements are those of the
// textbook: cI I.J = cI c_F/2 on every component; -eQq0 Y(F) on 1Sigma+;
// [a Lambda + (b + c) Sigma] Omega c_F / (2J(J+1)) on a 2Pi component.
TEST(LinearNuclearSymbolicTest, WholeDiagonalElementsAreTheFirstOrderForms) {
  const double I = 1.5;
  {
    TNuclearModel m(0, 0, {3});
    TLinearNucleus* n = m.Nucleus(m.X);
    n->SetParameter(TLinearNucleus::pcI, 1);
    n->SetParameter(TLinearNucleus::peQq0, 1);
    ASSERT_EQ(m.Fixup(), nullptr);
    TMatrixElements cI = n->SymbolicRotationalMatrixElement(TLinearNucleus::pcI, -1);
    TMatrixElements q = n->SymbolicRotationalMatrixElement(TLinearNucleus::peQq0, -1);
    const TComponent o{0, 0};
    for (int32_t J = 0; J <= 5; ++J)
      for (double F = std::fabs(J - I); F <= J + I + 1e-9; F += 1) {
        const int32_t J2 = 2 * J, F2 = int32_t(2 * F);
        EXPECT_NEAR(Symbolic(cI, o, o, 0, J2, F2), 0.5 * CF(F, I, J), 1e-12) << J << " " << F;
        if (J == 0) continue;
        const double c = CF(F, I, J);
        const double Y = (0.75 * c * (c + 1) - I * (I + 1) * J * (J + 1)) /
                         (2 * I * (2 * I - 1) * (2 * J - 1) * (2 * J + 3));
        EXPECT_NEAR(Symbolic(q, o, o, 0, J2, F2), -Y, 1e-12) << J << " " << F;
      }
    // J = 1: -1/4, +1/5, -1/20 at F = 1/2, 3/2, 5/2.
    EXPECT_NEAR(Symbolic(q, o, o, 0, 2, 1), -0.25, 1e-12);
    EXPECT_NEAR(Symbolic(q, o, o, 0, 2, 3), 0.2, 1e-12);
    EXPECT_NEAR(Symbolic(q, o, o, 0, 2, 5), -0.05, 1e-12);
  }
  for (int32_t I2 : {1, 3}) {
    const double i = I2 / 2.0;
    TNuclearModel m(1, 2, {I2});
    TLinearNucleus* n = m.Nucleus(m.X);
    ASSERT_EQ(m.Fixup(), nullptr);
    auto list = [&](int32_t p) { return n->SymbolicRotationalMatrixElement(p, -1); };
    const TMatrixElements a = list(TLinearNucleus::pa), b = list(TLinearNucleus::pb),
                          c = list(TLinearNucleus::pc), cI = list(TLinearNucleus::pcI);
    for (const TComponent k : Components(m.X))
      for (int32_t J2 = std::max(std::abs(k.O), 1); J2 <= 11; J2 += 2)
        for (int32_t F2 = std::abs(J2 - I2); F2 <= J2 + I2; F2 += 2) {
          const double J = J2 / 2.0, cf = CF(F2 / 2.0, i, J), x = cf / (2 * J * (J + 1));
          const double L = k.L / 2.0, O = k.O / 2.0, S = O - L;
          const std::string what = std::to_string(k.O) + " J2 " + std::to_string(J2) + " F2 " +
                                   std::to_string(F2) + " I2 " + std::to_string(I2);
          EXPECT_NEAR(Symbolic(a, k, k, 0, J2, F2), L * O * x, 1e-12) << what;
          EXPECT_NEAR(Symbolic(b, k, k, 0, J2, F2), S * O * x, 1e-12) << what;
          EXPECT_NEAR(Symbolic(c, k, k, 0, J2, F2), S * O * x, 1e-12) << what;
          EXPECT_NEAR(Symbolic(cI, k, k, 0, J2, F2), 0.5 * cf, 1e-12) << what;
        }
  }
}

// MaxDJ leaves the changes of J beyond it out of the Hamiltonian: the whole
// elements leave them out too.
TEST(LinearNuclearSymbolicTest, MaxDJBoundsTheWholeElements) {
  for (int32_t maxDJ : {-1, 0, 2}) {
    TNuclearModel m(1, 2, {3});
    TLinearNucleus* n = m.Nucleus(m.X);
    n->SetSetting(TNucleusWithSpin::sMaxDJ, maxDJ);
    ASSERT_EQ(m.Fixup(), nullptr);
    int32_t largest = 0;
    for (int32_t p : {TLinearNucleus::pb, TLinearNucleus::peQq0})
      for (const TMatrixElement& e : n->SymbolicRotationalMatrixElement(p, -1))
        largest = std::max(largest, 2 * std::abs(e.Signature[4]));
    EXPECT_EQ(largest, maxDJ < 0 ? 4 : maxDJ) << maxDJ;
  }
}

// ---------------------------------------------------------------------------
// Through the engine, with the numeric-against-symbolic check on

struct TNuclearStateCase {
  int32_t S2, Lambda;
  std::vector<int32_t> spins;
};

void PrintTo(const TNuclearStateCase& c, std::ostream* os) {
  *os << "S2 " << c.S2 << " Lambda " << c.Lambda << " nuclei " << c.spins.size();
}

class LinearNuclearStates : public testing::TestWithParam<TNuclearStateCase> {};

// Every nucleus parameter with a record non-zero, as given and converted
// into perturbations of the nuclear kinds.
TEST_P(LinearNuclearStates, EveryNucleusParameterAgrees) {
  const TNuclearStateCase c = GetParam();
  for (bool convert : {false, true}) {
    TNuclearModel m(c.S2, c.Lambda, c.spins);
    // Fine structure and Lambda doubling beside the hyperfine terms.
    struct TValue {
      int32_t i;
      double v;
    };
    for (const TValue& p :
         {TValue{TLinear::pD, 3e-6}, TValue{TLinear::pgamma, 0.02}, TValue{TLinear::pLambdaSS, 0.4},
          TValue{TLinear::pAD, 1e-4}, TValue{TLinear::po, 0.05}, TValue{TLinear::pp, 0.007},
          TValue{TLinear::pq, 0.003}})
      if (!HundA::FindPertEquiv(m.X->GetParameterNames(p.i), m.X).Name.empty())
        m.X->SetParameter(p.i, p.v);
    for (int32_t k = 0; k < int32_t(c.spins.size()); ++k) {
      TLinearNucleus* n = m.Nucleus(m.X, k);
      const double f = 1 + 0.4 * k;
      n->SetParameter(TLinearNucleus::pa, 0.05 * f);
      n->SetParameter(TLinearNucleus::pb, 0.031 * f);
      n->SetParameter(TLinearNucleus::pc, 0.017 * f);
      n->SetParameter(TLinearNucleus::pd, 0.011 * f);
      n->SetParameter(TLinearNucleus::peQq0, -0.043 * f);
      n->SetParameter(TLinearNucleus::peQq2, 0.013 * f);
      n->SetParameter(TLinearNucleus::pcI, 0.0021 * f);
      n->SetParameter(TLinearNucleus::pcIp, 0.0013 * f);
      n->SetParameter(TLinearNucleus::pdJ, 0.0004 * f);
    }
    ASSERT_EQ(m.Fixup(), nullptr);
    const std::string what = "S2 " + std::to_string(c.S2) + " L " + std::to_string(c.Lambda) +
                             " nuclei " + std::to_string(c.spins.size()) + " I2 " +
                             std::to_string(c.spins[0]) + (convert ? " converted" : "");
    if (convert) {
      m.X->ConvertToPerturbations(true);
      ASSERT_EQ(m.Fixup(), nullptr) << what;
    }
    int32_t parity = c.S2;
    for (int32_t s : c.spins)
      parity += s;
    EXPECT_EQ(m.CheckedLevels(parity & 1), 0) << what;
    // The checks ran: the nuclei's factor lists, or the perturbations'.
    if (!convert) {
      EXPECT_FALSE(m.Nucleus(m.X)->Elements1.empty()) << what;
    } else {
      // (Rank-2 operators on a spin of 1/2 have no element to check.)
      int32_t nuclear = 0;
      for (TPerturbation* p : m.Man->Perturbations)
        if (p->NuclearRank == 2 || (p->NuclearRank == 4 && c.spins[0] > 1)) {
          ++nuclear;
          EXPECT_FALSE(p->PrimaryElements.empty() && !p->ElementsAbsent) << what << p->PairName();
        }
      EXPECT_GT(nuclear, 0) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LinearNuclearSymbolicTest, LinearNuclearStates,
                         testing::Values(TNuclearStateCase{1, 0, {1}}, TNuclearStateCase{1, 0, {3}},
                                         TNuclearStateCase{1, 2, {1}}, TNuclearStateCase{1, 2, {3}},
                                         TNuclearStateCase{2, 2, {1}}, TNuclearStateCase{2, 2, {3}},
                                         TNuclearStateCase{0, 0, {1}}, TNuclearStateCase{0, 0, {3}},
                                         TNuclearStateCase{1, 4, {3}},
                                         TNuclearStateCase{3, -1, {3}},
                                         TNuclearStateCase{1, 2, {1, 3}}),
                         [](const testing::TestParamInfo<TNuclearStateCase>& i) {
                           const int32_t L = i.param.Lambda;
                           std::string r = "S" + std::to_string(i.param.S2) + "_L" +
                                           (L < 0 ? "m" + std::to_string(-L) : std::to_string(L));
                           for (int32_t s : i.param.spins)
                             r += "_I" + std::to_string(s);
                           return r;
                         });

// One perturbation of each nuclear kind that has a symbolic form, within a
// 2Pi state and between it and a 2Sigma+ state, with powers of N and of
// J(J+1) and an Omega selection.
TEST(LinearNuclearSymbolicTest, PerturbationsOfEveryNuclearKind) {
  TNuclearModel m(1, 2, {3}, 1, 0);
  int32_t k = 0;
  auto add = [&](const char* bra, const char* ket, Op op, int32_t n, int32_t npower) {
    return m.Add(bra, ket, op, n, 0.01 * (1 + k++), npower);
  };
  add("X", "X", Op::aL, 0, 0);
  add("X", "Y", Op::aL, 1, 0);
  add("Y", "X", Op::aL, 1, -2);
  add("X", "X", Op::bF, 0, 2);
  add("X", "X", Op::bF, 2, -2);
  add("Y", "Y", Op::bF, 0, 0);
  add("X", "X", Op::cd, 0, 0);
  add("Y", "Y", Op::cd, 0, 2);
  add("X", "X", Op::eQq, 0, 0);
  add("X", "Y", Op::eQq, 1, 0);
  add("X", "X", Op::eQq, 2, 2);
  add("X", "X", Op::IJ, 0, 0)->SetSetting(TLinearPerturbation::sOmegaSelect, 3);
  add("X", "X", Op::IJ, 2, 0);
  add("Y", "Y", Op::IJ, 0, -2);
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.CheckedLevels(0), 0);
  for (TPerturbation* p : m.Man->Perturbations)
    EXPECT_FALSE(p->PrimaryElements.empty()) << p->PairName();
}

// Between two 2Pi states the signatures of the two orders coincide, the
// nuclear ones with their change of J too: one list serves both orders.
TEST(LinearNuclearSymbolicTest, PerturbationsBetweenEqualStates) {
  TNuclearModel m(1, 2, {3}, 1, 2);
  int32_t k = 0;
  for (const auto& [op, n] : std::initializer_list<std::pair<Op, int32_t>>{{Op::aL, 0},
                                                                           {Op::bF, 0},
                                                                           {Op::bF, 2},
                                                                           {Op::cd, 0},
                                                                           {Op::eQq, 0},
                                                                           {Op::eQq, 2},
                                                                           {Op::IJ, 0},
                                                                           {Op::IJ, 2}}) {
    m.Add("X", "Y", op, n, 0.01 * (1 + k), k % 2 == 0 ? 0 : 2);
    ++k;
  }
  ASSERT_EQ(m.Fixup(), nullptr);
  EXPECT_EQ(m.CheckedLevels(0), 0);
  for (TPerturbation* p : m.Man->Perturbations)
    EXPECT_FALSE(p->PrimaryElements.empty()) << p->PairName();
}

// e and eQq1 have no symbolic form, with or without a nucleus; a nuclear
// operator without its nucleus acts on no spin.
TEST(LinearNuclearSymbolicTest, OperatorsWithoutSymbolicForm) {
  TNuclearModel m(1, 2, {3});
  ASSERT_EQ(m.Fixup(), nullptr);
  for (Op op : {Op::e, Op::eQq1}) {
    HundA::TPertEquiv pe;
    pe.Op = op;
    pe.n = 1;
    EXPECT_EQ(Message([&] {
                HundA::SymbolicRotationalMatrixElement(pe, m.Mol, m.X, -1, m.Nucleus(m.X), m.X);
              }),
              "Not Yet Implemented");
  }
  HundA::TPertEquiv pe = HundA::FindNucleusEquiv("b");
  EXPECT_TRUE(HundA::SymbolicRotationalMatrixElement(pe, m.Mol, m.X, -1, nullptr, m.X).empty());
  // A parameter without a record has no elements of its own.
  EXPECT_NE(Message([&] {
              m.Nucleus(m.X)->SymbolicRotationalMatrixElement(TLinearNucleus::paJ, -1);
            }).find("Symbolic matrix elements not implemented for "),
            std::string::npos);
}

// The listing of a nucleus's symbolic elements: every non-zero parameter
// with a record, its elements and their symmetrised form.
TEST(LinearNuclearSymbolicTest, ListingOfNucleusElements) {
  TNuclearModel m(1, 2, {3});
  TLinearNucleus* n = m.Nucleus(m.X);
  n->SetParameter(TLinearNucleus::pa, 0.1);
  n->SetParameter(TLinearNucleus::peQq0, 0.2);
  n->SetParameter(TLinearNucleus::pcIp, 0.3);
  ASSERT_EQ(m.Fixup(), nullptr);
  ChannelCapture out;
  EXPECT_TRUE(Mixture::ShowMatrixElements(out.channel, n, m.X, TLinearNucleus::pa,
                                          TLinearNucleus::peQq2J, false, "> "));
  const std::string text = out.Text();
  for (const char* name : {"|a|", "|eQq0|", "|cIp|", "Symmetrized"})
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  EXPECT_EQ(text.find("|b|"), std::string::npos) << text;
  // The elements are functions of the ket's J: a change of J is the bra's.
  EXPECT_NE(text.find(",J+1|a|"), std::string::npos) << text;
  EXPECT_NE(text.find(",J-2|eQq0|"), std::string::npos) << text;
  EXPECT_EQ(text.find("not available"), std::string::npos) << text;
  // A set parameter without a record ends the listing with the notice.
  n->SetParameter(TLinearNucleus::pbJ, 0.1);
  ChannelCapture more;
  EXPECT_FALSE(Mixture::ShowMatrixElements(more.channel, n, m.X, TLinearNucleus::pa,
                                           TLinearNucleus::peQq2J, false, ""));
  EXPECT_NE(more.Text().find("not available"), std::string::npos);

  // With two nuclei the elements of the second differ in the intermediate F1.
  TNuclearModel two(1, 2, {1, 3});
  TLinearNucleus* second = two.Nucleus(two.X, 1);
  second->SetParameter(TLinearNucleus::pb, 0.1);
  ASSERT_EQ(two.Fixup(), nullptr);
  ChannelCapture both;
  EXPECT_TRUE(Mixture::ShowMatrixElements(both.channel, second, two.X, TLinearNucleus::pb,
                                          TLinearNucleus::pb, false, ""));
  EXPECT_NE(both.Text().find(",J+1,F1-1|b|"), std::string::npos) << both.Text();
}

// The nucleus's three sets derived on eight workers (one job per
// parameter) are the serial ones.
TEST(LinearNuclearSymbolicTest, WorkersDeriveTheSerialSets) {
  auto texts = [] {
    TNuclearModel m(2, 2, {3});
    TLinearNucleus* n = m.Nucleus(m.X);
    for (int32_t i = TLinearNucleus::pa; i <= TLinearNucleus::pcIp; ++i)
      n->SetParameter(i, 0.01 * i);
    n->SetParameter(TLinearNucleus::pdJ, 1e-4);
    EXPECT_EQ(m.Fixup(), nullptr);
    n->CheckMatrixElementsAvailable();
    std::map<std::string, std::string> r;
    int32_t k = 0;
    for (const TMatrixElements* l : {&n->MainElements, &n->Elements1, &n->Elements2}) {
      ++k;
      for (const TMatrixElement& e : *l)
        r[std::to_string(k) + m.X->MatrixElementType(e, "x", false)] = e.Expr->Text(true);
    }
    return r;
  };
  const auto want = texts();
  ASSERT_GT(want.size(), 20u);
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TOrvanteWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  EXPECT_EQ(texts(), want);
}
