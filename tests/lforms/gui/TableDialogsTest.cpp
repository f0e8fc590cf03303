// The transformation, sort and swap dialogs of a data table.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "lforms/Sort.h"
#include "lforms/SwapCols.h"
#include "lforms/Transfrm.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"

TEST(TransformationsDlg, InstructionsNameTheVariables) {
  // The dialog is built without a table here; the texts need only the two variable names.
  TTransformationsDlg d(nullptr);
  d.SetXVarName("t");
  d.SetYVarName("I");
  EXPECT_EQ(d.Instructions->text().toStdString(),
            "To transform one or both axes, enter the desired formulae in terms of t and I below. "
            "For example, to plot the natural log of I against 1/t enter ln(I) in the \"I\" box "
            "and 1/t in the \"t\" box");
  EXPECT_EQ(d.xLabel->text(), "t");
  EXPECT_EQ(d.yLabel->text(), "I");
  d.xFunction->setText("1/t");
  d.yFunction->setText("ln(I)");
  EXPECT_EQ(GuiTest::Screenshot(&d, "AxisTransformations"), "");
}

TEST(TransformationsDlg, CheckOKAndNone) {
  // Dropped at the start and again at the end, so that no dialog kept by the Axes functions is
  // carried from one test to another.
  Axes::FreeAxesDlg();
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts installed(prompts);
  TBaseDataChild table;
  TTransformationsDlg d(&table);
  d.SetXVarName("x");
  d.SetYVarName("y");
  d.show();
  // The closing bracket is missing on purpose. OK must then leave the dialog open, with result()
  // still at QDialog's initial 0.
  d.xFunction->setText("ln(x");
  d.OKBtn->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), 0);
  ASSERT_FALSE(prompts.Asked.empty()); // the parse error was shown
  // The check accepts i and ID as variables beside the two axis names, but not an unknown function
  // such as nosuch.
  d.xFunction->setText("x*i");
  d.yFunction->setText("y/ID");
  EXPECT_NO_THROW(d.CheckClick());
  d.yFunction->setText("nosuch(y)");
  // Called directly, CheckClick lets the parse error out as an exception, while the OK button
  // above turned it into a prompt.
  EXPECT_ANY_THROW(d.CheckClick());
  // None puts each axis name back as its own formula, which the table below treats as
  // untransformed.
  d.NoneBtn->click();
  EXPECT_EQ(d.xFunction->text(), "x");
  EXPECT_EQ(d.yFunction->text(), "y");
  d.OKBtn->click();
  EXPECT_EQ(d.result(), int(QDialog::Accepted));
  // The table takes formulas equal to its names as no transform.
  table.SetXFunctionText(d.xFunction->text().toStdString());
  table.SetYFunctionText(d.yFunction->text().toStdString());
  EXPECT_FALSE(table.XTransformed());
  EXPECT_FALSE(table.YTransformed());
  EXPECT_EQ(table.GetOMCCol(), 3);

  // From the table's command: OK with a transform of both axes, the axis
  // labels following.
  GuiTest::AnswerModal(GuiTest::TAnswer::Button, "OK", [](QWidget* w) {
    auto* t = qobject_cast<TTransformationsDlg*>(w);
    // ASSERT_NE returns from the lambda only; the test body goes on and its own checks then fail.
    ASSERT_NE(t, nullptr);
    t->xFunction->setText("1/x");
    t->yFunction->setText("ln(y)");
  });
  table.TransformItemClick();
  EXPECT_EQ(table.XFunctionText(), "1/x");
  EXPECT_EQ(table.YFunctionText(), "ln(y)");
  EXPECT_EQ(table.GetXLabel(), "1/x");
  EXPECT_EQ(table.GetYLabel(), "ln(y)");
  table.SetModified(false);
  Axes::FreeAxesDlg();
}

TEST(SortAndSwapDialogs, ButtonsAndFrameFollowTheSize) {
  TSortDlg sort;
  for (const char* c : {"x", "y", "Sigma"})
    sort.SortOn->addItem(c);
  sort.show();
  sort.resize(sort.width() + 80, sort.height() + 30);
  // Resize and layout events have to be processed before the widths are read, or the old geometry
  // could be compared.
  QApplication::processEvents();
  EXPECT_EQ(sort.OKBtn->width(), sort.CancelBtn->width());
  EXPECT_EQ(sort.Order(), 0);
  EXPECT_EQ(GuiTest::Screenshot(&sort, "SortData"), "");

  TSwapColsDlg swap;
  for (const char* c : {"x", "y", "Sigma"}) {
    swap.Column1->addItem(c);
    swap.Column2->addItem(c);
  }
  // Both boxes hold the same list, so the second is moved to "y" to make the two choices differ.
  swap.Column2->setCurrentIndex(1);
  swap.show();
  swap.resize(swap.width() + 20, swap.height() + 10);
  QApplication::processEvents();
  EXPECT_EQ(swap.OKBtn->width(), swap.CancelBtn->width());
  const int top = swap.Bevel1->y();
  // The gap above the first box must be repeated below the second. With the frame at 10 and
  // Column1 at 18 the margin is 8, so a Column2 ending at 60 needs the frame to end at 68.
  const int margin = swap.Column1->y() - top;
  EXPECT_EQ(swap.Bevel1->y() + swap.Bevel1->height(),
            swap.Column2->y() + swap.Column2->height() + margin);
  EXPECT_EQ(GuiTest::Screenshot(&swap, "SwapColumns"), "");
}
