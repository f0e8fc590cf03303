// The model value of one observation: level lookups, energies, labels,
// line strengths and intensities, and the re-application of frequency
// offsets and scales; the pruning of a model to the states observations use.
#include <algorithm>
#include <cmath>

#include "orvante/engine/Constrain.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodeNotify.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"

namespace Fitter {

namespace {

// The general exponent form with five significant digits and an exponent
// of at least two digits ("1.2346E+02").
std::string ExponentText(double x) {
  std::string s = FloatToStrExp(x, 5);
  const size_t e = s.find('E');
  // Text without an exponent, or with nothing after its sign, is returned unchanged.
  if (e == std::string::npos || e + 2 >= s.size()) return s;
  size_t d = e + 2; // first exponent digit, after the sign
  // Leading zeros go while more than two digits remain: "E+002" becomes "E+02", and "E+123" stays.
  while (s.size() - d > 2 && s[d] == '0')
    s.erase(d, 1);
  return s;
}

// Looks one level of Obs up; the found index goes into the observation.
int32_t LookUp(TObservation& Obs, bool Lower, TEigenvalues*& Block, bool AsReturned) {
  // A local copy, because the search takes the symmetry by reference and may change it; the result
  // is narrowed back into the observation below.
  int32_t sym = Lower ? Obs.LowerSym : Obs.UpperSym;
  const int32_t index = Obs::FindEigenvaluesAndIndex(
      Block, Lower ? Obs.LowerManifold : Obs.UpperManifold, Lower ? Obs.LowerJ : Obs.UpperJ, sym,
      Lower ? Obs.LowerNumber : Obs.UpperNumber, Obs.Name, Lower, Obs.LineNumber, Obs.Source,
      Obs.OmitNuclei, Obs.QuantumNumberFormat, Obs.Fields, true, AsReturned);
  (Lower ? Obs.LowerSym : Obs.UpperSym) = int8_t(sym);
  (Lower ? Obs.LowerIndex : Obs.UpperIndex) = int16_t(std::clamp(index, 0, int32_t(INT16_MAX)));
  // The caller gets the index before clamping, while the observation holds it within 0 to 32767. A
  // failed search that gives -1 is therefore stored as 0 but still returned as -1, and callers
  // test for less than 1.
  return index;
}

TQuantumNumberFormat MixtureFormat(TEigenvalues* Block) {
  // A block without a manifold or mixture falls back to the J format.
  TMixture* x = Block && Block->Manifold ? Block->Manifold->Mixture() : nullptr;
  return x ? x->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
}

// Sums the strengths of every transition-moment group that joins the two
// levels and turns the sum into an intensity under Sim.
bool MakeLineStrength(TObservation& Obs, TEigenvalues* Upper, TEigenvalues* Lower, TLine& Line,
                      TSimulation* Sim, double& Strength, bool Report) {
  Strength = 0;
  int32_t count = 0;
  // The groups belong to the upper level's molecule. Without one the loop does not run and the
  // function ends in the failure branch.
  TMolecule* molecule = Obs.UpperManifold ? Obs.UpperManifold->Molecule() : nullptr;
  double sum = 0;
  TLine made;
  for (TTransitionMoments* g =
           molecule ? molecule->FirstTransitionMoments(Obs.UpperManifold, Obs.LowerManifold)
                    : nullptr;
       g; g = g->NextGroup) {
    if (!g->Allowed(Obs.UpperJ, Obs.UpperSym, Obs.LowerJ, Obs.LowerSym)) continue;
    // One line object is reused for all groups, so it is emptied before each.
    made.Clear();
    g->MakeLine(made, Lower, Upper, Obs.LowerIndex, Obs.UpperIndex, Sim, true);
    // Strengths are added, not amplitudes: groups giving 2 and 3 make 5, with no interference
    // between them.
    sum += made.Strength;
    ++count;
  }
  // Success depends on an allowed group having been found, not on the sum, so a line of zero
  // strength still counts. Apart from the strength, Line carries the fields of the last allowed
  // group.
  if (count > 0) {
    Line = made;
    Line.Strength = sum;
    std::unique_ptr<Exception> e;
    TMixture* x = Obs.LowerManifold ? Obs.LowerManifold->Mixture() : nullptr;
    // Sim is used without a test, so callers must pass a simulation. An error from the intensity
    // is only logged, and only with Report; the result is still true.
    Strength = Sim->LineIntensity(Line, x ? x->GetEUnits() : TResonanceUnits::cm1, e, 0);
    if (e && Report) Worker::Log().WriteLn(e->Message);
    return true;
  }
  Line.Strength = sum;
  if (Report) Worker::Log().WriteLn("No transition moments found");
  return false;
}

} // namespace

// The value is built in two steps: the lower energy goes in with a minus sign, then the upper
// energy is added. Levels at 100 and 350 give -100 and then 250. An intensity replaces this value
// afterwards, and an adjustment is applied last to whatever kind was calculated.
bool CalculateObsEx(TObservation& Obs, double& Value, std::string& ObsLabel, bool MakeLabel,
                    TObsType Kind, TEigenvalues*& Upper, TEigenvalues*& Lower, TLine& Line,
                    bool AsReturned) {
  // Both blocks are cleared before anything can fail, so a caller may test them after a false
  // result.
  Upper = nullptr;
  Lower = nullptr;
  Value = 0;
  // This start text remains for kinds without a lower level; for an upper energy the upper label
  // is appended to it.
  if (MakeLabel) ObsLabel = "l";
  switch (Kind) {
  case TObsType::obParameter:
    Value = Obs::ParameterValueInfo(Obs).GetValue();
    break;
  case TObsType::obExpression: {
    auto* e = dynamic_cast<TExpression*>(Obs.Target);
    if (!e) return false;
    Value = e->Evaluate();
    break;
  }
  // There is no lower level to look up, so Value stays 0 and ends as the upper energy alone.
  case TObsType::obEUpper:
    break;
  default: {
    const int32_t i = LookUp(Obs, true, Lower, AsReturned);
    if (!Lower || i < 1) return false;
    const double e = Lower->GetEnergy(i);
    // A lower level asked for by itself keeps its sign; for the other kinds here it is subtracted
    // from the upper.
    Value = Kind == TObsType::obELower ? e : -e;
    if (MakeLabel) ObsLabel = Lower->DominantLabel(i, MixtureFormat(Lower));
  }
  }
  // Every reader of these labels (the name splitter, the level finder, the
  // line list's own transition names) takes the upper level first, so the
  // upper level's text goes in front of the lower one.
  const std::string lowerLabel = ObsLabel;
  if (Kind != TObsType::obELower && Kind != TObsType::obParameter &&
      Kind != TObsType::obExpression) {
    const int32_t j = LookUp(Obs, false, Upper, AsReturned);
    if (!Upper || j < 1) return false;
    Value += Upper->GetEnergy(j);
    if (MakeLabel) {
      TBasisState* ub = Upper->GetDominantBasisState(j);
      const std::string upperLabel = ub ? ub->StateLabel(MixtureFormat(Upper)) : std::string();
      ObsLabel =
          Kind == TObsType::obEUpper ? lowerLabel + upperLabel : upperLabel + " - " + lowerLabel;
      TMixture* x = Upper->Manifold ? Upper->Manifold->Mixture() : nullptr;
      // The molecule's name is needed only where the mixture has several to tell apart.
      if (x && x->NMolecules > 1 && Upper->Manifold->Molecule())
        ObsLabel = Upper->Manifold->Molecule()->GetName() + " " + ObsLabel;
      if (Kind != TObsType::obEUpper && ub && Lower) {
        // LowerIndex was written by the lower lookup above, which must therefore come first.
        TBasisState* lb = Lower->GetDominantBasisState(Obs.LowerIndex);
        ObsLabel = ub->TxName(ub, lb) + " : " + ObsLabel;
      }
    }
    // The strength is added to a label only for lines with at least one level in a manifold
    // flagged as initial.
    if (MakeLabel && Kind == TObsType::obLine && Lower &&
        ((Obs.UpperManifold && Obs.UpperManifold->GetFlag(TManifold::sInitial)) ||
         (Obs.LowerManifold && Obs.LowerManifold->GetFlag(TManifold::sInitial)))) {
      TMixture* x = Obs.LowerManifold ? Obs.LowerManifold->Mixture() : nullptr;
      if (TSimulation* sim = x ? x->GetSimulation(0) : nullptr) {
        Line.Name = ObsLabel.size() > 3 ? ObsLabel.substr(3) : std::string();
        double strength = 0;
        // A failure here only leaves the strength out of the label: it is not logged and the
        // observation still succeeds.
        if (MakeLineStrength(Obs, Upper, Lower, Line, sim, strength, false)) {
          ObsLabel += ExponentText(strength);
          Line.Strength = strength;
        }
      }
    }
    // Both level lookups are still needed, since the line strength takes its indexes from Obs, but
    // the energy difference is then overwritten.
    if (Kind == TObsType::obIntensity) {
      TMixture* x = Obs.LowerManifold ? Obs.LowerManifold->Mixture() : nullptr;
      TSimulation* first = x ? x->GetSimulation(0) : nullptr;
      if (!first) return false;
      double strength = 0;
      bool made;
      if (first->GetIntensityUnits(TSimulation::sIntensityUnits) == Obs.IntensityUnits) {
        made = MakeLineStrength(Obs, Upper, Lower, Line, first, strength, true);
      } else {
        // The first simulation stays as the user set it: another unit is
        // asked of a private copy that follows it.
        std::unique_ptr<TSimulation> temp(TMNode::New<TSimulation>(nullptr));
        // The copy takes over the first simulation's settings before its unit is changed; in the
        // other order the unit could be overwritten.
        temp->UpdateBaseNode(first);
        temp->SetIntensityUnits(TSimulation::sIntensityUnits, Obs.IntensityUnits);
        made = MakeLineStrength(Obs, Upper, Lower, Line, temp.get(), strength, true);
      }
      if (!made) return false;
      Value = strength;
    }
  }
  // A negative index means that the observation has no adjustment.
  if (Obs.Adjustment >= 0) {
    const auto& adjustments = Constrain::ObservationAdjustments();
    RangeCheck(Obs.Adjustment, 0, int64_t(adjustments.size()) - 1);
    // The calculated value moves by what the current offset and scale
    // variables do to the observed value.
    const double o = Obs.Value;
    // Moving the calculated value the opposite way lets callers go on comparing with the stored
    // observation. If 1000 is rederived as 1002, a calculated 1001 becomes 999, and 999 - 1000
    // equals 1001 - 1002.
    Value -= adjustments[size_t(Obs.Adjustment)].Rederive(o) - o;
  }
  return true;
}

bool DoCalculateObs(TObservation& Obs, double& Value, std::string& ObsLabel, bool MakeLabel,
                    TObsType Kind, bool AsReturned) {
  TEigenvalues* upper = nullptr;
  TEigenvalues* lower = nullptr;
  TLine line;
  return CalculateObsEx(Obs, Value, ObsLabel, MakeLabel, Kind, upper, lower, line, AsReturned);
}

int32_t FindObservationColour(const TObservation& Obs, bool UpperToo) {
  if (Obs.Colour != ::Mixture::ColourNone) return Obs.Colour;
  // These kinds have no levels to take a colour from.
  if (Obs.ObsType == TObsType::obParameter || Obs.ObsType == TObsType::obExpression) return 0;
  auto levelColour = [&](bool lower) -> int32_t {
    TManifold* m = lower ? Obs.LowerManifold : Obs.UpperManifold;
    const int32_t index = lower ? Obs.LowerNumber : Obs.UpperNumber;
    if (!m || index < 1) return MNodeColour::clNoColour;
    // The symmetry is copied because the search may change it and Obs must stay untouched.
    int32_t sym = lower ? Obs.LowerSym : Obs.UpperSym;
    TEigenvalues* block = nullptr;
    const int32_t found = Obs::FindEigenvaluesAndIndex(
        block, m, lower ? Obs.LowerJ : Obs.UpperJ, sym, index, Obs.Name, lower, Obs.LineNumber,
        Obs.Source, Obs.OmitNuclei, Obs.QuantumNumberFormat, Obs.Fields, true, true);
    // The colour is used only if the search ends at exactly the requested number; another index
    // would colour the observation by a different level.
    if (found != index || !block || block->NBasis <= 0) return MNodeColour::clNoColour;
    TBasisState* b = block->GetDominantBasisState(found);
    return b && b->State ? b->State->FindColour() : MNodeColour::clNoColour;
  };
  int32_t c = levelColour(true);
  const TObsType k = Obs.ObsType;
  if (c == MNodeColour::clNoColour &&
      (UpperToo || k == TObsType::obEUpper || k == TObsType::obLine || k == TObsType::obIntensity ||
       k == TObsType::obCDLower || k == TObsType::obCDUpper))
    c = levelColour(false);
  return c == MNodeColour::clNoColour ? 0 : c;
}

void DeleteUnusedStates(TMixture* Mixture, const std::vector<TObservation>& Observations) {
  if (!Mixture) return;
  // The guard object below ends the update on every way out, including the exception for an
  // observation that is not found.
  Global::BeginGlobalUpdate();
  struct TEnd {
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  // Starts from all states and strikes out those in use; what is left at the end is deleted.
  TMNodeArray candidates = Mixture->AllNodesWithClass(&TState::StaticClassInfo());
  auto keep = [&](TMNode* n) {
    candidates.erase(std::remove(candidates.begin(), candidates.end(), n), candidates.end());
  };
  for (const TObservation& o : Observations) {
    // The calculation writes indexes and symmetry into its observation, and the caller's list is
    // const.
    TObservation copy = o;
    TObsType kind = copy.ObsType;
    if (kind == TObsType::obContour || kind == TObsType::obExpression) continue;
    if (kind == TObsType::obParameter) {
      // Protects the target only if it is itself a state; any other node is not among the
      // candidates and changes nothing.
      keep(copy.Target);
      continue;
    }
    // An intensity uses the same two levels as a line, and asked for as a line it needs neither a
    // simulation nor transition moments.
    if (kind == TObsType::obIntensity) kind = TObsType::obLine;
    double value = 0;
    std::string label;
    TEigenvalues* upper = nullptr;
    TEigenvalues* lower = nullptr;
    TLine line;
    if (!CalculateObsEx(copy, value, label, false, kind, upper, lower, line, true))
      throw EReportException("Observation not found");
    if (kind != TObsType::obEUpper && lower)
      if (TBasisState* b = lower->GetDominantBasisState(copy.LowerIndex)) keep(b->State);
    if (kind != TObsType::obELower && upper)
      if (TBasisState* b = upper->GetDominantBasisState(copy.UpperIndex)) keep(b->State);
  }
  // The linked nodes of all unused states are gathered before the first is freed, so no list is
  // read from a deleted node.
  TMNodeArray doomed;
  for (TMNode* n : candidates)
    n->LinkedNodesList(doomed);
  MNode::FreeNodes(doomed);
  // Deletion goes from states to molecules to species with a fixup after each, because each stage
  // looks for nodes that the one before has left empty.
  Mixture->FixupProperties();
  TMNodeArray molecules;
  for (TMNode* n : Mixture->AllNodesWithClass(&TMolecule::StaticClassInfo()))
    if (static_cast<TMolecule*>(n)->NStates == 0) molecules.push_back(n);
  MNode::FreeNodes(molecules);
  Mixture->FixupProperties();
  TMNodeArray species;
  for (int32_t i = Mixture->NSpecies - 1; i >= 0; --i)
    if (TSpecies* s = Mixture->GetSpecies(i); s && s->Count() == 0) species.push_back(s);
  MNode::FreeNodes(species);
  Mixture->FixupProperties();
}

void Init() {
  // Callers of the worker seam reach this unit only through this pointer, so it must be set before
  // the first calculation.
  CalculateObs = &DoCalculateObs;
}

} // namespace Fitter
