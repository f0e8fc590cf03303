/*
 * Runs a window for finding the baseline of an experimental spectrum and making overlays from it.
 * The controls only collect settings: ReadOptions copies them into the workspace W, which does the
 * arithmetic and holds the points, the baseline, the view and the loaded range. Button handlers
 * call W and then UpdateStatus, which arranges the two graphs and redraws them through their
 * OnReplot callbacks. Loading goes through LoadData, which also writes the range back to the spin
 * boxes with their handlers held off by m_restuffing. The graph callbacks capture the form, so
 * they are detached when it is destroyed.
 */
#include "orvante/gui/OverlayCalcForm.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "lutils/Units.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/GuiMain.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/MathSup.h"
#include "utils/UCompat.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"
#include "wutils/gui/Split.h"

namespace {

// The starting state is set before Build connects any signal, so it triggers no handler.
QCheckBox* Check(QWidget* parent, const char* name, const QString& text, const char* hint,
                 bool checked) {
  QCheckBox* c = Buttons::HintedCheckBox(parent, name, text, hint);
  c->setChecked(checked);
  return c;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

// Global::Reshow's view of a top-level window.
class TWidgetReshow : public Global::TReshowable {
public:
  // Holds the widget without owning it; ReshowForm makes one on the stack for the length of a
  // single call.
  explicit TWidgetReshow(QWidget* w) : m_w(w) {}
  bool Visible() const override { return m_w->isVisible(); }
  void Show() override { m_w->show(); }
  Global::TWindowState WindowState() const override {
    const Qt::WindowStates s = m_w->windowState();
    // Qt's states are flags that can be combined, so the order decides: a window both maximized
    // and minimized reports wsMinimized.
    if (s & Qt::WindowFullScreen) return Global::TWindowState::wsFullScreen;
    if (s & Qt::WindowMinimized) return Global::TWindowState::wsMinimized;
    if (s & Qt::WindowMaximized) return Global::TWindowState::wsMaximized;
    return Global::TWindowState::wsNormal;
  }
  // Only wsNormal is acted on, and it clears minimized, maximized and full screen together; other
  // requests are ignored.
  void SetWindowState(Global::TWindowState state) override {
    if (state == Global::TWindowState::wsNormal) m_w->setWindowState(Qt::WindowNoState);
  }
  void BringToFront() override {
    m_w->raise();
    m_w->activateWindow();
  }

private:
  QWidget* m_w;
};

// Room under the lower axis for its labels and title, as the plot windows keep.
void KeepRoomUnderTheAxis(TGraphM& graph) {
  const double height = graph.OutputHeight();
  // The division by height below needs a positive value, which a graph without an output area does
  // not give.
  if (height <= 0) return;
  constexpr double kUsualLow = 0.12;
  // With a cell height of 16 and a character width of 7 the room is 53.7. At a height of 300 that
  // is a fraction of 0.179, which is used; at 600 it is 0.09, so the usual 0.12 holds; at 80 it
  // would be 0.67, so half of high caps it and keeps space for the plot.
  const double room = 2.6 * graph.CellHeight() + 0.3 * graph.AvCharWidth() + 10;
  double left, right, low, high;
  graph.PSpaceArg(left, right, low, high);
  graph.PSpace(left, right, std::max(kUsualLow, std::min(room / height, 0.5 * high)), high);
}

std::string UnitAxisTitle(TResonanceUnits u) {
  return Units::TypeOfUnit(u) + "/" + Units::NameOfUnit(u);
}

} // namespace

namespace OverlayCalcForm {
// Runs f when an edit ends, by Return or by leaving the box, and on an arrow click. Editing can
// end with the value unchanged, so a handler with costly work should compare first, as
// FirstSpinChange does. The receiver is the connection's context: once it is destroyed, f is no
// longer called.
void OnSpinChange(QObject* receiver, TCustomSpinBox* spin, std::function<void()> f) {
  QObject::connect(spin->Edit(), &QLineEdit::editingFinished, receiver,
                   [f] { GuiCommand::Run(f); });
  QObject::connect(spin->UpDown(), &TUpDown::Clicked, receiver, [f] { GuiCommand::Run(f); });
}
} // namespace OverlayCalcForm

TOverlayCalcForm::TOverlayCalcForm(QWidget* parent) : TChildForm(parent) {
  Build();
}

// The graphs are child widgets and are deleted by the QWidget base only after this body has run
// and the form's members are gone. Their callbacks capture the form, so they are emptied here, and
// m_destroying makes UpdateStatus return early.
TOverlayCalcForm::~TOverlayCalcForm() {
  m_destroying = true;
  G->OnReplot = nullptr;
  Residual->OnReplot = nullptr;
  G->OnMouseMove = nullptr;
  Residual->OnMouseMove = nullptr;
  G->OnMouseUp = nullptr;
  Residual->OnMouseUp = nullptr;
}

// Creates the controls, lays them out and only then connects them, so the starting values cause no
// loading or drawing. The order of creation also matters for the status bar, whose labels are
// later found by position.
void TOverlayCalcForm::Build() {
  const QFontMetrics fm(font());
  setWindowTitle(QStringLiteral("Baseline Finder"));
  setWindowFlag(Qt::Window);

  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  LeftButton = Buttons::SpeedButton(Panel, "LeftButton", QStringLiteral("\u25C0"),
                                    "Shift plot range to left");
  RightButton = Buttons::SpeedButton(Panel, "RightButton", QStringLiteral("\u25B6"),
                                     "Shift plot range to right");
  CompressButton = Buttons::SpeedButton(Panel, "CompressButton", QStringLiteral("\u2194"),
                                        "Compress horizontal plot range");
  ExpandButton = Buttons::SpeedButton(Panel, "ExpandButton", QStringLiteral("\u2192\u2190"),
                                      "Expand horizontal plot range");
  XZoomButton = Buttons::SpeedButton(Panel, "XZoomButton", QStringLiteral("Zoom"),
                                     "Change horizontal plot range to selected range ");
  AllButton =
      Buttons::SpeedButton(Panel, "AllButton", QStringLiteral("All"), "Plot entire spectrum ");
  ScaleFromMinButton = Buttons::SpeedButton(
      Panel, "ScaleFromMinButton", QStringLiteral("\u2193\u00D7"), "Magnify distance from bottom");
  ScaleFromMaxButton = Buttons::SpeedButton(
      Panel, "ScaleFromMaxButton", QStringLiteral("\u2191\u00D7"), "Magnify distance from top");
  TogleAutoYScaleButton = Buttons::SpeedButton(
      Panel, "TogleAutoYScaleButton", QStringLiteral("Auto"), "Toggle auto vertical scale ");
  FirstLabel = Label(Panel, "FirstLabel", QStringLiteral("&First:"));
  // FirstSpin and LastSpin get no limits here, because these depend on the number of points;
  // LoadData sets them after each load.
  FirstSpin = new TSpinBox(Panel);
  FirstSpin->setObjectName(QStringLiteral("FirstSpin"));
  LastLabel = Label(Panel, "LastLabel", QStringLiteral("&Last:"));
  LastSpin = new TSpinBox(Panel);
  LastSpin->setObjectName(QStringLiteral("LastSpin"));
  BaselineWindowLabel = Label(Panel, "BaselineWindowLabel", QStringLiteral("Window:"));
  BaselineWindow = new TSpinBox(Panel);
  BaselineWindow->setObjectName(QStringLiteral("BaselineWindow"));
  BaselineWindow->SetValue(0);
  NoiseMultLabel = Label(Panel, "NoiseMultLabel", QStringLiteral("Noise Multiplier:"));
  NoiseMult = new TFixedSpin(Panel);
  NoiseMult->setObjectName(QStringLiteral("NoiseMult"));
  NoiseMult->SetPlaces(1);
  NoiseMult->Increment = 0.1;
  // The lowest value equals one increment, so the arrows cannot bring the multiplier to zero.
  NoiseMult->MinValue = 0.1;
  NoiseMult->MaxValue = 1e6;
  NoiseMult->SetValue(1);
  NoiseWindowLabel = Label(Panel, "NoiseWindowLabel", QStringLiteral("Noise Window:"));
  NoiseWindowLabel->setToolTip(QStringLiteral("Spacing between points used to estimate noise"));
  NoiseWindow = new TSpinBox(Panel);
  NoiseWindow->setObjectName(QStringLiteral("NoiseWindow"));
  NoiseWindow->MinValue = 1;
  NoiseWindow->MaxValue = 1000000000;
  NoiseWindow->SetValue(10);
  for (TCustomSpinBox* s : std::initializer_list<TCustomSpinBox*>{
           FirstSpin, LastSpin, BaselineWindow, NoiseMult, NoiseWindow})
    s->setMinimumWidth(fm.averageCharWidth() * 9);
  FirstLabel->setBuddy(FirstSpin);
  LastLabel->setBuddy(LastSpin);
  BaselineWindowLabel->setBuddy(BaselineWindow);
  NoiseMultLabel->setBuddy(NoiseMult);
  NoiseWindowLabel->setBuddy(NoiseWindow);
  ActiveObject = new QComboBox(Panel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  ActiveObject->setMinimumWidth(fm.averageCharWidth() * 20);
  // The order of this list is the order in which resizeEvent hands the controls to the wrapping,
  // so a new control on the panel has to be added here as well.
  WrapControls = {
      LeftButton,     RightButton,        CompressButton,     ExpandButton,          XZoomButton,
      AllButton,      ScaleFromMinButton, ScaleFromMaxButton, TogleAutoYScaleButton, FirstLabel,
      FirstSpin,      LastLabel,          LastSpin,           BaselineWindowLabel,   BaselineWindow,
      NoiseMultLabel, NoiseMult,          NoiseWindowLabel,   NoiseWindow,           ActiveObject};
  // The panel has no layout: each control starts at its natural size.
  for (QWidget* c : WrapControls) {
    // A control with a hint of 60 and a minimum width of 90 starts 90 wide; one with a hint of 120
    // keeps 120.
    c->resize(std::max(c->sizeHint().width(), c->minimumWidth()), c->sizeHint().height());
    if (qobject_cast<QToolButton*>(c)) c->setFixedSize(c->sizeHint());
  }

  GPanel = new QWidget(this);
  GPanel->setObjectName(QStringLiteral("GPanel"));
  Residual = new TGraphD(GPanel);
  Residual->setObjectName(QStringLiteral("Residual"));
  G = new TGraphD(GPanel);
  G->setObjectName(QStringLiteral("G"));
  Residual->setMinimumHeight(fm.lineSpacing() * 3);
  Split = new TSplit(GPanel, Residual, G, TSplitAlign::alTop);
  Split->AutoHide = true;
  // The starting heights are in the ratio 12 to 20, with the residual graph above the main one.
  Split->Splitter()->setSizes({fm.lineSpacing() * 12, fm.lineSpacing() * 20});

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  // The positions are relied on elsewhere: panel 1 shows the noise and the last panel, which takes
  // the spare width, shows the mouse readout. A label added between them would shift these.
  StatusBar->addWidget(new QLabel(QStringLiteral("Noise:"), StatusBar));
  StatusBar->addWidget(new QLabel(StatusBar));
  StatusBar->addWidget(new QLabel(StatusBar), 1);

  OptionsPanel = new QWidget(this);
  OptionsPanel->setObjectName(QStringLiteral("OptionsPanel"));
  OptionsPanel->setFixedWidth(fm.averageCharWidth() * 40);
  DenseCheck = Check(OptionsPanel, "DenseCheck", QStringLiteral("Dense"),
                     "Use alternate baseline algorithm", false);
  LocalBaselineCheck = Check(OptionsPanel, "LocalBaselineCheck", QStringLiteral("Local Baseline"),
                             "Use alternate algorithm to work out areas", true);
  InvertedCheck = Check(OptionsPanel, "InvertedCheck", QStringLiteral("Inverted"), nullptr, false);
  LiveUpdateCheck =
      Check(OptionsPanel, "LiveUpdateCheck", QStringLiteral("Live Update"), nullptr, false);
  VerboseCheck = Check(OptionsPanel, "VerboseCheck", QStringLiteral("Verbose"), nullptr, false);
  LoadDataLabel = Label(OptionsPanel, "LoadDataLabel", QStringLiteral("Load Data:"));
  LoadAllButton = Buttons::HintedButton(OptionsPanel, "LoadAllButton", QStringLiteral("All"),
                                        "Reload all points in selected plot");
  LoadVisibleButton =
      Buttons::HintedButton(OptionsPanel, "LoadVisibleButton", QStringLiteral("Visible in Main"),
                            "Load points visible in main window");
  LoadVisibleHereButton =
      Buttons::HintedButton(OptionsPanel, "LoadVisibleHereButton", QStringLiteral("Visible Here"),
                            "Narrow point selection to those visible in this window");
  MakeOverlayLabel = Label(OptionsPanel, "MakeOverlayLabel", QStringLiteral("Make Overlay:"));
  OverwriteButton =
      Buttons::HintedButton(OptionsPanel, "OverwriteButton", QStringLiteral("Overwrite"), nullptr);
  MakeNewButton =
      Buttons::HintedButton(OptionsPanel, "MakeNewButton", QStringLiteral("Make New"), nullptr);
  BaselineLabel = Label(OptionsPanel, "BaselineLabel", QStringLiteral("Baseline:"));
  ClearBaselineButton =
      Buttons::HintedButton(OptionsPanel, "ClearBaselineButton", QStringLiteral("Clear"), nullptr);
  ZeroBaselineButton =
      Buttons::HintedButton(OptionsPanel, "ZeroBaselineButton", QStringLiteral("Zero"), nullptr);
  FlatBaselineButton =
      Buttons::HintedButton(OptionsPanel, "FlatBaselineButton", QStringLiteral("Flat"), nullptr);
  SmoothBaselineButton = Buttons::HintedButton(OptionsPanel, "SmoothBaselineButton",
                                               QStringLiteral("Smooth"), nullptr);

  auto* options = new QVBoxLayout(OptionsPanel);
  options->setContentsMargins(4, 4, 4, 4);
  options->setSpacing(3);
  // This layout sits above the check boxes and is left empty here; being a member, it can take
  // further rows later.
  OptionsLayout = new QVBoxLayout;
  OptionsLayout->setSpacing(3);
  options->addLayout(OptionsLayout);
  auto* checks = new QGridLayout;
  checks->addWidget(DenseCheck, 0, 0);
  checks->addWidget(LocalBaselineCheck, 0, 1);
  checks->addWidget(InvertedCheck, 1, 0);
  checks->addWidget(LiveUpdateCheck, 1, 1);
  checks->addWidget(VerboseCheck, 2, 0);
  options->addLayout(checks);
  // Adds a caption and, below it, its buttons side by side. It captures options by reference, so
  // it is only for use inside this function.
  auto row = [&](QLabel* label, std::initializer_list<QPushButton*> buttons) {
    options->addWidget(label);
    auto* h = new QHBoxLayout;
    h->setSpacing(2);
    for (QPushButton* b : buttons)
      h->addWidget(b);
    options->addLayout(h);
  };
  row(LoadDataLabel, {LoadAllButton, LoadVisibleHereButton});
  options->addWidget(LoadVisibleButton);
  row(MakeOverlayLabel, {OverwriteButton, MakeNewButton});
  row(BaselineLabel,
      {ClearBaselineButton, ZeroBaselineButton, FlatBaselineButton, SmoothBaselineButton});
  options->addStretch(1);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  middle->addWidget(GPanel, 1);
  middle->addWidget(OptionsPanel);
  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(Panel);
  all->addLayout(middle, 1);
  all->addWidget(StatusBar);

  // Sends a handler through GuiCommand::Run, with the form as context so that the connection ends
  // with it. The handler is captured by value because it outlives this function.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  // Turns a step on the workspace into a handler that also calls ViewShifted afterwards, so the
  // view buttons differ only in the step.
  auto view = [this](std::function<void(TSpectrumWorkspace&)> f) {
    return [this, f] {
      f(W);
      ViewShifted();
    };
  };
  run(LeftButton, &QToolButton::clicked, view([](auto& w) { w.ViewLeft(); }));
  run(RightButton, &QToolButton::clicked, view([](auto& w) { w.ViewRight(); }));
  run(CompressButton, &QToolButton::clicked, view([](auto& w) { w.ViewCompress(); }));
  run(ExpandButton, &QToolButton::clicked, view([](auto& w) { w.ViewExpand(); }));
  run(XZoomButton, &QToolButton::clicked, [this] {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // A selection in the main graph wins over one in the residual graph. With neither, g is null
    // and the workspace is told that there is no selection, with both limits at zero.
    TGraphD* g = G->SignificantAreaSelected()          ? G
                 : Residual->SignificantAreaSelected() ? Residual
                                                       : nullptr;
    if (g) g->GetSelectedMathArea(x1, y1, x2, y2);
    W.ViewXZoom(g != nullptr, x1, x2);
    // The selection is dropped once it has been read, so a second click on the button does not
    // zoom to the same area again.
    if (g) g->SetAreaSelected(false);
    ViewShifted();
  });
  run(AllButton, &QToolButton::clicked, [this] {
    W.ViewAll();
    UpdateStatus();
  });
  run(ScaleFromMinButton, &QToolButton::clicked, [this] {
    W.ScaleFromMin();
    UpdateStatus();
  });
  run(ScaleFromMaxButton, &QToolButton::clicked, [this] {
    W.ScaleFromMax();
    UpdateStatus();
  });
  run(TogleAutoYScaleButton, &QToolButton::clicked, [this] {
    W.AutoYScale();
    UpdateStatus();
  });
  run(ClearBaselineButton, &QPushButton::clicked, [this] { ClearBaselineButtonClick(); });
  run(ZeroBaselineButton, &QPushButton::clicked, [this] { ZeroBaselineButtonClick(); });
  run(FlatBaselineButton, &QPushButton::clicked, [this] { FlatBaselineButtonClick(); });
  run(SmoothBaselineButton, &QPushButton::clicked, [this] { SmoothBaselineButtonClick(); });
  run(LoadAllButton, &QPushButton::clicked, [this] { LoadAllButtonClick(); });
  run(LoadVisibleButton, &QPushButton::clicked, [this] { LoadVisibleButtonClick(); });
  run(LoadVisibleHereButton, &QPushButton::clicked, [this] { LoadVisibleHereButtonClick(); });
  // Return applies a spin box; so do leaving it and its arrows.
  OverlayCalcForm::OnSpinChange(this, FirstSpin, [this] { FirstSpinChange(); });
  OverlayCalcForm::OnSpinChange(this, LastSpin, [this] { LastSpinChange(); });
  // These two boxes redraw at once when toggled. Dense, Inverted and Verbose are not connected
  // here; their state is picked up by the next ReadOptions.
  for (QCheckBox* c : {LiveUpdateCheck, LocalBaselineCheck})
    run(c, &QCheckBox::toggled, [this] { NoiseMultChange(); });
  OverlayCalcForm::OnSpinChange(this, NoiseMult, [this] { NoiseMultChange(); });

  // Room for the axis labels is made before the scales are set up. When StartPlot returns false
  // there is nothing to map, so no points are drawn.
  G->OnReplot = [this](TGraphM& graph) {
    KeepRoomUnderTheAxis(graph);
    if (StartPlot(graph)) PlotData(graph);
  };
  Residual->OnReplot = [this](TGraphM& graph) {
    KeepRoomUnderTheAxis(graph);
    PlotUpper(graph);
  };
  G->OnMouseMove = [this](TGraphB& graph, double, double) { GMouseMove(graph); };
  Residual->OnMouseMove = [this](TGraphB& graph, double, double) { GMouseMove(graph); };
  G->OnMouseUp = [this](TGraphB& graph, Qt::MouseButton button, double, double) {
    GuiCommand::Run([&] { GMouseUp(graph, button); });
  };
  // The right button measures; it opens no menu.
  G->setContextMenuPolicy(Qt::PreventContextMenu);

  // Comes last because resizeEvent uses Split, WrapControls and StatusBar, which must all exist by
  // then.
  resize(fm.averageCharWidth() * 150, fm.lineSpacing() * 36);
}

// Returns null for an index out of range and for a panel that is not a label, so callers test the
// result before writing to it.
QLabel* TOverlayCalcForm::StatusPanel(int32_t i) const {
  const std::vector<QWidget*> panels = SizeHelpers::StatusPanels(StatusBar);
  return i >= 0 && size_t(i) < panels.size() ? qobject_cast<QLabel*>(panels[size_t(i)]) : nullptr;
}

TMNodeClass TOverlayCalcForm::BaseNodeClass() const {
  return &TOverlays::StaticClassInfo();
}

// Adds an entry only for experimental plots that are not line lists and returns its index, so the
// third entry gives 2. Other nodes are skipped and give 0.
int32_t TOverlayCalcForm::StuffObject(const std::string& kind, const std::string& name,
                                      TMNode* node, QTreeWidgetItem*&) {
  auto* p = dynamic_cast<TExperimentalPlot*>(node);
  if (!p || p->IsLineList()) return 0;
  ActiveObject->addItem(QString::fromStdString(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TOverlayCalcForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
}

// The peaks are cleared before the base refills the selector.
void TOverlayCalcForm::Restuff() {
  W.ClearPeaks();
  TChildForm::Restuff();
}

// Makes the node the current spectrum. A null node, or one that is not an experimental plot,
// empties the workspace instead. The options are read in both cases.
void TOverlayCalcForm::ShowItem(TMNode* node) {
  G->PlotChanged();
  Residual->PlotChanged();
  auto* plot = dynamic_cast<TExperimentalPlot*>(node);
  SetCurrentMNode(plot);
  SetItemIndex(ActiveObject, plot);
  ReadOptions();
  if (plot) {
    // The range comes from the plot's own settings and has to be in W before UpdateData, which
    // loads the points by it. The noise of the previous spectrum is reset first.
    W.Plot = plot;
    W.Noise = 0;
    W.LoadFirst = plot->GetSetting(TExperimentalPlot::sFirstPoint);
    W.LoadLast = plot->GetSetting(TExperimentalPlot::sLastPoint);
    UpdateData();
  } else {
    W.ShowItem(nullptr);
    UpdateStatus();
  }
}

// Handles the destruction of a plot while the window is visible; everything else, including a
// change of BaseNode itself, goes to the base.
void TOverlayCalcForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  if (isVisible() && !m_destroying && node && node != BaseNode &&
      (change == TMNodeChange::mnDestroy || change == TMNodeChange::mnDummyDestroy) &&
      dynamic_cast<TPlot*>(node)) {
    // The workspace lets go of the dying plot before the selector is rebuilt, so nothing run by
    // the rebuild can reach it through W. The update bracket must be closed before the return.
    if (node == W.Plot) W.ShowItem(nullptr);
    TChildForm::BeginGlobalUpdate();
    StuffSelector(BaseNode);
    TChildForm::EndGlobalUpdate(false);
    return;
  }
  TChildForm::MNodeChange(node, change, index);
}

void TOverlayCalcForm::UpdateActions() {
  TChildForm::UpdateActions();
  // Writing an overlay needs loaded points and no calculation in progress. LoadData applies the
  // same test, so the buttons are right straight after a load too.
  EnableWriting(!Global::CalculationInProgress() && W.NPoints > 0);
}

void TOverlayCalcForm::EnableWriting(bool enabled) {
  OverwriteButton->setEnabled(enabled);
  MakeNewButton->setEnabled(enabled);
}

// Copies the controls into the workspace's options. The options do not follow the controls by
// themselves, so handlers whose work depends on them call this first.
void TOverlayCalcForm::ReadOptions() {
  TWorkspaceOptions& o = W.Options;
  o.BaselineWindow = BaselineWindow->CurrentValue();
  o.NoiseMult = NoiseMult->CurrentValue();
  o.NoiseWindow = NoiseWindow->CurrentValue();
  o.Dense = DenseCheck->isChecked();
  o.LocalBaseline = LocalBaselineCheck->isChecked();
  o.Inverted = InvertedCheck->isChecked();
  o.Verbose = VerboseCheck->isChecked();
}

void TOverlayCalcForm::UpdateData() {
  LoadData({});
  UpdateStatus();
}

// Loads the points for W.LoadFirst to W.LoadLast and then brings the spin boxes, the noise text
// and the write buttons into line with the result. It does not redraw; UpdateData adds that.
void TOverlayCalcForm::LoadData(const TDoubleArray& extra) {
  ReadOptions();
  W.Load(extra);
  // While this is set, FirstSpinChange and LastSpinChange return at once; without it, setting the
  // boxes could start another load from within this one.
  m_restuffing = true;
  const int32_t h = W.HighestIndex();
  // With a highest index of 99 the first point may go up to 98 and the last up to 99, which leaves
  // room for the first to stay below the last. The lower bound of 0 keeps the limits valid when
  // there are too few points. The limits are set before the values, so the values meet the new
  // range.
  FirstSpin->MaxValue = std::max(h - 1, 0);
  LastSpin->MaxValue = std::max(h, 0);
  FirstSpin->MinValue = 0;
  LastSpin->MinValue = 0;
  FirstSpin->SetValue(W.LoadFirst);
  LastSpin->SetValue(W.LoadLast);
  m_restuffing = false;
  if (QLabel* noise = StatusPanel(1)) noise->setText(QString::fromStdString(W.NoiseText()));
  EnableWriting(!Global::CalculationInProgress() && W.NPoints > 0);
}

void TOverlayCalcForm::StartPeakScan() {
  ReadOptions();
  W.StartPeakScan();
}

void TOverlayCalcForm::CentreOnPeak(int32_t k) {
  W.CentreOnPeak(k);
  ViewShifted();
}

// Shared by the noise multiplier and the two connected check boxes: the options are refreshed and
// the plot redrawn, without reloading the points.
void TOverlayCalcForm::NoiseMultChange() {
  ReadOptions();
  UpdateStatus();
}

void TOverlayCalcForm::ClearBaselineButtonClick() {
  ReadOptions();
  W.ClearBaseline(true);
  // The text is taken again after the baseline changed, so the panel does not keep showing the
  // earlier noise.
  if (QLabel* noise = StatusPanel(1)) noise->setText(QString::fromStdString(W.NoiseText()));
  UpdateStatus();
}

void TOverlayCalcForm::FlatBaselineButtonClick() {
  ReadOptions();
  W.FlatBaseline();
  UpdateStatus();
}

void TOverlayCalcForm::ZeroBaselineButtonClick() {
  ReadOptions();
  W.ZeroBaseline();
  UpdateStatus();
}

// Called by the workspace during smoothing. It puts the interim baseline into W because the
// drawing reads it from there, and the redraw is immediate, so each step shows as it happens.
void TOverlayCalcForm::ShowProgress(const TDoubleArray& baseline, double value,
                                    const std::string& message) {
  if (QLabel* noise = StatusPanel(1))
    noise->setText(QString::fromStdString(MathSup::DToSM(value, 10)));
  W.Baseline = baseline;
  UpdateStatus();
  Global::ShowInfo(message);
}

void TOverlayCalcForm::SmoothBaselineButtonClick() {
  ReadOptions();
  W.SmoothBaseline(
      [this](const TDoubleArray& b, double v, const std::string& m) { ShowProgress(b, v, m); });
  // Replaces the last progress value that ShowProgress left in this panel.
  if (QLabel* noise = StatusPanel(1)) noise->setText(QString::fromStdString(W.NoiseText()));
  UpdateStatus();
}

// Goes back to the range in the plot's settings, undoing any narrowing made in this window.
void TOverlayCalcForm::LoadAllButtonClick() {
  if (!W.Plot) return;
  W.LoadFirst = W.Plot->GetSetting(TExperimentalPlot::sFirstPoint);
  W.LoadLast = W.Plot->GetSetting(TExperimentalPlot::sLastPoint);
  UpdateData();
}

// Gives the main window's horizontal range and its units. It returns false when there is no main
// window or graph, or when the range has no width; the outputs are then not to be used. Without a
// simulation the units are taken as cm1.
bool TOverlayCalcForm::MainVisibleRange(double& x1, double& x2, TResonanceUnits& units) {
  TMainForm* main = OrvanteGui::MainForm();
  if (!main || !main->G()) return false;
  double y1 = 0, y2 = 0;
  main->G()->MapArg(x1, x2, y1, y2);
  TSimulation* sim = main->Simulation();
  units = sim ? sim->GetUnits(TSimulation::sPlotUnits) : TResonanceUnits::cm1;
  return x1 != x2;
}

void TOverlayCalcForm::LoadVisibleButtonClick() {
  double x1 = 0, x2 = 0;
  TResonanceUnits units = TResonanceUnits::cm1;
  // The data are reloaded only when both steps succeed, so a failure of either starts no load.
  if (MainVisibleRange(x1, x2, units) && W.VisibleInMainRange(x1, x2, units)) UpdateData();
}

void TOverlayCalcForm::LoadVisibleHereButtonClick() {
  if (W.VisibleHereRange()) UpdateData();
}

void TOverlayCalcForm::FirstSpinChange() {
  if (m_restuffing || !CanRestuff()) return;
  const int32_t v = FirstSpin->GetValue();
  // An unchanged value would only repeat the load, and the first point has to stay below the last.
  // With a range of 10 to 50, entering 49 is accepted, while 10 and 50 are ignored.
  if (v == W.LoadFirst || v >= W.LoadLast) return;
  W.LoadFirst = v;
  UpdateData();
}

void TOverlayCalcForm::LastSpinChange() {
  if (m_restuffing || !CanRestuff()) return;
  const int32_t v = LastSpin->GetValue();
  // The mirror of the test in FirstSpinChange: with a range of 10 to 50, 11 is accepted, while 10
  // and 50 are ignored.
  if (v == W.LoadLast || v <= W.LoadFirst) return;
  W.LoadLast = v;
  UpdateData();
}

// Does nothing while the window is hidden, being destroyed or without a base node, so a caller
// that needs a drawing has to show the window first.
void TOverlayCalcForm::UpdateStatus() {
  if (!isVisible() || m_destroying || !BaseNode) return;
  // The panes are arranged before the redraw because Redraw replots only the graphs that are
  // visible.
  if (TwoWindows())
    Split->MakeBothVisible();
  else
    Split->OneWindowVisible(G);
  Redraw();
}

void TOverlayCalcForm::Redraw() {
  // Both graphs are marked as changed, even a hidden one, but only visible ones are replotted now.
  G->PlotChanged();
  Residual->PlotChanged();
  if (G->isVisible()) G->ReplotNow();
  if (Residual->isVisible()) Residual->ReplotNow();
}

// Sets the scale and axis titles and returns whether there is something to draw. PlotData relies
// on the mapping made here, so it must follow a true result.
bool TOverlayCalcForm::StartPlot(TGraphM& graph) {
  if (!W.StartPlot()) return false;
  PlotVScale(graph, W.ViewYMin, W.ViewYMax);
  graph.Scales(W.Plot ? UnitAxisTitle(W.Plot->GetUnits(TPlot::sUnits)) : "Frequency", "I");
  return true;
}

void TOverlayCalcForm::PlotVScale(TGraphM& graph, double min, double max) {
  TSpectrumWorkspace::PlotVScale(min, max, W.YMagnification);
  // A flat spectrum at 5 is drawn from 4.5 to 5.5; one at 0 gets the tiny fixed margin, since a
  // tenth of zero would still leave no height.
  if (!(max > min)) {
    // A flat range still needs a height to draw in.
    const double d = std::max(std::fabs(min) * 0.1, 1e-30);
    min -= d;
    max += d;
  }
  double x1 = W.ViewXMin, x2 = W.ViewXMax;
  // The same for the width: a single position at 2000 becomes 1999.998 to 2000.002.
  if (!(x2 > x1)) {
    const double d = std::max(std::fabs(x1) * 1e-6, 1e-30);
    x1 -= d;
    x2 += d;
  }
  graph.Map(x1, x2, min, max);
}

void TOverlayCalcForm::PlotData(TGraphM& graph) {
  graph.Style(0);
  // Both ends of the view are included. The first point only sets the starting position and each
  // later one is joined to the one before.
  for (int32_t i = W.ViewFirst; i <= W.ViewLast; ++i)
    if (i == W.ViewFirst)
      graph.ClipPoint(W.X[size_t(i)], W.Y[size_t(i)]);
    else
      graph.ClipJoin(W.X[size_t(i)], W.Y[size_t(i)]);
  ShowBaseline(graph);
}

void TOverlayCalcForm::ShowBaseline(TGraphM& graph) {
  if (W.Baseline.empty() || W.NPoints == 0) return;
  graph.Style(3);
  // The baseline may be shorter than the data, so the loop also stops at its end instead of
  // reading past it.
  for (int32_t i = W.ViewFirst; i <= W.ViewLast && size_t(i) < W.Baseline.size(); ++i)
    if (i == W.ViewFirst)
      graph.ClipPoint(W.X[size_t(i)], W.Baseline[size_t(i)]);
    else
      graph.ClipJoin(W.X[size_t(i)], W.Baseline[size_t(i)]);
}

void TOverlayCalcForm::GMouseMove(TGraphB& graph) {
  // The readout belongs in the last panel, so the index is counted from the end.
  QLabel* panel = StatusPanel(int32_t(SizeHelpers::StatusPanels(StatusBar).size()) - 1);
  if (!panel) return;
  std::string s =
      graph.ShowGraphInfo([this](int32_t i, int32_t j) { return OnGetPointInfo(i, j); }, true);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  const bool selecting = graph.Selecting() && graph.GetSelectedMathArea(x1, y1, x2, y2);
  // A selection can be dragged in either direction, so the limits are put in rising order: from 30
  // back to 10 is passed as 10 and 30.
  s += W.PointReadout(graph.MouseX(), selecting, std::min(x1, x2), std::max(x1, x2));
  panel->setText(QString::fromStdString(s));
}

// A right-button drag on the main graph adds a line over the selected range. Other buttons, the
// residual graph and a click without a significant selection are ignored.
void TOverlayCalcForm::GMouseUp(TGraphB& graph, Qt::MouseButton button) {
  if (button != Qt::RightButton || &graph != G) return;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!G->SignificantAreaSelected() || !G->GetSelectedMathArea(x1, y1, x2, y2)) return;
  ReadOptions();
  // During a calculation no line is added, but the selection is still cleared below.
  if (!Global::CalculationInProgress()) W.AddLineFromSelection(x1, x2);
  G->SetAreaSelected(false);
}

void TOverlayCalcForm::resizeEvent(QResizeEvent* event) {
  // The base comes first, then the split and the panel. Panel has no layout of its own, so without
  // the wrapping here its controls would not be repositioned.
  TChildForm::resizeEvent(event);
  Split->ParentResized();
  SizeHelpers::WrapPanel(Panel, WrapControls, -1, -1, 150, 2);
  SizeHelpers::AutoSizeStatusBar(StatusBar, {"Noise:", "00000000000"}, false);
}

// Shows the form with the given spectrum. The base node is switched first, and only when it
// differs, so that the selector lists the plots beside this one.
void TOverlayCalcForm::Open(TOverlayCalcForm* form, TMNode* spectrum) {
  if (!form) return;
  if (spectrum && spectrum->Owner() && form->BaseNode != spectrum->Owner())
    form->SetBaseNode(spectrum->Owner());
  // The form is shown before the item is set because UpdateStatus skips a hidden window and the
  // first plot would not be drawn.
  ReshowForm(form);
  form->ShowItem(spectrum);
}

bool TOverlayCalcForm::ReshowForm(QWidget* form) {
  TWidgetReshow reshow(form);
  return Global::Reshow(reshow);
}
