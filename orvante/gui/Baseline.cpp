/*
 * Builds the baseline finder's controls, passes their settings to the scan state W and the tool B,
 * and draws the outcome in two graphs. User actions reach the handlers through GuiCommand::Run; a
 * peak search calls StartPeakScan first, then steps W.MoveToNextPeak until it returns false, and
 * ends in UpdateStatus. The drawing methods read W, so W has to be filled before a redraw. In live
 * mode the search runs inside PlotUpper itself and its peaks last for that one drawing. Handlers
 * that write data copy the controls into B before they call it.
 */
#include "orvante/gui/Baseline.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "orvante/gui/ApplyFrm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/GraphM.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NewSpin.h"

namespace {

// The shared window: BaselineForm() fills this on first use, and the destructor or
// FreeBaselineForm() sets it back to null.
TBaselineForm* g_form = nullptr;

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

// Starts with one decimal, a step of 0.1 and a ceiling close to the largest double, so in practice
// there is no upper limit. ToSpin later replaces the step, decimals and minimum but leaves the
// ceiling alone.
TFixedSpin* Fixed(QWidget* parent, const char* name, const char* hint) {
  auto* s = new TFixedSpin(parent);
  s->setObjectName(QLatin1String(name));
  s->SetPlaces(1);
  s->Increment = 0.1;
  s->MinValue = 0;
  s->MaxValue = 1.7e308;
  s->SetValue(0);
  if (hint) s->setToolTip(QString::fromUtf8(hint));
  return s;
}

} // namespace

// The signals are connected at the very end, after each control has its starting state, so the
// setChecked and setCurrentIndex calls here run none of this form's handlers. A control added
// later should keep to that order.
TBaselineForm::TBaselineForm(QWidget* parent) : TOverlayCalcForm(parent) {
  const QFontMetrics fm(font());
  QWidget* o = OptionsPanel;
  AreaCheck = Buttons::HintedCheckBox(
      o, "AreaCheck", QStringLiteral("Area"),
      "Switch between setting intensity from estimated area or maximum intensity");
  AreaCheck->setChecked(true);
  ThresholdLabel = Label(o, "ThresholdLabel", QStringLiteral("Threshold (%):"));
  ThresholdSpin = new TSpinBox(o);
  ThresholdSpin->setObjectName(QStringLiteral("ThresholdSpin"));
  ThresholdSpin->MinValue = 0;
  ThresholdSpin->MaxValue = 100;
  ThresholdSpin->Increment = 10;
  ThresholdSpin->SetValue(50);
  ThresholdLabel->setBuddy(ThresholdSpin);
  MinAreaCheck = Buttons::HintedCheckBox(o, "MinAreaCheck", QStringLiteral("Min Area:"),
                                         "Require Area > Noise*Multiplier*Average Width");
  MinAreaCheck->setChecked(true);
  MinAreaSpin = Fixed(o, "MinAreaSpin", "Minimum area");
  // An arrow step multiplies or divides by 1.5: areas span decades.
  MinAreaSpin->OnIncrement = [](TFixedSpin*, double& newValue, double lastValue, int32_t n) {
    newValue = BaselineTool::MinAreaStep(lastValue, n);
  };
  MinWidthCheck =
      Buttons::HintedCheckBox(o, "MinWidthCheck", QStringLiteral("Min Width:"), nullptr);
  MinWidthCheck->setChecked(true);
  MinWidthSpin = Fixed(o, "MinWidthSpin", nullptr);
  MaxWidthCheck = Buttons::HintedCheckBox(o, "MaxWidthCheck", QStringLiteral("Max Width:"),
                                          "Require Width < Multiplier*Average Width");
  MaxWidthCheck->setChecked(true);
  MaxWidthSpin = Fixed(o, "MaxWidthSpin", "Multiplier of Average Width for width threshold");
  SameWidthsCheck = Buttons::HintedCheckBox(o, "SameWidthsCheck", QStringLiteral("Same Widths"),
                                            "Force all widths to be the same");
  IncludeError =
      Buttons::HintedCheckBox(o, "IncludeError", QStringLiteral("Set &Error(s)"), nullptr);
  LorentzianCheck =
      Buttons::HintedCheckBox(o, "LorentzianCheck", QStringLiteral("&Lorentzian"), nullptr);
  AssignArea = Buttons::HintedCheckBox(o, "AssignArea", QStringLiteral("Set A&rea"),
                                       "Assign sets area, rather than position");
  AssignArea->setChecked(true);
  AssignWidth = Buttons::HintedCheckBox(o, "AssignWidth", QStringLiteral("Set &Width"),
                                        "Assign sets width, rather than position");
  MaxCyclesLabel = Label(o, "MaxCyclesLabel", QStringLiteral("Ma&x Cycles:"));
  MaxCyclesSpin = new TSpinBox(o);
  MaxCyclesSpin->setObjectName(QStringLiteral("MaxCyclesSpin"));
  MaxCyclesSpin->MinValue = 2;
  MaxCyclesSpin->MaxValue = 100000;
  MaxCyclesSpin->SetValue(20);
  MaxCyclesLabel->setBuddy(MaxCyclesSpin);
  AbsorbanceButton = Buttons::HintedButton(o, "AbsorbanceButton", QStringLiteral("Absorbance"),
                                           "-log10(I/Baseline)");
  OpticalDepthButton = Buttons::HintedButton(o, "OpticalDepthButton",
                                             QStringLiteral("Optical Depth"), "-ln(I/Baseline)");
  MakeLineListLabel = Label(o, "MakeLineListLabel", QStringLiteral("Make Line List:"));
  AppendToLinelistButton = Buttons::HintedButton(o, "AppendToLinelistButton",
                                                 QStringLiteral("Append"), "Append Linelist to...");
  MakeLinelistButton =
      Buttons::HintedButton(o, "MakeLinelistButton", QStringLiteral("Make New"), nullptr);
  PeakFindButton = Buttons::HintedButton(o, "PeakFindButton", QStringLiteral("Peak Find"), nullptr);
  FitAllPeaksButton =
      Buttons::HintedButton(o, "FitAllPeaksButton", QStringLiteral("Peak Fit"), nullptr);
  YAxisLabel = Label(o, "YAxisLabel", QStringLiteral("Upper &Y:"));
  YAxis = new QComboBox(o);
  YAxis->setObjectName(QStringLiteral("YAxis"));
  // The position of an item is its meaning: YAxisQuantity turns the current index into a quantity
  // through PeakGroups::AxisFromIndex. Reordering or inserting names here without changing that
  // mapping would plot the wrong quantity.
  for (const char* item :
       {"Position",      "Position Err", "Area",           "Area Err",      "Gaussian",
        "Gaussian Err",  "Lorentzian",   "Lorentzian Err", "Baseline",      "Baseline Err",
        "Overall Err",   "Number",       "Group ID",       "Group Size",    "Status",
        "CofM Position", "CofM Area",    "CofM Width",     "CofM Baseline", "Position-CofM"})
    YAxis->addItem(QString::fromLatin1(item));
  // Counting from 0, index 2 is "Area", which agrees with the starting value of FitInfoAxis.
  YAxis->setCurrentIndex(2);
  YAxis->setToolTip(QStringLiteral("Select how to plot residual from fit"));
  YAxisLabel->setBuddy(YAxis);
  LogYCheck = Buttons::HintedCheckBox(o, "LogYCheck", QStringLiteral("Log"), "Take Log10(Abs(Y))");
  HideBadCheck = Buttons::HintedCheckBox(o, "HideBadCheck", QStringLiteral("Hide Bad"),
                                         "Do not plot peaks found with errors");
  // The list type is spelled out because the five spins are of two classes, and a plain braced
  // list could not deduce a common element type.
  for (TCustomSpinBox* s : std::initializer_list<TCustomSpinBox*>{
           ThresholdSpin, MaxCyclesSpin, MinAreaSpin, MinWidthSpin, MaxWidthSpin})
    s->setMinimumWidth(fm.averageCharWidth() * 10);

  // These rows sit in a widget of their own, not in a bare layout, because a widget can be hidden
  // as a whole. OutputBox below is built the same way.
  LimitsBox = new QWidget(o);
  LimitsBox->setObjectName(QStringLiteral("LimitsBox"));
  auto* limits = new QGridLayout(LimitsBox);
  limits->setContentsMargins(0, 0, 0, 0);
  limits->setSpacing(3);
  limits->addWidget(MinAreaCheck, 0, 0);
  limits->addWidget(MinAreaSpin, 0, 1);
  limits->addWidget(MinWidthCheck, 1, 0);
  limits->addWidget(MinWidthSpin, 1, 1);
  limits->addWidget(MaxWidthCheck, 2, 0);
  limits->addWidget(MaxWidthSpin, 2, 1);
  auto* grid = new QGridLayout;
  grid->setSpacing(3);
  grid->addWidget(AreaCheck, 0, 0);
  grid->addWidget(SameWidthsCheck, 0, 1);
  grid->addWidget(ThresholdLabel, 1, 0);
  grid->addWidget(ThresholdSpin, 1, 1);
  grid->addWidget(LimitsBox, 2, 0, 1, 2);
  grid->addWidget(IncludeError, 3, 0);
  grid->addWidget(LorentzianCheck, 3, 1);
  grid->addWidget(AssignArea, 4, 0);
  grid->addWidget(AssignWidth, 4, 1);
  grid->addWidget(MaxCyclesLabel, 5, 0);
  grid->addWidget(MaxCyclesSpin, 5, 1);
  OptionsLayout->addLayout(grid);
  OutputBox = new QWidget(o);
  OutputBox->setObjectName(QStringLiteral("OutputBox"));
  auto* out = new QGridLayout(OutputBox);
  out->setContentsMargins(0, 0, 0, 0);
  out->setSpacing(3);
  out->addWidget(AbsorbanceButton, 0, 0);
  out->addWidget(OpticalDepthButton, 0, 1);
  out->addWidget(MakeLineListLabel, 1, 0, 1, 2);
  out->addWidget(AppendToLinelistButton, 2, 0);
  out->addWidget(MakeLinelistButton, 2, 1);
  out->addWidget(PeakFindButton, 3, 0);
  out->addWidget(FitAllPeaksButton, 3, 1);
  out->addWidget(YAxisLabel, 4, 0);
  out->addWidget(YAxis, 4, 1);
  out->addWidget(LogYCheck, 5, 0);
  out->addWidget(HideBadCheck, 5, 1);
  OptionsLayout->addWidget(OutputBox);

  // The found peaks navy, the fitted ones maroon (BGR colours).
  constexpr TGraphicsColor navy = 0x800000, maroon = 0x000080;
  // PlotUpper draws the found peaks with mark style 1, so this index and the one in its Symbol
  // call must stay the same.
  Residual->GetMarkStyle(1) = TMarkStyle(navy, TMarkType::mtPlusCircle);
  Residual->GetMarkStyle(2) = TMarkStyle(maroon, TMarkType::mtPlusCircle);

  // The upper graph's peak commands; the graph's own follow them.
  GPopupMenu = new QMenu(this);
  GPopupMenu->setObjectName(QStringLiteral("GPopupMenu"));
  // Makes one action owned by GPopupMenu. The hint serves both as tool tip and as status bar text;
  // null leaves both unset.
  auto item = [this](const char* name, const char* text, const char* hint) {
    QAction* a = GPopupMenu->addAction(QString::fromUtf8(text));
    a->setObjectName(QLatin1String(name));
    if (hint) {
      a->setToolTip(QString::fromUtf8(hint));
      a->setStatusTip(a->toolTip());
    }
    return a;
  };
  EditPointItem = item("EditPointItem", "&Fit Peak", "Open peak fitting window on this peak");
  ShowTransitionItem = item("ShowTransitionItem", "&Show Peak", "Shift plot to show transition");
  ShowandEditItem = item("ShowandEditItem", "Show and Fit",
                         "Open peak fitting window on this peak, and show in plot");
  MarkBadItem = item("MarkBadItem", "Mark Ba&d", "Mark peak(s) as bad");
  MarkGoodItem = item("MarkGoodItem", "Mark &Good", "Mark peak(s) as good");
  MarkBadInsideItem =
      item("MarkBadInsideItem", "Mark Bad &Inside", "Mark peaks inside selected area as bad");
  MarkGoodInsideItem =
      item("MarkGoodInsideItem", "Mark Good Inside", "Mark peaks inside selected area as good");
  MarkBadOutsideItem =
      item("MarkBadOutsideItem", "Mark Bad &Outside", "Mark peaks outside selected area as bad");
  MarkGoodOutsideItem =
      item("MarkGoodOutsideItem", "Mark Good Outside", "Mark peaks outside selected area as good");
  // The enabled states are refreshed before the actions are added, so they fit the mouse position
  // of this click. The graph's menu borrows the same action objects; GPopupMenu still owns them,
  // and their connections work from either menu.
  Residual->OnPopup = [this](TGraphB&, QMenu& menu) {
    GPopupMenuPopup();
    menu.addActions(GPopupMenu->actions());
    menu.addSeparator();
  };

  // The inner lambda takes no arguments, so signals carrying a bool, an int or nothing can all be
  // connected through it. With the form as context object, Qt drops the connection when the form
  // is destroyed.
  auto run = [this](auto* sender, auto signal, std::function<void()> f) {
    connect(sender, signal, this, [f] { GuiCommand::Run(f); });
  };
  run(PeakFindButton, &QPushButton::clicked, [this] { PeakFindButtonClick(); });
  run(LiveUpdateCheck, &QCheckBox::toggled, [this] { LiveUpdateCheckClick(); });
  run(AreaCheck, &QCheckBox::toggled, [this] { AreaCheckClick(); });
  // Switching a limit on or off changes which peaks are accepted, so it takes the same route as a
  // change of the limit's value.
  for (QCheckBox* c : {MinAreaCheck, MinWidthCheck, MaxWidthCheck})
    run(c, &QCheckBox::toggled, [this] { NoiseMultChange(); });
  // These two affect how peaks are shown, not how they are found, so a status update is enough and
  // no new search is made.
  for (QCheckBox* c : {LogYCheck, HideBadCheck})
    run(c, &QCheckBox::toggled, [this] { UpdateStatus(); });
  for (TFixedSpin* s : {MinAreaSpin, MinWidthSpin, MaxWidthSpin})
    OverlayCalcForm::OnSpinChange(this, s, [this] { NoiseMultChange(); });
  run(YAxis, &QComboBox::currentIndexChanged, [this] { UpdateStatus(); });
  run(OverwriteButton, &QPushButton::clicked, [this] { OverwriteButtonClick(); });
  run(MakeNewButton, &QPushButton::clicked, [this] { ApplytoNewItemClick(0); });
  run(AbsorbanceButton, &QPushButton::clicked, [this] { ApplytoNewItemClick(1); });
  run(OpticalDepthButton, &QPushButton::clicked, [this] { ApplytoNewItemClick(2); });
  run(MakeLinelistButton, &QPushButton::clicked, [this] { MakeLinelistButtonClick(); });
  run(AppendToLinelistButton, &QPushButton::clicked, [this] { AppendToLinelistButtonClick(); });
  run(FitAllPeaksButton, &QPushButton::clicked, [this] { FitAllPeaksButtonClick(); });
  run(EditPointItem, &QAction::triggered, [this] { EditPointItemClick(); });
  run(ShowTransitionItem, &QAction::triggered, [this] { ShowTransitionItemClick(); });
  run(ShowandEditItem, &QAction::triggered, [this] { ShowandEditItemClick(); });
  run(MarkBadItem, &QAction::triggered, [this] { MarkOK(*Residual, false); });
  run(MarkGoodItem, &QAction::triggered, [this] { MarkOK(*Residual, true); });
  run(MarkBadInsideItem, &QAction::triggered, [this] { MarkAreaOK(false, false); });
  run(MarkGoodInsideItem, &QAction::triggered, [this] { MarkAreaOK(true, false); });
  run(MarkBadOutsideItem, &QAction::triggered, [this] { MarkAreaOK(false, true); });
  run(MarkGoodOutsideItem, &QAction::triggered, [this] { MarkAreaOK(true, true); });
}

// The pointer is cleared only when it refers to this object, so destroying another instance, such
// as one of a derived class, leaves the shared window in place.
TBaselineForm::~TBaselineForm() {
  if (g_form == this) g_form = nullptr;
}

// The minimum drops to 0 first and gets its real value last, so the old minimum can't get in the
// way of the new value. With an old minimum of 5, a new value of 2 and a new minimum of 1, the 2
// would otherwise be set while 5 was still the lower bound. Decimals come before the value so that
// it is set at its new precision, and a value that already agrees is not set again.
void TBaselineForm::ToSpin(TFixedSpin* spin, const BaselineTool::TSpinSetup& s) {
  spin->MinValue = 0;
  spin->Increment = s.Increment;
  if (spin->Places() != s.Decimals) spin->SetPlaces(s.Decimals);
  if (spin->CurrentValue() != s.Value) spin->SetValue(s.Value);
  spin->MinValue = s.Minimum;
}

// Takes the step, minimum and decimals along with the value, so the tool starts from the spin's
// whole present state and ToSpin can hand back the same four fields.
void TBaselineForm::FromSpin(TFixedSpin* spin, BaselineTool::TSpinSetup& s) {
  s.Value = spin->CurrentValue();
  s.Increment = spin->Increment;
  s.Minimum = spin->MinValue;
  s.Decimals = spin->Places();
}

// B does not watch the controls, so this has to run before any call that depends on its options.
// The base class's options are read first.
void TBaselineForm::ReadToolOptions() {
  ReadOptions();
  B.Area = AreaCheck->isChecked();
  B.MinAreaCheck = MinAreaCheck->isChecked();
  B.MinWidthCheck = MinWidthCheck->isChecked();
  B.MaxWidthCheck = MaxWidthCheck->isChecked();
  B.IncludeError = IncludeError->isChecked();
  B.AssignArea = AssignArea->isChecked();
  B.HideBad = HideBadCheck->isChecked();
}

// A round trip: the spins are read into B, B adjusts its copies, and the results go back to the
// spins. Reading first keeps what the user typed; without the last step the window would show
// other limits than the tool holds.
void TBaselineForm::CheckWidthLimits() {
  ReadToolOptions();
  FromSpin(MinWidthSpin, B.MinWidthSpin);
  FromSpin(MaxWidthSpin, B.MaxWidthSpin);
  FromSpin(MinAreaSpin, B.MinAreaSpin);
  B.CheckWidthLimits();
  ToSpin(MinWidthSpin, B.MinWidthSpin);
  ToSpin(MaxWidthSpin, B.MaxWidthSpin);
  ToSpin(MinAreaSpin, B.MinAreaSpin);
}

// Has to run before the first MoveToNextPeak of a search, since it brings the acceptance limits up
// to date. UseHeight is the opposite of the "Area" box: ticked gives false, and intensities come
// from areas.
void TBaselineForm::StartPeakScan() {
  TOverlayCalcForm::StartPeakScan();
  CheckWidthLimits();
  W.UseHeight = !AreaCheck->isChecked();
}

// Live mode counts by itself because PlotUpper sets the peak count back to 0 after each live
// drawing, so without a baseline the other two tests would fail and the upper graph would vanish.
bool TBaselineForm::TwoWindows() {
  return !W.Baseline.empty() || W.NPeaks > 0 || LiveUpdateCheck->isChecked();
}

void TBaselineForm::PeakFindButtonClick() {
  {
    // Live mode must be off before a full search, or the next drawing would scan again around the
    // view and then discard the peaks. The blocker keeps the change from running
    // LiveUpdateCheckClick.
    const QSignalBlocker quiet(LiveUpdateCheck);
    LiveUpdateCheck->setChecked(false);
  }
  StartPeakScan();
  // The body is empty because each call does the work itself, moving the scan on by one peak until
  // none is left.
  while (W.MoveToNextPeak()) {
  }
  UpdateStatus();
}

void TBaselineForm::LiveUpdateCheckClick() {
  ReadOptions();
  if (LiveUpdateCheck->isChecked()) UpdateStatus();
}

// One check box and spin serve for both kinds of minimum, so the caption has to follow the mode
// and the limits are worked out anew.
void TBaselineForm::AreaCheckClick() {
  MinAreaCheck->setText(AreaCheck->isChecked() ? QStringLiteral("Min Area:")
                                               : QStringLiteral("Min Height:"));
  NoiseMultChange();
}

void TBaselineForm::PlotData(TGraphM& graph) {
  TOverlayCalcForm::PlotData(graph);
  // Written as a negation so that a noise of NaN is turned away as well as zero or a negative one.
  if (W.Baseline.empty() || !(W.Noise > 0)) return;
  graph.Style(4);
  // Height of the threshold line above the baseline: a multiplier of 3 and a noise of 0.2 give
  // 0.6, so where the baseline is 1.5 the line runs at 2.1.
  const double t = W.Options.NoiseMult * W.Noise;
  // The size test ends the line early when the baseline has fewer points than the view reaches.
  // The first point starts the line and the later ones are joined to it.
  for (int32_t i = W.ViewFirst; i <= W.ViewLast && size_t(i) < W.Baseline.size(); ++i)
    if (i == W.ViewFirst)
      graph.ClipPoint(W.X[size_t(i)], W.Baseline[size_t(i)] + t);
    else
      graph.ClipJoin(W.X[size_t(i)], W.Baseline[size_t(i)] + t);
}

void TBaselineForm::PlotUpper(TGraphM& graph) {
  if (!TwoWindows() || !W.StartPlot()) return;
  // The y range is worked out again only at zero magnification or after a baseline change;
  // otherwise the earlier range stays, so scrolling doesn't rescale the graph. With no baseline
  // the limits of the current view are used instead.
  if (W.YMagnification == 0 || W.BaselineChanged) {
    if (!W.Baseline.empty()) {
      W.UpperYMin = W.UpperYMax = W.Yo(W.ViewFirst);
      for (int32_t i = W.ViewFirst; i <= W.ViewLast; ++i) {
        W.UpperYMin = std::min(W.UpperYMin, W.Yo(i));
        W.UpperYMax = std::max(W.UpperYMax, W.Yo(i));
      }
    } else {
      W.UpperYMin = W.ViewYMin;
      W.UpperYMax = W.ViewYMax;
    }
    W.BaselineChanged = false;
  }
  const bool live = LiveUpdateCheck->isChecked();
  if (live) {
    StartPeakScan();
    W.Verbose = false;
    // The live scan covers the view and 100 points on either side, so peaks cut by its edges are
    // still found. A view of 250 to 900 starts at 150 and goes on while the position is below
    // 1000; a view starting at 40 begins at 0. This is set after StartPeakScan so that starting
    // the scan can't move it.
    W.ScanPosition = std::max(W.ViewFirst - 100, 0);
    while (W.MoveToNextPeak() && W.ScanPosition < W.ViewLast + 100) {
    }
  }
  PlotVScale(graph, W.UpperYMin, W.UpperYMax);
  graph.Scales("Frequency", "I-Baseline");
  graph.Style(0);
  for (int32_t i = W.ViewFirst; i <= W.ViewLast; ++i)
    if (i == W.ViewFirst)
      graph.ClipPoint(W.X[size_t(i)], W.Yo(i));
    else
      graph.ClipJoin(W.X[size_t(i)], W.Yo(i));
  // Plain peak marks are left out once groups are loaded, as PlotFitInfo then shows the fitted
  // quantity in their place. Live peaks are newly found, so they are marked in either case.
  if (!(W.GroupLoaded && W.NPeaks > 0) || live) {
    for (int32_t k = 0; k < W.NPeaks; ++k) {
      const double x = W.PeakPositions[size_t(k)];
      if (!(x > W.ViewXMin && x < W.ViewXMax)) continue;
      graph.Style(4);
      graph.Point(x, W.UpperYMin);
      graph.Join(x, W.UpperYMax);
      // The peak number k goes in as the point's index. The popup commands read it back from
      // SavedPoints to know which peak was clicked.
      graph.Symbol(x, W.PeakIntensities[size_t(k)], 1, k, 0, true);
    }
  }
  // Comes last because it may map the graph to a scale of its own and clear the registered points;
  // anything drawn after it in intensity units would land in the wrong place.
  PlotFitInfo(graph);
  // A live scan sees just the part around the view, so its peaks are dropped and can't pass for a
  // full search. This also keeps the line list buttons disabled in EnableWriting.
  if (live) W.NPeaks = 0;
}

// The signal goes out before the visibility test, so other windows hear of changed peaks even
// while this one is hidden. The limits are refreshed before the base class's update, and writing
// stays disabled while a calculation runs.
void TBaselineForm::UpdateStatus() {
  if (m_destroying) return;
  emit PeakStatusChanged();
  if (!isVisible()) return;
  CheckWidthLimits();
  TOverlayCalcForm::UpdateStatus();
  EnableWriting(!Global::CalculationInProgress() && W.NPoints > 0);
}

// Outputs computed from the baseline need one to exist, line lists need at least one peak, and
// appending also needs a line list to append to.
void TBaselineForm::EnableWriting(bool enabled) {
  const bool baseline = enabled && !W.Baseline.empty();
  for (QPushButton* b : {OverwriteButton, MakeNewButton, AbsorbanceButton, OpticalDepthButton})
    b->setEnabled(baseline);
  MakeLinelistButton->setEnabled(enabled && W.NPeaks > 0);
  AppendToLinelistButton->setEnabled(enabled && W.NPeaks > 0 && B.AnyLineList());
}

void TBaselineForm::OverwriteButtonClick() {
  if (W.Baseline.empty()) return;
  ReadToolOptions();
  if (B.Overwrite()) UpdateData();
}

void TBaselineForm::ApplytoNewItemClick(int32_t tag) {
  if (W.Baseline.empty()) return;
  ReadToolOptions();
  if (TExperimentalPlot* made = B.MakeNew(tag)) {
    // The new plot may already have been entered in the list, so it is added only if the last
    // entry is some other object; otherwise it would appear twice.
    if (ItemObject(ActiveObject, ActiveObject->count() - 1) != made)
      ActiveObject->addItem(QString::fromStdString(ChildForm::KindLabel(made) + made->GetName()),
                            ObjectData(made));
    UpdateStatus();
  }
}

void TBaselineForm::MakeLinelistButtonClick() {
  ReadToolOptions();
  if (B.MakeLineList()) {
    UpdateStatus();
    Global::ConsiderReplot(false, true);
  }
}

void TBaselineForm::AppendToLinelistButtonClick() {
  if (!W.Plot) return;
  ReadToolOptions();
  bool erase = false;
  std::string value;
  TMNode* chosen =
      ApplyFrm::PromptForOverlay(this, "Add lines to", erase, "Erase Current Region", false, value,
                                 "", &TExperimentalPlot::StaticClassInfo(), W.Plot, true);
  // Null means that no target was chosen, and nothing is changed. The prompt returns a general
  // node, so the cast below checks that it really is an experimental plot before lines are added.
  if (!chosen) return;
  auto* target = dynamic_cast<TExperimentalPlot*>(chosen);
  if (!target) throw EReportException(chosen->GetName() + " is not a linelist");
  B.AppendToLineList(*target, erase);
}

void TBaselineForm::GPopupMenuPopup() {
  // The points under the mouse are stored now because the mouse will have moved by the time a
  // command is picked. The single-peak commands work from these saved points.
  const bool saved = Residual->SaveMousePoints();
  for (QAction* a : {EditPointItem, ShowTransitionItem, ShowandEditItem, MarkBadItem, MarkGoodItem})
    a->setEnabled(saved);
  double l = 0, t = 0, r = 0, b = 0;
  // The corners are fetched before the selection test, since they are needed again below to
  // restore the area.
  const bool area = Residual->GetLastSelectedMathArea(l, t, r, b) && Residual->AreaSelected();
  for (QAction* a :
       {MarkBadInsideItem, MarkGoodInsideItem, MarkBadOutsideItem, MarkGoodOutsideItem})
    a->setEnabled(area);
  // Puts the selection back so that it is still there when MarkAreaOK asks for it after the menu
  // has closed.
  if (area) Residual->SetSelectedMathArea(l, t, r, b);
}

void TBaselineForm::ShowTransitionItemClick() {
  // The first saved point is checked against the present number of peaks before its index is used
  // as a peak number. "Show and Fit" calls this first and then fits the same saved point.
  if (!Residual->SavedPointOK(0, W.NPeaks)) return;
  CentreOnPeak(Residual->SavedPoints[0].Index);
}

namespace BaselineFrm {

// Made without a parent, so no other widget deletes it; FreeBaselineForm does that. A call after
// that makes a new window with default settings, so callers should not keep the old pointer.
TBaselineForm* BaselineForm() {
  if (!g_form) g_form = new TBaselineForm(nullptr);
  return g_form;
}

// Also works when the window was never made, as deleting null does nothing.
void FreeBaselineForm() {
  delete g_form;
  g_form = nullptr;
}

void BaselineItemClick(TMNode* spectrum) {
  TOverlayCalcForm::Open(BaselineForm(), spectrum);
}

} // namespace BaselineFrm
