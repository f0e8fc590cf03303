// The number grid whose data columns may be formulas over the other columns
// of their row: a formula cell is computed each time it is read (painting
// reads only the visible ones), cannot be edited, and is repainted when a
// cell of its row changes. A formula that does not parse is reported once
// and leaves only its own column empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wutils/FormulaColumns.h"
#include "wutils/gui/NGrid.h"

class TFormulaGrid : public TNumberGrid {
  Q_OBJECT
public:
  explicit TFormulaGrid(QWidget* parent = nullptr);
  ~TFormulaGrid() override;

  TFormulaColumns& Formulas() { return m_cols; }
  const std::vector<std::string>& ColumnVariableNames() const {
    return m_cols.ColumnVariableNames();
  }
  void SetColumnVariableNames(const std::vector<std::string>& names);
  const std::vector<std::string>& Formulae() const { return m_cols.Formulae(); }
  void SetFormulae(const std::vector<std::string>& formulae);
  std::string GetColumnVariableName(int32_t col) const { return m_cols.GetColumnVariableName(col); }
  void SetColumnVariableName(int32_t col, const std::string& name);
  std::string GetFormula(int32_t col) const { return m_cols.GetFormula(col); }
  // Repaints the column only when the formula differs from the stored one.
  void SetFormula(int32_t col, const std::string& formula);
  std::string RowVariable() const { return m_cols.RowVariable(); }
  void SetRowVariable(const std::string& name);
  TLexOptions LexOptions() const { return m_cols.LexOptions(); }
  void SetLexOptions(TLexOptions options);

  void CheckSizes() override;
  bool GetCell(int32_t row, int32_t col, double& v) override;
  bool CanChange(int32_t row, int32_t col) override;
  void Changed(int32_t col, int32_t row) override;

  // Who hears of a formula that does not parse; by default the message is
  // shown once control is back in the event loop (a cell read may come from
  // painting).
  std::function<void(const std::string& message)> OnParseError;

protected:
  // Repaints one formula cell (a cell of its row changed).
  virtual void InvalidateFormulaCell(int32_t col, int32_t row);

private:
  TFormulaColumns m_cols;
};
