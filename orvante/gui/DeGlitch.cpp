/*
 * Runs the deglitch tool's window: it collects the options, starts a test, an overwrite or a new
 * plot, and draws the threshold and the deglitched trace. Every action first calls
 * ReadToolOptions, so the controls are the source of the settings and are never copied on change
 * alone. With live update on, a spin box change runs the test, and drawing the upper plot
 * recalculates the glitches first. A single form, made on first use, is shared by all callers of
 * the functions at the end.
 */
#include "orvante/gui/DeGlitch.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "orvante/spectrum/ExpPlot.h"
#include "wutils/GraphM.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {
// The one shared form: set by DeGlitchForm and reset when that form is destroyed.
TDeGlitchForm* g_form = nullptr;
}

TDeGlitchForm::TDeGlitchForm(QWidget* parent) : TOverlayCalcForm(parent) {
  setWindowTitle(QStringLiteral("Deglitch"));
  Label8 = new QLabel(QStringLiteral("Deglitch:"), OptionsPanel);
  Label8->setObjectName(QStringLiteral("Label8"));
  Label9 = new QLabel(QStringLiteral("Threshold:"), OptionsPanel);
  Label9->setObjectName(QStringLiteral("Label9"));
  ThesholdSpinBox = new TFixedSpin(OptionsPanel);
  ThesholdSpinBox->setObjectName(QStringLiteral("ThesholdSpinBox"));
  ThesholdSpinBox->SetPlaces(2);
  ThesholdSpinBox->MinValue = 0.01;
  ThesholdSpinBox->MaxValue = 100;
  ThesholdSpinBox->Increment = 2;
  ThesholdSpinBox->SetValue(50);
  ThesholdSpinBox->Edit()->setAlignment(Qt::AlignRight);
  // Replaces the plain increment with the deglitcher's own step rule. Only the direction of n is
  // passed on, so its size has no effect here, and 0 counts as upward.
  ThesholdSpinBox->OnIncrement = [](TFixedSpin* sender, double& newValue, double lastValue,
                                    int32_t n) {
    newValue = TDeglitcher::ThresholdStep(lastValue, newValue, n < 0 ? -1 : 1, sender->Increment);
  };
  Label9->setBuddy(ThesholdSpinBox);
  Label10 = new QLabel(QStringLiteral("Extra:"), OptionsPanel);
  Label10->setObjectName(QStringLiteral("Label10"));
  ExtraSpinBox = new TSpinBox(OptionsPanel);
  ExtraSpinBox->setObjectName(QStringLiteral("ExtraSpinBox"));
  ExtraSpinBox->MinValue = 0;
  ExtraSpinBox->MaxValue = 10000;
  ExtraSpinBox->Increment = 2;
  ExtraSpinBox->SetValue(1);
  ExtraSpinBox->setToolTip(QStringLiteral("Additional points to remove either side of glitch"));
  Label10->setBuddy(ExtraSpinBox);
  TestButton = new QPushButton(QStringLiteral("Test"), OptionsPanel);
  TestButton->setObjectName(QStringLiteral("TestButton"));
  VisibleOnlyCheck = new QCheckBox(QStringLiteral("Visible Only"), OptionsPanel);
  VisibleOnlyCheck->setObjectName(QStringLiteral("VisibleOnlyCheck"));
  VisibleOnlyCheck->setToolTip(QStringLiteral("Only remove glitches visible in this window"));
  TruncateCheck = new QCheckBox(QStringLiteral("Trucate"), OptionsPanel);
  TruncateCheck->setObjectName(QStringLiteral("TruncateCheck"));
  TruncateCheck->setToolTip(QStringLiteral("Simply truncate, rather than trying to remove peak"));
  OverwriteButton->setToolTip(QStringLiteral("Remove glitches from current plot"));
  OverwriteButton->setStatusTip(OverwriteButton->toolTip());
  MakeNewButton->setToolTip(QStringLiteral("Create new plot with glitches removed"));
  MakeNewButton->setStatusTip(MakeNewButton->toolTip());

  auto* grid = new QGridLayout;
  grid->addWidget(Label8, 0, 0, 1, 2);
  grid->addWidget(Label9, 1, 0);
  grid->addWidget(ThesholdSpinBox, 1, 1);
  grid->addWidget(Label10, 2, 0);
  grid->addWidget(ExtraSpinBox, 2, 1);
  grid->addWidget(TestButton, 3, 0);
  grid->addWidget(VisibleOnlyCheck, 3, 1);
  grid->addWidget(TruncateCheck, 4, 1);
  OptionsLayout->addLayout(grid);

  // Each connection keeps its own copy of the function, so the temporary lambdas may go out of
  // scope. With this as context, Qt drops the connections when the form is destroyed.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(TestButton, &QPushButton::clicked, [this] { TestButtonClick(); });
  run(OverwriteButton, &QPushButton::clicked, [this] { OverwriteButtonClick(); });
  run(MakeNewButton, &QPushButton::clicked, [this] { MakeNewButtonClick(); });
  // Both spin boxes share one handler, because either value changes the result of the test.
  // VisibleOnlyCheck is connected to nothing here; its state is picked up the next time the
  // options are read.
  OverlayCalcForm::OnSpinChange(this, ThesholdSpinBox, [this] { ThesholdSpinBoxChange(); });
  OverlayCalcForm::OnSpinChange(this, ExtraSpinBox, [this] { ThesholdSpinBoxChange(); });
  run(TruncateCheck, &QCheckBox::toggled, [this] { NoiseMultChange(); });
}

TDeGlitchForm::~TDeGlitchForm() {
  // Also covers a form destroyed other than through FreeDeGlitchForm, so that the next request
  // makes a new one instead of returning a dead pointer. A second form leaves the shared pointer
  // alone.
  if (g_form == this) g_form = nullptr;
}

void TDeGlitchForm::ReadToolOptions() {
  ReadOptions();
  D.ThresholdPercent = ThesholdSpinBox->CurrentValue();
  D.Extra = ExtraSpinBox->CurrentValue();
  D.VisibleOnly = VisibleOnlyCheck->isChecked();
  D.Truncate = TruncateCheck->isChecked();
}

void TDeGlitchForm::TestButtonClick() {
  ReadToolOptions();
  D.Test();
  UpdateStatus();
}

void TDeGlitchForm::OverwriteButtonClick() {
  ReadToolOptions();
  W.StartPlot();
  // The displayed data is refreshed only when the overwrite reports success.
  if (D.Overwrite()) UpdateData();
}

void TDeGlitchForm::MakeNewButtonClick() {
  ReadToolOptions();
  W.StartPlot();
  if (TExperimentalPlot* made = D.MakeNew()) {
    // The new plot may already be the last entry of the selector, so it is appended only if it is
    // not. A null result from MakeNew changes neither the list nor the status.
    if (ItemObject(ActiveObject, ActiveObject->count() - 1) != made)
      ActiveObject->addItem(QString::fromStdString(ChildForm::KindLabel(made) + made->GetName()),
                            ObjectData(made));
    UpdateStatus();
  }
}

void TDeGlitchForm::ThesholdSpinBoxChange() {
  // A hidden form does not recalculate, so setting the spin boxes before it is shown costs
  // nothing.
  if (isVisible() && LiveUpdateCheck->isChecked()) TestButtonClick();
}

// The upper plot is wanted as soon as there is a baseline or at least one peak to show.
bool TDeGlitchForm::TwoWindows() {
  return !W.Baseline.empty() || W.NPeaks > 0;
}

void TDeGlitchForm::PlotData(TGraphM& graph) {
  TOverlayCalcForm::PlotData(graph);
  ReadToolOptions();
  // Determined again on each draw, after the options are read, so that the line matches the
  // current percentage.
  D.DetermineThreshold();
  const double t = W.ScanThreshold;
  graph.Style(4);
  // With a baseline the threshold runs parallel to it, point by point: a baseline of 3 and a
  // threshold of 5 give 8. Without one it is a level line across the view.
  if (!W.Baseline.empty()) {
    for (int32_t i = W.ViewFirst; i <= W.ViewLast; ++i)
      if (i == W.ViewFirst)
        graph.ClipPoint(W.X[size_t(i)], W.Baseline[size_t(i)] + t);
      else
        graph.ClipJoin(W.X[size_t(i)], W.Baseline[size_t(i)] + t);
  } else {
    graph.ClipPoint(W.ViewXMin, t);
    graph.ClipJoin(W.ViewXMax, t);
  }
}

void TDeGlitchForm::PlotUpper(TGraphM& graph) {
  // Without live update, the trace from the last calculation is drawn.
  if (LiveUpdateCheck->isChecked()) {
    ReadToolOptions();
    D.FindGlitches();
    D.RemoveGlitches(true);
  }
  // The length must match the current number of points, because the loop below uses one index for
  // X and the deglitched values. A result left from data of another length is not drawn.
  if (D.DeglitchedY.empty() || D.DeglitchedY.size() != size_t(W.NPoints) || !W.StartPlot()) return;
  // The limits are fitted to the visible points only while no magnification is set; otherwise the
  // existing limits are kept.
  if (W.YMagnification == 0)
    MathSup::Limits(D.DeglitchedY, W.UpperYMin, W.UpperYMax, W.ViewFirst, W.ViewLast);
  PlotVScale(graph, W.UpperYMin, W.UpperYMax);
  graph.Scales("Frequency", "DeGlitched(I)");
  graph.Style(0);
  // A NaN breaks the line instead of being joined across: values 1, 2, NaN, 3, 4 give two separate
  // segments.
  bool started = false;
  for (int32_t i = W.ViewFirst; i <= W.ViewLast; ++i) {
    const double y = D.DeglitchedY[size_t(i)];
    if (std::isnan(y)) {
      started = false;
      continue;
    }
    if (!started)
      graph.ClipPoint(W.X[size_t(i)], y);
    else
      graph.ClipJoin(W.X[size_t(i)], y);
    started = true;
  }
  graph.Style(4);
  // The peak marks extend above the plot by a tenth of its range; limits of 0 and 50 give marks
  // from 50 to 55.
  const double tick = 0.1 * (W.UpperYMax - W.UpperYMin);
  for (int32_t k = 0; k < W.NPeaks; ++k) {
    const double x = W.PeakPositions[size_t(k)];
    // Peaks exactly on the edge of the view get no mark.
    if (x > W.ViewXMin && x < W.ViewXMax) {
      graph.Point(x, W.UpperYMax);
      graph.Join(x, W.UpperYMax + tick);
    }
  }
  ShowBaseline(graph);
}

namespace DeGlitch {

TDeGlitchForm* DeGlitchForm() {
  // The form has no parent to delete it, so it lasts until FreeDeGlitchForm is called.
  if (!g_form) g_form = new TDeGlitchForm(nullptr);
  return g_form;
}

void FreeDeGlitchForm() {
  delete g_form;
  g_form = nullptr;
}

void DeglitchItemClick(TMNode* spectrum) {
  TOverlayCalcForm::Open(DeGlitchForm(), spectrum);
}

bool DeglitchItemEnabled(const TMNode* node) {
  // The cast yields null for a null node as well as for other kinds of node, so both disable the
  // item.
  const auto* p = dynamic_cast<const TExperimentalPlot*>(node);
  return p && !p->IsLineList();
}

} // namespace DeGlitch
