// Model nodes: construction from the class table, destruction order and its
// notifications, the modified flag, parameters and settings, dynamic values,
// names, paths and lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "orvante/app/OrvanteStartup.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/node/MNode.h"
#include "tests/LogCapture.h"

namespace {

// The names stand in ordinal order, from 0 to the upper bound 2 in LevelInfo. A new value needs
// its name at the same position and that bound raised with it.
enum class TLevel { plNone, plMinimal, plAll };
inline constexpr std::string_view LevelNames[] = {"plNone", "plMinimal", "plAll"};
inline constexpr EnumInfo LevelInfo{"TLevel", 0, 2, LevelNames};

// Two parameters (one with a default), an enumeration, a Boolean and an
// integer, declared as node classes are: the index enumeration next to
// ORV_CLASS, the node base's short builders in the table.
class TLeaf : public TMNode {
  ORV_CLASS(TLeaf, TMNode)
public:
  // Parameters and settings are numbered separately, each from 1, so pAbundance and sLevel share
  // the value 1. This gives Origin parameter 2, Active setting 2 and Count setting 3. These
  // numbers are passed to the accessors, so reordering the names changes which slot a test reads.
  enum TIndex : int32_t { pAbundance = 1, pOrigin, sLevel = 1, sActive, sCount };
  using TMNode::TMNode;
};
// Defaults are written as text, one ",Name=value" after another, and an enumeration default uses
// the value's name. Count has no mention and starts at 0.
ORV_CLASS_INFO(TLeaf, ",Level=plMinimal,Active=True,Abundance=1",
               Props::Parameter("Abundance", pAbundance), Props::Parameter("Origin", pOrigin),
               Props::EnumSetting("Level", sLevel, LevelInfo), Props::Flag("Active", sActive),
               Props::Setting("Count", sCount))

// Its subclass gives Abundance another default; the subclass's mention wins.
class TSubLeaf : public TLeaf {
  ORV_CLASS(TSubLeaf, TLeaf)
public:
  using TLeaf::TLeaf;
};
// Only what differs from TLeaf is written here: Abundance is replaced, Origin gains a default, and
// Level and Active keep theirs from the parent's list.
ORV_CLASS_INFO(TSubLeaf, ",Abundance=2.5,Origin=1e-6")

class TOther : public TMNode {
  ORV_CLASS(TOther, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TOther, "")

class TGap : public TMNode {
  // Declares settings 1 and 3 but not 2. Construction checks that setting numbers run without a
  // gap, so creating one of these raises.
  ORV_CLASS(TGap, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TGap, "", Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("A", 1),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("C", 3))

class TDup : public TMNode {
  // Two properties claim parameter 1. Creating a node of this class raises, because one slot
  // cannot serve two names.
  ORV_CLASS(TDup, TMNode)
public:
  using TMNode::TMNode;
};
ORV_CLASS_INFO(TDup, "", Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("P", 1),
               Props::Float<&TMNode::GetParameter, &TMNode::SetParameter>("Q", 1))

// A colour setting and a choice setting with its own value names.
inline constexpr const char* ChoiceNames[] = {"Low", "", "High", nullptr};
class TChooser : public TMNode {
  ORV_CLASS(TChooser, TMNode)
public:
  using TMNode::TMNode;
  bool IsSettingColour(int32_t i) const override { return i == 1; }
  // A setting's value is the position in the list plus first. With first = 10, Low is 10, the
  // empty placeholder takes 11 and High is 12. The null pointer ends the list, so 13 has no name.
  MNodeColour::TValueNameList GetSettingsNames(int32_t i, int32_t& first) const override {
    if (i == 2) {
      first = 10;
      return ChoiceNames;
    }
    return TMNode::GetSettingsNames(i, first);
  }
};
// The text defaults go through the same kinds as the settings: None becomes clNoColour, and Low
// becomes 10 rather than 0 because the choice list starts at 10.
ORV_CLASS_INFO(TChooser, ",Colour=None,Choice=Low",
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Colour", 1),
               Props::Integer<&TMNode::GetSetting, &TMNode::SetSetting>("Choice", 2))

struct Call {
  // Compared by address only. After a destruction test the node is gone, so this pointer must not
  // be followed.
  TMNode* sender;
  TMNodeChange change;
  // The parameter's index for a parameter change; -1 when the change concerns the node as a whole,
  // as with a rename or a destruction.
  int32_t index;
  // Compares all three members, which lets a test check a whole sequence of notifications, order
  // included, against one vector.
  bool operator==(const Call&) const = default;
};

// Records the notifications sent during its own lifetime. Tests therefore create it after their
// preparation, so that earlier changes stay out of the record. Its address is registered, so it
// must stay where it was built.
struct TRecorder {
  std::vector<Call> calls;
  void Changed(TMNode* s, TMNodeChange c, int32_t i) { calls.push_back({s, c, i}); }
  TRecorder() { MNode::AddMNodeNotification(OnMNodeChange::Of<&TRecorder::Changed>(this)); }
  // Removal builds the handler again from the same method and object. Without it, later
  // notifications would call into a destroyed recorder.
  ~TRecorder() { MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TRecorder::Changed>(this)); }
  int Count(TMNodeChange c) const {
    int n = 0;
    for (const Call& k : calls)
      n += k.change == c;
    return n;
  }
};

class MNodeTest : public testing::Test {
protected:
  void SetUp() override { Startup::InitOrvante(); }
  // Makes a node without an owner, which is its own root and is freed by the returned pointer.
  // Nodes made with an owner are held as plain pointers in the tests, since the owner deletes
  // them.
  template <class T> static std::unique_ptr<T> Make() {
    return std::unique_ptr<T>(TMNode::New<T>(nullptr));
  }
};

TEST_F(MNodeTest, ConstructionDiscoversParametersAndSettings) {
  auto n = Make<TLeaf>();
  EXPECT_EQ(n->GetNParameters(), 2);
  EXPECT_EQ(n->NSettings(), 3);
  // The first dynamic index follows the declared ones: three settings give 4, and two parameters
  // give 3.
  EXPECT_EQ(n->FirstDynamicSetting(), 4);
  EXPECT_EQ(n->FirstDynamicParameter(), 3);
  // Index 0 is the built-in Tag, which NSettings does not count.
  EXPECT_EQ(n->GetSettingNames(0), "Tag");
  EXPECT_EQ(n->GetSettingNames(3), "Count");
  EXPECT_EQ(n->GetParameterNames(2), "Origin");
  EXPECT_EQ(n->GetParameter(1), 1.0);
  EXPECT_EQ(n->GetSetting(1), 1);                   // plMinimal
  EXPECT_TRUE(n->GetFlag(2));                       // Active=True
  EXPECT_EQ(n->GetDefaultSettings(1), "plminimal"); // taken from the lower-cased list
  EXPECT_EQ(n->GetDefaultSettings(2), "true");
  EXPECT_EQ(n->GetDefaultSettings(3), "0");
  EXPECT_FALSE(n->Modified());
  EXPECT_EQ(n->Root(), n.get());
  EXPECT_EQ(n->NodeIndex(), -1);

  auto o = Make<TOther>(); // no floating-point property: no parameter arrays at all
  EXPECT_EQ(o->GetNParameters(), 0);
  EXPECT_FALSE(o->GetFloating(0));
  EXPECT_EQ(o->NSettings(), 0);
  EXPECT_EQ(o->GetSettingNames(0), "Tag");
}

TEST_F(MNodeTest, SubclassDefaultWinsAndEachPropertyIsListedOnce) {
  auto n = Make<TSubLeaf>();
  EXPECT_EQ(n->GetDefaultParameters(1), 2.5);
  EXPECT_EQ(n->GetParameter(1), 2.5);
  EXPECT_EQ(n->GetParameter(2), 1e-6);
  // The list joins the class's own fragment with the inherited one. The search resumes one
  // character after each hit, so it finds Abundance once in each fragment.
  const std::string& list = TSubLeaf::StaticClassInfo().PropertyList();
  size_t mentions = 0;
  for (size_t at = list.find("Abundance"); at != std::string::npos;
       at = list.find("Abundance", at + 1))
    ++mentions;
  EXPECT_EQ(mentions, 2u);        // in both fragments, but the transfer takes the first only
  EXPECT_EQ(n->GetSetting(1), 1); // inherited defaults still apply
}

TEST_F(MNodeTest, DeclarationFaultsRaiseAndLeaveNothingBehind) {
  auto root = Make<TLeaf>();
  // Registered once root exists, so a creation counted below could only come from one of the
  // failed nodes.
  TRecorder rec;
  try {
    TMNode::New<TGap>(root.get());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unused setting number (2) in TGap");
  }
  EXPECT_THROW(TMNode::New<TDup>(nullptr), Exception);
  EXPECT_EQ(root->Count(), 0); // the half-built node left its owner
  EXPECT_EQ(rec.Count(TMNodeChange::mnCreate), 0);
}

TEST_F(MNodeTest, DestructionOrderAndNotifications) {
  auto root = Make<TLeaf>();
  TMNode* a = TMNode::New<TLeaf>(root.get());
  TMNode* a1 = TMNode::New<TLeaf>(a);
  TMNode* a2 = TMNode::New<TLeaf>(a);
  TMNode* b = TMNode::New<TLeaf>(root.get());
  EXPECT_EQ(a1->Root(), root.get());
  // Clears what building the tree marked, so the flag seen after the deletion was set by the
  // deletion itself.
  root->SetThisModified(false);
  TRecorder rec;
  delete a;
  // The deleted node reports first, then its children from last to first: a, a2, a1.
  EXPECT_EQ(rec.calls, (std::vector<Call>{{a, TMNodeChange::mnDestroy, -1},
                                          {a2, TMNodeChange::mnDestroy, -1},
                                          {a1, TMNodeChange::mnDestroy, -1}}));
  EXPECT_TRUE(root->Modified());
  // The flag rises from the deleted node to its owner and does not spread to siblings.
  EXPECT_FALSE(b->Modified());
  EXPECT_EQ(root->Count(), 1);
  rec.calls.clear();
  // The pointer is released before deletion so that its address can still be compared with the
  // recorded sender.
  TMNode* r = root.release();
  delete r;
  // A node without an owner reports mnDummyDestroy, while its remaining child b reports the
  // ordinary mnDestroy.
  EXPECT_EQ(rec.calls, (std::vector<Call>{{r, TMNodeChange::mnDummyDestroy, -1},
                                          {b, TMNodeChange::mnDestroy, -1}}));
}

// A listener that fails on a destruction: raising out of a destructor would
// end the program, and the listeners after it would keep pointers to the
// freed node.
struct TFailingListener {
  void Changed(TMNode*, TMNodeChange, int32_t) { throw Exception("view gone"); }
  // Registered for the two destruction kinds only, so nodes can still be created while this
  // listener exists.
  TFailingListener() {
    MNode::AddMNodeNotification(OnMNodeChange::Of<&TFailingListener::Changed>(this),
                                {TMNodeChange::mnDestroy, TMNodeChange::mnDummyDestroy});
  }
  ~TFailingListener() {
    MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TFailingListener::Changed>(this));
  }
};

TEST_F(MNodeTest, DestructionReachesEveryListenerWhenOneFails) {
  auto root = Make<TLeaf>();
  TMNode* a = TMNode::New<TLeaf>(root.get());
  TMNode* a1 = TMNode::New<TLeaf>(a);
  LogCapture log;
  {
    // Declared before rec and so registered first. The full record in rec shows that the failure
    // did not end the round of notifications.
    TFailingListener failing;
    TRecorder rec;
    delete a;
    EXPECT_EQ(rec.calls, (std::vector<Call>{{a, TMNodeChange::mnDestroy, -1},
                                            {a1, TMNodeChange::mnDestroy, -1}}));
    EXPECT_EQ(root->Count(), 0);
    TMNode* r = root.release();
    delete r;
    EXPECT_EQ(rec.calls.back(), (Call{r, TMNodeChange::mnDummyDestroy, -1}));
  }
  // The destructor cannot pass the exception on, so its message goes to the log.
  EXPECT_NE(log.Text().find("view gone"), std::string::npos) << log.Text();
  // Other changes still raise what a listener raises.
  TFailingListener failing;
  auto other = Make<TLeaf>();
  // Sent directly, even mnDestroy lets the exception out: holding it back belongs to the
  // destruction of a node, not to the notification call. When the test ends, other is destroyed
  // before failing, so that path is taken once more.
  EXPECT_THROW(MNode::PerformMNodeNotification(other.get(), TMNodeChange::mnDestroy, -1),
               Exception);
}

TEST_F(MNodeTest, ModifiedRisesToRootAndClearsDownward) {
  auto root = Make<TLeaf>();
  TMNode* a = TMNode::New<TLeaf>(root.get());
  TMNode* leaf = TMNode::New<TLeaf>(a);
  TMNode* other = TMNode::New<TLeaf>(root.get());
  // Every node from leaf up to the root is marked. The node passed as second argument is not.
  leaf->SetModified(true, other);
  EXPECT_TRUE(leaf->Modified() && a->Modified() && root->Modified());
  EXPECT_FALSE(other->Modified());
  // Clearing works the other way round: one call on the root also resets the nodes below it.
  root->SetThisModified(false);
  EXPECT_FALSE(leaf->Modified() || a->Modified() || root->Modified());
}

TEST_F(MNodeTest, NodeIndexCountsEarlierSiblingsOfExactlyTheClass) {
  auto root = Make<TOther>();
  TMNode* l0 = TMNode::New<TLeaf>(root.get());
  TMNode* s0 = TMNode::New<TSubLeaf>(root.get());
  TMNode* l1 = TMNode::New<TLeaf>(root.get());
  TMNode* s1 = TMNode::New<TSubLeaf>(root.get());
  // The children stand in the order l0, s0, l1, s1. A TSubLeaf is not counted as a TLeaf although
  // it derives from it, which gives 0, 0, 1, 1.
  EXPECT_EQ(l0->NodeIndex(), 0);
  EXPECT_EQ(s0->NodeIndex(), 0);
  EXPECT_EQ(l1->NodeIndex(), 1);
  EXPECT_EQ(s1->NodeIndex(), 1);
  delete l0; // the count follows the children there are now
  EXPECT_EQ(TMNode::New<TLeaf>(root.get())->NodeIndex(), 1);
  EXPECT_EQ(TMNode::New<TSubLeaf>(root.get())->NodeIndex(), 2);
}

TEST_F(MNodeTest, SetParameterNaNStoresDefaultAndNotifiesOnce) {
  auto n = Make<TLeaf>();
  n->SetParameter(1, 3);
  n->SetThisModified(false);
  n->GetDefaults(n.get());
  TRecorder rec;
  // NaN stands for "use the default": the stored 3 becomes 1, which is a real change and so marks
  // the node and notifies once.
  n->SetParameter(1, NAN);
  EXPECT_EQ(n->GetParameter(1), 1.0);
  EXPECT_TRUE(n->Modified());
  EXPECT_EQ(rec.calls, (std::vector<Call>{{n.get(), TMNodeChange::mnParameterChange, 1}}));
  rec.calls.clear();
  n->SetThisModified(false);
  n->SetParameter(1, 1.0); // the stored value: nothing
  n->SetSetting(3, 0);
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_FALSE(n->Modified());
  // The flag accessor also works on the plain integer setting Count, storing true as 1.
  n->SetFlag(3, true);
  EXPECT_EQ(n->GetSetting(3), 1);
  EXPECT_EQ(rec.Count(TMNodeChange::mnSettingChange), 1);
}

TEST_F(MNodeTest, SettingTextByKind) {
  auto c = Make<TChooser>();
  EXPECT_EQ(c->GetColour(1), MNodeColour::clNoColour);
  EXPECT_EQ(c->SettingToPrettyStr(1), "");
  c->SetSettingFromStr(1, "red");
  // Red sits in the lowest byte of a colour value.
  EXPECT_EQ(c->GetColour(1), 0x0000FF);
  EXPECT_EQ(c->GetSetting(2), 10);
  c->SetSettingFromStr(2, "HIGH"); // names ignore case
  EXPECT_EQ(c->GetSetting(2), 12);
  EXPECT_EQ(c->SettingToStr(2), "High");
  c->SetSetting(2, 13); // one past the last entry
  // The inner handler checks the message and throws again, so that the outer macro still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          c->SettingToStr(2);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Bad value for .Choice: 13");
          throw;
        }
      },
      Exception);
  TStringList names;
  c->GetEnumNames(2, names);
  EXPECT_EQ(names.Count(), 2); // the placeholder is left out
  EXPECT_TRUE(c->IsSettingEnum(2));

  auto n = Make<TLeaf>();
  EXPECT_EQ(n->SettingToStr(1), "plMinimal");
  n->SetSettingFromStr("level", "PLALL");
  EXPECT_EQ(n->GetSetting(1), 2);
  EXPECT_EQ(n->SettingToStr(2), "True");
  // Tag has a name at index 0 but is not found by name, so setting it by name raises as for an
  // unknown setting.
  EXPECT_EQ(n->IndexOfSetting("Tag"), -1);
  EXPECT_THROW(n->SetSettingFromStr("Tag", "1"), Exception);
  // Count is a plain integer and has no value names to list.
  EXPECT_THROW(n->GetEnumNames(3, names), Exception);
}

TEST_F(MNodeTest, AddParameterNeverShiftsDeclaredParameters) {
  auto n = Make<TLeaf>();
  n->SetParameter(2, 7.5); // Origin
  EXPECT_EQ(n->AddParameter("D1", 10, 0), 3);
  EXPECT_EQ(n->AddParameter("D2", 20, 0), 4);
  // X takes slot 3 and pushes D1 to 4 and D2 to 5.
  EXPECT_EQ(n->AddParameter("X", 30, 2), 3); // asked for 2: lands at the first dynamic slot
  EXPECT_EQ(n->FirstDynamicParameter(), 3);
  const TPropInfo* origin = TLeaf::StaticClassInfo().FindProperty("Origin");
  // The property reads through its fixed index 2. Had the insertion moved Origin, the property
  // would now return another parameter's value.
  EXPECT_EQ(origin->ReadFloat(*n), 7.5); // the published property still reads its own slot
  EXPECT_EQ(n->GetParameterNames(4), "D1");
  EXPECT_EQ(n->GetParameter(5), 20.0);
  // Names that differ only in case clash, and a dot is refused; the dot also joins the parts of a
  // full parameter name.
  EXPECT_THROW(n->AddParameter("d1", 0, 0), Exception);
  EXPECT_THROW(n->AddParameter("a.b", 0, 0), Exception);
  EXPECT_THROW(n->DeleteDynamicParameter("Origin"), EReportException);
  EXPECT_THROW(n->DeleteDynamicParameter("nothing"), EReportException);
  // Deleting closes the gap: D1 returns to slot 3 and four parameters remain.
  n->DeleteDynamicParameter("X");
  EXPECT_EQ(n->GetNParameters(), 4);
  EXPECT_EQ(n->GetParameterNames(3), "D1");

  // Without declared parameters every slot is dynamic and insertion moves them.
  auto o = Make<TOther>();
  for (int k = 1; k <= 5; ++k)
    o->AddParameter("P" + IntToStr(k), k, 0);
  // P2 to P5 each move up by one, so slot 6 now holds P5 with its value 5.
  EXPECT_EQ(o->AddParameter("New", 0, 2), 2);
  EXPECT_EQ(o->GetParameterNames(3), "P2");
  EXPECT_EQ(o->GetParameter(6), 5.0);
}

TEST_F(MNodeTest, DynamicSettingNamesMustEncodeUniquely) {
  auto n = Make<TLeaf>();
  // The initial value is given as text. Three declared settings make the new index 4.
  const int32_t i = n->AddSetting("J<5 & x", "3");
  EXPECT_EQ(i, 4);
  EXPECT_EQ(n->GetSetting(i), 3);
  EXPECT_EQ(n->FirstDynamicSetting(), 4);
  EXPECT_THROW(n->AddSetting("J>5 & x", "0"), Exception); // would share its attribute name
  EXPECT_THROW(n->AddSetting("count", "0"), Exception);
  EXPECT_THROW(n->AddSetting("", "0"), Exception);
  // Each unsuitable character becomes one underscore: "<" gives one, and the space, ampersand and
  // space give three. Quotes are spelled out as words, and a leading digit gets an underscore
  // before it.
  EXPECT_EQ(MNode::EncodePropName("J<5 & x"), "J_5___x");
  EXPECT_EQ(MNode::EncodePropName("v'(2) \"a\""), "vprime_2__dprimeadprime");
  EXPECT_EQ(MNode::EncodePropName("2nd"), "_2nd");
}

TEST_F(MNodeTest, CleanNameAndDisplayNames) {
  // The third input is written in two pieces because a hex escape takes in every hex digit that
  // follows: "\x02b" would be the single character 0x2B.
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"Band   A\t", "Band A"},
               {"   ", ""},
               {"a\x01\x02"
                "b",
                "a b"},
               {" x  y ", "x y"}};
  for (auto& c : cases) {
    std::string s = c.in;
    TMNode::CleanName(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
  EXPECT_EQ(TMNode::DisplayClassName("SymmetricTop"), "Symmetric Top");
  // A single capital at the end stays attached, whereas the pair AB below is set apart as one
  // word.
  EXPECT_EQ(TMNode::DisplayClassName("HundA"), "HundA");
  EXPECT_EQ(TMNode::DisplayClassName("LevelPlotterAB"), "Level Plotter AB");
  auto n = Make<TSubLeaf>();
  EXPECT_EQ(n->DefaultClassName(), "SubLeaf");
  EXPECT_EQ(n->DisplayClassName(), "Sub Leaf");
  EXPECT_EQ(n->PageName(), "subleaf.htm");
}

TEST_F(MNodeTest, PathsQuotedAndRelative) {
  std::unique_ptr<TMNode> root(TMNode::New<TRootMNode>(nullptr));
  root->SetName("Mixture");
  TMNode* m = TMNode::New<TLeaf>(root.get());
  m->SetName("Manifold");
  TMNode* v = TMNode::New<TLeaf>(m);
  // The dot in this name would look like a path separator, which is why the quoted form puts the
  // name in quotation marks.
  v->SetName("v=0.5");
  EXPECT_EQ(v->FullHeirarchicName(false, false), "Mixture.Manifold.v=0.5");
  EXPECT_EQ(v->FullHeirarchicName(true, false), "Mixture.Manifold.\"v=0.5\"");
  // The relative form leaves out the root's name, so for the root itself nothing remains.
  EXPECT_EQ(v->FullHeirarchicName(true, true), "Manifold.\"v=0.5\"");
  EXPECT_EQ(root->FullHeirarchicName(true, true), "");
  EXPECT_EQ(TMNode::FullHeirarchicName(nullptr, false, false), "****Nil****");
  EXPECT_EQ(v->FullParameterName(1, false), "Manifold.v=0.5.Abundance");

  TMNode* w = TMNode::New<TLeaf>(m);
  w->SetName("v 1");
  EXPECT_EQ(w->UniqueName(true), "\"v 1\"");
  TMNode* m2 = TMNode::New<TLeaf>(root.get());
  m2->SetName("Other");
  EXPECT_EQ(w->UniqueName(false), "Manifold v 1"); // two manifolds: the owner's name is needed
  // w is the last of two children, so it can move up but not down. A node without an owner cannot
  // shift at all, not even by 0.
  EXPECT_TRUE(w->CanShift(-1));
  EXPECT_FALSE(w->CanShift(1));
  EXPECT_FALSE(root->CanShift(0));
}

TEST_F(MNodeTest, LookupByNameThroughTheRootBuckets) {
  std::unique_ptr<TMNode> root(TMNode::New<TRootMNode>(nullptr));
  TMNode* a = TMNode::New<TLeaf>(root.get());
  EXPECT_EQ(a->HashIndex(), 0); // chained under the empty name at once
  a->SetName("Band A");
  EXPECT_EQ(a->HashIndex(), TMNode::HashName("band a"));
  TMNode* deep = TMNode::New<TLeaf>(a);
  deep->SetName("band a");
  TMNode* b = TMNode::New<TOther>(root.get());
  b->SetName("CO2");
  TMNode* c = TMNode::New<TOther>(root.get());
  c->SetName("CO v=1");

  EXPECT_EQ(root->ComponentWithName("BAND a", &TLeaf::StaticClassInfo(), nullptr, false), a);
  // The search covers what lies below the node, not the node itself: a has the same name, yet deep
  // is returned.
  EXPECT_EQ(a->ComponentWithName("Band A", &TLeaf::StaticClassInfo(), nullptr, false), deep);
  // The third argument is a node to pass over. With a excluded, the match one level further down
  // is found only when the last argument is true.
  EXPECT_EQ(root->ComponentWithName("band a", &TLeaf::StaticClassInfo(), a, true), deep);
  EXPECT_EQ(root->ComponentWithName("band a", &TLeaf::StaticClassInfo(), a, false), nullptr);
  EXPECT_EQ(root->ComponentWithName("band a", &TOther::StaticClassInfo(), nullptr, true), nullptr);
  TMNode* first = nullptr;
  EXPECT_EQ(root->NComponentsWithName("band A", first, nullptr), 2);
  EXPECT_EQ(first, a);
  // CO2 comes first but is passed over, because the prefix must end at a word boundary; "CO v=1"
  // has a space there. Unlike the other lookups, this one respects case.
  EXPECT_EQ(root->FindMNodeStartingWith("CO", &TOther::StaticClassInfo(), false), c);
  EXPECT_EQ(root->FindMNodeStartingWith("co", &TOther::StaticClassInfo(), false), nullptr);
  // With -1 the child is returned only if it is the sole one of its class: two TOther give null,
  // one TLeaf gives a. A number from 0 picks among several.
  EXPECT_EQ(root->ChildWithClass(&TOther::StaticClassInfo(), -1), nullptr);
  EXPECT_EQ(root->ChildWithClass(&TOther::StaticClassInfo(), 1), c);
  EXPECT_EQ(root->ChildWithClass(&TLeaf::StaticClassInfo(), -1), a);
  EXPECT_EQ(deep->AncestorWithClass(&TRootMNode::StaticClassInfo()), root.get());
  EXPECT_EQ(deep->CommonAncestor(c), root.get());
  EXPECT_TRUE(root->IsStrictAncestorOf(deep));
  EXPECT_FALSE(deep->IsStrictAncestorOf(deep));
  EXPECT_EQ(root->AllNodesWithClass(&TLeaf::StaticClassInfo()).size(), 2u);

  // An unnamed child is taken over before a node is created.
  TMNode* unnamed = TMNode::New<TOther>(root.get());
  // The name is cleaned before use, so the stored form has single blanks and none at the ends.
  EXPECT_EQ(root->FindOrCreateNode("  New  one ", &TOther::StaticClassInfo()), unnamed);
  EXPECT_EQ(unnamed->GetName(), "New one");
  TMNode* made = root->FindOrCreateNode("Fresh", &TOther::StaticClassInfo());
  EXPECT_EQ(made->Owner(), root.get());
  EXPECT_EQ(root->FirstMNodeWithName("fresh"), made);
}

TEST_F(MNodeTest, RenameNotifiesOnlyOnChange) {
  auto n = Make<TLeaf>();
  n->SetName("Band");
  TRecorder rec;
  n->SetName(" Band ");
  EXPECT_TRUE(rec.calls.empty());
  // Lookup ignores case, but a new spelling in another case still counts as a rename.
  n->SetName("BAND");
  EXPECT_EQ(rec.calls, (std::vector<Call>{{n.get(), TMNodeChange::mnNameChange, -1}}));
}

TEST_F(MNodeTest, SingleChainSurvivesRenamesAndDestruction) {
  auto root = Make<TOther>(); // no buckets: one chain from the root
  root->SetName("top");
  TMNode* a = TMNode::New<TOther>(root.get());
  TMNode* b = TMNode::New<TOther>(root.get());
  b->SetName("b");
  // Renaming twice relinks the node each time. The lookups below would lose b or the root if a
  // link were dropped on the way.
  a->SetName("x");
  a->SetName("y");
  EXPECT_EQ(root->FirstMNodeWithName("TOP"), root.get());
  EXPECT_EQ(root->FirstMNodeWithName("y"), a);
  // The node must leave the chain as it is destroyed, or the next lookup would walk through freed
  // memory.
  delete a;
  EXPECT_EQ(root->FirstMNodeWithName("y"), nullptr);
  EXPECT_EQ(root->FirstMNodeWithName("B"), b);
  EXPECT_EQ(root->FirstMNodeWithName("nothing"), nullptr);
}

TEST_F(MNodeTest, SameSettingsIgnoresTagAndCloneCopiesEverything) {
  auto a = Make<TLeaf>();
  auto b = Make<TLeaf>();
  b->SetTag(5);
  EXPECT_TRUE(a->SameSettingsAs(b.get()));
  b->SetSetting(3, 2);
  EXPECT_FALSE(a->SameSettingsAs(b.get()));

  auto root = Make<TOther>();
  TMNode* src = TMNode::New<TLeaf>(root.get());
  src->SetName("Src");
  src->SetComment("two\nlines");
  src->SetTag(7);
  src->SetParameter(2, 0.25);
  src->SetFloating(2, true);
  src->AddParameter("Extra", 4, 0);
  TMNode::New<TSubLeaf>(src)->SetName("kid");
  TMNode* copy = nullptr;
  {
    // Clone runs inside the block, while the snapshot is alive and TSubLeaf is registered as a
    // child of TLeaf, so that the child "kid" can be recreated in its own class.
    MNode::TRegistrySnapshot keep;
    MNode::RegisterClass<TSubLeaf, TLeaf>();
    copy = src->Clone(root.get());
  }
  EXPECT_EQ(copy->GetName(), "Src");
  EXPECT_EQ(copy->GetComment(), "two\nlines");
  EXPECT_EQ(copy->GetTag(), 7);
  EXPECT_EQ(copy->GetParameter(2), 0.25);
  EXPECT_TRUE(copy->GetFloating(2));
  ASSERT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->GetItem(0)->GetName(), "kid");
  EXPECT_EQ(copy->GetItem(0)->ClassInfo(), &TSubLeaf::StaticClassInfo());
}

TEST_F(MNodeTest, MustBeSerial) {
  EXPECT_NO_THROW(MNode::MustBeSerial());
  std::string message;
  // The exception is caught inside the thread, since one that left the thread function would end
  // the program. The join comes before message is read. If nothing were raised, message would stay
  // empty and the check would fail.
  std::thread([&] {
    try {
      MNode::MustBeSerial();
    } catch (const Exception& e) {
      message = e.what();
    }
  }).join();
  EXPECT_TRUE(message.starts_with("This procedure is not suitable for more than one processor ("))
      << message;
}

TEST_F(MNodeTest, ExpressionsThroughTheExpressionLanguage) {
  struct Case {
    const char* text;
    double value;
  };
  const Case values[] = {
      {"2*3", 6},          {" 1.5 ", 1.5},
      {"2-3*4", -10},      {"sqrt(16) + 2^-1", 4.5},
      {"max(1, 7, 3)", 7}, {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const Case& c : values) {
    SCOPED_TRACE(c.text);
    // Starts at a value that no case expects, so a result that was never written shows up. An
    // empty returned text means success.
    double v = -1;
    EXPECT_EQ(MNodeExpr::EvaluateExpression(c.text, nullptr, v), "");
    EXPECT_EQ(v, c.value);
  }
  double v = -1;
  EXPECT_EQ(MNodeExpr::EvaluateExpression("pi/4", nullptr, v), "");
  // Compared with a small tolerance, as the two sides are computed in different ways and may
  // differ in the last bits.
  EXPECT_DOUBLE_EQ(v, std::atan(1.0));

  // A text that does not compile: the language's message and the value 0;
  // no variable is made for an unknown name.
  const Case errors[] = {{"a+b", 0}, {"2*", 0}, {"(1", 0}, {"", 0}, {" ", 0}};
  for (const Case& c : errors) {
    SCOPED_TRACE(c.text);
    // Reset for each case, so that the 0 must have been written by the failing call.
    v = -1;
    EXPECT_NE(MNodeExpr::EvaluateExpression(c.text, nullptr, v), "");
    EXPECT_EQ(v, 0.0);
  }
  // With two unknown names, the message gives the first one.
  EXPECT_EQ(MNodeExpr::EvaluateExpression("a+b", nullptr, v), "Unknown variable :a");
  EXPECT_EQ(MNodeExpr::EvaluateExpression("a", nullptr, v), "Unknown variable :a");
}

} // namespace
