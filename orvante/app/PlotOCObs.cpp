// The residual plotters of the fit observations: quantum-number axes, the
// observations' values, levels and labels, and their removal into the line
// window.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "lutils/Units.h"
#include "orvante/app/LineEditor.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/fit/Fitter.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Gmarks.h"
#include "wutils/GraphM.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Relies on the declaration order of TOCXStyle: each style from ocxAJ onwards counts as a
// quantum-number axis, so a new style's place in the enum decides how it is treated here.
bool QNoAxis(TOCXStyle s) {
  return s >= TOCXStyle::ocxAJ;
}

// Gives null when no mixture is open or the global object is of another type, so callers test the
// result before use.
TMixture* OpenMixture() {
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

} // namespace

// ---------------------------------------------------------------------------
// TBaseNumberPlotter

bool TBaseNumberPlotter::BeginScan() {
  // The four combined axes carry their quantum number in the style itself. Other quantum-number
  // styles encode it as their distance from ocxQNO, so those enum values must keep step with
  // TQnoType.
  if (QNoAxis(XStyle)) {
    switch (XStyle) {
    case TOCXStyle::ocxAJ:
    case TOCXStyle::ocxJA:
      QNoIndex = int32_t(TQnoType::qtA);
      break;
    case TOCXStyle::ocxBJ:
    case TOCXStyle::ocxJB:
      QNoIndex = int32_t(TQnoType::qtB);
      break;
    default:
      QNoIndex = int32_t(XStyle) - int32_t(TOCXStyle::ocxQNO);
      break;
    }
  }
  // AdjustQNo can only raise Largest while scanning, so a maximum left from an earlier axis would
  // squeeze the new one if it were not cleared here.
  Largest = 0;
  return TResidualPlotter::BeginScan();
}

// Places a level by its energy, or else by the quantum numbers of its dominant basis state. A
// level without such a state lies at 0.
double TBaseNumberPlotter::LevelX(TEigenvalues& Block, int32_t Index, bool Energy) {
  if (Energy) return Block.GetEnergy(Index);
  TBasisState* s = Block.GetDominantBasisState(Index);
  return s ? AdjustQNo(*s) : 0;
}

// Last step for an x value. The logarithm takes the magnitude, so -100 and 100 both land at 2,
// while 0 has no logarithm and makes the point invalid, as does a result that is not finite.
double TBaseNumberPlotter::FinishX(double x) {
  if (Invalid) return 0;
  if (LogX) {
    if (x == 0) {
      Invalid = true;
      return 0;
    }
    x = std::log10(std::fabs(x));
  }
  if (!std::isfinite(x)) Invalid = true;
  return x;
}

// Quantum numbers are held doubled, hence the final half. On a combined axis the second number is
// spread over one unit by the largest value met in the scan: with A = 4, J = 6 and Largest = 10
// (2, 3 and 5 undoubled), q becomes 4 + 12/10 = 5.2 and the result is 2.6, that is 2 + 3/5.
double TBaseNumberPlotter::AdjustQNo(TBasisState& State) {
  double q = State.Qno(TQnoType(QNoIndex));
  const int32_t jd = State.Qno(TQnoType::qtJ);
  // Every value is 0 on the axis: the points then lie at their J (or K).
  const double l = Largest == 0 ? 1.0 : double(Largest);
  switch (XStyle) {
  case TOCXStyle::ocxAJ:
  case TOCXStyle::ocxBJ:
    // The scan must see the points before they are drawn: until it ends Largest is incomplete, so
    // the scan gets the plain value without the fraction.
    if (Scanning)
      Largest = std::max(Largest, jd);
    else
      q += 2.0 * jd / l;
    break;
  case TOCXStyle::ocxJA:
  case TOCXStyle::ocxJB: {
    const int32_t v = State.Qno(TQnoType(QNoIndex));
    // Same scheme with the roles exchanged: J gives the whole part and the chosen number the
    // fraction.
    if (Scanning) {
      Largest = std::max(Largest, v);
      q = jd;
    } else {
      q = jd + 2.0 * v / l;
    }
    break;
  }
  default:
    break;
  }
  return q * 0.5;
}

// The axis depends on the side chosen, so the current style is applied again to renew what
// SetXType derives from it.
void TBaseNumberPlotter::SetUpper(bool Value) {
  Upper = Value;
  SetXType(XStyle);
}

void TBaseNumberPlotter::UpdatePlot() {
  if (LineForm::TestFitButtonHook) LineForm::TestFitButtonHook();
}

// Names come from the open mixture where it has one, otherwise from the general list. The divisor
// printed is half of Largest, matching the fraction in AdjustQNo, so the text is complete only
// after a scan.
std::string TBaseNumberPlotter::XLabel() {
  const std::string prefix = Upper ? "Upper State " : "Lower State ";
  TMixture* m = OpenMixture();
  auto qname = [&](int32_t k) {
    if (m) {
      const std::string n = m->QnoInfo(TQnoType(k)).Name;
      if (!n.empty()) return n;
    }
    return QuantumMath::QnoTypeName(TQnoType(k));
  };
  const std::string lmax = m ? m->QuantumNumberToStr(Largest) : FloatToStr(0.5 * double(Largest));
  std::string label;
  switch (XStyle) {
  case TOCXStyle::ocxAJ:
  case TOCXStyle::ocxBJ:
    label = prefix + qname(QNoIndex) + "+" + qname(int32_t(TQnoType::qtJ)) + "/" + lmax;
    break;
  case TOCXStyle::ocxJA:
  case TOCXStyle::ocxJB:
    label = qname(int32_t(TQnoType::qtJ)) + "+" + prefix + qname(QNoIndex) + "/" + lmax;
    break;
  case TOCXStyle::ocxEnergy:
    return prefix + "Energy";
  case TOCXStyle::ocxPopulation:
    return "Population";
  default:
    if (!QNoAxis(XStyle)) return TResidualPlotter::XLabel();
    label = prefix + qname(QNoIndex);
    break;
  }
  return LogX ? "log10(" + label + ")" : label;
}

// For two y styles, draws a vertical line from the plotted point to the calculated value at the
// same x. Other styles need no second value and return at once.
void TBaseNumberPlotter::AfterPoint() {
  double v;
  if (YStyle == TOCStyle::ocObsCalc)
    v = Calc();
  else if (YStyle == TOCStyle::ocInvRatioPopPop)
    v = CalcPopulation();
  else
    return;
  // Zero is dropped before the logarithm; a negative value gives NaN and is dropped by the finite
  // test below.
  if (LogY) {
    if (v == 0) return;
    v = std::log10(v);
  }
  if (!std::isfinite(v)) return;
  Graph->Point(CurrentX, CurrentY);
  Graph->Join(CurrentX, v);
}

// Reports what Remove counted and stored. The row is highlighted and the plot renewed only if some
// line was really removed.
void TBaseNumberPlotter::ShowRemove(bool) {
  if (NotRemoved > 0)
    Global::ShowInfo(IntToStr(NotRemoved) + " points not removed - file editing not implemented");
  if (LastRemovedLine >= 0) {
    if (LineForm::HighlightRowHook) LineForm::HighlightRowHook(LastRemovedLine);
    UpdatePlot();
  }
}

// ---------------------------------------------------------------------------
// TObsNumberPlotter

TObsNumberPlotter::TObsNumberPlotter(const std::string& Name) : TBaseNumberPlotter(Name) {
  // The plotter works by index into the shared observation list, so it must hear when that list is
  // cleared; NodeChanged then marks it as no longer valid.
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TObsNumberPlotter::NodeChanged>(this),
                              {TMNodeChange::mnObsCleared});
  SetValid(true);
}

TObsNumberPlotter::~TObsNumberPlotter() {
  // The notification holds a pointer to this object and must go before the object does.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TObsNumberPlotter::NodeChanged>(this));
}

void TObsNumberPlotter::NodeChanged(TMNode*, TMNodeChange change, int32_t) {
  if (change == TMNodeChange::mnObsCleared) SetValid(false);
}

// The reference points into the shared list, and Current is not checked here: it must be below
// NObs, and the reference must not be kept across a change of the list.
TObservation& TObsNumberPlotter::Obs() {
  return Obs::ObservationList()[size_t(Current)];
}

// An observation of a lower level has no upper state to show, so it keeps to the lower one
// whatever Upper says.
bool TObsNumberPlotter::ChosenUpper() {
  return Upper && Obs().ObsType != TObsType::obELower;
}

int32_t TObsNumberPlotter::NObs() {
  return Obs::Observations ? int32_t(Obs::ObservationList().size()) : 0;
}

bool TObsNumberPlotter::BeginPoint(int32_t i) {
  // FindEV keeps the levels it finds in CurrentLine, so those of the previous point are dropped
  // before the new one begins.
  CurrentLine.Clear();
  return TResidualPlotter::BeginPoint(i);
}

// Also sets the weight flags, which a caller gets as a side effect of asking for the value.
double TObsNumberPlotter::Observed() {
  TObservation& o = Obs();
  SetWeightFlags(o.Weight);
  return o.Value;
}

// With Flags set, a weight that SetWeightFlags recognises as special is replaced by 1; otherwise
// the raw weight is returned.
double TObsNumberPlotter::Weight(bool Flags) {
  const double w = Obs().Weight;
  return Flags && SetWeightFlags(w) ? 1.0 : w;
}

// Two stores save work: CachedCalc serves repeated calls for one point, while the value and flag
// kept on the observation itself serve later drawings and other plots too.
double TObsNumberPlotter::Calc() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avCalc, CachedCalc, v)) return v;
  TObservation& o = Obs();
  if (!o.Flags.Contains(TObsFlag::ofCalculatedSet)) {
    double c = 0;
    std::string label;
    if (Fitter::CalculateObs && Fitter::CalculateObs(o, c, label, false, o.ObsType, false)) {
      o.Calculated = c;
      o.Flags.Include(TObsFlag::ofCalculatedSet);
    } else {
      // A failure leaves the flag unset, so the calculation is tried again at a later drawing;
      // ErrorCount records it towards the limit on failures.
      CalculationFailed = true;
      ++ErrorCount;
    }
  }
  if (!o.Flags.Contains(TObsFlag::ofCalculatedSet)) {
    Invalid = true;
    return 0;
  }
  CachedCalc = o.Calculated;
  // The filter judges a whole transition, so both levels are looked up first. The lower search is
  // skipped when the upper one fails, as the point is invalid anyway.
  if (Filter) {
    TEigenvalues* upper = nullptr;
    TEigenvalues* lower = nullptr;
    const int32_t iu =
        FindEV(Current, o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber, true, upper);
    const int32_t il =
        iu > 0 ? FindEV(Current, o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber, false, lower)
               : 0;
    if (iu <= 0 || il <= 0) {
      Invalid = true;
    } else {
      // The block's identity folded to the key's width; never 0 for a block.
      const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(Upper ? upper : lower));
      // For an id of 0x7F1234567890 the halves 0x7F12 and 0x34567890 combine to 0x34560782, and
      // the set low bit gives 0x34560783. Since the id is an address, the key has meaning only
      // while the block exists.
      GroupKey = uint32_t(id ^ (id >> 32)) | 1u;
      OrderKey = Upper ? iu : il;
      CurrentLine.Position = o.Value;
      // A rejected point is marked invalid, yet its calculated value is still returned below.
      if (!Filter(CurrentLine, false)) Invalid = true;
    }
  }
  return CachedCalc;
}

// Works like Calc, but only line observations are calculated. Other kinds need an intensity
// already stored, or the point becomes invalid.
double TObsNumberPlotter::CalcI() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avCalcI, CachedCalcI, v)) return v;
  TObservation& o = Obs();
  if (!o.Flags.Contains(TObsFlag::ofICalcSet) && o.ObsType == TObsType::obLine) {
    double c = 0;
    std::string label;
    if (Fitter::CalculateObs &&
        Fitter::CalculateObs(o, c, label, false, TObsType::obIntensity, false)) {
      o.ICalc = c;
      o.Flags.Include(TObsFlag::ofICalcSet);
    } else {
      // A failed intensity does not count towards the limit.
      CalculationFailed = true;
    }
  }
  if (!o.Flags.Contains(TObsFlag::ofICalcSet)) {
    Invalid = true;
    return 0;
  }
  return CachedCalcI = o.ICalc;
}

// Finds one level at most once per side and point. The first call settles the answer: later calls
// return what CurrentLine holds and ignore their other arguments.
int32_t TObsNumberPlotter::FindEV(int32_t, TManifold* Manifold, int32_t J, int32_t Sym,
                                  int32_t Index, bool UpperLevel, TEigenvalues*& Block) {
  const TOCAvailable flag = UpperLevel ? TOCAvailable::avUpper : TOCAvailable::avLower;
  if (Available.Contains(flag)) {
    Block = UpperLevel ? CurrentLine.Upper : CurrentLine.Lower;
    return UpperLevel ? CurrentLine.UpperIndex : CurrentLine.LowerIndex;
  }
  // Set before the search, so that a failed one is remembered too and not repeated.
  Available.Include(flag);
  Block = nullptr;
  TObservation& o = Obs();
  if (!Manifold || o.ObsType == TObsType::obParameter || o.ObsType == TObsType::obExpression) {
    Invalid = true;
    return 0;
  }
  int32_t sym = Sym;
  const int32_t index = Obs::FindEigenvaluesAndIndex(
      Block, Manifold, J, sym, Index, o.Name, !UpperLevel, o.LineNumber, o.Source, o.OmitNuclei,
      o.QuantumNumberFormat, o.Fields, true, true);
  if (UpperLevel) {
    CurrentLine.Upper = Block;
    CurrentLine.UpperIndex = int16_t(index);
  } else {
    CurrentLine.Lower = Block;
    CurrentLine.LowerIndex = int16_t(index);
  }
  return index;
}

// Population of the chosen level, worked out with the mixture's first simulation. Errors come back
// through e instead of being thrown, and make the point invalid.
double TObsNumberPlotter::CalcPopulation() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avPop, CachedPopulation, v)) return v;
  TObservation& o = Obs();
  const bool up = ChosenUpper();
  TManifold* m = up ? o.UpperManifold : o.LowerManifold;
  TEigenvalues* block = nullptr;
  const int32_t index = up ? FindEV(Current, m, o.UpperJ, o.UpperSym, o.UpperIndex, true, block)
                           : FindEV(Current, m, o.LowerJ, o.LowerSym, o.LowerIndex, false, block);
  // The manifold must be tested here because it is used directly just below.
  if (index <= 0 || !m) {
    Invalid = true;
    return 0;
  }
  std::unique_ptr<Exception> e;
  TMixture* mixture = m->Mixture();
  TSimulation* sim = mixture ? mixture->GetSimulation(0) : nullptr;
  const double p = m->Population(block, index, sim, e, 0);
  if (e) {
    Invalid = true;
    return 0;
  }
  return CachedPopulation = p;
}

double TObsNumberPlotter::LinePosition() {
  TObservation& o = Obs();
  switch (o.ObsType) {
  case TObsType::obLine:
    return o.Value;
  case TObsType::obIntensity: {
    // An intensity observation keeps its intensity in Value, so Intensity holds the line position
    // here. Without a finite one, the position is the upper energy minus the lower.
    if (std::isfinite(o.Intensity)) return o.Intensity;
    TEigenvalues *upper = nullptr, *lower = nullptr;
    const int32_t iu =
        FindEV(Current, o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperIndex, true, upper);
    const int32_t il =
        FindEV(Current, o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerIndex, false, lower);
    if (iu <= 0 || il <= 0 || !upper || !lower || !upper->Energies || !lower->Energies) {
      Invalid = true;
      return 0;
    }
    return upper->Energies->GetValue(iu) - lower->Energies->GetValue(il);
  }
  default:
    Invalid = true;
    return 0;
  }
}

double TObsNumberPlotter::X() {
  if (Invalid) return 0;
  TObservation& o = Obs();
  double x = 0;
  switch (XStyle) {
  case TOCXStyle::ocxNumber:
    // Observations are numbered from 1 on the axis, from 0 in the list.
    x = Current + 1;
    break;
  case TOCXStyle::ocxFrequency:
    x = LinePosition();
    break;
  case TOCXStyle::ocxCalculated:
    x = Calc();
    break;
  case TOCXStyle::ocxObserved:
    // This axis reads the value directly and not through Observed, so it must set the weight flags
    // itself.
    SetWeightFlags(o.Weight);
    x = o.Value;
    break;
  case TOCXStyle::ocxWeight:
    x = Weight(true);
    break;
  case TOCXStyle::ocxPopulation:
    x = CalcPopulation();
    break;
  case TOCXStyle::ocxIobs:
    x = o.Intensity;
    break;
  case TOCXStyle::ocxIcalc:
    x = CalcI();
    break;
  default: { // the energy and every quantum-number axis
    const bool up = ChosenUpper();
    TEigenvalues* block = nullptr;
    const int32_t index =
        up ? FindEV(Current, o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber, true, block)
           : FindEV(Current, o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber, false, block);
    // Kept apart from the case below: an observation that has no level at all gives no point.
    if (Invalid) return 0;
    // A level that is merely not found lies at 0.
    if (index <= 0 || !block) {
      x = 0;
    } else {
      x = LevelX(*block, index, XStyle == TOCXStyle::ocxEnergy);
    }
    break;
  }
  }
  // On a logarithmic axis a level placed at 0 above turns invalid in this step.
  return FinishX(x);
}

// The symmetry key is taken from the first observation, by its lower manifold if there is one.
// With no observations or no manifold the earlier text stays.
void TObsNumberPlotter::SetXType(TOCXStyle Style) {
  TBaseNumberPlotter::SetXType(Style);
  if (NObs() == 0) return;
  const TObservation& o = Obs::ObservationList()[0];
  TManifold* m = o.LowerManifold ? o.LowerManifold : o.UpperManifold;
  if (m) SymmetryKeyText = SymUtils::SymmetryKey(m, false);
}

void TObsNumberPlotter::PreparePoint() {
  TObservation& o = Obs();
  SetMarkColour(Fitter::FindObservationColour(o, Upper));
  // Starts the run of points from one source file that AfterPoint labels.
  if (Current == 0) RememberedFile = o.Source;
  TMarkType mark;
  if (o.ObsType == TObsType::obParameter || o.ObsType == TObsType::obExpression) {
    mark = Gmarks::FirstMark;
  } else if (SymbolStyle == TOCSymbolStyle::ocsErrorBars) {
    mark = TMarkType::mtCircle;
  } else if (SymbolStyle == TOCSymbolStyle::ocsDot) {
    mark = TMarkType::mtDot;
  } else if (SymbolStyle == TOCSymbolStyle::ocsDeltaJ && o.ObsType != TObsType::obELower &&
             o.ObsType != TObsType::obEUpper) {
    // A change of J needs two levels, so observations of a single level's energy go on to the
    // symmetry mark instead.
    mark = SymUtils::MarkTypeForDeltaJ(o.UpperJ - o.LowerJ);
  } else {
    // An observation of a single level fixes the side; for the others the Upper setting decides.
    const bool up = o.ObsType == TObsType::obEUpper || (Upper && o.ObsType != TObsType::obELower);
    TManifold* m = up ? o.UpperManifold : o.LowerManifold;
    TMolecule* mol = m ? m->Molecule() : nullptr;
    const int32_t sym = up ? o.UpperSym : o.LowerSym;
    mark = SymUtils::MarkTypeFor(mol ? mol->JDeadjustedSym(up ? o.UpperJ : o.LowerJ, sym) : sym);
  }
  Mark.SetMarkType(mark);
}

void TObsNumberPlotter::AfterPoint() {
  TBaseNumberPlotter::AfterPoint();
  if (!ShowLabels || XStyle != TOCXStyle::ocxNumber) return;
  const TObservation& o = Obs();
  // The label names the file just finished, so it is drawn when the source changes. The last point
  // triggers it as well, since no change follows it.
  if (o.Source != RememberedFile || Current == NObs() - 1) {
    ShowVerticalLabel(RememberedFile);
    RememberedFile = o.Source;
  }
}

std::string TObsNumberPlotter::OnGetPointInfo(int32_t i, int32_t j) {
  if (!Valid || i < 0 || i >= NObs()) {
    // The saved points hold indices into the list and must not outlive it, or a later edit could
    // pick the wrong observation.
    if (Graph) Graph->SavedPoints.clear();
    return "";
  }
  const TObservation& o = Obs::ObservationList()[size_t(i)];
  std::string s;
  if (o.Flags.Contains(TObsFlag::ofCD)) {
    s = o.Name;
  } else {
    s = Format(" %s:%d %s", std::filesystem::path(o.Source).filename().string(), o.LineNumber,
               Obs::ExtractBranch(o.Name));
  }
  // Where the point also belongs to a nearest-line list, that line's position is added.
  if (j >= 0 && NearestLineList && j < int32_t(NearestLineList->X.size()))
    s += ":" + MathSup::DToSM(NearestLineList->X[size_t(j)], 10, -1, false);
  return s;
}

void TObsNumberPlotter::EditLastPoint() {
  // The saved index is tested against the present count, as the list may have changed since the
  // point was saved.
  if (!TGraphM::SavedPointOK(Graph, 0, NObs())) return;
  LineEditor::EditObservation(Obs::ObservationList()[size_t(Graph->SavedPoints[0].Index)]);
}

void TObsNumberPlotter::ShowLastPoint() {
  if (!TGraphM::SavedPointOK(Graph, 0, NObs()) || !PlotForm::CentrePlotHook) return;
  const TObservation& o = Obs::ObservationList()[size_t(Graph->SavedPoints[0].Index)];
  TMixture* m = OpenMixture();
  // Observed positions are in the mixture's energy units; without a mixture, wavenumbers are
  // assumed.
  const TResonanceUnits u = m ? m->GetEUnits() : TResonanceUnits::cm1;
  if (o.ObsType == TObsType::obLine)
    PlotForm::CentrePlotHook(o.Value, u);
  else if (o.ObsType == TObsType::obIntensity && std::isfinite(o.Intensity))
    PlotForm::CentrePlotHook(o.Intensity, u);
}

// Removes an observation that came from the line window, by blanking its line or by unassigning
// it. Those read from other files are merely counted, for ShowRemove to report.
void TObsNumberPlotter::Remove(int32_t Index, bool Delete) {
  if (Index < 0 || Index >= NObs()) return;
  // A copy, because unassigning the line may change the list while its fields are still needed.
  const TObservation o = Obs::ObservationList()[size_t(Index)];
  if (o.Source != Mixture::LineListFileName) {
    ++NotRemoved;
    return;
  }
  if (BeginPoint(Index)) return;
  (void)Weight(true);
  // The weight was requested above for its flags alone. A dimmed point is not unassigned, but
  // Delete still acts on it.
  if (!Delete && Dim) return;
  if (Delete) {
    // Line numbers count from 1. The position is blanked and the row left in place, so the numbers
    // of the other lines still fit during a removal of several points.
    TLines* lines = Global::Shell().WindowLines();
    if (lines && o.LineNumber >= 1 && o.LineNumber <= lines->Count())
      (*lines)[o.LineNumber - 1].Line.Position = NaN;
  } else if (LineForm::UnassignLineHook) {
    LineForm::UnassignLineHook(o.LineNumber, true);
  }
  LastRemovedLine = o.LineNumber;
}

void TObsNumberPlotter::ShowRemove(bool Delete) {
  // Pending changes to the lines are completed first, so that the highlight and the renewed plot
  // in the base class see the final state.
  if (LineForm::FinishDiscardHook) LineForm::FinishDiscardHook();
  if (LineForm::ApplyPendingUpdatesHook) LineForm::ApplyPendingUpdatesHook();
  TBaseNumberPlotter::ShowRemove(Delete);
}

// ---------------------------------------------------------------------------
// TIntensityResidualPlotter

double TIntensityResidualPlotter::Calc() {
  // An intensity observation holds its intensity in the ordinary value fields, so the base class
  // serves. A line keeps it in separate fields, which the three methods here read instead.
  if (Obs().ObsType == TObsType::obIntensity) return TObsNumberPlotter::Calc();
  return CalcI();
}

double TIntensityResidualPlotter::Observed() {
  TObservation& o = Obs();
  if (o.ObsType == TObsType::obIntensity) return TObsNumberPlotter::Observed();
  SetWeightFlags(o.IntensityWeight);
  return o.Intensity;
}

double TIntensityResidualPlotter::Weight(bool Flags) {
  TObservation& o = Obs();
  if (o.ObsType == TObsType::obIntensity) return TObsNumberPlotter::Weight(Flags);
  const double w = o.IntensityWeight;
  return Flags && SetWeightFlags(w) ? 1.0 : w;
}

bool TIntensityResidualPlotter::BeginPoint(int32_t i) {
  TObsNumberPlotter::BeginPoint(i);
  // CalcI does not consult the filter, so the base Calc is run for that effect. It may make the
  // point invalid, which is why Invalid is read again afterwards.
  if (!Invalid && Filter) (void)TObsNumberPlotter::Calc();
  return Invalid;
}
