// Nuclear spin-spin terms in the Hamiltonian, checked element by element
// against the product basis |J MJ>|m1>|m2>... with the operators applied
// there; the coupled levels against the eigenvalues of the uncoupled
// Hamiltonian of each J; and the pool and parameter guarantees of
// derivatives and cache clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "tests/ExceptionText.h"
#include "tests/orvante/RotorModel.h"
#include "utils/ComplexMatrix.h"
#include "utils/EigLA.h"
#include "utils/Worker.h"
#include "utils/nj.h"

namespace {

// A rotor state kind with a spin-spin class: c I1.I2 + d [I1 x I2]^2 . T^2(J),
// with T^2(J) scaled like the rotor's quadrupole (<J J|T^2_0|J J> = 1). It
// can also fail while its derivatives are taken, for the restore check.
class TSpinSpinRotorState : public TRotorState {
  ORV_CLASS(TSpinSpinRotorState, TRotorState)
public:
  using TRotorState::TRotorState;
  TMNodeClass SpinSpinType() override;
  Complex HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                 TMNode* MNode, int32_t Rank) override;
  // Throws while derivatives are being taken and this state's pD is not zero, so ordinary energy
  // calculations still succeed with the flag set. The failure then falls in the middle of the
  // work, when parameters may hold temporary values.
  Complex RotationalMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA, int32_t SignB,
                                  TMNode* MNode, int32_t Flag) override {
    if (FailInDerivatives && InDerivativeMode() && GetParameter(pD) != 0)
      throw EReportException("derivative failure");
    return TRotorState::RotationalMatrixElement(A, B, SignA, SignB, MNode, Flag);
  }
  std::atomic<bool> FailInDerivatives{false};
};

class TRotorSpinSpin : public TSpinSpin {
  ORV_CLASS(TRotorSpinSpin, TSpinSpin)
public:
  enum TIndex : int32_t { pc = 1, pd };
  using TSpinSpin::TSpinSpin;
};

} // namespace

ORV_CLASS_INFO(TSpinSpinRotorState, ",B=1")
ORV_CLASS_INFO(TRotorSpinSpin, "", Props::Parameter("c", pc), Props::Parameter("d", pd))

TMNodeClass TSpinSpinRotorState::SpinSpinType() {
  return &TRotorSpinSpin::StaticClassInfo();
}

Complex TSpinSpinRotorState::HyperfineMatrixElement(TBasisState* A, TBasisState* B, int32_t SignA,
                                                    int32_t SignB, TMNode* MNode, int32_t Rank) {
  auto* ss = dynamic_cast<TRotorSpinSpin*>(MNode);
  if (!ss) return TRotorState::HyperfineMatrixElement(A, B, SignA, SignB, MNode, Rank);
  if (A->J != B->J) return 0;
  // Finds the first nucleus of the pair, whichever of bra and ket it is, and takes the second to
  // be the next one. The search has no upper bound: one of the two must be a nucleus of this
  // state.
  int32_t k = 0;
  while (Nucleus(k) != ss->Bra() && Nucleus(k) != ss->Ket())
    ++k;
  const int32_t s1 = NucleusWithSpin(k)->Spin(), s2 = NucleusWithSpin(k + 1)->Spin();
  const int32_t IA = A->HyperfineAt(k), IB = B->HyperfineAt(k);
  // I1.I2 is half of I(I+1) - I1(I1+1) - I2(I2+1). With doubled spins each product is four times
  // too large, hence the 8. Two spins 1/2 coupled to 1 give (8 - 3 - 3) / 8 = 1/4, and coupled to
  // 0 they give -3/4.
  if (Rank == 0)
    return IA == IB ? ss->GetParameter(TRotorSpinSpin::pc) *
                          (IA * (IA + 2.0) - s1 * (s1 + 2.0) - s2 * (s2 + 2.0)) / 8
                    : 0.0;
  if (Rank != 4) return 0;
  // Dividing by this symbol scales T^2(J) so that its stretched element is 1. The symbol vanishes
  // for J = 0, where a rank 2 tensor has no element, so that case returns before the division.
  const double rot = NJ::ThreeJ(A->J, -A->J, 4, 0, A->J, A->J);
  if (rot == 0) return 0;
  return ss->GetParameter(TRotorSpinSpin::pd) / rot * ss->PairElement(IA, IB);
}

namespace {

// Each test builds its own models in the same process, so the flag keeps the two kinds from being
// registered again.
void RegisterKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  MNode::RegisterClass<TSpinSpinRotorState, TManifold>();
  MNode::RegisterClass<TRotorSpinSpin, TSpinSpinRotorState>();
}

// The model: nuclei of doubled spins, AsNext flags, a spin-spin term on the
// pair from nucleus Pair (or none), constants a and eQq per nucleus.
struct TSpec {
  // The model reads a and eQq by nucleus index, so both need an entry for each spin. A set asNext
  // flag couples nucleus k with k + 1 first, and the result is then coupled to the rest.
  std::vector<int32_t> spins;
  std::vector<bool> asNext;
  int32_t pair = -1;
  std::vector<double> a, eQq;
  double B = 1.3, c = 0, d = 0;
  int32_t Jmax = 8; // doubled
};

struct TSpinSpinModel {
  // Every node is created under its parent, from the mixture down. The nuclei must exist before
  // their constants are set and before the spin-spin term takes its bra and ket names from them.
  // Fixup is left to the tests, which may still change flags and parameters first.
  explicit TSpinSpinModel(const TSpec& s) : spec(s) {
    RegisterKinds();
    r.Mix.reset(TMNode::New<TMixture>(nullptr));
    r.Species = TMNode::New<TSpecies>(r.Mix.get());
    r.Species->SetName("Sp");
    r.Mol = TMNode::New<TRotorMolecule>(r.Species);
    r.Mol->SetName("Rotor");
    r.Man = r.AddManifold("Ground");
    state = TMNode::New<TSpinSpinRotorState>(r.Man);
    state->SetName("X");
    r.State = state;
    r.SetNuclei(s.spins, s.asNext);
    state->SetParameter(TRotorState::pB, s.B);
    for (size_t k = 0; k < s.spins.size(); ++k) {
      state->NucleusWithSpin(int32_t(k))->SetParameter(TRotorNucleus::pa, s.a[k]);
      state->NucleusWithSpin(int32_t(k))->SetParameter(TRotorNucleus::peQq, s.eQq[k]);
    }
    if (s.pair >= 0) {
      auto* ss = TMNode::New<TRotorSpinSpin>(state);
      ss->SetBraKetName(state->Nucleus(s.pair)->GetName(), state->Nucleus(s.pair + 1)->GetName());
      ss->SetParameter(TRotorSpinSpin::pc, s.c);
      ss->SetParameter(TRotorSpinSpin::pd, s.d);
    }
    r.Mol->SetSetting(TMolecule::sJmax, s.Jmax);
  }
  TSpec spec;
  TRotorModel r{};
  TSpinSpinRotorState* state = nullptr;
};

// One product function |J MJ>|m0>|m1>... (doubled) with its coefficient.
struct TProduct {
  int32_t J, MJ;
  // There is room for four nuclei, the most that a spec here uses. Entries beyond the last nucleus
  // stay 0.
  std::array<int32_t, 4> m;
  double c;
};

// <m|I_q|m'> of one angular momentum in spherical components (q ordinary).
double SC(int32_t I, int32_t m, int32_t q, int32_t mp) {
  const double j = 0.5 * I, x = 0.5 * mp;
  if (q == 0) return m == mp ? x : 0.0;
  if (q == 1) return m == mp + 2 ? -std::sqrt((j * (j + 1) - x * (x + 1)) / 2) : 0.0;
  if (q == -1) return m == mp - 2 ? std::sqrt((j * (j + 1) - x * (x - 1)) / 2) : 0.0;
  return 0;
}

// <j' m'|T^k_q|j m> without the reduced element, doubled.
double Geometry(int32_t j2, int32_t m2, int32_t k, int32_t q, int32_t j, int32_t m) {
  const double phase = ((j2 - m2) / 2) % 2 == 0 ? 1 : -1;
  return phase * NJ::ThreeJ(j2, -m2, k, q, j, m);
}

double Sign(int32_t q) {
  // In C++ -1 % 2 is -1, which still counts as true, so negative odd q get the minus sign as well.
  return q % 2 ? -1 : 1;
}

// A coupled function at projection M, expanded level by level from the
// outside in: each level couples the inner value with a nuclear spin or
// with the pair spin of an AsNext pair (itself expanded into the pair).
std::vector<TProduct> Expand(const TSpec& s, TBasisState* b, int32_t M) {
  struct TLevel {
    int32_t spin, nucleus, inner;
    bool pair;
  };
  std::vector<TLevel> levels;
  int32_t F = b->J;
  const int32_t n = int32_t(s.spins.size());
  for (int32_t k = 0; k < n;) {
    // For an AsNext pair the entry at k is the pair spin itself, and the entry at k + 1 is the
    // step from the inner value to the next F. For a single nucleus the entry at k is that step: J
    // = 1 with an entry of -1 gives F = 1/2.
    if (s.asNext[size_t(k)]) {
      levels.push_back({b->HyperfineAt(k), k, F, true});
      F += b->HyperfineAt(k + 1);
      k += 2;
    } else {
      levels.push_back({s.spins[size_t(k)], k, F, false});
      F += b->HyperfineAt(k);
      k += 1;
    }
  }
  EXPECT_EQ(F, b->F);
  std::vector<TProduct> out;
  TProduct p{b->J, 0, {0, 0, 0, 0}, 1};
  // The lambda receives itself as an argument because it cannot name itself. All branches write
  // into the one p. Each level sets its own projections before it goes deeper, so nothing has to
  // be undone on the way back.
  auto rec = [&](auto&& self, int32_t L, int32_t Fcur, int32_t Mcur, double c) -> void {
    if (L < 0) {
      if (Fcur != b->J) return;
      p.MJ = Mcur;
      p.c = c;
      out.push_back(p);
      return;
    }
    const TLevel& l = levels[size_t(L)];
    for (int32_t ms = -l.spin; ms <= l.spin; ms += 2) {
      const int32_t mi = Mcur - ms;
      if (std::abs(mi) > l.inner) continue;
      // The inner value comes first and the spin second, and within a pair nucleus k comes before
      // k + 1. Swapping the two can change the sign of the coefficient, and with it the signs of
      // off-diagonal elements.
      const double cg = NJ::CG(l.inner, mi, l.spin, ms, Fcur, Mcur);
      if (cg == 0) continue;
      if (!l.pair) {
        p.m[size_t(l.nucleus)] = ms;
        self(self, L - 1, l.inner, mi, c * cg);
        continue;
      }
      const int32_t sa = s.spins[size_t(l.nucleus)], sb = s.spins[size_t(l.nucleus) + 1];
      for (int32_t ma = -sa; ma <= sa; ma += 2) {
        const int32_t mb = ms - ma;
        if (std::abs(mb) > sb) continue;
        const double cg2 = NJ::CG(sa, ma, sb, mb, l.spin, ms);
        if (cg2 == 0) continue;
        p.m[size_t(l.nucleus)] = ma;
        p.m[size_t(l.nucleus) + 1] = mb;
        self(self, L - 1, l.inner, mi, c * cg * cg2);
      }
    }
  };
  rec(rec, int32_t(levels.size()) - 1, b->F, M, 1);
  return out;
}

// <a|H|b> between product functions of one J.
double Op(const TSpec& s, const TProduct& a, const TProduct& b, bool withSpinSpin = true) {
  if (a.J != b.J) return 0;
  const int32_t n = int32_t(s.spins.size()), J = a.J;
  // Tells whether all spins except x and y are unchanged. An operator that acts on some spins is
  // diagonal in the rest, so each term below asks this first. Passing -1 twice excepts none.
  auto othersEqual = [&](int32_t x, int32_t y) {
    for (int32_t i = 0; i < n; ++i)
      if (i != x && i != y && a.m[size_t(i)] != b.m[size_t(i)]) return false;
    return true;
  };
  double h = 0;
  if (a.MJ == b.MJ && othersEqual(-1, -1)) h += s.B * (J / 2.0) * (J / 2.0 + 1);
  const double t = NJ::ThreeJ(J, -J, 4, 0, J, J);
  for (int32_t k = 0; k < n; ++k) {
    if (!othersEqual(k, k)) continue;
    const int32_t I = s.spins[size_t(k)], ma = a.m[size_t(k)], mb = b.m[size_t(k)];
    for (int32_t q = -1; q <= 1; ++q)
      h += s.a[size_t(k)] * Sign(q) * SC(J, a.MJ, q, b.MJ) * SC(I, ma, -q, mb);
    // The quadrupole term needs a nuclear spin of at least 1, which is 2 when doubled, and a J for
    // which t is not zero. Both checks also keep the divisor below from being zero.
    if (s.eQq[size_t(k)] != 0 && I > 1 && t != 0) {
      const double R = s.eQq[size_t(k)] / 4 / (t * NJ::ThreeJ(I, -I, 4, 0, I, I));
      for (int32_t q = -2; q <= 2; ++q)
        h += R * Sign(q) * Geometry(J, a.MJ, 4, 2 * q, J, b.MJ) * Geometry(I, ma, 4, -2 * q, I, mb);
    }
  }
  const int32_t p = s.pair;
  if (withSpinSpin && p >= 0 && othersEqual(p, p + 1)) {
    const int32_t s1 = s.spins[size_t(p)], s2 = s.spins[size_t(p) + 1];
    const int32_t a1 = a.m[size_t(p)], a2 = a.m[size_t(p) + 1];
    const int32_t b1 = b.m[size_t(p)], b2 = b.m[size_t(p) + 1];
    if (a.MJ == b.MJ)
      for (int32_t q = -1; q <= 1; ++q)
        h += s.c * Sign(q) * SC(s1, a1, q, b1) * SC(s2, a2, -q, b2);
    if (t != 0)
      for (int32_t Q = -2; Q <= 2; ++Q) {
        double tensor = 0; // <a|[I1 x I2]^2_-Q|b>
        for (int32_t q1 = -1; q1 <= 1; ++q1) {
          // The pair tensor carries component -Q against Q on the rotor, so the total projection
          // is kept. For Q = 2 just q1 = q2 = -1 contributes; for Q = 0 all three values of q1 do.
          const int32_t q2 = -Q - q1;
          if (std::abs(q2) > 1) continue;
          tensor +=
              NJ::CG(2, 2 * q1, 2, 2 * q2, 4, -2 * Q) * SC(s1, a1, q1, b1) * SC(s2, a2, q2, b2);
        }
        h += s.d / t * Sign(Q) * Geometry(J, a.MJ, 4, 2 * Q, J, b.MJ) * tensor;
      }
  }
  return h;
}

// Expands <x|H|y> over both lists of product functions. The coefficients are real, so no
// conjugation is needed. Without the spin-spin part it serves to show which elements that part
// changes.
double Element(const TSpec& s, const std::vector<TProduct>& x, const std::vector<TProduct>& y,
               bool withSpinSpin = true) {
  double sum = 0;
  for (const TProduct& a : x)
    for (const TProduct& b : y)
      sum += a.c * b.c * Op(s, a, b, withSpinSpin);
  return sum;
}

// J is whole, so the doubled F is odd exactly when the sum of the doubled spins is odd. Spins 1
// and 1/2 give 2 + 1 = 3, and F runs over 1, 3, 5 and so on.
int32_t TotalSpinParity(const TSpec& s) {
  int32_t t = 0;
  for (int32_t x : s.spins)
    t += x;
  return t & 1;
}

} // namespace

TEST(SpinSpinHamiltonianTest, ElementsAgainstTheProductBasis) {
  // The pair innermost, outside a single nucleus, and outside two (where
  // the scalar part must vanish between different inner couplings).
  const TSpec specs[] = {
      {{2, 1}, {true, false}, 0, {0.031, -0.017}, {0.23, 0}, 1.3, 0.011, 0.047, 10},
      {{1, 2, 1},
       {false, true, false},
       1,
       {0.02, 0.013, -0.009},
       {0, 0.12, 0},
       0.9,
       -0.015,
       0.031,
       8},
      {{1, 1, 2, 1},
       {false, false, true, false},
       2,
       {0.02, -0.03, 0.013, 0.007},
       {0, 0, 0.1, 0},
       1.1,
       0.019,
       -0.027,
       6},
      {{1, 1}, {true, false}, 0, {0.004, 0.006}, {0, 0}, 2.0, 0.021, 0.013, 8}};
  for (const TSpec& s : specs) {
    SCOPED_TRACE("nuclei " + std::to_string(s.spins.size()) + ", pair at " +
                 std::to_string(s.pair));
    TSpinSpinModel m(s);
    ASSERT_EQ(m.r.Fixup(), nullptr);
    int32_t checked = 0, bySpinSpin = 0, scalarAcrossInner = 0;
    for (int32_t F = TotalSpinParity(s); F <= s.Jmax + 2; F += 2)
      for (int32_t sym = 0; sym < 2; ++sym) {
        TEigenvalues e(m.r.Man, F, sym, StaticField::ZeroField, true, nullptr, 0);
        e.MakeBasis(TBasisOrder::boDefault);
        if (e.NBasis <= 0) continue;
        TEigenvalues::TComplexMatrices H;
        e.MakeHamiltonian(H, false);
        ASSERT_EQ(H.size(), 1u);
        std::vector<std::vector<TProduct>> x;
        // Basis is counted from 1 and x from 0, hence i - 1 below. One projection is enough,
        // because without a field the elements do not depend on M; F itself is valid for every
        // block.
        for (int32_t i = 1; i <= e.NBasis; ++i)
          x.push_back(Expand(s, e.Basis[size_t(i)], F));
        for (int32_t i = 1; i <= e.NBasis; ++i)
          for (int32_t j = 1; j <= e.NBasis; ++j) {
            const double ref = Element(s, x[size_t(i - 1)], x[size_t(j - 1)]);
            TBasisState *bi = e.Basis[size_t(i)], *bj = e.Basis[size_t(j)];
            ASSERT_NEAR(H[0]->GetRe(i, j), ref, 1e-12 * (1 + std::fabs(ref)))
                << "F=" << F << " sym " << sym << " " << bi->BasisLabel() << " | "
                << bj->BasisLabel();
            ++checked;
            // Counts the elements that the spin-spin term really changes. Without this count the
            // comparison could pass even if the term added nothing on either side.
            if (std::fabs(ref - Element(s, x[size_t(i - 1)], x[size_t(j - 1)], false)) > 1e-9)
              ++bySpinSpin;
            // Picks pairs of functions with the same J and pair spin but a different coupling of
            // the nucleus before the pair. The count shows that the case in which the scalar part
            // must vanish did occur.
            if (s.pair > 0 && bi->J == bj->J &&
                bi->HyperfineAt(s.pair) == bj->HyperfineAt(s.pair) &&
                bi->HyperfineAt(s.pair - 1) != bj->HyperfineAt(s.pair - 1))
              ++scalarAcrossInner;
          }
      }
    EXPECT_GT(checked, 20);
    EXPECT_GT(bySpinSpin, 5);
    if (s.pair > 0) {
      EXPECT_GT(scalarAcrossInner, 0);
    }
  }
}

TEST(SpinSpinHamiltonianTest, LevelsOfEachJAreTheUncoupledEigenvalues) {
  // No J-changing term: every level belongs to one J, and the levels of a J
  // over all F blocks, each F taken 2F + 1 times, are the eigenvalues of
  // that J's Hamiltonian in the uncoupled product basis.
  const TSpec specs[] = {{{2, 1}, {false, false}, -1, {0.031, -0.017}, {0.23, 0}, 1.3, 0, 0, 10},
                         {{2, 1}, {true, false}, 0, {0.031, -0.017}, {0.23, 0}, 1.3, 0.4, 0.3, 10}};
  for (const TSpec& s : specs) {
    SCOPED_TRACE(s.pair < 0 ? "coupled in turn" : "pair with spin-spin");
    TSpinSpinModel m(s);
    ASSERT_EQ(m.r.Fixup(), nullptr);
    // J up to Jmax with every F it couples to.
    const int32_t spin = s.spins[0] + s.spins[1];
    // Indexed by the doubled J. The extra room is for J above Jmax: F goes up to 15 here, and with
    // a total spin of 3 it can belong to J up to 18.
    std::vector<std::vector<double>> coupled(size_t(s.Jmax + spin) + 8);
    for (int32_t F = TotalSpinParity(s); F <= s.Jmax + spin + 2; F += 2)
      for (int32_t sym = 0; sym < 2; ++sym) {
        TEigenvalues* e =
            m.r.Man->Eigenvalues(F, sym, {TMatElemType::meHrot}, StaticField::ZeroField, true,
                                 TPrintLevel::plNone, nullptr, true, 0, true);
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          const int32_t J = e->GetDominantBasisState(i)->J;
          // F is doubled, so F + 1 copies are the 2F + 1 projections: F = 3/2 enters four times.
          // The uncoupled basis holds each projection as a state of its own.
          for (int32_t k = 0; k <= F; ++k)
            coupled[size_t(J)].push_back(e->GetEnergy(i));
        }
      }
    for (int32_t J = 0; J <= s.Jmax; J += 2) {
      SCOPED_TRACE("J=" + std::to_string(J / 2));
      std::vector<TProduct> basis;
      for (int32_t MJ = -J; MJ <= J; MJ += 2)
        for (int32_t m0 = -s.spins[0]; m0 <= s.spins[0]; m0 += 2)
          for (int32_t m1 = -s.spins[1]; m1 <= s.spins[1]; m1 += 2)
            basis.push_back({J, MJ, {m0, m1, 0, 0}, 1});
      // The size is (2J + 1) * 3 * 2 for these spins. At J = 1 that is 18, which the coupled side
      // reaches as 12 states from total spin 3/2 and 6 from 1/2. A lost or doubled F block would
      // show in the size check below.
      const int32_t n = int32_t(basis.size());
      std::vector<double> A(static_cast<size_t>(n * n)), W(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
          A[size_t(i) + size_t(j) * size_t(n)] = Op(s, basis[size_t(i)], basis[size_t(j)]);
      ASSERT_EQ(EigLA::DSYEVR(n, A.data(), W.data(), nullptr, false, false, EigLA::TEigRange::All,
                              0, 0, 0, 0, 0),
                n);
      std::vector<double>& got = coupled[size_t(J)];
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got.size(), size_t(n)) << "J=" << J / 2;
      for (int32_t i = 0; i < n; ++i)
        EXPECT_NEAR(got[size_t(i)], W[size_t(i)], 1e-11) << "J=" << J / 2 << " level " << i;
    }
  }
}

TEST(SpinSpinHamiltonianTest, ParametersRestoredWhenDerivativesFail) {
  TSpec s{{}, {}, -1, {}, {}, 1.5};
  TSpinSpinModel m(s);
  // The failure needs pD not zero, so it strikes when the derivative for pD is taken. It is set
  // before Fixup, as is the flag that asks for derivatives.
  m.state->SetParameter(TRotorState::pD, 1e-4);
  m.r.Mix->SetFlag(TMixture::sShowDerivatives, true);
  ASSERT_EQ(m.r.Fixup(), nullptr);
  m.state->FailInDerivatives = true;
  const TMatElemTypes derivatives{TMatElemType::meHrot, TMatElemType::meAllDerivatives};
  // The block that failed reports it as an invalid object.
  EXPECT_EQ(Message([&] {
              m.r.Man->Eigenvalues(6, 1, derivatives, StaticField::ZeroField, true,
                                   TPrintLevel::plNone, nullptr, true, 0, true);
            }),
            "Invalid Object: derivative failure");
  EXPECT_EQ(m.state->GetParameter(TRotorState::pB), 1.5);
  EXPECT_EQ(m.state->GetParameter(TRotorState::pD), 1e-4);
  EXPECT_EQ(m.state->GetParameter(TState::pOrigin), 0);
  EXPECT_FALSE(m.state->InDerivativeMode());
  // With the fault gone the same request succeeds from the restored values.
  m.state->FailInDerivatives = false;
  // Drops the block that failed, so that the request below calculates it anew.
  m.r.Man->ClearCache(true);
  TEigenvalues* e = m.r.Man->Eigenvalues(6, 1, derivatives, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
  // F = 6 without nuclei is J = 3, so J(J+1) is 12 and the energy is 18 - 0.0144. The derivative
  // for pB is that same 12.
  EXPECT_DOUBLE_EQ(e->GetEnergy(1), 1.5 * 12 - 1e-4 * 144);
  const int32_t kB = e->FindDerivatives(m.state, TRotorState::pB);
  ASSERT_GE(kB, 0);
  EXPECT_EQ(e->Derivatives[size_t(kB)].Values->GetValue(1), 12);
}

namespace {
// The destructor stops the workers even when an ASSERT leaves the test early. Declare it after the
// model, so that the workers end before the nodes they may use.
struct TPool {
  explicit TPool(int32_t n) { Worker::StartWorkers(n, &TInterlockedWorker::Create); }
  ~TPool() { Worker::StartWorkers(0); }
};
} // namespace

TEST(SpinSpinHamiltonianTest, DerivativesWaitForTheBusyWorkers) {
  TSpec s{{}, {}, -1, {}, {}, 1.5};
  TSpinSpinModel m(s);
  m.r.Mix->SetFlag(TMixture::sShowDerivatives, true);
  ASSERT_EQ(m.r.Fixup(), nullptr);
  TEigenvalues* e = m.r.Man->Eigenvalues(4, 0, {TMatElemType::meHrot}, StaticField::ZeroField, true,
                                         TPrintLevel::plNone, nullptr, true, 0, true);
  ASSERT_FALSE(e->DerivativesDone);
  TPool pool(3);
  Worker::WaitNoBusyWorkers({}, 1000);
  // FindWorker hands out a worker that counts as busy, and the test gives it no work. It stays
  // busy until SetBusy(false) is called below.
  TWorkerThread* busy = Worker::FindWorker();
  ASSERT_NE(busy, nullptr);
  std::atomic<bool> released{false};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The flag must be set before the worker is freed. In the other order CalculateDerivatives
    // could finish first and the check would read false although the wait was correct.
    released = true;
    busy->SetBusy(false);
  });
  // Derivative mode zeroes parameters for every thread: it starts only once
  // the worker is free again.
  e->CalculateDerivatives({TMatElemType::meAllDerivatives});
  // EXPECT and not ASSERT, because leaving the test before join would destroy a running thread
  // object and end the whole program.
  EXPECT_TRUE(released.load());
  later.join();
  const int32_t kB = e->FindDerivatives(m.state, TRotorState::pB);
  ASSERT_GE(kB, 0);
  EXPECT_EQ(e->Derivatives[size_t(kB)].Values->GetValue(1), 6);
  EXPECT_EQ(m.state->GetParameter(TRotorState::pB), 1.5);
}

TEST(SpinSpinHamiltonianDeathTest, ClearingWhileAWorkerIsBusyFailsAnAssertion) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#else
  // The threadsafe style runs the test again in a new process instead of just forking, which
  // matters for code that starts threads. The model and the pool are made inside the lambda for
  // the same reason.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto clearWhileBusy = [] {
    TSpec s{{}, {}, -1, {}, {}, 1.5};
    TSpinSpinModel m(s);
    (void)m.r.Fixup();
    TPool pool(2); // the main thread and one worker
    Worker::WaitNoBusyWorkers({}, 1000);
    // Returning without a worker means no death, so EXPECT_DEATH fails instead of passing on a
    // pool that never got busy.
    if (!Worker::FindWorker()) return;
    m.r.Man->Cache.Clear();
  };
  EXPECT_DEATH(clearWhileBusy(), "Assertion.*NFreeWorkers");
#endif
}
