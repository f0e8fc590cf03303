// Normal-coordinate-analysis input files: the fixed-column layout read
// into geometry, internal coordinates, force field and U matrix; the water
// valence force field through the normal-coordinate analysis against the
// GF closed forms; and the writer's text read back to the same model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "orvante/app/FileTyping.h"
#include "orvante/engine/Mixture.h"
#include "orvante/import/ImportVIBCA.h"
#include "orvante/molecules/vib/InternalCoords.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/VibStructure.h"
#include "tests/orvante/ChannelCapture.h"
#include "tests/orvante/ShellFixture.h"
#include "tests/orvante/molecules/vib/ICFixture.h"
#include "utils/MatrixVec.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"

namespace {

// Isotope masses (u) of the 2016 atomic mass evaluation.
constexpr double H1 = 1.00782503223, O16 = 15.99491461957, C12 = 12;

// A Z-matrix line in the layout's columns: 1, 4, 5, 5, 10, 10, 10, 5.
std::string Z(const std::string& label, int r1, int r2, const std::string& d,
              const std::string& a = "", const std::string& t = "", int r3 = 0) {
  return Format(" %4s%5d%5d%10s%10s%10s", label, r1, r2, d, a, t) +
         (r3 ? Format("%5d", r3) : std::string()) + "\n";
}
// A definition line: fields of five; a negative number is a blank field.
std::string D(std::vector<int> fields) {
  std::string s;
  for (int f : fields)
    s += f < 0 ? std::string(5, ' ') : Format("%5d", f);
  return s + "\n";
}

const std::string WaterGeometry =
    Z("16O", 0, 0, "") + Z("1H", 1, 0, "0.9572") + Z("1H", 1, 2, "0.9572", "104.52");
// f_r, f_rr, f_alpha, f_ralpha over r1 = O-H1, r2 = O-H2, alpha = H1-O-H2.
const std::string WaterField = " 8.454 -0.101 0.697 0.219\n" + D({1, 1, 2, -1, -1, 1}) +
                               D({1, 1, 3, -1, -1, 1}) + D({1, 1, 2, -1, -1, 2, 1, 1, 3}) +
                               D({2, 2, 1, 3, -1, 3}) + D({1, 1, 2, -1, -1, 4, 2, 2, 1, 3}) +
                               D({1, 1, 3, -1, -1, 4, 2, 2, 1, 3}) + D({0});
const std::string Water = "water valence force field\n3 4 0 0 0 1.0\n" + WaterGeometry + WaterField;

struct TRead {
  explicit TRead(const std::string& text) : ms(text), ts(&ms) {
    ts.FileName = "test.vib";
    try {
      mix = ImportVIBCA::ImportVIBCAFile(ts);
    } catch (const Exception& e) {
      error = e.what();
    }
  }
  TMemoryStream ms;
  TTextStream ts;
  std::unique_ptr<TMixture> mix;
  std::string error;

  TVibratingMolecule* Mol() const {
    return static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
  }
  TElectronicState* State() const { return Mol()->ElectronicStates().at(0); }
  template <class T> T* Node() const { return ICTest::FindNode<T>(State()); }
};

std::vector<std::string> Rows(const TStringArrayArray& t) {
  return ICTest::Rows(t, "|");
}

// The writer's text; with Error, what it wrote before it raised, and the
// message.
std::string Written(TInternalCoords& ic, std::string* Error = nullptr) {
  ChannelCapture out;
  try {
    ImportVIBCA::WriteVIBCAFile(out.channel, ic);
  } catch (const Exception& e) {
    if (!Error) throw;
    *Error = e.what();
  }
  return out.Text();
}

} // namespace

TEST(ImportVIBCA, LayoutCases) {
  // Formaldehyde for a code-3 (bondplane) line: C, O, H, H.
  const std::string h2co = Z("12C", 0, 0, "") + Z("16O", 1, 0, "1.2") +
                           Z("1H", 1, 2, "1.1", "121") + Z("1H", 1, 2, "1.1", "121", "180", 3);
  struct TCase {
    std::string Name, Text, Error;
    std::vector<std::string> Coords, Geometry; // empty: not checked
    bool Active, Symmetry;
    size_t URows;
    std::string FirstF = {}; // the first force constant, scaled
  };
  const TCase cases[] = {
      {"dummy",
       "t\n4 0 0 0 0 1\n" + WaterGeometry + Z("*", 1, 2, "1.0", "90.0") + D({0}),
       "",
       {},
       {"16O", "1H|1|0.9572", "1H|1|0.9572|2|104.52", "X|1|1.0|2|90.0"},
       false,
       false,
       0},
      {"shared coordinates",
       Water,
       "",
       {"stretch|16O|2||", "stretch|16O|3||", "bend|2|16O|3|"},
       {},
       true,
       false,
       0},
      {"bondplane",
       "t\n4 1 0 0 0 1\n" + h2co + " 0.5\n" + D({3, 2, 3, 4, 1, 1}) + D({0}),
       "",
       {"bondplane|12C|16O|3|4"},
       {},
       true,
       false,
       0},
      {"negative N: three lines skipped",
       "t\n-3 1 0 0 0 2\n" + WaterGeometry + "a\nb\nc\n 1.5\n" + D({7, 1, 2, -1, -1, 1}) + D({0}),
       "",
       {"7|16O|2||"},
       {},
       true,
       false,
       0,
       "3"},
      {"no force field", "t\n3 0 0 0 0 1\n" + WaterGeometry + D({0}), "", {}, {}, false, false, 0},
      {"U matrix of 3N - 6 rows",
       Water + "U MATRIX\n 0.7071 0.7071 0\n 0 0 1\n 0.7071 -0.7071 0\nEND\n",
       "",
       {},
       {},
       true,
       true,
       3},
      {"bad reference",
       "t\n3 0 0 0 0 1\n" + Z("16O", 0, 0, "") + " " + std::string("  1H    x") + "\n",
       "Error reading test.vib on line 4 column 6: Bad Integer (x)",
       {},
       {},
       false,
       false,
       0},
      {"short file",
       "t\n3 0 0 0 0 1\n" + Z("16O", 0, 0, ""),
       "Error reading test.vib: Unexpected end of file after line 3",
       {},
       {},
       false,
       false,
       0},
      {"bad value number",
       "t\n3 1 0 0 0 1\n" + WaterGeometry + " 1\n" + D({1, 1, 2, -1, -1, 2}),
       "Value number out of range (2)",
       {},
       {},
       false,
       false,
       0},
  };
  for (const TCase& c : cases) {
    TRead r(c.Text);
    if (!c.Error.empty()) {
      EXPECT_NE(r.error.find(c.Error), std::string::npos) << c.Name << ": " << r.error;
      EXPECT_EQ(r.mix, nullptr) << c.Name;
      continue;
    }
    ASSERT_TRUE(r.mix) << c.Name << ": " << r.error;
    EXPECT_EQ(r.State()->GetName(), "X");
    EXPECT_EQ(r.State()->GetComment(), c.Text.substr(0, c.Text.find('\n'))) << c.Name;
    auto* ic = r.Node<TInternalCoords>();
    ASSERT_NE(ic, nullptr) << c.Name;
    if (!c.Coords.empty()) {
      EXPECT_EQ(Rows(ic->MainArray), c.Coords) << c.Name;
    }
    if (!c.Geometry.empty()) {
      EXPECT_EQ(Rows(r.Node<TzMatrix>()->MainArray), c.Geometry) << c.Name;
    }
    EXPECT_EQ(ic->GetFlag(TActiveMNodeWithArray::sActive), c.Active) << c.Name;
    if (!c.FirstF.empty()) {
      EXPECT_EQ(ic->FArray.at(0), (TStringArray{c.FirstF, "1", "1"})) << c.Name;
    }
    auto* sc = r.Node<TSymmetryCoords>();
    EXPECT_EQ(sc != nullptr, c.Symmetry) << c.Name;
    if (sc) {
      EXPECT_EQ(sc->MainArray.size(), c.URows) << c.Name;
      EXPECT_TRUE(sc->GetFlag(TActiveMNodeWithArray::sActive)) << c.Name;
    }
    // Dummies have no nucleus.
    EXPECT_EQ(r.Mol()->NNuclei(), c.Name == "bondplane" ? 4 : 3) << c.Name;
  }
}

// The water valence force field gives the frequencies of the GF method: a
// 2 x 2 block for the two a1 modes and the closed form of b2, with the
// isotope masses the labels name.
TEST(ImportVIBCA, WaterFrequenciesFollowTheGFMethod) {
  TRead r(Water);
  ASSERT_TRUE(r.mix) << r.error;
  const double masses[] = {O16, H1, H1};
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(ICTest::Nuc(r.State(), i)->GetParameter(TMolecularNucleus::pMass), masses[i], 1e-7);
  auto* ic = r.Node<TInternalCoords>();
  ASSERT_TRUE(ic->ApplyOK(false)) << ic->ErrorText;
  ASSERT_NE(ic->Lambda, nullptr);

  // The closed forms with the isotope masses.
  const auto expected = ICTest::WaterOmegas(O16, H1);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(ICTest::OmegaOf((*ic->Lambda)[i + 1]) / expected[i], 1, 1e-6) << i;

  // The same field through the symmetry coordinates of a U matrix (the
  // stretches' sum and difference, the bend): the rows as read, and a
  // complete, regular transformation, which leaves the frequencies as they are.
  const std::string h = "0.70710678118654752";
  TRead u(Water + "U MATRIX\n " + h + " " + h + " 0\n 0 0 1\n " + h + " -" + h + " 0\nEND\n");
  ASSERT_TRUE(u.mix) << u.error;
  auto* sc = u.Node<TSymmetryCoords>();
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->MainArray, (TStringArrayArray{{h, h, "0"}, {"0", "0", "1"}, {h, "-" + h, "0"}}));
  ASSERT_TRUE(sc->ApplyOK(false)) << sc->ErrorText;
  ASSERT_NE(sc->Lambda, nullptr);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_NEAR(ICTest::OmegaOf((*sc->Lambda)[i + 1]) / expected[i], 1, 1e-6) << i;
}

// What the writer gives for an imported state imports to the same
// coordinates, force constants and atom positions; a bend with a fourth
// atom and a bondplane keep their kinds.
TEST(ImportVIBCA, WrittenTextImportsAgain) {
  const std::string h2co = Z("12C", 0, 0, "") + Z("16O", 1, 0, "1.2") +
                           Z("1H", 1, 2, "1.1", "121") + Z("1H", 1, 2, "1.1", "121", "180", 3);
  const std::string field = " 12.1 4.9 0.5 0.38 0.3 -0.2\n" + D({1, 1, 2, -1, -1, 1}) +
                            D({1, 1, 3, -1, -1, 2}) + D({1, 1, 4, -1, -1, 2}) +
                            D({2, 3, 1, 2, -1, 3}) + D({4, 3, 1, 4, 2, 4}) + D({3, 2, 3, 4, 1, 5}) +
                            D({1, 1, 2, -1, -1, 6, 1, 1, 3}) + D({0});
  TRead first("formaldehyde\n4 6 0 0 0 1\n" + h2co + field);
  ASSERT_TRUE(first.mix) << first.error;
  auto* ic1 = first.Node<TInternalCoords>();
  const std::string text = Written(*ic1);
  // Line 2: one geometry line per atom, no extra lines.
  EXPECT_EQ(text.substr(text.find('\n') + 1, 13), "4 7 0 1 1 1\n ") << text;
  EXPECT_NE(text.find(D({3, 2, 3, 4, 1, 6, 0})), std::string::npos) << text;
  TRead second(text);
  ASSERT_TRUE(second.mix) << second.error << "\n" << text;
  auto* ic2 = second.Node<TInternalCoords>();
  ASSERT_TRUE(ic2->ApplyOK(false)) << ic2->ErrorText;
  EXPECT_EQ(Rows(ic2->MainArray), Rows(ic1->MainArray)) << text;
  ASSERT_TRUE(ic1->FMatrix && ic2->FMatrix);
  ASSERT_EQ(ic2->FMatrix->RowCount(), ic1->FMatrix->RowCount());
  for (int32_t i = 1; i <= ic1->FMatrix->RowCount(); ++i)
    for (int32_t j = 1; j <= i; ++j)
      EXPECT_EQ(ic2->FMatrix->GetValue(i, j), ic1->FMatrix->GetValue(i, j)) << i << "," << j;
  TzMatrix* g1 = first.Node<TzMatrix>();
  TzMatrix* g2 = second.Node<TzMatrix>();
  ASSERT_EQ(g2->MainArray.size(), size_t(g1->NAtoms()));
  for (size_t k = 0; k < g2->MainArray.size(); ++k) {
    const TStringArray& row = g2->MainArray[k];
    EXPECT_EQ(row[TzMatrix::cDistRef], "");
    EXPECT_EQ(row[TzMatrix::cLabel], g1->MainArray[k][TzMatrix::cLabel]);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(StrToFloat(row[size_t(TzMatrix::cDist + 2 * c)]), g1->Atoms[k].Input[size_t(c)],
                  5e-8)
          << k << " " << c;
  }
}

// x, y and z keep ten columns whatever their size: decimals give way, and a
// value with no room even for its integer part is refused.
TEST(ImportVIBCA, WideCoordinatesKeepTheirColumns) {
  TRead r("t\n2 1 0 0 0 1\n" + Z("12C", 0, 0, "0", "0", "0") + Z("16O", 0, 0, "0", "0", "0") +
          " 1\n" + D({1, 1, 2, -1, -1, 1}) + D({0}));
  ASSERT_TRUE(r.mix) << r.error;
  // The geometry's own cells take what its columns in a file cannot.
  TzMatrix* g = r.Node<TzMatrix>();
  g->MainArray[0][TzMatrix::cDist] = "-12.3456789";
  const std::string text = Written(*r.Node<TInternalCoords>());
  EXPECT_NE(text.find("  12C    0    0-12.345679 0.0000000 0.0000000\n"), std::string::npos)
      << text;
  TRead back(text);
  ASSERT_TRUE(back.mix) << back.error;
  EXPECT_EQ(back.Node<TzMatrix>()->MainArray[0][TzMatrix::cDist], "-12.345679");

  g->MainArray[0][TzMatrix::cDist] = "1e10";
  std::string error;
  (void)Written(*r.Node<TInternalCoords>(), &error);
  EXPECT_NE(error.find("Coordinate too large"), std::string::npos) << error;
}

// A ".vib" file opened as a project goes to this reader, through the
// stream the file-type choice gives it.
TEST(ImportVIBCA, TheExtensionChoosesTheReader) {
  TTempFolder dir;
  const std::string file = dir.Write("w.vib", Water);
  TMixtureReader reader = nullptr;
  ASSERT_EQ(Global::FileType(file, false, reader), FileTypes::TFileType::fiParameters);
  ASSERT_NE(reader, nullptr);
  std::unique_ptr<TMixture> mix = Global::ImportMixture(reader, file);
  ASSERT_NE(mix, nullptr);
  auto* mol = static_cast<TVibratingMolecule*>(mix->GetSpecies(0)->GetItem(0));
  auto* ic = ICTest::FindNode<TInternalCoords>(mol);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(Rows(ic->MainArray), Rows(TRead(Water).Node<TInternalCoords>()->MainArray));
  EXPECT_EQ(ic->FArray.size(), 6u);
}

// A coordinate kind the layout has no code for is refused by name, after
// the lines written so far.
TEST(ImportVIBCA, ThePlaneKindIsNotWritten) {
  TRead r(Water);
  ASSERT_TRUE(r.mix) << r.error;
  auto* ic = r.Node<TInternalCoords>();
  ic->MainArray[2][0] = "plane";
  std::string error;
  const std::string text = Written(*ic, &error);
  EXPECT_EQ(error, "Not Yet Implemented");
  EXPECT_EQ(text.rfind("X water valence force field\n3 ", 0), 0u) << text;
}
