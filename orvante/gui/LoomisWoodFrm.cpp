/*
 * Lets the user edit one Loomis Wood diagram: its strip settings, its peaks in a grid, and its
 * branch fits. Commands run through GuiCommand::Run into handlers that leave most of the
 * arithmetic to LoomisWoodRules; ShowItem, SettingChanged and ShowPeak carry the diagram's state
 * back to the controls. The window and its residual window are single instances held in two
 * file-wide pointers. MakeLoomisWoodForm must run first, because it installs the seams through
 * which other code opens the window, reports a finished fit and discards a residual plotter.
 */
#include "orvante/gui/LoomisWoodFrm.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

#include "lutils/InteractiveFit.h"
#include "orvante/app/LoomisWoodRules.h"
#include "orvante/app/PeakFitPlotter.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

// Null while there is no window, so code reached through a seam has to test it. The destructor
// clears it too, whichever way the window is deleted.
TLoomisWoodForm* g_form = nullptr;
// FreeLWResidualForm is what resets this pointer, so delete the window through that function.
TLWResidualForm* g_residuals = nullptr;

// A box the user is typing in keeps the text: the value it stored comes
// back through the diagram's change notice, and "-" would become "0".
void Load(TSpinBox* box, int32_t value) {
  // Both tests are needed: a box that merely has the focus but holds unmodified text still takes
  // the new value.
  if (box->Edit()->hasFocus() && box->Edit()->isModified()) return;
  box->SetValue(value);
}

// NaN means "no value" here: the cell gets 0.0 with its valid flag false, while a real 0.0 is
// stored as valid.
void SetCell(TNumberGrid* grid, int32_t row, int32_t col, double v) {
  grid->SetCell(row, col, std::isnan(v) ? 0.0 : v, !std::isnan(v));
}

// The fit's window part: the rms error, the fitted values back into the
// diagram, the status, a new residual plotter and a replot.
void ShowFit(TLWDataSource& source) {
  // The window may show another diagram by the time a fit ends. The error and the fitted values
  // are then left alone, but the residual plotter below still changes to the fitted diagram.
  if (g_form && g_form->LoomisWood == source.LoomisWood) {
    g_form->AverageError = source.RmsError;
    g_form->UnloadExpressionAndVariables();
    g_form->UpdateStatus();
  }
  // Makes the residual window if needed but does not show it; FitButtonClick does that. The window
  // receives ownership of a new plotter for every finished fit.
  if (TLWResidualForm* r = LoomisWoodFrm::MakeLWResidualForm()) {
    r->SetResidualPlotter(std::make_unique<TLWResidualPlotter>(source.LoomisWood, g_form));
    r->setWindowTitle(QStringLiteral("Loomis Wood Residuals"));
  }
  Global::ConsiderReplot(false, false);
}

} // namespace

namespace LoomisWoodFrm {
// The main window's "Single Plot" (tests put their own).
std::function<void()> SinglePlotHook = [] {
  // Without a main window, or without that menu item, the hook does nothing.
  if (TMainForm* m = OrvanteGui::MainForm())
    if (QAction* a = m->Item("SinglePlotItem")) a->trigger();
};
} // namespace LoomisWoodFrm

// The base class supplies the panel, grid, fit buttons and menu; this adds a second row of strip
// controls and two menu items, then connects everything.
TLoomisWoodForm::TLoomisWoodForm(QWidget* parent) : TPeakFitForm(parent) {
  setObjectName(QStringLiteral("LoomisWoodForm"));
  setWindowTitle(QStringLiteral("Loomis Wood"));
  const QFontMetrics fm(font());
  FitButton->setToolTip(QStringLiteral("Fit to given order of polynominal"));
  PolyOrder->setToolTip(QStringLiteral("Order of polynomial for the branch fit"));
  // Columns count from 1 in this grid: m is 1, Measured 2, Residual 3 and Std Dev 4, the numbers
  // ShowPeak and the query below use.
  Grid->SetTitles({"m", "Measured", "Residual", "Std Dev"});
  // The residual comes from the fit, not from the keyboard.
  Grid->OnChangeCellQuery = [](int32_t col, int32_t, bool& canChange) {
    if (col == 3) canChange = false;
  };

  MoveUpButton =
      Buttons::SpeedButton(Panel, "MoveUpButton", QStringLiteral("m+1"), "Add 1 to all m values");
  MoveDownButton = Buttons::SpeedButton(Panel, "MoveDownButton", QStringLiteral("m-1"),
                                        "Subtract 1 from all m values");
  mOffsetLabel = new QLabel(QStringLiteral("&m Offset:"), Panel);
  mOffsetLabel->setObjectName(QStringLiteral("mOffsetLabel"));
  mOffset = new TSpinBox(Panel);
  mOffset->setObjectName(QStringLiteral("mOffset"));
  // The starting values, 0 here and 5 for the plots, are set before the text signals are
  // connected, so they run no handler.
  mOffset->SetValue(0);
  mOffset->setMinimumWidth(fm.averageCharWidth() * 7);
  mOffsetLabel->setBuddy(mOffset->Edit());
  CentreButton = Buttons::SpeedButton(Panel, "CentreButton", QStringLiteral("Centre"),
                                      "Centre plot on transition with m = mOffset");
  nPlotsLabel = new QLabel(QStringLiteral("n Plots:"), Panel);
  nPlotsLabel->setObjectName(QStringLiteral("nPlotsLabel"));
  nPlotsSpin = new TSpinBox(Panel);
  nPlotsSpin->setObjectName(QStringLiteral("nPlotsSpin"));
  nPlotsSpin->MinValue = 1;
  nPlotsSpin->MaxValue = 99;
  nPlotsSpin->SetValue(5);
  nPlotsSpin->setToolTip(QStringLiteral("Number of offset plots"));
  nPlotsSpin->setMinimumWidth(fm.averageCharWidth() * 6);
  nPlotsLabel->setBuddy(nPlotsSpin->Edit());
  ActiveCheckBox = new QCheckBox(QStringLiteral("&Active"), Panel);
  ActiveCheckBox->setObjectName(QStringLiteral("ActiveCheckBox"));
  auto* strips = new QHBoxLayout;
  strips->setSpacing(3);
  for (QWidget* w :
       std::initializer_list<QWidget*>{MoveUpButton, MoveDownButton, mOffsetLabel, mOffset,
                                       CentreButton, nPlotsLabel, nPlotsSpin, ActiveCheckBox})
    strips->addWidget(w);
  strips->addStretch(1);
  if (auto* top = qobject_cast<QBoxLayout*>(Panel->layout())) top->addLayout(strips);

  auto item = [this](const char* name, const char* caption, const char* hint) {
    QAction* a = OtherPopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    if (hint) {
      a->setToolTip(QLatin1String(hint));
      a->setStatusTip(QLatin1String(hint));
    }
    return a;
  };
  CopyforBranchExprItem = item("CopyforBranchExprItem", "&Copy for BranchExpr",
                               "Copy selected lines to clipboard suitable for use with BranchExpr");
  SortItem = item("SortItem", "&Sort", nullptr);

  // The receiver is the window, so Qt drops these connections when it is destroyed and no lambda
  // runs with a dangling this.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(MoveUpButton, &QToolButton::clicked, [this] { MoveUpButtonClick(1); });
  run(MoveDownButton, &QToolButton::clicked, [this] { MoveUpButtonClick(-1); });
  run(CentreButton, &QToolButton::clicked, [this] { CentreButtonClick(); });
  // clicked, unlike toggled, is not emitted by setChecked, so SettingChanged can load the box
  // without running the command.
  run(ActiveCheckBox, &QCheckBox::clicked, [this] { ActiveCheckBoxClick(); });
  run(FitButton, &QToolButton::clicked, [this] { FitButtonClick(); });
  run(NLfitButton, &QToolButton::clicked, [this] { NLfitButtonClick(); });
  run(ResetItem, &QAction::triggered, [this] { ResetItemClick(); });
  run(SplineFitItem, &QAction::triggered, [this] { SplineFitItemClick(); });
  run(SortItem, &QAction::triggered, [this] { SortItemClick(); });
  run(CopyforBranchExprItem, &QAction::triggered, [this] { CopyforBranchExprItemClick(); });
  // textChanged also fires when the program sets the value, so m_loading keeps a loaded setting
  // from being written back and the plot from being centred again.
  connect(mOffset->Edit(), &QLineEdit::textChanged, this, [this] {
    if (!m_loading) GuiCommand::Run([this] { mOffsetChange(); });
  });
  connect(nPlotsSpin->Edit(), &QLineEdit::textChanged, this, [this] {
    if (!m_loading) GuiCommand::Run([this] { nPlotsSpinChange(); });
  });
  // No m_loading test here: SettingChanged does not touch this box, and PolyOrderChange itself
  // ignores a hidden window.
  connect(PolyOrder->Edit(), &QLineEdit::textChanged, this,
          [this] { GuiCommand::Run([this] { PolyOrderChange(); }); });
  Grid->OnSetCell = [this](int32_t col, int32_t row, double& v, bool& valid) {
    GridSetCell(col, row, v, valid);
  };
  TakeDesignSnapshot();
}

TLoomisWoodForm::~TLoomisWoodForm() {
  if (g_form == this) g_form = nullptr;
}

// ---------------------------------------------------------------------------
// Showing

int32_t TLoomisWoodForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                     QTreeWidgetItem*&) {
  // Nodes other than Loomis Wood diagrams are not listed. The 0 returned for them is also the
  // index of the first entry, so it does not tell the two cases apart.
  if (!dynamic_cast<TLoomisWood*>(node)) return 0;
  ActiveObject->addItem(QString::fromStdString(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TLoomisWoodForm::ShowItem(TMNode* node) {
  // Ends an open cell edit while LoomisWood still points to the previous diagram, so a value it
  // stores goes there and not into the new one.
  Grid->EndEditing(true);
  SetItemIndex(ActiveObject, node);
  SetCurrentMNode(node);
  LoomisWood = dynamic_cast<TLoomisWood*>(node);
  UpdateStatus();
  std::string caption = "Loomis Wood";
  int32_t n = 0;
  if (LoomisWood) {
    // For a plot named "A" the title becomes "A - Loomis Wood"; with any other owner the plain
    // title stays.
    if (TMNode* owner = LoomisWood->Owner(); dynamic_cast<TPlot*>(owner))
      caption = owner->GetName() + " - " + caption;
    n = LoomisWood->Peaks().GetNPeaks();
    SettingChanged(LoomisWood, -1);
  } else {
    // A null node or one of another type closes the window; n stays 0, so the grid is emptied as
    // well.
    close();
  }
  setWindowTitle(QString::fromStdString(caption));
  if (n == 0) {
    // Row 0 is the heading, so an empty diagram shows the heading and one blank, disabled row.
    Grid->SetRowCount(2);
    Grid->Clear();
    Grid->setEnabled(false);
  } else {
    Grid->setEnabled(true);
    Grid->SetRowCount(n + 1);
    for (int32_t i = 0; i < n; ++i)
      ShowPeak(i);
  }
  Grid->viewport()->update();
}

// Index counts peaks from 0 and lies one below the grid row: peak 2 goes to row 3 and needs at
// least 4 rows. An index outside the peak list is ignored.
void TLoomisWoodForm::ShowPeak(int32_t Index) {
  if (!LoomisWood || Index < 0 || Index >= LoomisWood->Peaks().GetNPeaks()) return;
  if (Grid->RowCount() < Index + 2) Grid->SetRowCount(Index + 2);
  const TPeak p = LoomisWood->Peaks().GetPeak(Index);
  SetCell(Grid, Index + 1, 1, p.Actual);
  SetCell(Grid, Index + 1, 2, p.Measured);
  SetCell(Grid, Index + 1, 3, p.Residual);
  SetCell(Grid, Index + 1, 4, p.StdDev);
}

// Returns a reference, so without a diagram it must still yield something: the shared dummy list.
TPeaks& TLoomisWoodForm::Peaks() {
  auto* lw = dynamic_cast<TLoomisWood*>(CurrentMNode);
  return lw ? lw->Peaks() : Peaks::DummyPeaks();
}

// More than a query: on success it also points DataSource at the diagram's source. On false,
// DataSource keeps its former value.
bool TLoomisWoodForm::HasDataSource() {
  if (!LoomisWood || !LoomisWood->HasDataSource()) return false;
  DataSource = &LoomisWood->GetDataSource();
  return true;
}

// Change notices arrive for other nodes too; those are dropped. The setting's index is not used,
// as all three controls are reloaded.
void TLoomisWoodForm::SettingChanged(TMNode* node, int32_t) {
  if (!LoomisWood || node != LoomisWood) return;
  m_loading = true;
  Load(mOffset, LoomisWood->GetSetting(TLoomisWood::smOffset));
  ActiveCheckBox->setChecked(LoomisWood->GetFlag(TLoomisWood::sActive));
  Load(nPlotsSpin, LoomisWood->GetSetting(TLoomisWood::snPlots));
  m_loading = false;
}

void TLoomisWoodForm::PeakMeasured(TMNode* Node, int32_t Extra) {
  if (!LoomisWood) return;
  // A negative result means no peak was taken over, so no replot is asked for.
  if (LoomisWoodRules::TakeOverPeak(*LoomisWood, Node, LoomisWoodRules::SubStripOf(Node, Extra)) >=
      0)
    Global::ConsiderReplot(false, false);
}

void TLoomisWoodForm::resizeEvent(QResizeEvent* event) {
  TPeakFitForm::resizeEvent(event);
  // Wide enough for the strip row and the tool row, with a small margin.
  const int right = std::max(ActiveCheckBox->geometry().right(), OtherButton->geometry().right());
  // With a right edge of 400 and a left margin of 9 the minimum is 400 + 2 + 18 = 420; it is
  // capped at 2000.
  setMinimumWidth(std::min(right + 2 + 2 * Panel->layout()->contentsMargins().left(), 2000));
}

// ---------------------------------------------------------------------------
// Commands

void TLoomisWoodForm::MoveUpButtonClick(int32_t step) {
  if (LoomisWood) LoomisWoodRules::MoveM(*LoomisWood, step);
}

// Stores the offset before centring, because CentrePlot gets just the diagram and not the box's
// value.
void TLoomisWoodForm::mOffsetChange() {
  if (!LoomisWood) return;
  LoomisWood->SetSetting(TLoomisWood::smOffset, mOffset->GetValue());
  CentreButtonClick();
}

void TLoomisWoodForm::CentreButtonClick() {
  if (LoomisWood) LoomisWoodRules::CentrePlot(*LoomisWood, Lockout() > 0);
}

void TLoomisWoodForm::nPlotsSpinChange() {
  if (LoomisWood) LoomisWood->SetSetting(TLoomisWood::snPlots, nPlotsSpin->GetValue());
  // No replot is requested while the lockout count is above 0.
  if (Lockout() == 0) Global::ConsiderReplot(false, false);
}

void TLoomisWoodForm::ActiveCheckBoxClick() {
  if (!LoomisWood) return;
  const bool on = ActiveCheckBox->isChecked();
  // Stops when the diagram already has this state, so neither Single Plot nor a replot is
  // triggered for nothing.
  if (LoomisWood->GetFlag(TLoomisWood::sActive) == on) return;
  LoomisWood->SetFlag(TLoomisWood::sActive, on);
  // Switching off a diagram that belongs to overlays also runs the "Single Plot" command, before
  // the replot below.
  if (!on && dynamic_cast<TOverlays*>(LoomisWood->Owner()) && LoomisWoodFrm::SinglePlotHook)
    LoomisWoodFrm::SinglePlotHook();
  Global::ConsiderReplot(false, false);
}

void TLoomisWoodForm::PolyOrderChange() {
  if (!isVisible() || !LoomisWood) return;
  if (!LoomisWoodRules::SetPolyOrder(*LoomisWood, PolyOrder->CurrentValue())) return;
  // Reloads just when a data source already exists; the fit commands load the expression
  // themselves.
  if (LoomisWood->HasDataSource()) LoadExpressionAndVariables();
}

void TLoomisWoodForm::LoadExpressionAndVariables() {
  if (!LoomisWood) return;
  LoomisWoodRules::LoadExpressionAndVariables(*LoomisWood);
  // Taken after the rules have loaded the expression, so DataSource refers to the source the next
  // fit uses.
  DataSource = &LoomisWood->GetDataSource();
}

// The way back from LoadExpressionAndVariables: ShowFit calls it to bring fitted values into the
// diagram.
void TLoomisWoodForm::UnloadExpressionAndVariables() {
  if (LoomisWood) LoomisWoodRules::UnloadExpressionAndVariables(*LoomisWood);
}

void TLoomisWoodForm::FitButtonClick() {
  if (!LoomisWood) return;
  (void)PolyOrder->GetValue();
  // An order of 0 or less is not applied, and the diagram keeps the order it has.
  if (PolyOrder->CurrentValue() > 0) PolyOrderChange();
  // Needed even after PolyOrderChange, which can return early without loading anything.
  LoadExpressionAndVariables();
  LoomisWood->GetDataSource().GetNLFitDlg()->FitOnceClick();
  if (TLWResidualForm* r = LoomisWoodFrm::MakeLWResidualForm()) {
    r->show();
    r->raise();
  }
}

void TLoomisWoodForm::NLfitButtonClick() {
  if (!LoomisWood) return;
  LoadExpressionAndVariables();
  TNLFitCore* dlg = LoomisWood->GetDataSource().GetNLFitDlg();
  // With no hook set, the command ends after loading the expression.
  if (CalFrm::NLFitWindowHook) CalFrm::NLFitWindowHook(*dlg);
}

void TLoomisWoodForm::SplineFitItemClick() {
  if (!LoomisWood) return;
  LoadExpressionAndVariables();
  TNLFitCore* dlg = LoomisWood->GetDataSource().GetNLFitDlg();
  if (CalFrm::SplineOptionsHook) CalFrm::SplineOptionsHook(*dlg);
}

void TLoomisWoodForm::ResetItemClick() {
  if (!LoomisWood) return;
  BeginGlobalUpdate();
  try {
    // If this changes the box's text, PolyOrderChange runs at once, before the constants are
    // reset.
    PolyOrder->SetValue(1);
    LoomisWoodRules::ResetConstants(*LoomisWood);
    mOffset->SetValue(0);
    // The box may have shown 0 already while the diagram held another.
    if (LoomisWood->GetSetting(TLoomisWood::smOffset) != 0) mOffsetChange();
  } catch (...) {
    // The update must be closed on the error path too, or the Begin above would stay unmatched.
    EndGlobalUpdate(false);
    throw;
  }
  EndGlobalUpdate(false);
  // One replot for the whole reset, asked for after the update has ended.
  Global::ConsiderReplot(false, false);
}

void TLoomisWoodForm::SortItemClick() {
  if (LoomisWood) LoomisWood->Peaks().SortPeaks(1, true);
}

void TLoomisWoodForm::CopyforBranchExprItemClick() {
  if (!LoomisWood) return;
  const GridText::TArea a = Grid->Selection();
  // The selection is passed in grid rows; no conversion to peak indexes happens here.
  LoomisWoodRules::CopyForBranchExpr(*LoomisWood, a.Top, a.Bottom);
}

void TLoomisWoodForm::GridSetCell(int32_t col, int32_t row, double value, bool valid) {
  if (!LoomisWood) return;
  TPeaks& peaks = LoomisWood->Peaks();
  // True just while the peak list is being changed, and put back to false when SetCell throws as
  // well.
  Updating = true;
  try {
    LoomisWoodRules::SetCell(peaks, col, row, value, valid);
  } catch (...) {
    Updating = false;
    throw;
  }
  Updating = false;
  // An entry can add a peak. With 5 rows and now 5 peaks, the grid grows to 6 rows and all peaks
  // are shown again.
  if (Grid->RowCount() < peaks.GetNPeaks() + 1) {
    Grid->SetRowCount(peaks.GetNPeaks() + 1);
    for (int32_t i = 0; i < peaks.GetNPeaks(); ++i)
      ShowPeak(i);
  }
  Grid->setEnabled(true);
}

// ---------------------------------------------------------------------------
// The residual window

TLWResidualForm::TLWResidualForm(QWidget* parent) : TResidualForm(parent) {
  setObjectName(QStringLiteral("LWResidualForm"));
  setWindowTitle(QStringLiteral("Loomis Wood Residuals"));
  TakeDesignSnapshot();
}

// ---------------------------------------------------------------------------

namespace LoomisWoodFrm {

TLoomisWoodForm* LoomisWoodForm() {
  return g_form;
}

// Later calls return the existing window and leave the seams as they are.
TLoomisWoodForm* MakeLoomisWoodForm() {
  if (g_form) return g_form;
  g_form = new TLoomisWoodForm(nullptr);
  LoomisWoodFrm::TSeams seams;
  seams.Connect = [](TLoomisWood* lw) {
    TLoomisWoodForm* f = MakeLoomisWoodForm();
    // Must be worked out before show(), which makes the window visible. A visible window already
    // on this diagram is just raised, without reloading its grid.
    const bool rebind = !f->isVisible() || f->CurrentMNode != lw;
    f->show();
    f->raise();
    f->activateWindow();
    if (rebind) {
      // The base node comes first, since ShowItem then selects the diagram among the entries of
      // ActiveObject. A null diagram makes ShowItem close the window again.
      f->SetBaseNode(lw ? lw->Owner() : nullptr);
      f->ShowItem(lw);
    }
  };
  seams.FitDone = ShowFit;
  // Does not make the residual window: if there is none, there is no plotter in it to discard.
  seams.DiscardResidualPlotter = [](TResidualPlotter* plotter) {
    if (g_residuals) g_residuals->DiscardResidualPlotter(plotter);
  };
  LoomisWoodFrm::SetSeams(std::move(seams));
  // A hidden window counts as no active diagram, even though it still remembers its current node.
  ActiveLoomisWoodHook = []() -> TLoomisWoodBase* {
    if (!g_form || !g_form->isVisible()) return nullptr;
    return dynamic_cast<TLoomisWood*>(g_form->CurrentMNode);
  };
  return g_form;
}

void FreeLoomisWoodForm() {
  // Seams and hook go before the window does; a Connect call left in place would make a new
  // window.
  LoomisWoodFrm::SetSeams({});
  ActiveLoomisWoodHook = nullptr;
  delete g_form;
  g_form = nullptr;
}

TLWResidualForm* LWResidualForm() {
  return g_residuals;
}

// Made hidden at first use, then reused, so later fits show in the same window.
TLWResidualForm* MakeLWResidualForm() {
  if (!g_residuals) g_residuals = new TLWResidualForm(nullptr);
  return g_residuals;
}

void FreeLWResidualForm() {
  delete g_residuals;
  g_residuals = nullptr;
}

} // namespace LoomisWoodFrm
