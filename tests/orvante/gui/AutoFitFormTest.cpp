// The "Auto Fit" window on the test rotor's R lines in the lines window and
// a line-list overlay of peaks at the true positions (with decoys): the
// main window's "Autofit...", the settings, the search on the pool with the
// trial grid, choosing and undoing a trial, the known-peaks panel, clearing
// the trials and an abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "orvante/app/AutoFit.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineList.h"
#include "orvante/gui/AutoFitFrm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/LogCapture.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/RotorModel.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Sets up a search whose answer is known: line positions are computed from slightly wrong starting
// constants, while the peaks are computed from the true ones. The fixture gives the rotor model
// and the peak overlay to a document, builds the main, lines and fit windows on it, and collects
// command failures in a list. A test normally stores lines, opens the window through the menu,
// which also creates the fitter, and clicks Search. Recovering TrueB shows that the search worked,
// and finding StartB again shows that a search, abort or reset left the model as it was.
constexpr double TrueB = 2.0, TrueD = 1e-5, StartB = 2.001, StartD = 1.2e-5;

// For J = 2, k is 3 and the true constants give 12 - 0.00108 = 11.99892; the starting ones give
// 12.004704, about 0.006 higher.
double RLine(int32_t J, double B, double D) {
  const double k = J + 1;
  return 2 * B * k - 4 * D * k * k * k;
}

class AutoFitFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The handler captures this fixture, so TearDown has to clear it before the fixture is
    // destroyed. Exceptions from window commands land in Failures, which is why tests check that
    // list after a click.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    OVWork::StartWorkers(2);
    r.State->SetParameter(TRotorState::pB, StartB);
    r.State->SetParameter(TRotorState::pD, StartD);
    r.State->SetFloating(TRotorState::pB, true);
    r.State->SetFloating(TRotorState::pD, true);
    r.Mol->SetSetting(TMolecule::sJmax, 60);
    ASSERT_EQ(r.Fixup(), nullptr);
    // Taken before the move below empties r.Mix. The document owns the mixture from then on, and
    // r.State and r.Mol still point into it.
    Mix = r.Mix.get();
    doc.SetMixture(std::move(r.Mix));
    doc.SetOverlays(std::unique_ptr<TOverlays>(TMNode::New<TOverlays>(nullptr)));
    main = std::make_unique<TMainForm>(doc);
    Lines = LineWindow::MakeLineForm(main.get());
    Form = AutoFitFrm::MakeAutoFitForm();
    std::vector<double> x;
    for (int32_t J = 0; J <= 10; ++J)
      x.push_back(RLine(J, TrueB, TrueD));
    // Three decoys join the true peak near R(2), R(5) and R(9). The starting positions are 0.006
    // to 0.012 too high, so all four peaks stay within 0.05 of each: the furthest is 0.042 away,
    // at R(9). Four choices for three lines make 4 * 4 * 4 = 64 trials.
    for (int32_t J : {2, 5, 9})
      for (double d : {-0.03, 0.02, 0.04})
        x.push_back(RLine(J, TrueB, TrueD) + d);
    std::sort(x.begin(), x.end());
    auto* p = TMNode::New<TExperimentalPlot>(doc.Overlays());
    p->SetName("peaks.txt");
    p->SetFlag(TExperimentalPlot::sIsLineList, true);
    p->X = x;
    p->Y.assign(x.size(), 1.0);
    p->W.assign(x.size(), 0.0005);
  }
  void TearDown() override {
    // The fit window goes before the main window, and the workers stop after both.
    AutoFitFrm::FreeAutoFitForm();
    main.reset();
    OVWork::StartWorkers(0);
    GuiCommand::SetFailureHandler(nullptr);
  }
  // R(J) at the starting constants; marked ones are trial lines, the rest
  // check lines (or plain weighted lines without marks).
  void StoreLines(const std::vector<int32_t>& trial, const std::vector<int32_t>& check,
                  bool marks = true) {
    auto add = [&](int32_t J, double stdDev) {
      TLineW w;
      w.Clear();
      w.Molecule = "Rotor";
      // The quantum number is stored doubled, and the items from J % 2 alternate, so R(2) has 6
      // and 1 above, 4 and 0 below.
      w.Upper = {"Ground", 2 * (J + 1), int8_t((J + 1) % 2), 1, int8_t((J + 1) % 2)};
      w.Lower = {"Ground", 2 * J, int8_t(J % 2), 1, int8_t(J % 2)};
      // With marks, the standard deviation field carries a marker value that tells the search the
      // line's role instead of an uncertainty.
      w.StdDev = stdDev;
      w.Line.Position = RLine(J, StartB, StartD);
      w.Line.Strength = 1;
      w.Line.Width = 0;
      w.Line.UpperIndex = w.Line.LowerIndex = 1;
      w.Line.Name = "R(" + IntToStr(J) + ") : Ground X " + IntToStr(J + 1) + " e - Ground X " +
                    IntToStr(J) + " e";
      Lines->Model.Lines.AddLine(w);
    };
    for (int32_t J : trial)
      add(J, marks ? LineList::AutoFitWeight : 0.001);
    for (int32_t J : check)
      add(J, marks ? LineList::CheckWeight : 0.001);
    Lines->Model.UpdateGrid();
    Lines->AcceptEdit->setText(QStringLiteral("0.001"));
  }
  // The fitter does not exist until the menu item has run, so its search window can be set only
  // afterwards. A failed ASSERT here ends this helper, not the calling test.
  void OpenWindow() {
    main->Item("AutofitItem")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(Form->isVisible());
    ASSERT_NE(Form->Fitter, nullptr);
    Form->Fitter->SetParameter(TAutoFitter::pSearchWindow, 0.05);
  }

  // The worker copies of the search are clones: the rotor's classes must
  // be known by name.
  TRotorModel r = [] {
    RigidRotor::Register();
    return TRotorModel();
  }();
  TMixture* Mix = nullptr;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  // Declared before main, which is built on it, so the document outlives the window even without
  // TearDown.
  TMainDocument doc;
  std::unique_ptr<TMainForm> main;
  TLineForm* Lines = nullptr;
  TAutoFitForm* Form = nullptr;
  std::vector<std::string> Failures;
};

TEST_F(AutoFitFormTest, TheMenuMakesTheFitterAndTheBoxesEditIt) {
  ASSERT_EQ(Mix->ComponentWithClass(&TAutoFitter::StaticClassInfo(), false), nullptr);
  OpenWindow();
  EXPECT_EQ(Form->Fitter->GetName(), "AutoFitter");
  EXPECT_EQ(Form->Fitter->Owner(), Mix);
  EXPECT_EQ(Form->windowTitle(), QStringLiteral("Auto Fit"));
  EXPECT_EQ(main->Item("AutofitItem")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));

  // -1 stands for no limit and is shown as "any"; typing "any" further down must store -1 again.
  Form->MaxBlendsSpinBox->SetValue(-1);
  EXPECT_EQ(Form->MaxBlendsSpinBox->Edit()->text(), QStringLiteral("any"));
  Form->MaxBlendsSpinBox->SetValue(2);
  EXPECT_EQ(Form->Fitter->GetSetting(TAutoFitter::sMaxBlends), 2);
  Form->MaxBlendsSpinBox->Edit()->setText(QStringLiteral("any"));
  QApplication::processEvents();
  EXPECT_EQ(Form->Fitter->GetSetting(TAutoFitter::sMaxBlends), -1);
  Form->KeepSpin->SetValue(7);
  EXPECT_EQ(Form->Fitter->GetSetting(TAutoFitter::sKeep), 7);
  // Typing "-1" stores -1: the "-" on its way is not overwritten by the
  // value it stored.
  Form->MinCheckSpin->SetValue(5);
  EXPECT_EQ(Form->Fitter->GetSetting(TAutoFitter::sMinCheck), 5);
  Form->activateWindow();
  QLineEdit* minCheck = Form->MinCheckSpin->Edit();
  // Key clicks go through the real focus and selection: selecting all makes the "-" replace the 5
  // instead of joining it.
  minCheck->setFocus();
  minCheck->selectAll();
  QTest::keyClicks(minCheck, QStringLiteral("-1"));
  QApplication::processEvents();
  ASSERT_TRUE(minCheck->hasFocus());
  EXPECT_EQ(minCheck->text(), QStringLiteral("-1"));
  EXPECT_EQ(Form->Fitter->GetSetting(TAutoFitter::sMinCheck), -1);
  Form->WindowEdit->setText(QStringLiteral("0.25"));
  EXPECT_EQ(Form->Fitter->GetParameter(TAutoFitter::pSearchWindow), 0.25);
  // Text that is not a number leaves the last good value in the fitter.
  Form->WindowEdit->setText(QStringLiteral("x"));
  EXPECT_EQ(Form->Fitter->GetParameter(TAutoFitter::pSearchWindow), 0.25);
  EXPECT_TRUE(Failures.empty());
}

TEST_F(AutoFitFormTest, SearchChooseAndReset) {
  StoreLines({2, 5, 9}, {0, 1, 3, 4, 6, 7});
  OpenWindow();
  LogCapture log;
  QTest::mouseClick(Form->SearchButton, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(log.Count("Breakdown of 64 trials:"), 1) << log.Text();
  TTrials best = Form->Fitter->SelectedTrials();
  ASSERT_GT(best.NTrials(), 0);
  // nOK, Residual, Sum I, B and D, Trial after the row labels.
  ASSERT_EQ(Form->Grid->ColCount(), 7);
  EXPECT_EQ(Form->Grid->GetTitle(1), "nOK");
  EXPECT_EQ(Form->Grid->GetTitle(2), "Residual");
  EXPECT_EQ(Form->Grid->GetTitle(3), "Sum I");
  EXPECT_EQ(Form->Grid->GetTitle(6), "Trial");
  // Row 0 holds the titles, so the trials start at row 1 with the best one first.
  EXPECT_EQ(Form->Grid->RowCount(), best.NTrials() + 1);
  // All six check lines are matched by the best trial.
  EXPECT_EQ(Form->Grid->GetValue(1, 1), 6);
  EXPECT_NEAR(Form->Grid->GetValue(1, 4), TrueB, 1e-8);
  EXPECT_EQ(Form->TotalTrials->text(), QStringLiteral("64"));
  EXPECT_FALSE(Global::CalculationInProgress());
  // Searching alone must not change the model; the constants move when a trial is chosen.
  EXPECT_DOUBLE_EQ(r.State->GetParameter(TRotorState::pB), StartB);

  // Choosing the best trial: its constants and its assignment.
  Form->Grid->FocusCell(1, 1, true);
  Form->GridDblClick();
  // Choosing the same trial a second time must not make its values the ones that Reset returns to,
  // as the check for StartB below shows.
  Form->GridDblClick();
  EXPECT_EQ(Form->Grid->ColCount(), 8);
  EXPECT_EQ(Form->Grid->GetTitle(7), "nDiff");
  EXPECT_FALSE(Form->Grid->GetValid(1, 7));
  EXPECT_NEAR(r.State->GetParameter(TRotorState::pB), TrueB, 1e-8);
  // The two sets of constants put R(2) about 0.006 apart, so a tolerance of 1e-6 tells the
  // assigned peak from the starting position.
  EXPECT_NEAR(Lines->Model.Lines[0].Line.Position, RLine(2, TrueB, TrueD), 1e-6);

  QTest::mouseClick(Form->ResetButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_NEAR(Lines->Model.Lines[0].Line.Position, RLine(2, StartB, StartD), 1e-9);

  Form->ClearTrialsItem->trigger();
  EXPECT_EQ(Form->Fitter->SelectedTrials().NTrials(), 0);
  // Allows one blank row under the titles.
  EXPECT_LE(Form->Grid->RowCount(), 2);
  EXPECT_TRUE(Failures.empty());
}

TEST_F(AutoFitFormTest, WithoutMarksAOneCellSelectionRunsOneTrial) {
  // Both groups of lines get the plain deviation 0.001, so no line is marked for trial assignment;
  // with nothing to vary, the search comes down to a single trial.
  StoreLines({2, 5, 9}, {0, 1}, false);
  OpenWindow();
  Lines->Grid->FocusCell(1, 1, true);
  QTest::mouseClick(Form->SearchButton, Qt::LeftButton);
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  EXPECT_EQ(Form->Fitter->nFit, 0);
  EXPECT_EQ(Form->Fitter->NSavedTrials(), 1);
  EXPECT_EQ(Form->Grid->RowCount(), 2);
}

TEST_F(AutoFitFormTest, TheKnownPeaksPanel) {
  OpenWindow();
  EXPECT_FALSE(Form->RightPanel->isVisible());
  Form->AlternateSearchItem->trigger();
  EXPECT_TRUE(Form->Fitter->GetFlag(TAutoFitter::sAlternate));
  EXPECT_TRUE(Form->RightPanel->isVisible());
  // Grid row n is stored as entry n - 1. Filling rows 1 and 3 leaves a 0 for the unset row 2.
  Form->PeaksGrid->SetValue(1, 1, 12.5);
  Form->PeaksGrid->SetValue(3, 1, 14.5);
  EXPECT_EQ(Form->Fitter->KnownPeaks, (TDoubleArray{12.5, 0, 14.5}));
  // Clearing the last row writes 0 but does not shorten the list.
  Form->PeaksGrid->SetValid(3, 1, false);
  EXPECT_EQ(Form->Fitter->KnownPeaks, (TDoubleArray{12.5, 0, 0}));
  Form->PeaksGrid->SetValid(6, 1, false); // past the end, no value: nothing
  EXPECT_EQ(Form->Fitter->KnownPeaks.size(), 3u);
  QTest::mouseClick(Form->ClearButton, Qt::LeftButton);
  EXPECT_TRUE(Form->Fitter->KnownPeaks.empty());
  Form->AlternateSearchItem->trigger();
  EXPECT_FALSE(Form->RightPanel->isVisible());
  EXPECT_TRUE(Failures.empty());
}

TEST_F(AutoFitFormTest, AbortEndsTheSearchWithTheParametersAsBefore) {
  StoreLines({2, 5, 9}, {0, 1, 3, 4, 6, 7});
  OpenWindow();
  // The progress window's Abort sets the engine's flag.
  Worker::Aborted = true;
  QTest::mouseClick(Form->SearchButton, Qt::LeftButton);
  Worker::Aborted = false;
  Progress::ResetProgress();
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_DOUBLE_EQ(r.State->GetParameter(TRotorState::pB), StartB);
  EXPECT_DOUBLE_EQ(r.State->GetParameter(TRotorState::pD), StartD);
}

TEST_F(AutoFitFormTest, Screenshot) {
  StoreLines({2, 5, 9}, {0, 1, 3, 4, 6, 7});
  OpenWindow();
  QTest::mouseClick(Form->SearchButton, Qt::LeftButton);
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  // An empty string is the success value, as in the other form tests.
  EXPECT_EQ(GuiTest::Screenshot(Form, "AutoFit"), "");
}

} // namespace
