/*
 * Shows the Hamiltonian matrix and the eigenvalues of a chosen state or manifold at one angular
 * momentum and symmetry. Edits and model changes end in JChange, which computes nothing itself but
 * marks the window and requests an update; ShowItem does the work. It corrects the fields to what
 * the manifold allows, builds a private eigenvalue block, puts its matrices on the upper grid,
 * diagonalizes them and fills the lower one. The basis labels and the complex flag it leaves
 * behind are what EigGridGetCellLabel later uses to turn numbers into labels. Rows selected in the
 * lower grid can be added to or removed from the manifold's populations.
 */
#include "orvante/gui/StateInfo.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/engine/StaticField.h"
#include "orvante/gui/FormUtils.h"
#include "utils/ComplexMatrix.h"
#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"
#include "wutils/gui/Split.h"

namespace {

// Not an owner: SetInstance stores the pointer and the window's destructor clears it.
TStatesForm* g_instance = nullptr;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// A block of its own for the display, freed with its matrices however the
// rebuild ends.
struct TOwnBlock {
  // Members are destroyed in reverse order, so the matrices go before the block that they were
  // made from.
  std::unique_ptr<TEigenvalues> Block;
  TEigenvalues::TComplexMatrices Matrices;
};

QLabel* NewLabel(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QString::fromUtf8(name));
  return l;
}

} // namespace

namespace StateInfo {

// The inverse of ReadSpinCount: 0 is written as "all", and other values, negative ones included,
// as plain numbers.
std::string SpinCountText(int32_t value) {
  return value == 0 ? std::string("all") : IntToStr(value);
}

// Only the exact lower-case "all" stands for 0; other text has to be a whole number, otherwise the
// result is false.
bool ReadSpinCount(const std::string& text, int32_t& value) {
  if (text == "all") {
    value = 0;
    return true;
  }
  return TryStrToInt(text, value);
}

} // namespace StateInfo

TStatesForm* TStatesForm::Instance() {
  return g_instance;
}

void TStatesForm::SetInstance(TStatesForm* form) {
  g_instance = form;
}

TStatesForm::TStatesForm(QWidget* parent) : TChildForm(parent) {
  setObjectName(QStringLiteral("StatesForm"));
  setWindowTitle(QStringLiteral("State Details"));
  BuildControls();
  UpdateSymmetrySpin(Symmetry, nullptr, false);
  for (TNumberGrid* g : {HamGrid, EigGrid}) {
    g->CopyLabels = true;
    g->FixedSizeNumbers = true;
  }
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 70, fm.height() * 22);
}

TStatesForm::~TStatesForm() {
  // The check keeps the destruction of a second window from clearing the pointer to the registered
  // one.
  if (g_instance == this) g_instance = nullptr;
}

void TStatesForm::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  LabelPanel = new QWidget(this);
  LabelPanel->setObjectName(QStringLiteral("LabelPanel"));
  auto* top = new QGridLayout(LabelPanel);
  top->setContentsMargins(4, 2, 4, 2);
  Label2 = NewLabel("Label2", "J", LabelPanel);
  J = new TQuantumSpin(LabelPanel);
  J->setObjectName(QStringLiteral("J"));
  J->setToolTip(QStringLiteral("Required J"));
  J->MaxValue = 10000;
  Label3 = NewLabel("Label3", "Symmetry", LabelPanel);
  Symmetry = new TSpinBox(LabelPanel);
  Symmetry->setObjectName(QStringLiteral("Symmetry"));
  Symmetry->setToolTip(QStringLiteral("Required symmetry number"));
  Label1 = NewLabel("Label1", "State/Manifold:", LabelPanel);
  ActiveObject = new QComboBox(LabelPanel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  ActiveObject->setToolTip(QStringLiteral("Required state or manifold"));
  Perturbations = new QCheckBox(QStringLiteral("&Perturbations"), LabelPanel);
  Perturbations->setObjectName(QStringLiteral("Perturbations"));
  Perturbations->setToolTip(QStringLiteral("Include Perturbations in Displayed Matrix"));
  Perturbations->setChecked(true);
  Label4 = NewLabel("Label4", "Sp&ins:", LabelPanel);
  IgnoreSpins = new TSpinBox(LabelPanel);
  IgnoreSpins->setObjectName(QStringLiteral("IgnoreSpins"));
  IgnoreSpins->setToolTip(
      QStringLiteral("Set how many nuclear and electron spins to include in calculation"));
  // Negative entries are meaningful: ShowItem takes -2 as two spins to omit, and 0, shown as
  // "all", as none.
  IgnoreSpins->MinValue = -99;
  Label4->setBuddy(IgnoreSpins->Edit());
  const int spinWidth = fontMetrics().averageCharWidth() * 10;
  for (QWidget* w : {static_cast<QWidget*>(J), static_cast<QWidget*>(Symmetry),
                     static_cast<QWidget*>(IgnoreSpins)}) {
    w->setFixedWidth(spinWidth);
  }
  // The selector takes the width the others leave.
  ActiveObject->setSizePolicy(QSizePolicy::Expanding, ActiveObject->sizePolicy().verticalPolicy());
  // The width hint follows the minimum length set below and not the longest entry, so long state
  // names do not force the window wider.
  ActiveObject->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ActiveObject->setMinimumContentsLength(16);
  top->addWidget(Label2, 0, 0);
  top->addWidget(J, 1, 0);
  top->addWidget(Label3, 0, 1);
  top->addWidget(Symmetry, 1, 1);
  top->addWidget(Label1, 0, 2);
  top->addWidget(ActiveObject, 1, 2);
  top->addWidget(Perturbations, 1, 3);
  top->addWidget(Label4, 0, 4);
  top->addWidget(IgnoreSpins, 1, 4);
  top->setColumnStretch(2, 1);
  outer->addWidget(LabelPanel);

  auto* body = new QWidget(this);
  outer->addWidget(body, 1);
  HamPanel = new QWidget(body);
  HamPanel->setObjectName(QStringLiteral("HamPanel"));
  auto* ham = new QVBoxLayout(HamPanel);
  ham->setContentsMargins(2, 2, 2, 2);
  auto* hamTop = new QHBoxLayout;
  HamiltonianLabel = NewLabel("HamiltonianLabel", "Hamiltonian Matrix", HamPanel);
  HamLabel = NewLabel("HamLabel", "", HamPanel);
  HamLabel->setToolTip(QStringLiteral("Key to basis state quantum numbers"));
  HamLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Blocked = new QCheckBox(QStringLiteral("&Blocked"), HamPanel);
  Blocked->setObjectName(QStringLiteral("Blocked"));
  Blocked->setToolTip(QStringLiteral("Find blocks of unconnected states"));
  hamTop->addWidget(HamiltonianLabel);
  hamTop->addStretch(1);
  hamTop->addWidget(HamLabel);
  hamTop->addWidget(Blocked);
  ham->addLayout(hamTop);
  HamGrid = new TNumberGrid(HamPanel);
  HamGrid->setObjectName(QStringLiteral("HamGrid"));
  HamGrid->SetOptions(HamGrid->Options() | goRangeSelect);
  ham->addWidget(HamGrid, 1);

  EigPanel = new QWidget(body);
  EigPanel->setObjectName(QStringLiteral("EigPanel"));
  auto* eig = new QVBoxLayout(EigPanel);
  eig->setContentsMargins(2, 2, 2, 2);
  auto* eigTop = new QHBoxLayout;
  EigenValuesLabel = NewLabel("EigenValuesLabel", "Eigenvalues", EigPanel);
  nBasisLabel = NewLabel("nBasisLabel", "&Basis States:", EigPanel);
  nBasisSpinBox = new TSpinBox(EigPanel);
  nBasisSpinBox->setObjectName(QStringLiteral("nBasisSpinBox"));
  nBasisSpinBox->setToolTip(QStringLiteral("How many basis states to show for each level"));
  nBasisSpinBox->MaxValue = 20;
  nBasisSpinBox->setFixedWidth(spinWidth);
  nBasisLabel->setBuddy(nBasisSpinBox->Edit());
  EigLabel = NewLabel("EigLabel", "", EigPanel);
  EigLabel->setToolTip(QStringLiteral("Key to state labels"));
  EigLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  eigTop->addWidget(EigenValuesLabel);
  eigTop->addSpacing(4);
  eigTop->addWidget(nBasisLabel);
  eigTop->addSpacing(2);
  eigTop->addWidget(nBasisSpinBox);
  eigTop->addStretch(1);
  eigTop->addWidget(EigLabel);
  eig->addLayout(eigTop);
  EigGrid = new TNumberGrid(EigPanel);
  EigGrid->setObjectName(QStringLiteral("EigGrid"));
  EigGrid->SetOptions(EigGrid->Options() | goRangeSelect);
  eig->addWidget(EigGrid, 1);
  // The grid holds numbers only; this hook supplies text for the cells that stand for labels.
  EigGrid->OnGetCellLabel = [this](int32_t col, int32_t row, std::string& s, bool& handled) {
    EigGridGetCellLabel(col, row, s, handled);
  };
  Split = new TSplit(body, HamPanel, EigPanel, TSplitAlign::alTop);

  EigenvaluesPopupMenu = new QMenu(this);
  EigenvaluesPopupMenu->setObjectName(QStringLiteral("EigenvaluesPopupMenu"));
  const auto item = [this](const char* name, const char* caption, const char* keys,
                           std::function<void()> call) {
    QAction* a = EigenvaluesPopupMenu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromUtf8(name));
    a->setShortcut(QKeySequence(QString::fromUtf8(keys)));
    // With this context the shortcut works only while a widget holding the action has the focus,
    // which is why the action is added to EigGrid as well as to the menu. Ctrl+C in another
    // control is left alone.
    a->setShortcutContext(Qt::WidgetShortcut);
    EigGrid->addAction(a);
    connect(a, &QAction::triggered, this, [call = std::move(call)] { GuiCommand::Run(call); });
    return a;
  };
  AddtopopulationselectionItem =
      item("AddtopopulationselectionItem", "&Add to population selection", "Ctrl+A",
           [this] { AddtopopulationselectionItemClick(true); });
  RemovefrompopulationselectionItem =
      item("RemovefrompopulationselectionItem", "&Remove from population selection", "Ctrl+R",
           [this] { AddtopopulationselectionItemClick(false); });
  CopyItem = item("CopyItem", "&Copy", "Ctrl+C", [this] { CopyItemClick(); });
  EigGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(EigGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // A scroll area reports the menu position in viewport coordinates, so the viewport and not the
    // grid has to do the mapping.
    EigenvaluesPopupMenu->popup(EigGrid->viewport()->mapToGlobal(p));
  });

  // Every control only asks for one rebuild.
  for (TSpinBox* s : {static_cast<TSpinBox*>(J), Symmetry, IgnoreSpins, nBasisSpinBox})
    connect(s->Edit(), &QLineEdit::textChanged, this, [this] { JChange(); });
  // The clicked signal comes from the user and not from setChecked, so setting a box in code asks
  // for no rebuild.
  for (QCheckBox* c : {Perturbations, Blocked})
    connect(c, &QCheckBox::clicked, this, [this] { JChange(); });
  for (TSpinBox* s : {IgnoreSpins, nBasisSpinBox}) {
    // Parses into a local first: text that is not a count leaves value and ok as the caller set
    // them.
    s->OnGetIntegerValue = [](TSpinBox*, int32_t& value, const std::string& text, bool& ok) {
      int32_t v = 0;
      if (StateInfo::ReadSpinCount(text, v)) {
        value = v;
        ok = true;
      }
    };
    s->OnSetIntegerValue = [](TSpinBox*, int32_t value, std::string& text) {
      text = StateInfo::SpinCountText(value);
    };
    // Set after the hooks are in place, so that the starting 0 can appear as "all".
    s->SetValue(0);
  }
  // The activated signal is sent for the user's choices only, so filling the list or selecting an
  // entry in code does not come back here.
  connect(ActiveObject, QOverload<int>::of(&QComboBox::activated), this,
          [this] { GuiCommand::Run([this] { ComboBoxChange(ActiveObject); }); });
}

// ---------------------------------------------------------------- the base

TMNodeClass TStatesForm::BaseNodeClass() const {
  return &TMixture::StaticClassInfo();
}

void TStatesForm::SetBaseNode(TMNode* node) {
  // Forgetting the molecule makes the next StuffSelector read the Blocked setting again, even if a
  // new molecule happens to have the old one's address.
  LastMolecule = nullptr;
  TChildForm::SetBaseNode(node);
}

void TStatesForm::ParameterChanged(TMNode*, int32_t) {
  JChange();
}

void TStatesForm::SettingChanged(TMNode*, int32_t) {
  JChange();
}

void TStatesForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TChildForm::MNodeChange(node, change, index);
  // Only parameter and setting changes within the same tree as the base node count; changes
  // elsewhere cannot alter what is shown here.
  if ((change == TMNodeChange::mnParameterChange || change == TMNodeChange::mnSettingChange) &&
      node && BaseNode && node->Root() == BaseNode->Root())
    JChange();
}

void TStatesForm::JChange() {
  // Several changes before the update runs just set the same flag again, so typing a number does
  // not start a calculation for each digit.
  RestuffPending = true;
  RequestUpdateActions();
}

void TStatesForm::StuffSelector(TMNode* node) {
  StuffSelectorHelper(node, ActiveObject);
  // Climbs from the current node to the molecule that contains it. Blocked takes that molecule's
  // flag only when the molecule differs from the last one, so the user's own tick survives
  // refreshes within one molecule.
  TMNode* n = CurrentMNode;
  while (n && !dynamic_cast<TMolecule*>(n))
    n = n->Owner();
  if (auto* m = dynamic_cast<TMolecule*>(n); m && m != LastMolecule) {
    LastMolecule = m;
    const QSignalBlocker block(Blocked);
    Blocked->setChecked(m->GetFlag(TMolecule::sBlockMatrix));
  }
}

// Offers states, and manifolds of more than one state; a manifold with a single state is
// represented by that state. Returns the index of the new entry, or 0 when nothing was added,
// which is also the index of a first entry.
int32_t TStatesForm::StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                                 QTreeWidgetItem*&) {
  auto* manifold = dynamic_cast<TManifold*>(node);
  if (!dynamic_cast<TState*>(node) && !(manifold && manifold->NStates() > 1)) return 0;
  // The pointer is stored as a TMNode*, the type ShowItem casts it back to; storing a derived
  // pointer would make that cast from void* unreliable.
  ActiveObject->addItem(Q(kind + name), ObjectData(node));
  return ActiveObject->count() - 1;
}

bool TStatesForm::HasFields() const {
  auto* mix = dynamic_cast<TMixture*>(BaseNode);
  // Only the mixture's first simulation is asked. Without a mixture or a simulation the answer is
  // false, and the window works by J and symmetry.
  TSimulation* sim = mix ? mix->GetSimulation(0) : nullptr;
  return sim && sim->HasFields();
}

TManifold* TStatesForm::CurrentManifold() const {
  if (auto* s = dynamic_cast<TState*>(CurrentMNode)) return s->Manifold();
  return dynamic_cast<TManifold*>(CurrentMNode);
}

// ---------------------------------------------------------------- showing

void TStatesForm::ShowItem(TMNode* node) {
  // A hidden window does no calculation.
  if (!isVisible()) return;
  bool fields = false;
  try {
    // Each field is read and written back inside the try block, so an exception from an entry or
    // from the property check is shown in bold in HamLabel, with both grids blanked, and does not
    // leave this method.
    IgnoreSpins->SetValue(IgnoreSpins->ValueAB());
    J->SetValue(J->ValueAB());
    if (BaseNode) {
      BaseNode->CheckProperties();
      fields = HasFields();
    }
    UpdateSymmetrySpin(Symmetry, node, fields);
    nBasisSpinBox->SetValue(nBasisSpinBox->ValueAB());
    if (node) SetItemIndex(ActiveObject, node);
  } catch (const std::exception& e) {
    HamGrid->Blank();
    EigGrid->Blank();
    QFont bold = HamLabel->font();
    bold.setBold(true);
    HamLabel->setFont(bold);
    HamLabel->setText(Q(e.what()));
    return;
  }
  // Takes back the bold type that an earlier failure may have left.
  QFont normal = HamLabel->font();
  normal.setBold(false);
  HamLabel->setFont(normal);
  setWindowTitle(QStringLiteral("State Details"));
  if (!node) return;
  setWindowTitle(Q(node->UniqueName(false) + " - Details"));

  TChildForm::BeginGlobalUpdate();
  // A local object ends the global update on every way out, including the early return for no
  // manifold and an exception from the calculation.
  struct TEnd {
    ~TEnd() { TChildForm::EndGlobalUpdate(false); }
  } end;
  // Find the manifold and the state; a node of neither kind falls back on
  // the selector's first entry.
  TManifold* manifold = nullptr;
  TState* state = nullptr;
  // A molecule, for example, takes the last branch and is replaced by the first entry, whose
  // manifold the second pass finds. An empty selector gives null and ends the loop, and the limit
  // of three ends it when no manifold turns up. A state that is alone in its manifold leaves state
  // null, so the whole manifold is used.
  for (int tries = 0; !manifold && node && tries < 3; ++tries) {
    if (auto* s = dynamic_cast<TState*>(node)) {
      manifold = s->Manifold();
      if (manifold && manifold->NStates() > 1) state = s;
    } else if (auto* m = dynamic_cast<TManifold*>(node)) {
      manifold = m;
    } else {
      node =
          ActiveObject->count() > 0 ? static_cast<TMNode*>(ItemObject(ActiveObject, 0)) : nullptr;
    }
  }
  if (!manifold) {
    HamiltonianLabel->setText(QStringLiteral("No states"));
    EigenValuesLabel->setText(QStringLiteral("No states"));
    HamGrid->Blank();
    EigGrid->Blank();
    return;
  }
  manifold->CheckProperties();
  if (TMNode* root = manifold->Root()) root->FixupProperties();
  // The node may have been replaced in the loop above, so this makes the current node the one
  // shown, which the population commands then act on.
  SetCurrentMNode(node);

  // The entry counts downwards from "all": -2 gives omit = 2, while 0 and positive entries give 0.
  // The clamp keeps the count within the eight bits of omit.
  const int32_t spins = -IgnoreSpins->Value();
  const uint8_t omit = uint8_t(std::clamp(spins, 0, 255));
  const int32_t p = manifold->HalfSpin(omit);
  int32_t sym;
  int32_t jv;
  {
    // Writing these fields would otherwise reach JChange through textChanged and make each rebuild
    // request another.
    const QSignalBlocker bj(J->Edit());
    const QSignalBlocker bs(Symmetry->Edit());
    // Read before the range changes: a value outside the new range would be
    // "corrected" by the read.
    const int32_t raw = J->Value();
    if (fields) {
      J->MinValue = -J->MaxValue;
      // The lowest bit is replaced by the manifold's half-spin bit: raw 4 with p = 1 becomes 5,
      // and raw -5 with p = 0 becomes -6. Negative values are allowed with fields, and symmetry is
      // then not used, which -1 stands for.
      jv = (raw & ~1) | p;
      J->SetValue(jv);
      sym = -1;
    } else {
      J->MinValue = 0;
      // Drops a sign left from working with fields, then sets the parity: raw -5 with p = 0
      // becomes 4.
      jv = (std::abs(raw) & ~1) | p;
      jv = std::max(jv, p);
      J->SetValue(jv);
      J->MinValue = p;
      const int32_t nsym = manifold->NSym();
      int32_t shown = Symmetry->Value();
      // The limit is first kept wide enough for the old value and narrowed only after the new one
      // is in. With 5 shown and four symmetries, the maximum is 5, the value becomes 3, and then
      // the maximum becomes 3.
      Symmetry->MaxValue = std::max(shown, nsym - 1);
      if (shown >= nsym) shown = nsym - 1;
      Symmetry->SetValue(shown);
      Symmetry->MaxValue = nsym - 1;
      TMolecule* mol = manifold->Molecule();
      sym = mol ? mol->JAdjustedSym(jv, shown) : shown;
    }
  }

  auto* mix = dynamic_cast<TMixture*>(manifold->Root());
  TSimulation* sim = mix ? mix->GetSimulation(0) : nullptr;
  // Without a simulation the block is calculated at zero field.
  const TStaticFields staticFields = sim ? sim->GetExField() : StaticField::ZeroField;
  TOwnBlock own;
  own.Block = std::make_unique<TEigenvalues>(manifold, jv, sym, staticFields,
                                             Perturbations->isChecked(), state, omit);
  TEigenvalues* e = own.Block.get();
  e->MakeBasis(mix ? mix->GetBasisOrder() : TBasisOrder::boDefault);
  ++m_rebuilds;
  // The basis is numbered from 1, and Basis[1] is read further down, so an empty basis has to be
  // dealt with here.
  if (e->NBasis <= 0) {
    HamiltonianLabel->setText(QStringLiteral("No states"));
    EigenValuesLabel->setText(QStringLiteral("No states"));
    HamGrid->Blank();
    EigGrid->Blank();
  } else {
    const int32_t n = e->NBasis;
    e->MakeHamiltonian(own.Matrices, Blocked->isChecked());
    // A complex element takes two columns, so three basis states need 7 columns with the label
    // column, against 4 for a real matrix.
    const bool complex =
        !own.Matrices.empty() && ComplexMatrix::IsComplexMatrix(own.Matrices[0].get());
    // Widths fitted to every row only while the grid has room to spare.
    const bool allRows = HamGrid->width() < HamPanel->width();
    HamGrid->BeginUpdate();
    HamGrid->Clear();
    HamGrid->SetRowCount(n + 1);
    HamGrid->SetColCount(complex ? 2 * n + 1 : n + 1);
    for (int32_t i = 1; i <= n; ++i) {
      const std::string label = e->Basis[size_t(i)]->BasisLabel();
      HamGrid->SetTitle(i, label);
      HamGrid->SetLbl(i, label);
    }
    if (own.Matrices.size() == 1) {
      FormUtils::ShowComplexMatrixInGrid(own.Matrices[0].get(), HamGrid, 0, allRows, false, false,
                                         0, 1.0);
    } else {
      // The blocks along the diagonal, the last one at the bottom right;
      // the cells outside them stay empty.
      int32_t c = HamGrid->ColCount() - 1;
      // Counts down with an unsigned index: the test comes before the decrement, so the loop ends
      // after block 0. With complex blocks of 2 and 3 states there are 11 columns and c starts at
      // 10; the last block moves it to 4, the first to 0.
      for (size_t k = own.Matrices.size(); k-- > 0;) {
        const TComplexMatrix* m = own.Matrices[k].get();
        const int32_t nb = m->RowCount();
        const bool cx = ComplexMatrix::IsComplexMatrix(m);
        c -= nb;
        if (cx) c -= nb;
        if (!cx) {
          FormUtils::ShowComplexMatrixInGrid(m, HamGrid, c, allRows, false, false, c, 1.0);
        } else {
          // With two columns to a state, c columns to the left mean c / 2 earlier states. For c =
          // 4, columns 5 to 7 get the labels of states 3 to 5, replacing titles set earlier as if
          // each state had one column.
          for (int32_t t = 1; t <= nb; ++t)
            HamGrid->SetTitle(c + t, e->Basis[size_t(c / 2 + t)]->BasisLabel());
          FormUtils::ShowComplexMatrixInGrid(m, HamGrid, c, allRows, false, false, c / 2, 1.0);
        }
      }
    }
    HamGrid->EndUpdate();
    TMolecule* mol = manifold->Molecule();
    std::string title = "Hamiltonian matrix for Sym = " + (mol ? mol->BothSymNames(jv, sym) : "");
    if (own.Matrices.size() > 1)
      title += " (" + IntToStr(int32_t(own.Matrices.size())) + " blocks)";
    HamiltonianLabel->setText(Q(title));
    HamGrid->AutoAdjustColumn(0, false, true);
    HamLabel->setText(Q("| " + e->Basis[1]->BasisLabelKey() + " >"));
    // The quantum number's caption follows the block: M with fields, F when the basis has
    // hyperfine spins, J otherwise.
    Label2->setText(e->HasFields                    ? QStringLiteral("M")
                    : e->Basis[1]->NHyperfine() > 0 ? QStringLiteral("F")
                                                    : QStringLiteral("J"));
    // The Hamiltonian is already on its grid, so its display does not depend on what diagonalizing
    // does to the matrices.
    e->Diagonalize(own.Matrices, true, manifold->GetFlag(TManifold::sEigenSearch),
                   manifold->GetFlag(TManifold::sLimitSearch));
    if (manifold->HasWidth) e->MakeWidths(TPrintLevel::plNone);
    // The labels are kept because the block is gone once this method returns, while the grid goes
    // on asking for cell text. The list counts from 0 and the basis from 1. With a count of 0 it
    // stays empty, and the cells keep their numbers.
    BasisLabels.clear();
    if (nBasisSpinBox->Value() > 0)
      for (int32_t i = 1; i <= n; ++i)
        BasisLabels.push_back(e->Basis[size_t(i)]->BasisLabel());
    ComplexVectors = e->Vectors && ComplexMatrix::IsComplexMatrix(e->Vectors.get());
    EigenValuesLabel->setText(
        Q(FormUtils::ShowEigenvaluesInGrid(e, EigGrid, EigLabel, nBasisSpinBox->Value())));
    // The columns that show basis labels in place of numbers fit the labels.
    if (!BasisLabels.empty()) {
      const int32_t step = ComplexVectors ? 3 : 2;
      const int32_t k = std::min(int32_t(BasisLabels.size()), nBasisSpinBox->Value());
      // Each shown basis state has a group of two columns, or three for complex vectors, and the
      // last of the group holds the label. With 12 columns, k = 2 and step = 3, this visits
      // columns 8 and 11.
      for (int32_t c = EigGrid->ColCount() - k * step + step - 1; c < EigGrid->ColCount();
           c += step)
        EigGrid->AutoAdjustColumn(c, true, true);
    }
  }
  EigGrid->viewport()->update();
}

void TStatesForm::EigGridGetCellLabel(int32_t col, int32_t row, std::string& text, bool& handled) {
  // Row 0 holds the titles, which are left as they are.
  if (row <= 0) return;
  if (col == 0) {
    text = IntToStr(row);
    return;
  }
  if (col == 1) {
    text = EigGrid->GetLbl(row);
    handled = true;
    return;
  }
  if (BasisLabels.empty()) return;
  const int32_t step = ComplexVectors ? 3 : 2;
  const int32_t k = std::min(int32_t(BasisLabels.size()), nBasisSpinBox->Value());
  const int32_t firstGroup = EigGrid->ColCount() - k * step;
  if (col < firstGroup) return;
  // Must agree with the column layout used in ShowItem: with 12 columns and two groups of three,
  // firstGroup is 6, and only columns 8 and 11 pass.
  if ((col - firstGroup) % step != step - 1) return;
  double v = 0;
  if (!EigGrid->GetCell(row, col, v)) return;
  // The cell holds a basis number from 1, so 3 picks BasisLabels[2]; a number outside the list
  // shows as "?".
  const int64_t index = std::llround(v) - 1;
  text = index >= 0 && index < int64_t(BasisLabels.size()) ? BasisLabels[size_t(index)] : "?";
  handled = true;
}

// ---------------------------------------------------------------- commands

void TStatesForm::CopyItemClick() {
  EigGrid->CopyToClipboard(true);
}

void TStatesForm::AddtopopulationselectionItemClick(bool add) {
  if (!CurrentMNode) return;
  TManifold* manifold = CurrentManifold();
  if (!manifold) return;
  const bool fields = HasFields();
  const GridText::TArea a = EigGrid->Selection();
  const int32_t jv = J->Value();
  // As in ShowItem, -1 takes the place of a symmetry when fields are present.
  int32_t sym = -1;
  if (!fields) {
    TMolecule* mol = manifold->Molecule();
    sym = mol ? mol->JDeadjustedSym(jv, Symmetry->Value()) : Symmetry->Value();
  }
  TChildForm::BeginGlobalUpdate();
  struct TEnd {
    ~TEnd() { TChildForm::EndGlobalUpdate(false); }
  } end;
  // Grid row r stands for level r at this J and symmetry, and starting at 1 leaves out the title
  // row. When removing, the index is looked up afresh for each row, so an earlier deletion that
  // shifts the parameters does no harm, and an index of 0 or less deletes nothing.
  for (int32_t r = std::max(a.Top, 1); r <= a.Bottom; ++r) {
    const int32_t index = manifold->PopulationIndex(jv, sym, r, add);
    if (!add && index > 0) manifold->DeleteParameter(index);
  }
}
