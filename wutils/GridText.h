// The text form of grid cell areas (tab between cells, LF after rows) and the
// rules by which pasted or loaded text fills a grid, kept apart from any
// window so that the number grid, the string grid, the formula grid and the
// data tables share them and they can be tested without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TStream;
class TTextStream;

namespace GridText {

// A rectangle of grid cells, both corners included.
struct TArea {
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
};

// The grid a load fills; indices are grid indices (fixed row and column
// counted).
class TCellTarget {
public:
  virtual ~TCellTarget() = default;
  virtual int32_t RowCount() const = 0;
  virtual int32_t ColCount() const = 0;
  // Only the number load grows a grid.
  virtual void SetRowCount(int32_t n) { (void)n; }
  // The owner's veto for one cell; a refused cell is skipped.
  virtual bool CanChange(int32_t col, int32_t row) {
    (void)col;
    (void)row;
    return true;
  }
  // NaN empties the cell.
  virtual void SetNumber(int32_t col, int32_t row, double v) {
    (void)col;
    (void)row;
    (void)v;
  }
  // Text as typed into the cell.
  virtual void SetText(int32_t col, int32_t row, const std::string& s) = 0;
};

// No paste or load makes a grid of more rows than this.
constexpr int32_t MaxRows = 10000000;

// The heading of an untitled column as spreadsheets write it: 1 "A" ...
// 26 "Z", 27 "AA", 28 "AB", ...; empty for col < 1.
std::string ColumnLetters(int32_t col);

// A number as the grid writes it; an empty cell (NaN) writes nothing.
std::string NumberText(double v);

// Writes the area row by row: the cells' texts with one tab between them,
// then an LF after each row when lfAfterEach, else between rows only.
void SaveArea(TStream& out, const TArea& area,
              const std::function<std::string(int32_t col, int32_t row)>& cellText,
              bool lfAfterEach);
std::string AreaText(const TArea& area,
                     const std::function<std::string(int32_t col, int32_t row)>& cellText,
                     bool lfAfterEach);

// The area a copy with titles writes: the number grid takes the label column
// and title row only when the area spans more than one column (row), the
// string grid always.
TArea NumberAreaWithTitles(TArea a, int32_t fixedCols, int32_t fixedRows);
TArea StringAreaWithTitles(TArea a, int32_t fixedCols, int32_t fixedRows);

// The number grid's load: blanks, tabs and commas separate, NUL ends the
// text, quotes group unless asText. For numbers a line whose first item is
// neither a number nor empty is a heading and is skipped, an item that is not
// a number empties its cell, and a line without numbers leaves its row to the
// next line. Rows double as needed, never past twice what the text needs;
// passing MaxRows raises "Too many rows to paste". Empty lines are skipped.
void LoadNumbers(TTextStream& s, TCellTarget& t, int32_t row0, int32_t col0, bool asText);
void LoadNumbers(const std::string& text, TCellTarget& t, int32_t row0, int32_t col0, bool asText);

// The string grid's load: blanks and tabs separate, quotes group, an empty
// item leaves its cell, a short line leaves the rest of its row, and lines
// beyond the last row are dropped (the grid never grows).
void LoadStrings(TTextStream& s, TCellTarget& t, int32_t row0, int32_t col0);
void LoadStrings(const std::string& text, TCellTarget& t, int32_t row0, int32_t col0);

// Whether the text holds a second item anywhere (across line ends): a
// single item pasted while a cell is edited goes into the editor instead.
bool HasSecondItem(const std::string& text);

} // namespace GridText
