/*
 * Converts doubled quantum numbers to and from display text and checks their parity and triangle
 * rules. Reading forms the signed doubled value, then shifts it by one for the two half-offset
 * formats; writing applies the opposite shift, so both must change together. The parity checks
 * raise, while the reader answers false and leaves its output alone.
 */
#include "utils/QuantumNumber.h"

#include <cstdlib>

#include "utils/RunTime.h"
#include "utils/UCompat.h"

namespace QuantumNumber {

// Sums are taken in 64 bits so that large arguments cannot overflow. For 1, 1, 2 the sum is even
// and 0 <= 2 <= 2 holds, so the answer is true.
bool IsTriangle(int32_t a, int32_t b, int32_t c) {
  if ((int64_t(a) + b + c) & 1) throw Exception(Format("Triangle: %d %d %d", a, b, c));
  return std::abs(int64_t(a) - b) <= c && c <= int64_t(a) + b;
}

void MatchOdd(int32_t a, int32_t b) {
  if ((a ^ b) & 1)
    throw EReportException(
        Format("Mix of integral and half integral quantum numbers: %d %d", a, b));
}

void BadMinus(int32_t n) {
  throw Exception(Format("Minus(%d)", n));
}

int32_t BinomialCoefficient(int32_t n, int32_t k) {
  int32_t kk = k;
  // The smaller of k and n - k shortens the product: for 5 over 3 it multiplies 4 * 5 = 20, then
  // divides by 2 to get 10.
  if (CheckedSub(n, k) < kk) kk = n - k;
  int32_t p = 1;
  for (int32_t i = n - kk + 1; i <= n; ++i)
    p = CheckedMul(p, i);
  for (int32_t i = 2; i <= kk; ++i)
    p /= i;
  return p;
}

bool TryStrToQuantumNumber(std::string_view Text, int32_t& Q, TQuantumNumberFormat Format) {
  const size_t len = Text.size();
  if (len == 0) return false;
  size_t i = 0;
  while (i < len && Text[i] == ' ')
    ++i;
  int32_t sign = 1;
  if (i < len && Text[i] == '-') {
    sign = -1;
    ++i;
  }
  if (i >= len || !(Text[i] == '.' || (Text[i] >= '0' && Text[i] <= '9'))) return false;
  const bool leadingPoint = Text[i] == '.';
  int32_t n = 0;
  while (i < len && Text[i] >= '0' && Text[i] <= '9') {
    n = 10 * n + (Text[i] - '0');
    // Tested after every digit, so neither the next step nor the doubling below can overflow.
    if (n > MaxQuantumNumber) return false;
    ++i;
  }
  int32_t h = 0;
  bool doubledText = false; // "n/2": the numerator is already the doubled value
  if (i < len && Text[i] == '.') {
    ++i;
    if (i < len && Text[i] == '5') {
      h = 1;
      ++i;
    } else if (leadingPoint && !(i < len && Text[i] == '0')) {
      return false;
    }
    while (i < len && Text[i] == '0')
      ++i;
  } else if (i < len && Text[i] == '/') {
    ++i;
    if (!(i < len && Text[i] == '2') || Format != TQuantumNumberFormat::qftJ) return false;
    ++i;
    doubledText = true;
  }
  while (i < len && Text[i] == ' ')
    ++i;
  if (i != len) return false;
  // The signed doubled value is formed first and the display offset applied
  // after it, so negative projections read back what QuantumNumberToStr wrote.
  int32_t v;
  if (doubledText) {
    v = sign * n;
  } else if (Format == TQuantumNumberFormat::qft2J) {
    if (h == 1) return false;
    v = sign * n;
  } else {
    v = sign * (2 * n + h);
  }
  if (Format == TQuantumNumberFormat::qftJph)
    v -= 1;
  else if (Format == TQuantumNumberFormat::qftJmh)
    v += 1;
  Q = v;
  return true;
}

namespace {
std::string JText(int64_t q) {
  if (q < 0) return "-" + JText(-q);
  std::string s = IntToStr(q / 2);
  if (q & 1) s += ".5";
  return s;
}
} // namespace

std::string QuantumNumberToStr(int32_t Q, TQuantumNumberFormat Format) {
  switch (Format) {
  case TQuantumNumberFormat::qftJ:
    return JText(Q);
  case TQuantumNumberFormat::qft2J:
    return IntToStr(Q);
  case TQuantumNumberFormat::qftJph:
    // A stored 3 shows as "2", and the reader turns "2" back into 4 - 1 = 3.
    return JText(int64_t(Q) + 1);
  case TQuantumNumberFormat::qftJmh:
    return JText(int64_t(Q) - 1);
  }
  return {};
}

} // namespace QuantumNumber
