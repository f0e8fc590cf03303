// What the plot window's status bar reads out under the mouse and what a
// right click there means: the colour of a strip, the value under the mouse
// in the strip's own units, the strongest calculated lines and the
// observations near the mouse as hints, the horizontal shift of a Ctrl-drag
// and the order in which a right click tries lines, overlays and
// observations. Every function reads a pane as the TGraphM it is, so the
// window, the tests and the benchmarks share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/spectrum/GraphRange.h"

class TGraphM;
class TLineList;
class TLines;
class TMixture;
class TOverlays;
class TSimulation;
struct TObservation;
enum class TResonanceUnits : uint8_t;

namespace PlotReadout {

// How close to the mouse, in pixels, a line or an observation counts.
inline constexpr double SmallX = 3;
// The hint stops growing once it is longer than this.
inline constexpr size_t ObservationHintLimit = 70;
inline constexpr const char* BusyText = "Busy";
inline constexpr const char* WidthText = "Width:";

// The colour of strip index of the ranges: entry k of colours for a strip of
// kind -10 - k, else the colour "Hide" (no particular colour).
int32_t TagColour(int32_t index, const TPlotRanges& ranges, const std::vector<int32_t>& colours);

// The model a readout reads; any pointer may be null.
struct TModel {
  TMixture* Mixture = nullptr;
  TSimulation* Sim = nullptr;
  TLineList* LineList = nullptr;                           // the calculated lines
  TLines* WindowLines = nullptr;                           // the line window's
  const std::vector<TObservation>* Observations = nullptr; // the current set
  const std::vector<int32_t>* Colours = nullptr;           // of the calculated parts
};

// The horizontal mouse position rounded to the screen's resolution: the
// step is the world window's width over widthPixels.
std::string PositionText(const TGraphM& graph, double x, double widthPixels);

// The text of the value panel for a mouse height y over a pane and the hint
// it adds. selY comes in as the height of the selection's first corner and
// goes out as the selection's height in the strip's units; scale is the
// value of one pixel (0 where there is none: the upper pane, no strip).
// Returns false (text unchanged) when no strip lies under the mouse.
bool ShowYValue(const TGraphM& graph, double x, double y, const TPlotRanges& ranges,
                double heightPixels, bool lowerPane, const TModel& model, std::string& text,
                double& selY, double& scale, std::string& hint);

// The indices of the n strongest lines of the list whose positions (in the
// list's units) lie in lo..hi and whose colour is not "Hide" and matches
// colour (any when colour is "Hide"), strongest first, an earlier line
// before a later equal one. Lines without their lower level are skipped; an
// intensity that reports a problem ends the scan. A list sorted by position
// is searched by bisection.
std::vector<int32_t> StrongestLines(TLineList& lines, double lo, double hi, int32_t colour,
                                    TSimulation& sim, size_t n = 3);
// The same by a scan of every line (the reference the bisection must equal).
std::vector<int32_t> StrongestLinesScan(TLineList& lines, double lo, double hi, int32_t colour,
                                        TSimulation& sim, size_t n = 3);

// The lines hint for the mouse at x (in the axis' coordinates) over the
// strip stripIndex of the lower pane.
std::string LinesHint(const TGraphM& graph, double x, int32_t stripIndex, const TPlotRanges& ranges,
                      const TModel& model);

// "%d:%s " for each auto-fit and check line of the line window and then each
// observation within SmallX pixels of x: the line window's branch label for
// its own observations, the file name without its folder otherwise; "..."
// ends a hint grown beyond ObservationHintLimit characters.
std::string ObservationHint(const TGraphM& graph, double x, const TModel& model);
// The first observation (in set order) within SmallX pixels of x, or -1.
int32_t ObservationAt(const TGraphM& graph, double x, const TModel& model);

// The horizontal shift of a Ctrl- or Alt-drag from x1 to x2: the signed
// width rounded to half a pixel.
double DragShift(double x1, double x2, double pixelSize);
// The shift in another plot's units (not rounded): both ends converted.
double DragShift(double x1, double x2, TResonanceUnits from, TResonanceUnits to);

// What a right click at (x, y) on the lower pane means, in the order it is
// tried: calculated lines, an overlay strip, the observation strip, else
// nothing in particular.
enum class THit : uint8_t { hLine, hOverlay, hObservation, hEmpty };
struct THitResult {
  THit Hit = THit::hEmpty;
  int32_t Strip = -1;        // the strip under the mouse (-1: none)
  int32_t OverlayIndex = -1; // in the collection's display order
  int32_t Observation = -1;  // index in the observation set
};
THitResult HitOrder(const TGraphM& graph, double x, double y, const TPlotRanges& ranges,
                    const TModel& model);
// The half-width around the mouse within which a right click takes lines:
// SmallX pixels, or the simulation's Gaussian plus Lorentzian width.
double LineHitHalfWidth(const TGraphM& graph, const TSimulation& sim);

} // namespace PlotReadout
