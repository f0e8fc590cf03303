// The parameter grid of the constants window: the helpers that lay it out
// per node kind and write its edits to the model, the wheel adjustment, the
// parameter-list commands, the Fix menu and undo.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QTreeWidget>

#include "orvante/app/Settings.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/PartFunc.h"
#include "orvante/engine/StateFunctions.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/ConstFrmRules.h"
#include "orvante/gui/FitControlFrm.h"
#include "orvante/node/Global.h"
#include "utils/RunTime.h"
#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/StringGridEx.h"

namespace {

// Scope guard for model writes: the destructor closes the update on every way out, including an
// early return or an exception thrown by a setter.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  // A copy would run EndGlobalUpdate a second time for one BeginGlobalUpdate, so copying is
  // disabled.
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

// Any column outside 2 to 4 maps to Value. The caller therefore has to reject column 0, the
// labels, before asking.
TMNodeEditKind KindOfColumn(int32_t col) {
  switch (col) {
  case 2:
    return TMNodeEditKind::Float;
  case 3:
    return TMNodeEditKind::Increment;
  case 4:
    return TMNodeEditKind::StdDev;
  default:
    return TMNodeEditKind::Value;
  }
}

// Every kind is read as a double, the float flag as 1 or 0, so one pair of old and new values in
// TMNodeEdit serves all four. The index i is 1-based, as in the grid rows.
double Read(const TMNode* n, TMNodeEditKind kind, int32_t i) {
  switch (kind) {
  case TMNodeEditKind::Float:
    return n->GetFloating(i) ? 1 : 0;
  case TMNodeEditKind::Increment:
    return n->GetIncrement(i);
  case TMNodeEditKind::StdDev:
    return n->GetStdDev(i);
  default:
    return n->GetParameter(i);
  }
}

// Counterpart of Read: any value other than 0 sets the float flag, so what Read returned can be
// written back unchanged.
void Write(TMNode* n, TMNodeEditKind kind, int32_t i, double v) {
  switch (kind) {
  case TMNodeEditKind::Float:
    n->SetFloating(i, v != 0);
    break;
  case TMNodeEditKind::Increment:
    n->SetIncrement(i, v);
    break;
  case TMNodeEditKind::StdDev:
    n->SetStdDev(i, v);
    break;
  default:
    n->SetParameter(i, v);
    break;
  }
}

// NaN is unequal to itself, so a plain comparison would report an unchanged NaN parameter as an
// edit each time.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The fit flags of every parameter of the nodes, to record what a bulk
// command changed as one undo step.
class TFitSnapshot {
public:
  // A node that is already held is skipped. When a parent and its child are both selected and the
  // walk is recursive, the child is met twice, but its rows are stored once.
  void Add(TMNode* n, bool recursive) {
    if (!n || m_nodes.count(n)) return;
    auto& rows = m_nodes[n];
    // Parameter i lands in rows[i - 1]. The four values must keep the order of kinds[] in Record,
    // which pairs them by position.
    for (int32_t i = 1; i <= n->GetNParameters(); ++i)
      rows.push_back(
          {n->GetParameter(i), n->GetFloating(i) ? 1.0 : 0.0, n->GetIncrement(i), n->GetStdDev(i)});
    if (recursive)
      for (int32_t c = 0; c < n->Count(); ++c)
        Add(n->GetItem(c), true);
  }
  // Call this after the bulk command, while the nodes still exist and a history step is open. It
  // rereads every stored parameter and records just the differences: an increment that went from 0
  // to 0.01 gives one edit with OldValue 0 and NewValue 0.01, and the other three kinds of that
  // parameter give none.
  void Record(TMNodeEditHistory& history) const {
    const TMNodeEditKind kinds[] = {TMNodeEditKind::Value, TMNodeEditKind::Float,
                                    TMNodeEditKind::Increment, TMNodeEditKind::StdDev};
    // The loop stops at the smaller of the stored and the present parameter count, so neither the
    // saved rows nor the node is read past its end.
    for (const auto& [node, rows] : m_nodes)
      for (int32_t i = 1; i <= int32_t(rows.size()) && i <= node->GetNParameters(); ++i)
        for (int k = 0; k < 4; ++k) {
          const double now = Read(node, kinds[k], i);
          if (Same(rows[i - 1][k], now)) continue;
          TMNodeEdit e;
          e.Node = node;
          e.Kind = kinds[k];
          e.Index = i;
          e.OldValue = rows[i - 1][k];
          e.NewValue = now;
          history.Record(e);
        }
  }

private:
  // The keys are plain pointers that own nothing, so a snapshot must not outlive the nodes it was
  // taken from.
  std::map<TMNode*, std::vector<std::array<double, 4>>> m_nodes;
};

} // namespace

// ---------------------------------------------------------------- base helper

TNumberGrid* TMNodeHelper::Grid() const {
  return Form->ParGrid;
}

TMNode* TMNodeHelper::Current() const {
  return Form->CurrentMNode;
}

// Works in three stages whose order matters: shape the grid, make the node current, then fill the
// rows. A node without parameters gets the empty grid but still becomes current.
void TMNodeHelper::SetupGrid(TMNode* node) {
  TNumberGrid* g = Grid();
  const int32_t n = node->GetNParameters();
  if (n > 0) {
    // The guard ends with this block on purpose. ParameterChanged does nothing while FUpdating is
    // nonzero, so a guard held to the end of the method would leave the rows unfilled.
    TUpdating updating(this);
    g->setEnabled(true);
    g->SetFixedRows(1);
    g->SetFixedCols(1);
    // One title row, n parameter rows and whatever the helper adds: 3 parameters and no extra rows
    // make 4 rows.
    g->SetRowCount(n + 1 + ExtraParRows());
    const bool valuesOnly = dynamic_cast<TStringMNode*>(node) != nullptr;
    // The column count doubles as the layout flag: ParameterChanged and ParGridGetCellIsFlag treat
    // fewer than 5 columns as a grid without fit settings.
    g->SetColCount(valuesOnly ? 2 : 5);
    g->SetTitle(1, "Value");
    if (!valuesOnly) {
      g->SetTitle(2, "Float");
      g->SetTitle(3, "Increment");
      g->SetTitle(4, "StdDev");
    }
    g->SetTitle(0, dynamic_cast<TManifold*>(node) ? "J Sym #" : "");
  } else {
    Form->EmptyParGrid();
  }
  // This has to come before the fill, because ParameterChanged ignores any node other than
  // Current().
  Form->SetCurrentMNode(node);
  // One repaint at the end, not one per cell.
  g->BeginUpdate();
  for (int32_t i = 1; i <= n; ++i)
    Form->ParameterChanged(node, i);
  g->EndUpdate();
}

// Copies one parameter from the model to its row. Calls for another node, for a row the grid lacks
// or during a grid update are dropped, so it can be called for any change.
void TMNodeHelper::ParameterChanged(TMNode* node, int32_t i) {
  TNumberGrid* g = Grid();
  if (node != Current() || i < 1 || i >= g->RowCount() || FUpdating != 0 ||
      i > node->GetNParameters())
    return;
  // Setting a cell raises the grid's change event. With FUpdating nonzero, ParGridChanged ignores
  // it and the value isn't written back to the model as if the user had typed it.
  TUpdating updating(this);
  g->SetLbl(i, node->GetParameterNames(i));
  g->SetValue(i, 1, node->GetParameter(i));
  // The two-column layout ends here, as it has no cells for the fit settings.
  if (g->ColCount() < 5) return;
  g->SetValid(i, 2, node->GetFloating(i));
  // Zero and negative values appear as a blank cell and NaN is shown. An increment of 0.01 is
  // displayed, while an increment of 0 leaves the cell blank, which the column's hint explains as
  // the default.
  const auto shown = [&](int32_t col, double v) {
    if (v > 0 || std::isnan(v))
      g->SetValue(i, col, v);
    else
      g->SetValid(i, col, false);
  };
  shown(3, node->GetIncrement(i));
  shown(4, node->GetStdDev(i));
}

// The value column isn't fitted to its own contents: the loop starts at 2, and column 1 then takes
// the width just worked out for the increment column.
void TMNodeHelper::SetWidths() {
  TNumberGrid* g = Grid();
  g->AutoAdjustColumn(0, false, true);
  for (int32_t c = 2; c < g->ColCount(); ++c)
    g->AutoAdjustColumn(c, false, false);
  if (g->ColCount() > 3) g->setColumnWidth(1, g->columnWidth(3));
}

void TMNodeHelper::ParGridGetCellIsFlag(int32_t col, int32_t, bool& isFlag) {
  isFlag = col == 2 && Grid()->ColCount() >= 5;
}

// Can only narrow the permission: a false that comes in stays false. Overrides call this first and
// then add their own limits.
void TMNodeHelper::ParGridChangeCellQuery(int32_t col, int32_t row, bool& canChange) {
  TNumberGrid* g = Grid();
  canChange = canChange && g->FixedRows() > 0 && row < g->RowCount() && col < g->ColCount();
}

// Carries a cell edit to the model. The old values of all targets are read, the current node is
// written, the stored result is read back and copied to the other targets, and the real
// differences go to the history.
void TMNodeHelper::ParGridChanged(int32_t col, int32_t row) {
  TMNode* node = Current();
  if (FUpdating != 0 || !node || row < 1 || col < 1 || row > node->GetNParameters()) return;
  TNumberGrid* g = Grid();
  const TMNodeEditKind kind = KindOfColumn(col);
  // The current node stays at index 0, which the copy loop below skips. Other selected nodes join
  // only if they have the same class name and enough parameters for this row.
  std::vector<TMNode*> targets{node};
  if (Form->SelectedCount() > 1)
    for (TMNode* other : Form->SelectedNodes())
      if (other != node && other->ClassName() == node->ClassName() &&
          row <= other->GetNParameters())
        targets.push_back(other);
  // The old values must be taken before the first write. They run parallel to targets, so old[k]
  // belongs to targets[k].
  std::vector<double> old;
  for (TMNode* t : targets)
    old.push_back(Read(t, kind, row));
  TGlobalUpdate update;
  switch (kind) {
  case TMNodeEditKind::Value:
    node->SetParameter(row, g->GetValue(row, col));
    break;
  case TMNodeEditKind::Float:
    node->SetFloating(row, g->GetValid(row, col));
    break;
  // Increment and StdDev share this branch. A blank, zero or negative entry is stored as 0 and the
  // cell is cleared, so typing -5 leaves 0 in the node and a blank cell.
  default: {
    const double v = g->GetValue(row, col);
    if (g->GetValid(row, col) && v > 0) {
      Write(node, kind, row, v);
    } else {
      Write(node, kind, row, 0);
      // Clearing the cell would otherwise raise another change event and run this method again for
      // the same edit.
      TUpdating updating(this);
      g->SetValid(row, col, false);
    }
    break;
  }
  }
  // The other nodes get what the current node reports after the write, not the raw cell contents,
  // so a value that its setter adjusts is passed on in adjusted form.
  const double now = Read(node, kind, row);
  for (size_t k = 1; k < targets.size(); ++k)
    Write(targets[k], kind, row, now);
  // One step over every node the edit reached.
  TMNodeEditHistory& history = Form->History();
  // This step may open inside another one: TConstantsForm opens one for a typing session and one
  // for a wheel session before the edit arrives here.
  history.BeginStep();
  // Closes the step even if Read or Record throws. It is declared after the update guard, so the
  // step ends before the global update does.
  struct TEnd {
    TMNodeEditHistory& h;
    ~TEnd() { h.EndStep(); }
  } end{history};
  for (size_t k = 0; k < targets.size(); ++k) {
    TMNodeEdit e;
    e.Node = targets[k];
    e.Kind = kind;
    e.Index = row;
    e.OldValue = old[k];
    e.NewValue = Read(targets[k], kind, row);
    // Retyping the same value, or a write that the node did not take, leaves no edit behind.
    if (!Same(e.OldValue, e.NewValue)) history.Record(e);
  }
}

// Column 0 and rows past the parameters leave the status text as it was.
void TMNodeHelper::ParGridSelectCell(int32_t col, int32_t row, bool&) {
  TMNode* node = Current();
  if (!node || row < 1 || row > node->GetNParameters()) return;
  std::string hint;
  switch (col) {
  case 1:
    hint = node->HelpOnParameter(row);
    break;
  case 2:
    hint = "Allow parameter to float in least squares fits";
    break;
  case 3:
    hint = "Increment to use for numerical derivatives in least squares fits (blank for default)";
    break;
  case 4:
    hint = "Standard Deviation of parameter from last fit";
    break;
  default:
    return;
  }
  Form->StatusText->setText(QString::fromStdString(hint));
}

// ---------------------------------------------------------------- correlations

void TCorrelationsHelper::UpdateCorrelation(TMNode* node) {
  // A node of another type gives a null pointer and counts as having no entries, which leads to
  // the empty grid.
  auto* c = dynamic_cast<TCorrelations*>(node);
  TNumberGrid* g = Grid();
  const int32_t n = c ? c->NEntries() : 0;
  // Covers the whole fill, so the change events of the cells set below don't reach the matrix.
  TUpdating updating(this);
  if (n == 0) {
    Form->EmptyParGrid();
    return;
  }
  g->setEnabled(true);
  g->SetFixedRows(1);
  g->SetFixedCols(1);
  g->SetRowCount(n + 1);
  g->SetColCount(n + 1);
  g->SetTitle(0, "");
  // Element 0 stays empty for the corner cell. Entry names are numbered from 0 in the node and
  // from 1 in the grid, hence k - 1.
  std::vector<std::string> names(size_t(n) + 1);
  for (int32_t k = 1; k <= n; ++k)
    names[size_t(k)] = c->EntryName(k - 1, false);
  g->SetTitles(names);
  g->SetLbls(names);
  g->BeginUpdate();
  // Only the part of Matrix below the diagonal is read, and each value is shown twice. With 2
  // entries, Matrix[1][0] fills cells (2, 1) and (1, 2), and both diagonal cells show 1.
  for (int32_t i = 0; i < n; ++i) {
    g->SetValue(i + 1, i + 1, 1);
    for (int32_t j = 0; j < i; ++j) {
      const double v = c->Matrix[size_t(i)][size_t(j)];
      g->SetValue(i + 1, j + 1, v);
      g->SetValue(j + 1, i + 1, v);
    }
  }
  g->EndUpdate();
  g->AutoAdjustColumn(1, false, false);
}

// The fill can precede SetCurrentMNode here, unlike in the base helper, because UpdateCorrelation
// works on the node passed to it and not on Current().
void TCorrelationsHelper::SetupGrid(TMNode* node) {
  UpdateCorrelation(node);
  Form->SetCurrentMNode(node);
}

// The arguments are ignored: whatever changed, the whole matrix of the current node is drawn
// again.
void TCorrelationsHelper::ParameterChanged(TMNode* node, int32_t) {
  if (FUpdating != 0 || !Current()) return;
  UpdateCorrelation(Current());
}

// The base method gives column 1 the width of column 3, which suits the parameter layout. Here
// column 1 is an ordinary matrix column and is fitted again afterwards.
void TCorrelationsHelper::SetWidths() {
  TMNodeHelper::SetWidths();
  Grid()->AutoAdjustColumn(1, false, true);
}

void TCorrelationsHelper::ParGridGetCellIsFlag(int32_t, int32_t, bool& isFlag) {
  isFlag = false;
}

void TCorrelationsHelper::ParGridChangeCellQuery(int32_t col, int32_t row, bool& canChange) {
  TMNodeHelper::ParGridChangeCellQuery(col, row, canChange);
  if (col == row) canChange = false;
}

// Only the lower triangle is stored. Typing 0.3 in row 1, column 3 writes nothing directly but
// sets the mirror cell in row 3, column 1. The event of that cell stores Matrix[2][0] = 0.3, finds
// its own mirror already equal and stops the exchange.
void TCorrelationsHelper::ParGridChanged(int32_t col, int32_t row) {
  auto* c = dynamic_cast<TCorrelations*>(Current());
  if (FUpdating != 0 || !c || row < 1 || col < 1) return;
  TNumberGrid* g = Grid();
  // A diagonal cell always returns to 1. The guard keeps that correction from calling this method
  // again.
  if (col == row) {
    TUpdating updating(this);
    g->SetValue(row, col, 1);
    return;
  }
  const double v = g->GetValue(row, col);
  TGlobalUpdate update;
  if (col < row && size_t(row - 1) < c->Matrix.size() &&
      size_t(col - 1) < c->Matrix[size_t(row - 1)].size()) {
    c->Matrix[size_t(row - 1)][size_t(col - 1)] = v;
    // Writing into Matrix bypasses any setter, so the node has to be marked as modified by hand.
    c->SetThisModified(true);
  }
  // The mirror cell's change event stores an upper-triangle edit.
  if (!Same(g->GetValue(col, row), v)) g->SetValue(col, row, v);
}

// Rebuilds the grid only when the number of entries no longer fits it: 4 entries need 5 rows,
// counting the title row.
void TCorrelationsHelper::UpdateAction() {
  auto* c = dynamic_cast<TCorrelations*>(Current());
  if (c && c->NEntries() + 1 != Grid()->RowCount()) SetupGrid(c);
}

void TCorrelationsHelper::ParGridSelectCell(int32_t, int32_t, bool&) {}

// ---------------------------------------------------------------- partition function

int32_t TInterpolatedPartitionFunctionHelper::ExtraParRows() const {
  auto* p = dynamic_cast<TInterpolatedPartitionFunction*>(Current());
  return p ? p->Plot()->Count() : 0;
}

// Parameters occupy rows 1 to n and the table points follow from row n + 1. With 2 parameters and
// 3 points the grid has 6 rows, and the points sit in rows 3 to 5.
void TInterpolatedPartitionFunctionHelper::SetupGrid(TMNode* node) {
  auto* p = dynamic_cast<TInterpolatedPartitionFunction*>(node);
  TNumberGrid* g = Grid();
  const int32_t n = node->GetNParameters();
  const int32_t points = p ? p->Plot()->Count() : 0;
  {
    // Released before the parameter loop, since ParameterChanged refuses to work while FUpdating
    // is nonzero. A second guard is taken below for the point rows, which are filled directly.
    TUpdating updating(this);
    g->setEnabled(true);
    g->SetFixedRows(1);
    g->SetFixedCols(1);
    g->SetRowCount(n + points + 1);
    g->SetColCount(3);
    g->SetTitle(0, "");
    g->SetTitle(1, "T");
    g->SetTitle(2, "Value");
  }
  Form->SetCurrentMNode(node);
  g->BeginUpdate();
  for (int32_t i = 1; i <= n; ++i)
    ParameterChanged(node, i);
  TUpdating updating(this);
  for (int32_t k = 0; k < points; ++k) {
    const int32_t row = n + 1 + k;
    g->SetLbl(row, std::to_string(k + 1));
    g->SetValue(row, 1, p->Plot()->X[size_t(k)]);
    g->SetValue(row, 2, p->Plot()->Y[size_t(k)]);
  }
  g->EndUpdate();
}

// A parameter's value goes to column 2 here, not to column 1 as in the base helper. Column 1 holds
// temperatures and stays blank in parameter rows.
void TInterpolatedPartitionFunctionHelper::ParameterChanged(TMNode* node, int32_t i) {
  TNumberGrid* g = Grid();
  if (node != Current() || FUpdating != 0 || i < 1 || i > node->GetNParameters() ||
      i >= g->RowCount())
    return;
  TUpdating updating(this);
  g->SetLbl(i, node->GetParameterNames(i));
  g->SetValid(i, 1, false);
  g->SetValue(i, 2, node->GetParameter(i));
}

// Columns 1 and 2 copy the width of the first column in OptGrid and aren't fitted to their
// contents, so they depend on that grid having its widths already.
void TInterpolatedPartitionFunctionHelper::SetWidths() {
  TNumberGrid* g = Grid();
  TStringGridEx* opt = Form->OptGrid;
  g->setColumnWidth(0, opt->verticalHeader()->width());
  g->AutoAdjustColumn(0, true, true);
  g->setColumnWidth(1, opt->columnWidth(0));
  g->setColumnWidth(2, opt->columnWidth(0));
}

void TInterpolatedPartitionFunctionHelper::ParGridGetCellIsFlag(int32_t, int32_t, bool& isFlag) {
  isFlag = false;
}

void TInterpolatedPartitionFunctionHelper::ParGridChangeCellQuery(int32_t col, int32_t row,
                                                                  bool& canChange) {
  TMNodeHelper::ParGridChangeCellQuery(col, row, canChange);
  TMNode* node = Current();
  // In a parameter row only the value column accepts input. Point rows keep both columns editable.
  if (node && row >= 1 && row <= node->GetNParameters() && col != 2) canChange = false;
}

// The row decides where an edit goes: up to n it is a parameter of the node, which is also
// recorded for undo, and beyond that it is a point of the table.
void TInterpolatedPartitionFunctionHelper::ParGridChanged(int32_t col, int32_t row) {
  auto* p = dynamic_cast<TInterpolatedPartitionFunction*>(Current());
  if (FUpdating != 0 || !p || row < 1 || col < 1) return;
  TNumberGrid* g = Grid();
  const int32_t n = p->GetNParameters();
  TGlobalUpdate update;
  if (row <= n) {
    if (col != 2) return;
    TMNodeEdit e;
    e.Node = p;
    e.Index = row;
    e.OldValue = p->GetParameter(row);
    p->SetParameter(row, g->GetValue(row, col));
    e.NewValue = p->GetParameter(row);
    if (!Same(e.OldValue, e.NewValue)) Form->History().Record(e);
    return;
  }
  // Turns the grid row into a 0-based point index: with n = 2, row 4 is point 1. The check that
  // follows covers a table that has become shorter than the grid.
  const size_t k = size_t(row - n - 1);
  TPartitionTable* t = p->Plot();
  if (k >= t->X.size()) return;
  (col == 1 ? t->X : t->Y)[k] = g->GetValue(row, col);
  // The point was written straight into the table's vectors, so the node must be told that it
  // changed.
  p->SetThisModified(true);
}

void TInterpolatedPartitionFunctionHelper::ParGridSelectCell(int32_t col, int32_t row, bool& ok) {
  TMNode* node = Current();
  if (!node) return;
  if (row >= 1 && row <= node->GetNParameters()) {
    Form->StatusText->setText(QString::fromStdString(node->HelpOnParameter(row)));
  } else if (row > node->GetNParameters()) {
    if (col == 1) Form->StatusText->setText(QStringLiteral("Temperature/K"));
    if (col == 2)
      Form->StatusText->setText(QStringLiteral("Partition function at the given temperature"));
  }
}

// ---------------------------------------------------------------- table

void TTableHelper::UpdateTable(TMNode* node) {
  // A node of another type and a table without rows both end in the empty grid.
  auto* t = dynamic_cast<TTable*>(node);
  TNumberGrid* g = Grid();
  TUpdating updating(this);
  if (!t || t->Rows.empty()) {
    Form->EmptyParGrid();
    return;
  }
  const int32_t columns = t->ColumnCount();
  g->setEnabled(true);
  g->SetFixedRows(1);
  g->SetFixedCols(1);
  g->SetRowCount(int32_t(t->Rows.size()) + 1);
  g->SetColCount(columns + 1);
  g->SetTitle(0, "");
  for (int32_t c = 0; c < columns; ++c)
    g->SetTitle(c + 1, t->ColumnNames[size_t(c)]);
  g->BeginUpdate();
  for (size_t r = 0; r < t->Rows.size(); ++r) {
    g->SetLbl(int32_t(r) + 1, std::to_string(r + 1));
    // Rows may differ in length, so the column index is checked against the row itself before it
    // is read.
    for (int32_t c = 0; c < columns && size_t(c) < t->Rows[r].size(); ++c)
      g->SetValue(int32_t(r) + 1, c + 1, t->Rows[r][size_t(c)]);
  }
  g->EndUpdate();
}

void TTableHelper::SetupGrid(TMNode* node) {
  UpdateTable(node);
  Form->SetCurrentMNode(node);
}

void TTableHelper::ParameterChanged(TMNode*, int32_t) {
  if (FUpdating != 0 || !Current()) return;
  UpdateTable(Current());
}

void TTableHelper::SetWidths() {
  TNumberGrid* g = Grid();
  g->AutoAdjustColumn(0, true, true);
  for (int32_t c = 1; c < g->ColCount(); ++c)
    g->AutoAdjustColumn(c, false, true);
}

void TTableHelper::ParGridGetCellIsFlag(int32_t, int32_t, bool& isFlag) {
  isFlag = false;
}

// Grid cells count from 1 and Rows from 0. The column is checked against its own row, because a
// short row has fewer values than the grid has columns.
void TTableHelper::ParGridChanged(int32_t col, int32_t row) {
  auto* t = dynamic_cast<TTable*>(Current());
  if (FUpdating != 0 || !t || row < 1 || col < 1) return;
  const size_t r = size_t(row - 1), c = size_t(col - 1);
  if (r >= t->Rows.size() || c >= t->Rows[r].size()) return;
  TGlobalUpdate update;
  t->Rows[r][c] = Grid()->GetValue(row, col);
  t->SetThisModified(true);
}

// Only a changed number of rows triggers a rebuild here. Changes that keep the count arrive
// through ParameterChanged.
void TTableHelper::UpdateAction() {
  auto* t = dynamic_cast<TTable*>(Current());
  if (t && int32_t(t->Rows.size()) + 1 != Grid()->RowCount()) SetupGrid(t);
}

// ---------------------------------------------------------------- window side

void TConstantsForm::ConnectGrids() {
  // The callbacks look up m_currentHelper when they run and don't capture it, so they keep working
  // after the helper is exchanged for another kind of node.
  ParGrid->OnGetCellIsFlag = [this](int32_t col, int32_t row, bool& isFlag) {
    if (m_currentHelper && CurrentMNode) {
      m_currentHelper->ParGridGetCellIsFlag(col, row, isFlag);
    } else {
      isFlag = false;
    }
  };
  ParGrid->OnChangeCellQuery = [this](int32_t col, int32_t row, bool& canChange) {
    // While a calculation reads the model no editor opens and nothing is pasted.
    if (Busy()) {
      canChange = false;
      return;
    }
    if (m_currentHelper && CurrentMNode) {
      m_currentHelper->ParGridChangeCellQuery(col, row, canChange);
    } else {
      bool any = ParGrid->FixedRows() > 0;
      canChange = canChange && any;
    }
  };
  ParGrid->OnChanged = [this](int32_t col, int32_t row) { ParGridChanged(col, row); };
  ParGrid->OnSelectCell = [this](int32_t col, int32_t row, bool& canSelect) {
    if (m_currentHelper && CurrentMNode) m_currentHelper->ParGridSelectCell(col, row, canSelect);
    // The bold mark in column 1 belongs to the current row, so the column is repainted to let the
    // mark leave the row that was last drawn bold.
    if (m_mouseAdjust && col != 1 && row != FBoldRow) ParGrid->InvalidateCol(1);
  };
  ParGrid->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter& p, const QRect&,
                                       bool& drawn) {
    // The callback sets only the font and the pen and reports that it has drawn nothing itself.
    drawn = false;
    const bool selected = ParGrid->selectionModel() && ParGrid->Selection().Left <= col &&
                          col <= ParGrid->Selection().Right && ParGrid->Selection().Top <= row &&
                          row <= ParGrid->Selection().Bottom;
    QFont f = p.font();
    const bool bold = ParCellBold(row) && col == 1;
    f.setBold(bold);
    p.setFont(f);
    if (bold) FBoldRow = row;
    p.setPen(ParCellColour(col, row, selected, ParGrid->hasFocus()));
  };
  // The hint follows the current cell however it moves.
  connect(ParGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // The current index turns invalid when the selection is cleared, and there is then no
            // cell to describe.
            if (!current.isValid() || !m_currentHelper || !CurrentMNode) return;
            bool canSelect = true;
            // The model's indexes leave out the fixed row and column, while the helpers count
            // them: model column 0 becomes grid column 1 when one column is fixed.
            m_currentHelper->ParGridSelectCell(current.column() + ParGrid->FixedCols(),
                                               current.row() + ParGrid->FixedRows(), canSelect);
          });
  // A typing session in the in-place editor is one undo step.
  connect(ParGrid->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    QMetaObject::invokeMethod(
        this, [this] { EndEditStep(); }, Qt::QueuedConnection);
  });

  auto* opt = OptGrid;
  opt->OnGetEditStyle = [this](int32_t, int32_t row, TEditStyle& style) {
    // OptGrid rows start at 0 and settings at 1, so row 0 shows setting 1.
    const int32_t i = row + 1;
    if (CurrentMNode && i >= 1 && i <= CurrentMNode->NSettings() && CurrentMNode->IsSettingEnum(i))
      style = TEditStyle::esPickList;
  };
  opt->OnGetPickListItems = [this](int32_t, int32_t row, std::vector<std::string>& items) {
    const int32_t i = row + 1;
    if (!CurrentMNode || i < 1 || i > CurrentMNode->NSettings()) return;
    TStringList names;
    CurrentMNode->GetEnumNames(i, names);
    for (int k = 0; k < names.Count(); ++k)
      items.push_back(names[k]);
  };
  // Qt reports row -1 when there is no current cell. That makes i equal to 0, and the range check
  // skips the hint.
  connect(OptGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    if (!CurrentMNode) return;
    const int32_t i = row + 1;
    if (i >= 1 && i <= CurrentMNode->NSettings()) SetStatus(CurrentMNode->HelpOnSetting(i));
    CheckForNameChange();
  });
  OptGrid->viewport()->installEventFilter(this);
}

// The first match wins: the bold cell of the wheel adjustment keeps its normal colour even when
// several nodes are selected, while the other data cells then turn to the disabled text colour.
QColor TConstantsForm::ParCellColour(int32_t col, int32_t row, bool selected, bool focused) const {
  const QPalette& pal = ParGrid->palette();
  if (ParCellBold(row) && col == 1) return pal.color(QPalette::WindowText);
  const bool data = row >= ParGrid->FixedRows() && col >= ParGrid->FixedCols();
  if (data && SelectedCount() > 1) return pal.color(QPalette::Disabled, QPalette::Text);
  if (selected && !focused) return pal.color(QPalette::HighlightedText);
  return pal.color(QPalette::WindowText);
}

bool TConstantsForm::ParCellBold(int32_t row) const {
  return m_mouseAdjust && row == ParGrid->Row() && row >= 1;
}

// Each keystroke may bring a change, but the flag lets just the first one open a step, so
// BeginStep and EndStep stay paired.
void TConstantsForm::BeginEditStep() {
  if (!m_editStep) {
    m_history.BeginStep();
    m_editStep = true;
  }
}

void TConstantsForm::EndEditStep() {
  if (m_editStep) {
    m_editStep = false;
    m_history.EndStep();
  }
}

// Entry point for every change event of the parameter grid. It drops the events a helper causes
// itself, refuses edits while a calculation runs, and passes the rest to the current helper.
void TConstantsForm::ParGridChanged(int32_t col, int32_t row) {
  if (!m_currentHelper || !CurrentMNode || m_currentHelper->FUpdating != 0) return;
  TMNode* node = CurrentMNode;
  // Node and row are captured by value because the call may run later from the event queue. If
  // another node has become current by then, nothing is redrawn.
  const auto refresh = [this, node, row] {
    // The row shows what the model holds, not what was refused.
    if (node == CurrentMNode && m_currentHelper) {
      if (row <= node->GetNParameters())
        m_currentHelper->ParameterChanged(node, row);
      else
        ShowItem(node);
    }
  };
  if (Busy()) {
    // An edit that arrives while a calculation reads the model is refused.
    QMetaObject::invokeMethod(this, refresh, Qt::QueuedConnection);
    return;
  }
  // Only edits made in the in-place editor open the shared step. It stays open until EndEditStep
  // runs after the editor has closed.
  if (ParGrid->Editing()) BeginEditStep();
  // A failing model write is reported here and doesn't escape into the grid's event handling. The
  // row is then reloaded, so it doesn't keep a value the node never took.
  try {
    m_currentHelper->ParGridChanged(col, row);
  } catch (const std::exception& e) {
    GuiCommand::ShowFailure(e);
    refresh();
  }
}

// Returns false only if the wheel adjustment is off or has no row or node to work on. Cases that
// are recognised but change nothing return true.
bool TConstantsForm::ParGridMouseWheel(int32_t delta) {
  const int32_t row = ParGrid->Row();
  if (!m_mouseAdjust || row < 1 || !CurrentMNode) return false;
  // While a calculation runs the wheel changes nothing, and what it turned
  // is not kept for later.
  if (Busy()) {
    FWheelAccum = 0;
    return true;
  }
  if (row > CurrentMNode->GetNParameters() || ParGrid->ColCount() < 2) return true;
  FWheelAccum += delta;
  // The first notch on a row starts a session: it closes the step of the previous row, opens a new
  // one and saves the value that AbortMouseAdjust will restore. Later notches on the same row skip
  // this, so the whole turn is one step. FAdjustRow is set to -1 elsewhere to force a new session,
  // as no valid row matches it.
  if (row != FAdjustRow) {
    if (m_wheelStep) m_history.EndStep();
    m_history.BeginStep();
    m_wheelStep = true;
    FAdjustRow = row;
    FSavedValue = CurrentMNode->GetParameter(row);
    m_adjustNode = CurrentMNode;
    m_adjustIndex = row;
  }
  // A blank increment cell, or a grid without that column, leaves the choice of step to WheelStep.
  const bool hasIncrement = ParGrid->ColCount() > 3 && ParGrid->GetValid(row, 3);
  const double increment = hasIncrement ? ParGrid->GetValue(row, 3) : 0;
  const double value = ParGrid->GetValue(row, 1);
  const double step = ConstFrmRules::WheelStep(value, hasIncrement, increment, FWheelAccum);
  FWheelAccum = 0;
  // The model isn't written here: the cell's change event carries the value through
  // ParGridChanged, so no updating guard may be held at this point.
  ParGrid->SetValue(row, 1, value + step);
  Global::ConsiderReplot(false, true);
  return true;
}

// Turning the mode off ends the session and keeps the adjusted value, while AbortMouseAdjust puts
// the saved one back.
void TConstantsForm::ToggleMouseAdjust() {
  // An open editor is closed with its text kept before the mode changes.
  if (ParGrid->Editing()) ParGrid->EndEditing(true);
  m_mouseAdjust = !m_mouseAdjust;
  FAdjustRow = -1;
  FWheelAccum = 0;
  if (!m_mouseAdjust && m_wheelStep) {
    m_history.EndStep();
    m_wheelStep = false;
  }
  Action("AbortMouseAdjustItem")->setVisible(m_mouseAdjust);
  Action("TurnonMouseAdjustItem")
      ->setText(m_mouseAdjust ? QStringLiteral("&Turn off Mouse Adjust")
                              : QStringLiteral("&Turn on Mouse Adjust"));
  ParGrid->InvalidateCol(1);
}

// Switches the mode off and restores the value saved at the first notch. If it was wheeled from 5
// to 5.3, the last edit recorded is 5.3 back to 5, inside the session's step if that is still
// open. During a calculation the mode ends without touching the node.
void TConstantsForm::AbortMouseAdjust() {
  m_mouseAdjust = false;
  Action("AbortMouseAdjustItem")->setVisible(false);
  Action("TurnonMouseAdjustItem")->setText(QStringLiteral("&Turn on Mouse Adjust"));
  // The saved value goes back to the node and parameter it came from.
  if (m_adjustNode && m_adjustIndex >= 1 && m_adjustIndex <= m_adjustNode->GetNParameters() &&
      !Busy()) {
    TGlobalUpdate update;
    TMNodeEdit e;
    e.Node = m_adjustNode;
    e.Index = m_adjustIndex;
    e.OldValue = m_adjustNode->GetParameter(m_adjustIndex);
    m_adjustNode->SetParameter(m_adjustIndex, FSavedValue);
    e.NewValue = FSavedValue;
    m_history.Record(e);
    Global::ConsiderReplot(false, true);
  }
  if (m_wheelStep) {
    m_history.EndStep();
    m_wheelStep = false;
  }
  // Forgetting the node makes a second abort harmless: without it there is nothing to restore.
  m_adjustNode = nullptr;
  m_adjustIndex = -1;
  FAdjustRow = -1;
  ParGrid->InvalidateCol(1);
}

void TConstantsForm::ShowFullName() {
  TMNode* node = CurrentMNode;
  const int32_t row = ParGrid->Row();
  if (!node || row < 1 || row > node->GetNParameters()) return;
  std::string name = node->FullParameterName(row, false);
  // Names made only of ASCII letters, digits, dots and underscores in the default locale are
  // copied as they are. Others are quoted, so "k 1" gets quotation marks and "k_1" does not.
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
  });
  if (!plain) name = "\"" + name + "\"";
  Global::ShowInfo("Parameter Name is " + name);
  Clipboard::TOpen open;
  Clipboard::Current().SetText(name);
}

void TConstantsForm::RenameParameters() {
  TMNode* node = CurrentMNode;
  if (!node || Busy()) return;
  const GridText::TArea area = ParGrid->Selection();
  TGlobalUpdate update;
  // Parameters before FirstDynamicParameter keep their names. With rows 2 to 5 selected and the
  // first dynamic one at 4, the prompt appears for 4 and 5.
  for (int32_t row = std::max(area.Top, node->FirstDynamicParameter());
       row <= area.Bottom && row <= node->GetNParameters(); ++row) {
    std::string text = node->GetParameterNames(row);
    // Cancelling one prompt ends the loop, but names already changed stay changed.
    if (!Prompts::Current().AskText("Rename Parameter", text, text)) return;
    node->SetParameterName(row, Trim(text));
  }
}

void TConstantsForm::RemoveParameters() {
  TMNode* node = CurrentMNode;
  if (!node || Busy()) return;
  const GridText::TArea area = ParGrid->Selection();
  TGlobalUpdate update;
  // Runs from the bottom up, so a deletion can't shift the rows that are still to be removed: rows
  // 4 to 6 go as 6, 5, 4.
  for (int32_t row = std::min(area.Bottom, node->GetNParameters());
       row >= std::max(area.Top, node->FirstDynamicParameter()); --row)
    node->DeleteParameter(row);
}

void TConstantsForm::RemoveAllParameters() {
  TMNode* node = CurrentMNode;
  if (!node || Busy()) return;
  {
    TGlobalUpdate update;
    // Takes the last parameter each time until only the fixed ones remain. The second condition
    // stops the loop at zero parameters even if the first dynamic index is 0.
    while (node->GetNParameters() >= node->FirstDynamicParameter() && node->GetNParameters() > 0)
      node->DeleteParameter(node->GetNParameters());
  }
  // Runs after the block above has ended its global update, so the window is refilled from the
  // finished node.
  Restuff();
}

// The entry, 0 to 4, selects both the prompt and the operation in the switch, so the two lists
// must stay in the same order.
void TConstantsForm::FixCommand(int32_t entry) {
  if (Busy() || !CurrentMNode) return;
  static const char* const prompts[] = {
      "Fix all Parameters in:", "Float all non-zero parameters in:", "Set all increments in:",
      "Clear all increments in:", "Clear all standard deviations in:"};
  if (entry < 0 || entry > 4) return;
  // Text still in an editor reaches the model before the dialog opens, so it becomes an edit of
  // its own and isn't mixed into the bulk command.
  CommitEditors();
  TFitControlForm* dialog = TFitControlForm::Instance();
  // Entry 1 offers no root, and a global answer is then dropped by the check on root below.
  TMNode* root = entry == 1 ? nullptr : BaseNode;
  dialog->Setup(root, entry == 2 ? nullptr : CurrentMNode, prompts[entry]);
  const int answer = dialog->exec();
  if (answer == TFitControlForm::mrCancel || answer == 0) return;
  if (Busy()) return; // a calculation started while the dialog was open
  std::vector<TMNode*> nodes;
  bool recursive = false;
  if (answer == TFitControlForm::mrGlobal) {
    // The dialog's own event loop may have seen the project go.
    if (!root || !BaseNode || BaseNode != root) return;
    nodes.push_back(BaseNode);
    recursive = true;
  } else {
    // The selection is read after the dialog has closed, so nodes that vanished while it was open
    // aren't used.
    nodes = SelectedNodes();
    recursive = answer == TFitControlForm::mrBelow;
  }
  const double scale = dialog->Scale();
  // The snapshot must cover the same nodes at the same depth as the command, or changes outside it
  // would escape the undo step.
  TFitSnapshot before;
  for (TMNode* n : nodes)
    before.Add(n, recursive);
  TGlobalUpdate update;
  m_history.BeginStep();
  struct TEnd {
    TMNodeEditHistory& h;
    ~TEnd() { h.EndStep(); }
  } end{m_history};
  for (TMNode* n : nodes) {
    switch (entry) {
    case 0:
      n->FixAll(recursive);
      break;
    case 1:
      n->FloatAllNonZero(recursive);
      break;
    case 2:
      n->SetIncrements(scale, recursive);
      break;
    case 3:
      // An increment of 0 is how the grid's blank cell is stored, so this clears the column.
      n->SetIncrements(0, recursive);
      break;
    case 4:
      n->ClearStdDev(recursive);
      break;
    }
  }
  // Runs before the guard above closes the step, so all differences fall into one undo step.
  before.Record(m_history);
}

void TConstantsForm::ConvertUnits() {
  if (Busy() || !CurrentMNode) return;
  // A number still being typed is committed before the units change, so it counts in the units it
  // was typed in.
  CommitEditors();
  TGlobalUpdate update;
  CurrentMNode->CycleUnits();
}

// Pending input is finished first and the wheel session closed, so the history has no wheel step
// open when it goes back.
void TConstantsForm::Undo() {
  if (Busy()) return;
  CommitEditors();
  EndWheelStep();
  m_history.Undo();
}

void TConstantsForm::Redo() {
  if (Busy()) return;
  CommitEditors();
  EndWheelStep();
  m_history.Redo();
}

// The saved value and its node are kept, so AbortMouseAdjust can still restore them after this.
void TConstantsForm::EndWheelStep() {
  // The session so far becomes a step of its own; the next notch saves anew.
  if (m_wheelStep) {
    m_history.EndStep();
    m_wheelStep = false;
  }
  FAdjustRow = -1;
}
