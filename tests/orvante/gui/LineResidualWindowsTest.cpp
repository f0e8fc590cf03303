// The two preset line residual windows on the test rotor's R lines in the
// lines window: "Intensity Residuals" (its presets, its place beside the
// main window, one mark per intensity observation) and "Nearest Lines"
// (its presets, the spin steps, the lines within range of each transition,
// the mark of a transition without one, the filter's tolerance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "orvante/app/LineWindowPlotter.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/IntensityResidualFrm.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/NearestLineFrm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/RigidRotorMoments.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/WCompat.h"

namespace {

constexpr double B = 2.0, D = 1e-5;

double RLine(int32_t J) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

class LineResidualWindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    r.State->SetParameter(TRotorState::pB, B);
    r.State->SetParameter(TRotorState::pD, D);
    r.Mol->SetSetting(TMolecule::sJmax, 30);
    // A rank-1 moment: the calculated intensities of the intensity plot.
    r.Man->SetFlag(TManifold::sInitial, true);
    auto* g = TMNodePair::New<TTransitionMoments>(r.Mol, r.Man, r.Man);
    auto* m = TMNode::New<TRotorDipoleMoment>(g);
    m->SetBraKetName("X", "X");
    m->SetParameter(TSingleTransitionMoment::pStrength, 1);
    ASSERT_EQ(r.Fixup(), nullptr);
    Mix = r.Mix.get();
    doc.SetMixture(std::move(r.Mix));
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    Lines = LineWindow::MakeLineForm(nullptr);
    for (int32_t J = 0; J <= 4; ++J)
      AddLine(J);
    Lines->Model.UpdateGrid();
  }
  void TearDown() override {
    NearestLineFrm::FreeNearestLineForm();
    IntensityResidualFrm::FreeIntensityResidualsForm();
    LineWindow::FreeLineForm();
    GuiCommand::SetFailureHandler(nullptr);
  }
  // R(J) at its calculated position, observed with an intensity J + 1.
  void AddLine(int32_t J) {
    TLineW w;
    w.Clear();
    w.Molecule = "Rotor";
    w.Upper = {"Ground", 2 * (J + 1), int8_t((J + 1) % 2), 1, int8_t((J + 1) % 2)};
    w.Lower = {"Ground", 2 * J, int8_t(J % 2), 1, int8_t(J % 2)};
    w.StdDev = 0.001;
    w.IStdDev = 0.1;
    w.Line.Position = RLine(J);
    w.Line.Strength = J + 1;
    w.Line.Width = 0;
    w.Line.UpperIndex = w.Line.LowerIndex = 1;
    w.Line.Name = "R(" + IntToStr(J) + ") : Ground X " + IntToStr(J + 1) + " e - Ground X " +
                  IntToStr(J) + " e";
    Lines->Model.Lines.AddLine(w);
  }
  TExperimentalPlot* LineList(const std::vector<double>& x) {
    auto* p = TMNode::New<TExperimentalPlot>(doc.Overlays());
    p->SetName("peaks.txt");
    p->SetFlag(TExperimentalPlot::sIsLineList, true);
    p->X = x;
    p->Y.assign(x.size(), 1.0);
    p->W.assign(x.size(), 0.0005);
    p->CheckProperties();
    return p;
  }
  // The y values of the marks the graph drew.
  std::vector<double> Marks(TGraphD* g) {
    std::vector<double> y;
    for (const TPlottedPoint& p : g->PlottedPoints)
      y.push_back(p.Y);
    return y;
  }

  TRotorModel r;
  TMixture* Mix = nullptr;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  TMainDocument doc;
  TLineForm* Lines = nullptr;
  std::vector<std::string> Failures;
};

TEST_F(LineResidualWindowsTest, IntensityResiduals) {
  TIntensityResidualsForm* f = IntensityResidualFrm::MakeIntensityResidualsForm();
  EXPECT_EQ(LineWindow::ResidualWindows.IntensityResiduals != nullptr, true);
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Intensity Residuals"));
  ASSERT_EQ(f->YAxis->count(), 16);
  EXPECT_EQ(f->YAxis->itemText(15), QStringLiteral("Icentre/Icalc*Population"));
  EXPECT_EQ(f->YAxis->currentText(), QStringLiteral("Obs/Calc*Population"));
  EXPECT_EQ(f->XAxis->currentText(), QStringLiteral("State Energy"));
  EXPECT_FALSE(f->Upper->isChecked());
  EXPECT_TRUE(f->LogY->isChecked());

  // Placed beside a main window of 800 × 600 at the top left.
  QWidget main;
  WCompat::SetScreenBounds(&main, QRect(0, 0, 800, 600));
  QWidget* oldMain = WCompat::MainForm();
  WCompat::SetMainForm(&main);
  f->ArrangeForm(QRect(0, 0, 1920, 1080));
  EXPECT_EQ(WCompat::ScreenBounds(f), QRect(800, 0, 800, 600));
  WCompat::SetMainForm(oldMain);
  WCompat::UnregisterForm(&main);

  f->show();
  f->SetResidualPlotter(std::make_unique<TLineWindowIntensityPlotter>(Lines->Model));
  QApplication::processEvents();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(f->G->NPlottedPoints(), 5);
  // Against the lower state's energy, B·J(J+1) − D·[J(J+1)]².
  std::vector<double> x;
  for (const TPlottedPoint& p : f->G->PlottedPoints)
    x.push_back(p.X);
  std::sort(x.begin(), x.end());
  for (int32_t J = 0; J <= 4; ++J) {
    const double n = J * (J + 1.0);
    EXPECT_NEAR(x[size_t(J)], B * n - D * n * n, 1e-9) << J;
  }
  EXPECT_EQ(GuiTest::Screenshot(f, "IntensityResiduals"), "");
}

TEST_F(LineResidualWindowsTest, NearestLinesPresetsAndSteps) {
  TNearestLineForm* f = NearestLineFrm::MakeNearestLineForm();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Nearest Lines"));
  EXPECT_EQ(f->YAxis->currentIndex(), 16);
  EXPECT_EQ(f->YAxis->currentText(), QStringLiteral("Nearest Observations"));
  EXPECT_FALSE(f->LogY->isChecked());
  EXPECT_EQ(f->LoadAllBox->text(), QStringLiteral("Dim &Assigned"));
  EXPECT_EQ(f->Symbol->currentText(), QStringLiteral("Delta J"));
  EXPECT_FALSE(f->RemovePointsOutsideItem->isVisible());
  EXPECT_FALSE(f->DeletePointsOutsideItem->isVisible());
  f->show();
  QApplication::processEvents();
  EXPECT_FALSE(f->YAxis->isVisible());
  EXPECT_FALSE(f->LogY->isVisible());

  // The arrows step through the window's own rules.
  EXPECT_DOUBLE_EQ(f->YrangeSpin->GetValue(), 0.1);
  f->CDFilterValue->ChangeClick(-1);
  EXPECT_NEAR(f->CDFilterValue->GetValue(), 0.001, 1e-9);
  f->YrangeSpin->ChangeClick(1);
  EXPECT_NEAR(f->YrangeSpin->GetValue(), 0.15, 1e-9);
  f->OffsetSpin->ChangeClick(2);
  EXPECT_NEAR(f->OffsetSpin->GetValue(), 0.075, 1e-9);
}

TEST_F(LineResidualWindowsTest, NearestLinesDrawsTheLinesInRange) {
  // Peaks near R(0)..R(3), none near R(4), and one 0.3 above R(1).
  LineList({RLine(0) + 0.01, RLine(1) - 0.02, RLine(1) + 0.3, RLine(2), RLine(3) + 0.05});
  TNearestLineForm* f = NearestLineFrm::MakeNearestLineForm();
  f->show();
  f->SetResidualPlotter(std::make_unique<TLineWindowPlotter>(Lines->Model));
  QApplication::processEvents();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // Each line's distance from its transition; the one 0.3 away is out of range.
  std::vector<double> y = Marks(f->G);
  ASSERT_EQ(y.size(), 4u);
  std::sort(y.begin(), y.end());
  const double expected[] = {-0.02, 0, 0.01, 0.05};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(y[i], expected[i], 1e-9) << i;

  // A transition without a line in range gets a mark at 0.
  f->Missing->setChecked(true);
  QApplication::processEvents();
  y = Marks(f->G);
  ASSERT_EQ(y.size(), 5u);
  EXPECT_EQ(std::count(y.begin(), y.end(), 0.0), 1);
  EXPECT_TRUE(f->ResidualPlotter()->MissingLineHighlight);

  // The filter hands its tolerance only while it is on.
  f->CDFilterValue->SetValue(0.002);
  f->CDFilterEnabled->setChecked(true);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(f->ResidualPlotter()->CDTolerance, 0.002);
  f->CDFilterEnabled->setChecked(false);
  QApplication::processEvents();
  EXPECT_EQ(f->ResidualPlotter()->CDTolerance, -1);
  EXPECT_TRUE(f->G->DrawSelectionDiagonal);
  EXPECT_TRUE(Failures.empty());
  f->resize(f->width(), 600);
  QApplication::processEvents();
  EXPECT_EQ(GuiTest::Screenshot(f, "NearestLines"), "");
}

} // namespace
