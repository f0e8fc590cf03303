// The lines window's store: picking new lines, the column layout, drawing
// state, sorting, cell editing, colours and renames.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "orvante/app/AutoFit.h"
#include "orvante/app/LinesModel.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/Prompts.h"

// SortCaptions and SortFunctions share one index, so an entry added or moved in one must be in the
// other too. The & marks a shortcut letter, which SortName strips: "W&idth" becomes "Width". The
// stripped name is what DefaultSortOrder holds, so a reworded caption no longer matches a stored
// setting.
const char* const TLinesModel::SortCaptions[NSortFunctions] = {
    "&Frequency", "&Branch", "&Upper State",        "&Lower State",
    "&Strength",  "W&idth",  "Standard &Deviation", "&Name"};
const TLineSortFunction TLinesModel::SortFunctions[NSortFunctions] = {
    LineList::ByFrequency, LineList::ByBranch, LineList::ByUpperState, LineList::ByLowerState,
    LineList::ByIntensity, LineList::ByWidth,  LineList::ByWeight,     LineList::ByName};

TLinesModel::TLinesModel() = default;
TLinesModel::~TLinesModel() = default;

std::string TLinesModel::SortName(int32_t k) {
  std::string s = SortCaptions[k];
  s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
  return s;
}

int32_t TLinesModel::DefaultSortIndex() const {
  if (DefaultSortOrder.empty()) return 0;
  for (int32_t k = 0; k < NSortFunctions; ++k)
    if (SortName(k) == DefaultSortOrder) return k;
  return 0;
}

TMixture* TLinesModel::Mixture() const {
  return m_mixture ? m_mixture : dynamic_cast<TMixture*>(Global::GlobalMixture());
}

void TLinesModel::ListChanged() {
  ++m_generation;
  NearestFitter.reset();
}

void TLinesModel::SetModified(bool Value) {
  m_modified = Value;
  // The lines are no part of the model: the project is marked changed
  // without the mixture's own handling, which drops its calculated levels
  // (and with them the blocks the lines point at).
  if (Value)
    if (TMixture* m = Mixture()) m->TMNode::SetModified(true, m);
}

// Lines beyond this count are in the list but not yet shown: AddLine appends without touching
// m_gridLines, and ShowNewLines takes the surplus as the new pick. With 8 lines and m_gridLines 5
// the answer is 5.
int32_t TLinesModel::NVisibleLines() const {
  return GridShowsLines ? std::min(m_gridLines, NLines()) : 0;
}

bool TLinesModel::IsUnassigned(int32_t i) const {
  return !MathSup::IsValidPositive(Lines[i].StdDev);
}

bool TLinesModel::ShowIntensity() const {
  return (LineList::IsIntensityFit(FitStyle) || SetI) && Advanced;
}

void TLinesModel::UpdateGrid() {
  const bool on = ShowIntensity();
  if (on == Lines.IntensityColumns) return;
  Lines.IntensityColumns = on;
  View().LayoutChanged();
}

std::string TLinesModel::ColumnTitle(int32_t Col) const {
  static const char* const titles[] = {"",    "Molecule", "M'",  "J'",  "S'",       "#'",
                                       "M\"", "J\"",      "S\"", "#\"", "Position", "Std Dev"};
  if (Col >= 0 && Col <= TLines::colStdDev) return titles[Col];
  if (Col == TLines::colIntensity) return Lines.IntensityColumns ? "Intensity" : "Strength";
  if (Col == Lines.WidthCol()) return "Width";
  if (Col == Lines.BranchCol()) return m_branchTitle;
  if (Col == Lines.LabelCol()) return m_labelTitle;
  if (Col == TLines::colIStdDev && Lines.IntensityColumns) return "Isigma";
  return {};
}

void TLinesModel::PendingUpdate(int32_t i) {
  PendingFirst = PendingFirst < 0 ? i : std::min(PendingFirst, i);
  PendingLast = std::max(PendingLast, i);
}

void TLinesModel::ApplyPendingUpdates() {
  if (PendingFirst >= 0) UpdateGridLines(PendingFirst, PendingLast);
}

// First and Last are copies, so ApplyPendingUpdates can pass the pending fields that are reset
// here. The whole list counts as shown afterwards, not just the range. With 10 lines, -1 to 99 is
// clamped to 0 to 9; a First past the end redraws nothing.
void TLinesModel::UpdateGridLines(int32_t First, int32_t Last) {
  Lines.InvalidateCounts();
  PendingFirst = PendingLast = -1;
  if (NLines() == 0) {
    ClearLines();
    return;
  }
  GridShowsLines = true;
  m_gridLines = NLines();
  First = std::max(First, 0);
  Last = std::min(Last, NLines() - 1);
  if (First < NLines()) MakeTitles(First);
  if (First <= Last) View().RedrawRows(First, Last);
}

void TLinesModel::ClearLines() {
  const bool had = NLines() > 0;
  Lines.SetCount(0);
  GridShowsLines = false;
  m_gridLines = 0;
  PendingFirst = PendingLast = -1;
  Selection = TLinesSelection();
  CurrentRow = 1;
  m_branchTitle = "Branch";
  m_labelTitle = "Name";
  if (had) ListChanged();
  View().Cleared();
}

void TLinesModel::AddLine(const TLine& Line, TResonanceUnits Units) {
  Selection.Left = Selection.Right = 1;
  Lines.AddLine(Line, Units);
  ListChanged();
}

std::string TLinesModel::TxName(int32_t i) const {
  return Trim(Mixture::MakeTxName(Lines[i].Line));
}

// Lines before V are already shown and stay; V to n - 1 are the new pick, which the limit, the
// duplicate check and the sort narrow or reorder. Returns how many new lines were kept. Row
// numbers are the line index plus 1.
int32_t TLinesModel::ShowNewLines(TSimulation* Simulation, bool Limit, bool Discard, bool Sort) {
  const int32_t V = NVisibleLines();
  const int32_t n = NLines();
  if (n <= V) return 0;
  int32_t firstDuplicate = -1;
  int32_t count = n;
  bool strengthsDone = false;
  // Runs at most once. The limit needs strengths before it can sort, so it asks for them early;
  // otherwise they are worked out after the duplicates have gone, for the remaining lines only.
  auto strengths = [&] {
    if (strengthsDone) return;
    strengthsDone = true;
    if (!Simulation) return;
    const TResonanceUnits units = Simulation->GetUnits(TSimulation::sPlotUnits);
    for (int32_t i = V; i < count; ++i) {
      TLine& l = Lines[i].Line;
      if (!l.Lower) continue;
      std::unique_ptr<Exception> e;
      l.Strength = Simulation->LineIntensity(l, units, e, 0);
      if (e) throw *e;
    }
  };
  if (Limit) {
    strengths();
    Lines.SortLines(LineList::ByIntensity, V, n - 1);
    // With V 3, n 10 and nLinesToShow 4 the count is 3 + 4 = 7.
    count = V + std::max(std::min(nLinesToShow, n - V), 0);
    Lines.SetCount(count);
    const double strongest = count > V ? Lines[V].Line.Strength : 0;
    // Going backwards leaves count at the first line that fails. With V 0, strengths 10, 5, 0.5, 0
    // and MinIntensity 0.1 the limit is 1, count goes 4, 3, 2 and two lines stay. It relies on the
    // sort above having put the strongest line at V.
    for (int32_t i = count - 1; i >= V; --i) {
      const double s = Lines[i].Line.Strength;
      if ((s == 0 && !KeepZeroIntensity) || s < MinIntensity * strongest) count = i;
    }
    Lines.SetCount(count);
  }
  if (Discard) {
    try {
      Progress::TStage stage("Discarding Duplicates", n);
      // The shown lines' names are made once for the whole pick.
      std::vector<std::string> shown;
      shown.reserve(size_t(V));
      for (int32_t j = 0; j < V; ++j)
        shown.push_back(TxName(j));
      int32_t i = V;
      // A new line is a duplicate when a shown name begins with its name; new lines are not
      // compared with each other. After a removal i stays, since the next line has moved into its
      // place.
      while (i < count) {
        const std::string name = TxName(i);
        Progress::SetProgress(i, n, true);
        int32_t match = -1;
        for (int32_t j = 0; j < V && match < 0; ++j)
          if (shown[size_t(j)].compare(0, name.size(), name) == 0) match = j;
        if (match < 0) {
          ++i;
          continue;
        }
        if (firstDuplicate < 0) firstDuplicate = match;
        for (int32_t k = i; k + 1 < count; ++k)
          Lines[k] = Lines[k + 1];
        --count;
        Lines.SetCount(count);
      }
    } catch (const EAbort&) {
      // Stopping drops the whole pick, not just the part still unchecked.
      count = V;
    } catch (const std::exception& e) {
      // The user did not ask for this pick to be dropped: say why it was.
      Worker::Log().WriteLn(e.what());
      count = V;
    }
    Lines.SetCount(count);
  }
  const int32_t result = count - V;
  strengths();
  if (count != n) ListChanged();
  if (Sort && result > 0) {
    Lines.SortLines(SortFunctions[DefaultSortIndex()], V, count - 1);
    if (result > 1) ListChanged();
  }
  if (count > V) UpdateGridLines(V, count - 1);
  View().BringUp();
  if (count == 0) {
    ClearLines();
    return result;
  }
  GridShowsLines = true;
  int32_t scroll = -1;
  // The new lines are selected or, if none were left, the shown line that the first duplicate
  // matched, so the user sees where it is.
  if (result > 0) {
    CurrentRow = V + 1;
    Selection = {1, V + 1, ColCount() - 1, count};
  } else if (firstDuplicate >= 0) {
    CurrentRow = firstDuplicate + 1;
    Selection = {1, CurrentRow, ColCount() - 1, CurrentRow};
  }
  const int32_t visible = View().VisibleRowCount();
  // With 20 visible rows and rows 18 to 25 selected, the smaller of 6 and 18 puts row 25 last; a
  // selection longer than the view starts at its own top instead. -1 is passed when the selection
  // ends within the first screenful.
  if (Selection.Bottom > visible) scroll = std::min(Selection.Bottom - visible + 1, Selection.Top);
  View().SelectionChanged(scroll);
  return result;
}

void TLinesModel::SelectedRange(int32_t& First, int32_t& Last, bool WholeForOneRow) const {
  if (WholeForOneRow && Selection.OneRow()) {
    First = 0;
    Last = NLines() - 1;
  } else {
    First = std::max(Selection.Top - 1, 0);
    Last = std::min(Selection.Bottom - 1, NLines() - 1);
  }
}

void TLinesModel::SortLines(TLineSortFunction Compare, int32_t First, int32_t Last, bool Redraw) {
  // -100 asks for the selected rows, or the whole list when just one row is selected. An empty
  // list gives a Last of -1, and the next test returns.
  if (First == -100) SelectedRange(First, Last, true);
  if (First >= Last) return;
  Lines.SortLines(Compare, First, Last);
  ListChanged();
  if (Redraw) UpdateGridLines(First, Last);
}

void TLinesModel::MakeTitles(int32_t i) {
  const TLineW& w = Lines[i];
  const TLine& l = w.Line;
  m_branchTitle = "Branch";
  if (l.Upper && l.Lower && l.Upper->NBasis >= 1 && l.Lower->NBasis >= 1 &&
      l.Upper->Basis.size() > 1 && l.Lower->Basis.size() > 1)
    m_branchTitle = l.Upper->Basis[1]->TxNameKey(l.Upper->Basis[1], l.Lower->Basis[1]);
  if (m_branchTitle.empty()) m_branchTitle = "Branch";
  TMixture* mix = Mixture();
  auto key = [&](TEigenvalues* e, int32_t number, bool upper) {
    if (!e || e->NBasis < 1) return std::string();
    std::string k = e->StateLabelKey(number);
    int32_t width = 0;
    TBasisState* b = e->GetDominantBasisState(number);
    if (b && b->State) width = int32_t(b->State->GetName().size());
    TManifold* m = e->Manifold;
    TMolecule* mol = m ? m->Molecule() : nullptr;
    return TLinesModel::PadLabelKey(
        k, width, mol && mol->NManifolds() > 1 ? int32_t(m->GetName().size()) : -1,
        upper && mix && mix->NSpecies > 1 && mol ? int32_t(mol->GetName().size()) : -1);
  };
  m_labelTitle = " - ";
  if (l.LowerIndex > 0)
    m_labelTitle = key(l.Lower, l.LowerIndex, false);
  else if (l.UpperIndex > 0)
    m_labelTitle = key(l.Upper, l.UpperIndex, true);
  if (m_labelTitle == " - ") m_labelTitle = "Name";
}

// Fits the first four characters of Key to the real name width; -1 means that name is not in the
// label. State 2 and manifold 3 give 2 + 3 + 1 = 6, so two blanks go in at position 4; state 2
// alone removes two characters from position 2.
std::string TLinesModel::PadLabelKey(std::string Key, int32_t StateName, int32_t Manifold,
                                     int32_t Molecule) {
  int32_t w = StateName;
  if (Manifold >= 0) w += Manifold + 1;
  if (Molecule >= 0) w += Molecule + 1;
  if (w > 4)
    Key.insert(std::min(size_t(4), Key.size()), size_t(w - 4), ' ');
  else if (w < 4 && size_t(w) < Key.size())
    Key.erase(size_t(w), size_t(4 - w));
  return Key;
}

TStdDevLook TLinesModel::StdDevLook(double StdDev) {
  switch (LineList::LineType(StdDev)) {
  case TLineType::ltIncluded:
    return TStdDevLook::Number;
  case TLineType::ltAutoFit:
    return TStdDevLook::AutoFit;
  case TLineType::ltCheck:
    return TStdDevLook::Check;
  case TLineType::ltExcluded:
    break;
  }
  return std::isnan(StdDev) || StdDev == 0 ? TStdDevLook::Empty : TStdDevLook::Grey;
}

std::string TLinesModel::GetEditText(int32_t Col, int32_t Row) const {
  std::string s;
  if (Row >= 1 && Row <= NLines()) Lines.StringRep(Row - 1, Col, s);
  return s;
}

void TLinesModel::SetEditText(int32_t Col, int32_t Row, const std::string& Text) {
  if (Row < 1 || Row > NLines()) return;
  const int32_t i = Row - 1;
  // An edit marks the project only if the line is assigned before or after it, so removing an
  // assignment counts as well, while typing in a line that stays unassigned does not. Once set,
  // the mark stays.
  bool modified = m_modified || !IsUnassigned(i);
  if (Col == TLines::colUpperJ || Col == TLines::colLowerJ) {
    int32_t q = 0;
    TMixture* m = Mixture();
    const TQuantumNumberFormat f = m ? m->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
    if (QuantumNumber::TryStrToQuantumNumber(Trim(Text), q, f))
      (Col == TLines::colUpperJ ? Lines[i].Upper : Lines[i].Lower).J = q;
  } else {
    Lines.SetLineByIndex(Lines[i], Text, Col);
  }
  modified = modified || !IsUnassigned(i);
  Lines.InvalidateCounts();
  if (modified != m_modified) SetModified(modified);
}

void TLinesModel::ClearCell(int32_t Col, int32_t Row) {
  if (Row < 1 || Row > NLines()) return;
  Lines.SetLineByIndex(Lines[Row - 1], std::string(), Col);
  View().RedrawRows(Row - 1, Row - 1);
}

// True when the entry leads to a state. A block already on the line needs only a number from 1 to
// NBasis; otherwise the names, J, symmetry and number are looked up in the mixture. The variable
// block is a reference into the line, so a block the search stores in it is kept there.
bool TLinesModel::CompleteEntry(int32_t i, bool Upper) {
  TLineW& w = Lines[i];
  TStateDef& d = Upper ? w.Upper : w.Lower;
  TEigenvalues*& block = Upper ? w.Line.Upper : w.Line.Lower;
  if (block) {
    d.SymCopy = int8_t(block->Symmetry);
    return d.Number >= 1 && d.Number <= block->NBasis;
  }
  d.SymCopy = d.Symmetry;
  TMixture* mix = Mixture();
  if (!mix) return false;
  auto* mol = dynamic_cast<TMolecule*>(mix->FindMolecule(w.Molecule));
  TManifold* man = mol ? mol->ManifoldWithName(d.Manifold) : nullptr;
  if (!man) return false;
  int32_t sym = d.Symmetry;
  TSimulation* sim = mix->GetSimulation(0);
  const int32_t n = Obs::FindEigenvaluesAndIndex(
      block, man, d.J, sym, d.Number, std::string(), !Upper, i + 1, Mixture::LineListFileName, 0,
      mix->GetQuantumNumberFormat(), sim ? sim->GetExField() : StaticField::ZeroField, true, true);
  d.Number = int16_t(n);
  return n > 0;
}

void TLinesModel::ClearTLines() {
  // Names are made first, since MakeTxName works from the blocks that ClearEV takes away; a line
  // that has a name keeps it.
  for (int32_t i = 0; i < NLines(); ++i) {
    TLine& l = Lines[i].Line;
    if (l.Name.empty() && l.Lower) l.Name = Mixture::MakeTxName(l);
  }
  Lines.ClearEV();
}

// Tries the asked side, then the other, until one has a colour; 0 means neither had. Store ignores
// the line's present colour and writes the result back. CompleteEntry may fill in the line's
// blocks, so a mere lookup can change the line too.
int32_t TLinesModel::FindObsColour(int32_t i, bool Upper, bool Store) {
  TLineW& w = Lines[i];
  int32_t colour = Store ? Mixture::ColourNone : w.Line.Colour();
  for (bool side : {Upper, !Upper}) {
    if (colour != Mixture::ColourNone && colour != Mixture::LineDefaultColour) break;
    if (!CompleteEntry(i, side)) continue;
    TEigenvalues* e = side ? w.Line.Upper : w.Line.Lower;
    const TStateDef& d = side ? w.Upper : w.Lower;
    TBasisState* b = e ? e->GetDominantBasisState(d.Number) : nullptr;
    if (b && b->State) colour = b->State->FindColour();
  }
  if (colour == Mixture::ColourNone || colour == Mixture::LineDefaultColour) colour = 0;
  if (Store) w.Line.SetColourAndType(colour, w.Line.TransitionType());
  return colour;
}

void TLinesModel::ConsiderRename(TMNode* Node, const std::string& OldName) {
  if (!dynamic_cast<TMolecule*>(Node) && !dynamic_cast<TManifold*>(Node) &&
      !dynamic_cast<TState*>(Node))
    return;
  // The run with false only reports whether a line is affected, so the question is not asked for
  // nothing; the run with true makes the change.
  if (!Lines.ConsiderRename(Node, OldName, false)) return;
  if (!Prompts::Current().ConfirmYesNo("Update linelist to reflect name change?", true)) return;
  Lines.ConsiderRename(Node, OldName, true);
  RedrawAll();
}
