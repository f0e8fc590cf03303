/*
 * Keeps column names and formulas for a table and computes formula cells on demand. The setters
 * change the lists or options and drop the parsed state; the next Read of a formula cell calls
 * Parse, which builds one lexer with the row variable and a function per named column, then one
 * expression per formula. An expression that names another column calls ColumnValue, which
 * re-enters Read for the same row. Nested reads therefore share m_stack, m_currentRow and
 * m_currentColumn, and each read restores them on its way out.
 */
#include "wutils/FormulaColumns.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "utils/RunTime.h"

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

TColumnFunction::TColumnFunction(int32_t column, const std::string& name, TOnEval onEval)
    : TFunction(name, 0, name), Column(column), OnEval(std::move(onEval)) {}

TFormulaColumns::TFormulaColumns(TStoredCell stored)
    : m_stored(std::move(stored)), m_rowVariable(std::make_unique<TVariable>("")),
      m_options(DefaultLexOptions()) {}

TFormulaColumns::~TFormulaColumns() {
  // Drops the lexer before the column functions and the row variable whose pointers it was given;
  // plain member destruction would free the functions first.
  ReparseNeeded();
}

TLexOptions TFormulaColumns::DefaultLexOptions() {
  TLexOptions o;
  for (TLexOption x : {TLexOption::xGlobalVariables, TLexOption::xGlobalFunctions,
                       TLexOption::xFundamentalConstants, TLexOption::xBinary, TLexOption::xOctal,
                       TLexOption::xCHex, TLexOption::xPascalHex})
    o.Include(x);
  return o;
}

void TFormulaColumns::SetColCount(int32_t colCount) {
  // The title column is always counted: 4 leaves 3 data columns, and 0 is raised to 1, because
  // size_t(0 - 1) would be huge and trim nothing.
  colCount = std::max(colCount, 1);
  ReparseNeeded();
  m_colCount = colCount;
  const size_t data = size_t(colCount - 1);
  if (m_names.size() > data) m_names.resize(data);
  if (m_formulae.size() > data) m_formulae.resize(data);
}

namespace {

std::string Entry(const std::vector<std::string>& list, int32_t col) {
  if (col <= 0 || size_t(col) > list.size()) return {};
  return list[size_t(col - 1)];
}

// Grows the list with empty entries up to col while col is a data column;
// true when col then has an entry.
bool Reach(std::vector<std::string>& list, int32_t col, int32_t colCount) {
  // With colCount 6 and a list of 2, col 4 grows the list to 4, while col 6 leaves it alone and
  // gives false.
  if (col >= 1 && size_t(col) > list.size() && col <= colCount - 1) list.resize(size_t(col));
  return col >= 1 && size_t(col) <= list.size();
}

} // namespace

std::string TFormulaColumns::GetColumnVariableName(int32_t col) const {
  return Entry(m_names, col);
}

std::string TFormulaColumns::GetFormula(int32_t col) const {
  return Entry(m_formulae, col);
}

void TFormulaColumns::SetColumnVariableName(int32_t col, const std::string& name) {
  // Clearing column 3 of {"a", "", "b"} leaves {"a"}, as the loop below drops the new empty entry
  // and the one before it.
  if (Reach(m_names, col, m_colCount)) m_names[size_t(col - 1)] = name;
  // An empty name is no name: none is kept at the end of the list.
  while (!m_names.empty() && m_names.back().empty())
    m_names.pop_back();
  ReparseNeeded();
}

bool TFormulaColumns::SetFormula(int32_t col, const std::string& formula) {
  if (!Reach(m_formulae, col, m_colCount)) return false;
  // A list that has just grown holds an empty entry here, so an empty formula for an untouched
  // column reports no change and keeps the parsed state.
  if (m_formulae[size_t(col - 1)] == formula) return false;
  m_formulae[size_t(col - 1)] = formula;
  ReparseNeeded();
  return true;
}

void TFormulaColumns::SetColumnVariableNames(const std::vector<std::string>& names) {
  // Columns past the end of the given list keep their names.
  for (size_t i = 0; i < names.size(); ++i)
    SetColumnVariableName(int32_t(i + 1), names[i]);
}

std::vector<int32_t> TFormulaColumns::SetFormulae(const std::vector<std::string>& formulae) {
  std::vector<int32_t> changed;
  for (size_t i = 0; i < formulae.size(); ++i)
    if (SetFormula(int32_t(i + 1), formulae[i])) changed.push_back(int32_t(i + 1));
  return changed;
}

void TFormulaColumns::SetRowVariable(const std::string& name) {
  // The lexer was given the variable under its old name, so it goes before the rename.
  ReparseNeeded();
  m_rowVariable->Name = name;
}

void TFormulaColumns::SetLexOptions(TLexOptions options) {
  if (options == m_options) return;
  m_options = options;
  ReparseNeeded();
}

void TFormulaColumns::ReparseNeeded() {
  // Parse creates the lexer first, so without one the other parsed lists are empty too.
  if (!m_lex) return;
  // Expressions first: they refer to the lexer's functions.
  m_exprs.clear();
  m_lex.reset();
  m_functions.clear();
  m_errors.clear();
}

std::string TFormulaColumns::ParseError(int32_t col) const {
  return Entry(m_errors, col);
}

void TFormulaColumns::Parse() {
  // Stored before parsing, so a faulty formula is reported once and not
  // parsed again until something changes.
  m_lex = std::make_unique<TLex>();
  m_lex->Options = m_options;
  if (!m_rowVariable->Name.empty()) m_lex->AddVariable(m_rowVariable.get());
  m_functions.resize(m_names.size());
  for (size_t i = 0; i < m_names.size(); ++i) {
    if (m_names[i].empty()) continue;
    // Function i reads column i + 1, and an unnamed column keeps a null slot. The callback holds
    // this, so the object must stay at its address.
    m_functions[i] = std::make_unique<TColumnFunction>(
        int32_t(i + 1), m_names[i],
        [this](TColumnFunction& f, std::span<const double> args) { return ColumnValue(f, args); });
    m_lex->AddFunction(m_names[i], m_functions[i].get(), false);
  }
  m_exprs.resize(m_formulae.size());
  m_errors.assign(m_formulae.size(), std::string());
  std::exception_ptr first;
  for (size_t i = 0; i < m_formulae.size(); ++i) {
    if (m_formulae[i].empty()) continue;
    // Held locally until SetText succeeds: a formula that throws leaves a null slot, which Read
    // takes as an empty cell.
    auto expr = std::make_unique<TExpr>(m_lex.get(), false);
    try {
      expr->SetText(m_formulae[i]);
      m_exprs[i] = std::move(expr);
    } catch (const std::exception& e) {
      m_errors[i] = e.what();
      if (!first) first = std::current_exception();
    }
  }
  // Raised after all formulas were tried, so the good columns work from the next read on.
  if (first) std::rethrow_exception(first);
}

bool TFormulaColumns::Read(int32_t row, int32_t col, double& v) {
  if (col < 1 || size_t(col) > m_formulae.size() || m_formulae[size_t(col - 1)].empty())
    return m_stored(row, col, v);
  if (!m_lex) Parse();
  v = NaN;
  TExpr* expr = size_t(col) <= m_exprs.size() ? m_exprs[size_t(col - 1)].get() : nullptr;
  if (!expr) return false;
  const std::pair<int32_t, int32_t> cell{row, col};
  // Nested reads stay in one row, so a cycle must return to a listed cell: if column 1 reads 2 and
  // 2 reads 1, the second request for column 1 stops here.
  if (std::find(m_stack.begin(), m_stack.end(), cell) != m_stack.end()) return false;
  const int32_t savedCol = m_currentColumn, savedRow = m_currentRow;
  const double savedRowValue = m_rowVariable->GetValue();
  m_stack.push_back(cell);
  ++m_evaluations;
  m_currentColumn = col;
  m_currentRow = row;
  m_rowVariable->SetValue(row);
  bool valid = false;
  try {
    v = expr->Value();
    valid = std::isfinite(v);
  } catch (...) {
    // A failed evaluation, an empty cell read or a cycle: an empty cell.
  }
  // Runs whether or not the evaluation threw. A formula may read further columns after this one,
  // so the outer cell's position must be back in place.
  m_stack.pop_back();
  m_currentColumn = savedCol;
  m_currentRow = savedRow;
  m_rowVariable->SetValue(savedRowValue);
  if (!valid) v = NaN;
  return valid;
}

double TFormulaColumns::ColumnValue(TColumnFunction& f, std::span<const double>) {
  double v;
  // Abort leaves the enclosing expression by an exception that Read catches, so one empty operand
  // empties the cell that used it.
  if (!Read(m_currentRow, f.Column, v)) Abort();
  return v;
}
