// The child form bound to a model tree: rebuilding under bulk changes, the
// reactions to each kind of change, the selector's labels, and the quantum
// number and symmetry boxes. The project is the shipped CO sample plus a
// pair of states made here.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <QApplication>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/ChildForm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/SymUtils.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"
#include "wutils/gui/WCompat.h"

namespace {

// A state and a pair of states, to see a pair's label lose its ket.
class TGState : public TMNodeWithParameters {
  ORV_CLASS(TGState, TMNodeWithParameters)
public:
  using TMNodeWithParameters::TMNodeWithParameters;
};
ORV_CLASS_INFO(TGState, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("E", 1))

class TGPert : public TMNodePair {
  ORV_CLASS(TGPert, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  // Bra and ket are both looked for among TGState nodes, so SetUp can join a and b, which are the
  // same class.
  TMNodeClass BraKetClass() const override { return &TGState::StaticClassInfo(); }
  // This is the middle part of the pair's label: with bra A and ket B the label reads
  // "<A|Pert|B>".
  std::string PairName() const override { return "Pert"; }
};
ORV_CLASS_INFO(TGPert, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("W", 1))

// Describes J from 0 up, unbounded, doubled.
class TGQnoNode : public TQnoInfoMNode {
  ORV_CLASS(TGQnoNode, TQnoInfoMNode)
public:
  using TQnoInfoMNode::TQnoInfoMNode;
  // The values are in doubled units, so the step of 2 is one whole unit of J and 5 would be J =
  // 5/2. The requested type is ignored.
  TQnoInfo QnoInfo(TQnoType) override {
    return TQnoInfo{0, std::numeric_limits<int32_t>::max(), 2, "J"};
  }
};
ORV_CLASS_INFO(TGQnoNode, "")

// A child form with a combo-box selector that counts what it is asked.
class TTestChildForm : public TChildForm {
public:
  // The form is the Qt parent and deletes the box, so nothing here may delete it.
  QComboBox* Selector = new QComboBox(this);
  int Rebuilds = 0, Shown = 0, ParameterChanges = 0, SettingChanges = 0;
  TMNode* LastShown = nullptr;
  std::vector<std::pair<std::string, std::string>> Entries;

  // Entries is emptied before the helper refills it through StuffObject. Its positions have to
  // match those of the combo box, because the tests use results of IndexOf as combo box indexes.
  void StuffSelector(TMNode* node) override {
    ++Rebuilds;
    Entries.clear();
    StuffSelectorHelper(node, Selector);
  }
  // Returns the index of the entry just added: with three entries in the box that is 2. The tree
  // item argument has no use in a flat list.
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*&) override {
    Selector->addItem(QString::fromStdString(kind + name), ObjectData(node));
    Entries.emplace_back(kind, name);
    return Selector->count() - 1;
  }
  // This decides which new base nodes the form accepts: a mixture rebinds it, while a TGState sent
  // with the same notification is ignored.
  TMNodeClass BaseNodeClass() const override { return &TMixture::StaticClassInfo(); }
  // As a window does: the node shown becomes current and selected.
  void ShowItem(TMNode* node) override {
    ++Shown;
    LastShown = node;
    SetCurrentMNode(node);
    SetItemIndex(Selector, node);
  }
  void ParameterChanged(TMNode*, int32_t) override { ++ParameterChanges; }
  void SettingChanged(TMNode*, int32_t) override { ++SettingChanges; }
  // Clears the counters alone. LastShown and Entries keep what the last rebuild or showing left in
  // them.
  void Reset() { Rebuilds = Shown = ParameterChanges = SettingChanges = 0; }
  // Compares the name without the kind, and the first match wins if a name occurs twice. A missing
  // name gives -1.
  int IndexOf(const std::string& name) const {
    for (size_t i = 0; i < Entries.size(); ++i)
      if (Entries[i].second == name) return int(i);
    return -1;
  }
};

class ChildFormTest : public testing::Test {
protected:
  void SetUp() override {
    mixture.reset(TMNode::New<TMixture>(nullptr));
    // The tests rely on names in this sample: "12C16O" for the molecule, "X" for its manifold and
    // "X1Sigma+" for a state in it.
    mixture->LoadFromFile(std::string(ORVANTE_SAMPLES_DIR) + "/co.ovt");
    a = TMNode::New<TGState>(mixture.get());
    a->SetName("A");
    b = TMNode::New<TGState>(mixture.get());
    b->SetName("B");
    // The mixture owns the pair, and the pair merely refers to a and b. Deleting b therefore
    // leaves the pair alive with an open ket.
    pert = TMNodePair::New<TGPert>(mixture.get(), a, b);
    form = std::make_unique<TTestChildForm>();
    form->show();
    form->SetBaseNode(mixture.get());
    // Binding the form already rebuilds and shows, so the counters start again here and a test
    // sees just its own changes.
    form->Reset();
  }
  // The count is global. A Begin without its End would otherwise hold back the rebuilds of the
  // tests that follow.
  void TearDown() override { ASSERT_EQ(Global::GlobalUpdateCount(), 0); }
  TMNode* Find(const std::string& name) { return FindIn(mixture.get(), name); }
  // Searches depth first and tests a node before its children, so the outermost match on a branch
  // is found first. Returns null if nothing has the name.
  static TMNode* FindIn(TMNode* node, const std::string& name) {
    if (node->GetName() == name) return node;
    for (int32_t i = 0; i < node->Count(); ++i)
      if (TMNode* found = FindIn(node->GetItem(i), name)) return found;
    return nullptr;
  }

  // The members from here on depend on their order: they are destroyed from the last to the first,
  // so the form goes before the mixture, and both go while the shell and the prompts are still
  // installed.
  TScriptedPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  std::unique_ptr<TMixture> mixture;
  // These belong to the mixture and are not valid after it is reset or after the node itself is
  // deleted.
  TGState *a = nullptr, *b = nullptr;
  TGPert* pert = nullptr;
  std::unique_ptr<TTestChildForm> form;
};

} // namespace

TEST_F(ChildFormTest, NestedBulkChangesRebuildOnceAtTheOuterEnd) {
  TMNode* linear = Find("X1Sigma+");
  ASSERT_NE(linear, nullptr);
  // Parameter changes are counted for the current node and its owners, so the state changed below
  // has to be current.
  form->SetCurrentMNode(linear);
  TChildForm::BeginGlobalUpdate();
  TChildForm::BeginGlobalUpdate();
  TMNode::New<TGState>(mixture.get())->SetName("C"); // a rebuild is wanted
  // Three values give three calls of ParameterChanged. These are not merged the way rebuilds are.
  for (double v : {1.5, 1.6, 1.7})
    linear->SetParameter(1, v);
  b->SetName("B2");
  // The depth goes from 2 to 1 here, so the wanted rebuild is just remembered in RestuffPending.
  TChildForm::EndGlobalUpdate(false);
  EXPECT_EQ(form->Rebuilds, 0);
  EXPECT_TRUE(form->RestuffPending);
  TChildForm::EndGlobalUpdate(false);
  // The new node and the rename both want a rebuild, and the two are met by this single one.
  EXPECT_EQ(form->Rebuilds, 1);
  EXPECT_EQ(form->ParameterChanges, 3);
  EXPECT_FALSE(form->RestuffPending);
  // The rebuild shows the current node again, so the user's place in the tree is kept.
  EXPECT_EQ(form->LastShown, linear);
  EXPECT_NE(form->IndexOf("C"), -1);

  // Cancelled at the outer end: nothing now, once at the next idle update.
  form->Reset();
  TChildForm::BeginGlobalUpdate();
  TChildForm::BeginGlobalUpdate();
  TMNode::New<TGState>(mixture.get())->SetName("D");
  TChildForm::EndGlobalUpdate(false);
  // True at the outer end cancels the immediate rebuild but leaves RestuffPending set, which the
  // next idle update picks up.
  TChildForm::EndGlobalUpdate(true);
  EXPECT_EQ(form->Rebuilds, 0);
  EXPECT_TRUE(form->RestuffPending);
  FixForm::IdleUpdate();
  EXPECT_EQ(form->Rebuilds, 1);
  // The flag was cleared by the rebuild, so a second idle update finds nothing to do.
  FixForm::IdleUpdate();
  EXPECT_EQ(form->Rebuilds, 1);

  // The same through the event loop: the form's own idle timer rebuilds it,
  // also when the timer came while the change was still open.
  form->Reset();
  TChildForm::BeginGlobalUpdate();
  TMNode::New<TGState>(mixture.get())->SetName("E");
  // The idle timer may fire here, but the depth is still 1 and the rebuild has to wait.
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Rebuilds, 0);
  TChildForm::EndGlobalUpdate(true);
  EXPECT_EQ(form->Rebuilds, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->Rebuilds, 1);
  EXPECT_FALSE(form->RestuffPending);
}

TEST_F(ChildFormTest, AFormShownInsideABulkChangeKeepsItsNesting) {
  TTestChildForm second;
  TChildForm::BeginGlobalUpdate();
  TChildForm::BeginGlobalUpdate();
  second.show(); // as windows are while a project's settings are restored
  second.SetBaseNode(mixture.get());
  // Showing and binding a form must neither open nor close a level. With a count other than 2 the
  // two End calls below would not finish at 0.
  EXPECT_EQ(Global::GlobalUpdateCount(), 2);
  TMNode::New<TGState>(mixture.get())->SetName("C");
  TChildForm::EndGlobalUpdate(false);
  // Neither counter can be negative, so a sum of 0 shows that both forms waited.
  EXPECT_EQ(form->Rebuilds + second.Rebuilds, 0);
  TChildForm::EndGlobalUpdate(false);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  EXPECT_EQ(form->Rebuilds, 1);
  EXPECT_EQ(second.Rebuilds, 1);
}

TEST_F(ChildFormTest, HiddenFormsAndOtherTreesAreIgnored) {
  // This mixture is destroyed at the end of the test, before the fixture's form, so the form is
  // unbound from it in the last line.
  std::unique_ptr<TMixture> other(TMNode::New<TMixture>(nullptr));
  form->Reset();
  form->hide();
  form->SetCurrentMNode(a);
  TMNode::New<TGState>(mixture.get());
  // Even an acceptable base node is passed over while the form is hidden.
  MNode::PerformMNodeNotification(other.get(), TMNodeChange::mnNewBaseNode, -1);
  a->SetParameter(1, 3);
  EXPECT_EQ(form->Rebuilds + form->ParameterChanges, 0);

  form->show();
  form->SetBaseNode(mixture.get());
  form->SetCurrentMNode(a);
  form->Reset();
  // This node sits in a tree the form is not bound to, so neither its creation nor its parameter
  // change may be counted.
  auto* elsewhere = TMNode::New<TGState>(other.get());
  elsewhere->SetParameter(1, 2);
  EXPECT_EQ(form->Rebuilds + form->ParameterChanges, 0);
  // A new base node of another class does nothing; a mixture rebinds.
  MNode::PerformMNodeNotification(elsewhere, TMNodeChange::mnNewBaseNode, -1);
  EXPECT_EQ(form->BaseNode, mixture.get());
  MNode::PerformMNodeNotification(other.get(), TMNodeChange::mnNewBaseNode, -1);
  EXPECT_EQ(form->BaseNode, other.get());
  EXPECT_EQ(form->Rebuilds, 1);
  form->SetBaseNode(nullptr);
}

TEST_F(ChildFormTest, DeletionsAndTheCorrelationMatrix) {
  TMNode* manifold = Find("X");
  ASSERT_NE(manifold, nullptr);
  // Taken before the manifold is deleted, since afterwards its owner could no longer be asked for.
  TMNode* molecule = manifold->Owner();
  TMNode* linear = Find("X1Sigma+");
  form->SetCurrentMNode(linear);
  TMNode* simulation = mixture->GetSimulation(0);
  // The simulation is neither the current state nor one of its owners, so the change is not
  // reported.
  simulation->SetParameter(TSimulation::pTemperature, 50);
  EXPECT_EQ(form->ParameterChanges, 0); // not related to the current node
  mixture->GetSpecies(0)->SetParameter(TSpecies::pConcentration, 0.5);
  EXPECT_EQ(form->ParameterChanges, 1); // an owner of it

  auto* correlations = TMNode::New<TCorrelations>(mixture.get());
  form->SetCurrentMNode(correlations);
  form->Reset();
  // With a correlation matrix current, changes to unrelated nodes are reported too: this one and
  // the one to a make 2.
  simulation->SetParameter(TSimulation::pTemperature, 60);
  a->SetParameter(1, 7);
  EXPECT_EQ(form->ParameterChanges, 2);

  form->SetCurrentMNode(linear);
  delete manifold; // the current node goes with it
  // The state's direct owner is the manifold being deleted, so the form moves on to the nearest
  // owner that survives.
  EXPECT_EQ(form->CurrentMNode, molecule);
  EXPECT_EQ(form->CurrentName, molecule->UniqueName(false));
  EXPECT_EQ(form->BaseNode, mixture.get());
  // Deleting the root unbinds the form by itself. From here on a, b and pert must not be used.
  mixture.reset();
  EXPECT_EQ(form->BaseNode, nullptr);
  EXPECT_EQ(form->CurrentMNode, nullptr);
  EXPECT_EQ(form->CurrentName, "??");
}

TEST_F(ChildFormTest, SelectorLabelsCarryTheKindAndTheOwners) {
  form->Restuff();
  const int x = form->IndexOf("X");
  ASSERT_GE(x, 0);
  // The kind is the class name without its T, followed by the owners below the mixture, each with
  // a trailing " - ". The mixture itself is left out, so a node directly under it gets just
  // "GPert: ".
  EXPECT_EQ(form->Entries[size_t(x)].first, "LinearManifold: CO - 12C16O - ");
  EXPECT_EQ(form->Entries.front(),
            (std::pair<std::string, std::string>{"Mixture: ", mixture->GetName()}));
  EXPECT_GE(form->IndexOf("<A|Pert|B>"), 0);
  EXPECT_EQ(form->Entries[size_t(form->IndexOf("<A|Pert|B>"))].first, "GPert: ");
  // Outside a bulk change the rebuild follows at once, so Entries can be read without an idle
  // update.
  delete b;
  EXPECT_EQ(form->IndexOf("<A|Pert|B>"), -1);
  EXPECT_GE(form->IndexOf("<A|Pert|?>"), 0);
  EXPECT_EQ(ChildForm::PairLabel(pert), "<A|Pert|?>");
}

TEST_F(ChildFormTest, AChoiceDuringABulkChangeIsShownWhenItEnds) {
  form->Restuff();
  const int x = form->IndexOf("X");
  form->Reset();
  TChildForm::BeginGlobalUpdate();
  // Qt does not emit activated when the index is set from code, so the signal is sent by hand on
  // the next line.
  form->Selector->setCurrentIndex(x);
  emit form->Selector->activated(x); // as a user's choice
  EXPECT_EQ(form->Shown, 0);
  // The choice is taken over immediately, and showing it is what waits for the end of the bulk
  // change.
  EXPECT_EQ(form->CurrentMNode, Find("X"));
  TChildForm::EndGlobalUpdate(false);
  EXPECT_EQ(form->Shown, 1);
  EXPECT_EQ(form->LastShown, Find("X"));

  // Outside a bulk change a choice is shown at once.
  const int a0 = form->IndexOf("A");
  form->Selector->setCurrentIndex(a0);
  emit form->Selector->activated(a0);
  EXPECT_EQ(form->LastShown, a);
  EXPECT_EQ(form->Shown, 2);
}

TEST_F(ChildFormTest, QuantumNumberBoxFollowsTheNodesRange) {
  TQuantumSpin spin;
  spin.MinValue = 1; // J = 1/2
  spin.MaxValue = 41;
  spin.SetValue(5); // J = 5/2
  auto* node = TMNode::New<TGQnoNode>(mixture.get());
  QLabel caption;
  form->UpdateQNoBox(node, &caption, &spin, TQnoType::qtJ);
  EXPECT_EQ(caption.text(), QStringLiteral("J"));
  EXPECT_EQ(spin.MinValue, -2); // one step below J = 0
  EXPECT_EQ(spin.MaxValue, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(spin.Increment, 2);
  // The old value 5 lies 5 - 1 = 4 above the old minimum. Added to the new minimum, that gives -2
  // + 4 = 2.
  EXPECT_EQ(spin.Value(), 2); // the offset 4 from the lower end, kept: J = 1
  EXPECT_TRUE(spin.UseGlobalFormat());
  EXPECT_TRUE(prompts.Asked.empty());

  // A node without quantum numbers only re-checks the box.
  form->UpdateQNoBox(a, &caption, &spin, TQnoType::qtJ);
  EXPECT_EQ(spin.Value(), 2);
  spin.SetText(QStringLiteral("x"));
  // Text that is not a number ends the call with EAbort, even for a node that has no range to
  // apply.
  EXPECT_THROW(form->UpdateQNoBox(a, &caption, &spin, TQnoType::qtJ), EAbort);
}

TEST_F(ChildFormTest, SymmetryBoxKeepsNamesAndNumbersInRange) {
  TMNode* molecule = Find("12C16O");
  const auto list = SymUtils::MakeSymmetryList(molecule);
  ASSERT_TRUE(list);
  ASSERT_GE(list->size(), 2u);
  TSpinBox spin;
  // The box holds a name here, which is turned into its position in the list, 1.
  spin.SetText(QString::fromStdString((*list)[1]));
  form->UpdateSymmetrySpin(&spin, molecule, false);
  EXPECT_EQ(spin.MaxValue, int32_t(list->size()) - 1);
  EXPECT_EQ(spin.Value(), 1);
  EXPECT_EQ(spin.Text().toStdString(), (*list)[1]);

  // The update installs its own conversions between names and numbers. They are removed so that
  // the next text is taken as a plain number.
  spin.OnGetIntegerValue = nullptr; // the old text as a plain number
  spin.OnSetIntegerValue = nullptr;
  spin.SetText(QStringLiteral("1"));
  form->UpdateSymmetrySpin(&spin, molecule, true);
  // The last argument of the update disables the box, and the value is still carried over.
  EXPECT_FALSE(spin.isEnabled());
  EXPECT_EQ(spin.Value(), 1);
  spin.OnGetIntegerValue = nullptr;
  spin.OnSetIntegerValue = nullptr;
  spin.SetText(QStringLiteral("99"));
  form->UpdateSymmetrySpin(&spin, molecule, false);
  // A number past the end of the list falls back to the first entry.
  EXPECT_EQ(spin.Value(), 0);

  // Without a list: up to 30, and "all" where the box reaches -1.
  TSpinBox all;
  // Set before the update, because a minimum of -1 is what makes room for "all".
  all.MinValue = -1;
  form->UpdateSymmetrySpin(&all, nullptr, false);
  EXPECT_EQ(all.MaxValue, 30);
  EXPECT_EQ(all.Text(), QStringLiteral("all"));
  EXPECT_EQ(all.Value(), -1);
  EXPECT_TRUE(prompts.Asked.empty());
}

TEST(SettingsForm, NamesAndDefaultEntries) {
  // The leading T goes and a trailing Form becomes Window: "TLogForm" gives "LogWindow". With
  // nothing in between, as in "TForm" or an empty name, "Window" remains.
  const std::pair<const char*, const char*> names[] = {{"TLogForm", "LogWindow"},
                                                       {"TConstantsForm", "ConstantsWindow"},
                                                       {"TForm", "Window"},
                                                       {"TAForm", "AWindow"},
                                                       {"", "Window"}};
  for (const auto& [cls, name] : names)
    EXPECT_EQ(TSettingsForm::FormSettingsName(cls), name);

  TSettingsForm form;
  QComboBox combo;
  // The values are not read. The two addresses just serve to tell the entries apart.
  int x = 0, y = 0;
  combo.addItem(QStringLiteral("x"), TSettingsForm::ObjectData(&x));
  combo.addItem(QStringLiteral("y"), TSettingsForm::ObjectData(&y));
  form.UpdateComboBox(&combo, &y);
  EXPECT_EQ(combo.currentIndex(), 1);
  form.UpdateComboBox(&combo, nullptr);
  // A null object selects the first entry instead of clearing the choice.
  EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(SettingsForm, AWindowStoresAndRestoresItsPlaceThroughItsSettings) {
  std::unique_ptr<TMixture> mixture(TMNode::New<TMixture>(nullptr));
  auto* stored = TMNode::New<TFormSettings>(mixture.get());
  THelpForm form;
  form.setGeometry(120, 140, 320, 200);
  // Marks the window as placed already, so that showing it keeps the geometry set above.
  form.Positioned = true;
  form.show();
  TFormGeometry geometry(&form);
  stored->LoadFromForm(geometry, true);
  EXPECT_EQ(stored->GetSetting(TFormSettings::sWidth), WCompat::ScreenBounds(&form).width());
  EXPECT_EQ(stored->GetSetting(TFormSettings::sLeft), WCompat::ScreenBounds(&form).left());

  THelpForm other;
  TFormGeometry otherGeometry(&other);
  ASSERT_TRUE(stored->RestoreForm(otherGeometry));
  // Restoring marks the window as placed. Without that its first showing could move it away from
  // the stored position.
  EXPECT_TRUE(other.Positioned);
  EXPECT_EQ(WCompat::ScreenBounds(&other).size(), WCompat::ScreenBounds(&form).size());
  other.show(); // placed already: its first showing leaves it
  EXPECT_EQ(WCompat::ScreenBounds(&other).topLeft(), WCompat::ScreenBounds(&form).topLeft());

  // A rectangle off the screen is refused and the window left alone.
  stored->SetSetting(TFormSettings::sLeft, WCompat::ScreenAreaFor(nullptr).right() + 10);
  // The stored left edge now lies beyond the right end of the screen. The geometry set here has to
  // come through the refusal unchanged.
  THelpForm third;
  third.setGeometry(10, 30, 200, 100);
  TFormGeometry thirdGeometry(&third);
  EXPECT_FALSE(stored->RestoreForm(thirdGeometry));
  EXPECT_FALSE(third.Positioned);
  EXPECT_EQ(third.geometry(), QRect(10, 30, 200, 100));
}

namespace {
// A child form with a tree selector: each entry nests under its owner's.
class TTreeChildForm : public TChildForm {
public:
  QTreeWidget* Tree = new QTreeWidget(this);
  void StuffSelector(TMNode* node) override {
    BaseStuffSelector(node);
    // The old items have to go before the refill. Otherwise a second rebuild would add another
    // root beside the first.
    Tree->clear();
    Stuff(node, "", nullptr);
  }
  int32_t StuffObject(const std::string& kind, const std::string& name, TMNode* node,
                      QTreeWidgetItem*& parent) override {
    // The root arrives with a null parent and becomes the top-level item.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(Tree);
    item->setText(0, QString::fromStdString(kind + name));
    item->setData(0, Qt::UserRole, ObjectData(node));
    // The parent is passed by reference. Writing the new item back lets the walk hang the node's
    // children under it.
    parent = item;
    // A tree item has no list index, so the return value carries no information here.
    return 0;
  }
  TMNodeClass BaseNodeClass() const override { return &TMixture::StaticClassInfo(); }
  void ShowItem(TMNode* node) override { SetCurrentMNode(node); }
  void ParameterChanged(TMNode*, int32_t) override {}
  void SettingChanged(TMNode*, int32_t) override {}
};
} // namespace

TEST_F(ChildFormTest, TreeSelectorsNestEntriesUnderTheirOwners) {
  TTreeChildForm tree;
  tree.show();
  tree.SetBaseNode(mixture.get());
  TMNode* manifold = Find("X");
  QTreeWidgetItem* item = TChildForm::FindObject(tree.Tree, manifold);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(0).toStdString(), "LinearManifold: CO - 12C16O - X");
  ASSERT_NE(item->parent(), nullptr);
  EXPECT_EQ(item->parent(), TChildForm::FindObject(tree.Tree, manifold->Owner()));
  EXPECT_EQ(TChildForm::FindObject(tree.Tree, mixture.get())->parent(), nullptr);
  EXPECT_EQ(tree.Tree->topLevelItemCount(), 1);
  // Looking for null gives null and not some item without data.
  EXPECT_EQ(TChildForm::FindObject(tree.Tree, nullptr), nullptr);
  // Unbinds the local form while the mixture is still alive.
  tree.SetBaseNode(nullptr);
}
