// The calibration window on overlays made in the test: fits against a known
// linear calibration, the polynomial order, showing, assigning references
// from measured peaks, grid edits, reset and range, applying and copying the
// calibration, the etalon search, the peak-fit base's grid refresh, delete
// commands and status, and the calibrating overlay the plots see.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "lutils/DataFitter.h"
#include "lutils/InteractiveFit.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "orvante/spectrum/PlotDataSource.h"
#include "tests/gui/GuiTest.h"
#include "utils/Streams.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double MHzPerCm1 = 29979.2458;

class CalFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    Residuals = CalResidFrm::MakeCalibrationResidualsForm();
    Form = CalFrm::MakeCalForm();
    Form->SetClock([this] { return Now; });
  }
  void TearDown() override {
    CalFrm::FreeCalForm();
    CalResidFrm::FreeCalibrationResidualsForm();
    GuiCommand::SetFailureHandler(nullptr);
  }
  TExperimentalPlot* Trace(const std::string& name, int n, double x0 = 100, double dx = 1) {
    auto* p = TMNode::New<TExperimentalPlot>(overlays);
    p->SetName(name);
    for (int i = 0; i < n; ++i) {
      p->X.push_back(x0 + dx * i);
      p->Y.push_back(1 + (i % 7 == 3 ? 5 : 0));
    }
    p->ClearSelection();
    p->CheckProperties();
    return p;
  }
  // Ten peaks at 100, 110, ..., 190 with references of a known calibration.
  TExperimentalPlot* TenPeaks(double m = 1.0002, double c = 0.37) {
    TExperimentalPlot* p = Trace("scan", 100);
    for (int k = 0; k < 10; ++k) {
      const double x = 100 + 10 * k;
      p->Peaks().Peaks.push_back({x, m * x + c, NaN, 1});
    }
    return p;
  }
  void Show(TPlot* p) {
    CalFrm::ShowFor(p);
    QApplication::processEvents();
  }
  TDataSourceFitter* FitterOf(TExperimentalPlot* p) {
    return p->GetDataSource().GetDataSourceFitter();
  }

  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  // The document holds the overlays: the target prompt lists its collection.
  TMainDocument doc;
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  TCalForm* Form = nullptr;
  TCalibrationResidualsForm* Residuals = nullptr;
  std::chrono::steady_clock::time_point Now =
      std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::vector<std::string> Failures;
};

TEST_F(CalFormTest, AFitRecoversAKnownLinearCalibration) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  TDataSourceFitter* f = FitterOf(p);
  f->SetLinearFit(false);
  f->SetUseSVD(true);
  Form->FitButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_NEAR(f->GetVariable("m"), 1.0002, 1e-9);
  EXPECT_NEAR(f->GetVariable("c"), 0.37, 1e-9);
  for (size_t i = 0; i < p->X.size(); ++i)
    EXPECT_NEAR(p->X[i], 1.0002 * p->UncalibratedX[i] + 0.37, 1e-9);
  EXPECT_FALSE(Form->AvgErrEdit->text().isEmpty());
  EXPECT_TRUE(Residuals->isVisible());
  EXPECT_NE(Residuals->ResidualPlotter(), nullptr);
  // The fit's switches are as they were.
  EXPECT_FALSE(f->GetLinearFit());
  EXPECT_TRUE(f->GetUseSVD());
  EXPECT_TRUE(p->Modified());
  // Closing the project then asks the document's discard question.
  prompts.Answers = {false};
  EXPECT_FALSE(doc.OKToChange(false, true));
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_NE(prompts.Asked.back().find("has changed: discard?"), std::string::npos)
      << prompts.Asked.back();
  // The shell sees the overlay being calibrated while the window shows it.
  EXPECT_EQ(CalFrm::CalibratingPlotHook(), p);
  EXPECT_TRUE(p->Calibrating());
  Form->hide();
  EXPECT_EQ(CalFrm::CalibratingPlotHook(), nullptr);
}

TEST_F(CalFormTest, OrderZeroAndAFailingFitAndTheLogWindowsFitType) {
  TExperimentalPlot* p = TenPeaks(1, 0.37);
  Show(p);
  Form->PolyOrder->SetValue(0);
  QApplication::processEvents();
  TDataSourceFitter* f = FitterOf(p);
  EXPECT_EQ(f->FunctionText(), "x+c");
  Form->FitButtonClick();
  EXPECT_NEAR(f->GetVariable("c"), 0.37, 1e-9);

  // No usable peak: the fitter's message, and the switches come back.
  for (TPeak& pk : p->Peaks().Peaks)
    pk.StdDev = 0;
  f->SetLinearFit(false);
  f->SetUseSVD(true);
  try {
    Form->FitButtonClick();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No Observations");
  }
  EXPECT_FALSE(f->GetLinearFit());
  EXPECT_TRUE(f->GetUseSVD());

  // The log window's "Calibration" fit runs the same fit.
  for (TPeak& pk : p->Peaks().Peaks)
    pk.StdDev = 1;
  f->SetVariable("c", 0);
  TFitDispatcher& d = LogUnit::Dispatcher();
  const auto type = d.FitType;
  d.FitType = TFitEntry::feCalibration;
  d.DoFit("", false, false, 0, 1);
  d.FitType = type;
  EXPECT_NEAR(f->GetVariable("c"), 0.37, 1e-9);
}

TEST_F(CalFormTest, ThePolynomialOrderWritesItsExpression) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  TNLFitCore* dlg = p->GetDataSource().GetNLFitDlg();
  Form->PolyOrder->SetValue(3);
  QApplication::processEvents();
  EXPECT_EQ(dlg->GetFunctionText(), "poly(x,c,m,a2,a3)");
  EXPECT_EQ(FitterOf(p)->FunctionText(), "poly(x,c,m,a2,a3)"); // plotted
  Form->PolyOrder->SetValue(-1);
  QApplication::processEvents();
  EXPECT_EQ(dlg->GetFunctionText(), "poly(x,c,m,a2,a3)");

  // Shown again: the order follows the expression, and nothing is written.
  dlg->SetFunctionText(" M*X+C ");
  Form->ShowItem(p);
  EXPECT_EQ(Form->PolyOrder->CurrentValue(), 1);
  EXPECT_EQ(dlg->GetFunctionText(), " M*X+C ");
  dlg->SetFunctionText("m*x+c+d/x");
  Form->ShowItem(p);
  EXPECT_EQ(Form->PolyOrder->CurrentValue(), -1);
  EXPECT_EQ(dlg->GetFunctionText(), "m*x+c+d/x");
}

TEST_F(CalFormTest, ShowingCaptionsRowsAndTheSelector) {
  TExperimentalPlot* p = TenPeaks();
  auto* lines = TMNode::New<TCalibrationSource>(overlays);
  lines->SetName("calc");
  Trace("other", 5);
  Show(p);
  EXPECT_EQ(Form->windowTitle().toStdString(), "scan - Calibrating");
  EXPECT_EQ(Form->Grid->RowCount(), 11);
  EXPECT_EQ(Form->ActiveObject->count(), 2); // experimental overlays only
  Form->ShowItem(nullptr);
  EXPECT_EQ(Form->windowTitle().toStdString(), "Calibrating");
  EXPECT_EQ(Form->Grid->RowCount(), 2);
  EXPECT_FALSE(Form->Grid->isEnabled());
  EXPECT_FALSE(Form->Grid->GetValid(1, 1));
}

TEST_F(CalFormTest, AssigningAReferenceFromAMeasuredPeak) {
  TExperimentalPlot* p = Trace("scan", 100);
  p->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  Show(p);
  // A peak marked on the overlay waits for its reference at once.
  p->Peaks().AddPeak({120, NaN, NaN, 1});
  EXPECT_EQ(Form->AssigningPeak, 0);
  EXPECT_TRUE(Form->AssignButton->isChecked());
  EXPECT_TRUE(Form->MeasureCell(2, 1));
  // It is drawn as a red "Measure".
  QImage image(200, 30, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    bool drawn = false;
    Form->Grid->OnDrawCellContents(2, 1, painter, QRect(0, 0, 200, 30), drawn);
    EXPECT_TRUE(drawn);
  }
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
    }
  EXPECT_GT(red, 0);

  // Measured on the overlay itself: no assignment.
  TFoundPeak self;
  self.Position = 130;
  self.Units = TResonanceUnits::MHz;
  self.Node = p;
  Global::PeakMeasured(self, 0);
  EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(0).Actual));

  // Measured on the calculated spectrum, in cm-1.
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  TFoundPeak calc;
  calc.Position = 1.5;
  calc.Units = TResonanceUnits::cm1;
  calc.Node = mixture->GetSimulation(0);
  Global::PeakMeasured(calc, 0);
  const TPeak pk = p->Peaks().GetPeak(0);
  EXPECT_NEAR(pk.Actual, 1.5 * MHzPerCm1, 1e-6);
  EXPECT_NEAR(pk.Residual, pk.Actual - p->ConvertPeakPosition(120, TResonanceUnits::MHz), 1e-6);
  EXPECT_EQ(Form->AssigningPeak, -1);
  EXPECT_FALSE(Form->AssignButton->isChecked());

  // "Assi&gn" toggles for the current row; an edit ends the wait.
  Form->Grid->FocusCell(1, 1, true);
  Form->AssignButton->click();
  EXPECT_EQ(Form->AssigningPeak, 0);
  Form->AssignButton->click();
  EXPECT_EQ(Form->AssigningPeak, -1);
  Form->AssignButton->click();
  Form->GridSetCell(4, 1, 2, true);
  EXPECT_EQ(Form->AssigningPeak, -1);
}

TEST_F(CalFormTest, GridEditsResetAndRange) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  Form->GridSetCell(1, 12, 250, true);
  ASSERT_EQ(p->NPeaks(), 12);
  EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(10).Measured));
  EXPECT_EQ(p->Peaks().GetPeak(10).StdDev, 1);
  EXPECT_EQ(p->Peaks().GetPeak(11).Measured, 250);
  Form->GridSetCell(2, 20, 0, false);
  EXPECT_EQ(p->NPeaks(), 12);
  Form->GridSetCell(4, 1, 0, false);
  EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(0).StdDev));
  // The residual column refuses edits.
  bool can = true;
  Form->Grid->OnChangeCellQuery(3, 1, can);
  EXPECT_FALSE(can);

  // Reset after a fit: the measured positions come back.
  p->Peaks().SetNPeaks(10);
  p->Peaks().Peaks[0].StdDev = 1;
  Form->FitButtonClick();
  ASSERT_FALSE(p->UncalibratedX.empty());
  const TDoubleArray raw = p->UncalibratedX;
  p->SetParameter(TPlot::pFrequencyOffset, 0.5);
  Form->ResetItem->trigger();
  EXPECT_EQ(p->X, raw);
  EXPECT_TRUE(p->UncalibratedX.empty());
  EXPECT_EQ(p->GetParameter(TPlot::pFrequencyOffset), 0);
  EXPECT_EQ(p->GetParameter(TPlot::pFrequencyScale), 1);

  // Range: peaks at the first and the last point, weight 1000.
  p->Peaks().Clear();
  Form->RangeItem->trigger();
  ASSERT_EQ(p->NPeaks(), 2);
  EXPECT_EQ(p->Peaks().GetPeak(0).Measured, p->X.front());
  EXPECT_EQ(p->Peaks().GetPeak(1).Measured, p->X.back());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(p->Peaks().GetPeak(i).StdDev, 1000);
    EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(i).Actual));
    EXPECT_TRUE(std::isnan(p->Peaks().GetPeak(i).Residual));
  }
  EXPECT_EQ(Form->AssigningPeak, -1);
}

TEST_F(CalFormTest, ApplyingTheCalibration) {
  TExperimentalPlot* c = TenPeaks();
  TExperimentalPlot* t = Trace("target", 100, 500, 1);
  TExperimentalPlot* longer = Trace("longer", 101, 100, 1);
  Show(c);
  Form->FitButtonClick();
  // Copy mode between 100 and 101 points fails and changes nothing.
  const TDoubleArray before = longer->X;
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept, {}, [&](QWidget* w) {
    auto* box = w->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).contains(QStringLiteral("longer"))) box->setCurrentIndex(i);
  });
  try {
    Form->ApplyButtonClick(true);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Overlays must be the same length - actually 100 and 101");
  }
  EXPECT_EQ(longer->X, before);

  // "All": asked first; No changes nothing.
  prompts.Answers = {false};
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
  Form->ApplyButtonClick(false);
  EXPECT_EQ(prompts.Asked.back(),
            "ConfirmYesNo: Apply the calibration of scan to 3 overlays and make it permanent?");
  EXPECT_EQ(t->X.front(), 500);
  // Yes: every other overlay, then the calibrated one, whose fit ends.
  prompts.Answers = {true};
  GuiTest::AnswerModal(GuiTest::TAnswer::Accept);
  Form->ApplyButtonClick(false);
  EXPECT_NEAR(t->X.front(), 1.0002 * 500 + 0.37, 1e-9);
  EXPECT_NEAR(longer->X.back(), 1.0002 * 200 + 0.37, 1e-9);
  EXPECT_FALSE(c->HasDataSource());
  EXPECT_TRUE(c->UncalibratedX.empty());
  EXPECT_NEAR(c->X.front(), 1.0002 * 100 + 0.37, 1e-9);
  // Each target's undo brings its positions back.
  t->Undo();
  EXPECT_EQ(t->X.front(), 500);
  EXPECT_TRUE(Failures.empty()) << Failures[0];
}

TEST_F(CalFormTest, EtalonSearchAndItsSetting) {
  TExperimentalPlot* p = Trace("fringes", 200, 0, 0.5);
  Show(p);
  // A bad spacing changes nothing.
  const double offered = Form->EtalonSpacing;
  prompts.Texts = {"abc"};
  EXPECT_ANY_THROW(Form->EtalonItemClick());
  EXPECT_EQ(Form->EtalonSpacing, offered);
  EXPECT_EQ(prompts.Asked.back(), "AskText: Enter Spacing");
  // One marked peak: the search's own message, with the grid usable again.
  p->Peaks().AddPeak({10, NaN, NaN, 1});
  prompts.Texts = {"3.5"};
  try {
    Form->EtalonItemClick();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Please find the first two peaks");
  }
  EXPECT_FALSE(Form->BulkChange);
  EXPECT_FALSE(Form->Grid->Updating());
  EXPECT_EQ(Form->EtalonSpacing, 3.5);
  // The settings keep it; a stored 0 is offered as 1.
  TFormSettings* node = Form->MakeFormSettings(nullptr, nullptr);
  const int32_t i = node->IndexOfParameter("EtalonSpacing");
  ASSERT_GE(i, 0);
  EXPECT_EQ(node->GetParameter(i), 3.5);
  node->SetParameter(i, 0);
  Form->WriteExtraVariables(node);
  delete node;
  prompts.Texts = {"\x18"};
  Form->EtalonItemClick();
  EXPECT_EQ(prompts.Asked.back(), "AskText: Enter Spacing");
}

TEST_F(CalFormTest, TheGridFollowsThePeaksWithinTheRefreshLimit) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  const int32_t rebuilds = Form->Rebuilds;
  // One existing peak: only its row.
  TPeak pk = p->Peaks().GetPeak(3);
  pk.Actual = 999;
  p->Peaks().SetPeak(3, pk);
  EXPECT_EQ(Form->Rebuilds, rebuilds);
  EXPECT_EQ(Form->Grid->GetValue(4, 2), 999);
  // Two list changes within 10 ms: one rebuild, then one at idle.
  Now += std::chrono::seconds(1);
  p->Peaks().DeletePeak(0);
  Now += std::chrono::milliseconds(2);
  p->Peaks().DeletePeak(0);
  EXPECT_EQ(Form->Rebuilds, rebuilds + 1);
  EXPECT_TRUE(Form->RefreshPending());
  Form->UpdateActions();
  EXPECT_EQ(Form->Rebuilds, rebuilds + 2);
  EXPECT_EQ(Form->Grid->RowCount(), 9);
  EXPECT_FALSE(Form->RefreshPending());
}

TEST_F(CalFormTest, DeletingAsksAndTakesTheMatchingPeakOnce) {
  TExperimentalPlot* p = TenPeaks();
  TExperimentalPlot* ref = Trace("reference", 10);
  ref->SetUnits(TPlot::sUnits, TResonanceUnits::MHz);
  const double actual = p->Peaks().GetPeak(2).Actual;
  ref->Peaks().AddPeak({actual * MHzPerCm1, NaN, NaN, 1});
  ref->Peaks().AddPeak({7, NaN, NaN, 1});
  ref->Peaks().AddPeak({actual * MHzPerCm1, NaN, NaN, 1});
  Form->LastPeakPlot = [ref] { return ref; };
  Show(p);
  prompts.Answers = {true};
  Form->BeginDelete();
  Form->DeletePoint(2);
  Form->DeletePoint(2); // its Actual matches nothing
  Form->EndDelete();
  EXPECT_EQ(p->NPeaks(), 8);
  ASSERT_EQ(ref->NPeaks(), 2);
  EXPECT_EQ(ref->Peaks().GetPeak(1).Measured, 7); // the last match went
  EXPECT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked.back(), "ConfirmYesNo: Also delete the matching peaks on reference?");
  // A hidden overlay is never touched.
  ref->SetFlag(TPlot::sHide, true);
  ref->Peaks().AddPeak({p->Peaks().GetPeak(0).Actual * MHzPerCm1, NaN, NaN, 1});
  Form->DeletePoint(0);
  EXPECT_EQ(ref->NPeaks(), 3);
  EXPECT_EQ(prompts.Asked.size(), 1u);

  // "Clear Unset" keeps the valid peaks; "&Delete all peaks" asks.
  p->Peaks().Peaks = {{1, 2, NaN, 1}, {NaN, 2, NaN, 1}, {1, NaN, NaN, 1}, {1, 2, NaN, NaN},
                      {1, 2, NaN, 0}, {1, 2, NaN, -1},  {3, 4, NaN, 2}};
  p->Peaks().Changed(-1);
  Form->DeleteUnassigned->click();
  ASSERT_EQ(p->NPeaks(), 2);
  EXPECT_EQ(p->Peaks().GetPeak(1).Measured, 3);
  prompts.Answers = {false};
  Form->ClearItem->trigger();
  EXPECT_EQ(prompts.Asked.back(), "ConfirmYesNo: Delete all 2 peaks of scan?");
  EXPECT_EQ(p->NPeaks(), 2);
  prompts.Answers = {true};
  Form->ClearItem->trigger();
  EXPECT_EQ(p->NPeaks(), 0);
}

TEST_F(CalFormTest, TheGridsKeysDeleteAndCopyTheSelectedRows) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  Now += std::chrono::seconds(1);
  GridText::TArea rows;
  rows.Left = 1;
  rows.Right = 4;
  rows.Top = 2;
  rows.Bottom = 3;
  Form->Grid->SetSelection(rows);
  TClipboard& previous = Clipboard::Current();
  Clipboard::SetClipboard(nullptr); // the memory clipboard
  Clipboard::MemoryClipboard().Clear();
  QTest::keyClick(Form->Grid, Qt::Key_C, Qt::ControlModifier);
  TMemoryStream m;
  Clipboard::MemoryClipboard().GetData(Clipboard::MemoryClipboard().TextFormat(), m);
  const std::string text = m.DataString();
  Clipboard::SetClipboard(&previous);
  EXPECT_NE(text.find("110"), std::string::npos) << text;
  EXPECT_NE(text.find("120"), std::string::npos) << text;
  EXPECT_EQ(text.find("Measured"), std::string::npos) << text; // no titles
  QTest::keyClick(Form->Grid, Qt::Key_Delete);
  ASSERT_EQ(p->NPeaks(), 8);
  EXPECT_EQ(p->Peaks().GetPeak(1).Measured, 130);
}

TEST_F(CalFormTest, NotificationsItHandlesAndThoseItDoesNot) {
  TExperimentalPlot* p = TenPeaks();
  TExperimentalPlot* sibling = Trace("sibling", 20);
  Show(p);
  Now += std::chrono::seconds(1);
  const int32_t rebuilds = Form->Rebuilds;
  // Another overlay's peaks: nothing.
  sibling->Peaks().AddPeak({105, NaN, NaN, 1});
  EXPECT_EQ(Form->Rebuilds, rebuilds);
  // Its own write (Updating): not handled either.
  Form->GridSetCell(2, 1, 123, true);
  EXPECT_EQ(Form->Rebuilds, rebuilds);
  EXPECT_EQ(p->Peaks().GetPeak(0).Actual, 123);
  // A peak measured on a sibling overlay fills the waiting reference.
  Form->SetAssigningPeak(1);
  TFoundPeak found;
  found.Position = 111.5;
  found.Node = sibling;
  Global::PeakMeasured(found, 0);
  EXPECT_EQ(p->Peaks().GetPeak(1).Actual, 111.5);
  // The overlay shown goes: the window closes.
  delete p;
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Form->CurrentMNode, nullptr);
}

TEST_F(CalFormTest, StatusAndThePicture) {
  TExperimentalPlot* p = TenPeaks();
  Show(p);
  // Without a fit data source: no undo, an empty box.
  Form->AverageError = 0.5;
  Form->UpdateStatus();
  EXPECT_FALSE(Form->UndoFitButton->isEnabled());
  EXPECT_TRUE(Form->AvgErrEdit->text().isEmpty());
  p->GetDataSource();
  Form->AverageError = NaN;
  Form->UpdateStatus();
  EXPECT_TRUE(Form->AvgErrEdit->text().isEmpty());
  Form->AverageError = 0.0123456;
  Form->UpdateStatus();
  EXPECT_EQ(Form->AvgErrEdit->text().toStdString(), MathSup::DToSM(0.0123456, 8, -1));
  // Marked within the refresh limit: the idle rebuild keeps it waiting.
  p->Peaks().AddPeak({195, NaN, NaN, 1}); // waiting: one "Measure" cell
  Form->UpdateActions();
  EXPECT_EQ(Form->AssigningPeak, 10);
  EXPECT_EQ(Form->Grid->RowCount(), 12);
  Form->resize(Form->sizeHint().width() + 40, 420);
  EXPECT_EQ(GuiTest::Screenshot(Form, "CalForm"), "");
}

} // namespace
