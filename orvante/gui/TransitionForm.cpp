/*
 * Lets the user pick transitions between two states or manifolds, shows their original and
 * transformed matrices, and makes a line list to plot, add to the lines window or draw as a common
 * difference plot. Choosing a node goes through ShowItem, which refills the object lists and spin
 * ranges; changing a control goes through UpperJChange. Both reach ShowTransitions when automatic
 * replotting is on, and the buttons call it directly. ShowTransitions reads the controls into
 * Selection, which the callback from PrepareFilter also uses later. The m_showing flag and the
 * global update count stop the form's own changes from starting further runs.
 */
#include "orvante/gui/TransitionForm.h"

#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/app/PlotOC.h"
#include "orvante/app/PlotRange.h"
#include "orvante/app/TransitionMatrices.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/gui/FormUtils.h"
#include "orvante/gui/LineForm.h"
#include "orvante/gui/LineResidFrm.h"
#include "orvante/gui/MainForm.h"
#include "orvante/node/Global.h"
#include "utils/RunTime.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/Split.h"
#include "wutils/gui/WCompat.h"

namespace TS = TransitionSelection;

namespace {

// The one instance of the window. MakeTransitionForm sets it; the destructor clears it too, so it
// does not dangle when a Qt parent deletes the form.
TTransitionForm* g_form = nullptr;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The order matters: the index of the chosen item is what ShowTransitions hands to ExcitationFor,
// so a new entry or a new order here must be matched there.
const char* const ExcitationItems[] = {"Simple", "Q", "P", "R", "O", "S", "N", "T"};

// The largest doubled J change of the molecule's transitions: the largest
// rank of its groups (a quadrupole's without any).
int32_t LargestDeltaJ(TMolecule* mol) {
  // Starting at -1 keeps "no group at all" apart from a group of rank 0: the first gives 4, the
  // second 0. A null molecule skips the loop and also gives 4.
  int32_t largest = -1;
  for (int32_t i = 0; mol && i < mol->Count(); ++i)
    if (auto* g = dynamic_cast<TTransitionMoments*>(mol->GetItem(i)))
      largest = std::max(largest, g->MaxRank);
  return largest >= 0 ? largest : 4;
}

// Whether the lines window is open with its extended panel.
bool LineWindowExtended() {
  TLineForm* f = LineWindow::Form();
  return f && f->isVisible() && f->PanelEx && f->PanelEx->isVisible();
}

} // namespace

namespace TransitionFrm {

// The commands sit in a function-local static handed out by reference, so a caller can replace
// single entries; that is why the users in this file test an entry before calling it. The
// initialisers go to the struct's members by position and must follow its order. Each default
// looks up the lines window when it is called, not when the table is made, and does nothing if
// that window does not exist.
TLineWindowCommands& LineWindowCommands() {
  static TLineWindowCommands commands{
      LineWindowExtended,
      [] {
        if (TLinesModel* m = LineWindow::WindowModelHook ? LineWindow::WindowModelHook() : nullptr)
          m->DeleteUnassignedClick();
      },
      [] {
        if (TLineForm* f = LineWindow::Form()) f->NearestButton->click();
      },
      [] {
        if (TLineForm* f = LineWindow::Form()) f->FitButton->click();
      },
      [] {
        if (TLineForm* f = LineWindow::Form()) f->TestFitButton->click();
      }};
  return commands;
}

} // namespace TransitionFrm

// ---------------------------------------------------------------- the window

TTransitionForm::TTransitionForm(QWidget* parent) : TChildForm(parent) {
  // Builds the controls, lays them out, installs the spin texts and only then connects the
  // signals, so that the starting values and their texts do not set off a selection run.
  setObjectName(QStringLiteral("TransitionForm"));
  setWindowTitle(QStringLiteral("Transition Details"));
  setWindowFlag(Qt::Window);

  LabelPanel = new QWidget(this);
  LabelPanel->setObjectName(QStringLiteral("LabelPanel"));
  auto label = [this](const char* name, const char* text) {
    auto* l = new QLabel(QLatin1String(text), LabelPanel);
    l->setObjectName(QLatin1String(name));
    return l;
  };
  auto combo = [this](const char* name, const char* hint) {
    auto* c = new QComboBox(LabelPanel);
    c->setObjectName(QLatin1String(name));
    c->setToolTip(QLatin1String(hint));
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(14);
    return c;
  };
  // Quantum numbers are held doubled, so an increment of 2 moves J by one and half-integer values
  // remain whole numbers: J = 3/2 is 3. The starting value passed for the selection spins is their
  // minimum, which stands for no restriction.
  auto qspin = [this](const char* name, const char* hint, int32_t lo, int32_t hi, int32_t v) {
    auto* s = new TQuantumSpin(LabelPanel);
    s->setObjectName(QLatin1String(name));
    s->setToolTip(QLatin1String(hint));
    s->MinValue = lo;
    s->MaxValue = hi;
    s->Increment = 2;
    s->SetValue(v);
    return s;
  };
  auto spin = [this](const char* name, const char* hint, int32_t lo, int32_t hi, int32_t v) {
    auto* s = new TSpinBox(LabelPanel);
    s->setObjectName(QLatin1String(name));
    if (hint) s->setToolTip(QLatin1String(hint));
    s->MinValue = lo;
    s->MaxValue = hi;
    s->SetValue(v);
    return s;
  };
  auto check = [this](const char* name, const char* caption, const char* hint, bool on) {
    QCheckBox* c = Buttons::HintedCheckBox(LabelPanel, name, caption, hint ? hint : "");
    c->setChecked(on);
    return c;
  };
  auto button = [this](const char* name, const char* caption, const char* hint) {
    auto* b = new QPushButton(QLatin1String(caption), LabelPanel);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(hint));
    return b;
  };

  Label1 = label("Label1", "State/&Manifold:");
  JLabel = label("JLabel", "&J");
  Label3 = label("Label3", "&Symmetry");
  Label12 = label("Label12", "#");
  ALabel = label("ALabel", "&ALabel");
  BLabel = label("BLabel", "&BLabel");
  Label4 = label("Label4", "&Upper:");
  Label5 = label("Label5", "&Lower:");
  Label6 = label("Label6", "&Transition");
  Label9 = label("Label9", "Line List:");
  Label10 = label("Label10", "&Change:");
  Label11 = label("Label11", "E&xcitation Rank:");
  UpperObject = combo("UpperObject", "Upper manifold or state");
  LowerObject = combo("LowerObject", "Lower manifold or state");
  ActiveObject = combo("ActiveObject", "Transition moment(s)");
  UpperJ = qspin("UpperJ", "Upper state J", -2, 10000, -2);
  LowerJ = qspin("LowerJ", "Lower state J", -2, 10000, -2);
  UpperSymmetry = spin("UpperSymmetry", "Upper state symmetry", -1, 4, -1);
  LowerSymmetry = spin("LowerSymmetry", "Lower state symmetry number", -1, 4, -1);
  UpperIndex = spin("UpperIndex", "Select upper state eigenvalue number", -9999, 10000, 0);
  LowerIndex = spin("LowerIndex", "Select lower state eigenvalue number", -9999, 10000, 0);
  // The wide range is only a start. ShowItem narrows it to the molecule's largest change and
  // carries the two special entries at the bottom of the range along.
  JChange = qspin("JChange", "Change in J", -1000, 10000, -1000);
  JChange->SetFormat(TQuantumNumberFormat::qft2J);
  SymChange = spin("SymChange", "Change in Symmetry", -1, 1, -1);
  IndexChange = spin("IndexChange", nullptr, -10000, 10000, -10000);
  QnoAU = qspin("QnoAU", "", -2, 10000, -2);
  QnoAL = qspin("QnoAL", "", -2, 10000, -2);
  QnoBU = qspin("QnoBU", "", -2, 10000, -2);
  QnoBL = qspin("QnoBL", "", -2, 10000, -2);
  QnoAD = spin("QnoAD", nullptr, -999, 999, -999);
  QnoBD = spin("QnoBD", nullptr, -999, 999, -999);
  ExcitationRank = qspin("ExcitationRank", "Rank of excitation Step", 0, 10, 0);
  ExcitationType = combo("ExcitationType", "Change in J in excitation step");
  for (const char* item : ExcitationItems)
    ExcitationType->addItem(QLatin1String(item));
  ExcitationType->setMinimumContentsLength(6);
  ExcitationType->setCurrentIndex(0);
  PlotLines = check("PlotLines", "Pl&ot", "Plot selected lines", true);
  Perturbations = check("Perturbations", "&Perturbations",
                        "Include Perturbations in calculating transitions", true);
  FullCalculation =
      check("FullCalculation", "&Full Calculation", "Include all states in calculations", true);
  Filter = check("Filter", "Filter", "SHow additional filtering options", false);
  InPlotRange = check("InPlotRange", "In Plot Range", nullptr, false);
  StrengthCheck = check("StrengthCheck", "Strength", nullptr, false);
  DiscardDuplicates = check("DiscardDuplicates", "Discard Duplicates", nullptr, true);
  AutoRange = check("AutoRange", "Plot All",
                    "Update plot range to make sure all selected lines are shown", false);
  SimulateButton = Buttons::SpeedButton(LabelPanel, "SimulateButton", QStringLiteral("\u25B6"),
                                        "Simulate selected transitions");
  AllButton = Buttons::SpeedButton(LabelPanel, "AllButton", QStringLiteral("\u2194"),
                                   "Plot entire (selected) spectrum ");
  AddButton = button("AddButton", "Add", "Add selected transitions to linelist window");
  ReplaceButton =
      button("ReplaceButton", "Replace", "Clear linelist window and add selected transitions");
  AssignNearest = button("AssignNearest", "Nearest",
                         "Add selected lines to linelist, assign to nearest and fit");
  CDPlotButton = button("CDPlotButton", "CD plot", "Generate common difference plot");
  FilterStatus = label("FilterStatus", "0 of 0");
  Fraction = new QLineEdit(QStringLiteral("0.10"), LabelPanel);
  Fraction->setObjectName(QStringLiteral("Fraction"));
  Fraction->setMaximumWidth(QFontMetrics(font()).averageCharWidth() * 8);
  Label2 = label("Label2", "of strongest");
  Label1->setBuddy(UpperObject);
  JLabel->setBuddy(UpperJ->Edit());
  Label3->setBuddy(UpperSymmetry->Edit());
  ALabel->setBuddy(QnoAU->Edit());
  BLabel->setBuddy(QnoBU->Edit());
  Label4->setBuddy(UpperObject);
  Label5->setBuddy(LowerObject);
  Label6->setBuddy(ActiveObject);
  Label10->setBuddy(JChange->Edit());
  Label11->setBuddy(ExcitationRank->Edit());

  auto* grid = new QGridLayout;
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  const std::vector<QWidget*> header{nullptr, Label1, JLabel, Label3, Label12, ALabel, BLabel};
  // Starts at 1 because the first header entry is null: the corner above the row captions stays
  // empty.
  for (size_t c = 1; c < header.size(); ++c)
    grid->addWidget(header[c], 0, int(c));
  const std::vector<std::vector<QWidget*>> rows{
      {Label4, UpperObject, UpperJ, UpperSymmetry, UpperIndex, QnoAU, QnoBU},
      {Label5, LowerObject, LowerJ, LowerSymmetry, LowerIndex, QnoAL, QnoBL},
      {Label10, nullptr, JChange, SymChange, IndexChange, QnoAD, QnoBD}};
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c]) grid->addWidget(rows[r][c], int(r) + 1, int(c));
  grid->addWidget(Label6, 4, 0);
  grid->addWidget(ActiveObject, 4, 1);
  auto* options = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{PlotLines, Perturbations, FullCalculation,
                                                    Label11, ExcitationRank, ExcitationType})
    options->addWidget(w);
  options->addStretch(1);
  grid->addLayout(options, 4, 2, 1, 5);
  auto* lines = new QHBoxLayout;
  for (QWidget* w :
       std::initializer_list<QWidget*>{Label9, SimulateButton, AllButton, AddButton, ReplaceButton,
                                       AssignNearest, CDPlotButton, Filter, FilterStatus})
    lines->addWidget(w);
  lines->addStretch(1);
  grid->addLayout(lines, 5, 0, 1, 7);
  FilterRow = new QWidget(LabelPanel);
  FilterRow->setObjectName(QStringLiteral("FilterRow"));
  auto* filters = new QHBoxLayout(FilterRow);
  filters->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{InPlotRange, StrengthCheck, Fraction, Label2,
                                                    DiscardDuplicates, AutoRange}) {
    // These controls were made on LabelPanel. As children of FilterRow they are hidden and shown
    // together with it by CheckExtraVisible.
    w->setParent(FilterRow);
    filters->addWidget(w);
  }
  filters->addStretch(1);
  grid->addWidget(FilterRow, 6, 0, 1, 7);
  grid->setColumnStretch(1, 1);
  LabelPanel->setLayout(grid);

  // The matrix panes.
  auto pane = [this](const char* name) {
    auto* p = new QWidget(this);
    p->setObjectName(QLatin1String(name));
    return p;
  };
  auto numberGrid = [](QWidget* owner, const char* name) {
    auto* g = new TNumberGrid(owner);
    g->setObjectName(QLatin1String(name));
    g->CopyLabels = true;
    g->FixedSizeNumbers = true;
    return g;
  };
  OrgPanel = pane("OrgPanel");
  OriginalCaption = new QLabel(QStringLiteral("Original Transition Matrix"), OrgPanel);
  OriginalCaption->setObjectName(QStringLiteral("OriginalCaption"));
  OriginalLabel = new QLabel(OrgPanel);
  OriginalLabel->setObjectName(QStringLiteral("OriginalLabel"));
  OriginalLabel->setToolTip(QStringLiteral("Key to basis state quantum numbers"));
  OriginalLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  OrgHonlLondon = Buttons::HintedCheckBox(OrgPanel, "OrgHonlLondon", "H\u00F6nl-London", "");
  OrgGrid = numberGrid(OrgPanel, "OrgGrid");
  auto* orgTop = new QHBoxLayout;
  orgTop->addWidget(OriginalCaption);
  orgTop->addWidget(OrgHonlLondon);
  orgTop->addWidget(OriginalLabel, 1);
  auto* orgLayout = new QVBoxLayout(OrgPanel);
  orgLayout->setContentsMargins(2, 2, 2, 2);
  orgLayout->addLayout(orgTop);
  orgLayout->addWidget(OrgGrid, 1);
  TranPanel = pane("TranPanel");
  Label8 = new QLabel(QStringLiteral("Transformed Transition Matrix"), TranPanel);
  Label8->setObjectName(QStringLiteral("Label8"));
  TransformedLabel = new QLabel(TranPanel);
  TransformedLabel->setObjectName(QStringLiteral("TransformedLabel"));
  TransformedLabel->setToolTip(QStringLiteral("Key to state labels"));
  TransformedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TranHonlLondon = Buttons::HintedCheckBox(TranPanel, "TranHonlLondon", "H\u00F6nl-London", "");
  Square = Buttons::HintedCheckBox(TranPanel, "Square", "Square", "");
  TranGrid = numberGrid(TranPanel, "TranGrid");
  auto* tranTop = new QHBoxLayout;
  tranTop->addWidget(Label8);
  tranTop->addWidget(TranHonlLondon);
  tranTop->addWidget(Square);
  tranTop->addWidget(TransformedLabel, 1);
  auto* tranLayout = new QVBoxLayout(TranPanel);
  tranLayout->setContentsMargins(2, 2, 2, 2);
  tranLayout->addLayout(tranTop);
  tranLayout->addWidget(TranGrid, 1);
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("Body"));
  Split = new TSplit(body, OrgPanel, TranPanel, TSplitAlign::alTop);
  Split->AutoHide = true;
  // Both boxes stay disabled until CalculateMatrices has a result for which the factors can be
  // shown.
  for (QCheckBox* c : {OrgHonlLondon, TranHonlLondon})
    c->setEnabled(false);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(LabelPanel);
  all->addWidget(body, 1);

  // The spins need their texts before the signals below are connected, since writing a text emits
  // textChanged.
  InstallSpinTexts();
  UpdateSymmetrySpin(UpperSymmetry, nullptr, false);
  UpdateSymmetrySpin(LowerSymmetry, nullptr, false);

  // Every selection control runs the selection when it changes.
  auto change = [this] {
    // textChanged also fires when the program itself writes a spin's text. The m_showing test
    // drops those signals; without it ShowItem and ShowTransitions would start new runs from
    // inside themselves.
    if (!m_showing) GuiCommand::Run([this] { UpperJChange(); });
  };
  for (TSpinBox* s :
       {static_cast<TSpinBox*>(UpperJ), static_cast<TSpinBox*>(LowerJ),
        static_cast<TSpinBox*>(JChange), static_cast<TSpinBox*>(ExcitationRank),
        static_cast<TSpinBox*>(QnoAU), static_cast<TSpinBox*>(QnoAL), static_cast<TSpinBox*>(QnoBU),
        static_cast<TSpinBox*>(QnoBL), UpperSymmetry, LowerSymmetry, UpperIndex, LowerIndex,
        SymChange, IndexChange, QnoAD, QnoBD}) {
    connect(s->Edit(), &QLineEdit::textChanged, this, change);
    // Return runs the selection as a change does.
    connect(s->Edit(), &QLineEdit::returnPressed, this, change);
  }
  for (QCheckBox* c :
       {PlotLines, Perturbations, FullCalculation, Filter, InPlotRange, StrengthCheck,
        DiscardDuplicates, AutoRange, OrgHonlLondon, TranHonlLondon, Square})
    connect(c, &QCheckBox::toggled, this, change);
  connect(Fraction, &QLineEdit::editingFinished, this, change);
  // The activated signal is emitted for a user's choice only, so the list refills and
  // setCurrentIndex calls in ShowItem do not arrive here.
  for (QComboBox* c : {UpperObject, LowerObject, ExcitationType})
    connect(c, QOverload<int>::of(&QComboBox::activated), this, change);
  connect(ActiveObject, QOverload<int>::of(&QComboBox::activated), this,
          [this] { GuiCommand::Run([this] { ComboBoxChange(ActiveObject); }); });
  // Connects any kind of button to a member function without arguments. The generic parameter lets
  // the same lambda take QPushButton as well as the type returned by SpeedButton.
  auto run = [this](auto* b, void (TTransitionForm::*f)()) {
    connect(b, &std::remove_pointer_t<decltype(b)>::clicked, this,
            [this, f] { GuiCommand::Run([this, f] { (this->*f)(); }); });
  };
  run(SimulateButton, &TTransitionForm::SimulateButtonClick);
  run(AllButton, &TTransitionForm::AllButtonClick);
  run(AddButton, &TTransitionForm::AddButtonClick);
  run(ReplaceButton, &TTransitionForm::ReplaceButtonClick);
  run(AssignNearest, &TTransitionForm::AssignNearestClick);
  run(CDPlotButton, &TTransitionForm::CDPlotButtonClick);

  FilterRow->setVisible(false);
  AssignNearest->setVisible(false);
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 110, fm.lineSpacing() * 34);
  TakeDesignSnapshot();
}

TTransitionForm::~TTransitionForm() {
  // The test matters because only the registered instance may withdraw the hook; a form made in
  // another way leaves both alone when it is destroyed.
  if (g_form == this) {
    g_form = nullptr;
    TransitionForm::PrepareFilterHook = nullptr;
  }
}

// Gives the spins their word entries, such as "all", through callbacks that translate between text
// and number. The callbacks read MinValue from the spin at each call, so the words move with the
// minimum when ShowItem changes the range.
void TTransitionForm::InstallSpinTexts() {
  using K = TS::TSpinKind;
  auto words = [](TSpinBox* s, K kind, bool doubled) {
    s->OnGetIntegerValue = [kind](TSpinBox* b, int32_t& v, const std::string& text, bool& ok) {
      int32_t w = 0;
      // On text that is not one of this kind's entries, v and ok keep what the spin put there.
      if (TS::TextToValue(kind, text, b->MinValue, w)) {
        v = w;
        ok = true;
      }
    };
    s->OnSetIntegerValue = [kind, doubled](TSpinBox* b, int32_t v, std::string& text) {
      std::string w;
      if (TS::ValueToText(kind, v, b->MinValue, doubled, w)) text = w;
    };
  };
  for (TSpinBox* s : {static_cast<TSpinBox*>(UpperJ), static_cast<TSpinBox*>(LowerJ),
                      static_cast<TSpinBox*>(QnoAU), static_cast<TSpinBox*>(QnoAL),
                      static_cast<TSpinBox*>(QnoBU), static_cast<TSpinBox*>(QnoBL)})
    words(s, K::skQuantum, true);
  for (TSpinBox* s : {IndexChange, QnoAD, QnoBD}) {
    words(s, K::skQuantum, false);
    // Stepping starts from the last value and knows the minimum, because the lowest entry of these
    // spins means "any" and is not a change next to -998 or -9999.
    s->OnIncrement = [](TSpinBox* b, int32_t& v, int32_t last, int32_t n) {
      v = TS::StepChange(last, b->MinValue, n);
    };
  }
  for (TSpinBox* s : {UpperIndex, LowerIndex})
    words(s, K::skIndex, false);
  words(JChange, K::skJChange, false);
  words(SymChange, K::skSymChange, false);
  // Setting each spin to the value it already has makes it write its text again, now through the
  // callbacks installed above.
  for (TSpinBox* s :
       {UpperSymmetry, LowerSymmetry, SymChange, IndexChange, QnoAD, QnoBD, UpperIndex, LowerIndex})
    s->SetValue(s->CurrentValue());
  for (TSpinBox* s : {static_cast<TSpinBox*>(UpperJ), static_cast<TSpinBox*>(LowerJ),
                      static_cast<TSpinBox*>(JChange), static_cast<TSpinBox*>(QnoAU),
                      static_cast<TSpinBox*>(QnoAL), static_cast<TSpinBox*>(QnoBU),
                      static_cast<TSpinBox*>(QnoBL)})
    s->SetValue(s->CurrentValue());
}

// Binds the window to a mixture. The casts of BaseNode to TMixture elsewhere in the form rely on
// this and still cope with a null node.
TMNodeClass TTransitionForm::BaseNodeClass() const {
  return &TMixture::StaticClassInfo();
}

// The node and index are ignored, as a parameter anywhere in the model can alter the matrices.
// Changes made while a calculation is running are skipped, so a calculation that varies parameters
// does not rebuild the window at every step.
void TTransitionForm::ParameterChanged(TMNode*, int32_t) {
  if (!Global::CalculationInProgress() && CurrentMNode) ShowItem(CurrentMNode);
}

void TTransitionForm::SettingChanged(TMNode* node, int32_t index) {
  // This setting needs the selector filled anew, so Restuff takes the place of the plain refresh
  // used for other settings.
  if (dynamic_cast<TMolecule*>(node) && index == TMolecule::sJAdjustSym) {
    Restuff();
    return;
  }
  if (CurrentMNode) ShowItem(CurrentMNode);
}

// Offers molecules, transition moment groups and single moments, the three kinds Resolve
// understands. The node pointer is stored with the item and read back through ItemObject. Returns
// the index of the new item; other nodes add nothing and give 0.
int32_t TTransitionForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                     QTreeWidgetItem*&) {
  if (!dynamic_cast<TMolecule*>(node) && !dynamic_cast<TTransitionMoments*>(node) &&
      !dynamic_cast<TTransitionMoment*>(node))
    return 0;
  ActiveObject->addItem(Q(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

void TTransitionForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
}

bool TTransitionForm::HasFields() const {
  TSimulation* s = Simulation();
  return s && s->HasFields();
}

// Returns the mixture's first simulation, or null while no mixture is bound; HasFields then
// answers false.
TSimulation* TTransitionForm::Simulation() const {
  auto* mix = dynamic_cast<TMixture*>(BaseNode);
  return mix ? mix->GetSimulation(0) : nullptr;
}

// Works out Molecule, Group and Moment from one node. A moment gives its owning group, and a group
// its molecule, so the three stay consistent. A null node or one of another kind is replaced by
// the first entry of ActiveObject; if that list is empty, all three end up null.
void TTransitionForm::Resolve(TMNode* node) {
  Molecule = nullptr;
  Group = nullptr;
  Moment = nullptr;
  if (!dynamic_cast<TMolecule*>(node) && !dynamic_cast<TTransitionMoments*>(node) &&
      !dynamic_cast<TTransitionMoment*>(node))
    node = ActiveObject->count() > 0 ? static_cast<TMNode*>(ItemObject(ActiveObject, 0)) : nullptr;
  if (auto* m = dynamic_cast<TTransitionMoment*>(node)) {
    Moment = m;
    Group = dynamic_cast<TTransitionMoments*>(m->Owner());
  } else if (auto* g = dynamic_cast<TTransitionMoments*>(node)) {
    Group = g;
  } else if (auto* mol = dynamic_cast<TMolecule*>(node)) {
    Molecule = mol;
    TTransitionMoments* only = nullptr;
    int32_t groups = 0;
    for (int32_t i = 0; i < mol->Count(); ++i)
      if (auto* g2 = dynamic_cast<TTransitionMoments*>(mol->GetItem(i))) {
        only = g2;
        ++groups;
      }
    // A molecule with exactly one group is treated as if that group had been picked. With none or
    // several, Group stays null and the callers work on the whole molecule.
    if (groups == 1) Group = only;
  }
  if (Group) Molecule = Group->Molecule();
}

// Fills both side lists from the bra and ket manifolds of the chosen group, or of every group when
// only a molecule is known. Both manifolds go into both lists, because either one can be the upper
// side. Needs Resolve to have run first.
void TTransitionForm::FillObjectLists() {
  UpperObject->clear();
  LowerObject->clear();
  if (!Molecule) return;
  auto addManifold = [this](QComboBox* list, TManifold* m) {
    if (!m) return;
    for (int i = 0; i < list->count(); ++i) {
      auto* n = static_cast<TMNode*>(ItemObject(list, i));
      // Skips a manifold that is already listed, as when bra and ket are the same or two groups
      // share one. The owner test is needed for single-state manifolds, which are listed through
      // their state and not under their own pointer.
      if (n == m || (n && n->Owner() == m)) return;
    }
    // One state needs only one entry, the state itself. A manifold of three states gives four
    // entries: the manifold for all of them together, then each state.
    if (m->NStates() == 1) {
      TState* s = m->GetState(0);
      list->addItem(Q(s->UniqueName(false)), ObjectData(s));
      return;
    }
    list->addItem(Q(m->UniqueName(false)), ObjectData(m));
    for (int32_t i = 0; i < m->NStates(); ++i)
      list->addItem(Q(m->GetState(i)->UniqueName(false)), ObjectData(m->GetState(i)));
  };
  auto addGroup = [&](TTransitionMoments* g) {
    auto* bra = dynamic_cast<TManifold*>(g->Bra());
    auto* ket = dynamic_cast<TManifold*>(g->Ket());
    for (QComboBox* list : {LowerObject, UpperObject}) {
      addManifold(list, bra);
      addManifold(list, ket);
    }
  };
  if (Group) {
    addGroup(Group);
    return;
  }
  bool groups = false;
  for (int32_t i = 0; i < Molecule->Count(); ++i)
    if (auto* g = dynamic_cast<TTransitionMoments*>(Molecule->GetItem(i))) {
      addGroup(g);
      groups = true;
    }
  // Without any group there are no transitions, so only the lower list gets the manifolds. The
  // upper list stays empty, which ReadSelection passes on as UpperListed being false.
  if (!groups)
    for (int32_t i = 0; i < Molecule->NManifolds(); ++i)
      addManifold(LowerObject, Molecule->GetManifold(i));
}

// Adds "(All)" at the top when the entries belong to more than one manifold, selects the first
// entry and sets up the symmetry spin for it. Must run just once after each FillObjectLists: the
// "(All)" entry holds a null node, and a second pass over it would throw.
void TTransitionForm::CheckForMultipleManifolds(QComboBox* list, TSpinBox* symmetry) {
  TManifold* first = nullptr;
  bool several = false;
  for (int i = 0; i < list->count(); ++i) {
    auto* n = static_cast<TMNode*>(ItemObject(list, i));
    TManifold* m = dynamic_cast<TManifold*>(n);
    if (auto* s = dynamic_cast<TState*>(n)) m = s->Manifold();
    if (!m) throw Exception("CheckForMultipleManifolds");
    if (first && m != first) several = true;
    if (!first) first = m;
  }
  if (several) list->insertItem(0, QStringLiteral("(All)"), ObjectData(nullptr));
  if (list->count() > 0) list->setCurrentIndex(0);
  // With "(All)" on top or an empty list there is no node to take symmetries from, so the spin is
  // set up from the mixture instead.
  auto* chosen = list->count() > 0 ? static_cast<TMNode*>(ItemObject(list, 0)) : nullptr;
  UpdateSymmetrySpin(symmetry, chosen ? chosen : BaseNode, HasFields());
}

// Rebinds the controls to a node: resolves it, refills the lists, adapts the spin ranges while
// keeping the user's choices where they still fit, and makes the node current. With automatic
// replotting on, a run follows once the update has ended.
void TTransitionForm::ShowItem(TMNode* node) {
  m_showing = true;
  Global::BeginGlobalUpdate();
  try {
    Resolve(node);
    // The choices are noted before FillObjectLists clears the lists and are given back by
    // UpdateComboBox further down.
    TMNode* upperChosen =
        UpperObject->currentIndex() >= 0
            ? static_cast<TMNode*>(ItemObject(UpperObject, UpperObject->currentIndex()))
            : nullptr;
    TMNode* lowerChosen =
        LowerObject->currentIndex() >= 0
            ? static_cast<TMNode*>(ItemObject(LowerObject, LowerObject->currentIndex()))
            : nullptr;
    FillObjectLists();
    CheckForMultipleManifolds(UpperObject, UpperSymmetry);
    CheckForMultipleManifolds(LowerObject, LowerSymmetry);
    // J spins: M in static fields runs from -Jmax.
    const bool fields = HasFields();
    int32_t half = 0;
    // HalfSpin is used here as 0 for integer and 1 for half-integer J; the doubled J values of the
    // molecule all share this parity.
    if (Molecule && Molecule->NManifolds() > 0) half = Molecule->GetManifold(0)->HalfSpin(0);
    for (TSpinBox* j : {static_cast<TSpinBox*>(UpperJ), static_cast<TSpinBox*>(LowerJ)}) {
      const int32_t oldMin = j->MinValue;
      // The minimum lies one step below the lowest real value and stands for "all". Without fields
      // it is -2 for integer J, where real values start at 0, and -1 for half-integer J, where
      // they start at 1. With fields M can be negative, so a maximum of 10000 gives -10000 or
      // -10001.
      const int32_t newMin = fields ? -j->MaxValue - half : half - 2;
      int32_t v = j->CurrentValue();
      // A spin standing at its old minimum means "all" and has to follow the minimum; otherwise it
      // would turn into an ordinary number in the new range.
      if (v == oldMin) v = newMin;
      v = std::max(v, newMin);
      // Forces the parity of the molecule: with half 1 a value of 4 becomes 5, and with half 0 a
      // value of 5 becomes 4.
      v = (v & ~1) | half;
      j->MinValue = newMin;
      j->SetValue(std::clamp(v, newMin, j->MaxValue));
    }
    UpdateComboBox(UpperObject, upperChosen);
    UpdateComboBox(LowerObject, lowerChosen);
    TMNode* q = Molecule ? static_cast<TMNode*>(Molecule) : BaseNode;
    UpdateQNoBox(q, ALabel, QnoAU, TQnoType::qtA);
    UpdateQNoBox(q, nullptr, QnoAL, TQnoType::qtA);
    UpdateQNoBox(q, BLabel, QnoBU, TQnoType::qtB);
    UpdateQNoBox(q, nullptr, QnoBL, TQnoType::qtB);
    // ΔJ from -(largest) - 4 ("all", "<>" below the changes) to the largest.
    const int32_t largest = LargestDeltaJ(Molecule);
    const int32_t oldMin = JChange->MinValue;
    const int32_t newMin = -largest - 4;
    int32_t v = JChange->CurrentValue();
    // Offsets 0 and 2 from the minimum are the entries "all" and "<>", so the offset is kept
    // rather than the number. For a largest change of 2 the new minimum is -6: an old -998 over a
    // minimum of -1000 becomes -4, while the real changes -2, 0 and 2 are left as they are.
    if (v - oldMin >= 0 && v - oldMin <= 2) v = newMin + (v - oldMin);
    JChange->MinValue = newMin;
    JChange->MaxValue = largest;
    JChange->SetValue(std::clamp(v, newMin, largest));
    for (TSpinBox* s : {UpperIndex, LowerIndex, SymChange, IndexChange, QnoAD, QnoBD})
      s->SetValue(s->CurrentValue());
    // The most specific object found becomes current: the moment, else the group, else the
    // molecule. Picking a molecule with a single group therefore makes that group the current
    // node.
    SetCurrentMNode(Group ? static_cast<TMNode*>(Moment ? static_cast<TMNode*>(Moment) : Group)
                          : static_cast<TMNode*>(Molecule));
  } catch (...) {
    // Flag and update count are restored by hand on this path as well. If either stayed set,
    // UpperJChange or the signal handler would ignore the controls from then on.
    m_showing = false;
    Global::EndGlobalUpdate(false);
    throw;
  }
  m_showing = false;
  Global::EndGlobalUpdate(false);
  auto* mix = dynamic_cast<TMixture*>(BaseNode);
  // Runs only after the flag is cleared and this update is closed, since it is a run of its own
  // with its own guards.
  if (mix && mix->GetFlag(TMixture::sAutoReplot)) SimulateButtonClick();
}

// Reads one side's list. The "(All)" entry holds a null node and so gives null for both results,
// meaning no restriction.
void TTransitionForm::ReadSide(QComboBox* list, TManifold*& manifold, TState*& state) {
  manifold = nullptr;
  state = nullptr;
  int index = list->currentIndex();
  // A list with one entry leaves no choice, so that entry counts even when none is marked as
  // current.
  if (index < 0 && list->count() == 1) index = 0;
  if (index < 0) return;
  auto* n = static_cast<TMNode*>(ItemObject(list, index));
  if (auto* m = dynamic_cast<TManifold*>(n)) {
    manifold = m;
  } else if (auto* s = dynamic_cast<TState*>(n)) {
    manifold = s->Manifold();
    // The state is reported only if its manifold has others; for a single-state manifold the
    // manifold already says everything.
    if (manifold && manifold->NStates() > 1) state = s;
  }
}

// Translates the controls into a selection. It is built in a local and assigned at the end, so if
// reading a spin throws, Selection still holds the previous one complete.
void TTransitionForm::ReadSelection() {
  TTransitionSelection s;
  auto quantum = [](TSpinBox* b) {
    const int32_t v = b->ValueAB();
    // Both the minimum and the value above it count as "any", because real values begin two
    // higher. With a minimum of -2 that covers -2 and -1, and 0 is the first J; with -1 it covers
    // -1 and 0, and 1 is the first.
    return v == b->MinValue || v == b->MinValue + 1 ? TS::Any : v;
  };
  auto change = [](TSpinBox* b) {
    const int32_t v = b->ValueAB();
    // These spins move in steps of one, so only the minimum itself is special and the next value
    // is already a real change.
    return v == b->MinValue ? TS::Any : v;
  };
  s.UpperJValue = quantum(UpperJ);
  s.LowerJValue = quantum(LowerJ);
  s.JChangeValue = TS::JChangeForRun(JChange->ValueAB(), JChange->MinValue);
  s.IndexChangeValue = change(IndexChange);
  s.UpperA = quantum(QnoAU);
  s.LowerA = quantum(QnoAL);
  s.UpperB = quantum(QnoBU);
  s.LowerB = quantum(QnoBL);
  s.AChange = change(QnoAD);
  // The change is entered in whole steps while the labels are kept in the units of their own
  // spins. With an increment of 2, an entered change of 1 is stored as 2. Any has to be left out,
  // since a multiplied Any would no longer be recognised.
  if (s.AChange != TS::Any) s.AChange *= QnoAU->Increment;
  s.BChange = change(QnoBD);
  if (s.BChange != TS::Any) s.BChange *= QnoBU->Increment;
  s.UpperIndexValue = UpperIndex->ValueAB();
  s.LowerIndexValue = LowerIndex->ValueAB();
  const bool fields = HasFields();
  // With fields present the three symmetry spins are disabled and their values are not used; -1,
  // their lowest entry, is passed instead.
  s.SymmetryChange = fields ? -1 : SymChange->ValueAB();
  s.UpperSym = fields ? -1 : UpperSymmetry->ValueAB();
  s.LowerSym = fields ? -1 : LowerSymmetry->ValueAB();
  ReadSide(UpperObject, s.UpperManifold, s.UpperState);
  ReadSide(LowerObject, s.LowerManifold, s.LowerState);
  s.FullCalculation = FullCalculation->isChecked();
  s.UpperListed = UpperObject->count() > 0;
  s.Molecule = Molecule;
  Selection = s;
}

// ---------------------------------------------------------------- runs

int32_t TTransitionForm::ShowTransitions(bool all, bool add, bool cdPlot, bool filterOnly) {
  // Carries out every kind of run: all widens the plot to the whole spectrum, add sends the lines
  // to the lines window, cdPlot draws common differences, and filterOnly just prepares Selection.
  // Returns the line count, for add the result of ShowNewLines, for filterOnly 1 or 0, and 0 when
  // the run stops early. A hidden window does nothing, so it also supplies no filter.
  if (!isVisible() || !BaseNode) return 0;
  auto* mix = dynamic_cast<TMixture*>(BaseNode);
  TSimulation* sim = Simulation();
  if (!mix || !sim) return 0;
  setWindowTitle(QStringLiteral("Selected Transitions"));
  CheckExtraVisible();
  const bool fields = HasFields();
  // Sets m_showing for the whole run, whichever return ends it, because the spin texts rewritten
  // below would otherwise start another run. It restores the earlier value instead of clearing the
  // flag, so a run inside a guarded section does not lift that guard.
  struct TQuiet {
    bool& Flag;
    bool Was;
    explicit TQuiet(bool& f) : Flag(f), Was(f) { Flag = true; }
    ~TQuiet() { Flag = Was; }
  } quiet(m_showing);
  try {
    Resolve(CurrentMNode);
    JLabel->setText(fields ? QStringLiteral("&M") : QStringLiteral("&J"));
    for (TSpinBox* s : {UpperSymmetry, LowerSymmetry, SymChange})
      s->setEnabled(!fields);
    // Reads what was typed and writes it back in the spin's own form. Unreadable text can throw
    // here, before any calculation has started.
    for (TSpinBox* s : {static_cast<TSpinBox*>(UpperJ), static_cast<TSpinBox*>(LowerJ),
                        static_cast<TSpinBox*>(JChange)})
      s->SetValue(s->ValueAB());
  } catch (const EAbort&) {
    // An abort ends the run without a word; other errors put their message into the label above
    // the first matrix.
    return 0;
  } catch (const std::exception& e) {
    OriginalLabel->setText(Q(e.what()));
    return 0;
  }
  if (!Molecule) return 0;
  setWindowTitle(Q(Molecule->GetName() + " - Selected Transitions"));
  Global::BeginGlobalUpdate();
  // Closes the global update on every way out, exceptions included. It is declared after the quiet
  // guard and therefore destroyed first, so the update ends while m_showing is still set.
  struct TEnd {
    ~TEnd() { Global::EndGlobalUpdate(false); }
  } end;
  Molecule->CheckProperties();
  // A problem of the mixture's fix-up is not this window's to report.
  (void)mix->FixupProperties();
  try {
    ReadSelection();
  } catch (const EAbort&) {
    return 0;
  } catch (const std::exception& e) {
    OriginalLabel->setText(Q(e.what()));
    return 0;
  }
  TTransitionSelection& s = Selection;
  s.CompleteSymmetries(Molecule->LastSym() + 1);
  // An ordinary plot leaves the ranges as the fresh selection has them; only runs whose lines go
  // elsewhere, or the filter, are given the plot ranges here, in the mixture's energy units.
  if (add || cdPlot || filterOnly)
    TS::PlotRanges(*mix, mix->GetEUnits(), s.RangeLows, s.RangeHighs);
  // A filter-only run shows nothing: it makes no block.
  if (!filterOnly) CalculateMatrices();
  // The matrices have been updated by now, so a selection turned down here, or one with Plot
  // unticked below, still shows its blocks.
  if (!s.ParityAllowed(Molecule->NManifolds() > 0 && Molecule->GetManifold(0)->HalfSpin(0) != 0))
    return 0;
  // Unticking Plot holds back only the plain simulate run; the other kinds go on regardless of it.
  if (!add && !cdPlot && !PlotLines->isChecked() && !all && !filterOnly) return 0;
  const bool filtered = s.PrepareFlags();
  // J limits are tested separately from the flags: an upper J of 4 with everything else open still
  // gives 1. A result of 0 means that nothing is restricted and no filter is needed.
  if (filterOnly) {
    const bool j =
        s.UpperJValue != TS::Any || s.LowerJValue != TS::Any || s.JChangeValue != TS::AnyJChange;
    return filtered || j ? 1 : 0;
  }

  // The list is owned here until the plotting branch hands it over, so the add and common
  // difference runs and the early returns free it.
  auto list = std::make_unique<TLineList>(sim->GetUnits(TSimulation::sPlotUnits), false);
  TS::TRunModel model;
  model.Molecule = Molecule;
  model.Group = Group;
  model.Moment = Moment;
  model.Simulation = sim;
  model.Perturbations = Perturbations->isChecked();
  model.Excitation = TS::ExcitationFor(ExcitationType->currentIndex(), ExcitationRank->ValueAB());
  model.Filtered = filtered;
  // An error does not end the run: the lines in the list are still counted and shown, and the
  // message appears in the window title.
  const std::string error = TS::MakeLines(s, model, *list);

  int32_t count = list->NLines;
  // The Filter box is a master switch: the boxes in its row may stay ticked but have no effect
  // without it. When both are ticked, Strength goes first and InPlotRange is not consulted.
  if (Filter->isChecked() && StrengthCheck->isChecked()) {
    const double fraction = TS::ReadFraction(Fraction->text().toStdString());
    std::vector<double> lows, highs;
    // If the plot is going to be widened to all lines, the current ranges must not limit the
    // choice, so the vectors stay empty.
    if (!all && !AutoRange->isChecked()) TS::PlotRanges(*mix, list->Units, lows, highs);
    count = TS::KeepStrongLines(*list, *sim, fraction, lows, highs);
  } else if (Filter->isChecked() && InPlotRange->isChecked() && !add) {
    std::vector<double> lows, highs;
    TS::PlotRanges(*mix, list->Units, lows, highs);
    count = TS::LinesInRanges(*list, lows, highs);
  }
  FilterStatus->setText(Q(std::to_string(count) + " lines"));
  if (!error.empty()) setWindowTitle(Q(error));

  if (add) {
    // Without a lines model there is nowhere to put the lines; the 0 also makes AssignNearestClick
    // stop.
    TLinesModel* lines = LineWindow::WindowModelHook ? LineWindow::WindowModelHook() : nullptr;
    if (!lines) return 0;
    // Every line, whatever its colour, as the list's find of a range would.
    for (int32_t i = 0; i < list->NLines; ++i)
      lines->AddLine(*list->GetPLine(i), list->Units);
    return lines->ShowNewLines(sim, false, Filter->isChecked() && DiscardDuplicates->isChecked(),
                               true);
  }
  if (cdPlot) {
    TransitionMatrices::MakeCDPlot(*list, *sim);
    return count;
  }
  // The selected lines become the mixture's line list and are drawn.
  TLineList* shown = list.release();
  mix->SetLineList(shown);
  // Plot All widens the plot only when a line lies outside it. The limits are converted to the
  // list's units and ordered with min and max, since a conversion can swap them. For limits of 100
  // and 200, a lowest line at 90 sets all, while lines from 110 to 190 leave the plot as it is.
  if (!all && AutoRange->isChecked()) {
    const TResonanceUnits pu = sim->GetUnits(TSimulation::sPlotUnits);
    const double lo =
        double(Units::Convert(sim->GetParameter(TSimulation::pFmin), pu, shown->Units));
    const double hi =
        double(Units::Convert(sim->GetParameter(TSimulation::pFmax), pu, shown->Units));
    if (shown->NLines > 0 &&
        (shown->MinPosition < std::min(lo, hi) || shown->MaxPosition > std::max(lo, hi)))
      all = true;
  }
  // Without a main window nothing is redrawn, but a run for all lines still updates the
  // simulation's limits.
  if (auto* main = dynamic_cast<TMainForm*>(WCompat::MainForm())) {
    if (all) main->FindLimits(shown->NLines == 0);
    main->ShowSimulation();
  } else if (all) {
    PlotRange::FindLimits(*sim, shown, nullptr, false);
  }
  return count;
}

// Fills one grid from a pane. Row 0 and column 0 hold labels, so matrix entries start at 1.
void TTransitionForm::ShowPane(TNumberGrid* grid, const TransitionMatrices::TPane& pane) {
  grid->BeginUpdate();
  grid->Clear();
  // At least one row and one column are kept, so a pane without labels still has a cell that can
  // be marked as empty.
  const int32_t rows = std::max<int32_t>(int32_t(pane.RowLabels.size()), 1);
  const int32_t cols = std::max<int32_t>(int32_t(pane.ColLabels.size()), 1);
  // Squared values are shown as single numbers even if the matrix is complex. Otherwise a complex
  // matrix takes two grid columns for each of its own: three columns need 2 * 3 + 1 = 7 with the
  // labels.
  const bool complex =
      pane.Matrix && !pane.Squared && ComplexMatrix::IsComplexMatrix(pane.Matrix.get());
  grid->SetRowCount(rows + 1);
  grid->SetColCount(complex ? 2 * cols + 1 : cols + 1);
  for (size_t i = 0; i < pane.ColLabels.size(); ++i)
    grid->SetTitle(int32_t(i) + 1, pane.ColLabels[i]);
  for (size_t j = 0; j < pane.RowLabels.size(); ++j)
    grid->SetLbl(int32_t(j) + 1, pane.RowLabels[j]);
  if (pane.NoRows) grid->SetLbl(1, " ");
  if (pane.NoCols) grid->SetTitle(1, " ");
  if (pane.Matrix)
    FormUtils::ShowComplexMatrixInGrid(pane.Matrix.get(), grid, 0,
                                       OrgPanel->width() > grid->width(), pane.Squared, false, 0,
                                       pane.Scale);
  // Where there is no real row, column or matrix, the placeholder cells are marked invalid so that
  // they do not pass for calculated values.
  for (int32_t j = 1; j <= rows; ++j)
    for (int32_t i = 1; i < grid->ColCount(); ++i)
      if (pane.NoRows || pane.NoCols || !pane.Matrix) grid->SetValid(j, i, false);
  grid->SetTitle(0, pane.Corner);
  // The label column is fitted after the update is closed, when all its texts are in place.
  grid->EndUpdate();
  grid->AutoAdjustColumn(0, false, true);
}

// Computes the blocks for the current Selection and shows them in one of three ways: nothing, a
// single block with its eigenvalues, or the original and transformed matrices together.
// ReadSelection must have run before, as the selection is taken from there and only the display
// options are read from the boxes.
void TTransitionForm::CalculateMatrices() {
  for (QCheckBox* c : {OrgHonlLondon, TranHonlLondon})
    c->setEnabled(false);
  TransitionMatrices::TOptions options;
  options.OrgHonlLondon = OrgHonlLondon->isChecked();
  options.TranHonlLondon = TranHonlLondon->isChecked();
  options.Square = Square->isChecked();
  Display = TransitionMatrices::CalculateMatrices(Selection, Molecule, Group, Moment, Simulation(),
                                                  Perturbations->isChecked(), options);
  using K = TransitionMatrices::TDisplay::TKind;
  // Removes a label callback before the grid is refilled, so that the new display does not take
  // its row labels from an earlier one.
  OrgGrid->OnGetCellLabel = nullptr;
  if (Display.Kind == K::kNone) {
    OrgGrid->Blank();
    TranGrid->Blank();
    OriginalCaption->setText(QStringLiteral("Original Transition Matrix"));
    Split->OneWindowVisible(OrgPanel);
  } else if (Display.Kind == K::kOneBlock) {
    Split->OneWindowVisible(OrgPanel);
    OrgGrid->SetTitle(0, "");
    const std::string title =
        FormUtils::ShowEigenvaluesInGrid(Display.OneBlock, OrgGrid, OriginalLabel, 0);
    OriginalCaption->setText(Q(Display.OneBlockTitle + title));
    // The level numbers before the labels.
    for (int32_t r = 1; r < OrgGrid->RowCount(); ++r)
      OrgGrid->SetLbl(r, std::to_string(r));
    OrgGrid->viewport()->update();
  } else {
    Split->MakeBothVisible();
    OriginalCaption->setText(Q(Display.OriginalCaption));
    OriginalLabel->setText(Q(Display.OriginalLabel));
    TransformedLabel->setText(Q(Display.TransformedLabel));
    for (QCheckBox* c : {OrgHonlLondon, TranHonlLondon})
      c->setEnabled(Display.HonlLondonEnabled);
    {
      // Setting the box to match the result would emit toggled, which is the signal that asks for
      // a new run.
      const QSignalBlocker block(Square);
      Square->setEnabled(Display.SquareEnabled);
      Square->setChecked(Display.SquareChecked);
    }
    ShowPane(OrgGrid, Display.Original);
    ShowPane(TranGrid, Display.Transformed);
  }
  // The blocks live only during the run; the grids keep what they show.
  Display.OneBlock = nullptr;
  Display.Upper.reset();
  Display.Lower.reset();
}

// Returns a callback that accepts or refuses a line by the current controls, or an empty one if
// nothing is restricted. The callback holds this form and reads Selection at each call: it must
// not outlive the form, and a later run changes what it lets through.
TOnAddLine TTransitionForm::PrepareFilter() {
  if (ShowTransitions(false, false, false, true) != 1) return nullptr;
  return [this](TLine& line, bool reversed) { return Selection.ExternalFilter(line, reversed); };
}

// The common handler for the selection controls, not just the upper J. During a global update or
// before a mixture is bound it does nothing; without automatic replotting it only brings the
// optional controls up to date.
void TTransitionForm::UpperJChange() {
  if (Global::GlobalUpdateCount() > 0 || !BaseNode) return;
  CheckExtraVisible();
  auto* mix = dynamic_cast<TMixture*>(BaseNode);
  if (mix && mix->GetFlag(TMixture::sAutoReplot)) SimulateButtonClick();
}

// Shows the filter row according to its box, and the Nearest button only while the lines window
// has its extended panel open.
void TTransitionForm::CheckExtraVisible() {
  FilterRow->setVisible(Filter->isChecked());
  const TransitionFrm::TLineWindowCommands& c = TransitionFrm::LineWindowCommands();
  AssignNearest->setVisible(c.ExtendedPanelVisible && c.ExtendedPanelVisible());
}

// The residual windows are refreshed after the run, when Selection already reflects the controls.
void TTransitionForm::SimulateButtonClick() {
  ShowTransitions(false, false, false, false);
  LineResidFrm::UpdateFilteredResidualWindows();
}

void TTransitionForm::AllButtonClick() {
  ShowTransitions(true, false, false, false);
}

void TTransitionForm::AddButtonClick() {
  ShowTransitions(false, true, false, false);
}

// The clearing has to come first; done after the add, it could take the new lines away with the
// old ones.
void TTransitionForm::ReplaceButtonClick() {
  const TransitionFrm::TLineWindowCommands& c = TransitionFrm::LineWindowCommands();
  if (c.ClearUnset) c.ClearUnset();
  AddButtonClick();
}

// Adds the lines, then assigns, fits and tests the fit, in that order because each step builds on
// the one before. The button's visibility is refreshed and tested first, as the lines window may
// have closed its panel since; if no line was added, the fit is not touched.
void TTransitionForm::AssignNearestClick() {
  CheckExtraVisible();
  if (!AssignNearest->isVisible()) return;
  if (ShowTransitions(false, true, false, false) <= 0) return;
  const TransitionFrm::TLineWindowCommands& c = TransitionFrm::LineWindowCommands();
  if (c.Nearest) c.Nearest();
  if (c.Fit) c.Fit();
  if (c.TestFit) c.TestFit();
}

void TTransitionForm::CDPlotButtonClick() {
  ShowTransitions(false, false, true, false);
}

// The buttons that feed the lines window or make the difference plot are disabled during a
// calculation. Simulate and Plot All are not among them.
void TTransitionForm::UpdateActions() {
  TChildForm::UpdateActions();
  const bool busy = Global::CalculationInProgress();
  for (QPushButton* b : {AddButton, ReplaceButton, AssignNearest, CDPlotButton})
    b->setEnabled(!busy);
}

// Treats the J change spin specially when settings are saved or loaded, because the number behind
// "<>" depends on the molecule: it is -4 for a largest change of 2, but -4 is a real change when
// the largest is 4.
void TTransitionForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                      std::string& hint, bool& handled, TSettingType& type,
                                      bool load) {
  if (component == JChange) {
    if (load) {
      // A stored "<>" lies below the spin's current range.
      JChange->MinValue = TS::RestoreJChangeMinimum;
    } else {
      // The base class writes the plain number first; if the spin stands at "<>", two above its
      // minimum, that number is then replaced by one that does not depend on the current range.
      TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
      if (handled && JChange->CurrentValue() == JChange->MinValue + 2)
        value = std::to_string(TS::JChangeSetting(JChange->CurrentValue(), JChange->MinValue));
      return;
    }
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
}

void TTransitionForm::resizeEvent(QResizeEvent* event) {
  TChildForm::resizeEvent(event);
}

void TTransitionForm::closeEvent(QCloseEvent* event) {
  // The choices of both sides are saved before the base class handles the closing.
  SaveComboBox(UpperObject);
  SaveComboBox(LowerObject);
  TChildForm::closeEvent(event);
}

// ---------------------------------------------------------------- the instance

namespace TransitionFrm {

TTransitionForm* TransitionForm() {
  return g_form;
}

// Creates the window on the first call and returns the same one afterwards, in which case parent
// is ignored.
TTransitionForm* MakeTransitionForm(QWidget* parent) {
  if (g_form) return g_form;
  g_form = new TTransitionForm(parent);
  // Parented to the main window, it is still a window of its own.
  g_form->setWindowFlag(Qt::Window);
  // The hook captures nothing and looks up g_form at each call, so without a form it returns an
  // empty filter.
  TransitionForm::PrepareFilterHook = [] {
    return g_form ? g_form->PrepareFilter() : TOnAddLine();
  };
  return g_form;
}

// May be called when no form exists or a parent has already deleted it: g_form is then null and
// the delete has no effect.
void FreeTransitionForm() {
  delete g_form;
  g_form = nullptr;
  TransitionForm::PrepareFilterHook = nullptr;
}

} // namespace TransitionFrm
