// The spline options write the spline function into the fit state and run
// one cycle; the average error's arrows move by decades.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "FitWindowTest.h"
#include "lforms/Gendlg.h"
#include "lforms/SplineOpt.h"
#include "lutils/SplineExpr.h"
#include "tests/gui/GuiTest.h"
#include "wutils/gui/NewSpin.h"

namespace {

TSplineDlg* OpenSpline(TWindowSource& s) {
  TNLFitDlg* w = NLFitDlg::Show(*s.GetNLFitDlg());
  w->SplineItem->trigger();
  EXPECT_TRUE(w->SplineDlg);
  return w->SplineDlg;
}

} // namespace

TEST(SplineDlg, OKWithTheDefaultsFitsThroughEveryPoint) {
  auto s = ExponentialSource();
  TSplineDlg* d = OpenSpline(*s);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->windowTitle(), "Spline Fit Options");
  EXPECT_EQ(GuiTest::Screenshot(d, "SplineDlg"), "");
  TNLFitCore& core = *s->GetNLFitDlg();
  QTest::mouseClick(d->OKButton, Qt::LeftButton);
  EXPECT_EQ(core.GetFunctionText(), "spline(x,observed,weight)");
  EXPECT_EQ(core.UndoList.size(), 1u);
  EXPECT_EQ(core.NObsText, "50");
  // The fitted spline passes through every point.
  TDataSourceFitter& f = *core.Fitter;
  for (int32_t r = 1; r <= 50; r += 7) {
    double x, o, w;
    s->GetData(r, x, o, w, true, -1);
    EXPECT_NEAR(f.Expr()->Value(false, nullptr), o, 1e-9) << r;
  }
  EXPECT_FALSE(d->isVisible());
  NLFitDlg::Window(core)->hide();
}

TEST(SplineDlg, ModesWriteTheirTexts) {
  auto s = ExponentialSource();
  TSplineDlg* d = OpenSpline(*s);
  ASSERT_TRUE(d);
  QTest::mouseClick(d->AvgErrorRadioButton, Qt::LeftButton);
  EXPECT_EQ(d->FunctionText(), "spline(x,observed,weight,0.1)");
  QTest::mouseClick(d->EquallySpacedRadioButton, Qt::LeftButton);
  EXPECT_EQ(d->FunctionText(), "spline(x,observed,weight,-3)");

  // Changing the point count selects its mode and, updating at once, refits.
  TNLFitCore& core = *s->GetNLFitDlg();
  QTest::mouseClick(d->EveryPointRadioItem, Qt::LeftButton);
  d->UpdateNowCheckBox->setChecked(true);
  d->nPointsSpin->UpDown()->UpButton()->click();
  EXPECT_TRUE(d->EquallySpacedRadioButton->isChecked());
  EXPECT_EQ(core.GetFunctionText(), "spline(x,observed,weight,-4)");
  EXPECT_EQ(core.Fitter->SplineScan().Spline()->Knots.size(), 4u);
  d->UpdateNowCheckBox->setChecked(false);

  // The average error moves by decades.
  d->AvgErrorSpin->SetValue(0.1);
  d->AvgErrorSpin->UpDown()->UpButton()->click();
  EXPECT_DOUBLE_EQ(d->AvgErrorSpin->CurrentValue(), 1.0);
  d->AvgErrorSpin->SetValue(0.1);
  d->AvgErrorSpin->UpDown()->DownButton()->click();
  EXPECT_DOUBLE_EQ(d->AvgErrorSpin->CurrentValue(), 0.01);
  d->close();
  NLFitDlg::Window(core)->hide();
}
