// The state details window on projects made here: the Hamiltonian of a
// rigid 1Sigma+ state against its closed form, the settling of J and the
// symmetry, blocks of unconnected states, the eigenvector columns, the
// selector, the population commands and the coalesced rebuilds.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/gui/StateInfo.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "tests/gui/GuiTest.h"
#include "utils/Huge.h"
#include "wutils/Clipboard.h"
#include "wutils/GridText.h"
#include "wutils/Prompts.h"
#include "wutils/gui/NGrid.h"

namespace {

constexpr double B = 1.5, D = 2e-4;

struct StatesWindowTest : testing::Test {
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  std::unique_ptr<TMixture> mixture{TMNode::New<TMixture>(nullptr)};
  TLinearMolecule* molecule = nullptr;
  TLinearManifold *ground = nullptr, *three = nullptr;
  TLinear *x = nullptr, *p = nullptr, *q = nullptr, *r = nullptr;
  std::unique_ptr<TStatesForm> form;

  void SetUp() override {
    mixture->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(mixture.get());
    species->SetName("S");
    molecule = TMNode::New<TLinearMolecule>(species);
    molecule->SetName("M");
    ground = Manifold("Ground");
    x = State(ground, "X", 0);
    three = Manifold("Three");
    // Three 1Sigma+ states without any coupling between them.
    p = State(three, "P", 100);
    q = State(three, "Q", 200);
    r = State(three, "R", 300);
    ASSERT_FALSE(mixture->FixupProperties());
    form = std::make_unique<TStatesForm>();
    form->resize(640, 480);
    form->show();
    form->SetBaseNode(mixture.get());
    Idle();
  }
  void TearDown() override {
    form.reset();
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  }
  TLinearManifold* Manifold(const std::string& name) {
    auto* m = TMNode::New<TLinearManifold>(molecule);
    m->SetName(name);
    return m;
  }
  TLinear* State(TManifold* m, const std::string& name, double origin, int32_t s2 = 0) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName(name);
    s->SetSetting(TState::sS, s2);
    s->SetParameter(TState::pOrigin, origin);
    s->SetParameter(TLinear::pB, B);
    s->SetParameter(TLinear::pD, D);
    return s;
  }
  void Idle() {
    QApplication::processEvents();
    form->UpdateActions();
    QApplication::processEvents();
  }
  void Choose(TMNode* n) {
    for (int i = 0; i < form->ActiveObject->count(); ++i)
      if (TSettingsForm::ItemObject(form->ActiveObject, i) == n) {
        form->ActiveObject->setCurrentIndex(i);
        emit form->ActiveObject->activated(i);
        Idle();
        return;
      }
    FAIL() << "not in the selector: " << n->GetName();
  }
  bool Listed(TMNode* n) {
    for (int i = 0; i < form->ActiveObject->count(); ++i)
      if (TSettingsForm::ItemObject(form->ActiveObject, i) == n) return true;
    return false;
  }
  void SetJ(int32_t doubled) {
    form->J->SetValue(doubled);
    Idle();
  }
  void SetSym(int32_t s) {
    form->Symmetry->SetValue(s);
    Idle();
  }
  // The symmetry number whose block at the shown J holds levels.
  int32_t SymmetryWithLevels() {
    for (int32_t s = 0; s < ground->NSym(); ++s) {
      SetSym(s);
      if (form->HamGrid->RowCount() > 1 &&
          form->HamiltonianLabel->text() != QStringLiteral("No states"))
        return s;
    }
    return -1;
  }
  std::string Text(QLabel* l) { return l->text().toStdString(); }
};

TEST_F(StatesWindowTest, RigidSigmaStateAtJ2) {
  Choose(x);
  SetJ(4);
  const int32_t sym = SymmetryWithLevels();
  ASSERT_GE(sym, 0);
  // E = B J(J+1) - D [J(J+1)]^2 at J = 2.
  const double expected = 6 * B - 36 * D;
  ASSERT_EQ(form->HamGrid->RowCount(), 2);
  ASSERT_EQ(form->HamGrid->ColCount(), 2);
  EXPECT_NEAR(form->HamGrid->GetValue(1, 1), expected, 1e-9);
  ASSERT_EQ(form->EigGrid->RowCount(), 2);
  EXPECT_EQ(form->EigGrid->GetTitle(2), "E");
  EXPECT_NEAR(form->EigGrid->GetValue(1, 2), expected, 1e-9);
  const int32_t jv = form->J->Value();
  const std::string names = molecule->BothSymNames(jv, molecule->JAdjustedSym(jv, sym));
  EXPECT_EQ(Text(form->HamiltonianLabel), "Hamiltonian matrix for Sym = " + names);
  EXPECT_EQ(Text(form->EigenValuesLabel), "Eigenvalues for Sym = " + names);
  EXPECT_EQ(Text(form->Label2), "J");
  EXPECT_EQ(form->windowTitle().toStdString(), x->UniqueName(false) + " - Details");
}

TEST_F(StatesWindowTest, JAndSymmetryAreSettled) {
  Choose(x);
  // A singlet: integer J, the wrong parity moved down to the right one.
  struct TCase {
    int32_t In, Out;
  } cases[] = {{5, 4}, {3, 2}, {0, 0}, {6, 6}};
  for (const TCase& c : cases) {
    SetJ(c.In);
    EXPECT_EQ(form->J->Value(), c.Out) << c.In << " " << Text(form->HamLabel);
  }
  EXPECT_EQ(form->J->MinValue, 0);

  // A doublet (of a molecule of its own): J half-integer, never below 1/2.
  auto* second = TMNode::New<TLinearMolecule>(molecule->Owner());
  second->SetName("M2");
  auto* doublet = TMNode::New<TLinearManifold>(second);
  doublet->SetName("Doublet");
  State(doublet, "Dbl", 0, 1);
  State(doublet, "Dbl2", 10, 1);
  Idle();
  Choose(doublet);
  // A J from elsewhere (the level window writes the box directly).
  form->J->MinValue = 0;
  SetJ(0);
  EXPECT_EQ(form->J->Value(), 1) << Text(form->HamLabel);
  SetJ(4);
  EXPECT_EQ(form->J->Value(), 5) << Text(form->HamLabel);
  delete second;
  Idle();

  // A static field: M, negative values, all symmetries at once.
  mixture->GetSimulation(0)->SetParameter(TSimulation::pEField, 1000);
  mixture->GetSimulation(0)->SetParameter(TSimulation::pBField, 1000);
  ASSERT_TRUE(mixture->GetSimulation(0)->HasFields());
  Idle();
  Choose(x);
  EXPECT_EQ(form->J->MinValue, -form->J->MaxValue);
  SetJ(-4);
  EXPECT_EQ(form->J->Value(), -4) << Text(form->HamLabel);
  EXPECT_EQ(Text(form->Label2), "M");
  // Without the field again a negative J shows as its magnitude.
  mixture->GetSimulation(0)->SetParameter(TSimulation::pEField, 0);
  mixture->GetSimulation(0)->SetParameter(TSimulation::pBField, 0);
  Idle();
  EXPECT_EQ(form->J->Value(), 4) << Text(form->HamLabel);
  EXPECT_EQ(Text(form->Label2), "J");
}

TEST_F(StatesWindowTest, BlocksOfUnconnectedStates) {
  Choose(three);
  SetJ(4);
  const int32_t sym = SymmetryWithLevels();
  ASSERT_GE(sym, 0);
  ASSERT_EQ(form->HamGrid->RowCount(), 4);
  // Unchecked: one block of three.
  form->Blocked->setChecked(false);
  form->JChange();
  Idle();
  EXPECT_EQ(Text(form->HamiltonianLabel).find("blocks"), std::string::npos);
  EXPECT_TRUE(form->HamGrid->GetValid(1, 2));
  // Checked: three blocks on the diagonal, nothing off them.
  form->Blocked->setChecked(true);
  form->JChange();
  Idle();
  const std::string label = Text(form->HamiltonianLabel);
  EXPECT_EQ(label.substr(label.size() - 11), " (3 blocks)") << label;
  const double e = 6 * B - 36 * D;
  std::vector<double> diagonal;
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(form->HamGrid->GetValid(i, i)) << i;
    diagonal.push_back(form->HamGrid->GetValue(i, i));
    for (int32_t j = 1; j <= 3; ++j)
      if (j != i) {
        EXPECT_FALSE(form->HamGrid->GetValid(i, j)) << i << "," << j;
      }
  }
  std::sort(diagonal.begin(), diagonal.end());
  EXPECT_NEAR(diagonal[0], 100 + e, 1e-9);
  EXPECT_NEAR(diagonal[1], 200 + e, 1e-9);
  EXPECT_NEAR(diagonal[2], 300 + e, 1e-9);
}

TEST_F(StatesWindowTest, EigenvectorColumns) {
  Choose(three);
  SetJ(4);
  ASSERT_GE(SymmetryWithLevels(), 0);
  // 0 reads and shows "all": the whole eigenvector, no cell relabelled.
  EXPECT_EQ(form->nBasisSpinBox->Text(), QStringLiteral("all"));
  EXPECT_TRUE(form->BasisLabels.empty());
  // The row label, "E", then one column per basis state.
  ASSERT_EQ(form->EigGrid->ColCount(), 3 + 3);
  std::string s;
  for (int32_t c = 2; c < form->EigGrid->ColCount(); ++c)
    EXPECT_FALSE(form->EigGrid->GetCellLabel(1, c, s)) << c;
  // The eigenvectors of an uncoupled block are unit vectors.
  double sum = 0;
  for (int32_t c = 3; c < 6; ++c)
    sum += std::abs(form->EigGrid->GetValue(1, c));
  EXPECT_NEAR(sum, 1, 1e-9);
  // Two components per level: every second column of a group names its
  // basis state.
  form->nBasisSpinBox->SetValue(2);
  Idle();
  ASSERT_EQ(form->BasisLabels.size(), 3u);
  ASSERT_EQ(form->EigGrid->ColCount(), 3 + 2 * 2);
  EXPECT_FALSE(form->EigGrid->GetCellLabel(1, 3, s));
  ASSERT_TRUE(form->EigGrid->GetCellLabel(1, 4, s));
  const int32_t b = int32_t(std::lround(form->EigGrid->GetValue(1, 4)));
  EXPECT_EQ(s, form->BasisLabels[size_t(b - 1)]);
  // The text hook is shared: "all" reads as 0 in the spin box too.
  form->IgnoreSpins->SetAsText(QStringLiteral("all"));
  EXPECT_EQ(form->IgnoreSpins->Value(), 0);
}

TEST_F(StatesWindowTest, SelectorAndFailures) {
  // A one-state manifold is not listed; its state is, and shows the manifold.
  EXPECT_FALSE(Listed(ground));
  EXPECT_TRUE(Listed(x));
  EXPECT_TRUE(Listed(three));
  Choose(x);
  EXPECT_EQ(form->CurrentMNode, x);
  // A bad J: both grids blank, the message in bold.
  form->J->SetAsText(QStringLiteral("zz"));
  form->J->Edit()->setText(QStringLiteral("zz"));
  form->JChange();
  Idle();
  EXPECT_TRUE(form->HamLabel->font().bold());
  EXPECT_FALSE(form->HamLabel->text().isEmpty());
  EXPECT_EQ(form->HamGrid->RowCount() <= 1 || !form->HamGrid->GetValid(1, 1), true);
  // A block without levels: "No states" in both labels.
  SetJ(0);
  EXPECT_FALSE(form->HamLabel->font().bold());
  bool none = false;
  for (int32_t s = 0; s < ground->NSym() && !none; ++s) {
    SetSym(s);
    none = form->HamiltonianLabel->text() == QStringLiteral("No states");
  }
  EXPECT_TRUE(none);
  EXPECT_EQ(Text(form->EigenValuesLabel), "No states");
}

TEST_F(StatesWindowTest, PopulationSelectionAndCopy) {
  Choose(three);
  SetJ(4);
  ASSERT_GE(SymmetryWithLevels(), 0);
  const int32_t before = three->GetNParameters();
  GridText::TArea rows;
  rows.Left = 1;
  rows.Right = 2;
  rows.Top = 1;
  rows.Bottom = 2;
  form->EigGrid->SetSelection(rows);
  form->AddtopopulationselectionItem->trigger();
  Idle();
  EXPECT_EQ(three->GetNParameters(), before + 2);
  form->EigGrid->SetSelection(rows);
  form->RemovefrompopulationselectionItem->trigger();
  Idle();
  EXPECT_EQ(three->GetNParameters(), before);
  // Copy: the selected eigenvalues with titles and labels.
  Clipboard::MemoryClipboard().Clear();
  form->EigGrid->SetSelection(rows);
  form->CopyItem->trigger();
  THugeMemoryStream text;
  text.SetFromClipboard(Clipboard::Current().TextFormat());
  const std::string copied(static_cast<const char*>(text.Memory()), size_t(text.Size()));
  EXPECT_NE(copied.find("E"), std::string::npos) << copied;
  // Without a current node both commands do nothing.
  form->SetCurrentMNode(nullptr);
  form->AddtopopulationselectionItemClick(true);
  EXPECT_EQ(three->GetNParameters(), before);
}

TEST_F(StatesWindowTest, ChangesRebuildOnceAtTheNextIdleUpdate) {
  Choose(x);
  Idle();
  const int32_t start = form->Rebuilds();
  form->J->SetValue(6);
  form->Perturbations->click();
  x->SetParameter(TLinear::pB, 2.0);
  form->Blocked->click();
  EXPECT_EQ(form->Rebuilds(), start);
  Idle();
  EXPECT_EQ(form->Rebuilds(), start + 1);
  Idle();
  EXPECT_EQ(form->Rebuilds(), start + 1);
}

TEST_F(StatesWindowTest, Screenshot) {
  Choose(three);
  SetJ(4);
  SymmetryWithLevels();
  form->nBasisSpinBox->SetValue(2);
  Idle();
  EXPECT_EQ(GuiTest::Screenshot(form.get(), "StatesWindow"), "");
}

} // namespace
