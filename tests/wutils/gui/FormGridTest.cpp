// The formula grid as a window shows it: formula cells computed from the
// typed ones, refused for editing, repainted when their row changes, and a
// faulty formula reported once while the other formula columns work.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/gui/GuiTest.h"
#include "wutils/gui/FormGrid.h"

namespace {

// Records the formula cells repainted and the whole-column notifications.
class TRecordingGrid : public TFormulaGrid {
public:
  std::vector<std::pair<int, int>> Repainted;
  std::vector<int> ColumnsChanged;
  std::vector<std::string> Errors;
  TRecordingGrid() {
    OnParseError = [this](const std::string& m) { Errors.push_back(m); };
  }
  void Changed(int32_t col, int32_t row) override {
    if (row < 0) ColumnsChanged.push_back(col);
    TFormulaGrid::Changed(col, row);
  }

protected:
  void InvalidateFormulaCell(int32_t col, int32_t row) override {
    Repainted.emplace_back(col, row);
    TFormulaGrid::InvalidateFormulaCell(col, row);
  }
};

struct Fixture {
  TRecordingGrid g;
  Fixture() {
    g.SetOptions(goEditing | goRangeSelect);
    g.SetColCount(6);
    g.SetRowCount(6);
    g.SetRowVariable("i");
    g.SetColumnVariableNames({"x", "y"});
  }
};

} // namespace

TEST(FormulaGrid, FormulaColumnsComputeAndRefuseEdits) {
  Fixture f;
  f.g.SetFormula(3, "x*2");
  f.g.SetFormula(4, "i");
  f.g.SetValue(1, 1, 2.5);
  f.g.SetValue(2, 1, 7);
  EXPECT_EQ(f.g.GetValue(1, 3), 5.0);
  EXPECT_EQ(f.g.GetValue(2, 3), 14.0);
  EXPECT_FALSE(f.g.GetValid(3, 3));
  for (int r = 1; r <= 5; ++r)
    EXPECT_EQ(f.g.GetValue(r, 4), double(r));
  EXPECT_FALSE(f.g.CanChange(1, 3));
  EXPECT_TRUE(f.g.CanChange(1, 2));
  f.g.SetValue(1, 3, 99); // refused: still the formula's value
  EXPECT_EQ(f.g.GetValue(1, 3), 5.0);
  // The text form carries the computed values.
  EXPECT_EQ(f.g.CellText(3, 2), "14");
  EXPECT_EQ(GuiTest::CheckWidget(&f.g), "");
}

TEST(FormulaGrid, EditsRepaintTheRowsFormulaCellsOnly) {
  Fixture f;
  f.g.SetFormula(3, "x*2");
  f.g.SetFormula(5, "y+x");
  f.g.Repainted.clear();
  f.g.SetValue(4, 1, 1);
  EXPECT_EQ(f.g.Repainted, (std::vector<std::pair<int, int>>{{3, 4}, {5, 4}}));
  // The stored formula again: nothing repainted, nothing reparsed.
  f.g.GetValue(1, 3);
  f.g.ColumnsChanged.clear();
  f.g.SetFormula(3, "x*2");
  EXPECT_TRUE(f.g.ColumnsChanged.empty());
  EXPECT_TRUE(f.g.Formulas().Parsed());
  f.g.SetFormula(3, "x*3");
  EXPECT_EQ(f.g.ColumnsChanged, std::vector<int>{3});
  // Inside an update nothing is repainted cell by cell.
  f.g.Repainted.clear();
  f.g.BeginUpdate();
  f.g.SetValue(2, 1, 1);
  f.g.EndUpdate();
  EXPECT_TRUE(f.g.Repainted.empty());
}

TEST(FormulaGrid, AFaultyFormulaIsReportedOnceAndBlanksOnlyItself) {
  Fixture f;
  f.g.SetValue(1, 1, 3);
  f.g.SetFormula(2, "x+1");
  f.g.SetFormula(3, "x*(");
  f.g.SetFormula(4, "x-1");
  EXPECT_FALSE(f.g.GetValid(1, 3));
  EXPECT_EQ(f.g.Errors.size(), 1u);
  EXPECT_EQ(f.g.GetValue(1, 2), 4.0);
  EXPECT_FALSE(f.g.GetValid(1, 3));
  EXPECT_EQ(f.g.GetValue(1, 4), 2.0);
  EXPECT_EQ(f.g.Errors.size(), 1u);
  // A formula that reads itself through another column is empty.
  f.g.SetColumnVariableNames({"x", "a", "b", "c"});
  f.g.SetFormula(3, "c");
  f.g.SetFormula(4, "b");
  EXPECT_FALSE(f.g.GetValid(1, 3));
  EXPECT_FALSE(f.g.GetValid(1, 4));
}

TEST(FormulaGrid, FormulaeListAndColumnRemoval) {
  Fixture f;
  f.g.SetFormulae({"i*10", "i+0.5"});
  EXPECT_EQ(f.g.GetFormula(1), "i*10");
  EXPECT_EQ(f.g.GetFormula(2), "i+0.5");
  EXPECT_EQ(f.g.GetValue(2, 1), 20.0);
  EXPECT_EQ(f.g.GetValue(2, 2), 2.5);
  f.g.SetFormulae({"", ""});
  f.g.SetColumnVariableNames({"a", "b", "c", "d", "e"});
  f.g.SetColCount(3);
  EXPECT_EQ(f.g.ColumnVariableNames(), (std::vector<std::string>{"a", "b"}));
}
