// The composition of the plot window's two plots and their export: the
// lower plot (calculated spectrum, overlays, observed-line markers, axis and
// status text), the upper plot (Fortrat or two-dimensional diagram with the
// two-dimensional overlays), the export of the open project's first
// simulation to a canvas, a stream or a file, and the short labels of groups
// of lines that the hints show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orvante/spectrum/GraphRange.h"

class TGraphM;
class TLineList;
class TLines;
class TMixture;
class TOverlays;
class TPointPlot;
class TSimulation;
class TStream;
class TExportableCanvas;
struct TStreamCanvasClass;

namespace Plotter {

inline constexpr const char* LowerPlotTime = "Make Lower Plot";
inline constexpr const char* OverlayFixupTime = "Overlay Fixup";
inline constexpr const char* SuppressedCalculationsText =
    "Supressing further output on replot - refit or View, ClearObserved to remove this "
    "recalculation";
// Calculations of observed values that may fail in one drawing.
inline constexpr int32_t MaxObsFailures = 20;

// "<quantity>/<unit>" of the simulation's plot units, or
// "(<quantity>-<offset>)/<unit>" when the simulation draws with an offset.
std::string XLabel(const TSimulation& sim);
// PlotSplit as used: positive values within 0.01..0.99, zero and negative
// ones within -0.99..-0.01.
double ClampedSplit(double split);

// Draws the lower plot. Lines is the line window's list or null; Colours
// receives the colours of the calculated spectrum and Message the status
// text. A calculation error is the graph's first title line, not raised.
void MakeLowerPlot(TGraphM& graph, TMixture* mixture, TSimulation* sim, TOverlays* overlays,
                   TPlotRanges& ranges, std::vector<int32_t>& colours, TLines* lines,
                   std::string& message);
// Draws the upper plot; pointPlot receives the plot made (kept by the caller
// for the mouse). False when the calculation reported an error.
bool MakeUpperPlot(TGraphM& graph, TSimulation* sim, std::unique_ptr<TPointPlot>& pointPlot,
                   TPlotRanges& ranges, TOverlays* overlays);
// The open project's first simulation with the global overlays.
void MakePlot(TExportableCanvas& canvas);
// The plot (or the energy-level plot) onto a canvas of the class made on the
// stream, 250 x 179 mm; a null canvas writes the graph's text form to it.
void MakePlotStream(bool levelPlot, TStream& stream, const TStreamCanvasClass& canvasClass);
// The plot into a file whose extension chooses the format (text for anything
// unknown). Written beside the target and renamed over it once complete, so
// a failed export leaves no partial file.
void MakePlotFile(const std::string& fileName, bool levelPlot);

// A short label of a group of lines of the list (negative indexes are
// skipped): each line's branch, preceded by its states (and molecule)
// whenever they differ from the line before, and only where the model has
// more than one to tell apart. Every item is followed by a blank.
std::string MinimizeStateAndBranchLabel(std::span<const int32_t> indices, const TLineList& list);

// The markers of observed lines (and of the line window's lines flagged for
// automatic fitting) over the lower plot, between the horizontal window's
// ends x1 and x2; true when anything was drawn. The fit subsystem's start-up
// installs it; empty: no markers.
extern std::function<bool(TGraphM& graph, TMixture* mixture, double x1, double x2, TLines* lines)>
    DrawObservedLines;
// The energy-level plot of the mixture into the graph; installed by the
// level plotter. Empty: "Not Yet Implemented".
extern std::function<void(TGraphM& graph, TMixture* mixture)> LevelPlot;

} // namespace Plotter
