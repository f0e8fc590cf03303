/*
 * Drives the modeless window that lists spectral lines, standing between its Qt controls and the
 * TLinesModel that holds the lines and carries out the commands. Commands that act on the lines go
 * through Run, which refuses edits during a calculation, copies the controls into the model,
 * executes and reports errors. RedrawRows, SelectionChanged and Cleared carry the model's state
 * back to the grid. Grid row and column 0 hold titles, so grid row r shows Lines[r - 1]. The
 * window also stores itself and its lines with the project, and MakeLineForm fills the hooks
 * through which other code reaches it.
 */
#include "orvante/gui/LineForm.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "orvante/app/LineWindowPlotter.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/LineFrmOptDlg.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/PointPlot.h"
#include "utils/MathSup.h"
#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "wutils/Prompts.h"
#include "wutils/gui/FixFnt.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/QtCanvas.h"
#include "wutils/gui/QuantumSpin.h"

namespace {

// The window made by MakeLineForm; a TLineForm built directly does not register here. Whether a Qt
// parent or FreeLineForm deletes the window, its destructor clears this pointer.
TLineForm* g_lineForm = nullptr;

// The window made at start-up is gone: the seams it filled go with it.
void ForgetWindow() {
  g_lineForm = nullptr;
  LineWindow::WindowModelHook = nullptr;
  LineForm::AddLineHook = nullptr;
  LineForm::ShowNewLinesHook = nullptr;
  LineForm::DiscardDuplicatesHook = nullptr;
  LineWindow::ShowSimulationHook = nullptr;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The order must match TFitStyle, because PushControls casts the combo box index straight to that
// enumeration.
const char* const kFitStyles[] = {"Fit Position",
                                  "Unweighted Position Fit",
                                  "Fit Intensity",
                                  "Fractional Intensity Fit",
                                  "Unweighted Intensity Fit",
                                  "Upper State CD Fit",
                                  "Lower State CD Fit"};

QPushButton* Button(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  if (hint && *hint) b->setToolTip(QString::fromUtf8(hint));
  // Push buttons in a QDialog are auto-default, so without this Enter could press one of them
  // while the user is typing in the window.
  b->setAutoDefault(false);
  // The panels have no layout manager: FormResize flows the controls by their present sizes, so
  // each needs its proper size from the start.
  b->resize(b->sizeHint());
  return b;
}

QToolButton* Glyph(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                   const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(parent->style()->standardIcon(icon));
  b->setToolTip(QString::fromUtf8(hint));
  b->setAutoRaise(true);
  b->resize(b->sizeHint());
  return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption, const char* hint) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  if (hint && *hint) c->setToolTip(QString::fromUtf8(hint));
  c->resize(c->sizeHint());
  return c;
}

QLabel* Label(QWidget* parent, const char* caption, QWidget* buddy) {
  auto* l = new QLabel(QString::fromUtf8(caption), parent);
  if (buddy) l->setBuddy(buddy);
  l->resize(l->sizeHint());
  return l;
}

// The form owns its menus' entries, so that the checked ones are stored
// with its controls (a menu is a window of its own).
QAction* Item(QMenu* menu, const char* name, const char* caption, const char* hint) {
  // The entry's owner is the menu's parent. That is the form for the popup menus, but
  // SortPopupMenu for entries of the submenus made with addMenu; none of those submenu entries is
  // checkable.
  auto* a = new QAction(QString::fromUtf8(caption), menu->parent());
  menu->addAction(a);
  a->setObjectName(QString::fromLatin1(name));
  if (hint && *hint) {
    a->setToolTip(QString::fromUtf8(hint));
    a->setStatusTip(QString::fromUtf8(hint));
  }
  return a;
}

} // namespace

// ---------------------------------------------------------------------------

void TLineGrid::SetEditText(int32_t col, int32_t row, const std::string& value) {
  // Raised while the base class handles typed text, so that the OnSetCell handler can tell an
  // entry being typed from a cell being cleared.
  m_inEditText = true;
  // Lowers the flag in a destructor, so it is reset even when the base call throws.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{m_inEditText};
  TNumberGrid::SetEditText(col, row, value);
}

// ---------------------------------------------------------------------------

TLineForm::TLineForm(QWidget* parent) : TSettingsForm(parent) {
  setObjectName(QStringLiteral("LineForm"));
  setWindowTitle(QStringLiteral("Lines"));
  // Gives the form a frame of its own even when it has a parent widget.
  setWindowFlag(Qt::Window);
  setModal(false);
  setSizeGripEnabled(true);
  // From here on the model has a view to report to; the destructor takes it away again.
  Model.SetView(this);

  // ---- the top panel
  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  AssignButton =
      Button(Panel, "AssignButton", "Assign", "Set frequency of selected line from clipboard");
  Auto = Check(Panel, "Auto", "Auto", "If on, assign measured peak to selected transitions");
  Auto->setChecked(true);
  NearestButton = Button(Panel, "NearestButton", "Nearest",
                         "Assign selected lines to nearest transition in acceptance window");
  TestFitButton = Button(Panel, "TestFitButton", "&Test", "Plot assignments and display residuals");
  FitButton = Button(Panel, "FitButton", "&Fit", "Fit observations in this window");
  AltFitButton = new QToolButton(Panel);
  AltFitButton->setObjectName(QStringLiteral("AltFitButton"));
  AltFitButton->setArrowType(Qt::DownArrow);
  AltFitButton->setToolTip(QStringLiteral("Other fits"));
  AltFitButton->resize(AltFitButton->sizeHint());
  UndoFitButton = Button(Panel, "UndoFitButton", "&Undo Fit", "");
  FitStyle = new QComboBox(Panel);
  FitStyle->setObjectName(QStringLiteral("FitStyle"));
  for (const char* s : kFitStyles)
    FitStyle->addItem(QString::fromLatin1(s));
  FitStyle->setCurrentIndex(0);
  FitStyle->resize(FitStyle->sizeHint());
  ShowButton = Button(Panel, "ShowButton", "Show", "");
  MinusButton =
      Button(Panel, "MinusButton", "&-", "Show difference between first and last line selected");
  Difference = new QLabel(Panel);
  Difference->setObjectName(QStringLiteral("Difference"));
  Difference->setToolTip(QStringLiteral("Last Difference"));
  // Room for 13 digits, so the panel's flow does not shift as differences of various lengths are
  // shown.
  Difference->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("0")) * 13);
  Difference->resize(Difference->minimumWidth(), Difference->sizeHint().height());
  AllButton = Button(Panel, "AllButton", "A&ll", "Select all lines");
  NoneButton = Button(Panel, "NoneButton", "&None", "Select no lines");
  CutButton = Glyph(Panel, "CutButton", QStyle::SP_DialogDiscardButton,
                    "Copy selected lines to clipboard and delete");
  CopyButton = Glyph(Panel, "CopyButton", QStyle::SP_FileDialogDetailedView,
                     "Copy selected lines to clipboard");
  DeleteButton = Glyph(Panel, "DeleteButton", QStyle::SP_TrashIcon, "Delete selected lines");
  ClearButton = Button(Panel, "ClearButton", "&Clear", "Delete all lines");
  MoreButton = Button(Panel, "MoreButton", "&More", "");
  // The order here is the order in which the controls flow across the panel, and TwoRowWidth
  // measures the same list. A control added to the panel must be added here too, or it is left out
  // of both.
  m_panelControls = {AssignButton, Auto,          NearestButton, TestFitButton, FitButton,
                     AltFitButton, UndoFitButton, FitStyle,      ShowButton,    MinusButton,
                     Difference,   AllButton,     NoneButton,    CutButton,     CopyButton,
                     DeleteButton, ClearButton,   MoreButton};

  // ---- the advanced panel
  PanelEx = new QWidget(this);
  PanelEx->setObjectName(QStringLiteral("PanelEx"));
  SetI = Check(PanelEx, "SetI", "Set I", "Set intensity as well as position");
  DeleteUnassigned = Button(PanelEx, "DeleteUnassigned", "Clear Unset", "Delete unassigned lines");
  UpdateButton = Button(PanelEx, "UpdateButton", "Update", "Recalculate selected transitions");
  MoveUpButton = Glyph(PanelEx, "MoveUpButton", QStyle::SP_ArrowUp, "Move selected lines up");
  MoveDownButton =
      Glyph(PanelEx, "MoveDownButton", QStyle::SP_ArrowDown, "Move selected lines down");
  MoveTopButton =
      Glyph(PanelEx, "MoveTopButton", QStyle::SP_MediaSkipBackward, "Move selected lines to top");
  MoveTopButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  MoveTopButton->setText(QStringLiteral("Top"));
  MoveTopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  MoveTopButton->resize(MoveTopButton->sizeHint());
  CDplot = Button(PanelEx, "CDplot", "CD plot", "");
  JUpButton = Button(PanelEx, "JUpButton", "J+", "");
  JDownButton = Button(PanelEx, "JDownButton", "J-", "");
  BumpKa = Check(PanelEx, "BumpKa", "Ka", "");
  BumpKc = Check(PanelEx, "BumpKc", "Kc", "");
  Increment = new TQuantumSpin(PanelEx);
  Increment->setObjectName(QStringLiteral("Increment"));
  Increment->MinValue = 0;
  Increment->MaxValue = 10;
  Increment->SetValue(2);
  Increment->setMaximumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000000")));
  Increment->resize(Increment->maximumWidth(), Increment->sizeHint().height());
  QLabel* incLabel = Label(PanelEx, "Inc:", Increment);
  AcceptEdit = new QLineEdit(QStringLiteral("0.1"), PanelEx);
  AcceptEdit->setObjectName(QStringLiteral("AcceptEdit"));
  AcceptEdit->setToolTip(QStringLiteral("Acceptance window for check transitions"));
  AcceptEdit->resize(QFontMetrics(font()).horizontalAdvance(QStringLiteral("0.0000000")),
                     AcceptEdit->sizeHint().height());
  QLabel* acceptLabel = Label(PanelEx, "Accept", AcceptEdit);
  MoreAdvancedButton = Button(PanelEx, "MoreAdvancedButton", "Ad&vanced", "");
  // Each label stands directly before its control, because TwoRowWidth takes a label at the end of
  // a row to belong to the control that follows it.
  m_panelExControls = {SetI,           DeleteUnassigned, UpdateButton, MoveUpButton,
                       MoveDownButton, MoveTopButton,    CDplot,       JUpButton,
                       JDownButton,    BumpKa,           BumpKc,       incLabel,
                       Increment,      acceptLabel,      AcceptEdit,   MoreAdvancedButton};

  // ---- the grid
  Grid = new TLineGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->AllowText = true;
  Grid->SetOptions(goEditing | goRangeSelect);
  // Grid coordinates count this title row and the title column, while Qt's own model beneath does
  // not. That is why calls such as setColumnWidth and scrollTo are given the column or row less 1.
  Grid->SetFixedRows(1);
  Grid->SetFixedCols(1);
  Grid->SetColCount(16);
  Grid->SetRowCount(2);
  Grid->setContextMenuPolicy(Qt::CustomContextMenu);

  // HandleComponent compares components with this dialog's fields, so the dialog must exist before
  // any settings are handled.
  LineFrmOptDlg = new TLineFrmOptDlg(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(Panel);
  layout->addWidget(PanelEx);
  layout->addWidget(Grid, 1);

  // Must come before m_editing is filled, since that list copies the action pointers, and before
  // the form is shown, since FormResize and PushControls read the checkable entries.
  BuildMenus();

  // ---- the grid's events
  Grid->OnGetCellLabel = [this](int32_t col, int32_t row, std::string& s, bool& isText) {
    // Title cells and rows beyond the list keep whatever the grid proposes. An empty list still
    // has one blank row, which is caught here.
    if (row < 1 || col < 1 || row > Model.NLines()) return;
    std::string t;
    // True means the column shows text for this line; false lets the grid show the number that
    // RedrawRows put in its matrix.
    if (Model.Lines.StringRep(row - 1, col, t)) {
      s = t;
      isText = true;
    } else {
      isText = false;
    }
  };
  Grid->OnGetEditText = [this](int32_t col, int32_t row, std::string& text) {
    if (row >= 1 && row <= Model.NLines()) text = Model.GetEditText(col, row);
  };
  Grid->OnSetEditText = [this](int32_t col, int32_t row, const std::string& value) {
    // Typed text is dropped while a calculation runs, matching the busy test in Run, which this
    // path does not pass through.
    if (row < 1 || row > Model.NLines() || Global::CalculationInProgress()) return;
    // The model must have the current options before it takes in the text.
    PushControls();
    Model.SetEditText(col, row, value);
    // Takes zero-based list indices, so grid row 4 becomes RedrawRows(3, 3). The whole row is
    // refreshed, as an edit may change more than the cell typed in.
    RedrawRows(row - 1, row - 1);
  };
  Grid->OnSetCell = [this](int32_t col, int32_t row, double&, bool& valid) {
    // What is left after these tests is a cell emptied other than by typing. Typed text raises
    // InEditText and is dealt with by OnSetEditText.
    if (valid || Grid->InEditText() || row < 1 || row > Model.NLines() ||
        Global::CalculationInProgress())
      return;
    Model.ClearCell(col, row);
    Grid->Changed(col, row);
  };
  Grid->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter& p, const QRect& rect,
                                    bool& drawn) {
    if (row < 1 || row > Model.NLines()) return;
    const TLineCellLook look = CellLook(col, row);
    // Set before the test below, because it matters for the numbers that the grid goes on to draw
    // itself.
    Grid->CellFixedSize = look.FixedSizeNumber;
    if (!look.Handled) return;
    drawn = true;
    const QFont old = p.font();
    QFont f = old;
    if (look.FixedPitch) {
      f.setFamily(FixFnt::DefaultFixedFamily());
      f.setFixedPitch(true);
    }
    if (look.Bold) f.setBold(true);
    p.setFont(f);
    const QPen oldPen = p.pen();
    const bool selected = Grid->selectionModel()->isSelected(
        Grid->model()->index(row - Grid->FixedRows(), col - Grid->FixedCols()));
    // In a selected cell of a grid without focus the special colour is given up and the pen stays
    // as the grid set it.
    if (look.Colour.isValid() && !(selected && !Grid->hasFocus())) p.setPen(look.Colour);
    if (look.Number)
      NGrid::NumberInGrid(p, rect, look.Value, Grid->DigitWidth, false, look.Alignment);
    else
      NGrid::TextInGrid(p, rect, Q(look.Text), look.Alignment);
    // Only the width is noted here, with 10 pixels to spare. UpdateActions widens the column
    // later, since resizing it now would ask for a repaint in the middle of one.
    if (col == Model.Lines.LabelCol())
      m_labelWidth = std::max(m_labelWidth, p.fontMetrics().horizontalAdvance(Q(look.Text)) + 10);
    // The painter goes on to other cells, so the pen and font must be put back.
    p.setPen(oldPen);
    p.setFont(old);
  };
  connect(Grid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { SortPopupMenu->popup(Grid->viewport()->mapToGlobal(at)); });
  // Run pulls the selection first, so Selection.Top is the row that was double-clicked.
  connect(Grid, &QAbstractItemView::doubleClicked, this,
          [this] { Run([this] { Model.CentreOnRow(Model.Selection.Top); }); });
  connect(Grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { PullSelection(); });
  // The current cell can move without a change of selection, and CurrentRow has to follow it,
  // hence the second connection.
  connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { PullSelection(); });

  // ---- the buttons
  auto on = [this](QAbstractButton* b, std::function<void()> f, bool edits = false) {
    // Pass edits as true for a command that changes the lines: Run then ignores it during a
    // calculation. Copying, showing and selecting leave it false and stay usable.
    connect(b, &QAbstractButton::clicked, this, [this, f, edits] { Run(f, edits); });
  };
  on(
      AssignButton, [this] { Model.AssignButtonClick(); }, true);
  on(
      NearestButton, [this] { Model.NearestButtonClick(this); }, true);
  on(
      TestFitButton, [this] { Model.FitButtonClick(TFitSender::Test); }, true);
  on(
      FitButton, [this] { Model.FitButtonClick(TFitSender::Fit); }, true);
  // Opens a menu without going through Run; the entries chosen from it do so themselves.
  connect(AltFitButton, &QToolButton::clicked, this, [this] {
    FitPopupMenu->popup(AltFitButton->mapToGlobal(QPoint(0, AltFitButton->height())));
  });
  on(UndoFitButton, [this] { Model.UndoFitButtonClick(); });
  on(ShowButton, [this] { Model.ShowButtonClick(); });
  on(MinusButton, [this] { Model.MinusButtonClick(); });
  on(AllButton, [this] { Model.SelectAll(); });
  on(NoneButton, [this] { Model.SelectNone(); });
  on(
      CutButton, [this] { Model.CutButtonClick(TLineListType::llStandard); }, true);
  on(CopyButton, [this] { Model.CopyButtonClick(TLineListType::llStandard); });
  on(
      DeleteButton, [this] { Model.DeleteButtonClick(); }, true);
  on(
      ClearButton, [this] { Model.ClearButtonClick(true); }, true);
  connect(MoreButton, &QPushButton::clicked, this, [this] {
    SortPopupMenu->popup(MoreButton->mapToGlobal(QPoint(0, MoreButton->height())));
  });
  on(
      DeleteUnassigned, [this] { Model.DeleteUnassignedClick(); }, true);
  on(
      UpdateButton, [this] { Model.UpdateButtonClick(); }, true);
  on(
      MoveUpButton, [this] { Model.MoveUpButtonClick(); }, true);
  on(
      MoveDownButton, [this] { Model.MoveDownButtonClick(); }, true);
  on(
      MoveTopButton, [this] { Model.MoveTopButtonClick(); }, true);
  on(CDplot, [this] { Model.CDplotClick(); });
  on(
      JUpButton, [this] { Model.JUpButtonClick(1); }, true);
  on(
      JDownButton, [this] { Model.JUpButtonClick(-1); }, true);
  connect(MoreAdvancedButton, &QPushButton::clicked, this, [this] {
    MoreAdvancedPopupMenu->popup(
        MoreAdvancedButton->mapToGlobal(QPoint(0, MoreAdvancedButton->height())));
  });
  connect(SetI, &QCheckBox::toggled, this, [this] { SetIClick(); });
  connect(FitStyle, &QComboBox::currentIndexChanged, this, [this] { SetIClick(); });
  // Copied at once instead of at the next push, since AddLineHook, for one, reaches the model
  // without pushing the controls.
  connect(Auto, &QCheckBox::toggled, this, [this](bool on) { Model.Auto = on; });
  // The model calls this directly, so Run's busy test, its push of the controls and its error box
  // do not apply here.
  Model.OnTestFit = [this] { Model.FitButtonClick(TFitSender::Test); };

  // What UpdateActions disables during a calculation. It should cover every control or entry
  // connected with edits set to true; AltFitButton is here because it leads to the fits, and
  // SortMenu stands for all its sort entries. The list mixes widgets and actions, so it holds
  // QObject pointers.
  m_editing = {AssignButton,         NearestButton,
               TestFitButton,        FitButton,
               AltFitButton,         CutButton,
               DeleteButton,         ClearButton,
               DeleteUnassigned,     UpdateButton,
               MoveUpButton,         MoveDownButton,
               MoveTopButton,        JUpButton,
               JDownButton,          SortMenu,
               MarkForAutofitItem,   MarkAsCheckItem,
               UnmarkItem,           DeleteSelectedItem,
               OutsidePlotRangeItem, OutsideLineListRangeItem,
               LowIntensityItem,     ReassignNearestItem,
               ResetNearestItem,     SuppressAssignedItem,
               DeleteUnusedItem,     BranchFitItem,
               SimpleFitItem};

  // Hidden to match the unchecked Advanced entry; AdvancedItemClick keeps the two together
  // afterwards.
  PanelEx->setVisible(false);
  resize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('M')) * 70,
         QFontMetrics(font()).height() * 22);
  ApplyTitles();
  // Kept last, when the controls, menus, titles and starting values are all in place.
  TakeDesignSnapshot();
}

TLineForm::~TLineForm() {
  // The grid's events reach the model: the grid goes while the model lives.
  delete Grid;
  // The model is a member and is destroyed after this body has run, so it is detached first and
  // cannot call back into a form that is half gone.
  Model.SetView(nullptr);
  // A form that was not registered by MakeLineForm must leave the hooks of the registered one
  // alone.
  if (g_lineForm == this) ForgetWindow();
}

void TLineForm::BuildMenus() {
  SortPopupMenu = new QMenu(this);
  SortPopupMenu->setObjectName(QStringLiteral("SortPopupMenu"));
  SortMenu = SortPopupMenu->addMenu(QStringLiteral("Sort on"));
  SortMenu->setObjectName(QStringLiteral("SortMenu"));
  for (int32_t k = 0; k < TLinesModel::NSortFunctions; ++k) {
    SortItems[k] = SortMenu->addAction(QString::fromLatin1(TLinesModel::SortCaptions[k]));
    // The entry carries its sort function number, the same k that SortItemClick receives.
    SortItems[k]->setData(k);
    connect(SortItems[k], &QAction::triggered, this,
            [this, k] { Run([this, k] { Model.SortItemClick(k); }, true); });
  }
  QMenu* save = SortPopupMenu->addMenu(QStringLiteral("Sa&ve to File"));
  save->setToolTip(QStringLiteral("Save lines to file"));
  SaveStandardItem = Item(save, "SaveStandardItem", "In &Standard Format...",
                          "Save lines to file in ORVANTE standard format");
  SaveBranchItem =
      Item(save, "SaveBranchItem", "In &Branch Format...", "Save lines to file in branch format");
  SaveSimpleItem =
      Item(save, "SaveSimpleItem", "In S&imple Format...", "Save lines to file in simple format");
  SaveBranchExprItem = Item(save, "SaveBranchExprItem", "In BranchE&xpr Format...",
                            "Save lines to file in BranchExpr format");
  QMenu* del = SortPopupMenu->addMenu(QStringLiteral("Delete"));
  del->setToolTip(QStringLiteral("Discard lines..."));
  DeleteSelectedItem = Item(del, "DeleteSelectedItem", "Selected", "Delete selected lines");
  OutsidePlotRangeItem = Item(del, "OutsidePlotRangeItem", "Outside Plot Range",
                              "Discard lines outside current plot range");
  OutsideLineListRangeItem = Item(del, "OutsideLineListRangeItem", "Outside line list range",
                                  "Discard lines outside range of current active linelist");
  LowIntensityItem =
      Item(del, "LowIntensityItem", "Low Intensity", "Discard lines with low intensity");
  CopyStandardItem = Item(SortPopupMenu, "CopyStandardItem", "Copy Standard Format",
                          "Copy selected lines to clipboard in standard format");
  CopyBranchItem = Item(SortPopupMenu, "CopyBranchItem", "Copy &Branch Table",
                        "Copy branch style table to clipboard");
  CopySimpleItem = Item(SortPopupMenu, "CopySimpleItem", "Copy S&imple Format",
                        "Copy linelist in simple format to clipboard");
  CopyBranchExprItem = Item(SortPopupMenu, "CopyBranchExprItem", "Copy BranchE&xpr Format", "");
  SortPopupMenu->addSeparator();
  MarkForAutofitItem = Item(SortPopupMenu, "MarkForAutofitItem", "Mark for Autofit",
                            "Mark as fitted transitions for autofit");
  MarkAsCheckItem = Item(SortPopupMenu, "MarkAsCheckItem", "Mark as Check",
                         "Mark as check transitions for autofit");
  UnmarkItem = Item(SortPopupMenu, "UnmarkItem", "Unmark", "Clear autofit marks");
  SortPopupMenu->addSeparator();
  ExcludeUnset = Item(SortPopupMenu, "ExcludeUnset", "Exclude Unset",
                      "Alternate residual window that excludes unassigned lines completely");
  ExcludeUnset->setCheckable(true);
  PlotNearestLinesItem = Item(SortPopupMenu, "PlotNearestLinesItem", "Plot Nearest Lines",
                              "Show nearest lines window");
  SortPopupMenu->addSeparator();
  AdvancedItem = Item(SortPopupMenu, "AdvancedItem", "&Advanced", "Show the advanced controls");
  AdvancedItem->setCheckable(true);
  OptionsItem = Item(SortPopupMenu, "OptionsItem", "&Options...", "Line selection options");
  connect(SortPopupMenu, &QMenu::aboutToShow, this, [this] {
    // Worked out each time the menu opens, as the active line list can come and go while the
    // window stays open.
    PlotNearestLinesItem->setEnabled(Global::ActiveLineList(true) != nullptr);
    const bool advanced = AdvancedItem->isChecked();
    // The autofit marks belong to the advanced mode, so their entries are hidden rather than
    // greyed without it.
    for (QAction* a : {MarkForAutofitItem, MarkAsCheckItem, UnmarkItem})
      a->setVisible(advanced);
  });

  MoreAdvancedPopupMenu = new QMenu(this);
  MoreAdvancedPopupMenu->setObjectName(QStringLiteral("MoreAdvancedPopupMenu"));
  ReassignNearestItem = Item(MoreAdvancedPopupMenu, "ReassignNearestItem", "&Reassign Nearest",
                             "As for nearest, but apply to already assigned lines only");
  ResetNearestItem = Item(MoreAdvancedPopupMenu, "ResetNearestItem", "Re&set Nearest",
                          "Revert most recent assignments using nearest");
  SuppressAssignedItem = Item(MoreAdvancedPopupMenu, "SuppressAssignedItem", "&Suppress Assigned",
                              "Delete selected transitions from active line list");
  DeleteUnusedItem = Item(MoreAdvancedPopupMenu, "DeleteUnusedItem", "&Delete Unused States",
                          "Delete all states not used in this linelist");
  CountDifferencesItem = Item(MoreAdvancedPopupMenu, "CountDifferencesItem", "&Count Differences",
                              "Show histogram of differences within accept window");
  connect(MoreAdvancedPopupMenu, &QMenu::aboutToShow, this, [this] {
    // UpdateActions sets this entry from the busy state alone, so the further condition, that
    // there is something to reset, is applied when the menu opens.
    ResetNearestItem->setEnabled(Model.CanResetNearest() && !Global::CalculationInProgress());
  });

  FitPopupMenu = new QMenu(this);
  FitPopupMenu->setObjectName(QStringLiteral("FitPopupMenu"));
  BranchFitItem = Item(FitPopupMenu, "BranchFitItem", "&Branch Fit", "Fit using branch labels");
  SimpleFitItem = Item(FitPopupMenu, "SimpleFitItem", "&Simple Fit",
                       "Fit using simple quantum numbers derived from the name");
  SimpleFitItem->setVisible(false);
  CheckDerivativesItem =
      Item(FitPopupMenu, "CheckDerivativesItem", "Check &Derivatives",
           "Evaluate and display difference between derivatives at two different step sizes for "
           "next fit");
  // The check mark travels both ways: PushControls hands it to the model, and Run sets it again
  // from the model after each command.
  CheckDerivativesItem->setCheckable(true);

  auto on = [this](QAction* a, std::function<void()> f, bool edits = false) {
    connect(a, &QAction::triggered, this, [this, f, edits] { Run(f, edits); });
  };
  using L = TLineListType;
  on(SaveStandardItem, [this] { Model.SavetofileItemClick(L::llStandard); });
  on(SaveBranchItem, [this] { Model.SavetofileItemClick(L::llBranch); });
  on(SaveSimpleItem, [this] { Model.SavetofileItemClick(L::llSimple); });
  on(SaveBranchExprItem, [this] { Model.SavetofileItemClick(L::llBranchExpr); });
  on(
      DeleteSelectedItem, [this] { Model.DeleteButtonClick(); }, true);
  on(
      OutsidePlotRangeItem,
      [this] {
        TMixture* m = Model.Mixture();
        // The plot range is taken from the first simulation. Without a mixture or a simulation
        // there is no range, and nothing is discarded.
        TSimulation* s = m && m->NSimulations > 0 ? m->GetSimulation(0) : nullptr;
        if (s)
          Model.DiscardOutside(s->GetParameter(TSimulation::pFmin),
                               s->GetParameter(TSimulation::pFmax));
      },
      true);
  on(
      OutsideLineListRangeItem, [this] { Model.DiscardOutsideLineListRange(); }, true);
  on(
      LowIntensityItem, [this] { Model.DiscardLowIntensity(); }, true);
  on(CopyStandardItem, [this] { Model.CopyButtonClick(L::llStandard); });
  on(CopyBranchItem, [this] { Model.CopyButtonClick(L::llBranch); });
  on(CopySimpleItem, [this] { Model.CopyButtonClick(L::llSimple); });
  on(CopyBranchExprItem, [this] { Model.CopyButtonClick(L::llBranchExpr); });
  on(
      MarkForAutofitItem, [this] { Model.MarkForAutofitItemClick(TLineType::ltAutoFit); }, true);
  on(
      MarkAsCheckItem, [this] { Model.MarkForAutofitItemClick(TLineType::ltCheck); }, true);
  on(
      UnmarkItem, [this] { Model.MarkForAutofitItemClick(TLineType::ltExcluded); }, true);
  on(PlotNearestLinesItem, [this] {
    if (TResidualSlot* s = LineWindow::ResidualWindows.NearestLines) {
      s->BringUp();
      // The slot receives ownership of the plotter, which is built on this form's own model.
      s->SetResidualPlotter(std::make_unique<TLineWindowPlotter>(Model), "");
    }
  });
  // Connected to toggled, not triggered, so the panel also appears when the check mark is set by
  // code and not only by a click.
  connect(AdvancedItem, &QAction::toggled, this, [this] { AdvancedItemClick(); });
  connect(OptionsItem, &QAction::triggered, this, [this] { OptionsItemClick(); });
  on(
      ReassignNearestItem, [this] { Model.ReassignNearestItemClick(); }, true);
  on(
      ResetNearestItem, [this] { Model.ResetNearestItemClick(); }, true);
  on(
      SuppressAssignedItem, [this] { Model.SuppressAssignedItemClick(); }, true);
  on(
      DeleteUnusedItem, [this] { Model.DeleteUnusedItemClick(); }, true);
  on(CountDifferencesItem, [this] { Model.CountDifferencesItemClick(); });
  on(
      BranchFitItem, [this] { Model.FitButtonClick(TFitSender::BranchFit); }, true);
  on(
      SimpleFitItem, [this] { Model.FitButtonClick(TFitSender::SimpleFit); }, true);

  // The grid's menu from the keyboard.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_Menu), Grid, nullptr, nullptr,
                                Qt::WidgetWithChildrenShortcut);
  // QShortcut is limited to the grid and its children, so the menu key keeps its usual meaning
  // elsewhere in the window.
  connect(menuKey, &QShortcut::activated, this, [this] {
    const QRect r = Grid->visualRect(Grid->currentIndex());
    // Without a current cell the rectangle is invalid, and the menu opens at the viewport's top
    // left corner.
    SortPopupMenu->popup(Grid->viewport()->mapToGlobal(r.isValid() ? r.center() : QPoint()));
  });
}

// ---------------------------------------------------------------------------
// Between the controls and the model

void TLineForm::PushControls() {
  // Copies the options one way, from controls to model. Anything that makes the model act on them
  // should push first, and a new control with a counterpart in the model needs its line here.
  Model.Auto = Auto->isChecked();
  Model.SetI = SetI->isChecked();
  // A combo box without a current entry reports -1, which becomes the first style instead of an
  // invalid enumerator.
  Model.FitStyle = TFitStyle(std::max(FitStyle->currentIndex(), 0));
  // Passed as typed, so text that is not a number is still possible when the model receives it.
  Model.AcceptText = AcceptEdit->text().toStdString();
  Model.IncrementText = std::to_string(Increment->GetValue());
  Model.BumpKa = BumpKa->isChecked();
  Model.BumpKc = BumpKc->isChecked();
  Model.Advanced = AdvancedItem->isChecked();
  Model.ExcludeUnset = ExcludeUnset->isChecked();
  Model.CheckDerivatives = CheckDerivativesItem->isChecked();
  Model.Visible = isVisible();
  // The selection goes along with the options, so a command works on the rows now selected.
  PullSelection();
}

void TLineForm::PullSelection() {
  // SelectionChanged is setting the grid from the model just now, and its signals must not copy a
  // half-set selection back.
  if (m_pulling) return;
  const GridText::TArea a = Grid->Selection();
  // An empty area leaves the model with its last selection.
  if (a.Right < a.Left || a.Bottom < a.Top) return;
  Model.Selection = {a.Left, a.Top, a.Right, a.Bottom};
  // Row 0 holds the titles, so the current row is at least 1 even when the grid has none.
  Model.CurrentRow = std::max(Grid->Row(), 1);
}

void TLineForm::Run(const std::function<void()>& command, bool edits) {
  // Returns without a message. The controls are normally greyed by then, but that happens in the
  // idle update, so a click can still arrive before it.
  if (edits && Global::CalculationInProgress()) return;
  PushControls();
  try {
    // EAbort ends a command quietly. Any other std::exception is logged and shown, and in both
    // cases the refresh below still takes place.
    command();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    Worker::Log().WriteLn(e.what());
    Prompts::Current().ErrorBox("Orvante", e.what());
  }
  // A command may have checked a control (the marked-peak test fit).
  CheckDerivativesItem->setChecked(Model.CheckDerivatives);
  Difference->setText(Q(Model.DifferenceText));
  // The command may have changed what is allowed next, such as whether a fit can be undone.
  RequestUpdateActions();
}

void TLineForm::SetIClick() {
  // Order matters: UpdateGrid works from the model's copies of the options, and RedrawAll from the
  // columns that result.
  PushControls();
  Model.UpdateGrid();
  Model.RedrawAll();
}

void TLineForm::AdvancedItemClick() {
  // Shown or hidden before FormResize, which wraps this panel and works out a new least width for
  // the window.
  PanelEx->setVisible(AdvancedItem->isChecked());
  SetIClick();
  FormResize();
}

void TLineForm::OptionsItemClick() {
  // The sort order list is saved only when the dialog is accepted.
  if (LineFrmOptDlg->Execute(Model)) SaveComboBox(LineFrmOptDlg->DefaultSortOrder);
}

// ---------------------------------------------------------------------------
// Cells

TLineCellLook TLineForm::CellLook(int32_t col, int32_t row) const {
  // Decides how one cell is to look without touching a painter, so that drawing and CellText
  // follow the same rules. A look returned with Handled false leaves the cell to the grid, which
  // draws its number as usual.
  TLineCellLook look;
  if (row < 1 || row > Model.NLines()) return look;
  const TLineW& l = Model.Lines[row - 1];
  std::string text;
  const bool isText = Model.Lines.StringRep(row - 1, col, text);
  if (col == Model.Lines.LabelCol()) {
    look.Handled = true;
    look.Text = text;
    look.FixedPitch = true;
    const int32_t c = l.Line.Colour();
    // White and the two special values leave Colour invalid, and the label is then drawn with the
    // pen already set.
    if (c != 0xFFFFFF && c != Mixture::ColourNone && c != Mixture::LineDefaultColour)
      look.Colour = TPainterCanvas::ToQColor(TGraphicsColor(c));
    return look;
  }
  // One stored number serves several purposes in this column, and StdDevLook sorts them out: a
  // plain number, an autofit mark, a check mark, a blank or a greyed value.
  if (col == TLines::colStdDev && !isText) {
    switch (TLinesModel::StdDevLook(l.StdDev)) {
    case TStdDevLook::Number:
      return look;
    case TStdDevLook::AutoFit:
      look.Handled = look.Bold = true;
      look.Text = "F";
      look.Alignment = Qt::AlignCenter;
      return look;
    case TStdDevLook::Check:
      look.Handled = look.Bold = true;
      look.Text = "C";
      look.Alignment = Qt::AlignCenter;
      return look;
    case TStdDevLook::Empty:
      // Handled with no text, so the cell is painted blank instead of showing the number stored in
      // it.
      look.Handled = look.Bold = true;
      look.Alignment = Qt::AlignCenter;
      return look;
    case TStdDevLook::Grey:
      look.Handled = true;
      look.Number = true;
      // The size is shown without the sign: with -0.01 stored, a grey 0.01 is drawn.
      look.Value = std::fabs(l.StdDev);
      look.Alignment = Qt::AlignLeft;
      look.Colour = QColor(128, 128, 128);
      return look;
    }
  }
  if (isText) {
    look.Handled = true;
    look.Text = text;
    // RedrawRows puts J, symmetry and index of the upper state in columns 3 to 5 and of the lower
    // state in 7 to 9. Text standing in for one of these numbers is aligned right.
    const bool right = (col >= 3 && col <= 5) || (col >= 7 && col <= 9);
    look.Alignment = right ? Qt::AlignRight : Qt::AlignLeft;
    return look;
  }
  // Handled stays false, so the grid still draws these two columns; this merely asks it for the
  // fixed size number style.
  look.FixedSizeNumber = col == TLines::colPosition || col == TLines::colIntensity;
  return look;
}

// Gives the text of a cell as it is seen, marks such as "F" and "C" included, not the number
// behind it.
std::string TLineForm::CellText(int32_t col, int32_t row) {
  const TLineCellLook look = CellLook(col, row);
  // A handled cell may have empty text, and that is returned as it is, so a blank cell reads as
  // blank.
  if (look.Handled && !look.Number) return look.Text;
  double v = 0;
  if (look.Number) return FloatToStr(look.Value);
  // GetCell takes the row before the column, the reverse of the order used by this method and
  // CellLook.
  return Grid->GetCell(row, col, v) ? FloatToStr(v) : std::string();
}

// ---------------------------------------------------------------------------
// The view

void TLineForm::ApplyTitles() {
  // The model decides the number and names of the columns, so this has to run again whenever the
  // set of columns may have changed.
  const int32_t n = Model.ColCount();
  for (int32_t c = 1; c < n; ++c)
    Grid->SetTitle(c, Model.ColumnTitle(c));
  Grid->SetTitle(0, "");
}

// Refills the grid from the list for zero-based lines First to Last, both included. The range is
// cut to the list, so a Last beyond the end is harmless. Counts, titles and column widths are
// renewed for the whole grid however small the range is.
void TLineForm::RedrawRows(int32_t First, int32_t Last) {
  Grid->BeginUpdate();
  // Ends the update in a destructor, so the grid is not left frozen if something below throws.
  struct TEnd {
    TNumberGrid* G;
    ~TEnd() { G->EndUpdate(); }
  } end{Grid};
  if (Grid->ColCount() != Model.ColCount()) Grid->SetColCount(Model.ColCount());
  // One row more than there are lines, for the titles. Both counts must be set before the loop,
  // which writes to cells by pointer.
  Grid->SetRowCount(Model.NLines() + 1);
  TMatrix& m = Grid->Matrix();
  const bool intensity = Model.Lines.IntensityColumns;
  const int32_t width = Model.Lines.WidthCol();
  // Writes straight into the matrix, so refilling a cell does not set off the edit handlers.
  auto put = [&](int32_t row, int32_t col, double v) { *m.GetPointer(row, col) = v; };
  // NaN leaves a cell blank. With a least value of 1, an index of 0 gives a blank; with a least
  // value of 0, a symmetry of 0 is shown and -1 is not.
  auto integer = [](int32_t v, int32_t least) { return v >= least ? double(v) : std::nan(""); };
  for (int32_t i = std::max(First, 0); i <= Last && i < Model.NLines(); ++i) {
    const TLineW& l = Model.Lines[i];
    const int32_t r = i + 1;
    // INT32_MIN marks a J that is not set. Other negative values are passed on as numbers.
    put(r, 3, l.Upper.J > INT32_MIN ? double(l.Upper.J) : std::nan(""));
    put(r, 4, integer(l.Upper.Symmetry, 0));
    put(r, 5, integer(l.Line.UpperIndex, 1));
    put(r, 7, l.Lower.J > INT32_MIN ? double(l.Lower.J) : std::nan(""));
    put(r, 8, integer(l.Lower.Symmetry, 0));
    put(r, 9, integer(l.Line.LowerIndex, 1));
    put(r, TLines::colPosition, l.Line.Position);
    put(r, TLines::colStdDev, l.StdDev);
    put(r, TLines::colIntensity, l.Line.Strength);
    // The width column's place comes from the model, since it depends on the columns in use,
    // unlike the fixed col constants.
    put(r, width, l.Line.Width);
    if (intensity) put(r, TLines::colIStdDev, l.IStdDev);
  }
  // Must precede the fitting of the columns, which measures the titles too.
  ApplyTitles();
  Grid->AutoAdjustColumn(TLines::colIntensity, false, false);
  FitBranchAndRowColumns();
  Grid->AutoDefaultRowHeight();
}

void TLineForm::FitBranchAndRowColumns() {
  // As the grid fits a column to its texts, but each distinct branch text
  // is measured once (a list holds few of them, and shaping text is what
  // costs), and the row numbers by their widest.
  const QFontMetrics fm(Grid->font());
  std::unordered_map<std::string, int> measured;
  const int32_t branch = Model.Lines.BranchCol();
  int width = fm.horizontalAdvance(Q(Grid->GetTitle(branch)));
  std::string text;
  for (int32_t i = 0; i < Model.NLines(); ++i) {
    // A line without branch text adds nothing to the width.
    if (!Model.Lines.StringRep(i, branch, text)) continue;
    auto [it, fresh] = measured.try_emplace(text, 0);
    // try_emplace reports whether the text is new. With 10000 lines and 30 different branches, 30
    // texts are measured.
    if (fresh) it->second = fm.horizontalAdvance(Q(text));
    width = std::max(width, it->second);
  }
  Grid->setColumnWidth(branch - 1, width + 6);
  int rows = fm.horizontalAdvance(Q(Grid->GetTitle(0)));
  // Digits may differ in width, so each is tried at the full length of the last row number. For
  // 1234 lines "0000" to "9999" are measured and the widest is kept.
  for (char digit = '0'; digit <= '9'; ++digit)
    rows = std::max(
        rows, fm.horizontalAdvance(QString(int(std::to_string(Model.NLines()).size()), digit)));
  Grid->verticalHeader()->setFixedWidth(rows + 6);
}

void TLineForm::LayoutChanged() {
  // Carries the user's widths over a change in the number of columns. Branch and label are the
  // last two columns, so with 16 columns they are 14 and 15. Their widths must be read before
  // SetColCount, after which the same numbers may mean other columns.
  const int32_t oldBranch = Grid->ColCount() - 2, oldLabel = Grid->ColCount() - 1;
  const int branchWidth = oldBranch >= 1 ? Grid->columnWidth(oldBranch - 1) : 0;
  const int labelWidth = oldLabel >= 1 ? Grid->columnWidth(oldLabel - 1) : 0;
  Grid->SetColCount(Model.ColCount());
  // 0 stands for a column that did not exist before; the new one then keeps its default width.
  if (branchWidth > 0) Grid->setColumnWidth(Model.Lines.BranchCol() - 1, branchWidth);
  if (labelWidth > 0) Grid->setColumnWidth(Model.Lines.LabelCol() - 1, labelWidth);
  ApplyTitles();
}

void TLineForm::BringUp() {
  // show() alone would leave a minimized window minimized, so that state and the maximized one are
  // first undone.
  if (isMinimized() || isMaximized()) showNormal();
  if (!isVisible()) show();
  // Brings the window to the front without asking for the keyboard focus.
  raise();
}

void TLineForm::SelectionChanged(int32_t ScrollTop) {
  // The grid calls below emit selection signals. With this flag up, PullSelection ignores them and
  // the model's selection is not overwritten halfway.
  m_pulling = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{m_pulling};
  const TLinesSelection& s = Model.Selection;
  const int32_t rows = Grid->RowCount(), cols = Grid->ColCount();
  GridText::TArea a;
  // The model may name rows or columns the grid lacks. With 5 lines RowCount is 6, so a Bottom of
  // 9 becomes 5. The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in
  // order, and Right and Bottom are held at or beyond Left and Top.
  a.Left = std::clamp(s.Left, 1, std::max(cols - 1, 1));
  a.Right = std::clamp(s.Right, a.Left, std::max(cols - 1, 1));
  a.Top = std::clamp(s.Top, 1, std::max(rows - 1, 1));
  a.Bottom = std::clamp(s.Bottom, a.Top, std::max(rows - 1, 1));
  // The focus is moved before the selection is set, because moving the current cell can replace
  // the selection.
  Grid->FocusCell(a.Left, std::clamp(Model.CurrentRow, 1, std::max(rows - 1, 1)), true);
  Grid->SetSelection(a);
  // ScrollTop is a grid row counted from 1; anything less, such as the -1 used after loading,
  // leaves the scroll position alone.
  if (ScrollTop >= 1 && ScrollTop - 1 < Grid->model()->rowCount())
    Grid->scrollTo(Grid->model()->index(ScrollTop - 1, 0), QAbstractItemView::PositionAtTop);
}

void TLineForm::Cleared() {
  Grid->BeginUpdate();
  // The title row and one blank row remain, so the grid still has a cell to stand on.
  Grid->SetRowCount(2);
  // The remaining row may hold the numbers of a former line; NaN blanks them.
  for (int32_t c = 1; c < Grid->ColCount(); ++c)
    *Grid->Matrix().GetPointer(1, c) = std::nan("");
  Grid->EndUpdate();
  ApplyTitles();
  // The label column back to its designed width.
  Grid->setColumnWidth(Model.Lines.LabelCol() - 1, 150);
}

int32_t TLineForm::VisibleRowCount() {
  const int h = Grid->DefaultRowHeight();
  // At least 1, even before the rows have a height or when the viewport is lower than one row.
  return h > 0 ? std::max(Grid->viewport()->height() / h, 1) : 1;
}

// ---------------------------------------------------------------------------
// Showing and placing

void TLineForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
  // The panels are wrapped before the model is asked to update the grid.
  FormResize();
  // The window already counts as visible inside its show event, so this also sets Model.Visible to
  // true before UpdateGrid.
  PushControls();
  Model.UpdateGrid();
}

void TLineForm::resizeEvent(QResizeEvent* event) {
  TSettingsForm::resizeEvent(event);
  FormResize();
}

void TLineForm::FormResize() {
  SizeHelpers::WrapPanel(Panel, m_panelControls, -1, -1, 0, 2);
  // The check mark is tested as well, because isVisible() is false for a child of a hidden form
  // even when the panel is due to be seen.
  if (PanelEx->isVisible() || AdvancedItem->isChecked())
    SizeHelpers::WrapPanel(PanelEx, m_panelExControls, -1, -1, 0, 2);
  Grid->AutoDefaultRowHeight();
  // The least width keeps "&Undo Fit" on the screen and every control of
  // the panels within their two rows.
  int least = UndoFitButton->x() + UndoFitButton->width() + 2;
  least = std::max(least, TwoRowWidth(m_panelControls));
  if (AdvancedItem->isChecked()) least = std::max(least, TwoRowWidth(m_panelExControls));
  const QMargins m = layout()->contentsMargins();
  // The panels lie inside the layout's margins, so these are added to turn a panel width into a
  // form width.
  setMinimumWidth(least + m.left() + m.right());
}

// Finds by trial the least panel width at which the controls flow into at most two rows. For three
// plain controls of 50 pixels the total is 161, so the search starts at 80. Widths up to 104 fail,
// since the third control ends at 105 and has to stay 2 pixels clear of the edge; 108 is returned.
int TLineForm::TwoRowWidth(const SizeHelpers::TControlArray& controls) {
  // The panels' flow (3 pixels between controls but none between adjacent
  // buttons, a margin of 2), its rows broken where a control would pass the
  // edge; a label moves to the next row with its control.
  const int gap = 3, margin = 2;
  int total = margin, widest = 0;
  for (const QWidget* c : controls)
    if (!c->isHidden()) {
      total += c->width() + gap;
      widest = std::max(widest, c->width());
    }
  // Two rows need roughly half of the total each, and no width below the widest control with its
  // margins can do, so smaller widths are not tried. Steps of 4 pixels make the answer up to 3
  // pixels wider than strictly needed.
  for (int w = std::max(total / 2, widest + 2 * margin);; w += 4) {
    int x = margin, rows = 1;
    const QWidget* previous = nullptr;
    bool fits = true;
    for (size_t k = 0; k < controls.size() && fits; ++k) {
      const QWidget* c = controls[k];
      if (c->isHidden()) continue;
      // The first control has no predecessor and gets the gap too, on top of the margin.
      x += previous && SizeHelpers::IsButton(c) && SizeHelpers::IsButton(previous) ? 0 : gap;
      if (x + c->width() > w - margin) {
        // A third row would be needed, or the very first control is too wide for the row; a break
        // would help in neither case.
        if (rows == 2 || !previous) {
          fits = false;
          break;
        }
        ++rows;
        x = margin;
        // The label just placed moves down with its control, so its width counts again in the new
        // row.
        if (qobject_cast<const QLabel*>(previous)) x += previous->width() + gap;
      }
      x += c->width();
      previous = c;
    }
    if (fits) return w;
    // Ends the search if no width fits, with the length of a single row as the answer.
    if (w > total + widest) return total;
  }
}

// Places the window directly beneath the main window and gives it the same width, after the base
// class has done its own placing.
void TLineForm::ArrangeForm(const QRect& area) {
  TSettingsForm::ArrangeForm(area);
  TMainForm* main = OrvanteGui::MainForm();
  if (!main) return;
  const QRect m = main->frameGeometry();
  // QRect::bottom() is the last row inside the rectangle, so the first free one is 1 further down.
  int top = m.bottom() + 1;
  int right = m.right();
  // Stops 25 pixels short of the main window's right edge while the log window is showing.
  if (TLogForm* log = LogUnit::LogForm(); log && log->isVisible()) right -= 25;
  const int h = frameGeometry().height();
  // Moves the window up by as much as it would hang over the area. With the area ending at 1079, a
  // top of 800 and a height of 400, it moves up 120 to 680.
  if (top + h > area.bottom() + 1) top -= top + h - (area.bottom() + 1);
  move(m.left(), top);
  // resize() sets the size without the frame, so the frame's share of the width is taken off to
  // make the outer edges line up.
  resize(std::max(right - m.left() + 1 - (frameGeometry().width() - width()), minimumWidth()),
         height());
}

// ---------------------------------------------------------------------------
// The idle update and the busy gate

void TLineForm::UpdateActions() {
  TSettingsForm::UpdateActions();
  const int32_t label = Model.Lines.LabelCol() - 1;
  // The column is only widened, so a width dragged wider by the user stays.
  if (m_labelWidth > 0 && Grid->columnWidth(label) < m_labelWidth)
    Grid->setColumnWidth(label, m_labelWidth);
  // Starts afresh, so the next update reflects the labels painted since this one.
  m_labelWidth = 0;
  // A fit walks the observations' line numbers into this list when it ends:
  // nothing may add, remove, reorder or edit lines while one runs.
  const bool busy = Global::CalculationInProgress();
  for (QObject* o : m_editing) {
    // Widgets and actions share no base class with setEnabled, so each object is tried as one and
    // then the other.
    if (auto* w = qobject_cast<QWidget*>(o))
      w->setEnabled(!busy);
    else if (auto* a = qobject_cast<QAction*>(o))
      a->setEnabled(!busy);
    else if (auto* menu = qobject_cast<QMenu*>(o))
      menu->setEnabled(!busy);
  }
  SortMenu->menuAction()->setEnabled(!busy);
  // Changes the editing bit alone; range selection and the other options stay as they were, so
  // lines can still be selected while a calculation runs.
  Grid->SetOptions(busy ? (Grid->Options() & ~uint32_t(goEditing))
                        : (Grid->Options() | uint32_t(goEditing)));
  // Whether undoing is possible is left to the model, which is why this button is not in
  // m_editing.
  UndoFitButton->setEnabled(Model.UndoFitEnabled());
}

// ---------------------------------------------------------------------------
// The project element

void TLineForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                std::string& hint, bool& handled, TSettingType& type, bool load) {
  // The base class goes first, so the type it chooses can be replaced below.
  TSettingsForm::HandleComponent(component, name, value, hint, handled, type, load);
  if (component == LineFrmOptDlg->MinIntensity || component == LineFrmOptDlg->MinAssignedIntensity)
    type = TSettingType::stDouble;
}

void TLineForm::FinishLoading(TDOMElement* element, bool positions, bool controls) {
  // There is nothing to filter without an element, but the base class must still be told that
  // loading is over.
  if (!element) {
    TSettingsForm::FinishLoading(element, positions, controls);
    return;
  }
  // A threshold that does not read must not cost the project its lines (the
  // element's values after it would not be read): it is reported, and the
  // option keeps its value. The project's own element stays as it is.
  TXMLDocument copy;
  auto* e = static_cast<TDOMElement*>(element->CloneNode(true, &copy));
  // Once attached, the clone is owned by the copy and goes with it at the end of this method,
  // after the base class has read it.
  copy.AppendChild(e);
  for (TDOMNode* c = e->GetFirstChild(); c;) {
    // Fetched before the child may be removed and deleted, after which it could no longer be asked
    // for its sibling.
    TDOMNode* next = c->NextSibling();
    if (c->NodeType() == ELEMENT_NODE) {
      auto* p = static_cast<TDOMElement*>(c);
      const std::string name = p->GetAttribute("Name"), value = p->GetAttribute("Value");
      double v = 0;
      if (SameText(p->NodeName(), "Parameter") &&
          (SameText(name, "MinIntensity") || SameText(name, "MinAssignedIntensity")) &&
          !value.empty() && !MathSup::TryStrToFloatEx(Trim(value), v)) {
        // Reached by a value such as "abc". An empty one is not treated as bad and goes through to
        // the base class.
        Worker::Log().WriteLn("Bad number:" + value + " (LineWindow " + name +
                              ": the option keeps its value)");
        // RemoveChild detaches the node and hands it back, so it has to be deleted here.
        delete e->RemoveChild(p);
      }
    }
    c = next;
  }
  TSettingsForm::FinishLoading(e, positions, controls);
}

void TLineForm::WriteSettings(TFormSettings* node, bool positions, bool controls) {
  // The options are stored from the dialog's controls, so these are first filled from the model,
  // which may have changed since the dialog was last open.
  LineFrmOptDlg->LoadOptionsDialog(Model);
  TSettingsForm::WriteSettings(node, positions, controls);
}

void TLineForm::AddExtraVariables(TFormSettings* node) {
  // Adds to the node, beyond the form's own controls, the option dialog's controls, the quantum
  // number format, the selected rows and the list itself. WriteExtraVariables takes them in again
  // by the same names.
  TSettingsForm::AddExtraVariables(node);
  HandleComponents(
      LineFrmOptDlg,
      [this](QObject* c, const std::string& name, const std::string& value, const std::string& hint,
             TSettingType type, void* data) {
        AddValue(c, name, value, hint, type, static_cast<TFormSettings*>(data));
      },
      node);
  TMixture* m = Model.Mixture();
  // J is the format used when there is no mixture to ask.
  const TQuantumNumberFormat format = m ? m->GetQuantumNumberFormat() : TQuantumNumberFormat::qftJ;
  auto text = [node](const std::string& name, const std::string& def, const std::string& value) {
    // A setting already in the node is reused, so saving again into the same node updates it
    // instead of adding a second one.
    int32_t i = node->IndexOfSetting(name);
    if (i < 0) i = node->AddSetting(name, TSettingType::stString, def, false);
    node->SetSettingFromStr(i, value);
  };
  auto integer = [node](const std::string& name, int32_t value) {
    int32_t i = node->IndexOfSetting(name);
    if (i < 0) i = node->AddSetting(name, TSettingType::stInteger, "-1", false);
    node->SetSetting(i, value);
  };
  // The lines are written as text, and this name tells WriteExtraVariables which format to read
  // them in.
  text("QuantumNumberFormat", "J", QuantumNumber::QuantumNumberFormatNames[size_t(format)]);
  PullSelection();
  // A single cell is just the cursor, not a chosen range, and is stored as -1 for both rows.
  const bool oneCell = Model.Selection.OneCell();
  integer("FirstLine", oneCell ? -1 : Model.Selection.Top);
  integer("LastLine", oneCell ? -1 : Model.Selection.Bottom);
  text("Lines", "", Model.NLines() > 0 ? "\n" + Model.Lines.ToString() : std::string());
  // The node now holds the present list, so there is nothing left to save.
  Model.SetModified(false);
}

void TLineForm::WriteExtraVariables(TFormSettings* node) {
  // Restores in a fixed order: options first, then the columns that depend on them, then the
  // lines, and last the selection, which needs the lines to be there.
  TSettingsForm::WriteExtraVariables(node);
  HandleComponents(
      LineFrmOptDlg,
      [this](QObject* c, const std::string& name, const std::string&, const std::string& hint,
             TSettingType type,
             void* data) { SetValue(c, name, hint, type, static_cast<TFormSettings*>(data)); },
      node);
  auto stored = [node](const std::string& name, std::string& text) {
    const int32_t i = node->IndexOfSetting(name);
    // Lets callers tell a setting that is absent from one that is present but empty.
    if (i < 0) return false;
    text = node->SettingToStr(i);
    return true;
  };
  std::string text;
  Model.DefaultSortOrder = stored("DefaultSortOrder", text) ? text : std::string();
  // A threshold that does not read must not cost the project its lines: it
  // is reported and the option keeps its value.
  try {
    LineFrmOptDlg->UnloadOptionsDialog(Model, true);
  } catch (const std::exception& e) {
    Worker::Log().WriteLn(std::string(e.what()) + " (LineWindow: the options keep their values)");
    // Puts the model's values back into the dialog, so it does not go on showing the text that
    // failed.
    LineFrmOptDlg->LoadOptionsDialog(Model);
  }
  // The model must know the restored controls before the columns are laid out and the lines are
  // read.
  PushControls();
  Model.UpdateGrid();
  LayoutChanged();
  // A node without this setting leaves the present list alone, while one with empty text clears
  // it.
  if (stored("Lines", text)) {
    Model.ClearLines();
    // Used when the stored format name is missing or matches none of the known names.
    TQuantumNumberFormat format = TQuantumNumberFormat::qftJ;
    std::string name;
    if (stored("QuantumNumberFormat", name))
      for (size_t k = 0; k < QuantumNumber::QuantumNumberFormatNames.size(); ++k)
        if (SameText(name, QuantumNumber::QuantumNumberFormatNames[k]))
          format = TQuantumNumberFormat(k);
    // Set before the lines are read, as it decides whether the list has intensity columns.
    Model.Lines.IntensityColumns = Model.ShowIntensity();
    try {
      // A failure here is logged and loading goes on; ListChanged then announces whatever the list
      // holds.
      Model.Lines.AddFromString(text, format);
    } catch (const std::exception& e) {
      Worker::Log().WriteLn(e.what());
    }
    Model.ListChanged();
  }
  Model.RedrawAll();
  auto integer = [node](const std::string& name) {
    const int32_t i = node->IndexOfSetting(name);
    // -1 is also what saving writes for no range, so an absent setting and an unselected list are
    // treated alike.
    return i < 0 ? -1 : node->GetSetting(i);
  };
  const int32_t first = integer("FirstLine"), last = integer("LastLine");
  // A stored range of -1 ends here. Otherwise entire rows are selected, and a last row beyond the
  // list is cut off by SelectionChanged when it sets the grid.
  if (last >= 0 && Model.NLines() > 0) {
    Model.Selection = {1, first < 0 ? 1 : std::max(first, 1), Model.ColCount() - 1, last};
    Model.CurrentRow = Model.Selection.Top;
    SelectionChanged(-1);
  }
  // Kept last, because the steps above change the list and may mark it as modified, though it
  // matches what was loaded.
  Model.SetModified(false);
}

void TLineForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  // The base class sees each change first, whatever its kind.
  TSettingsForm::MNodeChange(node, change, index);
  // Every clear of calculated levels (the mixture's, or one manifold's)
  // frees blocks the lines may point at; they are found again when needed.
  if (change == TMNodeChange::mnCacheCleared) Model.ClearTLines();
}

// ---------------------------------------------------------------------------

namespace LineWindow {

TLineForm* Form() {
  // Null before MakeLineForm has run and after the window is gone, so callers have to test it.
  return g_lineForm;
}

TLineForm* MakeLineForm(QWidget* parent) {
  // A second call returns the existing window and ignores its parent argument.
  if (g_lineForm) return g_lineForm;
  g_lineForm = new TLineForm(parent);
  // The hooks capture nothing and look up g_lineForm when called. This one pushes the controls
  // first, so the caller gets a model that agrees with what the window shows.
  WindowModelHook = []() -> TLinesModel* {
    if (!g_lineForm) return nullptr;
    g_lineForm->PushControls();
    return &g_lineForm->Model;
  };
  LineForm::AddLineHook = [](const TLine& line, TResonanceUnits units) {
    if (g_lineForm) g_lineForm->Model.AddLine(line, units);
  };
  LineForm::ShowNewLinesHook = [](TSimulation* sim, bool limit, bool discard, bool sort) {
    if (!g_lineForm) return;
    // The way new lines are shown depends on the options, so the controls are pushed here as well.
    g_lineForm->PushControls();
    g_lineForm->Model.ShowNewLines(sim, limit, discard, sort);
  };
  LineForm::DiscardDuplicatesHook = [] {
    // Without a window the answer is false.
    return g_lineForm && g_lineForm->Model.DiscardDuplicates;
  };
  ShowSimulationHook = [] {
    // The main window is looked up at each call, so it need not exist when the hook is set.
    if (TMainForm* m = OrvanteGui::MainForm()) m->ShowSimulation();
  };
  return g_lineForm;
}

void FreeLineForm() {
  // The destructor forgets the window and its seams.
  delete g_lineForm;
}

} // namespace LineWindow
