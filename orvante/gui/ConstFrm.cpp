/*
 * Shows a project's model as a tree and a selector, with the chosen node's parameters, settings
 * and comment beside them, and writes typed settings and texts to the model as they are entered. A
 * choice in the tree or the selector ends in ShowItem, which commits open editors first, then has
 * a helper picked by the node's class set up the parameter grid and fills the settings grid
 * itself. Rebuilds go through StuffSelector and wait while a cell is edited or a bulk change is
 * open. CurrentMNode is the shared state: the setting and text handlers do nothing while it is
 * null, as it is during a switch of node. Their edits go into one history with old and new values,
 * and are refused while a calculation runs.
 */
#include "orvante/gui/ConstFrm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MNodeExprTables.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/ModelTypes.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/StateFunctions.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/gui/ConstFrmRules.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodeColour.h"
#include "orvante/node/MNodeRegistry.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/StringGridEx.h"
#include "wutils/gui/WCompat.h"

namespace {

// Not an owner: SetInstance stores the pointer, and the destructor clears it again if it still
// names the window that is going.
TConstantsForm* g_instance = nullptr;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// One global update, ended on every path; the end rebuilds the marked windows.
struct TGlobalUpdate {
  TGlobalUpdate() { Global::BeginGlobalUpdate(); }
  ~TGlobalUpdate() { Global::EndGlobalUpdate(false); }
  TGlobalUpdate(const TGlobalUpdate&) = delete;
  TGlobalUpdate& operator=(const TGlobalUpdate&) = delete;
};

// The settings grid: hands every text the user gives a value cell (typed,
// picked, pasted or cleared) to the window.
class TOptGrid : public TStringGridEx {
public:
  using TStringGridEx::TStringGridEx;
  std::function<void(int32_t col, int32_t row, const std::string& text)> OnUserText;
  // The base stores the text first, so the callback finds it already in the cell and may replace
  // it there, as it does with the answer of a dialog.
  void SetEditText(int32_t col, int32_t row, const std::string& s) override {
    TStringGridEx::SetEditText(col, row, s);
    if (OnUserText) OnUserText(col, row, s);
  }
  using TStringGridEx::edit;
  bool IsEditing() const { return state() == QAbstractItemView::EditingState && Editor(); }
  // Every change of the editor's text reaches the model at once, as in the
  // number grid; the commit at the end hands over the same text again.
  // False keeps the in-place editor closed (while a calculation reads the model).
  std::function<bool()> CanEdit;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    if (CanEdit && !CanEdit()) return false;
    const bool opened = TStringGridEx::edit(index, trigger, event);
    QWidget* editor = Editor();
    if (!opened || !editor || editor->property("orvanteLive").toBool()) return opened;
    // The editor widget itself carries the mark, so another call that finds the same editor open
    // neither connects the signals twice nor overwrites the text kept for Escape.
    editor->setProperty("orvanteLive", true);
    // A model index counts the data cells, while Cells and the callback also count the fixed ones.
    // With the one fixed column and no fixed row set in BuildControls, index row 2, column 0
    // becomes col 1, row 2.
    const int32_t col = index.column() + FixedCols(), row = index.row() + FixedRows();
    m_startCol = col;
    m_startRow = row;
    m_startText = Cells(col, row);
    const auto live = [this, col, row](const QString& text) {
      if (OnUserText) OnUserText(col, row, text.toStdString());
    };
    // The combo box is tested first because an editable one contains a line edit: the next branch
    // would find it and report each keystroke instead of the entry picked. That branch is for
    // composite editors with a line edit inside, the last one for a plain line edit.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
      connect(combo, &QComboBox::textActivated, this, live);
    else if (auto* line = editor->findChild<QLineEdit*>();
             line && !qobject_cast<QLineEdit*>(editor))
      connect(line, &QLineEdit::textEdited, this, live);
    else if (auto* le = qobject_cast<QLineEdit*>(editor))
      connect(le, &QLineEdit::textEdited, this, live);
    return opened;
  }
  // Escape: the model gets back the text the cell had when editing began.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    TStringGridEx::closeEditor(editor, hint);
    if (hint == QAbstractItemDelegate::RevertModelCache && m_startRow >= 0 && OnUserText) {
      const int32_t col = m_startCol, row = m_startRow;
      // Cleared before the text goes back, so one Escape restores the cell once; the next opened
      // editor sets the row again.
      m_startRow = -1;
      SetCells(col, row, m_startText);
      OnUserText(col, row, m_startText);
    }
  }
  // Writes the open editor's text and closes it.
  void Commit() {
    if (!IsEditing()) return;
    QWidget* editor = Editor();
    // The data must be committed while the editor still exists. Closing with NoHint then skips the
    // branch in closeEditor that would restore the old text.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }

private:
  int32_t m_startCol = -1, m_startRow = -1;
  std::string m_startText;
};

bool OptEditing(const TStringGridEx* grid) {
  // The cast holds for OptGrid alone, which BuildControls makes as a TOptGrid; another
  // TStringGridEx must not be passed here.
  return static_cast<const TOptGrid*>(grid)->IsEditing();
}

// The colour setting a tree item shows, by node kind; 0 for none.
int32_t ColourSetting(const TMNode* node) {
  // Setting numbers count from 1, which leaves 0 free to mean none. The first matching class
  // decides, and StuffObject still checks the number against the node's own settings before it
  // asks for a colour.
  if (dynamic_cast<const TState*>(node) || dynamic_cast<const TTransitionMoments*>(node)) return 1;
  if (dynamic_cast<const TMolecule*>(node) || dynamic_cast<const TManifold*>(node)) return 4;
  if (dynamic_cast<const TSpecies*>(node) || dynamic_cast<const TPlot*>(node)) return 3;
  return 0;
}

QColor FromTColor(int32_t c) {
  // Red is in the lowest byte and blue in the third, the reverse of the usual hex notation:
  // 0x102030 gives red 48, green 32, blue 16.
  return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

} // namespace

// ---------------------------------------------------------------- building

TConstantsForm::TConstantsForm(QWidget* parent) : TChildForm(parent) {
  setObjectName(QStringLiteral("ConstantsForm"));
  setWindowTitle(QStringLiteral("Constants"));
  setWindowFlags(Qt::Window);
  // The controls come first, because the menus attach their shortcuts and signals to the grids and
  // buttons made here.
  BuildControls();
  BuildMenus();
  ConnectGrids();
  TakeDesignSnapshot();
}

TConstantsForm::~TConstantsForm() {
  // If another window has been registered meanwhile, its registration stays.
  if (g_instance == this) g_instance = nullptr;
  // The controls go while the window is whole: their last events (focus,
  // selection, cell changes) must not reach a half-destroyed window.
  for (QObject* watched :
       {static_cast<QObject*>(TreeView), static_cast<QObject*>(TreeView->viewport()),
        static_cast<QObject*>(ParGrid), static_cast<QObject*>(ParGrid->viewport()),
        static_cast<QObject*>(OptGrid), static_cast<QObject*>(OptGrid->viewport())})
    watched->removeEventFilter(this);
  // The callbacks set on the grids go before the grids do. Those of the settings grid capture this
  // window, and blocking Qt signals further down does not stop plain function members.
  ParGrid->OnChanged = nullptr;
  ParGrid->OnChangeCellQuery = nullptr;
  ParGrid->OnSelectCell = nullptr;
  ParGrid->OnDrawCellContents = nullptr;
  static_cast<TOptGrid*>(OptGrid)->OnUserText = nullptr;
  static_cast<TOptGrid*>(OptGrid)->CanEdit = nullptr;
  for (QWidget* w : {static_cast<QWidget*>(TreeView), static_cast<QWidget*>(ParGrid),
                     static_cast<QWidget*>(OptGrid), static_cast<QWidget*>(CommentEdit),
                     static_cast<QWidget*>(ExpressionMemo), static_cast<QWidget*>(ActiveObject)})
    w->blockSignals(true);
  // Deleted by hand because Qt would otherwise delete the children in the base destructor, after
  // this class's members are gone. SelectPanel takes the tree, both grids and the comment pane
  // with it; Panel takes the selector and the buttons.
  delete SelectPanel;
  delete Panel;
}

TConstantsForm* TConstantsForm::Instance() {
  return g_instance;
}

void TConstantsForm::SetInstance(TConstantsForm* form) {
  g_instance = form;
}

void TConstantsForm::BuildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  ActiveObject = new QComboBox(Panel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  ActiveObject->setToolTip(QStringLiteral("Object Selector"));
  ActiveObject->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ActiveObject->setMinimumContentsLength(12);
  FixAllButton = new QToolButton(Panel);
  FixAllButton->setObjectName(QStringLiteral("FixAllButton"));
  FixAllButton->setText(QStringLiteral("Fix"));
  FixAllButton->setAutoRaise(false);
  ConvertUnitsButton = new QPushButton(QStringLiteral("Convert &Units"), Panel);
  ConvertUnitsButton->setObjectName(QStringLiteral("ConvertUnitsButton"));
  ConvertUnitsButton->setToolTip(
      QStringLiteral("Cycle through units, converting parameter values"));
  UnitsLabel = new QLabel(Panel);
  UnitsLabel->setObjectName(QStringLiteral("UnitsLabel"));
  UnitsLabel->setToolTip(QStringLiteral("Current Units"));
  auto* bar = new QGridLayout(Panel);
  // Half a digit's width plus one pixel: with digits 8 pixels wide the margin is 5.
  const int margin = fontMetrics().horizontalAdvance(QLatin1Char('0')) / 2 + 1;
  bar->setContentsMargins(margin, margin, margin, margin);
  Panel->setLayout(bar);
  top->addWidget(Panel);

  SelectPanel = new QWidget(this);
  SelectPanel->setObjectName(QStringLiteral("SelectPanel"));
  TreeView = new QTreeWidget(SelectPanel);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setHeaderHidden(true);
  TreeView->setColumnCount(1);
  TreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TreeView->setRootIsDecorated(true);
  TreeView->setUniformRowHeights(true);
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TreeView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Item views get mouse and wheel events at their viewport, but keys and focus changes at the
  // widget itself, so eventFilter has to watch both.
  TreeView->viewport()->installEventFilter(this);
  TreeView->installEventFilter(this);

  ValuePanel = new QWidget(SelectPanel);
  ValuePanel->setObjectName(QStringLiteral("ValuePanel"));
  auto* valueLayout = new QVBoxLayout(ValuePanel);
  valueLayout->setContentsMargins(0, 0, 0, 0);
  valueLayout->setSpacing(0);
  CommentPanel = new QWidget(ValuePanel);
  CommentPanel->setObjectName(QStringLiteral("CommentPanel"));
  auto* commentLayout = new QVBoxLayout(CommentPanel);
  commentLayout->setContentsMargins(margin, margin, margin, margin);
  commentLayout->setSpacing(margin);
  CommentLabel = new QLabel(QStringLiteral("&Comment:"), CommentPanel);
  CommentLabel->setObjectName(QStringLiteral("CommentLabel"));
  CommentEdit = new QLineEdit(CommentPanel);
  CommentEdit->setObjectName(QStringLiteral("CommentEdit"));
  CommentEdit->setToolTip(QStringLiteral("Comment on current item"));
  ExpressionMemo = new QPlainTextEdit(CommentPanel);
  ExpressionMemo->setObjectName(QStringLiteral("ExpressionMemo"));
  ExpressionMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  ExpressionMemo->setMaximumHeight(fontMetrics().height() * 6);
  ExpressionMemo->hide();
  CommentLabel->setBuddy(CommentEdit);
  commentLayout->addWidget(CommentLabel);
  commentLayout->addWidget(CommentEdit);
  commentLayout->addWidget(ExpressionMemo);
  valueLayout->addWidget(CommentPanel);

  GridPanel = new QWidget(ValuePanel);
  ParGrid = new TNumberGrid(GridPanel);
  ParGrid->setObjectName(QStringLiteral("ParGrid"));
  ParGrid->SetOptions(goEditing | goRangeSelect);
  ParGrid->AllowText = true;
  ParGrid->CopyLabels = false;
  ParGrid->FixedSizeNumbers = false;
  ParGrid->viewport()->installEventFilter(this);
  ParGrid->installEventFilter(this);
  auto* opt = new TOptGrid(GridPanel);
  OptGrid = opt;
  OptGrid->setObjectName(QStringLiteral("OptGrid"));
  // No title row and one fixed column for the names: grid row r shows setting r + 1, since
  // settings count from 1. The conversions between row and setting in this class, and the use of
  // grid rows as model rows, rely on this layout.
  OptGrid->SetFixedRows(0);
  OptGrid->SetFixedCols(1);
  OptGrid->SetColCount(2);
  OptGrid->SetRowCount(1);
  OptGrid->DefaultColWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
  OptGrid->installEventFilter(this);
  opt->CanEdit = [this] { return !Busy(); };
  opt->OnUserText = [this](int32_t col, int32_t row, const std::string& text) {
    GuiCommand::Run([&] { OptGridSetEditText(col, row, text); });
  };
  // The splitters nest: SplitR divides the two grids inside GridPanel, which is part of the
  // ValuePanel that SplitL sets against the tree.
  SplitR = new TSplit(GridPanel, ParGrid, OptGrid, TSplitAlign::alRight);
  valueLayout->addWidget(GridPanel, 1);
  SplitL = new TSplit(SelectPanel, TreeView, ValuePanel, TSplitAlign::alLeft);
  top->addWidget(SelectPanel, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusText = new QLabel(StatusBar);
  StatusBar->addWidget(StatusText, 1);
  top->addWidget(StatusBar);

  LayoutBar(false);
  const QFontMetrics fm = fontMetrics();
  resize(fm.horizontalAdvance(QLatin1Char('0')) * 72, fm.height() * 32);
  // Starting sizes in digit widths. With 8 pixel digits the window is 576 wide and the tree 152;
  // of the remaining 424 the settings grid gets 144 and the parameter grid 280.
  const int treeWidth = fm.horizontalAdvance(QLatin1Char('0')) * 19;
  SplitL->Splitter()->setSizes({treeWidth, width() - treeWidth});
  const int optWidth = fm.horizontalAdvance(QLatin1Char('0')) * 18;
  SplitR->Splitter()->setSizes({width() - treeWidth - optWidth, optWidth});

  connect(TreeView, &QTreeWidget::itemSelectionChanged, this,
          [this] { GuiCommand::Run([this] { TreeSelectionChanged(); }); });
  connect(TreeView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { TreePopupMenu->popup(TreeView->viewport()->mapToGlobal(p)); });
  connect(CommentEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { GuiCommand::Run([&] { CommentChanged(t.toStdString()); }); });
  // Unlike textEdited of the line edit above, textChanged also fires when code sets the text.
  // Without the flag, showing a node would count as an edit by the user.
  connect(ExpressionMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (!m_settingComment) GuiCommand::Run([this] { CommentChanged(MemoText()); });
  });
  connect(ExpressionMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu* menu = ExpressionMemo->createStandardContextMenu();
    // The menu is made anew for each request, so it deletes itself when it closes; otherwise one
    // would pile up per click.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The expression's own commands follow the editor's.
    if (auto* expr = dynamic_cast<TMNodeExpr*>(CurrentMNode)) {
      TNodeCommandList commands;
      expr->AddHandlersToMenu(commands);
      if (!commands.empty()) menu->addSeparator();
      for (const TNodeCommand& c : commands) {
        QAction* a = menu->addAction(Q(c.Caption));
        a->setStatusTip(Q(c.Hint));
        // The call is copied into the handler, since the command list is gone by the time the user
        // picks an entry.
        connect(a, &QAction::triggered, this, [call = c.Call] { GuiCommand::Run(call); });
      }
    }
    menu->popup(ExpressionMemo->mapToGlobal(p));
  });
  // This connection just saves the choice. The one that shows the chosen node is made in
  // StuffSelector when the selector is first filled.
  connect(ActiveObject, &QComboBox::activated, this, [this](int) { SaveComboBox(ActiveObject); });
}

QAction* TConstantsForm::Action(const std::string& name) const {
  // Looks the action up by object name and gives null for an unknown one. The menu updates use the
  // result unchecked, so the names in the menu tables and in those calls must change together.
  return findChild<QAction*>(Q(name));
}

namespace {
using ConstFrm::TMenuRow;
} // namespace

void TConstantsForm::BuildMenus() {
  TreePopupMenu = new QMenu(this);
  TreePopupMenu->setObjectName(QStringLiteral("TreePopupMenu"));
  ParPopupMenu = new QMenu(this);
  ParPopupMenu->setObjectName(QStringLiteral("ParPopupMenu"));
  OptPopupMenu = new QMenu(this);
  OptPopupMenu->setObjectName(QStringLiteral("OptPopupMenu"));
  FixPopupMenu = new QMenu(this);
  FixPopupMenu->setObjectName(QStringLiteral("FixPopupMenu"));

  const auto add = [this](QMenu* menu, const TMenuRow& r, QWidget* scope,
                          std::function<void()> call) {
    // The grid's own keys while the grid has the focus.
    QAction* a = ConstFrm::AddMenuRow(menu, r, scope, Qt::WidgetWithChildrenShortcut);
    connect(a, &QAction::triggered, this, [call = std::move(call)] { GuiCommand::Run(call); });
    return a;
  };
  const TMenuRow par[] = {
      {"CutParItem", "C&ut", "Copy and Clear Selected region", "Ctrl+X"},
      {"CopyParItem", "&Copy", "Copy selected region to clipboard", "Ctrl+C"},
      {"CopyWithLabelsItem", "Copy with Labels",
       "Copy selected cells to clipboard, including row and column labels", ""},
      {"PasteParItem", "&Paste", "Paste values from clipboard", "Ctrl+V"},
      {"EditParItem", "&Edit", "Edit current cell", "F2"},
      {"ClearParItem", "C&lear", "Clear Selected Cells", "Ctrl+Del"},
      {"TurnonMouseAdjustItem", "&Turn on Mouse Adjust",
       "Toggle adjusment of values with mouse wheel", "F3"},
      {"AbortMouseAdjustItem", "A&bort Mouse Adjust", "Revert to value before mouse adjustment",
       "Esc"},
      {"ConverttoPerturbationItem", "Con&vert to Perturbation", "", ""},
      {"MatrixElementsItem", "&Matrix Elements", "", ""},
      {"ShowFullNameItem", "Show &Full Name",
       "Show full parameter name (for specifying constraints)", ""},
      {"AddAllLevelsItem", "Add All Levels", "Add custom population entries for all levels", ""},
      {"RenameParameterItem", "Re&name Parameter...", "Rename current parameter", ""},
      {"RemoveParameterItem", "&Remove Parameter(s)", "Remove selected custom parameters", ""},
      {"RemoveAllParametersItem", "Remove All Parameters", "Remove all custom parameters", ""},
  };
  // A grid change the user can undo as one step, refused while a calculation runs.
  const auto inEditStep = [this](std::function<void()> change) {
    // The busy test runs when the command is used, not when the menu is built. The update is
    // declared before the step begins and ends after EndEditStep, so the rebuild it sets off finds
    // the step already closed.
    return [this, change = std::move(change)] {
      if (Busy()) return;
      TGlobalUpdate update;
      BeginEditStep();
      change();
      EndEditStep();
    };
  };
  // Paired with the rows of par by position, so an entry added or moved in one list needs the same
  // change in the other. There must be at least as many calls as rows, because the loop runs over
  // par.
  const std::function<void()> parCalls[] = {
      inEditStep([this] {
        // The copy has to come before the clearing, which empties the same cells.
        ParGrid->CopyToClipboard(false);
        ParGrid->ClearSelection();
      }),
      [this] { ParGrid->CopyToClipboard(false); },
      [this] { ParGrid->CopyToClipboard(true); },
      inEditStep([this] { ParGrid->PasteFromClipboard(); }),
      [this] {
        if (Busy()) return;
        ParGrid->edit(ParGrid->currentIndex());
      },
      inEditStep([this] { ParGrid->ClearSelection(); }),
      [this] { ToggleMouseAdjust(); },
      [this] { AbortMouseAdjust(); },
      [this] { ConverttoPerturbationItemClick(); },
      [this] { MatrixElementsItemClick(); },
      [this] { ShowFullName(); },
      [this] { AddAllLevelsItemClick(); },
      [this] { RenameParameters(); },
      [this] { RemoveParameters(); },
      [this] { RemoveAllParameters(); },
  };
  for (size_t i = 0; i < std::size(par); ++i)
    add(ParPopupMenu, par[i], ParGrid, parCalls[i]);
  // Marks where the fixed entries end. UpdateParMenu removes whatever stands from this position
  // on, so a fixed entry added later than this line would be lost at the next refresh.
  FParMenuCount = int32_t(ParPopupMenu->actions().size());

  const TMenuRow opt[] = {
      {"OptCutItem", "C&ut", "Copy and Clear Selected region", "Ctrl+X"},
      {"OptCopyItem", "&Copy", "Copy selected region to clipboard", "Ctrl+C"},
      {"OptCopyWithLabelsItem", "Copy With Labels",
       "Copy selected cells to clipboard, including row and column labels", ""},
      {"OptPasteItem", "&Paste", "Paste values from clipboard", "Ctrl+V"},
      {"OptEditItem", "&Edit", "Edit current cell", "F2"},
      {"OptClearItem", "C&lear", "Clear Selected Cells", "Ctrl+Del"},
  };
  const std::function<void()> optCalls[] = {
      [this] {
        if (Busy()) return;
        OptGrid->CopyToClipboard(false);
        ClearSettings();
      },
      [this] { OptGrid->CopyToClipboard(false); },
      [this] { OptGrid->CopyToClipboard(true); },
      [this] {
        if (Busy()) return;
        TGlobalUpdate update;
        // A paste may cover several cells, and OptGridSetEditText opens a step for each text it
        // accepts; this step brackets them all. The update around it holds the rebuild back until
        // the last cell is written.
        m_history.BeginStep();
        OptGrid->PasteFromClipboard();
        m_history.EndStep();
      },
      [this] {
        if (Busy()) return;
        OptGrid->edit(OptGrid->currentIndex());
      },
      [this] { ClearSettings(); },
  };
  for (size_t i = 0; i < std::size(opt); ++i)
    add(OptPopupMenu, opt[i], OptGrid, optCalls[i]);

  const TMenuRow fix[] = {
      {"FixAllItem", "Fi&x All Parameters...", "Fix all parameters", ""},
      {"FloatallnonZeroItem", "Float All non-&Zero...", "Float All non zero parameters", ""},
      {"SetAllIncrementsItem", "Set All Increments...",
       "Set increments used for derivatives to a multiple of the standard deviation of the "
       "parameter",
       ""},
      {"ClearAllIncrementsItem", "Clear All Increments...", "Reset increments to the default", ""},
      {"ClearAllStdDev", "Clear All Std Dev...", "Clear all standard deviations for autofitting",
       ""},
  };
  // The row's position is the command number given to FixCommand, so reordering the table changes
  // what the entries do: "Set All Increments..." passes 2. The actions are also kept in
  // m_modelChanging, which UpdateActions disables while a calculation runs.
  for (int32_t i = 0; i < int32_t(std::size(fix)); ++i)
    m_modelChanging.push_back(add(FixPopupMenu, fix[i], this, [this, i] { FixCommand(i); }));
  connect(FixAllButton, &QToolButton::clicked, this,
          [this] { FixPopupMenu->popup(QCursor::pos()); });
  connect(ConvertUnitsButton, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { ConvertUnits(); }); });

  // Undo and redo of this window's edits.
  auto* undo = new QAction(QStringLiteral("&Undo"), this);
  undo->setObjectName(QStringLiteral("UndoItem"));
  undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
  undo->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works only once its action belongs to a widget. These two actions are in no menu
  // here, so they are added to the window itself, and their keys are not tied to a grid as those
  // of the popup menus are.
  addAction(undo);
  connect(undo, &QAction::triggered, this, [this] { GuiCommand::Run([this] { Undo(); }); });
  auto* redo = new QAction(QStringLiteral("&Redo"), this);
  redo->setObjectName(QStringLiteral("RedoItem"));
  redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
  redo->setShortcutContext(Qt::WindowShortcut);
  addAction(redo);
  connect(redo, &QAction::triggered, this, [this] { GuiCommand::Run([this] { Redo(); }); });

  // The tree's menu: the node commands and the model tools.
  BuildTreeMenu();

  ParGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ParGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateParMenu();
    ParPopupMenu->popup(ParGrid->viewport()->mapToGlobal(p));
  });
  OptGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(OptGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    UpdateOptMenu();
    OptPopupMenu->popup(OptGrid->viewport()->mapToGlobal(p));
  });
  // A second refresh for menus opened by another route than the handlers above. On the right-click
  // route it runs twice, which does no harm because the node's entries are removed before they are
  // added again.
  connect(ParPopupMenu, &QMenu::aboutToShow, this, [this] { UpdateParMenu(); });
  connect(OptPopupMenu, &QMenu::aboutToShow, this, [this] { UpdateOptMenu(); });
}

void TConstantsForm::UpdateParMenu() {
  TMNode* node = CurrentMNode;
  Action("PasteParItem")->setEnabled(!Busy() && WCompat::ClipboardHasText());
  // Column 2 of the parameter grid is not opened by this command.
  Action("EditParItem")->setEnabled(!Busy() && ParGrid->Col() != 2);
  const bool stateOrNucleus = dynamic_cast<TState*>(node) || dynamic_cast<TNucleus*>(node);
  Action("ConverttoPerturbationItem")->setVisible(stateOrNucleus);
  Action("MatrixElementsItem")->setVisible(stateOrNucleus);
  Action("AddAllLevelsItem")
      ->setVisible(dynamic_cast<TManifold*>(node) || dynamic_cast<TState*>(node));
  const bool parameterList = dynamic_cast<TManifold*>(node) || dynamic_cast<TMNodeWithExprs*>(node);
  for (const char* name : {"RenameParameterItem", "RemoveParameterItem", "RemoveAllParametersItem"})
    Action(name)->setVisible(parameterList);
  Action("TurnonMouseAdjustItem")
      ->setText(m_mouseAdjust ? QStringLiteral("&Turn off Mouse Adjust")
                              : QStringLiteral("&Turn on Mouse Adjust"));
  Action("AbortMouseAdjustItem")->setVisible(m_mouseAdjust);
  // The node's own commands after the fixed entries, made afresh each time.
  const QList<QAction*> all = ParPopupMenu->actions();
  // Walks a copy of the action list, because removeAction changes the menu's own. The separator
  // before the node's commands goes too. Deletion is deferred, since one of these actions may
  // still be delivering its click.
  for (int32_t i = FParMenuCount; i < int32_t(all.size()); ++i) {
    ParPopupMenu->removeAction(all[i]);
    all[i]->deleteLater();
  }
  if (node) {
    TNodeCommandList commands;
    node->AddHandlersToMenu(commands);
    if (!commands.empty()) ParPopupMenu->addSeparator();
    for (const TNodeCommand& c : commands) {
      QAction* a = ParPopupMenu->addAction(Q(c.Caption));
      a->setStatusTip(Q(c.Hint));
      connect(a, &QAction::triggered, this, [call = c.Call] { GuiCommand::Run(call); });
    }
  }
}

void TConstantsForm::UpdateOptMenu() {
  Action("OptPasteItem")->setEnabled(!Busy() && WCompat::ClipboardHasText());
}

// ---------------------------------------------------------------- the base

TMNodeClass TConstantsForm::BaseNodeClass() const {
  // When a new base node is announced, the base class binds this window to it only if it is of
  // this class or derived from it.
  return &TMixture::StaticClassInfo();
}

bool TConstantsForm::CanRestuff() const {
  // A rebuild would close the cell the user is typing in. When this returns false for a visible
  // window, Restuff leaves it marked and asks for another idle-time update, so the rebuild is
  // tried again after the editing ends.
  return TChildForm::CanRestuff() && !ParGrid->Editing() && !OptEditing(OptGrid);
}

void TConstantsForm::SetBaseNode(TMNode* node) {
  // A new or reopened project: nothing of the old one can be undone.
  if (node != BaseNode) m_history.Clear();
  // The node and row of a mouse adjustment belong to the view being left. They are reset before
  // the base call, which may rebuild and show a node straight away.
  m_adjustNode = nullptr;
  FAdjustRow = -1;
  TChildForm::SetBaseNode(node);
}

bool TConstantsForm::Busy() const {
  return Global::CalculationInProgress();
}

void TConstantsForm::SetStatus(const std::string& text) {
  StatusText->setText(Q(text));
}

std::string TConstantsForm::StatusMessage() const {
  return StatusText->text().toStdString();
}

void TConstantsForm::CommitEditors() {
  // The step is closed last, so that the text written by the closing editors still belongs to it.
  if (ParGrid->Editing()) ParGrid->EndEditing(true);
  static_cast<TOptGrid*>(OptGrid)->Commit();
  EndEditStep();
}

// ---------------------------------------------------------------- the tree

int32_t TConstantsForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                    QTreeWidgetItem*& parent) {
  // The selector entry and the tree item both carry the node's address as their key; FindObject
  // and SetItemIndex search by it to keep the two in step.
  ActiveObject->addItem(Q(kind + name), ObjectData(node));
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
  item->setText(0, Q(name));
  item->setToolTip(0, Q(kind + name)); // the kind and the path, as the selector lists it
  item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
  const int32_t setting = ColourSetting(node);
  const QColor back = TreeView->palette().color(QPalette::Base);
  // Packs the background the way FromTColor unpacks it, red lowest: red 255, green 128, blue 0
  // becomes 0x0080FF.
  const uint32_t backRgb =
      uint32_t(back.red()) | uint32_t(back.green()) << 8 | uint32_t(back.blue()) << 16;
  // The range is tested in both arguments, so GetColour is not called with a setting number the
  // node does not have.
  const int32_t colour = ConstFrmRules::TreeItemColour(
      setting > 0 && setting <= node->NSettings() && node->IsSettingColour(setting),
      setting > 0 && setting <= node->NSettings() ? node->GetColour(setting) : 0, backRgb);
  item->setForeground(0, FromTColor(colour));
  // parent is a reference: the caller gets the new item back and hangs the node's children under
  // it.
  parent = item;
  return ActiveObject->count() - 1;
}

void TConstantsForm::StuffSelector(TMNode* node) {
  // Typed text is written while the shown node is still current; the steps below may change it.
  if (ParGrid->Editing()) ParGrid->EndEditing(true);
  SetStatus("");
  try {
    // A failure while the properties are put in order is reported in the status bar and does not
    // stop the rebuild, so the tree is still filled.
    BaseStuffSelector(node);
  } catch (const std::exception& e) {
    SetStatus(e.what());
  }
  if (node && node->Destroying()) node = nullptr;
  {
    TGlobalUpdate update;
    // Clearing and filling the tree changes its selection. Without the blocker each change would
    // reach TreeSelectionChanged and show nodes from a half-built tree.
    const QSignalBlocker treeBlock(TreeView);
    ActiveObject->clear();
    // The selector outlives many rebuilds, so a property on it records that the handler is
    // connected; without it a choice would be handled once per rebuild.
    if (!ActiveObject->property("orvanteSelector").toBool()) {
      ActiveObject->setProperty("orvanteSelector", true);
      connect(ActiveObject, &QComboBox::activated, this,
              [this](int) { GuiCommand::Run([this] { ComboBoxChange(ActiveObject); }); });
    }
    TreeView->clear();
    if (node) {
      // Stuff nests each node's children under the item StuffObject hands back.
      std::function<void(TMNode*, const std::string&, QTreeWidgetItem*)> walk =
          [&](TMNode* n, const std::string& prefix, QTreeWidgetItem* parent) {
            // Lists a node before its children and passes on the path so far. The mixture adds
            // nothing to it, so its child A is listed as kind and "A", and a child B of that as
            // kind and "A - B". The tree shows the bare name, with the full path in the tooltip.
            if (!n || n->Destroying()) return;
            const std::string kind = ChildForm::KindLabel(n);
            std::string childPrefix;
            QTreeWidgetItem* item = parent;
            if (dynamic_cast<TMixture*>(n)) {
              StuffObject(kind, n->GetName(), n, item);
            } else if (n->IsMNodePair()) {
              const std::string label = ChildForm::PairLabel(n);
              StuffObject(kind + prefix, label, n, item);
              childPrefix = prefix + label + " - ";
            } else {
              StuffObject(kind + prefix, n->GetName(), n, item);
              childPrefix = prefix + n->GetName() + " - ";
            }
            for (int32_t i = 0; i < n->Count(); ++i)
              walk(n->GetItem(i), childPrefix, item);
          };
      walk(node, "", nullptr);
      if (ActiveObject->count() > 0) ActiveObject->setCurrentIndex(0);
    }
    UpdateComboBox(ActiveObject, CurrentMNode);
    // Cleared while the update is still open, so the end of the update does not find this window
    // marked and rebuild it again.
    RestuffPending = false;
  }
  TreeView->expandAll();
  // During Restuff a bulk change is open, so this call records the first entry as current and
  // marks the window instead of showing the node; Restuff then calls ShowItem itself. Outside a
  // bulk change the node is shown here.
  ComboBoxChange(ActiveObject);
  UpdateAlwaysVisible(true);
}

TMNode* TConstantsForm::MNodeFromTreeNode(QTreeWidgetItem* item) const {
  // The tree item holds a bare address that may be out of date, so nothing is read through it
  // until it has been found among the nodes of the current tree.
  if (!item || !BaseNode || BaseNode->Destroying()) return nullptr;
  auto* node = reinterpret_cast<TMNode*>(item->data(0, Qt::UserRole).value<quintptr>());
  // Compares pointers only, so a node that has gone is recognised safely.
  if (!node || !MNode::IsValidChildOf<TMNode>(node, BaseNode)) return nullptr;
  return node->Destroying() ? nullptr : node;
}

int32_t TConstantsForm::SelectedCount() const {
  return int32_t(TreeView->selectedItems().size());
}

TMNode* TConstantsForm::SelectedNode(int32_t index) const {
  const QList<QTreeWidgetItem*> items = TreeView->selectedItems();
  // With nothing selected in the tree, the shown node stands in as the one selected node, at index
  // 0.
  if (items.isEmpty()) return index == 0 ? CurrentMNode : nullptr;
  if (index < 0 || index >= items.size()) return nullptr;
  return MNodeFromTreeNode(items[index]);
}

std::vector<TMNode*> TConstantsForm::SelectedNodes() const {
  std::vector<TMNode*> nodes;
  // At least one pass, so that an empty selection still asks for index 0 and yields the current
  // node. Nodes that are gone are left out, so the list can be shorter than SelectedCount.
  const int32_t n = std::max(SelectedCount(), 1);
  for (int32_t i = 0; i < n; ++i)
    if (TMNode* node = SelectedNode(i)) nodes.push_back(node);
  return nodes;
}

std::vector<TMNode*> TConstantsForm::SelectedMNodeList(bool pairsOnly) const {
  std::vector<TMNode*> list;
  const auto take = [&](TMNode* n) {
    if (!n || (pairsOnly && !n->IsMNodePair())) return;
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  };
  // The current node leads the list, and the duplicate test keeps it from appearing again. A
  // single selection is widened to siblings of the same class: with B current among A, B and C the
  // result is B, A, C. A larger selection is taken as it stands.
  take(CurrentMNode);
  if (SelectedCount() == 1 && CurrentMNode && CurrentMNode->Owner()) {
    TMNode* owner = CurrentMNode->Owner();
    for (int32_t i = 0; i < owner->Count(); ++i)
      if (TMNode* c = owner->GetItem(i); c->ClassName() == CurrentMNode->ClassName()) take(c);
  } else {
    for (TMNode* n : SelectedNodes())
      take(n);
  }
  return list;
}

void TConstantsForm::TreeSelectionChanged() {
  QTreeWidgetItem* item = TreeView->currentItem();
  // The current item need not be selected: a Ctrl click that deselects an item leaves it current.
  // The last of the selected items is shown instead, and with none selected the view stays as it
  // is.
  if (!item || !item->isSelected()) {
    const QList<QTreeWidgetItem*> items = TreeView->selectedItems();
    item = items.isEmpty() ? nullptr : items.last();
  }
  if (!item) return;
  CheckForNameChange();
  ShowItem(MNodeFromTreeNode(item));
  // Several items selected: every data cell turns grey.
  ParGrid->viewport()->update();
  OptGrid->viewport()->update();
}

void TConstantsForm::CheckForNameChange() {
  // CurrentName was stored when the node became current, so a difference means that the node or
  // something in its unique name was renamed since.
  if (isVisible() && CurrentMNode && !CurrentMNode->Destroying() &&
      CurrentMNode->UniqueName(false) != CurrentName)
    Restuff();
}

// ---------------------------------------------------------------- showing

TMNodeHelper* TConstantsForm::Helper(TMNode* node) {
  if (!node) node = CurrentMNode;
  const auto make = [this](std::unique_ptr<TMNodeHelper>& h, auto* type) {
    using T = std::remove_pointer_t<decltype(type)>;
    // One helper per kind is made on first need and kept for later nodes. The type argument
    // carries just a type; its value is a null pointer that is not used. The first matching class
    // in the tests below decides.
    if (!h) h = std::make_unique<T>(this);
    return h.get();
  };
  if (dynamic_cast<TCorrelations*>(node))
    return make(FCorrelationsHelper, static_cast<TCorrelationsHelper*>(nullptr));
  if (dynamic_cast<TInterpolatedPartitionFunction*>(node))
    return make(FPartitionHelper, static_cast<TInterpolatedPartitionFunctionHelper*>(nullptr));
  if (dynamic_cast<TTable*>(node)) return make(FTableHelper, static_cast<TTableHelper*>(nullptr));
  return make(FDefaultHelper, static_cast<TMNodeHelper*>(nullptr));
}

void TConstantsForm::EmptyParGrid() {
  ParGrid->setEnabled(true);
  ParGrid->SetFixedRows(0);
  ParGrid->SetRowCount(1);
  ParGrid->SetColCount(2);
  ParGrid->SetLbl(0, " ");
  ParGrid->SetValid(0, 1, false);
}

void TConstantsForm::ShowItem(TMNode* node) {
  ParGrid->viewport()->update();
  OptGrid->viewport()->update();
  // What is typed is the user's: written to the node it was typed for.
  CommitEditors();
  // An earlier setting failed, or the commit just made did. The user gets the message and stays at
  // the old node with the failing row selected, and the requested node is not shown.
  if (CurrentMNode && !FPendingError.empty()) {
    const std::string message = FPendingError;
    // Must be cleared before the message box and the nested ShowItem, which would otherwise find
    // the same error and report it over again.
    FPendingError.clear();
    Prompts::Current().ErrorBox("Error", message);
    const int32_t row = FPendingRow;
    ShowItem(CurrentMNode);
    if (row >= 0 && row < OptGrid->RowCount()) OptGrid->setCurrentCell(row, 0);
    return;
  }
  FPendingError.clear();
  if (node && node->Destroying()) node = nullptr;
  if (node != CurrentMNode) {
    // A new node starts a new save; Abort still restores the old one's.
    FAdjustRow = -1;
    // Wheel changes to one node gather in an open history step; leaving the node closes it, so
    // changes to the next node do not join it.
    if (m_wheelStep) {
      m_history.EndStep();
      m_wheelStep = false;
    }
  }
  // No node is current while the grids are refitted. OptGridSetEditText, CommentChanged and
  // ParameterChanged return at once then, so cell events caused by the clearing cannot write into
  // either node.
  SetCurrentMNode(nullptr);
  m_currentHelper = nullptr;
  setWindowTitle(Q(DefaultCaption()));
  OptGrid->AutoDefaultRowHeight();
  ParGrid->SetDefaultRowHeight(OptGrid->verticalHeader()->defaultSectionSize());

  if (!node) {
    EmptyParGrid();
    OptGrid->clearContents();
    OptGrid->SetRowCount(1);
    OptGrid->SetCells(0, 0, "");
    OptGrid->SetCells(1, 0, "");
    {
      const QSignalBlocker block(TreeView);
      TreeView->clearSelection();
    }
    SetCommentOrExpr(true, "");
    SetMemoText("");
  } else {
    auto* expr = dynamic_cast<TMNodeExpr*>(node);
    SetCommentOrExpr(!expr, expr ? expr->GetText() : node->GetComment());
    if (QTreeWidgetItem* item = FindObject(TreeView, node)) {
      const QSignalBlocker block(TreeView);
      // An item that is already selected becomes current without touching the selection, which
      // keeps a multiple selection alive. Otherwise it becomes the only one selected. Signals are
      // blocked because the change would lead back into ShowItem.
      if (!item->isSelected())
        TreeView->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
      else
        TreeView->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
      TreeView->scrollToItem(item);
    }
    m_currentHelper = Helper(node);
    // SettingChanged below fills a row only for the current node, so the node must be current
    // again when SetupGrid returns.
    m_currentHelper->SetupGrid(node);
    const int32_t n = node->NSettings();
    OptGrid->clearContents();
    // The grid keeps one blank row for a node without settings.
    OptGrid->SetRowCount(std::max(n, 1));
    if (n == 0) {
      OptGrid->SetCells(0, 0, "");
      OptGrid->SetCells(1, 0, "");
    }
    for (int32_t i = 1; i <= n; ++i)
      SettingChanged(node, i);
    SetItemIndex(ActiveObject, node);
    FitOptColumns();
    m_currentHelper->SetWidths();
    if (CurrentMNode) setWindowTitle(Q(CurrentMNode->GetName() + " - " + DefaultCaption()));
  }
  UpdateAlwaysVisible(true);
  AdjustSplitters();
}

void TConstantsForm::FitOptColumns() {
  // Starts from the default width and only widens. With a focus margin of 2 and 8 pixel digits the
  // extra room is 2 * 3 + 8 = 14, so a widest text of 70 pixels gives a column of 84. Index 0 is
  // the value column here, because the name column is fixed and not counted.
  OptGrid->AutoAdjustColumn(0, false, true);
  OptGrid->setColumnWidth(0, OptGrid->DefaultColWidth);
  // The widest value with the room the style leaves around a cell's text.
  const QFontMetrics fm(OptGrid->font());
  int widest = 0;
  for (int32_t r = 0; r < OptGrid->RowCount(); ++r)
    widest = std::max(widest, fm.horizontalAdvance(Q(OptGrid->Cells(1, r))));
  const int margin =
      2 * (OptGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, OptGrid) + 1) +
      fm.horizontalAdvance(QLatin1Char('0'));
  if (OptGrid->columnWidth(0) < widest + margin) OptGrid->setColumnWidth(0, widest + margin);
}

void TConstantsForm::UpdateAlwaysVisible(bool force) {
  if (!(force || isVisible()) || !BaseNode || BaseNode->Destroying()) return;
  if (auto* units = dynamic_cast<TUnitsMNode*>(BaseNode))
    UnitsLabel->setText(Q(units->UnitsName()));
}

// ---------------------------------------------------------------- changes

void TConstantsForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  // Another project: nothing of the old one can be undone.
  if ((change == TMNodeChange::mnDestroy && node && node == BaseNode) ||
      (change == TMNodeChange::mnNewBaseNode && node && node->InheritsFrom(BaseNodeClass())))
    m_history.Clear();
  // The history's records point at nodes directly, which is why it has been emptied above when the
  // whole tree goes or is replaced.
  if (change == TMNodeChange::mnDestroy && node) {
    if (node == m_adjustNode) m_adjustNode = nullptr;
    // The shown node going: the view empties at once, so nothing of it is
    // read or written again.
    if (CurrentMNode && (node == CurrentMNode || node->IsAncestorOf(CurrentMNode))) {
      // Set to null before ShowItem, which commits open editors: with no current node the typed
      // text is dropped instead of being written into a node that is being destroyed.
      CurrentMNode = nullptr;
      if (isVisible()) ShowItem(nullptr);
    }
  }
  TChildForm::MNodeChange(node, change, index);
  if (!isVisible()) return;
  UpdateAlwaysVisible(false);
  // The window's own typing reaches the node inside a TGlobalUpdate, so a notice sent during that
  // write finds the count above zero and does not redraw the pane under the user's cursor. Changes
  // made elsewhere outside a bulk change are shown at once.
  if (change == TMNodeChange::mnCommentChanged && node && node == CurrentMNode &&
      Global::GlobalUpdateCount() == 0)
    ShowItem(CurrentMNode);
}

void TConstantsForm::ParameterChanged(TMNode* node, int32_t index) {
  if (m_currentHelper && CurrentMNode) m_currentHelper->ParameterChanged(node, index);
}

void TConstantsForm::SettingChanged(TMNode* node, int32_t index) {
  // Typing writes the model at every change, and the model's notice comes back here. Refilling the
  // cell now would disturb the text being typed.
  if (OptEditing(OptGrid)) return;
  if (node && node == CurrentMNode && index >= 1 && index <= node->NSettings()) {
    if (index > OptGrid->RowCount()) OptGrid->SetRowCount(index);
    OptGrid->SetCells(0, index - 1, node->GetSettingNames(index));
    std::string text = node->SettingToStr(index);
    // Text that begins with a minus sign or a digit, such as "-1" or "3", is written again in the
    // quantum number format. Other text, such as a named value, is shown as the node gives it.
    if (node->IsSettingQuantum(index) && !text.empty() &&
        (text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
      text = TMixtureMNode::QuantumNumberToStr(dynamic_cast<TMixtureMNode*>(node),
                                               node->GetSetting(index));
    OptGrid->SetCells(1, index - 1, text);
  }
  CheckForNameChange();
}

void TConstantsForm::PropNameChanged(TMNode* node, int32_t index) {
  if (node != CurrentMNode || !node) return;
  // In a bulk change this just marks the window; the rebuild follows when the change ends.
  if (Global::GlobalUpdateCount() > 0) {
    Restuff();
    return;
  }
  for (int32_t i = 1; i <= node->NSettings() && i <= OptGrid->RowCount(); ++i)
    OptGrid->SetCells(0, i - 1, node->GetSettingNames(i));
  const int32_t helperRows = m_currentHelper ? m_currentHelper->ExtraParRows() : 0;
  // The grid has a title row, one row per parameter and the helper's own rows: 4 parameters and 2
  // extra rows make 7. Any other count means that parameters came or went, and the node is shown
  // afresh; otherwise new labels are enough and the selected cell stays.
  if (ParGrid->RowCount() != node->GetNParameters() + 1 + helperRows) {
    ShowItem(node);
    return;
  }
  for (int32_t i = 1; i <= node->GetNParameters(); ++i)
    if (ParGrid->GetLbl(i) != node->GetParameterNames(i))
      ParGrid->SetLbl(i, node->GetParameterNames(i));
}

void TConstantsForm::UpdateActions() {
  // The base runs first, as it may carry out a waiting rebuild and so change the current node and
  // helper used below.
  TChildForm::UpdateActions();
  const bool busy = Busy();
  for (QAction* a : m_modelChanging)
    a->setEnabled(!busy);
  ConvertUnitsButton->setEnabled(!busy);
  FixAllButton->setEnabled(!busy);
  CommentEdit->setReadOnly(busy);
  ExpressionMemo->setReadOnly(busy);
  const bool editing = ParGrid->Editing() || OptEditing(OptGrid);
  // An edit step may stay open as long as a cell is being typed in; the first idle update without
  // an open editor closes it.
  if (!editing) EndEditStep();
  if (isVisible() && !editing) {
    CheckForNameChange();
    if (m_currentHelper && CurrentMNode) m_currentHelper->UpdateAction();
    if (FPendingEdit && !busy) {
      if (ParGrid->hasFocus())
        ParGrid->edit(ParGrid->currentIndex());
      else if (OptGrid->hasFocus())
        OptGrid->edit(OptGrid->currentIndex());
    }
  }
  // The request is dropped whether or not an editor was opened, so a double click made during a
  // calculation does not open one later.
  FPendingEdit = false;
}

void TConstantsForm::hideEvent(QHideEvent* event) {
  // The base class unbinds the window from its tree when it is hidden, so the typed text is
  // written first. A spontaneous hide, such as minimising by the window system, keeps the editors
  // as they are.
  if (!event->spontaneous()) CommitEditors();
  TChildForm::hideEvent(event);
}

void TConstantsForm::changeEvent(QEvent* event) {
  // Going to another window ends the typing, so the model already has the text when the user works
  // elsewhere.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) CommitEditors();
  TChildForm::changeEvent(event);
}

// ---------------------------------------------------------------- settings

void TConstantsForm::OptGridSetEditText(int32_t col, int32_t row, const std::string& value) {
  TMNode* node = CurrentMNode;
  // Column 1 holds the values. Blank text is ignored, so a user who deletes the old text before
  // typing the new leaves the setting unchanged meanwhile; ClearSettings is the way back to the
  // default.
  if (col != 1 || !node || Trim(value).empty()) return;
  const int32_t i = row + 1;
  if (i < 1 || i > node->NSettings()) return;
  // The redraw is queued until the present event is done. SettingChanged compares the address with
  // the current node before it uses it, so a node that has gone by then is not touched.
  if (Busy()) {
    // Refused: the cell shows the model's value again.
    QMetaObject::invokeMethod(
        this, [this, node, i] { SettingChanged(node, i); }, Qt::QueuedConnection);
    return;
  }
  // Each new text starts clean: correcting a bad entry removes the error that the earlier text
  // left for ShowItem.
  FPendingError.clear();
  try {
    TGlobalUpdate update;
    m_history.BeginStep();
    // Ends the step also when a setter throws. It is declared after the update and so destroyed
    // first, which closes the step before the rebuild can start.
    struct TEnd {
      TMNodeEditHistory& h;
      ~TEnd() { h.EndStep(); }
    } end{m_history};
    std::vector<TMNode*> targets{node};
    // A value typed with several items selected goes to the selected nodes of the same class as
    // well, as the same setting number has the same meaning there. Others in the selection are
    // passed over.
    if (SelectedCount() > 1)
      for (TMNode* other : SelectedNodes())
        if (other != node && other->ClassName() == node->ClassName()) targets.push_back(other);
    // The old values are read before the first write, in the same order as targets, because
    // writing one node might alter another.
    std::vector<int32_t> old;
    for (TMNode* t : targets)
      old.push_back(t->GetSetting(i));
    if (node->IsSettingQuantum(i)) {
      int32_t q = 0;
      const auto* mixture = dynamic_cast<TMixture*>(node->Root());
      const TQuantumNumberFormat format =
          mixture ? mixture->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
      // A text that reads as a number in the project's format is stored directly; anything else,
      // such as a named value, goes through the node's own conversion. Without a mixture at the
      // root the format falls back to qftJ.
      if (QuantumNumber::TryStrToQuantumNumber(Trim(value), q, format))
        node->SetSetting(i, q);
      else
        node->SetSettingFromStr(i, value);
    } else if (node->IsSettingColour(i)) {
      node->SetSetting(i, MNodeColour::StrToColour(value, true));
    } else {
      node->SetSettingFromStr(i, value);
    }
    if (value.find("...") != std::string::npos) {
      // The dialog's answer, not the list entry, is what the cell and its
      // editor hold from now on.
      const QString text = Q(node->SettingToStr(i));
      OptGrid->SetCells(1, row, text.toStdString());
      if (auto* combo = qobject_cast<QComboBox*>(OptGrid->Editor())) {
        const QSignalBlocker block(combo);
        combo->setCurrentText(text);
      }
    }
    // The other nodes get the first node's resulting text and not the typed one, so an entry
    // ending in "..." opens its dialog once and its answer is used for all of them.
    const std::string text = node->SettingToStr(i);
    for (size_t k = 1; k < targets.size(); ++k)
      targets[k]->SetSettingFromStr(i, text);
    // Nodes whose value did not change leave no record: setting 2 on nodes that held 1 and 2
    // records the first alone.
    for (size_t k = 0; k < targets.size(); ++k) {
      TMNodeEdit e;
      e.Node = targets[k];
      e.Kind = TMNodeEditKind::Setting;
      e.Index = i;
      e.OldValue = old[k];
      e.NewValue = targets[k]->GetSetting(i);
      if (e.OldValue != e.NewValue) m_history.Record(e);
    }
  } catch (const std::exception& e) {
    // Text arrives while it is being typed, so a half-finished entry can fail. The error is shown
    // in the status bar for now, and the message box waits until ShowItem is called.
    FPendingRow = row;
    FPendingError = e.what();
    SetStatus(FPendingError);
  }
}

void TConstantsForm::ClearSettings() {
  if (Busy()) return;
  // With a text editor open the command works on its text, deleting the selection or the character
  // after the cursor, and leaves the setting rows alone.
  if (QLineEdit* editor = OptGrid->TextEditor()) {
    editor->del();
    return;
  }
  TMNode* node = CurrentMNode;
  if (!node) return;
  const GridText::TArea area = OptGrid->Selection();
  TGlobalUpdate update;
  m_history.BeginStep();
  struct TEnd {
    TMNodeEditHistory& h;
    ~TEnd() { h.EndStep(); }
  } end{m_history};
  // Clearing gives each selected setting its default value instead of a blank: rows 1 to 2 reset
  // settings 2 and 3. Rows beyond the node's settings, such as the blank row of a node without
  // any, are skipped. Unlike typed text, this affects the current node alone.
  for (int32_t row = area.Top; row <= area.Bottom; ++row) {
    const int32_t i = row + 1;
    if (i < 1 || i > node->NSettings()) continue;
    TMNodeEdit e;
    e.Node = node;
    e.Kind = TMNodeEditKind::Setting;
    e.Index = i;
    e.OldValue = node->GetSetting(i);
    node->SetSettingFromStr(i, node->GetDefaultSettings(i));
    e.NewValue = node->GetSetting(i);
    if (e.OldValue != e.NewValue) m_history.Record(e);
  }
}

// ---------------------------------------------------------------- comment

namespace {
// Plain functions, because an edit record stores a pointer to the one that suits the node, so the
// same text edit can serve expressions and comments.
void SetExpressionText(TMNode* node, const std::string& text) {
  if (auto* expr = dynamic_cast<TMNodeExpr*>(node))
    expr->SetText(text);
  else
    node->SetComment(text);
}
void SetCommentText(TMNode* node, const std::string& text) {
  node->SetComment(text);
}
} // namespace

void TConstantsForm::SetCommentOrExpr(bool isComment, const std::string& text) {
  // Held up while the controls are filled, so CommentChanged does not take the new node's text for
  // typing.
  m_settingComment = true;
  CommentLabel->setText(isComment ? QStringLiteral("&Comment:") : QStringLiteral("E&xpression:"));
  // The memo can serve comments as well as expressions; the rule looks at the kind and the text.
  // The label's shortcut follows whichever control is shown.
  if (!ConstFrmRules::UsesCommentMemo(!isComment, text)) {
    ExpressionMemo->hide();
    CommentEdit->show();
    CommentEdit->setText(Q(text));
    CommentLabel->setBuddy(CommentEdit);
  } else {
    CommentEdit->hide();
    CommentEdit->clear();
    ExpressionMemo->show();
    SetMemoText(text);
    CommentLabel->setBuddy(ExpressionMemo);
  }
  m_settingComment = false;
}

bool TConstantsForm::UsingMemo() const {
  // Asks whether the memo was hidden explicitly. isVisible would also be false while the whole
  // window is not on screen.
  return !ExpressionMemo->isHidden();
}

void TConstantsForm::SetMemoText(const std::string& text) {
  // Restores the former value instead of false, since SetCommentOrExpr calls this with the flag
  // already up and still needs it afterwards.
  const bool was = m_settingComment;
  m_settingComment = true;
  ExpressionMemo->setPlainText(Q(text));
  m_settingComment = was;
}

std::string TConstantsForm::MemoText() const {
  return ExpressionMemo->toPlainText().toStdString();
}

void TConstantsForm::CommentChanged(const std::string& text) {
  TMNode* node = CurrentMNode;
  if (!node || m_settingComment) return;
  auto* expr = dynamic_cast<TMNodeExpr*>(node);
  const std::string old = expr ? expr->GetText() : node->GetComment();
  if (Busy()) {
    // Refused: the pane shows the model's text again.
    SetCommentOrExpr(!expr, old);
    return;
  }
  // Equal text means there is nothing to write or undo.
  if (old == text) return;
  TGlobalUpdate update;
  TMNodeEdit e;
  e.Node = node;
  e.Kind = TMNodeEditKind::Text;
  e.OldText = old;
  e.NewText = text;
  e.SetText = expr ? &SetExpressionText : &SetCommentText;
  // Written first and recorded afterwards, so a text that the node refuses with an exception
  // leaves no entry in the history.
  e.SetText(node, text);
  m_history.Record(e);
}

// ---------------------------------------------------------------- layout

bool TConstantsForm::SideBySide() const {
  return SplitL->Vertical();
}

void TConstantsForm::LayoutBar(bool stacked) {
  auto* bar = static_cast<QGridLayout*>(Panel->layout());
  for (QWidget* w : {static_cast<QWidget*>(ActiveObject), static_cast<QWidget*>(FixAllButton),
                     static_cast<QWidget*>(ConvertUnitsButton), static_cast<QWidget*>(UnitsLabel)})
    bar->removeWidget(w);
  // Stretch factors stay with the grid's columns after the widgets are removed, so the old
  // arrangement's must be reset. Stacked, the empty column 3 stretches and keeps the buttons to
  // the left; side by side, the selector's column 0 does.
  for (int c = 0; c < 5; ++c)
    bar->setColumnStretch(c, 0);
  if (stacked) {
    // The buttons first, the selector on a line of its own below them.
    bar->addWidget(FixAllButton, 0, 0);
    bar->addWidget(ConvertUnitsButton, 0, 1);
    bar->addWidget(UnitsLabel, 0, 2);
    bar->setColumnStretch(3, 1);
    bar->addWidget(ActiveObject, 1, 0, 1, 4);
  } else {
    bar->addWidget(ActiveObject, 0, 0);
    bar->setColumnStretch(0, 1);
    bar->addWidget(FixAllButton, 0, 1);
    bar->addWidget(ConvertUnitsButton, 0, 2);
    bar->addWidget(UnitsLabel, 0, 3);
  }
  // The stacked arrangement puts the panes above one another and needs more height: with 16 pixel
  // lines the least is 288 against 192.
  setMinimumHeight(fontMetrics().height() * (stacked ? 18 : 12));
}

void TConstantsForm::FlipOrientation() {
  // The present state decides the target, so each call changes over to the other arrangement.
  const bool toStacked = SideBySide();
  LayoutBar(toStacked);
  const int s = toStacked ? TreeView->height() : TreeView->width();
  const int total = toStacked ? SelectPanel->height() : SelectPanel->width();
  const int size = std::max(s, total);
  // The tree starts with a third and the value panel with the rest, so a size of 600 gives 200 and
  // 400. This is a rough start, which AdjustSplitters refines right after a flip in resizeEvent.
  SplitL->Flip(size / 3, 2 * size / 3);
  SplitR->Flip(2 * size / 3, 0);
}

void TConstantsForm::resizeEvent(QResizeEvent* event) {
  TChildForm::resizeEvent(event);
  // The flip comes first, because AdjustSplitters measures widths or heights according to the
  // orientation in force.
  if (ConstFrmRules::ShouldFlip(SideBySide(), width(), height())) FlipOrientation();
  AdjustSplitters();
}

int32_t TConstantsForm::ShareNeed(bool sideBySide, QWidget* grid, int32_t available) const {
  // Callers must pass a table view, as the cast is not checked. The result is a width when the
  // panes stand side by side and a height when they are stacked.
  auto* view = static_cast<QTableView*>(grid);
  if (sideBySide) return NGrid::NaturalWidth(*view);
  const int line = view->showGrid() ? 1 : 0;
  const int rows = view->model() ? view->model()->rowCount() : 0;
  const int rowHeight = view->verticalHeader()->defaultSectionSize();
  // Ten rows of 20 pixels with grid lines need 21 * 10 + 1 + 2 = 213, before the header and scroll
  // bar are added.
  int height = (rowHeight + line) * rows + line + 2;
  if (view->horizontalHeader()->isVisible()) height += view->horizontalHeader()->height();
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  int width = NGrid::NaturalWidth(*view);
  // A third of the space is taken as the likely share. If the rows do not fit there, a vertical
  // bar will take some width, and that in turn may call for a horizontal bar, which adds to the
  // height.
  if (available / 3 < height) width += scroll;
  if (width >= view->width()) height += scroll;
  return height;
}

void TConstantsForm::AdjustSplitters() {
  SplitL->MakeBothVisible();
  const bool side = SideBySide();
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Two and a half scroll bar widths; a third of that becomes the handle, and at least 3 pixels. A
  // 16 pixel scroll bar gives 40 and so a handle of 13.
  const int thickness = scroll * 25 / 10;
  SplitL->Splitter()->setHandleWidth(std::max(3, thickness / 3));
  SplitR->Splitter()->setHandleWidth(std::max(3, thickness / 3));
  const int handles = SplitL->Splitter()->handleWidth() + SplitR->Splitter()->handleWidth();
  int available = side ? SelectPanel->width() - handles
                       : SelectPanel->height() - handles - CommentPanel->height();
  // Before the window has a usable size there is nothing to share out.
  if (available <= 0) return;
  // The tree's need: its items' extent plus a scroll bar when they do not fit.
  int treeNeed = 0;
  {
    int right = 0, bottom = 0, top = 0;
    bool first = true;
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it) {
      // Item rectangles are relative to the visible part, so in a tree scrolled by 40 pixels the
      // first item begins at -40. Taking top from bottom restores the full extent: 260 - (-40) =
      // 300. Items without a valid rectangle do not count.
      const QRect r = TreeView->visualItemRect(*it);
      if (!r.isValid()) continue;
      const int textRight = r.left() + TreeView->fontMetrics().horizontalAdvance((*it)->text(0)) +
                            TreeView->indentation();
      right = std::max(right, textRight);
      bottom = std::max(bottom, r.bottom());
      if (first) top = std::min(0, r.top());
      first = false;
    }
    const int border = TreeView->frameWidth() * 2;
    if (side) {
      treeNeed = right + border + 8;
      if (top < 0 || bottom > TreeView->viewport()->height()) treeNeed += scroll;
    } else {
      treeNeed = bottom - top + border + 4;
      if (right >= TreeView->viewport()->width()) treeNeed += scroll;
    }
  }
  // Two columns or fewer, as EmptyParGrid leaves it, mean there is nothing to edit, and the
  // parameter grid asks for no space.
  const int parNeed = ParGrid->ColCount() <= 2 ? 0 : ShareNeed(side, ParGrid, available);
  const int optNeed = ShareNeed(side, OptGrid, available);
  const std::array<int, 3> sizes =
      ConstFrmRules::ShareSpace(available, {treeNeed, parNeed, optNeed});
  const int valueSize = std::max(0, (side ? SelectPanel->width() : SelectPanel->height()) -
                                        sizes[0] - SplitL->Splitter()->handleWidth());
  SplitL->Splitter()->setSizes({sizes[0], valueSize});
  if (parNeed > 0) {
    SplitR->MakeBothVisible();
    SplitR->Splitter()->setSizes({sizes[1], sizes[2]});
  } else {
    // Without parameters the settings grid takes both shares, with at least one pixel so that the
    // splitter has a size to work with.
    SplitR->Splitter()->setSizes({0, std::max(1, sizes[1] + sizes[2])});
    SplitR->OneWindowVisible(OptGrid);
  }
  // The new sizes can push the current item out of view.
  if (CurrentMNode)
    if (QTreeWidgetItem* item = FindObject(TreeView, CurrentMNode)) TreeView->scrollToItem(item);
}

void TConstantsForm::ArrangeForm(const QRect& area) {
  TChildForm::ArrangeForm(area);
  QWidget* main = WCompat::MainForm();
  if (!main || main == this) return;
  const QRect m = WCompat::ScreenBounds(main);
  // Right and Bottom are one past the last pixel, unlike QRect::right, so that toQ gets the size
  // back by subtraction: left 10 and width 100 give Right 110, and 110 - 10 is 100 again.
  ConstFrmRules::TRect mainRect{m.left(), m.top(), m.left() + m.width(), m.top() + m.height()};
  ConstFrmRules::TRect areaRect{area.left(), area.top(), area.left() + area.width(),
                                area.top() + area.height()};
  QWidget* overlays = nullptr;
  // If several windows match, the last one in the list is used.
  for (QWidget* w : WCompat::Forms())
    if (w != this && w->objectName() == QLatin1String("OverlayForm") && w->isVisible())
      overlays = w;
  const ConstFrmRules::TArrangement a = ConstFrmRules::ArrangeRects(mainRect, areaRect, overlays);
  const auto toQ = [](const ConstFrmRules::TRect& r) {
    return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  };
  WCompat::SetScreenBounds(this, toQ(a.Constants));
  if (overlays) WCompat::SetScreenBounds(overlays, toQ(a.Overlays));
}

// ---------------------------------------------------------------- help, settings

std::string TConstantsForm::HelpFor(QWidget* control) const {
  TMNode* node = CurrentMNode;
  if (!node || !control) return {};
  // The focus may be in the grid, in its viewport or in an editor inside the viewport, so the
  // control, its parent and its grandparent are compared.
  const auto concerns = [control](QWidget* w) {
    return control == w || control->parentWidget() == w ||
           (control->parentWidget() && control->parentWidget()->parentWidget() == w);
  };
  if (concerns(ParGrid)) {
    const int32_t row = ParGrid->Row();
    if (row >= 1 && row <= node->GetNParameters())
      return node->PageName() + "#" + node->GetParameterNames(row);
    return "-";
  }
  if (concerns(OptGrid)) {
    const int32_t i = OptGrid->currentRow() + 1;
    if (i >= 1 && i <= node->NSettings()) return node->PageName() + "#" + node->GetSettingNames(i);
    return "-";
  }
  if (concerns(TreeView)) return node->PageName();
  return {};
}

void TConstantsForm::ShowControlHelp(QWidget* control) {
  const std::string keyword = HelpFor(control);
  if (keyword == "-") return; // a grid's title row: no help from here
  if (keyword.empty()) {
    TChildForm::ShowControlHelp(control);
    return;
  }
  if (auto* db = TSingleHTMLHelpDatabase::Instance()) db->ShowKeyword(keyword);
}

void TConstantsForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                     std::string& hint, bool& handled, TSettingType& type,
                                     bool load) {
  // Only the selector: the chosen node comes back with the project.
  if (component != ActiveObject) {
    handled = false;
    return;
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
}

// ---------------------------------------------------------------- events

bool TConstantsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TreeView->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::RightButton) {
      // An unselected item becomes the only one selected; a selected one
      // keeps the selection.
      if (QTreeWidgetItem* item = TreeView->itemAt(e->position().toPoint());
          item && !item->isSelected())
        TreeView->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
      // The press is swallowed so that the tree does not apply its own selection rules to it. The
      // release goes on as usual.
      return event->type() == QEvent::MouseButtonPress;
    }
  }
  if (watched == ParGrid->viewport() && event->type() == QEvent::Wheel) {
    auto* e = static_cast<QWheelEvent*>(event);
    bool handled = false;
    GuiCommand::Run([&] { handled = ParGridMouseWheel(e->angleDelta().y()); });
    // A wheel turn that the mouse adjustment did not use goes on to the grid.
    if (handled) {
      e->accept();
      return true;
    }
  }
  if (watched == ParGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    // Remembers the pressed cell. A double click is preceded by an ordinary press, so the test
    // below knows which cell was hit.
    ParGrid->MouseToCell(int(e->position().x()), int(e->position().y()), FMouseCol, FMouseRow);
  }
  if (watched == ParGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // The title row and the label column are excluded. The editor is opened by the next
    // UpdateActions, when the mouse events are over.
    if (FMouseRow >= 1 && FMouseCol >= 1 && FMouseRow < ParGrid->RowCount()) {
      FPendingEdit = true;
      RequestUpdateActions();
    }
  }
  if ((watched == ParGrid || watched == OptGrid) && event->type() == QEvent::FocusIn) {
    if (watched == ParGrid && m_currentHelper && CurrentMNode) {
      bool ok = true;
      m_currentHelper->ParGridSelectCell(ParGrid->Col(), ParGrid->Row(), ok);
    } else if (watched == OptGrid && CurrentMNode) {
      const int32_t i = OptGrid->currentRow() + 1;
      if (i >= 1 && i <= CurrentMNode->NSettings()) SetStatus(CurrentMNode->HelpOnSetting(i));
    }
  }
  if ((watched == ParGrid || watched == OptGrid) && event->type() == QEvent::FocusOut) {
    // Leaving a grid replaces the cell's help text with the error still waiting, or with nothing
    // if there is none.
    SetStatus(FPendingError);
    CheckForNameChange();
  }
  if ((watched == ParGrid || watched == OptGrid || watched == TreeView) &&
      event->type() == QEvent::KeyPress) {
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->key() == Qt::Key_F1) {
      GuiCommand::Run([&] { ShowControlHelp(static_cast<QWidget*>(watched)); });
      return true;
    }
    if (e->key() == Qt::Key_Menu) {
      auto* w = static_cast<QAbstractItemView*>(watched);
      const QRect r = w->visualRect(w->currentIndex());
      // The menu key sends the signal of a right click, so the same handlers refresh and open the
      // menu. They expect viewport coordinates, which visualRect gives; without a current cell the
      // top left corner is used.
      emit w->customContextMenuRequested(r.isValid() ? r.center() : QPoint(0, 0));
      return true;
    }
  }
  return TChildForm::eventFilter(watched, event);
}
