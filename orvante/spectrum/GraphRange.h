// Strips of a graph: which band of the graph's height a plot occupies and
// which values its bottom and top stand for. Every drawing routine that
// places a plot maps the graph to its strip, draws, and appends the strip to
// the list that the plot window later searches to tell which strip the
// pointer is in and what its height means there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TGraphM;

// Heights are fractions of the graph's current vertical world window (0 at
// its bottom, 1 at its top). All fields 0 is the null range: no range given.
struct TPlotRange {
  double Fraction1 = 0; // lower edge; PlotRange keeps Fraction1 <= Fraction2
  double Fraction2 = 0;
  double Value1 = 0; // value shown at Fraction1
  double Value2 = 0; // value shown at Fraction2 (below Value1 when inverted)
  double Shift = 0;  // horizontal shift of the contents (Loomis-Wood sub-strips)
  int32_t Index = 0; // strip identifier
};
using TPlotRanges = std::vector<TPlotRange>;

namespace GraphRange {

// Strip identifiers.
inline constexpr int32_t OwnRangeIndex = -9;    // a plot's own full-height strip
inline constexpr int32_t MarkerRangeIndex = -2; // observed-line markers
inline constexpr int32_t SharedRangeIndex = 0;  // spectrum and overlays together
inline constexpr int32_t SplitRangeIndex = 1;   // overlay area when the style splits it

// A and B are world heights.
TPlotRange PlotRange(const TGraphM& graph, double a, double b, double v1, double v2, int32_t index,
                     double shift);
bool IsNullPlotRange(const TPlotRange& r);
double YFraction(double y, const TGraphM& graph);
double FractionToY(double f, const TGraphM& graph);
double FractionToValue(double f, const TPlotRange& r);
// No guard: a strip of equal values gives an infinite or NaN fraction.
double ValueToFraction(double v, const TPlotRange& r);
double ValueToY(double v, const TPlotRange& r, const TGraphM& graph);
// Keeps the horizontal window; the vertical window becomes the strip's values
// at fractions 0 and 1, so drawing in the strip's own values lands in it.
void MapFromPlotRange(TGraphM& graph, const TPlotRange& r);
void AxisFromPlotRange(const TPlotRange& r, TGraphM& graph, double x, const std::string& title);
void AddPlotRange(TPlotRanges& ranges, const TPlotRange& r);
// A and B are fractions: a selection belongs to a strip when it lies mostly
// inside it or covers most of it.
bool RangeOverlaps(double a, double b, const TPlotRange& r);
// The strip under world height Y among the ranges whose Index lies in
// lo..hi: its position (>= 0) for a clear hit, -max(n, 1) when nothing was
// hit, and minus a position when two strips qualify. Position 0 has no
// negative, so `ambiguous` tells an ambiguous answer from a clear one. On a
// hit Y becomes the value at that height in the strip found, otherwise its
// fraction of the window.
int32_t FindYRange(double& y, const TGraphM& graph, const TPlotRanges& ranges, int32_t lo,
                   int32_t hi, bool* ambiguous = nullptr);

} // namespace GraphRange
