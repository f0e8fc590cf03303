// Doubled quantum numbers: every angular momentum, projection and rank is held
// as twice its value in a 32-bit integer, so half-integers are exact. Parity
// and triangle tests, phases, and the text forms of the four display formats.
// No state: every routine may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class TQuantumNumberFormat : uint8_t { qftJ, qft2J, qftJph, qftJmh };

namespace QuantumNumber {

inline constexpr std::array<const char*, 4> QuantumNumberFormatNames = {"J", "2J", "J+1/2",
                                                                        "J-1/2"};
// The largest integer part a text may have.
inline constexpr int32_t MaxQuantumNumber = 200000;

// Raises "Triangle: a b c" when a + b + c is odd.
bool IsTriangle(int32_t a, int32_t b, int32_t c);
// Raises EReportException when a and b are of different parity.
void MatchOdd(int32_t a, int32_t b);
// 0 for an integral q, 1 (one half) for a half-integral one.
inline constexpr int32_t SmallestProjection(int32_t q) {
  return q & 1;
}
// Raises "Minus(n)"; kept out of line so the inline phase stays small.
[[noreturn]] void BadMinus(int32_t n);
// (-1)^(n/2) for an even doubled n.
inline int32_t Minus(int32_t n) {
  if (n & 1) BadMinus(n);
  return (n & 2) ? -1 : 1;
}
// Ordinary (not doubled) integers; overflow raises EIntOverflow.
int32_t BinomialCoefficient(int32_t n, int32_t k);

// False, with Q unchanged, when the text is not a quantum number in Format.
bool TryStrToQuantumNumber(std::string_view Text, int32_t& Q, TQuantumNumberFormat Format);
std::string QuantumNumberToStr(int32_t Q, TQuantumNumberFormat Format);

} // namespace QuantumNumber
