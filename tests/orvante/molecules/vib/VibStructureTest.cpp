// The structure of an electronic state: the geometry node against positions
// and moments worked out here from the bond lengths and angles, the nuclei
// shared across states, the normal-coordinate matrices and their repair,
// and the l matrix taken from a force-field calculation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lutils/Units.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "orvante/node/ShellServices.h"
#include "tests/LogCapture.h"
#include "tests/orvante/ProjectText.h"
#include "tests/orvante/molecules/vib/VibModel.h"
#include "tests/orvante/molecules/vib/VibStructureFixture.h"
#include "utils/Streams.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Prompts.h"

namespace {

using ZMatrix::TXYZ;
using namespace VibStructureTest;

// A model with one state X whose nuclei carry the given names and masses. Positions, modes and
// geometry rows are left for each test to fill in.
struct TStructure : VibTest::TModel {
  TStructure(std::vector<std::pair<std::string, double>> atoms, int32_t nModes,
             Vib::TPointGroup g = Vib::TPointGroup::C2v)
      : TModel(g, nModes) {
    X = AddAtomsState(*this, atoms);
  }
  static void Place(TElectronicState* s, int32_t i, TXYZ p) {
    for (int c = 0; c < 3; ++c)
      Nuc(s, i)->SetParameter(TMolecularNucleus::px + c, p[size_t(c)]);
  }
  // Adds a geometry node below the state, one tab-separated text per row, and returns it before it
  // has been applied. The caller runs Apply itself so that it can check the error text.
  TzMatrix* Geometry(TElectronicState* s, std::vector<std::string> rows) {
    auto* g = TMNode::New<TzMatrix>(s);
    for (const std::string& r : rows)
      g->AddRow(r);
    return g;
  }
  TElectronicState* X;
};

TStructure Water(int32_t nModes = 3) {
  return TStructure({{"O", mO}, {"H1", mH}, {"H2", mH}}, nModes);
}

// The water geometry placed in the state's nuclei: O at the origin, H1 on
// +z, H2 in the xz plane.
void PlaceWater(TElectronicState* s) {
  // This is the frame the Z-matrix builder uses too, which lets positions from both routes be
  // compared directly.
  const double t = thetaHOH * Pi / 180;
  TStructure::Place(s, 0, {0, 0, 0});
  TStructure::Place(s, 1, {0, 0, rOH});
  TStructure::Place(s, 2, {rOH * std::sin(t), 0, rOH * std::cos(t)});
}

// Expansion along the first column. For orthonormal rows the result is +1 for a right-handed set
// and −1 for a mirrored one.
double Det(const std::array<TXYZ, 3>& R) {
  return R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
         R[1][0] * (R[0][1] * R[2][2] - R[0][2] * R[2][1]) +
         R[2][0] * (R[0][1] * R[1][2] - R[0][2] * R[1][1]);
}

// The dihedral a-b-c-d from Cartesian positions (IUPAC sign), by the
// textbook atan2 form.
double Dihedral(TXYZ a, TXYZ b, TXYZ c, TXYZ d) {
  // The difference p − q, which is the vector from q to p.
  auto sub = [](TXYZ p, TXYZ q) { return TXYZ{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
  auto cross = [](TXYZ p, TXYZ q) {
    return TXYZ{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
  };
  auto dot = [](TXYZ p, TXYZ q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  // Bond vectors in the direction of travel a to b to c to d. Reversing only one of them would
  // change the angle.
  const TXYZ b1 = sub(b, a), b2 = sub(c, b), b3 = sub(d, c);
  const TXYZ n1 = cross(b1, b2), n2 = cross(b2, b3);
  const double nb2 = std::sqrt(dot(b2, b2));
  // Both arguments carry the same positive factor, so atan2 sees the true sine and cosine. It
  // keeps the sign and stays accurate near 0 and 180 degrees, where an arccosine would not.
  return std::atan2(nb2 * dot(b1, n2), dot(n1, n2)) * 180 / Pi;
}

} // namespace

TEST(VibGeometry, ZMatrixAndCartesianRowsAgree) {
  TStructure w = Water();
  // Z-matrix columns alternate a reference atom with a value: distance, angle, then dihedral.
  TzMatrix* z = w.Geometry(w.X, {"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  // Apply returns an empty text on success, and the atoms may be read only after that.
  ASSERT_EQ(z->Apply(false), "");
  const double t = thetaHOH * Pi / 180;
  TStructure c = Water();
  // A Cartesian row leaves the reference columns empty and puts x, y and z in the value columns.
  TzMatrix* k = c.Geometry(c.X, {"O\t\t0\t\t0\t\t0", "H1\t\t0\t\t0\t\t0.9572",
                                 "H2\t\t" + FloatToStr(rOH * std::sin(t)) + "\t\t0\t\t" +
                                     FloatToStr(rOH * std::cos(t))});
  ASSERT_EQ(k->Apply(false), "");
  for (TzMatrix* g : {z, k}) {
    ASSERT_EQ(g->NAtoms(), 3);
    const auto& A = g->Atoms;
    EXPECT_NEAR(ZMatrix::Diff(A[1].Input, A[0].Input), rOH, 1e-12);
    EXPECT_NEAR(ZMatrix::Diff(A[2].Input, A[0].Input), rOH, 1e-12);
    EXPECT_NEAR(ZMatrix::Angle(A[1].Input, A[0].Input, A[2].Input) * 180 / Pi, thetaHOH, 1e-10);
    // The chord between the hydrogens, 2·0.9572·sin(52.26°), is about 1.514 Å.
    EXPECT_NEAR(ZMatrix::Diff(A[1].Input, A[2].Input), 2 * rOH * std::sin(t / 2), 1e-12);
  }
  // Equality of the raw coordinates is stricter than equal distances: the first atom must be at
  // the origin, the second on +z and the third in the xz plane at positive x.
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(z->Atoms[size_t(i)].Input[size_t(a)], k->Atoms[size_t(i)].Input[size_t(a)],
                  1e-12);
  TXYZ d;
  // The third argument receives the first point minus the second, here (0, 2, 0), so the order of
  // the points matters to callers.
  EXPECT_NEAR(ZMatrix::Diff({1, 2, 3}, {1, 0, 3}, d), 2, 0);
  EXPECT_EQ(d[1], 2);
}

TEST(VibGeometry, DihedralDummyAtomsAndLookup) {
  // Hydrogen peroxide with a dummy atom: H O O H and an X above the first O.
  TStructure s({{"O1", mO}, {"O2", mO}, {"H1", mH}, {"H2", mH}}, 0);
  // X is no nucleus of the state, which is what makes it a dummy. The words after X in the fourth
  // row show that only the first word of a reference names the atom.
  TzMatrix* g = s.Geometry(s.X, {"O1", "O2\tO1\t1.45", "X\tO1\t1.0\tO2\t90",
                                 "H1\tO1\t0.97\tO2\t100\tX extra words\t30",
                                 "H2\tO2\t0.97\tO1\t100\tH1\t115"});
  ASSERT_EQ(g->Apply(false), "");
  const auto& A = g->Atoms;
  ASSERT_EQ(g->NAtoms(), 5);
  // Atoms counts rows, Nucleus counts nuclei. A dummy has no nucleus and weighs nothing, so it can
  // serve as a reference without moving the centre of mass.
  EXPECT_EQ(A[2].Nucleus, -1);
  EXPECT_EQ(A[2].Mass, 0);
  // The search starts after the index given, so −1 finds the first atom. From 1 it steps over the
  // dummy at 2, and −1 comes back when none is left.
  EXPECT_EQ(g->NextRealAtom(-1), 0);
  EXPECT_EQ(g->NextRealAtom(1), 3);
  EXPECT_EQ(g->NextRealAtom(4), -1);
  // Behind the dummy the two numberings part: row index 3 is nucleus 2.
  EXPECT_EQ(A[3].Nucleus, 2);
  // The dihedral follows the row's own order: the new atom, then its distance, angle and dihedral
  // references.
  EXPECT_NEAR(Dihedral(A[4].Input, A[1].Input, A[0].Input, A[3].Input), 115, 1e-9);
  EXPECT_NEAR(Dihedral(A[3].Input, A[0].Input, A[1].Input, A[2].Input), 30, 1e-9);
  EXPECT_NEAR(ZMatrix::Angle(A[3].Input, A[0].Input, A[1].Input) * 180 / Pi, 100, 1e-9);
  EXPECT_NEAR(ZMatrix::Diff(A[4].Input, A[1].Input), 0.97, 1e-12);
  // Lookup ignores case and also takes a row number counted from 1, so "3" is index 2 and "6" lies
  // beyond the five rows.
  EXPECT_EQ(g->FindAtom("h2"), 4);
  EXPECT_EQ(g->FindAtom("3"), 2);
  EXPECT_EQ(g->FindAtom("Q"), -1);
  EXPECT_EQ(g->FindAtom("6"), -1);
  // Replaces each reference name by its row number and leaves the words after it alone, so "X
  // extra words" becomes "3 extra words".
  g->NumberAtoms();
  EXPECT_EQ(g->MainArray[3][1], "1");
  EXPECT_EQ(g->MainArray[3][3], "2");
  EXPECT_EQ(g->MainArray[3][5], "3 extra words");
  EXPECT_EQ(g->MainArray[3][6], "30");
  EXPECT_EQ(g->MainArray[4][5], "4");
  // Applying the numbered rows again must give the same geometry, as numbers and names are
  // equivalent references.
  ASSERT_EQ(g->Apply(false), "");
  EXPECT_NEAR(Dihedral(g->Atoms[4].Input, g->Atoms[1].Input, g->Atoms[0].Input, g->Atoms[3].Input),
              115, 1e-9);
}

TEST(VibGeometry, BadRowsGiveTheNodesErrorAndNoPositions) {
  struct TCase {
    std::vector<std::string> Rows;
    std::string Error;
  };
  // Rows and columns in the messages count from 1. A reference may point only to an earlier row:
  // "3" in the third row is the atom itself and is refused like a later one.
  const TCase cases[] = {
      {{"O", "H1\tQ\t0.9572", "H2\tO\t0.9572\tH1\t104.52"}, "Row 2:Col 2:Unknown atom:Q"},
      {{"O", "H1\tH2\t0.9572", "H2\tO\t0.9572\tH1\t104.52"},
       "Row 2:Col 2:Reference to a later atom:H2"},
      {{"O", "H1\tO\t0.9572", "H2\tO\t0.9572\t3\t104.52"},
       "Row 3:Col 4:Reference to a later atom:3"},
      {{"O", "H1\tO\tabc(", "H2\tO\t0.9572\tH1\t104.52"}, "Row 2:Col 3:Bad expression:abc("},
      {{"O", "H1\tO\t0.9572"}, "The geometry has 2 atoms but the molecule has 3 nuclei"},
  };
  for (const TCase& c : cases) {
    TStructure w = Water();
    TzMatrix* g = w.Geometry(w.X, c.Rows);
    // A failed Apply leaves neither atoms nor principal axes, so a caller cannot go on with half a
    // geometry.
    EXPECT_EQ(g->Apply(false), c.Error);
    EXPECT_EQ(g->NAtoms(), 0) << c.Error;
    EXPECT_FALSE(g->HasPrincipalAxes);
  }
}

TEST(VibGeometry, PrincipalAxesOfWater) {
  TStructure w = Water();
  TzMatrix* g = w.Geometry(w.X, {"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  ASSERT_EQ(g->Apply(false), "");
  // h is half the bond angle in radians: 104.52·π/360 is 52.26 degrees.
  const double h = thetaHOH * Pi / 360, M = mO + 2 * mH;
  // The first is the in-plane moment about the axis perpendicular to the bisector, with the
  // reduced mass of the hydrogen pair against the oxygen. The second is about the bisector, where
  // the oxygen does not count. They are about 0.614 and 1.155 amu Å².
  const double Iperp = 2 * mH * mO * std::pow(rOH * std::cos(h), 2) / M;
  const double Ibis = 2 * mH * std::pow(rOH * std::sin(h), 2);
  // The molecule lies in the xz plane: y is out of plane.
  EXPECT_NEAR(g->Moments[1], Iperp + Ibis, 1e-12);
  // The input frame is tilted against the bisector, so the test does not fix which in-plane axis
  // is called x; it compares the sorted pairs.
  std::vector<double> inPlane{g->Moments[0], g->Moments[2]};
  std::sort(inPlane.begin(), inPlane.end());
  std::vector<double> expected{Iperp, Ibis};
  std::sort(expected.begin(), expected.end());
  EXPECT_NEAR(inPlane[0], expected[0], 1e-12);
  EXPECT_NEAR(inPlane[1], expected[1], 1e-12);
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(g->RotationalConstants[size_t(a)] / BOf(g->Moments[size_t(a)]), 1, 1e-9);
  EXPECT_NEAR(Det(g->Axes), 1, 1e-12);
  for (int a = 0; a < 3; ++a) {
    // An eigenvector's sign is arbitrary. A diagonal that is never negative, together with
    // determinant +1, keeps the labelled axes close to the input ones.
    EXPECT_GE(g->Axes[size_t(a)][size_t(a)], 0);
    for (int b = 0; b < 3; ++b) {
      double d = 0;
      for (int c = 0; c < 3; ++c)
        d += g->Axes[size_t(a)][size_t(c)] * g->Axes[size_t(b)][size_t(c)];
      EXPECT_NEAR(d, a == b ? 1 : 0, 1e-12);
    }
  }
  // The centre of mass is at the origin of the principal positions.
  TXYZ cm{};
  for (const auto& a : g->Atoms)
    for (int c = 0; c < 3; ++c)
      cm[size_t(c)] += a.Mass * a.Principal[size_t(c)];
  for (double x : cm)
    EXPECT_NEAR(x, 0, 1e-12);
  EXPECT_EQ(g->NRotations, 3);
  EXPECT_EQ(g->RotationAxes, "xyz");

  // Entered in its principal axes: bisector along z, plane xz, centre of
  // mass at the origin; no axis is relabelled or turned.
  const double zO = -2 * mH * rOH * std::cos(h) / M, zH = zO + rOH * std::cos(h);
  const double xH = rOH * std::sin(h);
  TStructure p = Water();
  TzMatrix* q = p.Geometry(p.X, {"O\t\t0\t\t0\t\t" + FloatToStr(zO),
                                 "H1\t\t" + FloatToStr(xH) + "\t\t0\t\t" + FloatToStr(zH),
                                 "H2\t\t" + FloatToStr(-xH) + "\t\t0\t\t" + FloatToStr(zH)});
  ASSERT_EQ(q->Apply(false), "");
  // Axes must be the identity here, although the moments do not ascend from x to z: 0.614, 1.769
  // and 1.155. Sorting the eigenvalues would fail this check.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      EXPECT_NEAR(q->Axes[size_t(a)][size_t(b)], a == b ? 1 : 0, 1e-12);
  EXPECT_NEAR(q->Moments[0], Iperp, 1e-12);
  EXPECT_NEAR(q->Moments[2], Ibis, 1e-12);
}

TEST(VibGeometry, LinearMoleculeHasTwoRotations) {
  TStructure d({{"H", mH35}, {"Cl", mCl35}}, 1, Vib::TPointGroup::CInfinityv);
  TStructure::Place(d.X, 0, {0, 0, 0});
  TStructure::Place(d.X, 1, {0, 0, 1.2746});
  // No geometry node was made, so the atoms come from the nuclei just placed.
  TzMatrix* g = d.X->GeometryNode();
  ASSERT_EQ(g->Apply(false), "");
  const double mu = mH35 * mCl35 / (mH35 + mCl35);
  // Turning about the bond moves nothing, so that rotation does not count and is missing from
  // RotationAxes.
  EXPECT_EQ(g->NRotations, 2);
  EXPECT_EQ(g->RotationAxes, "xy");
  EXPECT_NEAR(g->Moments[0], mu * 1.2746 * 1.2746, 1e-12);
  EXPECT_NEAR(g->Moments[2], 0, 1e-12);
  // The vanishing moment would give an infinite constant, and zero is stored in its place.
  EXPECT_EQ(g->RotationalConstants[2], 0);
  // The moments about x and y are equal, so the eigenvectors could point anywhere in that plane.
  // The input directions must survive.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      EXPECT_NEAR(g->Axes[size_t(a)][size_t(b)], a == b ? 1 : 0, 1e-12);
}

TEST(VibGeometry, RigidRowsAndMassScaling) {
  TStructure w = Water();
  PlaceWater(w.X);
  TzMatrix* g = w.X->GeometryNode();
  ASSERT_EQ(g->Apply(false), "");
  // Nine columns for three coordinates on three nuclei. AddRT enlarges the matrix from this single
  // row as it writes.
  TMatrix M(1, 9);
  // Returns how many rows were added: three translations and three rotations for a bent molecule.
  EXPECT_EQ(g->AddRT(M, 1, false, true), 6);
  ASSERT_EQ(M.RowCount(), 6);
  for (int32_t i = 1; i <= 6; ++i)
    for (int32_t j = 1; j <= 6; ++j) {
      // The rows are mass-weighted, so they are orthonormal under a plain dot product.
      double d = 0;
      for (int32_t k = 1; k <= 9; ++k)
        d += M(i, k) * M(j, k);
      EXPECT_NEAR(d, i == j ? 1 : 0, 1e-12) << i << "," << j;
    }
  // The two stretches move the hydrogens along their bonds and the oxygen
  // so that momentum and angular momentum stay zero: pure vibrations.
  const TXYZ u1 = {0, 0, 1};
  const double t = thetaHOH * Pi / 180;
  const TXYZ u2 = {std::sin(t), 0, std::cos(t)};
  // +1 gives the symmetric stretch and −1 the antisymmetric one.
  for (double sign : {1.0, -1.0}) {
    std::vector<double> q(9);
    for (int c = 0; c < 3; ++c) {
      q[size_t(3 + c)] = std::sqrt(mH) * u1[size_t(c)];
      q[size_t(6 + c)] = std::sqrt(mH) * sign * u2[size_t(c)];
      // The oxygen recoils with mO·d = −mH·(u1 ± u2), which cancels the hydrogens' momentum. The
      // factor sqrt(mO) then turns d into a mass-weighted displacement.
      q[size_t(c)] = std::sqrt(mO) * -(mH / mO) * (u1[size_t(c)] + sign * u2[size_t(c)]);
    }
    for (int32_t i = 1; i <= 6; ++i) {
      double d = 0;
      for (int32_t k = 1; k <= 9; ++k)
        d += M(i, k) * q[size_t(k - 1)];
      // Zero overlap with the six rows means that they span rigid motion only and take nothing
      // from a true vibration.
      EXPECT_NEAR(d, 0, 1e-12) << i;
    }
  }
  // A copy is scaled so that M stays available for comparison. The sign −1 divides each column by
  // the square root of its atom's mass and +1 multiplies by it; column 3 is the oxygen's z.
  TMatrix S(M);
  g->MassScale(S, -1);
  EXPECT_NEAR(S(6, 3), M(6, 3) / std::sqrt(mO), 1e-15);
  g->MassScale(S, +1);
  for (int32_t i = 1; i <= 6; ++i)
    for (int32_t k = 1; k <= 9; ++k)
      EXPECT_NEAR(S(i, k), M(i, k), 1e-14);
}

TEST(VibGeometry, GeometryAndNuclei) {
  TStructure w = Water();
  TElectronicState* A = w.AddState("A");
  A->AdjustNuclei(true);
  // Only A gets positions. X keeps its initial ones until a geometry is written into it below.
  PlaceWater(A);
  // No geometry node: the default one takes the atoms from the nuclei.
  TzMatrix* d = A->GeometryNode();
  ASSERT_EQ(d->Apply(false), "");
  ASSERT_EQ(d->NAtoms(), 3);
  EXPECT_EQ(d->Atoms[1].Name, "H1");
  EXPECT_NEAR(d->Atoms[2].Input[0], rOH * std::sin(thetaHOH * Pi / 180), 1e-15);
  EXPECT_NEAR(d->Atoms[1].Mass, mH, 0);

  // State X's own geometry loads A's nuclei, called by name as a script would.
  auto* g = TMNode::New<TzMatrix>(w.X);
  // Goes through the expression handler, so the name under which the method is published is tested
  // along with the method.
  g->HandleExpression("LoadFromState(\"A\")");
  ASSERT_EQ(g->MainArray.size(), 3u);
  ASSERT_EQ(g->NAtoms(), 3);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(g->Atoms[size_t(i)].Input[size_t(c)], d->Atoms[size_t(i)].Input[size_t(c)],
                  1e-14);
  // Once the state has its own geometry node, that one is returned and no longer the default.
  EXPECT_EQ(w.X->GeometryNode(), g);

  // Into the nuclei in principal axes and back.
  g->ApplyToStateEx(true, false, w.X);
  auto* back = TMNode::New<TzMatrix>(nullptr);
  // The node was made without a parent that would delete it, so the test has to own it.
  std::unique_ptr<TzMatrix> own(back);
  back->SetFromState(w.X, true);
  ASSERT_EQ(back->NAtoms(), 3);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(back->Atoms[size_t(i)].Input[size_t(c)], g->Atoms[size_t(i)].Principal[size_t(c)],
                  1e-14);
      EXPECT_NEAR(Nuc(w.X, i)->GetParameter(TMolecularNucleus::px + c),
                  g->Atoms[size_t(i)].Principal[size_t(c)], 1e-14);
    }
  EXPECT_THROW(g->LoadFromState("Nowhere"), EReportException);
}

TEST(VibNuclei, MassesAreSharedPositionsAreNot) {
  TStructure w = Water();
  TElectronicState* A = w.AddState("A");
  A->AdjustNuclei(true);
  // A was created after X got its masses and sees them without any being set on it.
  EXPECT_EQ(Nuc(A, 2)->Mass(), mH);
  // Setting a mass through one state changes the molecule's list, its total and what the other
  // states report.
  Nuc(w.X, 2)->SetParameter(TMolecularNucleus::pMass, 2.014);
  EXPECT_EQ(Nuc(A, 2)->Mass(), 2.014);
  EXPECT_EQ(w.Mol->Masses[2], 2.014);
  EXPECT_NEAR(w.Mol->TotalMass, mO + mH + 2.014, 1e-12);
  Nuc(w.X, 2)->SetParameter(TMolecularNucleus::px, 0.5);
  EXPECT_EQ(Nuc(A, 2)->GetParameter(TMolecularNucleus::px), 0);
}

TEST(VibNuclei, DisplacementsFollowTheirAtom) {
  TStructure w = Water();
  TElectronicState* s = w.X;
  // Each number encodes where it was written: mode 1, nucleus 2, x is 100 + 6 + 1 = 107. After the
  // move the value alone shows which atom a displacement came from.
  for (int32_t m = 0; m < 3; ++m)
    for (int32_t k = 0; k < 9; ++k)
      s->Mode(m)->SetParameter(TVibrationalMode::FirstLParameter + k, 100 * m + k + 1);
  // The pointer is taken before the move, since index 0 belongs to another nucleus afterwards.
  TMolecularNucleus* O = Nuc(s, 0);
  O->SetComponentIndex(Nuc(s, 2)->GetComponentIndex());
  // Changing the component index moves only the node. This call brings the nuclei list and the
  // displacements into the new order.
  s->AdjustNuclei(false);
  EXPECT_EQ(s->NucleusPosition(O), 2);
  for (int32_t m = 0; m < 3; ++m) {
    TVibrationalMode* mode = s->Mode(m);
    auto l = [&](int32_t n, int c) {
      return mode->GetParameter(TVibrationalMode::FirstLParameter + 3 * n + c);
    };
    // For mode 1 the oxygen's x value 101 moves to nucleus 2, and 104, written for nucleus 1, is
    // now at nucleus 0.
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(l(2, c), 100 * m + c + 1);     // the oxygen's, now at 2
      EXPECT_EQ(l(0, c), 100 * m + 3 + c + 1); // the old nucleus 1
      EXPECT_EQ(l(1, c), 100 * m + 6 + c + 1); // the old nucleus 2
    }
  }
}

TEST(VibNuclei, ExactMassAndOldAttributes) {
  TStructure w = Water();
  TMolecularNucleus* O = Nuc(w.X, 0);
  // The nominal mass and the name are the starting point; the lookup replaces 16 by the exact
  // isotope mass.
  O->SetParameter(TMolecularNucleus::pMass, 16);
  O->DoFindExactMass();
  EXPECT_NEAR(O->Mass(), 15.99491461957, 1e-11);
  TMolecularNucleus* H = Nuc(w.X, 1);
  // A name that is no element has to raise the error and not leave the mass silently unchanged.
  H->SetName("Xx");
  try {
    H->DoFindExactMass();
    ADD_FAILURE() << "no exception";
  } catch (const EReportException& e) {
    EXPECT_STREQ(e.what(), "Mass not found");
  }
  // Older projects carry attributes such as these. They must be accepted without being counted as
  // unread and without a line in the log.
  const std::string text = "<MolecularNucleus Name=\"H2\" Spin=\"1\" AsNext=\"True\"/>";
  TMemoryStream ms(text);
  ovXMLRead::TDocumentPtr doc;
  ovXMLRead::ReadXMLFile(doc, ms, "t");
  // Opened after parsing, so it holds only what ReadProperties logs.
  LogCapture log;
  Nuc(w.X, 2)->ReadProperties(doc->GetDocumentElement(), true);
  EXPECT_EQ(Nuc(w.X, 2)->NUnreadProperties(doc->GetDocumentElement()), 0);
  EXPECT_EQ(log.Text(), "");
}

namespace {

// Rough water modes written by hand: symmetric stretch, bend and
// antisymmetric stretch moving the hydrogens only (unit 1/sqrt(amu)).
void RoughWaterModes(TElectronicState* s) {
  const double t = thetaHOH * Pi / 180;
  const TXYZ u1 = {0, 0, 1}, u2 = {std::sin(t), 0, std::cos(t)};
  // The bend closes the angle: each hydrogen moves towards the other.
  const TXYZ p1 = {1, 0, 0}, p2 = {-std::cos(t), 0, std::sin(t)};
  const TXYZ vec[3][2] = {{u1, u2}, {p1, p2}, {u1, {-u2[0], 0, -u2[2]}}};
  // The index h + 1 skips the oxygen, which stays at rest, so the modes carry momentum. With 0.7 a
  // mode's norm is 2·1.00783·0.49 ≈ 0.988, close to one but not equal. Normalize and Orthogonalize
  // therefore both have work to do.
  for (int32_t m = 0; m < 3; ++m)
    for (int h = 0; h < 2; ++h)
      for (int c = 0; c < 3; ++c)
        s->Mode(m)->SetParameter(TVibrationalMode::FirstLParameter + 3 * (h + 1) + c,
                                 0.7 * vec[m][h][size_t(c)]);
}

} // namespace

TEST(VibMatrices, DiatomicFullSizeHasSixColumns) {
  TStructure d({{"H", mH35}, {"Cl", mCl35}}, 1, Vib::TPointGroup::CInfinityv);
  TStructure::Place(d.X, 1, {0, 0, 1.2746});
  // With true as the second argument the matrix is built at full size, with the rigid motions
  // beside the modes.
  d.X->PrepareMatrices(false, true);
  ASSERT_TRUE(d.X->adm);
  // Column 1 is the stretch, 2 and 3 are the rotations and 4 to 6 the translations. A non-linear
  // molecule would need one rotation more.
  EXPECT_EQ(d.X->adm->ColCount(), 6);
  const double M = mH35 + mCl35;
  // Translations are 1/sqrt(M) on every atom along their axis.
  for (int c = 1; c <= 3; ++c)
    EXPECT_NEAR((*d.X->adm)(3 + c, 3 + c), 1 / std::sqrt(M), 1e-15);
  // Rotations about x and y, nothing about the axis.
  for (int32_t col : {2, 3}) {
    // Madm is adm with each row multiplied by the atom's mass, so the sum of products is the
    // mass-weighted norm.
    double n = 0;
    for (int32_t r = 1; r <= 6; ++r)
      n += (*d.X->Madm)(r, col) * (*d.X->adm)(r, col);
    EXPECT_NEAR(n, 1, 1e-12);
  }
  EXPECT_EQ(d.X->NameMode(2), "Rx");
}

TEST(VibMatrices, OrthogonalizeNormalizeAndCentreOfMass) {
  TStructure w = Water();
  PlaceWater(w.X);
  RoughWaterModes(w.X);
  LogCapture log;
  w.X->PrepareMatrices(false, true);
  // Shows first that the rough modes really fail, otherwise the small value expected after the
  // repair would prove nothing.
  EXPECT_GT(w.X->CheckOrthogonal(1, false), 0.1);
  w.X->Normalize();
  // Normalize changes the stored displacements, so the matrices have to be rebuilt before they are
  // read.
  w.X->PrepareMatrices(false, false);
  {
    auto P = w.X->Madm->Transpose();
    // PostMultiply changes P in place into the overlap matrix. Only the diagonal is checked, as
    // scaling a mode cannot make it orthogonal to another.
    P->PostMultiply(*w.X->adm);
    for (int32_t j = 1; j <= 3; ++j)
      EXPECT_NEAR((*P)(j, j), 1, 1e-13);
  }
  w.X->Orthogonalize();
  w.X->PrepareMatrices(false, true);
  EXPECT_LT(w.X->CheckOrthogonal(1, false), 1e-12);
  // No rigid motion: zero total momentum of every mode.
  for (int32_t m = 1; m <= 3; ++m)
    for (int c = 1; c <= 3; ++c) {
      // Madm holds mass times displacement, so a column summed over the nuclei for one direction
      // is that mode's momentum.
      double p = 0;
      for (int32_t n = 0; n < 3; ++n)
        p += (*w.X->Madm)(3 * n + c, m);
      EXPECT_NEAR(p, 0, 1e-12);
    }
  EXPECT_NE(log.Text().find("Matrices for"), std::string::npos);

  w.X->FixCentreOfMass();
  TXYZ cm{};
  const double masses[] = {mO, mH, mH};
  for (int32_t n = 0; n < 3; ++n)
    for (int c = 0; c < 3; ++c)
      cm[size_t(c)] += masses[n] * Nuc(w.X, n)->GetParameter(TMolecularNucleus::px + c);
  for (double x : cm)
    EXPECT_NEAR(x, 0, 1e-13);
}

TEST(VibMatrices, DamagedLMatrixIsReported) {
  TStructure w = Water();
  PlaceWater(w.X);
  RoughWaterModes(w.X);
  LogCapture log;
  w.X->Orthogonalize();
  // Offset 4 is the y component of nucleus 1. It was zero for a planar mode, and 0.9 moves that
  // hydrogen out of the plane, which spoils the norm and adds rigid motion.
  w.X->Mode(1)->SetParameter(TVibrationalMode::FirstLParameter + 4, 0.9);
  TScriptedPrompts prompts;
  // Prompts go to the recorder as long as this object lives, so no dialog opens. The recorder is
  // declared first and outlives the scope.
  Prompts::TScopedPrompts scope(prompts);
  w.X->DoCheckOrthogonal(1e-8);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  const std::string expected =
      "Inform: Warning l Matrix for " + w.X->UniqueName(false) + " fails orthogonality check:";
  EXPECT_EQ(prompts.Asked[0].substr(0, expected.size()), expected);
  // The number after the fixed text is the size of the error and must lie far above the limit of
  // 1e-8.
  EXPECT_GT(std::stod(prompts.Asked[0].substr(expected.size())), 1e-3);
  EXPECT_NE(log.Text().find("adm "), std::string::npos);
  // A sound one says nothing.
  w.X->Orthogonalize();
  // Asked keeps growing, so it is emptied before checking that a sound matrix raises no prompt.
  prompts.Asked.clear();
  w.X->DoCheckOrthogonal(1e-8);
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST(VibMatrices, ApplyLMatrix) {
  // One eigenvalue per column of the l matrix, the project's energy unit, the mode count expected
  // afterwards and a text the log must contain.
  struct TCase {
    std::vector<double> Lambda;
    TEnergyUnits Units;
    int32_t nModes;
    std::string Log;
  };
  // The molecule starts with three modes. A near-zero eigenvalue ahead of a real one, or nothing
  // but near-zero ones, makes the call refuse and leave three. A negative eigenvalue is logged,
  // but the two good modes are still taken.
  const TCase cases[] = {
      {{5, 3, 1e-20, 1e-21}, TResonanceUnits::cm1, 2, "Discarding 2 modes"},
      {{5, 3, 1e-20, 1e-21}, TResonanceUnits::MHz, 2, "Discarding 2 modes"},
      {{5, 1e-20, 3}, TResonanceUnits::cm1, 3, "lambda - Modes out of order"},
      {{1e-11, 1e-12}, TResonanceUnits::cm1, 3, "All vibrations zero frequency"},
      {{5, 3, 1e-20, -2}, TResonanceUnits::cm1, 2, "Negative eigenvalue -2"},
  };
  // ω = sqrt(λ (mdyn Å⁻¹ amu⁻¹) · 10⁵ N_A) / (2π c) in cm⁻¹.
  auto omega = [](double lambda) {
    // 1 mdyn/Å is 100 N/m and 1 amu is 1e-3/N_A kg, which together give the factor 1e5·N_A. The
    // last 100 turns m⁻¹ into cm⁻¹.
    return std::sqrt(lambda * 1e5 * NAvogadro) / (2 * Pi * cLight * 100);
  };
  EXPECT_NEAR(omega(1), 1302.79, 0.01);
  for (const TCase& c : cases) {
    TStructure w = Water();
    w.Mix->SetEUnits(c.Units);
    w.Mol->SetParameter(TVibratingMolecule::pSmallCoefficient, 5e-15);
    for (int32_t m = 0; m < 3; ++m)
      w.X->Mode(m)->SetParameter(TVibrationalMode::pOmega, 7);
    // Building the model marks the project as changed. The flag is cleared here so that the check
    // below sees only what ApplyLMatrix does.
    w.Mix->SetModified(false, w.Mix.get());
    TMatrix L(9, int32_t(c.Lambda.size()));
    for (int32_t k = 1; k <= 9; ++k)
      for (int32_t i = 1; i <= L.ColCount(); ++i)
        L.SetValue(k, i, 0.01 * k + i);
    LogCapture log;
    w.X->ApplyLMatrix(c.Lambda, L, false, true);
    EXPECT_NE(log.Text().find(c.Log), std::string::npos) << log.Text();
    EXPECT_EQ(w.Mol->NModes(), c.nModes) << c.Log;
    EXPECT_FALSE(w.Mix->Modified()) << c.Log;
    // In this table three modes means that the call refused, so the old frequency must still be
    // there and there is no result to compare.
    if (c.nModes == 3) {
      EXPECT_EQ(w.X->Mode(0)->GetParameter(TVibrationalMode::pOmega), 7);
      continue;
    }
    const double f = c.Units == TResonanceUnits::MHz ? 29979.2458 : 1;
    const double masses[] = {mO, mH, mH};
    for (int32_t i = 1; i <= 2; ++i) {
      TVibrationalMode* mode = w.X->Mode(i - 1);
      EXPECT_NEAR(mode->GetParameter(TVibrationalMode::pOmega) /
                      (omega(c.Lambda[size_t(i - 1)]) * f),
                  1, 1e-9);
      // The input is mass-weighted while the mode stores plain displacements, so each value is
      // divided by sqrt(m). Row k belongs to nucleus (k − 1) / 3, for example row 4 to the first
      // hydrogen.
      for (int32_t k = 1; k <= 9; ++k)
        EXPECT_NEAR(mode->GetParameter(TVibrationalMode::FirstLParameter + k - 1),
                    L(k, i) / std::sqrt(masses[(k - 1) / 3]), 1e-14);
    }
  }
}

namespace {

// Stands in for the windowed shell and notes which object a command wanted to open, so the menu
// can be tested without forms.
class TRecordingShell : public TShellServices {
public:
  void ConnectZMatrixForm(TzMatrix* g) override { Geometry = g; }
  void ConnectLMatrixFrm(TElectronicState* s) override { State = s; }
  TzMatrix* Geometry = nullptr;
  TElectronicState* State = nullptr;
};

// Collects the captions of a node's menu in order, and the hints too when the caller passes a list
// for them.
std::vector<std::string> Commands(TMNode* node, std::vector<std::string>* hints = nullptr) {
  TNodeCommandList menu;
  node->AddHandlersToMenu(menu);
  std::vector<std::string> r;
  for (const TNodeCommand& c : menu) {
    r.push_back(c.Caption);
    if (hints) hints->push_back(c.Hint);
  }
  return r;
}

} // namespace

TEST(VibMatrices, NodeCommands) {
  // A state without nuclei has no geometry to work on, so none of the five commands may be
  // offered.
  VibTest::TModel bare(Vib::TPointGroup::C2v, 1);
  TElectronicState* e = bare.AddState("E");
  for (const std::string& c : Commands(e))
    for (const char* own :
         {"l Matrix...", "Print Information", "Fix Centre of Mass", "Normalize", "Orthogonalize"})
      EXPECT_NE(c, own);

  TStructure w = Water();
  std::vector<std::string> hints;
  const std::vector<std::string> all = Commands(w.X, &hints);
  const std::vector<std::string> own = {"l Matrix...", "Print Information", "Fix Centre of Mass",
                                        "Normalize", "Orthogonalize"};
  const std::vector<std::string> ownHints = {
      "Enter/Edit l matrix", "Print molecular information",
      "Adjust atomic co-ordinates so centre of mass is at the origin",
      "Normalize vibrational co-ordinates",
      "Adjust vibrational co-ordinates to be orthogonal and correctly normalized"};
  // Must hold before the subtraction, which would wrap around for an unsigned size.
  ASSERT_GE(all.size(), own.size());
  // The state's own commands come last, after whatever its base classes add.
  const size_t at = all.size() - own.size();
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_EQ(all[at + i], own[i]);
    EXPECT_EQ(hints[at + i], ownHints[i]);
  }
  TRecordingShell shell;
  Global::TScopedShell scope(shell);
  // Commands returns only texts, so the menu is built again to have entries that can be called.
  TNodeCommandList menu;
  w.X->AddHandlersToMenu(menu);
  menu[at].Call();
  EXPECT_EQ(shell.State, w.X);
  auto* g = w.Geometry(w.X, {"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  TNodeCommandList gm;
  g->AddHandlersToMenu(gm);
  // Found by caption, not by position. If the entry were missing, shell.Geometry would still be
  // null and the check after the loop would fail.
  for (const TNodeCommand& c : gm)
    if (c.Caption == "View...") c.Call();
  EXPECT_EQ(shell.Geometry, g);
}

TEST(VibGeometry, AngleIndexAndTrimSmall) {
  // Ordered triples of distinct nuclei, vertex in the middle, the first
  // slowest and the last fastest.
  const int32_t N = 4;
  // The triple index counts from 1, so the first call passes 1 for (0, 1, 2), the next 2 for (0,
  // 1, 3) and then 3 for (0, 2, 1).
  int32_t j = 0;
  for (int32_t a = 0; a < N; ++a)
    for (int32_t b = 0; b < N; ++b)
      for (int32_t c = 0; c < N; ++c) {
        if (a == b || b == c || a == c) continue;
        int32_t x, y, z;
        ZMatrix::AngleIndex(++j, N, x, y, z);
        EXPECT_EQ(std::vector<int32_t>({x, y, z}), std::vector<int32_t>({a, b, c})) << j;
      }
  // Four nuclei give 4·3·2 = 24 triples, which confirms that the loop visited the whole range.
  EXPECT_EQ(j, N * (N - 1) * (N - 2));

  struct TCase {
    bool Symmetric;
    int32_t Zeroed, Kept;
  };
  // Full matrix: both 1e-5 entries and the 1e-6 go, which makes 3. Symmetric: the mirrored pair
  // counts once and 4e-4 goes too, which makes 2. In both cases 10, −3 and the two 2s are kept,
  // and entries that were already zero count as neither.
  for (const TCase& c : {TCase{false, 3, 4}, TCase{true, 2, 4}}) {
    TMatrix M(3, 3);
    const double v[3][3] = {{10, 1e-5, 2}, {1e-5, -3, 0}, {2, 0, 4e-4}};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        M.SetValue(r + 1, k + 1, v[r][k]);
    if (!c.Symmetric) M.SetValue(3, 3, 1e-6);
    // Set again for each case because the call overwrites it. The limit goes in relative to the
    // largest element and comes back absolute: 1e-4·10 = 1e-3.
    double tol = 1e-4;
    int32_t kept = 0;
    EXPECT_EQ(ZMatrix::TrimSmall(M, tol, kept, c.Symmetric), c.Zeroed);
    EXPECT_DOUBLE_EQ(tol, 1e-3);
    EXPECT_EQ(kept, c.Kept);
    EXPECT_EQ(M(1, 2), 0);
    EXPECT_EQ(M(2, 1), 0);
    EXPECT_EQ(M(3, 3), 0);
    EXPECT_EQ(M(1, 3), 2);
  }

  // The state's distances and angles among its calculated parameters.
  TStructure w = Water();
  PlaceWater(w.X);
  // After the 112 fixed entries come 3·3·3 Coriolis values, 3·3 distances and 3·2·1 angles.
  ASSERT_EQ(w.X->NCalculatedParameters(), 112 + 27 + 9 + 6);
  bool found = false;
  // Starts at the first angle, just behind the nine distances.
  for (int32_t i = 112 + 27 + 10; i <= w.X->NCalculatedParameters(); ++i)
    if (w.X->CalculatedParameterName(i) == "angle[H1,O,H2]") {
      found = true;
      EXPECT_NEAR(w.X->CalculatedParameter(i), thetaHOH, 1e-10);
    }
  // Without this check a renamed parameter would let the loop pass with nothing compared.
  EXPECT_TRUE(found);
  EXPECT_EQ(w.X->CalculatedParameterName(112 + 27 + 2), "r[H1,O]");
  EXPECT_NEAR(w.X->CalculatedParameter(112 + 27 + 2), rOH, 1e-14);
}

TEST(VibMatrices, PrintInformation) {
  TStructure w = Water();
  auto* g = w.Geometry(w.X, {"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52"});
  g->SetName("Geo");
  {
    LogCapture log;
    w.X->PrintMolecularInfo();
    EXPECT_NE(log.Text().find("Matrices for"), std::string::npos);
    EXPECT_NE(log.Text().find("Principal axes"), std::string::npos);
  }
  // Damages the reference in the second row after a good run. Printing must work the geometry out
  // again and not reuse the atoms it already has.
  g->MainArray[1][1] = "Q";
  LogCapture log;
  try {
    w.X->PrintMolecularInfo();
    ADD_FAILURE() << "no exception";
  } catch (const EReportException& e) {
    // The error text follows a prefix and " - ", so it is searched for inside the message and not
    // compared as a whole.
    EXPECT_NE(std::string(e.what()).find(" - Row 2:Col 2:Unknown atom:Q"), std::string::npos)
        << e.what();
  }
}

TEST(VibNuclei, ProjectFileRoundTrip) {
  TStructure w = Water();
  PlaceWater(w.X);
  TElectronicState* A = w.AddState("A");
  A->AdjustNuclei(true);
  // The geometry belongs to the second state and includes a dummy atom, so both have to survive
  // the file.
  auto* g = w.Geometry(A, {"O", "H1\tO\t0.9572", "H2\tO\t0.9572\tH1\t104.52", "X\tO\t1"});
  // Fixup completes the derived data of the original before it is written, since the moments are
  // compared at the end.
  w.Fixup();
  const std::string text = ProjectText(w.Mix.get());
  auto back = ProjectFromText(text);
  ASSERT_EQ(back->FixupProperties(), nullptr);
  // Writing the project that was read back must reproduce the text exactly, which covers
  // properties not looked at one by one below.
  EXPECT_EQ(ProjectText(back.get()), text);
  auto* mol = dynamic_cast<TVibratingMolecule*>(back->GetSpecies(0)->GetItem(0));
  ASSERT_NE(mol, nullptr);
  // The shared masses are rebuilt from the nuclei read.
  ASSERT_EQ(mol->Masses.size(), 3u);
  EXPECT_EQ(mol->Masses[0], mO);
  EXPECT_EQ(mol->Masses[2], mH);
  EXPECT_NEAR(mol->TotalMass, mO + 2 * mH, 1e-12);
  // State 0 is X; A was added second.
  auto* a = dynamic_cast<TElectronicState*>(mol->GetManifold(0)->GetState(1));
  ASSERT_NE(a, nullptr);
  TzMatrix* h = a->GeometryNode();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->MainArray, g->MainArray);
  // Four rows including the dummy, although the molecule has only three nuclei.
  EXPECT_EQ(h->NAtoms(), 4);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(a->I[size_t(i)], A->I[size_t(i)], 1e-12);
}

TEST(VibNuclei, GlobalShiftCarriesTheMasses) {
  TStructure w = Water();
  TElectronicState* A = w.AddState("A");
  A->AdjustNuclei(true);
  w.Fixup();
  // Moves nucleus 0 one place down in the molecule as a whole. The call is made on X, yet A has to
  // follow, because the states share one order and one mass list.
  Nuc(w.X, 0)->GlobalShift(+1);
  for (TElectronicState* s : {w.X, A}) {
    EXPECT_EQ(Nuc(s, 0)->Mass(), mH);
    EXPECT_EQ(Nuc(s, 1)->Mass(), mO);
  }
  EXPECT_EQ(w.Mol->Masses[0], mH);
  EXPECT_EQ(w.Mol->Masses[1], mO);
  // A swap must not change the total.
  EXPECT_NEAR(w.Mol->TotalMass, mO + 2 * mH, 1e-12);
}

TEST(VibGeometry, SymmetricTopKeepsItsInputAxes) {
  // Ammonia-like, the threefold axis along z and the centre of mass at the
  // origin; turned about z by any angle the degenerate pair stays x, y.
  const double mN = 14.00307, r = 0.94, h = 0.38;
  // Solves mN·z + 3·mH·(z + h) = 0, about −0.067 Å, so the centre of mass is at the origin.
  const double zN = -3 * mH * h / (mN + 3 * mH);
  // At 17 degrees no hydrogen lies on an input axis or in a coordinate plane, so axes that
  // followed the atoms would be noticed.
  for (double turn : {0.0, 17.0}) {
    TStructure s({{"N", mN}, {"H1", mH}, {"H2", mH}, {"H3", mH}}, 0);
    TStructure::Place(s.X, 0, {0, 0, zN});
    for (int k = 0; k < 3; ++k) {
      const double phi = (turn + 120.0 * k) * Pi / 180;
      TStructure::Place(s.X, k + 1, {r * std::cos(phi), r * std::sin(phi), zN + h});
    }
    TzMatrix* g = s.X->GeometryNode();
    ASSERT_EQ(g->Apply(false), "");
    // The nitrogen is on the axis and adds nothing, which leaves three hydrogens at distance r,
    // about 2.67 amu Å².
    const double Iz = 3 * mH * r * r;
    EXPECT_NEAR(g->Moments[2], Iz, 1e-12) << turn;
    EXPECT_NEAR(g->Moments[0], g->Moments[1], 1e-12) << turn;
    // Equal x and y moments let a diagonalization return a pair turned by any angle. The identity
    // shows that the input directions are used for such a pair.
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(g->Axes[size_t(a)][size_t(b)], a == b ? 1 : 0, 1e-12) << turn;
  }
}
