// The shared grid and edit routines on grids that are never shown: a number
// into an edit box only when the user is not typing in it, an asymmetric
// top's J = 2 block (its energies against the closed-form rigid-rotor
// levels) with full and largest-component eigenvectors, real and complex
// matrices at offsets, and marked peaks collected into a grid column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "lutils/Units.h"
#include "orvante/engine/Mixture.h"
#include "orvante/gui/FormUtils.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "tests/orvante/OverlayFixture.h"
#include "utils/ComplexMatrix.h"
#include "wutils/gui/NGrid.h"

namespace {

// Calls the FormUtils routines directly and reads the results back from the widgets. The
// eigenvalue tests share TAsymBlock, which builds a small molecule tree and keeps its J = 2 block;
// they compare grid cells with that block's vectors. Grid rows and columns count from 0 with the
// headings there, while matrix elements and basis states count from 1. The matrix and peak tests
// fill grids beforehand where needed, to see what is kept, moved or emptied.
TEST(FormUtils, UpdateEditControlLeavesOnlyTheUsersTyping) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* other = new QLineEdit(&window);
  layout->addWidget(edit);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  // A widget has the focus only in an active window, so without this wait the hasFocus check below
  // could fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());

  // Simulated keys set the edit's modified flag, while setText clears it; the flag is thus the
  // sign of the user's typing.
  QTest::keyClicks(edit, "12");
  FormUtils::UpdateEditControl(edit, 3.5);
  EXPECT_EQ(edit->text(), "12") << "focused and typed in";
  EXPECT_TRUE(edit->isModified());

  edit->setModified(false);
  FormUtils::UpdateEditControl(edit, 3.5);
  EXPECT_EQ(edit->text(), "3.5") << "focused, not typed in";

  QTest::keyClicks(edit, "7");
  // The typed 7 leaves the flag set, but the focus has gone, so the new value may replace the
  // text.
  other->setFocus();
  QApplication::processEvents();
  FormUtils::UpdateEditControl(edit, 0.25);
  EXPECT_EQ(edit->text(), "0.25") << "typed in, focus elsewhere";
  EXPECT_FALSE(edit->isModified());

  edit->setFocus();
  QTest::keyClicks(edit, "9");
  // The edit is still marked as typed in; hiding its window alone is enough to let the update
  // through.
  window.hide();
  FormUtils::UpdateEditControl(edit, -1e-7);
  EXPECT_EQ(edit->text().toStdString(), FloatToStr(-1e-7)) << "hidden window";
  EXPECT_FALSE(edit->isModified());
}

// A rigid asymmetric top without symmetry: the five J = 2 levels in one block.
struct TAsymBlock {
  // Three different constants keep all five levels apart, so the sorted comparison cannot mix them
  // up.
  static constexpr double A = 3.0, B = 2.0, C = 1.25;
  TAsymBlock() {
    Mix.reset(TMNode::New<TMixture>(nullptr));
    auto* species = TMNode::New<TSpecies>(Mix.get());
    Mol = TMNode::New<TAsymmetricMolecule>(species);
    Man = TMNode::New<TAsymmetricManifold>(Mol);
    State = TMNode::New<TAsymmetricTop>(Man);
    // Angular momenta are passed doubled: 20 stands for J = 10, and the 4 given to Eigenvalues
    // below for J = 2.
    Mol->SetSetting(TMolecule::sJmax, 20);
    Mol->SetPointGroup(TAsymmetricMolecule::sPointGroup, TAbelianPointGroup::C1);
    State->SetParameter(TAsymmetricTop::pA, A);
    State->SetParameter(TAsymmetricTop::pB, B);
    State->SetParameter(TAsymmetricTop::pC, C);
    Man->ClearCache(true);
    // Fatal assertions cannot be used in a constructor, so this one only records a failure; the
    // tests check Block before they use it.
    EXPECT_EQ(Mix->FixupProperties(), nullptr);
    Block = Man->Eigenvalues(4, 0, TMatElemTypes{TMatElemType::meHrot}, StaticField::ZeroField,
                             true, TPrintLevel::plNone, nullptr, true, 0, true);
  }
  // The rigid rotor's J = 2 levels in closed form, ascending.
  static std::vector<double> ClosedForm() {
    // Here s = 6.25 and r = sqrt(0.5625 + 1.75) = 1.5207, which gives 9.459, 10, 12.25, 15.25 and
    // 15.541 in ascending order.
    const double s = A + B + C, r = std::sqrt((B - C) * (B - C) + (A - C) * (A - B));
    std::vector<double> e{4 * A + B + C, A + 4 * B + C, A + B + 4 * C, 2 * s + 2 * r,
                          2 * s - 2 * r};
    std::sort(e.begin(), e.end());
    return e;
  }
  std::unique_ptr<TMixture> Mix;
  TAsymmetricMolecule* Mol;
  TAsymmetricManifold* Man;
  TAsymmetricTop* State;
  TEigenvalues* Block = nullptr;
};

// Qt keeps the label column in the vertical header and numbers the rest from 0. With one fixed
// column, grid column 3 is therefore Qt column 2.
int ColumnWidth(TNumberGrid& g, int32_t col) {
  return col == 0 ? g.verticalHeader()->width() : g.columnWidth(col - g.FixedCols());
}

TEST(FormUtils, EigenvaluesWithTheirLargestComponents) {
  TAsymBlock m;
  ASSERT_NE(m.Block, nullptr);
  ASSERT_EQ(m.Block->NBasis, 5);
  ASSERT_NE(m.Block->Vectors, nullptr);
  // The vectors must be real, because the checks below compare real parts only.
  ASSERT_FALSE(ComplexMatrix::IsComplexMatrix(m.Block->Vectors.get()));
  const TComplexMatrix& u = *m.Block->Vectors;
  TNumberGrid grid;
  QLabel ket;

  const std::string title = FormUtils::ShowEigenvaluesInGrid(m.Block, &grid, &ket, 3);
  EXPECT_EQ(title, "Eigenvalues for Sym = " + m.Mol->BothSymNames(4, 0));
  EXPECT_EQ(grid.RowCount(), 6);
  // Three columns up to the energy and a pair for each of three components: 3 + 2 * 3 = 9.
  EXPECT_EQ(grid.ColCount(), 9);
  EXPECT_EQ(grid.GetTitle(2), "E");
  const char* componentTitles[] = {"1", " ", "2", " ", "3", " "};
  for (int32_t c = 3; c <= 8; ++c)
    EXPECT_EQ(grid.GetTitle(c), componentTitles[c - 3]) << c;
  for (int32_t c = 1; c < grid.ColCount(); ++c)
    EXPECT_GE(ColumnWidth(grid, c), 30) << c;
  std::vector<double> energies;
  for (int32_t i = 1; i <= 5; ++i) {
    energies.push_back(grid.GetValue(i, 2));
    EXPECT_FALSE(grid.GetValid(i, 1)) << "column 1 is the label column";
    EXPECT_EQ(grid.GetLbl(i),
              m.Block->GetDominantBasisState(i)->StateLabel(m.Man->QuantumNumberFormat()));
    // The largest component found by a plain scan of the vector.
    int32_t largest = 1;
    // The strict comparison keeps the lower index when two components are equally large.
    for (int32_t b = 2; b <= 5; ++b)
      if (std::fabs(u.GetRe(b, i)) > std::fabs(u.GetRe(largest, i))) largest = b;
    EXPECT_EQ(grid.GetValue(i, 4), largest) << i;
    // No component of a unit vector exceeds 1, so 2 lets the first one pass.
    double previous = 2;
    for (int32_t j = 0; j < 3; ++j) {
      // Each pair holds the coefficient and then its basis index: for j = 1 the coefficient is in
      // column 5 and the index in column 6.
      const auto b = int32_t(grid.GetValue(i, 4 + 2 * j));
      EXPECT_EQ(grid.GetValue(i, 3 + 2 * j), u.GetRe(b, i));
      EXPECT_LE(std::fabs(grid.GetValue(i, 3 + 2 * j)), previous);
      previous = std::fabs(grid.GetValue(i, 3 + 2 * j));
    }
  }
  // Both lists are sorted, so the test does not depend on the order of the rows.
  std::sort(energies.begin(), energies.end());
  const std::vector<double> expected = TAsymBlock::ClosedForm();
  for (size_t k = 0; k < 5; ++k)
    EXPECT_NEAR(energies[k], expected[k], 1e-10 * expected[k]);
  EXPECT_EQ(grid.GetTitle(1), m.Block->Basis[1]->StateLabelKey());
  EXPECT_EQ(ket.text().toStdString(), "| " + m.Block->Basis[1]->BasisLabelKey() + " >");

  // Seven components are asked for but the basis has five. The fifth pair starts at column 3 + 2 *
  // 4 = 11.
  FormUtils::ShowEigenvaluesInGrid(m.Block, &grid, &ket, 7);
  EXPECT_EQ(grid.ColCount(), 5 * 2 + 3) << "at most N components";
  EXPECT_EQ(grid.GetTitle(11), "5");

  // Widths add a column before the components; no symmetry, a plain title.
  m.Block->Widths = std::make_unique<TColumnVector>(5);
  for (int32_t i = 1; i <= 5; ++i)
    m.Block->Widths->SetValue(i, 0.01 * i);
  // The block's own symmetry is kept and put back after the call, since -1 serves only to get the
  // title without a symmetry name.
  const int32_t symmetry = m.Block->Symmetry;
  m.Block->Symmetry = -1;
  EXPECT_EQ(FormUtils::ShowEigenvaluesInGrid(m.Block, &grid, nullptr, 3), "Eigenvalues");
  m.Block->Symmetry = symmetry;
  EXPECT_EQ(grid.ColCount(), 10);
  EXPECT_EQ(grid.GetTitle(3), "Width");
  EXPECT_EQ(grid.GetValue(2, 3), 0.02);
  EXPECT_EQ(grid.GetTitle(4), "1");
  m.Block->Widths.reset();
}

TEST(FormUtils, EigenvaluesWithTheWholeVectors) {
  TAsymBlock m;
  ASSERT_NE(m.Block, nullptr);
  const TComplexMatrix& u = *m.Block->Vectors;
  TNumberGrid grid;
  // A count of 0 asks for whole vectors: one column for each basis state after the first three.
  // The ket label may be null.
  FormUtils::ShowEigenvaluesInGrid(m.Block, &grid, nullptr, 0);
  ASSERT_EQ(grid.ColCount(), 5 + 3);
  for (int32_t b = 1; b <= 5; ++b)
    EXPECT_EQ(grid.GetTitle(2 + b), m.Block->Basis[size_t(b)]->BasisLabel());
  for (int32_t i = 1; i <= 5; ++i) {
    double norm = 0;
    for (int32_t b = 1; b <= 5; ++b) {
      // Grid row i is column i of the matrix, so the indices change places here.
      EXPECT_EQ(grid.GetValue(i, 2 + b), u.GetRe(b, i)) << i << " " << b;
      norm += grid.GetValue(i, 2 + b) * grid.GetValue(i, 2 + b);
    }
    EXPECT_NEAR(norm, 1, 1e-12) << "row " << i << " is eigenvector " << i;
  }
}

TEST(FormUtils, ComplexMatrixInPairsOfColumns) {
  TComplexMatrix z(2, 2, cmComplex);
  z.SetValue(1, 1, {1, 2});
  z.SetValue(2, 1, {3, -4});
  z.SetValue(1, 2, {5, 0});
  z.SetValue(2, 2, {-6, 0});
  TNumberGrid grid;
  // Three rows and four columns with two headings stand ready, so that the call has to widen the
  // grid and move the second heading.
  grid.SetRowCount(3);
  grid.SetColCount(4);
  grid.SetTitle(2, "first");
  grid.SetTitle(3, "second column title");
  FormUtils::ShowComplexMatrixInGrid(&z, &grid, 1, false, false, false, 0, 2);
  EXPECT_EQ(grid.ColCount(), 6);
  // Every element is doubled and starts one column further right: 1 + 2i becomes 2 and 4 in
  // columns 2 and 3, and 3 - 4i becomes 6 and -8 below.
  const double expected[2][4] = {{2, 4, 10, 0}, {6, -8, -12, 0}};
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 2; c <= 5; ++c)
      EXPECT_EQ(grid.GetValue(r, c), expected[r - 1][c - 2]) << r << " " << c;
  EXPECT_EQ(grid.GetTitle(2), "first");
  // The heading moves from column 3 to 4, since each matrix column now takes two grid columns.
  EXPECT_EQ(grid.GetTitle(4), "second column title");
  EXPECT_EQ(grid.GetTitle(3), "i ");
  EXPECT_EQ(grid.GetTitle(5), "i ");
  EXPECT_EQ(ColumnWidth(grid, 3), ColumnWidth(grid, 2)) << "imaginary parts present";
  EXPECT_LT(ColumnWidth(grid, 5), ColumnWidth(grid, 4)) << "all imaginary parts 0";

  TNumberGrid squared;
  FormUtils::ShowComplexMatrixInGrid(&z, &squared, 0, false, true, true, 1, 2);
  // Transposed: element (c, r) in row 1 + r, column c; |z|² × 4.
  EXPECT_EQ(squared.GetValue(2, 1), 4 * 5.0);
  // Matrix element (2, 1) is 3 - 4i with a squared modulus of 25. The scale 2 is squared as well,
  // which gives 100, and a squared element needs one column only.
  EXPECT_EQ(squared.GetValue(2, 2), 4 * 25.0);
  EXPECT_EQ(squared.GetValue(3, 1), 4 * 25.0);
  EXPECT_EQ(squared.GetValue(3, 2), 4 * 36.0);

  // Each value spells its own indices, so a wrong transposition shows: grid row 3, column 2 must
  // hold element (2, 3), which is 23.
  TMatrix real(2, 3);
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 1; c <= 3; ++c)
      real.SetValue(r, c, 10 * r + c);
  TNumberGrid plain;
  FormUtils::ShowComplexMatrixInGrid(&real, &plain, 0, false, false, true, 0, 1);
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 2; ++c)
      EXPECT_EQ(plain.GetValue(r, c), 10 * c + r) << "transposed real, one column each";
  // The grid still holds the numbers of the call before; a null matrix has to empty them.
  FormUtils::ShowComplexMatrixInGrid(nullptr, &plain, 0, false, false, false, 0, 1);
  EXPECT_FALSE(plain.GetValid(1, 1));
  EXPECT_FALSE(plain.GetValid(3, 2));
}

struct FormUtilsPeaks : TOverlayFixture {};

// Runs once with the plots' peaks removed after the copy and once with them kept; the grid must
// come out the same.
TEST_F(FormUtilsPeaks, AddMeasuredPeaksFillsColumnOneAndGrows) {
  for (bool clear : {true, false}) {
    o.reset(TMNode::New<TOverlays>(nullptr));
    TExperimentalPlot* a = Plot({1, 2, 3}, {0, 1, 0});
    TExperimentalPlot* b = Plot({1, 2, 3}, {0, 1, 0});
    TExperimentalPlot* none = Plot({1, 2, 3}, {0, 1, 0});
    b->SetSetting(TPlot::sUnits, int32_t(TResonanceUnits::MHz));
    a->Peaks().AddPeak({1.5, NAN, NAN, 1});
    a->Peaks().AddPeak({2.5, NAN, NAN, 1});
    b->Peaks().AddPeak({2 * 29979.2458, NAN, NAN, 1}); // 2 cm⁻¹, c exact
    TNumberGrid grid;
    // Row 0 is the heading and rows 1 and 2 are taken, so only row 3 is free. Three peaks need
    // rows 3 to 5, hence a row count of 6.
    grid.SetRowCount(4);
    grid.SetColCount(2);
    grid.SetValue(1, 1, 10);
    grid.SetValue(2, 1, 20);
    FormUtils::AddMeasuredPeaks(o.get(), &grid, TResonanceUnits::cm1, clear);
    EXPECT_EQ(grid.RowCount(), 6);
    EXPECT_EQ(grid.GetValue(1, 1), 10);
    EXPECT_EQ(grid.GetValue(2, 1), 20);
    EXPECT_EQ(grid.GetValue(3, 1), 1.5);
    EXPECT_EQ(grid.GetValue(4, 1), 2.5);
    // The MHz peak is converted to the grid's unit, so it is compared with a tolerance, unlike the
    // copied ones.
    EXPECT_NEAR(grid.GetValue(5, 1), 2, 1e-12);
    EXPECT_EQ(a->NPeaks(), clear ? 0 : 2);
    EXPECT_EQ(b->NPeaks(), clear ? 0 : 1);
    EXPECT_EQ(none->NPeaks(), 0);
  }
  TNumberGrid grid;
  // Null overlays are accepted and add nothing.
  FormUtils::AddMeasuredPeaks(nullptr, &grid, TResonanceUnits::cm1);
  EXPECT_FALSE(grid.GetValid(1, 1));
}

} // namespace
