// Analyses of an experimental spectrum that the tool windows start: the
// baseline level, the autocorrelation, common lines of two line lists, etalon
// fringes and the histogram of position differences.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "orvante/engine/Lines.h"
#include "orvante/engine/Progress.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/Lapack.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"

// Non-finite intensities are skipped here, so gaps in the data don't shift the level. Strong peaks
// scatter over the upper classes while baseline points crowd into one, which is why the fullest
// class gives the level.
double TExperimentalPlot::AutoZero(int32_t nBins, int32_t first, int32_t last) const {
  if (first < 0) first = StartPoint();
  if (last < 0) last = EndPoint();
  double lo = 0, hi = 0;
  MathSup::Limits(Y, lo, hi, first, last);
  // Points 0 to 199 give 199 / 20 + 1 = 10 classes; the + 1 leaves one class for a range shorter
  // than 20 points.
  if (nBins < 0) nBins = (last - first) / 20 + 1;
  // Without a finite value Limits hands back the last one, which may be NaN.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return 0;
  if (nBins == 0) return GetParameter(pScale) < 0 ? hi : lo;
  // One value throughout: every class edge would be the same number.
  if (hi == lo) return lo;
  std::vector<int32_t> counts(size_t(nBins), 0);
  std::vector<double> sums(size_t(nBins), 0);
  const double span = hi - lo;
  for (int32_t i = first; i <= last; ++i) {
    const double y = Y.at(size_t(i));
    if (!std::isfinite(y)) continue;
    // The highest value computes to nBins itself and is pulled into the last class: with lo 0, hi
    // 10 and 5 classes, 7 goes to class 3 and 10 to class 4 instead of 5.
    const int32_t k = std::min(int32_t(std::floor((y - lo) / span * nBins)), nBins - 1);
    ++counts[size_t(k)];
    sums[size_t(k)] += y;
  }
  size_t best = 0;
  // The strict comparison lets the lowest of equally full classes win. At least lo and hi were
  // counted, so the winning count can't be zero in the division.
  for (size_t k = 1; k < counts.size(); ++k)
    if (counts[k] > counts[best]) best = k;
  return sums[best] / counts[best];
}

// Lags are counted in points, so the result's positions describe the lag properly only for evenly
// spaced data. The work grows with the square of the number of points. An empty overlay gives an
// empty result.
TExperimentalPlot* TExperimentalPlot::AutoCorrelate() {
  assert(MNode::IsMainThread());
  const int32_t h = NPoints() - 1;
  auto* result = TMNode::New<TExperimentalPlot>(Owner());
  try {
    result->SetName(GetName() + "_AutoCorrelation");
    result->SetComment(GetComment() + " AutoCorrelation");
    if (h >= 0) {
      result->X.assign(size_t(2 * h + 1), 0);
      result->Y.assign(size_t(2 * h + 1), 0);
      Progress::TStage stage("Auto Correlating", h);
      const double* y = Y.data();
      double* rx = result->X.data();
      double* ry = result->Y.data();
      const LapackInt one = 1;
      for (int32_t l = 0; l <= h; ++l) {
        rx[h + l] = X.at(size_t(l)) - X[0];
        rx[h - l] = -rx[h + l];
        // Fewer pairs overlap as the lag grows, so each sum is divided by its own pair count.
        // Intensities 1, 2, 3 give 14/3 at lag 0, (2 + 6) / 2 = 4 at lag 1 and 3 at lag 2, stored
        // as 3, 4, 14/3, 4, 3.
        const LapackInt n = h - l + 1;
        ry[h + l] = ddot_(&n, y + l, &one, y, &one) / n;
        ry[h - l] = ry[h + l];
        if (l % 300 == 0) Progress::SetProgress(l, 0, true);
      }
    }
  } catch (...) {
    // An abort leaves no half-filled overlay in the collection.
    delete result;
    throw;
  }
  return result;
}

// Walks both lists once with two indexes that only move forward, which works because both ascend.
// This overlay is already sorted when an empty other list ends the call early.
int32_t TExperimentalPlot::RemoveCommonPeaks(TExperimentalPlot& other, double tol) {
  if (!IsLineList() || !other.IsLineList()) throw EReportException("Only applies to line lists");
  if (GetUnits(sUnits) != other.GetUnits(sUnits))
    throw EReportException("Overlays have different units");
  Sort(true);
  if (other.NPoints() == 0) return 0;
  other.Sort(true);
  const size_t n = X.size(), m = other.X.size();
  const TDoubleArray& o = other.X;
  int32_t count = 0;
  size_t i = 0, j = 0;
  while (i < n) {
    while (i < n && X[i] < o[j] - tol)
      ++i;
    if (i >= n) break;
    while (j < m && X[i] > o[j] + tol)
      ++j;
    if (j >= m) break;
    // j stays put after a match, so one line of other can remove several here: with tol 0.1, a
    // line at 1.02 removes both 1.0 and 1.05.
    if (std::fabs(X[i] - o[j]) <= tol) {
      // Marked rather than erased, so that i and n stay valid during the walk; RemoveNullPoints
      // takes the marked lines out afterwards.
      X[i] = std::numeric_limits<double>::quiet_NaN();
      ++count;
    }
    ++i;
  }
  RemoveNullPoints(false);
  CheckProperties();
  return count;
}

int32_t TExperimentalPlot::Etalon(double spacing) {
  assert(MNode::IsMainThread());
  TPeaks& peaks = Peaks();
  int32_t n = peaks.GetNPeaks();
  // Trailing peaks without a measured position can't serve as a starting point and are dropped.
  // The returned count starts after this trimming.
  while (n > 0 && std::isnan(peaks.GetPeak(n - 1).Measured))
    --n;
  if (n != peaks.GetNPeaks()) peaks.SetNPeaks(n);
  if (n < 2) throw EReportException("Please find the first two peaks");
  const int32_t p0 = n;

  double s = spacing;
  TPeak last = peaks.GetPeak(n - 1), before = peaks.GetPeak(n - 2);
  const double a1 = last.Actual, a2 = before.Actual;
  // Two known actual values override the spacing argument: 10 and 12 give s = 2 and the next
  // fringe 14. Otherwise the missing ones are filled in from spacing, starting at 0 when neither
  // is known.
  if (!std::isnan(a1) && !std::isnan(a2)) {
    s = a1 - a2;
  } else if (!std::isnan(a2)) {
    peaks.SetActual(n - 1, a2 + s);
  } else if (!std::isnan(a1)) {
    peaks.SetActual(n - 2, a1 - s);
  } else {
    peaks.SetActual(n - 2, 0);
    peaks.SetActual(n - 1, s);
  }
  double next = peaks.GetActual(n - 1) + s;
  // Numbers earlier peaks backwards until one already has an actual value; with the last two at 0
  // and 5, the one before gets -5.
  for (int32_t k = n - 3; k >= 0 && std::isnan(peaks.GetActual(k)); --k)
    peaks.SetActual(k, peaks.GetActual(k + 1) - s);

  const double dFixed = peaks.GetPeak(n - 1).Measured - peaks.GetPeak(n - 2).Measured;
  double m = peaks.GetPeak(n - 1).Measured;
  if (NPoints() == 0) return 0;
  double lo = LocalFrequency(0), hi = LocalFrequency(NPoints() - 1);
  MathSup::InOrder(lo, hi);

  // Progress positions are 32-bit: large positions are counted in tenths,
  // hundredths, ... of their value.
  double f = 1;
  while (f * std::max(std::fabs(lo), std::fabs(hi)) >= 2147483647.0)
    f *= 0.1;
  Progress::TStage stage("Position", int32_t(std::lround(f * hi)));
  const TResonanceUnits own = GetUnits(sUnits);
  for (;;) {
    const int32_t count = peaks.GetNPeaks();
    // The spacing is taken afresh from the newest two peaks, so the search follows a slowly
    // changing fringe distance. Peaks at 100 and 110 predict 120 and search 115 to 125; if 121 is
    // found, the next prediction is 132.
    const double d = m - peaks.GetPeak(count - 2).Measured;
    const double g = m + d, w = std::fabs(d) / 2;
    // The middle half of the search window must lie within the data, here 117.5 to 122.5 for the
    // prediction 120; otherwise the series ends.
    if (lo > g - w / 2 || hi < g + w / 2) break;
    TFoundPeak found;
    if (!FindPeak(ConvertPeakPosition(g - w, own), ConvertPeakPosition(g + w, own), found, own))
      break;
    if (std::fabs(found.Position - m) <= dFixed / 2) break;
    peaks.AddPeak(
        TPeak{found.Position, next, std::numeric_limits<double>::quiet_NaN(), found.Width});
    Progress::SetProgress(int32_t(std::lround(f * m)), 0, true);
    m = found.Position;
    next += s;
  }
  return peaks.GetNPeaks() - p0;
}

// For each line i, looks among the lines j before it for X[i] - X[j] close to d. Classes count the
// absolute deviation from d, so differences above and below d share a class.
void TExperimentalPlot::ShowDifferenceHistogram(TextChannel& t, double d, double r,
                                                int32_t nBins) const {
  // Outside these the classes divide by zero or the lower index runs past
  // the line it is paired with.
  if (!(r > 0) || nBins < 1 || !(d + r >= 0)) throw EReportException("Bad histogram range");
  struct TPair {
    size_t i, j;
    double e;
  };
  const int32_t nSmallest = ExpPlot::NSMALLEST;
  std::vector<int32_t> counts(size_t(nBins), 0);
  std::vector<TPair> closest;
  closest.reserve(size_t(nSmallest));
  double largest = -1;
  size_t largestSlot = 0;
  const size_t n = X.size();
  size_t lo = 0;
  for (size_t i = 0; i < n; ++i) {
    const double target = X[i] - d;
    // target rises with i, so lines too low for this one are too low for later ones and lo never
    // moves back.
    while (lo < i && X[lo] < target - r)
      ++lo;
    for (size_t j = lo; j < i; ++j) {
      double e = X[j] - target;
      if (e > r) break;
      e = std::fabs(e);
      // With d 10, r 2 and 4 classes, lines at 100 and 111 deviate by 1 and go to class 2, printed
      // in the row with upper edge 1.5. A deviation of exactly r is put in the last class.
      const int32_t c = std::min(int32_t(std::floor(e / r * nBins)), nBins - 1);
      ++counts[size_t(c)];
      if (int32_t(closest.size()) < nSmallest) {
        closest.push_back({i, j, e});
        if (e > largest) {
          largest = e;
          largestSlot = closest.size() - 1;
        }
      } else if (e < largest) {
        // The list is full, so the new pair takes the place of the worst one kept, and the scan
        // finds the new worst. A pair that only equals the worst is not taken.
        closest[largestSlot] = {i, j, e};
        largestSlot = 0;
        for (size_t k = 1; k < closest.size(); ++k)
          if (closest[k].e > closest[largestSlot].e) largestSlot = k;
        largest = closest[largestSlot].e;
      }
    }
  }
  t.WriteLn("Count of differences from " + FloatToStr(d));
  t.WriteLn(IntToStr(int64_t(n)) + " lines in total");
  for (int32_t c = 1; c <= nBins; ++c)
    t.WriteLn(MathSup::DToSMA(double(c) / nBins * r, 10, -1) + " " +
              PadLeft(IntToStr(counts[size_t(c - 1)]), 8));
  if (closest.empty()) return;
  t.WriteLn(IntToStr(int64_t(closest.size())) + " closest differences");
  std::vector<size_t> order(closest.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = k;
  // Sorts indexes instead of the pairs; with at most NSMALLEST entries, repeated neighbour swaps
  // are cheap enough.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t k = 0; k + 1 < order.size(); ++k)
      if (closest[order[k]].e > closest[order[k + 1]].e) {
        std::swap(order[k], order[k + 1]);
        swapped = true;
      }
  }
  for (size_t k : order) {
    const TPair& p = closest[k];
    t.WriteLn(PadLeft(FloatToStr(X[p.i]), 20) + " " + PadLeft(FloatToStr(X[p.j]), 20) + " " +
              FloatToStr(p.e));
  }
  t.WriteLn();
}
