// The "Peak Fits" window over the baseline tool's peak records: the axis
// lists and defaults, the world window and diagonal of a plot read from the
// text form and the mapping, the edges of peaks without a value, the
// region and point marking, the popup's enabling and the status readout;
// then the five-peak spectrum after "Peak Fit", with the peak fitter opened
// from the plot.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStatusBar>

#include "orvante/gui/PeakResidual.h"
#include "tests/orvante/gui/PeakToolsFixture.h"
#include "wutils/ExCanvas.h"
#include "wutils/GraphM.h"

namespace {

using PeakGroups::TPeakAxis;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One peak record as the fits leave it.
struct TRec {
  double Pos, PosErr, Area, AreaErr;
  double CofMPos = 0;
  int32_t Group = 0;
  bool Good = true;
};

// A row of the text form's runs.
std::string Row(double x, double y) {
  std::string row;
  GraphM::AppendFloatText(row, x);
  row += '\t';
  GraphM::AppendFloatText(row, y);
  return row + '\n';
}

class PeakResidualTest : public PeakToolsFixture::PeakToolsTest {
protected:
  void SetUp() override {
    PeakToolsTest::SetUp();
    Tool = BaselineFrm::BaselineForm();
    Form = PeakResidualFrm::MakePeakResidualForm();
    Form->resize(900, 500);
  }
  void TearDown() override {
    PeakResidualFrm::FreePeakResidualForm();
    PeakToolsTest::TearDown();
  }
  // The records of a finished "Peak Fit" (widths 1, baselines 0).
  void SetPeaks(const std::vector<TRec>& recs) {
    TSpectrumWorkspace& w = Tool->W;
    w.PeakFits.assign(recs.size(), {});
    w.Peaks.assign(recs.size(), {});
    for (size_t i = 0; i < recs.size(); ++i) {
      PeakFinders::TPeakFitInfo& f = w.PeakFits[i];
      f.Info.Centre = recs[i].Pos;
      f.Info.Area = recs[i].Area;
      f.Info.Width = 1;
      f.CentreError = recs[i].PosErr;
      f.AreaError = recs[i].AreaErr;
      f.IntTag = recs[i].Group;
      f.HasErrors = recs[i].Good;
      w.Peaks[i] = f.Info;
      w.Peaks[i].Centre = recs[i].CofMPos;
    }
    w.NPeaks = int32_t(recs.size());
    w.GroupLoaded = true;
  }
  void Choose(TPeakAxis x, TPeakAxis y) {
    Form->XAxis->setCurrentIndex(int(x));
    Form->YAxis->setCurrentIndex(int(y));
  }
  std::string TextForm() {
    if (!Form->isVisible()) {
      Form->show();
      QApplication::processEvents();
    }
    TMemoryStream stream;
    Form->G->SetTextStream(&stream, true);
    Form->G->ReplotNow();
    Form->G->SetTextStream(nullptr, false);
    return stream.DataString();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& c : Form->G->Record().Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Text) texts.push_back(c.Text);
    return texts;
  }
  int MarksOfType(TMarkType type) const {
    int n = 0;
    for (const auto& c : Form->G->Record().Calls)
      if (c.Kind == TRecordingCanvas::TCall::TKind::Mark && c.Mark == int(type)) ++n;
    return n;
  }
  // The registered point of peak i; false when it was not drawn.
  bool PointOf(int32_t i, TPlottedPoint& pt) const {
    int found = 0;
    for (const TPlottedPoint& p : Form->G->PlottedPoints)
      if (p.Index == i) {
        pt = p;
        ++found;
      }
    EXPECT_LE(found, 1) << "peak " << i << " registered twice";
    return found == 1;
  }
  void MouseOver(const TPlottedPoint& pt) {
    const QPointF at = Form->G->ToWidget(QPointF(Form->G->ProcX(pt.X), Form->G->ProcY(pt.Y)));
    // The graph sees a move only once the pointer has entered it.
    QTest::mouseMove(Form->G, QPoint(1, 1));
    QTest::mouseMove(Form->G, at.toPoint());
    QApplication::processEvents();
  }
  void OpenPopup() {
    QMenu menu;
    Form->G->OnPopup(*Form->G, menu);
  }
  std::vector<bool> Flags() const {
    std::vector<bool> flags;
    for (int32_t i = 0; i < Tool->W.NPeaks; ++i)
      flags.push_back(Tool->W.PeakFits[size_t(i)].HasErrors);
    return flags;
  }

  TBaselineForm* Tool = nullptr;
  TPeakResidualForm* Form = nullptr;
};

// Four peaks at 10 .. 40 with growing errors.
const std::vector<TRec> Four = {{10, 0.1, 5, 0.5, 10.5, 0},
                                {20, 0.2, 6, 0.6, 19.0, 1},
                                {30, 0.3, 7, 0.7, 31.0, 1},
                                {40, 0.4, 8, 0.8, 40.2, 1}};

TEST_F(PeakResidualTest, TheListsAreTheToolsQuantitiesAndTheChoicesAreKept) {
  ASSERT_EQ(Form->XAxis->count(), Tool->YAxis->count());
  ASSERT_EQ(Form->YAxis->count(), 20);
  for (int i = 0; i < Tool->YAxis->count(); ++i) {
    EXPECT_EQ(Form->XAxis->itemText(i), Tool->YAxis->itemText(i)) << i;
    EXPECT_EQ(Form->YAxis->itemText(i), Tool->YAxis->itemText(i)) << i;
  }
  EXPECT_EQ(Form->YAxis->currentText(), "Position Err");
  EXPECT_EQ(Form->XAxis->currentText(), "Position");
  EXPECT_EQ(Form->windowTitle(), "Peak Fits");
  // The choices travel in the project as "PeakResidual".
  Form->XAxis->setCurrentIndex(int(TPeakAxis::paCofMArea));
  Form->LogYCheck->setChecked(true);
  Form->HideBadCheck->setChecked(true);
  std::unique_ptr<TFormSettings> settings(Form->MakeFormSettings(nullptr, nullptr));
  EXPECT_EQ(settings->GetName(), "PeakResidual");
  Form->XAxis->setCurrentIndex(0);
  Form->LogYCheck->setChecked(false);
  Form->HideBadCheck->setChecked(false);
  Form->LoadSettings(settings.get(), false, true);
  EXPECT_EQ(Form->XAxis->currentText(), "CofM Area");
  EXPECT_EQ(Form->YAxis->currentText(), "Position Err");
  EXPECT_TRUE(Form->LogYCheck->isChecked());
  EXPECT_TRUE(Form->HideBadCheck->isChecked());
}

TEST_F(PeakResidualTest, APlotMapsTheWidenedValueRangeWithOneRegisteredPointPerPeak) {
  SetPeaks(Four);
  struct Case {
    TPeakAxis X, Y;
    // Each peak's value and error on both axes.
    std::function<void(const TRec&, double&, double&, double&, double&)> Values;
    bool LogY = false;
  };
  const std::vector<Case> cases = {
      // Horizontal bars registered; an error axis carries no error.
      {TPeakAxis::paPosition, TPeakAxis::paPositionErr,
       [](const TRec& r, double& x, double& dx, double& y, double& dy) {
         x = r.Pos, dx = r.PosErr, y = r.PosErr, dy = 0;
       }},
      // Vertical bars registered.
      {TPeakAxis::paCofMPos, TPeakAxis::paPosition,
       [](const TRec& r, double& x, double& dx, double& y, double& dy) {
         x = r.CofMPos, dx = 0, y = r.Pos, dy = r.PosErr;
       }},
      // Both bars: the horizontal one carries the peak.
      {TPeakAxis::paPosition, TPeakAxis::paArea,
       [](const TRec& r, double& x, double& dx, double& y, double& dy) {
         x = r.Pos, dx = r.PosErr, y = r.Area, dy = r.AreaErr;
       }},
      // Log y: the area's decade, the error carried to log10(A + dA).
      {TPeakAxis::paPosition, TPeakAxis::paArea,
       [](const TRec& r, double& x, double& dx, double& y, double& dy) {
         x = r.Pos, dx = r.PosErr, y = std::log10(r.Area),
         dy = std::log10(r.Area + r.AreaErr) - std::log10(r.Area);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.X) * 100 + int(c.Y) + (c.LogY ? 10000 : 0));
    Form->LogYCheck->setChecked(c.LogY);
    Choose(c.X, c.Y);
    const std::string text = TextForm();
    double xMin = 1e300, xMax = -1e300, yMin = 1e300, yMax = -1e300;
    for (const TRec& r : Four) {
      double x, dx, y, dy;
      c.Values(r, x, dx, y, dy);
      xMin = std::min(xMin, x - dx);
      xMax = std::max(xMax, x + dx);
      yMin = std::min(yMin, y - dy);
      yMax = std::max(yMax, y + dy);
    }
    const double mx = (xMax - xMin) / 30, my = 0.05 * (yMax - yMin);
    double x1, x2, y1, y2;
    Form->G->MapArg(x1, x2, y1, y2);
    EXPECT_NEAR(x1, xMin - mx, 1e-9);
    EXPECT_NEAR(x2, xMax + mx, 1e-9);
    EXPECT_NEAR(y1, yMin - my, 1e-9);
    EXPECT_NEAR(y2, yMax + my, 1e-9);
    ASSERT_EQ(Form->G->NPlottedPoints(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      TPlottedPoint pt;
      ASSERT_TRUE(PointOf(i, pt)) << i;
      double x, dx, y, dy;
      c.Values(Four[size_t(i)], x, dx, y, dy);
      EXPECT_NEAR(pt.X, x, 1e-12);
      EXPECT_NEAR(pt.Y, y, 1e-12);
    }
    // The diagonal from (m, m) to (M, M), a run of its own.
    const double m = std::min(x1, y1), M = std::max(x2, y2);
    EXPECT_NE(("\n\n" + text).find("\n\n" + Row(m, m) + Row(M, M) + "\n"), std::string::npos)
        << text.substr(0, 400);
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(texts.front(), "4 out of 4 possible peaks");
    for (TPeakAxis a : {c.X, c.Y})
      EXPECT_NE(std::find(texts.begin(), texts.end(), PeakGroups::AxisName(a)), texts.end())
          << PeakGroups::AxisName(a);
  }
  EXPECT_TRUE(Failures.empty());
}

TEST_F(PeakResidualTest, WithoutAValueOnlyTheTitleIsDrawn) {
  struct Case {
    std::vector<TRec> Recs;
    TPeakAxis X, Y;
    const char* Title;
  };
  const std::vector<Case> cases = {
      {{}, TPeakAxis::paPosition, TPeakAxis::paPositionErr, "0 out of 0 possible peaks"},
      // Errors of 0 are no values on error axes.
      {{{10, 0, 5, 0}, {20, 0, 6, 0}},
       TPeakAxis::paPositionErr,
       TPeakAxis::paAreaErr,
       "0 out of 2 possible peaks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    SetPeaks(c.Recs);
    Choose(c.X, c.Y);
    const std::string text = TextForm();
    EXPECT_EQ(text, "");
    EXPECT_EQ(Texts(), std::vector<std::string>{c.Title});
    EXPECT_EQ(Form->G->NPlottedPoints(), 0);
  }
}

TEST_F(PeakResidualTest, APeakWithOneValueSitsOnTheEdgeAsABadMark) {
  struct Case {
    TPeakAxis Y;
    bool AtMin;
  };
  // Peak 1: no position error and no area, so neither has a value there.
  std::vector<TRec> recs = Four;
  recs[1].PosErr = 0;
  recs[1].Area = NaN;
  for (const Case& c : {Case{TPeakAxis::paArea, true}, Case{TPeakAxis::paPositionErr, false}}) {
    SCOPED_TRACE(PeakGroups::AxisName(c.Y));
    SetPeaks(recs);
    Choose(TPeakAxis::paPosition, c.Y);
    TextForm();
    TPlottedPoint pt;
    ASSERT_TRUE(PointOf(1, pt));
    EXPECT_EQ(pt.X, 20);
    EXPECT_EQ(pt.Y, c.AtMin ? Form->PlotYMin() : Form->PlotYMax());
    // The others carry error bars; the one symbol is the bad mark.
    EXPECT_EQ(MarksOfType(TMarkType::mtPlusCircle), 1);
    EXPECT_EQ(MarksOfType(TMarkType::mtPlus), 0);
    // Good fits count in the title although this one is drawn bad.
    EXPECT_EQ(Texts().front(), "4 out of 4 possible peaks");
  }
  // No peak with an area error: that axis has no range of its own, and the
  // peaks sit at 0 rather than on the edge of the plot before.
  std::vector<TRec> noErrors = Four;
  for (TRec& r : noErrors)
    r.AreaErr = 0;
  SetPeaks(noErrors);
  Choose(TPeakAxis::paPosition, TPeakAxis::paArea);
  TextForm();
  ASSERT_GT(Form->PlotYMax(), 1);
  Choose(TPeakAxis::paPosition, TPeakAxis::paAreaErr);
  TextForm();
  ASSERT_EQ(Form->G->NPlottedPoints(), 4);
  for (const TPlottedPoint& p : Form->G->PlottedPoints)
    EXPECT_EQ(p.Y, 0) << p.Index;
  // Hide Bad leaves out that peak and a bad fit, and counts as before.
  recs[3].Good = false;
  SetPeaks(recs);
  Choose(TPeakAxis::paPosition, TPeakAxis::paPositionErr);
  Form->HideBadCheck->setChecked(true);
  TextForm();
  TPlottedPoint pt;
  EXPECT_TRUE(PointOf(0, pt));
  EXPECT_TRUE(PointOf(2, pt));
  EXPECT_EQ(Form->G->NPlottedPoints(), 2);
  EXPECT_EQ(Texts().front(), "3 out of 4 possible peaks");
}

TEST_F(PeakResidualTest, RegionMarkingKeepsToItsRegionAndLeavesHiddenPeaksAlone) {
  std::vector<TRec> recs = Four;
  recs[0].Good = recs[2].Good = false;
  struct Case {
    QAction* Item;
    bool HideBad;
    // The region: every peak (x from 0 to 50), else peak 1 only.
    bool All;
    std::vector<bool> Expected;
  };
  const std::vector<Case> cases = {
      {Form->MarkGoodOutsideItem, false, true, {false, true, false, true}},
      {Form->MarkBadOutsideItem, false, true, {false, true, false, true}},
      {Form->MarkGoodInsideItem, false, true, {true, true, true, true}},
      {Form->MarkGoodInsideItem, true, true, {false, true, false, true}},
      {Form->MarkBadInsideItem, false, false, {false, false, false, true}},
      {Form->MarkBadOutsideItem, false, false, {false, true, false, false}},
      {Form->MarkGoodOutsideItem, true, false, {false, true, false, true}},
  };
  Choose(TPeakAxis::paPosition, TPeakAxis::paArea);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item->text().toStdString() + (c.HideBad ? " hiding" : "") +
                 (c.All ? " all" : " one"));
    SetPeaks(recs);
    Form->HideBadCheck->setChecked(c.HideBad);
    TextForm();
    if (c.All)
      Form->G->SetSelectedMathArea(0, 0, 50, 10);
    else
      Form->G->SetSelectedMathArea(19, 0, 21, 10);
    OpenPopup();
    ASSERT_TRUE(c.Item->isEnabled());
    c.Item->trigger();
    EXPECT_EQ(Flags(), c.Expected);
  }
  // No region: nothing to act on.
  SetPeaks(recs);
  Form->G->SetAreaSelected(false);
  OpenPopup();
  EXPECT_FALSE(Form->MarkGoodInsideItem->isEnabled());
  Form->MarkGoodInsideItem->trigger();
  EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(Failures.empty());
}

TEST_F(PeakResidualTest, ThePopupAndTheReadoutFollowThePeakUnderTheMouse) {
  SetPeaks(Four);
  Choose(TPeakAxis::paPosition, TPeakAxis::paArea);
  TextForm();
  QAction* pointItems[] = {Form->EditPointItem, Form->ShowTransitionItem, Form->ShowandEditItem,
                           Form->MarkBadItem, Form->MarkGoodItem};
  QAction* regionItems[] = {Form->MarkBadInsideItem, Form->MarkBadOutsideItem,
                            Form->MarkGoodInsideItem, Form->MarkGoodOutsideItem};
  // Away from every peak, nothing selected.
  QTest::mouseMove(Form->G, QPoint(2, 2));
  OpenPopup();
  for (QAction* a : pointItems)
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  for (QAction* a : regionItems)
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

  // Over the third peak: the second of group 1's three.
  TPlottedPoint pt;
  ASSERT_TRUE(PointOf(2, pt));
  MouseOver(pt);
  EXPECT_EQ(Form->StatusBar->currentMessage().toStdString().rfind(" #1.2/3 (3)", 0), 0u)
      << Form->StatusBar->currentMessage().toStdString();
  OpenPopup();
  for (QAction* a : pointItems)
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  Form->MarkBadItem->trigger();
  EXPECT_EQ(Flags(), (std::vector<bool>{true, true, false, true}));
  Form->MarkGoodItem->trigger();
  EXPECT_EQ(Flags(), (std::vector<bool>{true, true, true, true}));

  // A drag selects a region; the popup shows it again and offers the
  // region items.
  const QPoint a(Form->G->width() / 4, Form->G->height() / 4);
  const QPoint b(3 * Form->G->width() / 4, 3 * Form->G->height() / 4);
  QTest::mousePress(Form->G, Qt::LeftButton, {}, a);
  QTest::mouseMove(Form->G, b);
  QTest::mouseRelease(Form->G, Qt::LeftButton, {}, b);
  OpenPopup();
  for (QAction* a : regionItems)
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_TRUE(Form->G->AreaSelected());
  Form->ZoomButton->click();
  EXPECT_GT(Form->G->Magnification(), 1);
  Form->ResetZoomButton->click();
  EXPECT_EQ(Form->G->Magnification(), 1);

  // The window's items first, then the graph's own, each once.
  QMenu menu;
  Form->G->OnPopup(*Form->G, menu);
  Form->G->StuffPopupMenu(menu);
  QStringList texts;
  for (QAction* x : menu.actions())
    if (!x->isSeparator()) texts << x->text();
  EXPECT_EQ(texts.indexOf(QStringLiteral("&Fit Peak")), 0);
  EXPECT_EQ(texts.count(QStringLiteral("&Fit Peak")), 1);
  EXPECT_EQ(texts.count(QStringLiteral("Mark Good Outside")), 1);
  EXPECT_EQ(texts.count(QStringLiteral("&Copy")), 1);
  EXPECT_TRUE(Failures.empty());
}

// Five well-separated Gaussians (area 3, FWHM 1.2) with seeded noise.
constexpr double Centres[5] = {12, 31, 50, 69, 88};

TEST_F(PeakResidualTest, PeakFitShowsEveryPeakAndFitPeakOpensTheFitterOnItsGroup) {
  TExperimentalPlot* p =
      Peaks("five", 0, 100, 0.1, {std::begin(Centres), std::end(Centres)}, 3, 1.2, 0, 0.005);
  BaselineFrm::BaselineItemClick(p);
  Tool->resize(1100, 700);
  Tool->SmoothBaselineButton->click();
  Tool->FitAllPeaksButton->click();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  ASSERT_EQ(Tool->W.NPeaks, 5);
  ASSERT_TRUE(Form->isVisible());
  QApplication::processEvents();
  TextForm();
  EXPECT_EQ(Texts().front(), "5 out of 5 possible peaks");
  ASSERT_EQ(Form->G->NPlottedPoints(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    TPlottedPoint pt;
    ASSERT_TRUE(PointOf(i, pt));
    // Position against its own error: within two standard errors of the truth.
    EXPECT_GT(pt.Y, 0) << i;
    EXPECT_LE(std::fabs(pt.X - Centres[i]), 2 * pt.Y + 1e-9) << i;
  }
  // Bars of a few 10^-4 on a span of 80 are far below a pixel: every peak
  // keeps its mark on them.
  EXPECT_EQ(MarksOfType(TMarkType::mtPlus), 5);
  EXPECT_EQ(GuiTest::Screenshot(Form, "PeakFits"), "");

  // The tool's status replots the window.
  const int before = Form->G->ReplotCount();
  Tool->UpdateStatus();
  QApplication::processEvents();
  EXPECT_GT(Form->G->ReplotCount(), before);

  // "&Fit Peak" over the fourth peak: the fitter holds its group alone.
  // (The tool is put away: on the offscreen screen it covers this window.)
  Tool->hide();
  QApplication::processEvents();
  TPlottedPoint pt;
  ASSERT_TRUE(PointOf(3, pt));
  MouseOver(pt);
  EXPECT_EQ(Form->StatusBar->currentMessage().toStdString().rfind(" #3.1/1 (4)", 0), 0u)
      << Form->StatusBar->currentMessage().toStdString();
  OpenPopup();
  ASSERT_TRUE(Form->EditPointItem->isEnabled());
  Form->EditPointItem->trigger();
  ASSERT_TRUE(Failures.empty()) << Failures[0];
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  EXPECT_TRUE(fitter->isVisible());
  ASSERT_EQ(fitter->GetDataSource().NPeaks, 1);
  EXPECT_NEAR(fitter->GetDataSource().GetPosition(1), Centres[3], 0.2);
  // "&Show Peak" centres the tool's view on it.
  const int32_t centre = Tool->W.Peaks[3].Peak;
  EXPECT_GT(std::abs((Tool->W.ViewFirst + Tool->W.ViewLast) / 2 - centre), 100);
  Form->ShowTransitionItem->trigger();
  EXPECT_LE(std::abs((Tool->W.ViewFirst + Tool->W.ViewLast) / 2 - centre), 1);
  EXPECT_TRUE(Failures.empty());
}

} // namespace
