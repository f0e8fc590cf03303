// The reflection layer, and the worked example every model class follows: a
// base with indexed accessors (as the node base TMNode has), and classes
// declared on it the way node classes are.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "utils/ClassInfo.h"
#include "utils/PropHelp.h"

namespace {

enum class TLevel { plNone, plMinimal, plAll };
inline constexpr std::string_view LevelNames[] = {"plNone", "plMinimal", "plAll"};
inline constexpr EnumInfo LevelInfo{"TLevel", 0, 2, LevelNames};

// Stands in for the node base: numbered parameters and settings, setting 0
// being the Tag, plus a text property. Like TMNode it offers its family the
// short property builders (`using Props = TIndexedProps<...>`).
class TDemoBase : public TPersistentObject {
  ORV_CLASS(TDemoBase, TPersistentObject)
public:
  using TOwner = TDemoBase;
  using Props = TIndexedProps<TDemoBase>;
  explicit TDemoBase(TDemoBase* owner = nullptr) : Owner(owner) {}
  double GetParameter(int32_t i) const { return params[size_t(i)]; }
  virtual void SetParameter(int32_t i, double v) { params[size_t(i)] = v; }
  int32_t GetSetting(int32_t i) const { return settings[size_t(i)]; }
  void SetSetting(int32_t i, int32_t v) { settings[size_t(i)] = v; }
  bool GetFlag(int32_t i) const { return settings[size_t(i)] != 0; }
  void SetFlag(int32_t i, bool v) { SetSetting(i, v ? 1 : 0); }
  int32_t GetTag() const { return tag; }
  void SetTag(int32_t v) { tag = v; }
  std::string GetName() const { return name; }
  void SetName(const std::string& v) { name = v; }

  TDemoBase* Owner;
  double params[4] = {};
  int32_t settings[4] = {};
  int32_t tag = 0;
  std::string name;
};

// The long builders name the accessors; a base's short ones (below) do it for it.
ORV_CLASS_INFO(TDemoBase, "", Props::Text<&TDemoBase::GetName, &TDemoBase::SetName>("Name"),
               Props::Integer<&TDemoBase::GetTag, &TDemoBase::SetTag>("Tag"))

// ---- The worked example: how a node class is declared.
//
// 1. ORV_CLASS(class, parent) first: it gives the class its own class
//    reference, and without it the class would pass for its parent (the
//    factory, TMNode::New and registration refuse such a class at compile
//    time).
// 2. Next to it one index enumeration: the parameter numbers (p...) and the
//    setting numbers (s...), each counted from 1. The table below and the
//    class's code use these names, never bare numbers.
// 3. In the .cpp file, ORV_CLASS_INFO(class, defaults, table): the defaults
//    fragment (",Name=text" items, "" for none) and one short builder per
//    value: Parameter (a floating-point parameter), Setting (an integer
//    setting), EnumSetting (a setting shown by its names), Flag (a Boolean
//    setting). The table is read inside the class, so it names the
//    enumeration without qualification.
// 4. Work that needs the finished object goes into Constructed(), which runs
//    after the class's defaults are in place; call the inherited one first.
class TGauge : public TDemoBase {
  ORV_CLASS(TGauge, TDemoBase)
public:
  enum TIndex : int32_t { pOrigin = 1, sLevel = 1, sActive };
  using TDemoBase::TDemoBase;

  double Origin() const { return GetParameter(pOrigin); }
  TLevel Level() const { return TLevel(GetSetting(sLevel)); }
  bool Active() const { return GetFlag(sActive); }

  int setCalls = 0;
  void SetParameter(int32_t i, double v) override {
    ++setCalls; // the override runs through the table's setter
    TDemoBase::SetParameter(i, v);
  }
};

ORV_CLASS_INFO(TGauge, ",Level=plMinimal,Active=True", Props::Parameter("Origin", pOrigin),
               Props::EnumSetting("Level", sLevel, LevelInfo), Props::Flag("Active", sActive))

// A subclass goes on numbering after its parent's values, redeclares an
// inherited property (it keeps its place) and overrides a default.
class TFineGauge : public TGauge {
  ORV_CLASS(TFineGauge, TGauge)
public:
  enum TIndex : int32_t { pWidth = pOrigin + 1 };
  using TGauge::TGauge;
  static bool ClassCanBeChildOf(const TClassInfo*, const TPersistentObject* node) {
    return node != nullptr && node->InheritsFrom(&TGauge::StaticClassInfo());
  }
};

ORV_CLASS_INFO(TFineGauge, ",Active=False,Width=0.5", Props::Parameter("Width", pWidth),
               Props::Parameter("ORIGIN", pOrigin))

class TFinerGauge : public TFineGauge {
  ORV_CLASS(TFinerGauge, TFineGauge)
public:
  using TFineGauge::TFineGauge;
};
ORV_CLASS_INFO(TFinerGauge, "")

class TAbstract : public TDemoBase {
  ORV_CLASS(TAbstract, TDemoBase)
public:
  virtual void Pure() = 0;
};
ORV_CLASS_INFO(TAbstract, "")

std::vector<std::string> Names(const TClassInfo& c) {
  std::vector<std::string> v;
  for (const TPropInfo& p : c.Properties())
    v.push_back(p.Name);
  return v;
}

TEST(ClassInfoTest, TableIsInheritedFirstAndRedeclaredEntriesKeepTheirPlace) {
  const TClassInfo& g = TGauge::StaticClassInfo();
  EXPECT_EQ(g.Name(), "TGauge");
  EXPECT_EQ(g.Parent(), &TDemoBase::StaticClassInfo());
  EXPECT_EQ(Names(g), (std::vector<std::string>{"Name", "Tag", "Origin", "Level", "Active"}));

  const TClassInfo& f = TFineGauge::StaticClassInfo();
  EXPECT_EQ(Names(f),
            (std::vector<std::string>{"Name", "Tag", "ORIGIN", "Level", "Active", "Width"}));
  EXPECT_EQ(f.Properties()[2].Declarer, &f);
  EXPECT_EQ(f.Properties()[3].Declarer, &g);

  // Lookups: by name ignoring case, by parameter and setting index.
  EXPECT_EQ(f.FindProperty("width"), &f.Properties()[5]);
  EXPECT_EQ(f.FindProperty("origin"), &f.Properties()[2]);
  EXPECT_EQ(f.FindProperty("Nope"), nullptr);
  EXPECT_EQ(f.IndexOfProperty("LEVEL"), 3);
  EXPECT_EQ(f.HighestParameter(), 2);
  EXPECT_EQ(f.HighestSetting(), 2);
  EXPECT_EQ(f.ParameterProperty(2)->Name, "Width");
  EXPECT_EQ(f.SettingProperty(0)->Name, "Tag");
  EXPECT_EQ(f.SettingProperty(2)->Name, "Active");
  EXPECT_EQ(f.SettingProperty(3), nullptr);
  EXPECT_EQ(f.DeclarationError(), "");

  // Computed once: the same object every time, from the class and from instances.
  TFineGauge a, b;
  EXPECT_EQ(a.ClassInfo(), &f);
  EXPECT_EQ(b.ClassInfo(), &f);
  EXPECT_EQ(a.ClassName(), "TFineGauge");
  EXPECT_TRUE(a.InheritsFrom(&g));
  EXPECT_FALSE(TGauge().InheritsFrom(&f));
}

TEST(ClassInfoTest, ShortBuildersAndTheIndexEnumeration) {
  // The short builders make what the long ones make, with the base's accessors.
  const TClassInfo& g = TGauge::StaticClassInfo();
  const TPropInfo& origin = *g.FindProperty("Origin");
  EXPECT_EQ(origin.Kind, TPropKind::pkFloat);
  EXPECT_EQ(origin.Index, TGauge::pOrigin);
  EXPECT_EQ(origin.FloatType, TFloatType::ftDouble);
  EXPECT_EQ(g.FindProperty("Level")->Kind, TPropKind::pkEnumeration);
  EXPECT_EQ(g.FindProperty("Level")->Enum, &LevelInfo);
  EXPECT_EQ(g.FindProperty("Active")->Kind, TPropKind::pkBoolean);
  EXPECT_EQ(g.SettingProperty(TGauge::sActive)->Name, "Active");
  EXPECT_EQ(TFineGauge::StaticClassInfo().ParameterProperty(TFineGauge::pWidth)->Name, "Width");

  TGauge gauge;
  PropHelp::SetPropertyFromStr(gauge, "Origin", "2.5");
  PropHelp::SetPropertyFromStr(gauge, "Level", "plAll");
  PropHelp::SetPropertyFromStr(gauge, "Active", "True");
  EXPECT_EQ(gauge.Origin(), 2.5);
  EXPECT_EQ(gauge.setCalls, 1);
  EXPECT_EQ(gauge.Level(), TLevel::plAll);
  EXPECT_TRUE(gauge.Active());

  // Both declaration checks hold for every declared class, and fail for a
  // class that skipped ORV_CLASS (it would pass for its parent).
  static_assert(DeclaredClass<TGauge> && DeclaredClass<TFinerGauge>);
  struct TUndeclared : TGauge {
    using TGauge::TGauge;
  };
  static_assert(!DeclaredClass<TUndeclared>);
  EXPECT_EQ(TUndeclared().ClassInfo(), &g);
}

TEST(ClassInfoTest, AccessorsReachTheObjectThroughTheTable) {
  TGauge g;
  const TClassInfo* c = g.ClassInfo();
  c->FindProperty("Origin")->SetFloat(g, 1, 2.5);
  EXPECT_EQ(g.params[1], 2.5);
  EXPECT_EQ(g.setCalls, 1); // virtual setter dispatched
  c->FindProperty("Level")->SetOrd(g, 1, 2);
  EXPECT_EQ(g.settings[1], 2);
  c->FindProperty("Active")->SetOrd(g, 2, 7); // any non-zero is true
  EXPECT_EQ(g.settings[2], 1);
  EXPECT_EQ(c->FindProperty("Active")->ReadOrd(g), 1);
  EXPECT_EQ(c->FindProperty("Origin")->ReadFloat(g), 2.5);
  c->FindProperty("Name")->SetText(g, 0, "gauge");
  EXPECT_EQ(g.name, "gauge");
}

TEST(ClassInfoTest, DefaultsMostDerivedFirstInLowerCase) {
  const TClassInfo& g = TGauge::StaticClassInfo();
  EXPECT_EQ(g.Defaults(), ",Level=plMinimal,Active=True");
  EXPECT_EQ(g.PropertyList(), ",Name,Tag,Origin,,Level=plMinimal,Active=True,");
  EXPECT_EQ(g.PropertyList(false), ",Tag,Origin,,Level=plMinimal,Active=True,");
  EXPECT_EQ(g.DefaultText(3), "plminimal");
  EXPECT_TRUE(g.HasDefault(3));
  EXPECT_FALSE(g.HasDefault(2));

  const TClassInfo& f = TFineGauge::StaticClassInfo();
  EXPECT_EQ(f.Defaults(), ",Active=False,Width=0.5,Level=plMinimal,Active=True");
  EXPECT_EQ(f.DefaultText(4), "false"); // the subclass's mention wins
  EXPECT_EQ(f.DefaultText(5), "0.5");
  EXPECT_EQ(f.PropertyList(),
            ",Name,Tag,ORIGIN,,Active=False,Width=0.5,Level=plMinimal,Active=True,");
}

TEST(ClassInfoTest, FactoryAndClassLevelVirtuals) {
  const TClassInfo& f = TFineGauge::StaticClassInfo();
  TGauge owner;
  std::unique_ptr<TPersistentObject> made(f.Create(&owner));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->ClassInfo(), &f);
  EXPECT_EQ(static_cast<TFineGauge*>(made.get())->Owner, &owner);

  EXPECT_FALSE(TAbstract::StaticClassInfo().CanCreate());
  EXPECT_THROW(TAbstract::StaticClassInfo().Create(nullptr), EInvalidCast);
  TPersistentObject notADemo;
  EXPECT_THROW(f.Create(&notADemo), EInvalidCast);

  // The class-level rule is inherited by subclasses, as a class virtual is.
  EXPECT_EQ(TGauge::StaticClassInfo().CanBeChildOfFunc(), nullptr);
  auto rule = TFinerGauge::StaticClassInfo().CanBeChildOfFunc();
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule(&TFinerGauge::StaticClassInfo(), &owner));
  TDemoBase plain;
  EXPECT_FALSE(rule(&TFinerGauge::StaticClassInfo(), &plain));
}

// The cast by class reference answers as the language's cast does, for every
// object of the family against every class of it (a second branch beside the
// gauges included).
class TDial : public TDemoBase {
  ORV_CLASS(TDial, TDemoBase)
public:
  using TDemoBase::TDemoBase;
};
ORV_CLASS_INFO(TDial, "")

TEST(ClassInfoTest, ClassCastAgreesWithDynamicCast) {
  TDemoBase base;
  TGauge gauge;
  TFineGauge fine;
  TFinerGauge finer;
  TDial dial;
  const std::vector<TDemoBase*> objects = {&base, &gauge, &fine, &finer, &dial, nullptr};
  for (TDemoBase* o : objects) {
    SCOPED_TRACE(o ? o->ClassName() : std::string("nullptr"));
    EXPECT_EQ(ClassCast<TDemoBase>(o), dynamic_cast<TDemoBase*>(o));
    EXPECT_EQ(ClassCast<TGauge>(o), dynamic_cast<TGauge*>(o));
    EXPECT_EQ(ClassCast<TFineGauge>(o), dynamic_cast<TFineGauge*>(o));
    EXPECT_EQ(ClassCast<TFinerGauge>(o), dynamic_cast<TFinerGauge*>(o));
    EXPECT_EQ(ClassCast<TDial>(o), dynamic_cast<TDial*>(o));
    EXPECT_EQ(ClassCast<const TFineGauge>(static_cast<const TDemoBase*>(o)),
              dynamic_cast<const TFineGauge*>(o));
    TPersistentObject* p = o;
    EXPECT_EQ(ClassCast<TGauge>(p), dynamic_cast<TGauge*>(p));
  }
}

// Faulty declarations are found once per class and named as the node
// constructor reports them.
class TDup : public TDemoBase {
  ORV_CLASS(TDup, TDemoBase)
};
ORV_CLASS_INFO(TDup, "", Props::Integer<&TDup::GetSetting, &TDup::SetSetting>("A", 1),
               Props::Boolean<&TDup::GetFlag, &TDup::SetFlag>("B", 1))
class TGap : public TDemoBase {
  ORV_CLASS(TGap, TDemoBase)
};
ORV_CLASS_INFO(TGap, "", Props::Integer<&TGap::GetSetting, &TGap::SetSetting>("A", 1),
               Props::Integer<&TGap::GetSetting, &TGap::SetSetting>("C", 3),
               Props::Float<&TGap::GetParameter, &TGap::SetParameter>("P", 1))
class TGapP : public TDemoBase {
  ORV_CLASS(TGapP, TDemoBase)
};
ORV_CLASS_INFO(TGapP, "", Props::Float<&TGapP::GetParameter, &TGapP::SetParameter>("P", 2))
class TOdd : public TDemoBase {
  ORV_CLASS(TOdd, TDemoBase)
};
ORV_CLASS_INFO(TOdd, "", Props::Text<&TOdd::GetName, &TOdd::SetName>("Label", 1))

// Construction work that needs the most derived class runs after the
// constructors, in the hook; a failure there destroys the half-made object.
class TLate : public TDemoBase {
  ORV_CLASS(TLate, TDemoBase)
public:
  using TDemoBase::TDemoBase;
  ~TLate() override { ++destroyed; }
  const TClassInfo* seenClass = nullptr;
  std::vector<std::string> order;
  static inline bool fail = false;
  static inline int destroyed = 0;

protected:
  void Constructed() override {
    TDemoBase::Constructed();
    seenClass = ClassInfo();
    order.push_back("TLate");
    if (fail) throw Exception("late failure");
  }
};
ORV_CLASS_INFO(TLate, "")

class TLater : public TLate {
  ORV_CLASS(TLater, TLate)
public:
  using TLate::TLate;

protected:
  void Constructed() override {
    TLate::Constructed();
    order.push_back("TLater");
  }
};
ORV_CLASS_INFO(TLater, "")

TEST(ClassInfoTest, FactoryRunsTheConstructionHookOnce) {
  std::unique_ptr<TPersistentObject> made(TLater::StaticClassInfo().Create(nullptr));
  auto* late = static_cast<TLater*>(made.get());
  EXPECT_EQ(late->seenClass, &TLater::StaticClassInfo());
  EXPECT_EQ(late->order, (std::vector<std::string>{"TLate", "TLater"}));
  TLate::fail = true;
  TLate::destroyed = 0;
  EXPECT_THROW(TLate::StaticClassInfo().Create(nullptr), Exception);
  EXPECT_EQ(TLate::destroyed, 1);
  TLate::fail = false;
}

TEST(ClassInfoTest, DeclarationErrors) {
  EXPECT_EQ(TDup::StaticClassInfo().DeclarationError(),
            "Duplicate property index (1) for TDup: A and B");
  EXPECT_EQ(TGap::StaticClassInfo().DeclarationError(), "Unused setting number (2) in TGap");
  EXPECT_EQ(TGapP::StaticClassInfo().DeclarationError(), "Unused parameter number (1) in TGapP");
  EXPECT_EQ(TOdd::StaticClassInfo().DeclarationError(),
            Format("Unknown Type: %d", int32_t(TPropKind::pkString)));
}

TEST(ClassInfoTest, EnumInfoAndEnumSet) {
  EXPECT_EQ(LevelInfo.Name(1), "plMinimal");
  EXPECT_THROW(LevelInfo.Name(3), ERangeError);
  int32_t ord = -5;
  EXPECT_TRUE(LevelInfo.TryValue("PLALL", ord));
  EXPECT_EQ(ord, 2);
  EXPECT_FALSE(LevelInfo.TryValue("plSome", ord));
  EXPECT_EQ(ord, 2);

  EnumSet<TLevel> s{TLevel::plNone, TLevel::plAll};
  EXPECT_EQ(s.ToBits(), 0b101u);
  EXPECT_TRUE(s.Contains(TLevel::plAll));
  EXPECT_FALSE(s.Contains(TLevel::plMinimal));
  EXPECT_TRUE(EnumSet<TLevel>().Empty());
}

} // namespace
