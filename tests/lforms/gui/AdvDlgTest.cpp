// The advanced options: the arrows' steps, the values kept over closing and
// reopening, and the singular values of the last fit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "FitWindowTest.h"
#include "lforms/AdvOpt.h"
#include "lforms/Gendlg.h"
#include "tests/gui/GuiTest.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Opens the fit window on the source's core, clicks its Advanced button and returns the dialog the
// window then holds. A missing dialog only fails an EXPECT here, so a caller needs its own
// ASSERT_TRUE before using the pointer.
TAdvDlg* OpenAdv(TWindowSource& s) {
  TNLFitDlg* w = NLFitDlg::Show(*s.GetNLFitDlg());
  QTest::mouseClick(w->Advanced, Qt::LeftButton);
  EXPECT_TRUE(w->AdvDlg);
  return w->AdvDlg;
}

void Arrow(TFixedSpin* s, bool up) {
  (up ? s->UpDown()->UpButton() : s->UpDown()->DownButton())->click();
}

} // namespace

TEST(AdvDlg, ArrowSteps) {
  auto src = ExponentialSource();
  TAdvDlg* d = OpenAdv(*src);
  ASSERT_TRUE(d);
  struct Case {
    const char* spin;
    double start;
    std::vector<bool> arrows;
    double result;
  };
  // From 0 the first arrow up gives a small start value and later ones double it: Increment goes
  // 1e-5, 2e-5, 4e-5, and an arrow down halves it again. ScaleChanges leaves 0 for 0.25 in either
  // direction and stays at 2 once there.
  const Case cases[] = {
      {"Increment", 0, {true}, 1e-5},
      {"Increment", 0, {true, true, true}, 4e-5},
      {"Increment", 0, {true, true, true, false}, 2e-5},
      {"ScaleChanges", 0, {true}, 0.25},
      {"ScaleChanges", 0, {false}, 0.25},
      {"ScaleChanges", 1, {true}, 2},
      {"ScaleChanges", 1, {true, true}, 2},
      {"ScaleChanges", 1, {false}, 0.5},
      {"SVDThresh", 0, {true}, 1e-8},
      {"SVDThresh", 0.0008, {true}, 0.0008},
  };
  for (const Case& c : cases) {
    auto* spin = d->findChild<TFixedSpin*>(QString::fromUtf8(c.spin));
    ASSERT_TRUE(spin) << c.spin;
    spin->SetValue(c.start);
    for (bool up : c.arrows)
      Arrow(spin, up);
    // The tolerance is relative, as the results run from 1e-8 to 2.
    EXPECT_NEAR(spin->CurrentValue(), c.result, 1e-12 * c.result) << c.spin << " " << c.start;
  }
  // A negative count is so many arrows down: two of them take 0.5 to 0.25 and then 0.125.
  EXPECT_DOUBLE_EQ(AdvOpt::IncrementStep(0, -1, 0.001), 1e-8);
  EXPECT_DOUBLE_EQ(AdvOpt::ScaleChangesStep(0.5, -2), 0.125);
  d->close();
}

TEST(AdvDlg, ValuesSurviveClosingAndTheFitFillsTheGrid) {
  auto src = ExponentialSource();
  TNLFitCore& core = *src->GetNLFitDlg();
  core.SetFunctionText("a*exp(-b*x)+c");
  core.CheckFunctionClick();
  core.EditValue(0, 2);
  core.EditValue(1, 0.5);
  core.EditValue(2, 0.2);
  TAdvDlg* d = OpenAdv(*src);
  ASSERT_TRUE(d);
  d->Increment->SetValue(2e-5);
  d->LinearFit->setChecked(true);
  d->LinearFit->setChecked(false);
  d->UseStdDev->setChecked(false);
  d->close();
  d = OpenAdv(*src);
  EXPECT_DOUBLE_EQ(d->Increment->CurrentValue(), 2e-5);
  EXPECT_FALSE(d->UseStdDev->isChecked());

  TNLFitDlg* w = NLFitDlg::Window(core);
  QTest::mouseClick(w->FitOnce, Qt::LeftButton);
  EXPECT_EQ(core.Fitter->Increment, 2e-5);
  EXPECT_FALSE(core.Fitter->UseStdDev);
  // Three parameters need three rows under the headings and two columns before those of the
  // vectors. So element (3, 3) of the vectors stands in cell (3, 4).
  ASSERT_EQ(d->SVDMat->RowCount(), 4);
  ASSERT_EQ(d->SVDMat->ColCount(), 5);
  EXPECT_EQ(d->SVDMat->GetTitle(2), "a");
  EXPECT_EQ(d->SVDMat->GetTitle(4), "c");
  EXPECT_EQ(d->SVDMat->GetValue(1, 1), core.Fitter->SingularValues->GetValue(1));
  EXPECT_EQ(d->SVDMat->GetValue(3, 4), core.Fitter->SingularVectors->GetValue(3, 3));
  EXPECT_EQ(GuiTest::Screenshot(d, "AdvDlg"), "");
  d->close();
  w->hide();
}
