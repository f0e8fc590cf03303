/*
 * Implements the error, text and number routines the rest of the program calls, ending in one
 * formatter built on the others. The Try forms answer false for bad text, and StrToInt, StrToInt64
 * and StrToFloat turn that false into EConvertError. The general and exponent float writers share
 * one digit extractor. FormatV calls the number writers, while error messages in turn call Format,
 * so a message's own format must match its arguments. No mutable state is kept between calls.
 */
#include "utils/RunTime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <type_traits>

#include "utils/CharType.h"

// ---------------------------------------------------------------------------
// Run-time errors

// Not inlined, so that the one frame to drop is always this one.
[[gnu::noinline]] void Exception::CaptureStack() noexcept {
  // One slot more than is kept, because frame 0 is this function itself and is dropped by the copy
  // from frames + 1. When backtrace yields one frame or none, the depth is 0 and nothing is
  // copied.
  void* frames[kStackDepth + 1];
  const int n = backtrace(frames, kStackDepth + 1);
  m_stackDepth = n > 1 ? n - 1 : 0;
  std::memcpy(m_stack, frames + 1, sizeof(void*) * size_t(m_stackDepth));
}

std::vector<std::string> StackTraceLines(std::span<void* const> stack) {
  std::vector<std::string> lines;
  if (stack.empty()) return lines;
  // backtrace_symbols returns a single malloc block holding both the pointers and the strings, so
  // one free releases it all, after the strings have been copied out. If it returns null, the bare
  // addresses are listed instead, and freeing null does nothing.
  char** symbols = backtrace_symbols(stack.data(), int(stack.size()));
  for (size_t i = 0; i < stack.size(); ++i)
    lines.push_back(symbols ? std::string(symbols[i]) : Format("[%p]", stack[i]));
  std::free(symbols);
  return lines;
}

void RaiseRangeError() {
  throw ERangeError("Range check error");
}
void RaiseIntOverflow() {
  throw EIntOverflow("Arithmetic overflow");
}
void RaiseDivByZero() {
  throw EDivByZero("Division by zero");
}
void Abort() {
  throw EAbort("Operation aborted");
}

int32_t CheckedAdd(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
int32_t CheckedSub(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
int32_t CheckedMul(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
int64_t CheckedAdd64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
int64_t CheckedMul64(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) RaiseIntOverflow();
  return r;
}
int32_t ToInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) RaiseRangeError();
  return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------------------
// Text helpers

char UpCase(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}
char LoCase(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    c = UpCase(c);
  return r;
}
std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r)
    c = LoCase(c);
  return r;
}
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 128 up sort after ASCII whether or not char is signed.
    // Folding is to upper case, which places '_' (95) after the letters (65 to 90).
    unsigned char x = (unsigned char)UpCase(a[i]), y = (unsigned char)UpCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}
std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  // The cast matters where char is signed: bytes above 127 would otherwise be negative, count as
  // <= ' ' and be trimmed off.
  while (i < s.size() && (unsigned char)s[i] <= ' ')
    ++i;
  return std::string(s.substr(i));
}
std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (unsigned char)s[n - 1] <= ' ')
    --n;
  return std::string(s.substr(0, n));
}
// The result points into the caller's buffer and is valid only as long as that is. An all-blank
// text yields an empty view.
std::string_view TrimView(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && (unsigned char)s[i] <= ' ')
    ++i;
  while (n > i && (unsigned char)s[n - 1] <= ' ')
    --n;
  return s.substr(i, n - i);
}
std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}
int Pos(std::string_view sub, std::string_view s) {
  size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : int(p) + 1;
}
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match without moving i forward, so the loop would never end.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t i = 0;
  for (;;) {
    size_t p = s.find(from, i);
    if (p == std::string_view::npos) break;
    r.append(s.substr(i, p - i));
    r.append(to);
    // Resumes behind the match in s, so inserted text is not searched again: replacing "aa" by "a"
    // in "aaa" gives "aa".
    i = p + from.size();
  }
  r.append(s.substr(i));
  return r;
}
std::string StringOfChar(char c, int n) {
  return n > 0 ? std::string(size_t(n), c) : std::string();
}
std::string PadLeft(std::string_view s, int width) {
  return StringOfChar(' ', width - int(s.size())) + std::string(s);
}
std::string PadRight(std::string_view s, int width) {
  return std::string(s) + StringOfChar(' ', width - int(s.size()));
}
std::string QuotedStr(std::string_view s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

// ---------------------------------------------------------------------------
// Integers

std::string IntToStr(int64_t v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}
std::string UIntToStr(uint64_t v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}
std::string IntToHex(uint64_t v, int digits) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
  std::string r(buf, res.ptr);
  for (auto& c : r)
    c = UpCase(c);
  if (int(r.size()) < digits) r.insert(0, size_t(digits) - r.size(), '0');
  return r;
}

// Reads the sign and base prefix by hand, then the magnitude as unsigned, so that both a full
// 64-bit hexadecimal pattern and the lowest negative value fit. v is written only on success.
bool TryStrToInt64(std::string_view s, int64_t& v) {
  std::string_view w = TrimView(s);
  if (w.empty()) return false;
  bool neg = false;
  if (w[0] == '+' || w[0] == '-') {
    neg = w[0] == '-';
    w.remove_prefix(1);
  }
  int base = 10;
  if (!w.empty() && w[0] == '$') {
    base = 16;
    w.remove_prefix(1);
  } else if (w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
    base = 16;
    w.remove_prefix(2);
  }
  if (w.empty()) return false;
  uint64_t mag = 0;
  auto res = std::from_chars(w.data(), w.data() + w.size(), mag, base);
  // from_chars stops quietly at the first foreign character, so the end pointer has to be
  // compared: "12a" is refused here. A second sign is refused too, as from_chars takes none for an
  // unsigned type.
  if (res.ec != std::errc() || res.ptr != w.data() + w.size()) return false;
  if (base == 16 && !neg) { // hexadecimal texts may give the bit pattern of a negative number
    v = static_cast<int64_t>(mag);
    return true;
  }
  if (neg) {
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // after a minus. It is given INT64_MIN directly, because negating it as int64_t would
    // overflow.
    if (mag > uint64_t(INT64_MAX) + 1) return false;
    v = mag == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(mag);
  } else {
    if (mag > uint64_t(INT64_MAX)) return false;
    v = int64_t(mag);
  }
  return true;
}

namespace {

// Digits with an optional minus, at most nine of them: the value, as the
// general reader gives it; false for anything else. Most integer fields
// of the files read are such.
bool PlainDecimal(std::string_view s, int32_t& v) {
  const bool neg = !s.empty() && s[0] == '-';
  const size_t first = neg ? 1 : 0;
  // Nine digits reach 999999999 at most, below the 32-bit limit of 2147483647, so the loop needs
  // no overflow test. An empty text or a lone minus stops here too.
  if (s.size() <= first || s.size() - first > 9) return false;
  int32_t x = 0;
  for (size_t i = first; i < s.size(); ++i) {
    if (!CharType::IsCharDigit(s[i])) return false;
    x = x * 10 + (s[i] - '0');
  }
  v = neg ? -x : x;
  return true;
}

} // namespace

bool TryStrToInt(std::string_view s, int32_t& v) {
  const std::string_view t = TrimView(s);
  if (PlainDecimal(t, v)) return true;
  int64_t w;
  if (!TryStrToInt64(t, w)) return false;
  // The base still matters after the conversion, because 4294967295 written in decimal must fail
  // while the same value in hexadecimal is taken as the bit pattern of -1.
  bool hex = t.find('$') != std::string::npos || t.find("0x") != std::string::npos ||
             t.find("0X") != std::string::npos;
  if (hex && w >= 0 && w <= int64_t(UINT32_MAX)) { // "$FFFFFFFF" is -1
    v = static_cast<int32_t>(static_cast<uint32_t>(w));
    return true;
  }
  if (w < INT32_MIN || w > INT32_MAX) return false;
  v = int32_t(w);
  return true;
}
int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", s));
  return v;
}
int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError(Format("'%s' is not a valid integer value", s));
  return v;
}
int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

// ---------------------------------------------------------------------------
// Floats

namespace {

// The value of a decimal whose digits and power of ten are exact doubles
// (at most 2^53 and 10^22), made with one rounding: the correctly rounded
// value, as the general conversion gives it, at a fraction of its cost.
// False, with X unchanged, for any other text.
bool ExactDecimalValue(std::string_view Text, double& X) {
  const char* p = Text.data();
  const size_t n = Text.size();
  size_t i = 0;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  uint64_t digits = 0;
  int32_t count = 0, scale = 0;
  while (i < n && CharType::IsCharDigit(p[i])) {
    // May wrap around on a very long text; this is harmless for an unsigned integer, since the
    // count of digits is checked before the result is used.
    digits = digits * 10 + uint64_t(p[i++] - '0');
    ++count;
  }
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && CharType::IsCharDigit(p[i])) {
      digits = digits * 10 + uint64_t(p[i++] - '0');
      ++count;
      --scale;
    }
  }
  // Nineteen digits still fit the integer.
  if (count == 0 || count > 19) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool below = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) below = p[i++] == '-';
    int32_t exponent = 0, exponentDigits = 0;
    while (i < n && CharType::IsCharDigit(p[i]) && exponentDigits < 4) {
      exponent = exponent * 10 + (p[i++] - '0');
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
    scale += below ? -exponent : exponent;
  }
  if (i != n || digits > (uint64_t(1) << 53) || scale < -22 || scale > 22) return false;
  // Both operands exact: the one operation rounds to the nearest double.
  const double d = double(digits);
  // Negative powers of ten have no exact binary form, so a negative scale divides by the positive
  // power. "12.5" becomes digits 125 with scale -1, hence 125 / 10.
  const double x = scale < 0 ? d / ExactPowersOfTen[-scale] : d * ExactPowersOfTen[scale];
  X = negative ? -x : x;
  return true;
}

// The standard conversion, scanned in place (this is on the path of every
// number an importer reads): blanks around, sign, digits with an optional
// '.', an optional exponent with 'E' or 'e'. A double whose digits and
// power of ten are exact takes the short way first.
template <class F> bool ParseFloat(std::string_view s, F& v) {
  const std::string_view t = TrimView(s);
  if constexpr (std::is_same_v<F, double>) {
    if (ExactDecimalValue(t, v)) return true;
  }
  // The syntax is checked by hand before converting, since from_chars alone would also accept
  // words such as "inf" and "nan" and would refuse a leading plus.
  const char* p = t.data();
  const size_t n = t.size();
  if (n == 0) return false;
  size_t i = 0;
  bool neg = false;
  if (p[0] == '+' || p[0] == '-') {
    neg = p[0] == '-';
    i = 1;
  }
  const size_t numStart = i;
  size_t digits = 0;
  // The decimal magnitude of the first significant digit, so that a number
  // out of range is told an overflow (which fails) from an underflow (0),
  // with or without an exponent: 309 digits are as large as "1e308".
  int64_t magnitude = 0;
  // Traced on "0.001e5": the three decimals bring magnitude to -3, the exponent raises it to 2,
  // and the value is indeed 1e2. Zeros before the first significant digit add nothing left of the
  // point.
  bool significant = false;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    if (significant || p[i] != '0') {
      if (significant) ++magnitude;
      significant = true;
    }
    ++i, ++digits;
  }
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      if (!significant) {
        --magnitude;
        if (p[i] != '0') significant = true;
      }
      ++i, ++digits;
    }
  }
  if (digits == 0) return false;
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) negativeExponent = p[i++] == '-';
    size_t ed = 0;
    int64_t exponent = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      // Stops growing past 100000 so that a long run of digits cannot overflow int64_t. Only the
      // range decision uses this number, as from_chars reads the exponent again from the text.
      if (exponent < 100000) exponent = exponent * 10 + (p[i] - '0');
      ++i, ++ed;
    }
    if (ed == 0) return false;
    magnitude += negativeExponent ? -exponent : exponent;
  }
  if (i != n) return false;
  F x{};
  auto res = std::from_chars(p + numStart, p + n, x, std::chars_format::general);
  if (res.ptr != p + n) return false;
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return false; // overflow fails; underflow gives 0
    x = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  v = neg ? -x : x;
  return true;
}

// Both conversions round the exact binary value, so a long double that holds
// a double gives the same digits through the double one, which is several
// times faster (the long double one goes through the C library's printf).
bool ExactlyDouble(Extended x) {
  return Extended(double(x)) == x;
}

// Digits and decimal exponent of |x| rounded to `prec` significant digits:
// |x| = d1.d2d3... * 10^exp, trailing zeros removed.
void SignificantDigits(Extended x, int prec, std::string& digits, int& exp) {
  // prec counts all digits, but to_chars counts those after the point, hence prec - 1. Rounding
  // can carry into the exponent: 9.99 with prec 2 is written 1.0e+01 and gives digits "1" with exp
  // 1. Both callers keep prec within 1 to 18 and handle zero and non-finite values themselves, so
  // the buffer is large enough and an 'e' is present.
  char buf[128];
  auto res = ExactlyDouble(x) ? std::to_chars(buf, buf + sizeof buf, std::fabs(double(x)),
                                              std::chars_format::scientific, prec - 1)
                              : std::to_chars(buf, buf + sizeof buf, std::fabs(x),
                                              std::chars_format::scientific, prec - 1);
  std::string_view t(buf, size_t(res.ptr - buf));
  size_t e = t.find('e');
  digits.clear();
  for (size_t i = 0; i < e; ++i)
    if (t[i] != '.') digits += t[i];
  int ev = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), ev);
  exp = ev;
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
}

std::string NonFiniteText(Extended x) {
  if (std::isnan(x)) return "Nan";
  return x > 0 ? "+Inf" : "-Inf";
}

} // namespace

std::string Quoted(std::string_view s, size_t limit) {
  if (s.size() <= limit) return std::string(s);
  return std::string(s.substr(0, limit)) + "...";
}

bool TryStrToFloat(std::string_view s, double& v) {
  return ParseFloat(s, v);
}
bool TryStrToFloat(std::string_view s, Extended& v) {
  return ParseFloat(s, v);
}
double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v))
    throw EConvertError(Format("'%s' is not a valid floating point value", s));
  return v;
}

std::string FloatToStrPrec(Extended x, int precision) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (x == 0) return "0";
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  std::string d;
  int e;
  SignificantDigits(x, precision, d, e);
  std::string r = x < 0 ? "-" : "";
  // e is the exponent after rounding. With precision 3, 1234 has digits "123" and e = 3, which is
  // not below 3, so the text is "1.23E3" rather than one ending in a zero that was never computed.
  if (e >= -4 && e < precision) {
    if (e < 0) {
      r += "0.";
      r.append(size_t(-e - 1), '0');
      r += d;
    } else {
      // The digits lost their trailing zeros, so a whole number gets them back: 1500 is "15" with
      // e = 3 and needs two. For 12.5, "125" with e = 1 is split after the second digit.
      if (int(d.size()) <= e + 1) {
        r += d;
        r.append(size_t(e + 1 - int(d.size())), '0');
      } else {
        r.append(d, 0, size_t(e + 1));
        r += '.';
        r.append(d, size_t(e + 1), std::string::npos);
      }
    }
  } else {
    r += d[0];
    if (d.size() > 1) {
      r += '.';
      r.append(d, 1, std::string::npos);
    }
    r += 'E';
    r += IntToStr(e);
  }
  return r;
}

std::string FloatToStr(Extended x) {
  return FloatToStrPrec(x, 15);
}

std::string FloatToStrFixed(Extended x, int decimals) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  char buf[4096 + 80];
  auto res =
      ExactlyDouble(x)
          ? std::to_chars(buf, buf + sizeof buf, double(x), std::chars_format::fixed, decimals)
          : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  // Only a long double beyond the range of double can fill the buffer: a double has at most 309
  // digits before the point and 60 after. Such a value is written in exponent form instead.
  if (res.ec != std::errc()) return FloatToStrExp(x, 15);
  std::string r(buf, res.ptr);
  // a rounded negative zero is written without its sign
  if (r[0] == '-' && r.find_first_not_of("-0.") == std::string::npos) r.erase(0, 1);
  return r;
}

std::string FloatToStrExp(Extended x, int precision) {
  if (!std::isfinite(x)) return NonFiniteText(x);
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  std::string r = x < 0 ? "-" : "";
  std::string d;
  int e = 0;
  if (x == 0) {
    d = "0";
  } else {
    SignificantDigits(x, precision, d, e);
  }
  // Puts back the trailing zeros SignificantDigits removed: 1500 with precision 4 goes from "15"
  // to "1500" and ends as "1.500E+003".
  d.resize(size_t(precision), '0');
  r += d[0];
  if (precision > 1) {
    r += '.';
    r.append(d, 1, std::string::npos);
  }
  r += 'E';
  r += e < 0 ? '-' : '+';
  std::string ev = IntToStr(e < 0 ? -e : e);
  if (ev.size() < 3) ev.insert(0, 3 - ev.size(), '0');
  r += ev;
  return r;
}

// ---------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view fmt) {
  // fmt is passed as an argument, not as the format, so its percent signs are merely copied and
  // this call cannot fail the same way again.
  throw EConvertError(Format("Format '%s' invalid or incompatible with argument", fmt));
}

std::string WithThousands(const std::string& fixed) {
  size_t start = (fixed[0] == '-') ? 1 : 0;
  size_t dot = fixed.find('.');
  size_t intEnd = dot == std::string::npos ? fixed.size() : dot;
  std::string r = fixed.substr(0, start);
  size_t nd = intEnd - start;
  for (size_t i = 0; i < nd; ++i) {
    // Counts the digits still to come, so groups form from the right: in "-1234567.50" a comma
    // goes in before the 2 and the 5, giving "-1,234,567.50".
    if (i > 0 && (nd - i) % 3 == 0) r += ',';
    r += fixed[start + i];
  }
  r += fixed.substr(intEnd);
  return r;
}

} // namespace

// Widths and precisions beyond this are taken as this.
constexpr int kMaxField = 1 << 20;

// Walks the text once and takes arguments strictly in order: for "%*.*f" the width comes first,
// then the precision, then the value. Each item is converted to a text t without regard to width,
// and padding comes last. -1 marks a width or precision that was not given, which differs from 0.
std::string FormatV(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  size_t argi = 0;
  auto next = [&]() -> const FormatArg& {
    if (argi >= args.size()) FormatError(fmt);
    return args[argi++];
  };
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) FormatError(fmt);
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    int width = -1, prec = -1;
    if (fmt[i] == '-') {
      left = true;
      ++i;
    }
    // Leaves dst untouched when neither '*' nor a digit follows; that is why "%.f" keeps the 0 set
    // before the call and means no decimals.
    auto readNum = [&](int& dst) {
      if (i < fmt.size() && fmt[i] == '*') {
        const FormatArg& a = next();
        if (a.kind != FormatArg::Kind::Int && a.kind != FormatArg::Kind::UInt) FormatError(fmt);
        // The unsigned value is limited before the cast, as a huge one would turn negative and be
        // clamped to 0 instead of kMaxField. A negative '*' width becomes 0 and so pads nothing.
        const int64_t v =
            a.kind == FormatArg::Kind::Int ? a.i : int64_t(std::min<uint64_t>(a.u, kMaxField));
        dst = int(std::clamp<int64_t>(v, 0, kMaxField));
        ++i;
      } else if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        dst = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
          dst = std::min(dst * 10 + (fmt[i++] - '0'), kMaxField); // a width never overflows
        }
      }
    };
    readNum(width);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      readNum(prec);
    }
    if (i >= fmt.size()) FormatError(fmt);
    char conv = LoCase(fmt[i]);
    const FormatArg& a = next();
    std::string t;
    bool isInt = a.kind == FormatArg::Kind::Int || a.kind == FormatArg::Kind::UInt;
    switch (conv) {
    case 'd':
    case 'u': {
      if (!isInt) FormatError(fmt);
      bool neg = a.kind == FormatArg::Kind::Int && a.i < 0;
      // The magnitude is formed in unsigned arithmetic, because the lowest int64_t has no positive
      // counterpart. With 'u', -1 is printed as its 32-bit pattern, 4294967295.
      std::string digits;
      if (a.kind == FormatArg::Kind::UInt)
        digits = UIntToStr(a.u);
      else if (conv == 'u' && a.i < 0)
        digits = UIntToStr(uint32_t(a.i));
      else
        digits = UIntToStr(neg ? uint64_t(0) - uint64_t(a.i) : uint64_t(a.i));
      if (conv == 'u') neg = false;
      if (prec > 0 && int(digits.size()) < prec)
        digits.insert(0, size_t(prec) - digits.size(), '0');
      t = (neg ? "-" : "") + digits;
      break;
    }
    case 'x': {
      // A negative value that fits 32 bits is shown in 32 bits, so -1 gives FFFFFFFF and not
      // sixteen digits; a lower one is shown with all 64.
      if (a.kind == FormatArg::Kind::Int)
        t = IntToHex(a.i < 0 && a.i >= INT32_MIN ? uint64_t(uint32_t(a.i)) : uint64_t(a.i),
                     prec > 0 ? prec : 0);
      else if (a.kind == FormatArg::Kind::UInt || a.kind == FormatArg::Kind::Ptr)
        t = IntToHex(a.u, prec > 0 ? prec : 0);
      else
        FormatError(fmt);
      break;
    }
    case 'p':
      if (a.kind != FormatArg::Kind::Ptr) FormatError(fmt);
      t = IntToHex(a.u, 16);
      break;
    case 's':
    case 'c':
      if (a.kind != FormatArg::Kind::Str) FormatError(fmt);
      t = a.s;
      if (prec >= 0 && int(t.size()) > prec) t.resize(size_t(prec));
      break;
    case 'g':
    case 'f':
    case 'e':
    case 'n': {
      long double v;
      if (a.kind == FormatArg::Kind::Float)
        v = a.f;
      else if (a.kind == FormatArg::Kind::Int)
        v = (long double)a.i;
      else if (a.kind == FormatArg::Kind::UInt)
        v = (long double)a.u;
      else
        FormatError(fmt);
      if (conv == 'g')
        t = FloatToStrPrec(v, prec < 0 ? 15 : (prec == 0 ? 1 : prec));
      else if (conv == 'e')
        t = FloatToStrExp(v, prec < 0 ? 15 : (prec == 0 ? 1 : prec));
      else if (conv == 'f')
        t = FloatToStrFixed(v, prec < 0 ? 2 : prec);
      else {
        t = FloatToStrFixed(v, prec < 0 ? 2 : prec);
        // Grouping would break the words for non-finite values: "+Inf" would come out as "+,Inf".
        if (std::isfinite(v)) t = WithThousands(t);
      }
      break;
    }
    default:
      FormatError(fmt);
    }
    if (width > 0 && int(t.size()) < width) {
      if (left)
        t.append(size_t(width) - t.size(), ' ');
      else
        t.insert(0, size_t(width) - t.size(), ' ');
    }
    out += t;
  }
  return out;
}
