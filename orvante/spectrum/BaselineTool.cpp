#include "orvante/spectrum/BaselineTool.h"

#include <algorithm>
#include <cmath>

#include "lutils/Units.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace BaselineTool {

void SetupSpin(TSpinSetup& spin, double v) {
  v = std::fabs(v);
  if (!std::isfinite(v)) return;
  v = double(MathSup::RoundToIncrement(v, 0.1 * v));
  if (v == 0) return;
  spin.Minimum = 0;
  spin.Increment = 0.1 * v;
  const int32_t d = -int32_t(std::floor(std::log10(0.1 * v)));
  spin.Decimals = d > 4 || d < -2 ? -1 : d < 0 ? 0 : d;
  spin.Value = spin.Value == 0 ? 2 * v : std::max(spin.Value, v);
  spin.Minimum = v;
}

double MinAreaStep(double value, int32_t steps) {
  return value * std::pow(1.5, steps);
}

} // namespace BaselineTool

using BaselineTool::SetupSpin;

void TBaselineTool::CheckWidthLimits() {
  if (W.NPoints > 0) {
    const double s = (W.XMax - W.XMin) / W.NPoints;
    SetupSpin(MinWidthSpin, s);
    MaxWidthSpin.Increment = MinWidthSpin.Increment;
    MaxWidthSpin.Decimals = MinWidthSpin.Decimals;
    MaxWidthSpin.Minimum = MinWidthSpin.Minimum;
    if (MaxWidthSpin.Value == 0)
      MaxWidthSpin.Value = 100 * MaxWidthSpin.Minimum;
    else if (MaxWidthSpin.Value < MaxWidthSpin.Minimum)
      MaxWidthSpin.Value = 2 * MinWidthSpin.Value;
    SetupSpin(MinAreaSpin, s * W.Noise);
  }
  W.MinWidth = MinWidthCheck ? MinWidthSpin.Value : 0;
  W.MaxWidth = MaxWidthCheck ? MaxWidthSpin.Value : 1.7e308;
  W.MinArea = MinAreaCheck ? MinAreaSpin.Value : 0;
}

void TBaselineTool::StartPeakScan() {
  W.StartPeakScan();
  CheckWidthLimits();
  W.UseHeight = !Area;
}

void TBaselineTool::PeakFind() {
  StartPeakScan();
  while (W.MoveToNextPeak()) {
  }
}

bool TBaselineTool::CopyToPlot(TExperimentalPlot& target, const TDoubleArray& baseline,
                               int32_t method) {
  const int32_t n = W.NPoints;
  if (n == 0 || int32_t(baseline.size()) < n || int32_t(W.Y.size()) < n) return false;
  target.SetComment(target.GetComment() + "\nSubtract Baseline: " + W.MethodStatus());
  target.DiscardCalibration();
  if (W.Plot) {
    target.SetUnits(TPlot::sUnits, W.Plot->GetUnits(TPlot::sUnits));
    target.SetIntensityUnits(TPlot::sIntensityUnits,
                             W.Plot->GetIntensityUnits(TPlot::sIntensityUnits));
  }
  TDoubleArray y;
  y.resize(size_t(n));
  Dropped = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double yi = W.Y[size_t(i)], b = baseline[size_t(i)];
    double v = method == 1 ? std::log10(b / yi) : method == 2 ? std::log(b / yi) : yi - b;
    // A ratio across zero (or to zero) has no logarithm: such a point is
    // dropped rather than stored as an infinity or NaN.
    if (!std::isfinite(v)) {
      v = NAN;
      ++Dropped;
    }
    y[size_t(i)] = v;
  }
  target.X.assign(W.X.begin(), W.X.begin() + n);
  target.Y = std::move(y);
  target.W.clear();
  target.WY.clear();
  // The values written already carry the worked-on spectrum's frequency and
  // intensity adjustments; kept parameters would apply them a second time.
  target.SetParameter(TPlot::pFrequencyOffset, 0);
  target.SetParameter(TPlot::pFrequencyScale, 1);
  target.SetParameter(TExperimentalPlot::pBaseline, 0);
  target.SetParameter(TExperimentalPlot::pScale, 1);
  target.SetSetting(TExperimentalPlot::sFirstPoint, 0);
  target.SetSetting(TExperimentalPlot::sLastPoint, -1);
  if (Dropped > 0) {
    target.RemoveNullPoints(true);
    Worker::Log().WriteLn(Format("Subtract Baseline: %d points without a finite %s removed",
                                 Dropped, BaselineTool::MethodNames[size_t(method)]));
  }
  target.ClearCache(true);
  target.ClearSelection();
  target.SetModified(true, &target);
  Global::ConsiderReplot(false, true);
  return true;
}

bool TBaselineTool::Overwrite() {
  TExperimentalPlot* plot = W.Plot;
  if (!plot || W.Baseline.empty()) return false;
  if (W.NPoints < plot->NPoints() || !plot->W.empty() || !plot->WY.empty()) {
    const std::string question = Format(
        "Overwrite %s with the %d loaded points? Its other points and standard deviations are "
        "lost.",
        plot->GetName(), W.NPoints);
    if (!Prompts::Current().ConfirmYesNo(question, false)) return false;
  }
  const TDoubleArray baseline = W.Baseline;
  if (!CopyToPlot(*plot, baseline, 0)) return false;
  // What is loaded and its baseline describe the spectrum as it was.
  W.ShowItem(plot);
  return true;
}

TExperimentalPlot* TBaselineTool::MakeNew(int32_t method) {
  TExperimentalPlot* plot = W.Plot;
  if (!plot || W.Baseline.empty() || method < 0 || method > 2) return nullptr;
  // A new overlay makes the windows on the collection show their spectra
  // again, which reloads the points without their baseline.
  const TDoubleArray baseline = W.Baseline;
  TExperimentalPlot* made =
      W.MakeNewPlot(plot->GetName() + "-" + BaselineTool::MethodNames[size_t(method)], false);
  if (!made) return nullptr;
  made->SetComment(plot->GetComment());
  CopyToPlot(*made, baseline, method);
  return made;
}

TExperimentalPlot* TBaselineTool::MakeLineList() {
  TExperimentalPlot* plot = W.Plot;
  if (!plot) return nullptr;
  // Taken first: a new overlay makes the windows on the collection show
  // their spectra again, which forgets the peaks found.
  const int32_t nPeaks = W.NPeaks;
  const bool groupLoaded = W.GroupLoaded;
  const TDoubleArray positions = W.PeakPositions, intensities = W.PeakIntensities;
  const PeakFinders::TPeakFitInfoArray fits = W.PeakFits;
  const std::string status = W.MethodStatus();
  TExperimentalPlot* list = W.MakeNewPlot(plot->GetName() + "-linelist", true);
  if (!list) return nullptr;
  list->SetIntensityUnits(TPlot::sIntensityUnits, plot->GetIntensityUnits(TPlot::sIntensityUnits));
  list->SetUnits(TPlot::sUnits, plot->GetUnits(TPlot::sUnits));
  list->SetComment(plot->GetComment() + status);
  list->X.clear();
  list->Y.clear();
  list->W.clear();
  list->WY.clear();
  const size_t n = std::min(size_t(std::max(nPeaks, 0)), positions.size());
  if (!groupLoaded) {
    list->X.assign(positions.begin(), positions.begin() + ptrdiff_t(n));
    if (AssignArea)
      list->Y.assign(intensities.begin(), intensities.begin() + ptrdiff_t(n));
    else
      list->Y.assign(n, 1.0);
  } else {
    list->X.reserve(n);
    for (size_t i = 0; i < size_t(std::max(nPeaks, 0)) && i < fits.size(); ++i) {
      const PeakFinders::TPeakFitInfo& f = fits[i];
      if (HideBad && !f.HasErrors) continue;
      // A line is written only once all its checks passed, and with errors
      // asked for, a needed error that is not positive drops it whether or
      // not bad peaks are hidden.
      if (IncludeError && !(f.CentreError > 0)) continue;
      if (IncludeError && AssignArea && !(f.AreaError > 0)) continue;
      list->X.push_back(f.Info.Centre);
      if (IncludeError) list->W.push_back(f.CentreError);
      // A spectrum keeps one intensity per position (its sort and its point
      // count rely on it): without areas every line has intensity 1, as a
      // list of found peaks has.
      list->Y.push_back(AssignArea ? f.Info.Area : 1.0);
      if (IncludeError && AssignArea) list->WY.push_back(f.AreaError);
    }
  }
  list->SetSetting(TExperimentalPlot::sLastPoint, -1);
  list->ClearCache(true);
  list->SetModified(true, list);
  return list;
}

void TBaselineTool::AppendToLineList(TExperimentalPlot& target, bool eraseRegion) {
  if (!target.IsLineList()) throw EReportException(target.GetName() + " is not a linelist");
  const TResonanceUnits from = W.Plot ? W.Plot->GetUnits(TPlot::sUnits) : TResonanceUnits::cm1;
  const TResonanceUnits to = target.GetUnits(TPlot::sUnits);
  // The peaks are positions as this spectrum shows them; the list keeps
  // its own raw positions.
  auto toList = [&](double x) {
    return target.DeAdjustFrequency(double(Units::Convert(x, from, to)));
  };
  if (eraseRegion) {
    double lo = toList(W.XMin), hi = toList(W.XMax);
    if (lo > hi) std::swap(lo, hi);
    for (double& x : target.X)
      if (x >= lo && x <= hi) x = NAN;
    target.Sort(true);
  }
  const size_t before = target.X.size();
  const bool intensities = before == 0 || !target.Y.empty();
  const size_t n = size_t(std::max(W.NPeaks, 0));
  for (size_t i = 0; i < n && i < W.PeakPositions.size(); ++i) {
    target.X.push_back(toList(W.PeakPositions[i]));
    if (intensities) target.Y.push_back(W.PeakIntensities[i]);
    if (before > 0 && target.W.size() == before) target.W.push_back(NAN);
    if (before > 0 && target.WY.size() == before) target.WY.push_back(NAN);
  }
  // Lines without an intensity carry NaN, the missing value: the arrays
  // stay in step through the sort.
  if (target.Y.size() < target.X.size()) target.Y.resize(target.X.size(), NAN);
  target.SetSetting(TExperimentalPlot::sLastPoint, -1);
  target.Sort(true);
  target.ClearCache(true);
  target.SetModified(true, &target);
  Global::ConsiderReplot(false, true);
}

bool TBaselineTool::AnyLineList() const {
  auto* overlays = W.Plot ? dynamic_cast<TOverlays*>(W.Plot->Owner()) : nullptr;
  if (!overlays) return false;
  for (int32_t i = 0; i < overlays->NPlots(); ++i)
    if (auto* p = dynamic_cast<TExperimentalPlot*>(overlays->GetPlot(i)); p && p->IsLineList())
      return true;
  return false;
}
