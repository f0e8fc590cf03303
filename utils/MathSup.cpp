/*
 * Marks and detects missing values by bit pattern, scans arrays for their limits and order, and
 * holds the shared rounding, parsing, comparison and index arithmetic. No state is kept between
 * calls. The array scans first pass their bounds through LimitsRange, and the floating-point ones
 * then use IsNanOrInf to skip missing elements. Parsing tries the standard conversion and falls
 * back to TryFloatWords, which produces its missing value through SetNaN. The two WriteArray
 * overloads share WriteItems and differ just in how an element becomes text.
 */
#include "utils/MathSup.h"

#include <cmath>
#include <cstring>

#include "utils/TextFile.h"

namespace MathSup {

// ---------------------------------------------------------------------------
// Missing values

void SetNaN(double& X) {
  // The bits are edited through memcpy, so no floating-point operation touches the pattern. The
  // final 1 in 0x7FF1 keeps the fraction non-zero even when the 48 kept bits are all 0; without it
  // such an X would become infinity.
  uint64_t b;
  std::memcpy(&b, &X, sizeof b);
  b = (b & 0x0000FFFFFFFFFFFFull) | (uint64_t(0x7FF1) << 48);
  std::memcpy(&X, &b, sizeof b);
}

void SetNaN(float& X) {
  uint32_t b;
  std::memcpy(&b, &X, sizeof b);
  b = (b & 0x0000FFFFu) | (uint32_t(0x7F90) << 16);
  std::memcpy(&X, &b, sizeof b);
}

// x86 80-bit layout: bytes 0..7 the mantissa (little-endian, explicit integer
// bit 63), bytes 8..9 the sign and exponent.
static_assert(sizeof(Extended) >= 10);

void SetNaN(Extended& X) {
  unsigned char b[sizeof(Extended)];
  std::memcpy(b, &X, sizeof b);
  b[6] = 0xFF;
  b[7] = 0x7F;
  b[8] = 0xFF;
  b[9] = 0x7F;
  std::memcpy(&X, b, sizeof b);
}

bool IsNanOrInf(double X) {
  uint64_t b;
  std::memcpy(&b, &X, sizeof b);
  return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

bool IsNanOrInf(float X) {
  uint32_t b;
  std::memcpy(&b, &X, sizeof b);
  return (b & 0x7F800000u) == 0x7F800000u;
}

bool IsNanOrInf(Extended X) {
  unsigned char b[sizeof(Extended)];
  std::memcpy(b, &X, sizeof b);
  // Bytes 8 and 9 hold sign and exponent; masking with 0x7FFF drops the sign, so both infinities
  // match.
  return ((b[8] | (b[9] << 8)) & 0x7FFF) == 0x7FFF;
}

bool IsValidPositive(double X) {
  // X > 0 already rejects a NaN; the bit test is what keeps out +infinity.
  return !IsNanOrInf(X) && X > 0;
}

void InOrder(double& A, double& B) {
  if (A > B) std::swap(A, B);
}

void InOrder(int32_t& A, int32_t& B) {
  if (A > B) std::swap(A, B);
}

bool Within(double X, double A, double B) {
  if (A > B) std::swap(A, B);
  return X >= A && X <= B;
}

bool Within(int32_t X, int32_t A, int32_t B) {
  if (A > B) std::swap(A, B);
  return X >= A && X <= B;
}

// ---------------------------------------------------------------------------
// Limits

namespace {

// Resolves Last and checks the range; false for an empty range.
template <class V> bool LimitsRange(const V& A, int32_t First, int32_t& Last) {
  int64_t high = int64_t(A.size()) - 1;
  // Must come before the two checks below, which need a real index. An empty array gets Last = -1
  // here, so the default arguments end in the empty-range return and raise nothing.
  if (Last <= LastIsEnd) Last = int32_t(high);
  // Tested before the bounds, so a reversed range counts as empty even when its indices lie
  // outside the array.
  if (Last < First) return false;
  if (First < 0 || Last > high) throw Exception(Format("Limits: %d %d %d", high, First, Last));
  return true;
}

template <bool Positive>
void DoubleLimits(const TDoubleArray& A, double& Min, double& Max, int32_t First, int32_t Last) {
  Min = 0;
  Max = 0;
  if (!LimitsRange(A, First, Last)) return;
  auto qualifies = [](double v) { return !IsNanOrInf(v) && (!Positive || v > 0); };
  int32_t i = First;
  // Stops at Last without testing it, so A[i] below is always inside the range. If nothing
  // qualifies, that last element becomes both limits, even when it is NaN or, for PositiveLimits,
  // not above 0. For {NaN, 3, -1, 5} the start is 3; Limits ends with -1 and 5, PositiveLimits
  // with 3 and 5.
  while (i < Last && !qualifies(A[size_t(i)]))
    ++i;
  Min = A[size_t(i)];
  Max = Min;
  for (++i; i <= Last; ++i) {
    double v = A[size_t(i)];
    if (!qualifies(v)) continue;
    if (v < Min)
      Min = v;
    else if (v > Max)
      Max = v;
  }
}

template <class V, class T>
void IntegerLimits(const V& A, T& Min, T& Max, int32_t First, int32_t Last) {
  Min = 0;
  Max = 0;
  if (!LimitsRange(A, First, Last)) return;
  // Integers have no missing-value mark, so the first element can seed both limits untested.
  Min = Max = A[size_t(First)];
  for (int32_t i = First + 1; i <= Last; ++i) {
    T v = A[size_t(i)];
    if (v < Min) Min = v;
    if (v > Max) Max = v;
  }
}

} // namespace

void Limits(const TDoubleArray& A, double& Min, double& Max, int32_t First, int32_t Last) {
  DoubleLimits<false>(A, Min, Max, First, Last);
}

void PositiveLimits(const TDoubleArray& A, double& Min, double& Max, int32_t First, int32_t Last) {
  DoubleLimits<true>(A, Min, Max, First, Last);
}

TSortOrder LimitsAndOrder(const TDoubleArray& A, double& Min, double& Max, int32_t First,
                          int32_t Last) {
  Min = 0;
  Max = 0;
  if (!LimitsRange(A, First, Last)) return TSortOrder::soIdentical;
  TSortOrder order = TSortOrder::soIdentical;
  int32_t i = First;
  // A skipped leading element already settles the order, but the scan goes on because the limits
  // are still wanted.
  while (i < Last && IsNanOrInf(A[size_t(i)])) {
    order = TSortOrder::soNotMonotonic;
    ++i;
  }
  Min = A[size_t(i)];
  if (IsNanOrInf(Min)) order = TSortOrder::soNotMonotonic;
  Max = Min;
  // prev holds the last finite element, the one the next is compared with.
  double prev = Min;
  for (++i; i <= Last; ++i) {
    double v = A[size_t(i)];
    if (IsNanOrInf(v)) {
      order = TSortOrder::soNotMonotonic;
      continue;
    }
    if (v < Min)
      Min = v;
    else if (v > Max)
      Max = v;
    // The first unequal pair fixes the direction and a later step the other way ends it for good.
    // Equal neighbours change nothing: 1, 1, 2, 2 is ascending, while 1, 2, 1 is not monotonic.
    switch (order) {
    case TSortOrder::soIdentical:
      if (v > prev)
        order = TSortOrder::soAscending;
      else if (v < prev)
        order = TSortOrder::soDescending;
      break;
    case TSortOrder::soAscending:
      if (v < prev) order = TSortOrder::soNotMonotonic;
      break;
    case TSortOrder::soDescending:
      if (v > prev) order = TSortOrder::soNotMonotonic;
      break;
    case TSortOrder::soNotMonotonic:
      break;
    }
    prev = v;
  }
  return order;
}

void Limits(const TIntegerArray& A, int32_t& Min, int32_t& Max, int32_t First, int32_t Last) {
  IntegerLimits(A, Min, Max, First, Last);
}

void Limits(const TCardinalArray& A, uint32_t& Min, uint32_t& Max, int32_t First, int32_t Last) {
  IntegerLimits(A, Min, Max, First, Last);
}

// ---------------------------------------------------------------------------
// Small arithmetic

namespace {
std::string LeadingBlank(std::string t) {
  if (t.empty() || t[0] != ' ') t.insert(t.begin(), ' ');
  return t;
}
std::string RightAligned(std::string t, int32_t width) {
  if (width > 0 && int64_t(t.size()) < width) t.insert(0, size_t(width) - t.size(), ' ');
  return t;
}
} // namespace

std::string AtLeast(int32_t N, int32_t Width) {
  // The blank is added after the alignment, so a number that fills Width comes out one character
  // longer: 123 in Width 3 gives 4 characters, 12 in Width 5 stays at 5.
  return LeadingBlank(RightAligned(IntToStr(N), Width));
}

std::string AtLeast(double X, int32_t Width, int32_t Decimals) {
  // The exponent form spends a sign, the point and "E+ddd" besides its digits.
  std::string t = Decimals >= 0 ? FloatToStrFixed(X, Decimals)
                                : FloatToStrExp(X, Width - 7 > 2 ? Width - 7 : 2);
  return LeadingBlank(RightAligned(std::move(t), Width));
}

double Poly(double X, std::span<const double> C) {
  if (C.empty()) RaiseRangeError();
  // Starts from the highest coefficient and works down. For C = {1, 2, 3} and X = 2, r runs 3, 8,
  // 17.
  double r = C.back();
  for (size_t i = C.size() - 1; i-- > 0;)
    r = r * X + C[i];
  return r;
}

double IntPower(double Base, int32_t N) {
  // Widened before negating, because the magnitude of the smallest int32_t does not fit in 32
  // bits.
  uint64_t n = N < 0 ? uint64_t(-int64_t(N)) : uint64_t(N);
  double r = 1, b = Base;
  while (n != 0) {
    if (n & 1) r *= b;
    n >>= 1;
    // The square after the last bit would go unused and could overflow for nothing. For N = 5, r
    // takes Base, then Base^4. N = 0 skips the loop and gives 1 for any Base.
    if (n != 0) b *= b;
  }
  return N < 0 ? 1 / r : r;
}

namespace {
constexpr Extended MaxInt64AsFloat = 9223372036854775807.0L;
}

Extended RoundToIncrement(Extended X, Extended Increment) {
  Increment = std::fabs(Increment);
  // Written as a negation so that a NaN increment leaves here too, before the logarithm.
  if (!(Increment > 0)) return X;
  // Just the decade of Increment counts: 0.05 has a logarithm of about -1.3, floor -2, so P is
  // 0.01 and 1.2345 becomes 1.23.
  Extended P = IntPower(10, int32_t(std::floor(std::log10(Increment))));
  Extended Q = X / P;
  // A NaN quotient fails this comparison as well, so a missing X comes back as it was.
  if (std::fabs(Q) < MaxInt64AsFloat) return std::nearbyint(Q) * P; // ties to even
  return X;
}

double Precision(const std::string& S) {
  std::string t = S;
  size_t lastOne = std::string::npos;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    // Blanked so that the result is never negative. The loop ends at the exponent letter, which
    // leaves an exponent's own sign alone.
    if (c == '+' || c == '-') {
      t[i] = ' ';
    } else if (c == '.') {
    } else if (c >= '0' && c <= '9') {
      t[i] = '1';
      // Just the latest digit stays 1 and earlier ones turn to 0, so "12.34" ends as "00.01" and
      // "1.5e3" as "0.1e3", that is 100.
      if (lastOne != std::string::npos) t[lastOne] = '0';
      lastOne = i;
    } else if (c == 'D' || c == 'd') {
      t[i] = 'e';
      break;
    } else if (c == 'E' || c == 'e') {
      break;
    } else {
      if (SameText(S, "NAN")) return 0;
      throw EConvertError("Bad number:" + S);
    }
  }
  return StrToFloat(t);
}

namespace {
// Steps after the standard conversion failed: the exponent letter d/D, then
// a signed or unsigned Nan/Inf word.
bool TryFloatWords(std::string_view S, Extended& X) {
  std::string t(S);
  size_t d = t.find('d');
  if (d == std::string::npos) d = t.find('D');
  if (d != std::string::npos) {
    // Replaces one letter, turning "1.5D3" into "1.5e3". If that still fails, the text goes on to
    // the word tests with its original length.
    t[d] = 'e';
    Extended v;
    if (TryStrToFloat(t, v)) {
      X = v;
      return true;
    }
  }
  bool negative = false;
  // Four characters can only be a sign and a three-letter word; the sign is removed so that one
  // comparison serves both forms.
  if (t.size() == 4) {
    if (t[0] != '+' && t[0] != '-') return false;
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  if (t.size() != 3) return false;
  Extended v = 0;
  if (SameText(t, "Nan"))
    SetNaN(v);
  else if (SameText(t, "Inf"))
    v = HUGE_VALL;
  else
    return false;
  X = negative ? -v : v;
  return true;
}
} // namespace

bool TryStrToFloatEx(std::string_view S, Extended& X) {
  Extended v;
  if (TryStrToFloat(S, v)) {
    X = v;
    return true;
  }
  return TryFloatWords(S, X);
}

bool TryStrToFloatEx(std::string_view S, double& X) {
  // Tried as a double first, so just the fallback forms pass through Extended and are narrowed. X
  // is written on success alone.
  double v;
  if (TryStrToFloat(S, v)) {
    X = v;
    return true;
  }
  Extended e;
  if (!TryFloatWords(S, e)) return false;
  X = double(e);
  return true;
}

Extended StrToFloatEx(std::string_view S) {
  Extended v;
  if (!TryStrToFloatEx(S, v))
    throw Exception(std::string(S) + " is not a valid floating point number");
  return v;
}

bool SameValue(double A, double B, double Epsilon) {
  constexpr double Resolution = 1e-12;
  // The relative tolerance never drops below 1e-12, which takes over once the smaller magnitude is
  // under 1. At 1e6 the allowed difference is 1e-6.
  if (Epsilon == 0)
    Epsilon = std::max(std::min(std::fabs(A), std::fabs(B)) * Resolution, Resolution);
  // With a NaN on either side both comparisons are false, so a missing value equals nothing, not
  // even another missing one.
  return A > B ? (A - B) <= Epsilon : (B - A) <= Epsilon;
}

bool SameValues(std::span<const double> A, std::span<const double> B, double Epsilon) {
  // Only a shorter B is refused; extra elements in B are ignored.
  if (B.size() < A.size()) RaiseRangeError();
  for (size_t i = 0; i < A.size(); ++i)
    if (!SameValue(A[i], B[i], Epsilon)) return false;
  return true;
}

int32_t _2(int32_t I, int32_t J, int32_t N1) {
  return CheckedAdd(I, CheckedMul(J, N1));
}

int32_t _3(int32_t I, int32_t J, int32_t K, int32_t N1, int32_t N2) {
  return CheckedAdd(I, CheckedMul(N1, CheckedAdd(J, CheckedMul(K, N2))));
}

int32_t _4(int32_t I, int32_t J, int32_t K, int32_t L, int32_t N1, int32_t N2, int32_t N3) {
  return CheckedAdd(
      I, CheckedMul(N1, CheckedAdd(J, CheckedMul(N2, CheckedAdd(K, CheckedMul(L, N3))))));
}

namespace {
template <class V, class F>
void WriteItems(TextChannel& T, const V& A, const std::string& Title, int32_t PerLine, F item) {
  // Checked before the title is written, so a bad PerLine leaves no partial output.
  if (PerLine == 0) RaiseDivByZero();
  if (!Title.empty()) T.WriteLn(Title);
  for (size_t i = 0; i < A.size(); ++i) {
    T.Write(item(A[i]));
    // No break follows the last element, because the closing WriteLn supplies it: 6 items at 3 per
    // line give two lines, with no empty third. An empty array still writes one empty line.
    if (PerLine > 0 && (i + 1) % size_t(PerLine) == 0 && i + 1 != A.size()) T.WriteLn();
  }
  T.WriteLn();
}
} // namespace

void WriteArray(TextChannel& T, const TDoubleArray& A, const std::string& Title, int32_t PerLine) {
  // A Width of -1 leaves DToSM its unpadded default, so the numbers are separated by the single
  // blank DToSMA puts in front.
  WriteItems(T, A, Title, PerLine, [](double x) { return DToSMA(x, -1, -1); });
}

void WriteArray(TextChannel& T, const TIntegerArray& A, const std::string& Title, int32_t PerLine) {
  WriteItems(T, A, Title, PerLine, [](int32_t x) { return " " + IntToStr(x); });
}

} // namespace MathSup
