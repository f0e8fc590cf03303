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
// Declaring a class (worked example: tests/utils/ClassInfoTest.cpp):
//
//   class TGauge : public TPersistentObject {
//     ORV_CLASS(TGauge, TPersistentObject)
//   public:
//     explicit TGauge(TPersistentObject* owner = nullptr);
//     double GetParameter(int32_t i) const;  void SetParameter(int32_t i, double v);
//     int32_t GetSetting(int32_t i) const;   void SetSetting(int32_t i, int32_t v);
//     bool GetFlag(int32_t i) const;         void SetFlag(int32_t i, bool v);
//   };
//   // in the .cpp file, once:
//   ORV_CLASS_INFO(TGauge, ",Level=plMinimal,Active=True",
//       Props::Float<&TGauge::GetParameter, &TGauge::SetParameter>("Origin", 1),
//       Props::Enum<&TGauge::GetSetting, &TGauge::SetSetting>("Level", 1, PrintLevelInfo),
//       Props::Boolean<&TGauge::GetFlag, &TGauge::SetFlag>("Active", 2))
//
// The second argument is the class's defaults fragment ("" for none). A class
// may define `static bool ClassCanBeChildOf(const TClassInfo*, const
// TPersistentObject*)`; subclasses inherit it as a class-level virtual does.
// A class whose constructor takes `TOwner*` (TPersistentObject::TOwner, which a
// base such as TMNode redefines) and is not abstract gets a factory; the
// factory then calls the object's AfterConstruction() when it has one (a base
// constructor sees only its own class's virtuals and ClassInfo()).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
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
};

// Integer, character, enumeration, Boolean and 64-bit integer: the kinds that
// an indexed property maps onto a setting.
constexpr bool IsOrdinalKind(TPropKind k) {
  return k == TPropKind::pkInteger || k == TPropKind::pkChar || k == TPropKind::pkEnumeration ||
         k == TPropKind::pkBoolean || k == TPropKind::pkInt64;
}

struct TPropInfo {
  std::string Name;
  TPropKind Kind = TPropKind::pkUnknown;
  int32_t Index = 0;                    // 0 for a property declared without an index
  const EnumInfo* Enum = nullptr;       // enumerations (and BooleanInfo for Booleans)
  const TClassInfo* Declarer = nullptr; // the class whose table introduced the entry
  // Accessors of the property's kind; a missing setter means read-only.
  double (*GetFloat)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetFloat)(TPersistentObject&, int32_t, double) = nullptr;
  int64_t (*GetOrd)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetOrd)(TPersistentObject&, int32_t, int64_t) = nullptr;
  std::string (*GetText)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetText)(TPersistentObject&, int32_t, std::string_view) = nullptr;
  TPersistentObject* (*GetObject)(const TPersistentObject&, int32_t) = nullptr;
  void (*SetObject)(TPersistentObject&, int32_t, TPersistentObject*) = nullptr;

  bool IsReadOnly() const { return !SetFloat && !SetOrd && !SetText && !SetObject; }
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

// The root of reflected classes. Derive from it (directly or through TMNode)
// and declare the class with ORV_CLASS / ORV_CLASS_INFO.
class TPersistentObject {
public:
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
};

#define ORV_CLASS(T, Parent)                                                                       \
public:                                                                                            \
  using TInherited = Parent;                                                                       \
  static const TClassInfo& StaticClassInfo();                                                      \
  const TClassInfo* ClassInfo() const override {                                                   \
    return &StaticClassInfo();                                                                     \
  }                                                                                                \
                                                                                                   \
private:

#define ORV_CLASS_INFO(T, Defaults, ...)                                                           \
  const TClassInfo& T::StaticClassInfo() {                                                         \
    static const TClassInfo info = TClassInfo::Make<T>(                                            \
        #T, &T::TInherited::StaticClassInfo(), Defaults, std::vector<TPropInfo>{__VA_ARGS__});     \
    return info;                                                                                   \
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

template <class A> A FromOrd(int64_t v) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, bool>)
    return v != 0;
  else
    return static_cast<D>(v);
}

template <auto G> double GetFloat(const TPersistentObject& o, int32_t i) {
  return double(Get<G>(o, i));
}
template <auto S> void SetFloat(TPersistentObject& o, int32_t i, double v) {
  Set<S>(o, i, static_cast<std::remove_cvref_t<typename Member<decltype(S)>::Last>>(v));
}
template <auto G> int64_t GetOrd(const TPersistentObject& o, int32_t i) {
  return static_cast<int64_t>(Get<G>(o, i));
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

TPropInfo Base(std::string name, TPropKind kind, int32_t index, const EnumInfo* e);

} // namespace ClassInfoDetail

// Descriptor builders: Props::Float<&T::Get, &T::Set>("Name", index).
// Pass nullptr as the setter for a read-only property.
namespace Props {

template <auto G, auto S>
TPropInfo Ordinal(std::string name, TPropKind kind, int32_t index, const EnumInfo* e) {
  TPropInfo p = ClassInfoDetail::Base(std::move(name), kind, index, e);
  p.GetOrd = &ClassInfoDetail::GetOrd<G>;
  if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetOrd = &ClassInfoDetail::SetOrd<S>;
  return p;
}

template <auto G, auto S> TPropInfo Float(std::string name, int32_t index = 0) {
  TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkFloat, index, nullptr);
  p.GetFloat = &ClassInfoDetail::GetFloat<G>;
  if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetFloat = &ClassInfoDetail::SetFloat<S>;
  return p;
}
template <auto G, auto S> TPropInfo Integer(std::string name, int32_t index = 0) {
  return Ordinal<G, S>(std::move(name), TPropKind::pkInteger, index, nullptr);
}
template <auto G, auto S> TPropInfo Char(std::string name, int32_t index = 0) {
  return Ordinal<G, S>(std::move(name), TPropKind::pkChar, index, nullptr);
}
template <auto G, auto S> TPropInfo Int64(std::string name, int32_t index = 0) {
  return Ordinal<G, S>(std::move(name), TPropKind::pkInt64, index, nullptr);
}
template <auto G, auto S> TPropInfo Boolean(std::string name, int32_t index = 0) {
  return Ordinal<G, S>(std::move(name), TPropKind::pkBoolean, index, &BooleanInfo);
}
template <auto G, auto S> TPropInfo Enum(std::string name, int32_t index, const EnumInfo& info) {
  return Ordinal<G, S>(std::move(name), TPropKind::pkEnumeration, index, &info);
}
template <auto G, auto S> TPropInfo Text(std::string name, int32_t index = 0) {
  TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkString, index, nullptr);
  p.GetText = &ClassInfoDetail::GetText<G>;
  if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetText = &ClassInfoDetail::SetText<S>;
  return p;
}
template <auto G, auto S> TPropInfo Object(std::string name, int32_t index = 0) {
  TPropInfo p = ClassInfoDetail::Base(std::move(name), TPropKind::pkObject, index, nullptr);
  p.GetObject = &ClassInfoDetail::GetObject<G>;
  if constexpr (!std::is_null_pointer_v<decltype(S)>) p.SetObject = &ClassInfoDetail::SetObject<S>;
  return p;
}

} // namespace Props

template <class T>
TClassInfo TClassInfo::Make(std::string name, const TClassInfo* parent, std::string_view defaults,
                            std::vector<TPropInfo> own) {
  TFactory factory = nullptr;
  using O = typename T::TOwner;
  if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T, O*>) {
    factory = [](TPersistentObject* owner) -> TPersistentObject* {
      O* o = nullptr;
      if (owner) {
        o = dynamic_cast<O*>(owner);
        if (!o) throw EInvalidCast("Invalid class typecast");
      }
      T* obj = new T(o);
      // Work that needs the most derived class's virtuals cannot run in a
      // base constructor; a class may finish it in AfterConstruction, which
      // every creation through the class reference runs.
      if constexpr (requires(T * p) { p->AfterConstruction(); }) {
        try {
          obj->AfterConstruction();
        } catch (...) {
          delete obj;
          throw;
        }
      }
      return obj;
    };
  }
  TCanBeChildOf can = nullptr;
  if constexpr (requires { static_cast<TCanBeChildOf>(&T::ClassCanBeChildOf); })
    can = &T::ClassCanBeChildOf;
  return TClassInfo(std::move(name), parent, factory, can, defaults, std::move(own));
}
