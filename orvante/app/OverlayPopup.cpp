/*
 * Turns the state of an overlay collection and the plot under the click into menu item states, and
 * carries out the menu commands that need only the collection. FactsOf reads the model objects
 * into a plain TFacts, and States works from those facts and the Rows table alone, so the menu
 * rules can be exercised without any plots. The remaining functions work directly on the
 * collection, converting between the units of the simulation and those of each plot where
 * frequencies are compared.
 */
#include "orvante/app/OverlayPopup.h"

#include <algorithm>
#include <utility>

#include "lutils/Units.h"
#include "orvante/app/OverlayTools.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"

namespace OverlayPopup {

namespace {

// clang-format off
const TItemRow Rows[NItems] = {
    {"PropertiesItem", "&Properties...", "Show properties for this overlay", false},
    {"HideItem", "&Hide", "Hide this overlay", true},
    {"HideOthersItem", "Hide &Others", "Hide all other overlays", true},
    {"HideOutofRangeItem", "Hide Out o&f Range", "Hide all overlays that do not include the current plot range", true},
    {"ShowAllItem", "Sho&w All", "Show all overlays", true},
    {"SelectVisibleItem", "Select &Visible", "Set active range of plot to visible range", true},
    {"PlotSelectAllItem", "Select &All", "Set active range of plot to full range", true},
    {"SetZeroItem", "Set &Zero from Visible", "Set the baseline of the spectrum to the average of the visible region", true},
    {"JoinToItem", "&Join To...", "Join overlay at this point", true},
    {"SplitItem", "S&plit", "Split overlay in two here", true},
    {"InvertPopupItem", "&Invert", "Invert selected spectrum", true},
    {"AsLineListItem", "As &LineList", "Toggle display as linelist or continuous function", true},
    {"SmoothItem", "&Smooth...", "Smooth (or diffferentiate) spectrum", true},
    {"CompressSpectrumItem", "&Compress..", "Compress/re-grid spectrum", true},
    {"BaselineItem", "&Baseline and Peaks...", "Calculate baseline and find peaks", false},
    {"DeGlitchItem", "De&Glitch...", "", false},
    {"SuppressLinesItem", "Suppress Li&nes...", "", false},
    {"DeletePointItem", "D&elete Point", "Remove one point from overlay", true},
    {"DeletePointsItem", "Delete Poin&ts", "Delete selected range from overlay", true},
    {"UndoItem", "&Undo", "Undo last operation if possible", true},
    {"DeleteItem", "&Delete", "Delete this overlay", true},
    {"CalibrateThisItem", "&Calibrate...", "Show calibration window for this trace", false},
    {"ArbitraryUnitsItem", "A&rbitrary Vertical Scale", "Toggle between vertical scales", true},
};
// clang-format on

TResonanceUnits SimUnits(const TSimulation& sim) {
  return sim.GetUnits(TSimulation::sPlotUnits);
}

} // namespace

// The item's enum value is the index, without a bounds check, so Rows must keep exactly the order
// of TItem. A row inserted in only one of the two would give later items the wrong caption and the
// wrong Changing flag.
const TItemRow& Row(TItem item) {
  return Rows[size_t(item)];
}

TFacts FactsOf(const TOverlays* overlays, const TPlot* popup, bool selection, bool busy) {
  TFacts f;
  // The cast gives null for a null popup as well as for another kind of plot, so the second test
  // separates those two. LineList therefore stays false unless the popup is an experimental
  // spectrum.
  if (const auto* e = dynamic_cast<const TExperimentalPlot*>(popup)) {
    f.Kind = TPopupKind::Experimental;
    f.LineList = e->IsLineList();
  } else if (popup) {
    f.Kind = TPopupKind::Plot;
  }
  // Without a collection the counts stay 0 and Arbitrary stays false, which hides the items that
  // depend on them.
  if (overlays) {
    f.Overlays = overlays->NPlots();
    for (int32_t i = 0; i < f.Overlays; ++i)
      if (overlays->GetPlot(i)->Hidden()) ++f.Hidden;
    f.Arbitrary =
        overlays->GetIntensityUnits(TOverlays::sIntensityUnits) == TIntensityUnits::Arbitrary;
  }
  f.Selection = selection;
  f.CanUndo = popup && popup->CanUndo();
  f.Busy = busy;
  return f;
}

// Visibility, check marks and enabling are worked out separately, so an item that is not shown
// still gets an Enabled value. For example, a click beside three overlays, one of them hidden,
// gives plot false and any true: Show All, Select Visible and Set Zero appear, while Hide and
// Split do not.
std::array<TItemState, NItems> States(const TFacts& f) {
  const bool plot = f.Kind != TPopupKind::None;
  const bool spectrum = f.Kind == TPopupKind::Experimental;
  const bool trace = spectrum && !f.LineList;
  const bool any = f.Overlays > 0;
  std::array<TItemState, NItems> s{};
  auto set = [&](TItem item, bool visible) { s[size_t(item)].Visible = visible; };
  set(TItem::Properties, plot);
  set(TItem::Hide, plot);
  set(TItem::HideOthers, plot && f.Overlays > 1);
  set(TItem::HideOutofRange, plot && f.Overlays > 1);
  set(TItem::ShowAll, f.Hidden > 0);
  set(TItem::SelectVisible, spectrum || f.Hidden < f.Overlays);
  set(TItem::PlotSelectAll, spectrum || f.Hidden < f.Overlays);
  set(TItem::SetZero, any && !f.LineList);
  set(TItem::JoinTo, spectrum);
  set(TItem::Split, spectrum);
  set(TItem::InvertPopup, plot);
  set(TItem::AsLineList, spectrum);
  set(TItem::Smooth, trace);
  set(TItem::CompressSpectrum, any && !f.LineList);
  set(TItem::Baseline, trace);
  set(TItem::DeGlitch, trace);
  set(TItem::SuppressLines, spectrum && f.LineList);
  set(TItem::DeletePoint, spectrum);
  set(TItem::DeletePoints, spectrum && f.Selection);
  set(TItem::Undo, plot);
  set(TItem::Delete, plot);
  set(TItem::CalibrateThis, spectrum);
  set(TItem::ArbitraryUnits, any);
  s[size_t(TItem::AsLineList)].Checked = spectrum && f.LineList;
  s[size_t(TItem::ArbitraryUnits)].Checked = f.Arbitrary;
  // A running calculation disables just the rows marked Changing; those that open a window stay
  // usable.
  for (int32_t i = 0; i < NItems; ++i)
    s[size_t(i)].Enabled = !(f.Busy && Rows[i].Changing);
  // Must follow the loop, which would otherwise overwrite it: Undo also needs something to undo.
  s[size_t(TItem::Undo)].Enabled = !f.Busy && f.CanUndo;
  return s;
}

// Sets the hide flag and never clears it, so overlays already hidden stay hidden even when they
// lie in range.
void HideOutOfRange(TOverlays& overlays, const TSimulation& sim) {
  const TResonanceUnits units = SimUnits(sim);
  const double offset = sim.GetParameter(TSimulation::pFoffset);
  // With Fmin 100, Fmax 200 and Foffset 10 the range compared is 90 to 190. An overlay from 190 to
  // 250 touches it and stays, one from 191 to 250 is hidden.
  double lo = sim.GetParameter(TSimulation::pFmin) - offset;
  double hi = sim.GetParameter(TSimulation::pFmax) - offset;
  // A backwards axis has Fmin above Fmax; the test below needs them ordered.
  if (lo > hi) std::swap(lo, hi);
  for (int32_t i = 0; i < overlays.NPlots(); ++i) {
    TPlot* p = overlays.GetPlot(i);
    const TResonanceUnits own = p->GetUnits(TPlot::sUnits);
    double a = double(Units::Convert(p->GetHMin(), own, units));
    double b = double(Units::Convert(p->GetHMax(), own, units));
    // Conversion between units that run in opposite directions, such as wavelength and wavenumber,
    // exchanges the two ends.
    if (a > b) std::swap(a, b);
    if (b < lo || a > hi) p->SetFlag(TPlot::sHide, true);
  }
}

std::vector<TExperimentalPlot*> RangeTargets(const TOverlays* overlays, TPlot* popup) {
  std::vector<TExperimentalPlot*> out;
  // A popup plot settles the answer by itself: one that is not an experimental spectrum gives an
  // empty list, not the whole collection, and a hidden spectrum is still returned.
  if (popup) {
    if (auto* e = dynamic_cast<TExperimentalPlot*>(popup)) out.push_back(e);
    return out;
  }
  if (!overlays) return out;
  for (int32_t i = 0; i < overlays->NPlots(); ++i) {
    TPlot* p = overlays->GetPlot(i);
    if (p->Hidden()) continue;
    if (auto* e = dynamic_cast<TExperimentalPlot*>(p)) out.push_back(e);
  }
  return out;
}

bool EdgeIndexes(const TExperimentalPlot& plot, double x1, double x2, TResonanceUnits units,
                 int32_t& lo, int32_t& hi) {
  // The positions are converted to the plot's own units before the lookup, and IntensityAt is
  // called for the index it hands back, its intensity being dropped.
  const TResonanceUnits own = plot.GetUnits(TPlot::sUnits);
  int32_t a = -1, b = -1;
  plot.IntensityAt(double(Units::Convert(x1, units, own)), a);
  plot.IntensityAt(double(Units::Convert(x2, units, own)), b);
  // The indexes can come out in reverse when the axis runs backwards or the units are reciprocal.
  if (a > b) std::swap(a, b);
  // Indexes 4 and 5 fail, 4 and 6 pass. On failure lo and hi are left untouched, so the caller
  // must test the result before using them.
  if (b - a <= 1) return false;
  lo = a;
  hi = b;
  return true;
}

// The inequality acts as an exclusive or: a backwards axis flips the side that the units alone
// would give. Equal limits count as a forward axis.
bool LeftIsThis(TResonanceUnits plotUnits, double fmin, double fmax) {
  return OverlayTools::LeftIsThis(plotUnits) != (fmax < fmin);
}

// Going to Arbitrary stores the present units with the collection's address; going back uses them
// once and then empties the memory. The address is only compared here, never followed.
void ToggleArbitraryScale(TOverlays& overlays, TScaleMemory& memory) {
  const TIntensityUnits now = overlays.GetIntensityUnits(TOverlays::sIntensityUnits);
  TIntensityUnits next = TIntensityUnits::Arbitrary;
  if (now != TIntensityUnits::Arbitrary) {
    memory.Collection = &overlays;
    memory.Units = int32_t(now);
  } else {
    // Units remembered for a different collection are neither applied nor cleared.
    if (memory.Collection == &overlays) {
      if (memory.Units >= 0) next = TIntensityUnits(memory.Units);
      memory = {};
    }
    // next is still Arbitrary when nothing usable was remembered, and the toggle would then change
    // nothing, so Normalized is taken.
    if (next == TIntensityUnits::Arbitrary) next = TIntensityUnits::Normalized;
  }
  // The collection and its plots, hidden ones included, are set together so that they share one
  // vertical scale.
  overlays.SetIntensityUnits(TOverlays::sIntensityUnits, next);
  for (int32_t i = 0; i < overlays.NPlots(); ++i)
    overlays.GetPlot(i)->SetIntensityUnits(TPlot::sIntensityUnits, next);
}

} // namespace OverlayPopup
