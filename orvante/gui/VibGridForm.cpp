/*
 * Builds the shared base of the vibration windows: a form with one or two editable grids that
 * mirrors a model node, and a variant that adds a plot with view controls. A form is given its
 * node by SetActiveObject, then PopulateForm fills it. Edits go from the grid through CellEdited
 * to the node, and the grid is refilled afterwards from the event loop. Changes in the model come
 * back through MNodeChange or the node's listener, which mark the form for a refill. Busy keeps
 * the form from reacting to its own work, while Destroying and a null node stop late callbacks.
 */
#include "orvante/gui/VibGridForm.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/molecules/vib/ZMatrix.h"
#include "utils/RunTime.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/WCompat.h"

namespace {

// The list holds plain pointers and owns nothing: the TVibForm constructor appends and the
// destructor erases, so an entry lasts as long as its form. Being a function-local static, it is
// built on first use.
std::vector<TVibForm*>& Registry() {
  static std::vector<TVibForm*> forms;
  return forms;
}

using VibGridForm::TBusy;

// The walk starts at the node itself, so a molecule passed in is its own answer. A null node, or
// one with no molecule above it, gives null.
TVibratingMolecule* MoleculeOf(TMNode* node) {
  for (TMNode* n = node; n; n = n->Owner())
    if (auto* m = dynamic_cast<TVibratingMolecule*>(n)) return m;
  return nullptr;
}

// The grid's corner cell shows its text on the corner button.
void ShowCorner(TStringGridEx* grid, const std::string& text) {
  auto* corner = grid->findChild<QAbstractButton*>();
  if (!corner) return;
  auto* label = corner->findChild<QLabel*>(QStringLiteral("CornerLabel"));
  if (!label) {
    // With no label yet and nothing to show, none is created. An existing label still gets the
    // empty text below, which clears it.
    if (text.empty()) return;
    label = new QLabel(corner);
    label->setObjectName(QStringLiteral("CornerLabel"));
    label->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to the corner button beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QHBoxLayout(corner);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(label);
  }
  label->setText(QString::fromStdString(text));
}

// Makes one rotation box: whole degrees from -360 to 360 in steps of 15, starting at 0.
TSpinBox* AngleSpin(QWidget* parent, const char* name, const char* hint) {
  auto* s = new TSpinBox(parent);
  s->setObjectName(QLatin1String(name));
  s->MinValue = -360;
  s->MaxValue = 360;
  s->Increment = 15;
  s->SetValue(0);
  s->setToolTip(QLatin1String(hint));
  s->setMinimumWidth(QFontMetrics(s->font()).averageCharWidth() * 8);
  return s;
}

} // namespace

// ---------------------------------------------------------------------------
// TVibGrid

void TVibGrid::SetEditText(int32_t col, int32_t row, const std::string& s) {
  // The grid takes the text before the model has accepted it, so a refused edit leaves the typed
  // text showing until the OnEdited handler refills the grid.
  SetCells(col, row, s);
  if (OnEdited) OnEdited(col, row, s);
}

// ---------------------------------------------------------------------------
// TVibForm

TVibForm::TVibForm(QWidget* parent) : TChildForm(parent ? parent : WCompat::MainForm()) {
  // The form has a parent, so without the Window flag it would be embedded in that parent instead
  // of standing as a window of its own.
  setWindowFlag(Qt::Window);
  // Closing the window also deletes the form, and the destructor then takes it out of the
  // registry.
  setAttribute(Qt::WA_DeleteOnClose);
  const QFontMetrics fm(font());

  Menu = new QMenuBar(this);
  Menu->setObjectName(QStringLiteral("Menu"));
  OperateMenu = Menu->addMenu(QStringLiteral("&Operate"));
  OperateMenu->setObjectName(QStringLiteral("OperateMenu"));

  // Both grids share this setup. The flag f is captured for good, and it is how CellEdited later
  // knows which of the two tables an edit belongs to.
  auto makeGrid = [this](const char* name, bool f) {
    auto* g = new TVibGrid(this);
    g->setObjectName(QLatin1String(name));
    g->SetFixedRows(1);
    g->SetFixedCols(1);
    g->SetColCount(2);
    g->SetRowCount(2);
    // The context menu is made of the actions attached to the widget, which is why AddItem adds
    // each action to Grid as well as to the menu.
    g->setContextMenuPolicy(Qt::ActionsContextMenu);
    g->setWordWrap(false);
    g->setTextElideMode(Qt::ElideRight);
    g->OnEdited = [this, f](int32_t col, int32_t row, const std::string& text) {
      if (GuiCommand::Run([&] { CellEdited(f, col, row, text); })) return;
      // The model kept its value: the grid shows it again.
      QTimer::singleShot(0, this, [this] {
        if (!Destroying && m_node) GuiCommand::Run([this] { PopulateForm(-1); });
      });
    };
    return g;
  };
  Grid = makeGrid("Grid", false);
  FGrid = makeGrid("FGrid", true);
  // The second grid stays hidden unless a derived form shows it, as TVibGridForm does.
  FGrid->hide();
  GridSplitter = new QSplitter(Qt::Horizontal, this);
  GridSplitter->setObjectName(QStringLiteral("GridSplitter"));
  GridSplitter->addWidget(Grid);
  GridSplitter->addWidget(FGrid);
  GridSplitter->setStretchFactor(0, 3);
  GridSplitter->setStretchFactor(1, 2);

  Body = new QVBoxLayout(this);
  Body->setContentsMargins(0, 0, 0, 0);
  Body->setSpacing(0);
  Body->setMenuBar(Menu);
  Body->addWidget(GridSplitter, 1);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setWordWrap(true);
  StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusLabel->hide();
  Body->addWidget(StatusLabel);

  resize(fm.averageCharWidth() * 80, fm.lineSpacing() * 24);
  Registry().push_back(this);
}

TVibForm::~TVibForm() {
  // Set first, so that any callback reached during the teardown returns at once. Forget then
  // detaches the listener, whose closure holds this form's pointer.
  Destroying = true;
  Forget();
  std::erase(Registry(), this);
}

// Drops the node without closing the form. The listener is registered under this form's address,
// so it has to be removed before m_listened is lost.
void TVibForm::Forget() {
  if (m_listened) m_listened->RemoveListener(this);
  m_listened = nullptr;
  m_node = nullptr;
  ActiveObjectSet = false;
}

// Switches the form to another node, or to none when null. The old listener goes first, so a form
// never listens to two nodes. Nothing is drawn here: the caller follows with PopulateForm.
void TVibForm::SetActiveObject(TMNode* node) {
  Forget();
  m_node = node;
  ActiveObjectSet = node != nullptr;
  if (auto* l = dynamic_cast<TNotifyingActiveMNodeWithArray*>(node)) {
    // A calculation of the node (the state's fix-up) changed what it derived.
    l->AddListener(this, [this] {
      // Busy means the form itself caused the change, as in CellEdited, which schedules its own
      // refill.
      if (Busy || Destroying) return;
      RestuffPending = true;
      if (Lockout() == 0) RequestUpdateActions();
    });
    m_listened = l;
  }
}

// An electronic state among the node and its owners is preferred. Only when there is none is the
// node's Context tried, and the result is null if that is not a state either.
TElectronicState* TVibForm::State() const {
  for (TMNode* n = m_node; n; n = n->Owner())
    if (auto* s = dynamic_cast<TElectronicState*>(n)) return s;
  if (auto* a = dynamic_cast<TActiveMNodeWithArray*>(m_node))
    return dynamic_cast<TElectronicState*>(a->Context);
  return nullptr;
}

// Joins the node's name and its owner's unique name, as in "A for B". Without an owner the part
// after "for" is empty, and a null node gives an empty caption.
std::string TVibForm::CaptionOf(const TMNode* node) {
  if (!node) return {};
  const TMNode* owner = node->Owner();
  return node->GetName() + " for " + (owner ? owner->UniqueName(false) : std::string());
}

TMNodeClass TVibForm::BaseNodeClass() const {
  return &TMNode::StaticClassInfo();
}

void TVibForm::ShowItem(TMNode*) {
  PopulateForm(-1);
}

void TVibForm::Restuff() {
  // The flag is raised before the checks, so a call that comes during a lockout leaves the request
  // pending. It is lowered before the fill, so a request raised while filling is not wiped out.
  RestuffPending = true;
  if (Lockout() > 0 || Destroying || !m_node) return;
  RestuffPending = false;
  PopulateForm(-1);
}

void TVibForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TSettingsForm::MNodeChange(node, change, index);
  if (Destroying || !m_node || !node) return;
  if (change == TMNodeChange::mnDestroy || change == TMNodeChange::mnDummyDestroy) {
    // The form also closes when an owner of its node is destroyed, because the node goes with it.
    if (node == m_node || node->IsAncestorOf(m_node)) {
      // The node's own part is gone by now: its listeners went with it.
      m_listened = nullptr;
      m_node = nullptr;
      ActiveObjectSet = false;
      // The pointers are cleared before this call, so whatever still runs until the deferred
      // deletion finds no node and returns.
      close();
    }
    return;
  }
  if (Busy) return;
  // The drawing and the tables read the whole molecule: its nuclei, its
  // modes and the other coordinate nodes of the state.
  TMNode* scope = MoleculeOf(m_node);
  // A node with no molecule above it reacts only to its own changes; otherwise a change below that
  // molecule counts too.
  if (node != m_node && !(scope && scope->IsAncestorOf(node))) return;
  RestuffPending = true;
  if (Lockout() == 0) RequestUpdateActions();
}

// Default labels: data rows are numbered from 1, and the corner and all other cells are empty.
// Derived forms override this to name their rows.
std::string TVibForm::FGridGetCellLabel(int32_t col, int32_t row) {
  if (col == 0 && row > 0) return std::to_string(row);
  return {};
}

// Lays the table out behind one label column and one title row, with an empty row at the end. Two
// rows, the longer of three cells, with two titles give 4 columns and 4 rows: titles, two data
// rows and the blank one. Busy is held throughout, so the cell changes do not set off replots.
void TVibForm::FillGrid(TVibGrid* grid, const TStringArrayArray& table,
                        const std::vector<std::string>& titles) {
  TBusy busy(Busy);
  // Rows may differ in length. The widest row or the title list sets the width, and shorter rows
  // are padded with empty cells.
  size_t widest = titles.size();
  for (const TStringArray& r : table)
    widest = std::max(widest, r.size());
  grid->SetColCount(int32_t(widest) + 1);
  grid->SetRowCount(int32_t(table.size()) + 2);
  for (size_t c = 0; c < widest; ++c)
    grid->SetCells(int32_t(c) + 1, 0, c < titles.size() ? titles[c] : std::string(" "));
  const bool f = grid == FGrid;
  if (f) {
    grid->SetCells(0, 0, FGridGetCellLabel(0, 0));
    ShowCorner(grid, FGridGetCellLabel(0, 0));
  }
  // Runs one step past the table on purpose: the last pass blanks the label and cells of the
  // trailing row.
  for (size_t r = 0; r <= table.size(); ++r) {
    const int32_t row = int32_t(r) + 1;
    std::string label;
    if (r < table.size()) label = f ? FGridGetCellLabel(0, row) : std::to_string(row);
    grid->SetCells(0, row, label);
    for (size_t c = 0; c < widest; ++c)
      grid->SetCells(int32_t(c) + 1, row,
                     r < table.size() && c < table[r].size() ? table[r][c] : std::string());
  }
  FitColumns(grid);
}

// Sizes each column to its longest text, at least 3 average characters, plus 2 of padding, and at
// most 40 in all. With an average of 7 pixels an empty column gets 21 + 14 = 35 and a long one
// stops at 280. Fixed cells are measured in bold, the wider header font.
void TVibForm::FitColumns(TStringGridEx* grid) {
  const QFontMetrics cells(grid->font());
  QFont bold = grid->horizontalHeader()->font();
  bold.setBold(true);
  const QFontMetrics titles(bold);
  const int pad = cells.averageCharWidth() * 2, limit = cells.averageCharWidth() * 40;
  for (int32_t c = 0; c < grid->ColCount(); ++c) {
    int widest = cells.averageCharWidth() * 3;
    for (int32_t r = 0; r < grid->RowCount(); ++r) {
      const QString text = QString::fromStdString(grid->Cells(c, r));
      widest = std::max(widest, (r < grid->FixedRows() || c < grid->FixedCols() ? titles : cells)
                                    .horizontalAdvance(text));
    }
    // Grid columns count the fixed ones while the widget's do not: with one fixed column, grid
    // column 1 is widget column 0. The fixed column's width belongs to the vertical header.
    const int width = std::min(widest + pad, limit);
    if (c < grid->FixedCols())
      grid->verticalHeader()->setFixedWidth(width);
    else
      grid->setColumnWidth(c - grid->FixedCols(), width);
  }
}

// The common part of a fill: the caption and the current row. Row is a grid row including the
// title row, so 1 selects the widget's row 0; -1 or a row out of range leaves the selection alone.
// The column is kept, or becomes 0 if there was none.
void TVibForm::PopulateForm(int32_t Row) {
  if (Destroying || !m_node) return;
  TBusy busy(Busy);
  ++PopulateCount;
  setWindowTitle(QString::fromStdString(CaptionOf(m_node)));
  if (Row >= Grid->FixedRows() && Row < Grid->RowCount())
    Grid->setCurrentCell(Row - Grid->FixedRows(), std::max(Grid->currentColumn(), 0));
}

// Passes an edit to the node, turning grid positions into table indices with the row first: column
// 2, row 3 becomes SetCell(F, 2, 1, text). Label and title cells are ignored. An edit in the blank
// last row that FillGrid adds arrives with a row index equal to the table's size.
void TVibForm::CellEdited(bool F, int32_t col, int32_t row, const std::string& text) {
  auto* t = dynamic_cast<TNotifyingActiveMNodeWithArray*>(m_node);
  if (!t || col < 1 || row < 1) return;
  {
    TBusy busy(Busy);
    t->SetCell(F, row - 1, col - 1, text);
  }
  // The grid is rebuilt after the editor has let go of its cell.
  QTimer::singleShot(0, this, [this, F, row] {
    if (!Destroying && m_node) GuiCommand::Run([&] { TableEdited(F, row); });
  });
}

// Refills the form and returns to the edited row. It is a separate step so that a derived form can
// respond to an edit in another way.
void TVibForm::TableEdited(bool, int32_t row) {
  PopulateForm(row);
}

// One action serves both the Operate menu and the grid's context menu, so enabling or checking it
// affects both. The handler runs only while the form has a node. A null hint leaves the tips
// unset.
QAction* TVibForm::AddItem(const char* name, const char* caption, const char* hint,
                           std::function<void()> handler) {
  auto* a = new QAction(QString::fromUtf8(caption), this);
  a->setObjectName(QLatin1String(name));
  if (hint) {
    a->setToolTip(QString::fromUtf8(hint));
    a->setStatusTip(QString::fromUtf8(hint));
  }
  connect(a, &QAction::triggered, this, [this, handler] {
    if (!Destroying && m_node) GuiCommand::Run(handler);
  });
  OperateMenu->addAction(a);
  Grid->addAction(a);
  return a;
}

void TVibForm::SetStatus(const std::string& text) {
  StatusLabel->setText(QString::fromStdString(text));
  StatusLabel->setVisible(!text.empty());
}

// The caption must match exactly, including any & that marks the shortcut key.
QAction* TVibForm::FindItem(const std::string& caption) const {
  for (QAction* a : OperateMenu->actions())
    if (a->text().toStdString() == caption) return a;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TVibPlotForm

TVibPlotForm::TVibPlotForm(QWidget* parent) : TVibForm(parent) {
  const QFontMetrics fm(font());
  G = new TGraphD(this);
  G->setObjectName(QStringLiteral("G"));
  G->RecordCalls = true;
  G->setMinimumSize(fm.averageCharWidth() * 30, fm.lineSpacing() * 10);

  ViewPanel = new QWidget(this);
  ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
  MagnificationLabel = new QLabel(QStringLiteral("&Magnification"), ViewPanel);
  MagnificationLabel->setObjectName(QStringLiteral("MagnificationLabel"));
  MagnificationSpin = new TFixedSpin(ViewPanel);
  MagnificationSpin->setObjectName(QStringLiteral("MagnificationSpin"));
  MagnificationSpin->SetPlaces(2);
  MagnificationSpin->Increment = 0.1;
  MagnificationSpin->MinValue = 0;
  MagnificationSpin->MaxValue = 100;
  MagnificationSpin->SetValue(1);
  MagnificationSpin->setToolTip(
      QStringLiteral("Length of displacement arrows (Angstrom per unit)"));
  MagnificationSpin->setMinimumWidth(fm.averageCharWidth() * 8);
  // The label's shortcut must focus the inner line edit, where the typing happens, and not the box
  // around it.
  MagnificationLabel->setBuddy(MagnificationSpin->Edit());
  XRotation = AngleSpin(ViewPanel, "XRotation", "Rotation about x (degrees)");
  YRotation = AngleSpin(ViewPanel, "YRotation", "Rotation about y (degrees)");
  ZRotation = AngleSpin(ViewPanel, "ZRotation", "Rotation about z (degrees)");
  PlotPlane = new QComboBox(ViewPanel);
  PlotPlane->setObjectName(QStringLiteral("PlotPlane"));
  PlotPlane->setToolTip(QStringLiteral("Plane the molecule is drawn in"));
  for (const char* p : VibPlot::PlotPlaneNames)
    PlotPlane->addItem(QLatin1String(p));
  // A Z matrix builds its first three atoms in the xz plane.
  PlotPlane->setCurrentIndex(int(VibPlot::TPlotPlane::ppXZ));

  auto* row = new QHBoxLayout(ViewPanel);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  row->addWidget(MagnificationLabel);
  row->addWidget(MagnificationSpin);
  row->addSpacing(fm.averageCharWidth() * 2);
  auto* rotate = new QLabel(QStringLiteral("&Rotate x"), ViewPanel);
  rotate->setBuddy(XRotation->Edit());
  row->addWidget(rotate);
  row->addWidget(XRotation);
  row->addWidget(new QLabel(QStringLiteral("y"), ViewPanel));
  row->addWidget(YRotation);
  row->addWidget(new QLabel(QStringLiteral("z"), ViewPanel));
  row->addWidget(ZRotation);
  auto* plane = new QLabel(QStringLiteral("&Plane"), ViewPanel);
  plane->setBuddy(PlotPlane);
  row->addSpacing(fm.averageCharWidth() * 2);
  row->addWidget(plane);
  row->addWidget(PlotPlane);
  row->addStretch(1);

  auto* plotBox = new QWidget(this);
  auto* plotLayout = new QVBoxLayout(plotBox);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  plotLayout->setSpacing(0);
  plotLayout->addWidget(ViewPanel);
  plotLayout->addWidget(G, 1);

  // The grids move out of the body into a vertical splitter above the plot. The new splitter goes
  // in at index 0, so the status label stays at the bottom.
  Body->removeWidget(GridSplitter);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->setObjectName(QStringLiteral("PlotSplitter"));
  split->addWidget(GridSplitter);
  split->addWidget(plotBox);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  Body->insertWidget(0, split, 1);

  G->OnReplot = [this](TGraphM& graph) {
    if (!Destroying && ActiveNode()) Draw(graph);
  };
  // The window's commands first, then the graph's own (copy, print, export).
  G->OnPopup = [this](TGraphB&, QMenu& menu) { menu.addActions(OperateMenu->actions()); };
  // Selecting another row redraws the plot for it. The Busy test skips selection changes made
  // during a fill, since PopulateForm replots once at its end.
  connect(Grid, &QTableWidget::currentCellChanged, this, [this] {
    if (!Busy && !Destroying) GuiCommand::Run([this] { Replot(-1); });
  });
  // Reacts to the text itself, so the plot follows typing as well as the spin buttons.
  connect(MagnificationSpin->Edit(), &QLineEdit::textChanged, this, [this] {
    if (!Busy && !Destroying) GuiCommand::Run([this] { MagnificationSpinChange(); });
  });
  for (TSpinBox* s : {XRotation, YRotation, ZRotation})
    connect(s->Edit(), &QLineEdit::textChanged, this, [this] {
      if (!Busy && !Destroying) GuiCommand::Run([this] { Replot(-1); });
    });
  connect(PlotPlane, &QComboBox::currentIndexChanged, this, [this] {
    if (!Busy && !Destroying) GuiCommand::Run([this] { Replot(-1); });
  });
  resize(fm.averageCharWidth() * 90, fm.lineSpacing() * 36);
}

TVibPlotForm::~TVibPlotForm() {
  // The child widgets outlive this destructor and are deleted by the QWidget base. Without the
  // callbacks cleared, a late repaint could call into a form already partly destroyed.
  G->OnReplot = nullptr;
  G->OnPopup = nullptr;
}

VibPlot::TView TVibPlotForm::View() const {
  VibPlot::TView v;
  TSpinBox* spins[3] = {XRotation, YRotation, ZRotation};
  for (size_t k = 0; k < 3; ++k) {
    int32_t a = 0;
    // Text that is not a whole number, such as a lone minus sign while typing, leaves that angle
    // at the view's default.
    if (TryStrToInt(spins[k]->Text().toStdString(), a)) v.Angles[k] = a;
  }
  // An empty selection has index -1, which the clamp turns into the first plane.
  v.Plane = VibPlot::TPlotPlane(std::clamp(PlotPlane->currentIndex(), 0, 2));
  return v;
}

double TVibPlotForm::Magnification() const {
  double m = 0;
  // Half-typed or invalid text counts as 0 instead of raising an error.
  return TryStrToFloat(Trim(MagnificationSpin->Text().toStdString()), m) ? m : 0;
}

// Packs the arguments and the current view into a request. ExtraPlot is passed as a callback, so a
// derived form can add its own drawing.
void TVibPlotForm::PlotZMatrix(TGraphM& Graph, const TzMatrix* ZMatrix, const std::string& Message,
                               const TMatrix* B, int32_t Row, double Magnification,
                               bool InInputAxes, int32_t HighlightAtom) {
  VibPlot::TPlotRequest r;
  r.Geometry = ZMatrix;
  r.Message = Message;
  r.B = B;
  r.Row = Row;
  r.Magnification = Magnification;
  r.InInputAxes = InInputAxes;
  r.HighlightAtom = HighlightAtom;
  r.View = View();
  VibPlot::PlotZMatrix(Graph, r,
                       [this](TGraphM& g, const VibPlot::TPlotRequest& q) { ExtraPlot(g, q); });
}

void TVibPlotForm::Replot(int32_t Row) {
  // PlotRow uses grid numbering with the title row included. A negative Row means the current one:
  // widget row 0 gives 1, and no selection (-1) gives 0, which is the title row and so no data
  // row.
  PlotRow = Row < 0 ? Grid->currentRow() + Grid->FixedRows() : Row;
  G->PlotChanged();
}

void TVibPlotForm::MagnificationSpinChange() {
  Replot(-1);
}

void TVibPlotForm::PopulateForm(int32_t Row) {
  if (Destroying || !ActiveNode()) return;
  // The base call comes first because it may move the current row, which Replot(-1) then reads.
  TVibForm::PopulateForm(Row);
  Replot(-1);
}

// ---------------------------------------------------------------------------
// TVibGridForm

TVibGridForm::TVibGridForm(QWidget* parent) : TVibPlotForm(parent) {
  FGrid->show();
}

// ---------------------------------------------------------------------------

namespace VibGridForm {

// Returns the live list, not a copy. Creating or destroying a form changes it, so don't do either
// while iterating over it.
const std::vector<TVibForm*>& OpenForms() {
  return Registry();
}

// Shows the window for a node, reusing an open one of exactly the same class. Hidden forms are
// passed over, since a closed one may still be waiting for deletion. FormClass must be the class
// that Make builds, or no window would be found again and each call would open another. The node
// is set before PopulateForm, which does nothing without one.
TVibForm* ConnectVibFrm(TMNode* Node, const QMetaObject& FormClass, const TFormFactory& Make) {
  if (!Node) return nullptr;
  TVibForm* form = nullptr;
  for (TVibForm* f : Registry())
    if (f->ActiveNode() == Node && f->metaObject() == &FormClass && !f->isHidden()) form = f;
  if (!form) {
    form = Make();
    form->SetActiveObject(Node);
    form->PopulateForm(-1);
  }
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

} // namespace VibGridForm
