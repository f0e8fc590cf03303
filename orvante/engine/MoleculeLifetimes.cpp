// The lifetime and state-to-state rate listings of a molecule: its lines
// grouped by upper level (and lower state) with their summed Einstein A.
#include <algorithm>
#include <climits>

#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

namespace {

// A mixed lower level counts wholly towards the state of its dominant basis state, so its whole
// rate appears under that one name.
TState* LowerState(const TLine& l) {
  return l.Lower->GetDominantBasisState(l.LowerIndex)->State;
}

// Negative, zero or positive as line a sorts before, with or after line b.
int CompareLines(const TLine& a, const TLine& b, bool rates) {
  // The keys run from manifold name through J and symmetry to level number, which puts the lines
  // of one upper level next to each other. LifetimeList depends on that, because it sums
  // neighbouring lines and never looks back for stragglers.
  if (int c = CompareStr(a.Upper->Manifold->GetName(), b.Upper->Manifold->GetName())) return c;
  if (a.Upper->J != b.Upper->J) return a.Upper->J < b.Upper->J ? -1 : 1;
  if (a.Upper->Symmetry != b.Upper->Symmetry) return a.Upper->Symmetry < b.Upper->Symmetry ? -1 : 1;
  if (a.UpperIndex != b.UpperIndex) return a.UpperIndex < b.UpperIndex ? -1 : 1;
  // The lower state is the last key, so rates split an upper level into runs by lower state
  // without separating the level itself.
  if (rates) return CompareStr(LowerState(a)->GetName(), LowerState(b)->GetName());
  return 0;
}

bool SameGroup(const TLine& a, const TLine& b, bool rates) {
  return a.Upper == b.Upper && a.Upper->J == b.Upper->J && a.Upper->Symmetry == b.Upper->Symmetry &&
         a.UpperIndex == b.UpperIndex && (!rates || LowerState(a) == LowerState(b));
}

} // namespace

// Equal lines count as in order and stay where they are. Otherwise the pair is swapped here and
// false tells the sorter that something moved.
bool TLifetimteLineListSorter::InOrder(int32_t i, int32_t j) {
  if (CompareLines(*Lines->GetPLine(i), *Lines->GetPLine(j), Rates) <= 0) return true;
  Lines->Swap(i, j);
  return false;
}

// A negative J lists all upper levels, otherwise only those whose stored J equals it. The lines
// come from the mixture's first simulation.
void TMolecule::LifetimeList(int32_t J, bool Rates) {
  TMixture* mix = GetMixture();
  if (!mix) throw EInvalidCast("Invalid class typecast");
  const TResonanceUnits units = mix->GetEUnits();
  TLineList lines(units, false);
  std::unique_ptr<Exception> problem; // not reported: the listing shows what was made
  (void)AddToSpectrum(&lines, problem, mix->GetSimulation(0));
  const int32_t n = lines.NLines;
  if (n > 0) {
    TLifetimteLineListSorter sorter(&lines, Rates);
    sorter.Sort(n);
  }
  TextChannel& log = Worker::Log();
  const bool manifoldColumn = NManifolds() > 1;
  const int32_t symWidth = std::max<int32_t>(mix->MaxSymmetryWidth, 4);
  const int32_t precision = mix->GetSetting(TMixture::sPrecision);
  const TQuantumNumberFormat format = mix->GetQuantumNumberFormat();
  int32_t labelWidth = -1;
  for (int32_t first = 0; first < n;) {
    const TLine& head = *lines.GetPLine(first);
    double rate = 0;
    int32_t last = first;
    // The first line is compared with itself, so each pass takes at least one line and the outer
    // loop must advance.
    while (last < n && SameGroup(head, *lines.GetPLine(last), Rates))
      rate += EinsteinA(*lines.GetPLine(last++), units);
    TEigenvalues* up = head.Upper;
    const int32_t i = head.UpperIndex;
    // The J filter comes after the summing, because last has to move past the run even when its
    // row is not printed.
    if (J < 0 || up->J == J) {
      const std::string label = up->DominantLabel(i, format);
      // The header waits for the first printed row, whose label sets the column width, so a J
      // without lines gives no header. A label of 20 characters makes the width 30; the 11
      // characters of "Upper State" and 19 blanks then bring "Lower State" over its column.
      if (labelWidth < 0) {
        labelWidth = int32_t(label.size()) + 10;
        std::string h;
        if (manifoldColumn) h += PadLeft(up->Manifold->GetName(), mix->LongestManifoldName) + " ";
        h += "   J " + PadLeft("Sym", symWidth) + PadLeft("#", 4) + " " + PadLeft("Eupper", 14) +
             "  Rate/s-1" + std::string(12, ' ') + "Upper State";
        if (Rates) h += std::string(size_t(std::max(labelWidth - 11, 0)), ' ') + "Lower State";
        log.WriteLn(h);
      }
      std::string row;
      if (manifoldColumn) row += PadLeft(up->Manifold->GetName(), mix->LongestManifoldName) + " ";
      row += PadLeft(QuantumNumberToStr(up->J), 4) + " " +
             PadLeft(JAdjustedSymName(up->J, up->Symmetry), symWidth) + Format("%4d", int64_t(i)) +
             " " + PadLeft(FloatToStrFixed(up->GetEnergy(i), precision), 14) + " " +
             MathSup::DToSMA(rate, 20, -1) + " " + PadRight(label, labelWidth);
      if (Rates) row += LowerState(head)->GetName();
      log.WriteLn(row);
    }
    first = last;
  }
  log.WriteLn();
}

void TMolecule::ShowLifetimes(TMNode*) {
  Mixture::LifetimeListHelper(this, false);
}

void TMolecule::ShowStateToStateRates(TMNode*) {
  Mixture::LifetimeListHelper(this, true);
}

void TMolecule::AddHandlers() {
  AddHandler("List Lifetimes", "Print list of lifetimes in log window for all upper states",
             [this] { ShowLifetimes(this); });
  AddHandler("List State to State Rates",
             "Print list state to state rates in log window for all upper states",
             [this] { ShowStateToStateRates(this); });
  TQnoInfoMNode::AddHandlers();
}

// Does nothing while a calculation runs or when the prompt is cancelled. The answer stays in
// JSelectShow and is offered again next time.
void Mixture::LifetimeListHelper(TMolecule* Molecule, bool Rates) {
  if (Global::CalculationInProgress()) return;
  if (!Prompts::Current().AskText("Rate List", "Upper state J (blank for all)", JSelectShow))
    return;
  const std::string text = Trim(JSelectShow);
  // Blank text becomes -1, which LifetimeList takes as no filter on J.
  const int32_t J = text.empty() ? -1 : Molecule->StrToQuantumNumber(text);
  Molecule->LifetimeList(J, Rates);
  Global::ReshowLogForm();
}
