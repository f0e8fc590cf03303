// Symmetric-top bands, perturbations and parameter equivalences through the
// engine, each against values derived here: Hönl-London ratios of parallel
// and perpendicular bands and the (2S+1) sum of a doublet band; the automatic
// component and its refusals; branch names; the general operator's element
// table and the closed forms of a two-level coupling and of the spin
// operators; the conversion of state parameters into operators, which must
// leave every level where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/MatrixElements.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/molecules/symtop/SymT.h"
#include "orvante/node/Global.h"
#include "tests/ExceptionText.h"
#include "tests/LogCapture.h"
#include "utils/ComplexMatrix.h"
#include "utils/Streams.h"
#include "utils/Worker.h"

namespace {

// Passed by both models when they ask for a block, so the levels compared in these tests come from
// the same kind of matrix element.
const TMatElemTypes Hrot{TMatElemType::meHrot};
constexpr int32_t A1 = 0, A2 = 1, E = 2; // the C3v species

// A C3v molecule with a lower manifold "Lower" (state X) and an upper one
// "Upper" (state A), and a group of moments between them (bra the upper).
struct TBandModel {
  // S2 is twice the spin: 0 is a singlet, 1 a doublet. Parents are made before their children
  // because New takes the parent node. Only Mix is held by a smart pointer; the other node
  // pointers are plain and are not deleted here.
  explicit TBandModel(int32_t upperSym = A1, int32_t lowerSym = A1, int32_t S2 = 0) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Sp");
    Mol = TMNode::New<TSymmetricMolecule>(species);
    Mol->SetName("Top");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::sJmax, 40);
    Lower = TMNode::New<TSymmetricManifold>(Mol);
    Lower->SetName("Lower");
    Lower->SetFlag(TManifold::sInitial, true);
    Upper = TMNode::New<TSymmetricManifold>(Mol);
    Upper->SetName("Upper");
    // C is larger than B in both states, which makes the top prolate with a as its symmetry axis.
    // C - B is 0.5 in both.
    X = State(Lower, "X", lowerSym, S2, 0, 1.0, 1.5);
    A = State(Upper, "A", upperSym, S2, 1000, 0.95, 1.45);
    // The upper manifold is the bra and the lower one the ket, so names and matrix elements below
    // put the upper state first.
    Group = TMNodePair::New<TTransitionMoments>(Mol, Upper, Lower);
  }
  TSymmetricTop* State(TSymmetricManifold* m, const std::string& name, int32_t sym, int32_t S2,
                       double origin, double B, double C) {
    auto* s = TMNode::New<TSymmetricTop>(m);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetSetting(TState::sS, S2);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TSymmetricTop::pB, B);
    s->SetParameter(TSymmetricTop::pC, C);
    return s;
  }
  // Rank and component are doubled, so the defaults describe a rank 1 moment with component 0, a
  // parallel band. A type not derived from TSphericalTransitionMoment leaves both arguments
  // unused, which lets the Cartesian moments share this helper.
  template <class T> T* Moment(int32_t rank2 = 2, int32_t component2 = 0) {
    auto* t = TMNode::New<T>(Group);
    if constexpr (std::is_base_of_v<TSphericalTransitionMoment, T>) {
      t->SetSetting(TSphericalTransitionMoment::sRank, rank2);
      t->SetSetting(TSphericalTransitionMoment::sComponent, component2);
    }
    // A moment whose automatic component fails is still made: the tests of
    // the refusals ask for the component themselves.
    t->SetBraKetNameE("A", "X", nullptr);
    return t;
  }
  // Caches are cleared first so that no block worked out with older parameters is served after a
  // change. A null result means success. Call this after the nodes are set up and before asking
  // for blocks.
  std::unique_ptr<Exception> Fixup() {
    Lower->ClearCache(true);
    Upper->ClearCache(true);
    return Mix->FixupProperties();
  }
  // J2 is twice J and sym a species index from 0 to LastSym. The block stays with the manifold:
  // callers here use the pointer and never delete it.
  TEigenvalues* Block(TManifold* m, int32_t J2, int32_t sym) {
    return m->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone, nullptr,
                          true, 0, true);
  }
  // Squares of the moment between a lower and an upper block, [lower][upper]
  // (1-based levels); empty when nothing joins them.
  std::vector<std::vector<double>> Squares(TEigenvalues* lo, TEigenvalues* up) {
    std::vector<std::vector<double>> r;
    const SymT::TCharacterTable& table = Mol->Table();
    // Species in different statistical weight groups are not joined by a transition, so the matrix
    // is not requested for them and the caller gets an empty result to skip.
    if (table.StatWtGroup[size_t(lo->Symmetry)] != table.StatWtGroup[size_t(up->Symmetry)])
      return r;
    const TTransitionMatrices m = Group->TransitionMatrix(
        lo, up, true, false, nullptr, Mix->GetSimulation(0), TPrintLevel::plNone);
    const auto& M = m.Matrices[0];
    if (!M) return r;
    // The extra row and column make the 1-based level numbers usable as indices. Index 0 stays
    // zero, so summing whole rows, as the symbolic transition test does, adds nothing wrong.
    r.assign(size_t(lo->NBasis) + 1, std::vector<double>(size_t(up->NBasis) + 1, 0.0));
    // The matrix may come with the lower block along rows or along columns, and its shape decides
    // how it is read. When both blocks have the same size, rows are taken as the lower levels.
    // Values are copied as they stand; nothing is squared here.
    const bool rowsLower = M->RowCount() == lo->NBasis && M->ColCount() == up->NBasis;
    for (int32_t i = 1; i <= lo->NBasis; ++i)
      for (int32_t j = 1; j <= up->NBasis; ++j)
        r[size_t(i)][size_t(j)] = rowsLower ? M->GetRe(i, j) : M->GetRe(j, i);
    return r;
  }
  // Summed squares from the lower level (J2, |K2|, the level of the lower
  // block at index i) to all upper levels of doubled J2u with |K| = K2u.
  double SubBand(TEigenvalues* lo, int32_t i, int32_t J2u, int32_t K2u) {
    // Upper levels of one J' and K' can be spread over several species, so the sum runs over them
    // all. If J' is smaller than K' no level matches and the result is 0, which is the right
    // strength for a line that does not exist.
    double sum = 0;
    for (int32_t s = 0; s <= Mol->LastSym(); ++s) {
      TEigenvalues* up = Block(Upper, J2u, s);
      auto sq = Squares(lo, up);
      if (sq.empty()) continue;
      for (int32_t j = 1; j <= up->NBasis; ++j)
        if (up->Qno(j, TQnoType::qtA) == K2u) sum += sq[size_t(i)][size_t(j)];
    }
    return sum;
  }
  // The lower level of doubled J2 and |K2| (the first found) as block and index.
  std::pair<TEigenvalues*, int32_t> LowerLevel(int32_t J2, int32_t K2, int32_t N2 = -1) {
    // Species are searched in index order, so for K = 3, which has an A1 and an A2 level, the A1
    // level is found first. With N2 left at -1 the value of N is not tested, which is enough for a
    // singlet, where N equals J.
    for (int32_t s = 0; s <= Mol->LastSym(); ++s) {
      TEigenvalues* e = Block(Lower, J2, s);
      for (int32_t i = 1; i <= e->NBasis; ++i)
        if (e->Qno(i, TQnoType::qtA) == K2 && (N2 < 0 || e->Qno(i, TQnoType::qtN) == N2))
          return {e, i};
    }
    // The ASSERT macros need a function returning void, so the failure is recorded without
    // stopping and a null block is returned. The Hönl-London tests check for that null before
    // using the block.
    ADD_FAILURE() << "no lower level J2 " << J2 << " K2 " << K2;
    return {nullptr, 0};
  }

  // Owns the root of the node tree; the pointers below are meant to be used only while it lives.
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol;
  TSymmetricManifold *Lower, *Upper;
  TSymmetricTop *X, *A;
  TTransitionMoments* Group;
};

TSymmetricTopBasisState* Dominant(TEigenvalues* e, int32_t i) {
  // The static cast relies on the block coming from a symmetric-top manifold, as it does for both
  // callers' models. The level index i counts from 1.
  return static_cast<TSymmetricTopBasisState*>(e->GetDominantBasisState(i));
}

} // namespace

// ---------------------------------------------------------------------------
// Band strengths

// R : Q : P of one (J", K" -> K') sub-band against the Hönl-London factors.
TEST(SymTopSpectrumTest, ParallelBandHoenlLondonRatios) {
  // Comparing ratios to Q cancels the common moment and weight factors. K starts at 1 because the
  // Q strength is proportional to K squared and could not be a divisor at K = 0.
  TBandModel m;
  m.Moment<TSphericalTransitionMoment>(2, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t K = 1; K <= 2; ++K)
    for (int32_t J = std::max(K, 1) + 1; J <= 9; ++J) {
      auto [lo, i] = m.LowerLevel(2 * J, 2 * K);
      ASSERT_NE(lo, nullptr);
      const double R = m.SubBand(lo, i, 2 * J + 2, 2 * K);
      const double Q = m.SubBand(lo, i, 2 * J, 2 * K);
      const double P = m.SubBand(lo, i, 2 * J - 2, 2 * K);
      const double k2 = double(K) * K, j = J;
      // For J = 2, K = 1 these are 8/3, 5/6 and 3/2, which add up to 2J + 1 = 5, so the expected
      // ratios are R/Q = 3.2 and P/Q = 1.8.
      const double hR = ((j + 1) * (j + 1) - k2) / (j + 1), hQ = k2 * (2 * j + 1) / (j * (j + 1)),
                   hP = (j * j - k2) / j;
      ASSERT_GT(Q, 0);
      EXPECT_NEAR(R / Q, hR / hQ, 1e-12 * hR / hQ) << "J " << J << " K " << K;
      EXPECT_NEAR(P / Q, hP / hQ, 1e-12 * hP / hQ) << "J " << J << " K " << K;
    }
}

TEST(SymTopSpectrumTest, PerpendicularBandHoenlLondonRatios) {
  TBandModel m(E, A1);
  auto* t = m.Moment<TSphericalTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Fixup has replaced the automatic setting by the component it chose. The value is doubled, so 2
  // is component 1, the one that joins an A1 to an E state through a change of K by one.
  ASSERT_EQ(t->Component, 2);
  for (int32_t K = 1; K <= 2; ++K)
    for (int32_t dK : {1, -1})
      for (int32_t J = K + 1; J <= 9; ++J) {
        auto [lo, i] = m.LowerLevel(2 * J, 2 * K);
        ASSERT_NE(lo, nullptr);
        const int32_t Ku = 2 * (K + dK);
        const double R = m.SubBand(lo, i, 2 * J + 2, Ku);
        const double Q = m.SubBand(lo, i, 2 * J, Ku);
        const double P = m.SubBand(lo, i, 2 * J - 2, Ku);
        const double s = dK, k = K, j = J;
        // For J = 2, K = 1 and dK = 1 the factors are 10/3, 5/3 and 0; for dK = -1 they are 1, 5/2
        // and 3/2. Both sets add up to 5.
        const double hR = (j + 2 + s * k) * (j + 1 + s * k) / (2 * (j + 1));
        const double hQ = (j + 1 + s * k) * (j - s * k) * (2 * j + 1) / (2 * j * (j + 1));
        const double hP = (j - 1 - s * k) * (j - s * k) / (2 * j);
        ASSERT_GT(Q, 0) << "J " << J << " K " << K << " dK " << dK;
        EXPECT_NEAR(R / Q, hR / hQ, 1e-12 * hR / hQ) << "J " << J << " K " << K << " dK " << dK;
        // At J = K + 1 and dK = 1 the P line would need J' below K'. Then P and hP are both
        // exactly 0, the tolerance is 0 too, and the comparison still holds.
        EXPECT_NEAR(P / Q, hP / hQ, 1e-12 * hP / hQ) << "J " << J << " K " << K << " dK " << dK;
      }
}

// With every spin term zero the J components of one N" -> N' line recouple
// to the singlet line times 2S + 1.
TEST(SymTopSpectrumTest, DoubletBandSumsToTwiceTheSinglet) {
  // The two models differ only in spin: the third argument is twice S, so doublet has S = 1/2. Its
  // spin parameters are left unset.
  TBandModel singlet, doublet(A1, A1, 1);
  singlet.Moment<TSphericalTransitionMoment>(2, 0);
  doublet.Moment<TSphericalTransitionMoment>(2, 0);
  ASSERT_EQ(singlet.Fixup(), nullptr);
  ASSERT_EQ(doublet.Fixup(), nullptr);
  for (int32_t K = 1; K <= 2; ++K)
    for (int32_t N = K + 1; N <= 7; ++N)
      for (int32_t dN = -1; dN <= 1; ++dN) {
        auto [lo, i] = singlet.LowerLevel(2 * N, 2 * K);
        // In the singlet J equals N, so one call gives the whole N" to N' line. N starts at K + 1,
        // so N' = N - 1 can still carry K and the strength asserted below is not zero.
        const double one = singlet.SubBand(lo, i, 2 * (N + dN), 2 * K);
        double sum = 0;
        // The two lower J components are N - 1/2 and N + 1/2. For N = 2 they are J2 = 3 and 5, and
        // the J' loop then runs over J2u from 1 to 7.
        for (int32_t J2 : {2 * N - 1, 2 * N + 1}) {
          auto [dl, di] = doublet.LowerLevel(J2, 2 * K, 2 * N);
          for (int32_t J2u = J2 - 2; J2u <= J2 + 2; J2u += 2)
            for (int32_t s = 0; s <= doublet.Mol->LastSym(); ++s) {
              // SubBand is not used here because it selects by K' alone. In a doublet two N'
              // values share one J' block, so N' must be tested as well.
              TEigenvalues* up = doublet.Block(doublet.Upper, J2u, s);
              auto sq = doublet.Squares(dl, up);
              if (sq.empty()) continue;
              for (int32_t j = 1; j <= up->NBasis; ++j)
                if (up->Qno(j, TQnoType::qtA) == 2 * K && up->Qno(j, TQnoType::qtN) == 2 * (N + dN))
                  sum += sq[size_t(di)][size_t(j)];
            }
        }
        ASSERT_GT(one, 0);
        EXPECT_NEAR(sum / one, 2.0, 1e-12) << "N " << N << " K " << K << " dN " << dN;
      }
}

// The element's selection rules and the Cartesian axes: along the symmetry
// axis (a for C > B, c for C < B) parallel, the others perpendicular with
// the strength shared between the two components.
TEST(SymTopSpectrumTest, ElementSelectionAndCartesianAxes) {
  for (const bool prolate : {true, false}) {
    TBandModel m;
    if (!prolate) {
      // Lowering C below B in both states turns the top oblate, so c becomes the symmetry axis.
      // This has to precede Fixup.
      m.X->SetParameter(TSymmetricTop::pC, 0.5);
      m.A->SetParameter(TSymmetricTop::pC, 0.45);
    }
    auto* par = m.Moment<TSphericalTransitionMoment>(2, 0);
    auto* perp = m.Moment<TSphericalTransitionMoment>(2, 2);
    TCartesianTransitionMoment* cart[3];
    for (int32_t a = 0; a < 3; ++a) {
      cart[a] = m.Moment<TCartesianTransitionMoment>();
      cart[a]->SetAxis(TabcAxis(a));
    }
    ASSERT_EQ(m.Fixup(), nullptr);
    const TabcAxis along = prolate ? TabcAxis::a : TabcAxis::c;
    for (int32_t N2 = 2; N2 <= 8; N2 += 2)
      for (int32_t N2k = N2 - 2; N2k <= N2 + 2; N2k += 2)
        for (int32_t K2 = -N2; K2 <= N2; K2 += 2)
          for (int32_t K2k = -N2k; K2k <= N2k; K2k += 2) {
            // The elements are asked for directly with signed K, without diagonalising a block.
            // Thus the selection rules are seen before levels of K and -K are combined.
            const double p = m.A->HDip(par, N2, K2, 0, N2k, K2k, 0, 0);
            const double q = m.A->HDip(perp, N2, K2, 0, N2k, K2k, 0, 0);
            if (K2 != K2k) {
              EXPECT_EQ(p, 0);
            }
            // Doubled numbers again: a difference of 2 is a step of one in K, the step a
            // perpendicular moment must make. A parallel moment, tested just above, leaves K
            // alone.
            if (std::abs(K2 - K2k) != 2) {
              EXPECT_EQ(q, 0);
            }
            for (int32_t a = 0; a < 3; ++a) {
              const double c = m.A->HDip(cart[a], N2, K2, 0, N2k, K2k, 0, 0);
              const double want = TabcAxis(a) == along ? p : q / std::sqrt(2.0);
              // Magnitudes are compared because the two perpendicular axes may differ from the
              // spherical component by a sign. Each carries q divided by the square root of 2, so
              // the two squares together give q squared.
              EXPECT_NEAR(std::fabs(c), std::fabs(want), 1e-15)
                  << "prolate " << prolate << " axis " << a;
            }
          }
  }
}

// ---------------------------------------------------------------------------
// The automatic component and names

TEST(SymTopSpectrumTest, AutomaticComponent) {
  {
    TBandModel m;
    auto* t = m.Moment<TSphericalTransitionMoment>(4, TSphericalTransitionMoment::AutoComponent);
    // Starting from -1 proves that the 0 expected below was written by the call. A null return
    // means that a component was found.
    int32_t c = -1;
    EXPECT_EQ(m.A->AllowedSphericalComponent(t, m.X, c), nullptr);
    EXPECT_EQ(c, 0);
  }
  {
    // With rank 2, components 1 and 2 both transform as E in C3v, so the choice is ambiguous and
    // must be refused. The message gives components undoubled.
    TBandModel m(E, A1);
    auto* t = m.Moment<TSphericalTransitionMoment>(4, TSphericalTransitionMoment::AutoComponent);
    int32_t c = -1;
    auto e = m.A->AllowedSphericalComponent(t, m.X, c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              t->UniqueName(false) +
                  ": More than one possible component for an allowed transition - please set "
                  "component to 1 or 2");
  }
  struct TCase {
    int32_t upper, lower, S2;
    bool magnetic;
    const char* text;
  } cases[] = {{A2, A1, 0, false, "No allowed component for "},
               {A1, A1, 2, false, "Spin forbidden transition - component must be specified for "},
               {A1, A1, 0, true, "Auto not implemented for magnetic dipole transitions in "}};
  for (const TCase& k : cases) {
    TBandModel m(k.upper, k.lower);
    // The spin is changed in the upper state alone. In the second case this sets a triplet against
    // a singlet, which is what makes the transition spin forbidden.
    m.A->SetSetting(TState::sS, k.S2);
    TTransitionMoment* t =
        k.magnetic
            ? static_cast<TTransitionMoment*>(
                  m.Moment<TMagneticTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent))
            : m.Moment<TSphericalTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent);
    int32_t c = 0;
    auto e = m.A->AllowedSphericalComponent(t, m.X, c);
    ASSERT_NE(e, nullptr) << k.text;
    // A search with rfind from position 0 tests for a prefix. The rest of the message holds node
    // names, which this test does not fix.
    EXPECT_EQ(std::string(e->what()).rfind(k.text, 0), 0u) << e->what();
  }
}

TEST(SymTopSpectrumTest, BranchNames) {
  TBandModel m;
  m.Moment<TSphericalTransitionMoment>(2, 0);
  ASSERT_EQ(m.Fixup(), nullptr);
  std::vector<std::string> names;
  std::string key;
  for (int32_t sl = 0; sl <= m.Mol->LastSym(); ++sl) {
    // Doubled J of 10 and 12 make this the R branch from J" = 5 to J' = 6.
    TEigenvalues* lo = m.Block(m.Lower, 10, sl);
    for (int32_t su = 0; su <= m.Mol->LastSym(); ++su) {
      TEigenvalues* up = m.Block(m.Upper, 12, su);
      auto sq = m.Squares(lo, up);
      if (sq.empty()) continue;
      for (int32_t i = 1; i <= lo->NBasis; ++i)
        for (int32_t j = 1; j <= up->NBasis; ++j) {
          // Pairs within one weight group can still have no strength, for instance when K would
          // change in this parallel band. They must not contribute names.
          if (sq[size_t(i)][size_t(j)] < 1e-12) continue;
          TSymmetricTopBasisState* l = Dominant(lo, i);
          TSymmetricTopBasisState* u = Dominant(up, j);
          // K2 of a basis state is signed, hence the absolute value. Keeping |K| = 1 and 3 covers
          // a level in E, named without a species, and a pair of A1 and A2 levels that need one to
          // tell them apart.
          if (std::abs(l->K2) != 2 && std::abs(l->K2) != 6) continue;
          names.push_back(u->TxName(u, l));
          key = u->TxNameKey(u, l);
        }
    }
  }
  // The names were collected in species order, so sorting makes the comparison independent of how
  // the blocks are visited.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"qR1(5)", "qR3A1(5)", "qR3A2(5)"}));
  EXPECT_EQ(key, "delta|K| deltaN K\"(J\")");
}

// ---------------------------------------------------------------------------
// The general operator

namespace {

// One manifold "M" with states X (and, when asked, Y) and operator nodes.
struct TPertModel {
  // Y is made only when two is set and is null otherwise. Both states get the same species and
  // spin, so an operator between them couples like with like.
  explicit TPertModel(bool two = false, int32_t S2 = 0, int32_t sym = A1) {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    species->SetName("Sp");
    Mol = TMNode::New<TSymmetricMolecule>(species);
    Mol->SetName("Top");
    Mol->SetPointGroup(TSymmetricMolecule::sPointGroup, SymT::TPointGroup::C3v);
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Man = TMNode::New<TSymmetricManifold>(Mol);
    Man->SetName("M");
    X = Add("X", sym, S2);
    if (two) Y = Add("Y", sym, S2);
  }
  TSymmetricTop* Add(const std::string& name, int32_t sym, int32_t S2) {
    auto* s = TMNode::New<TSymmetricTop>(Man);
    s->SetName(name);
    s->SetSetting(TSymmetricTop::sSymmetry, sym);
    s->SetSetting(TState::sS, S2);
    s->SetParameter(TSymmetricTop::pB, 1.0);
    // C - B = 0.7 is the factor of K squared in the closed forms of the coupling and spin tests
    // below; changing either constant means changing those formulas.
    s->SetParameter(TSymmetricTop::pC, 1.7);
    return s;
  }
  // With the default names the operator acts inside X. The node is added to the manifold behind
  // earlier ones, and that order matters when an operator takes its value from the one before it.
  TSymmetricTopPerturbation* Pert(double v, const std::string& bra = "X",
                                  const std::string& ket = "X") {
    auto* p = TMNode::New<TSymmetricTopPerturbation>(Man);
    p->SetBraKetName(bra, ket);
    p->SetParameter(TPerturbation::pValue, v);
    return p;
  }
  std::unique_ptr<Exception> Fixup() {
    Man->ClearCache(true);
    return Mix->FixupProperties();
  }
  TEigenvalues* Block(int32_t J2, int32_t sym) {
    return Man->Eigenvalues(J2, sym, Hrot, StaticField::ZeroField, true, TPrintLevel::plNone,
                            nullptr, true, 0, true);
  }
  std::unique_ptr<TMixture> Mix;
  TSymmetricMolecule* Mol;
  TSymmetricManifold* Man;
  TSymmetricTop* X;
  TSymmetricTop* Y = nullptr;
};

using P = TSymmetricTopPerturbation;

} // namespace

TEST(SymTopSpectrumTest, OperatorElementTable) {
  TPertModel m;
  TSymmetricTopPerturbation* p = m.Pert(0.7);
  const double v = 0.7;
  auto set = [&](std::initializer_list<std::pair<int32_t, int32_t>> s) {
    // The settings from sJPower to sNSPower are cleared first, so nothing leaks from one case into
    // the next. KSelect lies in that range but needs AllK, since 0 would select the levels with K
    // = 0.
    for (int32_t i = P::sJPower; i <= P::sNSPower; ++i)
      p->SetSetting(i, i == P::sKSelect ? P::AllK : 0);
    for (auto [i, x] : s)
      p->SetSetting(i, x);
  };
  // Singlet: every (N, K, l) pair of J = N up to 6, l = +-1 or 0.
  auto each = [&](auto f) {
    // Doubled numbers throughout. With zero spin J equals N, so the same N2 is passed for J and
    // for both N values; the callback then sees every pair of signed K and l.
    for (int32_t N2 = 0; N2 <= 12; N2 += 2)
      for (int32_t K2 = -N2; K2 <= N2; K2 += 2)
        for (int32_t K2k = -N2; K2k <= N2; K2k += 2)
          for (int32_t l2 = -2; l2 <= 2; l2 += 2)
            for (int32_t l2k = -2; l2k <= 2; l2k += 2)
              f(N2, K2, l2, K2k, l2k, p->MatrixElement(N2, 0, N2, K2, l2, N2, K2k, l2k));
  };
  set({});
  each([&](int32_t, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k, double e) {
    EXPECT_EQ(e, K2 == K2k && l2 == l2k ? v : 0.0);
  });
  set({{P::sJPower, 2}});
  // N2 * (N2 + 2) / 4 is N(N + 1) in doubled numbers: N2 = 4 gives 6, which is 2 * 3.
  each([&](int32_t N2, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k, double e) {
    EXPECT_NEAR(e, K2 == K2k && l2 == l2k ? v * N2 * (N2 + 2) / 4.0 : 0.0, 1e-13);
  });
  set({{P::szPower, 2}});
  each([&](int32_t, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k, double e) {
    EXPECT_NEAR(e, K2 == K2k && l2 == l2k ? v * K2 * K2 / 4.0 : 0.0, 1e-13);
  });
  for (int32_t lc : {2, -2}) {
    set({{P::spPower, 2}, {P::slChange, lc}});
    int32_t nonzero = 0;
    each([&](int32_t, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k, double e) {
      // The operator moves K by two units and l from one sign to the other, both 4 when doubled.
      // The sign of slChange ties the directions: with 2 they move the same way, with -2 opposite
      // ways.
      const bool allowed =
          std::abs(K2k - K2) == 4 && std::abs(l2k - l2) == 4 && (K2k - K2) * (l2k - l2) * lc > 0;
      if (!allowed) {
        EXPECT_EQ(e, 0) << K2 << " " << l2 << " " << K2k << " " << l2k;
      }
      nonzero += e != 0;
    });
    // The rule above only demands zeros, so an element function that returned 0 everywhere would
    // pass without this count.
    EXPECT_GT(nonzero, 0);
  }
  set({{P::sKSelect, 2}});
  each([&](int32_t, int32_t K2, int32_t l2, int32_t K2k, int32_t l2k, double e) {
    EXPECT_EQ(e, K2 == K2k && l2 == l2k && std::abs(K2) == 2 ? v : 0.0);
  });

  // Spin ladders of a triplet: S+-^2 joins K to K +- 2 and N to N .. N +- 2.
  set({{P::sSpPower, 2}});
  std::map<int32_t, int32_t> byDN;
  // A triplet with J = 4, so N runs from 3 to 5 and the change of N from -2 to 2. The map counts
  // nonzero elements for each change, and all five must occur.
  const int32_t J2 = 8, S2 = 2;
  for (int32_t N2 = J2 - S2; N2 <= J2 + S2; N2 += 2)
    for (int32_t N2k = J2 - S2; N2k <= J2 + S2; N2k += 2)
      for (int32_t K2 = -N2; K2 <= N2; K2 += 2)
        for (int32_t K2k = -N2k; K2k <= N2k; K2k += 2) {
          const double e = p->MatrixElement(J2, S2, N2, K2, 0, N2k, K2k, 0);
          if (std::abs(K2 - K2k) != 4) {
            EXPECT_EQ(e, 0);
          }
          if (e != 0) ++byDN[(N2k - N2) / 2];
        }
  for (int32_t d = -2; d <= 2; ++d)
    EXPECT_GT(byDN[d], 0) << d;
  set({{P::sSpPower, -1}, {P::spPower, 1}});
  // Here the spin ladder lowers K as the rotational ladder raises it, so the steps cancel and only
  // elements diagonal in K may remain. The count makes sure that some do.
  int32_t diagonal = 0;
  for (int32_t N2 = J2 - S2; N2 <= J2 + S2; N2 += 2)
    for (int32_t N2k = J2 - S2; N2k <= J2 + S2; N2k += 2)
      for (int32_t K2 = -N2; K2 <= N2; K2 += 2)
        for (int32_t K2k = -N2k; K2k <= N2k; K2k += 2) {
          const double e = p->MatrixElement(J2, S2, N2, K2, 0, N2k, K2k, 0);
          if (K2 != K2k) {
            EXPECT_EQ(e, 0);
          }
          diagonal += e != 0;
        }
  EXPECT_GT(diagonal, 0);
  set({{P::sSzPower, 1}, {P::sNSPower, 1}});
  // Sz together with N.S has no element formula, and the refusal must be an exception, not a
  // silent zero.
  EXPECT_EQ(Message([&] { p->MatrixElement(J2, S2, J2, 2, 0, J2, 2, 0); }), "Not Yet Implemented");

  // KSelect: the keyword exactly; other spellings are quantum numbers.
  p->SetSettingFromStr(P::sKSelect, "2");
  EXPECT_EQ(p->GetSetting(P::sKSelect), 2);
  p->SetSettingFromStr(P::sKSelect, "all");
  // The number behind the keyword is fixed here as well as its text, because it is the value held
  // by the setting.
  EXPECT_EQ(p->GetSetting(P::sKSelect), -9999);
  EXPECT_EQ(p->SettingToStr(P::sKSelect), "all");
  EXPECT_NE(Message([&] { p->SetSettingFromStr(P::sKSelect, "ALL"); }), "(no exception)");

  struct TName {
    std::initializer_list<std::pair<int32_t, int32_t>> s;
    const char* name;
  } names[] = {{{{P::sJPower, 2}}, "J^2"},
               {{{P::szPower, 1}, {P::slPower, 1}}, "Jzl"},
               {{{P::spPower, 2}, {P::slChange, 2}}, "J+-^2l+-^2"},
               {{{P::sJPower, 2}, {P::sKSelect, 2}}, "J^2(K=1)"}};
  for (const TName& n : names) {
    set(n.s);
    // Powers of one are left out of the name, and the doubled KSelect of 2 is shown as K=1.
    EXPECT_EQ(p->PairName(), n.name);
  }
}

// Two singlet states of equal B and C joined by Value V (or V J(J+1)): each
// (J, K, s) pair of levels is E_rot + (E1 + E2)/2 +- sqrt(((E1 - E2)/2)^2 + W^2).
TEST(SymTopSpectrumTest, TwoLevelCouplingThroughTheEngine) {
  for (const bool jDependent : {false, true}) {
    // Both states have the same B and C, so the rotational energy is common to a coupled pair and
    // the problem reduces to two by two.
    TPertModel m(true);
    const double E1 = 10, E2 = 13.5, V = 0.8;
    m.X->SetParameter(TState::pOrigin, E1);
    m.Y->SetParameter(TState::pOrigin, E2);
    TSymmetricTopPerturbation* p = m.Pert(V, "X", "Y");
    // The squared J operator multiplies the value by J(J + 1), so the coupling grows with J: at J
    // = 1 it is 1.6 instead of 0.8.
    if (jDependent) p->SetSetting(P::sJPower, 2);
    ASSERT_EQ(m.Fixup(), nullptr);
    int32_t checked = 0;
    for (int32_t J = 0; J <= 8; ++J)
      for (int32_t s = 0; s <= m.Mol->LastSym(); ++s) {
        TEigenvalues* e = m.Block(2 * J, s);
        int32_t up = 0, down = 0;
        for (int32_t i = 1; i <= e->NBasis; ++i) {
          const double K = e->Qno(i, TQnoType::qtA) / 2.0, X = J * (J + 1.0);
          const double rot = 1.0 * X + 0.7 * K * K;
          const double W = jDependent ? V * X : V;
          // For the constant coupling this is sqrt(1.75^2 + 0.8^2), about 1.924, so the pair lies
          // that far on either side of 11.75 plus the rotational energy.
          const double root = std::sqrt((E1 - E2) * (E1 - E2) / 4 + W * W);
          const double d = e->GetEnergy(i) - rot - (E1 + E2) / 2;
          EXPECT_NEAR(std::fabs(d), root, 1e-10 * (1 + root)) << "J " << J << " level " << i;
          (d > 0 ? up : down)++;
          ++checked;
        }
        // Checking only the distance would also accept two levels on the same side. Equal counts
        // above and below show that each block holds complete pairs.
        EXPECT_EQ(up, down) << "J " << J << " sym " << s;
      }
    // Guards against blocks that come back empty, for which the loops above would check nothing.
    EXPECT_GT(checked, 50);
  }
}

// Inside a doublet: S(S+1) v moves every level by 3/4 v; (N.S) v moves F1
// by N v/2 and F2 by -(N + 1) v/2.
TEST(SymTopSpectrumTest, SpinOperatorsOnOneDoublet) {
  for (const int32_t which : {P::sSPower, P::sNSPower}) {
    TPertModel with(false, 1);
    TSymmetricTopPerturbation* p = with.Pert(0.3);
    // S^2 is requested with a power of 2 but N.S with a power of 1.
    p->SetSetting(which, which == P::sSPower ? 2 : 1);
    ASSERT_EQ(with.Fixup(), nullptr);
    for (int32_t J2 = 1; J2 <= 15; J2 += 2)
      for (int32_t s = 0; s <= with.Mol->LastSym(); ++s) {
        TEigenvalues* b = with.Block(J2, s);
        for (int32_t i = 1; i <= b->NBasis; ++i) {
          const int32_t N2 = b->Qno(i, TQnoType::qtN);
          const double N = N2 / 2.0, K = b->Qno(i, TQnoType::qtA) / 2.0;
          double shift = 0.75 * 0.3;
          // N2 below J2 means J = N + 1/2, the F1 component. For N = 2 the shifts are +0.3 for F1
          // and -0.45 for F2, from N.S = (J(J + 1) - N(N + 1) - S(S + 1)) / 2.
          if (which == P::sNSPower) shift = N2 < J2 ? N / 2 * 0.3 : -(N + 1) / 2 * 0.3;
          EXPECT_NEAR(b->GetEnergy(i), N * (N + 1) + 0.7 * K * K + shift, 1e-10)
              << "J2 " << J2 << " level " << i;
        }
      }
  }
}

// ---------------------------------------------------------------------------
// Parameters as operators

namespace {

// The perturbation children of a manifold, in child order.
std::vector<TSymmetricTopPerturbation*> Perts(TManifold* m) {
  std::vector<TSymmetricTopPerturbation*> r;
  // States are children of the same manifold, so the cast is also the filter that drops them.
  for (int32_t i = 0; i < m->Count(); ++i)
    if (auto* p = dynamic_cast<TSymmetricTopPerturbation*>(m->GetItem(i))) r.push_back(p);
  return r;
}

// Sorted energies of every block up to doubled J2max.
std::vector<double> AllLevels(TPertModel& m, int32_t J2min, int32_t J2max) {
  std::vector<double> r;
  for (int32_t J2 = J2min; J2 <= J2max; J2 += 2)
    for (int32_t s = 0; s <= m.Mol->LastSym(); ++s) {
      TEigenvalues* e = m.Block(J2, s);
      std::vector<double> b;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        b.push_back(e->GetEnergy(i));
      // Sorting stays inside one block. The sequence of J and species is kept, so two lists can be
      // compared index by index without matching a level to one of another block.
      std::sort(b.begin(), b.end());
      r.insert(r.end(), b.begin(), b.end());
    }
  return r;
}

} // namespace

TEST(SymTopSpectrumTest, ConvertingSingleParameters) {
  // One expected operator node: the setting that carries its power, its value and comment, and the
  // factor by which it follows the node before it. A factor of 0 means that the value stands on
  // its own.
  struct TWant {
    int32_t setting, power;
    double value;
    const char* comment;
    int32_t scalePrev;
  };
  struct TCase {
    int32_t param;
    double value;
    std::vector<TWant> made;
  } cases[] = {
      {TSymmetricTop::pB, 1.3, {{P::sJPower, 2, 1.3, "B", 0}, {P::szPower, 2, -1.3, "-B", -1}}},
      {TSymmetricTop::palpha,
       0.2,
       {{P::sSPower, 2, -0.2, "-alpha", 0}, {P::sSzPower, 2, 0.6, "3alpha", -3}}}};
  for (const TCase& c : cases) {
    TPertModel m;
    m.X->SetParameter(c.param, c.value);
    // With false the parameter keeps its value, which is checked at the end of the loop. The call
    // returns the last node it made, so for two operators that is the dependent one: for alpha =
    // 0.2 the first is -0.2 and the second -3 * -0.2 = 0.6.
    TPerturbation* last = m.X->ConvertParameter(c.param, false);
    auto made = Perts(m.Man);
    ASSERT_EQ(made.size(), c.made.size());
    EXPECT_EQ(last, made.back());
    for (size_t k = 0; k < made.size(); ++k) {
      EXPECT_EQ(made[k]->GetSetting(c.made[k].setting), c.made[k].power);
      EXPECT_NEAR(made[k]->GetParameter(TPerturbation::pValue), c.made[k].value, 1e-15);
      EXPECT_EQ(made[k]->GetComment(), c.made[k].comment);
      EXPECT_EQ(made[k]->ScalePrev(), c.made[k].scalePrev);
      EXPECT_EQ(made[k]->BraName(), "X");
      EXPECT_EQ(made[k]->KetName(), "X");
    }
    EXPECT_EQ(m.X->GetParameter(c.param), c.value); // not cleared
  }
  {
    TPertModel m;
    // The operator for zeta has the coefficient -2 * C * zeta. With C at 0 nothing can be made, so
    // the result is null and zeta keeps its value even though clearing was asked for.
    m.X->SetParameter(TSymmetricTop::pC, 0);
    m.X->SetParameter(TSymmetricTop::pzeta, 0.4);
    EXPECT_EQ(m.X->ConvertParameter(TSymmetricTop::pzeta, true), nullptr);
    EXPECT_EQ(m.X->GetParameter(TSymmetricTop::pzeta), 0.4);
    m.X->SetParameter(TSymmetricTop::pC, 1.5);
    // The zeta operator needs C, and this call also clears C, so zeta has to be converted while C
    // still has its value. Its coefficient here is -2 * 1.5 * 0.4 = -1.2, and it comes first among
    // the nodes.
    m.X->ConvertToPerturbations(true);
    auto made = Perts(m.Man);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made[0]->GetComment(), "-2zeta");
    EXPECT_NEAR(made[0]->GetParameter(TPerturbation::pValue), -2 * 1.5 * 0.4, 1e-15);
    EXPECT_EQ(m.X->GetParameter(TSymmetricTop::pzeta), 0);
    EXPECT_EQ(m.X->GetParameter(TSymmetricTop::pC), 0);
  }
  SymT::TPertEquiv second;
  // The lookup ignores case. The second argument receives the other operator of a parameter that
  // needs two, and its name is empty when there is none, even if an earlier call had filled it.
  EXPECT_EQ(SymT::FindPertEquiv("ZETA", second).Name, "zeta");
  EXPECT_TRUE(second.Name.empty());
  EXPECT_EQ(SymT::FindPertEquiv("B", second).zPower, 0);
  EXPECT_EQ(second.zPower, 2);
  EXPECT_TRUE(SymT::FindPertEquiv("Width", second).Name.empty());

  SymT::TPertEquiv op;
  op.zPower = 2;
  // B's squared z operator enters as -B, so the factor of -2 expected below stands for a
  // coefficient of +2 on this operator. The flag reports that B has a partner operator too.
  op.Scale4 = 8;
  bool two = false;
  double scale = 0;
  EXPECT_EQ(SymT::FindParamEquiv(op, two, scale), "B");
  EXPECT_TRUE(two);
  EXPECT_EQ(scale, -2);
  SymT::TPertEquiv beta;
  beta.SpPower = 2;
  EXPECT_EQ(SymT::FindParamEquiv(beta, two, scale), "beta");
  EXPECT_FALSE(two);
  EXPECT_EQ(scale, 2);
  SymT::TPertEquiv none;
  none.JPower = 10;
  // The 7 is a marker: when no parameter matches, the name is empty and the scale must be left
  // untouched.
  scale = 7;
  EXPECT_EQ(SymT::FindParamEquiv(none, two, scale), "");
  EXPECT_EQ(scale, 7);
}

// Every parameter with an operator, moved into perturbation nodes, leaves
// every level where it was.
// A value for every state parameter.
const std::pair<int32_t, double> EveryParameter[] = {
    {TState::pOrigin, 50},         {TState::pWidth, 0.01},        {TSymmetricTop::pB, 1.0},
    {TSymmetricTop::pC, 1.6},      {TSymmetricTop::pDJ, 1e-4},    {TSymmetricTop::pDJK, 2e-4},
    {TSymmetricTop::pDK, -1e-4},   {TSymmetricTop::pzeta, 0.3},   {TSymmetricTop::petaJ, 1e-3},
    {TSymmetricTop::petaK, -2e-3}, {TSymmetricTop::pqplus, 0.01}, {TSymmetricTop::pqminus, 0.02},
    {TSymmetricTop::pr, 0.03},     {TSymmetricTop::pDqJ, 1e-4},   {TSymmetricTop::pDqK, -2e-4},
    {TSymmetricTop::pDrJ, 3e-4},   {TSymmetricTop::pDrK, -1e-4},  {TSymmetricTop::pHJ, 1e-7},
    {TSymmetricTop::pHJK, -2e-7},  {TSymmetricTop::pHKJ, 3e-7},   {TSymmetricTop::pHK, 1e-7},
    {TSymmetricTop::pLJ, 1e-10},   {TSymmetricTop::pLJJK, 2e-10}, {TSymmetricTop::pLJK, -1e-10},
    {TSymmetricTop::pLKKJ, 3e-10}, {TSymmetricTop::pLK, 1e-10},   {TSymmetricTop::pebb, 0.05},
    {TSymmetricTop::pecc, -0.03},  {TSymmetricTop::pDsN, 1e-4},   {TSymmetricTop::pDsNK, 2e-4},
    {TSymmetricTop::pDsKN, 3e-4},  {TSymmetricTop::pDsK, -4e-4},  {TSymmetricTop::palpha, 0.1},
    {TSymmetricTop::pbeta, 0.05},  {TSymmetricTop::paeff, 0.2},   {TSymmetricTop::pwK, 0.02},
    {TSymmetricTop::pwJ, 0.03}};

TEST(SymTopSpectrumTest, ConvertingEveryParameterKeepsTheLevels) {
  const auto& values = EveryParameter;
  for (const int32_t S2 : {1, 2}) {
    // The state is of species E so that the terms involving l, such as zeta and the q constants,
    // take part.
    TPertModel m(false, S2, E);
    for (auto [i, v] : values)
      m.X->SetParameter(i, v);
    ASSERT_EQ(m.Fixup(), nullptr);
    // Doubled J must have the parity of doubled S, so the doublet runs over 1, 3, ..., 21 and the
    // triplet over 0, 2, ..., 20.
    const int32_t J2min = S2 % 2, J2max = 20 + S2 % 2;
    const std::vector<double> before = AllLevels(m, J2min, J2max);
    m.X->ConvertToPerturbations(true);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (auto [i, v] : values) {
      const std::string name = m.X->GetParameterNames(i);
      // These four parameters are not turned into operators and keep their values; the others must
      // be zero, or their effect would be counted twice in the levels read next.
      const bool kept = name == "Origin" || name == "Width" || name == "wK" || name == "wJ";
      EXPECT_EQ(m.X->GetParameter(i), kept ? v : 0.0) << name;
    }
    const std::vector<double> after = AllLevels(m, J2min, J2max);
    ASSERT_EQ(before.size(), after.size());
    for (size_t k = 0; k < before.size(); ++k)
      EXPECT_NEAR(after[k], before[k], 1e-10 * std::fabs(before[k]))
          << "S2 " << S2 << " level " << k;

    // The second row of B follows the first.
    auto made = Perts(m.Man);
    auto first = std::find_if(made.begin(), made.end(),
                              [](TSymmetricTopPerturbation* p) { return p->GetComment() == "B"; });
    ASSERT_NE(first, made.end());
    ASSERT_NE(first + 1, made.end());
    (*first)->SetParameter(TPerturbation::pValue, 2.5);
    // The second node stores a factor, not a value of its own, so changing the first to 2.5 gives
    // -2.5 at once, with no Fixup between.
    EXPECT_EQ((*(first + 1))->GetParameter(TPerturbation::pValue), -2.5);
  }
}

// ---------------------------------------------------------------------------
// Branch labels

namespace {

// Quantum numbers in the J format, messages recorded, next items queued.
class TTestReader : public TObservationsReaderBase {
public:
  bool ReadQuantumNumber(int32_t& value, const std::string& text) override {
    // The result is inverted: true tells the caller that the text was not a quantum number.
    return !QuantumNumber::TryStrToQuantumNumber(text, value, TQuantumNumberFormat::qftJ);
  }
  // Messages are collected and nothing is thrown, so reading carries on after an error and a test
  // can check both the result and the text.
  void ReportError(const std::string& msg) override { Errors.push_back(msg); }
  std::string NextItem() override {
    // An exhausted queue yields an empty string, the sign that there is no further item.
    if (Items.empty()) return "";
    std::string s = Items.front();
    Items.erase(Items.begin());
    return s;
  }
  std::vector<std::string> Errors, Items;
};

// The label of the level of a manifold's block with doubled |K|.
std::string LevelText(TBandModel& m, TManifold* man, int32_t J2, int32_t sym, int32_t K2,
                      int32_t N2 = -1) {
  TEigenvalues* e = m.Block(man, J2, sym);
  for (int32_t i = 1; i <= e->NBasis; ++i)
    if (e->Qno(i, TQnoType::qtA) == K2 && (N2 < 0 || e->Qno(i, TQnoType::qtN) == N2))
      return e->GetDominantBasisState(i)->StateLabel(TQuantumNumberFormat::qftJ);
  // A text is returned here so that a missing level shows up as a mismatch in the compared names.
  return "(none)";
}

} // namespace

TEST(SymTopSpectrumTest, BranchLabels) {
  TBandModel m(E, A1);
  m.Moment<TSphericalTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent);
  ASSERT_EQ(m.Fixup(), nullptr);
  auto read = [&](const std::string& label, TTestReader& r, TObservation& o) {
    r.DefaultSymmetry = A1;
    return m.X->ReadBranchFormat(label, o, m.A, &r);
  };
  {
    // K" 3 has an A1 and an A2 level: the default species takes A1, whose
    // dipole partner in the upper state is A2.
    TTestReader r;
    TObservation o;
    EXPECT_TRUE(read("rR3(5)", r, o));
    EXPECT_TRUE(r.Errors.empty());
    // The letters give the steps in K and J, so J goes from 5 to 6 and K from 3 to 4. In doubled
    // form these are the 10, 12, 6 and 8 used here.
    EXPECT_EQ(o.LowerJ, 10);
    EXPECT_EQ(o.UpperJ, 12);
    EXPECT_EQ(o.LowerSym, A1);
    EXPECT_EQ(o.UpperSym, A2);
    EXPECT_EQ(o.Name, " rR3(5) : " + LevelText(m, m.Upper, 12, A2, 8) + " - " +
                          LevelText(m, m.Lower, 10, A1, 6));
  }
  {
    // One letter is Delta J, with Delta K 0 (a parallel band).
    TBandModel par;
    par.Moment<TSphericalTransitionMoment>(2, 0);
    ASSERT_EQ(par.Fixup(), nullptr);
    TTestReader r;
    TObservation o;
    // The species written in the label decides, so no default is set on this reader. The parallel
    // dipole then joins the lower A2 level to an upper A1 level.
    EXPECT_TRUE(par.X->ReadBranchFormat("Q3A2(5)", o, par.A, &r));
    EXPECT_EQ(o.UpperJ, 10);
    EXPECT_EQ(o.LowerSym, A2);
    EXPECT_EQ(o.Name, " Q3A2(5) : " + LevelText(par, par.Upper, 10, A1, 6) + " - " +
                          LevelText(par, par.Lower, 10, A2, 6));
  }
  {
    // An unknown species is reported and the reading goes on without it.
    TTestReader r;
    TObservation o;
    EXPECT_TRUE(read("rR3Q7(5)", r, o));
    EXPECT_EQ(r.Errors, std::vector<std::string>{"Bad Symmetry:Q7"});
  }
  struct TCase {
    const char* label;
    const char* next; // null: not committed
    bool result;
    const char* error; // null: none
  } cases[] = {
      {"rR+-+-3(5)", nullptr, false, nullptr},  {"rR", "+-+-3(5)", true, "More than three signs"},
      {"rR+-3(5)", nullptr, false, nullptr},    {"rR", "+-3(5)", true, "More than one sign"},
      {"rR3(5)x", nullptr, false, nullptr},     {"rR3(", nullptr, false, nullptr},
      {"rR", "3()", true, "Bad Branch format"}, {"3(5)", nullptr, false, nullptr}};
  // A bad label in one piece is declined with false and no message. A bare "rR" makes the reader
  // fetch the next item, and from then on it is committed: it returns true and reports what is
  // wrong.
  for (const TCase& c : cases) {
    TTestReader r;
    if (c.next) r.Items.push_back(c.next);
    TObservation o;
    EXPECT_EQ(read(c.label, r, o), c.result) << c.label;
    if (c.error)
      EXPECT_EQ(r.Errors, std::vector<std::string>{c.error}) << c.label;
    else
      EXPECT_TRUE(r.Errors.empty()) << c.label << ": " << r.Errors.front();
  }
  // Steps are doubled.
  EXPECT_EQ(m.X->BumpBranchQno("rR3(5)", 2, TQnoType::qtA), "rR4(5)");
  // Only the K number changes; the F labels and the sign in front of it stay.
  EXPECT_EQ(m.X->BumpBranchQno("rR12,+3(5)", -2, TQnoType::qtA), "rR12,+2(5)");
}

// F labels of a doublet: the first is the upper level's, the second the
// lower's, and the bracket holds the lower N.
TEST(SymTopSpectrumTest, DoubletBranchLabels) {
  TBandModel m(E, A1, 1);
  m.Moment<TSphericalTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent);
  ASSERT_EQ(m.Fixup(), nullptr);
  TTestReader r;
  r.DefaultSymmetry = A1;
  TObservation o;
  EXPECT_TRUE(m.X->ReadBranchFormat("rR12,3(5)", o, m.A, &r));
  EXPECT_TRUE(r.Errors.empty());
  EXPECT_EQ(o.LowerJ, 9);  // N" - 1/2
  EXPECT_EQ(o.UpperJ, 13); // N' + 1/2, N' = 6
  EXPECT_EQ(o.Name, " rR12,3(5) : " + LevelText(m, m.Upper, 13, A2, 8, 12) + " - " +
                        LevelText(m, m.Lower, 9, A1, 6, 10));

  // The name of that line reads back to the same two levels.
  auto level = [&](TManifold* man, int32_t J2, int32_t sym, int32_t K2, int32_t N2) {
    TEigenvalues* e = m.Block(man, J2, sym);
    for (int32_t i = 1; i <= e->NBasis; ++i)
      if (e->Qno(i, TQnoType::qtA) == K2 && e->Qno(i, TQnoType::qtN) == N2) return Dominant(e, i);
    // The cast gives both returns the same type, which the deduced return type of the lambda
    // requires.
    return static_cast<TSymmetricTopBasisState*>(nullptr);
  };
  TSymmetricTopBasisState* u = level(m.Upper, 13, A2, 8, 12);
  TSymmetricTopBasisState* l = level(m.Lower, 9, A1, 6, 10);
  ASSERT_TRUE(u && l);
  const std::string name = u->TxName(u, l);
  // K" = 3 has levels in A1 and A2, so the generated name carries the species that the label read
  // above left to the default.
  EXPECT_EQ(name, "rR12,3A1(5)");
  TObservation back;
  // With no usable default the species has to come from the name itself, so this shows that the
  // generated name is complete.
  r.DefaultSymmetry = -1;
  EXPECT_TRUE(m.X->ReadBranchFormat(name, back, m.A, &r));
  // The part after the separator names the two levels and must be identical. Only the label in
  // front of it differs, by the added A1.
  EXPECT_EQ(back.Name, " " + name + o.Name.substr(o.Name.find(" : ")));
  EXPECT_EQ(u->TxNameKey(u, l), "delta|K| deltaN Fn' Fn\", K\"(N\")");
}

// ---------------------------------------------------------------------------
// Symbolic elements

namespace {

// Expression checking for one scope; the failure count starts from 0.
struct TExprChecking {
  TExprChecking() {
    // The counter and the flag are global, so the count has to start fresh here, or failures of an
    // earlier scope would be reported again.
    Global::NExprFailures = 0;
    MatrixElements::ExprChecking.store(true);
  }
  // The counter is deliberately not reset: callers read it after CheckedLevels has returned and
  // this object is gone.
  ~TExprChecking() { MatrixElements::ExprChecking.store(false); }
};

// Builds every block up to doubled J2max with expression checking on;
// returns the number of functions built.
int32_t CheckedLevels(TPertModel& m, int32_t J2min, int32_t J2max, std::string& log) {
  TExprChecking checking;
  // Elements are compared while a block is being built, so cached blocks would skip the check.
  // Resetting MatrixElementsChecked likewise makes the next call go through the symbolic lists
  // again.
  m.Man->ClearCache(true);
  m.Mix->MatrixElementsChecked = false;
  m.Mix->CheckMatrixElementsAvailable();
  LogCapture capture;
  int32_t n = 0;
  for (int32_t J2 = J2min; J2 <= J2max; J2 += 2)
    for (int32_t s = 0; s <= m.Mol->LastSym(); ++s)
      n += m.Block(J2, s)->NBasis;
  // The text is copied out before the capture goes out of scope.
  log = capture.Text();
  return n;
}

} // namespace

// The state's symbolic Hamiltonian, that of its converted form and that of
// operators of every supported power combination equal the numeric elements
// of every pair of signed components.
TEST(SymTopSpectrumTest, SymbolicElementsEqualTheNumericOnes) {
  for (const int32_t S2 : {1, 2}) {
    TPertModel m(false, S2, E);
    for (auto [i, v] : EveryParameter)
      m.X->SetParameter(i, v);
    ASSERT_EQ(m.Fixup(), nullptr);
    const int32_t J2min = S2 % 2, J2max = 10 + S2 % 2;
    std::string log;
    // Zero failures mean something only if enough functions were built, hence this count and the
    // check that the symbolic list is not empty.
    EXPECT_GT(CheckedLevels(m, J2min, J2max, log), 100);
    EXPECT_FALSE(m.X->RotationalElements.empty());
    EXPECT_EQ(Global::NExprFailures.load(), 0) << "S2 " << S2 << "\n" << log.substr(0, 3000);
    m.X->ConvertToPerturbations(true);
    ASSERT_EQ(m.Fixup(), nullptr);
    // From J = S + 1 on: the engine's symbolic Sz^2 (the second operator of
    // alpha), standing alone, is 0/0 at N = 0.
    CheckedLevels(m, S2 + 2, J2max, log);
    EXPECT_EQ(Global::NExprFailures.load(), 0) << "converted, S2 " << S2 << "\n"
                                               << log.substr(0, 3000);
  }
  // One operator of each supported combination, on a triplet E state.
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> ops = {
      {},
      {{P::sJPower, 2}},
      {{P::sJPower, 4}, {P::szPower, 2}},
      {{P::szPower, 3}, {P::slPower, 1}},
      {{P::spPower, 2}, {P::slChange, 2}},
      {{P::spPower, 2}, {P::slChange, -2}, {P::sJPower, 2}},
      {{P::spPower, 1}, {P::szPower, 1}, {P::slChange, -2}},
      {{P::spPower, 1}, {P::szPower, -3}, {P::slChange, -2}},
      {{P::spPower, 2}, {P::szPower, 2}},
      {{P::sSzPower, 2}},
      {{P::sSzPower, 1}, {P::szPower, 1}},
      {{P::sSzPower, 1}, {P::slPower, 1}},
      {{P::sSzPower, 1}, {P::sJPower, 2}, {P::szPower, 1}},
      {{P::sSpPower, -1}, {P::spPower, 1}},
      {{P::sSpPower, 2}},
      {{P::sSpPower, 1}, {P::spPower, 1}},
      {{P::sNSPower, 1}},
      {{P::sNSPower, 2}, {P::sJPower, 2}},
      {{P::sSPower, 2}},
      {{P::sSPower, 2}, {P::szPower, 2}}};
  TPertModel m(false, 2, E);
  m.X->SetParameter(TSymmetricTop::pzeta, 0.2);
  double v = 0.011;
  for (const auto& op : ops) {
    TSymmetricTopPerturbation* p = m.Pert(v);
    // Each operator gets a different value, 0.011, 0.0143 and so on. They all act on X in one
    // model, and equal values could let errors in two of them cancel.
    v *= 1.3;
    for (auto [i, x] : op)
      p->SetSetting(i, x);
  }
  ASSERT_EQ(m.Fixup(), nullptr);
  std::string log;
  CheckedLevels(m, 4, 10, log); // N > 0, as above
  for (TSymmetricTopPerturbation* p : Perts(m.Man))
    EXPECT_FALSE(p->PrimaryElements.empty()) << p->PairName();
  EXPECT_EQ(Global::NExprFailures.load(), 0) << log.substr(0, 3000);
}

TEST(SymTopSpectrumTest, ElementTypeAndOperatorsWithoutSymbolicForm) {
  TPertModel m;
  TMatrixElement e;
  // The signature holds the changes in N, K and l in that order. An unchanged number is padded
  // with two blanks, which keeps the texts aligned.
  e.Signature = {0, 1, 0};
  EXPECT_EQ(m.X->MatrixElementType(e, "H", false), "<N  ,K+1,l  |H|N,K,l>");
  TSymmetricTopPerturbation* p = m.Pert(1);
  p->SetSetting(P::sKSelect, 2);
  EXPECT_EQ(Message([&] { p->SymbolicMatrixElements(true); }), "Not Yet Implemented");
  // KSelect is put back first so that the second refusal can come only from the species selection.
  p->SetSetting(P::sKSelect, P::AllK);
  p->SetSetting(TPerturbation::sSymSelect, 0);
  EXPECT_EQ(Message([&] { p->SymbolicMatrixElements(true); }), "Not Yet Implemented");
}

// The symbolic transition elements against the numeric ones, for every
// pair of signed components the bands compute.
TEST(SymTopSpectrumTest, SymbolicTransitionElementsEqualTheNumericOnes) {
  struct TCase {
    int32_t upper, S2;
    bool cartesian;
  } cases[] = {{A1, 0, false}, {E, 0, false}, {A1, 1, true}, {E, 1, true}, {E, 2, false}};
  for (const TCase& c : cases) {
    TBandModel m(c.upper, A1, c.S2);
    m.A->SetParameter(TSymmetricTop::pzeta, 0.3);
    m.A->SetParameter(TSymmetricTop::pqplus, 0.01);
    TTransitionMoment* t;
    if (c.cartesian) {
      auto* x = m.Moment<TCartesianTransitionMoment>();
      // The top is prolate, so axis a gives the parallel moment for an A1 upper state and b a
      // perpendicular one for E.
      x->SetAxis(c.upper == E ? TabcAxis::b : TabcAxis::a);
      t = x;
    } else {
      t = m.Moment<TSphericalTransitionMoment>(2, TSphericalTransitionMoment::AutoComponent);
    }
    ASSERT_EQ(m.Fixup(), nullptr);
    // Fixup has just cleared the caches and no block has been built since, so the blocks requested
    // below are made with checking on. The object lasts to the end of this pass of the loop.
    TExprChecking checking;
    m.Mix->MatrixElementsChecked = false;
    m.Mix->CheckMatrixElementsAvailable();
    ASSERT_TRUE(t->CheckMatrixElementsAvailable());
    ASSERT_FALSE(t->Elements.empty());
    LogCapture log;
    double total = 0;
    for (int32_t J2 = c.S2 % 2; J2 <= 10; J2 += 2)
      for (int32_t J2u = std::max(c.S2 % 2, J2 - 2); J2u <= J2 + 2; J2u += 2)
        for (int32_t sl = 0; sl <= m.Mol->LastSym(); ++sl)
          for (int32_t su = 0; su <= m.Mol->LastSym(); ++su)
            for (const auto& row : m.Squares(m.Block(m.Lower, J2, sl), m.Block(m.Upper, J2u, su)))
              for (double x : row)
                total += x;
    // Proves that some transition had strength, as a run of empty blocks would also give no
    // failures.
    EXPECT_GT(total, 0);
    EXPECT_EQ(Global::NExprFailures.load(), 0) << "upper " << c.upper << " S2 " << c.S2 << "\n"
                                               << log.Text().substr(0, 3000);
  }
}

// The state's list made on eight workers, one job per parameter, is the
// serial one, element for element.
TEST(SymTopSpectrumTest, SymbolicListOnWorkersIsTheSerialOne) {
  auto texts = [] {
    // A new model is built on each call, so the list is made afresh under whatever workers are
    // running then.
    TPertModel m(false, 2, E);
    for (auto [i, v] : EveryParameter)
      m.X->SetParameter(i, v);
    EXPECT_EQ(m.Fixup(), nullptr);
    m.X->CheckMatrixElementsAvailable(false);
    std::vector<std::string> r;
    for (const TMatrixElement& e : m.X->RotationalElements) {
      std::string t;
      for (int32_t v : e.Signature)
        t += IntToStr(v) + " ";
      // An element without an expression contributes just its signature, so the two lists stay
      // aligned.
      r.push_back(t + (e.Expr ? e.Expr->Text(true) : std::string()));
    }
    return r;
  };
  // Taken before the pool exists, and therefore without workers. The later comparison is of
  // vectors, so the order of the elements counts as well as their text.
  const std::vector<std::string> serial = texts();
  ASSERT_FALSE(serial.empty());
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TOrvanteWorker::Create); }
    // Returns to zero workers when the test ends, even after a failed check, so later tests do not
    // run on this pool.
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  EXPECT_EQ(texts(), serial);
}

// A perturbation node survives a project file: its powers, the "all" of
// KSelect and a selected K.
TEST(SymTopSpectrumTest, OperatorNodesInAProjectFile) {
  TPertModel m(true);
  TSymmetricTopPerturbation* a = m.Pert(0.25, "X", "Y");
  a->SetSetting(P::spPower, 2);
  a->SetSetting(P::slChange, -2);
  TSymmetricTopPerturbation* b = m.Pert(-1.5);
  b->SetSetting(P::sJPower, 2);
  b->SetSetting(P::sKSelect, 6);
  // Overrides the value of -1.5 given above: b now takes -3 times the value of a, the node before
  // it, so 0.25 gives -0.75.
  b->SetSetting(TPerturbation::sScalePrev, -3);
  ASSERT_EQ(m.Fixup(), nullptr);
  TMemoryStream out;
  m.Mix->SaveToStream(out, false, nullptr);
  // The size is passed explicitly because the stream's memory is a plain buffer, not a terminated
  // string.
  const std::string text(static_cast<const char*>(out.Memory()), size_t(out.GetSize()));
  std::unique_ptr<TMixture> back(TMNode::New<TMixture>(nullptr));
  TMemoryStream in(text);
  back->LoadFromStream(in, "t.ovt", false);
  // The first child of the first species is the molecule, following the order in which the model
  // was built. The cast also proves that the node type survived.
  auto* mol = dynamic_cast<TSymmetricMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  auto perts = Perts(mol->GetManifold(0));
  ASSERT_EQ(perts.size(), 2u);
  EXPECT_EQ(perts[0]->GetSetting(P::spPower), 2);
  EXPECT_EQ(perts[0]->GetSetting(P::slChange), -2);
  // The setting was never changed on this node, so its default must come back as AllK and not as a
  // plain number such as 0.
  EXPECT_EQ(perts[0]->GetSetting(P::sKSelect), P::AllK);
  EXPECT_EQ(perts[0]->BraName(), "X");
  EXPECT_EQ(perts[0]->KetName(), "Y");
  EXPECT_EQ(perts[0]->GetParameter(TPerturbation::pValue), 0.25);
  EXPECT_EQ(perts[1]->GetSetting(P::sJPower), 2);
  EXPECT_EQ(perts[1]->GetSetting(P::sKSelect), 6);
  EXPECT_EQ(perts[1]->ScalePrev(), -3);
  EXPECT_EQ(perts[1]->GetParameter(TPerturbation::pValue), -0.75); // follows the first
  EXPECT_EQ(perts[1]->PairName(), "J^2(K=3)");
}
