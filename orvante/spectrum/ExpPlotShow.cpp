// Positions, selection and peak picking on an experimental spectrum.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "lutils/Units.h"
#include "orvante/engine/Lines.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PeakFinders.h"
#include "orvante/spectrum/Plotter.h"
#include "orvante/spectrum/SpectrumPlot.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "wutils/GStyles.h"
#include "wutils/Gmarks.h"
#include "wutils/GraphM.h"

namespace {

// Finds, selects, draws and multiplies points of an experimental spectrum. Window bounds arrive in
// plot units; VisiblePointRange turns them into raw positions and then into point indexes, and the
// drawing code converts those points back for the graph. Peak picking works on the points
// directly, and IntensityAt serves the edits as well, which use the index it reports. Index ranges
// include both ends, and a first index above the last means nothing to draw.
Profile::TSectionName g_plotTime("Plot Experimental");
Profile::TSectionName g_limitsTime("Plot Limits");
using TTimed = Profile::TTimedSection;

// The horizontal window of a simulation as the plots draw it; without a
// simulation every position.
void SimulationWindow(const TSimulation* sim, double shift, double& lo, double& hi) {
  // Infinite bounds let every finite position pass the same comparisons, so callers need no
  // separate case.
  if (!sim) {
    lo = -HUGE_VAL;
    hi = HUGE_VAL;
    return;
  }
  const double offset = sim->GetParameter(TSimulation::pFoffset);
  lo = sim->GetParameter(TSimulation::pFmin) - offset + shift;
  hi = sim->GetParameter(TSimulation::pFmax) - offset + shift;
  // The limits of a simulation may be given high to low, while callers test lo <= x <= hi.
  MathSup::InOrder(lo, hi);
}

} // namespace

void TExperimentalPlot::VisiblePointRange(TResonanceUnits units, int32_t& first, double x1,
                                          double x2, double shift, int32_t& last) const {
  const int32_t start = StartPoint(), end = EndPoint();
  // Without an order, the window does not correspond to one run of indexes, so the whole used
  // range is returned and the caller has to filter.
  if (!IsSorted()) {
    first = start;
    last = end;
    return;
  }
  x1 += shift;
  x2 += shift;
  const TResonanceUnits own = GetUnits(sUnits);
  // Wavelength and wavenumber are reciprocal, so a negative bound would convert to the far side of
  // the axis. It is cut to 0 before the conversion.
  if (Units::IsWavelengthUnit(units) != Units::IsWavelengthUnit(own) && (x1 < 0 || x2 < 0)) {
    x1 = std::max(x1, 0.0);
    x2 = std::max(x2, 0.0);
  }
  first = PeakFinders::ClosestPoint(DeAdjustFrequency(double(Units::Convert(x1, units, own))), X,
                                    true, start, end);
  last = PeakFinders::ClosestPoint(DeAdjustFrequency(double(Units::Convert(x2, units, own))), X,
                                   true, start, end);
  // The conversion or a descending overlay can reverse the two indexes.
  if (first > last) std::swap(first, last);
  // One more point on either side, within the used range, lets a drawn line run on to the edge of
  // the window instead of stopping at the last point inside.
  if (first > start) --first;
  if (last < end) ++last;
}

// The mean spacing of the used points: 11 points from 100 to 101 make 10 intervals of 0.1. A line
// list gives 0, which callers must take as no resolution.
double TExperimentalPlot::Resolution() const {
  if (IsLineList()) return 0;
  const int32_t n = EndPoint() - StartPoint();
  // A single used point has no spacing.
  if (n <= 0) return 0;
  return std::fabs((GetHMax() - GetHMin()) / n);
}

// Describes a single point as a peak, with the weights, where present, in Width and Fifth. The
// index must be valid, as Y.at throws otherwise.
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

// Finds one peak between x1 and x2 in two passes: the first takes the extent and the lowest and
// highest intensity, the second the centroid of what rises above a threshold between them. On
// false, peak holds no usable position.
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
    // The negated test also rejects a NaN position, which x < x1 || x > x2 would let through.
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
  // A single point or a flat trace has no shape to measure. A line list may still report its one
  // line as the peak.
  if (inRange == 1 || (ymin == ymax && !lineList)) {
    if (!lineList) return false;
    // Replaces the whole record, so the threshold has to be set afterwards.
    peak = FoundPeak(first);
    peak.Second = fraction;
    return true;
  }

  // Lines stand on zero, so their threshold is a fraction of the highest one. A trace is measured
  // from its lowest point: from 2 to 10 with fraction 0.5, the level is 6 and a value of 9 weighs
  // 3.
  if (lineList) ymin = 0;
  const double level = ymin + (ymax - ymin) * fraction;
  double weights = 0, moment = 0, span = 0, previous = 0;
  int32_t counted = 0;
  for (int32_t i = first; i <= last; ++i) {
    const double adjusted = AdjustFrequency(X[size_t(i)]);
    // Tested again because in unsorted data, points between first and last may lie outside the
    // window.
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
    // Sums the distances between successive counted points, as the width of the part above the
    // level. A dip between two of them adds its width too.
    if (counted > 0) span += std::fabs(f - previous);
    previous = f;
    weights += w;
    moment += f * w;
    ++counted;
  }
  // Refuses a peak with next to nothing above the level, and so also keeps the centroid from
  // dividing by zero.
  if (weights <= 0.01 * (ymax - ymin)) return false;
  peak.Position = moment / weights;
  peak.Second = fraction;
  peak.FirstLine = first;
  peak.LastLine = last;
  peak.Count = counted;
  if (lineList) {
    peak.Intensity = weights;
  } else {
    // A trace's intensity is an area estimate: the summed height above the level, scaled up by the
    // fraction, times the width. A line list simply adds up its lines.
    peak.Intensity = weights / fraction * span;
    // Rounds the position to a power of ten well below the point spacing. A span of 0.1 over 10
    // intervals gives 0.0005, whose log10 is about -3.3, so the increment is 0.0001. The division
    // is sound because at least two points were in range.
    double step = 0.05 * span / double(last - first);
    const double resolution = Resolution();
    if (resolution > 0) step = std::min(step, 0.05 * resolution);
    // With one counted point the span is 0, and its logarithm would be useless, so the position
    // stays unrounded.
    if (step > 0 && std::isfinite(step))
      peak.Position = double(
          MathSup::RoundToIncrement(peak.Position, std::pow(10.0, std::floor(std::log10(step)))));
  }
  return true;
}

// Returns the intensity at f on the straight line through two neighbouring points, and the index
// of the nearest point. Fewer than two points give index -1, which callers must test. The work is
// done on raw positions, and the result is adjusted at the end.
double TExperimentalPlot::IntensityAt(double f, int32_t& index) const {
  const int32_t n = NPoints();
  if (n < 2 || int32_t(X.size()) < n) {
    index = -1;
    return 0;
  }
  const double x = DeAdjustFrequency(f);
  index = PeakFinders::ClosestPoint(x, X, IsSorted(), 0, n - 1);
  int32_t a = index, b;
  // At either end the two outermost points are used, so f beyond the data is extrapolated: points
  // (10, 1) and (20, 3) give 4 at 25.
  if (index == n - 1)
    b = index - 1;
  else if (index == 0)
    b = 1;
  else
    b = std::fabs(X[size_t(index) - 1] - x) <= std::fabs(X[size_t(index) + 1] - x) ? index - 1
                                                                                   : index + 1;
  if (b < a) std::swap(a, b);
  const double xa = X[size_t(a)], xb = X[size_t(b)];
  // Two points at the same position would divide by zero; their mean is taken instead.
  const double t = xa == xb ? 0.5 : (x - xa) / (xb - xa);
  return AdjustIntensity(Y[size_t(a)] + t * (Y[size_t(b)] - Y[size_t(a)]));
}

// Selects from the first to the last point inside the range, compared with raw positions. In
// unsorted data the points between them are selected as well, wherever they lie.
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

// While calibrating, x is a measured position, so it passes through the fitted curve before the
// usual conversion.
double TExperimentalPlot::ConvertPeakPosition(double x, TResonanceUnits u) const {
  if (Calibrating() && !UncalibratedX.empty() && m_curve && m_curve->HasFit())
    x = m_curve->Value(x);
  return TPlot::ConvertPeakPosition(x, u);
}

// While a curve is being fitted, the shift goes into its constant term and not into the overlay's
// offset, which would move the points a second way.
void TExperimentalPlot::OffsetBy(double shift) {
  if (Calibrating() && m_curve) {
    // The earlier value is put back, not false, so that a call made during another update does not
    // end that update's guard.
    const bool keep = CalibrationUpdating;
    CalibrationUpdating = true;
    m_curve->AddToConstant(shift);
    CalibrationUpdating = keep;
    return;
  }
  TPlot::OffsetBy(shift);
}

// ---------------------------------------------------------------------------
// Drawing

void TExperimentalPlot::VisibleInWindow(const TSimulation* sim, double shift, int32_t& first,
                                        int32_t& last) const {
  if (!sim) {
    first = StartPoint();
    last = EndPoint();
    return;
  }
  // The shift is not added here because VisiblePointRange adds it to both bounds.
  const double offset = sim->GetParameter(TSimulation::pFoffset);
  VisiblePointRange(PlotUnitsOf(sim), first, sim->GetParameter(TSimulation::pFmin) - offset,
                    sim->GetParameter(TSimulation::pFmax) - offset, shift, last);
}

// Finds the vertical limits of what is shown, from the convolution if one can be prepared,
// otherwise from the points. If nothing is found, ymin and ymax keep the caller's values, which
// Show relies on when it passes its strip.
bool TExperimentalPlot::LimitsInRange(TSimulation* sim, double& ymin, double& ymax,
                                      TIntensityUnits iu, double shift) {
  double lo, hi;
  SimulationWindow(sim, shift, lo, hi);
  bool found = false;
  double a = 0, b = 0;
  if (sim && PrepareConvolution(sim, iu, shift, false)) {
    const TSpectrumPlot& plot = *m_convolution->Plot;
    if (plot.NLines > 0) {
      a = plot.Ymin;
      b = plot.Ymax;
      found = true;
    }
  } else {
    const TResonanceUnits to = PlotUnitsOf(sim);
    int32_t first, last;
    VisibleInWindow(sim, 0, first, last);
    for (int32_t i = first; i <= last; ++i) {
      double px, py, dx = 0, dy = 0;
      if (!GetPoint(i, to, iu, px, py, dx, dy)) continue;
      if (!(px >= lo && px <= hi) || !std::isfinite(py)) continue;
      if (!found) {
        a = b = py;
        found = true;
      } else {
        a = std::min(a, py);
        b = std::max(b, py);
      }
    }
  }
  if (!found) return false;
  // Line lists and flat traces take in zero, and a range that is still empty gets a height of 1: a
  // flat 5 gives 0 to 5, a flat 0 gives 0 to 1.
  if (IsLineList() || a == b) a = std::min(a, 0.0);
  if (a == b) b = a + 1;
  ymin = a;
  ymax = b;
  return TPlot::LimitsInRange(sim, ymin, ymax, iu, shift);
}

bool TExperimentalPlot::Show(TGraphM& graph, TSimulation* sim, TIntensityUnits iu,
                             const TPlotRange& strip, TPlotRanges& ranges, bool showAxis,
                             bool showName, bool forceAxis, double shift) {
  TTimed timed(g_plotTime);
  const int32_t colour = GetSetting(sColour);
  const int32_t start = StartPoint(), end = EndPoint();
  // One point makes no line, so a trace needs two; a line list can draw a single stick.
  if (colour == MNodeColour::clHidden || start > end || (start == end && !IsLineList()))
    return false;
  if (colour == MNodeColour::clNoColour) {
    graph.Style(1);
  } else {
    const TLineStyle& pen = graph.GetLineStyle();
    graph.StyleP(TGraphicsColor(colour), pen.Width(), pen.Pattern());
  }
  double sx1, sx2, sy1, sy2;
  // The graph's mapping is kept so that it can be restored before the axis is drawn, once the
  // strip's own mapping has served the points.
  graph.MapArg(sx1, sx2, sy1, sy2);
  const double tick = 0.005 * std::fabs(sx2 - sx1);
  const TIntensityUnits own = GetIntensityUnits(sIntensityUnits);
  TPlotRange range = strip;
  if (showAxis || Units::IsArbitraryStyle(own)) {
    TTimed limits(g_limitsTime);
    // The old limits are needed for the ratio below: a strip from -1 to 4 whose new top is 8 gets
    // the bottom 8 * (-1 / 4) = -2.
    const double oldLo = range.Value1, oldHi = range.Value2;
    LimitsInRange(sim, range.Value1, range.Value2, iu, shift);
    // Keeps the zero line at the same height; a strip whose top was 0 has
    // no ratio to keep.
    if (!showAxis && GetFlag(sZeroValid) && oldHi != 0)
      range.Value1 = range.Value2 * (oldLo / oldHi);
  } else if (sim) {
    // LimitsInRange prepares the convolution on the other path. Here nobody has, and the test
    // below would see an outdated one.
    PrepareConvolution(sim, iu, shift, false);
  }
  GraphRange::MapFromPlotRange(graph, range);

  bool drawn = false;
  if (m_convolution && m_convolution->Simulation) {
    m_convolution->Plot->Show(graph, range, false, false, false, ranges);
    drawn = true;
  } else {
    const TResonanceUnits to = PlotUnitsOf(sim);
    int32_t first, last;
    VisiblePointRange(to, first, sx1, sx2, shift, last);
    const bool lineList = IsLineList();
    const bool hasW = !W.empty(), hasWY = !WY.empty();
    // A trace with y weights is drawn three times: itself, then shifted up
    // and down by its weights.
    const int passes = !lineList && hasWY ? 3 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      // The pen starts up in each pass, or the end of one curve would be joined to the start of
      // the next.
      bool penDown = false;
      for (int32_t i = first; i <= last; ++i) {
        double px, py, dx = 0, dy = 0;
        // A point that cannot be converted does not lift the pen, so the line bridges the gap.
        if (!GetPoint(i, to, iu, px, py, dx, dy)) continue;
        px -= shift;
        drawn = true;
        if (lineList) {
          // A line is a stick from zero to its intensity. Its position weight is a bar along the
          // zero line, and its y weight a short tick above the top.
          graph.ClipPoint(px, 0);
          graph.ClipJoin(px, py);
          if (hasW) {
            graph.ClipPoint(px - dx, 0);
            graph.ClipJoin(px + dx, 0);
          }
          if (hasWY) {
            graph.ClipPoint(px - tick, py + dy);
            graph.ClipJoin(px + tick, py + dy);
          }
          continue;
        }
        const double y = pass == 1 ? py + dy : pass == 2 ? py - dy : py;
        if (penDown) {
          graph.ClipJoin(px, y);
        } else {
          graph.ClipPoint(px, y);
          penDown = true;
        }
      }
    }
    GraphRange::AddPlotRange(ranges, range);
  }
  graph.Map(sx1, sx2, sy1, sy2);
  if (forceAxis || (showAxis && !Units::IsArbitraryStyle(own))) {
    const bool preserveArea = sim && sim->GetFlag(TSimulation::sPreserveArea);
    const TIntensityUnits named = Units::IsArbitraryStyle(iu) ? own : iu;
    GraphRange::AxisFromPlotRange(
        range, graph, sx2,
        Units::NameOfIntensityUnit(named, IsLineList(), preserveArea, PlotUnitsOf(sim)));
  }
  const bool inherited =
      TPlot::Show(graph, sim, iu, range, ranges, showAxis, showName, forceAxis, shift);
  return drawn || inherited;
}

// Here Y holds positions like X, so both go through the same offset, scale and unit conversion.
bool TExperimentalPlot::Show2D(TGraphM& graph, TSimulation* sim, const TPlotRange& range,
                               TPlotRanges& ranges, bool showAxis, bool showName, bool commonAxis) {
  TTimed timed(g_plotTime);
  const int32_t colour = GetSetting(sColour);
  if (colour == MNodeColour::clHidden || StartPoint() > EndPoint()) return false;
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  const TResonanceUnits own = GetUnits(sUnits), to = PlotUnitsOf(sim);
  int32_t first, last;
  VisiblePointRange(to, first, x1, x2, 0, last);
  if (showAxis || commonAxis) {
    // The grey line marks where both coordinates are equal, so it covers the overlap of the two
    // ranges: 0 to 10 across and 4 to 20 up give 4 to 10.
    const double a = std::max(std::min(x1, x2), std::min(range.Value1, range.Value2));
    const double b = std::min(std::max(x1, x2), std::max(range.Value1, range.Value2));
    const TLineStyle& pen = graph.GetLineStyle();
    graph.StyleP(0xC0C0C0, pen.Width(), pen.Pattern());
    graph.ClipPoint(a, GraphRange::ValueToY(a, range, graph));
    graph.ClipJoin(b, GraphRange::ValueToY(b, range, graph));
  }
  TMarkStyle mark = graph.GetMarkStyle(0);
  const TGraphicsColor markColour =
      colour == MNodeColour::clNoColour ? mark.Colour() : TGraphicsColor(colour);
  bool drawn = false;
  for (int32_t i = first; i <= last; ++i) {
    const double px = double(Units::Convert(AdjustFrequency(X[size_t(i)]), own, to));
    const double py = double(Units::Convert(AdjustFrequency(Y[size_t(i)]), own, to));
    if (!std::isfinite(px) || !std::isfinite(py)) continue;
    // The whole part of the weight picks the mark: 2.7 gives the second after the first mark. A
    // weight that is absent, not positive or too large leaves the white circle.
    TMarkType type = TMarkType::mtWhiteCircle;
    if (size_t(i) < W.size() && W[size_t(i)] > 0 && W[size_t(i)] < Gmarks::NCycledMarks)
      type = TMarkType(int(Gmarks::FirstMark) + int(std::floor(W[size_t(i)])));
    graph.SymbolT(px, GraphRange::ValueToY(py, range, graph),
                  TMarkStyle(markColour, type, mark.Size()), i, 0, true);
    drawn = true;
  }
  GraphRange::AddPlotRange(ranges, range);
  if ((showAxis || commonAxis) && sim)
    GraphRange::AxisFromPlotRange(range, graph, x1, Plotter::XLabel(*sim));
  const bool inherited = TPlot::Show2D(graph, sim, range, ranges, showAxis, showName, commonAxis);
  return drawn || inherited;
}

// Takes the vertical limits from points whose horizontal position lies in the window. Without such
// a point it returns false and leaves lo and hi unset.
bool TExperimentalPlot::TwoDLimits(TSimulation* sim, double& lo, double& hi) {
  double wlo, whi;
  SimulationWindow(sim, 0, wlo, whi);
  const TResonanceUnits own = GetUnits(sUnits), to = PlotUnitsOf(sim);
  int32_t first, last;
  VisibleInWindow(sim, 0, first, last);
  bool any = false;
  for (int32_t i = first; i <= last; ++i) {
    const double px = double(Units::Convert(AdjustFrequency(X[size_t(i)]), own, to));
    if (!(px >= wlo && px <= whi)) continue;
    const double py = double(Units::Convert(AdjustFrequency(Y[size_t(i)]), own, to));
    if (!std::isfinite(py)) continue;
    if (!any) {
      lo = hi = py;
      any = true;
    } else {
      lo = std::min(lo, py);
      hi = std::max(hi, py);
    }
  }
  return any;
}

// Multiplies overlays point by point on a common grid. The first call, with productX empty, lays
// down the grid from its own points; later calls interpolate their overlay at those positions.
// Grid points out of reach become NaN and remain so through further products.
bool TExperimentalPlot::AccumulateProduct(TSimulation* sim, TIntensityUnits iu, double shift,
                                          TDoubleArray& productY, TDoubleArray& productX) {
  int32_t first, last;
  VisibleInWindow(sim, shift, first, last);
  if (last - first < 6) return false;
  const TResonanceUnits to = PlotUnitsOf(sim);
  if (productX.empty()) {
    productY.clear();
    for (int32_t i = first; i <= last; ++i) {
      double px, py, dx = 0, dy = 0;
      if (!GetPoint(i, to, iu, px, py, dx, dy)) continue;
      productX.push_back(px - shift);
      productY.push_back(py);
    }
    return !productX.empty();
  }
  const size_t n = productX.size();
  if (productY.size() != n) throw EReportException("Product arrays differ in length");
  // The mean grid spacing is how far an overlay may be extrapolated at either end. With a grid
  // from 0 to 10 in steps of 1 and points from 2 to 8, grid points 1 and 9 are extrapolated, while
  // 0 and 10 become NaN.
  const double s = n > 1 ? (productX.back() - productX.front()) / double(n - 1) : 0;
  if (s < 0) throw Mixture::NotYet();
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

  // The two points before the current one, for the extrapolation past the end.
  double xa = 0, ya = 0, xp = 0, yp = 0;
  int32_t taken = 0, i = first;
  for (; i <= last && taken == 0; ++i) {
    double px, py, dx = 0, dy = 0;
    if (!GetPoint(i, to, iu, px, py, dx, dy)) continue;
    xa = px - shift;
    ya = py;
    taken = 1;
  }
  size_t j = 0;
  bool multiplied = false;
  if (taken == 0) return false;
  while (j < n && productX[j] < xa - s)
    productY[j++] = NaN;
  for (; i <= last; ++i) {
    double px, py, dx = 0, dy = 0;
    if (!GetPoint(i, to, iu, px, py, dx, dy)) continue;
    const double xb = px - shift, yb = py;
    // A repeated position would divide by zero below, so the first of the two counts.
    if (!(xb > xa)) continue;
    // j carries on from the previous segment, so grid and overlay are walked once, side by side.
    // In the first segment this also covers grid points up to s before its start, by extending the
    // line backwards.
    for (; j < n && productX[j] <= xb; ++j) {
      productY[j] *= ya + (productX[j] - xa) / (xb - xa) * (yb - ya);
      multiplied = true;
    }
    xp = xa;
    yp = ya;
    xa = xb;
    ya = yb;
    ++taken;
  }
  // The extension needs the slope of the last segment; with one point taken, xp was not set from
  // the data.
  if (taken >= 2)
    for (; j < n && productX[j] <= xa + s; ++j) {
      productY[j] *= ya + (productX[j] - xa) / (xa - xp) * (ya - yp);
      multiplied = true;
    }
  for (; j < n; ++j)
    productY[j] = NaN;
  return multiplied;
}
