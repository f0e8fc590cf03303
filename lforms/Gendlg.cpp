/*
 * Shows one TNLFitCore on screen and passes the user's edits and commands back to it. Edits go
 * straight into the state under m_writing, while commands run through GuiCommand and are followed
 * by Refresh, which copies the state into the widgets under m_loading. These two flags keep an
 * edit and a redraw from setting each other off. The state owns its window through a TWindowHolder
 * in Core.View, so a command may free the state and with it the window. Detach and the busy count
 * let the window's own code return before it is deleted.
 */
#include "lforms/Gendlg.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "lforms/AddStat.h"
#include "lforms/AdvOpt.h"
#include "lforms/SplineOpt.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"

namespace {

// Stands for "no value": an emptied Value cell reaches the state as NaN, and ShowGrids shows a NaN
// as an invalid cell.
constexpr double kNaN = TNLFitCore::NaNValue();

// "Short|Long": the short part is the tool tip, the long one the status text.
void SetHint(QWidget* w, const char* hint) {
  const QString h = QString::fromUtf8(hint);
  // "Undo|Reset variables to previous values" has its bar at 4, so the tip is "Undo" and the rest
  // is the status text. "|Show advanced options" has an empty short part, so the long text serves
  // as the tip too. Without a bar the whole hint serves as both.
  const int bar = h.indexOf(QLatin1Char('|'));
  const QString shortHint = bar < 0 ? h : h.left(bar);
  const QString longHint = bar < 0 ? h : h.mid(bar + 1);
  w->setToolTip(shortHint.isEmpty() ? longHint : shortHint);
  w->setStatusTip(longHint);
}

// The window as the state owns it: closing the state deletes the window
// once control is back in the event loop, so a command that freed the state
// can still return through the window's own code.
class TWindowHolder : public TNLFitView {
public:
  explicit TWindowHolder(TNLFitDlg* w) : m_window(w) {}
  // Detach comes first, so that neither hiding nor destroying the window reaches back into the
  // state that is going away. A window with a command of its own on the stack is left to
  // deleteLater; an idle one is deleted at once.
  ~TWindowHolder() override {
    if (!m_window) return;
    m_window->Detach();
    m_window->hide();
    if (m_window->Busy())
      m_window->deleteLater();
    else
      delete m_window.data();
  }
  TNLFitDlg* Window() const { return m_window; }

private:
  // Becomes null by itself if the window is destroyed some other way, and the destructor then has
  // nothing to do.
  QPointer<TNLFitDlg> m_window;
};

} // namespace

// Scope guard that raises the window's m_busy while one of its commands or events runs. Guards may
// nest, as the count is a depth and not a flag. The window has to outlive the guard, whose
// destructor writes to it; the holder sees to that by not deleting a window whose Busy() is true.
class TNLFitBusy {
public:
  explicit TNLFitBusy(TNLFitDlg* w) : m_w(w) { ++m_w->m_busy; }
  ~TNLFitBusy() { --m_w->m_busy; }

private:
  TNLFitDlg* m_w;
};

// Builds the widgets first, then the grid hooks and signal connections, and only at the end takes
// the state's OnChange and calls Refresh, which needs all of them in place. Core is kept by
// pointer and not owned, so Detach must be called before it dies.
TNLFitDlg::TNLFitDlg(TNLFitCore& Core, QWidget* parent) : THelpForm(parent), m_core(&Core) {
  setObjectName(QStringLiteral("NLFitDlg"));
  setWindowTitle(QStringLiteral("General Least Squares Fit"));

  Lbl = new QLabel(QStringLiteral("F&unction (in terms of x)"), this);
  FunctionTextEdit = new QLineEdit(this);
  FunctionTextEdit->setObjectName(QStringLiteral("FunctionTextEdit"));
  SetHint(FunctionTextEdit, "|Enter your function in terms of x here");
  FunctionTextMemo = new QPlainTextEdit(this);
  FunctionTextMemo->setObjectName(QStringLiteral("FunctionTextMemo"));
  FunctionTextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FunctionTextMemo->hide();
  Lbl->setBuddy(FunctionTextEdit);
  ExpandFunctionText = new QToolButton(this);
  ExpandFunctionText->setObjectName(QStringLiteral("ExpandFunctionText"));
  ExpandFunctionText->setText(QStringLiteral("..."));
  SetHint(ExpandFunctionText, "Expand Function Text Box");

  LabelVariables = new QLabel(QStringLiteral("&Variables"), this);
  SigmaText = new QLineEdit(this);
  SigmaText->setObjectName(QStringLiteral("SigmaText"));
  SigmaText->setReadOnly(true);
  SetHint(SigmaText, "Average Error");
  nObsText = new QLineEdit(this);
  nObsText->setObjectName(QStringLiteral("nObsText"));
  nObsText->setReadOnly(true);
  SetHint(nObsText, "Number of Observations");
  const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("0.0000000000"));
  SigmaText->setFixedWidth(numberWidth);
  // Integer arithmetic, multiplied before dividing: a number width of 90 pixels gives the count
  // 60.
  nObsText->setFixedWidth(numberWidth * 2 / 3);
  GlobalFitCheckBox = new QCheckBox(QStringLiteral("Global Fit"), this);
  GlobalFitCheckBox->setObjectName(QStringLiteral("GlobalFitCheckBox"));
  SetHint(GlobalFitCheckBox, "Fit to all data files at once");
  MoreButton = new QPushButton(QStringLiteral("More..."), this);
  MoreButton->setObjectName(QStringLiteral("MoreButton"));
  MoreButton->setAutoDefault(false);
  MorePopupMenu = new QMenu(this);
  AddonsItem = MorePopupMenu->addAction(QStringLiteral("&Addons..."));
  AddonsItem->setObjectName(QStringLiteral("AddonsItem"));
  SplineItem = MorePopupMenu->addAction(QStringLiteral("&Spline..."));
  SplineItem->setObjectName(QStringLiteral("SplineItem"));
  FloatAll = new QPushButton(QStringLiteral("All"), this);
  FloatAll->setObjectName(QStringLiteral("FloatAll"));
  FloatNone = new QPushButton(QStringLiteral("None"), this);
  FloatNone->setObjectName(QStringLiteral("FloatNone"));
  LabelVariables->setBuddy(nullptr);

  VarInfo = new TNumberGrid(this);
  VarInfo->setObjectName(QStringLiteral("VarInfo"));
  // Editing is switched on for the grid as a whole; OnChangeCellQuery below narrows it to two
  // columns. Row 0 holds the titles and column 0 the variable labels, so the two rows set here are
  // the titles and one variable.
  VarInfo->SetOptions(VarInfo->Options() | goEditing);
  VarInfo->SetRowCount(2);
  VarInfo->SetColCount(5);
  VarInfo->SetCaption("Variable");
  VarInfo->SetTitle(1, "Value");
  VarInfo->SetTitle(2, "Std. Dev.");
  VarInfo->SetTitle(3, "Change");
  VarInfo->SetTitle(4, "Float?");
  LabelVariables->setBuddy(VarInfo);
  LabelCorrMat = new QLabel(QStringLiteral("Correlation Matrix"), this);
  CorrMat = new TNumberGrid(this);
  CorrMat->setObjectName(QStringLiteral("CorrMat"));
  // The correlations are results, so editing is taken out of the options and no change hooks are
  // set on this grid.
  CorrMat->SetOptions(CorrMat->Options() & ~uint32_t(goEditing));
  CorrMat->SetCaption("Variable");
  CorrMat->SetRowCount(1);
  CorrMat->SetColCount(1);
  CorrMat->SetDefaultColWidth(fontMetrics().horizontalAdvance(QStringLiteral("-0.00000")) + 8);

  auto button = [this](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromUtf8(name));
    SetHint(b, hint);
    // In a dialog, a focused auto-default button takes over the Return key. The buttons made here
    // give that up, and Plot alone among them gets it back below as the dialog's default.
    b->setAutoDefault(false);
    return b;
  };
  CheckFunction =
      button("CheckFunction", "&Check", "Check Function|Check Function and show variables");
  PlotFunction = button("PlotFunction", "&Plot",
                        "Plot Function|Plot function using current values of variables");
  FitOnce = button("FitOnce", "&Fit Once",
                   "|Try one cycle of adjusting the variables to minimise the observed-calculated");
  Undo = button("Undo", "Undo", "Undo|Reset variables to previous values");
  Redo = button("Redo", "Redo", "Redo|Set variables to values from next old fit");
  Advanced = button("Advanced", "&Advanced", "|Show advanced options");
  CloseBtn = button("CloseBtn", "Cl&ose", "");
  PlotFunction->setDefault(true);
  PlotFunction->setAutoDefault(true);
  Undo->setEnabled(false);
  Redo->setEnabled(false);

  // Layout: the function row, the counts row, the two grids, the buttons.
  auto* top = new QHBoxLayout;
  top->addWidget(Lbl);
  top->addWidget(FunctionTextEdit, 1);
  top->addWidget(ExpandFunctionText);
  auto* counts = new QHBoxLayout;
  counts->addWidget(LabelVariables);
  counts->addWidget(FloatAll);
  counts->addWidget(FloatNone);
  counts->addStretch(1);
  counts->addWidget(GlobalFitCheckBox);
  counts->addWidget(new QLabel(QStringLiteral("Obs"), this));
  counts->addWidget(nObsText);
  counts->addWidget(new QLabel(QStringLiteral("Error"), this));
  counts->addWidget(SigmaText);
  counts->addWidget(MoreButton);
  auto* grids = new QVBoxLayout;
  grids->addWidget(VarInfo, 3);
  grids->addWidget(LabelCorrMat);
  grids->addWidget(CorrMat, 2);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {CheckFunction, PlotFunction, FitOnce, Undo, Redo, Advanced})
    buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(CloseBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FunctionTextMemo, 1);
  layout->addLayout(counts);
  layout->addLayout(grids, 4);
  layout->addLayout(buttons);
  // Widened as the design has it: the first two by a quarter, the rest by a half.
  for (QPushButton* b : {CheckFunction, PlotFunction})
    b->setMinimumWidth(b->sizeHint().width() * 5 / 4);
  // With a size hint of 80 pixels a button here becomes at least 120 wide, where Check and Plot
  // would get 100.
  for (QPushButton* b : {FitOnce, Undo, Redo, Advanced})
    b->setMinimumWidth(b->sizeHint().width() * 3 / 2);
  // Sized from the font: room for a value of 10 digits in each number
  // column and a few rows in each grid.
  const int digits = fontMetrics().horizontalAdvance(QStringLiteral("-0.000000000")) + 8;
  VarInfo->SetDefaultColWidth(digits);
  // The view's own columns leave out the label column, so view column 3 is grid column 4,
  // "Float?". It holds only a flag and needs no room for digits.
  VarInfo->setColumnWidth(3, fontMetrics().horizontalAdvance(QStringLiteral("Float?")) + 16);
  CorrMat->SetDefaultColWidth(fontMetrics().horizontalAdvance(QStringLiteral("-0.000000")) + 8);
  VarInfo->AutoDefaultRowHeight();
  CorrMat->AutoDefaultRowHeight();
  const int rowHeight = VarInfo->verticalHeader()->defaultSectionSize();
  VarInfo->setMinimumHeight(rowHeight * 5 + VarInfo->horizontalHeader()->sizeHint().height());
  CorrMat->setMinimumHeight(rowHeight * 5 + CorrMat->horizontalHeader()->sizeHint().height());
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  // With an M of 10 pixels the window opens at 400 by 300, or larger where the layout's minimum
  // asks for more.
  resize(std::max(em * 40, layout->minimumSize().width()),
         std::max(em * 30, layout->minimumSize().height()));

  // Only "Value" and "Float?" take edits; "Float?" cells are flags.
  VarInfo->OnGetCellIsFlag = [](int32_t col, int32_t, bool& isFlag) { isFlag = col == 4; };
  // The hooks get the column before the row, whereas SetCell and SetValid take the row first.
  VarInfo->OnChangeCellQuery = [](int32_t col, int32_t row, bool& ok) {
    ok = row >= 1 && (col == 1 || col == 4);
  };
  // Grid row 1 is Rows[0], hence row - 1. Cells filled by Refresh are turned away by m_loading.
  // For "Float?" the cell's validity is the flag itself and v is ignored. While m_writing is set,
  // OnChange does not redraw the grid in the middle of its own edit.
  VarInfo->OnSetCell = [this](int32_t col, int32_t row, double& v, bool& valid) {
    if (m_loading || !m_core || row < 1 || row > int32_t(m_core->Rows.size())) return;
    m_writing = true;
    if (col == 1) m_core->EditValue(row - 1, valid ? v : kNaN);
    if (col == 4) m_core->EditFloat(row - 1, valid);
    m_writing = false;
  };

  // textEdited fires for typing only, not for setText. Just the grids are redrawn afterwards, so
  // the line being typed in, with its caret, is left alone.
  connect(FunctionTextEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (m_loading || !m_core) return;
    m_writing = true;
    m_core->EditFunctionText(t.toStdString());
    m_writing = false;
    ShowGrids();
  });
  // Unlike textEdited, textChanged also fires when the program sets the text, so m_loading is
  // essential here. The memo's text counts only while the state has the large window chosen.
  connect(FunctionTextMemo, &QPlainTextEdit::textChanged, this, [this] {
    if (m_loading || !m_core || !m_core->GetLargeFunctionWindow()) return;
    m_writing = true;
    m_core->EditFunctionText(FunctionTextMemo->toPlainText().toStdString());
    m_writing = false;
    ShowGrids();
  });
  // The click changes only the state; the two editors are swapped in ShowFunctionText, which
  // Refresh calls.
  connect(ExpandFunctionText, &QToolButton::clicked, this, [this] {
    GuiCommand::Run([this] {
      if (m_core) m_core->SetLargeFunctionWindow(!m_core->GetLargeFunctionWindow());
    });
  });
  connect(CheckFunction, &QPushButton::clicked, this,
          [this] { Run(&TNLFitCore::CheckFunctionClick); });
  connect(PlotFunction, &QPushButton::clicked, this,
          [this] { Run(&TNLFitCore::PlotFunctionClick); });
  connect(FitOnce, &QPushButton::clicked, this, [this] { Run(&TNLFitCore::FitOnceClick); });
  connect(Undo, &QPushButton::clicked, this, [this] { Run(&TNLFitCore::UndoClick); });
  connect(Redo, &QPushButton::clicked, this, [this] { Run(&TNLFitCore::RedoClick); });
  connect(Advanced, &QPushButton::clicked, this, [this] { AdvancedClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
  connect(FloatAll, &QPushButton::clicked, this, [this] {
    if (m_core) m_core->FloatAll(true);
  });
  connect(FloatNone, &QPushButton::clicked, this, [this] {
    if (m_core) m_core->FloatAll(false);
  });
  connect(MoreButton, &QPushButton::clicked, this,
          [this] { MorePopupMenu->popup(QCursor::pos()); });
  connect(AddonsItem, &QAction::triggered, this, [this] { AddonsItemClick(); });
  connect(SplineItem, &QAction::triggered, this, [this] { SplineItemClick(); });
  // clicked is used because setChecked in Refresh does not emit it, so showing the state cannot
  // start a global fit. The guard stands outside GuiCommand::Run and so still holds when the state
  // is freed within it.
  connect(GlobalFitCheckBox, &QCheckBox::clicked, this, [this](bool on) {
    TNLFitBusy busy(this);
    GuiCommand::Run([this, on] {
      if (!m_core) return;
      m_core->SetGlobalFit(on); // may free the state, and this window later
      if (m_core) Refresh();
    });
  });

  // The callback captures this window, so the destructor and Detach both clear it. Changes the
  // window itself is writing are skipped.
  m_core->OnChange = [this] {
    if (!m_writing) Refresh();
  };
  Refresh();
}

// Covers a window destroyed while its state lives on: without this the state would later call
// OnChange on a deleted window. After Detach m_core is null and nothing is left to do.
TNLFitDlg::~TNLFitDlg() {
  if (m_core) {
    m_core->OnChange = nullptr;
    m_core = nullptr;
  }
}

// Cuts every tie to the state but leaves the window alive. Handlers still to run find m_core null
// and do nothing. The advanced and spline dialogs were given the same state, so they are detached
// too, before they are hidden.
void TNLFitDlg::Detach() {
  if (m_core) m_core->OnChange = nullptr;
  m_core = nullptr;
  if (AdvDlg) AdvDlg->Detach();
  if (SplineDlg) SplineDlg->Detach();
  if (AdvDlg) AdvDlg->hide();
  if (SplineDlg) SplineDlg->hide();
}

// Common path of the Check, Plot, Fit Once, Undo and Redo buttons. The command may free the state,
// in which case Detach has set m_core to null by the time it returns; that is why m_core is tested
// again before each Refresh.
void TNLFitDlg::Run(void (TNLFitCore::*command)()) {
  TNLFitBusy busy(this);
  GuiCommand::Run([this, command] {
    if (!m_core) return;
    try {
      (m_core->*command)();
    } catch (...) {
      // The state keeps its values; the window shows what it holds now.
      if (m_core) Refresh();
      // Rethrown so that GuiCommand::Run still receives the failure after the window has been
      // brought up to date.
      throw;
    }
    if (m_core) Refresh();
  });
}

// Needs a state; Refresh has checked for one. Text is set only where it differs, because setting
// it again would move the caret and drop the editor's undo history.
void TNLFitDlg::ShowFunctionText() {
  const bool large = m_core->GetLargeFunctionWindow();
  const QString text = QString::fromStdString(m_core->GetFunctionText());
  if (large) {
    if (FunctionTextMemo->toPlainText() != text) FunctionTextMemo->setPlainText(text);
  } else if (FunctionTextEdit->text() != text) {
    FunctionTextEdit->setText(text);
  }
  // isVisibleTo asks whether the memo would show if the dialog did, so the test also works before
  // the dialog is first shown. The label's buddy moves along, keeping its shortcut on the editor
  // in use.
  if (FunctionTextMemo->isVisibleTo(this) != large) {
    FunctionTextMemo->setVisible(large);
    FunctionTextEdit->setVisible(!large);
    Lbl->setBuddy(large ? static_cast<QWidget*>(FunctionTextMemo) : FunctionTextEdit);
  }
}

// Needs a state. Both grids are resized to fit it, with one extra row for the titles: three
// variables make four rows, and Rows[0] goes to row 1. With CorrN at 0 the correlation grid
// shrinks to its one corner cell.
void TNLFitDlg::ShowGrids() {
  const TNLFitCore& c = *m_core;
  VarInfo->BeginUpdate();
  VarInfo->SetRowCount(int32_t(c.Rows.size()) + 1);
  for (size_t i = 0; i < c.Rows.size(); ++i) {
    const auto& r = c.Rows[i];
    const int32_t row = int32_t(i) + 1;
    VarInfo->SetLbl(row, r.Label);
    VarInfo->SetCell(row, 1, r.Value, !std::isnan(r.Value));
    VarInfo->SetCell(row, 2, r.StdDev, !std::isnan(r.StdDev));
    VarInfo->SetCell(row, 3, r.Change, !std::isnan(r.Change));
    // Only validity is set for "Float?", since the flag has no number behind it.
    VarInfo->SetValid(row, 4, r.Float);
  }
  VarInfo->EndUpdate();
  CorrMat->BeginUpdate();
  CorrMat->SetRowCount(c.CorrN + 1);
  CorrMat->SetColCount(c.CorrN + 1);
  for (int32_t i = 1; i <= c.CorrN; ++i) {
    // The same label heads both the row and the column, as the matrix runs over one list of
    // variables in both directions.
    CorrMat->SetLbl(i, c.CorrLabels[size_t(i - 1)]);
    CorrMat->SetTitle(i, c.CorrLabels[size_t(i - 1)]);
    for (int32_t j = 1; j <= c.CorrN; ++j) {
      const double v = c.Corr[size_t(i - 1)][size_t(j - 1)];
      CorrMat->SetCell(i, j, v, !std::isnan(v));
    }
  }
  CorrMat->EndUpdate();
  VarInfo->AutoDefaultRowHeight();
  CorrMat->AutoDefaultRowHeight();
}

// Safe to call after Detach, when it does nothing. m_loading covers the whole redraw, so that what
// is put into the widgets does not come back as user edits.
void TNLFitDlg::Refresh() {
  if (!m_core) return;
  m_loading = true;
  setWindowTitle(QString::fromStdString(m_core->Caption()));
  ShowFunctionText();
  ShowGrids();
  nObsText->setText(QString::fromStdString(m_core->NObsText));
  SigmaText->setText(QString::fromStdString(m_core->SigmaText));
  GlobalFitCheckBox->setChecked(m_core->GlobalFitChecked());
  Undo->setEnabled(m_core->UndoEnabled());
  Redo->setEnabled(m_core->RedoEnabled());
  if (AdvDlg) AdvDlg->LoadFromCore();
  if (AddOnStatusDlg) AddOnStatusDlg->RefreshStatus();
  m_loading = false;
}

void TNLFitDlg::showEvent(QShowEvent* event) {
  THelpForm::showEvent(event);
  // Grown to their texts, never below the width a number needs.
  for (int32_t c = 0; c <= 3; ++c)
    VarInfo->AutoAdjustColumn(c, true, true);
  // Only the label column is fitted here; the correlation columns keep the default width set in
  // the constructor.
  CorrMat->AutoAdjustColumn(0, true, true);
}

void TNLFitDlg::closeEvent(QCloseEvent* event) {
  THelpForm::closeEvent(event);
  // A window of a fitter that a global fit has made surplus goes with the
  // closing; otherwise the window is only hidden.
  if (m_core && DataFitter::GlobalFitter && m_core->Fitter != DataFitter::GlobalFitter) {
    TNLFitBusy busy(this); // in the window's own event
    // Destroys the holder, which detaches this window, so m_core is null after this line. The
    // guard above makes the holder choose deleteLater, since deleting here would pull the window
    // out from under its own event.
    m_core->View.reset();
  }
}

// The dialog is made on first use as a child of this window and then reused. MakeAdv comes first
// because it supplies the options whose Visible is tested; LoadAdvDlg is skipped while they are
// marked visible, and LoadFromCore then fills the dialog in either case.
void TNLFitDlg::AdvancedClick() {
  if (!m_core) return;
  if (!AdvDlg) AdvDlg = new TAdvDlg(*m_core, this);
  TNLFitCore::TAdvOptions& a = m_core->MakeAdv();
  if (!a.Visible) m_core->LoadAdvDlg();
  AdvDlg->LoadFromCore();
  AdvDlg->show();
  AdvDlg->raise();
}

void TNLFitDlg::SplineItemClick() {
  if (!m_core) return;
  if (!SplineDlg) SplineDlg = new TSplineDlg(*m_core, this);
  SplineDlg->show();
  SplineDlg->raise();
}

// Unlike the other two dialogs this one is not given the state, so m_core is not tested.
void TNLFitDlg::AddonsItemClick() {
  if (!AddOnStatusDlg) AddOnStatusDlg = new TAddOnStatusDlg(this);
  AddOnStatusDlg->show();
  AddOnStatusDlg->raise();
}

namespace NLFitDlg {

// Gives null for a state without a view, for a view of another kind, and for a holder whose window
// has already been destroyed.
TNLFitDlg* Window(const TNLFitCore& Core) {
  auto* h = dynamic_cast<TWindowHolder*>(Core.View.get());
  return h ? h->Window() : nullptr;
}

// A new window has no parent; the holder put into Core.View owns it. If an old holder with a dead
// window is still there, the assignment replaces it.
TNLFitDlg* Show(TNLFitCore& Core) {
  TNLFitDlg* w = Window(Core);
  if (!w) {
    w = new TNLFitDlg(Core);
    Core.View = std::make_unique<TWindowHolder>(w);
  }
  w->Refresh();
  w->show();
  w->raise();
  return w;
}

} // namespace NLFitDlg
