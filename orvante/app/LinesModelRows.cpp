// The lines window's row commands: selecting, zooming, copying, deleting,
// discarding and moving rows, saving, the difference of two lines and its
// histogram, the Loomis-Wood CD plot, autofit marks, recalculation and the
// J+/J- stepping of labels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "lutils/Peak.h"
#include "lutils/Units.h"
#include "orvante/app/FitCycle.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/PlotOC.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/fit/Fitter.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Falls back to cm1 when there is no mixture or no simulation, so callers need no test of their
// own.
TResonanceUnits PlotUnits(TMixture* m) {
  TSimulation* s = m ? m->GetSimulation(0) : nullptr;
  return s ? s->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
}

TResonanceUnits EnergyUnits(TMixture* m) {
  return m ? m->GetEUnits() : TResonanceUnits::cm1;
}

void CentreOn(double position, TResonanceUnits units) {
  if (PlotForm::CentrePlotHook) PlotForm::CentrePlotHook(position, units);
}

} // namespace

// Returns true on failure, the opposite of the Try function it wraps. The format comes from the
// current mixture, or is J when there is none.
bool TLineReader::ReadQuantumNumber(int32_t& Value, const std::string& Text) {
  TMixture* m = LineList::CurrentMixture();
  const TQuantumNumberFormat f = m ? m->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
  return !QuantumNumber::TryStrToQuantumNumber(Trim(Text), Value, f);
}

namespace LineWindow {
std::function<void()> ShowSimulationHook;
std::function<void()> ClearAllPeaksHook;
// Stays 0 until MinusButtonClick first needs the format and registers it.
uint32_t CF_Difference = 0;
} // namespace LineWindow

// Rows and columns of the selection count from 1. An empty list still selects row 1, so the
// selection stays a valid rectangle.
void TLinesModel::SelectAll() {
  Selection = {1, 1, GridShowsLines ? ColCount() - 1 : 1, std::max(NLines(), 1)};
  View().SelectionChanged(-1);
}

// Collapses the selection to one cell, in the current row and the left column, because a selection
// always has at least one row.
void TLinesModel::SelectNone() {
  Selection = {Selection.Left, CurrentRow, Selection.Left, CurrentRow};
  View().SelectionChanged(-1);
}

void TLinesModel::CentreOnRow(int32_t Row) {
  if (Row < 1 || Row > NLines()) return;
  CentreOn(Lines[Row - 1].Line.Position, PlotUnits(Mixture()));
}

// One selected row centres the plot on that line. Several rows set the simulation range to span
// them all, with a margin.
void TLinesModel::ShowButtonClick() {
  if (Selection.Top > NLines()) return;
  if (Selection.OneRow()) {
    CentreOnRow(Selection.Top);
    return;
  }
  int32_t first, last;
  SelectedRange(first, last, false);
  double lo = Lines[first].Line.Position, hi = lo;
  for (int32_t i = first; i <= last; ++i) {
    lo = std::min(lo, Lines[i].Line.Position);
    hi = std::max(hi, Lines[i].Line.Position);
  }
  TMixture* m = Mixture();
  TSimulation* s = m ? m->GetSimulation(0) : nullptr;
  // Lines at one and the same position give a range of zero width. Then, or without a simulation,
  // the plot is just centred on the top row.
  if (!(lo < hi) || !s) {
    CentreOnRow(Selection.Top);
    return;
  }
  // The margin is 5% of the span on each side: lines from 100 to 200 give a range of 95 to 205.
  const double w = hi - lo;
  s->SetParameter(TSimulation::pFmin, lo - 0.05 * w);
  s->SetParameter(TSimulation::pFmax, hi + 0.05 * w);
  if (LineWindow::ShowSimulationHook) LineWindow::ShowSimulationHook();
}

std::string TLinesModel::CopyText(TLineListType Type, int32_t First, int32_t Last) {
  TMemoryStream s;
  Lines.CopyToStream(s, First, Last, Type);
  return s.DataString();
}

void TLinesModel::CopyButtonClick(TLineListType Type) {
  if (NLines() == 0) return;
  int32_t first, last;
  SelectedRange(first, last, false);
  // The text is made before the clipboard is opened, so it is not held open while the lines are
  // formatted.
  const std::string text = CopyText(Type, first, last);
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}

void TLinesModel::CutButtonClick(TLineListType Type) {
  CopyButtonClick(Type);
  DeleteButtonClick();
}

// Deletion has two steps: a NaN position marks a line, and FinishDiscard then removes the marked
// ones. Indices stay valid while marking.
void TLinesModel::DeleteButtonClick() {
  int32_t first, last;
  SelectedRange(first, last, false);
  for (int32_t i = first; i <= last; ++i)
    Lines[i].Line.Position = kNaN;
  FinishDiscard();
}

void TLinesModel::FinishDiscard() {
  int32_t k = 0;
  const int32_t n = NLines();
  for (int32_t i = 0; i < n; ++i) {
    if (std::isnan(Lines[i].Line.Position)) continue;
    if (k != i) Lines[k] = Lines[i];
    ++k;
  }
  if (k != n) {
    Lines.SetCount(k);
    ListChanged();
  }
  RedrawAll();
}

// Returns false only when the user declines. The question is asked just for the button and only if
// a visible line is assigned; calls from code clear at once.
bool TLinesModel::ClearButtonClick(bool FromButton) {
  if (FromButton) {
    int32_t assigned = 0;
    for (int32_t i = 0; i < NVisibleLines(); ++i)
      if (!IsUnassigned(i)) ++assigned;
    if (assigned > 0 &&
        !Prompts::Current().ConfirmOKCancel(
            IntToStr(assigned) + " assigned lines - are you sure you want to delete them?", false))
      return false;
  }
  ClearLines();
  UpdateGrid();
  return true;
}

// Mark sees each line before its own position is overwritten, and no line moves until all have
// been tested.
void TLinesModel::MarkAndDiscard(const std::function<bool(const TLineW&)>& Mark) {
  for (int32_t i = 0; i < NLines(); ++i)
    if (Mark(Lines[i])) Lines[i].Line.Position = kNaN;
  FinishDiscard();
}

void TLinesModel::DeleteUnassignedClick() {
  MarkAndDiscard([](const TLineW& w) { return w.LineType() == TLineType::ltExcluded; });
}

// The limit is a fraction of the strongest unassigned line, so a strong assigned line does not
// raise it. With a maximum of 200 and MinIntensity 0.01 the limit is 2: a strength of 1.5 goes and
// exactly 2 stays. Assigned lines are kept whatever their strength.
void TLinesModel::DiscardLowIntensity() {
  double m = 0;
  for (int32_t i = 0; i < NLines(); ++i)
    if (IsUnassigned(i)) m = std::max(m, Lines[i].Line.Strength);
  const double limit = MinIntensity * m;
  MarkAndDiscard([limit](const TLineW& w) {
    return !MathSup::IsValidPositive(w.StdDev) && w.Line.Strength < limit;
  });
}

// Accepts the bounds in either order and keeps lines lying exactly on them. Lines with a valid
// positive deviation stay even outside the range.
void TLinesModel::DiscardOutside(double Lo, double Hi) {
  if (Lo > Hi) std::swap(Lo, Hi);
  MarkAndDiscard([Lo, Hi](const TLineW& w) {
    return !MathSup::IsValidPositive(w.StdDev) && (w.Line.Position < Lo || w.Line.Position > Hi);
  });
}

void TLinesModel::DiscardOutsideLineListRange() {
  TExperimentalPlot* L = Global::ActiveLineList(false);
  if (!L) throw EReportException("No overlay linelist");
  const TResonanceUnits u = L->GetUnits(TPlot::sUnits), e = EnergyUnits(Mixture());
  // The overlay has its own units, whereas line positions are compared in energy units. A
  // conversion may reverse the order of the two ends, which DiscardOutside allows for.
  DiscardOutside(double(Units::Convert(L->GetHMin(), u, e)),
                 double(Units::Convert(L->GetHMax(), u, e)));
}

// Moves the block by rotating the line above it to the block's end. The selection and current row
// move along, so repeated clicks carry the same lines.
void TLinesModel::MoveUpButtonClick() {
  int32_t first, last;
  SelectedRange(first, last, false);
  // Top must be at least 2, as row 1 has no line above it and first - 1 would be -1.
  if (Selection.Top < 2 || first > last) return;
  const TLineW above = Lines[first - 1];
  // Runs upwards so that each line is read before it is overwritten. MoveDownButtonClick needs the
  // opposite direction for the same reason.
  for (int32_t i = first; i <= last; ++i)
    Lines[i - 1] = Lines[i];
  Lines[last] = above;
  ListChanged();
  RedrawAll();
  --Selection.Top;
  --Selection.Bottom;
  --CurrentRow;
  View().SelectionChanged(-1);
}

void TLinesModel::MoveDownButtonClick() {
  int32_t first, last;
  SelectedRange(first, last, false);
  // The line below the block must exist, so a block ending on the last line cannot move.
  if (first > last || last + 1 >= NLines()) return;
  const TLineW below = Lines[last + 1];
  for (int32_t i = last; i >= first; --i)
    Lines[i + 1] = Lines[i];
  Lines[first] = below;
  ListChanged();
  RedrawAll();
  ++Selection.Top;
  ++Selection.Bottom;
  ++CurrentRow;
  View().SelectionChanged(-1);
}

// Only rows 0 to last change; lines below the block keep their places, which is why just that
// range is redrawn.
void TLinesModel::MoveTopButtonClick() {
  int32_t first, last;
  SelectedRange(first, last, false);
  if (Selection.Top < 2 || first > last) return;
  std::vector<TLineW> block(Lines.Lines.begin() + first, Lines.Lines.begin() + last + 1);
  const int32_t n = int32_t(block.size());
  for (int32_t i = last; i >= n; --i)
    Lines[i] = Lines[i - n];
  for (int32_t i = 0; i < n; ++i)
    Lines[i] = block[size_t(i)];
  ListChanged();
  UpdateGridLines(0, last);
  Selection.Top = 1;
  Selection.Bottom = n;
  CurrentRow = 1;
  View().SelectionChanged(-1);
}

bool TLinesModel::SavetofileItemClick(TLineListType Type) {
  TFileDialogOptions options;
  options.DefaultExt = ".lin";
  std::string name;
  TPrompts& prompts = Prompts::Current();
  if (!prompts.ChooseSaveFileAs(
          "Save Linelist As", "Line List (*.lin,*.obs)|*.lin;*.obs|All Files|*.*;*", options, name))
    return false;
  bool append = false;
  std::error_code ec;
  if (std::filesystem::exists(name, ec)) {
    const TPromptButton b = prompts.Ask(
        "File exists - append to file instead of overwriting?",
        TPromptButtons{TPromptButton::pbYes, TPromptButton::pbNo, TPromptButton::pbCancel},
        TPromptButton::pbCancel);
    if (b == TPromptButton::pbCancel) return false;
    append = b == TPromptButton::pbYes;
  }
  // The text is built before the file is opened, so a failure here leaves an existing file as it
  // was.
  const std::string text = CopyText(Type, 0, NLines() - 1);
  {
    // The inner block closes the file before its name is passed on. fmCreate empties an existing
    // file, while the append mode keeps it and must seek to the end first.
    TFileStream f(name, append ? fmOpenReadWrite : fmCreate);
    if (append) f.Seek(0, TSeekOrigin::soEnd);
    f.WriteBuffer(text.data(), int64_t(text.size()));
  }
  LogUnit::Dispatcher().SetObsFileName(name);
  return true;
}

// Shows the difference and puts it on the clipboard twice: as text, and as 8 raw bytes that keep
// the full precision of the double.
void TLinesModel::MinusButtonClick() {
  if (Selection.OneRow()) {
    Prompts::Current().Inform(
        "The button takes the difference between the first and last selected line");
    return;
  }
  const double d = SelectionDifference();
  DifferenceText = MathSup::DToSM(d, 12, 4);
  if (LineWindow::CF_Difference == 0) {
    LineWindow::CF_Difference = Global::Shell().RegisterClipboardFormat("Difference");
    // Headless: a number of the in-memory clipboard's own.
    if (LineWindow::CF_Difference == 0) LineWindow::CF_Difference = 0xC010;
  }
  std::string bytes;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Writes the low byte first on any machine, the same order LittleEndianDouble reads.
  for (int i = 0; i < 8; ++i)
    bytes += char((bits >> (8 * i)) & 0xFF);
  TClipboard& clip = Clipboard::Current();
  Clipboard::TOpen open;
  clip.SetText(FloatToStr(d));
  clip.SetData(LineWindow::CF_Difference, bytes.data(), bytes.size());
}

// Uses the first and last selected rows, not the smallest and largest positions. The result is
// never negative, and 0 also stands for a single row or one outside the list.
double TLinesModel::SelectionDifference() const {
  const int32_t top = Selection.Top - 1, bottom = Selection.Bottom - 1;
  if (top < 0 || bottom >= NLines() || top == bottom) return 0;
  return std::fabs(Lines[bottom].Line.Position - Lines[top].Line.Position);
}

// Throws on text that is not a number. The sign is kept, so a caller that needs a width takes the
// absolute value itself, as JUpButtonClick does.
double TLinesModel::AcceptWindow() const {
  double a = 0;
  if (!MathSup::TryStrToFloatEx(Trim(AcceptText), a))
    throw EReportException("Bad accept window:" + AcceptText);
  return a;
}

void TLinesModel::CountDifferencesItemClick() {
  const double d = SelectionDifference();
  const double a = AcceptWindow();
  TExperimentalPlot* L = Global::ActiveLineList(false);
  if (!L) throw EReportException("No overlay linelist");
  Global::ReshowLogForm();
  // The accept value is a distance to either side, as in SearchOverlays, so the full width passed
  // on is twice that.
  L->ShowDifferenceHistogram(Worker::Log(), d, 2 * a, 20);
}

// Puts one peak per selected line into the Loomis-Wood plot, each on its own strip. Its earlier
// peaks are cleared.
void TLinesModel::CDplotClick() {
  TLoomisWood* lw = LoomisWood::FindLoomisWood();
  if (!lw) return;
  int32_t first, last;
  SelectedRange(first, last, false);
  Global::BeginGlobalUpdate();
  try {
    // This is the number of selected lines plus one: rows 4 to 6 give 4, while the strip numbers
    // below run from 0 to 2.
    lw->SetSetting(3, last - first + 2);
    lw->SetFlag(6, true);
    lw->SetFlag(1, true);
    TPeaks& peaks = lw->Peaks();
    peaks.Clear();
    for (int32_t i = first; i <= last; ++i) {
      // Position, strip number, no residual, 1.
      peaks.AddPeak(TPeak{Lines[i].Line.Position, double(i - first), 0, 1});
    }
  } catch (...) {
    // The global update must be ended on the exception path too, or the begin above would stay
    // unmatched.
    Global::EndGlobalUpdate(false);
    throw;
  }
  Global::EndGlobalUpdate(false);
  lw->ShowLoomisWood();
  Global::ConsiderReplot(false, false);
}

void TLinesModel::MarkForAutofitItemClick(TLineType Type) {
  int32_t first, last;
  SelectedRange(first, last, false);
  // Included lines keep their type, so marking a mixed selection does not undo assignments.
  for (int32_t i = first; i <= last; ++i)
    if (Lines[i].LineType() != TLineType::ltIncluded) Lines[i].SetLineType(Type);
  Lines.InvalidateCounts();
  if (first <= last) UpdateGridLines(first, last);
  Global::ConsiderReplot(false, true);
}

// Recalculates the selected lines that have no valid positive deviation. The observation is a
// throwaway: MakeObs is called for its effect on the line, and the colour is then looked up again.
void TLinesModel::UpdateButtonClick() {
  if (TMixture* m = Mixture()) m->CheckProperties();
  int32_t first, last;
  SelectedRange(first, last, false);
  for (int32_t i = first; i <= last; ++i) {
    if (MathSup::IsValidPositive(Lines[i].StdDev)) continue;
    TObservation o;
    Lines.MakeObs(o, i, true);
    FindObsColour(i, true, true);
  }
  if (first <= last) UpdateGridLines(first, last);
}

// Compares trimmed names among the first N lines and returns the first match, or -1. A stored name
// with a second colon also matches on the part before it, so "a:b:c" is found for "a:b".
int32_t TLinesModel::FindLine(const TLine& Line, int32_t N) const {
  const std::string name = Trim(Mixture::MakeTxName(Line));
  for (int32_t i = 0; i < N && i < NLines(); ++i) {
    const std::string other = Trim(Mixture::MakeTxName(Lines[i].Line));
    if (other == name) return i;
    const size_t c1 = other.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : other.find(':', c1 + 1);
    if (c2 != std::string::npos && Trim(other.substr(0, c2)) == name) return i;
  }
  return -1;
}

// Steps the quantum numbers in the labels of the selected lines by Sign times the increment. With
// several rows the lines are relabelled in place. With one row the new line is calculated, found
// in the list or added to it, and then looked for in the overlays.
void TLinesModel::JUpButtonClick(int32_t Sign) {
  const double a = std::fabs(AcceptWindow());
  int32_t inc = 2;
  TryStrToInt(IncrementText, inc);
  const bool multi = Selection.Bottom > Selection.Top;
  TMixture* mix = Mixture();
  if (!mix) return;
  // Comes before any MakeObs or calculation, which rely on the mixture's properties being up to
  // date.
  mix->CheckProperties();
  int32_t first, last;
  SelectedRange(first, last, false);
  if (!m_lineReader) {
    m_lineReader = std::make_unique<TLineReader>();
    m_lineReader->BranchRank = 2;
    m_lineReader->DefaultSymmetry = -1;
  }
  for (int32_t i = first; i <= last; ++i) {
    TObservation obs;
    if (!Lines.MakeObs(obs, i, false)) return;
    std::string branch, rest;
    LineList::SplitCachedName(Lines[i].Line, branch, rest);
    std::string label = Trim(branch);
    if (label.empty()) continue;
    TLine& line = Lines[i].Line;
    // The label is stepped by the state of the lower level's dominant basis state, so a line
    // without one is skipped. The upper state may be null and is passed on as such.
    TBasisState* lb = line.Lower ? line.Lower->GetDominantBasisState(obs.LowerNumber) : nullptr;
    TBasisState* ub = line.Upper ? line.Upper->GetDominantBasisState(obs.UpperNumber) : nullptr;
    TState* S = lb ? lb->State : nullptr;
    TState* U = ub ? ub->State : nullptr;
    if (!S) continue;
    // An empty label means that the step was not possible. Each further step runs only on a label
    // that is still valid, and the line is skipped if any of them fails.
    label = S->BumpBranchQno(label, Sign * inc, TQnoType::qtJ);
    if (!label.empty() && BumpKa) label = S->BumpBranchQno(label, Sign * inc, TQnoType::qtA);
    if (!label.empty() && BumpKc) label = S->BumpBranchQno(label, Sign * inc, TQnoType::qtB);
    if (label.empty()) continue;
    if (dynamic_cast<TLinear*>(S)) {
      m_lineReader->BranchRank = obs.UpperSym == obs.LowerSym ? 0 : 2;
      // Pads a label that became shorter, as from J = 10 to J = 8, to one character less than the
      // old branch text. Lengths of 6 and 3 give 2 spaces.
      if (label.size() < branch.size())
        label.insert(0, std::max<size_t>(branch.size() - label.size(), 1) - 1, ' ');
    }
    if (!S->ReadBranchFormat(label, obs, U, m_lineReader.get())) continue;
    TLineW& w = Lines[i];
    if (multi) {
      // The old blocks belong to the old quantum numbers, so the pointers are dropped before the
      // new numbers are stored.
      line.Upper = line.Lower = nullptr;
      // A negative value marks a number that is not set, and it stays unset. The indices below
      // follow the same rule with values above 0.
      if (w.Upper.J >= 0) w.Upper.J = obs.UpperJ;
      if (w.Upper.Symmetry >= 0) w.Upper.Symmetry = obs.UpperSym;
      if (w.Lower.J >= 0) w.Lower.J = obs.LowerJ;
      if (w.Lower.Symmetry >= 0) w.Lower.Symmetry = obs.LowerSym;
      if (line.UpperIndex > 0) line.UpperIndex = obs.UpperNumber;
      if (line.LowerIndex > 0) line.LowerIndex = obs.LowerNumber;
      std::string name = obs.Name;
      const std::string& old = line.Name;
      const size_t c1 = old.find(':');
      const size_t c2 = c1 == std::string::npos ? c1 : old.find(':', c1 + 1);
      // An assigned line keeps its name from the second colon on: "x : y : z" adds " : z" after
      // the new name. The old name is read before it is replaced.
      if (!IsUnassigned(i) && c2 != std::string::npos) name += " " + old.substr(c2);
      line.Name = name;
      continue;
    }
    double value = 0;
    std::string obsLabel;
    TEigenvalues *upper = nullptr, *lower = nullptr;
    TLine fresh;
    // If the stepped levels cannot be calculated, the row is skipped and nothing is added to the
    // list.
    if (!Fitter::CalculateObsEx(obs, value, obsLabel, true, TObsType::obLine, upper, lower, fresh,
                                false))
      continue;
    // The calculated line of the levels found, as the store makes it.
    fresh.Upper = upper;
    fresh.Lower = lower;
    fresh.UpperIndex = obs.UpperIndex;
    fresh.LowerIndex = obs.LowerIndex;
    fresh.Position = value;
    // The name is made from the levels, as for every calculated line.
    fresh.Name.clear();
    const TResonanceUnits e = EnergyUnits(mix);
    CentreOn(fresh.Position, e);
    // Searching by name first keeps repeated stepping from adding the same line twice.
    const int32_t found = FindLine(fresh, NLines());
    if (found >= 0) {
      HighlightRow(found + 1);
      // A line that is already assigned is only highlighted; returning here keeps the overlay
      // search from touching it.
      if (!IsUnassigned(found)) return;
    } else {
      AddLine(fresh, e);
      ShowNewLines(mix->GetSimulation(0), false, false, false);
    }
    // The search takes its position in plot units, while fresh.Position is in energy units.
    SearchOverlays(double(Units::Convert(fresh.Position, e, PlotUnits(mix))), a);
  }
  if (multi && first <= last) UpdateGridLines(first, last);
  if (OnTestFit) OnTestFit();
}

// Looks through the lower overlays in order and stops at the first one with a peak within Accept
// of Position, whether or not that peak is then added.
void TLinesModel::SearchOverlays(double Position, double Accept) {
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  if (!overlays) return;
  TMixture* mix = Mixture();
  const TResonanceUnits u = PlotUnits(mix);
  for (int32_t k = 0; k < overlays->NLower(); ++k) {
    TPlot* plot = overlays->GetLowerPlot(k);
    if (!plot || plot->GetFlag(4)) continue;
    TFoundPeak peak;
    peak.Clear();
    if (!plot->FindPeak(Position - Accept, Position + Accept, peak, u)) continue;
    auto* list = dynamic_cast<TExperimentalPlot*>(plot);
    // Several peaks of a line list in the window make the choice ambiguous, so none is added. For
    // other plots the count does not matter.
    if (!(list && list->GetFlag(TExperimentalPlot::sIsLineList) && peak.Count > 1))
      plot->AddPeak(peak, -1);
    return;
  }
}
