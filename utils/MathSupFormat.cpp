// Number formats: DToSM, DToSMA, DToSErr, RoundedStr, TidyFloatToStr.
#include <charconv>
#include <cmath>

#include "utils/MathSup.h"

namespace MathSup {

namespace {

// Rounds the digit text S (position 1 is the sign: blank or '-') to K
// positions, ties to even, and cuts it. Positions are 1-based as in the
// text layout; index = position - 1. Returns the text; carried is set when
// the rounding carried past the first digit.
std::string RoundDigits(std::string S, int K, bool Pad, bool& carried) {
  carried = false;
  int len = int(S.size());
  if (K > len) K = len;
  if (K >= 1 && S[size_t(K - 1)] == '.') --K;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // the deciding digit
  int d = K + 1; // position
  if (d <= len && S[size_t(d - 1)] == '.') ++d;
  bool up = false;
  if (d <= len && isDigit(S[size_t(d - 1)])) {
    char c = S[size_t(d - 1)];
    if (c > '5') {
      up = true;
    } else if (c == '5') {
      bool tie = true;
      for (int q = d + 1; q <= len; ++q) {
        char e = S[size_t(q - 1)];
        if (e == '.') continue;
        if (!isDigit(e)) break;
        if (e != '0') {
          tie = false;
          break;
        }
      }
      up = !tie || ((S[size_t(K - 1)] - '0') & 1) != 0;
    }
  }
  if (up) {
    int q = K;
    for (;;) {
      if (q <= 1) {
        // past the first digit: a new leading 1 after the sign position
        size_t dotBefore = S.find('.');
        S.insert(S.begin() + 1, '1');
        carried = true;
        if (dotBefore != std::string::npos && int(dotBefore) + 2 > K) ++K;
        break;
      }
      char& c = S[size_t(q - 1)];
      if (c == '.') {
        --q;
        continue;
      }
      if (c == '9') {
        c = '0';
        --q;
        continue;
      }
      ++c;
      break;
    }
  }
  std::string r = S[0] == '-' ? S.substr(0, size_t(K)) : S.substr(1, size_t(K > 1 ? K - 1 : 0));
  if (!Pad && r.find('.') != std::string::npos) {
    while (!r.empty() && r.back() == '0')
      r.pop_back();
    if (!r.empty() && r.back() == '.') r.pop_back();
  }
  return r;
}

std::string Padded(std::string t, int W, bool Pad) {
  if (Pad && int(t.size()) < W) t.append(size_t(W) - t.size(), ' ');
  return t;
}

} // namespace

// In fields narrower than the shortest exponent form an exact tie can round
// every digit away: DToSM(0.05, 1) and DToSM(0.005, 2) give the empty text
// (".0" and ".00" with Pad). The writers of files never ask for widths
// below 3.
std::string DToSM(double X, int32_t Width, int32_t Digits, bool Pad) {
  int W = Width;
  if (W < 1) {
    W = 40;
    Pad = false;
  }
  bool finite = !IsNanOrInf(X);
  if (Digits >= 0 || !finite) {
    std::string T = FloatToStrFixed(X, Digits);
    if (int(T.size()) <= W || !finite) return Padded(std::move(T), W, Pad);
  }

  // M: sign position, 16 significant digits, decimal exponent E. Near the
  // largest double 16 digits round past it and the text would read as an
  // overflow; 17 digits are exact there.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, 15);
  if (std::fabs(X) > 1.7976931348623e308)
    res = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, 16);
  std::string_view m(buf, size_t(res.ptr - buf));
  size_t ePos = m.find('e');
  if (ePos == std::string_view::npos || ePos < 3) throw Exception("DTOSM1");
  const int neg = X < 0 ? 1 : 0;
  const char sign = neg ? '-' : ' ';
  std::string digits;
  digits += m[0];
  digits.append(m.substr(2, ePos - 2));
  int E = 0;
  {
    const char* p = m.data() + ePos + 1;
    if (*p == '+') ++p;
    std::from_chars(p, m.data() + m.size(), E);
  }

  int need = std::abs(E) + neg + 1;
  bool shortZero = false;
  if (E < -1 && digits[0] >= '5') {
    --need;
    shortZero = W <= need;
  }
  const int eChars = int(IntToStr(E).size());
  const int expLen = neg + eChars + 2;

  if (E >= -4 && E <= 9 && (need <= W || need <= expLen)) {
    std::string F(1, sign);
    if (E < 0) {
      F += '.';
      F.append(size_t(-E - 1), '0');
      F += digits;
    } else {
      F.append(digits, 0, size_t(E + 1));
      F += '.';
      F.append(digits, size_t(E + 1), std::string::npos);
    }
    int keep = W + 1 - neg;
    if (2 - E > keep) keep = 2 - E - (shortZero ? 1 : 0);
    int dotPos = int(F.find('.')) + 1;
    if (keep < dotPos) keep = dotPos;
    bool carried;
    std::string r = RoundDigits(F, keep, Pad, carried);
    if (int(r.size()) > W && !r.empty() && r.back() == '.') r.pop_back();
    // An exact tie that rounds to even can leave no significant digit at
    // all (0.0005 in 4 characters); where the exponent form fits, it shows
    // the number instead of an empty or zero text.
    const bool lost = X != 0 && r.find_first_of("123456789") == std::string::npos;
    const bool carriedWider = int(r.size()) == W + 1 && neg + E + 1 == W && expLen <= W;
    if (!carriedWider && !(lost && expLen <= W)) return Padded(std::move(r), W, Pad);
  }

  // Exponent notation: the mantissa without its trailing zeros.
  std::string mant(1, sign);
  mant += digits[0];
  mant += '.';
  mant.append(digits, 1, std::string::npos);
  while (mant.back() == '0')
    mant.pop_back();
  int room = W - eChars - neg - 3;
  int keep = room > 0 ? room + 3 : 2;
  bool carried;
  std::string r = RoundDigits(mant, keep, Pad, carried);
  if (carried)
    r = std::string(neg ? "-" : "") + "1e" + IntToStr(E + 1);
  else
    r.append("e").append(IntToStr(E));
  return Padded(std::move(r), W, Pad);
}

std::string DToSMA(double X, int32_t Width, int32_t Digits) {
  if (Digits < 0) {
    std::string t(1, ' ');
    t += DToSM(X, Width - 1, Digits, true);
    if (int64_t(t.size()) < Width) t.append(size_t(Width) - t.size(), ' ');
    return t;
  }
  std::string t = FloatToStrFixed(X, Digits);
  if (int64_t(t.size()) + 1 < Width)
    t.insert(0, size_t(Width) - t.size(), ' ');
  else
    t.insert(t.begin(), ' ');
  return t;
}

namespace {

constexpr double MaxInt64AsDouble = 9223372036854775807.0;

int64_t RoundToInt64(double x) {
  return int64_t(std::nearbyint(x));
} // ties to even

// v with a '.' after its first `at` characters (built by appending, which
// keeps GCC 12's overlap warnings for std::string::insert quiet).
std::string WithPoint(const std::string& v, size_t at) {
  std::string r;
  r.reserve(v.size() + 1);
  r.append(v, 0, at).append(1, '.').append(v, at, std::string::npos);
  return r;
}

int DigitCount(int64_t v) {
  uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  int n = 1;
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

} // namespace

std::string DToSErr(double Value, double Error, int32_t ErrDigits, int32_t MaxDigits) {
  if (MaxDigits < 0) MaxDigits = 15;
  // more digits than a 64-bit integer holds cannot be shown
  if (MaxDigits > 18) MaxDigits = 18;
  if (ErrDigits < -9) ErrDigits = -9;
  if (ErrDigits > 9) ErrDigits = 9;
  if (ErrDigits == 0) ErrDigits = 1;

  const bool usable = !IsNanOrInf(Error) && Error != 0;
  bool separated = ErrDigits < 0;
  int p = 0;
  double F = 1;
  if (usable) {
    p = int(std::floor(std::log10(std::fabs(Error)))) - std::abs(ErrDigits) + 1;
    F = IntPower(10, p);
  }
  if (!usable || !(std::fabs(Value / F) < MaxInt64AsDouble)) {
    if (usable && Value != 0 && !IsNanOrInf(Value)) {
      p = int(std::floor(std::log10(std::fabs(Value)))) - MaxDigits + 1;
      F = IntPower(10, p);
    } else {
      p = 0;
      F = 1;
      separated = true;
    }
  }

  if (separated) {
    std::string r =
        F != 1 ? TidyFloatToStr(Extended(std::nearbyint(Value / F)) * F) : TidyFloatToStr(Value);
    r += ' ';
    if (IsNanOrInf(Error))
      r += TidyFloatToStr(Error);
    else if (Error != 0)
      r += TidyFloatToStr(Extended(std::nearbyint(Error / F)) * F);
    return r;
  }

  int64_t V = RoundToInt64(Value / F);
  int excess = DigitCount(V) - MaxDigits;
  if (excess > 0) {
    p += excess;
    F = IntPower(10, p);
    V = RoundToInt64(Value / F);
  }
  const bool negative = V < 0;
  std::string v = UIntToStr(negative ? uint64_t(0) - uint64_t(V) : uint64_t(V));
  const std::string e = IntToStr(RoundToInt64(Error / F));
  const int n = int(v.size());
  std::string expText;
  if (p > 0) {
    if (n > 1) {
      v = WithPoint(v, 1);
      p += n - 1;
    }
    expText = std::string(1, 'e').append(IntToStr(p));
  } else if (p < 0) {
    int q = p + n;
    if (q > 0) {
      v = WithPoint(v, size_t(q));
    } else if (q >= -1) {
      v = std::string("0.").append(size_t(-q), '0').append(v);
    } else {
      v = WithPoint(v, 1);
      expText = std::string(1, 'e').append(IntToStr(q - 1));
    }
  }
  if (!v.empty() && v.back() == '.') v.pop_back();
  return (negative ? "-" : "") + v + "(" + e + ")" + expText;
}

std::string RoundedStr(double X, double Increment) {
  return FloatToStr(RoundToIncrement(X, Increment));
}

std::string TidyFloatToStr(Extended X) {
  return StringReplaceAll(FloatToStr(X), ".E", "E");
}

} // namespace MathSup
