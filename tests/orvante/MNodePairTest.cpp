// Node pairs, bulk parameter operations and derivative mode, node documents
// and the clipboard copy, child creation and deletion, node commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "lutils/Units.h"
#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "tests/orvante/TestShell.h"
#include "utils/Huge.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLRead.h"
#include "wutils/Clipboard.h"

namespace {

// The class name loses its leading T wherever text is involved: TPRoot is the element PRoot,
// TPState is PState, and messages and Make use the short form too.
class TPRoot : public TRootMNode {
  ORV_CLASS(TPRoot, TRootMNode)
public:
  using TRootMNode::TRootMNode;
};
ORV_CLASS_INFO(TPRoot, "")

// A state: two energies and an abundance, which is no energy.
class TPState : public TMNodeWithParameters {
  ORV_CLASS(TPState, TMNodeWithParameters)
public:
  explicit TPState(TMNode* owner) : TMNodeWithParameters(owner) {
    // Appended with a leading comma, so names already listed by the base class stay.
    // ScaleParameters reads this list: Abundance 0.5 stays 0.5 while B is multiplied by the unit
    // factor.
    UnscaledParameters += ",Abundance";
  }
};
// The numbers 1 to 3 are the indexes the tests pass to GetParameter, SetFloating and the rest. The
// default makes Abundance 1 in a new state, so a state whose values were not touched still has one
// nonzero parameter.
ORV_CLASS_INFO(TPState, ",Abundance=1",
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("B", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("D", 2),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Abundance", 3))

// A pair of states with one parameter and a setting that shows in its name.
class TPert : public TMNodePair {
  ORV_CLASS(TPert, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  TMNodeClass BraKetClass() const override { return &TPState::StaticClassInfo(); }
  // The result depends on setting 1, so a change of Order must also renew the composed name:
  // <S2|Pert|S1> turns into <S2|W|S1>.
  std::string PairName() const override { return GetSetting(1) ? "W" : "Pert"; }
};
ORV_CLASS_INFO(TPert, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("W", 1),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Order", 1))

// Bra and ket looked up under different owners: the first and second child
// of the pair's owner.
class TCross : public TMNodePair {
  ORV_CLASS(TCross, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  TMNodeClass BraKetClass() const override { return &TPState::StaticClassInfo(); }
  std::string PairName() const override { return "X"; }
  // Taken by position, so the two holders must be created under the owner before the pair. With
  // children A, B and then the pair, the bra is sought in A and the ket in B.
  TMNode* BraOwner() const override { return Owner()->GetItem(0); }
  TMNode* KetOwner() const override { return Owner()->GetItem(1); }
};
ORV_CLASS_INFO(TCross, "")

class TLinearRotor : public TMNode {
  ORV_CLASS(TLinearRotor, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TLinearRotor, "")

struct TRecorder {
  std::vector<TMNodeChange> calls;
  void Changed(TMNode*, TMNodeChange c, int32_t) { calls.push_back(c); }
  // The handler holds the address of this object, so a recorder must stay where it is while
  // registered, and the destructor must take the handler out before that address dies. An equal
  // handler built anew is enough for the removal.
  TRecorder() { MNode::AddMNodeNotification(OnMNodeChange::Of<&TRecorder::Changed>(this)); }
  ~TRecorder() { MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TRecorder::Changed>(this)); }
};

class MNodePairTest : public testing::Test {
protected:
  void SetUp() override {
    // TCross and TSelfRemovingPert are not registered here. Their tests create them directly with
    // New and do not look them up by class name.
    MNode::RegisterClass<TPRoot>();
    MNode::RegisterClass<TPState, TPRoot>();
    MNode::RegisterClass<TPert, TPRoot>();
    MNode::RegisterClass<TLinearRotor, TPRoot>();
    root.reset(TMNode::New<TPRoot>(nullptr));
    root->SetName("Mix");
    s1 = State("S1");
    s2 = State("S2");
  }
  // The tree goes while the test classes are still registered; the registry snapshot is a member
  // and ends only later, with the fixture itself.
  void TearDown() override { root.reset(); }
  // Taken when the fixture is constructed, which is before SetUp adds the test classes.
  MNode::TRegistrySnapshot keep; // the start-up classes come back after the test
  // Without an owner the state goes under root. The tree owns the result; a test may delete it,
  // which also takes it out of its owner's children.
  TPState* State(const std::string& name, TMNode* owner = nullptr) {
    auto* s = TMNode::New<TPState>(owner ? owner : root.get());
    s->SetName(name);
    return s;
  }
  static ovXMLRead::TDocumentPtr Parse(const std::string& text) {
    TMemoryStream ms(text);
    ovXMLRead::TDocumentPtr doc;
    ovXMLRead::ReadXMLFile(doc, ms, "t");
    return doc;
  }
  // Only ECantFindState is turned into text; an exception of another type passes through and fails
  // the test. The fixed text for a normal return shows in a failed comparison that nothing was
  // thrown.
  static std::string CantFind(const std::function<void()>& f) {
    try {
      f();
    } catch (const ECantFindState& e) {
      return e.Message;
    }
    return "(nothing raised)";
  }
  std::unique_ptr<TPRoot> root;
  TPState* s1 = nullptr;
  TPState* s2 = nullptr;
};

// ---------------------------------------------------------------------------
// Pairs.

TEST_F(MNodePairTest, OldStateAttributesLinkAndAreWrittenBackAsBraAndKet) {
  // The second pair mixes an old attribute with a new one, so each end has to be recognised by
  // itself and not as a matched set of two.
  auto doc = Parse("<PRoot Name=\"Mix\"><PState Name=\"S1\"/><PState Name=\"S2\"/>"
                   "<Pert State1=\"S1\" State2=\"S2\"/><Pert Manifold1=\"S2\" Ket=\"S1\"/>"
                   "</PRoot>");
  auto loaded = std::unique_ptr<TPRoot>(TMNode::New<TPRoot>(nullptr));
  EXPECT_EQ(loaded->ReadProperties(doc->GetDocumentElement(), true), 0);
  ASSERT_EQ(loaded->Count(), 4);
  auto* p = dynamic_cast<TPert*>(loaded->GetItem(2));
  auto* q = dynamic_cast<TPert*>(loaded->GetItem(3));
  ASSERT_TRUE(p && q);
  EXPECT_EQ(p->Bra(), loaded->GetItem(0));
  EXPECT_EQ(p->Ket(), loaded->GetItem(1));
  EXPECT_EQ(p->GetName(), "<S1|Pert|S2>");
  EXPECT_EQ(q->Bra(), loaded->GetItem(1));
  // The pair is found under its composed name.
  EXPECT_EQ(loaded->ComponentWithName("<S1|Pert|S2>", &TPert::StaticClassInfo(), nullptr, false),
            p);

  TXMLDocument out;
  TDOMElement* e = p->WriteProperties(&out, true, true);
  EXPECT_EQ(e->GetAttribute("Bra"), "S1");
  EXPECT_EQ(e->GetAttribute("Ket"), "S2");
  // Asks for the attribute node because in the DOM GetAttribute gives an empty string both for a
  // missing attribute and for an empty one.
  EXPECT_EQ(e->GetAttributeNode("State1"), nullptr);
  EXPECT_EQ(e->GetAttributeNode("Name"), nullptr); // pairs never stream a name
}

TEST_F(MNodePairTest, DestroyedBraKeepsItsNameAndRelinksWhenTheNameAppears) {
  auto* p = TMNodePair::New<TPert>(root.get(), s1, s2);
  EXPECT_EQ(p->GetName(), "<S1|Pert|S2>");
  s2->SetName("S3"); // renames are followed
  EXPECT_EQ(p->KetName(), "S3");
  EXPECT_EQ(p->GetName(), "<S1|Pert|S3>");

  // The link is cleared but the text S1 stays in the pair. That text keeps the composed name
  // unchanged and is what a later lookup searches for.
  delete s1;
  EXPECT_EQ(p->Bra(), nullptr);
  EXPECT_EQ(p->GetName(), "<S1|Pert|S3>");
  EXPECT_EQ(CantFind([&] { root->CheckProperties(); }), "Can't find PState:S1");

  TPState* again = State("S1");
  // A null result means both ends were found. The bra now points to the new node of that name, and
  // the ket, renamed to S3 meanwhile, is still the same object.
  EXPECT_EQ(p->FixupName(), nullptr);
  EXPECT_EQ(p->Bra(), again);
  EXPECT_EQ(p->Ket(), s2);
  root->CheckProperties();

  // A missing name raises through SetBraKetName; both missing names the ket.
  EXPECT_EQ(CantFind([&] { p->SetBraKetName("S1", "Nope"); }), "Can't find PState:Nope");
  EXPECT_EQ(CantFind([&] { p->SetBraKetName("X", "Y"); }), "Can't find PState:Y");
  // The bra was linked before the failing calls. A name that is not found leaves the end empty
  // instead of keeping the former node.
  EXPECT_EQ(p->Bra(), nullptr);
  // An unlinked end with no name shows "?".
  auto* blank = TMNode::New<TPert>(root.get());
  EXPECT_EQ(blank->GetName(), "<?|Pert|?>");
}

TEST_F(MNodePairTest, NamesStoredUnderReversedOwnersLinkAfterTheExchange) {
  auto tree = std::unique_ptr<TPRoot>(TMNode::New<TPRoot>(nullptr));
  TMNode* ta = State("A", tree.get());
  TMNode* tb = State("B", tree.get());
  State("a1", ta);
  State("b1", tb);
  auto* p = TMNode::New<TCross>(tree.get());
  // Neither name is found as given: b1 is not in A and a1 is not in B. Exchanged, a1 is found in A
  // and b1 in B, so the bra becomes a1 although b1 was passed first.
  p->SetBraKetName("b1", "a1");
  EXPECT_EQ(p->Bra(), ta->GetItem(0));
  EXPECT_EQ(p->Ket(), tb->GetItem(0));
  EXPECT_EQ(p->GetName(), "<a1|X|b1>");

  // Under one owner there is no second try: the ket is named as missing.
  auto* same = TMNode::New<TPert>(root.get());
  // Both ends of a TPert are sought in the same place, where an exchange could find nothing new.
  // Both names are missing, so the message names the ket, a1.
  EXPECT_EQ(CantFind([&] { same->SetBraKetName("b1", "a1"); }), "Can't find PState:a1");
}

TEST_F(MNodePairTest, SettingTheSameNamesAgainSendsNothing) {
  auto* p = TMNodePair::New<TPert>(root.get(), s1, s2);
  // Cleared after the pair is built, so the checks of Modified below speak only of the name calls.
  root->SetThisModified(false);
  {
    TRecorder r;
    EXPECT_EQ(p->SetBraKetNameE("S1", "S2", nullptr), nullptr);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_FALSE(p->Modified());
  }
  // Registered after the pair exists, so its creation is not recorded. Exchanging both names must
  // send one mnNameChange for the pair, not one for each end.
  TRecorder r;
  p->SetBraKetName("S2", "S1");
  EXPECT_EQ(p->Bra(), s2);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), TMNodeChange::mnNameChange), 1);
  EXPECT_TRUE(p->Modified());
  // A setting that changes PairName renames the pair.
  p->SetSetting(1, 1);
  EXPECT_EQ(root->ComponentWithName("<S2|W|S1>", &TPert::StaticClassInfo(), nullptr, false), p);
}

TEST_F(MNodePairTest, SwapIsOfferedForSiblingsAndSwapsChildPairs) {
  auto* p = TMNodePair::New<TPert>(root.get(), s1, s2);
  // This pair belongs to p and links the same two states. A swap of p that left it alone would
  // leave parent and child with opposite orientation.
  auto* child = TMNodePair::New<TPert>(p, s1, s2);
  auto* self = TMNodePair::New<TPert>(root.get(), s1, s1);
  auto* inner = TMNodePair::New<TPert>(self, s1, s2);
  TNodeCommandList menu;
  p->AddHandlersToMenu(menu);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].Caption, "Swap Bra and Ket");
  EXPECT_EQ(menu[0].Hint, "Swap left and right objects");
  EXPECT_EQ(menu[1].Caption, "Show Calculated Parameters");
  // MenuTarget is set only while the commands are being collected. It must be null afterwards,
  // since the list is a local of the caller.
  EXPECT_EQ(p->MenuTarget, nullptr);
  menu[0].Call();
  EXPECT_EQ(p->Bra(), s2);
  EXPECT_EQ(p->Ket(), s1);
  EXPECT_EQ(child->Bra(), s2);
  EXPECT_EQ(root->ComponentWithName("<S2|Pert|S1>", &TPert::StaticClassInfo(), nullptr, false), p);
  // Each start of a global update in the swap needs its matching end; a count left above 0 would
  // carry over into later work.
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);

  self->SwapBraAndKet(nullptr); // nothing to exchange, the child pair still swaps
  EXPECT_EQ(self->Bra(), s1);
  EXPECT_EQ(inner->Bra(), s2);

  // Linked nodes under different owners: no swap command.
  TPState* far = State("F", s1);
  auto* cross = TMNodePair::New<TPert>(root.get(), s1, far);
  TNodeCommandList m2;
  cross->AddHandlersToMenu(m2);
  ASSERT_EQ(m2.size(), 1u);
  EXPECT_EQ(m2[0].Caption, "Show Calculated Parameters");
}

// ---------------------------------------------------------------------------
// Documents and the clipboard.

TEST_F(MNodePairTest, ListDocumentCarriesTheLinkedPairsAndPastesIntoAFreshTree) {
  auto* p12 = TMNodePair::New<TPert>(root.get(), s1, s2);
  auto* p21 = TMNodePair::New<TPert>(root.get(), s2, s1);
  TMNodePair::New<TPert>(root.get(), s2, s2); // not linked to s1
  auto* p11 = TMNodePair::New<TPert>(root.get(), s1, s1);
  p12->SetParameter(1, 0.25);

  TMNodeArray list;
  // The result counts the linked pairs, 3, while the list also holds s1 itself in front, 4 in all.
  // The pair <S1|Pert|S1> is linked at both ends but must be listed once.
  EXPECT_EQ(s1->LinkedNodesList(list), 3);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], s1);
  for (TMNode* n : {(TMNode*)p12, (TMNode*)p21, (TMNode*)p11})
    EXPECT_EQ(std::count(list.begin(), list.end(), n), 1) << n->GetName();

  auto doc = s1->MakeXMLDocument(true, nullptr);
  TDOMElement* e = doc->GetDocumentElement();
  ASSERT_EQ(e->NodeName(), "List");
  std::vector<std::string> names;
  for (TDOMNode* c = e->GetFirstChild(); c; c = c->NextSibling())
    names.push_back(c->NodeName());
  EXPECT_EQ(names, (std::vector<std::string>{"PState", "Pert", "Pert", "Pert"}));
  // Without linked nodes or a list the node's own element is the document element. Passing a list,
  // even with false as the first argument, gives the List element.
  EXPECT_EQ(root->MakeXMLDocument(false, nullptr)->GetDocumentElement()->NodeName(), "PRoot");
  EXPECT_EQ(s1->MakeXMLDocument(false, &list)->GetDocumentElement()->NodeName(), "List");

  // Through the clipboard: both formats carry the XML text.
  Clipboard::MemoryClipboard().Clear();
  s1->CopyToClipboard(true, nullptr);
  THugeMemoryStream xml;
  xml.SetFromClipboard(MNodeClip::MNodeClipboardFormat());
  THugeMemoryStream text;
  text.SetFromClipboard(Clipboard::Current().TextFormat());
  ASSERT_GT(xml.Size(), 0);
  // The text form is read as a C string and so must end with a zero character. The XML form is
  // compared by its size and need not have one.
  EXPECT_EQ(std::string(static_cast<const char*>(text.Memory())),
            std::string(static_cast<const char*>(xml.Memory()), size_t(xml.Size())));

  ovXMLRead::TDocumentPtr pasted;
  ovXMLRead::ReadXMLFile(pasted, xml, "clip");
  auto fresh = std::unique_ptr<TPRoot>(TMNode::New<TPRoot>(nullptr));
  // The copy holds S1 and its three pairs but not S2, so the target tree must supply a state of
  // that name. The count of 5 is this state, the pasted S1 and the three pairs.
  TPState* freshS2 = State("S2", fresh.get());
  fresh->ReadChildProperties(pasted->GetDocumentElement());
  fresh->CheckProperties();
  ASSERT_EQ(fresh->Count(), 5);
  auto* freshS1 = dynamic_cast<TPState*>(fresh->GetItem(1));
  ASSERT_TRUE(freshS1);
  EXPECT_EQ(freshS1->GetName(), "S1");
  std::vector<std::pair<TMNode*, TMNode*>> links;
  for (int32_t i = 2; i < 5; ++i) {
    auto* q = dynamic_cast<TPert*>(fresh->GetItem(i));
    ASSERT_TRUE(q);
    links.push_back({q->Bra(), q->Ket()});
    // Only the pair from S1 to S2 was given 0.25. If no pasted pair had these ends this check
    // would be skipped, but the comparison of the links below would then fail.
    if (q->Bra() == freshS1 && q->Ket() == freshS2) {
      EXPECT_EQ(q->GetParameter(1), 0.25);
    }
  }
  // The links are compared as a set: the order of the pasted pairs is not part of the test, so
  // both lists are sorted by address first.
  std::sort(links.begin(), links.end());
  std::vector<std::pair<TMNode*, TMNode*>> want = {
      {freshS1, freshS2}, {freshS2, freshS1}, {freshS1, freshS1}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(links, want);
}

TEST_F(MNodePairTest, UnresolvedLinkRefusesTheCopy) {
  auto* p = TMNodePair::New<TPert>(root.get(), s1, s2);
  delete s2;
  Clipboard::MemoryClipboard().Clear();
  // A known text is put there first, to show that the failing copy raises before it replaces what
  // the clipboard holds.
  Clipboard::Current().SetText("before");
  EXPECT_EQ(CantFind([&] { p->CopyToClipboard(false, nullptr); }), "Can't find PState:S2");
  TMemoryStream got;
  EXPECT_TRUE(Clipboard::Current().GetData(Clipboard::Current().TextFormat(), got));
  EXPECT_EQ(std::string(static_cast<const char*>(got.Memory()), size_t(got.Size())), "before");
}

// ---------------------------------------------------------------------------
// Bulk operations.

TEST_F(MNodePairTest, ScaleParametersConvertsEnergiesOnly) {
  // 1 cm-1 is c = 299792458 m/s times 100 /m, in MHz: 29979.2458 exactly.
  constexpr double f = 29979.2458;
  s1->SetParameter(1, 1.5);
  s1->SetParameter(2, -2e-6);
  s1->SetParameter(3, 0.5);
  s1->SetIncrement(1, 0.01);
  s1->SetStdDev(1, 0.002);
  s1->SetIncrement(2, -1); // a negative increment is a marker, kept
  // Called on root, the conversion must go down through all levels: this grandchild's 3 becomes
  // 89937.7374, as s1's 1.5 becomes 44968.8687.
  TPState* child = State("C", s1);
  child->SetParameter(1, 3);
  root->ScaleParameters(TResonanceUnits::cm1, TResonanceUnits::MHz);
  EXPECT_NEAR(s1->GetParameter(1), 1.5 * f, 1.5 * f * 1e-14);
  EXPECT_NEAR(s1->GetParameter(2), -2e-6 * f, 2e-6 * f * 1e-14);
  EXPECT_EQ(s1->GetParameter(3), 0.5);
  EXPECT_NEAR(s1->GetIncrement(1), 0.01 * f, 0.01 * f * 1e-14);
  EXPECT_NEAR(s1->GetStdDev(1), 0.002 * f, 0.002 * f * 1e-14);
  EXPECT_EQ(s1->GetIncrement(2), -1);
  EXPECT_NEAR(child->GetParameter(1), 3 * f, 3 * f * 1e-14);
}

TEST_F(MNodePairTest, FixFloatClearAndIncrements) {
  TPState* child = State("C", s1);
  s1->SetParameter(1, 2);
  s1->SetParameter(2, 0);
  s1->SetParameter(3, 0);
  s1->SetFloating(2, true);
  child->SetParameter(1, 1);
  // The argument true includes the child nodes. Parameter 1 holds 2 and is floated; parameter 2
  // holds 0 and loses the float flag set above.
  s1->FloatAllNonZero(true);
  EXPECT_TRUE(s1->GetFloating(1));
  EXPECT_FALSE(s1->GetFloating(2)); // a floated zero is fixed
  EXPECT_TRUE(child->GetFloating(1));
  s1->FixAll(false);
  EXPECT_FALSE(s1->GetFloating(1));
  EXPECT_TRUE(child->GetFloating(1));
  s1->FixAll(true);
  EXPECT_FALSE(child->GetFloating(1));

  s1->SetStdDev(1, 0.5);
  s1->SetIncrement(2, 7);
  // The increment becomes the factor times the standard deviation: 2 * 0.5 = 1. Parameter 2 has no
  // deviation, and a product would wipe out its 7.
  s1->SetIncrements(2, false);
  EXPECT_EQ(s1->GetIncrement(1), 1.0);
  EXPECT_EQ(s1->GetIncrement(2), 7.0); // no deviation: unchanged
  // A factor of 0 clears every increment, including the 7 that a nonzero factor leaves alone for
  // want of a deviation.
  s1->SetIncrements(0, false);
  EXPECT_EQ(s1->GetIncrement(1), 0.0);
  EXPECT_EQ(s1->GetIncrement(2), 0.0);
  child->SetStdDev(2, 1);
  s1->ClearStdDev(true);
  EXPECT_EQ(s1->GetStdDev(1), 0.0);
  EXPECT_EQ(child->GetStdDev(2), 0.0);
  EXPECT_EQ(Global::GlobalUpdateCount(), 0);
}

TEST_F(MNodePairTest, DerivativeModeSetsValuesAsideAndAlwaysBringsThemBack) {
  TPState* child = State("C", s1);
  s1->SetParameter(1, 2);
  s1->SetParameter(2, 0);
  child->SetParameter(2, 5);
  // Reads the child as well as s1, so each comparison below also checks that the mode reaches the
  // whole subtree.
  auto values = [&] {
    return std::vector<double>{s1->GetParameter(1), s1->GetParameter(2), s1->GetParameter(3),
                               child->GetParameter(2)};
  };
  const std::vector<double> before = values();

  s1->StartDerivatives();
  EXPECT_EQ(values(), (std::vector<double>{0, 0, 0, 0}));
  // The answer comes from the saved value, since the current ones are all 0: parameter 1 had 2 and
  // needs a derivative, parameter 2 had 0 and does not.
  EXPECT_TRUE(s1->DerivativeRequired(1));
  EXPECT_FALSE(s1->DerivativeRequired(2));
  EXPECT_TRUE(s1->DerivativeRequired(3)); // Abundance defaults to 1
  s1->SetParameter(1, 1);                 // a unit value set by the calculation is discarded
  // At this point s1 holds 1, 0, 0 and the child 0. Saving again would replace the real 2, 0, 1
  // and 5, and the stop would bring back the wrong numbers.
  s1->StartDerivatives();                 // a second start keeps the first saved values
  s1->StopDerivatives();
  EXPECT_EQ(values(), before);
  EXPECT_TRUE(s1->SavedParameters.empty());

  // A stop without a start, or a second stop, changes nothing.
  s1->StopDerivatives();
  s1->StopDerivatives();
  EXPECT_EQ(values(), before);

  // The scope guard restores when the calculation fails.
  try {
    TDerivativeMode mode(s1);
    EXPECT_EQ(s1->GetParameter(1), 0);
    // The guard is destroyed while the stack unwinds, before the handler is entered, so the values
    // are back even though StopDerivatives is not called here.
    throw Exception("failed");
  } catch (const Exception&) {
  }
  EXPECT_EQ(values(), before);
  EXPECT_FALSE(child->InDerivativeMode());

  // A worker thread is refused before anything changes.
  bool raised = false;
  std::thread t([&] {
    // Caught inside the thread because an exception that leaves a thread function ends the
    // program. The flag is read only after the join, so the two threads do not touch it at once.
    try {
      s1->StartDerivatives();
    } catch (const Exception&) {
      raised = true;
    }
  });
  t.join();
  EXPECT_TRUE(raised);
  EXPECT_EQ(values(), before);
}

TEST_F(MNodePairTest, AddNodeParametersNamesEntriesByUniqueName) {
  TPState* co = State("CO v=1");
  co->SetParameter(1, 1.9);
  co->SetFloating(1, true);
  co->SetIncrement(1, 1e-4);
  TPState* sub = State("", co);
  sub->SetFloating(2, true);
  TParameters list;
  co->AddNodeParameters(list);
  // Only floated parameters are listed, first those of co and then those of its child. The name is
  // built from the node's unique name and the parameter's name.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "CO v=1 B");
  EXPECT_EQ(list[0].Node, co);
  EXPECT_EQ(list[0].Index, 1);
  EXPECT_EQ(list[0].Value, 1.9);
  EXPECT_EQ(list[0].Increment, 1e-4);
  EXPECT_FALSE(list[0].Flag);
  EXPECT_EQ(list[1].Node, sub);

  // A node without an owner adds no node name, so the entry is just B.
  auto lone = std::unique_ptr<TPState>(TMNode::New<TPState>(nullptr));
  lone->SetFloating(1, true);
  TParameters l2;
  lone->AddNodeParameters(l2);
  ASSERT_EQ(l2.size(), 1u);
  EXPECT_EQ(l2[0].Name, "B");

  // The comparison has a direction. With B = 1 in s1 and 0 in s2, s1 asked about s2 says no, while
  // s2 asked about s1 says yes.
  EXPECT_TRUE(s1->SimilarParametersSet(s2));
  s2->SetParameter(1, 0);
  s1->SetParameter(1, 1);
  EXPECT_FALSE(s1->SimilarParametersSet(s2));
  EXPECT_TRUE(s2->SimilarParametersSet(s1));
}

// ---------------------------------------------------------------------------
// Creation, deletion and commands.

TEST_F(MNodePairTest, NewNodeByClassNameWithOrWithoutBlanks) {
  TMNode* a = root->NewNode("Linear Rotor");
  TMNode* b = root->NewNode("LinearRotor");
  EXPECT_EQ(a->ClassInfo(), &TLinearRotor::StaticClassInfo());
  EXPECT_EQ(b->ClassInfo(), a->ClassInfo());
  EXPECT_EQ(a->GetName(), "Linear Rotor"); // the display name of the class
  root->Make("PState", "Named");
  EXPECT_EQ(root->GetItem(root->Count() - 1)->GetName(), "Named");
  root->GetItem(root->Count() - 1)->Rename("Other");
  EXPECT_EQ(root->GetItem(root->Count() - 1)->GetName(), "Other");

  // An unknown class raises once, with no message on the side.
  int reported = 0;
  TTestShell shell;
  shell.OnReportClassLookup = [&](const std::string&) { ++reported; };
  const int32_t n = root->Count();
  try {
    root->AddNew("No Such");
    ADD_FAILURE();
  } catch (const EReportException& e) {
    EXPECT_EQ(e.Message, "No Such not found or invalid for Mix");
  }
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(root->Count(), n);
  // The failed AddNew left by an exception. If that had kept the reporter switched off, this
  // lookup would leave the count at 0.
  MNode::ReadMNodeClass("NoSuch", root.get()); // the reporter is back in place
  EXPECT_EQ(reported, 1);

  EXPECT_EQ(root->ReportException("Bad value in ").Message, "Bad value in Mix");
}

TEST_F(MNodePairTest, MakePairChecksTheClassFirst) {
  const int32_t n = root->Count();
  // PState is a registered class but not a pair. The unchanged count shows that no half-made node
  // stays behind when the cast is refused.
  EXPECT_THROW(root->MakePair("PState", "S1", "S2"), EInvalidCast);
  EXPECT_EQ(root->Count(), n);
  root->MakePair("Pert", "S1", "S2");
  ASSERT_EQ(root->Count(), n + 1);
  auto* p = dynamic_cast<TPert*>(root->GetItem(n));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Bra(), s1);
  EXPECT_EQ(p->Ket(), s2);
}

TEST_F(MNodePairTest, DeleteNodeTakesLinkedNodesOnce) {
  auto* p = TMNodePair::New<TPert>(root.get(), s1, s2);
  // A linked pair inside another linked pair goes with its owner.
  TMNodePair::New<TPert>(p, s1, s2);
  auto* other = TMNodePair::New<TPert>(root.get(), s2, s2);
  // The inner pair is linked to s1 and also owned by p, so it is destroyed along with p and must
  // not be deleted again on its own account. Of four children, s2 and the pair linked only to s2
  // remain.
  s1->DeleteNode(true, true);
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->GetItem(0), s2);
  EXPECT_EQ(root->GetItem(1), other);
  EXPECT_EQ(other->Bra(), s2);

  TPState* s3 = State("S3");
  auto* q = TMNodePair::New<TPert>(root.get(), s3, s2);
  s3->DeleteNode(false, false);
  EXPECT_EQ(q->Bra(), nullptr); // left behind, unresolved

  // The tree's holder keeps its root: deleting it from inside is refused.
  EXPECT_THROW(root->DeleteNode(true, true), EReportException);
  EXPECT_EQ(root->Count(), 3);
}

// A pair that goes away by itself when its bra is destroyed, as a quantity
// that means nothing without one end would.
class TSelfRemovingPert : public TPert {
  ORV_CLASS(TSelfRemovingPert, TPert)
public:
  // The address of the bra is kept apart from the pair's own link. It is only compared with the
  // sender, not followed, so it does no harm that the node is being destroyed.
  TSelfRemovingPert(TMNode* owner, TMNode* bra, TMNode* ket) : TPert(owner, bra, ket), m_end(bra) {
    MNode::AddMNodeNotification(OnMNodeChange::Of<&TSelfRemovingPert::Changed>(this),
                                {TMNodeChange::mnDestroy});
  }
  ~TSelfRemovingPert() override {
    MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TSelfRemovingPert::Changed>(this));
  }
  void Changed(TMNode* sender, TMNodeChange, int32_t) {
    // The destructor runs in the middle of the notification pass and takes this listener out of
    // the list being walked. Nothing may use a member after the delete.
    if (sender == m_end) delete this;
  }

private:
  TMNode* m_end;
};
ORV_CLASS_INFO(TSelfRemovingPert, "")

TEST_F(MNodePairTest, DeleteNodeSkipsLinkedNodesThatListenersDestroyed) {
  TMNodePair::New<TSelfRemovingPert>(root.get(), s1, s2);
  TMNodePair::New<TPert>(root.get(), s2, s1); // listed after the pair that removes itself
  // When the destruction of s1 is announced, the first pair deletes itself. A list of linked nodes
  // gathered earlier then holds a dead pointer, which must be passed over while the second pair is
  // still deleted.
  s1->DeleteNode(true, true);
  ASSERT_EQ(root->Count(), 1);
  EXPECT_EQ(root->GetItem(0), s2);
}

TEST_F(MNodePairTest, NamesOrderNaturallyByTheirNumber) {
  struct TCase {
    const char *a, *b;
    int sign;
  } cases[] = {{"State 2", "State 10", -1},
               {"A2", "A10", -1},
               {"A2", "B1", -1},
               {"X", "X1", -1},
               {"B10", "B9", 1},
               {"C3", "C3", 0}};
  for (const TCase& c : cases) {
    TPState* a = State(c.a);
    TPState* b = State(c.b);
    const int32_t r = a->CompareNameWith(b);
    // Only the sign of the result is compared, reduced to -1, 0 or 1, so CompareNameWith is free
    // to return any size of difference.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  std::string rest = "x";
  // The number at the end is returned and its place in the rest is marked with a star. A name that
  // is only a number, such as 7, or has none, such as X, gives the default instead.
  EXPECT_EQ(State("band A 13")->ExtractNumber(-1, rest), 13);
  EXPECT_EQ(rest, "band A *");
  EXPECT_EQ(State("7")->ExtractNumber(-5, rest), -5);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(State("X")->ExtractNumber(-5, rest), -5);
  // A number that does not fit in 32 bits raises an error; it neither wraps round nor falls back
  // to the default.
  EXPECT_THROW(State("N99999999999")->ExtractNumber(0, rest), EConvertError);
}

TEST_F(MNodePairTest, AdjustNodeIndexesCreatesAndDestroysToTheWantedCount) {
  TMNodeArray list;
  // Leaves s1 as the only state. A wanted count of 3 then creates two more with indexes 1 and 2,
  // and a wanted count of 1 destroys those two and keeps s1.
  delete s2;
  EXPECT_EQ(
      root->AdjustNodeIndexes(&TPState::StaticClassInfo(), list, nullptr, TOperation::opInsert, 3),
      3);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], s1);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(list[size_t(i)]->NodeIndex(), i);
  EXPECT_EQ(
      root->AdjustNodeIndexes(&TPState::StaticClassInfo(), list, nullptr, TOperation::opInsert, 1),
      1);
  EXPECT_EQ(root->Count(), 1);
  // A child being removed is not counted.
  TPState* extra = State("E");
  // The count -1 asks for no creation or destruction, only for the list and indexes. E is still a
  // child of root here but is left out, so the result is 1.
  EXPECT_EQ(
      root->AdjustNodeIndexes(&TPState::StaticClassInfo(), list, extra, TOperation::opRemove, -1),
      1);
  EXPECT_EQ(list, TMNodeArray{s1});
}

TEST_F(MNodePairTest, NodeCommandsForMenus) {
  TNodeCommandList menu;
  s1->AddHandlersToMenu(menu);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].Caption, "Show Calculated Parameters");
  EXPECT_EQ(menu[0].Hint, "Print all calculated parameters in log window");
  menu[0].Call();
  TMNode* asked = nullptr;
  TTestShell shell;
  shell.OnImportNode = [&](TMNode* n) {
    asked = n;
    return true;
  };
  // AddImportToMenu has no list argument and appends to MenuTarget, so the target must be set
  // before the call. It is reset afterwards because the menu is a local of this test.
  s1->MenuTarget = &menu;
  s1->AddImportToMenu();
  s1->MenuTarget = nullptr;
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[1].Caption, "Import...");
  menu[1].Call();
  EXPECT_EQ(asked, s1);
}

} // namespace
