// The constants window's tree menu on a project made here: what the menu
// offers for a selection, adding, deleting, moving, renaming, copying,
// pasting and merging nodes, the double click and the model tools reached
// from the menu. Checked on the model, the selection and what the scripted
// prompts and rename seams were asked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

#include "orvante/engine/MNodeClip.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Nuclei.h"
#include "orvante/engine/TransitionMoments.h"
#include "orvante/gui/ConstFrm.h"
#include "orvante/gui/GuiShell.h"
#include "orvante/molecules/asymtop/OAsymT.h"
#include "orvante/molecules/linear/HundA.h"
#include "orvante/molecules/vib/VibMolecule.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNodePair.h"
#include "orvante/node/RenForm.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/Overlay.h"
#include "tests/gui/GuiTest.h"
#include "utils/Huge.h"
#include "utils/Streams.h"
#include "utils/Worker.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Clipboard.h"
#include "wutils/GridText.h"
#include "wutils/Prompts.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/NGrid.h"

namespace {

// Test kinds: a holder with exactly one child class, a leaf that refuses
// one name, and a plot.
class TTestHolder : public TMNode {
  ORV_CLASS(TTestHolder, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TTestHolder, "")
class TTestLeaf : public TMNode {
  ORV_CLASS(TTestLeaf, TMNode)
public:
  using TMNode::TMNode;
  void SetName(const std::string& name) override {
    // Thrown before the base class stores anything, so a refused node keeps its old name.
    if (name == "bad") throw EReportException("Leaves cannot be called bad");
    TMNode::SetName(name);
  }
};
ORV_CLASS_INFO(TTestLeaf, "")
class TTestPlot : public TPlot {
  // A registered child class of the mixture that the Add menu has to leave out, and whose deletion
  // has to ask for a new plot.
  ORV_CLASS(TTestPlot, TPlot)
public:
  using TPlot::TPlot;
};
ORV_CLASS_INFO(TTestPlot, "")

// Records the buttons of every question besides the scripted answers.
struct TButtonPrompts : TScriptedPrompts {
  // Gets one entry for each call of Ask. A test that compares it with Asked by index has to clear
  // both together.
  std::vector<TPromptButtons> Offered;
  TPromptButton Ask(const std::string& question, TPromptButtons buttons,
                    TPromptButton defaultButton) override {
    Offered.push_back(buttons);
    return TScriptedPrompts::Ask(question, buttons, defaultButton);
  }
};

struct ConstFrmCommandsTest : testing::Test {
  // Declared first, so it is taken before SetUp registers the test classes and outlives all the
  // other members.
  MNode::TRegistrySnapshot registry;
  TButtonPrompts prompts;
  Prompts::TScopedPrompts promptsInstalled{prompts};
  TGuiShell shell{nullptr};
  Global::TScopedShell shellInstalled{shell};
  // The root has no owner and is held here. The other nodes are made with an owner and are deleted
  // with it, so the pointers below are plain ones.
  std::unique_ptr<TMixture> mixture{TMNode::New<TMixture>(nullptr)};
  TLinearMolecule* molecule = nullptr;
  TLinearManifold *x = nullptr, *y = nullptr;
  TLinear *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  TMNode* other = nullptr;
  std::unique_ptr<TConstantsForm> form;
  int replots = 0;
  // These count calls of the rename seams. seamAnswer is what the pair seam returns, and it stays
  // false in these tests.
  int pairSeam = 0, asRequiredSeam = 0;
  bool seamAnswer = false;

  void SetUp() override {
    // The holder gets the leaf as its one child class, which is what the single-entry form of the
    // Add menu needs.
    MNode::RegisterClass<TTestHolder, TMixture>();
    MNode::RegisterClass<TTestLeaf, TTestHolder>();
    MNode::RegisterClass<TTestPlot, TMixture>();
    // The clipboard outlives a single test. Node data left in it would enable Paste where a test
    // expects it to be disabled.
    Clipboard::Current().Open();
    Clipboard::Current().SetText("");
    Clipboard::Current().Close();
    Clipboard::MemoryClipboard().Clear();
    mixture->SetName("Mixture");
    auto* species = TMNode::New<TSpecies>(mixture.get());
    species->SetName("S");
    molecule = TMNode::New<TLinearMolecule>(species);
    molecule->SetName("M");
    x = TMNode::New<TLinearManifold>(molecule);
    x->SetName("X");
    y = TMNode::New<TLinearManifold>(molecule);
    y->SetName("Y");
    // The tree is now M with X holding A, B, C, O and Y holding D. The origins of A to C are 1000
    // apart, which the test of the next higher state builds on.
    a = State(x, "A", 1000);
    b = State(x, "B", 2000);
    c = State(x, "C", 3000);
    other = State(x, "O", 0);
    d = State(y, "D", 0);
    ASSERT_FALSE(mixture->FixupProperties());
    // Counts just the requests for a new line list that keep the plot's limits. Other requests are
    // let through without being counted.
    shell.OnConsiderReplot = [this](bool newLimits, bool newLineList) {
      if (!newLimits && newLineList) ++replots;
    };
    // The seam is global and this function holds the fixture's address, so TearDown has to take it
    // out again.
    RenForm::SetRenameMNodePair([this](TMNodePair*) {
      ++pairSeam;
      return seamAnswer;
    });
    // The form is made once the tree and the seams are ready, and then bound, so it starts from a
    // complete project.
    form = std::make_unique<TConstantsForm>();
    form->resize(700, 480);
    form->show();
    form->SetBaseNode(mixture.get());
    QApplication::processEvents();
  }
  void TearDown() override {
    // The form goes first, while the seams, the shell and the mixture it works with still exist.
    form.reset();
    RenForm::SetRenameMNodePair(nullptr);
    RenForm::SetRenameMNodePairsAsRequired(nullptr);
    shell.OnConsiderReplot = nullptr;
    EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  }
  // Adds the state at the end of the manifold, so the order of the calls is the order that Names
  // returns.
  TLinear* State(TManifold* m, const std::string& name, double origin) {
    auto* s = TMNode::New<TLinear>(m);
    s->SetName(name);
    s->SetParameter(TState::pOrigin, origin);
    return s;
  }
  // Looked up afresh on each use, because a rebuild replaces the items and a kept pointer would no
  // longer be valid.
  QTreeWidgetItem* ItemOf(TMNode* n) { return TChildForm::FindObject(form->TreeView, n); }
  // Selects the nodes; the last one is current.
  void Select(std::initializer_list<TMNode*> nodes) {
    form->UpdateActions();
    form->TreeView->clearSelection();
    for (TMNode* n : nodes) {
      QTreeWidgetItem* item = ItemOf(n);
      // A failed ASSERT leaves this helper but not the test that called it. The node's name in the
      // message shows which lookup failed.
      ASSERT_NE(item, nullptr) << n->GetName();
      // The Select flag adds to the selection instead of replacing it. So all the nodes end up
      // selected while the current item moves on to the last one.
      form->TreeView->setCurrentItem(item, 0, QItemSelectionModel::Select);
    }
    QApplication::processEvents();
  }
  QAction* Act(const char* name) {
    QAction* a = form->Action(name);
    // A fatal ASSERT cannot be used in a function that returns a value, hence EXPECT.
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  // Runs the preparation of the menu without opening it. Texts, visibility and enabled states are
  // read after this call and describe the selection at that moment.
  void Popup() { form->TreePopupMenuPopup(); }
  // The first pass delivers what the test has queued, and the second delivers what the update of
  // the actions queued in turn.
  void Idle() {
    QApplication::processEvents();
    form->UpdateActions();
    QApplication::processEvents();
  }
  // Lists the direct children in their order in the model, pairs included, and does not look at
  // the tree widget.
  std::vector<std::string> Names(TMNode* parent) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < parent->Count(); ++i)
      v.push_back(parent->GetItem(i)->GetName());
    return v;
  }
  // AddNewItemClick takes a position among the node's child classes, which is what this returns,
  // or -1 if the class is not accepted there.
  int32_t ChildTypeIndex(TMNode* n, TMNodeClass cls) {
    for (int32_t i = 0; i < n->NChildTypes(); ++i)
      if (n->GetChildType(i) == cls) return i;
    return -1;
  }
};

// ---------------------------------------------------------------- menu

TEST_F(ConstFrmCommandsTest, MenuAdaptsToTheSelection) {
  struct TCase {
    const char* Name;
    std::function<void()> Select;
    const char* Action;
    // Enabled is compared just for visible entries. The rows with Visible false carry true there
    // without it being checked.
    bool Visible, Enabled;
  };
  // Gives each state of the molecule one nucleus, so that a->Nucleus(0) exists for the rows below.
  molecule->SetSetting(TMolecule::snNuclei, 1);
  Idle();
  // Links A and B but leaves C free, which gives the table both a linked state and a plain one.
  auto* pert = TMNodePair::New<TLinearPerturbation>(x, a, b);
  Idle();
  const TCase cases[] = {
      {"root", [&] { Select({mixture.get()}); }, "DeleteItem", true, false},
      {"state", [&] { Select({b}); }, "DeleteItem", true, true},
      {"nucleus", [&] { Select({a->Nucleus(0)}); }, "DeleteItem", true, false},
      {"nucleus and state",
       [&] {
         // A itself has a linked pair, but the nucleus selected with it hides the command.
         Select({a, a->Nucleus(0)});
       },
       "CopyWithLinkedItemsItem", false, true},
      {"linked state", [&] { Select({a}); }, "CopyWithLinkedItemsItem", true, true},
      {"plain state", [&] { Select({c}); }, "CopyWithLinkedItemsItem", false, true},
      {"first child", [&] { Select({a}); }, "MoveUpItem", true, false},
      {"second child", [&] { Select({b}); }, "MoveUpItem", true, true},
      {"last child", [&] { Select({d}); }, "MoveDownItem", true, false},
      {"two manifolds",
       [&] {
         // Merging needs at least two manifolds in the selection.
         Select({x, y});
       },
       "MergeItem", true, true},
      {"one manifold",
       [&] {
         // One manifold and a state are not enough. The entry stays visible but is disabled.
         Select({x, a});
       },
       "MergeItem", true, false},
      {"several states",
       [&] {
         // Two states give a spacing from which the next lower one can be made. A single state
         // gives none, so the entry is hidden for it.
         Select({a, b});
       },
       "MakeLowerItem", true, true},
      {"several states",
       [&] {
         Select({a, b});
       },
       "MakeHigherItem", true, true},
      {"one state", [&] { Select({a}); }, "MakeLowerItem", false, true},
      {"state and manifold",
       [&] {
         // One node that is not a state is enough to hide the command.
         Select({a, x});
       },
       "MakeLowerItem", false, true},
      {"state", [&] { Select({a}); }, "SymmetryTableItem", true, true},
      {"manifold", [&] { Select({x}); }, "SymmetryTableItem", false, true},
      {"state", [&] { Select({a}); }, "AllMatrixElementsItem", true, true},
      {"perturbation", [&] { Select({pert}); }, "AllMatrixElementsItem", true, true},
      {"nucleus", [&] { Select({a->Nucleus(0)}); }, "AllMatrixElementsItem", true, true},
      {"manifold", [&] { Select({x}); }, "AllMatrixElementsItem", false, true},
      {"state", [&] { Select({a}); }, "ConvertItem", true, true},
      {"manifold", [&] { Select({x}); }, "AddAllLevelsTreeItem", true, true},
      {"molecule", [&] { Select({molecule}); }, "AddAllLevelsTreeItem", false, true},
  };
  for (const TCase& k : cases) {
    // The selection has to come before Popup, which sets the entries according to what is selected
    // at that time.
    k.Select();
    Popup();
    EXPECT_EQ(Act(k.Action)->isVisible(), k.Visible) << k.Name << " " << k.Action;
    if (k.Visible) {
      EXPECT_EQ(Act(k.Action)->isEnabled(), k.Enabled) << k.Name << " " << k.Action;
    }
  }
  // The shortcut reaches the command without the menu: a nucleus stays.
  Select({a->Nucleus(0)});
  // With this answer ready, a command that got as far as asking would delete the nucleus. That
  // nothing was asked shows that the command itself refuses it, not just the menu entry.
  prompts.Buttons = {TPromptButton::pbYesToAll};
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(a->Nuclei.size(), 1u);
  EXPECT_TRUE(prompts.Asked.empty());
  // Paste follows the clipboard's node data.
  Select({c});
  Popup();
  EXPECT_FALSE(Act("PasteItem")->isEnabled());
  // Puts node data on the clipboard. The entry changes with the next Popup, so that is called
  // again before the check.
  c->CopyToClipboard(false, nullptr);
  Popup();
  EXPECT_TRUE(Act("PasteItem")->isEnabled());
}

TEST_F(ConstFrmCommandsTest, AddNewOffersTheAcceptedClasses) {
  auto* holder = TMNode::New<TTestHolder>(mixture.get());
  holder->SetName("H");
  Idle();
  // Exactly one child class: the entry itself, no submenu.
  Select({holder});
  Popup();
  QAction* add = Act("AddNewItem");
  // The entry's text is the class name without its T, split into words: TTestLeaf gives "Test
  // Leaf".
  EXPECT_EQ(add->text(), QStringLiteral("&Add new Test Leaf"));
  EXPECT_EQ(add->menu(), nullptr);
  add->trigger();
  Idle();
  // The leaf just added has become current, so the holder must be selected again. Otherwise the
  // menu would describe the leaf.
  Select({holder});
  Popup();
  add->trigger();
  Idle();
  // The name comes from the class. The second leaf finds "TestLeaf" taken among its siblings and
  // gets "New " in front.
  EXPECT_EQ(Names(holder), (std::vector<std::string>{"TestLeaf", "New TestLeaf"}));
  ASSERT_TRUE(form->CurrentMNode);
  EXPECT_EQ(form->CurrentMNode->GetName(), "New TestLeaf");

  // Several: a submenu of the accepted classes, never settings or plain plots.
  Select({mixture.get()});
  Popup();
  add = Act("AddNewItem");
  EXPECT_EQ(add->text(), QStringLiteral("&Add new ..."));
  // Stops here if there is no submenu, because the loop below reads its entries.
  ASSERT_NE(add->menu(), nullptr);
  QStringList entries;
  for (QAction* e : add->menu()->actions())
    entries << e->text();
  EXPECT_TRUE(entries.contains(QStringLiteral("Test Holder"))) << entries.join(",").toStdString();
  // The class is registered under the mixture, so it is missing because the menu filters it out
  // and not because it is unknown.
  EXPECT_FALSE(entries.contains(QStringLiteral("Test Plot")));
  EXPECT_FALSE(entries.contains(QStringLiteral("Form Settings")));
}

TEST_F(ConstFrmCommandsTest, AddNewNucleusPairAndMoment) {
  // A nucleus: one more in every state of the molecule.
  Select({a});
  // The nucleus is offered on a state, but the number of nuclei belongs to the molecule. Adding
  // one to A therefore reaches B and C, and also D in the other manifold.
  const int32_t nucleus = ChildTypeIndex(a, &TLinearNucleus::StaticClassInfo());
  ASSERT_GE(nucleus, 0);
  form->AddNewItemClick(nucleus);
  Idle();
  EXPECT_EQ(molecule->NNuclei(), 1);
  for (TLinear* s : {a, b, c, d})
    EXPECT_EQ(s->Nuclei.size(), 1u) << s->GetName();

  // A pair whose bra and ket were not chosen goes again.
  Select({x});
  const int32_t pert = ChildTypeIndex(x, &TLinearPerturbation::StaticClassInfo());
  ASSERT_GE(pert, 0);
  // Taken before the command, so that the check below finds the same number once the unfinished
  // pair has been removed.
  const int32_t count = x->Count();
  form->AddNewItemClick(pert);
  Idle();
  EXPECT_EQ(x->Count(), count);

  // A spherical moment chosen through the seam gets an automatic component.
  auto* group = TMNodePair::New<TTransitionMoments>(molecule, y, x);
  Idle();
  // Stands in for the user's choice. It fills in just a new pair, with D from Y as bra and A from
  // X as ket, matching the group made above from y and x, and returns true to accept it.
  RenForm::SetRenameMNodePairsAsRequired([this](TMNode* n, bool isNew, void*) {
    ++asRequiredSeam;
    if (auto* p = dynamic_cast<TMNodePair*>(n); p && isNew) p->SetBraKetName("D", "A");
    return true;
  });
  Select({group});
  const int32_t spherical = ChildTypeIndex(group, &TSphericalTransitionMoment::StaticClassInfo());
  ASSERT_GE(spherical, 0);
  form->AddNewItemClick(spherical);
  Idle();
  EXPECT_EQ(asRequiredSeam, 1);
  // The cast gives null both when nothing is current and when the current node is of another kind.
  auto* moment = dynamic_cast<TSphericalTransitionMoment*>(form->CurrentMNode);
  ASSERT_NE(moment, nullptr);
  EXPECT_TRUE(moment->AutoSet());
  EXPECT_EQ(moment->Owner(), group);
}

TEST_F(ConstFrmCommandsTest, AddNewModeGivesEveryStateOneMore) {
  auto* species = TMNode::New<TSpecies>(mixture.get());
  species->SetName("V");
  auto* vib = TMNode::New<TVibratingMolecule>(species);
  vib->SetName("Vib");
  auto* vm = TMNode::New<TVibrationalManifold>(vib);
  auto* s1 = TMNode::New<TElectronicState>(vm);
  s1->SetName("S1");
  auto* s2 = TMNode::New<TElectronicState>(vm);
  s2->SetName("S2");
  // Both states start with one mode, so adding one through S1 must give 1 + 1 = 2 in S1 and S2
  // alike.
  vib->SetNModes(TVibratingMolecule::snModes, 1);
  Idle();
  Select({s1});
  const int32_t mode = ChildTypeIndex(s1, &TVibrationalMode::StaticClassInfo());
  ASSERT_GE(mode, 0);
  form->AddNewItemClick(mode);
  Idle();
  EXPECT_EQ(vib->NModes(), 2);
  for (TElectronicState* s : {s1, s2}) {
    // Counts the modes among the children by class, since a state may have children of other kinds
    // as well.
    int32_t modes = 0;
    for (int32_t i = 0; i < s->Count(); ++i)
      if (dynamic_cast<TVibrationalMode*>(s->GetItem(i))) ++modes;
    EXPECT_EQ(modes, 2) << s->GetName();
  }
}

// ---------------------------------------------------------------- delete

TEST_F(ConstFrmCommandsTest, DeleteAsksOnceForAllAndCancelDeletesNothing) {
  using B = TPromptButton;
  // The question about a plain node has no "No to All". Just the one about linked nodes offers it,
  // as the way to keep the links.
  const TPromptButtons plainButtons{B::pbYes, B::pbNo, B::pbCancel, B::pbYesToAll};
  const TPromptButtons linkedButtons{B::pbYes, B::pbNo, B::pbCancel, B::pbNoToAll, B::pbYesToAll};
  // Cancel after two Yes: nothing goes.
  Select({a, b, c});
  // One answer is used per question. The two nodes already agreed to stay as well, so nothing may
  // be deleted before all the questions are answered.
  prompts.Buttons = {B::pbYes, B::pbYes, B::pbCancel};
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(Names(x), (std::vector<std::string>{"A", "B", "C", "O"}));
  ASSERT_EQ(prompts.Asked.size(), 3u);
  // The first question is about C, the last of the three nodes in the manifold.
  EXPECT_EQ(prompts.Asked[0], "Ask: Are you sure you want to delete " + c->UniqueName(false) + "?");
  EXPECT_EQ(prompts.Offered[0], plainButtons);

  // Yes to All: one question, every plain node goes; the sibling after the
  // last becomes current.
  prompts.Asked.clear();
  prompts.Buttons = {B::pbYesToAll};
  Select({a, b, c});
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(Names(x), (std::vector<std::string>{"O"}));
  // O follows C, the last node deleted, and so becomes current.
  EXPECT_EQ(form->CurrentMNode, other);

  // The last child gone: its previous sibling is current.
  TLinear* e = State(x, "E", 0);
  Idle();
  prompts.Asked.clear();
  // A single question needs a single answer, and E has no links, so the plain question is asked.
  prompts.Buttons = {B::pbYes};
  Select({e});
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(Names(x), (std::vector<std::string>{"O"}));
  // E had no sibling after it, so the one before it, O, takes over.
  EXPECT_EQ(form->CurrentMNode, other);

  // A linked node: its own question; Yes takes the pair too.
  TLinear* f = State(x, "F", 0);
  TMNodePair::New<TLinearPerturbation>(x, other, f);
  Idle();
  prompts.Asked.clear();
  // Both lists are cleared together, so that entry 0 of each belongs to the same question.
  prompts.Offered.clear();
  prompts.Buttons = {B::pbYes};
  Select({f});
  // The name is kept beforehand, because F no longer exists when the question is checked.
  const std::string unique = f->UniqueName(false);
  form->DeleteItemClick();
  Idle();
  ASSERT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(prompts.Asked[0], "Ask: " + unique + " has linked nodes. Delete these also?");
  EXPECT_EQ(prompts.Offered[0], linkedButtons);
  EXPECT_EQ(Names(x), (std::vector<std::string>{"O"}));
  // The sibling after it (the pair) went with it: the parent is current.
  EXPECT_EQ(form->CurrentMNode, x) << (form->CurrentMNode ? form->CurrentMNode->GetName() : "");

  // The root is skipped; an only child leaves its parent current.
  prompts.Asked.clear();
  // Two nodes are selected but one answer is enough: the root is passed over without a question.
  prompts.Buttons = {B::pbYes};
  Select({mixture.get(), d});
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(prompts.Asked.size(), 1u);
  EXPECT_EQ(y->Count(), 0);
  EXPECT_EQ(form->CurrentMNode, y);
}

TEST_F(ConstFrmCommandsTest, DeleteNoAndNoToAll) {
  using B = TPromptButton;
  // No to a plain node keeps it; Yes to the next one deletes that one.
  Select({a, b});
  // The nodes are asked about from the last to the first. No therefore keeps B, and Yes deletes A.
  prompts.Buttons = {B::pbNo, B::pbYes};
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(Names(x), (std::vector<std::string>{"B", "C", "O"}));
  // No to All for linked nodes: asked once, each node goes without its links.
  TMNodePair::New<TLinearPerturbation>(x, b, other);
  TMNodePair::New<TLinearPerturbation>(x, c, other);
  Idle();
  prompts.Asked.clear();
  // One answer settles both linked nodes: B and C are deleted, and the nodes linked to them are
  // not deleted along with them.
  prompts.Buttons = {B::pbNoToAll};
  Select({b, c});
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(prompts.Asked.size(), 1u);
  // The search is limited to states, so a pair that is still in the manifold cannot be taken for
  // B.
  EXPECT_EQ(x->ComponentWithName("B", &TLinear::StaticClassInfo(), nullptr, false), nullptr);
  EXPECT_EQ(x->ComponentWithName("C", &TLinear::StaticClassInfo(), nullptr, false), nullptr);
  EXPECT_NE(x->ComponentWithName("O", &TLinear::StaticClassInfo(), nullptr, false), nullptr);
}

TEST_F(ConstFrmCommandsTest, DeletingAPlotReplots) {
  auto* plot = TMNode::New<TTestPlot>(mixture.get());
  plot->SetName("P");
  Idle();
  Select({plot});
  prompts.Buttons = {TPromptButton::pbYes};
  // Set to zero after the plot was added, so that a request made by adding it is not counted with
  // the one for the deletion.
  replots = 0;
  form->DeleteItemClick();
  Idle();
  EXPECT_EQ(replots, 1);
  EXPECT_EQ(mixture->ComponentWithName("P", &TPlot::StaticClassInfo(), nullptr, false), nullptr);
}

// ---------------------------------------------------------------- move, rename

TEST_F(ConstFrmCommandsTest, MoveKeepsTheSelectionTogether) {
  Select({b, c});
  // The two move down as a block past O: A, B, C, O becomes A, O, B, C.
  EXPECT_TRUE(form->MoveUpDown(1, false));
  Idle();
  EXPECT_EQ(Names(x), (std::vector<std::string>{"A", "O", "B", "C"}));
  // The items are looked up after the move. The selection has to be on the items the tree has now.
  EXPECT_TRUE(ItemOf(b)->isSelected());
  EXPECT_TRUE(ItemOf(c)->isSelected());
  EXPECT_EQ(form->SelectedCount(), 2);
  // A refused move: nothing changes.
  Select({a, b});
  // A is already at the top and cannot move up. B has O above it and could, but the selection
  // moves as a whole or not at all.
  EXPECT_FALSE(form->MoveUpDown(-1, false));
  EXPECT_EQ(Names(x), (std::vector<std::string>{"A", "O", "B", "C"}));
}

TEST_F(ConstFrmCommandsTest, RenameInPlaceAndPairs) {
  Select({b});
  form->RenameItemClick();
  // Setting the text takes the place of typing into the item. The blanks at both ends must not get
  // into the name.
  ItemOf(b)->setText(0, QStringLiteral("  B2  "));
  Idle();
  EXPECT_EQ(b->GetName(), "B2");
  ASSERT_NE(ItemOf(b), nullptr);
  EXPECT_EQ(ItemOf(b)->text(0), QStringLiteral("B2"));

  // A pair: not in place, through the pair seam.
  auto* pert = TMNodePair::New<TLinearPerturbation>(x, a, c);
  Idle();
  Select({pert});
  form->RenameItemClick();
  EXPECT_EQ(pairSeam, 1);
  // An editable item would let the user type over a label that is put together from the bra, the
  // pair's name and the ket.
  EXPECT_FALSE(ItemOf(pert)->flags() & Qt::ItemIsEditable);

  // A name the node refuses: its message, the old name kept.
  auto* holder = TMNode::New<TTestHolder>(mixture.get());
  auto* leaf = TMNode::New<TTestLeaf>(holder);
  leaf->SetName("L");
  Idle();
  Select({leaf});
  form->RenameItemClick();
  // The leaf throws on this name. The error has to end in a message, with the old name put back in
  // the tree as well as kept in the node.
  ItemOf(leaf)->setText(0, QStringLiteral("bad"));
  Idle();
  EXPECT_EQ(leaf->GetName(), "L");
  EXPECT_EQ(ItemOf(leaf)->text(0), QStringLiteral("L"));
  ASSERT_FALSE(prompts.Asked.empty());
  // Looks for the text within the message, so whatever surrounds it does not matter.
  EXPECT_NE(prompts.Asked.back().find("Leaves cannot be called bad"), std::string::npos)
      << prompts.Asked.back();
}

// ---------------------------------------------------------------- clipboard

TEST_F(ConstFrmCommandsTest, CopyAndPaste) {
  Select({c});
  Act("CopyItem")->trigger();
  ASSERT_TRUE(Clipboard::Current().HasFormat(MNodeClip::MNodeClipboardFormat()));
  THugeMemoryStream xml, text;
  // The same copy is read in two formats: the program's own node format, and plain text for other
  // programs.
  xml.SetFromClipboard(MNodeClip::MNodeClipboardFormat());
  text.SetFromClipboard(Clipboard::Current().TextFormat());
  const std::string xmlText(static_cast<const char*>(xml.Memory()), size_t(xml.Size()));
  // Compares just as many characters as the XML has, because the text format may hold more after
  // them.
  EXPECT_EQ(std::string(static_cast<const char*>(text.Memory()), size_t(text.Size()))
                .substr(0, xmlText.size()),
            xmlText);
  // Reading the data back shows that it is a complete document and not merely some text.
  auto doc = MNodeClip::ReadXMLMNodeFromClipboard();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetDocumentElement()->NodeName(), "Linear");

  // With linked items: a list, the state first and the pair after it.
  auto* pert = TMNodePair::New<TLinearPerturbation>(x, a, b);
  (void)pert;
  Idle();
  Select({a});
  Popup();
  ASSERT_TRUE(Act("CopyWithLinkedItemsItem")->isVisible());
  Act("CopyWithLinkedItemsItem")->trigger();
  doc = MNodeClip::ReadXMLMNodeFromClipboard();
  ASSERT_TRUE(doc);
  TDOMElement* list = doc->GetDocumentElement();
  EXPECT_EQ(list->NodeName(), "List");
  std::vector<std::string> kinds;
  // Nodes that are not elements, such as white space between them, are skipped.
  for (TDOMNode* e = list->GetFirstChild(); e; e = e->NextSibling())
    if (e->NodeType() == ELEMENT_NODE) kinds.push_back(e->NodeName());
  EXPECT_EQ(kinds, (std::vector<std::string>{"Linear", "LinearPerturbation"}));

  // Paste onto a state of the other manifold: the copy lands beside it and
  // is current.
  c->CopyToClipboard(false, nullptr);
  // D is a state and not a manifold. The copy therefore goes to D's owner Y and not under D.
  Select({d});
  Act("PasteItem")->trigger();
  Idle();
  // The name C is free in Y, although X has a C too, so the copy keeps it.
  EXPECT_EQ(Names(y), (std::vector<std::string>{"D", "C"}));
  ASSERT_NE(form->CurrentMNode, nullptr);
  EXPECT_EQ(form->CurrentMNode->Owner(), y);
  EXPECT_EQ(form->CurrentMNode->GetName(), "C");
}

TEST_F(ConstFrmCommandsTest, MergeThreeManifolds) {
  auto* z = TMNode::New<TLinearManifold>(molecule);
  z->SetName("Z");
  State(z, "F", 0);
  // The two manifolds get different values, so that the check below can tell whose setting the
  // merged one kept.
  x->SetSetting(TManifold::sJmax, 8);
  y->SetSetting(TManifold::sJmax, 12);
  Idle();
  Select({x, y, z});
  Act("MergeItem")->trigger();
  Idle();
  EXPECT_EQ(molecule->NManifolds(), 1);
  // X keeps its own four states in front, followed by those of Y and then of Z. Y and Z are gone
  // after this, so y and z must not be used.
  EXPECT_EQ(Names(x), (std::vector<std::string>{"A", "B", "C", "O", "D", "F"}));
  // The value of X stays, although Z was the current node and Y had the larger value.
  EXPECT_EQ(x->GetSetting(TManifold::sJmax), 8);
  // One manifold among other nodes: nothing.
  Select({x, a});
  Act("MergeItem")->trigger();
  // The six are the states of the merge above, 4 + 1 + 1. The second call must leave them as they
  // are.
  EXPECT_EQ(x->Count(), 6);
}

TEST_F(ConstFrmCommandsTest, DoubleClickRunsTheLastVisibleEnabledEllipsisCommand) {
  // A manifold offers "Offset By...": that runs (it asks for the offset).
  Select({x});
  form->TreeViewDblClick();
  ASSERT_FALSE(prompts.Asked.empty());
  // A position of 0 means that the text starts with "AskText: ", which is the prompt for the
  // offset.
  EXPECT_EQ(prompts.Asked.back().rfind("AskText: ", 0), 0u) << prompts.Asked.back();
  // Hidden and disabled entries are passed over; the first never counts.
  QMenu menu;
  QAction* first = menu.addAction(QStringLiteral("&Add New..."));
  QAction* shown = menu.addAction(QStringLiteral("E&xport to CSV..."));
  QAction* disabled = menu.addAction(QStringLiteral("Export as Matrix..."));
  disabled->setEnabled(false);
  QAction* hidden = menu.addAction(QStringLiteral("Load..."));
  hidden->setVisible(false);
  menu.addAction(QStringLiteral("Plain"));
  // Seen from the end, "Plain" has no dots, "Load..." is hidden and the matrix export is disabled.
  // That leaves the CSV export.
  EXPECT_EQ(ConstFrm::DoubleClickAction(menu.actions()), shown);
  shown->setVisible(false);
  // With that one hidden too, just the first entry is left. It does not count, so there is nothing
  // to run.
  EXPECT_EQ(ConstFrm::DoubleClickAction(menu.actions()), nullptr);
  (void)first;
}

// ---------------------------------------------------------------- tools

TEST_F(ConstFrmCommandsTest, MakeHigherAddsTheNextStateAfterTheSelection) {
  // The nodes are deliberately not in the order of their origins, and B is the current one.
  Select({c, a, b});
  Popup();
  ASSERT_TRUE(Act("MakeHigherItem")->isVisible());
  Act("MakeHigherItem")->trigger();
  Idle();
  TMNode* made = form->CurrentMNode;
  ASSERT_NE(made, nullptr);
  // The origins 1000, 2000 and 3000 give a step of 1000, so the next state lies at 3000 + 1000 =
  // 4000, whatever the order of selection.
  EXPECT_NEAR(made->GetParameter(TState::pOrigin), 4000, 1e-9);
  // The place in the manifold follows the current node B, not the state with the highest origin.
  EXPECT_EQ(made->GetComponentIndex(), b->GetComponentIndex() + 1);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
  // One state: the message, nothing added.
  const int32_t count = x->Count();
  Select({a});
  // The menu hides this entry for a single state, so the method is called directly. It has to
  // check the selection itself and throw before it adds anything.
  EXPECT_THROW(form->MakeLowerItemClick(false), EReportException);
  EXPECT_EQ(x->Count(), count);
}

TEST_F(ConstFrmCommandsTest, ConvertAddLevelsAndListings) {
  // No: nothing converted.
  a->SetParameter(TLinear::pA, 5);
  Select({a});
  // Yes or no questions take their replies from Answers, while the deletion questions use Buttons.
  prompts.Answers = {false};
  const int32_t count = x->Count();
  Act("ConvertItem")->trigger();
  EXPECT_EQ(prompts.Asked.back(), "ConfirmYesNo: Are you sure you want to convert the parameters?");
  EXPECT_EQ(x->Count(), count);
  EXPECT_EQ(a->GetParameter(TLinear::pA), 5);

  // Two rows of the parameter grid: exactly those two, without a question.
  a->SetParameter(TLinear::pgamma, 0.5);
  a->SetParameter(TLinear::po, 0.25);
  Idle();
  Select({a});
  const size_t asked = prompts.Asked.size();
  GridText::TArea rows;
  rows.Left = 1;
  rows.Right = 1;
  // Rows of the grid are numbered like the parameters, so this area covers po and ptheta. pgamma
  // and pA lie outside it and keep 0.5 and 5.
  rows.Top = TLinear::po;
  rows.Bottom = TLinear::ptheta;
  form->ParGrid->SetSelection(rows);
  form->ConverttoPerturbationItemClick();
  Idle();
  // The selected rows already say what to convert, so the number of questions must not grow.
  EXPECT_EQ(prompts.Asked.size(), asked);
  EXPECT_EQ(a->GetParameter(TLinear::po), 0);
  EXPECT_EQ(a->GetParameter(TLinear::pgamma), 0.5);
  EXPECT_EQ(a->GetParameter(TLinear::pA), 5);

  // Yes: the interaction parameter becomes a perturbation node.
  a->SetParameter(TLinear::po, 0.125);
  Idle();
  Select({a});
  prompts.Answers = {true};
  // Taken again, because the conversion of the two rows above may have added nodes.
  const int32_t nodes = x->Count();
  Act("ConvertItem")->trigger();
  Idle();
  EXPECT_EQ(a->GetParameter(TLinear::po), 0);
  EXPECT_GT(x->Count(), nodes);

  // Every level of the manifold into custom populations.
  Select({y});
  // Each custom population counts as a parameter of the manifold, so the number has to grow.
  const int32_t before = y->GetNParameters();
  Act("AddAllLevelsTreeItem")->trigger();
  Idle();
  EXPECT_GT(y->GetNParameters(), before);

  // The listing reaches the log (standard output without a log window).
  Select({a});
  // The capture starts before the command, so that none of the listing is missed.
  testing::internal::CaptureStdout();
  Act("AllMatrixElementsItem")->trigger();
  // The log has to be flushed before the captured text is fetched, or the end of the listing could
  // be missing.
  Worker::Log().Flush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Matrix Elements in " + a->UniqueName(false) + "\n"), std::string::npos)
      << out;
}

TEST_F(ConstFrmCommandsTest, SymmetryTableReachesTheLog) {
  // The linear states of the fixture have no symmetry table, so this test adds a molecule of
  // another kind.
  auto* species = TMNode::New<TSpecies>(mixture.get());
  species->SetName("W");
  auto* top = TMNode::New<TAsymmetricMolecule>(species);
  auto* man = TMNode::New<TAsymmetricManifold>(top);
  auto* state = TMNode::New<TAsymmetricTop>(man);
  state->SetName("G");
  Idle();
  Select({state});
  Popup();
  ASSERT_TRUE(Act("SymmetryTableItem")->isVisible());
  testing::internal::CaptureStdout();
  Act("SymmetryTableItem")->trigger();
  Worker::Log().Flush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Symmetry Table for "), std::string::npos) << out;
  // A kind without a table says so in the error box.
  Select({a});
  // Cleared so that the message checked below must come from this command.
  prompts.Asked.clear();
  Act("SymmetryTableItem")->trigger();
  ASSERT_FALSE(prompts.Asked.empty());
  EXPECT_EQ(prompts.Asked.back(), "ErrorBox: Orvante: Not Yet Implemented");
}

TEST_F(ConstFrmCommandsTest, ExportAsMatrixWritesThePairs) {
  auto* p1 = TMNodePair::New<TLinearPerturbation>(x, a, b);
  // The value serves as a mark that can be found again in the written file.
  p1->SetParameter(1, 0.5);
  Idle();
  Select({p1});
  const std::string file = testing::TempDir() + "/pairs.csv";
  // This is the reply to the file dialog, so the command writes to the test's own folder.
  prompts.Files = {file};
  Act("ExportMatrixItem")->trigger();
  TStringList lines;
  lines.LoadFromFile(file);
  // Checked first, so that an empty file is told apart from one without the value.
  ASSERT_GT(lines.Count(), 0);
  EXPECT_NE(lines.Text().find("0.5"), std::string::npos) << lines.Text();
}

TEST_F(ConstFrmCommandsTest, ExportToCSVWritesTheStatesOfTheCurrentClass) {
  Select({b});
  const std::string file = testing::TempDir() + "/states.csv";
  prompts.Files = {file};
  Act("ExporttoCSVItem")->trigger();
  // Stops the test if the dialog did not appear, since its entry is read next.
  ASSERT_EQ(prompts.Dialogs.size(), 1u);
  EXPECT_EQ(prompts.Dialogs[0].Filter, "CSV File (*.csv)|*.csv|All files (*.*)|*.*;*");
  EXPECT_EQ(prompts.Dialogs[0].Options.DefaultExt, ".csv");
  EXPECT_TRUE(prompts.Dialogs[0].Options.OverwritePrompt);
  TStringList lines;
  lines.LoadFromFile(file);
  // The header, then the current state and its siblings of its class.
  ASSERT_EQ(lines.Count(), 1 + 4);
  // The header names the class, and just nodes of that class in the current state's manifold
  // follow: B with A, C and O. D belongs to Y and is not among the four.
  EXPECT_EQ(lines.Get(0).rfind("Type,TLinear,Owner,", 0), 0u) << lines.Get(0);
  // B is the second state in its manifold but comes first in the file, because it is the current
  // one.
  EXPECT_EQ(lines.Get(1).rfind("TLinear,B,", 0), 0u) << lines.Get(1);
  // Cancel writes nothing.
  prompts.Files = {""};
  Act("ExporttoCSVItem")->trigger();
  // The dialog did appear a second time. The empty file name is what stopped the export.
  EXPECT_EQ(prompts.Dialogs.size(), 2u);
}

TEST_F(ConstFrmCommandsTest, Screenshot) {
  Select({b});
  Popup();
  // popup returns at once, whereas exec would wait for the menu to be closed and the test would
  // not go on.
  form->TreePopupMenu->popup(form->TreeView->viewport()->mapToGlobal(QPoint(20, 20)));
  QApplication::processEvents();
  EXPECT_EQ(GuiTest::Screenshot(form->TreePopupMenu, "ConstantsTreeMenu"), "");
  // The menu is closed before TearDown destroys the form it belongs to.
  form->TreePopupMenu->hide();
}

} // namespace
