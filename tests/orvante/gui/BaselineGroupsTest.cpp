// The baseline tool's peak groups on spectra of closed-form Gaussians:
// "Peak Fit" group by group under its progress stage (with a failing group
// and an abort), "&Fit Peak" before any grouping, "Write" of a refitted
// group with one more peak, the fitted quantity in the upper graph and the
// marking of peaks from it.
#include <algorithm>
#include <random>
#include <set>

#include <QComboBox>

#include "lutils/DataFitter.h"
#include "orvante/engine/Progress.h"
#include "orvante/spectrum/PeakFindDataSource.h"
#include "tests/orvante/gui/PeakToolsFixture.h"
#include "utils/Worker.h"

namespace {

using namespace PeakToolsFixture;
using PeakGroups::TPeakAxis;

const std::vector<double> FiveCentres = {10, 28, 46, 64, 82};

// What the fits' progress stages do during the third group of "Peak Fit".
enum class TGroupAction { None, Fail, Abort };
TBaselineForm* g_tool = nullptr;
TGroupAction g_action = TGroupAction::None;
int g_pushes = 0;

void GroupPush(const std::string& name, int32_t total) {
  ++g_pushes;
  if (g_tool && g_tool->ScanGroupEnd == 3) {
    if (g_action == TGroupAction::Fail) throw EReportException("fit blew up");
    if (g_action == TGroupAction::Abort) Worker::Aborted = true;
  }
  Progress::PushProgress(name, total);
}

class BaselineGroupsTest : public PeakToolsTest {
protected:
  void SetUp() override {
    PeakToolsTest::SetUp();
    BaselineFrm::ShowPeakFits = [this] {
      ++PeakFitsShown;
      LevelAtShow = Progress::Level();
    };
  }
  void TearDown() override {
    DataFitter::SetProgressHooks(
        {&Progress::PushProgress, &Progress::SetProgress, &Progress::PopProgress});
    g_tool = nullptr;
    g_action = TGroupAction::None;
    BaselineFrm::ShowPeakFits = nullptr;
    Progress::SetView(previousView);
    Progress::SetClock(nullptr, 0);
    Progress::ResetProgress();
    PeakToolsTest::TearDown();
  }
  // The tool on a trace, its baseline smoothed.
  TBaselineForm* Open(TExperimentalPlot* p) {
    BaselineFrm::BaselineItemClick(p);
    TBaselineForm* f = BaselineFrm::BaselineForm();
    f->resize(1100, 700);
    QApplication::processEvents();
    f->SmoothBaselineButton->click();
    return f;
  }
  TBaselineForm* FivePeaks() {
    return Open(Peaks("five", 0, 92, 0.1, FiveCentres, 3, 1.5, 0, 0.01));
  }
  // Records the stages the progress view is shown, with a clock that makes
  // every position due.
  void WatchProgress() {
    Progress::SetClock([this] { return now += 1000; }, 1000.0);
    Progress::SetView({[this](const std::string& name, const std::string&, int32_t total, int32_t) {
                         Stages.insert({name, total});
                       },
                       nullptr});
  }
  std::vector<int32_t> GroupNumbers(const TBaselineForm* f) const {
    std::vector<int32_t> g;
    for (int32_t i = 0; i < f->W.NPeaks; ++i)
      g.push_back(f->W.PeakFits[size_t(i)].IntTag);
    return g;
  }
  int PeakFitsShown = 0;
  int32_t LevelAtShow = 99;
  int64_t now = 0;
  std::set<std::pair<std::string, int32_t>> Stages;
  Progress::TView previousView = Progress::GetView();
};

TEST_F(BaselineGroupsTest, PeakFitFitsEveryGroupUnderItsStage) {
  TBaselineForm* f = FivePeaks();
  WatchProgress();
  f->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(f->W.NPeaks, 5);
  EXPECT_TRUE(f->W.GroupLoaded);
  EXPECT_EQ(GroupNumbers(f), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  const int32_t status = PeakFindFrm::PeakFindForm()->GetDataSource().iStatus;
  for (int32_t i = 0; i < 5; ++i) {
    const PeakFinders::TPeakFitInfo& r = f->W.PeakFits[size_t(i)];
    EXPECT_TRUE(r.HasErrors) << i;
    EXPECT_EQ(r.ShortTag, status) << i;
    ASSERT_GT(r.CentreError, 0) << i;
    EXPECT_LT(std::fabs(r.Info.Centre - FiveCentres[size_t(i)]), 2 * r.CentreError) << i;
    // The Gaussian of area 3 and FWHM 1.5, as fitted.
    EXPECT_NEAR(r.Info.Area, 3, 5 * r.AreaError + 1e-9) << i;
  }
  EXPECT_TRUE(Stages.count({"Peak Fitting", 5})) << "stage opened with the peak count";
  EXPECT_EQ(PeakFitsShown, 1);
  EXPECT_EQ(LevelAtShow, -1) << "the stage is closed before the peak fits window comes up";
  EXPECT_FALSE(Global::CalculationInProgress());
}

TEST_F(BaselineGroupsTest, AFailedGroupKeepsItsCentreOfMassAndAnAbortStopsTheRun) {
  TBaselineForm* f = FivePeaks();
  // The third group's fit fails: its first progress stage raises.
  g_tool = f;
  g_action = TGroupAction::Fail;
  DataFitter::SetProgressHooks({&GroupPush, &Progress::SetProgress, &Progress::PopProgress});
  f->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_GT(g_pushes, 0) << "the fits report through the progress protocol";
  ASSERT_EQ(f->W.NPeaks, 5);
  const PeakFinders::TPeakFitInfo& failed = f->W.PeakFits[2];
  EXPECT_FALSE(failed.HasErrors);
  EXPECT_EQ(failed.CentreError, 0);
  EXPECT_EQ(failed.AreaError, 0);
  EXPECT_DOUBLE_EQ(failed.Info.Centre, f->W.Peaks[2].Centre) << "centre of mass kept";
  EXPECT_EQ(failed.ShortTag, 100);
  EXPECT_TRUE(f->W.PeakFits[3].HasErrors) << "the run goes on after a failed group";

  // An abort asked for during the third group stops the command there.
  g_action = TGroupAction::Abort;
  PeakFitsShown = 0;
  f->FitAllPeaksButton->click();
  DataFitter::SetProgressHooks(
      {&Progress::PushProgress, &Progress::SetProgress, &Progress::PopProgress});
  EXPECT_TRUE(Failures.empty()) << "an abort is silent";
  EXPECT_FALSE(Worker::Aborted.load());
  EXPECT_EQ(Progress::Level(), -1);
  EXPECT_FALSE(Global::CalculationInProgress());
  EXPECT_EQ(PeakFitsShown, 0);
  EXPECT_TRUE(f->W.PeakFits[0].HasErrors);
  EXPECT_TRUE(f->W.PeakFits[1].HasErrors);
  for (int32_t i = 2; i < 5; ++i)
    EXPECT_FALSE(f->W.PeakFits[size_t(i)].HasErrors) << i;
  EXPECT_EQ(f->ScanGroupEnd, 3);
}

TEST_F(BaselineGroupsTest, FitPeakBeforeAnyGroupingLoadsTheOverlapGroupOnly) {
  // Ten peaks in five separated pairs, found but not grouped.
  std::vector<double> centres;
  for (double c : FiveCentres) {
    centres.push_back(c);
    centres.push_back(c + 1.6);
  }
  TBaselineForm* f = Open(Peaks("pairs", 0, 92, 0.1, centres, 3, 1.5, 0, 0.005));
  f->PeakFindButton->click();
  ASSERT_EQ(f->W.NPeaks, 10);
  ASSERT_FALSE(f->W.GroupLoaded);
  f->Redraw();
  f->Residual->SavedPoints = {TPlottedPoint{f->W.PeakPositions[3], 0, 3, 0}};
  f->EditPointItem->trigger();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  EXPECT_TRUE(fitter->isVisible());
  EXPECT_EQ(fitter->GetDataSource().NPeaks, 2);
  EXPECT_EQ(f->W.GroupFirst, 2);
  EXPECT_EQ(f->W.GroupEnd, 4);
  // The loaded range covers the pair's windows and nothing of the next pair.
  EXPECT_EQ(fitter->W.LoadFirst, f->W.PlotIndex(f->W.Peaks[2].First));
  EXPECT_EQ(fitter->W.LoadLast, f->W.PlotIndex(f->W.Peaks[3].Last));
  EXPECT_LT(fitter->W.X.back(), FiveCentres[2] - 2);
}

TEST_F(BaselineGroupsTest, WriteTakesBackAGroupWithOneMorePeak) {
  TBaselineForm* f = FivePeaks();
  f->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(f->W.NPeaks, 5);
  const double fourth = f->W.PeakFits[3].Info.Centre, last = f->W.PeakFits[4].Info.Centre;
  f->FitPeak(1);
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  ASSERT_TRUE(fitter->isVisible());
  ASSERT_EQ(fitter->GetDataSource().NPeaks, 1);
  // A second peak in the group, left of the first.
  fitter->F.SetPeakCount(2);
  TPeakFindDataSource& ds = fitter->GetDataSource();
  ASSERT_EQ(ds.NPeaks, 2);
  ds.SetPosition(2, FiveCentres[1] - 1);
  EXPECT_EQ(fitter->AssignButton->text(), "Write");
  fitter->AssignButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(f->W.NPeaks, 6);
  EXPECT_DOUBLE_EQ(f->W.PeakFits[4].Info.Centre, fourth);
  EXPECT_DOUBLE_EQ(f->W.PeakFits[5].Info.Centre, last);
  // In position order: the new peak first.
  EXPECT_DOUBLE_EQ(f->W.PeakFits[1].Info.Centre, FiveCentres[1] - 1);
  EXPECT_NEAR(f->W.PeakFits[2].Info.Centre, FiveCentres[1], 0.05);
  EXPECT_EQ(f->W.PeakFits[2].IntTag, 1);
  EXPECT_EQ(f->W.PeakFits[4].IntTag, 3);
  // The upper graph shows the six records.
  f->YAxis->setCurrentIndex(int(TPeakAxis::paPosition));
  f->W.ViewFirst = 0;
  f->W.ViewLast = f->W.NPoints - 1;
  f->Redraw();
  std::set<int32_t> shown;
  for (const TPlottedPoint& p : f->Residual->PlottedPoints)
    shown.insert(p.Index);
  EXPECT_EQ(shown, (std::set<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(BaselineGroupsTest, TheUpperGraphShowsTheChosenQuantity) {
  // Areas 3, 5, ... 11 in widths 1.5 to 2.5 (so the areas do not follow
  // the heights).
  std::mt19937 gen(23);
  std::normal_distribution<double> noise(0, 0.05);
  std::vector<double> x, y;
  for (int i = 0; i <= 920; ++i) {
    x.push_back(0.1 * i);
    y.push_back(0.1 + noise(gen));
    for (size_t k = 0; k < FiveCentres.size(); ++k)
      y.back() += Gaussian(x.back(), FiveCentres[k], 3 + 2.0 * double(k), 1.5 + 0.25 * double(k));
  }
  TExperimentalPlot* p = Trace("areas", x, y);
  TBaselineForm* f = Open(p);
  f->NoiseMult->SetValue(4);
  f->SmoothBaselineButton->click();
  f->PeakFindButton->click();
  ASSERT_EQ(f->W.NPeaks, 5);
  f->YAxis->setCurrentIndex(int(TPeakAxis::paArea));
  // Without fits the centre-of-mass area stands in, and the title says so.
  f->Redraw();
  EXPECT_EQ(f->FitInfoAxis, TPeakAxis::paCofMArea);
  EXPECT_STREQ(PeakGroups::AxisName(f->FitInfoAxis), "CofM Area");
  EXPECT_EQ(f->Residual->PlottedPoints.size(), 5u);

  f->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  f->Redraw();
  EXPECT_EQ(f->FitInfoAxis, TPeakAxis::paArea);
  // Only the peaks' bars are registered, one per peak at its fitted area.
  ASSERT_EQ(f->Residual->PlottedPoints.size(), 5u);
  for (const TPlottedPoint& p : f->Residual->PlottedPoints) {
    ASSERT_GE(p.Index, 0);
    ASSERT_LT(p.Index, 5);
    EXPECT_DOUBLE_EQ(p.Y, f->W.PeakFits[size_t(p.Index)].Info.Area);
  }
  EXPECT_DOUBLE_EQ(f->FitInfoMin, 0) << "areas reach down to 0";
  EXPECT_EQ(GuiTest::Screenshot(f, "BaselineFitted"), "");

  // "Area Err" with one error 0: the top of the range, mark 2; hidden with
  // "Hide Bad".
  f->W.PeakFits[2].AreaError = 0;
  f->YAxis->setCurrentIndex(int(TPeakAxis::paAreaErr));
  f->Redraw();
  double top = 0;
  for (int32_t i : {0, 1, 3, 4})
    top = std::max(top, f->W.PeakFits[size_t(i)].AreaError);
  EXPECT_DOUBLE_EQ(f->FitInfoMax, top);
  const auto at = [f](int32_t index) {
    for (const TPlottedPoint& p : f->Residual->PlottedPoints)
      if (p.Index == index) return p;
    return TPlottedPoint{0, 0, -1, 0};
  };
  EXPECT_DOUBLE_EQ(at(2).Y, top);
  f->HideBadCheck->setChecked(true);
  f->Redraw();
  EXPECT_EQ(at(2).Index, -1);
  EXPECT_EQ(f->Residual->PlottedPoints.size(), 4u);
  // The readout of the fitted peaks.
  EXPECT_EQ(f->OnGetPointInfo(3, 0), " #3.1/1 (4)");
}

TEST_F(BaselineGroupsTest, MarkingFromTheUpperGraph) {
  TBaselineForm* f = FivePeaks();
  f->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  int changes = 0;
  QObject::connect(f, &TBaselineForm::PeakStatusChanged, [&changes] { ++changes; });
  f->YAxis->setCurrentIndex(int(TPeakAxis::paArea));
  f->W.ViewFirst = 0;
  f->W.ViewLast = f->W.NPoints - 1;
  f->Redraw();
  f->Residual->SavedPoints = {TPlottedPoint{FiveCentres[1], 3, 1, 0}};
  f->MarkBadItem->trigger();
  EXPECT_FALSE(f->W.PeakFits[1].HasErrors);
  EXPECT_GT(changes, 0) << "the peak fits window hears of it";
  f->Residual->SavedPoints = {TPlottedPoint{FiveCentres[3], 3, 3, 0}};
  f->MarkBadItem->trigger();
  ASSERT_FALSE(f->W.PeakFits[3].HasErrors);

  // "Mark Good Inside" a rectangle over peaks 0 .. 2 with "Hide Bad": peak
  // 1 is hidden and stays bad; without it peak 3 outside in x stays too.
  f->HideBadCheck->setChecked(true);
  f->Residual->SetSelectedMathArea(FiveCentres[0] - 1, 100, FiveCentres[2] + 1, -1);
  f->MarkGoodInsideItem->trigger();
  EXPECT_FALSE(f->W.PeakFits[1].HasErrors);
  f->HideBadCheck->setChecked(false);
  f->Redraw();
  f->Residual->SetSelectedMathArea(FiveCentres[0] - 1, 100, FiveCentres[2] + 1, -1);
  f->MarkGoodInsideItem->trigger();
  EXPECT_TRUE(f->W.PeakFits[1].HasErrors);
  EXPECT_FALSE(f->W.PeakFits[3].HasErrors);
  // "Mark Bad Outside" the same rectangle: peaks 3 and 4 only.
  f->W.PeakFits[3].HasErrors = true;
  f->Residual->SetSelectedMathArea(FiveCentres[0] - 1, 100, FiveCentres[2] + 1, -1);
  f->MarkBadOutsideItem->trigger();
  EXPECT_TRUE(f->W.PeakFits[0].HasErrors);
  EXPECT_TRUE(f->W.PeakFits[2].HasErrors);
  EXPECT_FALSE(f->W.PeakFits[3].HasErrors);
  EXPECT_FALSE(f->W.PeakFits[4].HasErrors);
}

} // namespace
