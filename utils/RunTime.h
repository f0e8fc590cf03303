// The run-time layer every module relies on: the exception family, ASCII text
// helpers, number <-> text conversions that ignore the locale, and the one
// Format routine of the system.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

using Extended = long double;

// ---------------------------------------------------------------------------
// Exceptions. "Expected" exceptions are recognised by exact class, so every
// class says its own name through ClassName().

class Exception : public std::exception {
public:
  explicit Exception(std::string msg = {}) : Message(std::move(msg)) { CaptureStack(); }
  const char* what() const noexcept override { return Message.c_str(); }
  virtual const char* ClassName() const { return "Exception"; }
  // Return addresses of the stack on which the exception was made, innermost
  // first: a report shows where it was raised, which the handler that
  // catches it no longer knows. Copies keep the stack of the original.
  std::span<void* const> RaisedAt() const { return {m_stack, size_t(m_stackDepth)}; }
  std::string Message;

private:
  void CaptureStack() noexcept;
  static constexpr int kStackDepth = 48;
  void* m_stack[kStackDepth] = {};
  int m_stackDepth = 0;
};

// The lines of a stack (one per frame, as the C library prints them).
std::vector<std::string> StackTraceLines(std::span<void* const> stack);

#define ORV_DECLARE_EXCEPTION(Name, Base)                                                          \
  class Name : public Base {                                                                       \
  public:                                                                                          \
    using Base::Base;                                                                              \
    explicit Name(std::string msg = {}) : Base(std::move(msg)) {}                                  \
    const char* ClassName() const override { return #Name; }                                       \
  }

ORV_DECLARE_EXCEPTION(ERangeError, Exception);   // index or subrange out of bounds
ORV_DECLARE_EXCEPTION(EIntOverflow, Exception);  // integer arithmetic overflow
ORV_DECLARE_EXCEPTION(EDivByZero, Exception);    // integer division by zero
ORV_DECLARE_EXCEPTION(EInvalidCast, Exception);  // class conversion of the wrong object
ORV_DECLARE_EXCEPTION(EInOutError, Exception);   // failed file or text-channel operation
ORV_DECLARE_EXCEPTION(EConvertError, Exception); // bad text for a number or a format
ORV_DECLARE_EXCEPTION(EOutOfMemory, Exception);  // an allocation failed
ORV_DECLARE_EXCEPTION(EStreamError, Exception);  // stream read/write/seek failure
ORV_DECLARE_EXCEPTION(EReadError, EStreamError);
ORV_DECLARE_EXCEPTION(EWriteError, EStreamError);
ORV_DECLARE_EXCEPTION(EFOpenError, EStreamError);
ORV_DECLARE_EXCEPTION(EFCreateError, EStreamError);
ORV_DECLARE_EXCEPTION(EAbort, Exception); // silent: a calculation stopped by the user

// Raise the run-time kinds with their standard messages.
[[noreturn]] void RaiseRangeError();
[[noreturn]] void RaiseIntOverflow();
[[noreturn]] void RaiseDivByZero();
[[noreturn]] void Abort(); // raises the silent EAbort

// Checked 32-bit arithmetic: overflow raises EIntOverflow ("Arithmetic overflow").
int32_t CheckedAdd(int32_t a, int32_t b);
int32_t CheckedSub(int32_t a, int32_t b);
int32_t CheckedMul(int32_t a, int32_t b);
int64_t CheckedAdd64(int64_t a, int64_t b);
int64_t CheckedMul64(int64_t a, int64_t b);
// Range check: raises ERangeError ("Range check error") unless lo <= i <= hi.
inline void RangeCheck(int64_t i, int64_t lo, int64_t hi) {
  if (i < lo || i > hi) RaiseRangeError();
}
// Narrowing that raises ERangeError when the value does not fit.
int32_t ToInt32(int64_t v);

// ---------------------------------------------------------------------------
// ASCII text helpers (never locale dependent).

char UpCase(char c);
char LoCase(char c);
std::string UpperCase(std::string_view s);
// A text quoted in a message: at most `limit` characters of it, the rest
// marked by "..." (a token of megabytes is not echoed whole).
std::string Quoted(std::string_view s, size_t limit = 200);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b); // <0, 0, >0, ASCII case ignored
int CompareStr(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
std::string Trim(std::string_view s); // removes characters <= ' ' at both ends
// The part of s without the characters Trim removes, in place.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// 1-based position of sub in s, 0 when absent.
int Pos(std::string_view sub, std::string_view s);
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string StringOfChar(char c, int n);
// Blanks before (PadLeft) or after (PadRight) up to `width`; a longer text is kept whole.
std::string PadLeft(std::string_view s, int width);
std::string PadRight(std::string_view s, int width);
std::string QuotedStr(std::string_view s, char quote = '\'');

// ---------------------------------------------------------------------------
// Numbers as text. '.' is always the decimal separator.

std::string IntToStr(int64_t v);
std::string UIntToStr(uint64_t v);
std::string IntToHex(uint64_t v, int digits);     // upper-case digits, at least `digits` of them
bool TryStrToInt(std::string_view s, int32_t& v); // decimal, "$hex", "0x"hex; blanks around
bool TryStrToInt64(std::string_view s, int64_t& v);
int32_t StrToInt(std::string_view s); // EConvertError "'s' is not a valid integer value"
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);

// The powers of ten a double holds exactly, 10^0 to 10^22: a decimal whose
// digits and power of ten are both exact converts with one rounding.
inline constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The standard float conversion: optional blanks, sign, digits with an optional
// '.', optional exponent with 'E' or 'e'. No NaN/Inf words, no 'd' exponent.
bool TryStrToFloat(std::string_view s, double& v);
bool TryStrToFloat(std::string_view s, Extended& v);
double StrToFloat(std::string_view s); // EConvertError "'s' is not a valid floating point value"

// The general float text: up to 15 significant digits, fixed notation for
// decimal exponents -4..14, else mantissa "E" exponent ("1E20", "1.5E-5");
// "Nan", "+Inf", "-Inf" for values that are not finite.
std::string FloatToStr(Extended x);
std::string FloatToStrPrec(Extended x, int precision); // the same with `precision` digits
// Fixed notation with `decimals` digits after the point (no exponent).
std::string FloatToStrFixed(Extended x, int decimals);
// Exponent notation: d.ddd "E" sign 3-digit exponent, `precision` digits in all.
std::string FloatToStrExp(Extended x, int precision);

// ---------------------------------------------------------------------------
// Format: %d %u %x %s %c %g %f %e %n %p with flags '-', width and precision
// ('*' takes them from the arguments); "%%" is a percent sign.
//   %d   decimal integer; precision = least number of digits
//   %x   upper-case hexadecimal; precision = least number of digits
//   %s   text; precision = most characters
//   %g   the general float text; precision = significant digits (default 15)
//   %f   fixed; precision = decimals (default 2)
//   %e   exponent form; precision = significant digits (default 15)
//   %n   fixed with thousands separators ','; precision = decimals (default 2)
// A mismatch between the text and the arguments raises EConvertError.

class FormatArg {
public:
  enum class Kind { Int, UInt, Float, Str, Ptr };
  FormatArg(bool v) : kind(Kind::Int), i(v) {}
  FormatArg(char v) : kind(Kind::Str), s(1, v) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
      FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::Int;
      i = v;
    } else {
      kind = Kind::UInt;
      u = v;
    }
  }
  template <class T>
  requires std::is_enum_v<T> FormatArg(T v) : kind(Kind::Int), i(static_cast<int64_t>(v)) {}
  FormatArg(float v) : kind(Kind::Float), f(v) {}
  FormatArg(double v) : kind(Kind::Float), f(v) {}
  FormatArg(long double v) : kind(Kind::Float), f(v) {}
  FormatArg(const char* v) : kind(Kind::Str), s(v ? v : "") {}
  FormatArg(std::string_view v) : kind(Kind::Str), s(v) {}
  FormatArg(const std::string& v) : kind(Kind::Str), s(v) {}
  FormatArg(const void* v) : kind(Kind::Ptr), u(reinterpret_cast<uintptr_t>(v)) {}

  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
  std::string s;
};

std::string FormatV(std::string_view fmt, std::span<const FormatArg> args);

template <class... A> std::string Format(std::string_view fmt, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return FormatV(fmt, {});
  } else {
    const FormatArg args[] = {FormatArg(a)...};
    return FormatV(fmt, std::span<const FormatArg>(args, sizeof...(A)));
  }
}
