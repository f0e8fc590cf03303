// The rotational-constants listing of a vibrational manifold: a diatomic's
// B_v = B − α(v + ½) with the harmonic α, water's ground level against the
// zero-point constants of the closed formula, the levels at the top of the
// basis, near-degenerate Coriolis pairs, and the same model in MHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "orvante/molecules/vib/VibLister.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "tests/LogCapture.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"
#include "utils/Vector.h"

namespace {

using namespace VibStructureTest;

struct TModel : VibTest::TModel {
  TModel(std::vector<std::pair<std::string, double>> atoms, int32_t nModes, Vib::TPointGroup g,
         TEnergyUnits units)
      : VibTest::TModel(g, nModes) {
    Mix->SetEUnits(units);
    f = units == TResonanceUnits::MHz ? MHzPerCm1 : 1;
    X = AddAtomsState(*this, atoms);
  }
  // The three coordinates are consecutive parameters starting at px. Nuclei count from 0, and the
  // models below leave nucleus 0 where AddAtomsState put it.
  void Place(int32_t n, ZMatrix::TXYZ p) {
    for (int c = 0; c < 3; ++c)
      Nuc(X, n)->SetParameter(TMolecularNucleus::px + c, p[size_t(c)]);
  }
  // Each nucleus takes three consecutive slots, so the y component of nucleus 2 is at offset 3 · 2
  // + 1 = 7.
  void SetL(int32_t mode, int32_t n, ZMatrix::TXYZ v) {
    for (int c = 0; c < 3; ++c)
      X->Mode(mode)->SetParameter(TVibrationalMode::FirstLParameter + 3 * n + c, v[size_t(c)]);
  }
  // Cm⁻¹ in the project's unit.
  double E(double cm1) const { return cm1 * f; }
  double f = 1;
  TElectronicState* X;
};

constexpr double rHCl = 1.2746, wHCl = 2990.9;

TModel HCl(int32_t vMax) {
  TModel d({{"H", mH35}, {"Cl", mCl35}}, 1, Vib::TPointGroup::CInfinityv, TResonanceUnits::cm1);
  d.Place(1, {0, 0, rHCl});
  const double M = mH35 + mCl35;
  // These are Cartesian displacements normalised with the masses: Σ m L² = mCl/M + mH/M = 1, and Σ
  // m L = 0 keeps the centre of mass at rest. Opposite signs make it a stretch.
  d.SetL(0, 0, {0, 0, -std::sqrt(mCl35 / (mH35 * M))});
  d.SetL(0, 1, {0, 0, std::sqrt(mH35 / (mCl35 * M))});
  VibTest::TModel::SetMode(d.X, 0, vMax, {wHCl});
  d.Fixup();
  return d;
}

// Water in the yz plane, so that x is the out-of-plane axis; C1, so that
// every level is in one block with the levels its Coriolis terms reach.
TModel Water(TEnergyUnits units, double wBend, double wAnti, int32_t vMax,
             Vib::TPointGroup group = Vib::TPointGroup::C1) {
  TModel w({{"O", mO}, {"H1", mH}, {"H2", mH}}, 3, group, units);
  const double t = thetaHOH * Pi / 180;
  w.Place(1, {0, 0, rOH});
  w.Place(2, {0, rOH * std::sin(t), rOH * std::cos(t)});
  // u1 and u2 point along the two bonds. p1 and p2 are perpendicular to them in the molecular
  // plane and turn the hydrogens towards each other, which gives the bend.
  const ZMatrix::TXYZ u1 = {0, 0, 1}, u2 = {0, std::sin(t), std::cos(t)};
  const ZMatrix::TXYZ p1 = {0, 1, 0}, p2 = {0, -std::cos(t), std::sin(t)};
  // The rows are symmetric stretch, bend and antisymmetric stretch. They are rough shapes: the
  // oxygen has no displacement yet and nothing is normalised with the masses.
  const ZMatrix::TXYZ vec[3][2] = {{u1, u2}, {p1, p2}, {u1, {0, -u2[1], -u2[2]}}};
  const double omega[3] = {3657, wBend, wAnti};
  for (int32_t m = 0; m < 3; ++m) {
    for (int h = 0; h < 2; ++h)
      w.SetL(m, h + 1, vec[m][h]);
    VibTest::TModel::SetMode(w.X, m, vMax, {w.E(omega[m])});
    // a1, a1, b2: the antisymmetric stretch changes sign under the C2.
    if (group != Vib::TPointGroup::C1)
      w.X->Mode(m)->SetSetting(TBaseVibrationalMode::sSymmetry, m == 2 ? 3 : 0);
  }
  {
    // The vectors are orthogonalised before Fixup, so that the model is built from the finished
    // modes. The inner scope ends this capture before a test starts its own.
    LogCapture quiet;
    w.X->Orthogonalize();
  }
  w.Fixup();
  return w;
}

// Calculated parameters are numbered from 1. An unknown name is reported as a failure with that
// name, and the 0 returned lets the test run on.
double Calc(TElectronicState* s, const std::string& name) {
  for (int32_t i = 1; i <= s->NCalculatedParameters(); ++i)
    if (s->CalculatedParameterName(i) == name) return s->CalculatedParameter(i);
  ADD_FAILURE() << name;
  return 0;
}

// The level of the block whose dominant function has these quanta.
int32_t LevelOf(TEigenvalues* e, std::vector<int32_t> v) {
  // Only the leading v.size() quanta are compared, so v may be shorter than the function's list.
  // Levels count from 1, and 1 is also returned after a failure so that callers still index a
  // level.
  for (int32_t n = 1; n <= e->NBasis; ++n) {
    auto* f = static_cast<TVibrationalBasisState*>(e->GetDominantBasisState(n));
    if (std::vector<int32_t>(f->Qnos.begin(), f->Qnos.begin() + long(v.size())) == v) return n;
  }
  ADD_FAILURE() << "no level";
  return 1;
}

} // namespace

TEST(VibLister, DiatomicLevels) {
  TModel d = HCl(5);
  const double I = mH35 * mCl35 / (mH35 + mCl35) * rHCl * rHCl, B = BOf(I);
  TRotationalConstantsLister L(d.Man);
  LogCapture log;
  TEigenvalues* e = d.Block(0, 0);
  L.PrepareExtraInfo(e);
  // The top level v = 5 is left out, because its coupling to v = 6 is missing from the basis and
  // the closed formula would not hold there.
  for (int32_t v = 0; v < 5; ++v) {
    const int32_t n = LevelOf(e, {v});
    // The constants are stored as a lower triangle: xx, yx, yy, zx, zy, zz. For a harmonic stretch
    // α is −6B²/ω, so the constant grows with v.
    for (size_t c : {0u, 2u}) // xx, yy
      EXPECT_NEAR(L.Constants[c]->GetValue(n) / (B + 6 * B * B / wHCl * (v + 0.5)), 1, 1e-12) << v;
    EXPECT_EQ(L.Constants[5]->GetValue(n), 0); // zz: no moment, no constant
    EXPECT_EQ(L.Constants[1]->GetValue(n), 0);
  }
  // An empty list means that the component has no Coriolis terms, so there is no level to mark as
  // incomplete.
  for (const auto& v : L.Valid)
    EXPECT_TRUE(v.empty());
}

TEST(VibLister, WaterGroundLevelIsTheZeroPointConstant) {
  TModel w = Water(TResonanceUnits::cm1, 1595, 3756, 2);
  TRotationalConstantsLister L(w.Man);
  TEigenvalues* e = w.Block(0, 0);
  LogCapture log;
  L.PrepareExtraInfo(e);
  const int32_t g = LevelOf(e, {0, 0, 0});
  // From the ground level the Coriolis terms reach at most one quantum in each mode, so vMax 2
  // already holds the whole sum and the closed formula must be met.
  EXPECT_NEAR(L.Constants[0]->GetValue(g) / Calc(w.X, "Bx0"), 1, 1e-9);
  EXPECT_NEAR(L.Constants[2]->GetValue(g) / Calc(w.X, "By0"), 1, 1e-9);
  EXPECT_NEAR(L.Constants[5]->GetValue(g) / Calc(w.X, "Bz0"), 1, 1e-9);
  // The Coriolis terms are about x only; a level at the top of the basis
  // has them incomplete.
  EXPECT_FALSE(L.Valid[0].empty());
  EXPECT_TRUE(L.Valid[2].empty());
  // The flags are indexed by level number, without a shift to 0. From (1,0,1) the terms need at
  // most v = 2, which the basis has, while (2,0,0) would need v = 3.
  EXPECT_EQ(L.Valid[0][size_t(g)], 1);
  EXPECT_EQ(L.Valid[0][size_t(LevelOf(e, {2, 0, 0}))], 0);
  EXPECT_EQ(L.Valid[0][size_t(LevelOf(e, {1, 0, 1}))], 1);
}

TEST(VibLister, CoriolisTermsReachTheOtherSymmetryBlocks) {
  // The Coriolis operator about x has the species of a rotation: in C2v it
  // joins levels of different blocks, and the listing must be that of the
  // same molecule without symmetry.
  TModel c1 = Water(TResonanceUnits::cm1, 1595, 3756, 2);
  TModel sym = Water(TResonanceUnits::cm1, 1595, 3756, 2, Vib::TPointGroup::C2v);
  LogCapture log;
  TRotationalConstantsLister L1(c1.Man), L2(sym.Man);
  TEigenvalues* all = c1.Block(0, 0);
  L1.PrepareExtraInfo(all);
  // Block 3 is the species of the antisymmetric stretch. The other two modes have species 0, so an
  // odd v3 puts a level in block 3 and an even one in block 0.
  for (int32_t block : {0, 3}) {
    TEigenvalues* e = sym.Block(0, block);
    L2.PrepareExtraInfo(e);
    for (std::vector<int32_t> v :
         {std::vector<int32_t>{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}}) {
      const bool inBlock = (v[2] % 2 == 1) == (block == 3);
      if (!inBlock) continue;
      const int32_t n1 = LevelOf(all, v), n2 = LevelOf(e, v);
      for (size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(L2.Constants[k]->GetValue(n2), L1.Constants[k]->GetValue(n1), 1e-12)
            << k << " " << v[0] << v[1] << v[2];
    }
  }
  // L2 still holds block 3, the last one prepared in the loop, whose level 1 is its lowest,
  // (0,0,1). This check therefore depends on the order of the blocks above.
  EXPECT_NEAR(L2.Constants[0]->GetValue(1), L1.Constants[0]->GetValue(LevelOf(all, {0, 0, 1})),
              1e-12);
  TEigenvalues* ground = sym.Block(0, 0);
  // Preparing another block with the same lister replaces the earlier results, and nothing from
  // block 3 may remain in them.
  L2.PrepareExtraInfo(ground);
  EXPECT_NEAR(L2.Constants[0]->GetValue(LevelOf(ground, {0, 0, 0})) / Calc(sym.X, "Bx0"), 1, 1e-9);
}

TEST(VibLister, NearDegeneratePairsAreExcludedInEveryUnit) {
  std::vector<std::string> notes;
  std::vector<double> xx;
  for (TEnergyUnits u : {TResonanceUnits::cm1, TResonanceUnits::MHz}) {
    // Bend and antisymmetric stretch are 0.5 cm⁻¹ apart, so (0,1,0) and (0,0,1) are too close for
    // a perturbation term, which would divide by that gap.
    TModel w = Water(u, 1595, 1595.5, 2);
    TRotationalConstantsLister L(w.Man);
    TEigenvalues* e = w.Block(0, 0);
    LogCapture log;
    L.PrepareExtraInfo(e);
    const int32_t bend = LevelOf(e, {0, 1, 0});
    const std::string& note = L.Notes.at(size_t(bend));
    const std::string head = "Excluded Terms: xx Matrix Element=";
    ASSERT_EQ(note.substr(0, head.size()), head) << note;
    const size_t d = note.find(",Delta E=");
    ASSERT_NE(d, std::string::npos);
    // The 9 skips ",Delta E=". The gap is 1595 − 1595.5 = −0.5 in both passes, so the note is in
    // cm⁻¹ even when the project is in MHz.
    EXPECT_NEAR(std::stod(note.substr(d + 9)), -0.5, 1e-9);
    EXPECT_GT(std::stod(note.substr(head.size(), d - head.size())), 0);
    notes.push_back(note.substr(0, d));
    for (int32_t n = 1; n <= e->NBasis; ++n)
      xx.push_back(L.Constants[0]->GetValue(n));
  }
  // The heading takes 34 characters, so 40 also compares the first six of the matrix element but
  // not the rounding in its last digits.
  EXPECT_EQ(notes[0].substr(0, 40), notes[1].substr(0, 40));
  ASSERT_EQ(xx.size() % 2, 0u);
  // The first half holds the cm⁻¹ levels and the second half the MHz levels in the same order, so
  // k and k + half are the same level.
  const size_t half = xx.size() / 2;
  for (size_t k = 0; k < half; ++k)
    EXPECT_NEAR(xx[k + half] / xx[k], 1, 1e-9) << k;
}

namespace {

// Records the blocks the listing prepares.
class TRecordingLister : public TRotationalConstantsLister {
public:
  using TRotationalConstantsLister::TRotationalConstantsLister;
  // J is noted first and the base class then does its normal work, so the listing runs as it would
  // without the recorder.
  void PrepareExtraInfo(TEigenvalues* E) override {
    Js.push_back(E->J);
    TRotationalConstantsLister::PrepareExtraInfo(E);
  }
  std::vector<int32_t> Js;
};

} // namespace

TEST(VibLister, TheCommandListsWithTheManifoldsJRule) {
  TModel d = HCl(2);
  d.Man->SetSetting(TManifold::sJmax, 4);
  TNodeCommandList menu;
  d.Man->AddHandlersToMenu(menu);
  const TNodeCommand* show = nullptr;
  for (const TNodeCommand& c : menu)
    if (c.Caption == "Show Rotational Constants") show = &c;
  ASSERT_TRUE(show);
  EXPECT_EQ(show->Hint, "Tabuate Rotational Constants for each level");
  {
    LogCapture log;
    show->Call();
    const std::string& t = log.Text();
    const size_t h = t.find("xx");
    ASSERT_NE(h, std::string::npos);
    EXPECT_NE(t.find("yx", h), std::string::npos);
    EXPECT_NE(t.find("zz", h), std::string::npos);
    // This is the constant of v = 0: B is about 10.593, and 6B²/ω · ½ adds about 0.113, giving
    // 10.705.
    EXPECT_NE(t.find("10.70", h), std::string::npos) << t;
  }
  LogCapture log;
  TRecordingLister linear(d.Man);
  linear.ShowManifold(d.Man, nullptr, true, -1, -1, -1, 1);
  EXPECT_EQ(*std::max_element(linear.Js.begin(), linear.Js.end()), 4);

  // The same molecule in a non-linear group lists J = 0 only.
  TModel c = HCl(2);
  // Jmax is 4 here as well, so that the point group alone accounts for the different J range. The
  // group is changed after HCl has already built the model, hence the second Fixup.
  c.Man->SetSetting(TManifold::sJmax, 4);
  c.Mol->SetPointGroup(Vib::TPointGroup::Cs);
  c.Fixup();
  TRecordingLister bent(c.Man);
  bent.ShowManifold(c.Man, nullptr, true, -1, -1, -1, 1);
  // Without this assertion an empty record would make the next line dereference the end iterator.
  ASSERT_FALSE(bent.Js.empty());
  EXPECT_EQ(*std::max_element(bent.Js.begin(), bent.Js.end()), 0);
}

TEST(VibLister, TopOfTheBasisShowsADash) {
  // With vMax 1 a level that already has a quantum in a coupled mode lacks the partners at v = 2,
  // so its xx value is incomplete.
  TModel w = Water(TResonanceUnits::cm1, 1595, 3756, 1);
  LogCapture log;
  w.Man->ShowRotationalConstants();
  EXPECT_NE(log.Text().find("   -"), std::string::npos) << log.Text();
}

TEST(VibLister, DegenerateModeIsNotImplemented) {
  TModel d = HCl(2);
  d.Mol->SetNModes(TVibratingMolecule::snModes, 2);
  d.X->Mode(1)->SetSetting(TBaseVibrationalMode::sSymmetry, 2);
  d.Fixup();
  // This confirms that the new mode really got an l quantum number, so that the exception below is
  // raised for a degenerate mode.
  ASSERT_GE(d.Mol->ModeInfo.at(1).LIndex, 0);
  LogCapture log;
  try {
    d.Man->ShowRotationalConstants();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Not Yet Implemented");
  }
}

TEST(VibLister, ZeroFrequencyModesAreLeftOutOnce) {
  TModel w = Water(TResonanceUnits::cm1, 1595, 3756, 1);
  // The Coriolis terms contain ratios of frequencies, so a zero would spread as inf or nan through
  // the table if the mode were kept.
  w.X->Mode(1)->SetParameter(TVibrationalMode::pOmega, 0);
  w.Fixup();
  LogCapture log;
  w.Man->ShowRotationalConstants();
  const std::string note = "Modes with zero frequency are left out of the rotational constants";
  // The note must appear once for the whole listing, not once for each level or component.
  EXPECT_EQ(log.Count(note), 1);
  EXPECT_EQ(log.Text().find("nan"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("inf"), std::string::npos);
}
