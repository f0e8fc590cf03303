// Declaring node classes: the one construction sequence and its hook,
// defaults that depend on the object, copying everything from a node, and
// every class the start-up registers made, written and read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/NodeBases.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/node/MNodePair.h"
#include "tests/LogCapture.h"
#include "utils/xml/ovDOM.h"
#include "utils/xml/ovXMLWrite.h"

namespace {

std::string DocumentText(TXMLDocument& doc) {
  auto ms = ovXMLWrite::WriteXMLMemStream(&doc);
  return std::string(static_cast<const char*>(ms->Memory()), size_t(ms->GetSize()));
}

// A fresh tree holding one node of `cls` where a project would hold it:
// under an object of the first class it is registered as a child of (and
// so on up), the top of that chain being a root itself or under a plain
// root. `tree` owns everything.
TMNode* MakeInFreshTree(const TClassInfo* cls, std::unique_ptr<TMNode>& tree) {
  std::vector<const TClassInfo*> chain{cls};
  for (;;) {
    const TClassInfo* up = nullptr;
    for (const TClassInfo* p : MNode::RegisteredParents(chain.back())) {
      // An abstract parent stands for its kinds: one of them holds the node.
      if (p && !p->CanCreate())
        for (const TClassInfo* c : MNode::RegisteredClasses())
          if (c->CanCreate() && c->InheritsFrom(p)) {
            p = c;
            break;
          }
      if (p && p->CanCreate() && std::find(chain.begin(), chain.end(), p) == chain.end()) {
        up = p;
        break;
      }
    }
    if (!up) break;
    chain.push_back(up);
  }
  TMNode* owner = nullptr;
  const TClassInfo* top = chain.back();
  if (!top->InheritsFrom(&TRootMNode::StaticClassInfo())) {
    auto* root = TMNode::New<TRootMNode>(nullptr);
    // A fresh tree is of this version, as a new mixture is: the rules for
    // reading older files stay out of the round trip.
    root->FileVersion = Global::OrvanteVersion();
    tree.reset(root);
    owner = tree.get();
  }
  TMNode* node = nullptr;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    node = static_cast<TMNode*>((*it)->Create(owner));
    if (!tree) tree.reset(node);
    owner = node;
  }
  return node;
}

// What is wrong with a registered class, one text per fault; empty when it
// is declared soundly and its defaults write and read back unchanged.
std::vector<std::string> CheckClass(const TClassInfo* cls) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& m) { faults.push_back(cls->Name() + ": " + m); };
  if (!cls->DeclarationError().empty()) {
    fault(cls->DeclarationError());
    return faults;
  }
  if (!cls->InheritsFrom(&TMNode::StaticClassInfo())) {
    fault("not a node class");
    return faults;
  }
  if (!cls->CanCreate()) return faults; // abstract: its subclasses are checked
  try {
    std::unique_ptr<TMNode> tree, tree2;
    TMNode* node = MakeInFreshTree(cls, tree);
    TXMLDocument doc;
    TDOMElement* e = node->WriteProperties(&doc, true, true);
    const std::string written = DocumentText(doc);
    TMNode* copy = MakeInFreshTree(cls, tree2);
    if (!e) {
      // A node with nothing to say writes no element (an empty correlation
      // matrix); its copy must say nothing either.
      TXMLDocument doc2;
      if (copy->WriteProperties(&doc2, true, true)) fault("writes an element only the second time");
      return faults;
    }
    LogCapture log;
    const int32_t unread = copy->ReadProperties(e, true);
    if (unread != 0) fault(Format("%d unread items: ", unread) + log.Text());
    TXMLDocument doc2;
    copy->WriteProperties(&doc2, true, true);
    const std::string again = DocumentText(doc2);
    if (again != written) fault("defaults do not read back:\n" + written + "became\n" + again);
  } catch (const std::exception& x) {
    fault(x.what());
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items)
    s += i + "\n";
  return s;
}

TEST(MNodeClassesTest, EveryRegisteredClassMakesWritesAndReadsBackItsDefaults) {
  // The classes the start-up registered (tests register theirs inside a
  // snapshot, so none is left over whatever ran before).
  std::vector<std::string> faults;
  const auto classes = MNode::RegisteredClasses();
  for (const TClassInfo* cls : classes)
    for (std::string& f : CheckClass(cls))
      faults.push_back(std::move(f));
  EXPECT_TRUE(faults.empty()) << Joined(faults);
  RecordProperty("classes", int(classes.size()));
}

// ---- the check itself, on classes of its own

enum class TTone { toLow, toHigh };
inline constexpr std::string_view ToneNames[] = {"toLow", "toHigh"};
inline constexpr EnumInfo ToneInfo{"TTone", 0, 1, ToneNames};

class TSoundN : public TMNode {
  ORV_CLASS(TSoundN, TMNode)
public:
  enum TIndex : int32_t { pOrigin = 1, pWidth, sTone = 1, sCount, sActive };
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TSoundN, ",Width=0.25,Tone=toHigh,Active=True", Props::Parameter("Origin", pOrigin),
               Props::Parameter("Width", pWidth), Props::EnumSetting("Tone", sTone, ToneInfo),
               Props::Setting("Count", sCount), Props::Flag("Active", sActive))

// Makes sense only under a TSoundN, as a manifold does under its molecule.
class TPartN : public TMNode {
  ORV_CLASS(TPartN, TMNode)
public:
  using TMNode::TMNode;

protected:
  void Constructed() override {
    TMNode::Constructed();
    if (!dynamic_cast<TSoundN*>(Owner())) throw Exception("TPartN needs a TSoundN owner");
  }
};
ORV_CLASS_INFO(TPartN, "")

// Writes what it never reads back.
class TStrayN : public TMNode {
  ORV_CLASS(TStrayN, TMNode)
public:
  using TMNode::TMNode;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override {
    TDOMElement* e = TMNode::WriteProperties(parent, allDynamic, withChildren);
    e->SetAttribute("Stray", "1");
    return e;
  }
};
ORV_CLASS_INFO(TStrayN, "")

class TGapN : public TMNode {
  ORV_CLASS(TGapN, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TGapN, "", Props::Setting("A", 1), Props::Setting("C", 3))

TEST(MNodeClassesTest, TheCheckFindsWhatIsWrong) {
  MNode::TRegistrySnapshot keep;
  MNode::RegisterClass<TSoundN>();
  MNode::RegisterClass<TPartN, TSoundN>();
  MNode::RegisterClass<TStrayN, TSoundN>();
  MNode::RegisterClass<TGapN, TSoundN>();
  EXPECT_EQ(CheckClass(&TSoundN::StaticClassInfo()), std::vector<std::string>());
  EXPECT_EQ(CheckClass(&TPartN::StaticClassInfo()), std::vector<std::string>());
  const auto stray = CheckClass(&TStrayN::StaticClassInfo());
  ASSERT_EQ(stray.size(), 1u);
  EXPECT_TRUE(stray[0].starts_with("TStrayN: 1 unread items: ")) << stray[0];
  EXPECT_NE(stray[0].find("Stray"), std::string::npos) << stray[0];
  EXPECT_EQ(CheckClass(&TGapN::StaticClassInfo()),
            std::vector<std::string>{"TGapN: Unused setting number (2) in TGapN"});
}

TEST(MNodeClassesTest, RegistrySnapshotBringsBackWhatWasRegistered) {
  const auto before = MNode::RegisteredClasses();
  {
    MNode::TRegistrySnapshot keep;
    MNode::RegisterClass<TSoundN>();
    MNode::RegisterClass<TPartN, TSoundN>();
    MNode::RegisterClass<TPartN, TPartN>();
    EXPECT_EQ(MNode::FindClass("tpartn"), &TPartN::StaticClassInfo());
    EXPECT_EQ(
        MNode::RegisteredParents(&TPartN::StaticClassInfo()),
        (std::vector<const TClassInfo*>{&TSoundN::StaticClassInfo(), &TPartN::StaticClassInfo()}));
    EXPECT_EQ(MNode::RegisteredClasses().size(), before.size() + 2);
  }
  EXPECT_EQ(MNode::RegisteredClasses(), before);
  EXPECT_EQ(MNode::FindClass("TPartN"), nullptr);
  EXPECT_TRUE(MNode::RegisteredParents(&TPartN::StaticClassInfo()).empty());
}

// ---- the construction sequence

struct TCreateSpy {
  std::vector<std::string> seen;
  void Changed(TMNode* sender, TMNodeChange change, int32_t) {
    if (change == TMNodeChange::mnCreate)
      seen.push_back("create " + sender->ClassName() + " count " + IntToStr(sender->GetSetting(1)) +
                     (sender->Modified() ? " modified" : ""));
  }
  TCreateSpy() { MNode::AddMNodeNotification(OnMNodeChange::Of<&TCreateSpy::Changed>(this)); }
  ~TCreateSpy() { MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TCreateSpy::Changed>(this)); }
};

class THookedN : public TMNode {
  ORV_CLASS(THookedN, TMNode)
public:
  enum TIndex : int32_t { pOrigin = 1, sCount = 1 };
  using TMNode::TMNode;
  double originSeen = -1;
  int32_t nodeIndexSeen = -2;
  int hooks = 0;

protected:
  void Constructed() override {
    TMNode::Constructed();
    ++hooks;
    originSeen = GetParameter(pOrigin); // the defaults are in place
    nodeIndexSeen = NodeIndex();        // not numbered yet
    SetSetting(sCount, 5);              // changes made here do not mark the node
  }
};
ORV_CLASS_INFO(THookedN, ",Origin=2.5", Props::Parameter("Origin", pOrigin),
               Props::Setting("Count", sCount))

class THookedMoreN : public THookedN {
  ORV_CLASS(THookedMoreN, THookedN)
public:
  using THookedN::THookedN;
  std::vector<std::string> order;

protected:
  void Constructed() override {
    THookedN::Constructed();
    order.push_back(IntToStr(hooks)); // after the inherited hook
  }
};
ORV_CLASS_INFO(THookedMoreN, "")

TEST(MNodeClassesTest, TheHookRunsOnceAfterThePlanAndBeforeTheAnnouncement) {
  std::unique_ptr<TMNode> root(TMNode::New<TRootMNode>(nullptr));
  TCreateSpy spy;
  auto* a = TMNode::New<THookedN>(root.get());
  auto* b = static_cast<THookedMoreN*>(THookedMoreN::StaticClassInfo().Create(root.get()));
  auto* c = static_cast<THookedN*>(a->Clone(root.get()));
  for (THookedN* n : {a, static_cast<THookedN*>(b), c}) {
    EXPECT_EQ(n->hooks, 1);
    EXPECT_EQ(n->originSeen, 2.5);
    EXPECT_EQ(n->nodeIndexSeen, -1);
    EXPECT_FALSE(n->Modified());
  }
  EXPECT_EQ(b->order, std::vector<std::string>{"1"});
  EXPECT_EQ(a->NodeIndex(), 0);
  EXPECT_EQ(c->NodeIndex(), 1);
  EXPECT_EQ(spy.seen,
            (std::vector<std::string>{"create THookedN count 5", "create THookedMoreN count 5",
                                      "create THookedN count 5"}));
}

// A pair's hook chains it under its composed name before it is announced.
class TBraKetN : public TMNode {
  ORV_CLASS(TBraKetN, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TBraKetN, "")

class TLinkN : public TMNodePair {
  ORV_CLASS(TLinkN, TMNodePair)
public:
  using TMNodePair::TMNodePair;
  TMNodeClass BraKetClass() const override { return &TBraKetN::StaticClassInfo(); }
  std::string PairName() const override { return "L"; }
};
ORV_CLASS_INFO(TLinkN, "")

TEST(MNodeClassesTest, PairsGoThroughTheSameSequence) {
  std::unique_ptr<TMNode> root(TMNode::New<TRootMNode>(nullptr));
  TMNode* bra = TMNode::New<TBraKetN>(root.get());
  bra->SetName("S1");
  TMNode* ket = TMNode::New<TBraKetN>(root.get());
  ket->SetName("S2");
  std::vector<std::string> names;
  struct TNames {
    std::vector<std::string>& out;
    void Changed(TMNode* s, TMNodeChange, int32_t) { out.push_back(s->GetName()); }
  } listener{names};
  const auto l = OnMNodeChange::Of<&TNames::Changed>(&listener);
  MNode::AddMNodeNotification(l, {TMNodeChange::mnCreate});
  TLinkN* p = TMNodePair::New<TLinkN>(root.get(), bra, ket);
  MNode::RemoveMNodeNotification(l);
  EXPECT_EQ(names, std::vector<std::string>{"<S1|L|S2>"});
  EXPECT_EQ(root->FirstMNodeWithName("<S1|L|S2>"), p);
  EXPECT_FALSE(p->Modified());
}

// ---- defaults that depend on the object

// The names of a setting's values come from the owner, as symmetry labels
// vary from molecule to molecule.
class TLabelsN : public TMNode {
  ORV_CLASS(TLabelsN, TMNode)
public:
  using TMNode::TMNode;
  MNodeColour::TValueNameList Labels = nullptr;
};
ORV_CLASS_INFO(TLabelsN, "")

class TLabelledN : public TMNode {
  ORV_CLASS(TLabelledN, TMNode)
public:
  enum TIndex : int32_t { sSymmetry = 1 };
  explicit TLabelledN(TMNode* owner)
      : TMNode(owner), m_labels(static_cast<TLabelsN*>(owner)->Labels) {}
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override {
    if (i != sSymmetry) return TMNode::GetSettingsNames(i, first);
    first = 0;
    return m_labels;
  }

private:
  MNodeColour::TValueNameList m_labels;
};
ORV_CLASS_INFO(TLabelledN, "", Props::Setting("Symmetry", sSymmetry))

inline constexpr const char* LinearLabels[] = {"Sigma+", "Pi", nullptr};
inline constexpr const char* TopLabels[] = {"A1", "B2", nullptr};

TEST(MNodeClassesTest, DefaultTextsAreTheObjectsOwn) {
  std::unique_ptr<TLabelsN> linear(TMNode::New<TLabelsN>(nullptr));
  linear->Labels = LinearLabels;
  std::unique_ptr<TLabelsN> top(TMNode::New<TLabelsN>(nullptr));
  top->Labels = TopLabels;
  TMNode* first = TMNode::New<TLabelledN>(linear.get());
  TMNode* second = TMNode::New<TLabelledN>(top.get());
  EXPECT_EQ(first->GetDefaultSettings(TLabelledN::sSymmetry), "Sigma+");
  EXPECT_EQ(second->GetDefaultSettings(TLabelledN::sSymmetry), "A1");
  EXPECT_EQ(second->SettingToStr(TLabelledN::sSymmetry), "A1");

  // At its default the setting is not written, and it reads back as itself.
  second->SetSettingFromStr(TLabelledN::sSymmetry, "B2");
  TXMLDocument doc;
  TDOMElement* e = second->WriteProperties(&doc, false, false);
  EXPECT_EQ(e->GetAttribute("Symmetry"), "B2");
  TMNode* back = TMNode::New<TLabelledN>(top.get());
  EXPECT_EQ(back->ReadProperties(e, true), 0);
  EXPECT_EQ(back->GetSetting(TLabelledN::sSymmetry), 1);
  back->SetSetting(TLabelledN::sSymmetry, 0);
  TDOMElement* d = back->WriteProperties(&doc, false, false);
  EXPECT_EQ(d->NAttributes(), 0);
}

// ---- GetAll

class TAllN : public TMNode {
  ORV_CLASS(TAllN, TMNode)
public:
  enum TIndex : int32_t { pA = 1, pB, sTone = 1, sN };
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TAllN, ",A=1,N=4", Props::Parameter("A", pA), Props::Parameter("B", pB),
               Props::EnumSetting("Tone", sTone, ToneInfo), Props::Setting("N", sN))

// A subclass with defaults of its own.
class TAllSubN : public TAllN {
  ORV_CLASS(TAllSubN, TAllN)
public:
  using TAllN::TAllN;
};
ORV_CLASS_INFO(TAllSubN, ",A=7,N=6")

TEST(MNodeClassesTest, GetAllCopiesDefaultsParametersWithTheirFlagsAndSettings) {
  std::unique_ptr<TAllSubN> src(TMNode::New<TAllSubN>(nullptr));
  std::unique_ptr<TAllN> dst(TMNode::New<TAllN>(nullptr));
  src->SetParameter(TAllN::pA, 3.5);
  src->SetFloating(TAllN::pA, true);
  src->SetIncrement(TAllN::pA, 0.5);
  src->SetStdDev(TAllN::pA, 0.25);
  src->SetSetting(TAllN::sTone, int32_t(TTone::toHigh));
  src->SetSetting(TAllN::sN, 9);

  dst->GetAll(src.get());
  EXPECT_EQ(dst->GetDefaultParameters(TAllN::pA), 7.0);
  EXPECT_EQ(dst->GetDefaultSettings(TAllN::sN), "6");
  EXPECT_EQ(dst->GetParameter(TAllN::pA), 3.5);
  EXPECT_TRUE(dst->GetFloating(TAllN::pA));
  EXPECT_EQ(dst->GetIncrement(TAllN::pA), 0.5);
  EXPECT_EQ(dst->GetStdDev(TAllN::pA), 0.25);
  EXPECT_FALSE(dst->GetFloating(TAllN::pB));
  EXPECT_EQ(dst->GetSetting(TAllN::sTone), int32_t(TTone::toHigh));
  EXPECT_EQ(dst->GetSetting(TAllN::sN), 9);

  // The node now writes against the copied defaults: a value equal to one of
  // them is left out.
  dst->SetSetting(TAllN::sN, 6);
  TXMLDocument doc;
  TDOMElement* e = dst->WriteProperties(&doc, false, false);
  EXPECT_EQ(e->GetAttributeNode("N"), nullptr);
  EXPECT_EQ(e->GetAttribute("Tone"), "toHigh");
}

} // namespace
