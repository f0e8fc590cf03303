/*
 * Draws the energy levels of a mixture, or of one part of it, together with observed levels, and
 * turns mouse actions on the plot into commands. A control change reaches ShowItem, which checks
 * the fields, stores them in the settings node through ReadValues and calls LG->ReplotNow; the
 * graph's OnReplot then hands the node to the TLevelPlotter bound to those settings. Point indexes
 * carry their kind: negative for a calculated level, zero or more for an observation, 2147483647
 * for no point under the mouse. A cleared cache resets Plotted, which blocks the level lookups
 * until the next ShowItem.
 */
#include "orvante/gui/LevelFrm.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/app/FitCycle.h"
#include "orvante/app/Settings.h"
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/fit/Obs.h"
#include "orvante/fit/ObsReader.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/ResidualForm.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/MathSup.h"
#include "utils/PropHelp.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"

namespace {

// The window made by MakeLevelForm. Windows opened with "Another" are not stored here, and the
// destructor tells the two kinds apart by comparing with this pointer.
TLevelForm* g_levelForm = nullptr;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The seven values kept as numbers.
bool IsNumericField(const std::string& name) {
  for (const char* n : LevelPlotter::ParameterNames)
    if (name == n) return true;
  return false;
}

// Checkable buttons are switches whose state HandleComponent keeps with the settings; the others
// just act on a click.
QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text,
                         const QString& hint, bool checkable) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setAutoRaise(true);
  return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& text, const QString& hint,
                 bool on) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QLatin1String(name));
  c->setToolTip(hint);
  c->setChecked(on);
  return c;
}

TFixedSpin* Fixed(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                  double value, int32_t places) {
  auto* s = new TFixedSpin(parent);
  s->setObjectName(QLatin1String(name));
  s->SetCaption(caption);
  s->setToolTip(hint);
  s->SetPlaces(places);
  s->SetValue(value);
  return s;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setToolTip(hint);
  return b;
}

// "all" for the lowest value of a selector, and back.
void AllAtMinimum(TSpinBox* spin) {
  // The lambdas read MinValue from the spin they are given at the time of the call, so limits
  // changed later are followed.
  spin->OnSetIntegerValue = [](TSpinBox* s, int32_t v, std::string& text) {
    if (v <= s->MinValue) text = "all";
  };
  spin->OnGetIntegerValue = [](TSpinBox* s, int32_t& v, const std::string& text, bool& ok) {
    // With a minimum of -1, "all" in upper or lower case and a blank field both read as -1. For
    // other text v and ok stay as the caller set them.
    if (SameText(Trim(text), "all") || Trim(text).empty()) {
      v = s->MinValue;
      ok = true;
    }
  };
}

} // namespace

// ---------------------------------------------------------------------------
// TLevelNumberPlotter

TLevelNumberPlotter::TLevelNumberPlotter(TLevelForm* form) : TObsNumberPlotter(""), Form(form) {}

// Narrows the graph's saved points to observations by dropping the negative indexes, which belong
// to calculated levels. Saved indexes -3, 12 and 40 become 12 and 40 and the result is true; with
// -3 alone the list ends up empty and the result is false. PreparePopup calls this just before the
// menu opens, so the point commands find the filtered list.
bool TLevelNumberPlotter::SavedObservations() {
  if (!Graph) return false;
  Graph->SaveMousePoints();
  std::vector<TPlottedPoint> kept;
  for (const TPlottedPoint& p : Graph->SavedPoints)
    if (p.Index >= 0) kept.push_back(p);
  Graph->SavedPoints = kept;
  return !kept.empty();
}

// Takes the same way as the Reload button, so the observations are loaded again and the editor can
// refuse it.
void TLevelNumberPlotter::UpdatePlot() {
  if (Form) Form->ReloadButtonClick();
}

// ---------------------------------------------------------------------------
// TLevelForm

TLevelForm::TLevelForm(QWidget* parent) : TChildForm(parent) {
  setObjectName(QStringLiteral("LevelForm"));
  setWindowTitle(QStringLiteral("Energy Level Plot"));
  BuildControls();
  // BuildControls has to run first, because it creates LG, and the number plotter keeps a plain
  // pointer to it.
  m_numberPlotter = std::make_unique<TLevelNumberPlotter>(this);
  m_numberPlotter->Graph = LG;
  UpdateSymmetrySpin(Symmetry, nullptr, false);
  Symmetry->SetValue(-1);
  // The handlers are connected after the defaults are in place.
  ConnectChanges();
  TakeDesignSnapshot();
  // Set last: until then ShowItem, QuietChange and ReportingChange return at once, so a half-built
  // window draws nothing.
  m_built = true;
}

// The globals are cleared only by the window they refer to; closing one opened with "Another"
// leaves the main level window registered.
TLevelForm::~TLevelForm() {
  if (g_levelForm == this) {
    g_levelForm = nullptr;
    LevelPlotter::WindowPlotter = nullptr;
  }
  // The graph is a child widget and is destroyed after this body, by QWidget's destructor. Its
  // OnReplot captures this form, so it is removed here, and the number plotter goes while the
  // graph it points to still exists.
  LG->OnReplot = nullptr;
  m_numberPlotter.reset();
}

// Creates the controls with their defaults; the reactions to them are added by ConnectChanges. The
// widgets belong to their Qt parents, so the form does not delete them itself.
void TLevelForm::BuildControls() {
  // Every container is named: the walk over the kept values enters only
  // named widgets and plain layout holders.
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("Central"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(central, 1);
  auto* top = new QHBoxLayout;
  auto* grid = new QVBoxLayout(central);
  grid->setContentsMargins(4, 4, 4, 0);
  grid->addLayout(top);

  auto* selectorLabel = new QLabel(QStringLiteral("State/Manifold/Molecule:"), central);
  ActiveObject = new QComboBox(central);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  ActiveObject->setMinimumContentsLength(20);
  selectorLabel->setBuddy(ActiveObject);
  ListButton = Button(central, "ListButton", QStringLiteral("&List"),
                      QStringLiteral("Write the plotted energy levels to the Log window"));
  AnotherButton = Button(central, "AnotherButton", QStringLiteral("Another"),
                         QStringLiteral("Another level Window"));
  RefreshPlot =
      Button(central, "RefreshPlot", QStringLiteral("&Plot"),
             QStringLiteral("Refresh Plot (only needed if AutoReplot turned off in mixture)"));
  top->addWidget(selectorLabel);
  top->addWidget(ActiveObject, 1);
  top->addWidget(RefreshPlot);
  top->addWidget(ListButton);
  top->addWidget(AnotherButton);

  auto* body = new QHBoxLayout;
  grid->addLayout(body, 1);
  auto* options = new QWidget(central);
  options->setObjectName(QStringLiteral("Options"));
  auto* column = new QVBoxLayout(options);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  body->addWidget(options);

  // The groups in the order their values are kept.
  PlotTypeGroup = new QGroupBox(QStringLiteral("Plot Type"), options);
  {
    auto* l = new QGridLayout(PlotTypeGroup);
    CalcBoth = SpeedButton(PlotTypeGroup, "CalcBoth", QStringLiteral("Both"),
                           QStringLiteral("Plot points and lines"), true);
    CalcLine = SpeedButton(PlotTypeGroup, "CalcLine", QStringLiteral("Line"),
                           QStringLiteral("Join levels with same symmetry with lines"), true);
    CalcPoints = SpeedButton(PlotTypeGroup, "CalcPoints", QStringLiteral("Points"),
                             QStringLiteral("Show a point for each level"), true);
    CalcBoth->setChecked(true);
    JoinHighest = Check(PlotTypeGroup, "JoinHighest", QStringLiteral("&Join Highest"),
                        QStringLiteral("Choose between starting join process from the highest "
                                       "energy or lowest energy point"),
                        false);
    TrackQuanta =
        Check(PlotTypeGroup, "TrackQuanta", QStringLiteral("Track &Quanta"),
              QStringLiteral("Try to join points with related values of quantum numbers"), true);
    TrackState = Check(PlotTypeGroup, "TrackState", QStringLiteral("T&rack State"),
                       QStringLiteral("Try to join points arising from same state"), true);
    ExternalField =
        Check(PlotTypeGroup, "ExternalField", QStringLiteral("&Field"),
              QStringLiteral("Plot against external field, rather than quantum number"), false);
    AltPlot = Check(PlotTypeGroup, "AltPlot", QStringLiteral("Alt"),
                    QStringLiteral("Alternate plot mode"), false);
    l->addWidget(CalcPoints, 0, 0);
    l->addWidget(CalcLine, 0, 1);
    l->addWidget(CalcBoth, 0, 2);
    l->addWidget(JoinHighest, 1, 0, 1, 3);
    l->addWidget(TrackQuanta, 2, 0, 1, 3);
    l->addWidget(TrackState, 3, 0, 1, 3);
    l->addWidget(ExternalField, 4, 0, 1, 2);
    l->addWidget(AltPlot, 4, 2);
  }
  EnergyGroup = new QGroupBox(QStringLiteral("Energy Scale"), options);
  {
    auto* l = new QGridLayout(EnergyGroup);
    Ymax = Fixed(EnergyGroup, "Ymax", QStringLiteral("&Top:"),
                 QStringLiteral("Maximum energy in plot"), 10000, -1);
    Ymin = Fixed(EnergyGroup, "Ymin", QStringLiteral("&Bottom:"),
                 QStringLiteral("Minimum energy in plot"), 0, -1);
    auto* sub = new QLabel(QStringLiteral("&Subtract:"), EnergyGroup);
    Reduction = new TAlignedEdit(EnergyGroup);
    Reduction->setObjectName(QStringLiteral("Reduction"));
    Reduction->setAlignment(Qt::AlignRight);
    Reduction->setText(QStringLiteral("0"));
    Reduction->setToolTip(QStringLiteral("Subtract number x J(J+1) from all energies plotted"));
    sub->setBuddy(Reduction);
    auto* jj = new QLabel(QStringLiteral("J(J+1)"), EnergyGroup);
    AllButton = SpeedButton(EnergyGroup, "AllButton", QStringLiteral("All"),
                            QStringLiteral("Adjust plot range to include all levels"), false);
    ZoomButton = SpeedButton(EnergyGroup, "ZoomButton", QStringLiteral("Zoom"),
                             QStringLiteral("Zoom to selected vertical range"), false);
    ZoomOutButton = SpeedButton(EnergyGroup, "ZoomOutButton", QStringLiteral("Out"),
                                QStringLiteral("Compress vertical scale"), false);
    VisButton = Button(EnergyGroup, "VisButton", QStringLiteral("&Vis"),
                       QStringLiteral("Expand plot range to include all visible points"));
    l->addWidget(Ymax, 0, 0, 1, 4);
    l->addWidget(Ymin, 1, 0, 1, 4);
    l->addWidget(sub, 2, 0);
    l->addWidget(Reduction, 2, 1, 1, 2);
    l->addWidget(jj, 2, 3);
    l->addWidget(AllButton, 3, 0);
    l->addWidget(ZoomButton, 3, 1);
    l->addWidget(ZoomOutButton, 3, 2);
    l->addWidget(VisButton, 3, 3);
  }
  SelectGroup = new QGroupBox(QStringLiteral("Select"), options);
  {
    auto* l = new QGridLayout(SelectGroup);
    auto* symLabel = new QLabel(QStringLiteral("&Symmetry"), SelectGroup);
    Symmetry = new TSpinBox(SelectGroup);
    Symmetry->setObjectName(QStringLiteral("Symmetry"));
    Symmetry->setToolTip(QStringLiteral("Select (or not) symmetry to plot"));
    Symmetry->MinValue = -1;
    Symmetry->MaxValue = 100;
    symLabel->setBuddy(Symmetry->Edit());
    LimitJ = Check(SelectGroup, "LimitJ", QStringLiteral("Limit J"),
                   QStringLiteral("Limit J range for manifold to Jmax"), true);
    ALabel = new QLabel(QStringLiteral("A"), SelectGroup);
    ASelect = new TQuantumSpin(SelectGroup);
    ASelect->setObjectName(QStringLiteral("ASelect"));
    ASelect->setToolTip(QStringLiteral("Select (or not) A for levels"));
    BLabel = new QLabel(QStringLiteral("B"), SelectGroup);
    BSelect = new TQuantumSpin(SelectGroup);
    BSelect->setObjectName(QStringLiteral("BSelect"));
    BSelect->setToolTip(QStringLiteral("Select (or not) B for levels"));
    // Both selectors run from -1, shown as "all", to 200, and start at "all".
    for (TQuantumSpin* q : {ASelect, BSelect}) {
      q->SetUseGlobalFormat(true);
      q->MinValue = -1;
      q->MaxValue = 200;
      AllAtMinimum(q);
      q->SetValue(-1);
    }
    l->addWidget(symLabel, 0, 0);
    l->addWidget(Symmetry, 0, 1);
    l->addWidget(LimitJ, 1, 0, 1, 2);
    l->addWidget(ALabel, 2, 0);
    l->addWidget(ASelect, 2, 1);
    l->addWidget(BLabel, 3, 0);
    l->addWidget(BSelect, 3, 1);
  }
  RangeGroup = new QGroupBox(QStringLiteral("Quantum Number Range"), options);
  {
    auto* l = new QGridLayout(RangeGroup);
    XMax = new TQuantumSpin(RangeGroup);
    XMax->setObjectName(QStringLiteral("XMax"));
    XMax->SetCaption(QStringLiteral("ma&x:"));
    XMax->setToolTip(QStringLiteral("Maximum J to include in plot"));
    XMin = new TQuantumSpin(RangeGroup);
    XMin->setObjectName(QStringLiteral("XMin"));
    XMin->SetCaption(QStringLiteral("min:"));
    XMin->setToolTip(QStringLiteral("Minimum J to include in plot"));
    // An increment of 2 keeps an even value even and an odd one odd: from 80 a step leads to 82 or
    // 78.
    for (TQuantumSpin* q : {XMin, XMax}) {
      q->SetUseGlobalFormat(true);
      q->Increment = 2;
      q->MinValue = -400;
      q->MaxValue = 4000;
    }
    XMin->SetValue(0);
    XMax->SetValue(80);
    XQuantumLabel = new QLabel(QStringLiteral("x Axis Type"), RangeGroup);
    XQuantumNumber = new TSpinBox(RangeGroup);
    XQuantumNumber->setObjectName(QStringLiteral("XQuantumNumber"));
    XQuantumNumber->setToolTip(QStringLiteral("Select quantum number for x axis"));
    XQuantumNumber->MinValue = 0;
    XQuantumNumber->MaxValue = 29;
    // An index beyond the name table leaves the text as it was, so the upper limit of 29 cannot
    // lead to a read past the table's end.
    XQuantumNumber->OnSetIntegerValue = [](TSpinBox*, int32_t v, std::string& text) {
      if (v >= 0 && v < int32_t(QuantumMath::QNoExprNames.size()))
        text = QuantumMath::QNoExprNames[size_t(v)];
    };
    // The text must equal one of the names exactly, case included. Other text is refused through
    // ok and v is left alone.
    XQuantumNumber->OnGetIntegerValue = [](TSpinBox*, int32_t& v, const std::string& text,
                                           bool& ok) {
      ok = false;
      for (size_t k = 0; k < QuantumMath::QNoExprNames.size(); ++k)
        if (text == QuantumMath::QNoExprNames[k]) {
          v = int32_t(k);
          ok = true;
        }
    };
    XQuantumNumber->SetValue(0);
    l->addWidget(XMin, 0, 0);
    l->addWidget(XMax, 0, 1);
    l->addWidget(XQuantumLabel, 1, 0);
    l->addWidget(XQuantumNumber, 1, 1);
  }
  ObservedGroup = new QGroupBox(QStringLiteral("&Observed"), options);
  {
    auto* l = new QGridLayout(ObservedGroup);
    JoinObs = SpeedButton(ObservedGroup, "JoinObs", QStringLiteral("Join"),
                          QStringLiteral("Join observed point to calculated point"), true);
    JoinObs->setChecked(true);
    ObsLower = SpeedButton(ObservedGroup, "ObsLower", QStringLiteral("Lower"),
                           QStringLiteral("Plot Lower State Observed Levels"), true);
    ObsUpper = SpeedButton(ObservedGroup, "ObsUpper", QStringLiteral("Upper"),
                           QStringLiteral("Plot Upper State Observed Levels"), true);
    ReloadButton = SpeedButton(ObservedGroup, "ReloadButton", QStringLiteral("Reload"),
                               QStringLiteral("(Re)load observations"), false);
    ErrorMultiplier = Fixed(ObservedGroup, "ErrorMultiplier", QStringLiteral("Error mult:"),
                            QStringLiteral("Scale obs-cal by this"), 1, -1);
    ErrorMultiplier->MinValue = 1;
    l->addWidget(ObsUpper, 0, 0);
    l->addWidget(ObsLower, 0, 1);
    l->addWidget(JoinObs, 0, 2);
    l->addWidget(ReloadButton, 0, 3);
    l->addWidget(ErrorMultiplier, 1, 0, 1, 4);
  }
  ExcludeGroup = new QGroupBox(QStringLiteral("Exclude"), options);
  {
    auto* l = new QGridLayout(ExcludeGroup);
    auto* spins = new QLabel(QStringLiteral("Spins:"), ExcludeGroup);
    IgnoreSpins = new TSpinBox(ExcludeGroup);
    IgnoreSpins->setObjectName(QStringLiteral("IgnoreSpins"));
    IgnoreSpins->setToolTip(
        QStringLiteral("Set how many nuclear and electron spins to include in calculation"));
    IgnoreSpins->MinValue = -99;
    IgnoreSpins->MaxValue = 0;
    // 0 is the top of the range and reads "all"; the values from -99 to -1 appear as numbers.
    IgnoreSpins->OnSetIntegerValue = [](TSpinBox*, int32_t v, std::string& text) {
      if (v == 0) text = "all";
    };
    IgnoreSpins->OnGetIntegerValue = [](TSpinBox*, int32_t& v, const std::string& text, bool& ok) {
      if (SameText(Trim(text), "all")) {
        v = 0;
        ok = true;
      }
    };
    IgnoreSpins->SetValue(0);
    spins->setBuddy(IgnoreSpins->Edit());
    ExcludePerturbations =
        Check(ExcludeGroup, "ExcludePerturbations", QStringLiteral("&Perturbations"),
              QStringLiteral("Exclude Perturbations in plotted levels"), false);
    l->addWidget(spins, 0, 0);
    l->addWidget(IgnoreSpins, 0, 1);
    l->addWidget(ExcludePerturbations, 1, 0, 1, 2);
  }
  LabelsGroup = new QGroupBox(QStringLiteral("&Labels"), options);
  {
    auto* l = new QHBoxLayout(LabelsGroup);
    auto* pos = new QLabel(QStringLiteral("Position"), LabelsGroup);
    LabelsStyle = new QComboBox(LabelsGroup);
    LabelsStyle->setObjectName(QStringLiteral("LabelsStyle"));
    LabelsStyle->setToolTip(QStringLiteral("Where to place labels on calculated lines "));
    // The items are added in the order of LabelsStyleNames, so the box's index is also the index
    // into that table.
    for (const char* n : LevelPlotter::LabelsStyleNames)
      LabelsStyle->addItem(QLatin1String(n));
    l->addWidget(pos);
    l->addWidget(LabelsStyle, 1);
  }
  FieldPanel = new QGroupBox(QStringLiteral("Field"), options);
  FieldPanel->setObjectName(QStringLiteral("FieldPanel"));
  {
    auto* l = new QGridLayout(FieldPanel);
    FieldSamples = new TSpinBox(FieldPanel);
    FieldSamples->setObjectName(QStringLiteral("FieldSamples"));
    FieldSamples->SetCaption(QStringLiteral("Samples"));
    FieldSamples->setToolTip(QStringLiteral("Number of fields to calculate the energy levels at"));
    FieldSamples->MinValue = 2;
    FieldSamples->MaxValue = LevelPlotter::MaxFieldSamples;
    FieldSamples->SetValue(20);
    ESweep = new QRadioButton(QStringLiteral("&E"), FieldPanel);
    ESweep->setObjectName(QStringLiteral("ESweep"));
    ESweep->setToolTip(QStringLiteral("Scan Electric Field"));
    ESweep->setChecked(true);
    BSweep = new QRadioButton(QStringLiteral("&B"), FieldPanel);
    BSweep->setObjectName(QStringLiteral("BSweep"));
    BSweep->setToolTip(QStringLiteral("Scan Magnetic Field"));
    FieldLabel = new QLabel(QStringLiteral("field V/m:"), FieldPanel);
    MinField = Fixed(FieldPanel, "MinField", QString(),
                     QStringLiteral("Minimum value of field for plot"), 0, -1);
    MaxField = Fixed(FieldPanel, "MaxField", QStringLiteral("Max:"),
                     QStringLiteral("Maximum value of field for plot"), 10000, -1);
    ShiftMult = Fixed(FieldPanel, "ShiftMult", QStringLiteral("Shift mult:"),
                      QStringLiteral("Scale field shifts by this"), 1, 0);
    ShiftMult->MinValue = 1;
    SummaryButton = Button(FieldPanel, "SummaryButton", QStringLiteral("&Summary"),
                           QStringLiteral("Write tuning coefficients to the Log window"));
    l->addWidget(ESweep, 0, 0);
    l->addWidget(BSweep, 0, 1);
    l->addWidget(FieldSamples, 0, 2);
    l->addWidget(FieldLabel, 1, 0);
    l->addWidget(MinField, 1, 1, 1, 2);
    l->addWidget(MaxField, 2, 0, 1, 3);
    l->addWidget(ShiftMult, 3, 0, 1, 2);
    l->addWidget(SummaryButton, 3, 2);
  }
  // Hidden to match the unchecked Field box; ShowItem sets the visibility again from the box on
  // each run.
  FieldPanel->hide();
  for (QWidget* g :
       std::initializer_list<QWidget*>{PlotTypeGroup, EnergyGroup, SelectGroup, RangeGroup,
                                       ObservedGroup, ExcludeGroup, LabelsGroup, FieldPanel})
    column->addWidget(g);
  column->addStretch(1);
  PlotTypeGroup->setObjectName(QStringLiteral("PlotTypeGroup"));
  EnergyGroup->setObjectName(QStringLiteral("EnergyGroup"));
  SelectGroup->setObjectName(QStringLiteral("SelectGroup"));
  RangeGroup->setObjectName(QStringLiteral("RangeGroup"));
  ObservedGroup->setObjectName(QStringLiteral("ObservedGroup"));
  ExcludeGroup->setObjectName(QStringLiteral("ExcludeGroup"));
  LabelsGroup->setObjectName(QStringLiteral("LabelsGroup"));

  LG = new TGraphD(central);
  LG->setObjectName(QStringLiteral("LG"));
  LG->setCursor(Qt::CrossCursor);
  LG->PageWidthMM = 250;
  LG->PageHeightMM = 170;
  LG->Options.Include(TGraphOption::grColouredPens);
  LG->RecordCalls = true;
  LG->setMinimumSize(300, 240);
  body->addWidget(LG, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  outer->addWidget(StatusBar);

  GPopupMenu = new QMenu(this);
  auto item = [this](QMenu* m, const char* text, const char* hint) {
    QAction* a = m->addAction(QLatin1String(text));
    a->setStatusTip(QLatin1String(hint));
    a->setToolTip(QLatin1String(hint));
    return a;
  };
  ShowStateItem = item(GPopupMenu, "Show S&tate", "Show Wavefunction Details");
  EditPointItem = item(GPopupMenu, "&Edit Point", "Open point under cursor in editor if possible");
  ShowLineItem = item(GPopupMenu, "&Show Line", "Centre main plot on transtion");
  ShowAndEditItem = item(GPopupMenu, "Show and Edit", "");
  ClearPointsItem = item(GPopupMenu, "&Clear Point(s)", "Set weight(s) to zero");
  ClearInsideItem =
      item(GPopupMenu, "Clear Points &Inside", "Set weight to zero for points inside region");
  ClearOutsideItem =
      item(GPopupMenu, "Clear Points &Outside", "Set weight to zero for points outside region");
  // Clearing sets weights to zero and keeps the observations, while the commands of this submenu
  // take them out of the line list.
  QMenu* del = GPopupMenu->addMenu(QStringLiteral("Delete"));
  DeletePointsItem = item(del, "&Delete Point(s)", "Delete points from line list");
  DeleteInsideItem = item(del, "Delete Points I&nside", "Delete points inside region");
  DeleteOutsideItem = item(del, "Delete Points Ou&tside", "Delete points outside region");
  GPopupMenu->addSeparator();
  // The graph adds its own commands to the same menu, below the separator.
  LG->StuffPopupMenu(*GPopupMenu);
  resize(900, 640);
}

void TLevelForm::ConnectChanges() {
  // Both run through GuiCommand::Run. The quiet way puts a problem in the status bar; the
  // reporting way opens a message box as well. The edit fields use the quiet one: editingFinished
  // also comes when the focus leaves a field, where a box would interrupt the user.
  auto quiet = [this] { GuiCommand::Run([this] { QuietChange(); }); };
  auto reporting = [this] { GuiCommand::Run([this] { ReportingChange(); }); };
  for (TCustomEditExtra* e : std::initializer_list<TCustomEditExtra*>{
           Ymax, Ymin, ErrorMultiplier, MinField, MaxField, ShiftMult, Symmetry, ASelect, BSelect,
           IgnoreSpins, XQuantumNumber, XMin, XMax, FieldSamples})
    connect(e->Edit(), &QLineEdit::editingFinished, this, quiet);
  connect(Reduction, &QLineEdit::editingFinished, this, quiet);
  // Qt sends clicked for a user's action but not for setChecked, so loading stored settings into
  // these boxes starts no replot. The same holds for activated on the combo box below.
  for (QCheckBox* c : {ExternalField, AltPlot})
    connect(c, &QCheckBox::clicked, this, quiet);
  for (QRadioButton* r : {ESweep, BSweep})
    connect(r, &QRadioButton::clicked, this, quiet);
  connect(LabelsStyle, &QComboBox::activated, this, quiet);
  for (QCheckBox* c : {JoinHighest, TrackQuanta, TrackState, LimitJ, ExcludePerturbations})
    connect(c, &QCheckBox::clicked, this, reporting);
  for (QToolButton* b : {CalcPoints, CalcLine, CalcBoth})
    connect(b, &QToolButton::clicked, this, [this, b, reporting] {
      // One of the three at most, all three up allowed.
      if (b->isChecked())
        for (QToolButton* o : {CalcPoints, CalcLine, CalcBoth})
          if (o != b) o->setChecked(false);
      // Releasing the other two buttons by setChecked sends no clicked signal, so one press leads
      // to one call here.
      reporting();
    });
  for (QToolButton* b : {ObsUpper, ObsLower, JoinObs})
    connect(b, &QToolButton::clicked, this, reporting);
  connect(RefreshPlot, &QPushButton::clicked, this, [this] {
    // The force argument is true, so the button plots even when the mixture's AutoReplot flag is
    // off.
    GuiCommand::Run([this] { ShowItem(CurrentMNode, false, false, true, false); });
  });
  connect(ListButton, &QPushButton::clicked, this, [this] {
    GuiCommand::Run([this] {
      // List and report are on as well as force. The listing is produced by the replot inside
      // ShowItem, and the log is brought up once it is there.
      ShowItem(CurrentMNode, true, true, true, false);
      Global::ReshowLogForm();
    });
  });
  connect(SummaryButton, &QPushButton::clicked, this, [this] {
    GuiCommand::Run([this] {
      ShowItem(CurrentMNode, false, true, true, true);
      Global::ReshowLogForm();
    });
  });
  connect(ReloadButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { ReloadButtonClick(); }); });
  connect(AnotherButton, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { AnotherButtonClick(); }); });
  connect(AllButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { AllButtonClick(); }); });
  connect(VisButton, &QPushButton::clicked, this,
          [this] { GuiCommand::Run([this] { VisButtonClick(); }); });
  connect(ZoomButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { ZoomButtonClick(); }); });
  connect(ZoomOutButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { ZoomOutButtonClick(); }); });
  connect(ShowStateItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { ShowStateItemClick(); }); });
  connect(EditPointItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { m_numberPlotter->EditLastPoint(); }); });
  connect(ShowLineItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { m_numberPlotter->ShowLastPoint(); }); });
  connect(ShowAndEditItem, &QAction::triggered, this, [this] {
    GuiCommand::Run([this] {
      m_numberPlotter->ShowLastPoint();
      m_numberPlotter->EditLastPoint();
    });
  });
  connect(ClearPointsItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { m_numberPlotter->RemoveLastPoints(false); }); });
  connect(DeletePointsItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { m_numberPlotter->RemoveLastPoints(true); }); });
  // The area is read when the command runs, and without one nothing happens. RemovePoints takes
  // the two x limits and then the two y limits, hence the changed order of l, r, b, t.
  auto region = [this](bool outside, bool deleting) {
    GuiCommand::Run([this, outside, deleting] {
      double l, t, r, b;
      if (!LG->GetLastSelectedMathArea(l, t, r, b)) return;
      m_numberPlotter->RemovePoints(l, r, b, t, outside, deleting);
    });
  };
  connect(ClearInsideItem, &QAction::triggered, this, [region] { region(false, false); });
  connect(ClearOutsideItem, &QAction::triggered, this, [region] { region(true, false); });
  connect(DeleteInsideItem, &QAction::triggered, this, [region] { region(false, true); });
  connect(DeleteOutsideItem, &QAction::triggered, this, [region] { region(true, true); });

  // Called by the graph for each replot, whether or not ShowItem asked for it. Before the first
  // ShowItem that draws there is no node, and Start followed by Finish leaves an empty plot.
  LG->OnReplot = [this](TGraphM& g) {
    if (!m_draw || !m_plotNode) {
      g.Start();
      g.Finish();
      return;
    }
    // The requests are copied and cleared before drawing, so a listing or summary is written once,
    // and a later replot of the same node just draws.
    const bool list = m_list, summary = m_summary;
    m_list = m_summary = false;
    Plotter().PlotItem(g, m_plotNode, list, summary);
  };
  LG->OnMouseMove = [this](TGraphB&, double, double) { MouseMoved(); };
  // The items are enabled or disabled first and then shown in the graph's menu. QMenu::addAction
  // does not take ownership of an existing action, so GPopupMenu keeps them when that menu goes.
  LG->OnPopup = [this](TGraphB&, QMenu& menu) {
    PreparePopup();
    for (QAction* a : GPopupMenu->actions())
      menu.addAction(a);
  };

  // The spin steps of the Part.
  auto range = [this](TFixedSpin*, double& v, double old, int32_t n) {
    // One step is a tenth of the present span: with limits 0 and 10000 either limit moves by 1000.
    v = old + n * 0.1 * (Ymax->CurrentValue() - Ymin->CurrentValue());
  };
  Ymax->OnIncrement = range;
  Ymin->OnIncrement = range;
  MinField->OnIncrement = [this](TFixedSpin*, double& v, double old, int32_t n) {
    // One step covers a tenth of the distance left to MaxField, so upward steps shrink: with a
    // maximum of 10000 the value goes from 0 to 1000 and then to 1900.
    v = old + n * 0.1 * (MaxField->CurrentValue() - old);
  };
  MaxField->OnIncrement = [](TFixedSpin*, double& v, double old, int32_t n) {
    v = NewSpin::SpinScaleBy(n, 2, old);
  };
  // Scales by 10 for each step instead of adding. A positive value is rounded to single precision
  // and held at 1 or above, which is also the MinValue of both multipliers.
  auto tenfold = [](TFixedSpin*, double& v, double old, int32_t n) {
    v = NewSpin::SpinScaleBy(n, 10, old);
    if (old > 0) v = std::max(double(float(v)), 1.0);
  };
  ErrorMultiplier->OnIncrement = tenfold;
  ShiftMult->OnIncrement = tenfold;
}

// Names mixtures as the window's base nodes; ShowItem casts BaseNode to TMixture to read its
// AutoReplot flag.
TMNodeClass TLevelForm::BaseNodeClass() const {
  return &TMixture::StaticClassInfo();
}

// Makes the plotter on first use and binds it again when GetFormSettings returns a different node.
// Code in this form should call this and not use m_plotter directly, which may be empty or still
// bound to the former settings.
TLevelPlotter& TLevelForm::Plotter() {
  TFormSettings* node = GetFormSettings();
  if (!m_plotter)
    m_plotter = std::make_unique<TLevelPlotter>(node);
  else if (m_plotter->Settings() != node)
    m_plotter->SetSettings(node);
  return *m_plotter;
}

// Decides how each control is kept. The node selector is left out, checkable tool buttons are
// stored as "True" or "False", and the rest goes to the base class.
void TLevelForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                 std::string& hint, bool& handled, TSettingType& type, bool load) {
  // The selector is the window's binding, not an option of the plot.
  if (component == ActiveObject) {
    handled = false;
    return;
  }
  auto* tool = qobject_cast<QToolButton*>(component);
  if (tool && tool->isCheckable()) {
    handled = true;
    if (!load) {
      value = tool->isChecked() ? "True" : "False";
    } else {
      bool b = false;
      // Text that is not a boolean leaves the button as it is.
      if (PropHelp::TryStrToBoolean(value, b)) tool->setChecked(b);
    }
    return;
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
  // The base has handled the control by now; for the names in ParameterNames the type alone is
  // changed, so that the value is kept as a number.
  if (handled && IsNumericField(name)) type = TSettingType::stDouble;
}

bool TLevelForm::Busy() const {
  return Global::CalculationInProgress();
}

// A change during a lockout is not lost: RestuffPending notes it. A change during a calculation,
// or before the constructor has finished, is dropped.
void TLevelForm::QuietChange() {
  if (Busy() || !m_built) return;
  if (Lockout() > 0) {
    RestuffPending = true;
    return;
  }
  ShowItem(CurrentMNode);
}

// Follows the same rules as QuietChange, but asks ShowItem to report errors in a message box too.
void TLevelForm::ReportingChange() {
  if (Busy() || !m_built) return;
  if (Lockout() > 0) {
    RestuffPending = true;
    return;
  }
  ShowItem(CurrentMNode, false, true, false, false);
}

void TLevelForm::ShowItem(TMNode* node) {
  ShowItem(node, false, false, false, false);
}

// Plots the node with the controls as they stand. The list and summary flags ask for log output,
// reportErrors adds message boxes to the status-bar texts, and force overrides an AutoReplot flag
// that is off. The spins are brought up to date and checked, then the settings are stored, then
// the plot is drawn. A failure in the first two steps ends the call before the graph is touched,
// so the former plot stays.
void TLevelForm::ShowItem(TMNode* node, bool list, bool reportErrors, bool force, bool summary) {
  // A window that is not visible does no work. The m_inShowItem test turns away a nested call,
  // such as one set off by the updates to the controls below.
  if (!m_built || !isVisible() || m_inShowItem) return;
  m_inShowItem = true;
  // The destructor resets the flag on each way out, early returns and exceptions included.
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{m_inShowItem};
  const bool field = ExternalField->isChecked();
  FieldPanel->setVisible(field);
  try {
    if (BaseNode) BaseNode->CheckProperties();
    UpdateSymmetrySpin(Symmetry, node, false);
    UpdateQNoBox(node, ALabel, ASelect, TQnoType::qtA);
    UpdateQNoBox(node, BLabel, BSelect, TQnoType::qtB);
    // The numeric fields are checked by ReadValues, which names the field.
    IgnoreSpins->ValueAB();
    // The results are not used here: the calls stand for their check, and an exception from one of
    // them is reported by the catch below.
    XMin->ValueAB();
    XMax->ValueAB();
    if (field) {
      XQuantumNumber->hide();
      XQuantumLabel->setText(QStringLiteral("M range:"));
      FieldLabel->setText(ESweep->isChecked() ? QStringLiteral("field V/m:")
                                              : QStringLiteral("field T:"));
    } else {
      XQuantumLabel->setText(QStringLiteral("x Axis Type"));
      // Writes the value just read back into the spin, so the text shown is the one that belongs
      // to it.
      XQuantumNumber->SetValue(XQuantumNumber->ValueAB());
      XQuantumNumber->show();
    }
    // The J(J+1) subtraction and the choice of joining start are switched off for plots against a
    // field.
    Reduction->setEnabled(!field);
    JoinHighest->setEnabled(!field);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    StatusBar->showMessage(Q(text));
    if (reportErrors && !text.empty()) Prompts::Current().ErrorBox("Orvante", text);
    return;
  }
  // ReadValues also stores the settings, so it has to come before the replot, which works from
  // them.
  if (!ReadValues(reportErrors)) return;
  const std::string caption =
      field ? (ESweep->isChecked() ? "Electric Field Plot" : "Magnetic Field Plot")
            : "Energy Level Plot";
  setWindowTitle(Q(caption));
  // Cleared ahead of the test for a node, so that points of an earlier plot cannot be picked when
  // there is nothing to show.
  LG->PlottedPoints.clear();
  if (!node) return;
  setWindowTitle(Q(node->UniqueName(false) + " - " + caption));
  SetItemIndex(ActiveObject, node);
  m_numberPlotter->SetValid(true);
  Global::BeginGlobalUpdate();
  // Ends the bulk change when the function is left, also if the plotting throws.
  struct TEnd {
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  auto* mixture = dynamic_cast<TMixture*>(BaseNode);
  // With AutoReplot off and no force the drawing is skipped, but the node still becomes the
  // current one below, and the Plot button then draws it.
  if (mixture && (mixture->GetFlag(TMixture::sAutoReplot) || force)) {
    m_plotNode = node;
    m_list = list;
    m_summary = summary;
    // Stays true from here on, so replots the graph starts by itself draw m_plotNode again.
    m_draw = true;
    Plotter().SetSymmetryList(SymUtils::MakeSymmetryList(node));
    LG->ReplotNow();
    // Cleared a second time in case the replot did not get as far as OnReplot; a leftover request
    // would otherwise write its listing at some later replot.
    m_list = m_summary = false;
    if (!LG->ReplotError().empty()) {
      StatusBar->showMessage(Q(LG->ReplotError()));
      if (reportErrors) Prompts::Current().ErrorBox("Orvante", LG->ReplotError());
    }
  }
  SetCurrentMNode(node);
  Plotted = true;
}

// Checks the texts of the seven numeric fields and then writes the controls to the settings node.
// The first text that is not a number ends the check with a message naming its field, and nothing
// is written, so one bad entry cannot leave the settings half changed.
bool TLevelForm::ReadValues(bool reportErrors) {
  const std::pair<QString, std::string> fields[] = {
      {Reduction->text(), "Reduction"}, {ErrorMultiplier->Text(), "ErrorMultiplier"},
      {Ymax->Text(), "Ymax"},           {Ymin->Text(), "Ymin"},
      {ShiftMult->Text(), "ShiftMult"}, {MinField->Text(), "MinField"},
      {MaxField->Text(), "MaxField"}};
  for (const auto& [text, name] : fields) {
    double v = 0;
    if (!MathSup::TryStrToFloatEx(Trim(text.toStdString()), v)) {
      const std::string message = "Bad value for " + name + ":" + text.toStdString();
      StatusBar->showMessage(Q(message));
      if (reportErrors) Prompts::Current().ErrorBox("Orvante", message);
      return false;
    }
  }
  WriteSettings(GetFormSettings(), false, true);
  return true;
}

// Sets both energy limits and replots. The limits may come in either order. The inner block closes
// its bulk change before ShowItem opens one of its own.
void TLevelForm::SetRange(double low, double high, bool margin) {
  {
    Global::BeginGlobalUpdate();
    struct TEnd {
      ~TEnd() { Global::EndGlobalUpdate(false); }
    } end;
    if (low > high) std::swap(low, high);
    // With a margin, 0 to 10000 gives m = 500 and a range of -500 to 10500. Equal limits would
    // leave no height, so they are moved apart by 1 each way whatever the margin flag says: 200
    // and 200 become 199 and 201.
    double m = 0.05 * (high - low);
    if (m == 0)
      m = 1;
    else if (!margin)
      m = 0;
    Ymax->SetValue(high + m);
    Ymin->SetValue(low - m);
    Plotter().SetParameter("Ymax", high + m);
    Plotter().SetParameter("Ymin", low - m);
  }
  ShowItem(CurrentMNode, false, true, false, false);
}

// Uses the limits the plotter gathered from the levels. While FirstRangePoint is set there are
// none to use, and the range stays as it is. VisButtonClick does the same with the limits of the
// visible points.
void TLevelForm::AllButtonClick() {
  TLevelPlotter& p = Plotter();
  if (p.FirstRangePoint) return;
  SetRange(p.EMin, p.EMax, true);
}

void TLevelForm::VisButtonClick() {
  TLevelPlotter& p = Plotter();
  if (p.NoVisiblePoint) return;
  SetRange(p.VisMin, p.VisMax, true);
}

// With an area selected, its vertical extent becomes the new range; otherwise the range shrinks
// about its centre. No margin is added in either case.
void TLevelForm::ZoomButtonClick() {
  double x1, y1, x2, y2;
  if (LG->AreaSelected() && LG->GetSelectedMathArea(x1, y1, x2, y2)) {
    double wx1, wx2, wy1, wy2;
    LG->MapArg(wx1, wx2, wy1, wy2);
    // The limits are rounded to the power of ten at or below one pixel's height, which gives short
    // numbers without a visible shift. A span of 10000 over 500 pixels is 20 a pixel, its
    // logarithm is about 1.3, and the step becomes 10.
    const double pixel = std::fabs(wy2 - wy1) / std::max(1.0, double(LG->height()));
    const double step = std::pow(10.0, std::floor(std::log10(pixel)));
    SetRange(double(MathSup::RoundToIncrement(std::min(y1, y2), step)),
             double(MathSup::RoundToIncrement(std::max(y1, y2), step)), false);
    return;
  }
  if (!ReadValues(true)) return;
  const double top = Ymax->CurrentValue(), bottom = Ymin->CurrentValue();
  // A quarter is taken off each end, which halves the span: 0 to 10000 becomes 2500 to 7500.
  const double d = 0.25 * (top - bottom);
  SetRange(bottom + d, top - d, false);
}

void TLevelForm::ZoomOutButtonClick() {
  if (!ReadValues(true)) return;
  const double top = Ymax->CurrentValue(), bottom = Ymin->CurrentValue();
  // Half the span is added at each end, which doubles it: 2500 to 7500 becomes 0 to 10000, undoing
  // one zoom made without a selection.
  const double d = 0.5 * (top - bottom);
  SetRange(bottom - d, top + d, false);
}

// EditorAllowsReload is asked first with the observation file's name. If it refuses, the loaded
// observations and the plot stay as they are.
void TLevelForm::ReloadButtonClick() {
  const std::string name = LogUnit::Dispatcher().ObsFileName();
  if (!ResidualFrm::EditorAllowsReload(name)) return;
  Global::LoadAnyObservations();
  ReportingChange();
}

// The new window has no parent and no other owner, so FreeOnClose makes it delete itself when
// closed. It is shown before it gets its node because ShowItem does nothing while the window is
// not visible.
void TLevelForm::AnotherButtonClick() {
  auto* f = new TLevelForm(nullptr);
  f->FreeOnClose = true;
  f->show();
  f->SetBaseNode(BaseNode);
}

void TLevelForm::closeEvent(QCloseEvent* event) {
  TChildForm::closeEvent(event);
  // The deletion waits for the event loop, since Qt is still delivering the close event to this
  // object.
  if (FreeOnClose) deleteLater();
}

// Gives the text for the point under the mouse and remembers its two numbers for the popup
// commands. An observation is described by the number plotter and a level by the level plotter.
// When Plotted is false the level's details are not looked up, and the text is just its number:
// index -3 gives " 3".
std::string TLevelForm::PointInfo(int32_t index, int32_t extra) {
  LastPointIndex = index;
  LastPointExtra = extra;
  if (index >= 0) return m_numberPlotter->OnGetPointInfo(index, extra);
  if (!Plotted) return " " + IntToStr(-index);
  return Plotter().LevelPointInfo(index, extra);
}

void TLevelForm::MouseMoved() {
  // Reset on each move; PointInfo overwrites it if the graph finds a point, so the popup does not
  // act on a point the mouse has left.
  LastPointIndex = 2147483647;
  std::string text =
      LG->ShowGraphInfo([this](int32_t i, int32_t j) { return PointInfo(i, j); }, true);
  // Line breaks become spaces because the status bar shows a single line.
  for (char& c : text)
    if (c == '\n') c = ' ';
  StatusBar->showMessage(Q(text));
}

// Enables each command according to what it needs: a remembered point and a valid plot for the
// state details, saved observations for the point commands, and a selected area for the region
// commands.
void TLevelForm::PreparePopup() {
  ShowStateItem->setEnabled(LastPointIndex != 2147483647 && Plotted);
  const bool obs = m_numberPlotter->SavedObservations();
  for (QAction* a :
       {EditPointItem, ShowLineItem, ShowAndEditItem, ClearPointsItem, DeletePointsItem})
    a->setEnabled(obs);
  double l, t, r, b;
  const bool area = LG->GetLastSelectedMathArea(l, t, r, b);
  for (QAction* a : {ClearInsideItem, ClearOutsideItem, DeleteInsideItem, DeleteOutsideItem})
    a->setEnabled(area);
  // Hands the last area back to the graph as its selection, with unchanged corners.
  if (area) LG->SetSelectedMathArea(l, t, r, b);
}

namespace {

// Opens the states window on one level. The window is shared: it is made on first use, with parent
// as its owner, and used again as long as Instance returns it. J and the symmetry are entered
// before ShowItem, which then works from them.
void ShowLevelState(TManifold* manifold, int32_t J, int32_t sym, int32_t n, QWidget* parent) {
  if (!manifold) return;
  TStatesForm* s = TStatesForm::Instance();
  if (!s) {
    s = new TStatesForm(parent);
    TStatesForm::SetInstance(s);
  }
  s->show();
  s->raise();
  s->J->SetValue(J);
  if (TMolecule* mol = manifold->Molecule()) s->Symmetry->SetText(Q(mol->JAdjustedSymName(J, sym)));
  s->SetBaseNode(manifold->Root());
  s->ShowItem(manifold);
  s->EigGrid->setFocus();
  // Level numbers start at 1 below the fixed rows, so n = 3 selects row FixedRows + 2. A number
  // below 1, or one beyond the rows listed, selects nothing.
  if (n > 0 && s->EigGrid->RowCount() - s->EigGrid->FixedRows() >= n)
    s->EigGrid->selectRow(s->EigGrid->FixedRows() + n - 1);
}

} // namespace

// Opens the states window for the point last under the mouse. A level supplies its manifold, J and
// symmetry through the plotter's key, and its number is the index with the sign changed: -3 is
// level 3. An observation supplies the same from its own record.
void TLevelForm::ShowStateItemClick() {
  if (!Plotted) return;
  if (LastPointIndex < 0) {
    const TLevelKey* k = Plotter().Key(LastPointExtra);
    if (!k) return;
    // From the key: the block itself may have gone with a cache rebuild.
    ShowLevelState(k->Manifold, k->J, k->Symmetry, -LastPointIndex, this);
    return;
  }
  // The list may have become shorter since the mouse passed the point, so the index is checked
  // against its present size.
  if (LastPointIndex == 2147483647 || !Obs::Observations ||
      LastPointIndex >= int32_t(Obs::ObservationList().size()))
    return;
  const TObservation& o = Obs::ObservationList()[size_t(LastPointIndex)];
  bool lower = o.ObsType == TObsType::obELower || o.ObsType == TObsType::obCDLower;
  bool upper = o.ObsType == TObsType::obEUpper || o.ObsType == TObsType::obCDUpper;
  // A line involves two levels and so can be plotted at either; a nonzero extra number means the
  // lower one. The other four kinds name their side themselves, and an observation of none of
  // these kinds opens nothing.
  if (o.ObsType == TObsType::obLine) {
    lower = LastPointExtra != 0;
    upper = !lower;
  }
  if (lower)
    ShowLevelState(o.LowerManifold, o.LowerJ, o.LowerSym, o.LowerNumber, this);
  else if (upper)
    ShowLevelState(o.UpperManifold, o.UpperJ, o.UpperSym, o.UpperNumber, this);
}

void TLevelForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
}

// Adds a node to the selector and returns its position there, or -1 if the node is not offered. A
// mixture or species needs at least two species or molecules directly below it, and a molecule
// more than one manifold. A manifold is left out if it has exactly one state, while states
// themselves are always offered.
int32_t TLevelForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                QTreeWidgetItem*&) {
  bool take = false;
  if (dynamic_cast<TMixture*>(node) || dynamic_cast<TSpecies*>(node)) {
    int32_t children = 0;
    for (int32_t i = 0; i < node->Count(); ++i)
      if (dynamic_cast<TSpecies*>(node->GetItem(i)) || dynamic_cast<TMolecule*>(node->GetItem(i)))
        ++children;
    take = children > 1;
  } else if (auto* mol = dynamic_cast<TMolecule*>(node)) {
    take = mol->NManifolds() > 1;
  } else if (auto* man = dynamic_cast<TManifold*>(node)) {
    take = man->NStates() != 1;
  } else if (dynamic_cast<TState*>(node)) {
    take = true;
  }
  if (!take) return -1;
  ActiveObject->addItem(Q(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TLevelForm::ParameterChanged(TMNode*, int32_t) {
  QuietChange();
}

void TLevelForm::SettingChanged(TMNode*, int32_t) {
  QuietChange();
}

// The base handles the change first. When the cache of a mixture is cleared the plotted levels
// lose their backing, so Plotted is reset; PointInfo and ShowStateItemClick then stop asking the
// plotter about them until ShowItem has run again.
void TLevelForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TChildForm::MNodeChange(node, change, index);
  if (change == TMNodeChange::mnCacheCleared && node && dynamic_cast<TMixture*>(node->Root()))
    Plotted = false;
}

// ---------------------------------------------------------------------------

namespace LevelFrm {

TLevelForm* LevelForm() {
  return g_levelForm;
}

TLevelForm* MakeLevelForm(QWidget* parent) {
  // A second call returns the existing window and ignores the parent it is given.
  if (g_levelForm) return g_levelForm;
  g_levelForm = new TLevelForm(parent);
  // Makes it a window of its own even when it has a parent; without the flag Qt would place it
  // inside that parent.
  g_levelForm->setWindowFlag(Qt::Window, true);
  // Gives other code the window's plotter. The controls are written to the settings first, so the
  // plotter works from what the window shows at that moment. The answer is nullptr once the window
  // is gone.
  LevelPlotter::WindowPlotter = [] {
    TLevelForm* f = g_levelForm;
    if (!f) return static_cast<TLevelPlotter*>(nullptr);
    f->WriteSettings(f->GetFormSettings(), false, true);
    return &f->Plotter();
  };
  return g_levelForm;
}

// The destructor has already cleared both globals if a window existed; without one the delete does
// nothing, so the call can be repeated.
void FreeLevelForm() {
  delete g_levelForm;
  g_levelForm = nullptr;
  LevelPlotter::WindowPlotter = nullptr;
}

} // namespace LevelFrm
