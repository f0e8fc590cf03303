// What the Loomis-Wood window does to its diagram, without the window: a
// peak marked in one of the diagram's strips is taken over with the m of
// that strip, the plot window is centred on the branch member m = mOffset,
// the peaks are renumbered, edited cell by cell, copied as text for a
// branch expression, and the branch expression is set by polynomial order
// and moved to and from the general fitter.
#pragma once

#include <cstdint>
#include <string>

class TLoomisWood;
class TMNode;
class TPeaks;

namespace LoomisWoodRules {

// A peak marked on `plot` belongs to the diagram when the diagram hangs
// under that plot, or under the collection that holds it.
bool BelongsTo(const TLoomisWood& diagram, const TMNode* plot);
// The sub-strip of the peak that `plot` published with `code`: the
// collection's own record of its last pick when that is the one, else the
// thousands of the code.
int32_t SubStripOf(const TMNode* plot, int32_t code);
// Moves the newest peak of `plot` into the diagram with m = mOffset +
// subStrip, replacing the diagram's peak of that m when it has one. The
// index of the peak in the diagram, or -1 when the plot is not the
// diagram's (the peak then stays where it is).
int32_t TakeOverPeak(TLoomisWood& diagram, TMNode* plot, int32_t subStrip);

// The predicted position of branch member mOffset, anchored on the valid
// peak nearest to it in m (the earlier one of equal distance); false
// without a valid peak.
bool CentrePosition(TLoomisWood& diagram, double& position);
// Centres the main window there, in its simulation's plot units, or only
// asks for a replot without a valid peak. Nothing while lockedOut.
void CentrePlot(TLoomisWood& diagram, bool lockedOut);

// Adds step to every peak's m (an m that is not set stays unset).
void MoveM(TLoomisWood& diagram, int32_t step);
// The edit of grid cell (col, row) of the peak grid, rows from 1: an
// invalid cell stores NaN; a finite value past the end lengthens the list.
// Columns 1, 2 and 4 set m, Measured and StdDev; the others nothing.
void SetCell(TPeaks& peaks, int32_t col, int32_t row, double value, bool valid);

// The label of the copied lines: the collection's file name and the plot's
// name (no plot name when it is "1").
std::string BranchExprLabel(const TLoomisWood& diagram);
// One line per valid peak of grid rows firstRow..lastRow: m in 3, two
// blanks, Measured in 15, a blank, StdDev in 3, " : " and the label.
std::string BranchExprText(const TLoomisWood& diagram, int32_t firstRow, int32_t lastRow);
// The text onto the clipboard (an empty text when no row is valid).
void CopyForBranchExpr(const TLoomisWood& diagram, int32_t firstRow, int32_t lastRow);

// Order above 0: the expression becomes the default text of that order and
// its constants float; false (nothing changed) otherwise.
bool SetPolyOrder(TLoomisWood& diagram, int32_t order);
// The constants the expression made back to 0 (yOffset and mLowest stay).
void ResetConstants(TLoomisWood& diagram);
// The diagram's expression and constants into its data source's fitter
// (made on first use), then into the fit dialog's state.
void LoadExpressionAndVariables(TLoomisWood& diagram);
// The fitter's expression and values back into the diagram.
void UnloadExpressionAndVariables(TLoomisWood& diagram);

} // namespace LoomisWoodRules
