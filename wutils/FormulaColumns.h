// The formula columns of a table: each data column may carry a formula of
// the expression language over the other columns of its row (read by their
// column variable names) and the row number (the row variable). A formula
// cell is computed whenever it is read. Each column's formula is parsed on
// its own, so a faulty one leaves the others working, and an evaluation
// stack of (row, column) makes a formula that reads itself, directly or
// through other formula columns, an empty cell instead of an endless descent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "utils/Expr.h"

// The argument-less function through which a formula reads another column
// of its row.
class TColumnFunction : public TFunction {
public:
  using TOnEval = std::function<double(TColumnFunction& f, std::span<const double> args)>;
  TColumnFunction(int32_t column, const std::string& name, TOnEval onEval);
  const char* ClassName() const override { return "TColumnFunction"; }
  double Value(std::span<const double> args) override { return OnEval(*this, args); }

  int32_t Column;
  TOnEval OnEval;
};

class TFormulaColumns {
public:
  // The stored number of a cell (row, col in grid indices, data from 1):
  // false for an empty cell.
  using TStoredCell = std::function<bool(int32_t row, int32_t col, double& v)>;

  explicit TFormulaColumns(TStoredCell stored);
  ~TFormulaColumns();
  TFormulaColumns(const TFormulaColumns&) = delete;
  TFormulaColumns& operator=(const TFormulaColumns&) = delete;

  static TLexOptions DefaultLexOptions();

  // The grid's column count with its title column: the lists never hold
  // entries beyond its data columns.
  int32_t ColCount() const { return m_colCount; }
  void SetColCount(int32_t colCount);

  // Entry col - 1; empty for col <= 0 or beyond the list.
  std::string GetColumnVariableName(int32_t col) const;
  std::string GetFormula(int32_t col) const;
  bool HasFormula(int32_t col) const { return !GetFormula(col).empty(); }
  // The list grows with empty entries up to col while col is a data column.
  void SetColumnVariableName(int32_t col, const std::string& name);
  // True when the formula differs from the one stored (the column must be
  // repainted).
  bool SetFormula(int32_t col, const std::string& formula);
  void SetColumnVariableNames(const std::vector<std::string>& names);
  // Returns the columns whose formula changed.
  std::vector<int32_t> SetFormulae(const std::vector<std::string>& formulae);
  const std::vector<std::string>& ColumnVariableNames() const { return m_names; }
  const std::vector<std::string>& Formulae() const { return m_formulae; }

  const std::string& RowVariable() const { return m_rowVariable->Name; }
  void SetRowVariable(const std::string& name);
  TLexOptions LexOptions() const { return m_options; }
  void SetLexOptions(TLexOptions options);

  // Drops the parsed formulas; the next read of a formula cell parses them.
  void ReparseNeeded();
  bool Parsed() const { return m_lex != nullptr; }
  // The parse error of a column's formula ("" when it parsed or has none).
  std::string ParseError(int32_t col) const;

  // A cell as the table shows it: a formula column's value computed now
  // (false when empty: a failed or non-finite evaluation, an empty cell
  // read, a formula that failed to parse, a cell already being evaluated),
  // any other column's stored number. The first read after the formulas
  // changed parses them all and raises the first parse error, once.
  bool Read(int32_t row, int32_t col, double& v);

  // Evaluations of formula cells begun so far (a cell already on the
  // evaluation stack is refused before it is evaluated again).
  int64_t EvaluationCount() const { return m_evaluations; }
  // The cell being evaluated (0 outside an evaluation).
  int32_t CurrentColumn() const { return m_currentColumn; }
  int32_t CurrentRow() const { return m_currentRow; }

private:
  void Parse();
  double ColumnValue(TColumnFunction& f, std::span<const double> args);

  TStoredCell m_stored;
  int32_t m_colCount = 1;
  std::vector<std::string> m_names, m_formulae;
  std::unique_ptr<TVariable> m_rowVariable;
  TLexOptions m_options;
  // Parsed state: one function per named column, one expression per
  // formula that parsed, the message of each that did not.
  std::unique_ptr<TLex> m_lex;
  std::vector<std::unique_ptr<TColumnFunction>> m_functions;
  std::vector<std::unique_ptr<TExpr>> m_exprs;
  std::vector<std::string> m_errors;
  // The cells being evaluated, outermost first.
  std::vector<std::pair<int32_t, int32_t>> m_stack;
  int32_t m_currentColumn = 0, m_currentRow = 0;
  int64_t m_evaluations = 0;
};
