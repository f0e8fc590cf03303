/*
 * Computes angular-momentum matrix elements and handles quantum-number ranges, expressions and
 * branch labels. Angular momenta and projections travel as doubled integers, so 3 stands for 1.5
 * and a unit step is 2. RLXY builds on RL, and the two Bump functions share SimpleRead to parse a
 * label before shifting its number. Nothing is kept between calls.
 */
#include "orvante/engine/QuantumMath.h"

#include <cmath>
#include <cstdlib>

#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"

namespace QuantumMath {

// Product of ladder factors from K1 to K2, with the root taken once at the end. J = 2, K1 = 0, K2
// = 2 gives base 2 and the result sqrt(2); equal projections give 1. K1 and K2 must differ by an
// even number. A step beyond J contributes a factor 0.
double RL(int32_t J, int32_t K1, int32_t K2) {
  const double base = 0.25 * double(J) * (J + 2);
  double p = 1;
  while (K1 < K2) {
    p *= base - 0.25 * double(K1) * (K1 + 2);
    K1 += 2;
  }
  while (K1 > K2) {
    p *= base - 0.25 * double(K1) * (K1 - 2);
    K1 -= 2;
  }
  return std::sqrt(p);
}

// Element between A and B of the n-th power of half the sum of raising and lowering, where each
// lowering step carries the sign s. For n = 2, J = 2, A = B = 0, s = 1 the paths through 2 and -2
// add 0.5 each, giving 1.
double RLXY(int32_t n, int32_t J, int32_t A, int32_t B, int32_t s) {
  const int64_t gap = std::llabs(int64_t(A) - B);
  if (2 * int64_t(n) < gap) return 0;
  // Just enough steps remain to close the gap, so there is a single path and the recursion can
  // stop. It lowers when B > A, and an odd number of lowerings leaves one factor s.
  if (2 * int64_t(n) == gap) {
    if (n == 0) return 1;
    double v = RL(J, B, A) / std::ldexp(1.0, n);
    if (B > A && (n & 1)) v *= s;
    return v;
  }
  double sum = 0;
  if (std::abs(B + 2) <= J) sum += 0.5 * RL(J, B, B + 2) * RLXY(n - 1, J, A, B + 2, s);
  if (std::abs(B - 2) <= J) sum += 0.5 * s * RL(J, B, B - 2) * RLXY(n - 1, J, A, B - 2, s);
  return sum;
}

// K is the doubled rank. K = 2, J = 2 gives 0.5 * (2*3*4) / 2! = 6, hence sqrt(6). When k exceeds
// J the product runs through 0 and the element vanishes.
double ReducedMatrixElement(int32_t K, int32_t J) {
  const int32_t k = K / 2;
  double x = std::ldexp(1.0, -k);
  for (int32_t i = J - k + 1; i <= J + k + 1; ++i)
    x *= i;
  for (int32_t i = 2; i <= K; ++i)
    x /= i;
  x = std::sqrt(x);
  for (int32_t i = 2; i <= k; ++i)
    x *= i;
  return x;
}

char DeltaJName(int32_t D) {
  // Limits the letters to H through Z: -18 gives H, 0 gives Q, 2 gives R.
  if (D > 18 || D < -18) return '?';
  return char('Q' + D / 2);
}

bool IsDeltaJName(char C, int32_t& D) {
  const int d = 2 * (int(static_cast<unsigned char>(LoCase(C))) - int('q'));
  if (std::abs(d) > 18) return false;
  D = d;
  return true;
}

std::string QnoTypeName(TQnoType q) {
  const size_t i = size_t(q);
  if (i < QNoTypeNames.size()) return QNoTypeNames[i];
  return "Qno" + std::to_string(i);
}

void MergeQNo(TQnoInfo& Dst, const TQnoInfo& Src, TQnoType QnoType) {
  if (Dst.Name.empty()) {
    Dst = Src;
    return;
  }
  if (Src.Name.empty()) return;
  if (Dst.Name != Src.Name) Dst.Name = QnoTypeName(QnoType);
  // Min > Max marks an empty range, which takes over the other range whole or adds nothing to it.
  if (Dst.Min > Dst.Max) {
    Dst.Min = Src.Min;
    Dst.Max = Src.Max;
    Dst.Step = Src.Step;
    return;
  }
  if (Src.Min > Src.Max) return;
  if (Dst.Min != Src.Min) {
    // Starting points of different parity do not share a grid of step 2: 0 and 3 need step 1 to
    // reach both.
    if ((int64_t(Dst.Min) + Src.Min) & 1) Dst.Step = 1;
    Dst.Min = std::min(Dst.Min, Src.Min);
  }
  Dst.Max = std::max(Dst.Max, Src.Max);
  Dst.Step = std::min(Dst.Step, Src.Step);
}

namespace {
// The low bit of Code chooses plain value or expression; the rest is the quantum-number type.
bool SquaredForm(int Code) {
  const int t = Code / 2;
  return t == int(TQnoType::qtM) || t == int(TQnoType::qtA) || t == int(TQnoType::qtB);
}

// The simple reading of a number in a branch label, in the J form: a signed
// decimal integer n, alone (2n), or followed by "/2" (n) or ".5" (2n + 1).
bool SimpleRead(const std::string& s, int32_t& v) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  const size_t digits = i;
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = 10 * n + (s[i++] - '0');
    // Keeps 2 * n + 1 within int32_t, the largest result formed below.
    if (n > INT32_MAX / 2) return false;
  }
  if (i == digits) return false;
  if (neg) n = -n;
  if (i == s.size()) {
    v = int32_t(2 * n);
    return true;
  }
  if (s.compare(i, 2, "/2") == 0) {
    v = int32_t(n);
    return true;
  }
  if (s.compare(i, 2, ".5") == 0) {
    // "-1.5" is -(1.5): the half goes with the sign of the number.
    v = int32_t(neg ? 2 * n - 1 : 2 * n + 1);
    return true;
  }
  return false;
}
} // namespace

// For X = 3 the three forms give 1.5, 2.25 and 1.5 * 2.5 = 3.75.
double MapQNoExpr(int Code, double X) {
  if (Code % 2 == 0) return X * 0.5;
  if (SquaredForm(Code)) return X * X * 0.25;
  return (X + 2) * X * 0.25;
}

std::string MapQNoExprName(int Code, const std::string& Name) {
  if (Code % 2 == 0) return Name;
  if (SquaredForm(Code)) return Name + "^2";
  return Name + "(" + Name + "+1)";
}

std::string BumpBracketedBranch(const std::string& Text, int32_t Delta) {
  const size_t p = Text.find('(');
  if (p == std::string::npos) return {};
  const size_t q = Text.find(')', p + 1);
  if (q == std::string::npos) return {};
  int32_t v;
  if (!SimpleRead(Text.substr(p + 1, q - p - 1), v)) return {};
  const int64_t w = int64_t(v) + Delta;
  // A shift below zero yields an empty string, as does a label that cannot be read.
  if (w < 0) return {};
  return Text.substr(0, p + 1) +
         QuantumNumber::QuantumNumberToStr(int32_t(w), TQuantumNumberFormat::qftJ) + Text.substr(q);
}

std::string BumpBeforeBracketedBranch(const std::string& Text, int32_t Delta, int Index) {
  // Positions here count from 1, position 0 standing before the text.
  const size_t open = Text.find('(');
  if (open == std::string::npos) return {};
  auto numeric = [&](size_t pos) {
    const char c = Text[pos - 1];
    return (c >= '0' && c <= '9') || c == '.';
  };
  // p is the position just after the current run and q the one just before it. In "5,4(3)" Index 0
  // selects the 4, and Index 1 steps over the comma to the 5.
  size_t p = open + 1, q = 0;
  for (int r = 0; r <= Index; ++r) {
    q = p - 1;
    while (q > 0 && numeric(q))
      --q;
    if (r < Index) {
      if (q == 0) return {}; // no further run to the left
      p = q;
    }
  }
  int32_t v;
  if (!SimpleRead(Text.substr(q, p - q - 1), v)) return {};
  return Text.substr(0, q) +
         QuantumNumber::QuantumNumberToStr(int32_t(int64_t(v) + Delta),
                                           TQuantumNumberFormat::qftJ) +
         Text.substr(p - 1);
}

} // namespace QuantumMath
