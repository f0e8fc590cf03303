#include "orvante/spectrum/SuppressLines.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "lutils/Units.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/RunTime.h"

namespace {

// An unowned line list of the given positions, to match against; the
// matching sorts it, never the overlay the positions came from.
std::unique_ptr<TExperimentalPlot> WorkList(const TDoubleArray& x, const TDoubleArray& y,
                                            TResonanceUnits units) {
  std::unique_ptr<TExperimentalPlot> p(TMNode::New<TExperimentalPlot>(nullptr));
  p->SetLineList(TExperimentalPlot::sIsLineList, true);
  p->SetUnits(TPlot::sUnits, units);
  p->X = x;
  // A list without intensities counts as empty.
  p->Y = y.size() == x.size() ? y : TDoubleArray(x.size(), 0.0);
  return p;
}

} // namespace

double TLineSuppressor::Threshold() const {
  return ThresholdPercent * 0.01 * W.YMax;
}

double TLineSuppressor::ThresholdStep(double old, int32_t direction) {
  return std::min(100.0, old * std::pow(1.25, direction));
}

std::vector<TExperimentalPlot*> TLineSuppressor::OtherLineLists(TOverlays* overlays,
                                                                const TExperimentalPlot* self) {
  std::vector<TExperimentalPlot*> lists;
  if (!overlays) return lists;
  for (int32_t i = 0; i < overlays->NLower(); ++i) {
    auto* p = dynamic_cast<TExperimentalPlot*>(overlays->GetLowerPlot(i));
    if (p && p != self && p->IsLineList()) lists.push_back(p);
  }
  return lists;
}

void TLineSuppressor::Calculate() {
  TDoubleArray keptX = W.X, keptY = W.Y;
  if (W.NPoints == 0 || !W.Plot) {
    KeptX = std::move(keptX);
    KeptY = std::move(keptY);
    KeptMaximum = 0;
    return;
  }
  if (AboveThreshold != BelowThreshold) {
    const double t = Threshold();
    size_t k = 0;
    for (size_t i = 0; i < keptX.size(); ++i) {
      const double y = keptY[i];
      if (std::isnan(y) || (AboveThreshold ? y > t : y < t)) continue;
      keptX[k] = keptX[i];
      keptY[k] = y;
      ++k;
    }
    keptX.resize(k);
    keptY.resize(k);
  }
  if (AssignedLines || UnassignedLines || ListedBelow || LinesInLinelist) {
    const double tol = StrToFloat(Tolerance);
    const TResonanceUnits units = W.Plot->GetUnits(TPlot::sUnits);
    std::unique_ptr<TExperimentalPlot> work = WorkList(keptX, keptY, units);
    if (AssignedLines || UnassignedLines || ListedBelow) {
      TDoubleArray ref;
      ref.reserve(WindowLines.size() + ListedPositions.size());
      if (AssignedLines || UnassignedLines)
        for (const TWindowLine& line : WindowLines)
          if ((AssignedLines && UnassignedLines) || line.Assigned == AssignedLines)
            ref.push_back(double(Units::Convert(line.Position, line.Units, units)));
      if (ListedBelow)
        for (double x : ListedPositions)
          if (std::isfinite(x)) ref.push_back(x);
      std::unique_ptr<TExperimentalPlot> refList = WorkList(ref, {}, units);
      work->RemoveCommonPeaks(*refList, tol);
    }
    if (LinesInLinelist && !OtherLists.empty()) {
      for (size_t k = 0; k < OtherLists.size(); ++k) {
        if (OtherIndex != 0 && size_t(OtherIndex) != k + 1) continue;
        TExperimentalPlot* other = OtherLists[k];
        if (other->GetUnits(TPlot::sUnits) != units)
          throw EReportException("Overlays have different units");
        std::unique_ptr<TExperimentalPlot> copy = WorkList(other->X, {}, units);
        work->RemoveCommonPeaks(*copy, tol);
      }
    }
    keptX = work->X;
    keptY = work->Y;
  }
  KeptX = std::move(keptX);
  KeptY = std::move(keptY);
  KeptMaximum = 0;
  if (W.NPoints > 0) {
    const int32_t first = std::clamp(std::min(W.ViewFirst, W.ViewLast), 0, W.NPoints - 1);
    const int32_t last = std::clamp(std::max(W.ViewFirst, W.ViewLast), 0, W.NPoints - 1);
    const double lo = W.X[size_t(first)], hi = W.X[size_t(last)];
    for (size_t i = 0; i < KeptX.size() && KeptX[i] <= hi; ++i)
      if (KeptX[i] >= lo && KeptY[i] > KeptMaximum) KeptMaximum = KeptY[i];
  }
}
