/*
 * Cuts the peak list of a workspace into runs of overlapping neighbours, puts refitted runs back
 * in their place, and turns records into values that can be plotted, read out or marked. State
 * lives in the workspace: the records, NPeaks and the GroupFirst and GroupEnd range that must be
 * set before UnloadGroup. MoveToNextGroup is called repeatedly and hands its position back through
 * scanGroupEnd. Display and marking both take values and validity from GetVal, so a marked region
 * picks peaks by the values that are drawn. Group lookup relies on a group being a contiguous run
 * of equal IntTag.
 */
#include "orvante/spectrum/PeakGroups.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "orvante/spectrum/SpectrumWorkspace.h"

namespace PeakGroups {

using PeakFinders::TPeakFitInfo;

TPeakAxis AxisFromIndex(int32_t index) {
  return index >= 0 && index < PeakAxisCount ? TPeakAxis(index) : TPeakAxis::paPosition;
}

const char* AxisName(TPeakAxis axis) {
  return PeakAxisNames[size_t(AxisFromIndex(int32_t(axis)))];
}

bool BadPeakAxisAtMin(TPeakAxis axis) {
  switch (axis) {
  case TPeakAxis::paArea:
  case TPeakAxis::paGaussian:
  case TPeakAxis::paLorentzian:
  case TPeakAxis::paBaseLine:
  case TPeakAxis::paCofMArea:
  case TPeakAxis::paCofMWidth:
    return true;
  default:
    return false;
  }
}

bool IsErrorAxis(TPeakAxis axis) {
  switch (axis) {
  case TPeakAxis::paPositionErr:
  case TPeakAxis::paAreaErr:
  case TPeakAxis::paGaussianErr:
  case TPeakAxis::paLorentzianErr:
  case TPeakAxis::paErr:
    return true;
  default:
    return false;
  }
}

// The centre-of-mass records carry no errors, so an error axis falls back to the plain quantity,
// and both shape widths share the one width. Axes with no counterpart, such as paNumber, pass
// through unchanged.
TPeakAxis CofMAxis(TPeakAxis axis) {
  switch (axis) {
  case TPeakAxis::paPosition:
  case TPeakAxis::paPositionErr:
    return TPeakAxis::paCofMPos;
  case TPeakAxis::paArea:
  case TPeakAxis::paAreaErr:
    return TPeakAxis::paCofMArea;
  case TPeakAxis::paGaussian:
  case TPeakAxis::paGaussianErr:
  case TPeakAxis::paLorentzian:
  case TPeakAxis::paLorentzianErr:
    return TPeakAxis::paCofMWidth;
  case TPeakAxis::paBaseLine:
  case TPeakAxis::paBaseLineErr:
    return TPeakAxis::paCofMBaseline;
  default:
    return axis;
  }
}

namespace {

// NPeaks and the length of PeakFits can differ, so an index must be below both before a record is
// touched.
bool InRange(const TSpectrumWorkspace& w, int32_t i) {
  return i >= 0 && i < w.NPeaks && size_t(i) < w.PeakFits.size();
}

// The centre-of-mass record of peak i; the fit record's copy when the scan
// list is shorter.
const PeakFinders::TPeakInfo& CofM(const TSpectrumWorkspace& w, int32_t i) {
  // Only the Peaks length is tested here; i must already have passed InRange, or the fallback
  // reads beyond PeakFits.
  return size_t(i) < w.Peaks.size() ? w.Peaks[size_t(i)] : w.PeakFits[size_t(i)].Info;
}

} // namespace

bool GetVal(const TSpectrumWorkspace& w, int32_t i, double& y, double& err, TPeakAxis axis,
            bool log) {
  // Both outputs are cleared first so that an index out of range yields zeros. After a later
  // false, y can still hold the rejected value, which is why the callers replace it with an edge
  // of the range.
  y = 0;
  err = 0;
  if (!InRange(w, i)) return false;
  const TPeakFitInfo& f = w.PeakFits[size_t(i)];
  switch (axis) {
  case TPeakAxis::paPosition:
    y = f.Info.Centre;
    err = f.CentreError;
    break;
  case TPeakAxis::paPositionErr:
    y = f.CentreError;
    break;
  case TPeakAxis::paArea:
    y = f.Info.Area;
    err = f.AreaError;
    break;
  case TPeakAxis::paAreaErr:
    y = f.AreaError;
    break;
  case TPeakAxis::paGaussian:
  case TPeakAxis::paLorentzian:
    y = f.Info.Width;
    err = f.WidthError;
    break;
  case TPeakAxis::paGaussianErr:
  case TPeakAxis::paLorentzianErr:
    y = f.WidthError;
    break;
  case TPeakAxis::paBaseLine:
    y = f.Info.Background;
    err = f.BackgroundError;
    break;
  case TPeakAxis::paBaseLineErr:
    y = f.BackgroundError;
    break;
  case TPeakAxis::paErr:
    y = f.FitError;
    break;
  case TPeakAxis::paNumber:
    y = i;
    break;
  case TPeakAxis::paGroup:
    y = f.IntTag;
    break;
  case TPeakAxis::paGroupSize: {
    int32_t first = 0, last = 0;
    FindGroup(w, i, first, last);
    y = last - first;
    break;
  }
  case TPeakAxis::paStatus:
    y = f.ShortTag;
    break;
  case TPeakAxis::paCofMPos:
    y = CofM(w, i).Centre;
    break;
  case TPeakAxis::paCofMArea:
    y = CofM(w, i).Area;
    break;
  case TPeakAxis::paCofMWidth:
    y = CofM(w, i).Width;
    break;
  case TPeakAxis::paCofMBaseline:
    y = CofM(w, i).Background;
    break;
  case TPeakAxis::paPosCofMPos:
    y = f.Info.Centre - CofM(w, i).Centre;
    break;
  }
  // An error of 0 counts as no value, whereas 0 or a negative number on a plain axis such as
  // paPosition stays valid.
  if (!std::isfinite(y) || (IsErrorAxis(axis) && y <= 0)) return false;
  if (!std::isfinite(err)) err = 0;
  if (log) {
    if (y <= 0) return false;
    // The error must be taken before y is overwritten, as it needs the linear value. It is the
    // upward distance on the log scale: y = 100 with err = 900 gives log10(1000) - 2 = 1, and y
    // becomes 2.
    err = std::log10(y + err) - std::log10(y);
    y = std::log10(y);
  }
  return true;
}

int32_t FindGroup(const TSpectrumWorkspace& w, int32_t i, int32_t& first, int32_t& last) {
  if (!InRange(w, i)) {
    first = last = i;
    return 0;
  }
  const int32_t g = w.PeakFits[size_t(i)].IntTag;
  first = i;
  // Only adjacent records are followed, so the same number further away in the list does not
  // count. With tags 1, 2, 2, 2, 3 and i = 2, first becomes 1, last becomes 4 and the result is 2.
  while (first > 0 && w.PeakFits[size_t(first - 1)].IntTag == g)
    --first;
  last = first + 1;
  while (last < w.NPeaks && size_t(last) < w.PeakFits.size() &&
         w.PeakFits[size_t(last)].IntTag == g)
    ++last;
  return g;
}

std::string PeakReadout(const TSpectrumWorkspace& w, int32_t index) {
  if (index < 0) return {};
  char buf[64];
  if (w.GroupLoaded && InRange(w, index)) {
    int32_t first = 0, last = 0;
    const int32_t g = FindGroup(w, index, first, last);
    // The example of FindGroup, index 2 in tags 1, 2, 2, 2, 3, reads " #2.2/3 (3)": group 2,
    // second of three, third in the list. Without loaded fits the bare index is shown, counted
    // from 0.
    std::snprintf(buf, sizeof buf, " #%d.%d/%d (%d)", g, index - first + 1, last - first,
                  index + 1);
  } else {
    std::snprintf(buf, sizeof buf, " #%d", index);
  }
  return buf;
}

namespace {

// The "too small" test: status 1 for a small area, 2 for a small width.
int16_t SmallStatus(const PeakFinders::TPeakInfo& p, double minWidth, double minArea) {
  // Area is tested first, so a peak failing both limits gets status 1. A value equal to its limit
  // is accepted.
  if (p.Area < minArea) return StatusAreaTooSmall;
  if (p.Width < minWidth) return StatusWidthTooSmall;
  return StatusAccepted;
}

bool Overlaps(const PeakFinders::TPeakInfo& a, const PeakFinders::TPeakInfo& b) {
  // Full widths are added, not halves: with widths 2 and 2, centres 10 and 13 overlap (3 < 4),
  // while 10 and 14 do not.
  return std::fabs(b.Centre - a.Centre) < a.Width + b.Width;
}

// The end of the run of peaks overlapping from k on; k + 1 for a too-small k.
int32_t RunEnd(const TSpectrumWorkspace& w, int32_t k, double minWidth, double minArea) {
  // Each peak is compared only with the one before it, so a run is a chain: centres 10, 13 and 16
  // with width 2 form one run although the outer two do not overlap. k must be a valid index. The
  // result is always above k, which keeps the loops that step from run to run moving.
  const int32_t n = std::min(w.NPeaks, int32_t(w.PeakFits.size()));
  if (SmallStatus(w.PeakFits[size_t(k)].Info, minWidth, minArea) != StatusAccepted) return k + 1;
  int32_t j = k + 1;
  while (j < n && Overlaps(w.PeakFits[size_t(j - 1)].Info, w.PeakFits[size_t(j)].Info) &&
         SmallStatus(w.PeakFits[size_t(j)].Info, minWidth, minArea) == StatusAccepted)
    ++j;
  return j;
}

} // namespace

bool MoveToNextGroup(TSpectrumWorkspace& w, double minWidth, double minArea, int32_t& scanGroupEnd,
                     int32_t& groupNumber, int32_t& first) {
  const int32_t k = scanGroupEnd;
  first = k;
  if (k >= w.NPeaks || size_t(k) >= w.PeakFits.size()) return false;
  const int32_t j = RunEnd(w, k, minWidth, minArea);
  for (int32_t i = k; i < j; ++i) {
    TPeakFitInfo& f = w.PeakFits[size_t(i)];
    f.IntTag = groupNumber;
    f.ShortTag = SmallStatus(f.Info, minWidth, minArea);
    f.HasErrors = false;
  }
  // Testing the first record is enough, because RunEnd lets a too-small peak into a run only when
  // it is alone there.
  const bool loadable = w.PeakFits[size_t(k)].ShortTag == StatusAccepted;
  w.GroupLoaded = true;
  ++groupNumber;
  // A too-small peak also uses up a group number and advances the scan by one. A false result
  // therefore does not by itself mean the end; at the end scanGroupEnd and groupNumber stay as
  // they were.
  scanGroupEnd = j;
  return loadable;
}

bool OverlapGroup(const TSpectrumWorkspace& w, int32_t i, double minWidth, double minArea,
                  int32_t& first, int32_t& end) {
  first = i;
  end = i + 1;
  if (!InRange(w, i)) return false;
  // The cutting is replayed from the first peak, giving the same borders as a grouping scan
  // started at 0 with the same limits.
  int32_t k = 0;
  while (k <= i) {
    const int32_t j = RunEnd(w, k, minWidth, minArea);
    if (i < j) {
      first = k;
      end = j;
      return SmallStatus(w.PeakFits[size_t(i)].Info, minWidth, minArea) == StatusAccepted;
    }
    k = j;
  }
  return false;
}

bool TPeakInfoSorter::InOrder(int32_t i, int32_t j) {
  TPeakFitInfo& a = m_fits[size_t(m_first + i)];
  TPeakFitInfo& b = m_fits[size_t(m_first + j)];
  // The comparison also does the exchange, moving whole records so that tags and flags travel with
  // their peak. Equal centres count as in order and are not swapped. Indices are relative to
  // m_first.
  if (!(b.Info.Centre < a.Info.Centre)) return true;
  std::swap(a, b);
  return false;
}

void UnloadGroup(TSpectrumWorkspace& w, int32_t m, const TGetFit& getFit, int32_t fitterFirst,
                 int32_t fitterLast) {
  if (w.GroupEnd <= 0 || m < 0) return;
  const int32_t gFirst = w.GroupFirst;
  const int32_t gEnd = std::min(w.GroupEnd, w.NPeaks);
  if (gFirst < 0 || gFirst > gEnd) return;
  // The change in record count. A group at 3 .. 4 in a list of 8 refitted with m = 3 gives d = 1:
  // NPeaks becomes 9 and GroupEnd 6. With m = 1, d is -1 and NPeaks becomes 7.
  const int32_t d = m - (gEnd - gFirst);
  const int32_t n = w.NPeaks;
  if (w.Peaks.size() < size_t(n)) w.Peaks.resize(size_t(n));
  if (w.PeakFits.size() < size_t(n)) w.PeakFits.resize(size_t(n));
  if (d > 0) {
    w.PeakFits.resize(std::max(w.PeakFits.size(), size_t(n + d)));
    w.Peaks.resize(std::max(w.Peaks.size(), size_t(n + d)));
    // Source and target ranges overlap, so growing copies from the top down; going upward would
    // overwrite records not yet moved. Shrinking copies upward for the same reason. The slots
    // handed to getFit still hold earlier records, so a field it leaves alone keeps old content.
    for (int32_t i = n - 1; i >= gFirst; --i) {
      w.PeakFits[size_t(i + d)] = w.PeakFits[size_t(i)];
      w.Peaks[size_t(i + d)] = w.Peaks[size_t(i)];
    }
  } else if (d < 0) {
    for (int32_t i = gEnd; i < n; ++i) {
      w.PeakFits[size_t(i + d)] = w.PeakFits[size_t(i)];
      w.Peaks[size_t(i + d)] = w.Peaks[size_t(i)];
    }
    w.PeakFits.resize(size_t(n + d));
    w.Peaks.resize(size_t(n + d));
  }
  w.NPeaks = n + d;
  w.GroupEnd = gFirst + m;
  for (int32_t k = 0; k < m; ++k)
    getFit(k, w.PeakFits[size_t(gFirst + k)]);
  // Sorting has to precede the windows, since the inner boundaries are taken between neighbours in
  // position order.
  TPeakInfoSorter(w.PeakFits, gFirst).Sort(m);
  if (m <= 0) return;
  const int32_t a = w.LocalIndex(fitterFirst), b = w.LocalIndex(fitterLast);
  w.PeakFits[size_t(gFirst)].Info.First = std::min(a, b);
  w.PeakFits[size_t(gFirst + m - 1)].Info.Last = std::max(a, b);
  for (int32_t i = gFirst; i < gFirst + m; ++i) {
    PeakFinders::TPeakInfo& p = w.PeakFits[size_t(i)].Info;
    p.Peak = w.ClosestLocal(p.Centre);
    if (i > gFirst) {
      PeakFinders::TPeakInfo& prev = w.PeakFits[size_t(i - 1)].Info;
      // Centres at points 120 and 131 give 251 / 2 = 125, and both windows include that point.
      const int32_t mid = (prev.Peak + p.Peak) / 2;
      p.First = mid;
      prev.Last = mid;
      // The previous record was copied to Peaks one turn earlier, before its Last was known, so
      // the copy is updated here too.
      w.Peaks[size_t(i - 1)].Last = mid;
    }
    w.Peaks[size_t(i)] = p;
  }
}

namespace {

bool Visible(double x, double xMin, double xMax) {
  return x >= xMin && x <= xMax;
}

} // namespace

TFitInfoPlot FitInfoPoints(const TSpectrumWorkspace& w, TPeakAxis axis, bool log, bool hideBad,
                           double xMin, double xMax) {
  TFitInfoPlot plot;
  plot.Axis = w.GroupLoaded ? axis : CofMAxis(axis);
  const int32_t n = std::min(w.NPeaks, int32_t(w.PeakFits.size()));
  if (n <= 0) return plot;
  for (int32_t i = 0; i < n; ++i) {
    const TPeakFitInfo& f = w.PeakFits[size_t(i)];
    if (!Visible(f.Info.Centre, xMin, xMax)) continue;
    double y = 0, err = 0;
    // The first pass only finds the range, because peaks without a value are placed on its final
    // edges in the second pass. Valid peaks with a cleared flag widen the range unless hideBad is
    // set.
    if (!GetVal(w, i, y, err, plot.Axis, log) || (hideBad && !f.HasErrors)) continue;
    if (!plot.Any) {
      plot.Min = y - err;
      plot.Max = y + err;
      plot.Any = true;
    } else {
      plot.Min = std::min(plot.Min, y - err);
      plot.Max = std::max(plot.Max, y + err);
    }
  }
  // With no valid value there is no edge to place anything on, so no points are returned at all.
  if (!plot.Any) return plot;
  if ((plot.Axis == TPeakAxis::paArea || plot.Axis == TPeakAxis::paCofMArea) && plot.Min > 0)
    plot.Min = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TPeakFitInfo& f = w.PeakFits[size_t(i)];
    if (!Visible(f.Info.Centre, xMin, xMax)) continue;
    TFitInfoPoint p;
    p.Index = i;
    p.X = f.Info.Centre;
    const bool valid = GetVal(w, i, p.Y, p.Err, plot.Axis, log);
    if (!valid) {
      p.Y = BadPeakAxisAtMin(plot.Axis) ? plot.Min : plot.Max;
      p.Err = 0;
    }
    // A set HasErrors means a good peak here. MoveToNextGroup clears it, so freshly cut groups
    // draw with mark 2, or vanish under hideBad, until the flag is set.
    if (valid && f.HasErrors) {
      p.Mark = 1;
    } else {
      if (hideBad) continue;
      p.Mark = 2;
    }
    plot.Points.push_back(p);
  }
  return plot;
}

int32_t MarkAreaOK(TSpectrumWorkspace& w, TPeakAxis axis, bool log, bool hideBad, double xMin,
                   double xMax, double fitMin, double fitMax, double left, double top, double right,
                   double bottom, bool ok, bool outside) {
  if (!w.GroupLoaded) return 0;
  int32_t changed = 0;
  const int32_t n = std::min(w.NPeaks, int32_t(w.PeakFits.size()));
  for (int32_t i = 0; i < n; ++i) {
    TPeakFitInfo& f = w.PeakFits[size_t(i)];
    const double x = f.Info.Centre;
    const bool inX = left <= x && x <= right;
    // With outside, peaks left and right of the rectangle take part as well, but those out of view
    // keep their flags.
    if (!(inX || outside) || !Visible(x, xMin, xMax)) continue;
    double y = 0, err = 0;
    const bool valid = GetVal(w, i, y, err, axis, log);
    if (!valid) y = BadPeakAxisAtMin(axis) ? fitMin : fitMax;
    if (hideBad && !(valid && f.HasErrors)) continue;
    const bool inside = inX && bottom <= y && y <= top;
    // True for peaks within the rectangle when outside is false, and for the others when it is
    // true. The count includes flags that already had the value ok. A rectangle with bottom above
    // top contains nothing.
    if (inside != outside) {
      f.HasErrors = ok;
      ++changed;
    }
  }
  return changed;
}

bool PlanePoint(const TSpectrumWorkspace& w, const TPeakPlane& plane, int32_t i, double& x,
                double& y) {
  if (!InRange(w, i)) return false;
  double dx = 0, dy = 0;
  // Both values are fetched before either is judged, so one missing value can go to its edge while
  // the other keeps its own.
  const bool xv = GetVal(w, i, x, dx, plane.XAxis, plane.LogX);
  const bool yv = GetVal(w, i, y, dy, plane.YAxis, plane.LogY);
  if (!xv && !yv) return false;
  if (plane.HideBad && !(xv && yv && w.PeakFits[size_t(i)].HasErrors)) return false;
  if (!xv) x = BadPeakAxisAtMin(plane.XAxis) ? plane.XMin : plane.XMax;
  if (!yv) y = BadPeakAxisAtMin(plane.YAxis) ? plane.YMin : plane.YMax;
  return true;
}

int32_t MarkRegionOK(TSpectrumWorkspace& w, const TPeakPlane& plane, double left, double top,
                     double right, double bottom, bool ok, bool outside) {
  int32_t changed = 0;
  const int32_t n = std::min(w.NPeaks, int32_t(w.PeakFits.size()));
  for (int32_t i = 0; i < n; ++i) {
    double x = 0, y = 0;
    // Peaks that PlanePoint rejects, having neither value or being hidden, are not touched even
    // when marking outside.
    if (!PlanePoint(w, plane, i, x, y)) continue;
    const bool inside = left <= x && x <= right && bottom <= y && y <= top;
    if (inside != outside) {
      w.PeakFits[size_t(i)].HasErrors = ok;
      ++changed;
    }
  }
  return changed;
}

} // namespace PeakGroups
