/*
 * Checks the readers that take numbers out of delimited text through a moving cursor, and the
 * array helpers built for the same kind of text. A read takes a char pointer by reference and
 * leaves it at the place where reading stopped, or at nullptr once the text is used up. The tables
 * of cases give the input together with the expected result, field count, targets and, for the
 * general separator, the cursor offset.
 */
#include "lutils/TabbedLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utils/UCompat.h"

namespace {
// Written into the targets before a read, so that a field which was empty or never reached can be
// told from one that was read.
constexpr double kU = -777; // a target left alone
}

TEST(TabbedLine, AnySeparatorTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* input;
    bool ok;
    int count;
    std::vector<double> targets; // NaN compared as NaN
    int stop;                    // offset of the cursor afterwards; -1 for nullptr
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Blanks around a comma or tab belong to that one separator, while two commas or two tabs
  // enclose an empty field. The count runs to the last field with a value: "1,2,," gives 2 but
  // ",5" gives 2 as well, since the empty first field is counted. A bad field such as the x in "1
  // x" leaves the targets and the count untouched, even though the 1 before it was readable, and
  // the cursor rests on the bad text. A line ending stops the read and is not consumed.
  const Case cases[] = {
      {"1 2 3 4", true, 4, {1, 2, 3, 4}, -1},
      {"1,,3", true, 3, {1, kU, 3, kU}, -1},
      {" 1 ,\t2 ", true, 2, {1, 2, kU, kU}, -1},
      {"1\t\t0.2", true, 3, {1, kU, 0.2, kU}, -1},
      {"1, 2 3", true, 3, {1, 2, 3, kU}, -1},
      {"Nan Inf -Inf", true, 3, {nan, inf, -inf, kU}, -1},
      {"1 x", false, 4, {kU, kU, kU, kU}, 2},
      {"\nnext", true, 0, {kU, kU, kU, kU}, 0},
      {"", true, 0, {kU, kU, kU, kU}, -1},
      {"1 2\r\n3", true, 2, {1, 2, kU, kU}, 3},
      {"1 2 3 4 5 6", true, 4, {1, 2, 3, 4}, 8},
      {"1,2,,", true, 2, {1, 2, kU, kU}, -1},
      {",5", true, 2, {kU, 5, kU, kU}, -1},
      {"1.5d3 -2E-3", true, 2, {1500, -0.002, kU, kU}, -1},
  };
  for (const Case& c : cases) {
    double t[4] = {kU, kU, kU, kU};
    const char* cur = c.input;
    // In: the number of targets available. Out: the number of fields found.
    int32_t n = 4;
    EXPECT_EQ(TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, cur, n, t), c.ok) << c.input;
    EXPECT_EQ(n, c.count) << c.input;
    for (int i = 0; i < 4; ++i) {
      // NaN compares unequal to itself, so it needs its own check.
      if (std::isnan(c.targets[size_t(i)]))
        EXPECT_TRUE(std::isnan(t[i])) << c.input;
      else
        EXPECT_EQ(t[i], c.targets[size_t(i)]) << c.input << " target " << i;
    }
    if (c.stop < 0)
      EXPECT_EQ(cur, nullptr) << c.input;
    else
      EXPECT_EQ(cur, c.input + c.stop) << c.input;
  }
  const char* none = nullptr;
  int32_t n = 4;
  double t[4];
  EXPECT_FALSE(TabbedLine::TryReadTabbedLine(TTabSeparator::tlAny, none, n, t));
}

TEST(TabbedLine, SingleSeparatorChoices) {
  struct Case {
    TTabSeparator sep;
    const char* input;
    bool ok;
    int count;
    std::vector<double> targets;
  };
  // With tab or comma chosen, blanks are trimmed from a field but do not divide it, so "1 2"
  // before a tab is one unreadable field. With blank chosen, a run of blanks and tabs is a single
  // separator.
  const Case cases[] = {
      {TTabSeparator::tlTab, " 1 \t\t 3", true, 3, {1, kU, 3}},
      {TTabSeparator::tlTab, "1 2\t3", false, 3, {kU, kU, kU}},
      {TTabSeparator::tlComma, "1,,3", true, 3, {1, kU, 3}},
      {TTabSeparator::tlComma, "1\t2,3", false, 3, {kU, kU, kU}},
      {TTabSeparator::tlBlank, "1 \t 2   3", true, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    double t[3] = {kU, kU, kU};
    const char* cur = c.input;
    int32_t n = 3;
    EXPECT_EQ(TabbedLine::TryReadTabbedLine(c.sep, cur, n, t), c.ok) << c.input;
    if (c.ok) {
      EXPECT_EQ(n, c.count) << c.input;
    }
    EXPECT_EQ(std::vector<double>(t, t + 3), c.targets) << c.input;
  }
}

TEST(TabbedLine, SkipLineEndingAndItems) {
  const char* text = "a\r\nb\nc\n\rd\n\ne";
  const char* p = text;
  EXPECT_FALSE(TabbedLine::SkipLineEnding(p));
  // An item ends at the line ending without taking it, so p now stands on the CR.
  EXPECT_TRUE(TabbedLine::SkipItem(p));
  ASSERT_TRUE(TabbedLine::SkipLineEnding(p)); // CR LF
  EXPECT_EQ(*p, 'b');
  ++p;
  ASSERT_TRUE(TabbedLine::SkipLineEnding(p)); // LF
  EXPECT_EQ(*p, 'c');
  ++p;
  ASSERT_TRUE(TabbedLine::SkipLineEnding(p)); // LF CR
  EXPECT_EQ(*p, 'd');
  ++p;
  // CR LF and LF CR are each one ending, but two equal characters are two endings, so the second
  // LF is still there to be skipped.
  ASSERT_TRUE(TabbedLine::SkipLineEnding(p)); // LF, then LF again
  EXPECT_EQ(*p, '\n');
  ASSERT_TRUE(TabbedLine::SkipLineEnding(p));
  EXPECT_EQ(*p, 'e');
  const char* q = "x\n";
  ++q;
  EXPECT_TRUE(TabbedLine::SkipLineEnding(q));
  // Nothing follows the line ending, and the end of the text is reported as nullptr rather than as
  // a pointer to the terminator.
  EXPECT_EQ(q, nullptr);

  const char* items = "abc , def\tg";
  const char* r = items;
  EXPECT_TRUE(TabbedLine::SkipItem(r));
  EXPECT_EQ(*r, 'd');
  EXPECT_TRUE(TabbedLine::SkipItem(r));
  EXPECT_EQ(*r, 'g');
  EXPECT_TRUE(TabbedLine::SkipItem(r));
  EXPECT_EQ(r, nullptr);
}

TEST(TabbedLine, ArraysAsText) {
  const TDoubleArray a = {0.1, 1e-300, -0.0, 123456789012345.0, -2.5};
  const std::string text = TabbedLine::WriteArray(a);
  EXPECT_EQ(text, "0.1\n1E-300\n-0\n123456789012345\n-2.5\n");
  const TDoubleArray b = TabbedLine::ReadArray(text);
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i], a[i]);
    // -0.0 == 0.0 holds, so the sign of zero has to be compared separately.
    EXPECT_EQ(std::signbit(b[i]), std::signbit(a[i]));
  }
  EXPECT_EQ(TabbedLine::ReadIntegerArray(" 1\t-2\r\n3 "), (TIntegerArray{1, -2, 3}));
  EXPECT_EQ(TabbedLine::ReadInt64Array("9000000000 -1"), (TInt64Array{9000000000LL, -1}));
  try {
    TabbedLine::ReadIntegerArray("1 2.5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Bad number:2.5");
  }
  // Lines that are empty or hold just blanks add no row, so the result has two rows and no empty
  // ones.
  EXPECT_EQ(TabbedLine::ReadArrayArray("1 2\n\n  \r\n3\r\n"), (TDoubleArrayArray{{1, 2}, {3}}));
  EXPECT_EQ(TabbedLine::ReadIntegerArrayArray("\n4 5 6\n7"), (TIntegerArrayArray{{4, 5, 6}, {7}}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TDoubleArray c = {nan, 1, inf, 2, -inf, 3, nan};
  // Returns how many values remain, not how many were dropped: of 7 values, two NaN and two
  // infinities go and 3 stay in their old order.
  EXPECT_EQ(TabbedLine::PurgeArray(c), 3);
  EXPECT_EQ(c, (TDoubleArray{1, 2, 3}));
}
