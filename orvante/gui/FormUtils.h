// Routines several windows share to fill number grids and edit boxes: a
// number into an edit box without disturbing the user's typing, a block of
// eigenvalues with its eigenvectors, a real or complex matrix, and the peaks
// marked on the overlays collected into a grid column.
#pragma once

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class TEigenvalues;
class TMatrix;
class TNumberGrid;
class TOverlays;
enum class TResonanceUnits : uint8_t;

namespace FormUtils {

// Writes FloatToStr(value) into the box and clears its modified mark, unless
// the user is typing in it: a box of a shown window that has the focus and
// has been modified keeps its text.
void UpdateEditControl(QLineEdit* edit, double value);

// Fills the grid with the block: energies in column 2 (widths in 3 when the
// block has them), then every eigenvector in full (nCoefs 0, level i in row
// i and basis state b in column 2 + w + b) or its nCoefs largest components
// as (value, basis index) pairs, (re, im, index) for complex vectors. Column
// 1 is left for the row labels; the ket label (may be null) gets the basis
// header. Returns the title for the window.
std::string ShowEigenvaluesInGrid(TEigenvalues* eig, TNumberGrid* grid, QLabel* ketLabel,
                                  int32_t nCoefs);

// Element (r, c) goes to grid cell (rowOffset + r, colOffset + c), or
// element (c, r) with transpose; values are multiplied by scale, squared
// after scaling with squared. Each written column is fitted to its title,
// only ever widened with growOnly. A null matrix clears the grid.
void ShowMatrixInGrid(const TMatrix* m, TNumberGrid* grid, int32_t colOffset, bool growOnly,
                      bool squared, bool transpose, int32_t rowOffset, double scale);
// A complex matrix takes two grid columns per matrix column, starting at
// colOffset + 1 (squared moduli take one); a real one goes to
// ShowMatrixInGrid.
void ShowComplexMatrixInGrid(const TMatrix* m, TNumberGrid* grid, int32_t colOffset, bool growOnly,
                             bool squared, bool transpose, int32_t rowOffset, double scale);

// Appends the position of every peak marked on every plot to column 1,
// converted to units, filling empty cells from the top and growing the grid
// when full; with clear each plot's peak list is emptied afterwards. A null
// collection does nothing.
void AddMeasuredPeaks(TOverlays* overlays, TNumberGrid* grid, TResonanceUnits units,
                      bool clear = true);

} // namespace FormUtils
