// The Baseline Finder and the Peak Fitter on spectra made in the test from
// closed-form profiles: the baseline tool opened as the overlays window's
// "Baseline and Peaks..." opens it, its spins, its enabling and what its
// graphs drew after "Smooth" and "Peak Find"; the peak fitter shown by a
// peak measurement, fitting and assigning at once, its delete buttons under
// the peaks, and the baseline tool's settings carried over.
#include "tests/orvante/gui/PeakToolsFixture.h"

namespace {

using namespace PeakToolsFixture;

TEST_F(PeakToolsTest, TheBaselineFinderSmoothsFindsAndWrites) {
  TExperimentalPlot* p = Peaks("scan1", 0, 99.5, 0.5, {20, 45, 70}, 3, 1.5, 0.002, 0.01);
  BaselineFrm::BaselineItemClick(p);
  TBaselineForm* f = BaselineFrm::BaselineForm();
  f->resize(1100, 700);
  QApplication::processEvents();
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->W.NPoints, 200);
  // Nothing to write without a baseline, no list without peaks.
  EXPECT_FALSE(f->OverwriteButton->isEnabled());
  EXPECT_FALSE(f->AbsorbanceButton->isEnabled());
  EXPECT_FALSE(f->MakeLinelistButton->isEnabled());
  // The minimum width follows the spacing of 0.5: two significant digits.
  EXPECT_NEAR(f->MinWidthSpin->MinValue, 0.5, 1e-12);
  EXPECT_EQ(f->MinWidthSpin->Places(), 2);
  EXPECT_NEAR(f->MaxWidthSpin->CurrentValue(), 50, 1e-9);

  f->LiveUpdateCheck->setChecked(true);
  f->SmoothBaselineButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_FALSE(f->W.Baseline.empty());
  EXPECT_TRUE(f->OverwriteButton->isEnabled());
  EXPECT_TRUE(f->MakeNewButton->isEnabled());
  EXPECT_TRUE(f->OpticalDepthButton->isEnabled());
  f->PeakFindButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_FALSE(f->LiveUpdateCheck->isChecked());
  ASSERT_EQ(f->W.NPeaks, 3);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(f->W.PeakPositions[size_t(k)], 20 + 25 * k, 0.3) << k;
  EXPECT_TRUE(f->MakeLinelistButton->isEnabled());
  EXPECT_FALSE(f->AppendToLinelistButton->isEnabled());
  // The corrected signal, then one registered mark per peak.
  const std::string upper = TextForm(f->Residual, f, true);
  EXPECT_GE(CountLines(upper, "20"), 1) << upper.substr(0, 400);
  int marks = 0;
  for (int k = 0; k < 3; ++k)
    if (upper.find("\t" + std::to_string(k) + "\n") != std::string::npos) ++marks;
  EXPECT_EQ(marks, 3) << upper.substr(0, 400);
  EXPECT_EQ(GuiTest::Screenshot(f, "BaselineFinder"), "");

  f->MakeLinelistButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(overlays->NPlots(), 2);
  auto* list = dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(1));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetName(), "scan1-linelist");
  ASSERT_EQ(list->X.size(), 3u);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(list->X[size_t(k)], 20 + 25 * k, 0.3) << k;
  // A line list to append to: "Append" is offered once peaks are found.
  f->SmoothBaselineButton->click();
  f->PeakFindButton->click();
  EXPECT_TRUE(f->AppendToLinelistButton->isEnabled());

  f->AbsorbanceButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(overlays->NPlots(), 3);
  EXPECT_EQ(overlays->GetPlot(2)->GetName(), "scan1-absorbance");
}

TEST_F(PeakToolsTest, LiveUpdateFindsPeaksOnlyAroundTheView) {
  // Peaks at points 200, 500 and 600; the view holds points 560 .. 640.
  TExperimentalPlot* p = Peaks("scan1", 0, 499.5, 0.5, {100, 250, 300}, 3, 1.5, 0, 0.01);
  BaselineFrm::BaselineItemClick(p);
  TBaselineForm* f = BaselineFrm::BaselineForm();
  f->resize(1100, 700);
  // Far above the noise: only the peaks are candidates.
  f->NoiseMult->SetValue(8);
  f->SmoothBaselineButton->click();
  f->W.ViewFirst = 560;
  f->W.ViewLast = 640;
  f->LiveUpdateCheck->setChecked(true);
  const std::string upper = TextForm(f->Residual, f, true);
  // The peak at point 500 is found (within 100 points of the view) but not
  // drawn, so the one in view is the second found; the one at point 200 is
  // never found.
  EXPECT_NE(upper.find("\t1\n"), std::string::npos) << upper.substr(0, 300);
  EXPECT_EQ(upper.find("\t0\n"), std::string::npos);
  EXPECT_EQ(upper.find("\t2\n"), std::string::npos);
  EXPECT_EQ(f->W.NPeaks, 0) << "live peaks outlive the drawing";
}

TEST_F(PeakToolsTest, TheAreaSpinMultipliesAndTheAreaBoxRelabels) {
  TExperimentalPlot* p = Peaks("scan1", 0, 99.5, 0.5, {50}, 3, 1.5, 0, 0.01);
  BaselineFrm::BaselineItemClick(p);
  TBaselineForm* f = BaselineFrm::BaselineForm();
  f->MinAreaSpin->SetValue(2);
  f->MinAreaSpin->IncrementBy(1);
  EXPECT_DOUBLE_EQ(f->MinAreaSpin->CurrentValue(), 3);
  f->MinAreaSpin->IncrementBy(-1);
  EXPECT_DOUBLE_EQ(f->MinAreaSpin->CurrentValue(), 2);
  f->AreaCheck->setChecked(false);
  EXPECT_EQ(f->MinAreaCheck->text(), "Min Height:");
  f->AreaCheck->setChecked(true);
  EXPECT_EQ(f->MinAreaCheck->text(), "Min Area:");
  // No line list to append to: the prompt's own message.
  f->ZeroBaselineButton->click();
  f->PeakFindButton->click();
  Failures.clear();
  GuiCommand::Run([&] { f->AppendToLinelistButtonClick(); });
  ASSERT_EQ(Failures.size(), 1u);
  EXPECT_EQ(Failures[0], "No suitable overlays");
}

TEST_F(PeakToolsTest, AMeasurementOpensThePeakFitterWhichFitsAndAssigns) {
  TExperimentalPlot* p = Peaks("scan1", 999.8, 1000.2, 0.005, {1000.0}, 1, 0.05, 0, 0.002);
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  f->resize(1100, 700);
  f->AutoCheckBox->setChecked(true);
  // The peak measurement hands the peak over through the shell.
  Global::Shell().ShowSinglePeak(Found(p));
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->GetDataSource().NPeaks, 1);
  EXPECT_EQ(f->AssignButton->text(), "A&ssign");
  EXPECT_EQ(f->FitStatusLabel->text().left(2), "OK") << f->FitStatusLabel->text().toStdString();
  ASSERT_EQ(p->NPeaks(), 1);
  const double fitted = f->GetDataSource().GetPosition(1);
  const double sd = f->GetDataSource().GetStdDev("c");
  EXPECT_NEAR(p->Peaks().GetPeak(0).Measured, fitted, 0.1 * sd + 1e-12);
  EXPECT_LE(std::fabs(fitted - 1000.0), 3 * sd);
  // Published with the position's standard deviation as its width.
  EXPECT_NEAR(Global::LastFoundPeak().Width, sd, 0.01 * sd);
  EXPECT_NEAR(Global::LastFoundPeak().Position, fitted, 0.1 * sd);
  // No delete button for a single peak.
  f->UpdateButtons();
  EXPECT_TRUE(f->DeleteButtons.empty() || !f->DeleteButtons[0]->isVisible());
}

TEST_F(PeakToolsTest, ThreePeaksHaveThreeDeleteButtonsUnderThem) {
  TExperimentalPlot* p =
      Peaks("scan1", 999.8, 1000.6, 0.005, {1000.0, 1000.2, 1000.4}, 1, 0.05, 0, 0.002);
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  f->SameWidthsCheck->setChecked(true);
  f->resize(1100, 700);
  f->ShowSinglePeak(Found(p));
  f->LoadRange(0, p->NPoints() - 1, p, {}, 0.5);
  f->nPeaksSpin->SetValue(3);
  f->nPeaksSpinChange();
  for (int k = 0; k < 3; ++k) {
    PeakFinders::TPeakInfo info;
    info.Centre = 1000.0 + 0.2 * k + 0.003;
    info.Width = 0.05;
    info.Area = 0.8;
    info.Background = 0.1;
    f->SetPeak(k + 1, info, k == 0, k == 0);
  }
  f->SetCheckPoint({});
  f->FormulaChanged();
  f->FitButtonClick();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(f->AssignButton->text(), "Write");
  EXPECT_EQ(f->FitStatusLabel->text().left(2), "OK") << f->FitStatusLabel->text().toStdString();
  EXPECT_EQ(f->Results->RowCount(), 12);
  f->UpdateStatus();
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_GE(f->DeleteButtons.size(), 3u);
  TPeakFindDataSource& ds = f->GetDataSource();
  for (int i = 1; i <= 3; ++i) {
    QToolButton* b = f->DeleteButtons[size_t(i - 1)];
    EXPECT_TRUE(b->isVisible());
    const QPointF at =
        f->G->ToWidget(QPointF(f->G->ProcX(ds.GetPosition(i)), f->G->ProcY(f->W.YMin)));
    EXPECT_NEAR(b->x(), at.x(), 1) << i;
    EXPECT_NEAR(b->y() + b->height(), at.y(), 1) << i;
    EXPECT_EQ(b->toolTip(), "Remove this peak");
  }
  // The lower graph holds the points and the model curve.
  const std::string lower = TextForm(f->G, f);
  EXPECT_NE(lower.find("999.8\t"), std::string::npos);
  EXPECT_EQ(GuiTest::Screenshot(f, "PeakFitter"), "");

  const double p1 = ds.GetPosition(1), p3 = ds.GetPosition(3);
  f->DeleteButtons[1]->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(ds.NPeaks, 2);
  EXPECT_EQ(f->nPeaksSpin->CurrentValue(), 2);
  EXPECT_DOUBLE_EQ(ds.GetPosition(1), p1);
  EXPECT_DOUBLE_EQ(ds.GetPosition(2), p3);
}

TEST_F(PeakToolsTest, TheBaselineToolsSettingsReachThePeakFitter) {
  TBaselineForm* b = BaselineFrm::BaselineForm();
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  b->LorentzianCheck->setChecked(true);
  b->MaxCyclesSpin->SetValue(7);
  b->DenseCheck->setChecked(true); // hidden in the peak fitter
  f->LoadBaselineFormSettings(0.1, 0.2, 3);
  EXPECT_TRUE(f->LorentzianCheck->isChecked());
  EXPECT_EQ(f->MaxCyclesSpin->CurrentValue(), 7);
  EXPECT_FALSE(f->DenseCheck->isChecked());
  EXPECT_EQ(f->GetDataSource().MinWidth, 0.1);
  EXPECT_EQ(f->GetDataSource().MinArea, 0.2);
  EXPECT_EQ(f->GetDataSource().MaxWidth, 3);
}

TEST_F(PeakToolsTest, ARightDragMeasurementShowsThePeakFitter) {
  TExperimentalPlot* p = Peaks("scan1", 999.8, 1000.2, 0.005, {1000.0}, 1, 0.05, 0, 0.002);
  ASSERT_EQ(overlays->FixupProperties(), nullptr);
  // One strip of the main window's lower pane holding the spectrum.
  const TPlotRanges ranges = {TPlotRange{0, 1, 0, 20, 0, 10}};
  double position = 0;
  TPlot* chosen = nullptr;
  EXPECT_LT(overlays->FindPeak({999.9, 0.8, 1000.1, 0.2}, position, chosen,
                               p->GetUnits(TPlot::sUnits), ranges, 0),
            0);
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(p->NPeaks(), 0) << "the fitter, not the measurement, marks the peak";
  EXPECT_EQ(f->FitStatusLabel->text(), "OK; CofM Threshold = 50%");
  EXPECT_EQ(f->GetDataSource().NPeaks, 1);
  EXPECT_NEAR(f->GetDataSource().GetPosition(1), 1000.0, 0.005);
  EXPECT_GT(f->W.LoadFirst, 0);
  EXPECT_LT(f->W.LoadLast, p->NPoints() - 1);

  // A change of the view loads exactly the visible points.
  f->W.ViewFirst = 5;
  f->W.ViewLast = 25;
  const int32_t first = f->W.PlotIndex(5);
  f->ViewShifted();
  EXPECT_EQ(f->W.LoadFirst, first);
  EXPECT_EQ(f->W.LoadLast, first + 20);
  EXPECT_EQ(f->W.NPoints, 21);
  EXPECT_EQ(f->FitStatusLabel->text(), "");
}

TEST_F(PeakToolsTest, ShowPeakCentresTheViewOnAMarkedPeak) {
  TExperimentalPlot* p = Peaks("scan1", 0, 99.5, 0.5, {20, 45, 70}, 3, 1.5, 0.002, 0.01);
  BaselineFrm::BaselineItemClick(p);
  TBaselineForm* f = BaselineFrm::BaselineForm();
  f->resize(1100, 700);
  QApplication::processEvents();
  f->SmoothBaselineButton->click();
  f->PeakFindButton->click();
  ASSERT_EQ(f->W.NPeaks, 3);
  f->Redraw();
  // The mouse over the third peak's mark in the upper graph.
  f->Residual->SavedPoints = {TPlottedPoint{f->W.PeakPositions[2], f->W.PeakIntensities[2], 2, 0}};
  f->W.ViewFirst = 0;
  f->W.ViewLast = 40;
  f->ShowTransitionItem->trigger();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  const int32_t centre = f->W.Peaks[2].Peak;
  EXPECT_EQ(f->W.ViewFirst, centre - 20);
  EXPECT_EQ(f->W.ViewLast, centre + 20);
}

TEST_F(PeakToolsTest, TheBusyFlagDisablesFittingAndWriting) {
  TExperimentalPlot* p = Peaks("scan1", 999.8, 1000.2, 0.005, {1000.0}, 1, 0.05, 0, 0.002);
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  f->ShowSinglePeak(Found(p));
  f->UpdateActions();
  EXPECT_TRUE(f->FitButton->isEnabled());
  EXPECT_TRUE(f->AssignButton->isEnabled());
  ASSERT_FALSE(Global::BeginCalculation(false));
  f->UpdateActions();
  EXPECT_FALSE(f->FitButton->isEnabled());
  EXPECT_FALSE(f->AssignButton->isEnabled());
  TBaselineForm* b = BaselineFrm::BaselineForm();
  BaselineFrm::BaselineItemClick(p);
  b->ZeroBaselineButton->click();
  b->UpdateActions();
  EXPECT_FALSE(b->OverwriteButton->isEnabled());
  EXPECT_FALSE(b->AbsorbanceButton->isEnabled());
  Global::EndCalculation();
  b->UpdateActions();
  EXPECT_TRUE(b->OverwriteButton->isEnabled());
  EXPECT_TRUE(b->AbsorbanceButton->isEnabled());
}

TEST_F(PeakToolsTest, AppendChoosesALineListAndErasesTheLoadedRegion) {
  TExperimentalPlot* p = Peaks("scan1", 0, 99.5, 0.5, {20, 45, 70}, 3, 1.5, 0.002, 0.01);
  Trace("trace2", {0, 1, 2}, {1, 2, 3});
  TExperimentalPlot* list = Trace("lines", {-5, 30, 150}, {1, 1, 1}, true);
  BaselineFrm::BaselineItemClick(p);
  TBaselineForm* f = BaselineFrm::BaselineForm();
  f->resize(1100, 700);
  f->SmoothBaselineButton->click();
  f->PeakFindButton->click();
  ASSERT_EQ(f->W.NPeaks, 3);
  ASSERT_TRUE(f->AppendToLinelistButton->isEnabled());
  int offered = -1;
  QString box;
  auto answered = GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* form = static_cast<TApplyForm*>(w);
    offered = form->OverlayComboBox->count();
    box = form->CheckBox->text();
    form->CheckBox->setChecked(true);
  });
  f->AppendToLinelistButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(answered->Title, "Add lines to");
  EXPECT_EQ(offered, 1) << "only the line list";
  EXPECT_EQ(GuiTest::PlainText(box), "Erase Current Region");
  // The line at 30 lay in the loaded range and gave way to the peaks.
  ASSERT_EQ(list->X.size(), 5u);
  EXPECT_EQ(list->X.front(), -5);
  EXPECT_EQ(list->X.back(), 150);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(list->X[size_t(k + 1)], 20 + 25 * k, 0.3) << k;
  EXPECT_EQ(list->GetSetting(TExperimentalPlot::sLastPoint), -1);
}

TEST_F(PeakToolsTest, ARightDragOnTheFitterAddsAPeak) {
  TExperimentalPlot* p = Peaks("scan1", 999.8, 1000.4, 0.005, {1000.0, 1000.2}, 1, 0.05, 0, 0.002);
  TPeakFindForm* f = PeakFindFrm::PeakFindForm();
  f->resize(1100, 700);
  f->ShowSinglePeak(Found(p));
  QApplication::processEvents();
  const double first = f->GetDataSource().GetPosition(1);
  const double other = std::fabs(first - 1000.0) < 0.05 ? 1000.2 : 1000.0;
  double y1 = 0, y2 = 0, x1 = 0, x2 = 0;
  f->G->MapArg(x1, x2, y1, y2);
  f->G->SetSelectedMathArea(other - 0.05, y2, other + 0.05, y1);
  ASSERT_TRUE(f->G->SignificantAreaSelected());
  f->G->OnMouseUp(*f->G, Qt::RightButton, 0, 0);
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(f->nPeaksSpin->CurrentValue(), 2);
  EXPECT_EQ(f->GetDataSource().NPeaks, 2);
  EXPECT_NEAR(f->GetDataSource().GetPosition(2), other, 0.005);
  EXPECT_DOUBLE_EQ(f->GetDataSource().GetPosition(1), first);
  // Two peaks: a delete button under each.
  QApplication::processEvents();
  ASSERT_EQ(f->DeleteButtons.size(), 2u);
  EXPECT_TRUE(f->DeleteButtons[1]->isVisible());
}

} // namespace
