// Positions, selection and peak picking on an experimental spectrum.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "lutils/Units.h"
#include "orvante/engine/Lines.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"

void TExperimentalPlot::VisiblePointRange(TResonanceUnits units, int32_t& first, double x1,
                                          double x2, double shift, int32_t& last) const {
  const int32_t start = StartPoint(), end = EndPoint();
  if (!IsSorted()) {
    first = start;
    last = end;
    return;
  }
  x1 += shift;
  x2 += shift;
  const TResonanceUnits own = GetUnits(sUnits);
  if (Units::IsWavelengthUnit(units) != Units::IsWavelengthUnit(own) && (x1 < 0 || x2 < 0)) {
    x1 = std::max(x1, 0.0);
    x2 = std::max(x2, 0.0);
  }
  first = PeakFinders::ClosestPoint(DeAdjustFrequency(double(Units::Convert(x1, units, own))), X,
                                    true, start, end);
  last = PeakFinders::ClosestPoint(DeAdjustFrequency(double(Units::Convert(x2, units, own))), X,
                                   true, start, end);
  if (first > last) std::swap(first, last);
  if (first > start) --first;
  if (last < end) ++last;
}

double TExperimentalPlot::Resolution() const {
  if (IsLineList()) return 0;
  const int32_t n = EndPoint() - StartPoint();
  // A single used point has no spacing.
  if (n <= 0) return 0;
  return std::fabs((GetHMax() - GetHMin()) / n);
}

TFoundPeak TExperimentalPlot::FoundPeak(int32_t i) const {
  TFoundPeak peak;
  peak.Units = GetUnits(sUnits);
  peak.Node = const_cast<TExperimentalPlot*>(this);
  peak.Source = GetName();
  peak.Position = LocalFrequency(i);
  if (size_t(i) < W.size()) peak.Width = W[size_t(i)];
  if (size_t(i) < WY.size()) peak.Fifth = WY[size_t(i)];
  peak.Intensity = Y.at(size_t(i));
  peak.FirstLine = peak.LastLine = i;
  peak.Count = 1;
  return peak;
}

bool TExperimentalPlot::FindPeak(double x1, double x2, TFoundPeak& peak, TResonanceUnits units) {
  const TResonanceUnits own = GetUnits(sUnits);
  peak.Clear();
  peak.Units = own;
  peak.Node = this;
  peak.Source = GetName();
  x1 = double(Units::Convert(x1, units, own));
  x2 = double(Units::Convert(x2, units, own));
  MathSup::InOrder(x1, x2);
  TOverlays* owner = Collection();
  const double fraction = owner ? owner->GetParameter(TOverlays::pPeakThreshold) : 0.5;
  const bool lineList = IsLineList();

  int32_t first = -1, last = -1, inRange = 0;
  double ymin = 0, ymax = 0;
  for (int32_t i = StartPoint(); i <= EndPoint(); ++i) {
    const double f = AdjustFrequency(X[size_t(i)]);
    if (!(f >= x1 && f <= x2)) continue;
    const double y = Y[size_t(i)];
    if (inRange == 0) {
      first = i;
      ymin = ymax = y;
    }
    last = i;
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
    ++inRange;
  }
  if (inRange == 0) return false;
  if (inRange == 1 || (ymin == ymax && !lineList)) {
    if (!lineList) return false;
    peak = FoundPeak(first);
    peak.Second = fraction;
    return true;
  }

  if (lineList) ymin = 0;
  const double level = ymin + (ymax - ymin) * fraction;
  double weights = 0, moment = 0, span = 0, previous = 0;
  int32_t counted = 0;
  for (int32_t i = first; i <= last; ++i) {
    const double adjusted = AdjustFrequency(X[size_t(i)]);
    if (!(adjusted >= x1 && adjusted <= x2)) continue;
    const double f = LocalFrequency(i);
    const double y = Y[size_t(i)];
    double w;
    if (lineList) {
      w = std::fabs(y);
      if (!(w > level)) continue;
    } else {
      w = y - level;
      if (!(w > 0)) continue;
    }
    if (counted > 0) span += std::fabs(f - previous);
    previous = f;
    weights += w;
    moment += f * w;
    ++counted;
  }
  if (weights <= 0.01 * (ymax - ymin)) return false;
  peak.Position = moment / weights;
  peak.Second = fraction;
  peak.FirstLine = first;
  peak.LastLine = last;
  peak.Count = counted;
  if (lineList) {
    peak.Intensity = weights;
  } else {
    peak.Intensity = weights / fraction * span;
    double step = 0.05 * span / double(last - first);
    const double resolution = Resolution();
    if (resolution > 0) step = std::min(step, 0.05 * resolution);
    if (step > 0 && std::isfinite(step))
      peak.Position = double(
          MathSup::RoundToIncrement(peak.Position, std::pow(10.0, std::floor(std::log10(step)))));
  }
  return true;
}

double TExperimentalPlot::IntensityAt(double f, int32_t& index) const {
  const int32_t n = NPoints();
  if (n < 2 || int32_t(X.size()) < n) {
    index = -1;
    return 0;
  }
  const double x = DeAdjustFrequency(f);
  index = PeakFinders::ClosestPoint(x, X, IsSorted(), 0, n - 1);
  int32_t a = index, b;
  if (index == n - 1)
    b = index - 1;
  else if (index == 0)
    b = 1;
  else
    b = std::fabs(X[size_t(index) - 1] - x) <= std::fabs(X[size_t(index) + 1] - x) ? index - 1
                                                                                   : index + 1;
  if (b < a) std::swap(a, b);
  const double xa = X[size_t(a)], xb = X[size_t(b)];
  const double t = xa == xb ? 0.5 : (x - xa) / (xb - xa);
  return AdjustIntensity(Y[size_t(a)] + t * (Y[size_t(b)] - Y[size_t(a)]));
}

void TExperimentalPlot::SelectFrequencyRange(double x1, double x2) {
  MathSup::InOrder(x1, x2);
  int32_t lo = -1, hi = -1;
  for (int32_t i = 0; i < int32_t(X.size()); ++i) {
    if (!(X[size_t(i)] >= x1 && X[size_t(i)] <= x2)) continue;
    if (lo < 0) lo = i;
    hi = i;
  }
  if (lo < 0) {
    // An empty selection: nothing is used until it is cleared.
    lo = NPoints() - 1;
    hi = 0;
  }
  SetSetting(sFirstPoint, lo);
  SetSetting(sLastPoint, hi);
}

void TExperimentalPlot::ClearSelection() {
  SetSetting(sFirstPoint, 0);
  SetSetting(sLastPoint, NPoints() - 1);
}

void TExperimentalPlot::Invert() {
  BeginModification();
  for (double& y : Y)
    y = -y;
  SetThisModified(true);
}

double TExperimentalPlot::ConvertPeakPosition(double x, TResonanceUnits u) const {
  if (Calibrating() && !UncalibratedX.empty() && m_curve && m_curve->HasFit())
    x = m_curve->Value(x);
  return TPlot::ConvertPeakPosition(x, u);
}

void TExperimentalPlot::OffsetBy(double shift) {
  if (Calibrating() && m_curve) {
    const bool keep = CalibrationUpdating;
    CalibrationUpdating = true;
    m_curve->AddToConstant(shift);
    CalibrationUpdating = keep;
    return;
  }
  TPlot::OffsetBy(shift);
}
