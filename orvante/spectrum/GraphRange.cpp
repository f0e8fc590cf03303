/*
 * Converts between three scales: world height, fraction of the graph's vertical window, and the
 * value a strip shows at that height. The fraction is the common step: one pair of functions ties
 * it to the window, another to a strip. No state is kept here, so a height is only meaningful
 * against the window the graph has at the moment of the call. Strips go into the list in drawing
 * order, and the search runs from its end.
 */
#include "orvante/spectrum/GraphRange.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "utils/MathSup.h"
#include "wutils/GraphM.h"

namespace GraphRange {

namespace {
void VerticalWindow(const TGraphM& graph, double& y1, double& y2) {
  double x1, x2;
  graph.MapArg(x1, x2, y1, y2);
}
} // namespace

// Edges and values are swapped together. With A at fraction 0.8 showing 0 and B at 0.2 showing 10,
// the strip becomes 0.2..0.8 with values 10..0.
TPlotRange PlotRange(const TGraphM& graph, double a, double b, double v1, double v2, int32_t index,
                     double shift) {
  const double f1 = YFraction(a, graph);
  const double f2 = YFraction(b, graph);
  TPlotRange r;
  if (f2 > f1) {
    r.Fraction1 = f1;
    r.Fraction2 = f2;
    r.Value1 = v1;
    r.Value2 = v2;
  } else {
    r.Fraction1 = f2;
    r.Fraction2 = f1;
    r.Value1 = v2;
    r.Value2 = v1;
  }
  r.Index = index;
  r.Shift = shift;
  return r;
}

bool IsNullPlotRange(const TPlotRange& r) {
  return r.Index == 0 && r.Fraction1 == 0 && r.Fraction2 == 0;
}

double YFraction(double y, const TGraphM& graph) {
  double y1, y2;
  VerticalWindow(graph, y1, y2);
  if (y1 == y2) return 0;
  return (y - y1) / (y2 - y1);
}

double FractionToY(double f, const TGraphM& graph) {
  double y1, y2;
  VerticalWindow(graph, y1, y2);
  if (y1 == y2) return y1;
  return y1 + f * (y2 - y1);
}

double FractionToValue(double f, const TPlotRange& r) {
  if (r.Fraction1 == r.Fraction2) return r.Value1;
  return r.Value1 + (f - r.Fraction1) / (r.Fraction2 - r.Fraction1) * (r.Value2 - r.Value1);
}

double ValueToFraction(double v, const TPlotRange& r) {
  return r.Fraction1 + (v - r.Value1) / (r.Value2 - r.Value1) * (r.Fraction2 - r.Fraction1);
}

double ValueToY(double v, const TPlotRange& r, const TGraphM& graph) {
  return FractionToY(ValueToFraction(v, r), graph);
}

// FractionToValue extrapolates beyond the strip. A strip 0.2..0.4 with values 0..10 gives a window
// of -10..40, in which 0..10 again fills 0.2..0.4.
void MapFromPlotRange(TGraphM& graph, const TPlotRange& r) {
  double x1, x2, y1, y2;
  graph.MapArg(x1, x2, y1, y2);
  graph.Map(x1, x2, FractionToValue(0, r), FractionToValue(1, r));
}

void AxisFromPlotRange(const TPlotRange& r, TGraphM& graph, double x, const std::string& title) {
  graph.ScaledAxis(r.Value1, r.Value2, FractionToY(r.Fraction1, graph),
                   FractionToY(r.Fraction2, graph), x, false, title);
}

void AddPlotRange(TPlotRanges& ranges, const TPlotRange& r) {
  ranges.push_back(r);
}

bool RangeOverlaps(double a, double b, const TPlotRange& r) {
  if (a > b) std::swap(a, b);
  // A selection without height has no overlap to measure, and would divide by zero below.
  if (MathSup::SameValue(a, b)) return r.Fraction1 <= a && b <= r.Fraction2;
  // Negative when the two are disjoint, so both tests fail. Selection 0..1 over strip 0.4..0.6
  // overlaps by 0.2: too little of the selection, but all of the strip.
  const double o = std::min(b, r.Fraction2) - std::max(a, r.Fraction1);
  return o / (b - a) > 0.3 || o / (r.Fraction2 - r.Fraction1) > 0.4;
}

int32_t FindYRange(double& y, const TGraphM& graph, const TPlotRanges& ranges, int32_t lo,
                   int32_t hi, bool* ambiguous) {
  const double tolerance = GraphI::SmallY * graph.PixelSize(false);
  double t = std::fabs(YFraction(y + tolerance, graph) - YFraction(y, graph));
  const double f = YFraction(y, graph);
  y = f;
  const int32_t n = int32_t(ranges.size());
  // Positions end at n - 1, so even a negated position stays above this value.
  const int32_t none = -std::max(n, 1);
  int32_t answer = none;
  bool twice = false;
  for (int32_t i = n - 1; i >= 0; --i) {
    const TPlotRange& r = ranges[size_t(i)];
    if (r.Index < lo || r.Index > hi) continue;
    // Containment beats an earlier near miss and sets t to 0, after which a strip that merely lies
    // close no longer counts. A second containing strip makes the answer ambiguous.
    if (r.Fraction1 <= f && f <= r.Fraction2) {
      if (t > 0) {
        answer = i;
        twice = false;
        t = 0;
      } else {
        answer = -std::abs(answer);
        twice = true;
      }
    } else {
      const double d = std::min(std::fabs(f - r.Fraction1), std::fabs(f - r.Fraction2));
      if (d <= t) {
        t = d;
        if (answer == none) {
          answer = i;
        } else {
          answer = -std::abs(answer);
          twice = true;
        }
      }
    }
  }
  if (answer > none) y = FractionToValue(f, ranges[size_t(std::abs(answer))]);
  if (ambiguous) *ambiguous = twice && answer > none;
  return answer;
}

} // namespace GraphRange
