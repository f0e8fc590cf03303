/*
 * Turns rectangular cell areas into tab-separated text and reads such text back into a grid
 * through TCellTarget. The writers get each cell's text from a callback; the loaders set the token
 * rules on a TTextStream, then walk it line by line, and the string overloads wrap their text in a
 * memory stream first. Both loaders stop when NextLine returns true.
 */
#include "wutils/GridText.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"

namespace GridText {

// Letters count from 1 with no zero digit, hence the n - 1 in both steps: 26 gives Z, and 28 gives
// B, then A in front, so AB. Zero or less gives an empty string.
std::string ColumnLetters(int32_t col) {
  std::string s;
  for (int64_t n = col; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), char('A' + (n - 1) % 26));
  return s;
}

// NaN becomes empty text, the counterpart of LoadNumbers storing NaN for an empty item.
std::string NumberText(double v) {
  if (std::isnan(v)) return {};
  return MathSup::DToSM(v, -1, -1, false);
}

std::string AreaText(const TArea& area,
                     const std::function<std::string(int32_t col, int32_t row)>& cellText,
                     bool lfAfterEach) {
  std::string out;
  for (int32_t r = area.Top; r <= area.Bottom; ++r) {
    // Without lfAfterEach the line feed only separates rows, so the last row ends without one.
    if (r > area.Top && !lfAfterEach) out += '\n';
    for (int32_t c = area.Left; c <= area.Right; ++c) {
      if (c > area.Left) out += '\t';
      out += cellText(c, r);
    }
    if (lfAfterEach) out += '\n';
  }
  return out;
}

void SaveArea(TStream& out, const TArea& area,
              const std::function<std::string(int32_t col, int32_t row)>& cellText,
              bool lfAfterEach) {
  out.WriteString(AreaText(area, cellText, lfAfterEach));
}

TArea NumberAreaWithTitles(TArea a, int32_t fixedCols, int32_t fixedRows) {
  // A single column is not widened, so its numbers go out without the titles; with fixedCols 1,
  // columns 1..3 become 0..3 but 1..1 stays. StringAreaWithTitles has no such exception.
  if (a.Left <= fixedCols && a.Left != a.Right) a.Left = 0;
  if (a.Top <= fixedRows && a.Top != a.Bottom) a.Top = 0;
  return a;
}

TArea StringAreaWithTitles(TArea a, int32_t fixedCols, int32_t fixedRows) {
  if (a.Left <= fixedCols) a.Left = 0;
  if (a.Top <= fixedRows) a.Top = 0;
  return a;
}

namespace {

// Makes row r exist, doubling the row count so that long pastes do not
// resize per line, but never beyond twice the rows needed or MaxRows.
void EnsureRow(TCellTarget& t, int32_t r) {
  const int32_t n = t.RowCount();
  if (r < n) return;
  if (r >= MaxRows) throw EReportException("Too many rows to paste");
  // From 10 rows, r = 10 grows to 20 and r = 50 to 51. The 64-bit arithmetic keeps the doubling
  // from overflowing before the MaxRows limit applies.
  int64_t grown = std::max<int64_t>(2 * int64_t(std::max(n, 1)), int64_t(r) + 1);
  grown = std::min<int64_t>(grown, 2 * (int64_t(r) + 1));
  grown = std::min<int64_t>(grown, MaxRows);
  t.SetRowCount(int32_t(grown));
}

} // namespace

void LoadNumbers(TTextStream& s, TCellTarget& t, int32_t row0, int32_t col0, bool asText) {
  s.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
  s.NulIsEOF = true;
  s.QuotesLiteral = asText;
  s.BlanksInItems = false;
  s.ItemsSpanLines = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int32_t r = row0;
  for (;;) {
    bool item = s.GetFreeItem();
    if (!item && s.AtEndOfLine()) {
      if (s.AtEndOfFile() || s.NextLine()) break;
      continue; // an empty line
    }
    double x = nan;
    // Only the first item decides: text there skips the whole line, while an empty first item does
    // not. Text in later columns becomes NaN.
    if (!asText && item && !s.IsRealToken(x)) {
      if (s.NextLine()) break;
      continue; // a heading line
    }
    bool stored = false;
    const int32_t cols = t.ColCount();
    for (int32_t c = col0; c < cols; ++c) {
      // CanChange is asked before EnsureRow, so r may still lie beyond the row count. A refused
      // cell still uses up its item, which keeps later items in their columns.
      if (t.CanChange(c, r)) {
        EnsureRow(t, r);
        if (asText) {
          t.SetText(c, r, item ? s.Token : std::string());
          stored = true;
        } else {
          double v = nan;
          if (item && !s.IsRealToken(v)) v = nan;
          t.SetNumber(c, r, v);
          if (!std::isnan(v)) stored = true;
        }
      }
      if (s.AtEndOfLine()) break;
      item = s.GetFreeItem();
      if (!item && s.AtEndOfLine()) break;
    }
    // A numeric line that stored no number leaves r alone, so the next line overwrites its NaNs.
    if (asText || stored) ++r;
    if (s.AtEndOfFile() || s.NextLine()) break;
  }
}

void LoadNumbers(const std::string& text, TCellTarget& t, int32_t row0, int32_t col0, bool asText) {
  TMemoryStream mem(text);
  TTextStream s(&mem);
  LoadNumbers(s, t, row0, col0, asText);
}

// Unlike LoadNumbers this never adds rows or asks CanChange. An empty item leaves the cell's old
// text, and an empty line still uses up a row.
void LoadStrings(TTextStream& s, TCellTarget& t, int32_t row0, int32_t col0) {
  s.Separators = TItemSeparators{TItemSeparator::isTab};
  s.NulIsEOF = true;
  s.QuotesLiteral = false;
  s.BlanksInItems = false;
  s.ItemsSpanLines = false;
  const int32_t rows = t.RowCount();
  for (int32_t r = row0; r < rows; ++r) {
    const int32_t cols = t.ColCount();
    for (int32_t c = col0; c < cols; ++c) {
      if (s.GetFreeItem())
        t.SetText(c, r, s.Token);
      else if (s.AtEndOfLine())
        break;
      if (s.AtEndOfLine()) break;
    }
    if (s.AtEndOfFile() || s.NextLine()) break;
  }
}

void LoadStrings(const std::string& text, TCellTarget& t, int32_t row0, int32_t col0) {
  TMemoryStream mem(text);
  TTextStream s(&mem);
  LoadStrings(s, t, row0, col0);
}

bool HasSecondItem(const std::string& text) {
  TMemoryStream mem(text);
  TTextStream s(&mem);
  s.ItemsSpanLines = true;
  s.Separators = TItemSeparators{TItemSeparator::isTab, TItemSeparator::isComma};
  // The first item may be empty: anything found after it, even on a later line, gives true.
  if (!s.GetFreeItem() && s.AtEndOfFile()) return false;
  for (;;) {
    if (s.GetFreeItem()) return true;
    if (s.AtEndOfFile()) return false;
    if (s.AtEndOfLine() && s.NextLine()) return false;
  }
}

} // namespace GridText
