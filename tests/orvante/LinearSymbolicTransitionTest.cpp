// Symbolic transition elements of linear states against the numeric ones,
// on every pair of signed components and on every pair of parity-adapted
// functions (both e and f, Sigma- states, nuclei); the conversion of signed
// lists into parity-adapted ones on lists made by hand; and the engine's
// whole-element checks, which compare against the converted lists, on
// bands and on the Hamiltonian.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/TranFunc.h"
#include "orvante/molecules/linear/HundAMoments.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/LinearModel.h"
#include "utils/TextStrm.h"

namespace {

struct TChecking {
  TChecking() : was(MatrixElements::ExprChecking.exchange(true)) {}
  ~TChecking() { MatrixElements::ExprChecking.store(was); }
  bool was;
};

// A channel that keeps what is written to it.
struct TStringChannel : TextChannel {
  TStringChannel() {
    auto take = [this](TextChannel& c) {
      text.append(c.BufPtr, size_t(c.BufPos));
      c.BufPos = 0;
      return 0;
    };
    InOutFunc = take;
    FlushFunc = take;
    Rewrite();
  }
  ~TStringChannel() { Close(); }
  std::string Text() {
    Flush();
    return text;
  }
  std::string text;
};

enum class TKind { Spherical, Orbital, Spin, SpinParity, Rotational, Nuclear };

// Lower state X in manifold "Ground", upper state A in "Upper"; a moment
// within X when Within is set.
struct TBand : TLinearModel {
  TBand(int32_t S2l, int32_t Ll, int32_t S2u, int32_t Lu, bool within, int32_t spin2 = 0) {
    Man->SetFlag(TManifold::sInitial, true);
    X = AddState("X", S2l, Ll);
    X->SetParameter(TLinear::pB, 1.0);
    if (Ll > 0) X->SetParameter(TLinear::pA, 13);
    if (within) {
      A = X;
      Group = TMNodePair::New<TTransitionMoments>(Mol, Man, Man);
    } else {
      Upper = AddManifold("Upper");
      A = AddState(Upper, "A", S2u, Lu);
      A->SetParameter(TState::pOrigin, 1000);
      A->SetParameter(TLinear::pB, 0.9);
      if (Lu > 0) A->SetParameter(TLinear::pA, -21);
      Group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Man);
    }
    if (spin2 > 0) {
      Mol->SetSetting(TMolecule::snNuclei, 1);
      for (TLinear* s : {X, A})
        s->NucleusWithSpin(0)->SetSetting(TNucleusWithSpin::sSpin, spin2);
    }
    Spin2 = spin2;
  }
  TTransitionMoment* Add(TKind kind, int32_t component, int32_t lambda = 0) {
    TTransitionMoment* m = nullptr;
    switch (kind) {
    case TKind::Spherical:
      m = TMNode::New<TSphericalTransitionMoment>(Group);
      break;
    case TKind::Orbital:
      m = TMNode::New<TOrbitalTransitionMoment>(Group);
      break;
    case TKind::Spin:
      m = TMNode::New<TSpinTransitionMoment>(Group);
      break;
    case TKind::SpinParity:
      m = TMNode::New<TSpinParityTransitionMoment>(Group);
      m->SetSetting(TSpinParityTransitionMoment::sLambda, lambda);
      break;
    case TKind::Rotational:
      m = TMNode::New<TRotationalTransitionMoment>(Group);
      break;
    case TKind::Nuclear:
      m = TMNode::New<TNuclearMagneticMoment>(Group);
      break;
    }
    if (kind != TKind::Rotational && kind != TKind::Nuclear)
      m->SetSetting(TSphericalTransitionMoment::sComponent, component);
    m->SetBraKetName(A->GetName(), X->GetName());
    m->SetParameter(1, kind == TKind::Nuclear ? -2.3 : 1.7);
    return m;
  }
  // The blocks of one manifold for doubled J (or F) up to Top, both
  // parities; the functions of State.
  std::vector<TLinearBasisState*> Functions(TManifold* m, TLinear* state, int32_t Top) {
    std::vector<TLinearBasisState*> r;
    const int32_t first = (state->S() + Spin2) & 1;
    for (int32_t J2 = first; J2 <= Top; J2 += 2)
      for (int32_t sym = 0; sym <= 1; ++sym) {
        blocks.push_back(
            std::make_unique<TEigenvalues>(m, J2, sym, StaticField::ZeroField, true, nullptr, 0));
        TEigenvalues* e = blocks.back().get();
        e->MakeBasis(TBasisOrder::boDefault);
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          auto* b = static_cast<TLinearBasisState*>(e->Basis.at(size_t(i)));
          if (b->State == state) r.push_back(b);
        }
      }
    return r;
  }
  TLinear *X, *A;
  TLinearManifold* Upper = nullptr;
  TTransitionMoments* Group;
  int32_t Spin2 = 0;
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
};

// The element of the list with this signature (and parity flags when
// Symmetrized) at the pair's quantum numbers; 0 when the list has none.
double SymbolicValue(TMatrixElements& list, TBasisState* bra, int32_t sa, TBasisState* ket,
                     int32_t sb, bool symmetrized) {
  const TIntegerArray sig = bra->MakeSignedSignature(sa, ket, sb);
  for (TMatrixElement& e : list) {
    if (!MatrixElements::SignaturesMatch(e.Signature, sig)) continue;
    if (symmetrized && (e.SymA != bra->SymmetrySign || e.SymB != ket->SymmetrySign)) continue;
    if (!symmetrized && (e.SymA != 0 || e.SymB != 0)) continue;
    bra->SetSignedSymbolicVariables(ket, sb);
    return e.Expr->RealValue();
  }
  return 0;
}

struct TMomentCase {
  const char* Name;
  int32_t S2l, Ll, S2u, Lu;
  bool Within;
  TKind Kind;
  int32_t Component, Lambda, Spin2;
};

void PrintTo(const TMomentCase& c, std::ostream* os) {
  *os << c.Name;
}

class LinearSymbolicTransitions : public testing::TestWithParam<TMomentCase> {};

// A hand-made signed element: signature (Lambda', Omega', Lambda", Omega",
// then the rest) and the tree value * J, so that a wrong member shows in
// the value and the sum stays symbolic.
TMatrixElement Member(std::vector<int32_t> sig, int32_t value) {
  TMatrixElement m;
  m.Signature.assign(sig.begin(), sig.end());
  m.Expr = Expr::EB({value, "*", HundA::EJ()});
  return m;
}

// The converted elements by (signature, flags): their values at J.
std::map<std::vector<int32_t>, double> Converted(TLinear* st, TMatrixElements& in, double J) {
  TMatrixElements out = st->ConvertToSymmetrized(in);
  HundA::EJ()->SetValue(J);
  std::map<std::vector<int32_t>, double> r;
  for (TMatrixElement& e : out) {
    std::vector<int32_t> k(e.Signature.begin(), e.Signature.end());
    k.push_back(100 + e.SymA);
    k.push_back(100 + e.SymB);
    EXPECT_EQ(r.count(k), 0u);
    r[k] = e.Expr->RealValue();
  }
  MatrixElements::DiscardMatrixElements(out);
  MatrixElements::DiscardMatrixElements(in);
  return r;
}

} // namespace

// The signed elements of the symbolic list (no strength, no hyperfine
// factor) against the numeric element over the strength, on every pair of
// signed components; the converted list with the hyperfine factor against
// the engine's element between parity-adapted functions (hyperfine
// recoupling included) over the strength, on every pair of both parities.
TEST_P(LinearSymbolicTransitions, AgreeWithTheNumericElements) {
  const TMomentCase c = GetParam();
  TBand b(c.S2l, c.Ll, c.S2u, c.Lu, c.Within, c.Spin2);
  TTransitionMoment* m = b.Add(c.Kind, c.Component, c.Lambda);
  b.SetJmax(13);
  ASSERT_EQ(b.Fixup(), nullptr) << c.Name;
  const double strength = m->GetParameter(1);
  const bool nuclear = c.Kind == TKind::Nuclear;

  TMatrixElements rotational = b.A->SymbolicRotationalTransitionMatrixElements(m, false, false);
  TMatrixElements full = b.A->SymbolicRotationalTransitionMatrixElements(m, true, false);
  TMatrixElements parity = b.A->ConvertToSymmetrized(full);
  ASSERT_FALSE(rotational.empty()) << c.Name;
  ASSERT_FALSE(parity.empty()) << c.Name;

  const auto lower = b.Functions(b.Man, b.X, 9);
  const auto upper = b.Functions(c.Within ? b.Man : b.Upper, b.A, 11);
  int32_t signedSeen = 0, paritySeen = 0;
  bool e[2] = {false, false}; // parity-adapted elements met on +1 and -1 bras
  for (TLinearBasisState* u : upper)
    for (TLinearBasisState* l : lower) {
      // The engine asks for no element whose hyperfine factor vanishes.
      if (std::abs(u->J - l->J) > m->Rank || std::abs(u->F - l->F) > m->Rank) continue;
      const std::string where = std::string(c.Name) + " " + u->BasisLabel() + " " +
                                IntToStr(u->SymmetrySign) + " | " + l->BasisLabel() + " " +
                                IntToStr(l->SymmetrySign);
      for (int32_t sa : {1, -1})
        for (int32_t sb : {1, -1}) {
          int32_t q = 0;
          const double v = b.A->RotationalTransitionMatrixElement(u, l, sa, sb, m, 0, q).Re /
                           (nuclear ? 1 : strength);
          const double s = SymbolicValue(rotational, u, sa, l, sb, false);
          EXPECT_NEAR(s, v, 1e-12 * std::max(1.0, std::fabs(v))) << where << " signs " << sa << sb;
          if (v != 0) ++signedSeen;
        }
      const double v = b.A->TransitionMatrixElement(m, u, l).Re / strength;
      const double s = SymbolicValue(parity, u, 1, l, 1, true);
      EXPECT_NEAR(s, v, 1e-12 * std::max(1.0, std::fabs(v))) << where << " parity-adapted";
      if (std::fabs(v) > 1e-12) {
        ++paritySeen;
        if (u->SymmetrySign != 0) e[u->SymmetrySign > 0 ? 0 : 1] = true;
      }
    }
  EXPECT_GT(signedSeen, 10) << c.Name;
  EXPECT_GT(paritySeen, 3) << c.Name;
  // Both parities of the bra were compared where the bra has them.
  if (b.A->Lambda() > 0 || b.A->S() > 0) {
    EXPECT_TRUE(e[0]) << c.Name;
    EXPECT_TRUE(e[1]) << c.Name;
  }
  MatrixElements::DiscardMatrixElements(rotational);
  MatrixElements::DiscardMatrixElements(full);
  MatrixElements::DiscardMatrixElements(parity);
}

INSTANTIATE_TEST_SUITE_P(
    LinearSymbolicTransitionTest, LinearSymbolicTransitions,
    testing::Values(
        TMomentCase{"1Sigma+ 1Sigma+ parallel", 0, 0, 0, 0, false, TKind::Spherical, 0, 0, 0},
        TMomentCase{"2Sigma- 2Sigma+ parallel", 1, 0, 1, -1, false, TKind::Spherical, 0, 0, 0},
        TMomentCase{"3Sigma- 3Sigma- parallel", 2, -1, 2, -1, false, TKind::Spherical, 0, 0, 0},
        TMomentCase{"1Pi 1Sigma+ perpendicular", 0, 0, 0, 2, false, TKind::Spherical, 2, 0, 0},
        TMomentCase{"1Pi 1Sigma- perpendicular", 0, -1, 0, 2, false, TKind::Spherical, 2, 0, 0},
        TMomentCase{"2Pi 2Sigma+ perpendicular", 1, 0, 1, 2, false, TKind::Spherical, 2, 0, 0},
        TMomentCase{"2Pi 2Sigma- perpendicular", 1, -1, 1, 2, false, TKind::Spherical, 2, 0, 0},
        TMomentCase{"2Pi 2Pi parallel", 1, 2, 1, 2, false, TKind::Spherical, 0, 0, 0},
        TMomentCase{"3Pi 3Pi parallel", 2, 2, 2, 2, false, TKind::Spherical, 0, 0, 0},
        TMomentCase{"2Delta 2Pi perpendicular", 1, 2, 1, 4, false, TKind::Spherical, 2, 0, 0},
        TMomentCase{"2Pi orbital moment", 1, 2, 0, 0, true, TKind::Orbital, 0, 0, 0},
        TMomentCase{"2Pi spin moment component 0", 1, 2, 0, 0, true, TKind::Spin, 0, 0, 0},
        TMomentCase{"2Pi spin moment component 1", 1, 2, 0, 0, true, TKind::Spin, 2, 0, 0},
        TMomentCase{"3Sigma- spin moment component 1", 2, -1, 0, 0, true, TKind::Spin, 2, 0, 0},
        TMomentCase{"2Delta 2Sigma+ spin-parity default", 1, 0, 1, 4, false, TKind::SpinParity, 2,
                    -4, 0},
        TMomentCase{"2Pi 2Sigma+ spin-parity -1", 1, 0, 1, 2, false, TKind::SpinParity, 2, -2, 0},
        TMomentCase{"2Pi 2Sigma+ spin-parity component 0", 1, 0, 1, 2, false, TKind::SpinParity, 0,
                    2, 0},
        TMomentCase{"2Pi rotational moment", 1, 2, 0, 0, true, TKind::Rotational, 0, 0, 0},
        TMomentCase{"1Sigma+ rotational moment", 0, 0, 0, 0, true, TKind::Rotational, 0, 0, 0},
        TMomentCase{"2Sigma+ nuclear magnetic moment", 1, 0, 0, 0, true, TKind::Nuclear, 0, 0, 1},
        TMomentCase{"2Pi nuclear magnetic moment", 1, 2, 0, 0, true, TKind::Nuclear, 0, 0, 3},
        TMomentCase{"2Pi 2Sigma+ perpendicular, I = 3/2", 1, 0, 1, 2, false, TKind::Spherical, 2, 0,
                    3},
        TMomentCase{"1Sigma+ 1Sigma+ parallel, I = 1", 0, 0, 0, 0, false, TKind::Spherical, 0, 0,
                    2}),
    [](const testing::TestParamInfo<TMomentCase>& i) { return "Case" + std::to_string(i.index); });

// With |L O e> = (|L O> + e|-L -O>)/sqrt 2 and <L O e| its real bra:
//   <a|T|b> = [<+|T|+> + b<+|T|-> + a<-|T|+> + ab<-|T|->]/2,
// and with a single Lambda = 0, Omega = 0 function on one side
//   <0|T|b> = [<0|T|+> + b<0|T|->]/sqrt 2; both single: the member itself.
TEST(LinearSymbolicTransitionTest, ConversionOfHandMadeLists) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 1, 2);
  ASSERT_EQ(m.Fixup(), nullptr);
  const double J = 2.5, r2 = std::sqrt(2.0);
  using K = std::vector<int32_t>;

  // Both sides symmetrised, members listed in a shuffled order and one
  // starting from the negative side: <+|T|+> = 1, <+|T|-> = 2, <-|T|+> =
  // 3, <-|T|-> = 5 (times J).
  TMatrixElements in;
  in.push_back(Member({-2, -3, 2, 1, 1}, 3));
  in.push_back(Member({2, 3, 2, 1, 1}, 1));
  in.push_back(Member({-2, -3, -2, -1, 1}, 5));
  in.push_back(Member({2, 3, -2, -1, 1}, 2));
  auto r = Converted(x, in, J);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_NEAR((r[K{2, 3, 2, 1, 1, 101, 101}]), J * (1 + 2 + 3 + 5) / 2.0, 1e-12);
  EXPECT_NEAR((r[K{2, 3, 2, 1, 1, 101, 99}]), J * (1 - 2 + 3 - 5) / 2.0, 1e-12);
  EXPECT_NEAR((r[K{2, 3, 2, 1, 1, 99, 101}]), J * (1 + 2 - 3 - 5) / 2.0, 1e-12);
  EXPECT_NEAR((r[K{2, 3, 2, 1, 1, 99, 99}]), J * (1 - 2 - 3 + 5) / 2.0, 1e-12);

  // A diagonal pair with only <+|T|+> = <-|T|-> = 4: the two elements of
  // unlike parities cancel and are left out. A second group differing only
  // in a hyperfine entry stays apart.
  in.push_back(Member({2, 1, 2, 1, 0, 1}, 4));
  in.push_back(Member({-2, -1, -2, -1, 0, 1}, 4));
  in.push_back(Member({2, 1, 2, 1, 0, -1}, 7));
  r = Converted(x, in, J);
  EXPECT_EQ(r.size(), 6u);
  EXPECT_NEAR((r[K{2, 1, 2, 1, 0, 1, 101, 101}]), 4 * J, 1e-12);
  EXPECT_NEAR((r[K{2, 1, 2, 1, 0, 1, 99, 99}]), 4 * J, 1e-12);
  EXPECT_EQ((r.count(K{2, 1, 2, 1, 0, 1, 101, 99})), 0u);
  // A lone member: 7/2 on every parity pair.
  for (int32_t a : {99, 101})
    for (int32_t b : {99, 101})
      EXPECT_NEAR((r[K{2, 1, 2, 1, 0, -1, a, b}]), 3.5 * J, 1e-12) << a << b;

  // A Lambda = 0, Omega = 0 ket (BothZero): <+|T|0> = 3, <-|T|0> = 7.
  in.push_back(Member({2, 1, 0, 0, -1}, 3));
  in.push_back(Member({-2, -1, 0, 0, -1}, 7));
  r = Converted(x, in, J);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR((r[K{2, 1, 0, 0, -1, 101, 100}]), J * 10 / r2, 1e-12);
  EXPECT_NEAR((r[K{2, 1, 0, 0, -1, 99, 100}]), J * -4 / r2, 1e-12);

  // A Lambda = 0, Omega = 0 bra with a Lambda = 0, Omega = 1 ket (a 3Sigma
  // pair): <0|T|0,+1> = 2, <0|T|0,-1> = -2 given first: the + element
  // cancels, the - one is 4/sqrt 2, on the positive Omega.
  in.push_back(Member({0, 0, 0, -2, 0}, -2));
  in.push_back(Member({0, 0, 0, 2, 0}, 2));
  r = Converted(x, in, J);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR((r[K{0, 0, 0, 2, 0, 100, 99}]), J * 4 / r2, 1e-12);

  // Lambda = 0, Omega != 0 on both sides (3Sigma Omega = 1 with itself).
  in.push_back(Member({0, 2, 0, 2, 0}, 6));
  in.push_back(Member({0, -2, 0, -2, 0}, 6));
  in.push_back(Member({0, 2, 0, -2, 0}, 1));
  in.push_back(Member({0, -2, 0, 2, 0}, 1));
  r = Converted(x, in, J);
  EXPECT_NEAR((r[K{0, 2, 0, 2, 0, 101, 101}]), 7 * J, 1e-12);
  EXPECT_NEAR((r[K{0, 2, 0, 2, 0, 99, 99}]), 5 * J, 1e-12);
  EXPECT_EQ(r.size(), 2u);

  // Every member Lambda = 0, Omega = 0: the same elements, flags (0, 0).
  in.push_back(Member({0, 0, 0, 0, 1}, 3));
  in.push_back(Member({0, 0, 0, 0, -1}, -5));
  in.push_back(Member({0, 0, 0, 0, 0, 1}, 2));
  r = Converted(x, in, J);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR((r[K{0, 0, 0, 0, 1, 100, 100}]), 3 * J, 1e-12);
  EXPECT_NEAR((r[K{0, 0, 0, 0, -1, 100, 100}]), -5 * J, 1e-12);
  EXPECT_NEAR((r[K{0, 0, 0, 0, 0, 1, 100, 100}]), 2 * J, 1e-12);
  EXPECT_TRUE(Converted(x, in, J).empty());
}

namespace {

// The mismatches logged while F runs with the check on.
template <class F> int32_t Mismatches(F f) {
  TChecking on;
  const int32_t before = Global::NExprFailures.load();
  f();
  return Global::NExprFailures.load() - before;
}

// Every band line up to the molecule's Jmax, with the check on; Lines
// receives their number.
int32_t CheckedLines(TBand& b, int32_t& Lines) {
  return Mismatches([&] {
    b.Mix->ClearCache(true);
    EXPECT_EQ(b.Fixup(), nullptr);
    auto list = std::make_unique<TLineList>(TResonanceUnits::cm1, false);
    std::unique_ptr<Exception> e;
    EXPECT_TRUE(b.Mol->AddToSpectrum(list.get(), TPrintLevel::plNone, DRintensity::RandomExcitation,
                                     e, b.Mix->GetSimulation(0), INT_MIN, -1, INT_MIN, -1, nullptr,
                                     nullptr, -10000, nullptr, nullptr, nullptr, nullptr, true,
                                     false, 0, nullptr));
    EXPECT_EQ(e, nullptr) << (e ? e->what() : "");
    Lines = list->NLines;
  });
}

} // namespace

// The engine compares every transition element it computes, and every
// Hamiltonian element (with its nucleus's hyperfine terms), with the
// converted lists: on these bands no mismatch, and the comparisons do run
// (a list with a wrong sign is caught).
TEST(LinearSymbolicTransitionTest, EngineChecksOnBands) {
  struct TCase {
    const char* Name;
    int32_t S2l, Ll, S2u, Lu;
    bool Within;
    TKind Kind;
    int32_t Component, Lambda, Spin2;
  };
  for (const TCase& c :
       {TCase{"1Sigma+ 1Sigma+", 0, 0, 0, 0, false, TKind::Spherical, 0, 0, 0},
        TCase{"1Pi 1Sigma+", 0, 0, 0, 2, false, TKind::Spherical, 2, 0, 0},
        TCase{"2Pi 2Sigma+", 1, 0, 1, 2, false, TKind::Spherical, 2, 0, 0},
        TCase{"2Pi 2Sigma-", 1, -1, 1, 2, false, TKind::Spherical, 2, 0, 0},
        TCase{"3Pi 3Pi", 2, 2, 2, 2, false, TKind::Spherical, 0, 0, 0},
        TCase{"2Pi spin", 1, 2, 0, 0, true, TKind::Spin, 2, 0, 0},
        TCase{"2Delta 2Sigma+ spin-parity", 1, 0, 1, 4, false, TKind::SpinParity, 2, -4, 0},
        TCase{"2Pi 2Sigma+ spin-parity", 1, 0, 1, 2, false, TKind::SpinParity, 2, -2, 0},
        TCase{"2Pi 2Sigma+ spin-parity, component 0", 1, 0, 1, 2, false, TKind::SpinParity, 0, 2,
              0},
        TCase{"2Pi rotational", 1, 2, 0, 0, true, TKind::Rotational, 0, 0, 0},
        TCase{"1Sigma+ 1Sigma+, I = 3/2", 0, 0, 0, 0, false, TKind::Spherical, 0, 0, 3},
        TCase{"1Pi 1Sigma+, I = 1", 0, 0, 0, 2, false, TKind::Spherical, 2, 0, 2},
        TCase{"2Pi 2Sigma+, I = 1/2", 1, 0, 1, 2, false, TKind::Spherical, 2, 0, 1},
        TCase{"2Pi 2Sigma+ spin-parity, I = 1/2", 1, 0, 1, 2, false, TKind::SpinParity, 2, -2, 1},
        TCase{"2Pi rotational, I = 1/2", 1, 2, 0, 0, true, TKind::Rotational, 0, 0, 1},
        TCase{"2Pi spin, I = 1", 1, 2, 0, 0, true, TKind::Spin, 2, 0, 2},
        // gN -2.3: the rotational factor the engine compares has no gN.
        TCase{"2Sigma+ nuclear, I = 1/2", 1, 0, 0, 0, true, TKind::Nuclear, 0, 0, 1}}) {
    TBand b(c.S2l, c.Ll, c.S2u, c.Lu, c.Within, c.Spin2);
    b.X->SetParameter(TLinear::pgamma, c.Ll == 0 && c.S2l > 0 ? 0.03 : 0);
    if (c.Ll > 0) b.X->SetParameter(TLinear::pp, 0.02);
    if (!c.Within && c.Lu > 0) b.A->SetParameter(TLinear::pq, 0.01);
    if (c.Spin2 > 0)
      for (TLinear* s : {b.X, b.A}) {
        TNucleusWithSpin* n = s->NucleusWithSpin(0);
        n->SetParameter(TLinearNucleus::pa, 0.011);
        n->SetParameter(TLinearNucleus::pb, 0.023);
        n->SetParameter(TLinearNucleus::pc, 0.007);
        n->SetParameter(TLinearNucleus::pd, 0.004);
        n->SetParameter(TLinearNucleus::peQq0, c.Spin2 > 1 ? -0.05 : 0);
        n->SetParameter(TLinearNucleus::pcI, 2e-4);
      }
    TTransitionMoment* m = b.Add(c.Kind, c.Component, c.Lambda);
    b.SetJmax(9);
    int32_t lines = 0;
    EXPECT_EQ(CheckedLines(b, lines), 0) << c.Name;
    // The nuclear lines fall below the intensity cut; their elements are
    // compared below.
    if (c.Kind != TKind::Nuclear) {
      EXPECT_GT(lines, 4) << c.Name;
    }
    EXPECT_FALSE(m->SymmetrizedElements.empty()) << c.Name;
    EXPECT_FALSE(b.A->SymmetrizedElements.empty()) << c.Name;

    // The same comparisons against a converted list with its sign turned.
    const auto lower = b.Functions(b.Man, b.X, 5);
    const auto upper = b.Functions(c.Within ? b.Man : b.Upper, b.A, 7);
    auto nonZero = [&] {
      int32_t n = 0;
      for (TLinearBasisState* u : upper)
        for (TLinearBasisState* l : lower)
          if (std::fabs(b.A->TransitionMatrixElement(m, u, l).Re) > 1e-9) ++n;
      return n;
    };
    for (TMatrixElement& e : m->SymmetrizedElements)
      e.Expr = Expr::EN({-1, "*", e.Expr});
    MatrixElements::CompileMatrixElements(m->SymmetrizedElements, nullptr);
    int32_t n = 0;
    const int32_t failures = Mismatches([&] { n = nonZero(); });
    EXPECT_GT(n, 3) << c.Name;
    EXPECT_EQ(failures, n) << c.Name;
  }
}

// The state's Hamiltonian check reads the converted parameter lists: turned
// round, every non-zero element is reported.
TEST(LinearSymbolicTransitionTest, HamiltonianCheckReadsTheConvertedLists) {
  TLinearModel m;
  TLinear* x = m.AddState("X", 2, 2);
  x->SetParameter(TLinear::pB, 1.1);
  x->SetParameter(TLinear::pA, 12);
  x->SetParameter(TLinear::pLambdaSS, 0.7);
  x->SetParameter(TLinear::po, 0.3);
  x->SetParameter(TLinear::pp, 0.02);
  x->SetParameter(TLinear::pq, 0.01);
  m.SetJmax(9);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::vector<std::unique_ptr<TEigenvalues>> blocks;
  std::vector<TBasisState*> fns;
  for (int32_t sym = 0; sym <= 1; ++sym) {
    blocks.push_back(
        std::make_unique<TEigenvalues>(m.Man, 6, sym, StaticField::ZeroField, true, nullptr, 0));
    blocks.back()->MakeBasis(TBasisOrder::boDefault);
    for (int32_t i = 1; i <= blocks.back()->NBasis; ++i)
      fns.push_back(blocks.back()->Basis.at(size_t(i)));
  }
  ASSERT_EQ(fns.size(), 6u);
  auto run = [&] {
    int32_t n = 0;
    for (TBasisState* a : fns)
      for (TBasisState* b : fns)
        if (a->SymmetryNumber == b->SymmetryNumber &&
            std::fabs(x->MatrixElement(a, b, TMatElemType::meHrot).Re) > 1e-9)
          ++n;
    return n;
  };
  int32_t n = 0;
  EXPECT_EQ(Mismatches([&] { n = run(); }), 0);
  EXPECT_GT(n, 10);
  ASSERT_FALSE(x->SymmetrizedElements.empty());
  for (TMatrixElement& e : x->SymmetrizedElements)
    e.Expr = Expr::EN({-1, "*", e.Expr});
  MatrixElements::CompileMatrixElements(x->SymmetrizedElements, nullptr);
  EXPECT_EQ(Mismatches([&] { n = run(); }), n);
}

// The listings show the converted forms after the signed ones.
TEST(LinearSymbolicTransitionTest, ListingsShowTheParityAdaptedElements) {
  TBand b(1, 0, 1, 2, false);
  TTransitionMoment* m = b.Add(TKind::Spherical, 2);
  b.SetJmax(7);
  ASSERT_EQ(b.Fixup(), nullptr);
  // The texts of an element of these sides (signed, or with parity flags).
  auto type = [&](std::vector<int32_t> sig, int8_t a, int8_t c, const std::string& name) {
    TMatrixElement e;
    e.Signature.assign(sig.begin(), sig.end());
    e.SymA = a;
    e.SymB = c;
    return b.A->MatrixElementType(e, name, a != 0 || c != 0);
  };
  TStringChannel state;
  ASSERT_TRUE(Mixture::ShowMatrixElements(state, b.A, b.A, TLinear::pB, TLinear::pB, false, "> "));
  const std::string s = state.Text();
  const size_t sym = s.find(">   Symmetrized: ");
  ASSERT_NE(sym, std::string::npos) << s;
  // The signed elements before, the + and - parity forms of the positive
  // side after, and no negative side there.
  EXPECT_LT(s.find("> " + type({-2, -1, -2, -1, 0}, 0, 0, "B") + " = "), sym) << s;
  EXPECT_NE(s.find(">   " + type({2, 1, 2, 1, 0}, 1, 1, "B") + " = ", sym), std::string::npos) << s;
  EXPECT_NE(s.find(">   " + type({2, 1, 2, 1, 0}, -1, -1, "B") + " = ", sym), std::string::npos)
      << s;
  EXPECT_EQ(s.find(type({2, 1, 2, 1, 0}, 1, -1, "B"), sym), std::string::npos) << s;
  EXPECT_EQ(s.find("<-", sym), std::string::npos) << s;

  TStringChannel moment;
  EXPECT_TRUE(m->ShowSymbolicMatrixElements(moment, ""));
  const std::string t = moment.Text();
  const size_t reduced = t.find("Symmetrized Reduced Matrix Elements of ");
  ASSERT_NE(reduced, std::string::npos) << t;
  // R-branch type elements of both parity pairs; the forbidden ones gone.
  EXPECT_NE(t.find(type({2, 3, 0, 1, -1}, 1, 1, m->PairName()) + " = ", reduced), std::string::npos)
      << t;
  EXPECT_NE(t.find(type({2, 3, 0, 1, -1}, -1, -1, m->PairName()) + " = ", reduced),
            std::string::npos)
      << t;
  // The forbidden (+ -) pair is 0 at every half-integer J, but its 3j symbols
  // stay calls (their projections pass their j at the smallest J), and two
  // calls of mirrored projections do not cancel symbolically: the pair may be
  // listed, as a sum that is 0.
}

// What the symbolic side leaves to the numeric one.
TEST(LinearSymbolicTransitionTest, UnsupportedParts) {
  {
    // A transition function: only a listing shows the list.
    TBand b(0, 0, 0, 2, false);
    TTransitionMoment* m = b.Add(TKind::Spherical, 2);
    auto* f = TMNode::New<TCustomTransitionFunction>(m);
    f->SetText("1");
    ASSERT_EQ(b.Fixup(), nullptr);
    ASSERT_NE(m->TransitionFunction, nullptr);
    EXPECT_EQ(Message([&] { b.A->SymbolicRotationalTransitionMatrixElements(m, true, false); }),
              "Not Yet Implemented");
    TMatrixElements l = b.A->SymbolicRotationalTransitionMatrixElements(m, true, true);
    EXPECT_FALSE(l.empty());
    MatrixElements::DiscardMatrixElements(l);
    EXPECT_FALSE(m->CheckMatrixElementsAvailable());
  }
  {
    // An intensity perturbation adds to the numeric element.
    TBand b(0, 0, 0, 0, false);
    TTransitionMoment* m = b.Add(TKind::Spherical, 0);
    auto* p = TMNode::New<TLinearIntensityPerturbation>(m);
    p->SetParameter(TPerturbation::pValue, 0.1);
    ASSERT_EQ(b.Fixup(), nullptr);
    ASSERT_GT(m->NPerturbations, 0);
    EXPECT_EQ(Message([&] { b.A->SymbolicRotationalTransitionMatrixElements(m, true, false); }),
              "Not Yet Implemented");
  }
  {
    // Spin moments between different S: built for a bra S of at most 1,
    // not above; a negative spherical component reaches no pair.
    TBand b(0, 0, 2, 0, false);
    TTransitionMoment* m = b.Add(TKind::Spin, 2);
    TTransitionMoment* neg = b.Add(TKind::Spherical, -2);
    ASSERT_EQ(b.Fixup(), nullptr);
    TMatrixElements l = b.A->SymbolicRotationalTransitionMatrixElements(m, true, false);
    EXPECT_FALSE(l.empty());
    MatrixElements::DiscardMatrixElements(l);
    EXPECT_TRUE(b.A->SymbolicRotationalTransitionMatrixElements(neg, true, false).empty());
    TBand q(0, 0, 4, 0, false);
    TTransitionMoment* s = q.Add(TKind::Spin, 2);
    ASSERT_EQ(q.Fixup(), nullptr);
    EXPECT_EQ(Message([&] { q.A->SymbolicRotationalTransitionMatrixElements(s, true, false); }),
              "Not Yet Implemented");
  }
}
