/*
 * Builds the controls and the peak grid that curve-fitting windows share, and keeps the grid
 * matched to the list returned by Peaks(). Notifications enter at MNodeChange; a changed peak goes
 * on to PeakChanged, which rewrites one row or asks the refresh limiter for a rebuild, and
 * UpdateActions picks up a rebuild that was put off. Peak i sits in grid row i + 1, below the
 * titles in row 0. Deleting selected rows runs between BeginDelete and EndDelete, which hold back
 * grid updates and carry one answer through the command. HasDataSource must return true before
 * DataSource is used.
 */
#include "orvante/gui/PeakFitForm.h"

#include <cmath>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "lutils/InteractiveFit.h"
#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "utils/MathSup.h"
#include "wutils/Prompts.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The grid's Delete key deletes the selected rows and Ctrl+C copies them.
class TGridKeys : public QObject {
public:
  // The form is also the QObject parent, so Qt deletes the filter together with the form.
  TGridKeys(TPeakFitForm* form) : QObject(form), m_form(form) {}
  // Returning true swallows the key, so the grid does not act on it as well. While a cell is being
  // edited both keys pass through, so that they stay with the cell's text instead of acting on
  // whole rows.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Delete && !m_form->Grid->Editing()) {
      GuiCommand::Run([this] { m_form->DeleteButtonClick(); });
      return true;
    }
    if (k->matches(QKeySequence::Copy) && !m_form->Grid->Editing()) {
      m_form->CopyButtonClick();
      return true;
    }
    return false;
  }

private:
  TPeakFitForm* m_form;
};

} // namespace

TPeakFitForm::TPeakFitForm(QWidget* parent) : TChildForm(parent) {
  const QFontMetrics fm(font());
  setWindowTitle(QStringLiteral("Calibration"));
  setWindowFlag(Qt::Window);

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  ActiveObject = new QComboBox(Panel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  FitButton = Buttons::SpeedButton(Panel, "FitButton", QStringLiteral("Fit"),
                                   "Fit to given order of polynominal");
  UndoFitButton =
      Buttons::SpeedButton(Panel, "UndoFitButton", QStringLiteral("\u21B6"), "Undo last fit");
  UndoFitButton->setEnabled(false);
  CopyButton = Buttons::SpeedButton(Panel, "CopyButton", QStringLiteral("Copy"),
                                    "Copy selected lines to clipboard");
  DeleteButton =
      Buttons::SpeedButton(Panel, "DeleteButton", QStringLiteral("Del"), "Delete selected lines");
  DeleteUnassigned = Buttons::HintedButton(Panel, "DeleteUnassigned", QStringLiteral("Clear Unset"),
                                           "Delete unassigned lines");
  OtherButton =
      Buttons::HintedButton(Panel, "OtherButton", QStringLiteral("&Other.."), "Other operations");
  Label1 = new QLabel(QStringLiteral("Polynomial:"), Panel);
  Label1->setObjectName(QStringLiteral("Label1"));
  PolyOrder = new TSpinBox(Panel);
  PolyOrder->setObjectName(QStringLiteral("PolyOrder"));
  PolyOrder->MinValue = -1;
  PolyOrder->MaxValue = 9;
  PolyOrder->SetValue(1);
  PolyOrder->setToolTip(QStringLiteral("Order of polynomial for calibration fit"));
  PolyOrder->Edit()->setAlignment(Qt::AlignRight);
  Label1->setBuddy(PolyOrder->Edit());
  NLfitButton =
      Buttons::SpeedButton(Panel, "NLfitButton", QStringLiteral("f(x)"), "Open custom fit dialog");
  Label2 = new QLabel(QStringLiteral("Avg Err:"), Panel);
  Label2->setObjectName(QStringLiteral("Label2"));
  AvgErrEdit = new QLineEdit(Panel);
  AvgErrEdit->setObjectName(QStringLiteral("AvgErrEdit"));
  AvgErrEdit->setReadOnly(true);
  AvgErrEdit->setAlignment(Qt::AlignRight);
  AvgErrEdit->setToolTip(QStringLiteral("Root mean square error of current fit"));
  AvgErrEdit->setMinimumWidth(fm.averageCharWidth() * 11);
  PolyOrder->setMinimumWidth(fm.averageCharWidth() * 6);

  auto* top = new QVBoxLayout(Panel);
  top->setContentsMargins(2, 2, 2, 2);
  top->setSpacing(2);
  top->addWidget(ActiveObject);
  auto* tools = new QHBoxLayout;
  tools->setSpacing(2);
  for (QWidget* w : std::initializer_list<QWidget*>{FitButton, UndoFitButton, CopyButton,
                                                    DeleteButton, DeleteUnassigned, OtherButton})
    tools->addWidget(w);
  tools->addStretch(1);
  top->addLayout(tools);
  auto* fit = new QHBoxLayout;
  fit->setSpacing(3);
  for (QWidget* w :
       std::initializer_list<QWidget*>{Label1, PolyOrder, NLfitButton, Label2, AvgErrEdit})
    fit->addWidget(w);
  fit->addStretch(1);
  top->addLayout(fit);

  Grid = new TNumberGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  // Four titles serve five columns: they name columns 1 to 4, which makes Residual column 3 and
  // Std Dev column 4. The edit check below and ClearStdDevCell use these numbers directly, so
  // moving a column means changing them too.
  Grid->SetColCount(5);
  Grid->SetRowCount(20);
  Grid->SetOptions(goRangeSelect | goEditing);
  Grid->SetTitles({"Measured", "Actual", "Residual", "Std Dev"});
  Grid->SetDefaultColWidth(fm.averageCharWidth() * 10);
  Grid->CopyLabels = false;
  Grid->installEventFilter(new TGridKeys(this));
  // The residual is a result and not an input, so its column refuses edits; for other columns
  // canChange is left as it came in.
  Grid->OnChangeCellQuery = [](int32_t col, int32_t, bool& canChange) {
    if (col == 3) canChange = false;
  };

  OtherPopupMenu = new QMenu(this);
  OtherPopupMenu->setObjectName(QStringLiteral("OtherPopupMenu"));
  // The hint may be null, as for the spline item, and then no tip is set.
  auto item = [this](const char* name, const char* caption, const char* hint) {
    QAction* a = OtherPopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    if (hint) {
      a->setToolTip(QLatin1String(hint));
      a->setStatusTip(QLatin1String(hint));
    }
    return a;
  };
  ClearItem = item("ClearItem", "&Delete all peaks", "Delete all measured lines");
  ResetItem = item("ResetItem", "Re&set", "Reset fit parameters");
  SplineFitItem = item("SplineFitItem", "&Spline Fit...", nullptr);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(Panel);
  all->addWidget(Grid, 1);

  // The connection keeps its own copy of f, so the lambdas passed in may be temporaries. With the
  // form as context, Qt drops the connection when the form is destroyed. The bool that clicked and
  // triggered carry is ignored.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(CopyButton, &QToolButton::clicked, [this] { CopyButtonClick(); });
  run(DeleteButton, &QToolButton::clicked, [this] { DeleteButtonClick(); });
  run(DeleteUnassigned, &QPushButton::clicked, [this] { DeleteUnassignedClick(); });
  run(UndoFitButton, &QToolButton::clicked, [this] { UndoFitButtonClick(); });
  run(ClearItem, &QAction::triggered, [this] { ClearButtonClick(); });
  // popup() returns at once instead of waiting for a choice; the chosen item reports later through
  // its own triggered signal.
  connect(OtherButton, &QPushButton::clicked, this,
          [this] { OtherPopupMenu->popup(QCursor::pos()); });
  // Looked up afresh at every call, because the last plot used can change while this window is
  // open. It gives null when there is no main window, and DeletePoint then leaves other overlays
  // alone.
  LastPeakPlot = []() -> TPlot* {
    TMainForm* m = OrvanteGui::MainForm();
    return m ? m->LastPlot(true) : nullptr;
  };
  resize(fm.averageCharWidth() * 52, fm.lineSpacing() * 22);
}

TPeakFitForm::~TPeakFitForm() = default;

TMNodeClass TPeakFitForm::BaseNodeClass() const {
  return &TOverlays::StaticClassInfo();
}

// Replaces the whole limiter, not just its clock, so a rebuild still pending in the old one is
// forgotten.
void TPeakFitForm::SetClock(PeakFitRules::TRefreshLimiter::TClock clock) {
  m_limiter = PeakFitRules::TRefreshLimiter(std::move(clock));
}

void TPeakFitForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
}

void TPeakFitForm::RebuildGrid() {
  ++Rebuilds;
  ShowItem(CurrentMNode);
}

// GridSyncFor compares the index, the grid's state and its row count with the number of peaks, and
// one row is rewritten just when it answers RewriteRow. Otherwise Request() tells whether a
// rebuild may run now; if not, the grid lags behind the list until UpdateActions catches up.
void TPeakFitForm::PeakChanged(int32_t Index) {
  const int32_t n = Peaks().GetNPeaks();
  if (PeakFitRules::GridSyncFor(Index, Grid->isEnabled(), Grid->RowCount(), n) ==
      PeakFitRules::TGridSync::RewriteRow) {
    ShowPeak(Index);
    return;
  }
  if (m_limiter.Request()) RebuildGrid();
}

// Runs the rebuild that PeakChanged put off, so the last change of a quick burst still reaches the
// grid.
void TPeakFitForm::UpdateActions() {
  TChildForm::UpdateActions();
  if (m_limiter.Idle() && isVisible()) RebuildGrid();
}

// The window reacts while it is shown, not Updating and given a node. The base class is told in
// the other cases as well, except when the window closes itself because its node is going away.
void TPeakFitForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  if (isVisible() && !Updating && node) {
    if ((change == TMNodeChange::mnDestroy || change == TMNodeChange::mnDummyDestroy) &&
        node == CurrentMNode) {
      // The pointer is dropped before close(), since closing runs hideEvent and the base class's
      // code while the node is being destroyed. Returning here also keeps Peaks() from being asked
      // about an overlay that is on its way out.
      CurrentMNode = nullptr;
      close();
      return;
    }
    TMNode* owner = Peaks().Owner;
    if (change == TMNodeChange::mnPeakChanged && owner && node == owner) PeakChanged(index);
    if (change == TMNodeChange::mnPeakMeasured && owner) {
      // A measurement counts if it was made on the overlay itself, on its owner, on a sibling
      // under the same owner, or anywhere below a TMixture root. Testing node->Owner() first keeps
      // two nodes without an owner from passing as siblings because null equals null.
      const bool related = node == owner || node == owner->Owner() ||
                           (node->Owner() && node->Owner() == owner->Owner()) ||
                           dynamic_cast<TMixture*>(node->Root()) != nullptr;
      if (related) PeakMeasured(node, index);
    }
  }
  TChildForm::MNodeChange(node, change, index);
}

void TPeakFitForm::ArrangeForm(const QRect& area) {
  TChildForm::ArrangeForm(area);
  TMainForm* main = OrvanteGui::MainForm();
  if (!main) return;
  const QRect m = main->frameGeometry(), w = frameGeometry();
  // The boxes hold left plus width, not QRect::right(), which is one less: a window at 100 that is
  // 400 wide has right() 499 but box edge 500.
  const PeakFitRules::TBox b = PeakFitRules::PlaceBeside(
      {w.left(), w.top(), w.left() + w.width(), w.top() + w.height()},
      {m.left(), m.top(), m.left() + m.width(), m.top() + m.height()},
      {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  move(b.Left, b.Top);
}

void TPeakFitForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                   std::string& hint, bool& handled, TSettingType& type,
                                   bool load) {
  // The selector, the spin box and the spin box's inner editor go on to the base class; other
  // components are reported as not handled, with name and value untouched.
  if (component != ActiveObject && component != PolyOrder &&
      (!PolyOrder || component != PolyOrder->Edit())) {
    handled = false;
    return;
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
}

// Called after a fit or an undo. HasDataSource comes first because it also sets DataSource, and a
// null fit dialog simply leaves the undo button disabled.
void TPeakFitForm::UpdateStatus() {
  if (!isVisible()) return;
  if (HasDataSource()) {
    TNLFitCore* dlg = DataSource->GetNLFitDlg();
    UndoFitButton->setEnabled(dlg && dlg->UndoEnabled());
    // NaN is the starting value of AverageError and means there is no error to show, so the box is
    // left empty.
    AvgErrEdit->setText(std::isnan(AverageError)
                            ? QString()
                            : QString::fromStdString(MathSup::DToSM(AverageError, 8, -1)));
  } else {
    UndoFitButton->setEnabled(false);
    AvgErrEdit->clear();
  }
  Grid->AutoDefaultRowHeight();
}

int32_t TPeakFitForm::GridRowCount() const {
  return Grid->RowCount();
}

void TPeakFitForm::SelectGridRow(int32_t Row) {
  // Row 0 holds the titles, so a grid of 20 rows accepts 1 to 19; other rows are ignored.
  if (Row >= 1 && Row < Grid->RowCount()) Grid->FocusCell(1, Row, true);
}

// The handler gets the value as invalid before the cell is blanked, and the row count is tested
// only after it has run. Mind the argument order: OnSetCell takes column then row, SetCell row
// then column.
void TPeakFitForm::ClearStdDevCell(int32_t Row) {
  if (Row < 1) return;
  double v = 0;
  bool valid = false;
  // As an edit by the user: the subclass's cell handler writes the peak.
  if (Grid->OnSetCell) Grid->OnSetCell(4, Row, v, valid);
  if (Row < Grid->RowCount()) Grid->SetCell(Row, 4, 0, false);
}

// Only the outermost call forgets the earlier answer, so nested brackets share one question. Each
// call needs its EndDelete, on an exception too, or the grid is left in its update state.
void TPeakFitForm::BeginDelete() {
  if (m_deleteDepth++ == 0) m_companionAnswer = -1;
  Grid->BeginUpdate();
  BulkChange = true;
}

void TPeakFitForm::EndDelete() {
  BulkChange = false;
  Grid->EndUpdate();
  // The depth is held at zero because a negative value would keep the next BeginDelete from seeing
  // 0 and clearing the answer.
  if (--m_deleteDepth <= 0) {
    m_deleteDepth = 0;
    m_companionAnswer = -1;
  }
  Global::ConsiderReplot(false, false);
}

// Call it between BeginDelete and EndDelete: outside them an answer once given would stay in force
// until the next outermost BeginDelete. An index outside the list is ignored.
void TPeakFitForm::DeletePoint(int32_t Index) {
  TPeaks& peaks = Peaks();
  if (Index < 0 || Index >= peaks.GetNPeaks()) return;
  const TPeak p = peaks.GetPeak(Index);
  // A peak without a finite Actual value has nothing to be matched by. The other overlay must also
  // be a different one and not hidden, and both unit settings are passed because the two plots may
  // differ in them.
  if (std::isfinite(p.Actual) && LastPeakPlot) {
    TPlot* other = LastPeakPlot();
    auto* shown = dynamic_cast<TPlot*>(peaks.Owner);
    if (other && shown && other != shown && !other->Hidden()) {
      const int32_t k = PeakFitRules::CompanionPeak(other->Peaks(), other->GetUnits(TPlot::sUnits),
                                                    shown->GetUnits(TPlot::sUnits), p.Actual);
      if (k >= 0) {
        // The matching peak there may be unrelated: asked once per command.
        if (m_companionAnswer < 0)
          m_companionAnswer =
              Prompts::Current().ConfirmYesNo(
                  "Also delete the matching peaks on " + other->GetName() + "?", false)
                  ? 1
                  : 0;
        if (m_companionAnswer == 1) other->Peaks().DeletePeak(k);
      }
    }
  }
  // Reached whatever the answer was: No spares the matching peak on the other overlay, not this
  // one.
  peaks.DeletePeak(Index);
}

void TPeakFitForm::CopyButtonClick() {
  Grid->CopyToClipboard(false);
}

void TPeakFitForm::DeleteButtonClick() {
  const GridText::TArea a = Grid->Selection();
  BeginDelete();
  try {
    // Rows go from the bottom up so that a deletion does not shift the peaks still to be deleted.
    // With rows 3 to 5 selected, peaks 4, 3 and 2 go in that order; row 0 is skipped as the title
    // row.
    for (int32_t r = a.Bottom; r >= a.Top; --r)
      if (r >= 1) DeletePoint(r - 1);
  } catch (...) {
    EndDelete();
    throw;
  }
  EndDelete();
}

// Peaks are tested from the last to the first, so removing one leaves the lower indices valid. No
// other overlay is touched here, so the update bracket is opened directly, without the question
// state of BeginDelete.
void TPeakFitForm::DeleteUnassignedClick() {
  TPeaks& peaks = Peaks();
  Grid->BeginUpdate();
  BulkChange = true;
  try {
    for (int32_t i = peaks.GetNPeaks() - 1; i >= 0; --i)
      if (!peaks.Valid(i)) peaks.DeletePeak(i);
  } catch (...) {
    BulkChange = false;
    Grid->EndUpdate();
    throw;
  }
  BulkChange = false;
  Grid->EndUpdate();
  Global::ConsiderReplot(false, false);
}

void TPeakFitForm::ClearButtonClick() {
  // An empty list returns before the question, and a list without an owner is asked about with an
  // empty name.
  TPeaks& peaks = Peaks();
  const int32_t n = peaks.GetNPeaks();
  if (n == 0) return;
  const std::string name = peaks.Owner ? peaks.Owner->GetName() : std::string();
  // Nothing brings them back: asked first.
  if (!Prompts::Current().ConfirmYesNo("Delete all " + IntToStr(n) + " peaks of " + name + "?",
                                       false))
    return;
  peaks.Clear();
  Global::ConsiderReplot(false, false);
}

void TPeakFitForm::UndoFitButtonClick() {
  if (!HasDataSource()) return;
  DataSource->GetNLFitDlg()->UndoClick();
  UpdateStatus();
}

void TPeakFitForm::hideEvent(QHideEvent* event) {
  // An open cell edit is ended before the base class handles the hide. The close() in MNodeChange
  // also comes through here, with CurrentMNode already null.
  Grid->EndEditing(true);
  TChildForm::hideEvent(event);
  Global::ConsiderReplot(false, false);
}
