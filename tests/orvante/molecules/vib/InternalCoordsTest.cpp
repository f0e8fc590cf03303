// Internal coordinates and the Cartesian normal-coordinate analysis: water,
// CO2 and HCl against the closed-form GF solutions, the B matrix against
// central differences of coordinate values computed here, the messages of
// bad coordinates, the force-constant table, the inverse problems, and the
// extra potential terms as perturbations checked through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "tests/LogCapture.h"
#include "tests/orvante/molecules/vib/ICFixture.h"

namespace {

using namespace ICTest;
using ZMatrix::TXYZ;

std::vector<double> Frequencies(const TColumnVector& lambda, int32_t n) {
  std::vector<double> w;
  for (int32_t i = 1; i <= n; ++i)
    w.push_back(OmegaOf(lambda[i]));
  return w;
}

void ExpectWaterFrequencies(const TColumnVector* lambda, const std::string& route) {
  ASSERT_NE(lambda, nullptr) << route;
  const auto expected = WaterOmegas();
  const auto w = Frequencies(*lambda, 3);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(w[i] / expected[i], 1, 1e-6) << route << " mode " << i + 1;
}

// The value of row i of a table printed by TMatrix::Write: the numbers
// after the row's label.
std::vector<double> ListedRow(const std::string& log, const std::string& title,
                              const std::string& label) {
  const size_t t = log.find(title);
  if (t == std::string::npos) return {};
  std::istringstream in(log.substr(t));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != label) continue;
    std::vector<double> v;
    double x;
    while (words >> x)
      v.push_back(x);
    return v;
  }
  return {};
}

} // namespace

TEST(InternalCoords, WaterThroughTheInternalCoordinates) {
  struct TCase {
    TEnergyUnits Units;
    bool Principal;
  };
  for (const TCase& c : {TCase{TResonanceUnits::cm1, false}, TCase{TResonanceUnits::MHz, false},
                         TCase{TResonanceUnits::cm1, true}}) {
    const TEnergyUnits units = c.Units;
    TFF w = Water();
    w.Mix->SetEUnits(units);
    w.IC->SetFlag(TInternalCoords::sInPrincipalAxis, c.Principal);
    ASSERT_TRUE(w.IC->ApplyOK(false)) << w.IC->ErrorText;
    ExpectWaterFrequencies(w.IC->Lambda.get(), "internal");
    // The full 3N eigenvalues: six rigid motions below the threshold.
    ASSERT_EQ(w.IC->Lambda->Size(), 9);
    EXPECT_EQ(w.IC->LMatrix->ColCount(), 9);
    const double small = w.Mol->SmallCoefficient() * (*w.IC->Lambda)[1];
    for (int32_t i = 4; i <= 9; ++i)
      EXPECT_LT(std::fabs((*w.IC->Lambda)[i]), small) << i;
    // The state took the modes, in its own energy unit.
    EXPECT_EQ(w.Mol->NModes(), 3);
    const auto expected = WaterOmegas();
    const double f = units == TEnergyUnits(TResonanceUnits::MHz) ? MHzPerCm1 : 1;
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_NEAR(w.X->Mode(i)->GetParameter(TVibrationalMode::pOmega) / (expected[size_t(i)] * f),
                  1, 1e-6);
    w.X->PrepareMatrices(false, true);
    EXPECT_LT(w.X->CheckOrthogonal(1, false), 1e-10);
    // Coriolis sum rule of a planar triatomic: mode 1 (b2) couples to the
    // two a1 modes with ζ²₁₂ + ζ²₁₃ = 1 about the out-of-plane axis (the
    // largest moment), and not at all about the other two.
    int c3 = 0;
    for (int a = 1; a < 3; ++a)
      if (w.X->I[size_t(a)] > w.X->I[size_t(c3)]) c3 = a;
    for (int a = 0; a < 3; ++a) {
      const TMatrix& z = *w.X->Zeta[size_t(a)];
      EXPECT_NEAR(z(1, 2) * z(1, 2) + z(1, 3) * z(1, 3), a == c3 ? 1 : 0, 1e-10)
          << a << c.Principal;
      EXPECT_NEAR(z(2, 3), 0, 1e-12);
    }
  }
}

TEST(InternalCoords, CO2StretchesAndTwoBends) {
  // The bend planes are fixed by dummy atoms on x and on y.
  const double r = 1.16, fr = 16.0, frr = 1.3, fd = 0.78;
  for (double mC : {12.0, 13.00335483507}) {
    TFF m({{"O1", mO}, {"C", mC}, {"O2", mO}}, 4);
    m.Geometry({Atom("O1", 0, 0, -r), Atom("C", 0, 0, 0), Atom("O2", 0, 0, r), Atom("X1", 1, 0, 0),
                Atom("X2", 0, 1, 0)});
    m.Internal({"stretch\tC\tO1", "stretch\tC\tO2", "bend\tO1\tC\tO2\tX1", "bend\tO1\tC\tO2\tX2"},
               {Format("%g\t1\t1", fr), Format("%g\t2\t2", fr), Format("%g\t1\t2", frr),
                Format("%g\t3\t3", fd), Format("%g\t4\t4", fd)});
    ASSERT_TRUE(m.IC->ApplyOK(false)) << m.IC->ErrorText;
    EXPECT_EQ(m.IC->NLinearBends, 2);
    const TColumnVector& l = *m.IC->Lambda;
    ASSERT_EQ(l.Size(), 9);
    EXPECT_EQ(m.IC->LMatrix->ColCount(), 9);
    const double uO = 1 / mO, uC = 1 / mC;
    const double l1 = (fr + frr) * uO, l3 = (fr - frr) * (uO + 2 * uC),
                 l2 = 2 * fd / (r * r) * (uO + 2 * uC);
    std::vector<double> expected{l3, l1, l2, l2};
    std::sort(expected.rbegin(), expected.rend());
    for (int32_t i = 1; i <= 4; ++i)
      EXPECT_NEAR(l[i] / expected[size_t(i - 1)], 1, 1e-10) << i;
    for (int32_t i = 5; i <= 9; ++i)
      EXPECT_LT(std::fabs(l[i]), m.Mol->SmallCoefficient() * l[1]) << i;
    EXPECT_EQ(m.Mol->NModes(), 4);
    // ν1 does not move the carbon: the same for both isotopes.
    EXPECT_NEAR(OmegaOf(l1), std::sqrt((fr + frr) * uO / Units::LambdaConversion), 1e-9);
  }
}

TEST(InternalCoords, HClFrequencyAndDimensionlessCoordinate) {
  TFF m({{"H", mH35}, {"Cl", mCl35}}, 1);
  m.Geometry({Atom("H", 0, 0, 0), Atom("Cl", 0, 0, 1.2746)});
  m.Internal({"stretch\tH\tCl"}, {"5.16\t1\t1"});
  LogCapture log;
  m.IC->MakeL(true, false, false);
  ASSERT_EQ(m.IC->ErrorText, "");
  const double mu = mH35 * mCl35 / (mH35 + mCl35);
  const double omega = OmegaOf(5.16 / mu);
  EXPECT_NEAR(omega, 2990.04, 0.005);
  EXPECT_NEAR(OmegaOf((*m.IC->Lambda)[1]) / omega, 1, 1e-9);
  const std::vector<double> dint = ListedRow(log.Text(), "dint", "R1");
  ASSERT_EQ(dint.size(), 1u) << log.Text();
  // Listed with Precision + 6 decimals.
  EXPECT_NEAR(std::fabs(dint[0]), 1 / std::sqrt(GammaOf(omega) * mu),
              0.51 * std::pow(10.0, -(m.X->Precision + 6)));
}

// ---------------------------------------------------------------------------
// The B matrix against the derivatives of the coordinate values

namespace {

TXYZ Sub(TXYZ a, TXYZ b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(TXYZ a, TXYZ b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
TXYZ Cross(TXYZ a, TXYZ b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
TXYZ Unit(TXYZ a) {
  const double n = std::sqrt(Dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}
double Dihedral(TXYZ a, TXYZ b, TXYZ c, TXYZ d) {
  const TXYZ b1 = Sub(b, a), b2 = Sub(c, b), b3 = Sub(d, c);
  const TXYZ n1 = Cross(b1, b2), n2 = Cross(b2, b3);
  return std::atan2(std::sqrt(Dot(b2, b2)) * Dot(b1, n2), Dot(n1, n2));
}

using TValue = std::function<double(const std::vector<TXYZ>&)>;

} // namespace

TEST(InternalCoords, BMatrixRowsAreDerivativesOfTheCoordinates) {
  // A non-planar, non-symmetric molecule: C bonded to H1, H2, H3 and N,
  // N bonded to H4 and H5; X a dummy atom beside a straight C-N-D chain.
  const std::vector<std::pair<std::string, TXYZ>> atoms = {
      {"C", {0.02, -0.01, 0.03}},  {"H1", {1.05, 0.1, 0.2}},  {"H2", {-0.4, 0.95, -0.15}},
      {"H3", {-0.35, -0.6, 0.85}}, {"N", {-0.3, -0.4, -1.4}}, {"H4", {0.5, -0.8, -1.9}},
      {"H5", {-1.1, 0.1, -1.8}},   {"D", {-0.6, -0.8, -2.8}}};
  std::vector<std::pair<std::string, double>> masses;
  for (size_t i = 0; i < atoms.size(); ++i)
    masses.push_back({atoms[i].first, 1.0 + double(i)});
  TFF m(masses, 1);
  std::vector<std::string> geometry;
  for (const auto& a : atoms)
    geometry.push_back(Atom(a.first, a.second[0], a.second[1], a.second[2]));
  // D lies on the C-N line extended: C-N-D is straight.
  const TXYZ cn = Sub(atoms[4].second, atoms[0].second);
  const TXYZ dpos = {atoms[4].second[0] + 0.9 * cn[0], atoms[4].second[1] + 0.9 * cn[1],
                     atoms[4].second[2] + 0.9 * cn[2]};
  geometry[7] = Atom("D", dpos[0], dpos[1], dpos[2]);
  geometry.push_back(Atom("X", 1.3, 0.2, -1.0));
  m.Geometry(geometry);
  m.Internal({"stretch\tC\tH1", "bend\tH1\tC\tH2", "bend\tC\tN\tD\tX", "plane\tC\tH1\tH2\tH3",
              "bondplane\tN\tC\tH4\tH5", "torsion\tH1\tC\tN\tH4", "torsion\tC\tN", "stretch\tC\tH2",
              "stretch\tC\tH3", "stretch\tN\tH5", "stretch\tN\tD"});
  m.IC->MakeBMatrix(m.X, false);
  ASSERT_EQ(m.IC->ErrorText, "");
  const TMatrix& B = *m.IC->BMatrix;
  ASSERT_EQ(B.RowCount(), 11);
  ASSERT_EQ(B.ColCount(), 24);

  auto at = [](const std::vector<TXYZ>& p, int i) { return p[size_t(i)]; };
  enum { C, H1, H2, H3, N, H4, H5, D };
  // The straight bend's plane is that of C, N and X at the start.
  const TXYZ w0 = Unit(
      Cross(Sub(atoms[0].second, atoms[4].second), Sub(TXYZ{1.3, 0.2, -1.0}, atoms[4].second)));
  const std::vector<std::pair<const char*, TValue>> values = {
      {"stretch",
       [&](auto& p) { return std::sqrt(Dot(Sub(at(p, H1), at(p, C)), Sub(at(p, H1), at(p, C)))); }},
      {"bend",
       [&](auto& p) {
         const TXYZ a = Unit(Sub(at(p, H1), at(p, C))), b = Unit(Sub(at(p, H2), at(p, C)));
         return std::atan2(std::sqrt(Dot(Cross(a, b), Cross(a, b))), Dot(a, b));
       }},
      {"linear bend",
       [&](auto& p) {
         const TXYZ a = Unit(Sub(at(p, C), at(p, N))), b = Unit(Sub(at(p, D), at(p, N)));
         return std::atan2(Dot(Cross(b, a), w0), Dot(a, b));
       }},
      {"plane",
       [&](auto& p) {
         const TXYZ e2 = Unit(Sub(at(p, H1), at(p, C))), e3 = Unit(Sub(at(p, H2), at(p, C))),
                    e4 = Unit(Sub(at(p, H3), at(p, C)));
         return Dot(e2, Cross(e3, e4));
       }},
      {"bondplane",
       [&](auto& p) {
         const TXYZ e2 = Unit(Sub(at(p, C), at(p, N))), e3 = Unit(Sub(at(p, H4), at(p, N))),
                    e4 = Unit(Sub(at(p, H5), at(p, N)));
         const TXYZ n = Cross(e3, e4);
         return std::asin(Dot(e2, n) / std::sqrt(Dot(n, n)));
       }},
      {"torsion", [&](auto& p) { return Dihedral(at(p, H1), at(p, C), at(p, N), at(p, H4)); }},
      {"general torsion",
       [&](auto& p) {
         // Every chain a-C-N-d over the bonds the coordinates name.
         double s = 0;
         int n = 0;
         // Chains through the straight C-N-D have no dihedral and are left out.
         for (int a : {H1, H2, H3})
           for (int d : {H4, H5}) {
             s += Dihedral(at(p, a), at(p, C), at(p, N), at(p, d));
             ++n;
           }
         return s / n;
       }},
  };
  // The plane coordinate's value has that derivative only where the
  // central atom's neighbours lie in one plane: test it there.
  std::vector<TXYZ> base;
  for (const auto& a : atoms)
    base.push_back(a.second);
  base[D] = dpos;
  base.push_back({1.3, 0.2, -1.0});
  const double h = 1e-6;
  for (size_t row = 0; row < values.size(); ++row) {
    std::vector<TXYZ> p0 = base;
    if (std::string(values[row].first) == "plane") {
      // Put H1, H2, H3 and C in one plane (z = 0.03) for this row.
      for (int k : {H1, H2, H3})
        p0[size_t(k)][2] = 0.03;
      TFF planar(masses, 1);
      std::vector<std::string> g;
      for (size_t k = 0; k < p0.size(); ++k)
        g.push_back(Atom(k < atoms.size() ? atoms[k].first : "X", p0[k][0], p0[k][1], p0[k][2]));
      planar.Geometry(g);
      planar.Internal({"plane\tC\tH1\tH2\tH3"});
      planar.IC->MakeBMatrix(planar.X, false);
      ASSERT_EQ(planar.IC->ErrorText, "");
      for (int32_t k = 1; k <= 24; ++k) {
        std::vector<TXYZ> pp = p0, pm = p0;
        pp[size_t((k - 1) / 3)][size_t((k - 1) % 3)] += h;
        pm[size_t((k - 1) / 3)][size_t((k - 1) % 3)] -= h;
        const double d = (values[row].second(pp) - values[row].second(pm)) / (2 * h);
        EXPECT_NEAR((*planar.IC->BMatrix)(1, k), d, 1e-7) << values[row].first << " " << k;
      }
      continue;
    }
    for (int32_t k = 1; k <= 24; ++k) {
      std::vector<TXYZ> pp = p0, pm = p0;
      pp[size_t((k - 1) / 3)][size_t((k - 1) % 3)] += h;
      pm[size_t((k - 1) / 3)][size_t((k - 1) % 3)] -= h;
      double d = values[row].second(pp) - values[row].second(pm);
      d = std::remainder(d, 2 * Pi) / (2 * h);
      EXPECT_NEAR(B(int32_t(row) + 1, k), d, 1e-7) << values[row].first << " column " << k;
    }
  }
  // No row moves under a rigid translation or rotation.
  for (int32_t i = 1; i <= B.RowCount(); ++i)
    for (int axis = 0; axis < 3; ++axis) {
      double t = 0, rot = 0;
      for (int32_t a = 0; a < 8; ++a) {
        t += B(i, 3 * a + axis + 1);
        TXYZ e{};
        e[size_t(axis)] = 1;
        const TXYZ v = Cross(e, base[size_t(a)]);
        for (int c = 0; c < 3; ++c)
          rot += B(i, 3 * a + c + 1) * v[size_t(c)];
      }
      EXPECT_NEAR(t, 0, 1e-12) << i;
      EXPECT_NEAR(rot, 0, 1e-12) << i;
    }
  // The general torsion lists its bond, then each chain's end atoms.
  const std::vector<int32_t>& list = m.IC->AtomLists[6];
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], int32_t(C));
  EXPECT_EQ(list[1], int32_t(N));
  EXPECT_EQ(list.size(), 2u + 3u + 2u);
}

TEST(InternalCoords, CoordinateMessages) {
  struct TCase {
    std::vector<std::string> Rows;
    std::string Error;
    std::string Warning;
  };
  // O, H1, H2 of water; Z an atom at O's place; L an atom on the line
  // H1-O beyond O; X1 a dummy atom off that line.
  const TCase cases[] = {
      {{"stretch\tO\tZ"}, "Row 1:Atoms O and Z are co-incident", ""},
      {{"bend\tO\tH1\tZ"}, "Row 1:Atoms O and Z co-incident", ""},
      {{"bend\tH1\tO\tL"}, "Row 1:H1-O and O-L parallel - specify plane with atom 4", ""},
      {{"bend\tH1\tO\tL\tX1"}, "", ""},
      {{"torsion\tH1\tO"}, "Row 1:No chains for torsion", ""},
      {{"bend\tH1\tO\tH1"}, "Row 1:Col 4:Atoms 1 and 3 identical", ""},
      {{"twist\tO\tH1"}, "Row 1:Col 2:Unknown mode type:twist", ""},
      {{"stretch\tO\tW"}, "Row 1:Col 3:Bad Atom name:W", ""},
      {{"stretch\tO"}, "Row 1:Col 3:Missing Atom 2", ""},
      {{"stretch\tO\tX1"}, "Row 1:Col 3:Dummy Atom not allowed:X1", ""},
      {{"stretch\tO\tH1", "Stretch\to\th1"}, "Row 1:Identical to row 2", ""},
      {{"stretch\tO\tH1\tH2"}, "", "Row 1:Col 4:Warning - extra atom:H2"},
  };
  for (const TCase& c : cases) {
    TFF m({{"O", mO}, {"H1", mH}, {"H2", mH}, {"Z", mO}, {"L", mH}}, 3);
    m.Geometry({Atom("O", 0, 0, 0), Atom("H1", 0, 0, 1), Atom("H2", 0.9, 0, -0.3),
                Atom("Z", 0, 0, 0), Atom("L", 0, 0, -1.1), Atom("X1", 1, 0, 2)});
    m.Internal(c.Rows);
    m.IC->MakeBMatrix(m.X, false);
    EXPECT_EQ(m.IC->ErrorText, c.Error) << c.Rows[0];
    EXPECT_EQ(m.IC->Warnings, c.Warning) << c.Rows[0];
  }
  // A stretch with an extra cell is still built, and the analysis runs.
  TFF w = Water();
  w.IC->MainArray[0].push_back("H2");
  ASSERT_TRUE(w.IC->ApplyOK(false)) << w.IC->ErrorText;
  EXPECT_NE(w.IC->Warnings.find("Warning - extra atom:H2"), std::string::npos);
  ExpectWaterFrequencies(w.IC->Lambda.get(), "extra atom");

  // A placeholder beyond a coordinate's atoms prints its number.
  w.IC->MakeBMatrix(w.X, false);
  w.IC->CurrentAtoms = {0, 1};
  w.IC->HandleError(-1, -1, "%%1 %%2 %%3");
  EXPECT_EQ(w.IC->ErrorText, "O H1 3");

  // An empty table: a 0 × 3N B matrix and no listing.
  TFF e = Water();
  e.IC->ClearArray();
  LogCapture log;
  e.IC->MakeBMatrix(e.X, true);
  ASSERT_NE(e.IC->BMatrix, nullptr);
  EXPECT_EQ(e.IC->BMatrix->RowCount(), 0);
  EXPECT_EQ(e.IC->BMatrix->ColCount(), 9);
  EXPECT_EQ(log.Text().find("B matrix"), std::string::npos);
}

TEST(InternalCoords, StoredPlane1ReadsAsPlane) {
  TFF m({{"C", 12}, {"H1", mH}, {"H2", mH}, {"H3", mH}}, 1);
  m.Geometry({Atom("C", 0, 0, 0), Atom("H1", 1, 0, 0), Atom("H2", -0.5, 0.9, 0),
              Atom("H3", -0.5, -0.9, 0)});
  m.Internal({"plane1\tC\tH1\tH2\tH3"});
  auto copy = ProjectFromText(ProjectText(m.Mix.get()));
  TInternalCoords* ic = FindNode<TInternalCoords>(copy.get());
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(ic->MainArray[0][0], "Plane");
}
