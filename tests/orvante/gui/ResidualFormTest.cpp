// The residual window on a recording plotter (every call logged, told to
// fail on demand) and on the CO observations: what a choice makes the
// plotter do, who frees a plotter, the popup's items, the point and region
// commands, reloading, the status bar, the restored x choice and the
// calibration residuals window's lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "orvante/app/PeakFitPlotter.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PlotDataSource.h"
#include "tests/gui/GuiTest.h"
#include "tests/orvante/ShellFixture.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

// The tests drive the window through its own controls and read the outcome from a string log that
// a recording plotter appends to. The fixture lends that plotter its log and a destruction
// counter, hands ownership to the window and keeps a raw pointer that is good until the window
// lets the plotter go. Exceptions caught by the GUI command layer end up in Failures, so a command
// that ought to do nothing is also checked for having raised nothing. The later tests use real
// plotters, over a loaded project and over an overlay built in memory. They set process-wide hooks
// and dispatcher state that refer to locals, and these must be reset before the locals go.
constexpr double kB = 1.922528, kD = 6.121e-6;

// R(0) .. R(19) of the CO sample's own constants: 2B(J+1) - 4D(J+1)^3.
std::string RLines() {
  std::string text;
  for (int J = 0; J < 20; ++J) {
    // For J = 0, x is 1: the line starts with "1 e 1 0 e 1", upper level first, and its position
    // is 3.845056 - 0.000024484 = 3.845031516.
    const double x = J + 1.0;
    text += std::to_string(J + 1) + " e 1 " + std::to_string(J) + " e 1 " +
            FloatToStr(2 * kB * x - 4 * kD * x * x * x) + " 0.001\n";
  }
  return text;
}

// Logs every call of the protocol the window drives; Fail makes its plot
// report a failed calculation.
class TRecordingPlotter : public TResidualPlotter {
public:
  // The log is held by reference, so it must outlive the plotter and keeps its entries after the
  // plotter is gone. The counter may be null, as for a plotter that a test keeps on the stack.
  TRecordingPlotter(std::vector<std::string>& log, int* destroyed = nullptr)
      : Log(log), Destroyed(destroyed) {}
  ~TRecordingPlotter() override {
    if (Destroyed) ++*Destroyed;
  }
  std::vector<std::string>& Log;
  int* Destroyed;
  // Must be set before the plotter is handed over, because the window plots it during
  // SetResidualPlotter.
  bool Fail = false;
  bool Assigns = false;
  // The length of this list is NObs, and Observed indexes it with Current, which therefore has to
  // stay within 0 to 2.
  std::vector<double> Ys = {1, -2, 0.5};

  // The style setters log first and then call the base class, so the style still takes effect and
  // tests can read it back.
  void SetYType(TOCStyle s) override {
    Log.push_back("SetYType " + std::to_string(int(s)));
    TResidualPlotter::SetYType(s);
  }
  void SetXType(TOCXStyle s) override {
    Log.push_back("SetXType " + std::to_string(int(s)));
    TResidualPlotter::SetXType(s);
  }
  void Plot(TGraphM& g) override {
    Log.push_back("Plot LogX=" + std::to_string(LogX) + " LogY=" + std::to_string(LogY) +
                  " Labels=" + std::to_string(ShowLabels) +
                  " Symbol=" + std::to_string(int(SymbolStyle)));
    // This branch does not reach the base Plot, so it stores the graph itself before it raises the
    // failure flag and tells the graph that the plot changed. The call is already logged by then.
    if (Fail) {
      Graph = &g;
      CalculationFailed = true;
      g.PlotChanged();
      return;
    }
    TResidualPlotter::Plot(g);
  }
  // The commands are logged without being carried out. The points therefore stay as they are, and
  // one set of points serves a whole table of commands.
  void RemoveLastPoints(bool d) override { Log.push_back("RemoveLastPoints " + std::to_string(d)); }
  // The four coordinates are left out of the entry because they depend on the window's pixel size.
  // What remains is the outside flag, then the delete flag, each as 0 or 1.
  void RemovePoints(double, double, double, double, bool outside, bool d) override {
    Log.push_back("RemovePoints " + std::to_string(outside) + " " + std::to_string(d));
  }
  void EditLastPoint() override { Log.push_back("EditLastPoint"); }
  void ShowLastPoint() override { Log.push_back("ShowLastPoint"); }
  bool AssignsPoints() const override { return Assigns; }
  void AssignLastPoints() override { Log.push_back("AssignLastPoints"); }
  void AssignPoints(double, double, double, double, bool diagonal) override {
    Log.push_back("AssignPoints " + std::to_string(diagonal));
  }

  // With Calc at 0 and Weight at 1, observed minus calculated is the value in Ys itself, weighted
  // or not: 1, -2 and 0.5.
  double Calc() override { return 0; }
  double Weight(bool) override { return 1; }
  double Observed() override { return Ys[size_t(Current)]; }
  double CalcI() override { return 0; }
  int32_t NObs() override { return int32_t(Ys.size()); }
  double CalcPopulation() override { return 1; }
  double LinePosition() override { return 0; }
  // Counting from 1 puts the first point at x = 1 and not at 0, which has no logarithm when LogX
  // is on.
  double X() override { return Current + 1; }
  std::string OnGetPointInfo(int32_t i, int32_t) override { return "point " + std::to_string(i); }
  void Remove(int32_t, bool) override {}
};

class ResidualFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Installed before the window is built, so that a failure during its first showing is
    // collected too.
    GuiCommand::SetFailureHandler(
        [this](const std::exception& e) { Failures.push_back(e.what()); });
    Form = std::make_unique<TResidualForm>();
    Form->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Form is declared before Log and Destroyed, so as a member it would be destroyed after them,
    // while its plotter still refers to both. Releasing it here keeps the order right.
    Form.reset();
    // The handler captures the fixture and must not stay installed once the fixture is gone.
    GuiCommand::SetFailureHandler(nullptr);
  }
  // Installing already plots, so the log has entries on return and a test that compares the log
  // clears it first. The returned pointer dies with the plotter when the window replaces or
  // discards it, or is itself destroyed.
  TRecordingPlotter* Install() {
    auto p = std::make_unique<TRecordingPlotter>(Log, &Destroyed);
    TRecordingPlotter* raw = p.get();
    Form->SetResidualPlotter(std::move(p));
    return raw;
  }
  // Drags a region over the middle of the plot area.
  void SelectRegion() {
    // The middle third in each direction: on a graph of 900 by 600 the drag runs from (300, 200)
    // to (600, 400).
    const QPoint a(Form->G->width() / 3, Form->G->height() / 3);
    const QPoint b(2 * Form->G->width() / 3, 2 * Form->G->height() / 3);
    QTest::mousePress(Form->G, Qt::LeftButton, {}, a);
    QTest::mouseMove(Form->G, b);
    QTest::mouseRelease(Form->G, Qt::LeftButton, {}, b);
  }
  std::unique_ptr<TResidualForm> Form;
  std::vector<std::string> Log, Failures;
  int Destroyed = 0;
};

// The observations point at the levels of the project a test loaded, and
// the fit's file name lives with its document: both go before it does.
struct TForgetObservations {
  // Locals are destroyed in reverse order, so a test has to declare this object after its
  // TMainDocument for the clearing to come first.
  ~TForgetObservations() {
    Obs::ClearObservations();
    LogUnit::Dispatcher().SetObsFileName("");
  }
};

TEST_F(ResidualFormTest, AChoiceAppliesEverySettingInOrderThenPlots) {
  Install();
  Log.clear();
  // One choice: the whole sequence. The log axes are set through the
  // plotter's SetLogX and SetLogY, which set the styles again.
  Form->LogX->setChecked(true);
  // LogX=1 in the last entry shows that the setting had reached the plotter before it drew.
  EXPECT_EQ(Log, (std::vector<std::string>{"SetXType 0", "SetYType 0", "SetXType 0", "SetYType 0",
                                           "Plot LogX=1 LogY=0 Labels=0 Symbol=0"}));
  Log.clear();
  Form->XAxis->setCurrentIndex(1);
  Form->YAxis->setCurrentIndex(4);
  Form->Symbol->setCurrentIndex(3);
  ASSERT_GE(Log.size(), 3u);
  // Three choices leave several sequences in the log, so only its tail is compared. The last
  // choice was the symbol, yet x style 1, y style 4 and LogX=1 are sent again with it, which shows
  // that one choice applies the others as well.
  const size_t n = Log.size();
  EXPECT_EQ(Log[n - 3], "SetXType 1");
  EXPECT_EQ(Log[n - 2], "SetYType 4");
  EXPECT_EQ(Log[n - 1], "Plot LogX=1 LogY=0 Labels=0 Symbol=3");
  EXPECT_TRUE(Failures.empty());

  // Hidden, the graph only redraws empty.
  Form->hide();
  // Cleared after hiding, so that only the choice made while hidden can leave an entry.
  Log.clear();
  Form->YAxis->setCurrentIndex(0);
  EXPECT_TRUE(Log.empty());
}

TEST_F(ResidualFormTest, TheWindowOwnsItsPlotter) {
  Install();
  EXPECT_EQ(Destroyed, 0);
  Install(); // the first goes
  EXPECT_EQ(Destroyed, 1);

  // Another plotter discarded: nothing changes.
  TRecordingPlotter stray(Log);
  // The stray plotter lives on the stack, so the window must not delete it. It has no counter
  // either, which leaves the counts below to the installed plotters.
  Form->DiscardResidualPlotter(&stray);
  EXPECT_NE(Form->ResidualPlotter(), nullptr);
  Form->DiscardResidualPlotter(Form->ResidualPlotter());
  EXPECT_EQ(Form->ResidualPlotter(), nullptr);
  // The first was freed by its replacement and the second by this discard.
  EXPECT_EQ(Destroyed, 2);

  // A plot that fails brings the window up and raises once; the plotter
  // stays installed.
  Form->hide();
  auto failing = std::make_unique<TRecordingPlotter>(Log, &Destroyed);
  failing->Fail = true;
  // Taken before the move, which leaves the unique_ptr empty.
  TRecordingPlotter* raw = failing.get();
  Form->show();
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the type.
  EXPECT_THROW(
      {
        try {
          Form->SetResidualPlotter(std::move(failing));
        } catch (const EReportException& e) {
          EXPECT_STREQ(e.what(), "Failure in plotting residuals - see log for details");
          throw;
        }
      },
      EReportException);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->ResidualPlotter(), raw);
  Form.reset();
  // The third is freed with the window, which kept it in spite of the exception.
  EXPECT_EQ(Destroyed, 3);
}

TEST_F(ResidualFormTest, PopupItemsFollowThePlotterHitsAndRegion) {
  struct Case {
    bool plotter, hits, assigning, region;
  };
  std::vector<Case> cases;
  // The bits of k cover the 16 combinations. For k = 5 the plotter and assigning flags are set,
  // hits and region are not, and the trace reads 1010.
  for (int k = 0; k < 16; ++k)
    cases.push_back({bool(k & 1), bool(k & 2), bool(k & 4), bool(k & 8)});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.plotter) + std::to_string(c.hits) + std::to_string(c.assigning) +
                 std::to_string(c.region));
    // A new window for each case, so that no plotter, axis choice or region carries over from the
    // one before.
    Form = std::make_unique<TResidualForm>();
    Form->show();
    QApplication::processEvents();
    if (c.plotter) {
      TRecordingPlotter* p = Install();
      p->Assigns = c.assigning;
      Form->YAxis->setCurrentIndex(c.assigning ? 16 : 0);
    }
    if (c.region) SelectRegion();
    Form->PreparePopup(c.hits);
    // Point items need a plotter and a hit together, while the region items below depend on the
    // region alone, even without a plotter. Items that do not apply are disabled, but the
    // assigning ones are hidden. Without a plotter the assigning flag of a case has no effect.
    const bool points = c.plotter && c.hits;
    for (QAction* a : {Form->EditPointItem, Form->ShowTransitionItem, Form->ShowandEditItem,
                       Form->RemovePointsItem, Form->DeletePointsItem})
      EXPECT_EQ(a->isEnabled(), points) << a->objectName().toStdString();
    EXPECT_EQ(Form->AssignPointsItem->isVisible(), points && c.assigning);
    for (QAction* a : {Form->RemovePointsInsideItem, Form->RemovePointsOutsideItem,
                       Form->DeletePointsInsideItem, Form->DeletePointsOutsideItem})
      EXPECT_EQ(a->isEnabled(), c.region) << a->objectName().toStdString();
    EXPECT_EQ(Form->AssignPointsInsideItem->isVisible(), c.plotter && c.assigning && c.region);
    EXPECT_EQ(Form->AssignDiagonalItem->isVisible(), c.plotter && c.assigning && c.region);
    if (c.region) {
      EXPECT_TRUE(Form->G->AreaSelected());
    }
  }
  // The window's items, then the graph's own, once each.
  QMenu menu;
  // Form is still the window of the last case, k = 15, where all four conditions hold. The calls
  // are made in this order because the window's items have to come before the graph's, as the
  // index 0 below checks.
  Form->G->OnPopup(*Form->G, menu);
  Form->G->StuffPopupMenu(menu);
  QStringList texts;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts.count(QStringLiteral("&Edit Point")), 1);
  EXPECT_EQ(texts.count(QStringLiteral("&Copy")), 1);
  EXPECT_EQ(texts.indexOf(QStringLiteral("&Edit Point")), 0);
}

TEST_F(ResidualFormTest, CommandsReachThePlotter) {
  // Without a plotter nothing happens (and nothing fails).
  Form->RemovePointsItemClick();
  Form->RemovePointsInside(false, false);
  Form->EditPointItemClick();
  TRecordingPlotter* p = Install();
  // Region commands need a region.
  Log.clear();
  Form->RemovePointsInside(false, false);
  EXPECT_TRUE(Log.empty());
  struct Case {
    std::function<void()> run;
    const char* expected;
  };
  // In the RemovePoints entries the first digit means outside and the second means delete, so
  // "RemovePoints 1 0" removes what lies outside the region.
  const std::vector<Case> cases = {
      {[&] { Form->RemovePointsItem->trigger(); }, "RemoveLastPoints 0"},
      {[&] { Form->DeletePointsItem->trigger(); }, "RemoveLastPoints 1"},
      {[&] { Form->EditPointItem->trigger(); }, "EditLastPoint"},
      {[&] { Form->ShowTransitionItem->trigger(); }, "ShowLastPoint"},
      {[&] { Form->RemovePointsInsideItem->trigger(); }, "RemovePoints 0 0"},
      {[&] { Form->RemovePointsOutsideItem->trigger(); }, "RemovePoints 1 0"},
      {[&] { Form->DeletePointsInsideItem->trigger(); }, "RemovePoints 0 1"},
      {[&] { Form->DeletePointsOutsideItem->trigger(); }, "RemovePoints 1 1"},
  };
  // One region serves the four region cases and the diagonal assignment further down, so a command
  // has to leave the selection in place.
  SelectRegion();
  for (const Case& c : cases) {
    Log.clear();
    c.run();
    // An assertion, because the next line reads the first entry.
    ASSERT_EQ(Log.size(), 1u) << c.expected;
    EXPECT_EQ(Log[0], c.expected);
  }
  Log.clear();
  Form->ShowandEditItem->trigger();
  // Showing has to come before editing, and the comparison of the whole log checks that order.
  EXPECT_EQ(Log, (std::vector<std::string>{"ShowLastPoint", "EditLastPoint"}));
  // Assigning needs a plotter that assigns.
  Log.clear();
  // Assigns is still false here, so the item must not reach the plotter.
  Form->AssignPointsItem->trigger();
  EXPECT_TRUE(Log.empty());
  p->Assigns = true;
  Form->AssignPointsItem->trigger();
  Form->AssignDiagonalItem->trigger();
  EXPECT_EQ(Log, (std::vector<std::string>{"AssignLastPoints", "AssignPoints 1"}));
  // Zooming acts on the graph.
  SelectRegion();
  Form->ZoomButton->click();
  EXPECT_GT(Form->G->Magnification(), 1);
  Form->ResetZoomButton->click();
  EXPECT_EQ(Form->G->Magnification(), 1);
  EXPECT_TRUE(Failures.empty());
}

TEST_F(ResidualFormTest, TheMouseOverAPointShowsItsText) {
  Install();
  ASSERT_GT(Form->G->NPlottedPoints(), 0);
  const TPlottedPoint pt = Form->G->PlottedPoints[0];
  // ProcX and ProcY take the data values to plot coordinates, and ToWidget takes those to widget
  // pixels. The mouse event needs whole pixels, so the position may be off by up to half a pixel
  // and still has to hit the point.
  const QPointF at = Form->G->ToWidget(QPointF(Form->G->ProcX(pt.X), Form->G->ProcY(pt.Y)));
  QTest::mouseMove(Form->G, at.toPoint());
  QApplication::processEvents();
  const std::string status = Form->StatusBar->currentMessage().toStdString();
  // Searched for and not compared, since the status text may hold more than the point's own.
  EXPECT_NE(status.find("point " + std::to_string(pt.Index)), std::string::npos) << status;
}

TEST_F(ResidualFormTest, AnXChoiceTheListDoesNotHoldYetIsKept) {
  std::string name = "XAxis", value = "Ka", hint;
  bool handled = false;
  TSettingType type{};
  // "Ka" is not among the entries at this moment. It is reported as handled and remembered in
  // PendingXAxis, so the choice is not lost.
  Form->HandleComponent(Form->XAxis, name, value, hint, handled, type, true);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Form->PendingXAxis, "Ka");
  // Emptied by hand, so that the check below shows that a name the list does hold leaves nothing
  // pending.
  Form->PendingXAxis.clear();
  value = "Frequency";
  Form->HandleComponent(Form->XAxis, name, value, hint, handled, type, true);
  EXPECT_EQ(Form->PendingXAxis, "");
  EXPECT_EQ(Form->XAxis->currentIndex(), 1);
}

TEST_F(ResidualFormTest, ReloadReadsTheObservationsAgainWithoutAFit) {
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  TForgetObservations forget;
  doc.LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  ASSERT_NE(doc.Mixture(), nullptr);
  TFitDispatcher& d = LogUnit::Dispatcher();
  d.FitType = TFitEntry::feLine;
  d.SetObsFileName(dir.Write("co.obs", RLines()));
  std::vector<std::string> refreshed;
  // The callback belongs to the dispatcher and captures a local list, so it is set back to null
  // after use, here and at the end of the test.
  d.RefreshResiduals = [&](const std::string& s) { refreshed.push_back(s); };
  // Kept to show that reloading does not write the observation file.
  const std::string before = TTempFolder::Read(d.ObsFileName());
  Form->ReloadButton->click();
  d.RefreshResiduals = nullptr;
  EXPECT_TRUE(Failures.empty()) << (Failures.empty() ? "" : Failures[0]);
  EXPECT_EQ(refreshed.size(), 1u);
  EXPECT_GT(Obs::ObservationList().size(), 0u);
  // No editor shows the file: nothing was asked and nothing saved.
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_EQ(TTempFolder::Read(d.ObsFileName()), before);

  // An editor that shows the file: asked first. Cancel does nothing, No
  // reloads without saving, Yes saves, then reloads.
  std::vector<std::string> editor;
  // Both hooks are global, so the originals are kept and put back after the cases.
  auto shows = ResidualFrm::FileInEditor;
  auto saves = ResidualFrm::SaveEditorWindows;
  ResidualFrm::FileInEditor = [&](const std::string& full) {
    // Only the file name is logged, because the temporary folder in front of it is not fixed.
    editor.push_back("shows? " + std::filesystem::path(full).filename().string());
    return true;
  };
  ResidualFrm::SaveEditorWindows = [&] {
    editor.push_back("save");
    return true;
  };
  d.RefreshResiduals = [&](const std::string& s) { refreshed.push_back(s); };
  const std::string question = "Ask: Save the files open in the editor before reloading?";
  struct Case {
    TPromptButton answer;
    std::vector<std::string> editor;
    size_t reloads;
  };
  const std::vector<Case> cases = {{TPromptButton::pbCancel, {"shows? co.obs"}, 0},
                                   {TPromptButton::pbNo, {"shows? co.obs"}, 1},
                                   {TPromptButton::pbYes, {"shows? co.obs", "save"}, 1}};
  // The editor list also checks the order: the window asks whether the file is shown before it
  // saves. The answer decides the rest: Cancel gives 0 reloads, No and Yes give 1, and only Yes
  // adds "save".
  for (const Case& c : cases) {
    editor.clear();
    refreshed.clear();
    prompts.Asked.clear();
    prompts.Buttons = {c.answer};
    Form->ReloadButton->click();
    EXPECT_EQ(editor, c.editor);
    EXPECT_EQ(refreshed.size(), c.reloads);
    ASSERT_EQ(prompts.Asked.size(), 1u);
    // Only the start is compared, so further text may follow the question.
    EXPECT_EQ(prompts.Asked[0].substr(0, question.size()), question);
  }
  ResidualFrm::FileInEditor = shows;
  ResidualFrm::SaveEditorWindows = saves;
  d.RefreshResiduals = nullptr;
}

TEST_F(ResidualFormTest, ObservationsOfTheCOSample) {
  TTempFolder dir;
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts scoped{prompts};
  TMainDocument doc;
  TForgetObservations forget;
  doc.LoadFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt", false);
  TFitDispatcher& d = LogUnit::Dispatcher();
  d.FitType = TFitEntry::feLine;
  d.SetObsFileName(dir.Write("co.obs", RLines()));
  // One cycle with nothing floated: the residuals of the sample's constants.
  d.DoFit(d.ObsFileName(), false, false, 0, 1);
  ASSERT_GT(Obs::ObservationList().size(), 0u);
  Form->resize(900, 560);
  Form->show();
  QApplication::processEvents();
  // Installed after the fit, because the plotter works on the observation list that the fit has
  // filled, and with the window shown, because a hidden one draws no points.
  Form->SetResidualPlotter(std::make_unique<TObsNumberPlotter>());
  EXPECT_GT(Form->G->NPlottedPoints(), 0)
      << Form->G->ReplotError() << " " << Form->ResidualPlotter()->NObs() << " "
      << Form->G->ReplotCount() << " " << Form->isVisible();
  EXPECT_EQ(Form->XAxis->currentText().toStdString(), "Observation Number");
  EXPECT_EQ(Form->YAxis->currentText().toStdString(), "Weighted Obs-Calc");
  EXPECT_EQ(GuiTest::Screenshot(Form.get(), "ResidualForm"), "");
}

TEST(CalibrationResidualsFormTest, ListsHiddenControlsAndIcentre) {
  TCalibrationResidualsForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "Calibration Residuals");
  EXPECT_EQ(form.FormSettingsName(), "CalibrationResiduals");
  EXPECT_EQ(TResidualForm().FormSettingsName(), "Residual");
  ASSERT_EQ(form.YAxis->count(), 11);
  EXPECT_EQ(form.YAxis->itemText(10).toStdString(), "Icentre");
  ASSERT_EQ(form.XAxis->count(), 5);
  EXPECT_EQ(form.XAxis->itemText(1).toStdString(), "Measured");
  // Children of a window that is not shown report themselves invisible anyway. Only after this
  // call do the three checks below show that the controls themselves are hidden.
  form.show();
  QApplication::processEvents();
  EXPECT_FALSE(form.Upper->isVisible());
  EXPECT_FALSE(form.ShowLabels->isVisible());
  EXPECT_FALSE(form.Symbol->isVisible());

  std::unique_ptr<TOverlays> o(TMNode::New<TOverlays>(nullptr));
  auto* p = TMNode::New<TExperimentalPlot>(o.get());
  p->SetName("scan");
  p->X = {1, 2, 3};
  p->Y = {1, 1, 1};
  // The offset runs through -0.01, 0 and 0.01 and then repeats. For k = 0 the peak is {100, 99.99,
  // -0.01, 1}, for k = 2 it is {102, 102.01, 0.01, 1}, so the third value is the second minus the
  // first.
  for (int k = 0; k < 6; ++k)
    p->Peaks().AddPeak({100.0 + k, 100.0 + k + 0.01 * (k % 3 - 1), 0.01 * (k % 3 - 1), 1});
  // The plotter keeps working on the plot p, so it must not outlive the overlay.
  form.SetResidualPlotter(std::make_unique<TCalResidualPlotter>(p, nullptr));
  form.YAxis->setCurrentIndex(10);
  EXPECT_EQ(form.ResidualPlotter()->YStyle, TOCStyle::ocIcentre);
  form.YAxis->setCurrentIndex(0);
  form.XAxis->setCurrentIndex(1);
  // One point for each of the six peaks added above.
  EXPECT_EQ(form.G->NPlottedPoints(), 6);
  form.resize(700, 460);
  EXPECT_EQ(GuiTest::Screenshot(&form, "CalibrationResidualsForm"), "");
  // The overlay goes: its plotter goes with it, through the window.
  CalFrm::WindowHooks().DiscardResidualPlotter = [&](TResidualPlotter* q) {
    form.DiscardResidualPlotter(q);
  };
  // The hook has to be in place by now, since it is through it that the window drops the plotter.
  // It captures the local form, so it is cleared right afterwards.
  o.reset();
  CalFrm::WindowHooks() = {};
  EXPECT_EQ(form.ResidualPlotter(), nullptr);
}

} // namespace
