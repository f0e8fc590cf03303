/*
 * Changes the visible range of a simulation plot in answer to commands, the wheel and dragging,
 * and the vertical scales of the simulation and its overlays. The state is held in the
 * simulation's and overlays' own parameters and flags, so each function reads the current limits,
 * derives new ones and writes them back. Positions from the screen lack the plot's offset, which
 * is added before they become limits.
 */
#include "orvante/app/PlotRange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "lutils/Units.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"

namespace PlotRange {
namespace {

using S = TSimulation;

double Fmin(const TSimulation& sim) {
  return sim.GetParameter(S::pFmin);
}
double Fmax(const TSimulation& sim) {
  return sim.GetParameter(S::pFmax);
}
void SetRange(TSimulation& sim, double lo, double hi) {
  sim.SetParameter(S::pFmin, lo);
  sim.SetParameter(S::pFmax, hi);
}

bool IsWavelength(TResonanceUnits u) {
  return u == TResonanceUnits::nmVac || u == TResonanceUnits::nmAir ||
         u == TResonanceUnits::angVac || u == TResonanceUnits::angAir;
}

// The first pair sets the range, later ones only widen it.
struct TLimits {
  bool Found = false;
  double Lo = 0, Hi = 0;
  // Takes the ends in either order, since converting between wavenumber and wavelength reverses
  // them.
  void Add(double a, double b) {
    if (a > b) std::swap(a, b);
    if (!Found) {
      Lo = a;
      Hi = b;
      Found = true;
      return;
    }
    Lo = std::min(Lo, a);
    Hi = std::max(Hi, b);
  }
};

} // namespace

bool FindLimits(TSimulation& sim, const TLineList* lines, TOverlays* overlays,
                bool includeOverlays) {
  const TResonanceUnits plotUnits = sim.GetUnits(S::sPlotUnits);
  TLimits limits;
  // An empty list has no meaningful extent and must not widen the range.
  if (lines && lines->NLines > 0)
    limits.Add(double(Units::Convert(lines->MinPosition, lines->Units, plotUnits)),
               double(Units::Convert(lines->MaxPosition, lines->Units, plotUnits)));
  if (includeOverlays && overlays) {
    // A collection that cannot bring everything up to date still knows the
    // extent of what it could; its complaint is not this command's.
    const std::unique_ptr<Exception> e = overlays->FixupProperties();
    const double offset = sim.GetParameter(S::pFoffset);
    if (overlays->HaveRange) {
      const TResonanceUnits u = overlays->GetUnits(TOverlays::sUnits);
      limits.Add(double(Units::Convert(overlays->HMin, u, plotUnits)) + offset,
                 double(Units::Convert(overlays->HMax, u, plotUnits)) + offset);
    } else if (e) {
      // The collection stops at the first complaint before it sums the
      // extent: take each shown plot's own.
      for (int32_t i = 0; i < overlays->NPlots(); ++i) {
        const TPlot* p = overlays->GetPlot(i);
        if (!p || p->IsCalibrationSource() || p->Hidden() || p->Empty()) continue;
        const TResonanceUnits pu = p->GetUnits(TPlot::sUnits);
        const double lo = double(Units::Convert(p->GetHMin(), pu, plotUnits)) + offset;
        const double hi = double(Units::Convert(p->GetHMax(), pu, plotUnits)) + offset;
        // One plot without a finite extent would otherwise spoil the limits of all.
        if (std::isfinite(lo) && std::isfinite(hi)) limits.Add(lo, hi);
      }
    }
  }
  if (!limits.Found) {
    // Nothing to show: a default range is set and false returned. Zero wavenumbers have no finite
    // wavelength, so wavelength units get fixed ends, the larger first; code using the range must
    // therefore accept pFmin above pFmax.
    if (IsWavelength(plotUnits))
      SetRange(sim, 1000, 100);
    else
      SetRange(sim, double(Units::Convert(0, TResonanceUnits::cm1, plotUnits)),
               double(Units::Convert(50000, TResonanceUnits::cm1, plotUnits)));
    return false;
  }
  // A single position would give a range of no width: 500 becomes 499.5 to 500.5. Otherwise 2% is
  // added at each side, so 100 to 200 becomes 98 to 202.
  if (limits.Lo == limits.Hi) {
    SetRange(sim, limits.Lo - 0.5, limits.Hi + 0.5);
  } else {
    const double w = limits.Hi - limits.Lo;
    SetRange(sim, limits.Lo - w * 0.02, limits.Hi + w * 0.02);
  }
  return true;
}

void ShiftRange(TSimulation& sim, double fraction) {
  // A fraction of 0.5 moves 100 to 200 on to 150 to 250; a negative one moves it back.
  const double lo = Fmin(sim), hi = Fmax(sim), d = (hi - lo) * fraction;
  SetRange(sim, lo + d, hi + d);
}

void CompressRange(TSimulation& sim) {
  // Doubles the width about the centre: 100 to 200 becomes 50 to 250.
  const double lo = Fmin(sim), hi = Fmax(sim), w = hi - lo;
  SetRange(sim, lo - w * 0.5, hi + w * 0.5);
}

void ExpandRange(TSimulation& sim) {
  // Halves the width about the centre, so it exactly undoes CompressRange.
  const double lo = Fmin(sim), hi = Fmax(sim), w = hi - lo;
  SetRange(sim, lo + w * 0.25, hi - w * 0.25);
}

bool ZoomToSelection(TSimulation& sim, const TSelection* selection, const TGraphM* upper,
                     const TPlotRanges& upperRanges) {
  if (!selection) {
    Global::ShowInfo(SelectAreaFirstText);
    return false;
  }
  const double offset = sim.GetParameter(S::pFoffset);
  SetRange(sim, selection->X1 + offset, selection->X2 + offset);
  if (upper && sim.GetFlag(S::sShow2DPlot)) {
    constexpr int32_t all_lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t all_hi = std::numeric_limits<int32_t>::max();
    // The strip holding one corner gives the meaning of the other corner's
    // height.
    auto tryCorner = [&](double y, double other) {
      bool ambiguous = false;
      double v = y;
      const int32_t r = GraphRange::FindYRange(v, *upper, upperRanges, all_lo, all_hi, &ambiguous);
      // A negative result is accepted only if marked ambiguous, and its magnitude is then the
      // strip: -3 means strip 3.
      if (r < 0 && !ambiguous) return false;
      const TPlotRange& strip = upperRanges[size_t(r < 0 ? -r : r)];
      double w = GraphRange::FractionToValue(GraphRange::YFraction(other, *upper), strip);
      if (v > w) std::swap(v, w);
      // Automatic limits are switched off so that the selected ones take effect.
      sim.SetFlag(S::sAuto2DY, false);
      sim.SetParameter(S::pYmin2D, v);
      sim.SetParameter(S::pYmax2D, w);
      return true;
    };
    // The second corner is tried only if the first lies in no strip. If both fail, the vertical
    // limits stay and the horizontal zoom still counts as success.
    if (!tryCorner(selection->Y1, selection->Y2)) tryCorner(selection->Y2, selection->Y1);
  }
  return true;
}

void UnZoom2D(TSimulation& sim) {
  // With automatic limits there may be no useful stored ones, so the horizontal range is the
  // starting point before the height is doubled.
  if (sim.GetFlag(S::sAuto2DY)) {
    sim.SetFlag(S::sAuto2DY, false);
    sim.SetParameter(S::pYmin2D, Fmin(sim));
    sim.SetParameter(S::pYmax2D, Fmax(sim));
  }
  const double lo = sim.GetParameter(S::pYmin2D), hi = sim.GetParameter(S::pYmax2D);
  const double h = hi - lo;
  sim.SetParameter(S::pYmin2D, lo - h * 0.5);
  sim.SetParameter(S::pYmax2D, hi + h * 0.5);
}

bool CentrePlot(TSimulation& sim, double position, TResonanceUnits units) {
  if (!std::isfinite(position)) return false;
  const double p = double(Units::Convert(position, units, sim.GetUnits(S::sPlotUnits)));
  // Tested again, as a finite position can convert to an infinite one.
  if (!std::isfinite(p)) return false;
  const double lo = Fmin(sim), hi = Fmax(sim);
  // Both ends move by the same amount, so the width is kept: centring 100 to 200 on 180 gives 130
  // to 230.
  const double d = p - (lo + hi) * 0.5;
  SetRange(sim, lo + d, hi + d);
  return true;
}

void AdjustYScale(TStretchableMNode& node, TYScaleType kind) {
  using N = TStretchableMNode;
  switch (kind) {
  // Halves the scale from the top, 0 to 10 becoming 0 to 5, so peaks look taller. ysDown moves the
  // bottom instead, giving 5 to 10.
  case TYScaleType::ysUp: {
    node.SetFlag(N::sAutoMax, false);
    const double lo = node.GetParameter(N::pYmin), hi = node.GetParameter(N::pYmax);
    node.SetParameter(N::pYmax, lo + (hi - lo) * 0.5);
    break;
  }
  case TYScaleType::ysDown: {
    node.SetFlag(N::sAutoMin, false);
    const double lo = node.GetParameter(N::pYmin), hi = node.GetParameter(N::pYmax);
    node.SetParameter(N::pYmin, hi + (lo - hi) * 0.5);
    break;
  }
  case TYScaleType::ysAutoOn:
    node.SetFlag(N::sAutoMax, true);
    node.SetFlag(N::sAutoMin, true);
    if (auto* sim = dynamic_cast<TSimulation*>(&node); sim && sim->GetFlag(S::sShow2DPlot))
      sim->SetFlag(S::sAuto2DY, true);
    break;
  case TYScaleType::ysAutoOff:
    node.SetFlag(N::sAutoMax, false);
    node.SetFlag(N::sAutoMin, false);
    break;
  }
}

void AdjustYScale(TSimulation& sim, TOverlays* overlays, int32_t plotStyle, TYScaleType kind) {
  const bool overlaysShown = overlays && overlays->NVisible(false) > 0;
  if (overlaysShown)
    for (int32_t i = 0; i < overlays->NPlots(); ++i)
      if (TPlot* p = overlays->GetPlot(i); p && !p->Hidden()) AdjustYScale(*p, kind);
  // With overlays shown and a plotStyle other than 0, a single step changes the overlays alone;
  // switching automatic scaling on or off reaches the simulation as well.
  if (!overlaysShown || plotStyle == 0 || kind == TYScaleType::ysAutoOn ||
      kind == TYScaleType::ysAutoOff)
    AdjustYScale(sim, kind);
}

void ToggleAutoScale(TSimulation& sim, TOverlays* overlays, int32_t plotStyle) {
  using N = TStretchableMNode;
  // Hidden overlays do not count. One shown plot without automatic limits is enough to make the
  // toggle switch everything on first.
  bool allAuto = true;
  if (overlays)
    for (int32_t i = 0; i < overlays->NPlots(); ++i)
      if (TPlot* p = overlays->GetPlot(i); p && !p->Hidden())
        allAuto = allAuto && p->GetFlag(N::sAutoMin) && p->GetFlag(N::sAutoMax);
  // Auto2DY counts only while the two-dimensional plot is shown: switching
  // auto scaling on sets it only then, so a value left off by an earlier 2-D
  // zoom would otherwise keep this toggle from ever switching off.
  const bool simAuto = sim.GetFlag(N::sAutoMin) && sim.GetFlag(N::sAutoMax) &&
                       (sim.GetFlag(S::sAuto2DY) || !sim.GetFlag(S::sShow2DPlot));
  AdjustYScale(sim, overlays, plotStyle,
               allAuto && simAuto ? TYScaleType::ysAutoOff : TYScaleType::ysAutoOn);
}

void WheelZoom(TSimulation& sim, double x, int32_t notches) {
  if (notches == 0 || !std::isfinite(x)) return;
  const double centre = x + sim.GetParameter(S::pFoffset);
  // Each notch halves the width and a negative one doubles it, while the point under the cursor
  // stays put: 100 to 200 about 125 becomes 112.5 to 162.5, with 125 still a quarter of the way
  // along.
  const double factor = std::ldexp(1.0, notches);
  const double lo = Fmin(sim), hi = Fmax(sim);
  SetRange(sim, centre - (centre - lo) / factor, centre + (hi - centre) / factor);
}

void WheelPan(TSimulation& sim, int32_t notches) {
  if (notches == 0) return;
  // A tenth of the width for each notch: two notches back take 100 to 200 to 80 to 180.
  const double lo = Fmin(sim), hi = Fmax(sim), d = (hi - lo) * notches / 10;
  SetRange(sim, lo + d, hi + d);
}

void DragRange(TSimulation& sim, double dx) {
  // A shift that is not finite would destroy both limits.
  if (dx == 0 || !std::isfinite(dx)) return;
  SetRange(sim, Fmin(sim) + dx, Fmax(sim) + dx);
}

} // namespace PlotRange
