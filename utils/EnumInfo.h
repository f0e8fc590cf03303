// Names of enumeration values, and sets of an enumeration. One EnumInfo table
// per enumeration serves texts, listings and files; an EnumSet is a bit set
// over the ordinals (bit n = ordinal n).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

#include "utils/RunTime.h"

struct EnumInfo {
  std::string_view TypeName;
  int32_t Low = 0;
  int32_t High = -1;
  // Names[ord - Low] is the identifier of ordinal ord, as declared.
  std::span<const std::string_view> Names;

  bool InRange(int64_t ord) const { return ord >= Low && ord <= High; }
  // The identifier of an ordinal; raises ERangeError outside Low..High.
  std::string_view Name(int64_t ord) const {
    if (!InRange(ord)) RaiseRangeError();
    return Names[size_t(ord - Low)];
  }
  // The ordinal whose identifier equals the text ignoring ASCII case; false
  // (and ord untouched) when there is none.
  bool TryValue(std::string_view name, int32_t& ord) const {
    for (size_t k = 0; k < Names.size(); ++k)
      if (SameText(Names[k], name)) {
        ord = Low + int32_t(k);
        return true;
      }
    return false;
  }
};

// The table of the Boolean type: False = 0, True = 1.
inline constexpr std::string_view BooleanNames[] = {"False", "True"};
inline constexpr EnumInfo BooleanInfo{"Boolean", 0, 1, BooleanNames};

template <class E>
requires std::is_enum_v<E>
class EnumSet {
public:
  using Bits = uint32_t;
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> items) {
    for (E e : items)
      m_bits |= Bit(e);
  }
  static constexpr EnumSet FromBits(Bits b) {
    EnumSet s;
    s.m_bits = b;
    return s;
  }
  constexpr bool Contains(E e) const { return (m_bits & Bit(e)) != 0; }
  constexpr bool Empty() const { return m_bits == 0; }
  constexpr EnumSet& Include(E e) {
    m_bits |= Bit(e);
    return *this;
  }
  constexpr EnumSet& Exclude(E e) {
    m_bits &= ~Bit(e);
    return *this;
  }
  constexpr Bits ToBits() const { return m_bits; }
  constexpr bool operator==(const EnumSet&) const = default;

private:
  static constexpr Bits Bit(E e) { return Bits(1) << unsigned(e); }
  Bits m_bits = 0;
};
