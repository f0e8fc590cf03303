// The commands of a data table that change it as a whole: rows, merge,
// swap, sort, set a column from a formula, duplicates.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <QComboBox>
#include <QLineEdit>

#include "lforms/BaseDataC.h"
#include "lforms/SetColumn.h"
#include "lforms/Sort.h"
#include "lforms/SwapCols.h"
#include "utils/Expr.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Marks an empty cell where values are written straight into the grid's matrix.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The window's grid as a table of the whole-table operations. Rows move in
// the grid's own matrix, one copy per column, so that a sort of many rows
// costs no cell events; the caller reports the change once.
class TGridTable : public TableOps::TTableAccess {
public:
  // Holds a reference only, so it is made on the stack for one command and must not outlive the
  // grid.
  explicit TGridTable(TFormulaGrid& g) : m_g(g) {}
  // Grid row 0 holds the titles and is not counted; data rows run from 1.
  int32_t NRows() override { return m_g.RowCount() - 1; }
  bool GetCell(int32_t row, int32_t col, double& v) override { return m_g.GetCell(row, col, v); }
  void SetCell(int32_t row, int32_t col, double v, bool valid) override {
    m_g.SetCell(row, col, v, valid);
  }
  // order[i] is the present row, counted from 1, that moves to row i + 1: order 3, 1, 2 turns 10,
  // 20, 30 into 30, 10, 20. Each column is collected in tmp first, since writing in place would
  // overwrite values still to be read. Rows beyond the length of order stay where they are.
  void PermuteRows(const std::vector<int32_t>& order) override {
    TMatrix& m = m_g.Matrix();
    const size_t n = std::min(order.size(), size_t(m.RowCount()));
    std::vector<double> tmp(n);
    for (int32_t c = 1; c <= m.ColCount(); ++c) {
      double* col = m.GetPointer(1, c);
      for (size_t i = 0; i < n; ++i)
        tmp[i] = col[order[i] - 1];
      std::copy(tmp.begin(), tmp.end(), col);
    }
  }

private:
  TFormulaGrid& m_g;
};

} // namespace

// The commands call this last, after the values are in place, because writes into the matrix raise
// no cell events that would report the change.
void TBaseDataChild::TableRewritten() {
  Data->Modified = true;
  Data->Invalidate();
  DataChanged(-1, -1);
}

// The dialog is kept between uses: a repeat with ask = false reads the settings it still holds.
TSortDlg* TBaseDataChild::SortDlg() {
  if (!m_sortDlg) m_sortDlg = new TSortDlg(this);
  return m_sortDlg;
}

TSwapColsDlg* TBaseDataChild::SwapColsDlg() {
  if (!m_swapColsDlg) m_swapColsDlg = new TSwapColsDlg(this);
  return m_swapColsDlg;
}

// Entry k stands for column k + 1, which is why callers add 1 to the index. The old choice is read
// before clear() drops it; an old index of 4 with n = 3 falls back to 0, and with n = 0 nothing is
// chosen.
void TBaseDataChild::StuffColTitles(QComboBox* combo, int32_t n) {
  const int old = combo->currentIndex();
  combo->clear();
  for (int32_t c = 1; c <= n; ++c)
    combo->addItem(QString::fromStdString(Data->GetTitle(c)));
  combo->setCurrentIndex(old >= 0 && old < n ? old : (n > 0 ? 0 : -1));
}

// ---------------------------------------------------------------------------
// Rows

void TBaseDataChild::InsertRowItemClick() {
  Data->EndEditing();
  // The title row cannot be pushed down: with it current, the new row becomes row 1.
  const int32_t at = std::max(Data->Row(), 1);
  Data->BeginUpdate();
  Data->SetRowCount(Data->RowCount() + 1);
  // Formula columns are not moved: the grid computes them from their row.
  TMatrix& m = Data->Matrix();
  const int32_t last = m.RowCount();
  for (int32_t c = 1; c <= std::min(NEditableCols(), m.ColCount()); ++c) {
    double* col = m.GetPointer(1, c);
    // Source and target overlap with the target further down, so the copy has to run from the end.
    // With last = 5 and at = 2, rows 2 .. 4 move to 3 .. 5 and row 2 is then emptied.
    std::copy_backward(col + (at - 1), col + (last - 1), col + last);
    col[at - 1] = NaN;
  }
  Data->EndUpdate();
  TableRewritten();
}

void TBaseDataChild::DeleteRowItemClick() {
  Data->EndEditing();
  const GridText::TArea a = Data->Selection();
  // The selection is cut to the data rows, so the titles are not deleted even if they are
  // selected; if nothing remains, the command ends without touching the table.
  const int32_t top = std::max(a.Top, 1);
  const int32_t bottom = std::min(std::max(a.Bottom, top), Data->RowCount() - 1);
  if (top > bottom) return;
  const int32_t n = bottom - top + 1;
  TMatrix& m = Data->Matrix();
  const int32_t rows = m.RowCount();
  Data->BeginUpdate();
  for (int32_t c = 1; c <= std::min(NEditableCols(), m.ColCount()); ++c) {
    double* col = m.GetPointer(1, c);
    // Here the target lies above the source, so a forward copy is right. Deleting rows 2 .. 3 of 6
    // moves rows 4 .. 6 to 2 .. 4, and the two rows left over at the end are emptied.
    std::copy(col + bottom, col + rows, col + (top - 1));
    std::fill(col + (rows - n), col + rows, NaN);
  }
  // Two rows are the least: the titles and one data row, which stays empty when all data is
  // deleted.
  Data->SetRowCount(std::max(Data->RowCount() - n, 2));
  Data->EndUpdate();
  // The row that moved up into the gap becomes current, or the last row when the end was deleted.
  Data->FocusCell(std::max(Data->Col(), 1), std::min(top, Data->RowCount() - 1), true);
  TableRewritten();
}

void TBaseDataChild::MergeItem(bool ask) {
  std::string name = OpenDialogFileName;
  if (ask) {
    std::vector<std::string> files;
    // The file merged last is offered as the answer; with ask = false it is merged again without a
    // question.
    if (!name.empty()) files.push_back(name);
    TFileDialogOptions o;
    o.DefaultExt = ".dat";
    if (!Prompts::Current().ChooseOpenFiles("Merge", MergeFilter, o, files) || files.empty())
      return;
    name = files.front();
  }
  if (name.empty()) return;
  OpenDialogFileName = name;
  // Opening raises before the grid is touched.
  TFileStream file(name, fmOpenRead | fmShareDenyNone);
  Data->EndEditing();
  // The numbers go in from the current cell on, or from row 1 or column 1 when a title cell is
  // current.
  Data->OffsetLoadFromStream(file, std::max(Data->Row(), 1), std::max(Data->Col(), 1),
                             Data->AllowText);
  TableRewritten();
}

// ---------------------------------------------------------------------------
// Columns

void TBaseDataChild::SwapColumnsItemClick(bool ask) {
  TSwapColsDlg* dlg = SwapColsDlg();
  if (ask) {
    StuffColTitles(dlg->Column1, NEditableCols());
    StuffColTitles(dlg->Column2, NEditableCols());
    // Two equal choices would swap nothing, so the second moves on by one and wraps round: of
    // three columns, both at index 2 give (2 + 1) % 3 = 0. With a single column they stay equal
    // and SwapColumns does nothing.
    if (dlg->Column1->currentIndex() == dlg->Column2->currentIndex() && dlg->Column2->count() > 0)
      dlg->Column2->setCurrentIndex((dlg->Column2->currentIndex() + 1) % dlg->Column2->count());
    LastDialogOK = dlg->exec() == QDialog::Accepted;
  }
  // LastDialogOK is shared by the commands that ask. A repeat with ask = false goes by the answer
  // to the last question, whichever command put it.
  if (LastDialogOK) SwapColumns(dlg->Column1->currentIndex() + 1, dlg->Column2->currentIndex() + 1);
}

void TBaseDataChild::SwapColumns(int32_t a, int32_t b) {
  TMatrix& m = Data->Matrix();
  // Also catches a combo box without a choice: its index of -1 arrives here as column 0.
  if (a == b || a < 1 || b < 1 || a > m.ColCount() || b > m.ColCount()) return;
  Data->EndEditing();
  std::swap_ranges(m.GetPointer(1, a), m.GetPointer(1, a) + m.RowCount(), m.GetPointer(1, b));
  TableRewritten();
}

// ---------------------------------------------------------------------------
// Sorting

void TBaseDataChild::ShellSort(int32_t n, int32_t col, int dir) {
  // An open cell editor is closed before rows move, since its cell is about to hold another row's
  // value.
  Data->EndEditing();
  TGridTable t(*Data);
  TableOps::SortRows(t, n, col, dir);
  TableRewritten();
}

void TBaseDataChild::SortAllItemClick() {
  Data->EndEditing();
  TGridTable t(*Data);
  // Passing m_nDim makes the independent columns the sort key, the same columns by which
  // duplicates are recognised.
  TableOps::SortAll(t, Data->RowCount() - 1, m_nDim);
  TableRewritten();
}

void TBaseDataChild::SortItemClick(bool ask) {
  TSortDlg* dlg = SortDlg();
  if (ask) {
    // Offers the computed columns too, unlike the swap and set commands, which change cells and
    // stop at the editable ones.
    StuffColTitles(dlg->SortOn, Data->ColCount() - 1);
    LastDialogOK = dlg->exec() == QDialog::Accepted;
  }
  // Order() 0 gives dir 1, ascending, and 1 gives -1, descending.
  if (LastDialogOK && dlg->SortOn->currentIndex() >= 0)
    ShellSort(Data->RowCount() - 1, dlg->SortOn->currentIndex() + 1, 1 - 2 * dlg->Order());
}

void TBaseDataChild::DataDblClick() {
  const GridText::TArea a = Data->Selection();
  const int32_t c = a.Left;
  // Sorts only when the selection is exactly one column from row 1 to the last row of the data, so
  // a double click on a single cell of a longer table does nothing.
  if (c < 1 || a.Right != c || a.Top != 1 || a.Bottom != Data->DataExtent().Bottom) return;
  ShellSort(Data->RowCount() - 1, c, c == LastSortCol ? -1 : 1);
  // On column 3 the first double click sorts ascending and stores 3; the second finds 3, sorts
  // descending and stores -1, which matches no column, so the third is ascending again.
  LastSortCol = LastSortCol == c ? -1 : c;
}

// ---------------------------------------------------------------------------
// Set entire column

void TBaseDataChild::SetEntireColumnItemClick(bool ask) {
  TSetColumnDlg* dlg = SetColumn::SetColumnDlg();
  if (ask) {
    const int32_t maxRow = std::max(Data->RowCount() - 1, 1);
    dlg->First->MaxValue = maxRow;
    dlg->Last->MaxValue = maxRow;
    GridText::TArea a = Data->Selection();
    // A selection of one or two rows is not taken as a range: rows 4 .. 5 give way to the whole
    // data, while 4 .. 6 are kept.
    if (std::abs(a.Bottom - a.Top) <= 1) a = Data->DataExtent();
    const int32_t lo = std::clamp(std::min(a.Top, a.Bottom), 1, maxRow);
    const int32_t hi = std::clamp(std::max(a.Top, a.Bottom), 1, maxRow);
    dlg->First->SetValue(lo);
    dlg->Last->SetValue(hi);
    StuffColTitles(dlg->ColumnToSet, NEditableCols());
    LastDialogOK = dlg->exec() == QDialog::Accepted;
  }
  if (!LastDialogOK) return;
  const int32_t column = dlg->ColumnToSet->currentIndex() + 1;
  if (column < 1 || column > NEditableCols()) return;
  // Checked again because a repeat with ask = false may meet a table that has become shorter since
  // the dialog was filled.
  const int32_t first = std::max(dlg->First->GetValue(), 1);
  const int32_t last = std::min(dlg->Last->GetValue(), Data->RowCount() - 1);

  TLex lex;
  lex.Options.Exclude(TLexOption::xFundamentalConstants);
  if (Expr::LoadedFunctions && Expr::LoadedFunctions->Count() > 0)
    lex.Options.Include(TLexOption::xLoadedFunctions);
  // In the formula, i is the number of the row being set.
  TVariable row("i");
  lex.AddVariable(&row);
  lex.AddFunction(new TConstant(std::numbers::pi, "pi", "pi\t3.14159..."), true);
  // One variable per editable column, by its title; a title that names
  // something already known (or nothing) gives none.
  std::vector<std::unique_ptr<TVariable>> columns(static_cast<size_t>(NEditableCols()));
  // Looks at the variables added so far, so i takes precedence over a column titled "i", and of
  // two columns with the same title the first is the one a formula sees.
  const auto known = [&lex](const std::string& name) {
    for (int32_t k = 0; k < lex.Variables.Count(); ++k)
      if (SameText(lex.Variables.Strings(k), name)) return true;
    return false;
  };
  for (int32_t c = 1; c <= NEditableCols(); ++c) {
    const std::string title = Data->GetTitle(c);
    if (title.empty() || known(title)) continue;
    // The slot index follows the column, and a skipped title leaves its slot null, which the row
    // loop below tests for.
    columns[size_t(c - 1)] = std::make_unique<TVariable>(title);
    lex.AddVariable(columns[size_t(c - 1)].get());
  }
  TVariable* id = IDVar();
  if (id && !known(id->Name)) lex.AddVariable(id);
  if (id) id->SetValue(m_id);
  TExpr expr(&lex, false);
  // A formula that does not compile stops here, before any cell changes.
  expr.SetText(dlg->Formula->text().toStdString());

  Data->EndEditing();
  Data->BeginUpdate();
  for (int32_t r = first; r <= last; ++r) {
    row.SetValue(r);
    for (int32_t c = 1; c <= NEditableCols(); ++c)
      if (TVariable* v = columns[size_t(c - 1)].get()) {
        double x;
        // The row's values are read before its result is stored, so a formula may use the column
        // it sets: a * 2 on column a turns 3 into 6. Empty cells enter as NaN.
        v->SetValue(Data->GetCell(r, c, x) ? x : NaN);
      }
    double value = NaN;
    try {
      value = expr.Value();
    } catch (const std::exception&) {
      // A row whose formula fails does not stop the others; its cell ends up empty, like one whose
      // result is infinite or NaN.
      value = NaN;
    }
    Data->SetCell(r, column, value, std::isfinite(value));
  }
  Data->EndUpdate();
  TableRewritten();
}

// ---------------------------------------------------------------------------
// Duplicates

int32_t TBaseDataChild::MakeValueList(double tolerance) {
  TGridTable t(*Data);
  return TableOps::MakeValueList(t, m_nDim, tolerance, ValueList);
}

int32_t TBaseDataChild::FindValues(const std::vector<double>& values, double tolerance) {
  // The search reads m_nDim numbers from values, so a shorter vector counts as not found. It looks
  // in ValueList, which must come from a MakeValueList call made since the table last changed.
  if (int32_t(values.size()) < m_nDim) return -1;
  return TableOps::FindValues(ValueList, values.data(), tolerance);
}

int32_t TBaseDataChild::FindDataRow(const std::vector<double>& values, double tolerance) {
  if (int32_t(values.size()) < m_nDim) return -1;
  // Searches the grid itself and so, unlike FindValues, needs no value list.
  TGridTable t(*Data);
  return TableOps::FindDataRow(t, m_nDim, values.data(), tolerance);
}

void TBaseDataChild::RemoveDuplicates(double tolerance) {
  // The list is made afresh with this tolerance, as an older one may point to rows that have since
  // moved.
  MakeValueList(tolerance);
  TGridTable t(*Data);
  Data->EndEditing();
  Data->BeginUpdate();
  TableOps::RemoveDuplicates(t, ValueList);
  Data->EndUpdate();
  TableRewritten();
}

void TBaseDataChild::RemoveDuplicatesItemClick() {
  // Tolerance 0 is used both for the count in the question and for the removal, so the two speak
  // of the same rows.
  const int32_t n = MakeValueList(0);
  if (n <= 0) return;
  LastDialogOK = Prompts::Current().ConfirmOKCancel(
      windowTitle().toStdString() + " has " + std::to_string(n) + " duplicates. Delete?", false);
  // Only on OK: a cancelled question leaves the table as it was.
  if (LastDialogOK) RemoveDuplicates(0);
}

void TBaseDataChild::FindNextDuplicateItemClick() {
  Data->EndEditing();
  TGridTable t(*Data);
  // The search starts from the current row, and a find moves the cursor there, so repeating the
  // command carries on from the last find. When nothing is found the cursor stays.
  const TableOps::TFindNext f = TableOps::FindNextDuplicate(t, m_nDim, std::max(Data->Row(), 1));
  const int32_t col = std::max(Data->Col(), 1);
  switch (f.Result) {
  case TableOps::TFindResult::Found:
    Data->FocusCell(col, f.Row, true);
    break;
  case TableOps::TFindResult::Suspect:
    Data->FocusCell(col, f.Row, true);
    Prompts::Current().Inform("No duplicates found, but data may not be sorted");
    break;
  case TableOps::TFindResult::None:
    Prompts::Current().Inform("No duplicates found");
    break;
  }
}
