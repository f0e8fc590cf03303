// Node methods callable by name from the command line and scripts: the eight
// parameter shapes such a method may have, the compile-time binding of a
// member function to its shape, the check made on registration, and the call
// that splits the argument text and converts each argument.
//
// Each module registers its own methods at start-up, in the system's order:
//   MNodeFunc::Register<TManifold, &TManifold::OffsetBy>("OffsetBy");
// A method is callable on every node whose class derives from the class it
// is registered for. Only the eight shapes below bind; any other signature
// fails to compile.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "orvante/node/MNode.h"

namespace MNodeFunc {

enum class TArgType : uint8_t { atString, atInteger, atBoolean, atDouble };

struct TMethodShape {
  std::string_view Name;
  std::span<const TArgType> Params;
};

// The eight shapes, by identity.
extern const TMethodShape MethodNone;                  // ()
extern const TMethodShape MethodString;                // (Arg)
extern const TMethodShape MethodStringString;          // (Arg1, Arg2)
extern const TMethodShape MethodStringStringString;    // (Arg1, Arg2, Arg3)
extern const TMethodShape MethodStringStringStringInt; // (Arg1, Arg2, Arg3, I)
extern const TMethodShape MethodStringStringIntBool;   // (Arg1, Arg2, I, B)
extern const TMethodShape MethodBoolBool;              // (B1, B2)
extern const TMethodShape MethodDouble;                // (Arg)
bool IsKnownShape(const TMethodShape* shape);

// One converted argument; the field of its type is valid.
struct TArgument {
  TArgType Type = TArgType::atString;
  std::string Text;
  int32_t Int = 0;
  bool Bool = false;
  double Double = 0;
};

// Raises Exception(name) unless `shape` is one of the eight and the method's
// own parameter list (when given) has the same types in the same order.
void CheckMNodeFunction(const TClassInfo* cls, const std::string& name, const TMethodShape* shape,
                        const TMethodShape* declared);

// Splits the text between the parentheses of a call into its arguments:
// commas separate, quotes (" or ') protect commas, a doubled quote inside a
// quoted stretch stands for one. Raises EReportException "Argument missing
// for ..." or "Too many arguments in call to ...".
std::vector<std::string> SplitArguments(const TMNode* node, const std::string& methodName,
                                        std::string_view text, size_t count);
// Converts every argument by the shape, then invokes the method; nothing is
// invoked when an argument fails.
void CallMNodeFunction(TMNode* node, const TVIFunction& function, std::string_view text);

// Registers the catalogue of the node core; the modules of other classes
// register theirs the same way from their own start-up.
void Init();

// ---------------------------------------------------------------------------
// Compile-time binding.

namespace Detail {

template <class A> constexpr TArgType ArgTypeOf() {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
    static_assert(!std::is_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>,
                  "text parameters are passed read-only");
    return TArgType::atString;
  } else if constexpr (std::is_same_v<D, bool>) {
    return TArgType::atBoolean;
  } else if constexpr (std::is_same_v<D, int32_t>) {
    return TArgType::atInteger;
  } else if constexpr (std::is_same_v<D, double>) {
    return TArgType::atDouble;
  } else {
    static_assert(sizeof(A) == 0, "a callable node method takes text, int32_t, bool or double");
  }
}

template <class A> decltype(auto) ArgValue(const TArgument& a) {
  using D = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
    return D(a.Text);
  else if constexpr (std::is_same_v<D, bool>)
    return a.Bool;
  else if constexpr (std::is_same_v<D, int32_t>)
    return a.Int;
  else
    return a.Double;
}

template <class M> struct Method;
#define ORV_METHOD_TRAIT(CV, NX)                                                                   \
  template <class R, class C, class... A> struct Method<R (C::*)(A...) CV NX> {                    \
    using Class = C;                                                                               \
    static constexpr TArgType Types[sizeof...(A) + 1] = {ArgTypeOf<A>()..., TArgType::atString};   \
    static constexpr size_t Arity = sizeof...(A);                                                  \
    template <auto F, size_t... I>                                                                 \
    static void Call(C& obj, const TArgument* args, std::index_sequence<I...>) {                   \
      (obj.*F)(ArgValue<A>(args[I])...);                                                           \
    }                                                                                              \
  };
ORV_METHOD_TRAIT(, )
ORV_METHOD_TRAIT(const, )
ORV_METHOD_TRAIT(, noexcept)
ORV_METHOD_TRAIT(const, noexcept)
#undef ORV_METHOD_TRAIT

const TMethodShape* const* AllShapes();

// Index of the shape with exactly these parameter types, -1 when none.
template <class M> constexpr int ShapeIndex() {
  using T = Method<M>;
  constexpr TArgType S = TArgType::atString, I = TArgType::atInteger, B = TArgType::atBoolean,
                     D = TArgType::atDouble;
  struct Row {
    size_t n;
    TArgType t[4];
  };
  constexpr Row rows[8] = {{0, {}},           {1, {S}},          {2, {S, S}}, {3, {S, S, S}},
                           {4, {S, S, S, I}}, {4, {S, S, I, B}}, {2, {B, B}}, {1, {D}}};
  for (int r = 0; r < 8; ++r) {
    if (rows[r].n != T::Arity) continue;
    bool same = true;
    for (size_t k = 0; k < T::Arity; ++k)
      same = same && rows[r].t[k] == T::Types[k];
    if (same) return r;
  }
  return -1;
}

template <class T, auto F> void Invoke(TMNode& node, const TArgument* args) {
  using M = Method<decltype(F)>;
  auto* obj = dynamic_cast<T*>(&node);
  if (!obj) throw EInvalidCast("Invalid class typecast");
  M::template Call<F>(*obj, args, std::make_index_sequence<M::Arity>());
}

} // namespace Detail

// Binds the member function F of T (or of a base of T) as the method `name`
// callable on T and its descendants.
template <class T, auto F> void Register(const std::string& name) {
  using M = Detail::Method<decltype(F)>;
  static_assert(std::is_base_of_v<typename M::Class, T>, "the method must be a member of T");
  constexpr int shape = Detail::ShapeIndex<decltype(F)>();
  static_assert(shape >= 0, "a callable node method has one of the eight shapes");
  const TMethodShape* s = Detail::AllShapes()[shape];
  TMNode::RegisterExternalFunction(&T::StaticClassInfo(), name, s, s, &Detail::Invoke<T, F>);
}

} // namespace MNodeFunc
