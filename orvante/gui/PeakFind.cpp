/*
 * Shows a window that fits one or more peaks to a stretch of a single spectrum, built on the
 * baseline tool's form with most of that form's controls hidden. Work enters either through
 * ShowSinglePeak, for one picked peak, or through LoadRange, for a given range, and
 * F.SinglePeakMode decides whether the Assign button assigns or writes back. Handlers that alter
 * the fit first copy the controls into F.Ctx.Options with ReadFitOptions, then call F. Results
 * return through callbacks set on F.Ctx, which refresh the grid, the graphs and the delete
 * buttons. The buttons are placed by the graph's mapping, so they are updated after drawing.
 */
#include "orvante/gui/PeakFind.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/engine/Lines.h"
#include "orvante/gui/CalForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/RunTime.h"
#include "wutils/GStyles.h"
#include "wutils/GraphM.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"

namespace {
// The one shared window, or null. PeakFindForm creates it, and both the destructor and
// FreePeakFindForm reset it, so the hook can test it before use.
TPeakFindForm* g_form = nullptr;
} // namespace

TPeakFindForm::TPeakFindForm(QWidget* parent) : TBaselineForm(parent) {
  setWindowTitle(QStringLiteral("Peak Fitter"));
  QWidget* o = OptionsPanel;
  // The noise, limits, baseline and output controls are the baseline
  // tool's; this window fits what is loaded.
  for (QWidget* w : std::initializer_list<QWidget*>{
           NoiseMult, BaselineWindow, NoiseWindow, NoiseMultLabel, BaselineWindowLabel,
           NoiseWindowLabel, DenseCheck, LimitsBox, OutputBox, MakeOverlayLabel, OverwriteButton,
           MakeNewButton, BaselineLabel, ClearBaselineButton, ZeroBaselineButton,
           FlatBaselineButton, SmoothBaselineButton})
    w->hide();
  // Hidden controls are taken off the wrap list so that only those in use remain on it. isHidden
  // reports an explicit hide, not a window that has yet to be shown, so the controls that stay are
  // kept; isVisible would be false for all of them at this point.
  WrapControls.erase(std::remove_if(WrapControls.begin(), WrapControls.end(),
                                    [](QWidget* w) { return w->isHidden(); }),
                     WrapControls.end());

  nPeaksLabel = new QLabel(QStringLiteral("nPeaks"), o);
  nPeaksLabel->setObjectName(QStringLiteral("nPeaksLabel"));
  nPeaksSpin = new TSpinBox(o);
  nPeaksSpin->setObjectName(QStringLiteral("nPeaksSpin"));
  // The limits are set before the value, and the lower one keeps the user from asking for zero
  // peaks.
  nPeaksSpin->MinValue = 1;
  nPeaksSpin->MaxValue = 100;
  nPeaksSpin->SetValue(1);
  nPeaksLabel->setBuddy(nPeaksSpin);
  AutoCheckBox = Buttons::HintedCheckBox(o, "AutoCheckBox", QStringLiteral("A&uto"), nullptr);
  SingleStepCheck =
      Buttons::HintedCheckBox(o, "SingleStepCheck", QStringLiteral("Single Step"), nullptr);
  PeaksLabel = new QLabel(QStringLiteral("Peaks:"), o);
  PeaksLabel->setObjectName(QStringLiteral("PeaksLabel"));
  FitButton = Buttons::HintedButton(o, "FitButton", QStringLiteral("Fi&t"), nullptr);
  AdvancedButton = Buttons::HintedButton(o, "AdvancedButton", QStringLiteral("A&dvanced"), nullptr);
  AssignButton = Buttons::HintedButton(o, "AssignButton", QStringLiteral("A&ssign"), nullptr);
  ResetButton =
      Buttons::HintedButton(o, "ResetButton", QStringLiteral("&Reset"),
                            "Reload data and set peak parameters to centre of mass estimate");
  ClearButton =
      Buttons::HintedButton(o, "ClearButton", QStringLiteral("Clear"),
                            "Reload data and set peak parameters to centre of mass estimate");
  FitStatusLabel = new QLabel(QStringLiteral("Fit Status"), o);
  FitStatusLabel->setObjectName(QStringLiteral("FitStatusLabel"));
  FitStatusLabel->setWordWrap(true);
  FitStatusLabel->setMinimumHeight(fontMetrics().lineSpacing() * 3);
  FitStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Stays hidden and serves as a pattern: UpdateButtons copies its text to the numbered buttons it
  // creates, one for each peak.
  DeleteButton =
      Buttons::SpeedButton(G, "DeleteButton", QStringLiteral("\u2715"), "Remove this peak");
  DeleteButton->hide();
  Results = new TNumberGrid(o);
  Results->setObjectName(QStringLiteral("Results"));
  Results->SetColCount(3);
  // Row 0 holds the titles, so nine rows match the nine labels below, the first of them empty.
  // ShowResults later resizes the grid to the results it has.
  Results->SetRowCount(9);
  Results->SetTitle(1, "Values");
  Results->SetTitle(2, "Std Dev");
  Results->SetLbls(
      {"", "Position", "Area", "Gaussian", "Lorentzian", "BaseLine", "Cycles", "Avg Err", "Noise"});
  Results->CopyLabels = false;
  Results->setMinimumHeight(fontMetrics().lineSpacing() * 10);

  auto* grid = new QGridLayout;
  grid->setSpacing(3);
  grid->addWidget(nPeaksLabel, 0, 0);
  grid->addWidget(nPeaksSpin, 0, 1);
  grid->addWidget(AutoCheckBox, 1, 0);
  grid->addWidget(SingleStepCheck, 1, 1);
  grid->addWidget(PeaksLabel, 2, 0, 1, 2);
  grid->addWidget(FitButton, 3, 0);
  grid->addWidget(AdvancedButton, 3, 1);
  grid->addWidget(AssignButton, 4, 0);
  grid->addWidget(ResetButton, 4, 1);
  grid->addWidget(ClearButton, 5, 0);
  grid->addWidget(FitStatusLabel, 6, 0, 1, 2);
  grid->addWidget(Results, 7, 0, 1, 2);
  // Index 0 puts the fit controls above those inherited from the baseline tool.
  OptionsLayout->insertLayout(0, grid);

  // Changed repaints lazily through FitChanged, while ShowNow redraws before it returns. All three
  // callbacks capture this, so the destructor has to clear them.
  F.Ctx.Changed = [this] { FitChanged(); };
  F.Ctx.ShowNow = [this] {
    ShowResults();
    Redraw();
    UpdateButtons();
  };
  F.Ctx.PeakCountShown = [this](int32_t n) {
    // A count the spin already shows is not written again, so a change that began in the spin does
    // not return to it as a new one.
    if (nPeaksSpin->CurrentValue() != n) nPeaksSpin->SetValue(n);
  };

  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(FitButton, &QPushButton::clicked, [this] { FitButtonClick(); });
  run(AdvancedButton, &QPushButton::clicked, [this] { AdvancedButtonClick(); });
  run(AssignButton, &QPushButton::clicked, [this] { AssignButtonClick(); });
  run(ResetButton, &QPushButton::clicked, [this] { ResetButtonClick(); });
  run(ClearButton, &QPushButton::clicked, [this] { ClearButtonClick(); });
  // SameWidthsCheck and ThresholdSpin belong to the baseline tool's form; here they are given
  // handlers that act on the fit.
  run(SameWidthsCheck, &QCheckBox::toggled, [this] { SameWidthsCheckClick(); });
  OverlayCalcForm::OnSpinChange(this, nPeaksSpin, [this] { nPeaksSpinChange(); });
  OverlayCalcForm::OnSpinChange(this, ThresholdSpin, [this] { ThresholdSpinChange(); });
}

TPeakFindForm::~TPeakFindForm() {
  // Set first, so that a late call to FitChanged, UpdateStatus or UpdateButtons returns before it
  // touches widgets that are going away. The callbacks are then cleared because members and the
  // base class are destroyed only after this body.
  m_destroying = true;
  F.Ctx.Changed = nullptr;
  F.Ctx.ShowNow = nullptr;
  F.Ctx.PeakCountShown = nullptr;
  if (g_form == this) g_form = nullptr;
}

// Copies the state of the controls into the options the fit reads. A control changed by the user
// or by code has no effect on the fit until this has run.
void TPeakFindForm::ReadFitOptions() {
  ReadToolOptions();
  TPeakFitOptions& o = F.Ctx.Options;
  o.Lorentzian = LorentzianCheck->isChecked();
  o.SameWidths = SameWidthsCheck->isChecked();
  o.LocalBaseline = LocalBaselineCheck->isChecked();
  o.SingleStep = SingleStepCheck->isChecked();
  o.Verbose = VerboseCheck->isChecked();
  o.MaxCycles = MaxCyclesSpin->CurrentValue();
  o.ThresholdPercent = ThresholdSpin->CurrentValue();
}

TPeakFindDataSource& TPeakFindForm::GetDataSource() {
  // Callers from outside get a data source that matches the controls. Drawing and button code uses
  // F.GetDataSource directly instead, and so leaves the options alone.
  ReadFitOptions();
  return F.GetDataSource();
}

double TPeakFindForm::FittedFunction(double x) {
  return F.GetDataSource().FittedFunction(x);
}

void TPeakFindForm::FitChanged() {
  if (m_destroying) return;
  ShowResults();
  FitStatusLabel->setText(QString::fromStdString(F.Ctx.Status));
  // Painted when events are next processed: a fit's cycles never wait for it.
  G->PlotChanged();
  Residual->PlotChanged();
  // Put off until control returns to the event loop, and dropped by Qt if this form has been
  // deleted by then.
  QTimer::singleShot(0, this, [this] { UpdateButtons(); });
}

void TPeakFindForm::ShowResults() {
  const std::vector<TPeakFitResult>& rows = F.Ctx.Results;
  Results->BeginUpdate();
  // One extra row for the titles: five results make six rows, with the first result in row 1.
  Results->SetRowCount(int32_t(rows.size()) + 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t r = int32_t(i) + 1;
    Results->SetLbl(r, rows[i].Label);
    Results->SetValue(r, 1, rows[i].Value);
    // A missing or NaN deviation blanks the cell, which also removes a figure left there by an
    // earlier fit.
    if (F.Ctx.ResultsStdDev && !std::isnan(rows[i].StdDev))
      Results->SetValue(r, 2, rows[i].StdDev);
    else
      Results->SetValid(r, 2, false);
  }
  Results->EndUpdate();
}

void TPeakFindForm::LoadData(const TDoubleArray& extra) {
  ReadFitOptions();
  F.LoadData(extra);
  // Marks the spin changes below as made by the code rather than the user, until the flag is
  // cleared.
  m_restuffing = true;
  const int32_t h = W.HighestIndex();
  // The limits go in before the values, so that the old limits cannot apply to the new range. The
  // first point may go no further than one short of the last: with a highest index of 99 the
  // limits are 98 and 99. With no points both are 0.
  FirstSpin->MaxValue = std::max(h - 1, 0);
  LastSpin->MaxValue = std::max(h, 0);
  FirstSpin->SetValue(W.LoadFirst);
  LastSpin->SetValue(W.LoadLast);
  m_restuffing = false;
  FitStatusLabel->setText(QString());
  EnableWriting(!Global::CalculationInProgress() && W.NPoints > 0);
}

void TPeakFindForm::ViewShifted() {
  if (W.VisibleHereRange()) {
    LoadData({});
    // The formula is rebuilt only if a fitter already exists; otherwise loading the points is
    // enough.
    if (F.GetDataSource().Fitter()) FormulaChanged();
  }
  UpdateStatus();
}

void TPeakFindForm::ShowSinglePeak(const TFoundPeak& peak) {
  ReadFitOptions();
  auto* plot = dynamic_cast<TExperimentalPlot*>(peak.Node);
  // Only experimental spectra can be fitted. The throw comes before the window is bound to the
  // plot, so the one shown so far stays in place.
  if (!plot) throw EInvalidCast("Invalid class typecast");
  BindPlot(plot);
  // Fitted and assigned at once with "A&uto"; the window comes up first so
  // the fit is seen.
  F.ShowSinglePeak(peak, false);
  ThresholdSpin->SetValue(F.Ctx.Options.ThresholdPercent);
  FirstSpin->SetValue(W.LoadFirst);
  LastSpin->SetValue(W.LoadLast);
  // Copied before show, since the events it sets off may rewrite the status. The copy goes into
  // the label once the window is up.
  const std::string status = F.Ctx.Status;
  show();
  raise();
  activateWindow();
  FitStatusLabel->setText(QString::fromStdString(status));
  // Has to follow show, because UpdateStatus returns at once while the window is not visible.
  UpdateStatus();
  if (AutoCheckBox->isChecked()) {
    // Read again because ThresholdSpin has been set since the first read. The peak is then
    // assigned only if AutoFit reports success.
    ReadFitOptions();
    if (F.GetDataSource().AutoFit(F.Ctx.Options.Verbose)) AssignButtonClick();
  }
}

void TPeakFindForm::BindPlot(TExperimentalPlot* plot) {
  // A null plot, or the plot already shown, leaves the selector alone and only the pending
  // re-stuff is cancelled.
  if (plot && CurrentMNode != plot) {
    SetCurrentMNode(plot);
    {
      TChildForm::BeginGlobalUpdate();
      // The selector is filled before SetItemIndex, which needs the new plot to be in the list.
      StuffSelector(BaseNode);
      TChildForm::EndGlobalUpdate(false);
    }
    SetItemIndex(ActiveObject, plot);
  }
  // The range is loaded here; a re-stuff still to come would show the
  // whole spectrum instead.
  RestuffPending = false;
}

void TPeakFindForm::LoadRange(int32_t first, int32_t last, TExperimentalPlot* plot,
                              const TDoubleArray& baseline, double threshold) {
  ReadFitOptions();
  BindPlot(plot);
  // Leaves single peak mode, so the Assign button now writes the group back, and its text becomes
  // "Write" at the next UpdateStatus.
  F.SinglePeakMode = false;
  F.SetPlotAndRange(first, last, plot, threshold);
  // This must come before LoadData, which calls ReadFitOptions: with the old value still in the
  // spin, the threshold just set would be overwritten.
  ThresholdSpin->SetValue(F.Ctx.Options.ThresholdPercent);
  LoadData(baseline);
}

void TPeakFindForm::LoadBaselineFormSettings(double minWidth, double minArea, double maxWidth) {
  F.LoadBaselineLimits(minWidth, minArea, maxWidth);
  TBaselineForm* from = BaselineFrm::BaselineForm();
  // With no baseline tool, or when that tool is this very window, there is nothing to copy and
  // only the limits have been taken over.
  if (!from || from == this) return;
  for (QWidget* c : from->OptionsPanel->findChildren<QWidget*>()) {
    // Controls are paired by object name, and only direct children of the two panels count. This
    // keeps out the inner parts of compound controls such as the edit inside a spin box, and the
    // hidden controls here keep their values.
    if (c->parentWidget() != from->OptionsPanel || c->objectName().isEmpty()) continue;
    auto* mine = OptionsPanel->findChild<QWidget*>(c->objectName());
    if (!mine || mine->parentWidget() != OptionsPanel || mine->isHidden()) continue;
    if (auto* check = qobject_cast<QCheckBox*>(c)) {
      if (auto* to = qobject_cast<QCheckBox*>(mine)) to->setChecked(check->isChecked());
    } else if (auto* spin = qobject_cast<TCustomSpinBox*>(c)) {
      if (auto* to = qobject_cast<TCustomSpinBox*>(mine)) to->SetAsText(spin->Edit()->text());
    }
  }
  // The copied settings take effect only once they are read into the options.
  ReadFitOptions();
}

void TPeakFindForm::SetPeak(int32_t index, const PeakFinders::TPeakInfo& info, bool setWidths,
                            bool setBaseline) {
  ReadFitOptions();
  F.SetPeak(index, info, setWidths, setBaseline);
}

void TPeakFindForm::GetPeak(int32_t index, PeakFinders::TPeakInfo& info) {
  F.GetPeak(index, info);
}

void TPeakFindForm::GetPeakFit(int32_t index, PeakFinders::TPeakFitInfo& fit) {
  F.GetPeakFit(index, fit);
}

void TPeakFindForm::SetCheckPoint(const TDoubleArray& baseline) {
  F.SetCheckPoint(baseline);
}

void TPeakFindForm::ResetAverageWidths() {
  ReadFitOptions();
  F.ResetAverageWidths();
}

void TPeakFindForm::FormulaChanged() {
  F.FormulaChanged();
}

void TPeakFindForm::FitButtonClick() {
  ReadFitOptions();
  // The result is not tested: FitChanged shows the grid and the status text after a failed fit as
  // well as a good one.
  F.GetDataSource().AutoFit(F.Ctx.Options.Verbose);
  FitChanged();
}

void TPeakFindForm::AdvancedButtonClick() {
  // Goes through the form's own GetDataSource, so the core handed to the window carries the
  // current options. With no hook installed the button does nothing.
  TNLFitCore& core = GetDataSource().Core();
  if (CalFrm::NLFitWindowHook) CalFrm::NLFitWindowHook(core);
}

void TPeakFindForm::AssignButtonClick() {
  if (!F.SinglePeakMode) {
    // "Write": the refitted group back into the baseline tool's peaks.
    TBaselineForm* tool = BaselineFrm::BaselineForm();
    if (tool && tool != this) tool->UnloadGroup();
    return;
  }
  F.Assign();
}

void TPeakFindForm::ResetButtonClick() {
  ReadFitOptions();
  // F picks the range again, so the two spins are brought into line below, with m_restuffing set
  // to keep the writes from being taken for the user's. ClearButtonClick follows the same order.
  F.Reset();
  m_restuffing = true;
  FirstSpin->SetValue(W.LoadFirst);
  LastSpin->SetValue(W.LoadLast);
  m_restuffing = false;
  UpdateStatus();
}

void TPeakFindForm::ClearButtonClick() {
  ReadFitOptions();
  F.Clear();
  m_restuffing = true;
  FirstSpin->SetValue(W.LoadFirst);
  LastSpin->SetValue(W.LoadLast);
  m_restuffing = false;
  UpdateStatus();
}

void TPeakFindForm::nPeaksSpinChange() {
  ReadFitOptions();
  // A change of count may come back through PeakCountShown, which ignores a value the spin already
  // holds.
  F.SetPeakCount(nPeaksSpin->GetValue());
  UpdateStatus();
}

void TPeakFindForm::SameWidthsCheckClick() {
  ReadFitOptions();
  F.SameWidthsChanged(SameWidthsCheck->isChecked());
  UpdateStatus();
}

void TPeakFindForm::ThresholdSpinChange() {
  // The threshold matters here only for a single peak; with two or more the estimate is left
  // alone. The visibility test also stops values that ShowSinglePeak or LoadRange put in the spin
  // before the window is shown.
  if (!BaseNode || !isVisible() || F.GetDataSource().NPeaks > 1) return;
  ReadFitOptions();
  F.CofMAlgorithm();
  FormulaChanged();
  FitStatusLabel->setText(QString::fromStdString(F.Ctx.Status));
  UpdateStatus();
}

void TPeakFindForm::DeleteButtonClick(int32_t tag) {
  ReadFitOptions();
  // The tag is the peak's number, counted from 1. After a deletion the formula is rebuilt, and
  // UpdateStatus places the buttons anew, so button 2 now removes whichever peak has become the
  // second.
  F.GetDataSource().DeletePeak(tag);
  FormulaChanged();
  UpdateStatus();
}

void TPeakFindForm::GMouseUp(TGraphB& graph, Qt::MouseButton button) {
  // Only a right button drag on the main graph marks a peak; one on the residual graph is ignored.
  if (button != Qt::RightButton || &graph != G) return;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!G->SignificantAreaSelected() || !G->GetSelectedMathArea(x1, y1, x2, y2)) return;
  // The corners have been read by now, so the selection can go. It is cleared before the
  // calculation test, so the box disappears even when the mark is refused.
  G->SetAreaSelected(false);
  if (Global::CalculationInProgress()) return;
  ReadFitOptions();
  if (F.MarkPeak(x1, x2)) UpdateStatus();
}

void TPeakFindForm::EnableWriting(bool enabled) {
  TBaselineForm::EnableWriting(enabled);
  FitButton->setEnabled(enabled);
  AssignButton->setEnabled(enabled);
}

void TPeakFindForm::PlotData(TGraphM& graph) {
  TBaselineForm::PlotData(graph);
  if (W.NPoints == 0) return;
  TPeakFindDataSource& ds = F.GetDataSource();
  // Finds the largest area so that the peak lines can be scaled to it. Starting from 0 means that
  // areas which are all negative or zero give a scale of 0 and no division.
  double largest = 0;
  for (int32_t i = 1; i <= ds.NPeaks; ++i)
    largest = std::max(largest, ds.GetVariable("a" + TPeakFindDataSource::PI(i)));
  // The largest peak's line spans the full height of the data. With YMin 2, YMax 10 and areas 4
  // and 8, the scale is 8 / 8 = 1, so the lines end at 6 and 10.
  const double scale = largest > 0 ? (W.YMax - W.YMin) / largest : 0;
  const double ch = graph.CellHeight();
  for (int32_t i = 1; i <= ds.NPeaks; ++i) {
    const double position = ds.GetPosition(i);
    const std::string label = F.PeakLabel(i);
    // The list of found peaks can be shorter than the number fitted; a peak without an entry gets
    // its label and line but no limit marks.
    if (size_t(i - 1) < W.Peaks.size()) {
      const PeakFinders::TPeakInfo& p = W.Peaks[size_t(i - 1)];
      // Pairs of point number and line style for the start, top and end of the peak. A number
      // outside the loaded points, such as -1, is skipped below.
      const int32_t marks[3][2] = {{p.First, 5}, {p.Peak, 7}, {p.Last, 5}};
      for (const auto& m : marks) {
        if (m[0] < 0 || m[0] >= W.NPoints) continue;
        graph.Style(m[1]);
        const double x = W.X[size_t(m[0])];
        graph.Move(graph.ProcX(x), graph.ProcY(W.YMax) - 0.1 * ch);
        graph.Vector(graph.ProcX(x), graph.ProcY(W.YMax) - 1.1 * ch);
      }
    }
    graph.Style(2);
    graph.TextAngle(90);
    graph.TextJ(position, W.YMin, GStyles::jLeft, label);
    // The angle is put back so that later text is not drawn sideways.
    graph.TextAngle(0);
    graph.ClipPoint(position, W.YMin);
    graph.ClipJoin(position, W.YMin + ds.GetVariable("a" + TPeakFindDataSource::PI(i)) * scale);
  }
  // The buttons follow the mapping this drawing set, once it is done.
  if (&graph == static_cast<TGraphM*>(G)) QTimer::singleShot(0, this, [this] { UpdateButtons(); });
  graph.Style(3);
  // About one step for each pixel of the graph, but at least 100: a width of 650 gives 600 steps
  // and a width of 120 still gives 100. The loop includes k = n, so the curve ends exactly at
  // XMax.
  const int32_t n = std::max(int32_t(G->width()) - 50, 100);
  for (int32_t k = 0; k <= n; ++k) {
    const double x = W.XMin + k * (W.XMax - W.XMin) / n;
    const double y = ds.FittedFunction(x);
    if (k == 0)
      graph.ClipPoint(x, y);
    else
      graph.ClipJoin(x, y);
  }
}

void TPeakFindForm::PlotUpper(TGraphM& graph) {
  const TDoubleArray& r = F.Ctx.Residuals;
  // Residuals left from a load with a different number of points no longer match the x values, so
  // nothing is drawn.
  if (r.size() != size_t(W.NPoints) || r.empty()) return;
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  // Equal residuals leave no height to map. Written as a negation, the test also turns away a NaN
  // at either end.
  if (!(*hi > *lo)) return;
  double x1 = W.XMin, x2 = W.XMax;
  // A range of no width is stretched to 1 so that the mapping does not divide by zero.
  if (!(x2 > x1)) x2 = x1 + 1;
  graph.Map(x1, x2, *lo, *hi);
  graph.Scales("", "Obs-Calc");
  for (int32_t j = 0; j < W.NPoints; ++j)
    graph.Symbol(W.X[size_t(j)], r[size_t(j)], 1, j, 0, false);
}

void TPeakFindForm::UpdateStatus() {
  // The callers that load a range before the window is up rely on this being a quiet return;
  // ShowSinglePeak calls it again after show.
  if (!isVisible() || m_destroying) return;
  TBaselineForm::UpdateStatus();
  UpdateButtons();
  AssignButton->setText(F.SinglePeakMode ? QStringLiteral("A&ssign") : QStringLiteral("Write"));
}

void TPeakFindForm::UpdateButtons() {
  if (m_destroying) return;
  TPeakFindDataSource& ds = F.GetDataSource();
  // A lone peak gets no button, so the last one cannot be removed this way: one peak gives 0
  // buttons and three give 3.
  const int32_t n = ds.NPeaks == 1 ? 0 : ds.NPeaks;
  // Buttons beyond the count are hidden and kept for reuse, not deleted.
  for (size_t i = size_t(std::max(n, 0)); i < DeleteButtons.size(); ++i)
    DeleteButtons[i]->hide();
  while (int32_t(DeleteButtons.size()) < n) {
    // The tag is fixed when the button is made and equals its place in the list plus one. With one
    // button present and three peaks, tags 2 and 3 are added.
    const int32_t tag = int32_t(DeleteButtons.size()) + 1;
    QToolButton* b = Buttons::SpeedButton(G, "", DeleteButton->text(), "Remove this peak");
    b->setObjectName(QStringLiteral("DeleteButton%1").arg(tag));
    b->setFocusPolicy(Qt::TabFocus);
    connect(b, &QToolButton::clicked, this,
            [this, tag] { GuiCommand::Run([this, tag] { DeleteButtonClick(tag); }); });
    DeleteButtons.push_back(b);
  }
  for (int32_t i = 1; i <= n; ++i) {
    QToolButton* b = DeleteButtons[size_t(i - 1)];
    const QPointF at = G->ToWidget(QPointF(G->ProcX(ds.GetPosition(i)), G->ProcY(W.YMin)));
    // Taking off the button's height rests its lower edge on the level of YMin, with its left edge
    // at the peak's position.
    b->move(int(std::lround(at.x())), int(std::lround(at.y())) - b->height());
    b->show();
    b->raise();
  }
}

void TPeakFindForm::resizeEvent(QResizeEvent* event) {
  TBaselineForm::resizeEvent(event);
  // A new size moves the peaks on the screen, so the buttons have to follow.
  UpdateButtons();
}

namespace PeakFindFrm {

// Creates the window on first use and installs the hook through which a picked peak reaches it.
// The window has no parent, so Qt does not delete it; FreePeakFindForm does.
TPeakFindForm* PeakFindForm() {
  if (!g_form) {
    g_form = new TPeakFindForm(nullptr);
    ::PeakFindForm::ShowSinglePeakHook = [](const TFoundPeak& peak) {
      if (g_form) g_form->ShowSinglePeak(peak);
    };
  }
  return g_form;
}

void FreePeakFindForm() {
  ::PeakFindForm::ShowSinglePeakHook = nullptr;
  // The hook is cleared before this, so no peak can arrive during the deletion. Deleting null does
  // nothing, so the call also works when the window was never created.
  delete g_form;
  g_form = nullptr;
}

} // namespace PeakFindFrm
