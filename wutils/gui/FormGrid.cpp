/*
 * Feeds a column-formula evaluator with the grid's own numbers and routes cell reads, edit checks
 * and change notices through it. Reads go through m_cols, which fetches plain values from the base
 * grid. Changes to names, options or formulas end in Invalidate or Changed, and a changed data
 * cell repaints the formula cells of its row.
 */
#include "wutils/gui/FormGrid.h"

#include <exception>

#include <QPointer>
#include <QTimer>

#include "wutils/Prompts.h"

TFormulaGrid::TFormulaGrid(QWidget* parent)
    : TNumberGrid(parent), m_cols([this](int32_t row, int32_t col, double& v) {
        // The qualified call skips the override below; a virtual call would go back into
        // m_cols.Read and recurse without end.
        return TNumberGrid::GetCell(row, col, v);
      }) {
  m_cols.SetColCount(ColCount());
}

TFormulaGrid::~TFormulaGrid() = default;

void TFormulaGrid::SetColumnVariableNames(const std::vector<std::string>& names) {
  m_cols.SetColumnVariableNames(names);
  Invalidate();
}

void TFormulaGrid::SetFormulae(const std::vector<std::string>& formulae) {
  for (int32_t col : m_cols.SetFormulae(formulae))
    Changed(col, -1);
}

void TFormulaGrid::SetColumnVariableName(int32_t col, const std::string& name) {
  const bool differs = m_cols.GetColumnVariableName(col) != name;
  m_cols.SetColumnVariableName(col, name);
  if (differs) Invalidate();
}

void TFormulaGrid::SetFormula(int32_t col, const std::string& formula) {
  if (m_cols.SetFormula(col, formula)) Changed(col, -1);
}

void TFormulaGrid::SetRowVariable(const std::string& name) {
  m_cols.SetRowVariable(name);
  Invalidate();
}

void TFormulaGrid::SetLexOptions(TLexOptions options) {
  if (options == m_cols.LexOptions()) return;
  m_cols.SetLexOptions(options);
  Invalidate();
}

void TFormulaGrid::CheckSizes() {
  m_cols.SetColCount(ColCount());
  TNumberGrid::CheckSizes();
}

bool TFormulaGrid::GetCell(int32_t row, int32_t col, double& v) {
  try {
    return m_cols.Read(row, col, v);
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (OnParseError) {
      OnParseError(message);
    } else {
      QPointer<TFormulaGrid> self(this);
      QTimer::singleShot(0, this, [self, message] {
        if (self) Prompts::Current().ErrorBox("Orvante", message);
      });
    }
    v = __builtin_nan("");
    return false;
  }
}

bool TFormulaGrid::CanChange(int32_t row, int32_t col) {
  if (m_cols.HasFormula(col)) return false;
  return TNumberGrid::CanChange(row, col);
}

void TFormulaGrid::Changed(int32_t col, int32_t row) {
  // Whole-column notices from SetFormula come with row -1 and skip this loop. Formula i belongs to
  // column i + 1, so f[0] is column 1.
  if (!Updating() && row > 0) {
    const std::vector<std::string>& f = m_cols.Formulae();
    for (size_t i = 0; i < f.size(); ++i)
      if (!f[i].empty() && int32_t(i + 1) != col) InvalidateFormulaCell(int32_t(i + 1), row);
  }
  TNumberGrid::Changed(col, row);
}

void TFormulaGrid::InvalidateFormulaCell(int32_t col, int32_t row) {
  // Grid coordinates count the fixed rows and columns, model indexes do not: with one fixed row,
  // grid row 3 is model row 2.
  const QModelIndex i = model()->index(row - FixedRows(), col - FixedCols());
  if (i.isValid()) viewport()->update(visualRect(i));
}
