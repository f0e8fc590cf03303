// The force-constant table (reading, duplicates, potential terms, writing
// back, sorting), force constants derived back from known normal modes,
// and extra potential terms as vibrational perturbations: their values
// against the dimensionless coordinate of HCl, and the levels they give
// through the engine against second-order perturbation theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "tests/LogCapture.h"
#include "tests/orvante/molecules/vib/ICFixture.h"

namespace {

using namespace ICTest;

std::vector<std::string> Rows(const TStringArrayArray& t) {
  std::vector<std::string> r;
  for (const TStringArray& row : t) {
    std::string s;
    for (size_t i = 0; i < row.size(); ++i)
      s += (i ? " " : "") + row[i];
    r.push_back(s);
  }
  return r;
}

TFF HCl(const std::vector<std::string>& f) {
  TFF m({{"H", mH35}, {"Cl", mCl35}}, 1);
  m.Geometry({Atom("H", 0, 0, 0), Atom("Cl", 0, 0, 1.2746)});
  m.Internal({"stretch\tH\tCl"}, f);
  return m;
}

const double MuHCl = mH35 * mCl35 / (mH35 + mCl35);
const double OmegaHCl = OmegaOf(5.16 / MuHCl);
// The bond's displacement per unit dimensionless coordinate.
const double DHCl = 1 / std::sqrt(GammaOf(OmegaHCl) * MuHCl);

} // namespace

TEST(ForceConstants, TableReading) {
  TFF w = Water(false);
  TElectronicState* A = w.AddState("A");
  w.IC->MakeBMatrix(w.X, false);
  struct TCase {
    std::vector<std::string> F;
    std::string Error;
    std::vector<double> Lower; // f11 f21 f22 f31 f32 f33, empty: no F
    size_t Terms;
  };
  const TCase cases[] = {
      {{"1.5", "2"}, "", {}, 0},
      {{"0.5\t1\t2", "0.7\t2\t1"}, "Row 2:Duplicate force constant:2,1", {0, 0.7, 0, 0, 0, 0}, 0},
      {{"0.1\t1\t2\t3"}, "", {0, 0, 0, 0, 0, 0}, 0},
      {{"0.1\t1\t2\t3\t<X|A>"}, "", {0, 0, 0, 0, 0, 0}, 1},
      {{"0\t1\t1", "2-2\t2\t2", "3\t3\t3"}, "", {0, 0, 0, 0, 0, 3}, 0},
      {{"1\t1\t<X|Q>"}, "Row 1:Col 3:Bad state name (Q) in <X|Q>", {0, 0, 0, 0, 0, 0}, 1},
      {{"1\t1\t7"}, "Row 1:Col 3:Bad atom number 7", {0, 0, 0, 0, 0, 0}, 0},
  };
  for (const TCase& c : cases) {
    w.IC->ClearFArray();
    w.IC->ErrorText.clear();
    for (const std::string& r : c.F)
      w.IC->AddFRow(r);
    LogCapture log;
    w.IC->MakeFMatrix(3, "f", false, w.IC->NameRFn());
    EXPECT_EQ(w.IC->ErrorText, c.Error) << c.F[0];
    EXPECT_EQ(w.IC->PotentialTerms.size(), c.Terms) << c.F[0];
    EXPECT_EQ(log.Text().find("Warning - only linear and quadratic modes implemented") !=
                  std::string::npos,
              c.F[0] == "0.1\t1\t2\t3")
        << c.F[0];
    if (c.Lower.empty()) {
      EXPECT_EQ(w.IC->FMatrix, nullptr);
      continue;
    }
    ASSERT_NE(w.IC->FMatrix, nullptr) << c.F[0];
    const TMatrix& F = *w.IC->FMatrix;
    size_t k = 0;
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= i; ++j, ++k) {
        EXPECT_EQ(F(i, j), c.Lower[k]) << c.F[0] << " " << i << j;
        EXPECT_EQ(F(j, i), c.Lower[k]) << c.F[0] << " " << i << j;
      }
  }
  // The cubic coupling term between X and A.
  w.IC->ClearFArray();
  w.IC->ErrorText.clear();
  w.IC->AddFRow("0.1\t1\t2\t3\t<X|A>");
  w.IC->MakeFMatrix(3, "f", false, w.IC->NameRFn());
  ASSERT_EQ(w.IC->PotentialTerms.size(), 1u);
  const TPotentialTerm& t = w.IC->PotentialTerms[0];
  EXPECT_EQ(t.Bra, w.X);
  EXPECT_EQ(t.Ket, A);
  EXPECT_EQ(t.Value, 0.1);
  EXPECT_EQ(t.Modes, (std::vector<int32_t>{1, 2, 3}));
}

TEST(ForceConstants, LoadAndSort) {
  TFF w = Water(false);
  TMatrix D(3, 3);
  for (int32_t i = 1; i <= 3; ++i)
    D.SetValue(i, i, 0.25 * i);
  w.IC->LoadF(D);
  EXPECT_EQ(Rows(w.IC->FArray), (std::vector<std::string>{"0.25 1 1", "0.5 2 2", "0.75 3 3"}));

  const std::vector<std::string> table = {"0.3\t1\t2",  "1.5\t2\t2", "0.2\t1",    "0.9\t1\t1",
                                          "-0.8\t2\t3", "a*2\t1\t3", "0.4\t3\t3", "0.1\t2"};
  auto sorted = [&](bool byValue) {
    w.IC->ClearFArray();
    for (const std::string& r : table)
      w.IC->AddFRow(r);
    w.IC->SortF(byValue);
    return Rows(w.IC->FArray);
  };
  EXPECT_EQ(sorted(false), (std::vector<std::string>{"0.2 1", "0.1 2", "0.9 1 1", "1.5 2 2",
                                                     "0.4 3 3", "0.3 1 2", "a*2 1 3", "-0.8 2 3"}));
  EXPECT_EQ(sorted(true), (std::vector<std::string>{"0.2 1", "0.1 2", "0.9 1 1", "1.5 2 2",
                                                    "0.4 3 3", "a*2 1 3", "-0.8 2 3", "0.3 1 2"}));
}

TEST(ForceConstants, DerivedBackFromTheNormalModes) {
  const double f[3][3] = {{8.454, -0.101, 0.219}, {-0.101, 8.454, 0.219}, {0.219, 0.219, 0.697}};
  for (bool principal : {true, false}) {
    TFF p = Water();
    p.IC->SetFlag(TInternalCoords::sInPrincipalAxis, principal);
    ASSERT_TRUE(p.IC->ApplyOK(false)) << p.IC->ErrorText;
    p.IC->ClearFArray();
    p.IC->CalculateF(false, true);
    ASSERT_EQ(p.IC->ErrorText, "");
    p.IC->MakeFMatrix(3, "f", false, p.IC->NameRFn());
    ASSERT_NE(p.IC->FMatrix, nullptr);
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j)
        EXPECT_NEAR((*p.IC->FMatrix)(i, j), f[i - 1][j - 1], 1e-8) << principal << i << j;
  }
  TFF w = Water();
  ASSERT_TRUE(w.IC->ApplyOK(false)) << w.IC->ErrorText;

  w.Mol->SetParameter(TVibratingMolecule::pSmallCoefficient, 1e-10);
  // Coordinates that are the normal coordinates themselves, and a fourth
  // that is a translation: the transformation is not square but its
  // columns are orthonormal, and f is the diagonal of the eigenvalues.
  w.X->PrepareMatrices(false, true);
  const TMatrix& adm = *w.X->adm;
  TMatrix B(4, 9);
  const double mass[] = {mO, mH, mH};
  for (int32_t k = 1; k <= 9; ++k) {
    for (int32_t j = 1; j <= 3; ++j)
      B.SetValue(j, k, adm(k, j) * mass[(k - 1) / 3]);
    B.SetValue(4, k, (k - 1) % 3 == 0 ? mass[(k - 1) / 3] : 0);
  }
  auto F = w.IC->TMNodeWithFMatrix::CalculateF({}, {}, &B, nullptr, false, false, false);
  ASSERT_NE(F, nullptr) << w.IC->ErrorText;
  const auto omega = WaterOmegas();
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j) {
      const double expected =
          i == j && i <= 3 ? omega[size_t(i - 1)] * omega[size_t(i - 1)] * Lc : 0;
      EXPECT_NEAR((*F)(i, j), expected, 1e-8 * std::max(1.0, expected)) << i << j;
    }

  // Two modes over three coordinates: no inverse and no orthogonality.
  w.Mol->SetNModes(TVibratingMolecule::snModes, 2);
  for (bool show : {false, true}) {
    LogCapture log;
    w.IC->CalculateF(show, true);
    EXPECT_EQ(w.IC->ErrorText, "Can't invert transformation") << show;
  }
}

TEST(ExtraTerms, HClLinearAndQuadraticTerms) {
  const double f1 = 0.05, f2 = 0.3;
  TFF m = HCl({"5.16\t1\t1", Format("%g\t1\t<X|X>", f1), Format("%g\t1\t1\t<>", f2)});
  m.IC->MakeL(false, false, true);
  ASSERT_EQ(m.IC->ErrorText, "");
  std::vector<TVibrationalPerturbation*> p = m.Mol->VibrationalPerturbations();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0]->PairName(), "q1");
  EXPECT_EQ(p[1]->PairName(), "q1^2");
  EXPECT_NEAR(std::fabs(p[0]->GetParameter(TPerturbation::pValue)) / (f1 * DHCl * AJ), 1, 1e-6);
  EXPECT_NEAR(p[1]->GetParameter(TPerturbation::pValue) / (0.5 * f2 * DHCl * DHCl * AJ), 1, 1e-6);
  EXPECT_TRUE(p[0]->FromForceField());

  // An update changes values and creates nothing.
  m.IC->FArray[1][0] = Format("%g", 2 * f1);
  m.IC->MakeL(false, true, false);
  ASSERT_EQ(m.Mol->VibrationalPerturbations().size(), 2u);
  EXPECT_NEAR(std::fabs(p[0]->GetParameter(TPerturbation::pValue)) / (2 * f1 * DHCl * AJ), 1, 1e-6);

  // A second operator of the same name is a duplicate; the first keeps the value.
  auto* twin = TMNodePair::New<TVibrationalPerturbation>(m.Man, m.X, m.X);
  twin->SetOperator(Vib::TVibrationalOperator::q);
  twin->SetPower(0, 1);
  m.IC->MakeL(false, true, false);
  EXPECT_EQ(m.IC->ErrorText, "Duplicate perturbations: " + p[0]->FullHeirarchicName(false, false));
  EXPECT_EQ(twin->GetParameter(TPerturbation::pValue), 0);
  delete twin;

  // Three modes in one term.
  TFF w = Water();
  w.IC->AddFRow("0.1\t1\t2\t3\t<X|X>");
  w.IC->MakeL(false, false, true);
  EXPECT_EQ(w.IC->ErrorText, "Not Yet Implemented");
}

TEST(ExtraTerms, CouplingBetweenTwoStatesAndGroups) {
  TFF w = Water();
  TElectronicState* A = w.AddState("A");
  // The bend does not move in the b2 mode: its products with that mode are
  // rounding, which this threshold keeps out.
  w.Mol->SetParameter(TVibratingMolecule::pSmallCoefficient, 1e-10);
  // A quadratic coupling on the bend and a linear one on a stretch.
  w.IC->AddFRow("0.2\t3\t3\t<X|A>");
  w.IC->AddFRow("0.1\t1\t<X|A>");
  // Zero terms make a group with nothing above the threshold.
  w.IC->AddFRow("0.3\t2\t<X|X>");
  w.IC->AddFRow("-0.3\t2\t<X|X>");
  LogCapture log;
  w.IC->MakeL(true, false, true);
  ASSERT_EQ(w.IC->ErrorText, "");
  const std::string text = log.Text();
  const size_t o1 = text.find("Potential Terms of order 1 connecting X and A");
  const size_t o1x = text.find("Potential Terms of order 1 connecting X and X");
  const size_t o2 = text.find("Potential Terms of order 2 connecting X and A");
  ASSERT_NE(o1, std::string::npos) << text;
  ASSERT_NE(o1x, std::string::npos);
  ASSERT_NE(o2, std::string::npos);
  EXPECT_LT(o1, o2);
  EXPECT_LT(o1x, o2);
  std::vector<TVibrationalPerturbation*> p = w.Mol->VibrationalPerturbations();
  // The bend's square spreads over the two a1 modes (2, 3): q2^2, q2q3,
  // q3^2; the linear stretch term over all three modes.
  std::vector<std::string> names;
  for (TVibrationalPerturbation* q : p) {
    EXPECT_EQ(q->Bra(), w.X);
    EXPECT_EQ(q->Ket(), A);
    names.push_back(q->PairName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"q1", "q2", "q3", "q2^2", "q2q3", "q3^2"}));
  // Squares carry half the diagonal element: V = ½ Σ M_ij q_i q_j with
  // M = dintᵀ f dint, dint(3, j) the bend per unit q_j.
  const std::vector<double> ratio = {p[3]->GetParameter(TPerturbation::pValue),
                                     p[4]->GetParameter(TPerturbation::pValue),
                                     p[5]->GetParameter(TPerturbation::pValue)};
  // q2^2 q3^2 = (½ M22)(½ M33) and q2q3 = M23 = M23; with M_ij = 0.2 d2 d3
  // the product of the squares is a quarter of the coupling squared.
  EXPECT_NEAR(ratio[0] * ratio[2] / (0.25 * ratio[1] * ratio[1]), 1, 1e-9);
}

TEST(ExtraTerms, LinearTermShiftsTheLevels) {
  // V q with V = 0.1 ω on a harmonic mode: every level moves by −V²/(2ω).
  const double V = 0.1 * OmegaHCl;
  const double f1 = V / (DHCl * AJ);
  TFF m = HCl({"5.16\t1\t1"});
  ASSERT_TRUE(m.IC->ApplyOK(false)) << m.IC->ErrorText;
  VibTest::TModel::SetMode(m.X, 0, 40, {OmegaHCl});
  m.Fixup();
  std::vector<double> E0 = m.Levels(0, 0);
  m.IC->AddFRow(Format("%.17g\t1\t<X|X>", f1));
  m.IC->MakeL(false, false, true);
  ASSERT_EQ(m.IC->ErrorText, "");
  m.Fixup();
  std::vector<TVibrationalPerturbation*> p = m.Mol->VibrationalPerturbations();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NEAR(std::fabs(p[0]->GetParameter(TPerturbation::pValue)) / V, 1, 1e-6);
  std::vector<double> E = m.Levels(0, 0);
  ASSERT_GE(E.size(), 10u);
  ASSERT_EQ(E.size(), E0.size());
  std::sort(E.begin(), E.end());
  std::sort(E0.begin(), E0.end());
  const double omega = m.Omega(0);
  EXPECT_NEAR(omega / OmegaHCl, 1, 1e-9);
  for (size_t v = 0; v < 10; ++v)
    EXPECT_NEAR(E[v] - E0[v], -V * V / (2 * omega), 1e-9) << v;

  // A new linear constant reaches the perturbation at the next fix-up.
  m.IC->FArray[1][0] = Format("%.17g", 2 * f1);
  m.Fixup();
  EXPECT_NEAR(std::fabs(p[0]->GetParameter(TPerturbation::pValue)) / (2 * V), 1, 1e-6);
}

TEST(ExtraTerms, ANodeAddedAfterTheChainWasBuilt) {
  TFF m({{"H", mH35}, {"Cl", mCl35}}, 1);
  m.Geometry({Atom("H", 0, 0, 0), Atom("Cl", 0, 0, 1.2746)});
  ASSERT_NE(m.X->GeometryNode(), nullptr); // the chain holds the geometry only
  m.Internal({"stretch\tH\tCl"}, {"5.16\t1\t1", "0.05\t1\t<>"});
  m.IC->MakeL(false, false, true);
  ASSERT_EQ(m.IC->ErrorText, "");
  EXPECT_EQ(m.Mol->VibrationalPerturbations().size(), 1u);
}

TEST(ExtraTerms, ALoadedProjectIsNotModifiedByItsFixup) {
  TFF m = HCl({"5.16\t1\t1", "0.05\t1\t<>"});
  m.IC->MakeL(false, false, true);
  m.Fixup();
  auto back = ProjectFromText(ProjectText(m.Mix.get()));
  back->SetModified(false, back.get());
  ASSERT_EQ(back->FixupProperties(), nullptr);
  EXPECT_FALSE(back->Modified());
  auto* p = FindNode<TVibrationalPerturbation>(back.get());
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(std::fabs(p->GetParameter(TPerturbation::pValue)) / (0.05 * DHCl * AJ), 1, 1e-6);
}
