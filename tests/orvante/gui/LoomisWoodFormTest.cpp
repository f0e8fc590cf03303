// The Loomis-Wood window on diagrams made in the test: showing a diagram,
// peaks taken over from the plot window's strips, renumbering, grid edits,
// the polynomial order, a fit against a known branch with its residual
// window, reset, Active on a diagram of the collection, and closing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include "lutils/InteractiveFit.h"
#include "orvante/app/Main.h"
#include "orvante/app/PeakFitPlotter.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LoomisWoodFrm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/GraphRange.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/RecordedGraph.h"
#include "tests/gui/GuiTest.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Stands for a value that is absent, such as the number of an unassigned peak. NaN equals nothing,
// itself included, so the tests look for it with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Height 1 at the centre, 1/e at 0.2 from it. The lines at 3 and 7 are 20 such widths apart, so
// neither shifts the other's maximum.
double Gauss(double x, double centre) {
  const double u = (x - centre) / 0.2;
  return std::exp(-u * u);
}

class LoomisWoodFormTest : public ::testing::Test {
protected:
  // The failure handler goes in first, so that an exception in a command ends up in Failures,
  // where the tests look for it.
  void SetUp() override {
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    Residuals = LoomisWoodFrm::MakeLWResidualForm();
    Form = LoomisWoodFrm::MakeLoomisWoodForm();
    overlays->SetParameter(TOverlays::pPeakThreshold, 0.5);
    Scan = TMNode::New<TExperimentalPlot>(overlays);
    Scan->SetName("scan");
    // 1001 points from 0 to 10; the maxima fall on indices 300 and 700.
    for (int i = 0; i <= 1000; ++i) {
      Scan->X.push_back(i * 0.01);
      Scan->Y.push_back(Gauss(i * 0.01, 3) + Gauss(i * 0.01, 7));
    }
    Scan->ClearSelection();
    Scan->CheckProperties();
    overlays->FixupProperties();
    Diagram = TMNode::New<TLoomisWood>(Scan);
  }
  // Runs before the members are destroyed, so the forms go while shell and document still exist.
  // The handler captures this fixture and must not outlive it.
  void TearDown() override {
    LoomisWoodFrm::FreeLoomisWoodForm();
    LoomisWoodFrm::FreeLWResidualForm();
    GuiCommand::SetFailureHandler(nullptr);
  }
  void Show(TLoomisWood* lw) {
    lw->ShowLoomisWood();
    QApplication::processEvents();
  }
  // A peak picked near `at` in sub-strip k of the plot window's four strips.
  void Pick(int32_t k, double at) {
    // Sub-strip s covers heights s/4 to (s+1)/4, and the search box lies inside one strip: k = 3
    // gives 0.85 to 0.9. In x it reaches 0.5 to both sides, so it takes in one of the two lines.
    TRecordedGraph rg;
    TPlotRanges ranges;
    for (int32_t s = 0; s < 4; ++s)
      ranges.push_back(
          GraphRange::PlotRange(rg.g, s * 0.25, (s + 1) * 0.25, 0, 1, 10 + 1000 * s, 0));
    double position = 0;
    TPlot* chosen = nullptr;
    const double y = k * 0.25 + 0.1;
    overlays->FindPeak({at - 0.5, y, at + 0.5, y + 0.05}, position, chosen, TResonanceUnits::cm1,
                       ranges, 0);
  }
  // An empty cell reads as NaN, so that an EXPECT_EQ or EXPECT_NEAR on it fails instead of passing
  // on a leftover number.
  double Cell(int32_t row, int32_t col) {
    return Form->Grid->GetValid(row, col) ? Form->Grid->GetValue(row, col) : NaN;
  }

  // The order of these members matters: each scoped installer follows the object it installs and
  // is destroyed before it, and the document goes while the shell is still installed.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  // The document owns the overlays and this pointer only borrows them, so it has to be declared
  // after doc.
  TOverlays* overlays = [this] {
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    return doc.Overlays();
  }();
  TExperimentalPlot* Scan = nullptr;
  TLoomisWood* Diagram = nullptr;
  TLoomisWoodForm* Form = nullptr;
  TLWResidualForm* Residuals = nullptr;
  std::vector<std::string> Failures;
};

TEST_F(LoomisWoodFormTest, ShowsTheDiagramAndTakesOverPeaksFromItsStrips) {
  Diagram->SetSetting(TLoomisWood::smOffset, 5);
  Show(Diagram);
  ASSERT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("scan - Loomis Wood"));
  EXPECT_EQ(Form->Grid->GetTitle(1), "m");
  EXPECT_EQ(Form->Grid->GetTitle(2), "Measured");
  EXPECT_EQ(Form->Grid->GetTitle(3), "Residual");
  EXPECT_EQ(Form->Grid->GetTitle(4), "Std Dev");
  EXPECT_EQ(Form->mOffset->GetValue(), 5);
  EXPECT_EQ(Form->nPlotsSpin->GetValue(), 5);
  EXPECT_TRUE(Form->ActiveCheckBox->isChecked());
  EXPECT_FALSE(Form->Grid->isEnabled());
  // The plots draw this diagram's marks while it is shown.
  EXPECT_EQ(Global::Shell().ActiveLoomisWood(), Diagram);

  // Strips count from 0 and the offset is 5, so a peak in strip 3 gets the number 5 + 3 = 8.
  Pick(3, 3);
  QApplication::processEvents();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // The diagram took the peak, so the plot's own list stays empty.
  EXPECT_EQ(Scan->NPeaks(), 0);
  ASSERT_EQ(Diagram->Peaks().GetNPeaks(), 1);
  EXPECT_EQ(Cell(1, 1), 8);
  EXPECT_NEAR(Cell(1, 2), 3, 0.01);
  EXPECT_TRUE(Form->Grid->isEnabled());

  Form->ShowItem(nullptr);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Global::Shell().ActiveLoomisWood(), nullptr);
}

TEST_F(LoomisWoodFormTest, RenumberAndEditPeaks) {
  Diagram->Peaks().AddPeak({10, 1, NaN, 1});
  Diagram->Peaks().AddPeak({20, 2, NaN, 1});
  Diagram->Peaks().AddPeak({30, NaN, NaN, 1});
  Show(Diagram);
  // Lowers each number by one: 1 and 2 become 0 and 1, while the peak without a number stays
  // without.
  Form->MoveDownButton->click();
  QApplication::processEvents();
  EXPECT_EQ(Diagram->Peaks().GetActual(0), 0);
  EXPECT_EQ(Diagram->Peaks().GetActual(1), 1);
  EXPECT_TRUE(std::isnan(Diagram->Peaks().GetActual(2)));

  Diagram->Peaks().SetNPeaks(2);
  QApplication::processEvents();
  // What the grid's editor reports when row 5 gets a number, and when a
  // cell is emptied.
  double v = 1500.25;
  bool valid = true;
  // Column first, then row, the reverse of Cell. Row 5 lies beyond the two peaks left, so the list
  // has to grow to five, with the new value at index 4.
  Form->Grid->OnSetCell(2, 5, v, valid);
  ASSERT_EQ(Diagram->Peaks().GetNPeaks(), 5);
  EXPECT_EQ(Diagram->Peaks().GetPeak(4).Measured, 1500.25);
  EXPECT_GE(Form->Grid->RowCount(), 6);
  valid = false;
  // v still holds 1500.25 here; with valid false it must be ignored and the number become NaN.
  Form->Grid->OnSetCell(1, 1, v, valid);
  EXPECT_TRUE(std::isnan(Diagram->Peaks().GetActual(0)));
  EXPECT_TRUE(Failures.empty());
}

TEST_F(LoomisWoodFormTest, PolynomialOrderFitAndReset) {
  // The branch is 2000 + 1.75m - 0.03125m². At m = 5 that is 2007.96875, and the added 0.004 keeps
  // the curve from passing through every point, so the fit has a real compromise to find.
  const double b = 1.75, d = -0.03125, zero = 2000;
  for (double m : {0.0, 1.0, 2.0, 3.0, 5.0, 8.0})
    Diagram->Peaks().AddPeak({zero + b * m + d * m * m + (m == 5 ? 0.004 : 0), m, NaN, 0.01});
  Diagram->SetParameter(TLoomisWood::pyOffset, 0.75);
  Show(Diagram);

  const std::string before = Diagram->GetText();
  // Orders below 1 are ignored and leave the function text as it was.
  for (int32_t order : {0, -1}) {
    Form->PolyOrder->SetValue(order);
    EXPECT_EQ(Diagram->GetText(), before) << order;
  }
  // Fixed beforehand to show that a change of order floats the new coefficient h but leaves this
  // parameter's own state alone.
  Diagram->SetFloating(TLoomisWood::pyOffset, false);
  Form->PolyOrder->SetValue(3);
  EXPECT_EQ(Diagram->GetText(), TLoomisWood::DefaultFunctionText(3));
  EXPECT_TRUE(Diagram->GetFloating(Diagram->IndexOfParameter("h")));
  EXPECT_FALSE(Diagram->GetFloating(TLoomisWood::pyOffset));

  Form->PolyOrder->SetValue(2);
  Form->FitButton->click();
  QApplication::processEvents();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // Least squares of y = b·m + d·m² with one point off by 0.004, solved
  // here from the normal equations.
  double s11 = 0, s12 = 0, s22 = 0, t1 = 0, t2 = 0;
  for (int32_t i = 0; i < Diagram->Peaks().GetNPeaks(); ++i) {
    const TPeak p = Diagram->Peaks().GetPeak(i);
    const double m = p.Actual, y = p.Measured - zero;
    s11 += m * m;
    s12 += m * m * m;
    s22 += m * m * m * m;
    t1 += m * y;
    t2 += m * m * y;
  }
  // Cramer's rule for the two unknowns. The sums are 103, 673 and 4819, so det is 43428. The
  // displaced point moves b by about 0.00067, far more than the tolerance of 1e-9. Equal standard
  // deviations make the unweighted sums valid.
  const double det = s11 * s22 - s12 * s12;
  EXPECT_NEAR(Diagram->GetParameterByName("b"), (t1 * s22 - t2 * s12) / det, 1e-9);
  EXPECT_NEAR(Diagram->GetParameterByName("d"), (s11 * t2 - s12 * t1) / det, 1e-9);
  EXPECT_FALSE(Form->AvgErrEdit->text().isEmpty());
  EXPECT_TRUE(Residuals->isVisible());
  EXPECT_EQ(Residuals->windowTitle(), QStringLiteral("Loomis Wood Residuals"));
  EXPECT_NE(dynamic_cast<TLWResidualPlotter*>(Residuals->ResidualPlotter()), nullptr);
  EXPECT_EQ(Diagram->ResidualPlotter, Residuals->ResidualPlotter());

  Diagram->SetParameter(TLoomisWood::pmLowest, 2);
  Diagram->SetSetting(TLoomisWood::smOffset, 4);
  // Reset clears the coefficients and the strip offset and returns the order to 1; the two
  // parameters checked below, 0.75 and 2, have to survive it.
  Form->ResetItem->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Diagram->GetParameterByName("b"), 0);
  EXPECT_EQ(Diagram->GetParameterByName("d"), 0);
  EXPECT_EQ(Diagram->GetSetting(TLoomisWood::smOffset), 0);
  EXPECT_EQ(Diagram->GetParameter(TLoomisWood::pyOffset), 0.75);
  EXPECT_EQ(Diagram->GetParameter(TLoomisWood::pmLowest), 2);
  EXPECT_EQ(Form->PolyOrder->GetValue(), 1);
}

TEST_F(LoomisWoodFormTest, SwitchingOffADiagramOfTheCollectionLeavesOnePlotWindow) {
  auto* whole = TMNode::New<TLoomisWood>(overlays);
  int singled = 0;
  // The hook is shared beyond this test and the lambda refers to a local counter, so the previous
  // one is put back at the end.
  auto previous = LoomisWoodFrm::SinglePlotHook;
  LoomisWoodFrm::SinglePlotHook = [&] { ++singled; };
  Show(whole);
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Loomis Wood"));
  Form->ActiveCheckBox->click();
  QApplication::processEvents();
  EXPECT_FALSE(whole->GetFlag(TLoomisWood::sActive));
  EXPECT_EQ(singled, 1);
  // A diagram of one plot leaves the windows alone.
  Show(Diagram);
  Form->ActiveCheckBox->click();
  QApplication::processEvents();
  EXPECT_FALSE(Diagram->GetFlag(TLoomisWood::sActive));
  EXPECT_EQ(singled, 1);
  LoomisWoodFrm::SinglePlotHook = previous;
}

TEST_F(LoomisWoodFormTest, Screenshot) {
  Diagram->SetName("P branch");
  Diagram->SetSetting(TLoomisWood::smOffset, 12);
  const double ms[] = {12, 13, 14, 15};
  for (double m : ms)
    Diagram->Peaks().AddPeak({2410.5 + 1.9 * m, m, 0.0012 * (m - 13.5), 0.005});
  Show(Diagram);
  // Four peaks and the row of titles.
  EXPECT_EQ(Form->Grid->RowCount(), 5);
  EXPECT_EQ(GuiTest::Screenshot(Form, "LoomisWood"), "");
}

} // namespace
