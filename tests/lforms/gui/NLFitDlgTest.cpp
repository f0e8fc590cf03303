// The fit window over a fit state: the commands act as on the state and the
// grids show it, only "Value" and "Float?" take edits, the captions, the
// editors, the default and cancel keys.
#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "FitWindowTest.h"
#include "lforms/AdvOpt.h"
#include "lforms/Gendlg.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NGrid.h"

namespace {

// The text is set and checked on the fit state before the window is shown, so the tests start from
// a parsed function. The caller does not own the returned window: tests hide it at the end and do
// not delete it.
TNLFitDlg* ShowFit(TWindowSource& s, const char* text) {
  TNLFitCore& core = *s.GetNLFitDlg();
  core.SetFunctionText(text);
  core.CheckFunctionClick();
  return NLFitDlg::Show(core);
}

// The first key opens the cell's editor (where the cell takes edits), the
// rest go to it.
void TypeInCell(TNumberGrid* g, int32_t row, int32_t col, const QString& text) {
  // FocusCell takes the column first and then the row, the reverse of this helper's parameters and
  // of GetValue.
  g->FocusCell(col, row, true);
  QTest::keyClicks(g, text.left(1));
  // The editor can only be asked for after the first key, which is what opens it. A cell that
  // refuses edits gives null, and the remaining keys then go to the grid, so the same helper also
  // tests read-only cells. For "3.5" the grid gets "3" and the editor ".5"; for "9" only Return is
  // left to send.
  QWidget* editor = g->TextEditor();
  QTest::keyClicks(editor ? editor : static_cast<QWidget*>(g), text.mid(1));
  QTest::keyClick(editor ? editor : static_cast<QWidget*>(g), Qt::Key_Return);
  QApplication::processEvents();
}

} // namespace

TEST(NLFitDlg, FitUndoRedoShowInTheGrids) {
  auto s = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "a*exp(-b*x)+c");
  TNLFitCore& core = *w->Core();
  // Rows follow the order of the parameters in the function, so this starts from a = 1, b = 1, c =
  // 0, the values that undo must bring back below.
  core.EditValue(0, 1);
  core.EditValue(1, 1);
  core.EditValue(2, 0);
  EXPECT_EQ(w->windowTitle(), "General Least Squares Fit - decay.txt");
  // The three edits above have not enabled Undo; the fit cycle is what does.
  EXPECT_FALSE(w->Undo->isEnabled());
  QTest::mouseClick(w->FitOnce, Qt::LeftButton);
  ASSERT_EQ(core.UndoList.size(), 1u);
  // Grid row 0 holds the headings, so grid row r shows core.Rows[r - 1].
  for (int32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(w->VarInfo->GetValue(r, 1), core.Rows[size_t(r - 1)].Value);
    EXPECT_EQ(w->VarInfo->GetValue(r, 2), core.Rows[size_t(r - 1)].StdDev);
    EXPECT_EQ(w->VarInfo->GetValue(r, 3), core.Rows[size_t(r - 1)].Change);
  }
  // Three parameters plus the heading row make 4, and label 3 is therefore the third parameter, c.
  EXPECT_EQ(w->CorrMat->RowCount(), 4);
  EXPECT_EQ(w->CorrMat->GetLbl(3), "c");
  EXPECT_EQ(w->nObsText->text(), "50");
  EXPECT_EQ(w->SigmaText->text().toStdString(), core.SigmaText);
  EXPECT_TRUE(w->Undo->isEnabled());
  EXPECT_EQ(GuiTest::Screenshot(w, "NLFitDlg"), "");
  // Kept from before the undo: redo has to restore this exact double, so the comparison below has
  // no tolerance.
  const double fitted = w->VarInfo->GetValue(1, 1);

  QTest::mouseClick(w->Undo, Qt::LeftButton);
  EXPECT_EQ(w->VarInfo->GetValue(1, 1), 1.0);
  EXPECT_EQ(w->VarInfo->GetValue(3, 1), 0.0);
  EXPECT_TRUE(w->Redo->isEnabled());
  QTest::mouseClick(w->Redo, Qt::LeftButton);
  EXPECT_EQ(w->VarInfo->GetValue(1, 1), fitted);
  EXPECT_FALSE(w->Redo->isEnabled());
  w->hide();
}

TEST(NLFitDlg, OnlyValueAndFloatTakeEdits) {
  auto s = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "m*x+c");
  TNLFitCore& core = *w->Core();
  // Written straight into the state, hence the Refresh. The known 0.5 makes a wrongly accepted "9"
  // detectable.
  core.Rows[0].StdDev = 0.5;
  w->Refresh();
  TypeInCell(w->VarInfo, 1, 1, "3.5");
  EXPECT_EQ(core.Rows[0].Value, 3.5);
  TypeInCell(w->VarInfo, 1, 2, "9");
  EXPECT_EQ(core.Rows[0].StdDev, 0.5);
  TypeInCell(w->VarInfo, 2, 3, "9");
  // Without a fit there is no change to show and the state holds NaN. NaN compares unequal even to
  // itself, so the test needs isnan; an accepted "9" would make it false.
  EXPECT_TRUE(std::isnan(core.Rows[1].Change));
  // Column 4, row 2 is the "Float?" cell of c. The first space turns the flag off and the second
  // turns it on again.
  w->VarInfo->FocusCell(4, 2, true);
  QTest::keyClick(w->VarInfo, Qt::Key_Space);
  EXPECT_FALSE(core.Rows[1].Float);
  QTest::keyClick(w->VarInfo, Qt::Key_Space);
  EXPECT_TRUE(core.Rows[1].Float);

  QTest::mouseClick(w->FloatNone, Qt::LeftButton);
  EXPECT_FALSE(core.Rows[0].Float || core.Rows[1].Float);
  // In the "Float?" column the cell's validity carries the tick, so GetValid is false for a
  // parameter held fixed.
  EXPECT_FALSE(w->VarInfo->GetValid(1, 4));
  QTest::mouseClick(w->FloatAll, Qt::LeftButton);
  EXPECT_TRUE(core.Rows[0].Float && core.Rows[1].Float);
  EXPECT_TRUE(w->VarInfo->GetValid(2, 4));
  w->hide();
}

TEST(NLFitDlg, SyntaxErrorIsShownAndTheGridKept) {
  auto s = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "m*x+c");
  // The scripted prompts have to be in place before the click, so that the error message is
  // recorded in Asked, where the test can read it.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scope(prompts);
  w->FunctionTextEdit->setFocus();
  // With the old text selected, typing replaces "m*x+c"; otherwise the new characters would be
  // added to it.
  w->FunctionTextEdit->selectAll();
  QTest::keyClicks(w->FunctionTextEdit, "m*x+(");
  QTest::mouseClick(w->CheckFunction, Qt::LeftButton);
  ASSERT_EQ(prompts.Asked.size(), 1u);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(prompts.Asked[0].rfind("ErrorBox: ", 0), 0u) << prompts.Asked[0];
  // Heading row plus m and c: the text that failed to parse has not cleared the rows of the last
  // good one.
  EXPECT_EQ(w->VarInfo->RowCount(), 3);
  EXPECT_EQ(w->VarInfo->GetLbl(1), "m");
  EXPECT_EQ(w->VarInfo->GetLbl(2), "c");
  w->hide();
}

TEST(NLFitDlg, EditorsGlobalFitAndCaptions) {
  auto s = ExponentialSource();
  // A second source is needed to show that under a global fit both sources hand out the same fit
  // state.
  auto t = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "m*x+c");
  QTest::mouseClick(w->ExpandFunctionText, Qt::LeftButton);
  EXPECT_TRUE(w->FunctionTextMemo->isVisible());
  EXPECT_FALSE(w->FunctionTextEdit->isVisible());
  EXPECT_EQ(w->FunctionTextMemo->toPlainText(), "m*x+c");
  QTest::mouseClick(w->ExpandFunctionText, Qt::LeftButton);
  EXPECT_TRUE(w->FunctionTextEdit->isVisible());
  EXPECT_EQ(w->FunctionTextEdit->text(), "m*x+c");

  QTest::mouseClick(w->GlobalFitCheckBox, Qt::LeftButton);
  // GlobalFitter is static and outlives this test, so the second click below must clear it again
  // before other tests run.
  EXPECT_EQ(DataFitter::GlobalFitter, w->Core()->Fitter);
  EXPECT_EQ(w->windowTitle(), "General Least Squares Fit");
  EXPECT_EQ(t->GetNLFitDlg(), w->Core());
  QTest::mouseClick(w->GlobalFitCheckBox, Qt::LeftButton);
  EXPECT_FALSE(DataFitter::GlobalFitter);
  EXPECT_EQ(w->windowTitle(), "General Least Squares Fit - decay.txt");
  w->hide();
}

TEST(NLFitDlg, ReturnPlotsEscapeHidesMnemonicsWork) {
  auto s = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "m*x+c");
  w->activateWindow();
  w->Core()->EditValue(0, 2.0);
  // Showing the window may already have called the source, so only growth from this count is
  // checked.
  const int32_t before = s->FitExprCalls;
  w->VarInfo->setFocus();
  QTest::keyClick(w, Qt::Key_Return);
  EXPECT_GT(s->FitExprCalls, before);
  EXPECT_EQ(s->LastN, 0); // a plot, not a fit
  // The edited 2.0 was entered in the row; plotting has to pass it on to the fitter, or the curve
  // would use an old m.
  EXPECT_EQ(w->Core()->Fitter->GetVariable("m"), 2.0);
  // The captions' mnemonics.
  EXPECT_EQ(w->FitOnce->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F));
  EXPECT_EQ(w->CheckFunction->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
  EXPECT_EQ(w->PlotFunction->shortcut(), QKeySequence(Qt::ALT | Qt::Key_P));
  EXPECT_EQ(w->Advanced->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
  EXPECT_EQ(w->CloseBtn->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
  EXPECT_EQ(w->Lbl->buddy(), w->FunctionTextEdit);
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(NLFitDlg::Window(*s->GetNLFitDlg()), w); // hidden, not freed
}

TEST(NLFitDlg, AGlobalFitFreesTheOtherSourcesWindows) {
  auto s = ExponentialSource();
  auto t = ExponentialSource();
  TNLFitDlg* w = ShowFit(*s, "m*x+c");
  // QPointer becomes null when the window is destroyed, whereas a plain pointer would dangle and
  // could not be tested.
  QPointer<TNLFitDlg> other = ShowFit(*t, "a*x");
  // The advanced options are opened first so that the window is torn down with a child dialog
  // still showing.
  QTest::mouseClick(other->Advanced, Qt::LeftButton);
  ASSERT_TRUE(other->AdvDlg && other->AdvDlg->isVisible());
  QTest::mouseClick(w->GlobalFitCheckBox, Qt::LeftButton);
  // Qt carries out deleteLater only when the DeferredDelete event is delivered. Without this call
  // the window could still exist at the next check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(other.isNull()); // t's own fitter, its state and window are gone
  EXPECT_EQ(NLFitDlg::Window(*t->GetNLFitDlg()), w);
  QTest::mouseClick(w->GlobalFitCheckBox, Qt::LeftButton);
  EXPECT_FALSE(DataFitter::GlobalFitter);
  w->hide();
}
