/*
 * Checks the real-number side of MathSup: number formatting within a width, reading numbers back,
 * limits and order of arrays, rounding and small helpers. Most tests run a table of cases through
 * one function and compare exact text or exact values, so a change in one digit or blank counts as
 * a failure. Formatting and parsing are also played against each other, by reading a formatted
 * number back and comparing it with the input. Ranges, ties, NaN and infinities appear throughout
 * because they take separate paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "utils/MathSup.h"
#include "utils/TextFile.h"

using namespace MathSup;

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The class name goes into the text, so a comparison checks the type of the exception together
// with its message.
template <class F> std::string ExceptionText(F f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message;
  }
  return "no exception";
}
} // namespace

TEST(MathSupFormat, DToSMTable) {
  // The width counts every character, sign and point included, and the zero before the point is
  // dropped: 1/3 in six places is a point and five digits, -1/3 has room for only four. Rounding
  // comes before the choice of form: 999.7 in three places becomes 1000, which is too long, so 1e3
  // is shown.
  struct Case {
    double x;
    int width;
    const char* plain;
    const char* padded; // the text before the blanks
  } cases[] = {
      {1.0 / 3, 40, ".3333333333333333", ".3333333333333333"},
      {1.0 / 3, 6, ".33333", ".33333"},
      {-1.0 / 3, 6, "-.3333", "-.3333"},
      {123.456, 40, "123.456", "123.4560000000000"},
      {123.456, 5, "123.5", "123.5"},
      {999.7, 3, "1e3", "1e3"},
      {0.0123, 4, ".012", ".012"},
      {0.006, 3, ".01", ".01"},
      {12345678.9, 6, "1.23e7", "1.23e7"},
      {1.5e-7, 10, "1.5e-7", "1.5e-7"},
      {-2.5e12, 8, "-2.5e12", "-2.5e12"},
      {1, 40, "1", "1.000000000000000"},
      {1e10, 40, "1e10", "1e10"},
      {123456789, 40, "123456789", "123456789.0000000"},
      {9.9999, 4, "10", "10.0"},
      {0, 40, "0", "0.000000000000000"},
      {2.5, 1, "2", "2"},
      {25.5, 2, "26", "26"},
      {3.14159265358979, 6, "3.1416", "3.1416"},
      {0.000123456, 8, ".0001235", ".0001235"},
      {1e-300, 8, "1e-300", "1e-300"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DToSM(c.x, c.width), c.plain) << c.x << " width " << c.width;
    std::string padded = c.padded;
    // Expected texts shorter than the width are filled with blanks on the right, as the padded
    // form does.
    if (int(padded.size()) < c.width) padded.append(size_t(c.width) - padded.size(), ' ');
    EXPECT_EQ(DToSM(c.x, c.width, -1, true), padded) << c.x << " width " << c.width;
  }
  // Digits asks for fixed notation only when it fits.
  EXPECT_EQ(DToSM(2.5, 10, 2), "2.50");
  // Two decimals would need nine characters, so the width of 5 wins and the exponent form is used.
  EXPECT_EQ(DToSM(123456.789, 5, 2), "1.2e5");
  // An exact tie that rounds to zero after the point: nothing is left.
  EXPECT_EQ(DToSM(0.05, 1), "");
  EXPECT_EQ(DToSM(0.005, 2), "");
  EXPECT_EQ(DToSM(0.05, 1, -1, true), ".0");
  EXPECT_EQ(DToSM(0.005, 2, -1, true), ".00");
  // Where the exponent form fits, such a tie shows the number.
  EXPECT_EQ(DToSM(0.0005, 4), "5e-4");
  EXPECT_EQ(DToSM(0.0005, 4, -1, true), "5e-4");
  EXPECT_EQ(DToSM(0.0025, 4), ".002"); // the tie still rounds to even where a digit remains
  // Values that are not finite, with and without Digits.
  EXPECT_EQ(DToSM(NaN, 2), "Nan");
  // Padding applies to these texts too: four characters and six blanks.
  EXPECT_EQ(DToSM(-Inf, 10, -1, true), "-Inf      ");
  EXPECT_EQ(DToSM(Inf, 10, 3), "+Inf");
}

// The "no limit" values of a parameter: the full-width text reads back as
// the same double instead of an overflow (16 digits round past the largest).
TEST(MathSupFormat, DToSMOfTheLargestDoublesReadsBack) {
  const double max = std::numeric_limits<double>::max();
  // The largest double is 1.7976931348623157e308; cut to 16 digits it rounds up to
  // 1.797693134862316e308, which no double can hold.
  for (double x : {max, -max, std::nextafter(max, 0.0), 1.7976931348623155e308}) {
    const std::string t = DToSM(x);
    double back = 0;
    ASSERT_TRUE(TryStrToFloatEx(t, back)) << t;
    EXPECT_EQ(back, x) << t;
  }
  EXPECT_EQ(DToSM(1.5e308), "1.5e308");
}

TEST(MathSupFormat, DToSMWidthIsAnUpperBound) {
  // Whatever the value, the text never exceeds the width once the width
  // can hold the shortest exponent form, and it reads back to x within the
  // digits it shows.
  const double xs[] = {1.0 / 7,   -1.0 / 7, 9.999999,  -99999.95, 0.00099996, 5e-5,
                       123456789, 1e300,    -1.5e-200, 0.5,       99.95,      -0.0449};
  // Seven places are the least that -1.5e-200 can do with, as -2e-200.
  for (double x : xs)
    for (int w = 7; w <= 24; ++w) {
      std::string t = DToSM(x, w);
      EXPECT_LE(int(t.size()), w) << x << " " << w << " " << t;
      double back;
      ASSERT_TRUE(TryStrToFloatEx(t, back)) << t;
      // within one unit of the first digit's place shifted by the digits shown
      int shown = 0;
      // Zeros before the first other digit only place the point and do not count as precision.
      bool lead = true;
      // Digits of the exponent are left out. Without an e, find returns npos and substr keeps the
      // whole text.
      for (char ch : t.substr(0, t.find('e'))) {
        if (ch < '0' || ch > '9' || (lead && ch == '0')) continue;
        lead = false;
        ++shown;
      }
      // A number shown with s significant digits is off by less than |x| * 10^(1 - s): three
      // digits allow one percent.
      EXPECT_NEAR(back, x, std::fabs(x) * std::pow(10.0, 1 - shown)) << x << " " << w << " " << t;
    }
}

TEST(MathSupFormat, DToSMAFields) {
  for (double x : {1.0, -2.5e-7, 12345.678, 0.0})
    EXPECT_EQ(DToSMA(x, 12, -1).size(), 12u) << x;
  // One blank always leads here and the number fills the other eleven places.
  EXPECT_EQ(DToSMA(2.5, 12, -1), " 2.500000000");
  EXPECT_EQ(DToSMA(2.5, 8, 2), "    2.50");
  // The number needs eight characters, more than the field of 4; it is written in full behind its
  // blank instead of being cut.
  EXPECT_EQ(DToSMA(-12345.5, 4, 1), " -12345.5");
  EXPECT_EQ(DToSMA(0.25, -1, -1), " .25");
}

TEST(MathSupFormat, DToSErrExamples) {
  struct Case {
    // The digits in brackets count units of the last place shown: 1.2346(12) means 0.0012. With an
    // exponent the error is scaled alike, so 230 becomes (23) in 1.2346(23)e5. A negative
    // errDigits writes the error as a separate number, and maxDigits caps the digits of the value,
    // which can round the error to 0.
    double value, error;
    int errDigits, maxDigits;
    const char* text;
  } cases[] = {
      {1.23456, 0.0012, 2, -1, "1.2346(12)"},
      {1.23456, 0.0012, 1, -1, "1.235(1)"},
      {123456.7, 230, 2, -1, "1.2346(23)e5"},
      {0.0012345, 0.0000021, 2, -1, "1.2345(21)e-3"},
      {-5.5, 0.25, 2, -1, "-5.50(25)"},
      {12.5, 3.7, 1, -1, "12(4)"},
      {12.5, 3.7, 2, -1, "12.5(37)"},
      {0.5, 0.05, 1, -1, "0.50(5)"},
      {1234.5, 37, 2, -1, "1234(37)"},
      {1.23456, 0.0012, -2, -1, "1.2346 0.0012"},
      {1.5, 0, 2, -1, "1.5 "},
      {1.5, NaN, 2, -1, "1.5 Nan"},
      {98765.4321, 0.01, 2, 5, "98765(0)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DToSErr(c.value, c.error, c.errDigits, c.maxDigits), c.text)
        << c.value << " " << c.error << " " << c.errDigits;
}

TEST(MathSupFormat, RoundedAndTidyTexts) {
  EXPECT_EQ(RoundedStr(1234.5678, 0.05), "1234.57");
  // Rounding goes to the decimal place of the increment's first digit, not to its multiples: 250
  // rounds to hundreds.
  EXPECT_EQ(RoundedStr(1234.5678, 250), "1200");
  EXPECT_EQ(TidyFloatToStr(1e20L), "1E20");
  EXPECT_EQ(TidyFloatToStr(2.5e-7L), "2.5E-7");
  EXPECT_EQ(TidyFloatToStr(NaN), "Nan");
}

TEST(MathSup, TryStrToFloatEx) {
  struct Case {
    const char* text;
    bool ok;
    double value; // NaN: a NaN is expected
  } cases[] = {
      {"1.5d3", true, 1500}, {"1.0D+03", true, 1000}, {"2.5e-1", true, 0.25}, {" 7 ", true, 7},
      {"NAN", true, NaN},    {"+NaN", true, NaN},     {"-Inf", true, -Inf},   {"inf", true, Inf},
      {"+INF", true, Inf},   {"Infinity", false, 0},  {"abc", false, 0},      {"", false, 0},
      {"1.5d3d", false, 0},  {"xNaN", false, 0},      {"1,5", false, 0},
  };
  for (const auto& c : cases) {
    // Both overloads start from a value that no case contains, so a failed parse that wrote to its
    // result would show.
    double d = 42;
    Extended e = 42;
    EXPECT_EQ(TryStrToFloatEx(c.text, d), c.ok) << c.text;
    EXPECT_EQ(TryStrToFloatEx(c.text, e), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(d, 42) << c.text; // unchanged on failure
      EXPECT_EQ(e, 42) << c.text;
    } else if (std::isnan(c.value)) {
      // NaN compares unequal to itself, so it needs a test of its own.
      EXPECT_TRUE(std::isnan(d) && std::isnan(e)) << c.text;
    } else {
      EXPECT_EQ(d, c.value) << c.text;
      EXPECT_EQ(double(e), c.value) << c.text;
    }
  }
  // No comparison shows the sign of a NaN; only its sign bit does.
  EXPECT_TRUE(std::signbit(double(StrToFloatEx("-NaN"))));
  EXPECT_EQ(StrToFloatEx("3.25D0"), 3.25L);
  EXPECT_EQ(ExceptionText([] { StrToFloatEx("Infinity"); }),
            "Exception: Infinity is not a valid floating point number");
}

TEST(MathSup, SetNaNKeepsLowBits) {
  double d;
  // A pattern with a different digit in nearly every place shows which bits survive: the top 16
  // become 7FF1, the lower 48 stay.
  uint64_t b = 0x123456789ABCDEF0ull, r;
  std::memcpy(&d, &b, 8);
  SetNaN(d);
  std::memcpy(&r, &d, 8);
  EXPECT_EQ(r, 0x7FF156789ABCDEF0ull);
  EXPECT_TRUE(std::isnan(d) && IsNanOrInf(d));
  float f = 1.0f;
  SetNaN(f);
  uint32_t fb;
  std::memcpy(&fb, &f, 4);
  // In a float the upper half becomes 7F90: all exponent bits set and a fraction that is not zero,
  // which is what makes it a NaN and not an infinity.
  EXPECT_EQ(fb >> 16, 0x7F90u);
  EXPECT_TRUE(std::isnan(f));
  Extended x = 1;
  SetNaN(x);
  EXPECT_TRUE(IsNanOrInf(x));
  EXPECT_TRUE(std::isnan(double(x)));
  EXPECT_TRUE(IsNanOrInf(Inf) && IsNanOrInf(-Inf) && !IsNanOrInf(1e308));
  EXPECT_TRUE(IsValidPositive(1e-300) && !IsValidPositive(0) && !IsValidPositive(Inf));
}

TEST(MathSup, Precision) {
  // The result is one unit of the last digit as written, times the power of ten: -1.5e3 gives 0.1
  // * 1000 = 100. A trailing zero counts, so 1.20 gives 0.01.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12.34", 0.01}, {"-1.5e3", 100}, {"120", 1}, {"2.50D-4", 1e-6},
               {"1.20", 0.01},  {"nan", 0},      {"+7", 1}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(Precision(c.text), c.value) << c.text;
  EXPECT_EQ(ExceptionText([] { Precision("1,5"); }), "EConvertError: Bad number:1,5");
  EXPECT_EQ(ExceptionText([] { Precision(""); }).rfind("EConvertError", 0), 0u);
}

TEST(MathSup, LimitsAndOrder) {
  double mn = 9, mx = 9;
  // NaN elements are passed over; only an array with nothing else yields NaN limits.
  Limits({NaN, 3, NaN, -1, 7}, mn, mx);
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(mx, 7);
  Limits({NaN, NaN}, mn, mx);
  EXPECT_TRUE(std::isnan(mn) && std::isnan(mx));
  // A first index above the last selects nothing and gives 0 for both limits.
  Limits({1, 2, 3}, mn, mx, 2, 1);
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 0);
  // Only indices 1 and 2 take part, both ends included.
  Limits({5, 1, 9, 4}, mn, mx, 1, 2);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 9);
  EXPECT_EQ(ExceptionText([&] {
              Limits({1, 2, 3, 4, 5}, mn, mx, 0, 9);
            }),
            "Exception: Limits: 4 0 9");
  // The text lists the highest valid index, then the requested first and last.
  EXPECT_EQ(ExceptionText([&] { Limits({1, 2}, mn, mx, -1, 1); }), "Exception: Limits: 1 -1 1");
  PositiveLimits({-1, 0, 0.5, 4}, mn, mx);
  EXPECT_EQ(mn, 0.5);
  EXPECT_EQ(mx, 4);
  PositiveLimits({-1, 0}, mn, mx);
  EXPECT_EQ(mn, 0); // no qualifying element: the last element of the range
  int32_t imn, imx;
  Limits(TIntegerArray{4, -2, 8, 3}, imn, imx);
  EXPECT_EQ(imn, -2);
  EXPECT_EQ(imx, 8);
  uint32_t umn, umx;
  // The range starts at index 1, which leaves out the 4. The large value does not fit a signed
  // 32-bit integer, so a signed comparison would take it for the smallest.
  Limits(TCardinalArray{4, 4000000000u, 8}, umn, umx, 1);
  EXPECT_EQ(umn, 8u);
  EXPECT_EQ(umx, 4000000000u);

  // Equal neighbours do not break an order. One NaN in any position does, and an array without
  // elements counts as identical.
  struct Case {
    TDoubleArray a;
    TSortOrder order;
  } cases[] = {{{1, 1, 2, 2, 5}, TSortOrder::soAscending},
               {{3, 3}, TSortOrder::soIdentical},
               {{1, NaN, 2}, TSortOrder::soNotMonotonic},
               {{NaN, 1, 2}, TSortOrder::soNotMonotonic},
               {{5, 4, 4, 6}, TSortOrder::soNotMonotonic},
               {{5, 4, 4, 1}, TSortOrder::soDescending},
               {{}, TSortOrder::soIdentical}};
  for (const auto& c : cases)
    EXPECT_EQ(LimitsAndOrder(c.a, mn, mx), c.order) << c.a.size();
  // The limits still skip the NaN that spoils the order.
  LimitsAndOrder({NaN, 3, 1}, mn, mx);
  EXPECT_EQ(mn, 1);
  EXPECT_EQ(mx, 3);
}

TEST(MathSup, RoundToIncrement) {
  // Increments of 0 and NaN return x as it is, and a negative one acts by its size. Ties go to the
  // even neighbour: 2.5 gives 2, 3.5 gives 4. For 1e30 with 1e-3 the quotient of 1e33 is past any
  // 64-bit integer, and x comes back unchanged.
  struct Case {
    Extended x, inc, result;
  } cases[] = {{7, 0, 7},
               {2.5L, 1, 2},
               {3.5L, 1, 4},
               {1e30L, 1e-3L, 1e30L},
               {1234.5678L, 3, 1235},
               {1234.5678L, -250, 1200},
               {-2.5L, 1, -2}};
  for (const auto& c : cases)
    EXPECT_EQ(RoundToIncrement(c.x, c.inc), c.result) << double(c.x);
  // 1234.57 has no exact binary form, hence the tolerance.
  EXPECT_NEAR(double(RoundToIncrement(1234.5678L, 0.05L)), 1234.57, 1e-12);
  EXPECT_EQ(RoundToIncrement(5, NaN), 5);
}

TEST(MathSup, SmallArithmetic) {
  EXPECT_EQ(IntPower(2, -3), 0.125);
  EXPECT_EQ(IntPower(10, 0), 1);
  EXPECT_EQ(IntPower(3, 5), 243);
  EXPECT_EQ(IntPower(-2, 3), -8);
  // Coefficients start with the constant: 1 + 0 * 2 + 3 * 4 = 13.
  EXPECT_EQ(Poly(2, TDoubleArray{1, 0, 3}), 13);
  EXPECT_EQ(Poly(5, TDoubleArray{4}), 4);
  EXPECT_EQ(_2(1, 2, 10), 21);
  EXPECT_EQ(_3(1, 2, 3, 10, 20), 621);
  EXPECT_EQ(_4(1, 2, 3, 4, 10, 20, 30), 1 + 10 * (2 + 20 * (3 + 4 * 30)));
  EXPECT_THROW(_2(0, 65536, 65536), EIntOverflow);
  // A blank leads even when the number alone exceeds the width.
  EXPECT_EQ(AtLeast(42, 1), " 42");
  EXPECT_EQ(AtLeast(42, 5), "   42");
  EXPECT_EQ(AtLeast(2.5, 6, 2), "  2.50");
  EXPECT_EQ(AtLeast(-2.5, 1, 1), " -2.5");
  // The two bounds may come in either order and belong to the interval; a NaN in any place gives
  // false.
  EXPECT_TRUE(Within(5.0, 10.0, 0.0));
  EXPECT_TRUE(Within(10.0, 0.0, 10.0));
  EXPECT_FALSE(Within(NaN, 0.0, 1.0));
  EXPECT_FALSE(Within(0.5, NaN, 1.0));
  EXPECT_TRUE(Within(3, 7, 3));
  double a = 3, b = 1, n = NaN;
  InOrder(a, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 3);
  // Comparisons with NaN are false, so nothing is swapped and n stays NaN.
  InOrder(n, a);
  EXPECT_TRUE(std::isnan(n));
  EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
  EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-11));
  EXPECT_TRUE(SameValue(1.0, 1.1, 0.2));
  // Only the elements that both arrays have are compared, so an empty one matches any other.
  EXPECT_TRUE(SameValues(TDoubleArray{}, TDoubleArray{5}));
  EXPECT_TRUE(SameValues(TDoubleArray{1, 2}, TDoubleArray{1, 2, 3}));
  EXPECT_FALSE(SameValues(TDoubleArray{1, 2}, TDoubleArray{1, 2.5}));
}

TEST(MathSup, WriteArray) {
  TextChannel t;
  std::string out;
  t.InOutFunc = [&](TextChannel& c) {
    out.append(c.BufPtr, size_t(c.BufPos));
    // Marks the buffer as emptied; otherwise the same characters would be delivered again.
    c.BufPos = 0;
    return 0;
  };
  t.Rewrite();
  // The last argument is the number of elements per line, each led by a blank; the -1 in the next
  // call keeps them all on one line.
  WriteArray(t, TDoubleArray{0.5, 2, -1, 3}, "Title", 2);
  WriteArray(t, TIntegerArray{1, -2, 3}, "", -1);
  WriteArray(t, TIntegerArray{1, 2}, "", 2);
  // Closing sends out what is still buffered, so out is complete only after this.
  t.Close();
  EXPECT_EQ(out, "Title\n .5 2\n -1 3\n 1 -2 3\n 1 2\n");
}
