// Predicted constants of an electronic state against closed forms: a
// diatomic's alpha, zero-point B and quartic constants from B and ω, water's
// Coriolis sum rule, and the inertial derivatives against central
// differences of the inertia tensor of the displaced geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "tests/LogCapture.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"

namespace {

using namespace VibStructureTest;

// Writes the displacement of nucleus n in one mode. The mode keeps them as one flat run, three
// components per nucleus, so n = 1 and c = 2 land at offset 5.
void SetL(TElectronicState* s, int32_t mode, int32_t n, ZMatrix::TXYZ v) {
  for (int c = 0; c < 3; ++c)
    s->Mode(mode)->SetParameter(TVibrationalMode::FirstLParameter + 3 * n + c, v[size_t(c)]);
}

struct TModel : VibTest::TModel {
  // The base takes the point group first and the mode count second. The atoms are added in the
  // body because the base model has to exist before a state can be put into it.
  TModel(std::vector<std::pair<std::string, double>> atoms, int32_t nModes, Vib::TPointGroup g)
      : VibTest::TModel(g, nModes) {
    X = AddAtomsState(*this, atoms);
  }
  // Looks a constant up by its text, so the tests do not depend on its position. An unknown name
  // records a failure and yields 0, which lets the remaining checks run.
  double Calc(const std::string& name) {
    // Calculated parameters count from 1, unlike modes and nuclei.
    for (int32_t i = 1; i <= X->NCalculatedParameters(); ++i)
      if (X->CalculatedParameterName(i) == name) return X->CalculatedParameter(i);
    ADD_FAILURE() << name;
    return 0;
  }
  TElectronicState* X;
};

constexpr double rHCl = 1.2746, wHCl = 2990.9;

// Only the chlorine is placed; the hydrogen is left at its initial position, which the expected
// moments take to be the origin.
TModel HCl(TEnergyUnits units = TResonanceUnits::cm1) {
  TModel d({{"H", mH35}, {"Cl", mCl35}}, 1, Vib::TPointGroup::CInfinityv);
  d.Mix->SetEUnits(units);
  for (int c = 0; c < 3; ++c)
    Nuc(d.X, 1)->SetParameter(TMolecularNucleus::px + c, c == 2 ? rHCl : 0);
  // The stretch, mass-weighted to one and keeping the centre of mass.
  const double M = mH35 + mCl35;
  // The two displacements give mH·d² + mCl·d² = mCl/M + mH/M = 1, and their momenta are
  // ∓sqrt(mH·mCl/M), which cancel.
  SetL(d.X, 0, 0, {0, 0, -std::sqrt(mCl35 / (mH35 * M))});
  SetL(d.X, 0, 1, {0, 0, std::sqrt(mH35 / (mCl35 * M))});
  // pOmega is read in the project's unit, so a MHz project needs the wavenumber multiplied by
  // 29979.2458.
  d.X->Mode(0)->SetParameter(TVibrationalMode::pOmega,
                             units == TResonanceUnits::MHz ? wHCl * MHzPerCm1 : wHCl);
  return d;
}

// The tables below hold three modes, so nModes must not exceed 3.
TModel Water(int32_t nModes) {
  TModel w({{"O", mO}, {"H1", mH}, {"H2", mH}}, nModes, Vib::TPointGroup::C2v);
  const double t = thetaHOH * Pi / 180;
  const ZMatrix::TXYZ pos[3] = {{0, 0, 0}, {0, 0, rOH}, {rOH * std::sin(t), 0, rOH * std::cos(t)}};
  for (int32_t n = 0; n < 3; ++n)
    for (int c = 0; c < 3; ++c)
      Nuc(w.X, n)->SetParameter(TMolecularNucleus::px + c, pos[n][size_t(c)]);
  // Symmetric stretch, bend and antisymmetric stretch, written roughly
  // (hydrogens only) and then repaired.
  const ZMatrix::TXYZ u1 = {0, 0, 1}, u2 = {std::sin(t), 0, std::cos(t)};
  // Unit vectors perpendicular to the bonds in the molecular plane, each pointing towards the
  // other hydrogen.
  const ZMatrix::TXYZ p1 = {1, 0, 0}, p2 = {-std::cos(t), 0, std::sin(t)};
  // In the third mode the second hydrogen moves against its bond direction, which is what makes it
  // antisymmetric.
  const ZMatrix::TXYZ vec[3][2] = {{u1, u2}, {p1, p2}, {u1, {-u2[0], 0, -u2[2]}}};
  const double omega[3] = {3657, 1595, 3756};
  for (int32_t m = 0; m < nModes; ++m) {
    for (int h = 0; h < 2; ++h)
      SetL(w.X, m, h + 1, vec[m][h]);
    w.X->Mode(m)->SetParameter(TVibrationalMode::pOmega, omega[m]);
  }
  LogCapture quiet;
  // The geometry and the rough vectors must both be set by now. This step gives the oxygen its
  // share of the motion and makes the modes orthonormal.
  w.X->Orthogonalize();
  return w;
}

} // namespace

TEST(VibPredicted, Diatomic) {
  TModel d = HCl();
  // B, InertialDerivatives and Alphas are results of this call, so it has to come before they are
  // read.
  d.X->PrepareMatrices(false, true);
  const double I = mH35 * mCl35 / (mH35 + mCl35) * rHCl * rHCl;
  const double B = BOf(I);
  ASSERT_NEAR(d.X->B[0] / B, 1, 1e-9);
  const auto& a = d.X->InertialDerivatives.at(0);
  // With I = μr² and dr/dQ = 1/sqrt(μ), the derivative is 2·sqrt(μ)·r = 2·sqrt(I). About z it
  // vanishes because the nuclei stay on the axis.
  EXPECT_NEAR(a[0][0], 2 * std::sqrt(I), 1e-12);
  EXPECT_NEAR(a[1][1], 2 * std::sqrt(I), 1e-12);
  EXPECT_NEAR(a[2][2], 0, 1e-12);
  for (int axis : {0, 1}) {
    // A derivative of 2·sqrt(I) makes the harmonic sum 0.75·4I/I = 3, and −2B²·3/ω is −6B²/ω.
    EXPECT_NEAR(d.X->Alphas[0][size_t(axis)] / (-6 * B * B / wHCl), 1, 1e-9);
    // A second entry exists even with one mode. It has to equal the first, as there is no other
    // mode to couple with.
    EXPECT_NEAR(d.X->Alphas[1][size_t(axis)] / (-6 * B * B / wHCl), 1, 1e-9);
  }
  // The zero-point value is B − α/2, and with α = −6B²/ω this adds 3B²/ω.
  EXPECT_NEAR(d.Calc("Bx0") / (B + 3 * B * B / wHCl), 1, 1e-12);
  EXPECT_EQ(d.Calc("Bz0"), 0);
  // For this molecule about 5.3e-4 cm-1, which is roughly 15900 kHz.
  const double DJ = 4 * B * B * B / (wHCl * wHCl) * MHzPerCm1 * 1000; // kHz
  for (const char* rep : {"IIIr", "IIIl"}) {
    const std::string r = std::string("[") + rep + "]";
    // A linear molecule's distortion energy goes as DJ·(J² − K²)², and expanding the square gives
    // the ratios 1, −2 and 1 checked here.
    EXPECT_NEAR(d.Calc("DJ" + r) / DJ, 1, 1e-9) << rep;
    EXPECT_NEAR(d.Calc("DJK" + r) / DJ, -2, 1e-9) << rep;
    EXPECT_NEAR(d.Calc("DK" + r) / DJ, 1, 1e-9) << rep;
    EXPECT_NEAR(d.Calc("DeltaJ" + r) / DJ, 1, 1e-9) << rep;
  }
  // The count is 112 fixed entries, then 3 Coriolis values for one mode, 2·2 distances and no
  // angles for two nuclei. The names at 113 and 117 depend on these block sizes.
  ASSERT_EQ(d.X->NCalculatedParameters(), 112 + 3 + 4 + 0);
  EXPECT_EQ(d.X->CalculatedParameterName(113), "zetax[v1,v1]");
  EXPECT_EQ(d.X->CalculatedParameter(113), 0);
  EXPECT_EQ(d.X->CalculatedParameterName(117), "r[Cl,H]");
  EXPECT_NEAR(d.X->CalculatedParameter(117), rHCl, 1e-15);
  // Equal moments about x and y leave deltaK undefined, so those two entries must be NaN and the
  // others must not be.
  for (int32_t i = 1; i <= d.X->NCalculatedParameters(); ++i) {
    const std::string n = d.X->CalculatedParameterName(i);
    const bool equalMoments = n == "deltaK[IIIr]" || n == "deltaK[IIIl]";
    EXPECT_EQ(std::isnan(d.X->CalculatedParameter(i)), equalMoments) << n;
  }
  // The mode's own view of the state's arrays.
  TVibrationalMode* v1 = d.X->Mode(0);
  // Three alphas followed by the nine components of the derivative tensor, so index 8 is the fifth
  // of the nine, ayy.
  ASSERT_EQ(v1->NCalculatedParameters(), 12);
  EXPECT_EQ(v1->CalculatedParameterName(1), "alphax");
  EXPECT_EQ(v1->CalculatedParameter(1), d.X->Alphas[0][0]);
  EXPECT_EQ(v1->CalculatedParameterName(8), "ayy");
  EXPECT_EQ(v1->CalculatedParameter(8), a[1][1]);

  // A MHz project predicts the same constants.
  TModel m = HCl(TResonanceUnits::MHz);
  // Only the input ω differs in scale between the two models. A missed conversion would show as a
  // factor of about 30000.
  m.X->PrepareMatrices(false, true);
  EXPECT_NEAR(m.Calc("alphax") / d.Calc("alphax"), 1, 1e-12);
  EXPECT_NEAR(m.Calc("DJ[IIIr]") / d.Calc("DJ[IIIr]"), 1, 1e-12);
}

TEST(VibPredicted, NoModesLeaveNoStaleValues) {
  TModel d = HCl();
  // The modes are removed before the matrices are first built, and the geometry changes between
  // two builds. Values left from the earlier build would then differ from what is checked below.
  d.Mol->SetNModes(TVibratingMolecule::snModes, 0);
  d.X->PrepareMatrices(false, true);
  Nuc(d.X, 1)->SetParameter(TMolecularNucleus::pz, 1.5);
  d.X->PrepareMatrices(false, true);
  EXPECT_NEAR(d.Calc("Bx"), BOf(mH35 * mCl35 / (mH35 + mCl35) * 1.5 * 1.5), 1e-9);
  // Entries 7 to 112 depend on vibrations and have to be NaN without them, not zero or an earlier
  // number. The name check after the loop pins 112 as the end of this block.
  for (int32_t i = 7; i <= 112; ++i)
    EXPECT_TRUE(std::isnan(d.X->CalculatedParameter(i))) << d.X->CalculatedParameterName(i);
  EXPECT_EQ(d.X->CalculatedParameterName(112), "Delta0");
}

TEST(VibPredicted, WaterCoriolisAndInertialDerivatives) {
  TModel w = Water(3);
  w.X->PrepareMatrices(false, true);
  for (int a = 0; a < 3; ++a) {
    const TMatrix& z = *w.X->Zeta[size_t(a)];
    for (int32_t r = 1; r <= 3; ++r)
      for (int32_t s = 1; s <= 3; ++s)
        EXPECT_NEAR(z(r, s), -z(s, r), 1e-15);
  }
  // y is out of the plane: the b2 mode couples to the two a1 modes with a
  // sum rule, and the two a1 modes not at all.
  const TMatrix& zy = *w.X->Zeta[1];
  EXPECT_NEAR(zy(1, 3) * zy(1, 3) + zy(2, 3) * zy(2, 3), 1, 1e-12);
  EXPECT_NEAR(zy(1, 2), 0, 1e-14);
  // The modes of a planar molecule stay in the plane, so their cross products point along y and
  // leave nothing on x or z.
  for (int a : {0, 2})
    for (int32_t r = 1; r <= 3; ++r)
      for (int32_t s = 1; s <= 3; ++s)
        EXPECT_NEAR((*w.X->Zeta[size_t(a)])(r, s), 0, 1e-14);

  TzMatrix* g = w.X->GeometryNode();
  const TMatrix& l = *w.X->lMatrix;
  // Inertia tensor with the atoms moved by delta along normal coordinate k, in the principal
  // frame. lMatrix holds mass-weighted displacements, hence the division by sqrt(Mass). Its rows
  // count from 1, three for each nucleus.
  auto tensor = [&](int32_t k, double delta) {
    std::array<std::array<double, 3>, 3> T{};
    for (const auto& at : g->Atoms) {
      ZMatrix::TXYZ r = at.Principal;
      for (int c = 0; c < 3; ++c)
        r[size_t(c)] += delta * l(3 * at.Nucleus + c + 1, k) / std::sqrt(at.Mass);
      const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          T[size_t(a)][size_t(b)] += at.Mass * ((a == b ? r2 : 0) - r[size_t(a)] * r[size_t(b)]);
    }
    return T;
  };
  // The tensor is quadratic in delta, so a central difference has no truncation error and the
  // tolerance only has to cover rounding.
  const double delta = 1e-4;
  for (int32_t k = 1; k <= 3; ++k) {
    const auto p = tensor(k, delta), m = tensor(k, -delta);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(w.X->InertialDerivatives[size_t(k - 1)][size_t(a)][size_t(b)],
                    (p[size_t(a)][size_t(b)] - m[size_t(a)][size_t(b)]) / (2 * delta), 1e-8);
  }
}

TEST(VibPredicted, AlphaRules) {
  {
    // With one mode there is no Coriolis partner, so alpha is the harmonic part alone and can be
    // written down in full.
    TModel w = Water(1);
    w.X->PrepareMatrices(false, true);
    const auto& a = w.X->InertialDerivatives.at(0);
    // Must match the first frequency that Water sets.
    const double omega = 3657;
    for (int x = 0; x < 3; ++x) {
      double H = 0;
      for (int b = 0; b < 3; ++b)
        H += 0.75 * a[size_t(x)][size_t(b)] * a[size_t(x)][size_t(b)] / w.X->I[size_t(b)];
      const double B = w.X->B[size_t(x)];
      EXPECT_NEAR(w.X->Alphas[0][size_t(x)], -2 * B * B * H / omega, 1e-15);
      EXPECT_EQ(w.X->Alphas[1][size_t(x)], w.X->Alphas[0][size_t(x)]);
    }
  }
  // The bend and the antisymmetric stretch 0.5 cm-1 apart: their Coriolis
  // coupling is resonant and left out, so the bend keeps its harmonic term.
  TModel w = Water(3);
  // Modes count from 0 here, so this is the antisymmetric stretch, moved next to the bend at 1595.
  w.X->Mode(2)->SetParameter(TVibrationalMode::pOmega, 1595.5);
  w.X->PrepareMatrices(false, true);
  const auto& a = w.X->InertialDerivatives.at(1);
  double H = 0;
  for (int b = 0; b < 3; ++b)
    H += 0.75 * a[1][size_t(b)] * a[1][size_t(b)] / w.X->I[size_t(b)];
  const double By = w.X->B[1];
  // Had the coupling been kept, its term would grow with the inverse of the 0.5 cm-1 gap and swamp
  // this value.
  EXPECT_NEAR(w.X->Alphas[1][1], -2 * By * By * H / 1595, 1e-14);

  // The tables are printed only with a high print level, and the first argument of the
  // PrepareMatrices call below has to ask for printing.
  w.Mix->SetPrintLevel(TPrintLevel::plAll);
  LogCapture log;
  w.X->PrepareMatrices(true, true);
  // The approximate table's heading begins with the same words as the plain one, so a count of 2
  // means one of each.
  EXPECT_EQ(log.Count("Vibrational dependence of rotational constants/cm-1"), 2);
  const std::string approx = "Vibrational dependence of rotational constants/cm-1 from second "
                             "derivative of inverse of moment of interia matrix only";
  EXPECT_EQ(log.Count(approx), 1);
  // rfind gives the last place where the shared words occur. If it lies after the approximate
  // heading, the plain table is printed second.
  EXPECT_LT(log.Text().find(approx),
            log.Text().rfind("Vibrational dependence of rotational constants/cm-1"));
}
