// A selection of calculated transitions of one molecule: by manifold or
// state, J (M in static fields), symmetry, level number, the two
// model-named quantum numbers A and B and the change of each between the
// levels. It makes only the selected lines (through the molecule, in one or
// two passes) and is the line filter that residual windows and plots ask
// for. The transition details window fills it from its controls; the spin
// texts it shows are converted here.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "orvante/engine/DRintensity.h"
#include "orvante/engine/ModelTypes.h"

class TLineList;
class TManifold;
class TMixture;
class TMolecule;
class TSimulation;
class TState;
class TTransitionMoment;
class TTransitionMoments;
struct TLine;

namespace TransitionSelection {
// "Any" of J, A, B, their changes and the level-number change.
inline constexpr int32_t Any = INT_MIN;
// A J change of any value, and one that must not be zero.
inline constexpr int32_t AnyJChange = -10000;
inline constexpr int32_t JMustChange = -10001;
// How a saved J change "<>" is stored, and the J change spin's minimum
// while settings are restored (so that the stored value fits).
inline constexpr int32_t SavedJMustChange = -998;
inline constexpr int32_t RestoreJChangeMinimum = -1000;

// The spins' kinds of text: quantum numbers and changes ("all" at the
// minimum), level numbers ("all" at 0), the J change (letters) and the
// symmetry change.
enum class TSpinKind : uint8_t { skQuantum, skIndex, skJChange, skSymChange };

// The value of a word of the kind; false when the text is no such word and
// the spin reads it as a number.
bool TextToValue(TSpinKind kind, const std::string& text, int32_t minimum, int32_t& value);
// The word that shows the value; false when it is shown as a number.
// Doubled: the spin shows doubled values, whose minimum + 1 is "all" too.
bool ValueToText(TSpinKind kind, int32_t value, int32_t minimum, bool doubled, std::string& text);
// The J change as a run reads it: the two lowest places of the spin are
// "any" and "must change"; other values are the doubled change.
int32_t JChangeForRun(int32_t value, int32_t minimum);
// The value a J change is saved as ("<>" as SavedJMustChange).
int32_t JChangeSetting(int32_t value, int32_t minimum);
// A step of a change spin (level number, A, B): "all" lies between -1 and 0.
int32_t StepChange(int32_t value, int32_t minimum, int32_t steps);
// The J change of the excitation list's item: "Simple" (0), then Q, P, R,
// O, S, N, T give 0, 1, -1, 2, -2, 3, -3 (the level pumped from, whole
// units, from the pumped level).
int32_t ExcitationJChange(int32_t item);
// The excitation of the item with its (doubled) rank; "Simple" is the
// random excitation.
TExcitation ExcitationFor(int32_t item, int32_t rank);
} // namespace TransitionSelection

class TTransitionSelection {
public:
  static constexpr int32_t Any = TransitionSelection::Any;

  // ---- the selection, as the window's controls give it
  int32_t UpperJValue = Any, LowerJValue = Any;
  int32_t UpperA = Any, LowerA = Any, UpperB = Any, LowerB = Any;
  // Upper minus lower, doubled.
  int32_t AChange = Any, BChange = Any;
  int32_t IndexChangeValue = Any;
  // 0 any level; n > 0 the n-th from the bottom of its block; n < 0 from the top.
  int32_t UpperIndexValue = 0, LowerIndexValue = 0;
  // -1 any, 0 the same symmetry, 1 a different one.
  int32_t SymmetryChange = -1;
  int32_t UpperSym = -1, LowerSym = -1;
  int32_t JChangeValue = TransitionSelection::AnyJChange;
  TManifold* UpperManifold = nullptr;
  TManifold* LowerManifold = nullptr;
  // A chosen state of a manifold with more than one. With FullCalculation
  // the lines are filtered by it, without it the calculation holds it alone.
  TState* UpperState = nullptr;
  TState* LowerState = nullptr;
  bool FullCalculation = true;
  // The upper list of the window has entries (a molecule without groups
  // lists its manifolds on the lower side only).
  bool UpperListed = true;
  // Position windows of the plot-range restriction (none: no restriction).
  std::vector<double> RangeLows, RangeHighs;
  TMolecule* Molecule = nullptr;

  // ---- derived before a run, and the pass the model is in
  bool ManifoldFilter = false;
  bool TwoPassFilter = false;
  bool ReversedPass = false;

  // The state handed to the model for each side.
  TState* ModelUpperState() const { return FullCalculation ? nullptr : UpperState; }
  TState* ModelLowerState() const { return FullCalculation ? nullptr : LowerState; }

  // When exactly one symmetry is set: both with "=", and with "!=" in a
  // molecule of two symmetries the other one.
  void CompleteSymmetries(int32_t symmetries);
  // False when a set J has the wrong parity for the molecule (no lines).
  bool ParityAllowed(bool halfInteger) const;
  // A J, A, B, change or level-number selection, or a state filtered by.
  bool SelectionActive() const;
  // Sets ManifoldFilter and TwoPassFilter; true when the lines need the
  // filter at all.
  bool PrepareFlags();
  // What a filter-only run answers: whether residuals need the filter.
  bool FilterNeeded() const;

  bool OutsideRanges(double position) const;
  // The filter of the lines the model makes for this selection.
  bool OnAddLine(const TLine& line, bool reversed) const;
  // The filter of lines made elsewhere (a whole spectrum): the J, manifold
  // and symmetry tests the model made, then OnAddLine.
  bool ExternalFilter(const TLine& line, bool reversed) const;

private:
  static bool IndexPasses(int32_t wanted, int32_t index, int32_t levels);
};

namespace TransitionSelection {
// One window per simulation of the mixture, Fmin to Fmax in the units.
void PlotRanges(TMixture& mixture, TResonanceUnits units, std::vector<double>& lows,
                std::vector<double>& highs);

// What one model call needs besides the selection.
struct TRunModel {
  TMolecule* Molecule = nullptr;
  TTransitionMoments* Group = nullptr;
  TTransitionMoment* Moment = nullptr;
  TSimulation* Simulation = nullptr;
  bool Perturbations = true;
  TExcitation Excitation = DRintensity::RandomExcitation;
  // Whether the lines go through the filter (PrepareFlags' answer).
  bool Filtered = true;
};
// Adds the selected lines to the list: one pass, and a second with upper
// and lower exchanged when the selection needs it. A model error comes back
// as its text; the lines made until then stay.
std::string MakeLines(TTransitionSelection& selection, const TRunModel& model, TLineList& list);

// Keeps the lines of at least fraction times the strongest inside the
// ranges (all lines count without ranges); the count of the lines kept
// that lie inside the ranges. A failing intensity raises.
int32_t KeepStrongLines(TLineList& list, TSimulation& simulation, double fraction,
                        const std::vector<double>& lows, const std::vector<double>& highs);
// The number of lines inside the ranges.
int32_t LinesInRanges(const TLineList& list, const std::vector<double>& lows,
                      const std::vector<double>& highs);
// The fraction's text as a number; "Bad fraction:" + text otherwise.
double ReadFraction(const std::string& text);
} // namespace TransitionSelection
