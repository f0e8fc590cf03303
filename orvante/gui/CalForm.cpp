/*
 * Runs the calibration window, which ties the x axis of one experimental overlay to reference
 * positions. The overlay's peaks fill the grid through ShowItem and ShowPeak, and edits return
 * through GridSetCell. AssigningPeak is the index of the peak that waits for a reference, or -1:
 * PeakChanged sets it for a new peak, and PeakMeasured fills that peak from a measurement made
 * elsewhere. The fit commands work on the overlay's data source and its fit set-up. MakeCalForm
 * installs the hooks by which the rest of the program reaches the window, and FreeCalForm takes
 * them away before the delete.
 */
#include "orvante/gui/CalForm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "lutils/DataFitter.h"
#include "lutils/InteractiveFit.h"
#include "lutils/Units.h"
#include "orvante/app/FitCycle.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/gui/ApplyFrm.h"
#include "orvante/gui/CalResidForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Peaks.h"
#include "orvante/spectrum/PlotDataSource.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
TCalForm* g_calForm = nullptr;

TPlot* AsPlot(TMNode* node) {
  return dynamic_cast<TPlot*>(node);
}

// A NaN, which marks a missing value in a peak, is passed as 0.0 with the valid flag off, so no
// NaN reaches the grid as a number.
void SetCell(TNumberGrid* grid, int32_t row, int32_t col, double v) {
  grid->SetCell(row, col, std::isnan(v) ? 0.0 : v, !std::isnan(v));
}

} // namespace

TCalForm::TCalForm(QWidget* parent) : TPeakFitForm(parent) {
  setObjectName(QStringLiteral("CalForm"));
  AssignButton = new QToolButton(Panel);
  AssignButton->setObjectName(QStringLiteral("AssignButton"));
  AssignButton->setText(QStringLiteral("Assi&gn"));
  AssignButton->setCheckable(true);
  AssignButton->setAutoRaise(true);
  AssignButton->setToolTip(QStringLiteral("Assign current peak"));
  AssignButton->setStatusTip(QStringLiteral("Assign current peak"));
  // In the tool row, after "&Other..".
  if (auto* row = qobject_cast<QBoxLayout*>(OtherButton->parentWidget()->layout()))
    for (int i = 0; i < row->count(); ++i)
      if (auto* sub = qobject_cast<QBoxLayout*>(row->itemAt(i)->layout());
          sub && sub->indexOf(OtherButton) >= 0) {
        // The tool row is a layout nested inside the parent's layout, so the items there are
        // searched for the one that holds OtherButton.
        sub->insertWidget(sub->indexOf(OtherButton) + 1, AssignButton);
        break;
      }
  auto item = [this](const char* name, const char* caption, const char* hint) {
    QAction* a = OtherPopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    a->setToolTip(QLatin1String(hint));
    a->setStatusTip(QLatin1String(hint));
    return a;
  };
  CopyFrequencyItem =
      item("CopyFrequencyItem", "Copy Frequency To...", "Copy frequency scale to another overlay");
  ApplyItem =
      item("ApplyItem", "&Apply Calibration To...", "Apply calibration curve to other overlay");
  RangeItem = item("RangeItem", "Set &Range", "Set approximate range");
  EtalonItem =
      item("EtalonItem", "E&talon", "Given two approximately spaced peaks, find all the others");

  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(FitButton, &QToolButton::clicked, [this] { FitButtonClick(); });
  run(NLfitButton, &QToolButton::clicked, [this] { NLfitButtonClick(); });
  run(AssignButton, &QToolButton::clicked, [this] { AssignButtonClick(); });
  run(ResetItem, &QAction::triggered, [this] { ResetItemClick(); });
  run(SplineFitItem, &QAction::triggered, [this] { SplineFitItemClick(); });
  run(RangeItem, &QAction::triggered, [this] { RangeItemClick(); });
  run(EtalonItem, &QAction::triggered, [this] { EtalonItemClick(); });
  run(ApplyItem, &QAction::triggered, [this] { ApplyButtonClick(false); });
  run(CopyFrequencyItem, &QAction::triggered, [this] { ApplyButtonClick(true); });
  connect(PolyOrder->Edit(), &QLineEdit::textChanged, this, [this] {
    if (!m_orderQuiet) GuiCommand::Run([this] { PolyOrderChange(); });
  });
  Grid->OnSetCell = [this](int32_t col, int32_t row, double& v, bool& valid) {
    GridSetCell(col, row, v, valid);
  };
  Grid->OnDrawCellContents = [this](int32_t col, int32_t row, QPainter& p, const QRect& rect,
                                    bool& drawn) {
    if (!MeasureCell(col, row)) return;
    p.save();
    p.setPen(Qt::red);
    NGrid::TextInGrid(p, rect, QStringLiteral("Measure"), Qt::AlignLeft | Qt::AlignVCenter);
    p.restore();
    drawn = true;
  };
  TakeDesignSnapshot();
}

TCalForm::~TCalForm() {
  // The test leaves the shared pointer alone when some other instance is destroyed.
  if (g_calForm == this) g_calForm = nullptr;
}

TExperimentalPlot* TCalForm::Overlay() const {
  return dynamic_cast<TExperimentalPlot*>(CurrentMNode);
}

// ---------------------------------------------------------------------------
// Showing

int32_t TCalForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                              QTreeWidgetItem*&) {
  if (!dynamic_cast<TExperimentalPlot*>(node)) return -1;
  ActiveObject->addItem(QString::fromStdString(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TCalForm::ShowItem(TMNode* node) {
  AssignButton->setFixedWidth(std::max(AssignButton->sizeHint().width(), OtherButton->width()));
  // Editing ends before CurrentMNode changes, since GridSetCell writes to the current node and a
  // late edit would land in the newly shown overlay.
  Grid->EndEditing(true);
  SetCurrentMNode(node);
  SetItemIndex(ActiveObject, node);
  SetAssigningPeak(-1);
  KnownPeakCount = 0;
  UpdateStatus();
  std::string caption = "Calibrating";
  int32_t order = 1, n = 0;
  if (TPlot* p = AsPlot(node)) {
    caption = p->GetName() + " - Calibrating";
    n = p->NPeaks();
    if (auto* e = dynamic_cast<TExperimentalPlot*>(p); e && e->DataSource()) {
      TNLFitCore* dlg = e->DataSource()->GetNLFitDlg();
      order = CalFrm::OrderOfFunctionText(dlg->GetFunctionText(), PolyOrder->MinValue + 1,
                                          PolyOrder->MaxValue);
    }
  }
  setWindowTitle(QString::fromStdString(caption));
  if (n == 0) {
    Grid->SetRowCount(2);
    for (int32_t c = 1; c <= 4; ++c)
      Grid->SetCell(1, c, 0, false);
    Grid->setEnabled(false);
  } else {
    Grid->setEnabled(true);
    Grid->SetRowCount(n + 1);
    for (int32_t i = 0; i < n; ++i)
      ShowPeak(i);
  }
  if (PolyOrder->CurrentValue() != order || PolyOrder->Edit()->text().isEmpty()) {
    // A changed text runs PolyOrderChange, which replaces the fit function with the default
    // polynomial. Without the flag, merely showing an overlay could overwrite its own expression.
    m_orderQuiet = true;
    PolyOrder->SetValue(order);
    m_orderQuiet = false;
  }
  if (!BulkChange) Global::ConsiderReplot(false, false);
}

void TCalForm::UpdateActions() {
  // A peak marked while the refresh limit held the grid back waits for its
  // reference: the rebuild that catches up must not end that.
  const int32_t waiting = AssigningPeak, rebuilds = Rebuilds;
  TPeakFitForm::UpdateActions();
  // ShowItem and ShowPeak set AssigningPeak to -1, so the saved index is put back after a rebuild;
  // SetAssigningPeak cuts it to the last peak if the list has become shorter.
  if (Rebuilds != rebuilds && waiting >= 0) SetAssigningPeak(waiting);
}

void TCalForm::ShowPeak(int32_t Index) {
  SetAssigningPeak(-1);
  // -2 cannot equal NPeaks() - 1, so after an early return PeakChanged takes no peak for an
  // appended one until a row has been shown in full.
  KnownPeakCount = -2;
  TPlot* p = AsPlot(CurrentMNode);
  if (!p || Index < 0 || Index >= p->NPeaks()) return;
  // Peak Index sits in row Index + 1, below the header: peak 4 needs row 5, hence at least 6 rows.
  if (Grid->RowCount() < Index + 2) Grid->SetRowCount(Index + 2);
  const TPeak pk = p->Peaks().GetPeak(Index);
  SetCell(Grid, Index + 1, 1, pk.Measured);
  SetCell(Grid, Index + 1, 2, pk.Actual);
  SetCell(Grid, Index + 1, 3, pk.Residual);
  SetCell(Grid, Index + 1, 4, pk.StdDev);
  KnownPeakCount = p->NPeaks();
}

TPeaks& TCalForm::Peaks() {
  TPlot* p = AsPlot(CurrentMNode);
  return p ? p->Peaks() : Peaks::DummyPeaks();
}

bool TCalForm::HasDataSource() {
  TExperimentalPlot* e = Overlay();
  // Besides answering, this method sets DataSource, which keeps its former value when the answer
  // is false. A hidden window counts as having no data source.
  if (!isVisible() || !e || !e->DataSource()) return false;
  DataSource = e->DataSource();
  return true;
}

// ---------------------------------------------------------------------------
// Peaks

void TCalForm::PeakChanged(int32_t Index) {
  TPlot* p = AsPlot(CurrentMNode);
  if (p) p->SetThisModified(true);
  // Compared before the base call, which may reach ShowPeak and bring KnownPeakCount up to date.
  // With 3 peaks shown and a fourth marked, 4 - 1 == 3 means appended; a change to an existing
  // peak gives 3 - 1 and does not.
  const bool appended = p && p->NPeaks() - 1 == KnownPeakCount;
  TPeakFitForm::PeakChanged(Index);
  // A newly marked peak waits for its reference at once.
  if (appended) SetAssigningPeak(p->NPeaks() - 1);
}

void TCalForm::PeakMeasured(TMNode* Node, int32_t) {
  TPlot* p = AsPlot(CurrentMNode);
  // A peak measured on the overlay itself is refused, as it cannot serve as its own reference.
  if (!p || AssigningPeak < 0 || Node == p || AssigningPeak >= p->NPeaks()) return;
  const TResonanceUnits u = p->GetUnits(TPlot::sUnits);
  const TFoundPeak& found = Global::LastFoundPeak();
  TPeak pk = p->Peaks().GetPeak(AssigningPeak);
  // The reference is converted from the units it was measured in to this overlay's units. If it
  // becomes 100.5 and the present calibration puts the measured position at 100.2, the residual is
  // 0.3.
  pk.Actual = double(Units::Convert(found.Position, found.Units, u));
  pk.Residual = pk.Actual - p->ConvertPeakPosition(pk.Measured, u);
  p->Peaks().SetPeak(AssigningPeak, pk);
  SetAssigningPeak(-1);
}

// Cuts i to the existing peaks: 5 with 3 peaks becomes 2, and with no peaks the result is -1.
void TCalForm::SetAssigningPeak(int32_t i) {
  TPlot* p = AsPlot(CurrentMNode);
  if (!p)
    i = -1;
  else
    i = std::min(i, p->NPeaks() - 1);
  if (i < -1) i = -1;
  // Done even when the index stays the same: a click has already toggled the checkable button, so
  // a press with nothing to assign must raise it again.
  AssignButton->setChecked(i >= 0);
  if (i != AssigningPeak) {
    AssigningPeak = i;
    // The "Measure" mark is painted by OnDrawCellContents and not stored in a cell, so moving it
    // needs a repaint.
    Grid->viewport()->update();
  }
}

bool TCalForm::MeasureCell(int32_t col, int32_t row) const {
  return AssigningPeak >= 0 && col == 2 && row == AssigningPeak + 1;
}

void TCalForm::GridSetCell(int32_t col, int32_t row, double value, bool valid) {
  TPlot* p = AsPlot(CurrentMNode);
  // Column 3 is the residual, which is computed and takes no edits.
  if (!p || row < 1 || (col != 1 && col != 2 && col != 4)) return;
  TPeaks& peaks = p->Peaks();
  const int32_t i = row - 1;
  // A value typed below the last peak extends the list: with 3 peaks, one in row 6 makes 6.
  // Emptying a cell there adds nothing.
  if (i >= peaks.GetNPeaks()) {
    if (!valid) {
      SetAssigningPeak(-1);
      return;
    }
    // Updating is on while this method changes the peak list itself; it is cleared on an exception
    // too, or it would stay on after the failed edit.
    Updating = true;
    try {
      peaks.SetNPeaks(row);
    } catch (...) {
      Updating = false;
      throw;
    }
    Updating = false;
  }
  TPeak pk = peaks.GetPeak(i);
  // Clearing a cell stores NaN, so the peak stays in the list with that value missing.
  const double v = valid ? value : NaN;
  if (col == 1)
    pk.Measured = v;
  else if (col == 2)
    pk.Actual = v;
  else
    pk.StdDev = v;
  Updating = true;
  try {
    peaks.SetPeak(i, pk);
  } catch (...) {
    Updating = false;
    throw;
  }
  Updating = false;
  p->SetThisModified(true);
  if (Grid->RowCount() < peaks.GetNPeaks() + 1) Grid->SetRowCount(peaks.GetNPeaks() + 1);
  Grid->setEnabled(true);
  SetAssigningPeak(-1);
}

// ---------------------------------------------------------------------------
// Commands

void TCalForm::FitButtonClick() {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  TPlotDataSource& s = e->GetDataSource();
  TDataSourceFitter* f = s.GetDataSourceFitter();
  TNLFitCore* dlg = s.GetNLFitDlg();
  // A polynomial is linear in its coefficients: one step, by QR. The
  // advanced options, once made, are what a cycle applies, so they switch
  // too; both come back as they were.
  const bool linear = f->GetLinearFit(), svd = f->GetUseSVD();
  TNLFitCore::TAdvOptions* adv = dlg->Adv.get();
  const bool advLinear = adv ? adv->LinearFit : false, advSvd = adv ? adv->UseSVD : true;
  // Used on both ways out of the fit. When adv is null, advLinear and advSvd are not used.
  auto restore = [&] {
    f->SetLinearFit(linear);
    f->SetUseSVD(svd);
    if (adv) {
      adv->LinearFit = advLinear;
      adv->UseSVD = advSvd;
    }
  };
  f->SetLinearFit(true);
  f->SetUseSVD(false);
  if (adv) {
    adv->LinearFit = true;
    adv->UseSVD = false;
  }
  try {
    dlg->FitOnceClick();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  e->SetThisModified(true);
  if (TCalibrationResidualsForm* r = CalResidFrm::CalibrationResidualsForm()) {
    r->show();
    r->raise();
  }
}

void TCalForm::NLfitButtonClick() {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  TNLFitCore* dlg = e->GetDataSource().GetNLFitDlg();
  // The fit dialog's window belongs to the fit windows; without one the
  // set-up is there all the same.
  if (CalFrm::NLFitWindowHook) CalFrm::NLFitWindowHook(*dlg);
}

void TCalForm::PolyOrderChange() {
  TExperimentalPlot* e = Overlay();
  const int32_t order = PolyOrder->CurrentValue();
  if (!e || order < 0) return;
  TNLFitCore* dlg = e->GetDataSource().GetNLFitDlg();
  // Replaces whatever expression the fit set-up holds. This runs on each change of the text, so
  // typing 12 first sets order 1.
  dlg->SetFunctionText(CalFrm::DefaultFunctionText(order));
  dlg->PlotFunctionClick();
}

void TCalForm::AssignButtonClick() {
  if (AssigningPeak >= 0)
    SetAssigningPeak(-1);
  else
    SetAssigningPeak(Grid->Row() - 1);
}

void TCalForm::ResetItemClick() {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  // UncalibratedX holds the original axis once X has been replaced. Clearing it afterwards says
  // that X is the raw axis again, which RangeItemClick relies on.
  if (!e->UncalibratedX.empty()) {
    e->X = e->UncalibratedX;
    e->UncalibratedX.clear();
  }
  e->SetParameter(TPlot::pFrequencyScale, 1);
  e->SetParameter(TPlot::pFrequencyOffset, 0);
  e->CheckProperties();
  Global::ConsiderReplot(false, false);
}

void TCalForm::SplineFitItemClick() {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  TNLFitCore* dlg = e->GetDataSource().GetNLFitDlg();
  if (CalFrm::SplineOptionsHook) CalFrm::SplineOptionsHook(*dlg);
}

void TCalForm::RangeItemClick() {
  TExperimentalPlot* e = Overlay();
  if (!e || e->NPoints() == 0) return;
  // The marks are placed on the raw axis where one is kept, not on positions the calibration has
  // already moved. The check for points above has to come first, since front() needs a non-empty
  // array.
  const TDoubleArray& xs = e->UncalibratedX.empty() ? e->X : e->UncalibratedX;
  const double first = xs.front(), last = xs[size_t(e->NPoints() - 1)];
  e->Peaks().AddPeak({first, NaN, NaN, 1000});
  e->Peaks().AddPeak({last, NaN, NaN, 1000});
  SetAssigningPeak(-1);
}

void TCalForm::EtalonItemClick() {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  std::string text = FloatToStr(EtalonSpacing == 0 ? 1 : EtalonSpacing);
  if (!Prompts::Current().AskText("Find equally spaced peaks", "Enter Spacing", text)) return;
  const double spacing = double(MathSup::StrToFloatEx(text));
  // Kept before the search, so the entered spacing is offered again even if Etalon throws.
  EtalonSpacing = spacing;
  Grid->BeginUpdate();
  // BulkChange holds back the replot in ShowItem, and one replot follows at the end. Both the flag
  // and the grid's BeginUpdate are undone on an exception as well.
  BulkChange = true;
  try {
    e->Etalon(spacing);
  } catch (...) {
    BulkChange = false;
    Grid->EndUpdate();
    throw;
  }
  BulkChange = false;
  Grid->EndUpdate();
  SetAssigningPeak(-1);
  Global::ConsiderReplot(false, false);
}

void TCalForm::ApplyButtonClick(bool copy) {
  TExperimentalPlot* e = Overlay();
  if (!e) return;
  bool checked = false;
  std::string value;
  TMNode* target =
      ApplyFrm::PromptForOverlay(this, "Apply Calibration To", checked, "", true, value, "",
                                 &TExperimentalPlot::StaticClassInfo(), nullptr, false);
  if (!target) return;
  if (auto* one = dynamic_cast<TExperimentalPlot*>(target)) {
    e->ApplyCalibration(*one, copy);
  } else {
    // A target that is no experimental overlay stands for all of them: the siblings under the same
    // owner are collected without e, which is handled last. The question counts e too, so 3
    // siblings are announced as 4 overlays.
    std::vector<TExperimentalPlot*> others;
    if (auto* o = dynamic_cast<TOverlays*>(e->Owner()))
      for (int32_t i = 0; i < o->NPlots(); ++i)
        if (auto* q = dynamic_cast<TExperimentalPlot*>(o->GetPlot(i)); q && q != e)
          others.push_back(q);
    // Every overlay is rewritten and the calibration ends here: asked first.
    if (!Prompts::Current().ConfirmYesNo("Apply the calibration of " + e->GetName() + " to " +
                                             IntToStr(int64_t(others.size()) + 1) +
                                             " overlays and make it permanent?",
                                         false))
      return;
    for (TExperimentalPlot* q : others)
      e->ApplyCalibration(*q, copy);
    // Comes last, because applying the calibration to its own overlay makes it permanent and ends
    // it, while the others still need it.
    e->ApplyCalibration(*e, copy);
  }
  Global::ConsiderReplot(false, false);
}

// ---------------------------------------------------------------------------
// Settings

void TCalForm::AddExtraVariables(TFormSettings* node) {
  // Zero means that no spacing has been entered; it is stored as 1, the same default the prompt
  // offers.
  if (EtalonSpacing == 0) EtalonSpacing = 1;
  const int32_t i = node->AddSetting("EtalonSpacing", TSettingType::stDouble, "1", true);
  node->SetParameter(i, EtalonSpacing);
}

void TCalForm::WriteExtraVariables(TFormSettings* node) {
  const int32_t i = node->IndexOfParameter("EtalonSpacing");
  // The value goes from the settings node to the form here; a node without the entry leaves the
  // spacing as it is.
  if (i >= 0) EtalonSpacing = node->GetParameter(i);
}

// ---------------------------------------------------------------------------

namespace CalFrm {

std::function<void(TNLFitCore&)> NLFitWindowHook;
std::function<void(TNLFitCore&)> SplineOptionsHook;

TCalForm* CalForm() {
  return g_calForm;
}

TCalForm* MakeCalForm() {
  if (g_calForm) return g_calForm;
  g_calForm = new TCalForm(nullptr);
  CalibratingPlotHook = []() -> TMNode* {
    if (!g_calForm || !g_calForm->isVisible()) return nullptr;
    return AsPlot(g_calForm->CurrentMNode);
  };
  TWindowHooks& hooks = WindowHooks();
  // The hooks read g_calForm at call time and test it, as the window's destructor can clear it
  // while they are still installed.
  hooks.Evaluated = [](TPlotDataSource& s) {
    if (!g_calForm) return;
    g_calForm->AverageError = s.AverageError;
    g_calForm->UpdateStatus();
  };
  hooks.UpdateStatus = [] {
    if (g_calForm) g_calForm->UpdateStatus();
  };
  LogUnit::Dispatcher().CalibrationFit = [] {
    if (g_calForm) g_calForm->FitButtonClick();
  };
  CalResidFrm::PeakFitWindow = []() -> TPeakFitWindow* { return g_calForm; };
  return g_calForm;
}

void FreeCalForm() {
  // The hooks are cleared before the delete so that none can reach the window while it is being
  // destroyed. InstallResidualPlotter and DiscardResidualPlotter in the same WindowHooks belong to
  // the residuals window and stay.
  CalibratingPlotHook = nullptr;
  TWindowHooks& hooks = WindowHooks();
  hooks.Evaluated = nullptr;
  hooks.UpdateStatus = nullptr;
  LogUnit::Dispatcher().CalibrationFit = nullptr;
  CalResidFrm::PeakFitWindow = nullptr;
  delete g_calForm;
  g_calForm = nullptr;
}

void ShowFor(TPlot* plot) {
  TCalForm* f = MakeCalForm();
  if (plot && plot->Owner() && f->BaseNode != plot->Owner()) f->SetBaseNode(plot->Owner());
  // The window is made visible before ShowItem because HasDataSource and CalibratingPlotHook
  // refuse a hidden one. A null plot leaves the base node alone and gives an empty, disabled grid.
  f->show();
  f->raise();
  f->activateWindow();
  f->ShowItem(plot);
}

} // namespace CalFrm
