// The plot window's range and vertical-scale commands as changes of the
// model: the horizontal range is the simulation's Fmin and Fmax (and Ymin2D,
// Ymax2D for the two-dimensional plot), the vertical scales the Ymin, Ymax,
// AutoMin and AutoMax of the simulation and of each overlay. Changing them
// through the node API saves them with the project and lets every view of
// the simulation follow.
#pragma once

#include <cstdint>

#include "orvante/spectrum/GraphRange.h"

class TGraphM;
class TLineList;
class TOverlays;
class TSimulation;
class TStretchableMNode;
enum class TResonanceUnits : uint8_t;

enum class TYScaleType : uint8_t { ysUp, ysDown, ysAutoOn, ysAutoOff };

namespace PlotRange {

// Sets the range to cover the line list's lines (in the mixture's energy
// units) and, when asked, the overlays' extent shifted by Foffset, widened by
// 2 % each side (a single position by 0.5 each side). Without anything to
// cover: 1000 to 100 in wavelength units, else 0 to 50000 cm-1 in the plot
// units, and false.
bool FindLimits(TSimulation& sim, const TLineList* lines, TOverlays* overlays,
                bool includeOverlays);

// Moves both ends by fraction times the width (Left -0.5, Right +0.5).
void ShiftRange(TSimulation& sim, double fraction);
// Compress (the width doubles about the centre) and Expand (it halves).
void CompressRange(TSimulation& sim);
void ExpandRange(TSimulation& sim);

// A selection of a pane in data units: the drag's start corner first.
struct TSelection {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
// Zoom to a selection: Fmin, Fmax := x1, x2 + Foffset, not reordered. With
// the two-dimensional plot on and the selection in the upper pane (upper
// non-null), the strip of upperRanges holding the first corner (else the
// second) sets Ymin2D, Ymax2D in order and switches Auto2DY off. Without a
// selection it tells the user "Select an area with the mouse first" and
// returns false.
bool ZoomToSelection(TSimulation& sim, const TSelection* selection, const TGraphM* upper,
                     const TPlotRanges& upperRanges);
inline constexpr const char* SelectAreaFirstText = "Select an area with the mouse first";
// The two-dimensional plot's vertical range widened by half its height on
// each side (from Fmin..Fmax when Auto2DY was on).
void UnZoom2D(TSimulation& sim);
// Centres the range on a position in any units, keeping the width; false
// (nothing changed) for a position that is not finite.
bool CentrePlot(TSimulation& sim, double position, TResonanceUnits units);

// One node's vertical scale.
void AdjustYScale(TStretchableMNode& node, TYScaleType kind);
// The window's: every visible overlay, and the simulation when no overlay is
// shown, the plot style is 0 or the kind switches auto scaling.
void AdjustYScale(TSimulation& sim, TOverlays* overlays, int32_t plotStyle, TYScaleType kind);
// All on switches all off, any one off switches all on.
void ToggleAutoScale(TSimulation& sim, TOverlays* overlays, int32_t plotStyle);

// Mouse zoom and pan. x is the mouse in the axis' (experimental)
// coordinates; a notch up (positive) halves the width about x, a notch down
// doubles it. A pan notch moves the range by a tenth of its width (positive:
// towards higher Fmin). A drag moves it by dx data units.
void WheelZoom(TSimulation& sim, double x, int32_t notches);
void WheelPan(TSimulation& sim, int32_t notches);
void DragRange(TSimulation& sim, double dx);

} // namespace PlotRange
