// Cartesian-displacement and symmetry coordinates: water through every
// route against the closed-form GF frequencies, the messages of bad
// coordinate sets, the rigid-motion check and repair, the potential-energy
// distribution, the force constants carried between coordinate sets, and
// the state's chain of force-field nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvante/node/ShellServices.h"
#include "tests/LogCapture.h"
#include "tests/orvante/molecules/vib/ICFixture.h"

namespace {

using namespace ICTest;

// Converts each λ to cm⁻¹ with OmegaOf and compares the ratio, so 1e-6 is a relative tolerance.
// The column vector counts from 1 and the expected array from 0. A failed ASSERT leaves this
// function only; the calling test carries on after it.
void ExpectOmegas(const TColumnVector* lambda, const std::array<double, 3>& expected,
                  const std::string& route) {
  ASSERT_NE(lambda, nullptr) << route;
  ASSERT_GE(lambda->Size(), 3) << route;
  for (int32_t i = 1; i <= 3; ++i)
    EXPECT_NEAR(OmegaOf((*lambda)[i]) / expected[size_t(i - 1)], 1, 1e-6) << route << " " << i;
}

// Rows of U over the two stretches and the bend, in the order in which Water() enters them. The
// factor is 1/√2, so each row has unit length and the three are mutually orthogonal, which the
// UU^T check demands.
const char* const S1 = "0.70710678118654752\t0.70710678118654752\t0";
const char* const S2 = "0\t0\t1";
const char* const S3 = "0.70710678118654752\t-0.70710678118654752\t0";

// The water force field in S1, S2, S3.
std::vector<std::string> SymmetryF() {
  // F = U f Uᵀ worked out by hand: F11 = 8.454 − 0.101 = 8.353, F33 = 8.454 + 0.101 = 8.555, F12 =
  // √2·0.219 ≈ 0.3097. S3 has the other symmetry, so its couplings to S1 and S2 vanish and get no
  // row.
  const double fr = 8.454, frr = -0.101, fa = 0.697, fra = 0.219;
  return {Format("%.17g\t1\t1", fr + frr), Format("%.17g\t2\t2", fa),
          Format("%.17g\t3\t3", fr - frr), Format("%.17g\t1\t2", std::sqrt(2) * fra)};
}

TSymmetryCoords* AddSymmetry(TFF& w, std::vector<std::string> rows,
                             std::vector<std::string> f = {}) {
  auto* s = TMNode::New<TSymmetryCoords>(w.X);
  // The name is part of the path by which ProjectRoundTripAndMethodsByName calls this node, as is
  // "CD" for the Cartesian node below.
  s->SetName("S");
  for (const std::string& r : rows)
    s->AddRow(r);
  for (const std::string& r : f)
    s->AddFRow(r);
  return s;
}

TCartesianDisplacements* AddCartesian(TFF& w) {
  auto* c = TMNode::New<TCartesianDisplacements>(w.X);
  c->SetName("CD");
  return c;
}

// Writes row i (from 1) of B as a line of the table. Seventeen significant digits bring a double
// back unchanged, so a B matrix passed through the table as text loses nothing.
std::string RowText(const TMatrix& B, int32_t i) {
  std::string s;
  for (int32_t k = 1; k <= B.ColCount(); ++k)
    s += (k > 1 ? "\t" : "") + Format("%.17g", B(i, k));
  return s;
}

} // namespace

TEST(CartesianDisplacements, WaterWithAndWithoutDirectRows) {
  const auto expected = WaterOmegas();
  TFF w = Water();
  TCartesianDisplacements* cd = AddCartesian(w);
  // An empty table: the internal B, and its axis system.
  w.IC->SetFlag(TInternalCoords::sInPrincipalAxis, true);
  ASSERT_TRUE(cd->ApplyOK(false)) << cd->ErrorText;
  EXPECT_TRUE(cd->InPrincipalAxis());
  ExpectOmegas(cd->Lambda.get(), expected, "empty table");
  w.IC->SetFlag(TInternalCoords::sInPrincipalAxis, false);

  // The three internal rows given directly.
  w.IC->MakeBMatrix(w.X, false);
  // A copy, so that the rows written below do not depend on what later calls do to the node's own
  // matrix.
  const TMatrix B(*w.IC->BMatrix);
  for (int32_t i = 1; i <= 3; ++i)
    cd->AddRow(RowText(B, i));
  ASSERT_TRUE(cd->ApplyOK(false)) << cd->ErrorText;
  ExpectOmegas(cd->Lambda.get(), expected, "direct rows");
  // All three rows came from the table; none was filled in from the internal coordinates.
  EXPECT_EQ(cd->DirectRows, (std::vector<bool>{true, true, true}));
}

TEST(CartesianDisplacements, RowsMessagesAndAxes) {
  // A fifth row beside four internal coordinates.
  TFF w = Water();
  w.IC->AddRow("stretch\tH1\tH2");
  TCartesianDisplacements* cd = AddCartesian(w);
  // An empty row, or one holding only a blank, keeps the internal coordinate of that number. The
  // fifth has no internal counterpart and extends B. Its entries 1 and 7 are x of the first and of
  // the third nucleus, since (7 − 1)/3 = 2 counting from 0; blank or absent entries read as zero.
  cd->MainArray = {{}, {" "}, {}, {}, {"1", "", "", "", "", "", "-1"}};
  cd->MakeBMatrix(w.X, false);
  ASSERT_EQ(cd->ErrorText, "");
  ASSERT_EQ(cd->BMatrix->RowCount(), 5);
  // A row's name tells its source: B for a row given directly, R for one taken over from the
  // internal coordinates.
  EXPECT_EQ(cd->NameB(5), "B5");
  EXPECT_EQ(cd->NameB(4), "R4");
  EXPECT_EQ((*cd->BMatrix)(5, 1), 1);
  EXPECT_EQ((*cd->BMatrix)(5, 7), -1);
  EXPECT_EQ((*cd->BMatrix)(5, 2), 0);

  // Direct rows over internal rows left, in another axis system.
  cd->SetFlag(TCartesianDisplacements::sInPrincipalAxis, true);
  // Rows 1 to 4 still come from the internal node, whose flag is unset, while row 5 now counts as
  // principal-axis. One B matrix cannot mix the two systems, so the step has to fail.
  EXPECT_FALSE(cd->ApplyOK(false));
  EXPECT_EQ(cd->ErrorText,
            "Internal Co-ordinates and Cartesian Displacement not in same axis system for " +
                cd->UniqueName(false));

  // Nothing at all.
  TFF e = Water(false);
  // With the internal table emptied as well, neither source supplies a row.
  e.IC->ClearArray();
  TCartesianDisplacements* none = AddCartesian(e);
  none->MakeBMatrix(e.X, false);
  EXPECT_EQ(none->ErrorText, "No Valence or Cartesian internal modes specified");
}

TEST(CartesianDisplacements, RigidMotionCheckAndRepair) {
  const auto expected = WaterOmegas();
  TFF w = Water();
  TCartesianDisplacements* cd = AddCartesian(w);
  w.IC->MakeBMatrix(w.X, false);
  const TMatrix B(*w.IC->BMatrix);
  for (int32_t i = 1; i <= 3; ++i)
    cd->AddRow(RowText(B, i));
  {
    LogCapture log;
    cd->MakeBMatrix(w.X, false);
    // The text of the table is kept to show that a repair which finds nothing to change does not
    // rewrite the rows either, not even in their formatting.
    const TStringArrayArray before = cd->MainArray;
    cd->CheckBMatrix(true, true);
    EXPECT_NE(log.Text().find("0 co-ordinates changed"), std::string::npos);
    EXPECT_EQ(cd->MainArray, before);
  }
  // Row 1 with a rotation about z (through the origin) mixed in: each
  // atom moved by its mass times e_z × r.
  TzMatrix* g = w.X->GeometryNode();
  // Fills Atoms, which the loop below reads.
  g->Apply(false);
  TMatrix mixed(B);
  for (const TzMatrix::TAtom& a : g->Atoms) {
    // e_z × r = (−y, x, 0). For an atom of mass 1 at (2, 0, 0) this adds 0.3·2 = 0.6 to its y
    // column; for nucleus 2 that column is 3·2 + 1 + 1 = 8. The mass factor matters: weighted by
    // inverse masses, the added part is orthogonal to the original row, because an internal
    // coordinate does not respond to a rotation. Projecting the rigid motions out therefore gives
    // back exactly the original row.
    const double v[3] = {-a.Input[1], a.Input[0], 0};
    for (int c = 0; c < 3; ++c)
      mixed.SetValue(1, 3 * a.Nucleus + c + 1, B(1, 3 * a.Nucleus + c + 1) + 0.3 * a.Mass * v[c]);
  }
  cd->MainArray[0] = {};
  // The flags are true for row 1 alone, the only row in which mixed differs from B.
  cd->UpdateBMatrix(mixed, {true, false, false}, false);
  ASSERT_TRUE(cd->ApplyOK(false));
  // The admixture must visibly spoil the first frequency; otherwise the agreement after the repair
  // would prove nothing.
  EXPECT_GT(std::fabs(OmegaOf((*cd->Lambda)[1]) / expected[0] - 1), 1e-3);
  {
    LogCapture log;
    cd->CheckBMatrix(true, true);
    EXPECT_NE(log.Text().find("1 co-ordinates changed"), std::string::npos) << log.Text();
  }
  // The repair updates the matrix at once, so it can be compared before the next ApplyOK
  // recalculates the frequencies.
  for (int32_t k = 1; k <= 9; ++k)
    EXPECT_NEAR((*cd->BMatrix)(1, k), B(1, k), 1e-12) << k;
  ASSERT_TRUE(cd->ApplyOK(false));
  ExpectOmegas(cd->Lambda.get(), expected, "after the repair");
}

TEST(CartesianDisplacements, RowsFromTheNormalModes) {
  TFF w = Water();
  // Gives the state the normal modes from which CalculateFromL builds its rows.
  ASSERT_TRUE(w.IC->ApplyOK(false));
  TCartesianDisplacements* cd = AddCartesian(w);
  for (bool principal : {false, true}) {
    // An empty table follows the internal coordinates' axes.
    cd->ClearArray();
    w.IC->SetFlag(TInternalCoords::sInPrincipalAxis, principal);
    // Clearing the table first matters in the second pass: the rows left by the first would be
    // direct rows in the original axes, and the node would no longer follow the internal flag.
    cd->CalculateFromL(false, true);
    ASSERT_EQ(cd->InPrincipalAxis(), principal);
    ASSERT_EQ(cd->MainArray.size(), 3u);
    ASSERT_NE(cd->BMatrix, nullptr);
    // Each row gives one normal coordinate from the displacements.
    w.X->PrepareMatrices(false, true);
    const TMatrix& adm = *w.X->adm;
    const TMatrix& l = *w.X->lMatrix;
    const double mass[] = {mO, mH, mH};
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j) {
        // Row i of B times the displacements of mode j must give δ_ij. In the principal axes these
        // come from the mass-weighted vectors l, divided by √m; in the original axes adm already
        // holds them. (k − 1)/3 turns a column into its nucleus: columns 4 to 6 belong to the
        // first hydrogen.
        double s = 0;
        for (int32_t k = 1; k <= 9; ++k)
          s += (*cd->BMatrix)(i, k) *
               (principal ? l(k, j) / std::sqrt(mass[(k - 1) / 3]) : adm(k, j));
        EXPECT_NEAR(s, i == j ? 1 : 0, 1e-10) << principal << i << j;
      }
  }
}

// ---------------------------------------------------------------------------
// Symmetry coordinates

TEST(SymmetryCoords, WaterInSymmetryCoordinates) {
  const auto expected = WaterOmegas();
  TFF w = Water();
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3}, SymmetryF());
  // A different internal f: the symmetry node's own F is the one used.
  w.IC->FArray[0][0] = "9.9";
  ASSERT_TRUE(s->ApplyOK(false)) << s->ErrorText;
  ExpectOmegas(s->Lambda.get(), expected, "F in symmetry coordinates");
  // Restored here because the next calculation takes its force constants from the internal table.
  w.IC->FArray[0][0] = "8.454";
  EXPECT_NE(s->Warnings.find(
                "Warning - force constant matrix given in both internal and symmetry coordinates"),
            std::string::npos);
  EXPECT_EQ(w.Mol->NModes(), 3);
  // The result must also have reached the state's own modes, not just this node's Lambda.
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(w.Omega(i) / expected[size_t(i)], 1, 1e-6);
  // The largest element of each column is positive.
  const TMatrix& Ls = *s->LsMatrix;
  // The sign of an eigenvector is arbitrary, so a convention has to fix it. The search goes by
  // absolute value, while "at" keeps the signed element.
  for (int32_t j = 1; j <= 3; ++j) {
    double big = 0, at = 0;
    for (int32_t i = 1; i <= 3; ++i)
      if (std::fabs(Ls(i, j)) > big) {
        big = std::fabs(Ls(i, j));
        at = Ls(i, j);
      }
    EXPECT_GT(at, 0) << j;
  }

  s->ClearFArray();
  ASSERT_TRUE(s->ApplyOK(false)) << s->ErrorText;
  ExpectOmegas(s->Lambda.get(), expected, "F from the internal f");
  // The warning of the previous run is gone: each calculation starts with an empty list, and now
  // only one set of force constants is given.
  EXPECT_EQ(s->Warnings, "");

  // An empty table: the symmetry coordinates are the coordinates.
  s->ClearArray();
  ASSERT_TRUE(s->ApplyOK(false)) << s->ErrorText;
  ExpectOmegas(s->Lambda.get(), expected, "empty table");
  // Compared exactly: U must be a true identity here, not a computed product that comes close to
  // one.
  const TMatrix& U = *s->UMatrix;
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_EQ(U(i, j), i == j ? 1 : 0);

  // One row is that row, not the identity.
  s->AddRow(S3);
  // A table with fewer rows than internal coordinates must give a 1×3 matrix. Element 2 is the
  // −1/√2 of S3.
  s->MakeU(s->GetCartesianDisplacements());
  ASSERT_EQ(s->UMatrix->RowCount(), 1);
  EXPECT_NEAR((*s->UMatrix)(1, 2), -std::sqrt(0.5), 1e-15);
}

TEST(SymmetryCoords, Failures) {
  struct TCase {
    std::vector<std::string> Rows, F;
    std::string Error;
  };
  // Repeating S1 makes the first two rows of G equal, so the factorisation stops at the leading
  // minor of order 2, the reported code; this comes before the UU^T check, which the set would
  // fail too. "1 1 0" passes the factorisation but has squared length 2, not 1. In the last case
  // S3 stands alone in its symmetry block, so F33 = −1 makes its eigenvalue negative; sorted
  // downwards, it is the third.
  const TCase cases[] = {
      {{S1, S1, S2}, {}, "dpotrf fails (code 2) - redundant coordinates?"},
      {{S1, "0\t0\t0", S2}, {}, "Symmetry co-ordinate 2 has no net displacement"},
      {{"1\t1\t0", S2}, {}, "UU^T check fails"},
      {{S1, S2, S3}, {"8.353\t1\t1", "0.697\t2\t2", "-1\t3\t3"}, "Negative Frequency for v3"},
  };
  for (const TCase& c : cases) {
    TFF w = Water();
    TSymmetryCoords* s = AddSymmetry(w, c.Rows, c.F);
    LogCapture log;
    EXPECT_FALSE(s->ApplyOK(true)) << c.Error;
    EXPECT_EQ(s->ErrorText, c.Error);
    // A failed calculation must not leave a matrix that could be taken for a result.
    EXPECT_EQ(s->LMatrix, nullptr) << c.Error;
    if (c.Error.starts_with("dpotrf")) {
      EXPECT_NE(log.Text().find("Partial decomposition of G matrix so that G = CC^T"),
                std::string::npos);
      EXPECT_NE(log.Text().find("Eigenvalues of G matrix"), std::string::npos);
    }
  }
  // A check ends after the factorisation, silently.
  TFF w = Water();
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3});
  LogCapture log;
  // The final argument asks for the check alone: C, the factor of G, is built, but neither the
  // eigenvectors nor the eigenvalues.
  s->MakeLMatrix(w.X, false, false, false, true);
  EXPECT_EQ(s->ErrorText, "");
  EXPECT_NE(s->CMatrix, nullptr);
  EXPECT_EQ(s->LsMatrix, nullptr);
  EXPECT_EQ(s->Lambda, nullptr);
  EXPECT_EQ(log.Text(), "");
}

TEST(SymmetryCoords, PreserveSAndTheEnergyDistribution) {
  TFF w = Water();
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3}, SymmetryF());
  s->SetFlag(TSymmetryCoords::sPreserveS, true);
  LogCapture log;
  ASSERT_TRUE(s->ApplyOK(true)) << s->ErrorText;
  // Mode i is the one symmetry coordinate i dominates: a1 stretch, bend, b2.
  const auto o = WaterOmegas();
  ExpectOmegas(s->Lambda.get(), {o[1], o[2], o[0]}, "PreserveS");
  // Column j is a mode and row i a symmetry coordinate, so the diagonal element has to be the
  // largest of its column.
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i)
      if (i != j) {
        EXPECT_GT(std::fabs((*s->LsMatrix)(j, j)), std::fabs((*s->LsMatrix)(i, j)));
      }

  // In every mode the listed lower triangle adds up to 100.
  const std::string text = log.Text();
  const size_t start = text.find("Potential energy distribution");
  ASSERT_NE(start, std::string::npos);
  // The first getline takes the rest of the title line, the second the remark below it.
  std::istringstream in(text.substr(start));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line, "(Zero rows omitted)");
  for (int32_t mode = 1; mode <= 3; ++mode) {
    std::getline(in, line);
    EXPECT_EQ(line, w.X->NameMode(mode));
    double sum = 0;
    int32_t n = 0;
    // Peeking tells a coordinate row, which starts with S, from the heading of the next mode
    // without consuming that heading. The first five characters are the row's label and must not
    // be read as numbers.
    while (in.peek() == 'S' && std::getline(in, line)) {
      std::istringstream words(line.substr(5));
      double x;
      while (words >> x) {
        sum += x;
        ++n;
      }
    }
    // Each printed number may be off by 0.05, the rounding of one decimal, so the tolerance grows
    // with their count: six numbers allow 0.3.
    EXPECT_NEAR(sum, 100, 0.05 * n + 1e-9) << mode;
  }
}

TEST(SymmetryCoords, ForceConstantsBetweenCoordinateSets) {
  // F in symmetry coordinates back to the internal f = UᵀFU.
  TFF w = Water(false);
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3}, SymmetryF());
  // By hand, f11 = (8.353 + 8.555)/2 = 8.454, f12 = (8.353 − 8.555)/2 = −0.101 and f13 =
  // √2·0.219/√2 = 0.219.
  w.IC->CalculateFFromF(false, true);
  w.IC->MakeBMatrix(w.X, false);
  w.IC->MakeFMatrix(3, "f", false, w.IC->NameRFn());
  ASSERT_NE(w.IC->FMatrix, nullptr);
  const double f[3][3] = {{8.454, -0.101, 0.219}, {-0.101, 8.454, 0.219}, {0.219, 0.219, 0.697}};
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_NEAR((*w.IC->FMatrix)(i, j), f[i - 1][j - 1], 1e-12) << i << j;

  // The symmetry F from the state's modes.
  ASSERT_TRUE(w.IC->ApplyOK(false));
  // F is emptied after the modes have been calculated from the internal f, so what CalculateF
  // writes can come only from those modes. The detour through an eigenvalue problem is why the
  // tolerance is 1e-8 here and 1e-12 above.
  s->ClearFArray();
  s->CalculateF(false, true);
  ASSERT_EQ(s->ErrorText, "");
  s->MakeFMatrix(3, "F", false, &TSymmetryCoords::NameS);
  const double fr = 8.454, frr = -0.101, fa = 0.697, fra = 0.219;
  const double F[3][3] = {
      {fr + frr, std::sqrt(2) * fra, 0}, {std::sqrt(2) * fra, fa, 0}, {0, 0, fr - frr}};
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_NEAR((*s->FMatrix)(i, j), F[i - 1][j - 1], 1e-8) << i << j;

  // What the transformation needs.
  auto raised = [&]() -> std::string {
    try {
      w.IC->CalculateFFromF(false, false);
    } catch (const EReportException& e) {
      return e.Message;
    }
    return "";
  };
  // F stays empty from here on, so the two later messages also show that the count of active
  // symmetry nodes and the internal node's active flag are checked before the missing F.
  s->ClearFArray();
  EXPECT_EQ(raised(), "No F matrix");
  TSymmetryCoords* twin = AddSymmetry(w, {S1, S2, S3});
  EXPECT_EQ(raised(), "More than one active Symmetry Coords");
  delete twin;
  w.IC->SetFlag(TActiveMNodeWithArray::sActive, false);
  EXPECT_EQ(raised(), "Internal Co-ords must be active for this transformation");
}

// ---------------------------------------------------------------------------
// The chain of an electronic state

TEST(ForceFieldChain, TheHighestActiveNodeIsApplied) {
  TFF w = Water();
  // A blank row leaves every coordinate to the internal node, so the Cartesian step is present in
  // the chain but changes nothing.
  AddCartesian(w)->AddRow("");
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3}, SymmetryF());
  s->SetFlag(TSymmetryCoords::sPreserveS, true);
  const int32_t g = s->Generation;
  w.Fixup();
  EXPECT_GT(s->Generation, g);
  // The symmetry route's order: S1, S2, S3.
  const auto o = WaterOmegas();
  // The internal route would put b2 first. Finding the a1 stretch there shows that the modes come
  // from the symmetry node.
  EXPECT_NEAR(w.Omega(0) / o[1], 1, 1e-6);
  EXPECT_NEAR(w.Omega(2) / o[0], 1, 1e-6);

  // Two calculations: two generations.
  const int32_t gi = w.IC->Generation;
  // Generation counts calculations, not changes: the second run has the same input and still
  // raises it.
  ASSERT_TRUE(w.IC->ApplyOK(false));
  ASSERT_TRUE(w.IC->ApplyOK(false));
  EXPECT_EQ(w.IC->Generation, gi + 2);

  // Two active internal-coordinate nodes.
  auto* second = TMNode::New<TInternalCoords>(w.X);
  second->AddRow("stretch\tO\tH1");
  // FixupProperties hands the failure back as an object, and a null pointer means success.
  std::unique_ptr<Exception> e = w.Mix->FixupProperties();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, "More than one active TInternalCoords");
  delete second;
}

TEST(ForceFieldChain, GeometryAddedLaterIsFound) {
  TFF w({{"O", mO}, {"H1", mH}, {"H2", mH}}, 3);
  const double t = thetaHOH * Pi / 180;
  // O at the origin, H1 on the z axis and H2 in the xz plane at the HOH angle from it. The loop
  // below relies on px and the two parameters after it being x, y and z.
  const double pos[3][3] = {{0, 0, 0}, {0, 0, rOH}, {rOH * std::sin(t), 0, rOH * std::cos(t)}};
  for (int32_t i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c)
      Nuc(w.X, i)->SetParameter(TMolecularNucleus::px + c, pos[i][c]);
  w.Internal({"stretch\tO\tH1", "stretch\tO\tH2", "bend\tH1\tO\tH2"}, WaterF);
  ASSERT_TRUE(w.IC->ApplyOK(false)) << w.IC->ErrorText;
  ExpectOmegas(w.IC->Lambda.get(), WaterOmegas(), "nuclei");
  // Even without a geometry table there is a Z-matrix node to work with. It stays cached when a
  // real table is added, until UpdateObjectChain looks through the children again.
  TzMatrix* before = w.IC->GetZMatrix();
  ASSERT_NE(before, nullptr);
  TzMatrix* g = w.Geometry({"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  EXPECT_EQ(w.IC->GetZMatrix(), before);
  w.X->UpdateObjectChain();
  EXPECT_EQ(w.IC->GetZMatrix(), g);
}

TEST(ForceFieldChain, ProjectRoundTripAndMethodsByName) {
  TFF w = Water();
  AddCartesian(w)->AddRow("");
  AddSymmetry(w, {S1, S2, S3}, SymmetryF());
  // The fix-up comes before the text is taken, so that the text holds calculated values and the
  // reloaded project's own fix-up has nothing left to alter.
  w.Fixup();
  const std::string text = ProjectText(w.Mix.get());
  auto back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  EXPECT_EQ(ProjectText(back.get()), text);
  auto* state = FindNode<TElectronicState>(back.get());
  ASSERT_NE(state, nullptr);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(state->OmegaCm1(i) / w.Omega(i), 1, 1e-12);

  // The three transformations by name, as a script or the command line
  // calls them.
  auto* cd = FindNode<TCartesianDisplacements>(back.get());
  auto* s = FindNode<TSymmetryCoords>(back.get());
  LogCapture log;
  // The path is made of node names, ending in the method and its arguments. Listing is switched on
  // for this call because the log is what shows that it ran; the next two are recognised by the
  // tables they fill.
  back->HandleExpression("Sp.Vib.Ground.X.IC.CalculateFfromF(true,false)");
  EXPECT_NE(log.Text().find("Transformation between internal and symmetry co-ordinates"),
            std::string::npos);
  back->HandleExpression("Sp.Vib.Ground.X.CD.CalculateFromL(false,true)");
  EXPECT_EQ(cd->MainArray.size(), 3u);
  s->ClearFArray();
  back->HandleExpression("Sp.Vib.Ground.X.S.CalculateF(false,true)");
  EXPECT_FALSE(s->FArray.empty());
}

namespace {

// Stands in for the user interface: instead of opening a form, it notes which node asked for one,
// in order.
class TRecordingShell : public TShellServices {
public:
  void ConnectInternalCoordsForm(TMNode* n) override { Opened.push_back(n); }
  void ConnectCartesianDisplacementsForm(TMNode* n) override { Opened.push_back(n); }
  void ConnectSymmetryCoordsForm(TMNode* n) override { Opened.push_back(n); }
  std::vector<TMNode*> Opened;
};

} // namespace

TEST(ForceFieldChain, ViewCommandsAndFailures) {
  TFF w = Water();
  TCartesianDisplacements* cd = AddCartesian(w);
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3});
  // Declared before the scope object that refers to it, and so destroyed after it.
  TRecordingShell shell;
  Global::TScopedShell scoped(shell);
  const std::pair<TMNode*, const char*> nodes[] = {{w.IC, "View and edit internal co-ordintes"},
                                                   {cd, "View and edit cartesian displacements"},
                                                   {s, "View and edit symmetry co-ordinates"}};
  for (auto [node, hint] : nodes) {
    TNodeCommandList menu;
    node->AddHandlersToMenu(menu);
    bool found = false;
    for (const TNodeCommand& c : menu)
      if (c.Caption == "View...") {
        EXPECT_EQ(c.Hint, hint);
        c.Call();
        found = true;
      }
    EXPECT_TRUE(found) << hint;
  }
  EXPECT_EQ(shell.Opened, (std::vector<TMNode*>{w.IC, cd, s}));
  // With the higher nodes gone, the internal node is the one the fix-up applies, and its error is
  // the one reported.
  delete s;
  delete cd;

  // A coordinate that cannot be read: the fix-up names the node and its
  // error, and the failed step leaves no matrix behind.
  ASSERT_TRUE(w.IC->ApplyOK(false));
  ASSERT_NE(w.IC->LMatrix, nullptr);
  w.IC->AddRow("stretch\tO\tW");
  std::unique_ptr<Exception> e = w.Mix->FixupProperties();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Message, w.IC->UniqueName(false) + " - Row 4:Col 3:Bad Atom name:W");
  EXPECT_EQ(w.X->LastError(), "Row 4:Col 3:Bad Atom name:W");
  EXPECT_EQ(w.IC->LMatrix, nullptr);
  EXPECT_EQ(w.IC->Lambda, nullptr);
  // A member destroyed leaves no link behind.
  delete w.IC;
  // Every entry is expected to be null, not only that of the deleted node, although the geometry
  // node still exists.
  for (TActiveMNodeWithArray* n : w.X->Chain)
    EXPECT_EQ(n, nullptr);
}

TEST(ForceFieldChain, ListingsOfEveryRoute) {
  struct TCase {
    const char* Route;
    std::vector<std::string> Titles;
  };
  const TCase cases[] = {
      {"internal",
       {"B matrix in Original Axis System", "f Matrix in Cartesian co-ordinates",
        "l Matrix (R and T labels arbitrary)",
        "Transformation between dimensionless normal coordinates and Internal coordinates"}},
      {"cartesian", {"B matrix after direct input of 3 rows in Original Axis System", "GF"}},
      {"symmetry",
       {"G matrix decomposed so that G = CC^T", "C^TFC", "L Matrix", "L^-1T",
        "Potential energy distribution in internal co-ordinates", "AL  ",
        "Transformation between dimensionless normal coordinates and Symmetry coordinates"}},
  };
  for (const TCase& c : cases) {
    TFF w = Water();
    TlMatrixMNode* node = w.IC;
    // Converted to std::string so that the characters are compared and not the pointers.
    if (std::string(c.Route) == "cartesian") {
      TCartesianDisplacements* cd = AddCartesian(w);
      w.IC->MakeBMatrix(w.X, false);
      const TMatrix B(*w.IC->BMatrix);
      for (int32_t i = 1; i <= 3; ++i)
        cd->AddRow(RowText(B, i));
      node = cd;
    } else if (std::string(c.Route) == "symmetry") {
      node = AddSymmetry(w, {S1, S2, S3});
    }
    LogCapture log;
    ASSERT_TRUE(node->ApplyOK(true)) << c.Route << ": " << node->ErrorText;
    for (const std::string& t : c.Titles)
      EXPECT_NE(log.Text().find(t), std::string::npos) << c.Route << ": " << t;
  }
  // The square inversion of the derived force constants, listed.
  TFF w = Water();
  // CalculateF works back from the state's modes, so these must exist first.
  ASSERT_TRUE(w.IC->ApplyOK(false));
  LogCapture log;
  w.IC->CalculateF(true, false);
  EXPECT_EQ(w.IC->ErrorText, "");
  for (const char* t : {"Transformation between normal and internal co-ordinates, C = BM^1/2l",
                        "Transformation between internal and normal co-ordinates",
                        "Force constant matrix in internal co-ordinates"})
    EXPECT_NE(log.Text().find(t), std::string::npos) << t;
}

TEST(ForceFieldChain, DefaultNodesAndAGivenCartesianNode) {
  TFF w = Water();
  // An inactive second internal-coordinate node is no rival.
  auto* off = TMNode::New<TInternalCoords>(w.X);
  off->AddRow("stretch\tO\tH1");
  off->SetFlag(TActiveMNodeWithArray::sActive, false);
  w.Fixup();
  EXPECT_EQ(w.X->Chain[1], w.IC);
  // Without a Cartesian-displacement child the symmetry node works over a
  // default one that belongs to the state's chain, not to its children.
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3});
  TCartesianDisplacements* d = s->GetCartesianDisplacements();
  ASSERT_NE(d, nullptr);
  // No owner, because the default node is held by Dummies; it knows its state through Context
  // instead.
  EXPECT_EQ(d->Owner(), nullptr);
  EXPECT_EQ(d->Context, w.X);
  EXPECT_EQ(d, w.X->Dummies[2].get());

  // One run over another Cartesian-displacement node, then the cache again.
  auto* cd = TMNode::New<TCartesianDisplacements>(w.X);
  // Being inactive, this node cannot enter through the chain; it takes part only because
  // MakeLMatrix is given it.
  cd->SetFlag(TActiveMNodeWithArray::sActive, false);
  w.IC->MakeBMatrix(w.X, false);
  const TMatrix B(*w.IC->BMatrix);
  for (int32_t i = 1; i <= 3; ++i)
    cd->AddRow(RowText(B, i));
  s->MakeLMatrix(w.X, false, cd);
  EXPECT_EQ(s->ErrorText, "");
  EXPECT_TRUE(cd->DirectRows.size() == 3u);
  ExpectOmegas(s->Lambda.get(), WaterOmegas(), "given node");
  // The node passed in served that one call and did not replace the default.
  EXPECT_EQ(s->GetCartesianDisplacements(), d);
}

TEST(ForceFieldChain, NodesAddedAfterTheChainWasBuilt) {
  TFF w({{"O", mO}, {"H1", mH}, {"H2", mH}}, 3);
  w.Geometry({"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  ASSERT_NE(w.X->GeometryNode(), nullptr); // the chain holds the geometry only
  w.Internal({"stretch\tO\tH1", "stretch\tO\tH2", "bend\tH1\tO\tH2"}, WaterF);
  TSymmetryCoords* s = AddSymmetry(w, {S1, S2, S3});
  // There is no call of UpdateObjectChain here: ApplyOK itself has to pick up both nodes added
  // since the chain was built.
  ASSERT_TRUE(s->ApplyOK(false)) << s->ErrorText;
  ExpectOmegas(s->Lambda.get(), WaterOmegas(), "added later");
}
