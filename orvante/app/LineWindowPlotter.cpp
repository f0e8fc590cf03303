/*
 * Turns each row of the lines window into one residual point by comparing the observed position or
 * intensity with one worked out from the upper and lower level blocks. BeginScan fixes the units
 * and the fit style that the value methods read, so it has to come before them. Those methods work
 * on the line numbered Current, keep good results in the base class's caches, and report a failure
 * through Invalid or NaN. The commands started from the plot pass their changes to the model, and
 * ShowRemove then brings rows and plot up to date.
 */
#include "orvante/app/LineWindowPlotter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "lutils/Units.h"
#include "orvante/app/LinesModel.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/RunTime.h"
#include "wutils/GraphM.h"

namespace {
// Besides meaning "no value", this is what Remove writes into a position to mark a line for
// discarding. NaN is unequal even to itself, so == cannot find it.
const double NaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TLineWindowPlotter::TLineWindowPlotter(TLinesModel& Model, const std::string& Name)
    : TBaseNumberPlotter(Name), m_model(Model) {}

// Without a simulation the plot units fall back to the energy units, and without a mixture both
// are cm1, so the units are defined even for an empty project.
bool TLineWindowPlotter::BeginScan() {
  TMixture* m = m_model.Mixture();
  TSimulation* s = m ? m->GetSimulation(0) : nullptr;
  m_energyUnits = m ? m->GetEUnits() : TResonanceUnits::cm1;
  m_plotUnits = s ? s->GetUnits(TSimulation::sPlotUnits) : m_energyUnits;
  const bool result = TBaseNumberPlotter::BeginScan();
  m_style = m_model.FitStyle;
  return result;
}

int32_t TLineWindowPlotter::NObs() {
  return m_model.NLines();
}

void TLineWindowPlotter::Plot(TGraphM& G) {
  m_moleculeName.clear();
  // PreparePoint looks the molecule up again by name, so a pointer kept from an earlier plot is
  // not used after the project has changed.
  m_molecule = nullptr;
  TBaseNumberPlotter::Plot(G);
}

double TLineWindowPlotter::LinePosition() {
  const TLineW& w = m_model.Lines[Current];
  // Called for its effect on the point's flags alone; the result is dropped here, while Weight
  // acts on it.
  SetWeightFlags(w.StdDev);
  return double(Units::Convert(w.Line.Position, m_plotUnits, m_energyUnits));
}

double TLineWindowPlotter::Observed() {
  return IntensityStyle() ? ObsI() : LinePosition();
}

double TLineWindowPlotter::ObsI() {
  const TLineW& w = m_model.Lines[Current];
  SetWeightFlags(w.IStdDev);
  return w.Line.Strength;
}

// With no Check set, every line passes. If either index is unset (zero or less), both are taken
// from the level numbers, in a copy so that the stored line stays as it was.
bool TLineWindowPlotter::CheckLine(const TLineW& w) {
  if (!Check) return true;
  if (w.Line.UpperIndex > 0 && w.Line.LowerIndex > 0) return Check(w.Line);
  TLine copy = w.Line;
  copy.UpperIndex = w.Upper.Number;
  copy.LowerIndex = w.Lower.Number;
  return Check(copy);
}

// The outputs are cleared first, so a failure leaves a null block and number 0. True promises a
// block but not a usable number, so callers test the number themselves.
bool TLineWindowPlotter::FindEV(int32_t i, bool UpperLevel, TEigenvalues*& Block, int32_t& Number) {
  Block = nullptr;
  Number = 0;
  if (!m_model.CompleteEntry(i, UpperLevel)) return false;
  const TLineW& w = m_model.Lines[i];
  Block = UpperLevel ? w.Line.Upper : w.Line.Lower;
  Number = (UpperLevel ? w.Upper : w.Lower).Number;
  return Block != nullptr;
}

double TLineWindowPlotter::Calc() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avCalc, CachedCalc, v)) return v;
  if (IntensityStyle()) return CachedCalc = CalcI();
  // A common-difference fit gets no calculated value from a single line here; NaN is cached and
  // Invalid is left alone.
  if (m_style == TFitStyle::fsCDUpper || m_style == TFitStyle::fsCDLower) return CachedCalc = NaN;
  TEigenvalues *upper = nullptr, *lower = nullptr;
  int32_t iu = 0, il = 0;
  // Level numbers count from 1, so a block with NBasis 5 accepts 1 to 5. The short-circuit order
  // matters: NBasis is read only after both lookups have given a block.
  if (!FindEV(Current, true, upper, iu) || !FindEV(Current, false, lower, il) || iu < 1 || il < 1 ||
      iu > upper->NBasis || il > lower->NBasis) {
    Invalid = true;
    return 0;
  }
  if (!CheckLine(m_model.Lines[Current])) {
    Invalid = true;
    return 0;
  }
  return CachedCalc = upper->GetEnergy(iu) - lower->GetEnergy(il);
}

double TLineWindowPlotter::CalcI() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avCalcI, CachedCalcI, v)) return v;
  TEigenvalues *upper = nullptr, *lower = nullptr;
  int32_t iu = 0, il = 0;
  if (!FindEV(Current, true, upper, iu) || !FindEV(Current, false, lower, il))
    return CachedCalcI = NaN;
  const TLineW& w = m_model.Lines[Current];
  TLine line = w.Line;
  // Only missing indices are filled in, and only in the local copy, so the list keeps its own
  // values.
  if (line.UpperIndex <= 0) line.UpperIndex = int16_t(iu);
  if (line.LowerIndex <= 0) line.LowerIndex = int16_t(il);
  if (Check && !Check(line)) {
    Invalid = true;
    return 0;
  }
  // The simulation is reached through the upper level and the molecule through the lower one. A
  // gap anywhere along either chain ends as null and is caught by the one test below.
  TManifold* um = upper->Manifold;
  TMolecule* mol = lower->Manifold ? lower->Manifold->Molecule() : nullptr;
  TMixture* mix = um ? um->Mixture() : nullptr;
  TSimulation* sim = mix ? mix->GetSimulation(0) : nullptr;
  if (!mol || !sim) {
    Invalid = true;
    return 0;
  }
  // A failure can come as an exception or in e; both make the point invalid, and neither result is
  // cached.
  try {
    mol->MakeLineStrength(line, sim);
    std::unique_ptr<Exception> e;
    const double i = sim->LineIntensity(line, sim->GetUnits(TSimulation::sPlotUnits), e, 0);
    if (e) {
      Invalid = true;
      return 0;
    }
    return CachedCalcI = i;
  } catch (const std::exception&) {
    Invalid = true;
    return 0;
  }
}

double TLineWindowPlotter::CalcPopulation() {
  double v = 0;
  if (IsAvailable(TOCAvailable::avPop, CachedPopulation, v)) return v;
  TEigenvalues* block = nullptr;
  int32_t n = 0;
  if (!FindEV(Current, Upper, block, n) || n < 1 || !block->Manifold) {
    Invalid = true;
    return NaN;
  }
  TMixture* mix = block->Manifold->Mixture();
  TSimulation* sim = mix ? mix->GetSimulation(0) : nullptr;
  std::unique_ptr<Exception> e;
  const double p = block->Manifold->Population(block, n, sim, e, 0);
  if (e) {
    Invalid = true;
    return NaN;
  }
  return CachedPopulation = p;
}

double TLineWindowPlotter::Weight(bool Flags) {
  if (IntensityStyle()) return IWeight(Flags);
  const TLineW& w = m_model.Lines[Current];
  // Lines without a valid positive deviation do not get unit weight here; they go on to the flag
  // handling below.
  if (m_style == TFitStyle::fsUnwtPosition && MathSup::IsValidPositive(w.StdDev)) return 1;
  if (Flags && SetWeightFlags(w.StdDev)) return 1;
  // A width converts differently along the scale, hence the position argument: 1 nm is 40 cm-1 at
  // 500 nm but 10 cm-1 at 1000 nm.
  return double(Units::ConvertWidth(w.StdDev, w.Line.Position, m_plotUnits, m_energyUnits));
}

double TLineWindowPlotter::IWeight(bool Flags) {
  const TLineW& w = m_model.Lines[Current];
  double r = w.IStdDev;
  // The style replaces only a valid deviation, so an unset one still reaches SetWeightFlags. With
  // strength 4 and deviation 0.5, fsScaledI gives 4, fsUnWtI gives 1 and other styles keep 0.5.
  if (MathSup::IsValidPositive(r)) {
    if (m_style == TFitStyle::fsScaledI) r = w.Line.Strength;
    if (m_style == TFitStyle::fsUnWtI) r = 1;
  }
  if (Flags && SetWeightFlags(r)) return 1;
  return r;
}

double TLineWindowPlotter::X() {
  if (Invalid) return 0;
  const TLineW& w = m_model.Lines[Current];
  double x = 0;
  TOCXStyle style = XStyle;
  // Depends on the order of the enum: ocxAJ and everything after it is treated as the
  // quantum-number axis.
  if (int32_t(style) >= int32_t(TOCXStyle::ocxAJ)) style = TOCXStyle::ocxQNO;
  switch (style) {
  case TOCXStyle::ocxNumber:
    x = Current + 1;
    break;
  case TOCXStyle::ocxFrequency:
    x = double(Units::Convert(w.Line.Position, m_plotUnits, m_energyUnits));
    break;
  case TOCXStyle::ocxCalculated:
    // Calc and Weight are virtual, so in the intensity plotter these axes show intensities.
    x = Calc();
    break;
  case TOCXStyle::ocxObserved:
    SetWeightFlags(w.StdDev);
    x = double(Units::Convert(w.Line.Position, m_plotUnits, m_energyUnits));
    break;
  case TOCXStyle::ocxWeight:
    x = Weight(true);
    break;
  case TOCXStyle::ocxPopulation:
    x = CalcPopulation();
    break;
  case TOCXStyle::ocxIobs:
    // Strength counts as an observed intensity only while the window shows intensities; otherwise
    // the point is invalid.
    if (m_model.ShowIntensity()) {
      SetWeightFlags(w.StdDev);
      x = w.Line.Strength;
    } else {
      Invalid = true;
    }
    break;
  case TOCXStyle::ocxIcalc:
    x = CalcI();
    break;
  default: { // the energy and the quantum-number axes
    TEigenvalues* block = nullptr;
    int32_t n = 0;
    if (!FindEV(Current, Upper, block, n) || n < 1) {
      Invalid = true;
      return 0;
    }
    x = LevelX(*block, n, style == TOCXStyle::ocxEnergy);
    break;
  }
  }
  return FinishX(x);
}

void TLineWindowPlotter::SetXType(TOCXStyle Style) {
  TBaseNumberPlotter::SetXType(Style);
  // The first line with a lower block and manifold supplies the key; if there is none, the text
  // stays as the base call left it.
  for (int32_t i = 0; i < m_model.NLines(); ++i)
    if (TEigenvalues* e = m_model.Lines[i].Line.Lower; e && e->Manifold) {
      SymmetryKeyText = SymUtils::SymmetryKey(e->Manifold, false);
      return;
    }
}

void TLineWindowPlotter::PreparePoint() {
  const TLineW& w = m_model.Lines[Current];
  SetMarkColour(TGraphicsColor(m_model.FindObsColour(Current, Upper, true)));
  const TStateDef& level = Upper ? w.Upper : w.Lower;
  TMarkType mark = Mark.MarkType();
  switch (SymbolStyle) {
  case TOCSymbolStyle::ocsSymmetry: {
    // Neighbouring lines of one molecule share a single lookup. A failed lookup leaves null and is
    // tried again at the next point, with the raw SymCopy choosing the mark meanwhile.
    if (w.Molecule != m_moleculeName || !m_molecule) {
      m_moleculeName = w.Molecule;
      TMixture* mix = m_model.Mixture();
      m_molecule = mix ? dynamic_cast<TMolecule*>(mix->FindMolecule(w.Molecule)) : nullptr;
    }
    mark = SymUtils::MarkTypeFor(m_molecule ? m_molecule->JDeadjustedSym(level.J, level.SymCopy)
                                            : level.SymCopy);
    break;
  }
  case TOCSymbolStyle::ocsDeltaJ:
    mark = SymUtils::MarkTypeForDeltaJ(w.Upper.J - w.Lower.J);
    break;
  case TOCSymbolStyle::ocsErrorBars:
    break;
  case TOCSymbolStyle::ocsDot:
    mark = TMarkType::mtDot;
    break;
  }
  Mark.SetMarkType(mark);
}

void TLineWindowPlotter::AfterPoint() {
  TBaseNumberPlotter::AfterPoint();
  if (!ShowLabels || XStyle != TOCXStyle::ocxNumber) return;
  // Runs are tracked from point to point, so this relies on the lines being visited in rising
  // order from 0.
  if (Current == 0) {
    m_lastLabel.clear();
    m_runStart = 0;
  }
  std::string label;
  m_model.Lines.StringRep(Current, m_model.Lines.BranchCol(), label);
  const size_t paren = label.find('(');
  // Cutting at the bracket lets a branch's lines compare equal: "P(3)" and "P(4)" both become "P".
  if (paren != std::string::npos) label.erase(paren);
  const int32_t n = NObs();
  // Short runs get no label, to avoid crowding: with 30 lines a run must exceed 3, and from 50
  // lines on it must exceed 5. The label drawn is that of the run just ended.
  if ((label != m_lastLabel || Current == n - 1) && Current - m_runStart > std::min(n / 10, 5))
    ShowVerticalLabel(m_lastLabel);
  if (label != m_lastLabel || Current == n - 1) {
    m_runStart = Current;
    m_lastLabel = label;
  }
}

std::string TLineWindowPlotter::OnGetPointInfo(int32_t i, int32_t j) {
  if (i < 0 || i >= m_model.NLines()) {
    // Dropping the saved points keeps later commands from acting on a line that is not there.
    if (Graph) Graph->SavedPoints.clear();
    return "";
  }
  std::string branch;
  m_model.Lines.StringRep(i, m_model.Lines.BranchCol(), branch);
  std::string s = Format(" %d:%s", i + 1, branch.c_str());
  if (j >= 0 && NearestLineList && j < int32_t(NearestLineList->X.size()))
    s += ":" + MathSup::DToSM(NearestLineList->X[size_t(j)], 10);
  return s;
}

void TLineWindowPlotter::EditLastPoint() {
  if (!TGraphM::SavedPointOK(Graph, 0, m_model.NLines())) return;
  // Grid row r shows line r - 1, hence the added 1.
  m_model.HighlightRow(Graph->SavedPoints[0].Index + 1);
}

void TLineWindowPlotter::ShowLastPoint() {
  if (!TGraphM::SavedPointOK(Graph, 0, m_model.NLines()) || !PlotForm::CentrePlotHook) return;
  const TLineW& w = m_model.Lines[Graph->SavedPoints[0].Index];
  PlotForm::CentrePlotHook(double(Units::Convert(w.Line.Position, m_plotUnits, m_energyUnits)),
                           m_energyUnits);
}

void TLineWindowPlotter::Remove(int32_t Index, bool Delete) {
  if (Index < 0 || Index >= m_model.NLines()) {
    ++NotRemoved;
    return;
  }
  if (BeginPoint(Index)) return;
  (void)Weight(true);
  // Weight above may have set Invalid. An invalid point is not unassigned, but it can still be
  // discarded.
  if (!Delete && Invalid) return;
  // Discarding only marks the line, so the indices of the other lines hold until ShowRemove calls
  // FinishDiscard.
  if (Delete)
    m_model.Lines[Index].Line.Position = NaN;
  else
    m_model.UnassignLine(Index + 1, true);
  LastRemovedLine = Index + 1;
}

void TLineWindowPlotter::ShowRemove(bool Delete) {
  m_model.FinishDiscard();
  m_model.ApplyPendingUpdates();
  TBaseNumberPlotter::ShowRemove(Delete);
}

void TLineWindowPlotter::AssignPoint(int32_t i, int32_t k) {
  // A negative k means the point has no peak, and the line is left alone.
  if (k < 0) return;
  TExperimentalPlot* L = Global::ActiveLineList(false);
  if (!L) throw EReportException("No overlay linelist");
  m_model.AssignLine(i, L->FoundPeak(k));
  LastRemovedLine = i + 1;
}

void TLineWindowPlotter::AssignPoints() {
  if (!BeginRemove(false) || !Graph) return;
  // The loop runs over a copy, so it does not depend on the graph's list staying unchanged during
  // the assignments.
  const std::vector<TPlottedPoint> saved = Graph->SavedPoints;
  for (size_t n = 0; n < saved.size() && n < size_t(TGraphM::MaxHits); ++n)
    AssignPoint(saved[n].Index, saved[n].Extra);
  ShowRemove(false);
}

void TLineWindowPlotter::AssignPoints(const TDRect& Rect, bool Diagonal) {
  if (!BeginRemove(false) || !Graph) return;
  const double x1 = std::min(Rect.Left, Rect.Right), x2 = std::max(Rect.Left, Rect.Right);
  const double y1 = std::min(Rect.Top, Rect.Bottom), y2 = std::max(Rect.Top, Rect.Bottom);
  // Used only for the diagonal, as the largest vertical distance from it that still counts as a
  // hit.
  const double t = std::fabs(Graph->CY() * std::floor(Graph->VerticalSizeInChars())) * 0.01;
  const double middle = 0.5 * (y1 + y2);
  std::vector<double> best(size_t(std::max(m_model.NLines(), 0)), 0.0);
  const std::vector<TPlottedPoint> points = Graph->PlottedPoints;
  // The first pass finds each line's smallest distance and the second assigns the peak that has
  // it. Distances 3, 2 and 5 leave 2, so only the second point is assigned.
  for (int pass = 0; pass < 2; ++pass)
    for (const TPlottedPoint& p : points) {
      if (p.Extra < 0 || p.Index < 0 || p.Index >= m_model.NLines()) continue;
      if (p.X < x1 || p.X > x2) continue;
      double ref = middle;
      bool hit;
      if (Diagonal) {
        const double dx = Rect.Right - Rect.Left;
        // Uses the unsorted corners, so the diagonal keeps the direction in which it was drawn:
        // from (0, 0) to (10, 20), X = 5 gives 10. A zero width would divide by zero and takes Top
        // instead.
        ref = dx == 0 ? Rect.Top : Rect.Top + (p.X - Rect.Left) * (Rect.Bottom - Rect.Top) / dx;
        hit = std::fabs(p.Y - ref) <= t;
      } else {
        hit = p.Y >= y1 && p.Y <= y2;
      }
      if (!hit) continue;
      const double d = std::fabs(p.Y - ref);
      double& b = best[size_t(p.Index)];
      if (!(d <= b || b == 0)) continue;
      if (pass == 0)
        b = d;
      else
        AssignPoint(p.Index, p.Extra);
    }
  ShowRemove(false);
}
