// Asymmetric-top levels through the engine's blocks, each against a closed
// form derived here: the rigid rotor's J = 1 and 2 levels, Ray's asymmetry
// relations, symmetric-top limits, the two reductions at J = 2, first-order
// spin and hyperfine shifts; the molecule's symmetry classes, the state's
// derived constants and the basis and its labels.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "orvante/engine/Interlock.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/ExceptionText.h"
#include "tests/Jacobi.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/RigidRotor.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "utils/Streams.h"
#include "utils/Vector.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "utils/xml/ovXMLWrite.h"
#include "wutils/Prompts.h"

namespace {

using OAsymT::TRepresentation;
using PG = TAbelianPointGroup;
const TMatElemTypes Hrot{TMatElemType::meHrot};
constexpr TRepresentation AllReps[] = {TRepresentation::Ir,   TRepresentation::IIr,
                                       TRepresentation::IIIr, TRepresentation::Il,
                                       TRepresentation::IIl,  TRepresentation::IIIl};

// The quantum numbers are kept doubled, as the basis states hold them, so that half-integer J and
// F stay integers: 1_01 is N = 2, Ka = 0, Kc = 2. Halve them before putting them into a formula.
// Sym is a plain index, and Width stays 0 when the block carries no widths.
struct TLevel {
  double E = 0;
  double Width = 0;
  int32_t N = 0, Ka = 0, Kc = 0, J = 0, F = 0, Sym = 0;
};
// (N, Ka, Kc, J, F) doubled.
using TKey = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;

// The smallest tree that can give levels: mixture, species, molecule, manifold and one state. Mix
// is the one owning pointer; the others are raw, are not deleted here and must not outlive it. Set
// the parameters first, then call Fixup, then ask for levels.
struct TAsymModel {
  TAsymModel() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    Species = TMNode::New<TSpecies>(Mix.get());
    Species->SetName("Sp");
    Mol = TMNode::New<TAsymmetricMolecule>(Species);
    Mol->SetName("Asym");
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    Man->SetName("Ground");
    State = TMNode::New<TAsymmetricTop>(Man);
    State->SetName("X");
    // Well above the largest doubled J requested below, which is 60.
    Mol->SetSetting(TMolecule::sJmax, 200);
  }
  void Rotor(double A, double B, double C) {
    State->SetParameter(TAsymmetricTop::pA, A);
    State->SetParameter(TAsymmetricTop::pB, B);
    State->SetParameter(TAsymmetricTop::pC, C);
  }
  void Group(PG g, TabcAxis z = TabcAxis::a, TabcAxis x = TabcAxis::c) {
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, g);
    Mol->SetAxis(TAsymmetricMolecule::sC2zAxis, z);
    Mol->SetAxis(TAsymmetricMolecule::sC2xAxis, x);
  }
  void Rep(TRepresentation r) { Mol->SetRepresentation(TAsymmetricMolecule::sRepresentation, r); }
  // Spins are doubled, so 3 means spin 3/2. The number of nuclei has to be set before the loop,
  // since Nucleus(k) looks up the nodes that the loop then fills. asNext may be shorter than
  // spins; the missing entries count as false. J-adjusted symmetry is switched off because the
  // fixup refuses it together with hyperfine structure, as MoleculeNode checks.
  void Nuclei(const std::vector<int32_t>& spins, const std::vector<bool>& asNext = {}) {
    Mol->SetFlag(TMolecule::sJAdjustSym, false);
    Mol->SetSetting(TMolecule::snNuclei, int32_t(spins.size()));
    for (size_t k = 0; k < spins.size(); ++k) {
      Nucleus(int32_t(k))->SetSetting(TNucleusWithSpin::sSpin, spins[k]);
      Nucleus(int32_t(k))->SetFlag(TNucleusWithSpin::sAsNext, k < asNext.size() && asNext[k]);
      Nucleus(int32_t(k))->SetSetting(TNucleusWithSpin::sMaxDJ, 0);
    }
  }
  TAsymmetricTopNucleus* Nucleus(int32_t k) {
    return dynamic_cast<TAsymmetricTopNucleus*>(State->Nucleus(k));
  }
  // Hands back the problem as an object instead of throwing it, so null means success and the
  // tests compare the result with nullptr. Call it again after changing a parameter or setting and
  // before reading levels.
  std::unique_ptr<Exception> Fixup() {
    // The cache goes first: blocks computed with the earlier constants must not answer requests
    // made after the change.
    Man->ClearCache(true);
    return Mix->FixupProperties();
  }
  // J2 is the doubled J, or the doubled F once there are nuclei. The block is not freed here.
  // Since Fixup clears the manifold's cache, fetch the block again after a Fixup instead of
  // keeping the pointer.
  TEigenvalues* Block(int32_t J2, int32_t sym, TMatElemTypes t = Hrot) {
    return Man->Eigenvalues(J2, sym, t, StaticField::ZeroField, true, TPrintLevel::plNone, nullptr,
                            true, 0, true);
  }
  // Every level of doubled J (F with nuclei), all symmetries.
  std::vector<TLevel> Levels(int32_t J2, TMatElemTypes t = Hrot) {
    std::vector<TLevel> r;
    // LastSym is the highest index, not a count, hence the inclusive bound.
    for (int32_t s = 0; s <= Mol->LastSym(); ++s) {
      TEigenvalues* e = Block(J2, s, t);
      // Levels and basis functions are numbered from 1 to NBasis; index 0 is not a level. An empty
      // block simply adds nothing.
      for (int32_t i = 1; i <= e->NBasis; ++i) {
        // A level takes its labels from the basis function that dominates it. The static cast
        // relies on the manifold holding asymmetric-top states alone, which the constructor
        // ensures.
        auto* b = static_cast<TAsymmetricTopBasisState*>(e->GetDominantBasisState(i));
        TLevel l;
        l.E = e->GetEnergy(i);
        if (e->Widths) l.Width = e->Widths->GetValue(i);
        // The block's own quantum number goes into F, while J comes from the basis function.
        // Without nuclei the two are equal; with nuclei one F block holds several J.
        l.N = b->N, l.Ka = b->Ka, l.Kc = b->Kc, l.J = b->J, l.F = J2, l.Sym = s;
        r.push_back(l);
      }
    }
    return r;
  }
  // Sym is not part of the key, so a label has to be unique over all symmetries; a repeat is
  // reported as a failure and the later level replaces the earlier one. Two coupled nuclei do
  // repeat labels, for example J = 1, F = 1 with pair spin 0 and 1, so the pair tests go through
  // Levels or Block instead.
  std::map<TKey, TLevel> LevelMap(int32_t J2, TMatElemTypes t = Hrot) {
    std::map<TKey, TLevel> m;
    for (const TLevel& l : Levels(J2, t)) {
      const TKey k{l.N, l.Ka, l.Kc, l.J, l.F};
      EXPECT_EQ(m.count(k), 0u) << "label twice: " << l.N << " " << l.Ka << " " << l.Kc;
      m[k] = l;
    }
    return m;
  }
  // The level N_{Ka Kc} (plain N, Ka, Kc) with J = N, F = J unless given.
  TLevel Find(int32_t n, int32_t ka, int32_t kc, int32_t j2 = -1, int32_t f2 = -1) {
    // j2 and f2 are already doubled, unlike n, ka and kc: Find(1, 0, 1, 2, 3) is 1_01 with J = 1
    // and F = 3/2. J must be settled before F, because F falls back on the final j2.
    if (j2 < 0) j2 = 2 * n;
    if (f2 < 0) f2 = j2;
    auto m = LevelMap(f2);
    auto it = m.find({2 * n, 2 * ka, 2 * kc, j2, f2});
    EXPECT_NE(it, m.end()) << n << "_" << ka << kc << " J " << j2 << " F " << f2;
    // A missing level has already been recorded as a failure; the default level with E = 0 lets
    // the test go on without dereferencing the end iterator.
    return it == m.end() ? TLevel{} : it->second;
  }

  std::unique_ptr<TMixture> Mix;
  TSpecies* Species;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
};

// J(J + 1), the eigenvalue of J squared, for an undoubled J. The 1.0 moves the product into
// floating point.
double X(int32_t n) {
  return n * (n + 1.0);
}

// The rigid rotor's J = 1 and J = 2 levels in closed form.
std::map<std::pair<int32_t, int32_t>, double> ClosedForm(double A, double B, double C, int32_t J) {
  // Keys are undoubled (Ka, Kc) and the constants are expected in the order A >= B >= C. Any J
  // other than 0 and 1 gets the J = 2 list, so callers must stop at 2.
  if (J == 0) return {{{0, 0}, 0}};
  if (J == 1) return {{{0, 1}, B + C}, {{1, 1}, A + C}, {{1, 0}, A + B}};
  // 2_02 and 2_20 have the same symmetry and come from a 2 x 2 problem, hence the root; the other
  // three J = 2 levels stand alone. For A, B, C = 3, 1.5, 1 the root is sqrt(3.25), about 1.803,
  // so the pair lies at 11 -+ 3.606, with the others at 8.5, 10 and 14.5.
  const double root = std::sqrt((B - C) * (B - C) + (A - C) * (A - B));
  return {{{0, 2}, 2 * (A + B + C) - 2 * root},
          {{1, 2}, A + B + 4 * C},
          {{1, 1}, A + 4 * B + C},
          {{2, 1}, 4 * A + B + C},
          {{2, 0}, 2 * (A + B + C) + 2 * root}};
}

} // namespace

// With all distortion constants left out, neither the reduction, the representation nor the
// symmetry factoring may move a level, so one list of expected energies serves every combination.
TEST(AsymTopTest, RigidRotorClosedForm) {
  for (PG g : {PG::C1, PG::C2v})
    for (bool sRed : {false, true})
      for (TRepresentation rep : AllReps) {
        SCOPED_TRACE(std::to_string(int(g)) + " " + std::to_string(sRed) + " " +
                     std::to_string(int(rep)));
        TAsymModel m;
        m.Rotor(3.0, 1.5, 1.0);
        m.Group(g);
        m.Rep(rep);
        m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, sRed);
        ASSERT_EQ(m.Fixup(), nullptr);
        for (int32_t J = 0; J <= 2; ++J) {
          const auto want = ClosedForm(3.0, 1.5, 1.0, J);
          const std::vector<TLevel> got = m.Levels(2 * J);
          // The 2J + 1 levels are spread over the symmetry blocks. Checking their number first
          // shows that no block lost or repeated one before the labels are looked up.
          ASSERT_EQ(got.size(), size_t(2 * J + 1));
          for (const TLevel& l : got) {
            auto it = want.find({l.Ka / 2, l.Kc / 2});
            ASSERT_NE(it, want.end()) << J << " " << l.Ka << " " << l.Kc;
            EXPECT_NEAR(l.E, it->second, 1e-12) << J << "_" << l.Ka / 2 << l.Kc / 2;
          }
        }
        if (g == PG::C2v) {
          // A1 ee, A2 eo, B1 oo, B2 oe with C2 along a and c out of plane.
          EXPECT_EQ(m.Find(1, 0, 1).Sym, 1);
          EXPECT_EQ(m.Find(1, 1, 1).Sym, 2);
          EXPECT_EQ(m.Find(1, 1, 0).Sym, 3);
          EXPECT_EQ(m.Find(2, 0, 2).Sym, 0);
          EXPECT_EQ(m.Mol->SymName(2), "B1");
        }
      }
}

TEST(AsymTopTest, RayAsymmetryRelations) {
  // Strips the size of the constants from the energies: E = (A + C)/2 J(J + 1) + (A - C)/2 e,
  // where e depends on the constants only through kappa = (2B - A - C)/(A - C). J and F are
  // entered as 0 in the key, since without spin they repeat N.
  auto reduced = [](double A, double B, double C, TRepresentation rep) {
    TAsymModel m;
    m.Rotor(A, B, C);
    m.Rep(rep);
    m.Group(PG::D2, TabcAxis::a, TabcAxis::c);
    EXPECT_EQ(m.Fixup(), nullptr);
    std::map<TKey, double> r;
    for (int32_t J = 0; J <= 20; ++J)
      for (const TLevel& l : m.Levels(2 * J))
        r[{l.N, l.Ka, l.Kc, 0, 0}] = (l.E - 0.5 * (A + C) * X(J)) / (0.5 * (A - C));
    return r;
  };
  // The constants are chosen by kappa: (3, 1.5, 1) and (5, 2, 1) both give -0.5, so their reduced
  // energies must agree although the representations differ. (3, 2.5, 1) gives +0.5, which changes
  // the sign of each reduced energy and exchanges Ka and Kc.
  const auto a = reduced(3, 1.5, 1, TRepresentation::Ir);
  const auto b = reduced(5, 2, 1, TRepresentation::IIIr);
  const auto c = reduced(3, 2.5, 1, TRepresentation::IIr);
  // The sum of 2J + 1 for J = 0 to 20 is 21 squared, 441. Two levels sharing a label would leave
  // the map smaller.
  ASSERT_EQ(a.size(), 441u);
  for (const auto& [k, v] : a) {
    const auto [N, Ka, Kc, j, f] = k;
    ASSERT_EQ(b.count(k), 1u);
    // Reduced energies pass near zero and also grow with J, so the tolerance is relative with a
    // floor of 1e-10.
    EXPECT_NEAR(b.at(k), v, 1e-10 * std::max(1.0, std::fabs(v)));
    const TKey swapped{N, Kc, Ka, 0, 0};
    ASSERT_EQ(c.count(swapped), 1u);
    EXPECT_NEAR(c.at(swapped), -v, 1e-10 * std::max(1.0, std::fabs(v)))
        << N / 2 << "_" << Ka / 2 << Kc / 2;
  }
}

// With two equal constants K about the unique axis is a good quantum number: E = B J(J + 1) + (A -
// B) Ka^2 for the prolate top, here 3 - 1.2 = 1.8, and B J(J + 1) + (C - B) Kc^2 for the oblate
// one, here 0.7 - 2 = -1.3. Representations whose z axis is not the unique axis reach the same
// levels through off-diagonal elements.
TEST(AsymTopTest, SymmetricTopLimits) {
  for (TRepresentation rep : AllReps) {
    SCOPED_TRACE(int(rep));
    TAsymModel prolate;
    prolate.Rotor(3, 1.2, 1.2);
    prolate.Rep(rep);
    ASSERT_EQ(prolate.Fixup(), nullptr);
    TAsymModel oblate;
    oblate.Rotor(2, 2, 0.7);
    oblate.Rep(rep);
    ASSERT_EQ(oblate.Fixup(), nullptr);
    for (int32_t J = 0; J <= 8; ++J) {
      for (const TLevel& l : prolate.Levels(2 * J))
        EXPECT_NEAR(l.E, 1.2 * X(J) + 1.8 * (l.Ka / 2) * (l.Ka / 2), 1e-11);
      for (const TLevel& l : oblate.Levels(2 * J))
        EXPECT_NEAR(l.E, 2 * X(J) - 1.3 * (l.Kc / 2) * (l.Kc / 2), 1e-11);
    }
  }
  // Diagonal distortion of a prolate top follows the symmetric-top polynomial.
  TAsymModel m;
  // B = C and no off-diagonal constant is set, so the matrix is diagonal in K and the polynomial
  // below is exact. 1.9 in it is A - B.
  m.Rotor(3, 1.1, 1.1);
  const std::pair<int32_t, double> constants[] = {
      {TAsymmetricTop::pDJ, 1e-3},  {TAsymmetricTop::pDJK, 2e-3},  {TAsymmetricTop::pDK, 3e-3},
      {TAsymmetricTop::pHJ, 1e-6},  {TAsymmetricTop::pHJK, 2e-6},  {TAsymmetricTop::pHKJ, 3e-6},
      {TAsymmetricTop::pHK, 4e-6},  {TAsymmetricTop::pLJ, 1e-9},   {TAsymmetricTop::pLJJK, 2e-9},
      {TAsymmetricTop::pLJK, 3e-9}, {TAsymmetricTop::pLKKJ, 4e-9}, {TAsymmetricTop::pLK, 5e-9}};
  for (auto [i, v] : constants)
    m.State->SetParameter(i, v);
  ASSERT_EQ(m.Fixup(), nullptr);
  for (int32_t J = 0; J <= 10; ++J)
    for (const TLevel& l : m.Levels(2 * J)) {
      const double x = X(J), k = l.Ka / 2, k2 = k * k;
      // Quartic constants enter with a minus sign, sextic and octic ones with a plus sign. For J =
      // 1, Ka = 1, x is 2 and k2 is 1: 2.2 + 1.9 = 4.1, less 0.004 + 0.004 + 0.003 for the quartic
      // terms, gives 4.089 before the tiny higher terms.
      const double want = 1.1 * x + 1.9 * k2 - 1e-3 * x * x - 2e-3 * x * k2 - 3e-3 * k2 * k2 +
                          1e-6 * x * x * x + 2e-6 * x * x * k2 + 3e-6 * x * k2 * k2 +
                          4e-6 * k2 * k2 * k2 + 1e-9 * x * x * x * x + 2e-9 * x * x * x * k2 +
                          3e-9 * x * x * k2 * k2 + 4e-9 * x * k2 * k2 * k2 +
                          5e-9 * k2 * k2 * k2 * k2;
      // The absolute part is needed for J = 0, where the expected energy and with it the relative
      // tolerance are zero.
      EXPECT_NEAR(l.E, want, 1e-9 * std::fabs(want) + 1e-12) << J << " " << k;
    }
  // The BBar/BDelta form.
  TAsymModel bar;
  // BBar is the mean of B and C and BDelta their difference: 1.25 +- 0.25 gives back 1.5 and 1, so
  // the closed form for those values applies.
  bar.State->SetParameter(TAsymmetricTop::pA, 3);
  bar.State->SetParameter(TAsymmetricTop::pBBar, 1.25);
  bar.State->SetParameter(TAsymmetricTop::pBDelta, 0.5);
  ASSERT_EQ(bar.Fixup(), nullptr);
  for (const TLevel& l : bar.Levels(4))
    EXPECT_NEAR(l.E, ClosedForm(3, 1.5, 1.0, 2).at({l.Ka / 2, l.Kc / 2}), 1e-12);
}

TEST(AsymTopTest, ReductionsAtJ2) {
  const double A = 3.1, B = 1.4, C = 0.9, O = 10;
  const double DJ = 1e-3, DJK = 2e-3, DK = 3e-3, d1 = 4e-4, d2 = 5e-4;
  const double HJ = 1e-5, HJK = 2e-5, HKJ = 3e-5, HK = 4e-5, h1 = 5e-6, h2 = 6e-6, h3 = 7e-6;
  const double LJ = 1e-7, LJJK = 2e-7, LJK = 3e-7, LKKJ = 4e-7, LK = 5e-7;
  const double l1 = 6e-8, l2 = 7e-8, l3 = 8e-8, l4 = 9e-8;
  for (bool sRed : {false, true}) {
    SCOPED_TRACE(sRed);
    TAsymModel m;
    m.Rotor(A, B, C);
    m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, sRed);
    using T = TAsymmetricTop;
    // Both reductions read the same parameter slots: pdeltaJ, for instance, holds the coefficient
    // of J^2 (J+^2 + J-^2) in either one, but enters with a minus sign in the A reduction and a
    // plus sign in the S reduction.
    const std::pair<int32_t, double> values[] = {
        {T::pOrigin, O},  {T::pDJ, DJ},     {T::pDJK, DJK}, {T::pDK, DK},   {T::pdeltaJ, d1},
        {T::pdeltaK, d2}, {T::pHJ, HJ},     {T::pHJK, HJK}, {T::pHKJ, HKJ}, {T::pHK, HK},
        {T::pphiJ, h1},   {T::pphiJK, h2},  {T::pphiK, h3}, {T::pLJ, LJ},   {T::pLJJK, LJJK},
        {T::pLJK, LJK},   {T::pLKKJ, LKKJ}, {T::pLK, LK},   {T::pllJ, l1},  {T::pllJK, l2},
        {T::pllKJ, l3},   {T::pllK, l4}};
    for (auto [i, v] : values)
      m.State->SetParameter(i, v);
    ASSERT_EQ(m.Fixup(), nullptr);
    // Diagonal element for |K| = 1 at J = 2. The factors are powers of J(J + 1) = 6, that is 36,
    // 216 and 1296, and (B + C)/2 is multiplied by 6 - 1 = 5.
    const double G1 = O + A + 5 * (B + C) / 2 - 36 * DJ - 6 * DJK - DK + 216 * HJ + 36 * HJK +
                      6 * HKJ + HK + 1296 * LJ + 216 * LJJK + 36 * LJK + 6 * LKKJ + LK;
    // The same for |K| = 2: each power of K^2 adds a factor 4, so DJK takes 6 * 4 = 24, HKJ 6 * 16
    // = 96 and LKKJ 6 * 64 = 384.
    const double G2 = O + 4 * A + B + C - 36 * DJ - 24 * DJK - 16 * DK + 216 * HJ + 144 * HJK +
                      96 * HKJ + 64 * HK + 1296 * LJ + 864 * LJJK + 576 * LJK + 384 * LKKJ +
                      256 * LK;
    // Coefficient of J+^2 + J-^2 between K = -1 and K = 1. The ladder product there is sqrt(6) *
    // sqrt(6) = 6, so the two combinations lie at G1 +- 6 off. In the rigid limit that is 8.85 +-
    // 0.75, which equals A + 4B + C and A + B + 4C.
    const double off =
        sRed ? (B - C) / 4 + 6 * d1 + 36 * h1 + 216 * l1
             : (B - C) / 4 - 6 * d1 - d2 + 36 * h1 + 6 * h2 + h3 + 216 * l1 + 36 * l2 + 6 * l3 + l4;
    EXPECT_NEAR(m.Find(2, 1, 1).E, G1 + 6 * off, 1e-12);
    EXPECT_NEAR(m.Find(2, 1, 2).E, G1 - 6 * off, 1e-12);
    // 2_21 is the odd combination of K = +-2 and has no K = 0 partner to mix with. Only the S
    // reduction joins K = 2 to -2 directly, through J+^4 + J-^4 with the element sqrt(4 * 6 * 6 *
    // 4) = 24. The J+-^6 and J+-^8 terms vanish at J = 2, so h3, l3 and l4 do not appear in the S
    // result.
    EXPECT_NEAR(m.Find(2, 2, 1).E, sRed ? G2 - 24 * (d2 + 6 * h2 + 36 * l2) : G2, 1e-12);
  }
  // With the reduction-dependent constants zero the reductions agree.
  for (TRepresentation rep : AllReps) {
    std::map<TKey, TLevel> levels[2];
    for (int s = 0; s < 2; ++s) {
      TAsymModel m;
      m.Rotor(A, B, C);
      m.Rep(rep);
      m.Group(PG::D2);
      m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, s == 1);
      m.State->SetParameter(TAsymmetricTop::pDJ, DJ);
      m.State->SetParameter(TAsymmetricTop::pDJK, DJK);
      m.State->SetParameter(TAsymmetricTop::pHK, HK);
      ASSERT_EQ(m.Fixup(), nullptr);
      for (int32_t J = 0; J <= 30; J += 3) {
        auto l = m.LevelMap(2 * J);
        // N is part of the key, so the maps of different J merge without clashes.
        levels[s].insert(l.begin(), l.end());
      }
    }
    ASSERT_EQ(levels[0].size(), levels[1].size());
    // The tolerance is purely relative. J = 0 lies at zero energy, so there the two reductions
    // have to agree exactly.
    for (const auto& [k, l] : levels[0])
      EXPECT_NEAR(levels[1].at(k).E, l.E, 1e-9 * std::fabs(l.E));
  }
}

// Electron spin is set doubled: sS = 1 is a doublet and 2 a triplet.
TEST(AsymTopTest, ElectronSpin) {
  // Isotropic spin-rotation with DsN: exact doublet splitting.
  for (TRepresentation rep : AllReps) {
    SCOPED_TRACE(int(rep));
    const double eps = 0.01, DsN = 1e-5;
    TAsymModel rot;
    rot.Rotor(3, 1.5, 1);
    rot.Group(PG::C2v);
    rot.Rep(rep);
    ASSERT_EQ(rot.Fixup(), nullptr);
    TAsymModel m;
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.Rep(rep);
    m.State->SetSetting(TState::sS, 1);
    for (int32_t i : {TAsymmetricTop::peaa, TAsymmetricTop::pebb, TAsymmetricTop::pecc})
      m.State->SetParameter(i, eps);
    m.State->SetParameter(TAsymmetricTop::pDsN, DsN);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t n = 0; n <= 4; ++n) {
      const auto plain = rot.LevelMap(2 * n);
      for (const auto& [k, l] : plain) {
        // N.S is N/2 for J = N + 1/2 and -(N + 1)/2 for J = N - 1/2, and the centrifugal term only
        // changes the coupling to eps + DsN N(N + 1). For N = 2 that is 0.01006, which gives
        // shifts of +0.01006 and -0.01509 from the spinless level.
        const double g = eps + DsN * X(n);
        // A block of J = N + 1/2 also holds the levels of N + 1, so the wanted level is picked by
        // its full label and not by its position.
        const auto F1 = m.LevelMap(2 * n + 1);
        auto it = F1.find({2 * n, l.Ka, l.Kc, 2 * n + 1, 2 * n + 1});
        ASSERT_NE(it, F1.end());
        EXPECT_NEAR(it->second.E, l.E + 0.5 * n * g, 1e-11);
        // N = 0 has the single spin component J = 1/2; a doubled J of -1 must not be requested.
        if (n == 0) continue;
        const auto F2 = m.LevelMap(2 * n - 1);
        it = F2.find({2 * n, l.Ka, l.Kc, 2 * n - 1, 2 * n - 1});
        ASSERT_NE(it, F2.end());
        EXPECT_NEAR(it->second.E, l.E - 0.5 * (n + 1) * g, 1e-11);
      }
    }
  }
  // Anisotropic spin-rotation to first order on N = 1.
  {
    // The constants are kept this small because the anisotropic part also mixes different N. That
    // second-order effect has to stay below the tolerance of 7e-8.
    const double ea = 4e-5, eb = 7e-5, ec = -3e-5;
    TAsymModel m;
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.State->SetSetting(TState::sS, 1);
    m.State->SetParameter(TAsymmetricTop::peaa, ea);
    m.State->SetParameter(TAsymmetricTop::pebb, eb);
    m.State->SetParameter(TAsymmetricTop::pecc, ec);
    ASSERT_EQ(m.Fixup(), nullptr);
    // In each N = 1 level the square of N along one axis is 0 and along the other two is 1, so the
    // shift contains just the two constants of those axes: 1_01 has none along a and takes ebb +
    // ecc.
    const std::tuple<int32_t, int32_t, double, double> cases[] = {
        {0, 1, 2.5, eb + ec}, {1, 1, 4.0, ea + ec}, {1, 0, 4.5, ea + eb}};
    for (auto [ka, kc, e, sum] : cases)
      for (int32_t J2 : {1, 3}) {
        const double j = J2 / 2.0;
        // First-order rule with 2 N(N + 1) = 4 in the denominator. The factor is 1/4 for J = 3/2
        // and -1/2 for J = 1/2; for 1_01, where the sum is 4e-5, the shifts are 1e-5 and -2e-5.
        const double want = e + (j * (j + 1) - 2 - 0.75) / (2 * 2) * sum;
        EXPECT_NEAR(m.Find(1, ka, kc, J2).E, want, 1e-3 * 7e-5) << ka << kc << " " << J2;
      }
  }
  // A triplet prolate top: the Ka = 0, J = N levels get alpha - e exactly.
  {
    // For J = N and S = 1, N.S is -1, which gives the -e. The projection on a is zero at Ka = 0,
    // so the 0.05 of eaa does not show up in the result. For N = 1 the level lies at 2.6 + 0.02 -
    // 0.003 = 2.617.
    const double a = 0.02, e = 0.003, B = 1.3;
    TAsymModel m;
    m.Rotor(4, B, B);
    m.State->SetSetting(TState::sS, 2);
    m.State->SetParameter(TAsymmetricTop::palpha, a);
    m.State->SetParameter(TAsymmetricTop::peaa, 0.05);
    m.State->SetParameter(TAsymmetricTop::pebb, e);
    m.State->SetParameter(TAsymmetricTop::pecc, e);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t n = 1; n <= 5; ++n)
      EXPECT_NEAR(m.Find(n, 0, n, 2 * n).E, B * X(n) + a - e, 1e-11) << n;
  }
  // No spin: HSR is never reached; a doublet has no spin-spin term.
  {
    // Spin-spin coupling is a rank-2 operator in the spin and has no matrix elements within S =
    // 1/2, so alpha = 1 must leave the doublet where it is. In the singlet even constants as large
    // as 1 must do nothing.
    TAsymModel plain, doublet, withAlpha;
    for (TAsymModel* m : {&plain, &doublet, &withAlpha})
      m->Rotor(3, 1.5, 1);
    plain.State->SetParameter(TAsymmetricTop::peaa, 1);
    plain.State->SetParameter(TAsymmetricTop::palpha, 1);
    doublet.State->SetSetting(TState::sS, 1);
    withAlpha.State->SetSetting(TState::sS, 1);
    withAlpha.State->SetParameter(TAsymmetricTop::palpha, 1);
    for (TAsymModel* m : {&plain, &doublet, &withAlpha})
      ASSERT_EQ(m->Fixup(), nullptr);
    EXPECT_NEAR(plain.Find(1, 0, 1).E, 2.5, 1e-12);
    EXPECT_NEAR(withAlpha.Find(2, 1, 1, 5).E, doublet.Find(2, 1, 1, 5).E, 1e-12);
  }
}

TEST(AsymTopTest, Widths) {
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  using T = TAsymmetricTop;
  // Expected widths follow from the J = 1 averages of the squared axis components. 1_01 has 0, 1,
  // 1 along a, b, c: 0.1 + 0.02 + 0.04 + 2 * 0.003 = 0.166. 1_11 has 1, 0, 1 and gives 0.1527;
  // 1_10 has 1, 1, 0 and gives 0.1333. wDelta enters as half the difference of the b and c
  // squares.
  const double W = 0.1, wa = 0.01, wb = 0.02, wc = 0.04, bar = 0.003, delta = 0.0006;
  m.State->SetParameter(T::pWidth, W);
  m.State->SetParameter(T::pwKa, wa);
  m.State->SetParameter(T::pwKb, wb);
  m.State->SetParameter(T::pwKc, wc);
  m.State->SetParameter(T::pwBar, bar);
  m.State->SetParameter(T::pwDelta, delta);
  ASSERT_EQ(m.Fixup(), nullptr);
  // The energy terms stay in the request next to the widths, because the levels are still looked
  // up by the labels of their dominant basis functions.
  const TMatElemTypes both{TMatElemType::meHrot, TMatElemType::meWidth};
  auto width = [&](TAsymModel& x, int32_t ka, int32_t kc) {
    for (const TLevel& l : x.Levels(2, both))
      if (l.Ka == 2 * ka && l.Kc == 2 * kc) return l.Width;
    // Reached only when the label is missing; it records the failure so that the returned zero
    // cannot pass unnoticed.
    ADD_FAILURE() << ka << kc;
    return 0.0;
  };
  EXPECT_NEAR(width(m, 0, 1), W + wb + wc + 2 * bar, 1e-14);
  EXPECT_NEAR(width(m, 1, 1), W + wa + wc + bar - delta / 2, 1e-14);
  EXPECT_NEAR(width(m, 1, 0), W + wa + wb + bar + delta / 2, 1e-14);
  // wKa, wKb, wKc stay with their axes in every representation.
  for (TRepresentation rep : AllReps) {
    TAsymModel r;
    r.Rotor(3, 1.5, 1);
    r.Rep(rep);
    r.State->SetParameter(T::pwKa, wa);
    r.State->SetParameter(T::pwKb, wb);
    r.State->SetParameter(T::pwKc, wc);
    ASSERT_EQ(r.Fixup(), nullptr);
    EXPECT_NEAR(width(r, 0, 1), wb + wc, 1e-14) << int(rep);
    EXPECT_NEAR(width(r, 1, 1), wa + wc, 1e-14) << int(rep);
    EXPECT_NEAR(width(r, 1, 0), wa + wb, 1e-14) << int(rep);
  }
}

namespace {

// Casimir's function, with doubled arguments. The denominator vanishes for I = 0, I = 1/2 and J =
// 1/2, so it must not be called for those. Example: I = 3/2, J = 1, F = 5/2 has c = 8.75 - 3.75 -
// 2 = 3, so (9 - 7.5)/30 = 0.05.
double YF(int32_t I2, int32_t J2, int32_t F2) {
  const double i = I2 / 2.0, j = J2 / 2.0, f = F2 / 2.0;
  const double c = f * (f + 1) - i * (i + 1) - j * (j + 1);
  return (0.75 * c * (c + 1) - i * (i + 1) * j * (j + 1)) /
         (2 * i * (2 * i - 1) * (2 * j - 1) * (2 * j + 3));
}
// Twice the eigenvalue of I.J, again from doubled arguments: I = 3/2 with J = 1 gives 3, -2 and -5
// for F = 5/2, 3/2 and 1/2.
double CF(int32_t I2, int32_t J2, int32_t F2) {
  const double i = I2 / 2.0, j = J2 / 2.0, f = F2 / 2.0;
  return f * (f + 1) - i * (i + 1) - j * (j + 1);
}

} // namespace

TEST(AsymTopTest, Quadrupole) {
  // The three values add up to zero, as a quadrupole tensor must, so zz and xx - yy describe it
  // completely.
  const double caa = 0.003, cbb = -0.001, ccc = -0.002;
  for (TRepresentation rep : {TRepresentation::Ir, TRepresentation::IIIr}) {
    SCOPED_TRACE(int(rep));
    TAsymModel m;
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.Rep(rep);
    m.Nuclei({3});
    auto* n = m.Nucleus(0);
    // The parameters belong to x, y, z and the test values to a, b, c. Ir has z = a, x = b, y = c,
    // and IIIr has z = c, x = a, y = b; with this translation both describe the same molecule and
    // must give the same levels.
    if (rep == TRepresentation::Ir) {
      n->SetParameter(TAsymmetricTopNucleus::pCHIzz, caa);
      n->SetParameter(TAsymmetricTopNucleus::pCHIxxmyy, cbb - ccc);
    } else {
      n->SetParameter(TAsymmetricTopNucleus::pCHIzz, ccc);
      n->SetParameter(TAsymmetricTopNucleus::pCHIxxmyy, caa - cbb);
    }
    ASSERT_EQ(m.Fixup(), nullptr);
    // The effective coupling is 2/(J(J + 1)) times the sum of chi_gg <Jg^2>. 1_01 gives cbb + ccc,
    // which is -caa because the trace is zero; 2_21 gives (4 caa + cbb + ccc)/3 = caa. With dJ
    // held at 0 none of these levels has a partner of its own symmetry, so the result is exact.
    const std::tuple<int32_t, int32_t, int32_t, double, double> cases[] = {
        {1, 0, 1, 2.5, -caa}, {1, 1, 1, 4.0, -cbb}, {1, 1, 0, 4.5, -ccc},
        {2, 2, 1, 14.5, caa}, {2, 1, 1, 10.0, cbb}, {2, 1, 2, 8.5, ccc}};
    for (auto [J, ka, kc, e, chi] : cases)
      for (int32_t F2 = std::abs(2 * J - 3); F2 <= 2 * J + 3; F2 += 2)
        EXPECT_NEAR(m.Find(J, ka, kc, 2 * J, F2).E, e + chi * YF(3, 2 * J, F2), 1e-12)
            << J << "_" << ka << kc << " F " << F2;
    // 2_02 and 2_20 share a species: the first-order rule, with
    // <Jg^2> from the derivative of the closed form.
    const double A = 3, B = 1.5, C = 1, root = std::sqrt((B - C) * (B - C) + (A - C) * (A - B));
    // The average of Ja^2 is the derivative of the energy with respect to A, here for the lower
    // root 2(A + B + C) - 2 root. The numbers are about 0.059 for a and 2.555 for b.
    const double dA = 2 - (2 * A - B - C) / root, dB = 2 - (2 * B - A - C) / root;
    // The three averages add up to J(J + 1) = 6, which leaves about 3.387 for c.
    const double dC = 6 - dA - dB;
    for (int32_t F2 = 1; F2 <= 7; F2 += 2) {
      const double shift = (2.0 / 6) * (caa * dA + cbb * dB + ccc * dC) * YF(3, 4, F2);
      // The loose tolerance covers the second-order mixing of 2_02 with 2_20 by the quadrupole
      // term, which the first-order rule leaves out.
      EXPECT_NEAR(m.Find(2, 0, 2, 4, F2).E, 11 - std::sqrt(13.0) + shift, 2e-5) << F2;
    }
  }
  // Spin 1/2: no quadrupole shift.
  TAsymModel h;
  h.Rotor(3, 1.5, 1);
  h.Group(PG::C2v);
  h.Nuclei({1});
  h.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCHIzz, 1);
  ASSERT_EQ(h.Fixup(), nullptr);
  // The usual normalisation divides by 2I - 1, which is zero for spin 1/2. The stored norm has to
  // be exactly 0, so that even a coupling constant of 1 leaves the level alone.
  EXPECT_EQ(h.Nucleus(0)->QuadrupoleNorm, 0);
  EXPECT_NEAR(h.Find(1, 0, 1, 2, 3).E, 2.5, 1e-12);
}

// In a J = 1 level two of the squared axis components are 1, so the effective constant is half the
// sum of their two tensor elements and the energy is that times c/2, hence the 0.25. For 1_01 and
// F = 5/2, c is 3 and the shift is 0.75 * (1e-4 - 2e-4) = -7.5e-5.
TEST(AsymTopTest, NuclearSpinRotationAndMagneticTerms) {
  const double Caa = 3e-4, Cbb = 1e-4, Ccc = -2e-4;
  for (TRepresentation rep : {TRepresentation::Ir, TRepresentation::IIIr}) {
    TAsymModel m;
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.Rep(rep);
    m.Nuclei({3});
    auto* n = m.Nucleus(0);
    n->SetParameter(TAsymmetricTopNucleus::pCaa, Caa);
    n->SetParameter(TAsymmetricTopNucleus::pCbb, Cbb);
    n->SetParameter(TAsymmetricTopNucleus::pCcc, Ccc);
    // With no electron spin the Fermi and dipolar terms vanish.
    n->SetParameter(TAsymmetricTopNucleus::paF, 0.5);
    n->SetParameter(TAsymmetricTopNucleus::pTzz, 0.2);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t F2 = 1; F2 <= 5; F2 += 2) {
      const double c = CF(3, 2, F2);
      EXPECT_NEAR(m.Find(1, 0, 1, 2, F2).E, 2.5 + 0.25 * c * (Cbb + Ccc), 1e-12) << int(rep);
      EXPECT_NEAR(m.Find(1, 1, 1, 2, F2).E, 4.0 + 0.25 * c * (Caa + Ccc), 1e-12) << int(rep);
      EXPECT_NEAR(m.Find(1, 1, 0, 2, F2).E, 4.5 + 0.25 * c * (Caa + Cbb), 1e-12) << int(rep);
    }
  }
  // Representation-dependent parts of the nuclear spin-rotation tensor.
  TAsymModel t;
  t.Group(PG::C2v);
  t.Nuclei({3});
  t.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCaa, Caa);
  t.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCbb, Cbb);
  t.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCcc, Ccc);
  ASSERT_EQ(t.Fixup(), nullptr);
  EXPECT_NEAR(t.Nucleus(0)->NSRScalar, -(Caa + Cbb + Ccc) / std::sqrt(3.0), 1e-18);
  EXPECT_NEAR(t.Nucleus(0)->NSRTensor0, (2 * Caa - Cbb - Ccc) / std::sqrt(6.0), 1e-18);
  EXPECT_NEAR(t.Nucleus(0)->NSRTensor2, (Cbb - Ccc) / 2, 1e-18);
  // A doublet N = 0 level with one spin-1/2 nucleus: F = 1 lies aF above F = 0.
  TAsymModel d;
  d.Rotor(3, 1.5, 1);
  d.Mix->SetFlag(TMixture::sAllowComplex, true); // the off-diagonal dipolar parts
  d.State->SetSetting(TState::sS, 1);
  d.Nuclei({1});
  auto* dn = d.Nucleus(0);
  dn->SetParameter(TAsymmetricTopNucleus::paF, 0.07);
  // The loop variable is the parameter index, so each dipolar constant gets a different value.
  // None of them may change the splitting: a rank-2 operator has no diagonal element in N = 0.
  for (int32_t i :
       {TAsymmetricTopNucleus::pTzz, TAsymmetricTopNucleus::pTxxmyy, TAsymmetricTopNucleus::pTab,
        TAsymmetricTopNucleus::pTac, TAsymmetricTopNucleus::pTbc})
    dn->SetParameter(i, 0.01 * i);
  ASSERT_EQ(d.Fixup(), nullptr);
  // I.S is 1/4 for F = 1 and -3/4 for F = 0, a difference of exactly one aF.
  const double e1 = d.Find(0, 0, 0, 1, 2).E, e0 = d.Find(0, 0, 0, 1, 0).E;
  EXPECT_NEAR(e1 - e0, 0.07, 1e-12);
}

TEST(AsymTopTest, NuclearSpinSpinPair) {
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  // The true flag makes the first nucleus couple with the next one, so the two spins first form a
  // pair spin of 0 or 1, which is then added to J.
  m.Nuclei({1, 1}, {true, false});
  auto* ss = TMNode::New<TAsymmetricTopSpinSpin>(m.State);
  ss->SetBraKetName(m.Nucleus(0)->GetName(), m.Nucleus(1)->GetName());
  ss->SetParameter(TAsymmetricTopSpinSpin::pJ, 0.4);
  ASSERT_EQ(m.Fixup(), nullptr);
  // J = 0: pair spin 1 (F = 1) at j/4, pair spin 0 (F = 0) at -3j/4.
  const std::vector<TLevel> f1 = m.Levels(2), f0 = m.Levels(0);
  // The start values are far outside the spectrum, so a J = 0 level that is not found makes the
  // comparison fail.
  double e1 = 1e9, e0 = 1e9;
  for (const TLevel& l : f1)
    if (l.J == 0) e1 = l.E;
  for (const TLevel& l : f0)
    if (l.J == 0) e0 = l.E;
  EXPECT_NEAR(e1, 0.1, 1e-12);
  EXPECT_NEAR(e0, -0.3, 1e-12);
}

TEST(AsymTopTest, SphericalTensorOfSpinRotation) {
  for (TRepresentation rep : {TRepresentation::IIIr, TRepresentation::IIIl}) {
    TAsymModel m;
    m.Rep(rep);
    m.State->SetParameter(TAsymmetricTop::peaa, 0.3);
    m.State->SetParameter(TAsymmetricTop::pebb, 0.2);
    m.State->SetParameter(TAsymmetricTop::pecc, 0.1);
    m.State->SetParameter(TAsymmetricTop::peabbar, 0.05);
    ASSERT_EQ(m.Fixup(), nullptr);
    const auto& T = m.State->SRTensor;
    // The first index is the rank and the second counts the components from -rank-2 end to end,
    // five slots for each rank. The constants set here form a symmetric tensor, so the
    // antisymmetric rank-1 part must be exactly zero.
    for (int32_t q = 0; q < 5; ++q)
      EXPECT_EQ(T[1][size_t(q)], 0.0);
    // z = c: x and y are a and b in some order.
    const bool xa = rep == TRepresentation::IIIr;
    // IIIr and IIIl differ by the exchange of x and y. That reverses (xx - yy)/2, here +0.05 or
    // -0.05, while the symmetric xy element checked next stays the same.
    EXPECT_NEAR(T[2][4], xa ? (0.3 - 0.2) / 2 : (0.2 - 0.3) / 2, 1e-15);
    EXPECT_NEAR(T[2][0], 0.05, 1e-15);
    EXPECT_EQ(T[2][1], 0.0);
    EXPECT_EQ(T[2][3], 0.0);
  }
  TAsymModel ir;
  // The same constant lands in another component once z is a: ab now joins x and z, so it leaves
  // slot 0 and appears in slot 3 with a minus sign.
  ir.State->SetParameter(TAsymmetricTop::peabbar, 0.05);
  ASSERT_EQ(ir.Fixup(), nullptr);
  EXPECT_NEAR(ir.State->SRTensor[2][3], -0.05, 1e-15); // xz = ba
  EXPECT_EQ(ir.State->SRTensor[2][0], 0.0);
}

TEST(AsymTopTest, MoleculeNode) {
  // plain and pseudo are the expected highest symmetry indices without and with sPseudoC2v, so the
  // number of symmetries is one more. C1 goes from one symmetry to four, while D2, C2v and D2h
  // keep theirs.
  struct TCase {
    PG g;
    int32_t plain, pseudo;
  };
  const TCase cases[] = {{PG::C1, 0, 3}, {PG::Ci, 1, 7},  {PG::C2, 1, 3},  {PG::Cs, 1, 3},
                         {PG::D2, 3, 3}, {PG::C2v, 3, 3}, {PG::C2h, 3, 7}, {PG::D2h, 7, 7}};
  for (const TCase& c : cases) {
    TAsymModel m;
    m.Group(c.g);
    EXPECT_EQ(m.Mol->LastSym(), c.plain) << int(c.g);
    m.Mol->SetFlag(TAsymmetricMolecule::sPseudoC2v, true);
    EXPECT_EQ(m.Mol->LastSym(), c.pseudo) << int(c.g);
  }
  using OAsymT::TxyzAxis;
  // Indexed by the numeric value of the representation: the molecule-fixed axis that carries a.
  // ABCAxis must undo XYZAxis, which the loop checks for this axis.
  const TxyzAxis want[] = {TxyzAxis::zAxis, TxyzAxis::yAxis, TxyzAxis::xAxis,
                           TxyzAxis::zAxis, TxyzAxis::xAxis, TxyzAxis::yAxis};
  for (int32_t r = 0; r < 6; ++r) {
    TAsymModel m;
    m.Rep(TRepresentation(r));
    EXPECT_EQ(m.Mol->XYZAxis(TabcAxis::a), want[r]) << r;
    EXPECT_EQ(m.Mol->ABCAxis(want[r]), TabcAxis::a) << r;
  }
  {
    TAsymModel m;
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t rank : {0, 2, 4})
      EXPECT_TRUE(m.Mol->AllowedByRank(rank, 0, 0));
    m.Mol->SetFlag(TAsymmetricMolecule::sPseudoC2v, true);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_TRUE(m.Mol->AllowedByRank(2, 1, 2));
    EXPECT_EQ(m.Man->NSym(), 4);
  }
  {
    TAsymModel m;
    m.Group(PG::C2v);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_TRUE(m.Mol->AllowedByRank(2, 0, 1));  // A1 - A2 through the parity mask
    EXPECT_FALSE(m.Mol->AllowedByRank(2, 0, 2)); // A1 - B1
    EXPECT_TRUE(m.Mol->AllowedByRank(4, 2, 2));
    EXPECT_EQ(m.Mol->QnoInfo(TQnoType::qtA).Name, "Ka");
    EXPECT_EQ(m.Mol->QnoInfo(TQnoType::qtB).Name, "Kc");
    EXPECT_TRUE(m.Man->GetFlag(TManifold::sLimitSearch));
    // The third argument decides whether the index is translated: 5001000 exchanges 2 and 3 for
    // the default axes, 5002000 leaves them. Which pair is exchanged depends on the axes; with C2z
    // on c and C2x on b it is 1 and 2.
    EXPECT_EQ(m.Mol->FixSym(0, 2, 5001000), 3);
    EXPECT_EQ(m.Mol->FixSym(0, 3, 5001000), 2);
    EXPECT_EQ(m.Mol->FixSym(0, 1, 5001000), 1);
    EXPECT_EQ(m.Mol->FixSym(0, 0, 5001000), 0);
    EXPECT_EQ(m.Mol->FixSym(0, 2, 5002000), 2);
    m.Group(PG::C2v, TabcAxis::c, TabcAxis::b);
    EXPECT_EQ(m.Mol->FixSym(0, 1, 5001000), 2);
    EXPECT_EQ(m.Mol->FixSym(0, 2, 5001000), 1);
  }
  {
    // Two spin species; a zero weight drops its symmetry.
    TAsymModel m;
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.Mol->SetSetting(TAsymmetricMolecule::soeWt, 3);
    m.Mol->SetSetting(TAsymmetricMolecule::sooWt, 3);
    ASSERT_EQ(m.Fixup(), nullptr);
    // The species are counted by distinct weights: ee and eo keep 1, oe and oo have 3.
    EXPECT_EQ(m.Mol->NSpinSpecies, 2);
    EXPECT_EQ(m.Find(1, 1, 1).Sym, 2);
    m.Mol->SetSetting(TAsymmetricMolecule::seoWt, 1);
    m.Mol->SetSetting(TAsymmetricMolecule::soeWt, 1);
    // Zero for odd-odd removes symmetry 2. At J = 1 that drops 1_11 and leaves two of the three
    // levels.
    m.Mol->SetSetting(TAsymmetricMolecule::sooWt, 0);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_EQ(m.Block(2, 2)->NBasis, 0);
    EXPECT_EQ(m.Levels(2).size(), 2u);
    // A block filled by hand: the state itself must refuse the zero-weight symmetry, returning 0
    // and adding no component, rather than rely on its callers to skip it.
    TEigenvalues e(m.Man, 2, 2, StaticField::ZeroField, true, nullptr, 0);
    EXPECT_EQ(m.State->AddOneJ(&e, 2, 2, 0, 2, nullptr, 0), 0);
    EXPECT_EQ(e.NComponents(), 0);
  }
  {
    TAsymModel m;
    m.Group(PG::C2, TabcAxis::a);
    // A twofold axis along a distinguishes levels by the parity of Ka alone, so ee and eo belong
    // to one class and need equal weights. 3 against 1 is a contradiction that the fixup has to
    // report.
    m.Mol->SetSetting(TAsymmetricMolecule::seoWt, 3);
    const std::unique_ptr<Exception> e = m.Fixup();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()), "Inconsistent statistical weights in molecule Asym: 3 1");
  }
  {
    TAsymModel m;
    m.Group(PG::C2v, TabcAxis::a, TabcAxis::a);
    const std::unique_ptr<Exception> e = m.Fixup();
    ASSERT_NE(e, nullptr);
    // rfind with position 0 tests whether the message starts with this text; what follows is left
    // open.
    EXPECT_EQ(std::string(e->what()).rfind("C2xAxis must not equal C2zAxis in ", 0), 0u);
  }
  {
    TAsymModel m;
    m.Mol->SetSetting(TMolecule::snNuclei, 1);
    m.Nucleus(0)->SetSetting(TNucleusWithSpin::sSpin, 1);
    m.Mol->SetFlag(TMolecule::sJAdjustSym, true);
    const std::unique_ptr<Exception> e = m.Fixup();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()).rfind(
                  "J adjusted symmetry not implemented for hyperfine structure in ", 0),
              0u);
  }
  {
    // C2 in Ir: along z no swap, along y the odd J levels swap.
    TAsymModel m;
    m.Group(PG::C2, TabcAxis::a);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_EQ(m.Mol->JAdjustedSymNameBase(0, 0), "E");
    EXPECT_EQ(m.Mol->JAdjustedSymNameBase(0, 1), "O");
    EXPECT_EQ(m.Mol->JAdjustedSym(2, 0), 0);
    m.Group(PG::C2, TabcAxis::c);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_EQ(m.Mol->JAdjustedSymNameBase(0, 0), "+");
    EXPECT_EQ(m.Mol->JAdjustedSymNameBase(0, 1), "-");
    // The first argument is the doubled J: J = 1 swaps symmetry 0 into 1, J = 2 leaves it at 0.
    EXPECT_EQ(m.Mol->JAdjustedSym(2, 0), 1);
    EXPECT_EQ(m.Mol->JAdjustedSym(4, 0), 0);
  }
}

TEST(AsymTopTest, StateNode) {
  {
    TAsymModel m;
    m.State->SetParameter(TAsymmetricTop::pBBar, 0.7);
    m.State->SetParameter(TAsymmetricTop::pBDelta, 0.1);
    m.State->SetParameter(TAsymmetricTop::pA, 2);
    ASSERT_EQ(m.Fixup(), nullptr);
    // From BBar = 0.7 and BDelta = 0.1: the sum is 1.4, and half of sum plus or minus difference
    // gives Bx = 0.75 and By = 0.65.
    EXPECT_DOUBLE_EQ(m.State->Az, 2);
    EXPECT_DOUBLE_EQ(m.State->BSum, 1.4);
    EXPECT_DOUBLE_EQ(m.State->BDiff, 0.1);
    EXPECT_EQ(m.State->KSign, 4);
    EXPECT_DOUBLE_EQ(m.State->Bx, 0.75);
    EXPECT_DOUBLE_EQ(m.State->By, 0.65);
  }
  {
    TAsymModel m;
    m.Rotor(1, 0.8, 0.5);
    m.Rep(TRepresentation::IIIr);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_DOUBLE_EQ(m.State->Az, 0.5);
    EXPECT_DOUBLE_EQ(m.State->Bx, 1);
    EXPECT_DOUBLE_EQ(m.State->By, 0.8);
    EXPECT_NEAR(m.State->BDiff, 0.2, 1e-15);
    EXPECT_EQ(m.State->KSign, -4);
    EXPECT_EQ(m.State->ZIndex(), TAsymmetricTop::pC);
  }
  {
    TAsymModel m;
    // B lies on z and, at 2, is above the mean of the other two, (3 + 0.5)/2 = 1.75, so KSign is
    // positive although B is not the largest constant. In the IIIr case above 0.5 is below 0.9 and
    // the sign is negative.
    m.Rotor(3, 2, 0.5);
    m.Rep(TRepresentation::IIr);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_EQ(m.State->KSign, 4);
    EXPECT_EQ(m.State->ZIndex(), TAsymmetricTop::pB);
  }
  {
    TAsymModel m;
    EXPECT_EQ(m.State->ZIndex(), TAsymmetricTop::pA);
    m.Group(PG::C2v);
    // 5 is beyond the last C2v symmetry, and the fixup must bring it back to 3.
    m.State->SetSetting(TAsymmetricTop::sSymmetry, 5);
    ASSERT_EQ(m.Fixup(), nullptr);
    EXPECT_EQ(m.State->GetSetting(TAsymmetricTop::sSymmetry), 3);
    EXPECT_EQ(m.State->SettingToStr(TAsymmetricTop::sKmin), "all");
    EXPECT_EQ(m.State->GetSetting(TAsymmetricTop::sKmin), TAsymmetricTop::AllK);
    m.State->SetSettingFromStr(TAsymmetricTop::sKmin, "4");
    EXPECT_EQ(m.State->GetSetting(TAsymmetricTop::sKmin), 4);
    m.State->SetSettingFromStr(TAsymmetricTop::sKmin, "all");
    EXPECT_EQ(m.State->GetSetting(TAsymmetricTop::sKmin), TAsymmetricTop::AllK);
    EXPECT_TRUE(m.State->IsSettingQuantum(TAsymmetricTop::sKmin));
    EXPECT_TRUE(m.State->IsSettingQuantum(TAsymmetricTop::sKmax));
    EXPECT_FALSE(m.State->IsSettingQuantum(TAsymmetricTop::sKmax + 1));
  }
  {
    TAsymModel m;
    // All three constants are cleared first, so that AdjustDefaults has to fill in each one.
    m.State->SetParameter(TAsymmetricTop::pA, 0);
    m.State->SetParameter(TAsymmetricTop::pB, 0);
    m.State->SetParameter(TAsymmetricTop::pC, 0);
    m.State->AdjustDefaults();
    const double c = m.State->DefaultRotationalConstant();
    EXPECT_EQ(m.State->GetParameter(TAsymmetricTop::pC), c);
    EXPECT_DOUBLE_EQ(m.State->GetParameter(TAsymmetricTop::pB), 1.2 * c);
    EXPECT_DOUBLE_EQ(m.State->GetParameter(TAsymmetricTop::pA), 9 * c);
  }
}

// Runs through one model whose Kmin is changed and then restored. Each change is followed by a
// Fixup and the blocks are fetched anew.
TEST(AsymTopTest, BasisAndLabels) {
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  ASSERT_EQ(m.Fixup(), nullptr);
  TEigenvalues* e0 = m.Block(0, 0);
  ASSERT_EQ(e0->NBasis, 1);
  auto* b0 = static_cast<TAsymmetricTopBasisState*>(e0->Basis[1]);
  EXPECT_EQ(b0->K, 0);
  EXPECT_EQ(b0->SymmetrySign, 0);
  EXPECT_EQ(b0->TrackIndex(), 0);
  // Kmin 1 removes every K = 0 function.
  m.State->SetSettingFromStr(TAsymmetricTop::sKmin, "1");
  ASSERT_EQ(m.Fixup(), nullptr);
  // J = 0 has no function other than K = 0, so its block becomes empty rather than failing.
  EXPECT_EQ(m.Block(0, 0)->NBasis, 0);
  for (const TLevel& l : m.Levels(4))
    EXPECT_NE(l.Ka, 0);
  m.State->SetSetting(TAsymmetricTop::sKmin, TAsymmetricTop::AllK);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Labels.
  TEigenvalues* e2 = m.Block(4, 0);
  for (int32_t i = 1; i <= e2->NBasis; ++i) {
    auto* b = static_cast<TAsymmetricTopBasisState*>(e2->GetDominantBasisState(i));
    if (b->Ka == 2 && b->Kc == 2) {
      const std::string label = b->StateLabel(TQuantumNumberFormat::qftJ);
      // J, Ka and Kc take three characters each at the end of the label, so the last nine are
      // compared; 2_11 has doubled Ka = Kc = 2. The heading must end in columns of the same width.
      EXPECT_EQ(label.substr(label.size() - 9), "  2  1  1") << label;
    }
  }
  auto* any = static_cast<TAsymmetricTopBasisState*>(e2->Basis[1]);
  const std::string key = any->StateLabelKey();
  EXPECT_EQ(key.substr(key.size() - 9), "  J Ka Kc");
  EXPECT_NE(any->BasisLabelKey().find(" Ka"), std::string::npos);
  // Built by hand without an eigenvalue block, so the quantum numbers have to be filled in, all
  // doubled: the upper level is 2_21, the lower 1_10. The name then reads r for K up by one, R for
  // N up by one, and the lower Ka, Kc and J: rR1,0(1).
  TAsymmetricTopBasisState up(nullptr, 4, 0, 0), low(nullptr, 2, 0, 0);
  up.State = low.State = m.State;
  up.N = up.J = 4, up.K = 4, up.Ka = 4, up.Kc = 2;
  low.N = low.J = 2, low.K = 2, low.Ka = 2, low.Kc = 0;
  EXPECT_EQ(up.TxName(&up, &low), "rR1,0(1)");
  EXPECT_EQ(up.TxNameKey(&up, &low), "deltaK DeltaN Ka\",Kc\" (J\")");
  EXPECT_EQ(up.Qno(TQnoType::qtA), 4);
  EXPECT_EQ(up.Qno(TQnoType::qtB), 2);
  // One sub-basis per N in label order, and the phase factors: the same levels.
  for (int variant = 0; variant < 2; ++variant) {
    TAsymModel v;
    v.Rotor(3, 1.5, 1);
    v.Mol->SetFlag(variant == 0 ? TAsymmetricMolecule::sSingleSubBasis
                                : TAsymmetricMolecule::sPhaseAdjust,
                   true);
    ASSERT_EQ(v.Fixup(), nullptr);
    for (int32_t J = 0; J <= 6; ++J) {
      std::vector<double> a, b;
      for (const TLevel& l : m.Levels(2 * J))
        a.push_back(l.E);
      for (const TLevel& l : v.Levels(2 * J))
        b.push_back(l.E);
      // Both lists are sorted because these options may change the order of the levels, and only
      // the energies have to agree.
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a.size(), b.size());
      for (size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 1e-12);
    }
    if (variant == 0) {
      // Unfactored, so that the block keeps the order the basis was built in.
      v.Mol->SetFlag(TMolecule::sBlockMatrix, false);
      ASSERT_EQ(v.Fixup(), nullptr);
      TEigenvalues* e = v.Block(6, 0);
      EXPECT_EQ(e->NSubBases, 1);
      for (int32_t i = 2; i <= e->NBasis; ++i) {
        auto* p = static_cast<TAsymmetricTopBasisState*>(e->Basis[size_t(i - 1)]);
        auto* q = static_cast<TAsymmetricTopBasisState*>(e->Basis[size_t(i)]);
        // Label order is Ka rising and, within one Ka, Kc falling: 3_03, 3_13, 3_12, 3_22 and so
        // on.
        EXPECT_TRUE(p->Ka < q->Ka || (p->Ka == q->Ka && p->Kc > q->Kc));
      }
    }
  }
}

TEST(AsymTopTest, NextBasisStepsThroughTheReachableK) {
  // N = 2 (doubled 4), K = 1 (doubled 2); a dipole (doubled rank 2) reaches
  // K - 1 ... K + 1, a rank-2 operator K - 2 ... K + 2 but never |K| > N.
  TAsymmetricTopBasisState f(nullptr, 4, 0, 0);
  f.N = f.J = 4, f.K = 2;
  // A null iterator starts the walk and a false return ends it. K is copied out at each step and
  // the pointer is not stored, since it refers to scratch space.
  auto run = [&](TTransitionMoment* moment, int32_t sign) {
    std::vector<int32_t> seen;
    TBasisState* it = nullptr;
    while (f.NextBasis(it, moment, sign)) {
      EXPECT_NE(it, &f); // a scratch copy, never the function itself
      auto* b = static_cast<TAsymmetricTopBasisState*>(it);
      EXPECT_EQ(b->N, 4);
      seen.push_back(b->K);
    }
    return seen;
  };
  // Without a moment the walk covers K - 1 to K + 1. A sign of -1 starts from -K instead, so the
  // list is the mirror image, still in rising order.
  EXPECT_EQ(run(nullptr, 1), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(run(nullptr, -1), (std::vector<int32_t>{-4, -2, 0}));
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  auto* group = TMNodePair::New<TRotorMoments>(m.Mol, m.Man, m.Man);
  auto* quad = TMNode::New<TSphericalTransitionMoment>(group);
  // The rank is written directly, without a fixup, as the walk is the only thing that uses this
  // moment.
  quad->Rank = 4;
  EXPECT_EQ(run(quad, 1), (std::vector<int32_t>{-2, 0, 2, 4})); // K = 3 > N skipped
}

// The serial energies are computed before the pool exists, so no worker can have touched them. A
// second, identical model is then filled by eight workers.
TEST(AsymTopTest, WorkersGiveTheSerialLevels) {
  auto model = [](TAsymModel& m) {
    m.Rotor(3, 1.5, 1);
    m.Group(PG::C2v);
    m.State->SetSetting(TState::sS, 1);
    m.State->SetParameter(TAsymmetricTop::peaa, 0.01);
    m.State->SetParameter(TAsymmetricTop::pebb, 0.002);
    m.State->SetParameter(TAsymmetricTop::pDsNK, 1e-5);
    m.Nuclei({3});
    m.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::paF, 0.03);
    m.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCHIzz, 0.004);
    m.Mol->SetSetting(TMolecule::sJmax, 50);
    ASSERT_EQ(m.Fixup(), nullptr);
  };
  TAsymModel serial;
  model(serial);
  std::vector<std::vector<double>> want;
  // One unpaired electron and a nucleus of spin 3/2 make F an integer, so the doubled F runs in
  // steps of 2.
  for (int32_t F = 0; F <= 50; F += 2)
    for (int32_t s = 0; s <= 3; ++s) {
      TEigenvalues* e = serial.Block(F, s);
      std::vector<double> v;
      for (int32_t i = 1; i <= e->NBasis; ++i)
        v.push_back(e->GetEnergy(i));
      want.push_back(v);
    }
  // The destructor stops the workers even when an ASSERT leaves the test early, so that later
  // tests do not inherit the pool.
  struct TPool {
    TPool() { Worker::StartWorkers(8, &TInterlockedWorker::Create); }
    ~TPool() { Worker::StartWorkers(0); }
  } pool;
  TAsymModel r;
  model(r);
  // Has to come before the batch: from then on several threads work on this manifold's cache.
  r.Man->Cache.Lock().SetupLock();
  {
    // The batch lives in its own scope and ends before the wait. The requests differ from those of
    // Block in the fifth argument, which is false here, and their results are ignored; the blocks
    // are read again afterwards.
    Interlock::TBatch batch(4);
    for (int32_t F = 0; F <= 50; F += 2)
      for (int32_t s = 0; s <= 3; ++s)
        r.Man->Eigenvalues(F, s, Hrot, StaticField::ZeroField, false, TPrintLevel::plNone, nullptr,
                           true, 0, true);
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  size_t k = 0;
  for (int32_t F = 0; F <= 50; F += 2)
    for (int32_t s = 0; s <= 3; ++s, ++k) {
      TEigenvalues* e = r.Block(F, s);
      ASSERT_EQ(size_t(e->NBasis), want[k].size());
      // Compared without a tolerance: the number of workers must not change even the last bit of
      // an energy.
      for (int32_t i = 1; i <= e->NBasis; ++i)
        EXPECT_EQ(e->GetEnergy(i), want[k][size_t(i - 1)]);
    }
}

namespace {

// The project as an older version would have written it.
std::string AsVersion(std::string text, const std::string& version) {
  const size_t p = text.find("Version=\"");
  EXPECT_NE(p, std::string::npos);
  // Version=" has nine characters, so p + 9 is the start of the value and q its closing quote.
  // Only the first occurrence in the text is replaced.
  const size_t q = text.find('"', p + 9);
  return text.replace(p + 9, q - p - 9, "ORVANTE " + version);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the search string
  // cannot loop for ever. Text without a match comes back unchanged, which is why the callers
  // check that something changed.
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Gives null when the first item of the first species is of another class.
TAsymmetricMolecule* FirstMolecule(TMixture* m) {
  return dynamic_cast<TAsymmetricMolecule*>(m->GetSpecies(0)->GetItem(0));
}

} // namespace

// One project is written once, and each section below reads that text, as written or altered, into
// a new mixture, so the sections do not affect one another.
TEST(AsymTopTest, ProjectFiles) {
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  m.Group(PG::C2v);
  m.Rep(TRepresentation::IIIl);
  m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, true);
  m.State->SetParameter(TAsymmetricTop::palpha, 0.2);
  m.State->SetParameter(TAsymmetricTop::pbeta, 0.1);
  m.State->SetSetting(TAsymmetricTop::sKmax, 8);
  m.Nuclei({1, 1}, {true, false});
  m.Nucleus(0)->SetParameter(TAsymmetricTopNucleus::pCHIab, 0.5);
  ASSERT_EQ(m.Fixup(), nullptr);
  const std::string text = ProjectText(m.Mix.get());
  EXPECT_NE(text.find("Representation=\"IIIl\""), std::string::npos);
  {
    auto back = ProjectFromText(text);
    TAsymmetricMolecule* mol = FirstMolecule(back.get());
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->GetRepresentation(), TRepresentation::IIIl);
    EXPECT_EQ(mol->GetPointGroup(), PG::C2v);
    EXPECT_TRUE(mol->SReduction());
    auto* st = dynamic_cast<TAsymmetricTop*>(mol->GetManifold(0)->GetState(0));
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->GetSetting(TAsymmetricTop::sKmin), TAsymmetricTop::AllK);
    EXPECT_EQ(st->GetSetting(TAsymmetricTop::sKmax), 8);
    EXPECT_EQ(st->GetParameter(TAsymmetricTop::palpha), 0.2);
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::soeWt), 1);
    auto* n = dynamic_cast<TAsymmetricTopNucleus*>(st->Nucleus(0));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetParameter(TAsymmetricTopNucleus::pCHIab), 0.5);
  }
  // The old element names load as the new classes.
  {
    std::string old = Replace(text, "<AsymmetricMolecule", "<OpenAsymmetricMolecule");
    old = Replace(old, "</AsymmetricMolecule", "</OpenAsymmetricMolecule");
    old = Replace(old, "<AsymmetricManifold", "<OpenAsymmetricManifold");
    old = Replace(old, "</AsymmetricManifold", "</OpenAsymmetricManifold");
    // The trailing space here, and the closing bracket in the next replacement, keep longer
    // element names that begin with AsymmetricTop from being renamed as well.
    old = Replace(old, "<AsymmetricTop ", "<OpenAsymmetricTop ");
    old = Replace(old, "</AsymmetricTop>", "</OpenAsymmetricTop>");
    ASSERT_NE(old, text);
    auto back = ProjectFromText(old);
    TAsymmetricMolecule* mol = FirstMolecule(back.get());
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->GetManifold(0)->ClassInfo(), &TAsymmetricManifold::StaticClassInfo());
    EXPECT_EQ(mol->GetManifold(0)->GetState(0)->ClassInfo(), &TAsymmetricTop::StaticClassInfo());
  }
  // Before 7.1.143 an identical pair in C2v zeroes the weights of the two
  // classes it forbids; up to 7.1.323 alpha and beta are rescaled, with a word.
  {
    // The conversion reports through a prompt, so a scripted set of prompts has to be in place
    // before the text is read.
    TScriptedPrompts prompts;
    Prompts::TScopedPrompts scoped{prompts};
    auto back = ProjectFromText(AsVersion(text, "7.1.142"));
    TAsymmetricMolecule* mol = FirstMolecule(back.get());
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::soeWt), 0);
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::sooWt), 0);
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::seeWt), 1);
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::seoWt), 1);
    auto* st = mol->GetManifold(0)->GetState(0);
    // alpha is multiplied by sqrt(5), 0.2 becoming about 0.447, and beta by sqrt(6), 0.1 becoming
    // about 0.245.
    EXPECT_NEAR(st->GetParameter(TAsymmetricTop::palpha), 0.2 * std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(st->GetParameter(TAsymmetricTop::pbeta), 0.1 * std::sqrt(6.0), 1e-15);
    ASSERT_FALSE(prompts.Asked.empty());
    EXPECT_EQ(prompts.Asked.back().rfind("Inform: Warning: definition of alpha and beta has "
                                         "changed; values have been changed to reflect this in ",
                                         0),
              0u)
        << prompts.Asked.back();
  }
  {
    // From 7.1.324 on nothing is converted.
    auto back = ProjectFromText(AsVersion(text, "7.1.324"));
    auto* st = FirstMolecule(back.get())->GetManifold(0)->GetState(0);
    EXPECT_EQ(st->GetParameter(TAsymmetricTop::palpha), 0.2);
    EXPECT_EQ(FirstMolecule(back.get())->GetSetting(TAsymmetricMolecule::sooWt), 1);
  }
  {
    // D2 with an identical pair: the project still loads, the weights as written.
    std::string d2 = Replace(text, "PointGroup=\"C2v\"", "PointGroup=\"D2\"");
    ASSERT_NE(d2, text);
    LogCapture log;
    std::unique_ptr<TMixture> back;
    // This version would trigger the weight conversion, which has no rule for D2: it must leave a
    // line in the log and the weights untouched, not stop the loading.
    ASSERT_NO_THROW(back = ProjectFromText(AsVersion(d2, "7.1.142")));
    TAsymmetricMolecule* mol = FirstMolecule(back.get());
    ASSERT_NE(mol, nullptr);
    EXPECT_EQ(mol->GetPointGroup(), PG::D2);
    EXPECT_EQ(mol->GetSetting(TAsymmetricMolecule::sooWt), 1);
    EXPECT_NE(log.Text().find("Not Yet Implemented: Asym"), std::string::npos) << log.Text();
  }
}

TEST(AsymTopTest, AllowedByTheMomentsRankAndKind) {
  TAsymModel m;
  m.Group(PG::C2v);
  auto* group = TMNodePair::New<TRotorMoments>(m.Mol, m.Man, m.Man);
  auto* dipole = TMNode::New<TSphericalTransitionMoment>(group);
  auto* quadrupole = TMNode::New<TQuadrupoleTransitionMoment>(group);
  quadrupole->SetSetting(TSphericalTransitionMoment::sRank, 4);
  auto* magnetic = TMNode::New<TMagneticTransitionMoment>(group);
  for (TTransitionMoment* t :
       {static_cast<TTransitionMoment*>(dipole), static_cast<TTransitionMoment*>(quadrupole),
        static_cast<TTransitionMoment*>(magnetic)}) {
    // Component and state names have to be set before the fixup, which prepares the moments that
    // Allowed is asked about.
    t->SetSetting(TSphericalTransitionMoment::sComponent, 0);
    t->SetBraKetName("X", "X");
  }
  ASSERT_EQ(m.Fixup(), nullptr);
  ASSERT_EQ(dipole->Rank, 2);
  ASSERT_TRUE(magnetic->Magnetic);
  for (int32_t a = 0; a <= 3; ++a)
    for (int32_t b = 0; b <= 3; ++b) {
      // The exclusive or is 1 just for the pairs 0-1 and 2-3, in both directions. The magnetic
      // moment has the same component 0 but follows the opposite rule, so the kind of moment
      // matters and not its component alone.
      EXPECT_EQ(m.Mol->Allowed(dipole, a, b), (a ^ b) == 1) << a << b; // A1-A2, B1-B2
      EXPECT_EQ(m.Mol->Allowed(quadrupole, a, b), a == b) << a << b;
      EXPECT_EQ(m.Mol->Allowed(magnetic, a, b), a == b) << a << b;
    }
  // Without the test every pair of equal weight passes.
  m.Mol->SetFlag(TAsymmetricMolecule::sFakeSym, true);
  m.Mol->SetSetting(TAsymmetricMolecule::sooWt, 3);
  ASSERT_EQ(m.Fixup(), nullptr);
  // Symmetries 0 and 3 both have weight 1 and pass, although the real rule forbids them. Symmetry
  // 2 has weight 3 and is still refused.
  EXPECT_TRUE(m.Mol->Allowed(dipole, 0, 3));
  EXPECT_FALSE(m.Mol->Allowed(dipole, 0, 2)); // B1 is oo
  // C1 has one symmetry: everything passes.
  TAsymModel c1;
  auto* g1 = TMNodePair::New<TRotorMoments>(c1.Mol, c1.Man, c1.Man);
  auto* d1 = TMNode::New<TSphericalTransitionMoment>(g1);
  d1->SetSetting(TSphericalTransitionMoment::sComponent, 0);
  d1->SetBraKetName("X", "X");
  ASSERT_EQ(c1.Fixup(), nullptr);
  EXPECT_TRUE(c1.Mol->Allowed(d1, 0, 0));
  EXPECT_TRUE(c1.Mol->IsValidChildClass(&TCartesianTransitionMoment::StaticClassInfo()));
  EXPECT_FALSE(c1.Mol->IsValidChildClass(&TRotationalTransitionMoment::StaticClassInfo()));
}

namespace {

using TDense = std::vector<std::vector<double>>;

TDense Zero(size_t n) {
  return TDense(n, std::vector<double>(n, 0.0));
}
// Plain product of two square matrices of equal size. Skipping zero elements of a pays off because
// the ladder matrices have a single off-diagonal line.
TDense Mul(const TDense& a, const TDense& b) {
  const size_t n = a.size();
  TDense r = Zero(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k)
      if (a[i][k] != 0)
        for (size_t j = 0; j < n; ++j)
          r[i][j] += a[i][k] * b[k][j];
  return r;
}
// Returns a + f b; with f = -1 it subtracts, and Scale uses it with a zero matrix.
TDense Add(const TDense& a, const TDense& b, double f = 1) {
  TDense r = a;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j)
      r[i][j] += f * b[i][j];
  return r;
}
TDense Scale(const TDense& a, double f) {
  return Add(Zero(a.size()), a, f);
}
TDense Anti(const TDense& a, const TDense& b) { // {a, b}
  return Add(Mul(a, b), Mul(b, a));
}

} // namespace

// Watson's Hamiltonians written as operator products of Jz and J+-, in the
// |J K> basis, against the engine's element formulas.
TEST(AsymTopTest, DistortionAgainstOperatorProducts) {
  const double A = 3.2, B = 1.6, C = 0.9;
  const double DJ = 2e-4, DJK = -3e-4, DK = 5e-4, d1 = 4e-5, d2 = -6e-5;
  const double HJ = 1e-7, HJK = 2e-7, HKJ = -3e-7, HK = 4e-7, h1 = 5e-8, h2 = -6e-8, h3 = 7e-8;
  const double LJ = 1e-10, LK = 2e-10, l1 = 3e-10, l2 = 4e-10, l3 = -5e-10, l4 = 6e-10;
  for (bool sRed : {false, true}) {
    TAsymModel m;
    m.Rotor(A, B, C);
    m.Group(PG::D2);
    m.Mol->SetFlag(TAsymmetricMolecule::sSReduction, sRed);
    using T = TAsymmetricTop;
    const std::pair<int32_t, double> values[] = {
        {T::pDJ, DJ},    {T::pDJK, DJK}, {T::pDK, DK},   {T::pdeltaJ, d1}, {T::pdeltaK, d2},
        {T::pHJ, HJ},    {T::pHJK, HJK}, {T::pHKJ, HKJ}, {T::pHK, HK},     {T::pphiJ, h1},
        {T::pphiJK, h2}, {T::pphiK, h3}, {T::pLJ, LJ},   {T::pLK, LK},     {T::pllJ, l1},
        {T::pllJK, l2},  {T::pllKJ, l3}, {T::pllK, l4}};
    for (auto [i, v] : values)
      m.State->SetParameter(i, v);
    ASSERT_EQ(m.Fixup(), nullptr);
    for (int32_t J : {2, 5, 9}) {
      const size_t n = size_t(2 * J + 1);
      // Row and column i stand for k = i - J. The limits on k keep the ladder operators from
      // stepping outside the matrix; at J = 2 the J+ element from k = 0 to 1 is sqrt(6).
      TDense Jz = Zero(n), Jp = Zero(n), Jm = Zero(n), I = Zero(n);
      for (int32_t k = -J; k <= J; ++k) {
        const size_t i = size_t(k + J);
        Jz[i][i] = k;
        I[i][i] = 1;
        if (k < J) Jp[i + 1][i] = std::sqrt(J * (J + 1.0) - k * (k + 1.0));
        if (k > -J) Jm[i - 1][i] = std::sqrt(J * (J + 1.0) - k * (k - 1.0));
      }
      const double x = J * (J + 1.0);
      const TDense Jz2 = Mul(Jz, Jz), Jz4 = Mul(Jz2, Jz2), Jz6 = Mul(Jz4, Jz2);
      const TDense Jx2 = Scale(Mul(Add(Jp, Jm), Add(Jp, Jm)), 0.25);
      // Jy is (J+ - J-)/(2i), so its square is -1/4 of the squared difference and the whole matrix
      // stays real. B goes with x and C with y, as in the default Ir.
      const TDense Jy2 = Scale(Mul(Add(Jp, Jm, -1), Add(Jp, Jm, -1)), -0.25);
      const TDense P2 = Add(Mul(Jp, Jp), Mul(Jm, Jm)); // J+^2 + J-^2
      TDense H = Add(Add(Scale(Jz2, A), Scale(Jx2, B)), Scale(Jy2, C));
      H = Add(H, Scale(I, -DJ * x * x + HJ * x * x * x + LJ * x * x * x * x));
      H = Add(H, Scale(Jz2, -DJK * x + HJK * x * x));
      H = Add(H, Scale(Jz4, -DK + HKJ * x));
      H = Add(H, Scale(Jz6, HK));
      H = Add(H, Scale(Mul(Jz4, Jz4), LK));
      if (!sRed) {
        // -dJ J^2 (J+^2 + J-^2) - dK {Jz^2, (J+^2 + J-^2)/2} + ...
        H = Add(H, Scale(P2, -d1 * x + h1 * x * x + l1 * x * x * x));
        // Jz^2 does not commute with J+-^2, so the symmetrised product with its factor 1/2 is
        // needed to keep the Hamiltonian Hermitian.
        H = Add(H, Scale(Anti(Jz2, P2), 0.5 * (-d2 + h2 * x + l2 * x * x)));
        H = Add(H, Scale(Anti(Jz4, P2), 0.5 * (h3 + l3 * x)));
        H = Add(H, Scale(Anti(Jz6, P2), 0.5 * l4));
      } else {
        const TDense Jp2 = Mul(Jp, Jp), Jm2 = Mul(Jm, Jm);
        const TDense Jp4 = Mul(Jp2, Jp2), Jm4 = Mul(Jm2, Jm2);
        // The S reduction uses higher ladder powers in place of the anticommutators. At J = 2 the
        // sixth and eighth powers vanish; J = 5 and 9 are large enough to test them.
        const TDense P4 = Add(Jp4, Jm4);
        const TDense P6 = Add(Mul(Jp4, Jp2), Mul(Jm4, Jm2));
        const TDense P8 = Add(Mul(Jp4, Jp4), Mul(Jm4, Jm4));
        H = Add(H, Scale(P2, d1 * x + h1 * x * x + l1 * x * x * x));
        H = Add(H, Scale(P4, d2 + h2 * x + l2 * x * x));
        H = Add(H, Scale(P6, h3 + l3 * x));
        H = Add(H, Scale(P8, l4));
      }
      const std::vector<double> want = TestMath::JacobiEigenvalues(H);
      std::vector<double> got;
      for (const TLevel& l : m.Levels(2 * J))
        got.push_back(l.E);
      // The levels arrive symmetry by symmetry and are sorted to be paired one by one with the
      // Jacobi eigenvalues; labels play no part in this comparison.
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < n; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-10 * std::max(1.0, std::fabs(want[k])))
            << sRed << " J " << J << " " << k;
    }
  }
}

// The dipolar spin-spin term of a pair of spin-1/2 nuclei acts in the pair
// spin 1 like a quadrupole of spin 1: in each J level its first-order shift
// goes as Y(F) with I = 1, and for the N = 1 levels as -Daa, -Dbb, -Dcc
// (to first order: the rank-2 part also joins J to J + 1).
TEST(AsymTopTest, NuclearSpinSpinDipolarTerm) {
  // The values add up to zero, so Dzz = Daa and Dxx - Dyy = Dbb - Dcc = 1e-5 describe the tensor
  // in the default Ir.
  const double Daa = 2e-5, Dbb = -0.5e-5, Dcc = -1.5e-5;
  TAsymModel m;
  m.Rotor(3, 1.5, 1);
  m.Nuclei({1, 1}, {true, false});
  auto* ss = TMNode::New<TAsymmetricTopSpinSpin>(m.State);
  ss->SetBraKetName(m.Nucleus(0)->GetName(), m.Nucleus(1)->GetName());
  ss->SetParameter(TAsymmetricTopSpinSpin::pDzz, Daa);
  ss->SetParameter(TAsymmetricTopSpinSpin::pDxxmyy, Dbb - Dcc);
  ASSERT_EQ(m.Fixup(), nullptr);
  const std::tuple<int32_t, int32_t, double, double> cases[] = {
      {0, 1, 2.5, -Daa}, {1, 1, 4.0, -Dbb}, {1, 0, 4.5, -Dcc}};
  // The common factor between the shift and d Y(F) is not predicted. The first level sets it and
  // the other five must reproduce it to one part in a thousand.
  double kappa = 0;
  for (auto [ka, kc, e, d] : cases)
    for (int32_t F2 : {0, 4}) {
      double level = 0;
      // Counts the matches over all symmetries, so both a missing level and a label found twice
      // fail the test.
      int32_t found = 0;
      for (int32_t sym = 0; sym <= m.Mol->LastSym(); ++sym) {
        TEigenvalues* b = m.Block(F2, sym);
        for (int32_t i = 1; i <= b->NBasis; ++i) {
          auto* d = static_cast<TAsymmetricTopBasisState*>(b->GetDominantBasisState(i));
          // J = 2 is J = 1 doubled, and a first hyperfine number of 2 selects pair spin 1. The d
          // declared here hides the coupling d of the outer loop, which is the one used again
          // below.
          if (d->J == 2 && d->Ka == 2 * ka && d->Kc == 2 * kc && d->HyperfineAt(0) == 2) {
            level = b->GetEnergy(i);
            ++found;
          }
        }
      }
      ASSERT_EQ(found, 1);
      const double shift = level - e;
      // Y(F) for I = 1, J = 1 is (9 - 4)/10 = 0.5 at F = 0 and (4.5 - 4)/10 = 0.05 at F = 2, so
      // the raw shifts differ by a factor of ten and only the quotient is constant.
      const double k = shift / (d * YF(2, 2, F2));
      if (kappa == 0) kappa = k;
      EXPECT_NEAR(k, kappa, 1e-3 * std::fabs(kappa)) << ka << kc << " F " << F2;
    }
  // If the term did nothing, all quotients would be zero and agree with one another; this line
  // catches that.
  EXPECT_NE(kappa, 0);
}
