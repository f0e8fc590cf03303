#include <gtest/gtest.h>

#include <execinfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextFile.h"
#include "utils/UCompat.h"

TEST(RunTime, GeneralFloatText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    long double x;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1e20, "1E20"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {-2.5, "-2.5"},
      {0, "0"},
      {1.0 / 3, "0.333333333333333"},
      {123456.789, "123456.789"},
      {nan, "Nan"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
      {2.0 / 3, "0.666666666666667"},
      {1e-300, "1E-300"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStr(c.x), c.text) << double(c.x);
}

TEST(RunTime, FloatTextOfDoublesAgreesWithTheCLibrary) {
  // A double goes through the double conversion, a long double that is not
  // a double through the long double one; both round the exact binary value,
  // as the C library's printf does (ties of exact halves to even).
  std::mt19937_64 rng(54);
  std::vector<double> values = {0.125, 0.375,     2.5,  1e22,    5e-324, 1.7976931348623157e308,
                                0.1,   1234.5678, 1e-5, 999.9995};
  for (int i = 0; i < 2000; ++i) {
    double x;
    const uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    int e2 = 0;
    if (std::isfinite(x)) values.push_back(std::ldexp(std::frexp(x, &e2), int(rng() % 80) - 40));
  }
  char buf[512];
  for (const double v : values)
    for (const double x : {v, -v})
      for (const int d : {0, 1, 3, 6, 12, 17}) {
        std::snprintf(buf, sizeof buf, "%.*f", d, x);
        std::string fixed = buf;
        if (fixed[0] == '-' && fixed.find_first_not_of("-0.") == std::string::npos)
          fixed.erase(0, 1); // a rounded negative zero is written without its sign
        EXPECT_EQ(FloatToStrFixed(x, d), fixed) << x << " " << d;
        std::snprintf(buf, sizeof buf, "%.*e", d, x);
        std::string e = buf; // d.ddde+XX -> d.dddE+0XX
        const size_t at = e.find('e');
        std::string exp = e.substr(at + 2);
        exp.insert(0, 3 - std::min<size_t>(3, exp.size()), '0');
        e = e.substr(0, at) + "E" + e[at + 1] + exp;
        EXPECT_EQ(FloatToStrExp(x, d + 1), e) << x << " " << d;
      }
  // A long double between two doubles keeps its own digits.
  const long double between = 1.0L + std::ldexp(1.0L, -60);
  std::snprintf(buf, sizeof buf, "%.20Lf", between);
  EXPECT_EQ(FloatToStrFixed(between, 20), buf);
}

TEST(RunTime, FormatRules) {
  EXPECT_EQ(Format("%d|%5d|%-5d|%.3d", 42, 42, 42, 7), "42|   42|42   |007");
  EXPECT_EQ(Format("%s and %s", "a", std::string("b")), "a and b");
  EXPECT_EQ(Format("%x %.4x", 255, 10), "FF 000A");
  EXPECT_EQ(Format("%g", 0.1), "0.1");
  EXPECT_EQ(Format("%.3g", 3.14159), "3.14");
  EXPECT_EQ(Format("%f %.4f", 2.5, 1.0 / 3), "2.50 0.3333");
  EXPECT_EQ(Format("%e", 1.5), "1.50000000000000E+000");
  EXPECT_EQ(Format("%.3e", -12345.0), "-1.23E+004");
  EXPECT_EQ(Format("%n", 1234567.891), "1,234,567.89");
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%*d", 4, 3), "   3");
  EXPECT_EQ(Format("%99999999999d", 1).size(), size_t(1) << 20); // saturates, no overflow
  EXPECT_EQ(Format("%*d", -5, 7), "7");
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%d %d", 1), EConvertError);
}

TEST(RunTime, IntegerTextAndChecks) {
  int32_t v = 0;
  EXPECT_TRUE(TryStrToInt(" 12 ", v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(TryStrToInt("$ff", v));
  EXPECT_EQ(v, 255);
  EXPECT_TRUE(TryStrToInt("-2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(TryStrToInt("2147483648", v));
  EXPECT_FALSE(TryStrToInt("1.5", v));
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
  EXPECT_THROW(CheckedMul(100000, 100000), EIntOverflow);
  EXPECT_THROW(RangeCheck(5, 0, 4), ERangeError);
}

TEST(RunTime, StandardFloatConversion) {
  double v = 0;
  EXPECT_TRUE(TryStrToFloat(" 1.5e3 ", v));
  EXPECT_EQ(v, 1500);
  EXPECT_TRUE(TryStrToFloat(".5", v));
  EXPECT_EQ(v, 0.5);
  EXPECT_TRUE(TryStrToFloat("+2.", v));
  EXPECT_EQ(v, 2);
  EXPECT_FALSE(TryStrToFloat("1.5d3", v));
  EXPECT_FALSE(TryStrToFloat("nan", v));
  EXPECT_FALSE(TryStrToFloat("", v));
  EXPECT_FALSE(TryStrToFloat("1,5", v));

  // Out of range: an overflow fails whether it has an exponent or 309
  // digits without one; an underflow is 0.
  const std::string zeros308(308, '0');
  const struct {
    std::string text;
    bool ok;
    double value;
  } ranges[] = {
      {"1e400", false, 0},
      {"1" + zeros308 + "0", false, 0},
      {"-1" + zeros308 + "0", false, 0},
      {"9" + zeros308 + ".5", false, 0},
      {"0.00001e314", false, 0},
      {"1" + zeros308 + ".5", true, 1e308},
      {"1" + zeros308, true, 1e308},
      {"1e-400", true, 0},
      {"0." + zeros308 + zeros308 + "1", true, 0},
      {"1" + zeros308 + "0e-400", true, 1e-91},
  };
  for (const auto& c : ranges) {
    v = -1;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text.substr(0, 20);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text.substr(0, 20);
    }
  }
}

// Every decimal a double can be read from converts to the correctly rounded
// value bit for bit, whether its digits and power of ten are exact (the
// short way) or not: the library's own conversion is the reference.
TEST(RunTime, DoublesConvertAsTheLibraryRoundsThem) {
  auto library = [](std::string_view t) {
    const bool neg = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    double x = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == t.data() + t.size()) << t;
    return neg ? -x : x;
  };
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  // Both sides of the short way's limits: 2^53, nineteen digits, 10^22.
  for (const char* t : {"0",
                        "-0",
                        "+1.5",
                        "2143.123456",
                        "-0.00100",
                        ".5",
                        "5.",
                        "0.1",
                        "0.3",
                        "9007199254740992",
                        "9007199254740993",
                        "900719925474099.2",
                        "9007199254740993e-3",
                        "1E22",
                        "1e-22",
                        "1e23",
                        "1e-23",
                        "4.35e22",
                        "3.000E+01",
                        "1.5E+07",
                        "123456789012",
                        "0000000000000000001",
                        "00000000000000000001",
                        "1234567890123456789",
                        "12345678901234567890",
                        "1.234E-20",
                        "1E00005",
                        "2.5e0",
                        "-7.E-3",
                        "0.1e-21"}) {
    double x = 42;
    ASSERT_TRUE(TryStrToFloat(t, x)) << t;
    EXPECT_TRUE(same(x, library(t))) << t;
  }
  // Digits, point and exponent of the widths records use.
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 11;
  };
  for (int32_t k = 0; k < 200000; ++k) {
    const int32_t n = 1 + int32_t(next() % 21);
    std::string t = next() % 4 == 0 ? "-" : "";
    std::string digits;
    for (int32_t d = 0; d < n; ++d)
      digits += char('0' + next() % 10);
    const size_t point = size_t(next() % (digits.size() + 1));
    t += digits.substr(0, point) + "." + digits.substr(point);
    if (next() % 3 == 0) {
      char exponent[8];
      std::snprintf(exponent, sizeof exponent, "E%+03d", int(next() % 51) - 25);
      t += exponent;
    }
    double x = 0;
    ASSERT_TRUE(TryStrToFloat(t, x)) << t;
    ASSERT_TRUE(same(x, library(t))) << t;
  }
}

TEST(RunTime, TextHelpers) {
  EXPECT_TRUE(SameText("Mixture", "MIXTURE"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(Trim("  x y \t"), "x y");
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(StringReplaceAll("a.b.c", ".", "::"), "a::b::c");
}

TEST(RunTime, ExpectedExceptionsByExactClass) {
  EXPECT_TRUE(UCompat::IsExpectedException<EReportException>());
  EXPECT_FALSE(UCompat::IsExpectedException<EWarningException>());
  EWarningException w("x");
  EXPECT_STREQ(w.ClassName(), "EWarningException");
  EXPECT_FALSE(UCompat::IsExpectedException(w));
}

TEST(Streams, MemoryAndStrings) {
  TMemoryStream m;
  m.WriteString("line 1\r\nline 2\rline 3\n");
  m.SetPosition(0);
  TStringList l;
  l.LoadFromStream(m);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[2], "line 3");
  EXPECT_EQ(l.Text(), "line 1\nline 2\nline 3\n");
  char c;
  EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
  EXPECT_THROW(l.Get(3), ERangeError);
}

TEST(Streams, FileOpenErrorNamesTheFile) {
  try {
    TFileStream f("/nonexistent/dir/file.ovt", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"/nonexistent/dir/file.ovt\""),
              std::string::npos);
  }
}

TEST(TextChannelCore, WritesThroughHandlers) {
  TextChannel t;
  std::string sink;
  t.InOutFunc = [&](TextChannel& c) {
    sink.append(c.BufPtr, size_t(c.BufPos));
    c.BufPos = 0;
    return 0;
  };
  t.Rewrite();
  std::string big(1000, 'x');
  t.Write(big).WriteLn("!");
  t.Close();
  EXPECT_EQ(sink, big + "!\n");
}

namespace {
// `here` is the stack of the raising routine when the exception is made:
// return addresses, which no optimisation moves about. (Its first frame or
// two are this routine and, under a sanitizer, the library's interception.)
[[gnu::noinline]] void RaiseRangeHere(std::vector<void*>& here) {
  ERangeError e("Range check error");
  void* frames[64];
  const int n = backtrace(frames, 64);
  here.assign(frames, frames + n);
  throw e;
}
// The frames the exception's stack shares with `here`, counted from the
// outermost; the first shared frame is the caller's return from the raise.
size_t SharedWithTheRaise(std::span<void* const> stack, const std::vector<void*>& here) {
  size_t k = 0;
  while (k < stack.size() && k < here.size() &&
         stack[stack.size() - 1 - k] == here[here.size() - 1 - k])
    ++k;
  return k;
}
// The exception's stack is the raise's: all the raising routine's callers,
// with at least one frame inside the raise below them.
bool HasTheCallersOfTheRaise(const Exception& e, const std::vector<void*>& here) {
  const size_t shared = SharedWithTheRaise(e.RaisedAt(), here);
  return shared + 2 >= here.size() && shared >= 2 && e.RaisedAt().size() > shared;
}
} // namespace

// The stack is the one at the raise (the raising routine is no longer on the
// stack of the handler), and copies of the exception keep it.
TEST(RunTime, ExceptionKeepsTheStackWhereItWasRaised) {
  std::vector<void*> callers;
  try {
    RaiseRangeHere(callers);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_FALSE(e.RaisedAt().empty());
    EXPECT_TRUE(HasTheCallersOfTheRaise(e, callers));
    const Exception copy = e;
    EXPECT_TRUE(HasTheCallersOfTheRaise(copy, callers));
    EXPECT_EQ(StackTraceLines(e.RaisedAt()).size(), e.RaisedAt().size());
    // The handler's own stack is another one: the caller's frame there is
    // the catch, not the return from the raising routine.
    void* frames[64];
    const int n = backtrace(frames, 64);
    const size_t shared = SharedWithTheRaise(e.RaisedAt(), callers);
    void* returnFromRaise = callers[callers.size() - shared];
    EXPECT_EQ(std::find(frames, frames + n, returnFromRaise), frames + n);
  }
}
