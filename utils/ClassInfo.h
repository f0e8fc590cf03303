// Class references and published properties for the model classes.
//
// C++ has neither virtual constructors nor run-time property tables, so every
// reflected class carries one TClassInfo, built the first time it is asked for
// and shared by all objects of the class:
//   - Name, Parent, a factory taking the owner (the "virtual constructor"),
//     and class-level virtuals (CanBeChildOf) as plain function slots;
//   - the full property table, inherited entries first; an entry that a class
//     redeclares (same name, ASCII case ignored) keeps its ancestor's position;
//   - name and index lookups over that table, the joined defaults fragments,
//     the completed property list with each entry's default text, and the
//     first declaration error — all computed once per class, never per object.
// A descriptor (TPropInfo) holds name, kind, index, EnumInfo and type-erased
// accessors. The accessors are small thunks instantiated from member-function
// pointers given as template arguments, so a property read is one indirect
// call with no string work. Indexed accessors take the index first
// (`double GetParameter(int32_t) const`, `void SetParameter(int32_t, double)`);
// accessors without index take none.
//
// Declaring a class (the worked example is tests/utils/ClassInfoTest.cpp;
// node classes are declared the same way with TMNode as the base):
//
//   class TGauge : public TMNode {
//     ORV_CLASS(TGauge, TMNode)
//   public:
//     // Parameter (p) and setting (s) numbers: the table and the code use
//     // the same names, so a value is never addressed by a bare number.
//     enum TIndex : int32_t { pOrigin = 1, sLevel = 1, sActive };
//     using TMNode::TMNode;
//     double Origin() const { return GetParameter(pOrigin); }
//   };
//   // in the .cpp file, once:
//   ORV_CLASS_INFO(TGauge, ",Level=plMinimal,Active=True",
//       Props::Parameter("Origin", pOrigin),
//       Props::EnumSetting("Level", sLevel, PrintLevelInfo),
//       Props::Flag("Active", sActive))
//
// The second argument is the class's defaults fragment ("" for none). The
// table is written inside the class's scope, so it names the enumeration
// without qualification, and `Props` there is the base's builders: a base
// that numbers its values (the node base) offers the short forms Parameter,
// Setting, EnumSetting and Flag (TIndexedProps); any class can use the long
// forms (`Props::Float<&T::Get, &T::Set>("Name", index)` and the like).
//
// A class without its own ORV_CLASS would pass for its parent (its class
// reference, its table and its factory are the parent's), so everything
// that takes a class as a template argument (the factory, TMNode::New,
// TMNodePair::New, MNode::RegisterClass<T, Parent>) refuses it at compile
// time through `TSelf`. Registration by class reference
// (RegisterClass(&T::StaticClassInfo(), ...)) cannot check this: prefer the
// template form.
//
// Construction has one entry point, AfterConstruction, which the factory runs
// once the constructors have returned (a base constructor sees only its own
// class's virtuals and ClassInfo()). It is not virtual and no class
// redeclares it (the factory refuses one that does); a class finishes its
// construction in the virtual hook Constructed(), calling the inherited one
// first. A class whose constructor takes `TOwner*` (TPersistentObject::TOwner,
// which a base such as TMNode redefines) and is not abstract gets a factory.
// A class may define `static bool ClassCanBeChildOf(const TClassInfo*, const
// TPersistentObject*)`; subclasses inherit it as a class-level virtual does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "utils/EnumInfo.h"
#include "utils/RunTime.h"

class TClassInfo;
class TPersistentObject;

// Kinds of published properties. The numbers are the ones shown in the
// "Unknown Type: %d" message.
enum class TPropKind : int32_t {
  pkUnknown = 0,
  pkInteger = 1,
  pkChar = 2,
  pkEnumeration = 3,
  pkFloat = 4,
  pkString = 5,
  pkBoolean = 6,
  pkInt64 = 7,
  pkObject = 8,
  pkWChar = 9,
  pkSet = 10,
  pkVariant = 11,
};

// The float type behind a floating-point property; it decides how many
// significant digits its text has (7, 15, 18).
enum class TFloatType : uint8_t { ftSingle, ftDouble, ftExtended };

// The value of a variant property: unassigned, or one of the plain types.
using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

// Integer, character, enumeration, Boolean and 64-bit integer: the kinds that
// an indexed property maps onto a setting.
constexpr bool IsOrdinalKind(TPropKind k) {
  return k == TPropKind::pkInteger || k == TPropKind::pkChar || k == TPropKind::pkWChar ||
         k == TPropKind::pkEnumeration || k == TPropKind::pkBoolean || k == TPropKind::pkInt64;
}

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::pkUnknown;
  int32_t Index = 0; // 0 for a property declared without an index
  // Enumerations, sets (the element type) and BooleanInfo for Booleans.
  const EnumInfo* Enum = nullptr;
  const TClassInfo* Declarer = nullptr; // the class whose table introduced the entry
  TFloatType FloatType = TFloatType::ftDouble;
  // Accessors of the property's kind; a missing setter means read-only.
  // Floating-point properties have both pairs: the extended one carries an
  // extended value without rounding it to double. Sets travel as their bits
  // in GetOrd/SetOrd; wide characters as their code.
  double (*GetFloat)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetFloat)(TPersistentObject&, int32_t, double) = nullptr;
  Extended (*GetExtended)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetExtended)(TPersistentObject&, int32_t, Extended) = nullptr;
  int64_t (*GetOrd)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetOrd)(TPersistentObject&, int32_t, int64_t) = nullptr;
  std::string (*GetText)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetText)(TPersistentObject&, int32_t, std::string_view) = nullptr;
  TPersistentObject* (*GetObject)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetObject)(TPersistentObject&, int32_t, TPersistentObject*) = nullptr;
  TVariant (*GetVariant)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetVariant)(TPersistentObject&, int32_t, TVariant) = nullptr;

  bool IsReadOnly() const { return !SetFloat && !SetOrd && !SetText && !SetObject && !SetVariant; }
  // Typed reads and writes (no conversion between kinds).
  double ReadFloat(const TPersistentObject& o) const { return GetFloat(o, Index); }
  int64_t ReadOrd(const TPersistentObject& o) const { return GetOrd(o, Index); }
};

class TClassInfo {
public:
  using TFactory = TPersistentObject* (*)(TPersistentObject* owner);
  using TCanBeChildOf = bool (*)(const TClassInfo* cls, const TPersistentObject* node);

  TClassInfo(std::string name, const TClassInfo* parent, TFactory factory,
             TCanBeChildOf canBeChildOf, std::string_view defaults, std::vector<TPropInfo> own);
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  template <class T>
  static TClassInfo Make(std::string name, const TClassInfo* parent, std::string_view defaults,
                         std::vector<TPropInfo> own);

  const std::string& Name() const { return m_name; }
  const TClassInfo* Parent() const { return m_parent; }
  // True for the class itself and for every class derived from `ancestor`.
  bool InheritsFrom(const TClassInfo* ancestor) const {
    for (const TClassInfo* c = this; c; c = c->m_parent)
      if (c == ancestor) return true;
    return false;
  }
  bool CanCreate() const { return m_factory != nullptr; }
  // The virtual constructor. The result is owned as the class's constructor
  // decides (a node belongs to its owner). An abstract class raises
  // EInvalidCast; so does an owner of the wrong class.
  TPersistentObject* Create(TPersistentObject* owner) const;
  // Class-level virtual; nullptr when the class keeps the registry's rule.
  TCanBeChildOf CanBeChildOfFunc() const { return m_canBeChildOf; }

  // The full table, inherited entries first.
  std::span<const TPropInfo> Properties() const { return m_props; }
  // Lookup by name, ASCII case ignored; nullptr when absent.
  const TPropInfo* FindProperty(std::string_view name) const;
  // Position in Properties(), -1 when absent.
  int IndexOfProperty(std::string_view name) const;
  // The floating-point entry with index i (1..HighestParameter) or the
  // ordinal entry with index i (0..HighestSetting); nullptr when none.
  const TPropInfo* ParameterProperty(int32_t i) const {
    return i >= 0 && size_t(i) < m_paramProps.size() ? m_paramProps[size_t(i)] : nullptr;
  }
  const TPropInfo* SettingProperty(int32_t i) const {
    return i >= 0 && size_t(i) < m_settingProps.size() ? m_settingProps[size_t(i)] : nullptr;
  }
  int32_t HighestParameter() const { return int32_t(m_paramProps.size()) - 1; }
  int32_t HighestSetting() const { return int32_t(m_settingProps.size()) - 1; }

  // The defaults fragments joined, this class's first, then its ancestors'.
  const std::string& Defaults() const { return m_defaults; }
  // The property list completed with the names that have no declared
  // default, in front and in declaration order. `withName` false leaves out
  // the entry "Name" (objects that never stream a name).
  const std::string& PropertyList(bool withName = true) const {
    return withName ? m_propertyList : m_propertyListNoName;
  }
  // Default text of entry k of Properties(): the text after the first
  // ",name=" of the lower-cased list, so it is in lower case; empty when the
  // property has no declared default (HasDefault false).
  const std::string& DefaultText(size_t k) const { return m_defaultTexts[k]; }
  bool HasDefault(size_t k) const { return m_hasDefault[k] != 0; }
  // The first fault of the declaration ("Unknown Type: %d", "Duplicate
  // property index ...", "Unused parameter number ...", "Unused setting
  // number ..."), empty when the class is declared soundly. Object
  // construction raises it, so a wrong class fails on first use.
  const std::string& DeclarationError() const { return m_declError; }

private:
  struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
  };
  struct NoCaseEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      return SameText(a, b);
    }
  };

  std::string m_name;
  const TClassInfo* m_parent;
  TFactory m_factory;
  TCanBeChildOf m_canBeChildOf;
  std::vector<TPropInfo> m_props;
  std::unordered_map<std::string, int, NoCaseHash, NoCaseEq> m_byName;
  std::vector<const TPropInfo*> m_paramProps;   // [0] unused
  std::vector<const TPropInfo*> m_settingProps; // [0] is Tag for nodes
  std::string m_defaults;
  std::string m_propertyList, m_propertyListNoName;
  std::vector<std::string> m_defaultTexts;
  std::vector<char> m_hasDefault;
  std::string m_declError;
};

namespace ClassInfoDetail {
template <class T, class... A> T* NewObject(A&&... args);
}

// True for a class that declares itself with ORV_CLASS. A class without it
// inherits its parent's TSelf and fails.
template <class T>
concept DeclaredClass = requires {
  typename T::TSelf;
}
&&std::is_same_v<typename T::TSelf, T>;

// The root of reflected classes. Derive from it (directly or through TMNode)
// and declare the class with ORV_CLASS / ORV_CLASS_INFO.
class TPersistentObject {
public:
  using TSelf = TPersistentObject;
  // The owner type the factory hands to constructors; node bases redefine it.
  using TOwner = TPersistentObject;
  TPersistentObject() = default;
  TPersistentObject(const TPersistentObject&) = delete;
  TPersistentObject& operator=(const TPersistentObject&) = delete;
  virtual ~TPersistentObject() = default;

  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo* ClassInfo() const { return &StaticClassInfo(); }
  const std::string& ClassName() const { return ClassInfo()->Name(); }
  bool InheritsFrom(const TClassInfo* cls) const { return ClassInfo()->InheritsFrom(cls); }

protected:
  // The hook of construction: runs once, after every constructor has
  // returned (for a node, after its class's plan has given each declared
  // value its default), so the most derived class's virtuals are in place.
  // An override calls the inherited one first. An exception here destroys
  // the half-made object.
  virtual void Constructed() {}

private:
  // The one entry point of construction, run by ClassInfoDetail::NewObject
  // (the factory, TMNode::New, TMNodePair::New). Not virtual, and no class
  // redeclares it: NewObject refuses a class that does.
  void AfterConstruction() { FinishConstruction(); }
  // What a base runs around the hook; TMNode seals its own version.
  virtual void FinishConstruction() { Constructed(); }
  template <class T, class... A> friend T* ClassInfoDetail::NewObject(A&&... args);
};

#define ORV_CLASS(T, Parent)                                                                       \
public:                                                                                            \
  using TSelf = T;                                                                                 \
  using TInherited = Parent;                                                                       \
  static const TClassInfo& StaticClassInfo();                                                      \
  const TClassInfo* ClassInfo() const override {                                                   \
    return &StaticClassInfo();                                                                     \
  }                                                                                                \
                                                                                                   \
private:

// The table is an argument list evaluated inside T's scope (a member of T),
// so the class's index enumeration and its base's `Props` are found
// without qualification.
#define ORV_CLASS_INFO(T, Defaults, ...)                                                           \
  const TClassInfo& T::StaticClassInfo() {                                                         \
    static const TClassInfo info = TClassInfo::Make<T>(                                            \
        #T, &T::TInherited::StaticClassInfo(), Defaults, std::vector<TPropInfo>{__VA_ARGS__});     \
    return info;                                                                                   \
  }

// The object as a T, or nullptr: the answer of dynamic_cast<T*>, read from the
// class references (a walk up the parents, one pointer compare a level)
// instead of the run-time type names, which the C++ library compares as
// strings at every level. T declares itself (ORV_CLASS), and each class
// names its direct base there (Make checks that it is a base), so the two
// answers agree; builds with assertions check that they do and stop the
// program where they do not. The same holds while an object
// is constructed or destroyed: its ClassInfo() is then the class whose
// constructor or destructor runs, as its dynamic type is.
template <class T, class O> T* ClassCast(O* obj) {
  static_assert(DeclaredClass<std::remove_const_t<T>>,
                "ClassCast casts to classes with their own ORV_CLASS only");
  static_assert(std::is_base_of_v<TPersistentObject, O> &&
                    std::is_base_of_v<O, std::remove_const_t<T>>,
                "ClassCast casts down from a reflected base");
  T* r = obj && obj->ClassInfo()->InheritsFrom(&std::remove_const_t<T>::StaticClassInfo())
             ? static_cast<T*>(obj)
             : nullptr;
#ifndef NDEBUG
  if (r != dynamic_cast<T*>(obj)) std::abort();
#endif
  return r;
}

// ---------------------------------------------------------------------------
// Accessor thunks.

namespace ClassInfoDetail {

template <class M> struct Member;
#define ORV_MEMBER_TRAIT(CV, NX)                                                                   \
  template <class R, class C, class... A> struct Member<R (C::*)(A...) CV NX> {                    \
    using Class = C;                                                                               \
    using Result = R;                                                                              \
    static constexpr size_t Arity = sizeof...(A);                                                  \
    using Last = std::tuple_element_t<sizeof...(A), std::tuple<int32_t, A...>>;                    \
  };
ORV_MEMBER_TRAIT(, )
ORV_MEMBER_TRAIT(const, )
ORV_MEMBER_TRAIT(, noexcept)
ORV_MEMBER_TRAIT(const, noexcept)
#undef ORV_MEMBER_TRAIT

template <auto G> decltype(auto) Get(const TPersistentObject& o, int32_t i) {
  using M = Member<decltype(G)>;
  const auto& obj = static_cast<const typename M::Class&>(o);
  if constexpr (M::Arity == 1)
    return (obj.*G)(i);
  else
    return (obj.*G)();
}

template <auto S, class V> void Set(TPersistentObject& o, int32_t i, V&& v) {
  using M = Member<decltype(S)>;
  auto& obj = static_cast<typename M::Class&>(o);
  if constexpr (M::Arity == 2)
    (obj.*S)(i, std::forward<V>(v));
  else
    (obj.*S)(std::forward<V>(v));
}

template <class T> struct IsEnumSet : std::false_type {};
template <class E> struct IsEnumSet<EnumSet<E>> : std::true_type {};

template <class A> A FromOrd(int64_t v) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, bool>)
    return v != 0;
  else if constexpr (IsEnumSet<D>::value)
    return D::FromBits(typename D::Bits(v));
  else
    return static_cast<D>(v);
}

template <class V> int64_t ToOrd(const V& v) {
  if constexpr (IsEnumSet<std::remove_cvref_t<V>>::value)
    return int64_t(v.ToBits());
  else
    return static_cast<int64_t>(v);
}

template <auto G> constexpr TFloatType FloatTypeOf() {
  using R = std::remove_cvref_t<typename Member<decltype(G)>::Result>;
  if constexpr (std::is_same_v<R, float>)
    return TFloatType::ftSingle;
  else if constexpr (std::is_same_v<R, long double>)
    return TFloatType::ftExtended;
  else
    return TFloatType::ftDouble;
}

template <auto G> double GetFloat(const TPersistentObject& o, int32_t i) {
  return double(Get<G>(o, i));
}
template <auto S> void SetFloat(TPersistentObject& o, int32_t i, double v) {
  Set<S>(o, i, static_cast<std::remove_cvref_t<typename Member<decltype(S)>::Last>>(v));
}
template <auto G> Extended GetExtended(const TPersistentObject& o, int32_t i) {
  return Extended(Get<G>(o, i));
}
template <auto S> void SetExtended(TPersistentObject& o, int32_t i, Extended v) {
  Set<S>(o, i, static_cast<std::remove_cvref_t<typename Member<decltype(S)>::Last>>(v));
}
template <auto G> int64_t GetOrd(const TPersistentObject& o, int32_t i) {
  return ToOrd(Get<G>(o, i));
}
template <auto S> void SetOrd(TPersistentObject& o, int32_t i, int64_t v) {
  Set<S>(o, i, FromOrd<typename Member<decltype(S)>::Last>(v));
}
template <auto G> std::string GetText(const TPersistentObject& o, int32_t i) {
  return std::string(Get<G>(o, i));
}
template <auto S> void SetText(TPersistentObject& o, int32_t i, std::string_view v) {
  using D = std::remove_cvref_t<typename Member<decltype(S)>::Last>;
  Set<S>(o, i, D(v));
}
template <auto G> TPersistentObject* GetObject(const TPersistentObject& o, int32_t i) {
  return Get<G>(o, i);
}
template <auto S> void SetObject(TPersistentObject& o, int32_t i, TPersistentObject* v) {
  using D = std::remove_cvref_t<typename Member<decltype(S)>::Last>; // a pointer type
  D p = nullptr;
  if (v) {
    p = dynamic_cast<D>(v);
    if (!p) throw EInvalidCast("Invalid class typecast");
  }
  Set<S>(o, i, p);
}
template <auto G> TVariant GetVariant(const TPersistentObject& o, int32_t i) {
  return TVariant(Get<G>(o, i));
}
template <auto S> void SetVariant(TPersistentObject& o, int32_t i, TVariant v) {
  Set<S>(o, i, std::move(v));
}

TPropInfo Base(std::string name, TPropKind kind, int32_t index, const EnumInfo* e);

// Creates an object and runs the one entry point of construction; a failure
// there destroys the half-made object. Refuses, at compile time, a class
// without its own ORV_CLASS and a class that redeclares the entry point.
template <class T, class... A> T* NewObject(A&&... args) {
  static_assert(DeclaredClass<T>,
                "the class lacks ORV_CLASS(T, Parent): it would be made as its parent's class");
  static_assert(std::is_same_v<decltype(&T::AfterConstruction), void (TPersistentObject::*)()>,
                "the class redeclares AfterConstruction: override Constructed() instead");
  T* obj = new T(std::forward<A>(args)...);
  try {
    obj->AfterConstruction();
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

} // namespace ClassInfoDetail

// Descriptor builders: Props::Float<&T::Get, &T::Set>("Name", index).
// Pass nullptr as the setter for a read-only property. A struct rather than
// a namespace, so that a base can offer short forms of its own under the
// same name (TIndexedProps) and tables written in its subclasses' scope find
// both.
struct Props {
  template <auto G, auto S>
  static TPropInfo Ordinal(std::string name, TPropKind kind, int32_t index, const EnumInfo* e) {
    TPropInfo p = ClassInfoDetail::Base(std::move(name), kind, index, e);
    p.GetOrd = &ClassInfoDetail::GetOrd<G>;
    if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetOrd = &ClassInfoDetail::SetOrd<S>;
    return p;
  }

  // The getter's result type (float, double, long double) sets the float type.
  template <auto G, auto S> static TPropInfo Float(std::string name, int32_t index = 0) {
    TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkFloat, index, nullptr);
    p.FloatType = ClassInfoDetail::FloatTypeOf<G>();
    p.GetFloat = &ClassInfoDetail::GetFloat<G>;
    p.GetExtended = &ClassInfoDetail::GetExtended<G>;
    if constexpr (!std::is_null_pointer_v<decltype(S)>) {
      p.SetFloat = &ClassInfoDetail::SetFloat<S>;
      p.SetExtended = &ClassInfoDetail::SetExtended<S>;
    }
    return p;
  }
  template <auto G, auto S> static TPropInfo Integer(std::string name, int32_t index = 0) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkInteger, index, nullptr);
  }
  template <auto G, auto S> static TPropInfo Char(std::string name, int32_t index = 0) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkChar, index, nullptr);
  }
  // A UTF-16 code unit (char16_t); its text is the character in UTF-8.
  template <auto G, auto S> static TPropInfo WideChar(std::string name, int32_t index = 0) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkWChar, index, nullptr);
  }
  template <auto G, auto S> static TPropInfo Int64(std::string name, int32_t index = 0) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkInt64, index, nullptr);
  }
  template <auto G, auto S> static TPropInfo Boolean(std::string name, int32_t index = 0) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkBoolean, index, &BooleanInfo);
  }
  template <auto G, auto S>
  static TPropInfo Enum(std::string name, int32_t index, const EnumInfo& info) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkEnumeration, index, &info);
  }
  // An EnumSet<E> (or its bits); `info` names the element type's values.
  template <auto G, auto S>
  static TPropInfo Set(std::string name, int32_t index, const EnumInfo& info) {
    return Ordinal<G, S>(std::move(name), TPropKind::pkSet, index, &info);
  }
  template <auto G, auto S> static TPropInfo Text(std::string name, int32_t index = 0) {
    TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkString, index, nullptr);
    p.GetText = &ClassInfoDetail::GetText<G>;
    if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetText = &ClassInfoDetail::SetText<S>;
    return p;
  }
  template <auto G, auto S> static TPropInfo Variant(std::string name, int32_t index = 0) {
    TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkVariant, index, nullptr);
    p.GetVariant = &ClassInfoDetail::GetVariant<G>;
    if constexpr (!std::is_null_pointer_v<decltype(S)>)
      p.SetVariant = &ClassInfoDetail::SetVariant<S>;
    return p;
  }
  template <auto G, auto S> static TPropInfo Object(std::string name, int32_t index = 0) {
    TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkObject, index, nullptr);
    p.GetObject = &ClassInfoDetail::GetObject<G>;
    if constexpr (!std::is_null_pointer_v<decltype(S)>)
      p.SetObject = &ClassInfoDetail::SetObject<S>;
    return p;
  }
};

// The short builders of a base B that numbers its values the way the node
// base does: parameter n read and written by B::GetParameter/SetParameter,
// setting n by GetSetting/SetSetting, a flag by GetFlag/SetFlag. The base
// declares `using Props = TIndexedProps<B>;`, and every table of its family
// then reads Props::Parameter("Origin", pOrigin). The accessors are B's own,
// so a subclass's override of a virtual setter still runs.
template <class B> struct TIndexedProps : Props {
  static TPropInfo Parameter(std::string name, int32_t index) {
    return Float<&B::GetParameter, &B::SetParameter>(std::move(name), index);
  }
  static TPropInfo Setting(std::string name, int32_t index) {
    return Integer<&B::GetSetting, &B::SetSetting>(std::move(name), index);
  }
  static TPropInfo EnumSetting(std::string name, int32_t index, const EnumInfo& info) {
    return Enum<&B::GetSetting, &B::SetSetting>(std::move(name), index, info);
  }
  static TPropInfo Flag(std::string name, int32_t index) {
    return Boolean<&B::GetFlag, &B::SetFlag>(std::move(name), index);
  }
};

template <class T>
TClassInfo TClassInfo::Make(std::string name, const TClassInfo* parent, std::string_view defaults,
                            std::vector<TPropInfo> own) {
  static_assert(DeclaredClass<T>, "ORV_CLASS_INFO(T, ...) needs ORV_CLASS(T, Parent) inside T");
  static_assert(std::is_base_of_v<typename T::TInherited, T> &&
                    !std::is_same_v<typename T::TInherited, T>,
                "the parent named in ORV_CLASS is not a base of the class");
  static_assert(DeclaredClass<typename T::TInherited>,
                "the parent named in ORV_CLASS lacks its own ORV_CLASS");
  TFactory factory = nullptr;
  using O = typename T::TOwner;
  if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, O*>) {
    factory = [](TPersistentObject* owner) -> TPersistentObject* {
      O* o = nullptr;
      if (owner) {
        o = ClassCast<O>(owner);
        if (!o) throw EInvalidCast("Invalid class typecast");
      }
      return ClassInfoDetail::NewObject<T>(o);
    };
  }
  TCanBeChildOf can = nullptr;
  if constexpr (requires { static_cast<TCanBeChildOf>(&T::ClassCanBeChildOf); })
    can = &T::ClassCanBeChildOf;
  return TClassInfo(std::move(name), parent, factory, can, defaults, std::move(own));
}
