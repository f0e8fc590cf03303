// The edits of an experimental spectrum's points. The five point arrays stay
// in step through every edit: UncalibratedX is cut, removed and sorted with
// the others, or the saved positions would belong to other points.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "lutils/Units.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/SavitzkyGolay.h"
#include "utils/ShellSort.h"
#include "utils/xml/ovDOM.h"

namespace {

// Cuts, rebins, averages, sorts, smooths, splits and joins the points of an experimental spectrum,
// and applies or drops its frequency calibration. Edits that resize or reorder points in place go
// through ForEachArray, which treats every array as long as X alike. Single points are deleted by
// setting their X to NaN and calling Sort, whose first step, RemoveNullPoints, takes them out.
// Split and JoinTo store adjusted positions before DiscardCalibration resets the offset and scale.
// The edits belong to the main thread.
Profile::TSectionName g_sortTime("Plot Sort");

// The arrays that travel with the points, each when it holds one entry per point
// (a line list may hold positions without intensities).
template <typename F> void ForEachArray(TExperimentalPlot& p, F f) {
  // The length is taken before the first call because f may resize X. Read later, it would no
  // longer match the arrays still to be edited, and they would be skipped.
  const size_t n = p.X.size();
  f(p.X);
  for (TDoubleArray* a : {&p.Y, &p.W, &p.WY, &p.UncalibratedX})
    if (!a->empty() && a->size() == n) f(*a);
}

} // namespace

// Swaps entries of all five arrays: the sort keeps them in step.
class TExperimentalPlotSorter : public TShellSorter {
public:
  TExperimentalPlotSorter(TExperimentalPlot& plot, bool descending)
      : Plot(plot), Descending(descending) {}
  // Tests a pair and also repairs it: a false return means the entries have already been swapped.
  // Equal positions count as in order in both directions, so a tie causes no exchange. Positions
  // must be finite, since a NaN fails either comparison; Sort drops such points first.
  bool InOrder(int32_t i, int32_t j) override {
    const double a = Plot.X[size_t(i)], b = Plot.X[size_t(j)];
    if (Descending ? a >= b : a <= b) return true;
    Swap(i, j);
    return false;
  }
  // An array whose length differs from that of X is left out, so a line list without intensities
  // is not indexed past its end.
  void Swap(int32_t i, int32_t j) {
    ForEachArray(Plot, [&](TDoubleArray& a) { std::swap(a[size_t(i)], a[size_t(j)]); });
  }
  TExperimentalPlot& Plot;
  bool Descending;
};

// Keeps points a to b, both included; a range that ends before it starts leaves none. Of 10
// points, all in use, Crop(3, 6) keeps 6 - 3 + 1 = 4, and old point 3 becomes point 0.
void TExperimentalPlot::Crop(int32_t a, int32_t b) {
  assert(MNode::IsMainThread());
  BeginModification();
  a = std::max(a, 0);
  b = std::min(b, EndPoint());
  const size_t keep = b >= a ? size_t(b - a + 1) : 0;
  ForEachArray(*this, [&](TDoubleArray& v) {
    // Copying forwards within one array works because the destination lies before the source. With
    // a at 0 the points are already in place and the resize cuts the tail.
    if (a > 0 && b >= a) std::copy(v.begin() + a, v.begin() + b + 1, v.begin());
    v.resize(keep);
  });
  // The used range counts from the old first point, so it moves down by a: with a = 3, a first
  // point of 5 becomes 2 and one of 1 stops at 0.
  SetSetting(sFirstPoint, std::max(GetSetting(sFirstPoint) - a, 0));
  if (GetSetting(sLastPoint) > 0)
    SetSetting(sLastPoint, std::min(GetSetting(sLastPoint) - a, int32_t(X.size()) - 1));
  FixupProperties();
}

// Replaces the points by evenly spaced bin means on the raw axis. With step 1 and positions 10.2,
// 10.4 and 13.1, bin 0 is centred on 10 and averages the first two, bins 1 and 2 are empty, and
// bin 3, centred on 13, holds the last.
void TExperimentalPlot::Rebin(double step) {
  assert(MNode::IsMainThread());
  BeginModification();
  DiscardCalibration();
  // The walk over the bins needs finite, ascending positions. A NaN left in X would fail every
  // comparison with upper, p would stop advancing and the loop would not end.
  Sort(true);
  const int32_t n = NPoints();
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (n == 0 || !(step > 0)) return;
  const bool hasW = W.size() == size_t(n), hasWY = WY.size() == size_t(n);
  const double c0 = std::trunc(X[0] / step) * step;
  struct TBin {
    int64_t Index;
    double Y, W, WY;
  };
  std::vector<TBin> filled;
  int32_t p = 0;
  for (int64_t bin = 0; p < n; ++bin) {
    // A bin leaves its upper edge to the next one: with step 1, a point at 10.5 goes to centre 11,
    // not 10.
    const double upper = c0 + double(bin) * step + step / 2;
    int32_t end = p;
    while (end < n && X[size_t(end)] < upper)
      ++end;
    if (end > p) {
      TBin b{bin, 0, 0, 0};
      for (int32_t i = p; i < end; ++i) {
        b.Y += Y[size_t(i)];
        if (hasW) b.W += W[size_t(i)];
        if (hasWY) b.WY += WY[size_t(i)];
      }
      const double count = end - p;
      b.Y /= count;
      b.W /= count;
      b.WY /= count;
      filled.push_back(b);
    }
    p = end;
  }
  TDoubleArray nx, ny, nw, nwy;
  for (size_t k = 0; k < filled.size(); ++k) {
    const TBin& b = filled[k];
    if (k > 0) {
      // Empty bins between two filled ones: the straight line by bin number.
      const TBin& a = filled[k - 1];
      for (int64_t e = a.Index + 1; e < b.Index; ++e) {
        // Between filled bins 0 and 3, bins 1 and 2 have t = 1/3 and 2/3, so means of 6 and 12
        // give them 8 and 10.
        const double t = double(e - a.Index) / double(b.Index - a.Index);
        nx.push_back(c0 + double(e) * step);
        ny.push_back(a.Y + t * (b.Y - a.Y));
        nw.push_back(a.W + t * (b.W - a.W));
        nwy.push_back(a.WY + t * (b.WY - a.WY));
      }
    }
    nx.push_back(c0 + double(b.Index) * step);
    ny.push_back(b.Y);
    nw.push_back(b.W);
    nwy.push_back(b.WY);
  }
  X = std::move(nx);
  Y = std::move(ny);
  // Without weights the new arrays hold zeros, which must not pass for real weights, so the
  // channel stays empty.
  W = hasW ? std::move(nw) : TDoubleArray{};
  WY = hasWY ? std::move(nwy) : TDoubleArray{};
  UncalibratedX.clear();
  SetSetting(sFirstPoint, 0);
  SetSetting(sLastPoint, -1);
  CheckProperties();
}

// Replaces each run of n points by its mean. A shorter last run is divided by its own length: 7
// points with n = 3 become means of 3, 3 and 1 points.
void TExperimentalPlot::Compress(int32_t n) {
  assert(MNode::IsMainThread());
  if (n < 1) return;
  BeginModification();
  ForEachArray(*this, [&](TDoubleArray& v) {
    size_t out = 0;
    for (size_t start = 0; start < v.size(); start += size_t(n), ++out) {
      const size_t end = std::min(v.size(), start + size_t(n));
      double s = 0;
      for (size_t i = start; i < end; ++i)
        s += v[i];
      // The write index does not pass the start of the run being read, so averaging in place
      // overwrites no value still needed.
      v[out] = s / double(end - start);
    }
    v.resize(out);
  });
  SetSetting(sFirstPoint, 0);
  SetSetting(sLastPoint, -1);
  CheckProperties();
}

// Deletes the point nearest to f. IntensityAt is called for its index, which is -1 for fewer than
// two points, so a lone point stays.
void TExperimentalPlot::Deglitch(double f) {
  assert(MNode::IsMainThread());
  int32_t k = -1;
  IntensityAt(f, k);
  if (k < 0 || k >= NPoints()) return;
  SaveForUndo();
  X[size_t(k)] = std::numeric_limits<double>::quiet_NaN();
  Sort(true);
  CheckProperties();
}

// Deletes the points from the lower bound up to, but not including, the upper one. The bounds
// arrive on the adjusted axis in the given units and become raw positions, to be compared with X.
void TExperimentalPlot::DeletePoints(double x1, double x2, TResonanceUnits units) {
  assert(MNode::IsMainThread());
  const TResonanceUnits own = GetUnits(sUnits);
  x1 = DeAdjustFrequency(double(Units::Convert(x1, units, own)));
  x2 = DeAdjustFrequency(double(Units::Convert(x2, units, own)));
  // A conversion between wavelength and wavenumber, or a negative frequency scale, can turn the
  // bounds round.
  MathSup::InOrder(x1, x2);
  // The window is raw now, so the test is against the raw range.
  if (x2 < RawHMin || x1 > RawHMax || X.empty()) return;
  SaveForUndo();
  Sort(true);
  if (X.empty()) return;
  int32_t k = PeakFinders::ClosestPoint(x1, X, IsSorted(), 0, -1);
  // The nearest point may lie just below the window. For positions 1, 2, 3, 4 and a window of 1.4
  // to 3.5 it is index 0, so k moves to 1; indexes 1 and 2 go, and m ends at 3.
  if (X[size_t(k)] < x1) ++k;
  int32_t m = k;
  while (m < NPoints() && X[size_t(m)] < x2)
    X[size_t(m++)] = std::numeric_limits<double>::quiet_NaN();
  Sort(true);
  SetComment(GetComment() + "\n" + "Delete points: " + std::to_string(k) + "-" + std::to_string(m) +
             " (" + FloatToStr(x1) + "-" + FloatToStr(x2) + ")");
  CheckProperties();
}

// Drops points whose position is not finite or whose weight, where the channel has one per point,
// is not finite and positive, and returns the order of the rest. Sort passes false for checkY, so
// points with a non-finite intensity survive it.
MathSup::TSortOrder TExperimentalPlot::RemoveNullPoints(bool checkY) {
  assert(MNode::IsMainThread());
  BeginModification();
  const size_t n = X.size();
  auto usable = [&](size_t i) {
    if (!std::isfinite(X[i])) return false;
    if (checkY && i < Y.size() && !std::isfinite(Y[i])) return false;
    if (W.size() == n && !(std::isfinite(W[i]) && W[i] > 0)) return false;
    if (WY.size() == n && !(std::isfinite(WY[i]) && WY[i] > 0)) return false;
    return true;
  };
  // One compacting pass: linear, where removing run by run is quadratic.
  std::vector<char> keep(n);
  // The verdicts are stored before any array is compacted, because compacting X overwrites the
  // values they depend on.
  for (size_t i = 0; i < n; ++i)
    keep[i] = usable(i);
  ForEachArray(*this, [&](TDoubleArray& v) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i)
      if (keep[i]) v[out++] = v[i];
    v.resize(out);
  });
  const size_t m = X.size();
  using MathSup::TSortOrder;
  if (m <= 1) return TSortOrder::soIdentical;
  // The last two positions set the direction, and the rest are checked against it backwards. Equal
  // neighbours further back fit either direction: 1, 2, 2, 3 is ascending, while 3, 1, 2 is not
  // monotonic.
  TSortOrder order = X[m - 1] > X[m - 2] ? TSortOrder::soAscending : TSortOrder::soDescending;
  for (size_t k = m - 2; k >= 1; --k) {
    const double later = X[k], earlier = X[k - 1];
    if (order == TSortOrder::soAscending ? later < earlier : later > earlier)
      return TSortOrder::soNotMonotonic;
  }
  return order;
}

void TExperimentalPlot::Sort(bool ascending) {
  assert(MNode::IsMainThread());
  Profile::TTimedSection timed(g_sortTime);
  // This runs even if the points are already in the wanted order; Deglitch and DeletePoints rely
  // on it to remove the points they have marked.
  SortOrder = RemoveNullPoints(false);
  const auto target =
      ascending ? MathSup::TSortOrder::soAscending : MathSup::TSortOrder::soDescending;
  if (SortOrder == MathSup::TSortOrder::soIdentical || SortOrder == target) return;
  TExperimentalPlotSorter sorter(*this, !ascending);
  sorter.Sort(int32_t(X.size()));
  SortOrder = target;
}

void TExperimentalPlot::SwapXandY() {
  assert(MNode::IsMainThread());
  BeginModification();
  std::swap(X, Y);
  SetThisModified(true);
}

void TExperimentalPlot::SwapWeights() {
  assert(MNode::IsMainThread());
  BeginModification();
  std::swap(W, WY);
  SetThisModified(true);
}

void TExperimentalPlot::VerticalScale(double factor) {
  assert(MNode::IsMainThread());
  SaveForUndo();
  for (double& y : Y)
    y *= factor;
  CheckProperties();
}

void TExperimentalPlot::Smooth(int32_t width, int32_t derivative, int32_t order) {
  // Integer halving keeps the window symmetric: widths 4 and 5 both ask for 2 points on either
  // side.
  const TDoubleArray c =
      SavitzkyGolay::SmoothingCoefficients(width / 2, width / 2, derivative, order);
  if (c.empty()) throw EReportException("Invalid combination for smoothing");
  ConvoluteData(c);
}

void TExperimentalPlot::ConvoluteData(const TDoubleArray& coefficients) {
  assert(MNode::IsMainThread());
  // Refused before SaveForUndo, so a bad call does not cost the undo copy. An odd count gives the
  // window a middle point.
  if (coefficients.size() % 2 == 0) throw Exception("Convolute: number of points must be odd");
  SaveForUndo();
  // Reads the saved copy and writes Y, so no result is computed from a neighbour that is already
  // smoothed.
  if (!YUndo.empty())
    // The ends repeat the first and last value.
    PeakFinders::Convolute(YUndo, coefficients, YUndo.front(), YUndo.back(), 0, -1, Y);
  CheckProperties();
}

// Makes the raw positions in X the axis. A caller that wants the points to stay where they appear
// must store adjusted positions first.
void TExperimentalPlot::DiscardCalibration() {
  UncalibratedX.clear();
  m_curve.reset();
  SetParameter(pFrequencyOffset, 0);
  SetParameter(pFrequencyScale, 1);
}

void TExperimentalPlot::DiscardFrequency() {
  assert(MNode::IsMainThread());
  SaveForUndo();
  for (size_t i = 0; i < X.size(); ++i)
    X[i] = double(i);
  DiscardCalibration();
}

void TExperimentalPlot::DiscardIntensity() {
  assert(MNode::IsMainThread());
  SaveForUndo();
  std::fill(Y.begin(), Y.end(), 1.0);
  SetLineList(sIsLineList, true);
  SetThisModified(true);
}

// Moves the point nearest to f and those after it into a new overlay with the same owner, and
// returns it. The limits leave two points or more on either side: of 10 points, the split index
// may be 2 to 8.
TExperimentalPlot* TExperimentalPlot::Split(double f) {
  assert(MNode::IsMainThread());
  int32_t k = -1;
  IntensityAt(f, k);
  const int32_t last = NPoints() - 1;
  if (k >= last || k <= 1) throw EReportException("Split point off end of overlay");
  BeginModification();
  // The offset and scale are baked into both parts, so neither moves on the
  // axis when the calibration is discarded.
  for (double& x : X)
    x = AdjustFrequency(x);
  auto* part = TMNode::New<TExperimentalPlot>(Owner());
  part->SetName(GetName() + " part");
  part->SetParameter(pBaseline, GetParameter(pBaseline));
  part->SetParameter(pScale, GetParameter(pScale));
  part->SetUnits(sUnits, GetUnits(sUnits));
  part->SetIntensityUnits(sIntensityUnits, GetIntensityUnits(sIntensityUnits));
  part->SetSetting(sColour, GetSetting(sColour));
  part->SetLineList(sIsLineList, IsLineList());
  auto move = [&](TDoubleArray& from, TDoubleArray& to) {
    // An absent weight channel stays absent in the new part.
    if (from.size() <= size_t(k)) return;
    to.assign(from.begin() + k, from.end());
    from.resize(size_t(k));
  };
  move(Y, part->Y);
  move(X, part->X);
  DiscardCalibration();
  move(W, part->W);
  move(WY, part->WY);
  SetSetting(sLastPoint, -1);
  part->SetSetting(sLastPoint, -1);
  CheckProperties();
  part->CheckProperties();
  return part;
}

namespace {

// Sorts an overlay into the order a join needs; the order stays even when a
// later check of the join fails.
void FixOrder(TExperimentalPlot& p, bool order) {
  if (p.X.size() < 2) return;
  const TResonanceUnits u = p.GetUnits(TPlot::sUnits);
  const bool wavelength = u == TResonanceUnits::sqrtcm1 || u == TResonanceUnits::nmVac ||
                          u == TResonanceUnits::nmAir || u == TResonanceUnits::angVac ||
                          u == TResonanceUnits::angAir;
  // True asks for rising raw positions. That holds for cm1 with order true and a positive scale; a
  // unit from the list above, order false or a negative scale each reverse it, and two reversals
  // cancel.
  const bool want = (wavelength != order) != (p.GetParameter(TPlot::pFrequencyScale) < 0);
  if ((p.X.front() < p.X.back()) != want) {
    p.Sort(p.X.front() > p.X.back());
    p.CheckProperties();
  }
}

} // namespace

void TExperimentalPlot::JoinTo(double f, TExperimentalPlot& other, bool scaled, bool order) {
  assert(MNode::IsMainThread());
  if (GetUnits(sUnits) != other.GetUnits(sUnits))
    throw EReportException("Overlays have different units");
  FixOrder(*this, order);
  FixOrder(other, order);
  if (other.GetHMin() < GetHMin()) throw EReportException("Overlays out of order");
  f = std::min(f, GetHMax());
  f = std::max(f, other.GetHMin());
  int32_t i = -1, j = -1;
  IntensityAt(f, i);
  other.IntensityAt(f, j);
  // The left overlay gives up its nearest point, and the right one starts at its own, so the seam
  // has no double point. With points at 0 to 10 and 8 to 18, spaced by 1, and f = 9, the left
  // gives 0 to 8 and the right 9 to 18.
  --i;
  if (i <= 0) throw EReportException("No contribution from left overlay");
  // A one-point overlay has no closest point (index -1).
  if (j < 0 || j >= other.NPoints() - 1)
    throw EReportException("No contribution from right overlay");
  BeginModification();
  const size_t keep = size_t(i) + 1, n = other.Y.size();
  TDoubleArray y(Y.begin(), Y.begin() + i + 1), x;
  for (size_t m = size_t(j); m < n; ++m) {
    const double v = other.Y[m];
    // Brings the other overlay's adjusted intensity to this one's raw level: with scale 2 and
    // baseline 1 here, an adjusted 10 is stored as 6.
    y.push_back(scaled ? other.AdjustIntensity(v) / GetParameter(pScale) + GetParameter(pBaseline)
                       : v);
  }
  // Both sides are adjusted while their offsets and scales still apply; after DiscardCalibration
  // this overlay's own would be lost.
  for (size_t k = 0; k < keep; ++k)
    x.push_back(AdjustFrequency(X[k]));
  for (size_t m = size_t(j); m < n; ++m)
    x.push_back(other.AdjustFrequency(other.X[m]));
  // A channel only one side has is padded with 1 on the other, the value a
  // weight not given takes in the point text.
  auto join = [&](const TDoubleArray& mine, const TDoubleArray& theirs) {
    TDoubleArray out;
    if (mine.empty() && theirs.empty()) return out;
    for (size_t k = 0; k < keep; ++k)
      out.push_back(k < mine.size() ? mine[k] : 1.0);
    for (size_t m = size_t(j); m < n; ++m)
      out.push_back(m < theirs.size() ? theirs[m] : 1.0);
    return out;
  };
  TDoubleArray w = join(W, other.W), wy = join(WY, other.WY);
  Y = std::move(y);
  X = std::move(x);
  DiscardCalibration();
  W = std::move(w);
  WY = std::move(wy);
  SetSetting(sLastPoint, -1);
  CheckProperties();
}

// Turns each channel into an overlay plotted against point number. New overlays take the
// intensities and any weights, while this one keeps the positions as its Y, the measured ones if
// they were saved.
void TExperimentalPlot::Separate() {
  assert(MNode::IsMainThread());
  BeginModification();
  auto indexes = [](size_t n) {
    TDoubleArray v(n);
    for (size_t i = 0; i < n; ++i)
      v[i] = double(i);
    return v;
  };
  auto channel = [&](const std::string& what, TDoubleArray& values) {
    auto* p = TMNode::New<TExperimentalPlot>(Owner());
    p->SetName(GetName() + "_" + what);
    p->SetComment(GetComment() + " " + what);
    p->X = indexes(values.size());
    p->Y = std::move(values);
    values.clear();
    p->CheckProperties();
  };
  channel("Intensity", Y);
  if (!W.empty()) channel("Weights", W);
  if (!WY.empty()) channel("y Weights", WY);
  const std::string name = GetName(), comment = GetComment();
  if (!UncalibratedX.empty()) {
    Y = std::move(UncalibratedX);
    UncalibratedX.clear();
  } else {
    Y = X;
  }
  // X is overwritten last because Y may just have been copied from it.
  X = indexes(Y.size());
  SetName(name + "_Frequency");
  SetComment(comment + " Frequency");
  CheckProperties();
}

// Passes positions through this overlay's fitted curve and stores them in target. With
// useMeasured, point i of the target gets the value for measured position i of this overlay, hence
// the equal lengths. Calibrating itself always starts from the measured positions.
void TExperimentalPlot::ApplyCalibration(TExperimentalPlot& target, bool useMeasured) {
  assert(MNode::IsMainThread());
  if (!m_curve || !m_curve->HasFit()) throw EReportException("No calibration fit for " + GetName());
  if (useMeasured && NPoints() != target.NPoints())
    throw EReportException("Overlays must be the same length - actually " +
                           std::to_string(NPoints()) + " and " + std::to_string(target.NPoints()));
  const bool self = &target == this;
  useMeasured = useMeasured || self;
  // Checked before anything changes: the measured positions are the input.
  if (useMeasured && UncalibratedX.size() < size_t(target.NPoints()))
    throw EReportException("No measured positions to calibrate");
  const TResonanceUnits from = target.GetUnits(sUnits), to = GetUnits(sUnits);
  // The curve is a function on this overlay's axis: another overlay's own
  // positions go into this overlay's units before they pass through it.
  const bool convert = !useMeasured && from != to;
  // The target's one level of undo brings back the positions it had.
  target.SaveForUndo();
  target.SetParameter(pFrequencyScale, 1);
  target.SetParameter(pFrequencyOffset, 0);
  if (!self) target.m_curve.reset();
  for (size_t i = 0; i < size_t(target.NPoints()); ++i) {
    double x = useMeasured ? UncalibratedX[i] : target.X[i];
    if (convert) x = double(Units::Convert(x, from, to));
    target.X[i] = m_curve->Value(x);
  }
  // The curve can go only now, since the loop needed it for every point.
  if (self)
    m_curve.reset();
  else
    target.SetUnits(sUnits, to);
  target.UncalibratedX.clear();
  target.CheckProperties();
}
