/*
 * Shows the lines of a line list as sticks and, in a second graph, those the suppressor S keeps,
 * with controls for choosing which are suppressed. The base TOverlayCalcForm supplies the loaded
 * spectrum in W, the selector and the layout; this class hides the controls it doesn't need and
 * adds its own. A changed control leads to TestButtonClick, which copies the controls into S,
 * calculates, and redraws through UpdateStatus. With live update on, the calculation happens in
 * PlotUpper instead, as part of drawing. Positions to suppress are gathered in PeaksGrid by
 * typing, pasting, loading measured peaks or a right-drag over either graph. One shared window is
 * made on first use and lives until FreeLineListForm.
 */
#include "orvante/gui/LineListFrm.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include "lutils/Units.h"
#include "orvante/app/LinesModel.h"
#include "orvante/engine/Mixture.h"
#include "orvante/gui/FormUtils.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PeakFinders.h"
#include "wutils/GraphM.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/Split.h"

namespace {
// The shared window, null until LineListForm makes it; the destructor clears it, so a deleted
// window is never handed out.
TLineListForm* g_form = nullptr;

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, bool checked) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setChecked(checked);
  return c;
}

// Draws a vertical line from zero to y[i] at x[i]. Unlike the usual half-open range, last is
// itself drawn. The bound on x.size() also covers a view range that reaches past the data; y has
// no check of its own and must be as long as x.
void Sticks(TGraphM& graph, const TDoubleArray& x, const TDoubleArray& y, size_t first,
            size_t last) {
  for (size_t i = first; i <= last && i < x.size(); ++i) {
    graph.ClipPoint(x[i], 0);
    graph.ClipJoin(x[i], y[i]);
  }
}
} // namespace

TLineListForm::TLineListForm(QWidget* parent) : TOverlayCalcForm(parent) {
  setWindowTitle(QStringLiteral("Suppress Lines"));
  for (QWidget* w : std::initializer_list<QWidget*>{
           NoiseMult, NoiseMultLabel, BaselineWindow, BaselineWindowLabel, NoiseWindow,
           NoiseWindowLabel, DenseCheck, LocalBaselineCheck, InvertedCheck, BaselineLabel,
           ClearBaselineButton, ZeroBaselineButton, FlatBaselineButton, SmoothBaselineButton,
           // Applying the kept lines to a spectrum is not offered here.
           MakeOverlayLabel, OverwriteButton, MakeNewButton})
    w->hide();
  // The five panels of this tool; the readout stays last.
  for (QWidget* panel : SizeHelpers::StatusPanels(StatusBar))
    delete panel;
  // Captions and values alternate: UpdateStatus writes the line count into panel 1 and the
  // suppressed count into panel 3, so a change of this order must be matched there.
  for (const char* text : {"Lines:", "", "Supressed:", "", ""})
    StatusBar->addWidget(new QLabel(QLatin1String(text), StatusBar));

  Label12 = new QLabel(QStringLiteral("Suppress:"), OptionsPanel);
  Label12->setObjectName(QStringLiteral("Label12"));
  AboveThresholdCheckBox = Check(OptionsPanel, "AboveThresholdCheckBox", "Above Threshold", true);
  BelowThresholdCheckBox = Check(OptionsPanel, "BelowThresholdCheckBox", "Below threshold", false);
  Label9 = new QLabel(QStringLiteral("Threshold %:"), OptionsPanel);
  Label9->setObjectName(QStringLiteral("Label9"));
  ThresholdSpinBox = new TFixedSpin(OptionsPanel);
  ThresholdSpinBox->setObjectName(QStringLiteral("ThresholdSpinBox"));
  ThresholdSpinBox->SetPlaces(3);
  ThresholdSpinBox->Increment = 0.001;
  ThresholdSpinBox->SetValue(50);
  ThresholdSpinBox->Edit()->setAlignment(Qt::AlignRight);
  // The step comes from the last value and the direction alone: however large n is, one
  // notification makes one ThresholdStep up or down.
  ThresholdSpinBox->OnIncrement = [](TFixedSpin*, double& newValue, double lastValue, int32_t n) {
    newValue = TLineSuppressor::ThresholdStep(lastValue, n < 0 ? -1 : 1);
  };
  Label9->setBuddy(ThresholdSpinBox->Edit());
  Label8 = new QLabel(QStringLiteral("Tolerance:"), OptionsPanel);
  Label8->setObjectName(QStringLiteral("Label8"));
  ToleranceEdit = new QLineEdit(QStringLiteral("1e-3"), OptionsPanel);
  ToleranceEdit->setObjectName(QStringLiteral("ToleranceEdit"));
  Label8->setBuddy(ToleranceEdit);
  UnassignedLines = Check(OptionsPanel, "UnassignedLines", "Unassigned Lines", false);
  AssignedLines = Check(OptionsPanel, "AssignedLines", "Assigned Lines", false);
  LinesInLinelistCheckBox =
      Check(OptionsPanel, "LinesInLinelistCheckBox", "Lines in linelist:", false);
  OtherLinelist = new QComboBox(OptionsPanel);
  OtherLinelist->setObjectName(QStringLiteral("OtherLinelist"));
  ListedBelow = Check(OptionsPanel, "ListedBelow", "Listed Below:", false);
  PeaksGrid = new TNumberGrid(OptionsPanel);
  PeaksGrid->setObjectName(QStringLiteral("PeaksGrid"));
  PeaksGrid->SetColCount(2);
  PeaksGrid->SetRowCount(5);
  PeaksGrid->SetTitle(1, "Position");
  PeaksGrid->SetOptions(goEditing | goRangeSelect);
  LoadMeasuredButton = new QPushButton(QStringLiteral("Load Measured"), OptionsPanel);
  LoadMeasuredButton->setObjectName(QStringLiteral("LoadMeasuredButton"));
  ClearButton = new QPushButton(QStringLiteral("Clear"), OptionsPanel);
  ClearButton->setObjectName(QStringLiteral("ClearButton"));
  PasetPeaksButton = new QPushButton(OptionsPanel);
  PasetPeaksButton->setObjectName(QStringLiteral("PasetPeaksButton"));
  PasetPeaksButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  PasetPeaksButton->setText(QStringLiteral("&Paste"));
  PasetPeaksButton->setToolTip(QStringLiteral("Paste positions from the clipboard"));
  TestButton = new QPushButton(QStringLiteral("Test"), OptionsPanel);
  TestButton->setObjectName(QStringLiteral("TestButton"));

  auto* grid = new QGridLayout;
  grid->addWidget(Label12, 0, 0);
  grid->addWidget(TestButton, 0, 1);
  grid->addWidget(AboveThresholdCheckBox, 1, 0, 1, 2);
  grid->addWidget(BelowThresholdCheckBox, 2, 0, 1, 2);
  grid->addWidget(Label9, 3, 0);
  grid->addWidget(ThresholdSpinBox, 3, 1);
  grid->addWidget(Label8, 4, 0);
  grid->addWidget(ToleranceEdit, 4, 1);
  grid->addWidget(UnassignedLines, 5, 0, 1, 2);
  grid->addWidget(AssignedLines, 6, 0, 1, 2);
  grid->addWidget(LinesInLinelistCheckBox, 7, 0);
  grid->addWidget(OtherLinelist, 7, 1);
  grid->addWidget(ListedBelow, 8, 0, 1, 2);
  OptionsLayout->addLayout(grid);
  OptionsLayout->addWidget(PeaksGrid, 1);
  OptionsLayout->addWidget(LoadMeasuredButton);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ClearButton);
  buttons->addWidget(PasetPeaksButton);
  OptionsLayout->addLayout(buttons);
  // The grid takes the room the hidden baseline rows leave.
  static_cast<QVBoxLayout*>(OptionsPanel->layout())->setStretch(0, 1);
  PeaksGrid->setMinimumHeight(QFontMetrics(font()).lineSpacing() * 8);

  // Connects a signal to a handler that runs inside GuiCommand::Run. The handler is copied into
  // the connection, so the temporaries passed below may go out of scope.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  for (QCheckBox* c : {AboveThresholdCheckBox, BelowThresholdCheckBox, UnassignedLines,
                       AssignedLines, LinesInLinelistCheckBox, ListedBelow})
    run(c, &QCheckBox::toggled, [this] { TestButtonClick(); });
  OverlayCalcForm::OnSpinChange(this, ThresholdSpinBox, [this] { TestButtonClick(); });
  run(OtherLinelist, &QComboBox::activated, [this] { TestButtonClick(); });
  // The base's own connection from this check box to the window is cut first; otherwise both
  // handlers would run on a toggle. It has to stand before the new connection, which the same call
  // would remove too.
  disconnect(LiveUpdateCheck, &QCheckBox::toggled, this, nullptr);
  run(LiveUpdateCheck, &QCheckBox::toggled, [this] { LiveUpdateCheckClick(); });
  run(TestButton, &QPushButton::clicked, [this] { TestButtonClick(); });
  run(LoadMeasuredButton, &QPushButton::clicked, [this] { LoadMeasuredButtonClick(); });
  run(ClearButton, &QPushButton::clicked, [this] { ClearButtonClick(); });
  run(PasetPeaksButton, &QPushButton::clicked, [this] { PasetPeaksButtonClick(); });
  // A number typed into the last row brings two empty rows.
  PeaksGrid->OnSetEditText = [this](int32_t col, int32_t row, const std::string&) {
    // Rows count from 0 with the title included, so in the initial five rows the last is row 4; a
    // valid number there makes seven rows. Text that is no number adds nothing.
    if (row >= PeaksGrid->RowCount() - 1 && PeaksGrid->GetValid(row, col))
      PeaksGrid->SetRowCount(PeaksGrid->RowCount() + 2);
  };
  // In the upper graph a right-drag measures the kept lines; GMouseUp does the same for the loaded
  // ones.
  Residual->OnMouseUp = [this](TGraphB& graph, Qt::MouseButton button, double, double) {
    if (button == Qt::RightButton) GuiCommand::Run([&] { MeasurePeak(graph, S.KeptX, S.KeptY); });
  };
  // With this policy Qt delivers right-button presses and releases to the widget as mouse events,
  // which the right-drag depends on.
  Residual->setContextMenuPolicy(Qt::PreventContextMenu);
}

// The grid is a child and is destroyed later, by the QWidget base. Its callback captures this
// window, so it is dropped while the window is still whole.
TLineListForm::~TLineListForm() {
  if (g_form == this) g_form = nullptr;
  PeaksGrid->OnSetEditText = nullptr;
}

// Collects position, units and assignment of the lines window's lines. Without a mixture or a
// model the result is empty, which the caller treats as no lines to compare with.
std::vector<TLineSuppressor::TWindowLine> TLineListForm::WindowLines() {
  std::vector<TLineSuppressor::TWindowLine> lines;
  auto* mixture = dynamic_cast<TMixture*>(Global::GlobalMixture());
  if (!mixture) return lines;
  // Declared at function level so that a model placed in it outlives the loop below, which reads
  // through the plain pointer.
  std::unique_ptr<TLinesModel> owned;
  TLinesModel* model = LineWindow::CurrentModel(mixture, owned);
  if (!model) return lines;
  TSimulation* sim = mixture->NSimulations > 0 ? mixture->GetSimulation(0) : nullptr;
  // Positions are read in the plot units of the first simulation; a mixture without simulations
  // supplies its own units.
  const TResonanceUnits units =
      sim ? sim->GetUnits(TSimulation::sPlotUnits) : mixture->GetUnits(TMixture::sUnits);
  // The third member is true for an assigned line, hence the negation.
  for (int32_t i = 0; i < model->NLines(); ++i)
    lines.push_back({model->Lines[i].Line.Position, units, !model->IsUnassigned(i)});
  return lines;
}

// Brings S in step with the controls before a calculation. The lists are cleared and rebuilt here,
// so nothing from an earlier run remains in them.
void TLineListForm::ReadToolOptions() {
  ReadOptions();
  S.AboveThreshold = AboveThresholdCheckBox->isChecked();
  S.BelowThreshold = BelowThresholdCheckBox->isChecked();
  S.ThresholdPercent = ThresholdSpinBox->CurrentValue();
  S.Tolerance = ToleranceEdit->text().toStdString();
  S.UnassignedLines = UnassignedLines->isChecked();
  S.AssignedLines = AssignedLines->isChecked();
  S.LinesInLinelist = LinesInLinelistCheckBox->isChecked();
  S.ListedBelow = ListedBelow->isChecked();
  S.WindowLines.clear();
  // The lines window's model is fetched just when one of the two assignment boxes needs it.
  if (S.AssignedLines || S.UnassignedLines) S.WindowLines = WindowLines();
  S.ListedPositions.clear();
  // Row 0 is the title. Cells without a valid number are skipped, so gaps between positions do no
  // harm.
  for (int32_t r = 1; r < PeaksGrid->RowCount(); ++r)
    if (PeaksGrid->GetValid(r, 1)) S.ListedPositions.push_back(PeaksGrid->GetValue(r, 1));
  S.OtherLists.clear();
  // Item 0 is "All Others" and carries no spectrum, so the lists start at item 1.
  for (int i = 1; i < OtherLinelist->count(); ++i)
    if (auto* p = static_cast<TExperimentalPlot*>(ItemObject(OtherLinelist, i)))
      S.OtherLists.push_back(p);
  // This is the index in the combo box, not in OtherLists: 0 stands for "All Others" and item 2
  // for OtherLists[1]. An empty selection (-1) becomes 0.
  S.OtherIndex = std::max(OtherLinelist->currentIndex(), 0);
}

void TLineListForm::Calculate() {
  ReadToolOptions();
  S.Calculate();
}

// Handles the Test button and changes of the options. It does nothing while the window is hidden
// or being destroyed. With live update on, the calculation is left to PlotUpper, which would
// otherwise repeat it during the redraw.
void TLineListForm::TestButtonClick() {
  if (!isVisible() || m_destroying) return;
  if (!LiveUpdateCheck->isChecked()) Calculate();
  UpdateStatus();
}

// Switching live update off needs no work: the last kept lines stay as they are until the next
// test.
void TLineListForm::LiveUpdateCheckClick() {
  if (LiveUpdateCheck->isChecked()) TestButtonClick();
}

// Copies the peaks measured on the overlays into the grid, in the units of the current plot, then
// offers to remove them from the overlays.
void TLineListForm::LoadMeasuredButtonClick() {
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  if (!overlays || !W.Plot) return;
  int32_t marked = 0;
  // Counted first, so that the question below is asked just when there is something to remove.
  for (int32_t i = 0; i < overlays->NPlots(); ++i)
    marked += overlays->GetPlot(i)->NPeaks();
  FormUtils::AddMeasuredPeaks(overlays, PeaksGrid, W.Plot->GetUnits(TPlot::sUnits), false);
  // The peaks are cleared from all the overlays, not merely from the plot shown here, and only
  // after a yes.
  if (marked > 0 &&
      Prompts::Current().ConfirmYesNo("Remove the copied peaks from the overlays?", false))
    for (int32_t i = 0; i < overlays->NPlots(); ++i)
      overlays->GetPlot(i)->Peaks().Clear();
  UpdateStatus();
}

void TLineListForm::ClearButtonClick() {
  PeaksGrid->SetRowCount(5);
  // The title is written again after Clear, so the heading is there whatever Clear leaves of it.
  PeaksGrid->Clear();
  PeaksGrid->SetTitle(1, "Position");
  UpdateStatus();
}

void TLineListForm::PasetPeaksButtonClick() {
  // Positions are read from column 1 alone, so a paste started elsewhere is moved there, and to
  // row 1 at least, which keeps it off the title.
  if (PeaksGrid->Col() != 1) PeaksGrid->FocusCell(1, std::max(PeaksGrid->Row(), 1), true);
  PeaksGrid->PasteFromClipboard();
  UpdateStatus();
}

// Rebuilds the list of other line lists. The items hold plain pointers to the spectra. The choice
// goes back to "All Others"; as activated is emitted for a user's choice only, this starts no
// calculation.
void TLineListForm::StuffOtherComboBox() {
  OtherLinelist->clear();
  OtherLinelist->addItem(QStringLiteral("All Others"));
  auto* overlays = dynamic_cast<TOverlays*>(Global::GlobalOverlays());
  if (!overlays) overlays = dynamic_cast<TOverlays*>(BaseNode);
  for (TExperimentalPlot* p : TLineSuppressor::OtherLineLists(overlays, W.Plot))
    OtherLinelist->addItem(QString::fromStdString(p->GetName()), ObjectData(p));
  OtherLinelist->setCurrentIndex(0);
}

// Returns the index of the item just added, or 0 for a node that is no line list and is left out
// of the selector.
int32_t TLineListForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                   QTreeWidgetItem*&) {
  auto* p = dynamic_cast<TExperimentalPlot*>(node);
  if (!p || !p->IsLineList()) return 0;
  ActiveObject->addItem(QString::fromStdString(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TLineListForm::ShowItem(TMNode* node) {
  TOverlayCalcForm::ShowItem(node);
  // The kept lines belong to the spectrum shown before. Emptied, they leave the upper graph blank
  // until the next calculation.
  S.KeptX.clear();
  S.KeptY.clear();
  StuffOtherComboBox();
}

void TLineListForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TOverlayCalcForm::MNodeChange(node, change, index);
  // A renamed spectrum may be in the list of others, so that list is made anew, which also resets
  // its choice.
  if (isVisible() && change == TMNodeChange::mnNameChange && dynamic_cast<TExperimentalPlot*>(node))
    StuffOtherComboBox();
}

void TLineListForm::UpdateStatus() {
  if (!isVisible() || m_destroying) return;
  Split->MakeBothVisible();
  // Drawing can itself recalculate the kept lines when live update is on, so the redraw comes
  // before the labels that count them.
  Redraw();
  if (QLabel* p = StatusPanel(1)) p->setText(QString::number(W.NPoints));
  // Suppressed lines are counted as the difference: with 120 loaded and 90 kept this shows 30.
  if (QLabel* p = StatusPanel(3)) p->setText(QString::number(W.NPoints - int32_t(S.KeptX.size())));
}

void TLineListForm::PlotData(TGraphM& graph) {
  graph.Style(0);
  // Just the part in view is drawn, first and last line included.
  Sticks(graph, W.X, W.Y, size_t(W.ViewFirst), size_t(W.ViewLast));
  // The threshold line follows the spin box at once, even when the kept lines have not been
  // recalculated; the other options in S stay as last read.
  S.ThresholdPercent = ThresholdSpinBox->CurrentValue();
  const double t = S.Threshold();
  graph.Style(4);
  graph.ClipPoint(W.ViewXMin, t);
  graph.ClipJoin(W.ViewXMax, t);
}

void TLineListForm::PlotUpper(TGraphM& graph) {
  // Calculated before the test below, so that a new result can be drawn in the same pass.
  if (LiveUpdateCheck->isChecked()) Calculate();
  // The test for empty also protects the size() - 1 further down, which would wrap round to a huge
  // number on an empty list.
  if (S.KeptX.empty() || !W.StartPlot()) return;
  // Without magnification the scale runs from zero to the tallest kept line; otherwise the range
  // already set stays.
  if (W.YMagnification == 0) {
    W.UpperYMin = 0;
    W.UpperYMax = S.KeptMaximum;
  }
  PlotVScale(graph, W.UpperYMin, W.UpperYMax);
  graph.Scales("Frequency", "Intensity");
  graph.Style(0);
  Sticks(graph, S.KeptX, S.KeptY, 0, S.KeptX.size() - 1);
}

// Turns a right-drag into a position in the grid. The result tells whether there was a selection
// to use up, not whether a peak was found: an empty graph or a failed search still gives true, and
// GMouseUp then doesn't pass the release on to the base.
bool TLineListForm::MeasurePeak(TGraphB& graph, const TDoubleArray& xa, const TDoubleArray& ya) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!graph.SignificantAreaSelected() || !graph.GetSelectedMathArea(x1, y1, x2, y2)) return false;
  graph.SetAreaSelected(false);
  if (xa.empty()) return true;
  // A drag may run from right to left; the comparisons below need x1 as the lower end.
  if (x1 > x2) std::swap(x1, x2);
  int32_t i1 = PeakFinders::ClosestPoint(x1, xa, true),
          i2 = PeakFinders::ClosestPoint(x2, xa, true);
  // Points stored in descending order give the indices the other way round, and the search expects
  // them ascending.
  if (i1 > i2) std::swap(i1, i2);
  double position = NAN;
  if (i1 == i2) {
    // Both ends can be closest to a point outside the selection. For a drag from 10.2 to 10.4 with
    // the nearest line at 10.5, the indices agree but the line is refused and position stays NAN.
    if (xa[size_t(i1)] >= x1 && xa[size_t(i1)] <= x2) position = xa[size_t(i1)];
  } else {
    PeakFinders::TPeakInfo info;
    // The baseline belongs to the loaded points only.
    const TDoubleArray none;
    // The baseline is read with the same indices as ya, so it is used only when the lengths agree.
    const TDoubleArray& baseline = W.Baseline.size() == ya.size() ? W.Baseline : none;
    // Half height applies unless the plot belongs to an overlays node, whose own peak threshold
    // then replaces it.
    double fraction = 0.5;
    if (auto* overlays = W.Plot ? dynamic_cast<TOverlays*>(W.Plot->Owner()) : nullptr)
      fraction = overlays->GetParameter(TOverlays::pPeakThreshold);
    if (PeakFinders::FindCentreOfMass(info, ya, xa, baseline, fraction, i1, i2, true))
      position = info.Centre;
  }
  if (std::isfinite(position)) {
    // Finds the first row below the title without a valid number. If rows 1 to 4 of five are
    // filled, row ends at 5 and the grid grows to six rows.
    int32_t row = 1;
    while (row < PeaksGrid->RowCount() && PeaksGrid->GetValid(row, 1))
      ++row;
    if (row >= PeaksGrid->RowCount()) PeaksGrid->SetRowCount(row + 1);
    PeaksGrid->SetValue(row, 1, position);
  }
  UpdateStatus();
  return true;
}

void TLineListForm::GMouseUp(TGraphB& graph, Qt::MouseButton button) {
  // A right release without a significant selection falls through to the base, as do the other
  // buttons.
  if (button == Qt::RightButton && MeasurePeak(graph, W.X, W.Y)) return;
  TOverlayCalcForm::GMouseUp(graph, button);
}

void TLineListForm::resizeEvent(QResizeEvent* event) {
  TOverlayCalcForm::resizeEvent(event);
  // Sample texts of eleven digits reserve room, so the panels keep their width as the counts
  // change.
  SizeHelpers::AutoSizeStatusBar(StatusBar, {"Lines:", "00000000000", "Suppressed:", "00000000000"},
                                 false);
  PeaksGrid->AutoDefaultRowHeight();
  PeaksGrid->AutoAdjustColumn(0, false, true);
  const int rest = PeaksGrid->viewport()->width();
  // A viewport of 20 pixels or less keeps the width it has.
  if (rest > 20) PeaksGrid->setColumnWidth(0, rest);
}

namespace LineListFrm {

// Makes the window on first call. It has no parent to delete it, so FreeLineListForm must.
TLineListForm* LineListForm() {
  if (!g_form) g_form = new TLineListForm(nullptr);
  return g_form;
}

void FreeLineListForm() {
  delete g_form;
  g_form = nullptr;
}

void SuppressLinesItemClick(TMNode* spectrum) {
  TOverlayCalcForm::Open(LineListForm(), spectrum);
}

// A null node, or one that is no experimental plot, fails the cast and leaves the item disabled.
bool SuppressLinesItemEnabled(const TMNode* node) {
  const auto* p = dynamic_cast<const TExperimentalPlot*>(node);
  return p && p->IsLineList();
}

} // namespace LineListFrm
