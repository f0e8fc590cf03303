// The Franck-Condon node: its settings, resolved symmetry, old files and
// mode bookkeeping; the Dushinsky matrix and displacements from angles and
// from geometries and l matrices (against the diatomic's closed form); the
// preparation and the second formulation of the listing; the transition
// element's selection rules.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/molecules/vib/FranckCondon.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/molecules/vib/FCModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"

namespace {

using FCTest::TFC;
using Vib::TPointGroup;
using VibStructureTest::Pi;

// The numbers of the block a matrix or vector was written under: the lines
// after the title line (rows of a matrix, the one line of a vector), each
// without its row label when Labelled.
std::vector<double> Written(const std::string& text, const std::string& title, int32_t lines,
                            bool labelled, size_t from = 0) {
  std::istringstream in(text.substr(from));
  std::string line;
  std::vector<double> r;
  while (std::getline(in, line)) {
    const size_t p = line.find_first_not_of(' ');
    if (p == std::string::npos || line.compare(p, title.size() + 1, title + " ") != 0) continue;
    for (int32_t k = 0; k < lines && std::getline(in, line); ++k) {
      std::istringstream row(line);
      std::string tok;
      bool first = true;
      while (row >> tok) {
        if (!(first && labelled)) r.push_back(std::stod(tok));
        first = false;
      }
    }
    return r;
  }
  ADD_FAILURE() << "no " << title;
  return r;
}

// The titles in the order given appear in that order in the text.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& titles) {
  size_t at = 0;
  for (const std::string& t : titles) {
    const size_t p = text.find(t, at);
    ASSERT_NE(p, std::string::npos) << t;
    at = p + t.size();
  }
}

TMultidimensionalFCF* FirstFCF(TMixture* m) {
  auto nodes = m->AllNodesWithClass(&TMultidimensionalFCF::StaticClassInfo());
  return nodes.empty() ? nullptr : static_cast<TMultidimensionalFCF*>(nodes[0]);
}

std::string AsVersion(std::string text, const std::string& version) {
  const size_t p = text.find("Version=\"");
  EXPECT_NE(p, std::string::npos);
  const size_t q = text.find('"', p + 9);
  return text.replace(p + 9, q - p - 9, "ORVANTE " + version);
}

} // namespace

TEST(FranckCondonNode, NewNodeAndOldFiles) {
  TFC m(TPointGroup::C2v, 3);
  EXPECT_EQ(m.F->SettingToStr(TMultidimensionalFCF::sSymmetry), "Auto");
  EXPECT_FALSE(m.F->Calculate());
  EXPECT_EQ(m.F->GetParameter(TSingleTransitionMoment::pStrength), 1);
  EXPECT_EQ(m.F->PairName(), "FCF");
  int32_t first = 0;
  const char* const* names = m.F->GetSettingsNames(TMultidimensionalFCF::sSymmetry, first);
  EXPECT_EQ(first, -1);
  EXPECT_STREQ(names[0], "Auto");
  EXPECT_STREQ(names[1], "A1");
  m.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "B1");
  EXPECT_EQ(m.F->SettingToStr(TMultidimensionalFCF::sSymmetry), "B1");
  EXPECT_THROW(m.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "Q7"), Exception);
  m.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "auto");
  EXPECT_EQ(m.F->GetSetting(TMultidimensionalFCF::sSymmetry), -1);
  ASSERT_EQ(m.F->Modes.size(), 3u);
  for (int32_t k = 0; k < 3; ++k) {
    TVibrationalModeChange* c = m.F->Mode(k);
    EXPECT_EQ(c->GetNParameters(), k + 1);
    for (int32_t j = 0; j < k; ++j)
      EXPECT_EQ(c->GetParameterNames(TVibrationalModeChange::FirstAngle + j),
                m.Mol->ModeInfo[size_t(j)].Name);
  }
  m.Mol->SetNModes(TVibratingMolecule::snModes, 4);
  EXPECT_EQ(m.F->Modes.size(), 4u);
  EXPECT_EQ(m.F->Mode(3)->GetNParameters(), 4);
  m.Mode(0, 2, 1000, 1000);
  m.F->SetParameter(TSingleTransitionMoment::pStrength, 2);
  m.Displace(0, 0.25);
  m.Angle(3, 1, 12.5);
  m.Fixup();
  const std::string text = ProjectText(m.Mix.get());
  for (auto [version, factor] : {std::pair{"7.0.105", 1.7320508075688772}, {"7.0.106", 1.0}}) {
    auto back = ProjectFromText(AsVersion(text, version));
    TMultidimensionalFCF* f = FirstFCF(back.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetParameter(TSingleTransitionMoment::pStrength), 2 * factor) << version;
    EXPECT_EQ(f->Mode(0)->Displacement(), 0.25);
    EXPECT_EQ(f->Mode(3)->Angle(1), 12.5);
    EXPECT_EQ(f->Mode(3)->GetParameterNames(TVibrationalModeChange::FirstAngle + 1), "v2");
  }
}

TEST(FranckCondonNode, ResolvedSymmetryAndFixupProblems) {
  {
    TFC m(TPointGroup::C2v, 1, 0, 3); // A1 - B2
    m.Fixup();
    EXPECT_EQ(m.F->ResolvedSymmetry, 3);
    const std::string pretty = m.F->SettingToPrettyStr(TMultidimensionalFCF::sSymmetry);
    EXPECT_EQ(pretty.substr(pretty.size() - 6), " => B2");
  }
  {
    TFC m(TPointGroup::CInfinityv, 1, 2, 2); // Pi - Pi: Sigma+ and Sigma- both allowed
    auto e = m.F->FixupProperties();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->what()),
              "Auto transition moment not possible for " + m.F->UniqueName(true));
  }
  {
    TFC m(TPointGroup::C1, 1);
    m.F->SetFlag(TMultidimensionalFCF::sCalculate, true);
    m.Fixup();
    EXPECT_FALSE(m.F->Calculate());
  }
  {
    TFC m(TPointGroup::C1, 1);
    m.Mode(0, 2, 1000, 1000);
    m.Displace(0, 1000);
    auto e = m.F->FixupProperties();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(dynamic_cast<EWarningException*>(e.get()), nullptr);
    EXPECT_STREQ(e->what(), "Zero Franck-Condon factor for origin band");
  }
}

TEST(FranckCondonNode, SwapAndShiftModes) {
  TFC m(TPointGroup::C1, 4);
  for (int32_t k = 0; k < 4; ++k) {
    m.Displace(k, 0.1 * (k + 1));
    for (int32_t j = 0; j < k; ++j)
      m.Angle(k, j, 10 * k + j);
  }
  m.F->SwapModes(1, 2);
  auto angle = [&](int32_t k, int32_t j) { return m.F->Mode(k)->Angle(j); };
  EXPECT_DOUBLE_EQ(m.F->Mode(1)->Displacement(), 0.3);
  EXPECT_DOUBLE_EQ(m.F->Mode(2)->Displacement(), 0.2);
  EXPECT_EQ(angle(1, 0), 20);
  EXPECT_EQ(angle(2, 0), 10);
  EXPECT_EQ(angle(2, 1), 21); // the angle of the pair itself stays
  EXPECT_EQ(angle(3, 1), 32);
  EXPECT_EQ(angle(3, 2), 31);
  EXPECT_EQ(angle(3, 0), 30);
  try {
    m.F->SwapModes(0, 2);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not Yet Implemented");
  }
  // A mode moved in all states takes its Franck-Condon data along.
  TFC s(TPointGroup::C2v, 3);
  s.Species(0, 2);
  s.Displace(0, 0.5);
  s.Angle(2, 0, 7);
  s.X->Mode(0)->GlobalShift(+1);
  EXPECT_EQ(s.F->Mode(1)->Displacement(), 0.5);
  EXPECT_EQ(s.F->Mode(0)->Displacement(), 0);
  EXPECT_EQ(s.F->Mode(1)->Symmetry(), 2);
  EXPECT_EQ(s.F->Mode(2)->Angle(1), 7);
  EXPECT_EQ(s.F->Mode(2)->Angle(0), 0);
}

// A change of the project's energy unit keeps every overlap: the
// displacements shrink with the square root of the factor, the angles stay.
TEST(FranckCondonNode, EnergyUnitChangeKeepsOverlaps) {
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 3, 1000, 900);
  m.Mode(1, 3, 1500, 1600);
  m.Displace(0, 0.2);
  m.Displace(1, -0.1);
  m.Angle(1, 0, 15);
  m.Fixup();
  std::vector<double> before;
  for (int v = 0; v <= 3; ++v)
    before.push_back(m.FC({0, 0}, {v, 3 - v}));
  m.Mix->CycleUnits();
  ASSERT_EQ(m.Mix->GetEUnits(), TResonanceUnits::MHz);
  m.Fixup();
  EXPECT_NEAR(m.F->Mode(0)->Displacement(), 0.2 / std::sqrt(29979.2458), 1e-15);
  EXPECT_EQ(m.F->Mode(1)->Angle(0), 15);
  EXPECT_EQ(m.Mol->SmallCoefficient(), 5e-15);
  for (int v = 0; v <= 3; ++v)
    EXPECT_NEAR(m.FC({0, 0}, {v, 3 - v}), before[size_t(v)], 1e-13) << v;
}

namespace {

using namespace VibStructureTest;

// A diatomic along z whose bond is r" in X and r' in A, with its stretch
// as the l matrix of both states.
struct TDiatomic : TFC {
  TDiatomic(double r1, double r2) : TFC(TPointGroup::CInfinityv, 1) {
    Mol->SetNNuclei(TMolecule::snNuclei, 2);
    for (TElectronicState* s : {X, A})
      s->AdjustNuclei(true);
    Nuc(X, 0)->SetName("H");
    Nuc(X, 1)->SetName("Cl");
    Nuc(X, 0)->SetParameter(TMolecularNucleus::pMass, mH35);
    Nuc(X, 1)->SetParameter(TMolecularNucleus::pMass, mCl35);
    Nuc(X, 1)->SetParameter(TMolecularNucleus::pz, r1);
    Nuc(A, 1)->SetParameter(TMolecularNucleus::pz, r2);
    const double M = mH35 + mCl35;
    // Cartesian displacements per sqrt(amu): unit mass-weighted norm and
    // no motion of the centre of mass.
    for (TElectronicState* s : {X, A}) {
      s->Mode(0)->SetParameter(TVibrationalMode::FirstLParameter + 2,
                               -std::sqrt(mCl35 / (mH35 * M)));
      s->Mode(0)->SetParameter(TVibrationalMode::FirstLParameter + 5,
                               std::sqrt(mH35 / (mCl35 * M)));
    }
    Mode(0, 5, 2990, 2000);
    F->SetFlag(TMultidimensionalFCF::sCalculate, true);
  }
};

} // namespace

TEST(FranckCondonDushinsky, UserAnglesAndDisplacements) {
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 1, 1000, 1000);
  m.Mode(1, 1, 1000, 1000);
  m.Displace(1, 0.3);
  m.Fixup();
  EXPECT_EQ((*m.F->Displacements)[2], 0.3);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      EXPECT_EQ((*m.F->Dushinsky)(i, j), i == j ? 1 : 0);
  m.Angle(1, 0, 30);
  m.Fixup();
  const double c = std::cos(Pi / 6), s = std::sin(Pi / 6);
  EXPECT_NEAR((*m.F->Dushinsky)(1, 1), c, 1e-15);
  EXPECT_NEAR((*m.F->Dushinsky)(1, 2), -s, 1e-15);
  EXPECT_NEAR((*m.F->Dushinsky)(2, 1), s, 1e-15);
  EXPECT_NEAR((*m.F->Dushinsky)(2, 2), c, 1e-15);
  // The inverse transformation: D^-1 = D^T, d -> -D^T d.
  {
    LogCapture log;
    m.F->InvertTransformation();
    EXPECT_NE(log.Text().find("Inverse Transform"), std::string::npos);
  }
  EXPECT_NEAR((*m.F->Dushinsky)(1, 2), s, 1e-15);
  EXPECT_NEAR((*m.F->Dushinsky)(2, 1), -s, 1e-15);
  EXPECT_NEAR((*m.F->Displacements)[1], -s * 0.3, 1e-15);
  EXPECT_NEAR((*m.F->Displacements)[2], -c * 0.3, 1e-15);
}

// The stretch of a diatomic: |d| = sqrt(mu) |r' - r"| from the geometries,
// the same overlaps as the user's displacement of that size, in cm-1 and
// in a MHz copy of the project; identical geometries give no displacement.
TEST(FranckCondonDushinsky, DiatomicFromGeometries) {
  const double r1 = 1.2746, r2 = 1.3500;
  const double mu = mH35 * mCl35 / (mH35 + mCl35);
  TDiatomic calc(r1, r2);
  calc.Fixup();
  const double d = (*calc.F->Displacements)[1];
  EXPECT_NEAR(std::fabs(d), std::sqrt(mu) * (r2 - r1), 1e-12);
  EXPECT_NEAR(std::fabs((*calc.F->Dushinsky)(1, 1)), 1, 1e-12);
  TFC user(TPointGroup::CInfinityv, 1);
  user.Mode(0, 5, 2990, 2000);
  user.Displace(0, d * (*calc.F->Dushinsky)(1, 1));
  user.Fixup();
  std::vector<double> want;
  for (int v = 0; v <= 5; ++v) {
    want.push_back(std::pow(user.FC({0}, {v}), 2));
    EXPECT_NEAR(std::pow(calc.FC({0}, {v}), 2), want.back(), 1e-13) << v;
  }
  for (TFC* m : {static_cast<TFC*>(&calc), &user}) {
    m->Mix->CycleUnits();
    m->Fixup();
    for (int v = 0; v <= 5; ++v)
      EXPECT_NEAR(std::pow(m->FC({0}, {v}), 2), want[size_t(v)], 1e-13) << v;
  }
  TDiatomic same(r1, r1);
  same.Fixup();
  EXPECT_NEAR((*same.F->Displacements)[1], 0, 1e-14);
  EXPECT_NEAR((*same.F->Dushinsky)(1, 1), 1, 1e-14);
}

namespace {

// A bent triatomic in the xz plane: X with the angle theta1, A with
// theta2; both states get the same three orthonormal mass-weighted l
// vectors (rotated by O in A), so the Dushinsky matrix is O.
struct TTriatomic : TFC {
  TTriatomic(TPointGroup g, double theta1, double theta2, const double O[3][3]) : TFC(g, 3) {
    Mol->SetNNuclei(TMolecule::snNuclei, 3);
    for (TElectronicState* s : {X, A})
      s->AdjustNuclei(true);
    const double masses[3] = {mO, mH, 2.014};
    for (int n = 0; n < 3; ++n)
      Nuc(X, n)->SetParameter(TMolecularNucleus::pMass, masses[n]);
    const double th[2] = {theta1 * Pi / 180, theta2 * Pi / 180};
    TElectronicState* st[2] = {X, A};
    for (int k = 0; k < 2; ++k) {
      Nuc(st[k], 1)->SetParameter(TMolecularNucleus::pz, 0.96);
      Nuc(st[k], 2)->SetParameter(TMolecularNucleus::px, 0.96 * std::sin(th[k]));
      Nuc(st[k], 2)->SetParameter(TMolecularNucleus::pz, 0.96 * std::cos(th[k]));
    }
    // Unit vectors along one coordinate of one atom: orthonormal once
    // mass-weighted.
    const int coord[3] = {0, 4, 8};
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          const double v = k == 0 ? (i == j ? 1.0 : 0.0) : O[i][j];
          const int c = coord[i];
          st[k]->Mode(j)->SetParameter(TVibrationalMode::FirstLParameter + c,
                                       v / std::sqrt(masses[c / 3]));
        }
    for (int j = 0; j < 3; ++j)
      Mode(j, 1, 1000 + 300 * j, 1000 + 300 * j);
    F->SetFlag(TMultidimensionalFCF::sCalculate, true);
  }
};

} // namespace

// Set Modes From Calculated: the angles and displacements it writes make
// the user's preparation give the calculated matrix again.
TEST(FranckCondonDushinsky, SetModesFromCalculated) {
  const double a = 0.3, b = -0.5, c = 0.2;
  // O = Rz(a) Ry(b) Rx(c), a proper rotation.
  auto rot = [](int axis, double t, double R[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        R[i][j] = i == j;
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    R[p][p] = R[q][q] = std::cos(t);
    R[p][q] = -std::sin(t);
    R[q][p] = std::sin(t);
  };
  double Rz[3][3], Ry[3][3], Rx[3][3], T[3][3] = {}, O[3][3] = {};
  rot(2, a, Rz);
  rot(1, b, Ry);
  rot(0, c, Rx);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        T[i][j] += Ry[i][k] * Rx[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        O[i][j] += Rz[i][k] * T[k][j];
  TTriatomic m(TPointGroup::C2v, 104.5, 104.5, O);
  m.Fixup();
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR((*m.F->Dushinsky)(i, j), O[i - 1][j - 1], 1e-12);
  TMatrix D(*m.F->Dushinsky);
  TColumnVector d(*m.F->Displacements);
  {
    LogCapture log;
    m.F->PrepareMatrices(true, true, false);
    EXPECT_NE(log.Text().find("Decomposition into equivalent rotations"), std::string::npos);
  }
  m.F->SetFlag(TMultidimensionalFCF::sCalculate, false);
  m.Fixup();
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR((*m.F->Displacements)[i], d[i], 1e-12);
    for (int j = 1; j <= 3; ++j)
      EXPECT_NEAR((*m.F->Dushinsky)(i, j), D(i, j), 1e-8);
  }
  // A reflection cannot be decomposed: the matrix stays as it is.
  const double P[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TTriatomic r(TPointGroup::C2v, 104.5, 104.5, P);
  r.Fixup();
  LogCapture log;
  r.F->PrepareMatrices(true, false, true);
  const size_t at = log.Text().find("Determinant < 0 (-0.9999999");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.Text().find(") so skipping decomposition", at), std::string::npos);
  EXPECT_EQ(log.Text().find("Decomposition into equivalent rotations"), std::string::npos);
  EXPECT_NEAR((*r.F->Dushinsky)(1, 1), -1, 1e-12);
}

// A planar molecule in Cs whose two states differ in one angle: no extent
// off the plane (C(3,3) is set to 1), and the rotation chosen is proper and
// meets the axis condition.
TEST(FranckCondonDushinsky, PlanarMoleculeRotation) {
  const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  TTriatomic m(TPointGroup::Cs, 104.5, 118, I);
  m.Fixup();
  LogCapture log;
  m.F->PrepareMatrices(true, false, true);
  const std::string& text = log.Text();
  const std::vector<double> C = Written(text, "C matrix", 3, true);
  ASSERT_EQ(C.size(), 9u);
  const size_t plane = C[8] == 1 ? 2 : C[4] == 1 ? 1 : 0;
  EXPECT_EQ(C[plane * 3 + plane], 1);
  const size_t using_ = text.find("Using matrix ");
  ASSERT_NE(using_, std::string::npos);
  const int trial = std::stoi(text.substr(using_ + 13));
  const size_t t = text.find("S trial #" + std::to_string(trial) + ",");
  ASSERT_NE(t, std::string::npos);
  const size_t dt = text.find("determinant = ", t);
  EXPECT_NEAR(std::stod(text.substr(dt + 14)), 1, 1e-10);
  const std::vector<double> check = Written(text, "Rotation Check", 1, false);
  ASSERT_EQ(check.size(), 3u);
  for (double x : check)
    EXPECT_NEAR(x, 0, 1e-10);
}

TEST(FranckCondonDushinsky, NoDecompositionForManyModes) {
  TFC m(TPointGroup::C1, 20);
  for (int32_t k = 0; k < 20; ++k)
    m.Mode(k, 0, 1000 + 10 * k, 1000 + 10 * k);
  m.Angle(5, 2, 3);
  m.Fixup();
  LogCapture log;
  m.F->PrepareMatrices(true, false, true);
  EXPECT_NE(log.Text().find("Dushinsky Matrix"), std::string::npos);
  EXPECT_EQ(log.Text().find("Decomposition into equivalent rotations"), std::string::npos);
}

// The recursion matrices of uncoupled equal modes, I00 of a displaced
// mode, and the order of the verbose listing.
TEST(FranckCondonMatrices, Preparation) {
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 1, 1000, 1000);
  m.Mode(1, 1, 700, 700);
  m.Fixup();
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR((*m.F->TwoQMinusOne)(i, j), 0, 1e-15);
      EXPECT_NEAR((*m.F->TwoPMinusOne)(i, j), 0, 1e-15);
      EXPECT_NEAR((*m.F->R)(i, j), i == j ? 0.5 : 0, 1e-15);
    }
    EXPECT_EQ((*m.F->RDelta)[i], 0);
    EXPECT_EQ((*m.F->OneMinusPDelta)[i], 0);
  }
  EXPECT_NEAR(m.F->I00, 1, 1e-15);
  m.Displace(0, 0.4);
  m.Fixup();
  EXPECT_NEAR(m.F->I00, std::exp(-0.4 * 0.4 * 1000 * Units::ReduceFrequency / 4), 1e-15);
  LogCapture log;
  m.F->PrepareMatrices(true, false, true);
  ExpectInOrder(log.Text(), {"Mode Displacements", "Dushinsky Matrix",
                             "Dushinsky Orthogonality Check", "1+J Jt", "Q", "R", "P", "delta",
                             "(1-P)delta", "PreExp=", "R delta", "2Q-1", "2P-1"});
}

// The frequency-weighted formulation: its closed form for uncoupled equal
// modes, and its own I00 against the preparation's for a model with
// frequency changes, mixing and a displacement.
TEST(FranckCondonMatrices, Listing) {
  {
    TFC m(TPointGroup::C1, 2);
    m.Mode(0, 1, 1000, 1000);
    m.Mode(1, 1, 700, 700);
    m.Fixup();
    LogCapture log;
    m.F->PrintInfo();
    const std::string& text = log.Text();
    const size_t pre = text.find("PreExp=1, ExpArg=0, I00=1");
    ASSERT_NE(pre, std::string::npos);
    const std::vector<double> gp = Written(text, "GammaP", 2, true);
    const std::vector<double> S = Written(text, "S = Jt GammaP J + Gamma", 2, true);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(S[i], 2 * gp[i], 1e-7 * std::fabs(S[i]) + 1e-12);
    for (const char* t : {"A", "C"})
      for (double x : Written(text, t, 2, true, pre))
        EXPECT_NEAR(x, 0, 1e-9) << t;
    const std::vector<double> E = Written(text, "E", 2, true, pre);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(E[i], i % 3 == 0 ? 0.5 : 0, 1e-9);
    for (const char* t : {"b=", "d="})
      for (double x : Written(text, t, 1, false, pre))
        EXPECT_EQ(x, 0) << t;
    ExpectInOrder(text, {"Dushinsky Matrix", "2P-1", "GammaP", "Gamma", "Jt", "S = Jt GammaP",
                         "S = Jt GammaP J + Gamma", "S^-1 = (Jt GammaP J + Gamma)^-1", "J S^-1 Jt",
                         "GammaP J S^-1 Jt - 1", "(GammaP J S^-1 Jt - 1)GammaP", "PreExp=", "\nA ",
                         "b=", "\nC ", "d=", "\nE "});
  }
  TFC m(TPointGroup::C1, 2);
  m.Mode(0, 1, 1000, 850);
  m.Mode(1, 1, 700, 760);
  m.Displace(0, 0.3);
  m.Displace(1, 0.1);
  m.Angle(1, 0, 25);
  m.Fixup();
  LogCapture log;
  m.F->PrintInfo();
  const std::string& text = log.Text();
  // The listing's line comes after the preparation's.
  const size_t p = text.find(", I00=", text.rfind("PreExp="));
  ASSERT_NE(p, std::string::npos);
  EXPECT_NEAR(std::stod(text.substr(p + 6)), m.F->I00, 1e-14);
}

// The transition element: zero where the resolved symmetry forbids the
// band or the signed Lambdas are opposite, Strength times the class matrix
// entry otherwise.
TEST(FranckCondonElements, SelectionRulesAndStrength) {
  TFC m(TPointGroup::C2v, 3);
  FCTest::ThreeModes(m);
  m.F->SetParameter(TSingleTransitionMoment::pStrength, 2.5);
  m.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "A1");
  m.Fixup();
  auto* b = m.Fn(m.X, {1, 0, 0});
  auto* k = m.Fn(m.A, {0, 1, 0});
  int32_t component = 7;
  const Complex v = m.X->RotationalTransitionMatrixElement(b, k, 1, 1, m.F, 0, component);
  EXPECT_EQ(component, 0);
  EXPECT_NEAR(v.Re, 2.5 * m.F->CachedOverlap(b, k), 1e-15);
  EXPECT_NE(v.Re, 0);
  m.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "A2");
  m.Fixup();
  EXPECT_EQ(m.X->RotationalTransitionMatrixElement(b, k, 1, 1, m.F, 0, component).Re, 0);
  EXPECT_EQ(component, INT_MIN);

  TFC lin(TPointGroup::CInfinityv, 1, 2, 2); // Pi - Pi
  lin.F->SetSettingFromStr(TMultidimensionalFCF::sSymmetry, "Sigma+");
  lin.Fixup();
  ASSERT_TRUE(lin.Mol->HasLambdaOmega);
  TVibrationalBasisState up(nullptr, 0, 0, 2), down(nullptr, 0, 0, 2);
  up.State = lin.X;
  down.State = lin.A;
  up.Qnos = {0, 2, 2};
  down.Qnos = {0, -2, -2};
  EXPECT_EQ(lin.X->RotationalTransitionMatrixElement(&up, &down, 1, 1, lin.F, 0, component).Re, 0);
}
