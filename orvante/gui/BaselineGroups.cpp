// The baseline tool's peak groups: "Peak Fit" over every group of
// overlapping peaks, a single group sent to the peak fitter and taken back,
// the fitted quantity of every peak in the upper graph and the marking of
// peaks as good or bad.
#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSignalBlocker>

#include "orvante/engine/Progress.h"
#include "orvante/gui/Baseline.h"
#include "orvante/gui/PeakFind.h"
#include "orvante/node/Global.h"
#include "wutils/GraphM.h"
#include "wutils/gui/GraphD.h"

using PeakGroups::TPeakAxis;

namespace BaselineFrm {
std::function<void()> ShowPeakFits;
}

PeakGroups::TPeakAxis TBaselineForm::YAxisQuantity() const {
  return PeakGroups::AxisFromIndex(YAxis->currentIndex());
}

void TBaselineForm::SetupPeakFindForm() {
  PeakFindFrm::PeakFindForm()->LoadBaselineFormSettings(W.MinWidth, W.MinArea, W.MaxWidth);
}

void TBaselineForm::FitAllPeaksButtonClick() {
  if (Global::BeginCalculation(true)) return;
  struct TRelease {
    ~TRelease() { Global::EndCalculation(); }
  } release;
  {
    const QSignalBlocker quiet(LiveUpdateCheck);
    LiveUpdateCheck->setChecked(false);
  }
  StartPeakScan();
  while (W.MoveToNextPeak()) {
  }
  SetupPeakFindForm();
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  try {
    const Progress::TStage stage("Peak Fitting", W.NPeaks);
    ScanGroupEnd = 0;
    GroupNumber = 0;
    // The progress window shows itself only after a second; until then the
    // fits would hold the event loop, so events are let through between
    // groups at most every 0.2 s.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    while (ScanGroupEnd < W.NPeaks) {
      int32_t first = 0;
      if (PeakGroups::MoveToNextGroup(W, W.MinWidth, W.MinArea, ScanGroupEnd, GroupNumber, first)) {
        LoadGroup(first, ScanGroupEnd);
        TPeakFindDataSource& ds = fitter->GetDataSource();
        const bool ok = ds.AutoFit(fitter->F.Ctx.Options.Verbose);
        for (int32_t i = first; i < ScanGroupEnd; ++i) {
          PeakFinders::TPeakFitInfo& f = W.PeakFits[size_t(i)];
          if (ok)
            fitter->GetPeakFit(i - first + 1, f);
          else
            f.ClearErrors();
          f.ShortTag = int16_t(ds.iStatus);
        }
      }
      Progress::SetProgress(ScanGroupEnd, -1, true);
      if (sinceEvents.elapsed() >= 200) {
        QApplication::processEvents();
        sinceEvents.restart();
      }
    }
  } catch (...) {
    UpdateStatus();
    throw;
  }
  UpdateStatus();
  if (BaselineFrm::ShowPeakFits) BaselineFrm::ShowPeakFits();
}

void TBaselineForm::LoadGroup(int32_t i) {
  if (i < 0 || i >= W.NPeaks || size_t(i) >= W.PeakFits.size()) return;
  SetupPeakFindForm();
  int32_t first = i, end = i + 1;
  // Before the first "Peak Fit" every record is in group 0: the overlap
  // group is cut as "Peak Fit" would cut it.
  if (W.GroupLoaded)
    PeakGroups::FindGroup(W, i, first, end);
  else
    PeakGroups::OverlapGroup(W, i, W.MinWidth, W.MinArea, first, end);
  LoadGroup(first, end);
}

void TBaselineForm::LoadGroup(int32_t first, int32_t end) {
  if (W.NPoints <= 0 || first < 0 || end <= first || end > W.NPeaks || size_t(end) > W.Peaks.size())
    return;
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  const int32_t a = std::clamp(W.Peaks[size_t(first)].First, 0, W.NPoints - 1);
  const int32_t b = std::clamp(W.Peaks[size_t(end - 1)].Last, a, W.NPoints - 1);
  // The baseline goes with the plot indices, which run the other way in a
  // spectrum stored with x descending.
  TDoubleArray baseline;
  if (size_t(b) < W.Baseline.size()) {
    baseline.assign(W.Baseline.begin() + a, W.Baseline.begin() + b + 1);
    if (W.Reversed) std::reverse(baseline.begin(), baseline.end());
  }
  const int32_t p1 = std::min(W.PlotIndex(a), W.PlotIndex(b));
  const int32_t p2 = std::max(W.PlotIndex(a), W.PlotIndex(b));
  fitter->LoadRange(p1, p2, W.Plot, baseline, W.CofMThreshold);
  TPeakFindDataSource& ds = fitter->GetDataSource();
  ds.SetNPeaks(end - first);
  for (int32_t i = first; i < end; ++i)
    fitter->SetPeak(i - first + 1, W.Peaks[size_t(i)], true, false);
  ds.SetVariable("b", 0);
  fitter->SetCheckPoint(baseline);
  if (fitter->SameWidthsCheck->isChecked()) fitter->ResetAverageWidths();
  fitter->FormulaChanged();
  W.GroupFirst = first;
  W.GroupEnd = end;
}

void TBaselineForm::UnloadGroup() {
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  TPeakFindDataSource& ds = fitter->GetDataSource();
  const int32_t status = ds.iStatus;
  PeakGroups::UnloadGroup(
      W, ds.NPeaks,
      [fitter, status](int32_t k, PeakFinders::TPeakFitInfo& fit) {
        fitter->GetPeakFit(k + 1, fit);
        fit.ShortTag = int16_t(status);
      },
      fitter->W.LoadFirst, fitter->W.LoadLast);
  UpdateStatus();
}

void TBaselineForm::MarkOK(TGraphM& graph, bool ok) {
  for (const TPlottedPoint& p : graph.SavedPoints)
    if (p.Index >= 0 && p.Index < W.NPeaks && size_t(p.Index) < W.PeakFits.size())
      W.PeakFits[size_t(p.Index)].HasErrors = ok;
  UpdateStatus();
}

void TBaselineForm::MarkAreaOK(bool ok, bool outside) {
  if (!W.GroupLoaded) return;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!Residual->GetSelectedMathArea(x1, y1, x2, y2) &&
      !Residual->GetLastSelectedMathArea(x1, y1, x2, y2))
    return;
  PeakGroups::MarkAreaOK(W, YAxisQuantity(), LogYCheck->isChecked(), HideBadCheck->isChecked(),
                         W.ViewXMin, W.ViewXMax, FitInfoMin, FitInfoMax, std::min(x1, x2),
                         std::max(y1, y2), std::max(x1, x2), std::min(y1, y2), ok, outside);
  UpdateStatus();
}

void TBaselineForm::PlotFitInfo(TGraphM& graph) {
  if (W.NPeaks <= 0) return;
  const PeakGroups::TFitInfoPlot plot =
      PeakGroups::FitInfoPoints(W, YAxisQuantity(), LogYCheck->isChecked(),
                                HideBadCheck->isChecked(), W.ViewXMin, W.ViewXMax);
  if (!plot.Any) return;
  FitInfoMin = plot.Min;
  FitInfoMax = plot.Max;
  FitInfoAxis = plot.Axis;
  double m = 0.02 * (FitInfoMax - FitInfoMin);
  // One value alone still needs a height to map.
  if (!(m > 0)) m = std::max(0.02 * std::fabs(FitInfoMax), 1e-300);
  graph.Map(W.ViewXMin, W.ViewXMax, FitInfoMin - m, FitInfoMax + m);
  graph.Axis(FitInfoMax, FitInfoMin, W.ViewXMax, false, PeakGroups::AxisName(plot.Axis));
  graph.PlottedPoints.clear();
  // A bar far shorter than a mark would leave its peak unseen: the mark goes
  // on it too, not registered a second time (as in the peak fits window).
  const double tiny = 0.5 * graph.CY();
  for (const PeakGroups::TFitInfoPoint& p : plot.Points)
    if (p.Err > 0) {
      graph.ErrorBarY(p.X, p.Y - p.Err, p.Y + p.Err, graph.GetMarkStyle(p.Mark).Colour(), p.Index,
                      0);
      if (!(2 * p.Err >= tiny)) graph.Symbol(p.X, p.Y, p.Mark, -1, 0, true);
    } else {
      graph.Symbol(p.X, p.Y, p.Mark, p.Index, 0, true);
    }
}

std::string TBaselineForm::OnGetPointInfo(int32_t index, int32_t) {
  // The groups are the one baseline tool's, also in the peak fitter.
  TBaselineForm* tool = BaselineFrm::BaselineForm();
  return PeakGroups::PeakReadout(tool ? tool->W : W, index);
}

void TBaselineForm::FitPeak(int32_t i) {
  if (i < 0 || i >= W.NPeaks) return;
  TPeakFindForm* fitter = PeakFindFrm::PeakFindForm();
  if (!ReshowForm(fitter)) QApplication::processEvents();
  LoadGroup(i);
  fitter->UpdateStatus();
}

void TBaselineForm::ShowPeak(int32_t i) {
  if (i < 0 || i >= W.NPeaks) return;
  CentreOnPeak(i);
}

void TBaselineForm::MarkPeakOK(int32_t i, bool ok) {
  if (i < 0 || i >= W.NPeaks || size_t(i) >= W.PeakFits.size()) return;
  W.PeakFits[size_t(i)].HasErrors = ok;
  UpdateStatus();
}

void TBaselineForm::MarkRegionOK(const PeakGroups::TPeakPlane& plane, double left, double top,
                                 double right, double bottom, bool ok, bool outside) {
  PeakGroups::MarkRegionOK(W, plane, left, top, right, bottom, ok, outside);
  UpdateStatus();
}

void TBaselineForm::EditPointItemClick() {
  if (!Residual->SavedPointOK(0, W.NPeaks)) return;
  FitPeak(Residual->SavedPoints[0].Index);
}

void TBaselineForm::ShowandEditItemClick() {
  ShowTransitionItemClick();
  EditPointItemClick();
}
