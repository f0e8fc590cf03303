// Formula columns over a small in-memory table: values computed from the
// other columns and the row number, empty cells for failed evaluations, a
// faulty formula that leaves the other columns working, and formulas that
// read themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "utils/RunTime.h"
#include "wutils/FormulaColumns.h"

namespace {

// Stored numbers by (row, col); absent = empty.
struct Table {
  std::map<std::pair<int, int>, double> cells;
  int reads = 0;
  TFormulaColumns cols{[this](int32_t r, int32_t c, double& v) {
    ++reads;
    auto it = cells.find({r, c});
    if (it == cells.end()) return false;
    v = it->second;
    return true;
  }};
  explicit Table(int colCount) {
    cols.SetColCount(colCount);
    cols.SetRowVariable("i");
  }
  // The cell's value, NaN when empty.
  double At(int r, int c) {
    double v;
    return cols.Read(r, c, v) ? v : std::nan("");
  }
};

} // namespace

TEST(FormulaColumns, FormulaOverANamedColumnAndTheRow) {
  Table t(5);
  t.cols.SetColumnVariableName(1, "x");
  ASSERT_TRUE(t.cols.SetFormula(3, "x*2"));
  ASSERT_TRUE(t.cols.SetFormula(4, "i"));
  t.cells[{1, 1}] = 1.5;
  t.cells[{2, 1}] = -4;
  EXPECT_EQ(t.At(1, 3), 3.0);
  EXPECT_EQ(t.At(2, 3), -8.0);
  EXPECT_TRUE(std::isnan(t.At(3, 3))); // (3, 1) is empty
  for (int r = 1; r <= 4; ++r)
    EXPECT_EQ(t.At(r, 4), double(r));
  // An ordinary column reads its stored number.
  EXPECT_EQ(t.At(1, 1), 1.5);
  EXPECT_EQ(t.cols.CurrentColumn(), 0);
}

TEST(FormulaColumns, NonFiniteResultsAreEmpty) {
  Table t(4);
  t.cols.SetColumnVariableName(1, "x");
  t.cells[{1, 1}] = 2;
  for (const char* f : {"1/(x-x)", "ln(-1)", "sqrt(-x)"}) {
    t.cols.SetFormula(2, f);
    EXPECT_TRUE(std::isnan(t.At(1, 2))) << f;
  }
}

TEST(FormulaColumns, ASyntaxErrorBlanksOnlyItsColumn) {
  Table t(6);
  t.cols.SetColumnVariableName(1, "x");
  t.cells[{1, 1}] = 3;
  t.cols.SetFormula(2, "x+1");
  t.cols.SetFormula(3, "x*(2");
  t.cols.SetFormula(4, "x*10");
  // The first read of any formula cell parses them all and reports once.
  double v;
  EXPECT_ANY_THROW(t.cols.Read(1, 4, v));
  EXPECT_FALSE(t.cols.ParseError(3).empty());
  EXPECT_TRUE(t.cols.ParseError(2).empty());
  EXPECT_TRUE(t.cols.ParseError(4).empty());
  EXPECT_NO_THROW(t.cols.Read(1, 3, v));
  EXPECT_EQ(t.At(1, 2), 4.0);
  EXPECT_TRUE(std::isnan(t.At(1, 3)));
  EXPECT_EQ(t.At(1, 4), 30.0);
  // Every kind of change parses again, and reports again while still wrong.
  const std::vector<std::function<void()>> changes = {
      [&] { t.cols.SetColumnVariableName(5, "z"); },
      [&] { t.cols.SetRowVariable("row"); },
      [&] { t.cols.SetLexOptions(TLexOptions{TLexOption::xGlobalFunctions}); },
      [&] { t.cols.SetColCount(7); },
      [&] { t.cols.SetFormula(4, "x*100"); },
  };
  for (const auto& change : changes) {
    change();
    EXPECT_ANY_THROW(t.cols.Read(1, 2, v));
    EXPECT_NO_THROW(t.cols.Read(1, 2, v));
  }
  t.cols.SetFormula(3, "x*(2)");
  EXPECT_EQ(t.At(1, 3), 6.0);
  EXPECT_EQ(t.At(1, 4), 300.0);
}

TEST(FormulaColumns, AFormulaThatReadsItselfIsEmpty) {
  Table t(5);
  t.cols.SetColumnVariableNames({"a", "b", "c", "d"});
  t.cells[{1, 1}] = 5;
  // Directly, and through another formula column.
  t.cols.SetFormula(2, "b+1");
  t.cols.SetFormula(3, "d*2");
  t.cols.SetFormula(4, "c+a");
  // Each cell of the cycle is evaluated once; met again, it is refused.
  int64_t before = t.cols.EvaluationCount();
  EXPECT_TRUE(std::isnan(t.At(1, 2)));
  EXPECT_EQ(t.cols.EvaluationCount() - before, 1);
  before = t.cols.EvaluationCount();
  EXPECT_TRUE(std::isnan(t.At(1, 3)));
  EXPECT_EQ(t.cols.EvaluationCount() - before, 2);
  EXPECT_TRUE(std::isnan(t.At(1, 4)));
  // A chain without a cycle still evaluates through every link.
  t.cols.SetFormula(4, "a+1");
  EXPECT_EQ(t.At(1, 3), 12.0);
  EXPECT_EQ(t.cols.CurrentColumn(), 0);
  EXPECT_EQ(t.cols.CurrentRow(), 0);
}

TEST(FormulaColumns, ListsFollowTheColumns) {
  Table t(4);
  // A list assigned as a whole gives column k its k-th entry.
  const std::vector<int32_t> changed = t.cols.SetFormulae({"1", "2"});
  EXPECT_EQ(changed, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.cols.GetFormula(1), "1");
  EXPECT_EQ(t.cols.GetFormula(2), "2");
  EXPECT_TRUE(t.cols.SetFormulae({"1", "2"}).empty()); // the stored ones change nothing
  EXPECT_FALSE(t.cols.SetFormula(2, "2"));
  // Names beyond the data columns are not kept.
  t.cols.SetColumnVariableName(9, "far");
  EXPECT_EQ(t.cols.GetColumnVariableName(9), "");
  t.cols.SetColumnVariableNames({"x", "y", "z"});
  EXPECT_EQ(t.cols.ColumnVariableNames().size(), 3u);
  t.cols.SetColCount(3);
  EXPECT_EQ(t.cols.ColumnVariableNames(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t.cols.GetColumnVariableName(0), "");
}
