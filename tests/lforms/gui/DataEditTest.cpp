// The commands of a data table that change it as a whole, driven as a user
// does: the popup's rows, the "&File" menu's merge, the "&Data" menu's
// swap, sorts, set column and duplicates, their dialogs answered by the
// scripted prompts or a single-shot answer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/DataTable.h"
#include "lforms/SetColumn.h"
#include "lforms/Sort.h"
#include "lforms/SwapCols.h"
#include "tests/gui/GuiTest.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FormGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

constexpr double E = std::numeric_limits<double>::quiet_NaN();

// A table window with the scripted prompts installed and the shared
// dialogs fresh.
class DataEdit : public testing::Test {
protected:
  DataEdit() : installed(prompts) {
    Axes::FreeAxesDlg();
    SetColumn::FreeSetColumnDlg();
    t = std::make_unique<TDataTableForm>();
    t->setWindowTitle(QStringLiteral("table"));
  }
  ~DataEdit() override {
    t->SetModified(false);
    t.reset();
    SetColumn::FreeSetColumnDlg();
    Axes::FreeAxesDlg();
  }
  // Column c of rows 1 .. values.size() (NaN empty).
  void Fill(int32_t c, const std::vector<double>& values) {
    for (size_t i = 0; i < values.size(); ++i)
      t->Data->SetCell(int32_t(i) + 1, c, std::isnan(values[i]) ? 0 : values[i],
                       !std::isnan(values[i]));
  }
  void ExpectColumn(int32_t c, const std::vector<double>& want) {
    for (size_t i = 0; i < want.size(); ++i) {
      const int32_t r = int32_t(i) + 1;
      double v;
      const bool valid = t->Data->GetCell(r, c, v);
      if (std::isnan(want[i]))
        EXPECT_FALSE(valid) << "row " << r << " col " << c << " holds " << v;
      else if (!valid)
        ADD_FAILURE() << "row " << r << " col " << c << " is empty";
      else
        EXPECT_EQ(v, want[i]) << "row " << r << " col " << c;
    }
  }

  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed;
  std::unique_ptr<TDataTableForm> t;
};

} // namespace

TEST_F(DataEdit, InsertAndDeleteRowsMoveTheEditableColumnsAndTheFormulasFollow) {
  std::vector<double> x, y;
  for (int i = 1; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(10 * i);
  }
  Fill(1, x);
  Fill(2, y);
  t->SetXFunctionText("2*x");
  const int32_t rows = t->Data->RowCount();
  t->Data->FocusCell(1, 4, true);
  t->InsertRowItem->trigger();
  EXPECT_EQ(t->Data->RowCount(), rows + 1);
  ExpectColumn(1, {1, 2, 3, E, 4, 5});
  ExpectColumn(2, {10, 20, 30, E, 40, 50});
  // The transform column is computed from its row's cells again.
  ExpectColumn(t->XTransCol(), {2, 4, 6, E, 8, 10});
  EXPECT_TRUE(t->GetModified());

  // Back to 10 rows, then rows 3 .. 5 go: former row 6 is row 3.
  t->Data->SetSelection({1, 4, 2, 4});
  t->DeleteRowItem->trigger();
  t->Data->SetSelection({1, 3, 2, 5});
  t->DeleteRowItem->trigger();
  EXPECT_EQ(t->Data->RowCount(), rows - 3);
  ExpectColumn(1, {1, 2, 6, 7, 8, 9, 10, E});
  ExpectColumn(t->XTransCol(), {2, 4, 12, 14});
  // The current cell alone: its row only.
  t->Data->FocusCell(2, 1, true);
  t->DeleteRowItem->trigger();
  ExpectColumn(1, {2, 6, 7, 8, 9, 10, E});
  ExpectColumn(2, {20, 60, 70, 80, 90, 100, E});
}

TEST_F(DataEdit, MergeReadsAtTheCurrentCellAndAFileThatDoesNotOpenChangesNothing) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "merge";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "three.dat").string();
  std::ofstream(file) << "1.5 2.5\n3.5 4.5\n5.5 6.5\n";
  Fill(1, {9, 9, 9, 9, 9});
  t->Data->FocusCell(1, 2, true);
  prompts.Files.push_back(file);
  t->MergeFileItem->trigger();
  ExpectColumn(1, {9, 1.5, 3.5, 5.5, 9});
  ExpectColumn(2, {E, 2.5, 4.5, 6.5, E});
  ASSERT_FALSE(prompts.Dialogs.empty());
  EXPECT_EQ(prompts.Dialogs.back().Filter, "Data File (*.dat)|*.dat|*.dat");

  t->Data->FocusCell(1, 1, true);
  std::filesystem::remove(file);
  EXPECT_THROW(t->MergeItem(false), EFOpenError); // the same file, now gone
  prompts.Files.push_back(file);
  EXPECT_THROW(t->MergeItem(true), EFOpenError);
  ExpectColumn(1, {9, 1.5, 3.5, 5.5, 9});
  ExpectColumn(2, {E, 2.5, 4.5, 6.5, E});
}

TEST_F(DataEdit, SwapColumnsExchangesEveryCellEmptyOnesIncluded) {
  t->SetWeighted(true);
  Fill(1, {1, E, 3});
  Fill(2, {10, 20, E});
  // Both lists start on the first entry: the second moves to the next.
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* dlg = qobject_cast<TSwapColsDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Column1->count(), 3); // x, y, Sigma
    EXPECT_EQ(dlg->Column1->currentIndex(), 0);
    EXPECT_EQ(dlg->Column2->currentIndex(), 1);
  });
  t->SwapColumnsItem->trigger();
  EXPECT_TRUE(answered->Done);
  ExpectColumn(1, {10, 20, E});
  ExpectColumn(2, {1, E, 3});
  // Cancelled: nothing moves.
  GuiTest::AnswerModal(GuiTest::TAnswer::Reject);
  t->SwapColumnsItem->trigger();
  ExpectColumn(1, {10, 20, E});
}

TEST_F(DataEdit, SortDialogSortAllAndDoubleClicksOnAHeading) {
  Fill(1, {3, 1, E, 2});
  Fill(2, {30, 10, 99, 20});
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [](QWidget* w) {
    auto* dlg = qobject_cast<TSortDlg*>(w);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->SortOn->count(), 3); // x, y, Obs-Calc
    dlg->SortOn->setCurrentIndex(0);
    dlg->Descending->setChecked(true);
  });
  t->SortItem->trigger();
  EXPECT_TRUE(answered->Done);
  ExpectColumn(1, {3, 2, 1, E});
  ExpectColumn(2, {30, 20, 10, 99});
  EXPECT_TRUE(t->GetModified());

  Fill(1, {2, 1, 2, 1});
  Fill(2, {5, 7, 3, 4});
  t->SortAllItem->trigger();
  ExpectColumn(1, {1, 1, 2, 2});
  ExpectColumn(2, {4, 7, 3, 5});

  // A double click on the x heading selects the column and sorts: up,
  // down, up.
  Fill(1, {2, 3, 1, E});
  t->show();
  QApplication::processEvents();
  QHeaderView* header = t->Data->horizontalHeader();
  const QPoint at(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                  header->height() / 2);
  const std::vector<std::vector<double>> want{{1, 2, 3, E}, {3, 2, 1, E}, {1, 2, 3, E}};
  for (const auto& w : want) {
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, at);
    ExpectColumn(1, w);
  }
  // A single cell selected: no sort.
  t->Data->FocusCell(1, 1, true);
  t->DataDblClick();
  ExpectColumn(1, {1, 2, 3, E});
}

TEST_F(DataEdit, SetEntireColumnFromAFormulaOfTheRowAndTheOtherColumns) {
  Fill(1, {1, 2, 3, 4});
  const auto run = [&](const std::string& formula, int column, std::string screenshot = {}) {
    return GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [=](QWidget* w) {
      auto* dlg = qobject_cast<TSetColumnDlg*>(w);
      ASSERT_NE(dlg, nullptr);
      dlg->Formula->setText(QString::fromStdString(formula));
      dlg->ColumnToSet->setCurrentIndex(column - 1);
      if (!screenshot.empty()) {
        EXPECT_EQ(GuiTest::Screenshot(dlg, screenshot), "");
      }
    });
  };
  // The range is the data extent: rows 1 .. 4.
  auto a = run("10*i", 2, "SetEntireColumn");
  t->SetColumnItem->trigger();
  EXPECT_TRUE(a->Done);
  ExpectColumn(2, {10, 20, 30, 40, E});
  EXPECT_EQ(SetColumn::SetColumnDlg()->First->Value(), 1);
  EXPECT_EQ(SetColumn::SetColumnDlg()->Last->Value(), 4);

  // The other column by its title, and pi.
  run("y/10 + x*pi", 2);
  t->SetColumnItem->trigger();
  for (int r = 1; r <= 4; ++r)
    EXPECT_NEAR(t->Data->GetValue(r, 2), r + r * M_PI, 1e-12) << r;

  // A formula that does not compile stops before any cell changes.
  run("10*", 2);
  t->SetColumnItem->trigger();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back().rfind("ErrorBox: ", 0), 0u) << prompts.Asked.back();
  for (int r = 1; r <= 4; ++r)
    EXPECT_NEAR(t->Data->GetValue(r, 2), r + r * M_PI, 1e-12) << r;

  // A row where the formula fails: that cell only is emptied.
  run("1/(x-2)", 2);
  t->SetColumnItem->trigger();
  ExpectColumn(2, {-1, E, 1, 0.5});

  // A selection of more than two rows gives the range.
  t->Data->SetSelection({1, 2, 1, 4});
  run("i", 1);
  t->SetColumnItem->trigger();
  EXPECT_EQ(SetColumn::SetColumnDlg()->First->Value(), 2);
  EXPECT_EQ(SetColumn::SetColumnDlg()->Last->Value(), 4);
  ExpectColumn(1, {1, 2, 3, 4});
}

TEST_F(DataEdit, RemoveDuplicatesAsksAndEmptiesTheRepeatsOnlyOnOK) {
  Fill(1, {1, 2, 1, 1});
  Fill(2, {10, 20, 30, 40});
  prompts.Answers.push_back(false);
  t->RemoveDuplicatesItem->trigger();
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "ConfirmOKCancel: table has 2 duplicates. Delete?");
  ExpectColumn(1, {1, 2, 1, 1});
  prompts.Answers.push_back(true);
  t->RemoveDuplicatesItem->trigger();
  // The rows stay; they drop out of fits and plots.
  ExpectColumn(1, {1, 2, E, E});
  ExpectColumn(2, {10, 20, 30, 40});
  // None left: no question.
  t->RemoveDuplicatesItem->trigger();
  EXPECT_EQ(prompts.Asked.size(), 2u);
}

TEST_F(DataEdit, FindNextDuplicateMovesToTheRepeatOrSaysWhyNot) {
  struct Case {
    std::vector<double> x;
    int32_t row;
    const char* said;
  } cases[] = {
      {{1, 2, 2, 3}, 3, nullptr},
      {{1, 3, 2, 4}, 3, "Inform: No duplicates found, but data may not be sorted"},
      {{1, 2, 3, 4}, 1, "Inform: No duplicates found"},
  };
  t->show();
  QApplication::setActiveWindow(t.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(t.get()));
  for (const Case& c : cases) {
    prompts.Asked.clear();
    Fill(1, c.x);
    t->Data->FocusCell(1, 1, true);
    t->Data->setFocus();
    QTest::keyClick(t->Data, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(t->Data->Row(), c.row) << c.x[1];
    if (c.said) {
      ASSERT_EQ(prompts.Asked.size(), 1u);
      EXPECT_EQ(prompts.Asked[0], c.said);
    } else {
      EXPECT_TRUE(prompts.Asked.empty());
    }
  }
}
