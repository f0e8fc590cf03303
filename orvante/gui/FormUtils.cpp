/*
 * Copies numbers from eigenvalue blocks, matrices and marked peaks into number grids and edit
 * boxes. The eigenvalue display sizes and titles its grid itself, then either writes the largest
 * coefficients or hands the full eigenvectors to the complex matrix writer, which passes real
 * matrices on to the real one. Data rows and matrix indices count from 1. The matrix writers only
 * enlarge a grid, so cells outside the block they write keep their contents unless the matrix is
 * null.
 */
#include "orvante/gui/FormUtils.h"

#include <algorithm>
#include <cmath>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Molecule.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/ComplexMatrix.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "wutils/gui/NGrid.h"

namespace FormUtils {
namespace {

Profile::TSectionName DisplaySection("DisplayEigenvectors");
Profile::TSectionName LargestSection("FindLargestCoefs");

// The width of a grid column; column 0 is the row-label header.
int ColumnWidth(TNumberGrid* grid, int32_t col) {
  // The view's own columns start after the fixed ones: with one fixed column, grid column 3 is
  // view column 2.
  if (col < grid->FixedCols()) return grid->verticalHeader()->width();
  return grid->columnWidth(col - grid->FixedCols());
}

void SetColumnWidth(TNumberGrid* grid, int32_t col, int w) {
  if (col < grid->FixedCols())
    grid->verticalHeader()->setFixedWidth(w);
  else
    grid->setColumnWidth(col - grid->FixedCols(), w);
}

// Never shrinks the grid. The counts include row 0 and column 0, so reaching row 5 takes a count
// of 6.
void EnsureSize(TNumberGrid* grid, int32_t rows, int32_t cols) {
  if (grid->RowCount() < rows) grid->SetRowCount(rows);
  if (grid->ColCount() < cols) grid->SetColCount(cols);
}

} // namespace

void UpdateEditControl(QLineEdit* edit, double value) {
  if (!edit) return;
  QWidget* owner = edit->parentWidget();
  // A box without a parent counts as shown; in a hidden window the text is replaced even if it was
  // modified.
  const bool ownerShown = !owner || owner->isVisible();
  if (ownerShown && edit->hasFocus() && edit->isModified()) return;
  edit->setText(QString::fromStdString(FloatToStr(value)));
  edit->setModified(false);
}

std::string ShowEigenvaluesInGrid(TEigenvalues* eig, TNumberGrid* grid, QLabel* ketLabel,
                                  int32_t nCoefs) {
  Profile::TTimedSection timed(DisplaySection);
  // A negative basis size becomes 0, which also keeps the bounds of the clamp below in order.
  const int32_t n = std::max(eig->NBasis, 0);
  const int32_t w = eig->Widths ? 1 : 0;
  const TComplexMatrix* u = eig->Vectors.get();
  nCoefs = std::clamp(nCoefs, 0, n);
  // Without vectors there is nothing to sort, so the layout for nCoefs 0 is used, with titled but
  // empty coefficient columns.
  if (!u) nCoefs = std::min(nCoefs, 0);
  const bool complex = ComplexMatrix::IsComplexMatrix(u);
  // Grid columns per coefficient: value and index, or real part, imaginary part and index.
  const int32_t k = complex ? 3 : 2;
  // Paired with EndUpdate at the end; a return added in between would have to call it too.
  grid->BeginUpdate();
  grid->SetRowCount(n + 1);
  // Columns 0 to 2 and the optional width column come first. Two complex coefficients with widths
  // give 2 * 3 + 3 + 1 = 10 columns, the triples starting at columns 4 and 7.
  grid->SetColCount(nCoefs == 0 ? n + 3 + w : nCoefs * k + 3 + w);
  grid->Clear();
  grid->SetTitle(2, "E");
  if (w == 1) grid->SetTitle(3, "Width");
  const TQuantumNumberFormat format = eig->Manifold->QuantumNumberFormat();
  TEigenvectorSorter sorter(u, true);
  for (int32_t i = 1; i <= n; ++i) {
    // A level without a dominant state keeps its energy but gets no label.
    if (TBasisState* b = eig->GetDominantBasisState(i)) grid->SetLbl(i, b->StateLabel(format));
    grid->SetValue(i, 2, eig->GetEnergy(i));
    if (w == 1) grid->SetValue(i, 3, eig->Widths->GetValue(i));
    if (nCoefs == 0) {
      // With full vectors this loop also titles the basis columns, as level and basis indices both
      // run from 1 to n; the values are written after it.
      grid->SetTitle(i + 2 + w, eig->Basis[size_t(i)]->BasisLabel());
      continue;
    }
    {
      Profile::TTimedSection largest(LargestSection);
      sorter.Process(i, nCoefs);
    }
    // The sorter may return fewer than nCoefs indices; the remaining cells of the row stay blank.
    for (int32_t j = 0; j < nCoefs && j < int32_t(sorter.Indices.size()); ++j) {
      const int32_t b = sorter.Indices[size_t(j)];
      if (complex) {
        grid->SetValue(i, 3 + w + 3 * j, u->GetRe(b, i));
        grid->SetValue(i, 4 + w + 3 * j, u->GetIm(b, i));
        grid->SetValue(i, 5 + w + 3 * j, b);
      } else {
        grid->SetValue(i, 3 + w + 2 * j, u->GetRe(b, i));
        grid->SetValue(i, 4 + w + 2 * j, b);
      }
    }
  }
  if (nCoefs > 0) {
    for (int32_t j = 1; j <= nCoefs; ++j) {
      const int32_t first = 3 + w + k * (j - 1);
      grid->SetTitle(first, std::to_string(j));
      if (complex) {
        grid->SetTitle(first + 1, "i");
        grid->SetTitle(first + 2, " ");
      } else {
        grid->SetTitle(first + 1, " ");
      }
    }
    for (int32_t c = 1; c < grid->ColCount(); ++c)
      if (ColumnWidth(grid, c) < 30) SetColumnWidth(grid, c, 30);
  } else if (u) {
    // The basis titles must be in place by now, because a complex matrix moves them onto its
    // column pairs. Transposing puts vector i, a column of u, into row i. Columns are only widened
    // when the parent is wider than the grid.
    QWidget* parent = grid->parentWidget();
    ShowComplexMatrixInGrid(u, grid, 2 + w, parent && parent->width() > grid->width(), false, true,
                            0, 1.0);
  }
  std::string result = "Eigenvalues";
  if (eig->Symmetry >= 0)
    if (TMolecule* mol = eig->Molecule())
      result += " for Sym = " + mol->BothSymNames(eig->J, eig->Symmetry);
  // Basis is read from index 1, so an empty block has no first state and gets empty headers.
  TBasisState* first = n > 0 ? eig->Basis[1] : nullptr;
  grid->SetTitle(1, first ? first->StateLabelKey() : std::string());
  grid->AutoAdjustColumn(1, true, true);
  grid->AutoAdjustColumn(0, false, false);
  if (ketLabel)
    ketLabel->setText(QString::fromStdString("| " + (first ? first->BasisLabelKey() : "") + " >"));
  grid->AutoDefaultRowHeight();
  grid->EndUpdate();
  return result;
}

void ShowMatrixInGrid(const TMatrix* m, TNumberGrid* grid, int32_t colOffset, bool growOnly,
                      bool squared, bool transpose, int32_t rowOffset, double scale) {
  if (!m) {
    grid->Clear();
    return;
  }
  const int32_t rows = transpose ? m->ColCount() : m->RowCount();
  const int32_t cols = transpose ? m->RowCount() : m->ColCount();
  // Cells beyond the grid would be lost; the grid grows to hold them.
  EnsureSize(grid, rowOffset + rows + 1, colOffset + cols + 1);
  for (int32_t c = 1; c <= cols; ++c) {
    for (int32_t r = 1; r <= rows; ++r) {
      // The scale is applied before squaring: element 3 with scale 2 gives 36, not 18.
      const double v = scale * (transpose ? m->GetValue(c, r) : m->GetValue(r, c));
      grid->SetValue(rowOffset + r, colOffset + c, squared ? v * v : v);
    }
    grid->AutoAdjustColumn(colOffset + c, growOnly, false);
  }
}

void ShowComplexMatrixInGrid(const TMatrix* m, TNumberGrid* grid, int32_t colOffset, bool growOnly,
                             bool squared, bool transpose, int32_t rowOffset, double scale) {
  if (!m) {
    grid->Clear();
    return;
  }
  // Must come before the cast below, which is valid only for a matrix that really is complex.
  if (!ComplexMatrix::IsComplexMatrix(m)) {
    ShowMatrixInGrid(m, grid, colOffset, growOnly, squared, transpose, rowOffset, scale);
    return;
  }
  const auto* z = static_cast<const TComplexMatrix*>(m);
  const int32_t rows = transpose ? z->ColCount() : z->RowCount();
  const int32_t cols = transpose ? z->RowCount() : z->ColCount();
  auto at = [&](int32_t r, int32_t c) { return transpose ? z->GetValue(c, r) : z->GetValue(r, c); };
  // A squared modulus is real, so one column is enough, and the scale enters twice: 3 + 4i with
  // scale 2 gives 25 * 4 = 100.
  if (squared) {
    EnsureSize(grid, rowOffset + rows + 1, colOffset + cols + 1);
    for (int32_t c = 1; c <= cols; ++c) {
      for (int32_t r = 1; r <= rows; ++r)
        grid->SetValue(rowOffset + r, colOffset + c,
                       (at(r, c).Re * at(r, c).Re + at(r, c).Im * at(r, c).Im) * scale * scale);
      grid->AutoAdjustColumn(colOffset + c, growOnly, false);
    }
    return;
  }
  EnsureSize(grid, rowOffset + rows + 1, colOffset + 1 + 2 * cols);
  // From the last column to the first, so that each title is read before
  // the pair of an earlier column overwrites it.
  for (int32_t c = cols; c >= 1; --c) {
    // Matrix columns 1, 2 and 3 start their pairs at offsets 1, 3 and 5. Going upwards, column 2
    // would replace the title at offset 3 before column 3 had read it.
    const int32_t p = colOffset + 2 * c - 1;
    double imaginary = 0;
    for (int32_t r = 1; r <= rows; ++r) {
      const Complex v = at(r, c);
      grid->SetValue(rowOffset + r, p, scale * v.Re);
      grid->SetValue(rowOffset + r, p + 1, scale * v.Im);
      // Magnitudes are summed so that parts of opposite sign, such as 1 and -1, cannot cancel and
      // make the column look purely real.
      imaginary += std::fabs(v.Im);
    }
    grid->SetTitle(p, grid->GetTitle(colOffset + c));
    grid->AutoAdjustColumn(p, growOnly, false);
    grid->SetTitle(p + 1, "i ");
    if (imaginary > 0)
      SetColumnWidth(grid, p + 1, ColumnWidth(grid, p));
    else
      grid->AutoAdjustColumn(p + 1, false, true);
  }
  grid->AutoDefaultRowHeight();
}

void AddMeasuredPeaks(TOverlays* overlays, TNumberGrid* grid, TResonanceUnits units, bool clear) {
  if (!overlays || !grid) return;
  // The row carries on from plot to plot and is not advanced after a write; the search steps over
  // the filled cell for the next peak. With rows 1 and 3 filled in a grid of 4 rows, two peaks go
  // to row 2 and to a new row 4.
  int32_t row = 1;
  for (int32_t i = 0; i < overlays->NPlots(); ++i) {
    TPlot* plot = overlays->GetPlot(i);
    // Each plot may have its own units, so they are read per plot.
    const TResonanceUnits own = plot->GetUnits(TPlot::sUnits);
    for (const TPeak& peak : plot->Peaks().Peaks) {
      while (row < grid->RowCount() && grid->GetValid(row, 1))
        ++row;
      if (row >= grid->RowCount()) grid->SetRowCount(row + 1);
      grid->SetValue(row, 1, double(Units::Convert(peak.Measured, own, units)));
    }
    // Emptied only after the loop over the peaks, which walks this same list.
    if (clear) plot->Peaks().Clear();
  }
}

} // namespace FormUtils
