/*
 * Translates between the texts and numbers of the selection controls, decides which lines belong
 * to a selection, and runs the model for it. PrepareFlags comes before a run or a filter call,
 * since OnAddLine and MakeLines read the flags it sets. MakeLines then drives one or two passes of
 * the model, handing over the J, symmetry, manifold and state limits as arguments and leaving the
 * other tests to OnAddLine. ExternalFilter checks J, symmetry and manifold itself before calling
 * OnAddLine, so it also suits lines made without those limits.
 */
#include "orvante/app/TransitionSelection.h"

#include <algorithm>
#include <cctype>

#include "lutils/Units.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/QuantumMath.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"

namespace TransitionSelection {

namespace {

std::string Trimmed(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
    --b;
  return text.substr(a, b - a);
}

bool IsAll(const std::string& t) {
  return t.empty() || SameText(t, "all");
}

} // namespace

// False leaves value untouched. A plain number gets false too, since just the special texts are
// read here.
bool TextToValue(TSpinKind kind, const std::string& text, int32_t minimum, int32_t& value) {
  const std::string t = Trimmed(text);
  switch (kind) {
  case TSpinKind::skQuantum:
    if (!IsAll(t)) return false;
    value = minimum;
    return true;
  case TSpinKind::skIndex:
    if (!IsAll(t)) return false;
    value = 0;
    return true;
  case TSpinKind::skJChange:
    if (IsAll(t)) {
      value = minimum;
      return true;
    }
    if (t == "<>") {
      value = minimum + 2;
      return true;
    }
    if (t.size() == 1) {
      const char c = char(std::tolower(static_cast<unsigned char>(t[0])));
      if (c >= 'h' && c <= 'z') {
        // The doubled change counted from q: r gives 2, p gives -2, and the ends h and z give -18
        // and 18.
        value = 2 * (c - 'q');
        return true;
      }
    }
    return false;
  case TSpinKind::skSymChange:
    if (IsAll(t)) {
      value = minimum;
      return true;
    }
    if (t == "=") {
      value = 0;
      return true;
    }
    if (t == "<>" || t == "!=") {
      value = 1;
      return true;
    }
    return false;
  }
  return false;
}

bool ValueToText(TSpinKind kind, int32_t value, int32_t minimum, bool doubled, std::string& text) {
  switch (kind) {
  case TSpinKind::skQuantum:
    // A doubled number has two places for "all", minimum and minimum + 1, one for each parity.
    if (value != minimum && !(doubled && value == minimum + 1)) return false;
    text = "all";
    return true;
  case TSpinKind::skIndex:
    if (value != 0) return false;
    text = "all";
    return true;
  case TSpinKind::skJChange:
    if (value == minimum) {
      text = "all";
      return true;
    }
    if (value == minimum + 2) {
      text = "<>";
      return true;
    }
    // A half-integral change has no letter.
    if (value % 2 != 0 || value / 2 < 'A' - 81 || value / 2 > 'Z' - 81) return false;
    // 81 is the character code of Q, the letter for no change: 2 gives R and -2 gives P.
    text = std::string(1, char(81 + value / 2));
    return true;
  case TSpinKind::skSymChange:
    text = value < 0 ? "all" : value == 0 ? "=" : "!=";
    return true;
  }
  return false;
}

int32_t JChangeForRun(int32_t value, int32_t minimum) {
  // Taken in 64 bits so that the subtraction cannot overflow. Offsets 0 and 1 give AnyJChange and
  // offset 2 gives AnyJChange - 1, so a test for values above AnyJChange picks out the real
  // changes.
  const int64_t offset = int64_t(value) - minimum;
  if (offset >= 0 && offset <= 2) return AnyJChange - int32_t(offset / 2);
  return value;
}

int32_t JChangeSetting(int32_t value, int32_t minimum) {
  return value == minimum + 2 ? SavedJMustChange : value;
}

int32_t StepChange(int32_t value, int32_t minimum, int32_t steps) {
  // "All" sits between -1 and 0 in the cycle: stepping up from -1 gives minimum, then 0, then 1.
  // Stepping down runs the same way back.
  for (; steps > 0; --steps)
    value = value == minimum ? 0 : value == -1 ? minimum : value + 1;
  for (; steps < 0; ++steps)
    value = value == 0 ? minimum : value == minimum ? -1 : value - 1;
  return value;
}

// Items 1, 2, 3, 4 and 5 stand for changes of 0, 1, -1, 2 and -2; item 0, the random excitation,
// gives 0 too.
int32_t ExcitationJChange(int32_t item) {
  if (item <= 0) return 0;
  return (item & 1) ? -(item / 2) : item / 2;
}

TExcitation ExcitationFor(int32_t item, int32_t rank) {
  TExcitation e = DRintensity::RandomExcitation;
  e.Rank = rank;
  if (item <= 0) return e;
  e.Random = false;
  // The list's change is that of the level pumped from (P: one J above the
  // pumped level); the model takes the pump's own step, doubled.
  e.PumpDeltaJ = -2 * ExcitationJChange(item);
  return e;
}

} // namespace TransitionSelection

// ---------------------------------------------------------------- the selection

void TTransitionSelection::CompleteSymmetries(int32_t symmetries) {
  const bool upperSet = UpperSym >= 0, lowerSet = LowerSym >= 0;
  // With both sides set or neither there is nothing to infer, and a set symmetry is never
  // overwritten.
  if (upperSet == lowerSet) return;
  const int32_t set = upperSet ? UpperSym : LowerSym;
  int32_t& other = upperSet ? LowerSym : UpperSym;
  // An equal symmetry is copied. A different one is known only when there are two: 0 gives 1 and 1
  // gives 0. Otherwise the side stays unset.
  if (SymmetryChange == 0)
    other = set;
  else if (SymmetryChange == 1 && symmetries == 2)
    other = 1 - set;
}

bool TTransitionSelection::ParityAllowed(bool halfInteger) const {
  // J values are doubled, so half-integral ones are odd: 3 stands for 3/2. The upper J counts only
  // when it is listed.
  const int32_t half = halfInteger ? 1 : 0;
  if (LowerJValue != Any && (LowerJValue & 1) != half) return false;
  if (UpperListed && UpperJValue != Any && (UpperJValue & 1) != half) return false;
  return true;
}

bool TTransitionSelection::SelectionActive() const {
  // A chosen state counts here only with FullCalculation; symmetries and manifolds are weighed by
  // the callers.
  return UpperJValue != Any || LowerJValue != Any || UpperA != Any || LowerA != Any ||
         UpperB != Any || LowerB != Any || AChange != Any || BChange != Any ||
         IndexChangeValue != Any || JChangeValue != TransitionSelection::AnyJChange ||
         UpperIndexValue != 0 || LowerIndexValue != 0 ||
         ((UpperState || LowerState) && FullCalculation);
}

bool TTransitionSelection::PrepareFlags() {
  // These conditions tell the two levels apart, so lines made with the levels exchanged need a
  // pass of their own. A change of 0 reads the same both ways, and neither "any" nor "must change"
  // has a direction, so none of these asks for one.
  TwoPassFilter = LowerJValue != Any || (UpperJValue != Any && UpperListed) || UpperSym >= 0 ||
                  LowerSym >= 0 || ModelUpperState() || ModelLowerState() ||
                  (JChangeValue > TransitionSelection::AnyJChange && JChangeValue != 0);
  if (LowerManifold) TwoPassFilter = false;
  ManifoldFilter = UpperManifold || LowerManifold;
  ReversedPass = false;
  // The same test as in FilterNeeded; the two must stay alike.
  return SymmetryChange >= 0 || TwoPassFilter || ManifoldFilter || SelectionActive();
}

bool TTransitionSelection::FilterNeeded() const {
  return SymmetryChange >= 0 || TwoPassFilter || ManifoldFilter || SelectionActive();
}

bool TTransitionSelection::OutsideRanges(double position) const {
  // Without ranges no line is outside. Range ends are included, and one range that holds the
  // position is enough.
  if (RangeLows.empty()) return false;
  for (size_t i = 0; i < RangeLows.size() && i < RangeHighs.size(); ++i)
    if (position >= RangeLows[i] && position <= RangeHighs[i]) return false;
  return true;
}

bool TTransitionSelection::IndexPasses(int32_t wanted, int32_t index, int32_t levels) {
  if (wanted == 0) return true;
  if (wanted > 0) return index == wanted;
  // Negative numbers count from the top: with 5 levels, index 5 is -1 and index 1 is -5.
  return wanted == index - levels - 1;
}

bool TTransitionSelection::OnAddLine(const TLine& line, bool reversed) const {
  if (ManifoldFilter && reversed) return false;
  // Each of the two passes keeps only lines of its own direction, so a line is not taken twice.
  if (TwoPassFilter && reversed != ReversedPass) return false;
  if (OutsideRanges(line.Position)) return false;
  TEigenvalues* up = line.Upper;
  TEigenvalues* lo = line.Lower;
  const int32_t ui = line.UpperIndex, li = line.LowerIndex;
  if (IndexChangeValue != Any && IndexChangeValue != ui - li) return false;
  // A missing block skips the index test, but it fails a wanted quantum number or state below.
  if (up && !IndexPasses(UpperIndexValue, ui, up->NBasis)) return false;
  if (lo && !IndexPasses(LowerIndexValue, li, lo->NBasis)) return false;
  TBasisState* ub = up ? up->GetDominantBasisState(ui) : nullptr;
  TBasisState* lb = lo ? lo->GetDominantBasisState(li) : nullptr;
  auto qnoPasses = [](int32_t wanted, TBasisState* b, TQnoType type) {
    return wanted == Any || (b && b->Qno(type) == wanted);
  };
  if (!qnoPasses(UpperA, ub, TQnoType::qtA) || !qnoPasses(UpperB, ub, TQnoType::qtB) ||
      !qnoPasses(LowerA, lb, TQnoType::qtA) || !qnoPasses(LowerB, lb, TQnoType::qtB))
    return false;
  if (UpperState && (!ub || ub->State != UpperState)) return false;
  if (LowerState && (!lb || lb->State != LowerState)) return false;
  if (ub && lb) {
    if (AChange != Any && ub->Qno(TQnoType::qtA) - lb->Qno(TQnoType::qtA) != AChange) return false;
    if (BChange != Any && ub->Qno(TQnoType::qtB) - lb->Qno(TQnoType::qtB) != BChange) return false;
  }
  if (SymmetryChange >= 0 && up && lo) {
    bool same;
    // Where the molecule adjusts symmetries by J, the adjustment is undone first, so that blocks
    // of different J can be compared.
    if (Molecule && Molecule->JAdjustSym())
      same = Molecule->JDeadjustedSym(up->J, up->Symmetry) ==
             Molecule->JDeadjustedSym(lo->J, lo->Symmetry);
    else
      same = up->Symmetry == lo->Symmetry;
    if (same != (SymmetryChange == 0)) return false;
  }
  return true;
}

bool TTransitionSelection::ExternalFilter(const TLine& line, bool reversed) const {
  TEigenvalues* up = line.Upper;
  TEigenvalues* lo = line.Lower;
  if (JChangeValue != TransitionSelection::AnyJChange && up && lo) {
    const int64_t change = int64_t(up->J) - lo->J;
    // An odd value means "must change", so only equal J fails; otherwise the doubled difference
    // must match: 2 accepts an upper J of 6 with a lower J of 4.
    if ((JChangeValue & 1) != 0 ? change == 0 : change != JChangeValue) return false;
  }
  if (UpperJValue != Any && (!up || up->J != UpperJValue)) return false;
  if (LowerJValue != Any && (!lo || lo->J != LowerJValue)) return false;
  if (UpperManifold && (!up || up->Manifold != UpperManifold)) return false;
  if (LowerManifold && (!lo || lo->Manifold != LowerManifold)) return false;
  auto symPasses = [this](int32_t sym, TEigenvalues* b) {
    if (sym < 0) return true;
    if (!b) return false;
    // The chosen symmetry is brought to the form the block stores, adjusted for that block's J.
    const int32_t wanted =
        Molecule && Molecule->JAdjustSym() ? Molecule->JAdjustedSym(b->J, sym) : sym;
    return wanted == b->Symmetry;
  };
  if (!symPasses(UpperSym, up) || !symPasses(LowerSym, lo)) return false;
  return OnAddLine(line, reversed);
}

// ---------------------------------------------------------------- runs

namespace TransitionSelection {

void PlotRanges(TMixture& mixture, TResonanceUnits units, std::vector<double>& lows,
                std::vector<double>& highs) {
  lows.clear();
  highs.clear();
  for (int32_t i = 0; i < mixture.NSimulations; ++i) {
    TSimulation* sim = mixture.GetSimulation(i);
    if (!sim) continue;
    const TResonanceUnits u = sim->GetUnits(TSimulation::sPlotUnits);
    double a = double(Units::Convert(sim->GetParameter(TSimulation::pFmin), u, units));
    double b = double(Units::Convert(sim->GetParameter(TSimulation::pFmax), u, units));
    // Conversion can reverse the order, as between wavelength and frequency, and OutsideRanges
    // needs the low end first.
    if (a > b) std::swap(a, b);
    lows.push_back(a);
    highs.push_back(b);
  }
}

std::string MakeLines(TTransitionSelection& s, const TRunModel& m, TLineList& list) {
  TMixture* mixture = m.Molecule->GetMixture();
  const TPrintLevel level = mixture ? mixture->GetPrintLevel() : TPrintLevel::plDefault;
  // Captures s by reference, so the filter sees the ReversedPass that each pass sets.
  const TOnAddLine filter = [&s](TLine& line, bool reversed) {
    return s.OnAddLine(line, reversed);
  };
  const TOnAddLine* f = m.Filtered ? &filter : nullptr;
  std::unique_ptr<Exception> problem;
  std::string error;
  auto pass = [&](bool reversed) {
    // The model's pairs are initial and final: the lower and the upper level
    // in the first pass, exchanged in the second. Only a real change of J
    // changes sign; "any" and "must change" stay what they are.
    const int32_t dj = s.JChangeValue;
    const int32_t deltaJ = reversed && dj > AnyJChange ? -dj : dj;
    // Must be set before the model runs, because OnAddLine compares it with the direction of each
    // line.
    s.ReversedPass = reversed;
    if (!reversed)
      m.Molecule->AddToSpectrum(&list, level, m.Excitation, problem, m.Simulation, s.LowerJValue,
                                s.LowerSym, s.UpperJValue, s.UpperSym, s.LowerManifold,
                                s.UpperManifold, deltaJ, m.Group, m.Moment, s.ModelLowerState(),
                                s.ModelUpperState(), m.Perturbations, false, 0, f);
    else
      m.Molecule->AddToSpectrum(&list, level, m.Excitation, problem, m.Simulation, s.UpperJValue,
                                s.UpperSym, s.LowerJValue, s.LowerSym, s.UpperManifold,
                                s.LowerManifold, deltaJ, m.Group, m.Moment, s.ModelUpperState(),
                                s.ModelLowerState(), m.Perturbations, false, 0, f);
  };
  try {
    pass(false);
    // The second pass keeps only lines the model made with their levels
    // exchanged (the filter's first test): where the model makes none, its
    // blocks would be made for nothing, as many as the first pass's.
    if (!problem && s.TwoPassFilter &&
        (!f || list.PopDist || m.Molecule->CanExchangeLevels(s.UpperManifold, s.LowerManifold)))
      pass(true);
  } catch (const EAbort&) {
    // An abort goes on to the caller instead of becoming an error text.
    throw;
  } catch (const Exception& e) {
    error = e.what();
  }
  // The text of a caught exception takes precedence over a reported problem. Lines added before
  // the failure are not removed here.
  if (problem && error.empty()) error = problem->what();
  return error;
}

int32_t LinesInRanges(const TLineList& list, const std::vector<double>& lows,
                      const std::vector<double>& highs) {
  TTransitionSelection ranges;
  ranges.RangeLows = lows;
  ranges.RangeHighs = highs;
  int32_t n = 0;
  for (int32_t i = 0; i < list.NLines; ++i)
    if (!ranges.OutsideRanges(list.GetPLine(i)->Position)) ++n;
  return n;
}

int32_t KeepStrongLines(TLineList& list, TSimulation& simulation, double fraction,
                        const std::vector<double>& lows, const std::vector<double>& highs) {
  TTransitionSelection ranges;
  ranges.RangeLows = lows;
  ranges.RangeHighs = highs;
  const int32_t n = list.NLines;
  std::vector<double> intensity(size_t(std::max(n, 0)));
  double largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    std::unique_ptr<Exception> e;
    intensity[size_t(i)] = simulation.LineIntensity(*list.GetPLine(i), list.Units, e, 0);
    if (e) throw EReportException(e->what());
    // Only lines inside the ranges set the scale, yet the threshold below applies to every line,
    // so a strong line outside them stays in the list.
    if (!ranges.OutsideRanges(list.GetPLine(i)->Position))
      largest = std::max(largest, intensity[size_t(i)]);
  }
  const double threshold = largest * fraction;
  int32_t kept = 0, inside = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A line exactly at the threshold stays: with a largest intensity of 50 and a fraction of 0.1,
    // the limit is 5.
    if (intensity[size_t(i)] < threshold) continue;
    // Packs the kept lines at the front. As kept never exceeds i, lines still to be visited hold
    // their places and intensity[i] still belongs to them.
    if (kept != i) list.Swap(kept, i);
    if (!ranges.OutsideRanges(list.GetPLine(kept)->Position)) ++inside;
    ++kept;
  }
  // Cuts off the weak lines that the swaps left at the end. The list may hold more lines than the
  // result says, which counts only those inside the ranges.
  list.SetNLines(kept);
  return inside;
}

double ReadFraction(const std::string& text) {
  double x = 0;
  // Text that is no number raises an error that quotes it; no default is put in its place.
  if (!MathSup::TryStrToFloatEx(text, x)) throw EReportException("Bad fraction:" + text);
  return x;
}

} // namespace TransitionSelection
