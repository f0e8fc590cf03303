/*
 * Checks arithmetic and text conversion for quantum numbers held as twice their value, so that 3/2
 * is the integer 3 and half-integral values need no fractions. The text formats show such a number
 * as J, 2J, J+1/2 or J-1/2, and reading must undo writing in each. The last test covers the
 * expression routines, which receive undoubled values in reverse order, double them and hand them
 * to the coupling coefficients in NJ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "utils/QuantumNumber.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/nj.h"
#include "utils/njExpr.h"

using namespace QuantumNumber;
using F = TQuantumNumberFormat;

// Returns the text of an exception of type E or a class derived from it. Any other exception
// passes through and fails the test, and the fallback matches no expected message.
template <class E, class Fn> std::string MessageOf(Fn fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(QuantumNumber, ParityTrianglesAndPhases) {
  // In doubled form 2, 2, 4 means 1, 1, 2, which just closes the triangle, while 6 means 3 and
  // exceeds 1 + 1. Three halves have a half-integral sum, which is an error and not a plain false.
  EXPECT_TRUE(IsTriangle(2, 2, 4));
  EXPECT_FALSE(IsTriangle(2, 2, 6));
  EXPECT_TRUE(IsTriangle(1, 1, 0));
  EXPECT_EQ(MessageOf<Exception>([] { IsTriangle(1, 1, 1); }), "Triangle: 1 1 1");

  // The argument is a doubled exponent: 6 stands for 3 and gives (-1)^3 = -1. An odd argument
  // would be a half-integral power, so it throws.
  const int minus[][2] = {{0, 1}, {2, -1}, {-2, -1}, {4, 1}, {-4, 1}, {6, -1}};
  for (auto& c : minus)
    EXPECT_EQ(Minus(c[0]), c[1]) << c[0];
  EXPECT_EQ(MessageOf<Exception>([] { Minus(3); }), "Minus(3)");
  // A general exception, not one meant for the user.
  try {
    Minus(-1);
  } catch (const Exception& e) {
    // The exact class name is compared because the catch above would also accept a derived class.
    EXPECT_STREQ(e.ClassName(), "Exception");
  }

  EXPECT_NO_THROW(MatchOdd(3, 5));
  EXPECT_EQ(MessageOf<EReportException>([] { MatchOdd(2, 3); }),
            "Mix of integral and half integral quantum numbers: 2 3");
  // The smallest magnitude a projection can have: 7 is 7/2, whose projections come down to 1/2,
  // doubled 1; 8 is 4, which reaches 0.
  EXPECT_EQ(SmallestProjection(7), 1);
  EXPECT_EQ(SmallestProjection(8), 0);
  EXPECT_EQ(SmallestProjection(-3), 1);
}

TEST(QuantumNumber, BinomialCoefficient) {
  const int cases[][3] = {{5, 2, 10}, {5, 3, 10}, {0, 0, 1}, {7, 0, 1}, {7, 7, 1}, {12, 6, 924}};
  for (auto& c : cases)
    EXPECT_EQ(BinomialCoefficient(c[0], c[1]), c[2]) << c[0] << " " << c[1];
  // The result would be 137846528820, beyond a 32-bit int.
  EXPECT_THROW(BinomialCoefficient(40, 20), EIntOverflow);
}

TEST(QuantumNumber, ReadingText) {
  // In the J+1/2 format "2" means J = 3/2, and in J-1/2 "1" means the same, so both give 3. Format
  // 2J takes whole numbers only. The largest J accepted here is 200000, stored as 400000.
  struct Case {
    const char* text;
    F format;
    bool ok;
    int q;
  } cases[] = {
      {"3/2", F::qftJ, true, 3},         {" 7/2 ", F::qftJ, true, 7},   {"7/2", F::qft2J, false, 0},
      {"1.5", F::qftJ, true, 3},         {"1.50", F::qftJ, true, 3},    {"1.0", F::qftJ, true, 2},
      {"1.", F::qftJ, true, 2},          {".5", F::qftJ, true, 1},      {"-.5", F::qftJ, true, -1},
      {"-0.5", F::qftJ, true, -1},       {"2", F::qftJph, true, 3},     {"1", F::qftJmh, true, 3},
      {"1.5", F::qft2J, false, 0},       {"3", F::qft2J, true, 3},      {"-3", F::qft2J, true, -3},
      {"200000", F::qftJ, true, 400000}, {"200001", F::qftJ, false, 0}, {"1.7", F::qftJ, false, 0},
      {".", F::qftJ, false, 0},          {"", F::qftJ, false, 0},       {"1.5x", F::qftJ, false, 0},
      {"  ", F::qftJ, false, 0},         {"-", F::qftJ, false, 0},      {"3/4", F::qftJ, false, 0},
      {"3/2", F::qftJph, false, 0},      {"1.05", F::qftJ, false, 0},   {".0", F::qftJ, true, 0},
      {"x", F::qftJ, false, 0},          {"\t1", F::qftJ, false, 0},
  };
  for (const auto& c : cases) {
    // An arbitrary value that must survive a failed read.
    int q = 12345;
    EXPECT_EQ(TryStrToQuantumNumber(c.text, q, c.format), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(q, c.ok ? c.q : 12345) << '"' << c.text << '"';
  }
}

TEST(QuantumNumber, WritingText) {
  struct Case {
    int q;
    F format;
    const char* text;
  } cases[] = {{3, F::qftJ, "1.5"},     {4, F::qftJ, "2"},      {-1, F::qftJ, "-0.5"},
               {-3, F::qftJ, "-1.5"},   {0, F::qftJ, "0"},      {3, F::qft2J, "3"},
               {-3, F::qft2J, "-3"},    {3, F::qftJph, "2"},    {3, F::qftJmh, "1"},
               {-2, F::qftJph, "-0.5"}, {0, F::qftJmh, "-0.5"}, {-1, F::qftJph, "0"}};
  for (const auto& c : cases)
    EXPECT_EQ(QuantumNumberToStr(c.q, c.format), c.text) << c.q;
  EXPECT_STREQ(QuantumNumberFormatNames[size_t(F::qftJph)], "J+1/2");
}

TEST(QuantumNumber, TextRoundTripsIncludingNegativeValues) {
  // Negative projections shown in the J+1/2 and J-1/2 formats must read back
  // as the value that was written: the offset applies to the signed value.
  for (F f : {F::qftJ, F::qft2J, F::qftJph, F::qftJmh})
    for (int q = -41; q <= 41; ++q) {
      // The range covers both signs and both parities, so each offset format has to produce whole
      // and half-integral texts on either side of zero.
      const std::string text = QuantumNumberToStr(q, f);
      int back = 99999;
      ASSERT_TRUE(TryStrToQuantumNumber(text, back, f)) << text;
      EXPECT_EQ(back, q) << text << " format " << int(f);
    }
  int q = 0;
  ASSERT_TRUE(TryStrToQuantumNumber("-0.5", q, F::qftJph));
  EXPECT_EQ(q, -2); // J + 1/2 = -1/2: J = -1
  ASSERT_TRUE(TryStrToQuantumNumber("-1.5", q, F::qftJmh));
  EXPECT_EQ(q, -2); // J - 1/2 = -3/2: J = -1
}

TEST(NjExpr, ValueRoutinesDoubleTheirArgumentsInCallOrder) {
  // CG(0.5,0.5,0.5,-0.5,1,0): the array holds the arguments last first.
  const std::vector<double> cg = {0, 1, -0.5, 0.5, 0.5, 0.5};
  // Swapping the argument order would pair the wrong spins and projections. The exact comparison
  // works because both sides end in the same doubled integers.
  EXPECT_EQ(njExpr::CGValue(cg), NJ::CG(1, 1, 1, -1, 2, 0));
  EXPECT_NEAR(njExpr::CGValue(cg), 1 / std::sqrt(2.0), 1e-15);
  const std::vector<double> tj = {0, 0, -1, 1, 1, 1}; // threej(1,1,1,-1,0,0)
  EXPECT_NEAR(njExpr::ThreejValue(tj), 1 / std::sqrt(3.0), 1e-15);
  // Equal arguments make the order irrelevant here; the two checks above are the ones that depend
  // on it.
  const std::vector<double> sj = {1, 1, 1, 1, 1, 1};
  EXPECT_NEAR(njExpr::SixjValue(sj), 1.0 / 6, 1e-15);
  const std::vector<double> nj = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(njExpr::NinejValue(nj), NJ::NineJ(2, 2, 2, 2, 2, 2, 2, 2, 2));
  EXPECT_EQ(njExpr::Doubled(1.25), 2); // 2.5 rounds to even
  EXPECT_EQ(njExpr::Doubled(1.75), 4); // 3.5 rounds to even
  EXPECT_EQ(njExpr::Doubled(-0.5), -1);
  // Doubled this is 4e9, too large for a 32-bit int; NaN has no integer value at all. Both are
  // refused before a conversion could give a meaningless number.
  EXPECT_THROW(njExpr::Doubled(2e9), ERangeError);
  EXPECT_THROW(njExpr::Doubled(std::numeric_limits<double>::quiet_NaN()), ERangeError);
  // A single 1/2 among whole numbers gives triangles with a half-integral sum, which raises an
  // exception.
  EXPECT_THROW(njExpr::SixjValue(std::vector<double>{1, 1, 1, 1, 1, 0.5}), Exception);
}
