/*
 * Drives the Auto Fit window: edits go straight into the fitter's settings, a search runs through
 * AutoFitWindow with this form as its view, and the trials found are listed in a grid. ShowItem is
 * the central reload, setting Fitter and refreshing the settings, status, trial grid and peaks
 * grid; change notices for the current node lead back to it. The flag m_loading keeps values
 * written by code from being taken for user input. A double click on a trial, or Reset, passes
 * parameters to the fitter and assignments to the lines window's model.
 */
#include "orvante/gui/AutoFitFrm.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "orvante/app/AutoFit.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/FormUtils.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/ProgressForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Log.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The one form that AutoFitFrm hands out. It is null before the first MakeAutoFitForm, and the
// form's destructor clears it again, so a form destroyed in some other way than FreeAutoFitForm
// leaves no dangling pointer.
TAutoFitForm* g_form = nullptr;

QLabel* Label(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  if (buddy) l->setBuddy(buddy);
  return l;
}

QLineEdit* ReadOnly(QWidget* parent, const char* name, int chars) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setReadOnly(true);
  e->setAlignment(Qt::AlignRight);
  e->setMinimumWidth(QFontMetrics(e->font()).averageCharWidth() * chars);
  return e;
}

// A box the user is typing in keeps the text: the value it stored comes
// back through the fitter's change notice, and "-" would become "0".
void Load(TSpinBox* box, int32_t value) {
  // Both tests matter: a box that has the focus but no typed text still follows the fitter, and so
  // does a typed-in box once the focus has moved on.
  if (box->Edit()->hasFocus() && box->Edit()->isModified()) return;
  box->SetValue(value);
}

// The limits are in place before the value, so the start value is set against the final range.
TSpinBox* Spin(QWidget* parent, const char* name, int32_t lo, int32_t hi, int32_t value) {
  auto* s = new TSpinBox(parent);
  s->setObjectName(QLatin1String(name));
  s->MinValue = lo;
  s->MaxValue = hi;
  s->SetValue(value);
  s->setMinimumWidth(QFontMetrics(s->font()).averageCharWidth() * 7);
  return s;
}

} // namespace

// The controls are built first and connected afterwards, so the start values set here run none of
// the edit handlers.
TAutoFitForm::TAutoFitForm(QWidget* parent) : TChildForm(parent) {
  setObjectName(QStringLiteral("AutoFitForm"));
  setWindowTitle(QStringLiteral("Auto Fit"));
  setWindowFlag(Qt::Window);
  const QFontMetrics fm(font());

  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  SearchButton = Buttons::HintedButton(TopPanel, "SearchButton", QStringLiteral("&Search"),
                                       "Search assignments of the marked lines");
  ResetButton = Buttons::HintedButton(TopPanel, "ResetButton", QStringLiteral("&Reset"),
                                      "Clear new assignments");
  TestButton = Buttons::HintedButton(TopPanel, "TestButton", QStringLiteral("&Test"),
                                     "Count the trials without searching");
  MoreButton =
      Buttons::SpeedButton(TopPanel, "MoreButton", QStringLiteral("\u25BE"), "More commands");
  WindowEdit = new QLineEdit(QStringLiteral("1"), TopPanel);
  WindowEdit->setObjectName(QStringLiteral("WindowEdit"));
  WindowEdit->setMinimumWidth(fm.averageCharWidth() * 8);
  WindowLabel = Label(TopPanel, "WindowLabel", "&Window", WindowEdit);
  KeepSpin = Spin(TopPanel, "KeepSpin", 1, 1000000, 10);
  KeepLabel = Label(TopPanel, "KeepLabel", "&Keep:", KeepSpin->Edit());
  MaxBlendsSpinBox = Spin(TopPanel, "MaxBlendsSpinBox", -1, 1000, -1);
  MaxBlendsLabel = Label(TopPanel, "MaxBlendsLabel", "Ma&x Blends:", MaxBlendsSpinBox->Edit());
  // This hook and the next one form a pair: typing "any" stores -1, and a stored -1 is shown as
  // "any". A change to the special value has to be made in both, and the box's lower limit must
  // still admit it.
  MaxBlendsSpinBox->OnGetIntegerValue = [](TSpinBox*, int32_t& v, const std::string& text,
                                           bool& valid) {
    if (SameText(Trim(text), "any")) {
      v = -1;
      valid = true;
    }
  };
  MaxBlendsSpinBox->OnSetIntegerValue = [](TSpinBox*, int32_t v, std::string& text) {
    if (v == -1) text = "any";
  };
  // Spin set -1 before the hooks existed; setting it again here is meant to pass it through the
  // text hook.
  MaxBlendsSpinBox->SetValue(-1);
  MinCheckSpin = Spin(TopPanel, "MinCheckSpin", -1, 1000000, 3);
  MinCheckSpin->setToolTip(QStringLiteral("Minimum number of check transitions required"));
  MinCheckLabel = Label(TopPanel, "MinCheckLabel", "Mi&n Check:", MinCheckSpin->Edit());
  TrialView = ReadOnly(TopPanel, "TrialView", 10);
  TrialsLabel = Label(TopPanel, "TrialsLabel", "Trials:", nullptr);
  TotalTrials = ReadOnly(TopPanel, "TotalTrials", 10);
  SlashLabel = Label(TopPanel, "SlashLabel", "/", nullptr);
  FailView = ReadOnly(TopPanel, "FailView", 8);
  FailLabel = Label(TopPanel, "FailLabel", "% Fail:", nullptr);
  ActiveObject = new QComboBox(TopPanel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  // The selector takes no width in the panel but is still needed: StuffObject fills it and
  // ShowItem sets its current entry.
  ActiveObject->setFixedWidth(0);

  auto* top = new QHBoxLayout(TopPanel);
  top->setContentsMargins(4, 4, 4, 4);
  top->setSpacing(4);
  for (QWidget* w : std::initializer_list<QWidget*>{
           SearchButton, ResetButton, TestButton, MoreButton, WindowLabel, WindowEdit, KeepLabel,
           KeepSpin, MaxBlendsLabel, MaxBlendsSpinBox, MinCheckLabel, MinCheckSpin, TrialsLabel,
           TrialView, SlashLabel, TotalTrials, FailLabel, FailView, ActiveObject})
    top->addWidget(w);
  top->addStretch(1);

  Grid = new TNumberGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetColCount(5);
  Grid->SetRowCount(2);
  Grid->SetOptions(goRangeSelect);
  Grid->SetTitles({"nOK", "Residual", "Sum I", "Trial"});
  Grid->SetDefaultColWidth(fm.averageCharWidth() * 11);

  RightPanel = new QWidget(this);
  RightPanel->setObjectName(QStringLiteral("RightPanel"));
  KnownLabel = Label(RightPanel, "KnownLabel", "Known Peaks:", nullptr);
  LoadMeasuredButton =
      Buttons::HintedButton(RightPanel, "LoadMeasuredButton", QStringLiteral("Load Measured"),
                            "Add the peaks measured on the overlays");
  ClearButton = Buttons::HintedButton(RightPanel, "ClearButton", QStringLiteral("Clear"),
                                      "Remove every known peak");
  PeaksGrid = new TNumberGrid(RightPanel);
  PeaksGrid->setObjectName(QStringLiteral("PeaksGrid"));
  PeaksGrid->SetColCount(2);
  PeaksGrid->SetRowCount(5);
  // Unlike the trial grid, this one can be edited; PeaksGridChanged carries the edits into the
  // fitter's known peaks.
  PeaksGrid->SetOptions(goRangeSelect | goEditing);
  PeaksGrid->SetTitles({"Position"});
  PeaksGrid->SetDefaultColWidth(fm.averageCharWidth() * 12);
  auto* right = new QVBoxLayout(RightPanel);
  right->setContentsMargins(2, 2, 2, 2);
  right->addWidget(KnownLabel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(LoadMeasuredButton);
  buttons->addWidget(ClearButton);
  right->addLayout(buttons);
  right->addWidget(PeaksGrid, 1);
  // LoadPeaksGrid shows the panel when the fitter's alternate flag is set.
  RightPanel->setVisible(false);

  MorePopupMenu = new QMenu(this);
  MorePopupMenu->setObjectName(QStringLiteral("MorePopupMenu"));
  auto item = [this](const char* name, const char* caption, const char* hint) {
    QAction* a = MorePopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    if (hint) {
      a->setToolTip(QLatin1String(hint));
      a->setStatusTip(QLatin1String(hint));
    }
    return a;
  };
  ClearRangeItem = item("ClearRangeItem", "Clear Parameter Ranges",
                        "Remove search ranges for parameters by clearing all standard deviations");
  ClearTrialsItem = item("ClearTrialsItem", "Clear Trials", "Delete all saved trial results");
  AlternateSearchItem = item("AlternateSearchItem", "Alternate Search", nullptr);
  AlternateSearchItem->setCheckable(true);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->addWidget(Grid, 1);
  body->addWidget(RightPanel);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(TopPanel);
  all->addLayout(body, 1);

  // Connects a signal to a command run through GuiCommand::Run. The lambda keeps its own copy of
  // f, which outlives this local helper, and passing this as the context ends the connection
  // together with the form.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(SearchButton, &QPushButton::clicked, [this] { SearchButtonClick(false); });
  run(TestButton, &QPushButton::clicked, [this] { SearchButtonClick(true); });
  run(ResetButton, &QPushButton::clicked, [this] { ResetButtonClick(); });
  connect(MoreButton, &QToolButton::clicked, this,
          [this] { MorePopupMenu->popup(QCursor::pos()); });
  run(ClearRangeItem, &QAction::triggered, [this] { ClearRangeItemClick(); });
  run(ClearTrialsItem, &QAction::triggered, [this] { ClearTrialsItemClick(); });
  run(AlternateSearchItem, &QAction::triggered, [this] { AlternateSearchItemClick(); });
  run(LoadMeasuredButton, &QPushButton::clicked, [this] { LoadMeasuredButtonClick(); });
  run(ClearButton, &QPushButton::clicked, [this] { ClearButtonClick(); });
  connect(Grid, &QAbstractItemView::doubleClicked, this,
          [this] { GuiCommand::Run([this] { GridDblClick(); }); });
  // textChanged also fires for text set by code, so m_loading is tested at the moment of the
  // signal. Without the test, ShowItem would write each value it loads straight back into the
  // fitter.
  auto edited = [this](QLineEdit* edit, std::function<void()> f) {
    connect(edit, &QLineEdit::textChanged, this, [this, f] {
      if (!m_loading) GuiCommand::Run(f);
    });
  };
  edited(WindowEdit, [this] { WindowEditChange(); });
  edited(KeepSpin->Edit(), [this] { KeepSpinChange(); });
  edited(MaxBlendsSpinBox->Edit(), [this] { MaxBlendsSpinBoxChange(); });
  edited(MinCheckSpin->Edit(), [this] { MinCheckSpinChange(); });
  PeaksGrid->OnChanged = [this](int32_t col, int32_t row) { PeaksGridChanged(col, row); };
  // nOK, Trial and nDiff are counts; the residual, Sum I and the
  // parameters are drawn as real numbers.
  Grid->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter& p, const QRect& rect,
                                    bool& drawn) {
    // The count columns move with the number of parameters. With three parameters Trial is column
    // 4 + 3 = 7 of 8 columns; once nDiff is added there are 9 columns, and column 8 is a count as
    // well.
    const bool count =
        col == 1 || col == m_trialColumn || (NDiffShown && col == Grid->ColCount() - 1);
    // Returning here leaves drawn untouched, so titles, real numbers and empty cells are not
    // painted by this hook.
    if (row < 1 || !count || !Grid->GetValid(row, col)) return;
    NGrid::TextInGrid(p, rect, QString::number(std::llround(Grid->GetValue(row, col))),
                      Qt::AlignRight | Qt::AlignVCenter);
    drawn = true;
  };
  resize(fm.averageCharWidth() * 110, fm.lineSpacing() * 24);
  TakeDesignSnapshot();
}

TAutoFitForm::~TAutoFitForm() {
  if (g_form == this) g_form = nullptr;
}

// Without a fitter the global mixture is used. The result can be null, when the global node is
// missing or is no TMixture, so callers test it.
TMixture* TAutoFitForm::Mixture() const {
  return Fitter ? Fitter->Mixture() : dynamic_cast<TMixture*>(Global::GlobalMixture());
}

// ---------------------------------------------------------------------------
// The window base

TMNodeClass TAutoFitForm::BaseNodeClass() const {
  return &TMixture::StaticClassInfo();
}

// Only fitters enter the selector. For a fitter the result is the index of the entry just added,
// the count minus one.
int32_t TAutoFitForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                  QTreeWidgetItem*&) {
  if (!dynamic_cast<TAutoFitter*>(node)) return 0;
  ActiveObject->addItem(QString::fromStdString(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TAutoFitForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
}

// A renaming of the base node stops here and does not reach the base class. When the shown fitter
// is destroyed, Fitter is cleared before the base class acts, so whatever that calls in this form
// finds null instead of a dying object.
void TAutoFitForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  if (change == TMNodeChange::mnNameChange && node && node == BaseNode) return;
  if ((change == TMNodeChange::mnDestroy || change == TMNodeChange::mnDummyDestroy) && node &&
      node == Fitter)
    Fitter = nullptr;
  TChildForm::MNodeChange(node, change, index);
}

// Of the form's components only the selector is passed to the base class; for the others handled
// is set to false and the remaining arguments stay as they were.
void TAutoFitForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                   std::string& hint, bool& handled, TSettingType& type,
                                   bool load) {
  if (component != ActiveObject) {
    handled = false;
    return;
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
}

// A change to the current node reloads the whole window, whichever parameter it was, so the index
// is not needed. Changes to other nodes are ignored.
void TAutoFitForm::ParameterChanged(TMNode* node, int32_t) {
  if (node && node == CurrentMNode) ShowItem(node);
}

void TAutoFitForm::SettingChanged(TMNode* node, int32_t) {
  if (node && node == CurrentMNode) ShowItem(node);
}

void TAutoFitForm::UpdateActions() {
  TChildForm::UpdateActions();
  // A search holds the busy flag: the commands that change the model wait.
  const bool idle = !Global::CalculationInProgress();
  for (QWidget* w : std::initializer_list<QWidget*>{SearchButton, TestButton, ResetButton, Grid,
                                                    ClearButton, LoadMeasuredButton})
    w->setEnabled(idle);
  for (QAction* a : {ClearRangeItem, ClearTrialsItem, AlternateSearchItem})
    a->setEnabled(idle);
}

// Fitter is set before the controls are loaded because the status and both grids read it.
void TAutoFitForm::ShowItem(TMNode* node) {
  SetCurrentMNode(node);
  SetItemIndex(ActiveObject, node);
  Fitter = dynamic_cast<TAutoFitter*>(node);
  if (!Fitter) return;
  m_loading = true;
  FormUtils::UpdateEditControl(WindowEdit, Fitter->GetParameter(TAutoFitter::pSearchWindow));
  Load(KeepSpin, Fitter->GetSetting(TAutoFitter::sKeep));
  Load(MaxBlendsSpinBox, Fitter->GetSetting(TAutoFitter::sMaxBlends));
  Load(MinCheckSpin, Fitter->GetSetting(TAutoFitter::sMinCheck));
  AlternateSearchItem->setChecked(Fitter->GetFlag(TAutoFitter::sAlternate));
  TotalTrials->setText(
      QString::fromStdString(MathSup::DToSM(double(Fitter->NPossibleTrials), 6, 0)));
  // The flag is a plain bool, not a counter, and LoadPeaksGrid raises and lowers it itself.
  // Calling that method inside a guarded stretch would end the guard early, so the flag is lowered
  // first.
  m_loading = false;
  UpdateStatus(-1);
  LoadGrid();
  LoadPeaksGrid();
}

// ---------------------------------------------------------------------------
// Settings

void TAutoFitForm::WindowEditChange() {
  if (!Fitter) return;
  double v = 0;
  // Text that is not a number yet, such as a lone "-", is ignored, and the fitter keeps its last
  // window.
  if (TryStrToFloat(Trim(WindowEdit->text().toStdString()), v))
    Fitter->SetParameter(TAutoFitter::pSearchWindow, v);
}

void TAutoFitForm::KeepSpinChange() {
  if (Fitter) Fitter->SetSetting(TAutoFitter::sKeep, KeepSpin->GetValue());
}

void TAutoFitForm::MaxBlendsSpinBoxChange() {
  if (Fitter) Fitter->SetSetting(TAutoFitter::sMaxBlends, MaxBlendsSpinBox->GetValue());
}

// This value goes in through its own setter, not SetSetting as for the other two boxes, but
// ShowItem reads it back as the ordinary setting sMinCheck.
void TAutoFitForm::MinCheckSpinChange() {
  if (Fitter) Fitter->SetMinCheck(MinCheckSpin->GetValue());
}

// A checkable action has already switched when triggered is emitted, so isChecked gives the new
// state. LoadPeaksGrid then shows or hides the peaks panel to match.
void TAutoFitForm::AlternateSearchItemClick() {
  if (Fitter) Fitter->SetFlag(TAutoFitter::sAlternate, AlternateSearchItem->isChecked());
  LoadPeaksGrid();
}

// Acts on the mixture and not on the fitter, so it also works with no fitter shown as long as
// there is a global mixture.
void TAutoFitForm::ClearRangeItemClick() {
  if (TMixture* m = Mixture()) m->ClearStdDev(true);
}

void TAutoFitForm::ClearTrialsItemClick() {
  if (!Fitter) return;
  Fitter->Clear();
  // The full reload brings the total, the status and the grids in line with the cleared fitter.
  ShowItem(Fitter);
}

void TAutoFitForm::LoadMeasuredButtonClick() {
  TMixture* m = Mixture();
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  if (!m || !overlays || !Fitter) return;
  // While the flag is up PeaksGridChanged ignores the cells being added; the list is rebuilt in
  // one go below. The handler has to lower the flag on an exception too, or later edits in the
  // window would be dropped.
  m_loading = true;
  try {
    FormUtils::AddMeasuredPeaks(overlays, PeaksGrid, m->GetEUnits(), false);
  } catch (...) {
    m_loading = false;
    throw;
  }
  m_loading = false;
  // The grid as a whole becomes the known peaks.
  Fitter->KnownPeaks.clear();
  // Empty cells are skipped, so gaps close: peaks in rows 1 and 3 become entries 0 and 1, and the
  // reload shows them in rows 1 and 2.
  for (int32_t r = 1; r < PeaksGrid->RowCount(); ++r)
    if (PeaksGrid->GetValid(r, 1)) Fitter->KnownPeaks.push_back(PeaksGrid->GetValue(r, 1));
  LoadPeaksGrid();
}

// KnownPeaks is not touched here; emptying it is left to PeaksGridChanged, which does so when
// called with a negative row.
void TAutoFitForm::ClearButtonClick() {
  PeaksGrid->SetRowCount(5);
  PeaksGrid->Clear();
}

// Copies one edited cell into KnownPeaks, where grid row r is entry r - 1. Changes made while
// m_loading is set come from code and are ignored.
void TAutoFitForm::PeaksGridChanged(int32_t col, int32_t row) {
  if (m_loading || !Fitter) return;
  TDoubleArray& known = Fitter->KnownPeaks;
  if (row < 0) {
    known.clear();
    return;
  }
  if (col == 1 && row >= 1) {
    const bool valid = PeaksGrid->GetValid(row, 1);
    // A value below the end of the list pads the gap with zeros. With two known peaks, 12.5 typed
    // in row 4 makes the list four long: entry 2 is 0 and entry 3 is 12.5. An empty cell beyond
    // the end adds nothing.
    if (row > int32_t(known.size())) {
      if (!valid) return;
      known.resize(size_t(row), 0);
    }
    // A cell emptied within the list becomes 0 and is not removed, so the rows below keep their
    // entries.
    known[size_t(row - 1)] = valid ? PeaksGrid->GetValue(row, 1) : 0;
  }
  // Always one empty row to type into.
  const int32_t last = PeaksGrid->RowCount() - 1;
  // With 5 rows the last index is 4; once row 4 is filled the grid grows to 6 rows. The flag keeps
  // the resize from being handled as an edit.
  if (last >= 1 && PeaksGrid->GetValid(last, 1)) {
    m_loading = true;
    PeaksGrid->SetRowCount(last + 2);
    m_loading = false;
  }
}

void TAutoFitForm::LoadPeaksGrid() {
  const bool alternate = Fitter && Fitter->GetFlag(TAutoFitter::sAlternate);
  RightPanel->setVisible(alternate);
  if (!alternate) return;
  m_loading = true;
  const TDoubleArray& known = Fitter->KnownPeaks;
  // Room for the title row, the peaks and one empty row, with a minimum of five: 3 peaks give 5
  // rows, 7 peaks give 9.
  PeaksGrid->SetRowCount(std::max<int32_t>(5, int32_t(known.size()) + 2));
  PeaksGrid->Clear();
  for (size_t i = 0; i < known.size(); ++i)
    PeaksGrid->SetValue(int32_t(i) + 1, 1, known[i]);
  m_loading = false;
  PeaksGrid->AutoAdjustColumn(1, false, true);
}

// ---------------------------------------------------------------------------
// The search

void TAutoFitForm::ShowTotalTrials(const std::string& text) {
  TotalTrials->setText(QString::fromStdString(text));
}

void TAutoFitForm::ShowFailures(const std::string& text) {
  FailView->setText(QString::fromStdString(text));
}

// Shows the trial number and the failures as a percentage of the trials, so 5 failures in 50
// trials give 10. At trial 0 the percentage is 0, which avoids a division by zero, and a negative
// trial empties both fields.
void TAutoFitForm::ShowStatus(int64_t trial, int64_t failures) {
  if (trial >= 0) {
    TrialView->setText(QString::number(trial));
    FailView->setText(QString::fromStdString(
        MathSup::DToSM(trial > 0 ? 100.0 * double(failures) / double(trial) : 0, 5)));
  } else {
    TrialView->clear();
    FailView->clear();
  }
  // A serial search reports from its own loop: the windows get their turn
  // here, at most five times a second.
  if (!Fitter || !Fitter->WorkerCopies.empty()) return;
  using TClock = std::chrono::steady_clock;
  // The time of the last turn is kept between calls. The steady clock is not affected when the
  // system time is changed.
  static TClock::time_point last;
  const TClock::time_point now = TClock::now();
  if (now - last < std::chrono::milliseconds(200)) return;
  last = now;
  // Other handlers may run inside this call and may change or clear Fitter, so it stays the last
  // step and nothing after it relies on the form's state.
  ProgressForm::ProcessEventsGuarded(QEventLoop::AllEvents);
}

void TAutoFitForm::ShowLog() {
  Global::ReshowLogForm();
  if (Fitter && Fitter->GetFlag(TAutoFitter::sVerbose))
    if (TLogForm* log = LogUnit::LogForm()) log->Log->SetMaxLines(0);
}

// ReadStatus supplies the failures for the display. Callers in this form pass -1 when they have no
// trial number of their own.
void TAutoFitForm::UpdateStatus(int64_t trial) {
  if (!Fitter) return;
  int64_t failures = 0;
  AutoFitWindow::ReadStatus(*Fitter, trial, failures);
  ShowStatus(trial, failures);
}

// Runs a search, or only counts the trials when test is true, and returns when it is over. It
// needs a fitter, a mixture and the lines window, and does nothing if one is missing. PushControls
// comes before the first read of the lines model.
void TAutoFitForm::SearchButtonClick(bool test) {
  TMixture* m = Mixture();
  TLineForm* lf = LineWindow::Form();
  if (!Fitter || !m || !lf) return;
  lf->PushControls();
  const TFitStyle style = lf->Model.FitStyle;
  // Brings the lines window's style box in step with the model if the search left another fit
  // style there. It runs after a failure as well, so the box and the model do not disagree, and it
  // asks for the buttons' state to be worked out again.
  auto restoreStyle = [&] {
    if (lf->Model.FitStyle != style) lf->FitStyle->setCurrentIndex(int(lf->Model.FitStyle));
    RequestUpdateActions();
  };
  RequestUpdateActions();
  try {
    AutoFitWindow::SearchButtonClick(*m, *Fitter, lf->Model, test, *this, SavedSelection,
                                     [this](bool) { UpdateStatus(-1); });
  } catch (...) {
    restoreStyle();
    throw;
  }
  restoreStyle();
}

// Rebuilds the trial grid from the fitter's selected trials. The rebuild sets the column count
// anew, so an nDiff column from an earlier double click is gone and its flag is reset first.
void TAutoFitForm::LoadGrid() {
  NDiffShown = false;
  if (!Fitter) {
    Grid->Clear();
    return;
  }
  Grid->FixedSizeNumbers = true;
  Fitter->SetParametersFrom({}, true);
  const TTrials trials = Fitter->SelectedTrials();
  const int32_t n = trials.NTrials();
  // Parameter columns appear only if there are trials and either fitted parameters or known peaks.
  const bool withParameters = (Fitter->nFit > 0 || !Fitter->KnownPeaks.empty()) && n > 0;
  const int32_t np = withParameters ? int32_t(Fitter->SavedParameters.size()) : 0;
  Grid->BeginUpdate();
  // Four leading columns (row label, nOK, Residual, Sum I), then the parameters, then Trial. With
  // two parameters that makes 7 columns: the parameters in 4 and 5, Trial in 6. m_trialColumn must
  // follow this layout, as the drawing hook and the width loop depend on it.
  Grid->SetColCount(4 + np + 1);
  // With no trials one empty row stays below the titles.
  Grid->SetRowCount(std::max(n, 1) + 1);
  Grid->Clear();
  Grid->SetTitle(0, IntToStr(Fitter->NPossibleTrials));
  Grid->SetTitle(1, "nOK");
  Grid->SetTitle(2, "Residual");
  Grid->SetTitle(3, "Sum I");
  for (int32_t k = 0; k < np; ++k) {
    const TParameter& p = Fitter->SavedParameters[size_t(k)];
    // A parameter without a node is titled with its own stored name.
    Grid->SetTitle(4 + k,
                   p.Node ? p.Node->GetName() + " " + p.Node->GetParameterNames(p.Index) : p.Name);
  }
  Grid->SetTitle(4 + np, "Trial");
  m_trialColumn = 4 + np;
  for (int32_t i = 0; i < n; ++i) {
    const TTrial& t = trials.Trials[size_t(i)];
    Grid->SetLbl(i + 1, IntToStr(i + 1));
    Grid->SetValue(i + 1, 1, t.nOK);
    Grid->SetValue(i + 1, 2, t.Residual);
    Grid->SetValue(i + 1, 3, t.SumI);
    // A trial may hold fewer values than there are columns; the cells left over stay empty after
    // the Clear above.
    for (int32_t k = 0; k < np && k < int32_t(t.Values.size()); ++k)
      Grid->SetValue(i + 1, 4 + k, t.Values[size_t(k)]);
    Grid->SetValue(i + 1, 4 + np, double(t.TrialNo));
  }
  Grid->EndUpdate();
  Grid->AutoDefaultRowHeight();
  // Real numbers keep room for their digits whatever the first rows hold.
  const int real = QFontMetrics(Grid->font()).averageCharWidth() * 13;
  for (int32_t c = 0; c < Grid->ColCount(); ++c) {
    Grid->AutoAdjustColumn(c, false, true);
    // The view counts its columns after the fixed ones.
    const int v = c - Grid->FixedCols();
    if (c >= 2 && c < m_trialColumn) Grid->setColumnWidth(v, std::max(Grid->columnWidth(v), real));
  }
}

// Compares the other trials with the one clicked and applies that one. Row r + 1 is taken to be
// trial r of a newly fetched selection, so the grid must have been filled from the same selection
// in the same order.
void TAutoFitForm::GridDblClick() {
  if (!Fitter) return;
  const TTrials trials = Fitter->SelectedTrials();
  const int32_t r = Grid->Row() - 1;
  if (r < 0 || r >= trials.NTrials()) return;
  // The extra column is added once; further double clicks overwrite it until LoadGrid rebuilds the
  // grid.
  if (!NDiffShown) {
    Grid->SetColCount(Grid->ColCount() + 1);
    Grid->SetTitle(Grid->ColCount() - 1, "nDiff");
    NDiffShown = true;
  }
  const int32_t col = Grid->ColCount() - 1;
  const TTrial& chosen = trials.Trials[size_t(r)];
  for (int32_t j = 0; j < trials.NTrials(); ++j) {
    const TTrial& t = trials.Trials[size_t(j)];
    // The chosen trial's own cell is left empty. For the others the differences are counted in
    // both directions and added, so 2 one way and 3 the other show as 5.
    if (j == r)
      Grid->SetValid(j + 1, col, false);
    else
      Grid->SetValue(j + 1, col, t.CountDifferences(chosen) + chosen.CountDifferences(t));
  }
  // A trial without stored values leaves the parameters alone, but its assignment is still loaded
  // below.
  if (!chosen.Values.empty()) Fitter->SetParametersFrom(chosen.Values, false);
  if (TLineForm* lf = LineWindow::Form()) {
    lf->PushControls();
    lf->Model.LoadAutofitAssignment(*Fitter, r, true);
  }
}

// Takes the same two steps as a double click, with an empty value list and index -1 in place of a
// trial. The line selection saved for the search is then put back, unless Top is 0 because none
// was saved.
void TAutoFitForm::ResetButtonClick() {
  if (!Fitter) return;
  Fitter->SetParametersFrom({}, true);
  if (TLineForm* lf = LineWindow::Form()) {
    lf->PushControls();
    lf->Model.LoadAutofitAssignment(*Fitter, -1, true);
    if (SavedSelection.Top > 0)
      lf->Grid->SetSelection(
          {SavedSelection.Left, SavedSelection.Top, SavedSelection.Right, SavedSelection.Bottom});
  }
}

// ---------------------------------------------------------------------------

namespace AutoFitFrm {

TAutoFitForm* AutoFitForm() {
  return g_form;
}

// Makes the form on the first call and returns the same one afterwards. It has no Qt parent that
// would delete it, so FreeAutoFitForm has to.
TAutoFitForm* MakeAutoFitForm() {
  if (!g_form) g_form = new TAutoFitForm(nullptr);
  return g_form;
}

void FreeAutoFitForm() {
  delete g_form;
  g_form = nullptr;
}

void AutofitItemClick(TMixture* mixture) {
  if (!mixture) return;
  TAutoFitForm* f = MakeAutoFitForm();
  f->show();
  f->raise();
  f->activateWindow();
  TAutoFitter* fitter = LineNoForm::AutofitItemClick(mixture);
  // The base node is set only when the mixture differs, so reopening the window on the same one
  // skips that step; ShowItem still reloads the fitter's values.
  if (f->BaseNode != mixture) f->SetBaseNode(mixture);
  f->ShowItem(fitter);
}

} // namespace AutoFitFrm
