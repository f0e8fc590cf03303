// What the plot window's overlay menu decides without a display: its items
// with their captions and hints, which of them are shown, checked and
// enabled for a click on an overlay (or beside every overlay), and the
// commands that are pure over the collection: hiding the overlays outside
// the plotted range, the spectra the range commands act on, the points at
// the pane's edges, the side a join keeps and the arbitrary vertical scale.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class TExperimentalPlot;
class TOverlays;
class TPlot;
class TSimulation;
enum class TIntensityUnits : uint8_t;
enum class TResonanceUnits : uint8_t;

namespace OverlayPopup {

// The items in menu order.
enum class TItem : uint8_t {
  Properties,
  Hide,
  HideOthers,
  HideOutofRange,
  ShowAll,
  SelectVisible,
  PlotSelectAll,
  SetZero,
  JoinTo,
  Split,
  InvertPopup,
  AsLineList,
  Smooth,
  CompressSpectrum,
  Baseline,
  DeGlitch,
  SuppressLines,
  DeletePoint,
  DeletePoints,
  Undo,
  Delete,
  CalibrateThis,
  ArbitraryUnits
};
inline constexpr int32_t NItems = int32_t(TItem::ArbitraryUnits) + 1;

struct TItemRow {
  const char* Name;    // the action's object name
  const char* Caption; // with its mnemonic
  const char* Hint;    // "" for none
  // Changes the overlays (disabled while a calculation runs); the others
  // only open a window.
  bool Changing;
};
const TItemRow& Row(TItem item);

// The range commands, by their tags.
enum class TRangeAction : uint8_t { SelectVisible, SelectAll, SetZero, Compress };

// What the rules depend on.
enum class TPopupKind : uint8_t { None, Plot, Experimental };
struct TFacts {
  TPopupKind Kind = TPopupKind::None;
  bool LineList = false;  // the popup plot is a spectrum shown as a line list
  int32_t Overlays = 0;   // plots in the collection
  int32_t Hidden = 0;     // of them hidden
  bool Selection = false; // the lower pane has a selection larger than a click
  bool CanUndo = false;   // the popup plot can undo
  bool Arbitrary = false; // the collection's intensity units are Arbitrary
  bool Busy = false;      // a calculation holds the busy flag
};
// The facts of a collection (may be null) and a popup plot (may be null).
TFacts FactsOf(const TOverlays* overlays, const TPlot* popup, bool selection, bool busy);

struct TItemState {
  bool Visible = false;
  bool Enabled = true;
  bool Checked = false;
};
std::array<TItemState, NItems> States(const TFacts& facts);

// Hides every overlay whose extent, in the simulation's plot units, lies
// wholly below Fmin - Foffset or above Fmax - Foffset; those that touch the
// range stay as they are.
void HideOutOfRange(TOverlays& overlays, const TSimulation& sim);

// The spectra a range command acts on: the popup plot alone when there is
// one, else every overlay not hidden, in collection order; other plots are
// left out.
std::vector<TExperimentalPlot*> RangeTargets(const TOverlays* overlays, TPlot* popup);

// The indexes of the points of plot at x1 and x2 (in the given units),
// ordered; false when they differ by one or less (too little of the plot
// is in view).
bool EdgeIndexes(const TExperimentalPlot& plot, double x1, double x2, TResonanceUnits units,
                 int32_t& lo, int32_t& hi);

// Whether a join at the click keeps this spectrum on the left: units that
// grow with frequency, unless the simulation's axis runs backwards.
bool LeftIsThis(TResonanceUnits plotUnits, double fmin, double fmax);

// The arbitrary vertical scale toggles the collection's intensity units
// between Arbitrary and the units it had before, remembered here (Normalized
// when none was); every plot of the collection takes the units with it.
struct TScaleMemory {
  const TOverlays* Collection = nullptr;
  int32_t Units = -1; // -1: none remembered
};
void ToggleArbitraryScale(TOverlays& overlays, TScaleMemory& memory);

} // namespace OverlayPopup
