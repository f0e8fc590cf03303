/*
 * Drives an interactive least-squares fit: an expression and a grid of variables are edited,
 * parsed, fitted, undone, drawn and saved. TInteractiveDataSourceFitter owns one TNLFitCore, made
 * on first use, and the core points back at that fitter. The core holds what is shown (text, rows,
 * correlations, undo states); it copies row values, float flags and options into the fitter before
 * a fit and takes the results back afterwards. After a change of the text CheckFunctionClick must
 * run before rows are used by index, because it makes row i and fitter variable i the same
 * variable. Changes are announced through OnChange.
 */
#include "lutils/InteractiveFit.h"

#include <algorithm>
#include <cmath>

#include "utils/Expr.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"
#include "utils/Worker.h"
#include "wutils/GraphM.h"
#include "wutils/PropStrm.h"

namespace {

// Marks a cell without a value: such cells are drawn empty and left out of saved settings.
constexpr double NaN = TNLFitCore::NaNValue();
const char* const FitterOptions = "GlobalFit,Increment,ScaleChanges,SVDThresh,UseStdDev,LinearFit,"
                                  "UseSVD";

// Breaks at CR, LF or the pair CR LF. The loop also runs at i == text.size(), so an empty text
// gives one empty line and "a\n" gives "a" and "", which JoinLines turns back into "a\n".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
      i = j + 2;
    else
      i = j + 1;
  }
  return out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += "\n";
    s += lines[i];
  }
  return s;
}

std::string Num(double v) {
  return FloatToStr(v);
}

} // namespace

// ---------------------------------------------------------------------------

TNLFitCore* TInteractiveDataSource::GetNLFitDlg() {
  auto* f = dynamic_cast<TInteractiveDataSourceFitter*>(GetDataSourceFitter());
  if (!f) throw EInvalidCast("Invalid class typecast");
  return f->GetNLFitDlg();
}

// Supplies the fitter type that the cast in GetNLFitDlg demands; an override returning another
// type would make that method throw.
std::unique_ptr<TDataSourceFitter> TInteractiveDataSource::MakeDataSourceFitter() {
  return std::make_unique<TInteractiveDataSourceFitter>(this);
}

ORV_CLASS_INFO(TInteractiveDataSourceFitter, "")

TInteractiveDataSourceFitter::TInteractiveDataSourceFitter(TDataSource* Owner)
    : TDataSourceFitter(Owner) {}

// The core goes first, while the fitter it points to still has its other members.
TInteractiveDataSourceFitter::~TInteractiveDataSourceFitter() {
  m_dialog.reset();
}

std::unique_ptr<TNLFitCore> TInteractiveDataSourceFitter::MakeNLFitDlg() {
  return std::make_unique<TNLFitCore>(this);
}

// m_dialog is set before UpdateStatus runs, so a change handler that calls back here finds this
// core instead of building a second one.
TNLFitCore* TInteractiveDataSourceFitter::GetNLFitDlg() {
  if (!m_dialog) {
    m_dialog = MakeNLFitDlg();
    m_dialog->UpdateStatus();
  }
  return m_dialog.get();
}

// The fitter and the grid each hold a copy of the value, so both are written. A name the fitter
// does not know is ignored; a variable that has no row yet changes in the fitter alone.
void TInteractiveDataSourceFitter::SetVariable(const std::string& Name, double Value) {
  TNLFitCore* d = GetNLFitDlg();
  if (IndexOfVariable(Name) < 0) return;
  TDataSourceFitter::SetVariable(Name, Value);
  const int32_t r = d->RowOf(Name);
  if (r >= 0) {
    d->Rows[size_t(r)].Value = Value;
    d->UpdateStatus();
  }
}

// Changes the row only; FitOnceClick copies the flag into the fitter when the next fit starts.
void TInteractiveDataSourceFitter::SetFloat(const std::string& Name, bool Float) {
  TNLFitCore* d = GetNLFitDlg();
  const int32_t r = d->RowOf(Name);
  if (r < 0) return;
  d->Rows[size_t(r)].Float = Float;
  d->UpdateStatus();
}

// NaN stands both for a name without a row and for a row without a deviation.
double TInteractiveDataSourceFitter::GetStdDev(const std::string& Name) {
  TNLFitCore* d = GetNLFitDlg();
  const int32_t r = d->RowOf(Name);
  return r < 0 ? NaN : d->Rows[size_t(r)].StdDev;
}

void TInteractiveDataSourceFitter::SetStdDev(const std::string& Name, double Value) {
  TNLFitCore* d = GetNLFitDlg();
  const int32_t r = d->RowOf(Name);
  if (r < 0) return;
  d->Rows[size_t(r)].StdDev = Value;
  d->UpdateStatus();
}

double TInteractiveDataSourceFitter::GetChange(const std::string& Name) {
  TNLFitCore* d = GetNLFitDlg();
  const int32_t r = d->RowOf(Name);
  return r < 0 ? NaN : d->Rows[size_t(r)].Change;
}

// ---------------------------------------------------------------------------

ORV_CLASS_INFO(TFunctionMemo, "", (Props::Object<&TFunctionMemo::GetLines, nullptr>("Lines")))

ORV_CLASS_INFO(
    TNLFitCore, "",
    (Props::Boolean<&TNLFitCore::GetLargeFunctionWindow, &TNLFitCore::SetLargeFunctionWindow>(
        "LargeFunctionWindow")),
    (Props::Text<&TNLFitCore::GetFunctionText, &TNLFitCore::SetFunctionTextProp>("FunctionText")))

TNLFitCore::TNLFitCore(TInteractiveDataSourceFitter* Owner) : Fitter(Owner) {
  // DataSource becomes null when the owner's source is not an interactive one; Caption then leaves
  // the name out.
  if (Owner) DataSource = dynamic_cast<TInteractiveDataSource*>(Owner->DataSource);
}

TNLFitCore::~TNLFitCore() {
  // Set before the view is released, so that nothing triggered by the teardown reaches OnChange.
  m_destroying = true;
  View.reset();
  UndoList.clear();
  Adv.reset();
}

// Lets the property path "FunctionTextMemo.Lines", used when settings are saved and read, find the
// memo.
TPersistentObject* TNLFitCore::FindPropComponent(const std::string& Name) {
  return SameText(Name, "FunctionTextMemo") ? &m_memo : nullptr;
}

std::string TNLFitCore::GetFunctionText() const {
  return m_large ? JoinLines(m_memo.GetLines()->Lines) : m_edit;
}

void TNLFitCore::SetLargeFunctionWindow(bool Value) {
  // The text lives in m_memo or m_edit depending on m_large, and the one not in use may be stale.
  // Without this return, setting the mode already in force would overwrite the current text with
  // the stale copy.
  if (Value == m_large) return;
  if (Value)
    m_memo.Lines() = SplitLines(m_edit);
  else
    m_edit = JoinLines(m_memo.GetLines()->Lines);
  m_large = Value;
  Changed();
}

void TNLFitCore::SetFunctionText(const std::string& Text) {
  // A text with line breaks does not fit the one-line edit, so it switches to the memo. A one-line
  // text does not switch back. The flag is set directly because the old text needs no carrying
  // over.
  if (Text.find_first_of("\r\n") != std::string::npos) m_large = true;
  if (m_large)
    m_memo.Lines() = SplitLines(Text);
  else
    m_edit = Text;
  FunctionTextEdited();
}

// Unlike SetFunctionText this keeps the current mode whatever the text holds.
void TNLFitCore::EditFunctionText(const std::string& Text) {
  if (m_large)
    m_memo.Lines() = SplitLines(Text);
  else
    m_edit = Text;
  FunctionTextEdited();
}

// The correlations belong to the previous expression and are dropped; ParseNeeded makes
// FitOnceClick parse the new text before it fits.
void TNLFitCore::FunctionTextEdited() {
  ClearCorr();
  ParseNeeded = true;
  m_modified = true;
  Changed();
}

void TNLFitCore::ClearCorr() {
  CorrN = 0;
  CorrLabels.clear();
  Corr.clear();
}

void TNLFitCore::Changed() {
  if (OnChange && !m_destroying) OnChange();
}

int32_t TNLFitCore::RowOf(const std::string& Name) const {
  // Emptied rows have an empty label, so an empty name must not match one of them.
  if (Name.empty()) return -1;
  for (size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Label == Name) return int32_t(i);
  return -1;
}

void TNLFitCore::SetRowCount(int32_t N) {
  // The grid keeps at least one row, even for an expression without variables.
  Rows.resize(size_t(std::max(N, 1)));
}

// Parses the text and rebuilds the rows for its variables. Rows whose variable survives keep their
// cells and their order, new variables are added below, and the fitter's variables are reordered
// to match the grid rather than the other way round.
void TNLFitCore::CheckFunctionClick() {
  Fitter->SetExpression(GetFunctionText());
  const int32_t nv = Fitter->VariableCount();
  if (int32_t(Rows.size()) < nv) EmptyUndoList();
  // Which earlier row each row now shows (-1: a new variable), so the undo
  // states move with their rows.
  std::vector<int32_t> origin(Rows.size());
  for (size_t i = 0; i < Rows.size(); ++i)
    origin[i] = int32_t(i);
  // With rows a, b, c and a new text that uses a and c, b is emptied here; below, c moves up to
  // row 1 and origin becomes 0, 2, -1.
  for (size_t i = 0; i < Rows.size(); ++i)
    if (!Rows[i].Label.empty() && Fitter->IndexOfVariable(Rows[i].Label) < 0) {
      Rows[i].Label.clear();
      origin[i] = -1;
    }
  // Labelled rows move up over the emptied ones, cells and all.
  for (size_t i = 0; i + 1 < Rows.size(); ++i) {
    if (!Rows[i].Label.empty()) continue;
    size_t k = i + 1;
    while (k < Rows.size() && Rows[k].Label.empty())
      ++k;
    // No labelled row is left further down, so the rows are packed.
    if (k == Rows.size()) break;
    Rows[i] = Rows[k];
    origin[i] = origin[k];
    Rows[k].Label.clear();
    origin[k] = -1;
  }
  if (nv == 0) {
    Rows.assign(1, TVarRow{});
    origin.assign(1, -1);
  } else {
    SetRowCount(nv);
    origin.resize(size_t(nv), -1);
    for (int32_t i = 0; i < nv; ++i) {
      TVarRow& r = Rows[size_t(i)];
      if (r.Label.empty()) {
        // Labelled rows come first and each has pulled its variable to its own index, so the
        // variable standing at index i here is one that no row shows yet.
        TVariable* v = Fitter->Variables[size_t(i)];
        r = TVarRow{};
        r.Label = v->Name;
        r.Value = v->GetValue();
        origin[size_t(i)] = -1;
      } else {
        const int32_t at = Fitter->IndexOfVariable(r.Label);
        // Swaps the fitter's order, not the grid's. Later code reads Variables[i], Float[i] and
        // StdDev[i] for row i and depends on this match.
        if (at != i) Fitter->ExchangeVariables(at, i);
      }
    }
  }
  // A row of a new variable has no past: its states hold what it shows now.
  for (TFitState& st : UndoList) {
    // Undo states hold cells by position and carry no labels, so each is rebuilt in the new row
    // order. In the example above, cell 1 of the new state comes from cell 2 of the old one.
    TFitState moved(Rows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
      const int32_t o = origin[i];
      if (o >= 0 && size_t(o) < st.size())
        moved[i] = st[size_t(o)];
      else
        moved[i] = {Rows[i].Value, Rows[i].StdDev, Rows[i].Float};
    }
    st = std::move(moved);
  }
  ParseNeeded = false;
  Changed();
}

// Parses first because the loop pairs rows with variables by index; then the row values go into
// the fitter and the expressions are set with a count of 0, no variable having been fitted.
void TNLFitCore::PlotFunctionClick() {
  CheckFunctionClick();
  for (int32_t i = 0; i < Fitter->VariableCount() && size_t(i) < Rows.size(); ++i)
    Fitter->Variables[size_t(i)]->SetValue(Rows[size_t(i)].Value);
  Fitter->SetFitExprs(Fitter->Expr(), 0);
  UpdateStatus();
}

// One fit step: load the fitter from the rows, fit, save the earlier values for undo, then read
// back values, deviations and correlations. Only floated rows get results; fixed rows end with
// blank deviation and change.
void TNLFitCore::FitOnceClick() {
  if (ParseNeeded || !Fitter->HasFunction()) CheckFunctionClick();
  // Option edits live in Adv until now; without this the fit would run with the fitter's earlier
  // options.
  UnloadAdvDlg();
  const int32_t nv = std::min<int32_t>(Fitter->VariableCount(), int32_t(Rows.size()));
  std::vector<double> old(static_cast<size_t>(nv));
  for (int32_t i = 0; i < nv; ++i) {
    TVarRow& r = Rows[size_t(i)];
    Fitter->Float[size_t(i)] = r.Float;
    Fitter->StdDev[size_t(i)] = r.StdDev;
    // A blank value starts the fit as 0, and the change below is counted from that 0.
    old[size_t(i)] = std::isnan(r.Value) ? 0.0 : r.Value;
    Fitter->Variables[size_t(i)]->SetValue(old[size_t(i)]);
    // Blanked only after the fitter has received the old deviation two lines up.
    r.StdDev = NaN;
    r.Change = NaN;
  }
  try {
    Fitter->FitOnce();
  } catch (...) {
    // After a failed fit the rows keep their values but have lost deviations and changes, so the
    // view must be told before the exception goes on.
    Changed();
    throw;
  }
  // The number of fitted variables. It sizes the arrays that k indexes below, so it must not be
  // less than the number of floated rows.
  const int32_t n = Fitter->NVar;
  if (Adv) {
    if (!Fitter->SingularVectors || !Fitter->SingularValues) {
      Adv->SVDN = 0;
      Adv->SVDTitles.clear();
      Adv->SVDCells.clear();
    } else {
      Adv->SVDN = n;
      Adv->SVDTitles.assign(size_t(n), std::string());
      // Row j - 1 holds singular value j in column 0 and the vector components in columns 1 to n,
      // hence n + 1 columns.
      Adv->SVDCells.assign(size_t(n), std::vector<double>(size_t(n) + 1, NaN));
      int32_t k = 0;
      for (int32_t i = 0; i < nv; ++i)
        if (Fitter->Float[size_t(i)]) Adv->SVDTitles[size_t(k++)] = Rows[size_t(i)].Label;
      for (int32_t j = 1; j <= n; ++j) {
        Adv->SVDCells[size_t(j - 1)][0] = Fitter->SingularValues->GetValue(j);
        for (int32_t c = 1; c <= n; ++c)
          Adv->SVDCells[size_t(j - 1)][size_t(c)] = Fitter->SingularVectors->GetValue(j, c);
      }
    }
  }
  // The rows still show the values from before the fit, so this entry is what an undo returns to;
  // their deviations are already blank.
  AddUndoEntry();
  // The results about to be written are in no undo entry yet, so the next UndoClick must save them
  // first or a redo could not bring them back.
  StateSaved = false;
  ClearCorr();
  CorrN = n;
  CorrLabels.assign(size_t(n), std::string());
  Corr.assign(size_t(n), std::vector<double>(size_t(n), NaN));
  NObsText = IntToStr(Fitter->NObs);
  SigmaText = MathSup::DToSM(Fitter->WeightedRmsAfter, 7, -1);
  // Indexed from 1 like the fitter's results; element 0 is unused. A variable with a missing or
  // infinite deviation gets neither a deviation nor correlations.
  std::vector<char> defined(size_t(n) + 1, 0);
  for (int32_t k = 1; k <= n; ++k) {
    double sd = NaN;
    defined[size_t(k)] = Fitter->StdDevs->GetCell(k, sd) && std::isfinite(sd);
  }
  int32_t k = 0;
  for (int32_t i = 0; i < nv; ++i) {
    if (!Fitter->Float[size_t(i)]) continue;
    // k counts floated variables while i counts rows: with flags yes, no, yes, row 2 takes result
    // 2.
    ++k;
    TVarRow& r = Rows[size_t(i)];
    const double now = Fitter->Variables[size_t(i)]->GetValue();
    r.Change = now - old[size_t(i)];
    r.Value = now;
    CorrLabels[size_t(k - 1)] = r.Label;
    if (defined[size_t(k)]) {
      r.StdDev = Fitter->StdDevs->GetValue(k);
      // Only the lower triangle with its diagonal is filled; the upper half stays NaN and is drawn
      // blank.
      for (int32_t j = 1; j <= k; ++j) {
        double c = NaN;
        if (defined[size_t(j)] && Fitter->Correlation->GetCell(k, j, c))
          Corr[size_t(k - 1)][size_t(j - 1)] = c;
      }
    }
  }
  Fitter->SetFitExprs(Fitter->Expr(), n);
  Changed();
}

// Labels and changes are not part of a state; cells are matched by position alone.
TNLFitCore::TFitState TNLFitCore::GetFitState() const {
  TFitState s;
  s.reserve(Rows.size());
  for (const TVarRow& r : Rows)
    s.push_back({r.Value, r.StdDev, r.Float});
  return s;
}

void TNLFitCore::SetFitState(const TFitState& State) {
  for (size_t i = 0; i < State.size() && i < Rows.size(); ++i) {
    Rows[i].Value = State[i].Value;
    Rows[i].StdDev = State[i].StdDev;
    Rows[i].Float = State[i].Float;
    // The change described the fit that led to the replaced values, so it no longer applies.
    Rows[i].Change = NaN;
  }
}

void TNLFitCore::EmptyUndoList() {
  UndoList.clear();
  UpdateStatus();
}

// Stores the rows after the current undo position and drops the entries beyond it. With three
// states and UndoIndex 0 after an undo, the index becomes 1, the list is cut to two and entry 1 is
// overwritten, so the old redo state is gone.
void TNLFitCore::AddUndoEntry() {
  UndoIndex = UndoList.empty() ? 0 : UndoIndex + 1;
  if (UndoIndex < 0) UndoIndex = 0;
  if (int32_t(UndoList.size()) > UndoIndex + 1) UndoList.resize(size_t(UndoIndex) + 1);
  if (UndoIndex >= int32_t(UndoList.size())) {
    // At the limit the oldest state gives way, and the index moves down with the shifted entries.
    if (int32_t(UndoList.size()) >= MaxUndo) {
      UndoList.erase(UndoList.begin());
      UndoIndex = int32_t(UndoList.size());
    }
    UndoList.resize(size_t(UndoIndex) + 1);
  }
  UndoList[size_t(UndoIndex)] = GetFitState();
  StateSaved = true;
  UpdateStatus();
}

void TNLFitCore::UndoClick() {
  // The shown state is saved first so that it can be redone. With two states and UndoIndex 1, it
  // becomes entry 2 and the index returns to 1; entry 1 is then shown and the index ends at 0.
  if (!StateSaved) {
    AddUndoEntry();
    --UndoIndex;
  }
  if (UndoIndex >= 0 && UndoIndex < int32_t(UndoList.size())) {
    SetFitState(UndoList[size_t(UndoIndex)]);
    PlotFunctionClick();
  }
  --UndoIndex;
  UpdateStatus();
}

void TNLFitCore::RedoClick() {
  // After an undo the index stands one below the shown state. With entry 1 shown and index 0,
  // adding 2 makes UndoClick show entry 2 and leave the index at 1.
  UndoIndex += 2;
  UndoClick();
}

bool TNLFitCore::UndoEnabled() const {
  return UndoIndex >= 0 && UndoIndex < int32_t(UndoList.size());
}

bool TNLFitCore::RedoEnabled() const {
  // A redo needs entry UndoIndex + 2. With three states index 0 allows it and index 1 does not.
  return UndoIndex >= -1 && UndoIndex < int32_t(UndoList.size()) - 2;
}

void TNLFitCore::FloatAll(bool Float) {
  for (TVarRow& r : Rows)
    r.Float = Float;
  StateSaved = false;
  Changed();
}

// Row must exist, otherwise at() throws. The fitter sees the new value only at the next plot or
// fit.
void TNLFitCore::EditValue(int32_t Row, double Value) {
  Rows.at(size_t(Row)).Value = Value;
  StateSaved = false;
  m_modified = true;
  Changed();
}

void TNLFitCore::EditFloat(int32_t Row, bool Float) {
  Rows.at(size_t(Row)).Float = Float;
  StateSaved = false;
  m_modified = true;
  Changed();
}

bool TNLFitCore::GlobalFitChecked() const {
  return DataFitter::GlobalFitter != nullptr;
}

// Nothing may touch a member after this call.
void TNLFitCore::SetGlobalFit(bool Value) {
  // Turning it on may free this state's fitter (and this state with it)
  // when another fitter is already the global one.
  Fitter->SetGlobalFit(Value);
}

std::string TNLFitCore::Caption() const {
  if (DataFitter::GlobalFitter || !DataSource) return "General Least Squares Fit";
  return "General Least Squares Fit - " + DataSource->Caption();
}

void TNLFitCore::UpdateStatus() {
  if (m_destroying) return;
  Changed();
}

// Until this is called the options exist only in the fitter and UnloadAdvDlg does nothing. Adv has
// to exist before LoadAdvDlg, which skips a null one.
TNLFitCore::TAdvOptions& TNLFitCore::MakeAdv() {
  if (!Adv) {
    Adv = std::make_unique<TAdvOptions>();
    LoadAdvDlg();
  }
  return *Adv;
}

// The parse comes before the cells are copied, since it settles which variable each index means;
// deviations and flags are taken by index, values by label.
void TNLFitCore::LoadFromFitter() {
  SetFunctionText(Fitter->FunctionText());
  CheckFunctionClick();
  for (size_t i = 0; i < Rows.size() && i < Fitter->Variables.size(); ++i) {
    TVarRow& r = Rows[i];
    r.Value = Fitter->GetVariable(r.Label);
    r.StdDev = Fitter->StdDev[i];
    r.Change = NaN;
    r.Float = Fitter->Float[i];
  }
  LoadAdvDlg();
}

// Copies fitter to Adv; UnloadAdvDlg is the opposite direction. Calling the wrong one discards the
// newer settings.
void TNLFitCore::LoadAdvDlg() {
  if (Adv) {
    Adv->Increment = Fitter->Increment;
    Adv->ScaleChanges = Fitter->ScaleChanges;
    Adv->SVDThresh = Fitter->SVDThresh;
    Adv->UseStdDev = Fitter->UseStdDev;
    Adv->LinearFit = Fitter->LinearFit;
    Adv->UseSVD = Fitter->UseSVD;
  }
  Changed();
}

void TNLFitCore::UnloadAdvDlg() {
  if (!Adv) return;
  Fitter->Increment = Adv->Increment;
  Fitter->ScaleChanges = Adv->ScaleChanges;
  Fitter->SVDThresh = Adv->SVDThresh;
  Fitter->UseStdDev = Adv->UseStdDev;
  Fitter->LinearFit = Adv->LinearFit;
  Fitter->UseSVD = Adv->UseSVD;
}

// ---------------------------------------------------------------------------

namespace InteractiveFit {

std::string FitInfoVariableLine(const std::string& Label, double Value, double StdDev, bool Float) {
  std::string label = Label;
  // Short labels are padded on the left, "a" with 14 spaces; a label over 15 characters is kept
  // whole and pushes its value to the right.
  if (label.size() < 15) label.insert(0, 15 - label.size(), ' ');
  return label + " " + (Float ? MathSup::DToSErr(Value, StdDev, 2) : Num(Value));
}

} // namespace InteractiveFit

void TNLFitCore::ShowFitInfo(std::string& Text) const {
  if (m_large) {
    Text += "Fit to:\n";
    for (const std::string& l : m_memo.GetLines()->Lines)
      Text += l + "\n";
  } else {
    Text += "Fit to: " + m_edit + "\n";
  }
  Text += "Variables:\n";
  for (const TVarRow& r : Rows)
    Text += InteractiveFit::FitInfoVariableLine(r.Label, r.Value, r.StdDev, r.Float) + "\n";
}

namespace {

// One table of the summary: a title row and data rows of texts; column 0
// holds the labels, the others numbers aligned on their decimal points.
struct TInfoTable {
  // Data rows need at least as many cells as the titles, because ShowTable takes the column count
  // from row 0.
  std::vector<std::vector<std::string>> Cells; // [row][col], row 0 the titles
};

struct TColumnFormat {
  // The widths needed before the decimal point, and from the point onwards.
  double Left = 0, Right = 0;
};

double TextWidth(TGraphM& g, const std::string& s) {
  return s.empty() ? 0.0 : g.TextExtent(s).X;
}

// The point stays with the second part: "12.5" gives "12" and ".5", while "7" gives "7" and an
// empty text.
void SplitAtPoint(const std::string& s, std::string& before, std::string& after) {
  const size_t p = s.find('.');
  before = p == std::string::npos ? s : s.substr(0, p);
  after = p == std::string::npos ? std::string() : s.substr(p);
}

// Draws (or measures) one table from (x, y); returns its width and moves y
// below it.
double ShowTable(TGraphM& g, const TInfoTable& t, double x, double& y, bool measureOnly) {
  if (t.Cells.empty()) return 0;
  const size_t nc = t.Cells[0].size();
  std::vector<TColumnFormat> f(nc);
  std::string before, after;
  for (size_t r = 1; r < t.Cells.size(); ++r)
    for (size_t c = 0; c < nc; ++c) {
      if (c == 0) {
        f[c].Left = std::max(f[c].Left, TextWidth(g, t.Cells[r][c]));
        continue;
      }
      SplitAtPoint(t.Cells[r][c], before, after);
      f[c].Left = std::max(f[c].Left, TextWidth(g, before));
      f[c].Right = std::max(f[c].Right, TextWidth(g, after));
    }
  const double gap = g.AvCharWidth();
  const double h = g.CellHeight();
  const double bottom = g.OutputHeight();
  // Column starts; a title wider than its column widens it.
  std::vector<double> start(nc), point(nc);
  double cx = x;
  for (size_t c = 0; c < nc; ++c) {
    start[c] = cx;
    const double title = TextWidth(g, t.Cells[0][c]);
    double w = f[c].Left + f[c].Right;
    if (c > 0 && title > w) {
      // Half the surplus goes to the left so the numbers sit centred under the title: with a title
      // 10 wide over parts of 2 and 3, Left becomes 4.5 and the column 10 wide.
      f[c].Left += (title - w) / 2;
      w = title;
    }
    if (c == 0) w = std::max(w, title);
    point[c] = cx + f[c].Left;
    cx += w + gap;
  }
  const double width = cx - x;
  auto draw = [&](double px, double py, const std::string& s) {
    if (!measureOnly && !s.empty()) g.TextI(px, py, s);
  };
  // Titles centred over the points, never left of the column start.
  for (size_t c = 0; c < nc; ++c) {
    const double w = TextWidth(g, t.Cells[0][c]);
    const double px = c == 0 ? start[c] : std::max(start[c], point[c] - w / 2);
    draw(px, y, t.Cells[0][c]);
  }
  y += h * 1.25;
  const double top = y;
  // Rows that would pass the bottom of the output are left out. The test also holds when
  // measuring, so both passes return the same y.
  for (size_t r = 1; r < t.Cells.size() && y + h <= bottom; ++r) {
    for (size_t c = 0; c < nc; ++c) {
      if (c == 0) {
        draw(start[c], y, t.Cells[r][c]);
        continue;
      }
      SplitAtPoint(t.Cells[r][c], before, after);
      // The first part ends at the point position and the second starts there, which lines up the
      // decimal points whatever the number of digits.
      draw(point[c] - TextWidth(g, before), y, before);
      draw(point[c], y, after);
    }
    y += h;
  }
  if (!measureOnly) {
    // The upright rule stands in the middle of the gap after the labels; a table with labels only
    // gets it at its right edge.
    const double rule = nc > 1 ? start[1] - gap / 2 : x + width;
    g.Move(rule, top - h * 0.25);
    g.Vector(rule, y);
    g.Move(x, y);
    g.Vector(x + width, y);
  }
  y += h * 0.25;
  return width;
}

std::string Sig7(double v) {
  return std::isnan(v) ? std::string() : FloatToStrPrec(v, 7);
}

} // namespace

// X comes in as the left edge and goes out as the width of the block; Y goes in as the top and
// comes out below the last table. MeasureOnly takes the same path without drawing, so its sizes
// match a real drawing.
void TNLFitCore::ShowFitInfo(TGraphM& Graph, double& X, double& Y, bool MeasureOnly) const {
  const double x0 = X;
  double y = Y;
  const double h = Graph.CellHeight();
  // Each line hangs below its y, so the block starts at Y.
  const int justify = Graph.Justify();
  Graph.SetJustify(GStyles::jLeft + GStyles::jTop);
  double width = 0;
  auto line = [&](const std::string& s) {
    if (!MeasureOnly && !s.empty()) Graph.TextI(x0, y, s);
    width = std::max(width, TextWidth(Graph, s));
    y += h;
  };
  if (m_large) {
    line("Fit to:");
    for (const std::string& l : m_memo.GetLines()->Lines)
      line(l);
  } else {
    line("Fit to: " + m_edit);
  }
  line("Variables");
  TInfoTable vars;
  vars.Cells.push_back({"Variable", "Value", "Std. Dev.", "Change"});
  for (const TVarRow& r : Rows)
    vars.Cells.push_back({r.Label, Sig7(r.Value), Sig7(r.StdDev), Sig7(r.Change)});
  width = std::max(width, ShowTable(Graph, vars, x0, y, MeasureOnly));
  line("Correlation Matrix");
  TInfoTable corr;
  corr.Cells.push_back({"Variable"});
  for (int32_t j = 0; j < CorrN; ++j)
    corr.Cells[0].push_back(CorrLabels[size_t(j)]);
  for (int32_t i = 0; i < CorrN; ++i) {
    std::vector<std::string> row{CorrLabels[size_t(i)]};
    for (int32_t j = 0; j < CorrN; ++j) {
      const double v = Corr[size_t(i)][size_t(j)];
      row.push_back(std::isnan(v) ? std::string() : FloatToStrFixed(v, 4));
    }
    corr.Cells.push_back(std::move(row));
  }
  width = std::max(width, ShowTable(Graph, corr, x0, y, MeasureOnly));
  // The caller's justification is put back after being changed for this block.
  Graph.SetJustify(justify);
  X = width;
  Y = y;
}

// ---------------------------------------------------------------------------

void TNLFitCore::SaveOptionsToStream(std::string& Stream) {
  // Only the text store in use is written; the other may be stale.
  PropStrm::SavePropertiesToStream(this, Stream, "",
                                   m_large ? "LargeFunctionWindow,FunctionTextMemo.Lines"
                                           : "LargeFunctionWindow,FunctionText");
  auto put = [&](const std::string& key, const std::string& value) {
    Stream += key + "=" + value + "\r\n";
  };
  // Saved as one more than the number of rows: three rows give 4, and ReadFromPropStream subtracts
  // the one again.
  put("Variables.Count", IntToStr(int64_t(Rows.size()) + 1));
  for (size_t i = 0; i < Rows.size(); ++i) {
    const TVarRow& r = Rows[i];
    // A skipped row leaves a gap in the numbering, so the named rows keep their positions.
    if (r.Label.empty()) continue;
    const std::string p = Format("Variables.%d.", int32_t(i + 1));
    put(p + "Name", r.Label);
    if (!std::isnan(r.Value)) put(p + "Value", Num(r.Value));
    if (!std::isnan(r.StdDev)) put(p + "StdDev", Num(r.StdDev));
    if (!std::isnan(r.Change)) put(p + "LastChange", Num(r.Change));
    put(p + "Float", r.Float ? "yes" : "no");
  }
  // A single coefficient without a value counts as no matrix. The singular value table is written
  // only along with a matrix.
  if (CorrN > 1 || (CorrN == 1 && !std::isnan(Corr[0][0]))) {
    put("Correlation.Size", IntToStr(CorrN));
    for (int32_t i = 1; i <= CorrN; ++i) {
      const std::string p = Format("Correlation.Row%d.", i);
      put(p + "Name", CorrLabels[size_t(i - 1)]);
      for (int32_t j = 1; j <= i; ++j) {
        const double v = Corr[size_t(i - 1)][size_t(j - 1)];
        if (!std::isnan(v)) put(p + Format("Col%d", j), Num(v));
      }
    }
    if (Adv) {
      put("SVD.Rows", IntToStr(Adv->SVDN));
      for (int32_t i = 1; i <= Adv->SVDN; ++i) {
        const std::string p = Format("SVD.Row%d.", i);
        const std::vector<double>& row = Adv->SVDCells[size_t(i - 1)];
        put(p + "Name", Adv->SVDTitles[size_t(i - 1)]);
        if (!std::isnan(row[0])) put(p + "Value", Num(row[0]));
        for (int32_t j = 1; j <= Adv->SVDN; ++j)
          if (!std::isnan(row[size_t(j)])) put(p + Format("Col%d", j), Num(row[size_t(j)]));
      }
    }
  }
  // Brings pending option edits into the fitter, from which the options are then saved.
  UnloadAdvDlg();
  PropStrm::SavePropertiesToStream(Fitter, Stream, "", FitterOptions);
}

void TNLFitCore::ReadFromPropStream(TPropReader& Reader) {
  const char* const S = "Fit";
  if (DataFitter::GlobalFitter && DataSource::DataSources.size() > 1) {
    // The settings of one source cannot be applied to the shared fitter;
    // say so rather than dropping them without a word.
    Worker::Log().WriteLn(
        Format("[%s] fit settings not read: a global fit over %d data sources is set up", S,
               int32_t(DataSource::DataSources.size())));
    return;
  }
  Reader.ReadProperties(Fitter, S, FitterOptions);
  // Refreshes Adv if it exists; otherwise its old options would overwrite the ones just read at
  // the next fit or save.
  LoadAdvDlg();
  std::string text;
  // The one-line forms come first, FunctionText before Function; only when both are absent is the
  // memo form read.
  if (Reader.ReadString(S, "FunctionText", text) || Reader.ReadString(S, "Function", text)) {
    SetLargeFunctionWindow(false);
    m_edit = text;
    FunctionTextEdited();
  } else {
    Reader.ReadProperties(this, S, "LargeFunctionWindow,FunctionTextMemo.Lines");
    FunctionTextEdited();
  }
  int32_t count = 0;
  // Without a count only the text and options are restored, and the rows wait for the next parse.
  if (!Reader.ReadInteger(S, "Variables.Count", count)) return;
  // The count comes from the file: rows beyond the named ones stay empty
  // and are dropped by the check below, so only named rows are kept.
  const std::vector<std::string>* lines = Reader.GetSection(S);
  const int32_t limit = lines ? int32_t(lines->size()) + 1 : 1;
  // Bounds the allocation by the length of the section: a count of 1000000 in a section of 20
  // lines gives 21 rows.
  count = std::clamp(count - 1, 1, std::max(limit, 1));
  Rows.assign(size_t(count), TVarRow{});
  for (int32_t i = 1; i <= count; ++i) {
    const std::string p = Format("Variables.%d.", i);
    TVarRow& r = Rows[size_t(i - 1)];
    r.Value = NaN;
    if (!Reader.ReadString(S, p + "Name", r.Label)) continue;
    Reader.ReadFloat(S, p + "Value", r.Value);
    Reader.ReadFloat(S, p + "StdDev", r.StdDev);
    Reader.ReadFloat(S, p + "LastChange", r.Change);
    Reader.ReadBool(S, p + "Float", r.Float);
  }
  // Drops rows the expression does not use and matches the fitter's order to the rows, which the
  // index loop after it needs. It precedes the matrices because they are results and play no part
  // in the parse.
  CheckFunctionClick();
  for (size_t i = 0; i < Rows.size() && i < Fitter->Variables.size(); ++i)
    Fitter->Variables[i]->SetValue(Rows[i].Value);
  int32_t n = 0;
  // A size above the row count is refused, so a section read as 3 rows cannot bring in a matrix of
  // 5; the correlations then stay cleared.
  if (Reader.ReadInteger(S, "Correlation.Size", n) && n >= 0 && n <= count) {
    ClearCorr();
    CorrN = n;
    CorrLabels.assign(size_t(n), std::string());
    // Starts as NaN because saving leaves out cells without a value.
    Corr.assign(size_t(n), std::vector<double>(size_t(n), NaN));
    for (int32_t i = 1; i <= n; ++i) {
      const std::string p = Format("Correlation.Row%d.", i);
      Reader.ReadString(S, p + "Name", CorrLabels[size_t(i - 1)]);
      for (int32_t j = 1; j <= i; ++j)
        Reader.ReadFloat(S, p + Format("Col%d", j), Corr[size_t(i - 1)][size_t(j - 1)]);
    }
  }
  if (Reader.ReadInteger(S, "SVD.Rows", n) && n <= count) {
    TAdvOptions& a = MakeAdv();
    if (!a.Visible) LoadAdvDlg();
    // A size of zero or less empties the table, so no singular values of an earlier fit remain
    // beside the settings just read.
    if (n <= 0) {
      a.SVDN = 0;
      a.SVDTitles.clear();
      a.SVDCells.clear();
    } else {
      a.SVDN = n;
      a.SVDTitles.assign(size_t(n), std::string());
      a.SVDCells.assign(size_t(n), std::vector<double>(size_t(n) + 1, NaN));
      for (int32_t i = 1; i <= n; ++i) {
        const std::string p = Format("SVD.Row%d.", i);
        Reader.ReadString(S, p + "Name", a.SVDTitles[size_t(i - 1)]);
        Reader.ReadFloat(S, p + "Value", a.SVDCells[size_t(i - 1)][0]);
        for (int32_t j = 1; j <= n; ++j)
          Reader.ReadFloat(S, p + Format("Col%d", j), a.SVDCells[size_t(i - 1)][size_t(j)]);
      }
    }
  }
  Changed();
}
