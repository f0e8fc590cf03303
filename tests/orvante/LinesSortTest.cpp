// Sorting the line window's list: every order the user can sort on keeps
// lines with equal keys in the order they had, and a sort of a range leaves
// the lines outside it where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "orvante/fit/LineList.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Few distinct values per key, so that every order meets many ties; the
// intensity deviation, which no order reads, holds the line's first place.
TLines TiedLines(int32_t n) {
  TLines lines;
  // Labels that start one another, digits against letters.
  const char* branches[] = {"R(10)", "P(2)", "R(9)", "", "R(9)", "R9", "Ra", "R", "R0", "r(9)"};
  const char* names[] = {"b 1", "a 2", "B 1", "c"};
  for (int32_t i = 0; i < n; ++i) {
    TLineW w;
    w.Clear();
    w.Molecule = (i % 5 == 0) ? "cn" : "CN";
    w.Upper.Manifold = (i % 2) ? "v=1" : "V=1";
    // Negative and missing J, no symmetry and no level number among them.
    w.Upper.J = (i % 11 == 0) ? LineList::NoJ : 2 * (i % 3) - 2;
    w.Upper.Symmetry = int8_t(i % 3 - 1);
    w.Line.UpperIndex = int16_t(i % 3 - 1);
    w.Lower.Manifold = "v=0";
    w.Lower.J = 2 * (i % 4);
    w.Lower.Symmetry = 0;
    w.StdDev = (i % 6 == 0) ? NaN : 0.01 * (i % 3);
    w.Line.Position = (i % 7 == 0) ? NaN : double(i % 4);
    w.Line.Strength = 0.5 * (i % 3);
    w.Line.Width = float(i % 2);
    const std::string branch = branches[i % 10];
    w.Line.Name = branch.empty() ? std::string(names[i % 4]) : branch + " : " + names[i % 4];
    w.IStdDev = i;
    lines.AddLine(w);
  }
  return lines;
}

struct Order {
  const char* name;
  TLineSortFunction compare;
};

const Order Orders[] = {{"frequency", LineList::ByFrequency}, {"branch", LineList::ByBranch},
                        {"upper", LineList::ByUpperState},    {"lower", LineList::ByLowerState},
                        {"strength", LineList::ByIntensity},  {"width", LineList::ByWidth},
                        {"std dev", LineList::ByWeight},      {"name", LineList::ByName}};

TEST(LinesSort, EveryOrderIsSortedAndKeepsTiesInPlace) {
  for (const Order& o : Orders) {
    TLines lines = TiedLines(60);
    lines.SortLines(o.compare, 0, lines.Count() - 1);
    ASSERT_EQ(lines.Count(), 60) << o.name;
    std::vector<bool> seen(60, false);
    for (int32_t i = 0; i < lines.Count(); ++i)
      seen[size_t(lines[i].IStdDev)] = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 60) << o.name << ": a line was lost";
    for (int32_t i = 1; i < lines.Count(); ++i) {
      const TLineW& a = lines[i - 1];
      const TLineW& b = lines[i];
      EXPECT_LE(o.compare(b, a), 0) << o.name << " rows " << i - 1 << "," << i;
      if (o.compare(a, b) == 0 && o.compare(b, a) == 0) {
        EXPECT_LT(a.IStdDev, b.IStdDev) << o.name << ": tie reordered at row " << i;
      }
    }
  }
}

TEST(LinesSort, RangeLeavesTheRestAlone) {
  TLines lines = TiedLines(20);
  lines.SortLines(LineList::ByIntensity, 5, 14);
  for (int32_t i = 0; i < 20; ++i) {
    if (i < 5 || i > 14) {
      EXPECT_EQ(lines[i].IStdDev, i);
    }
  }
  for (int32_t i = 6; i <= 14; ++i)
    EXPECT_GE(lines[i - 1].Line.Strength, lines[i].Line.Strength);
  // A range of one line changes nothing; a range past the end is refused.
  TLines again = lines;
  again.SortLines(LineList::ByIntensity, 7, 7);
  for (int32_t i = 0; i < 20; ++i)
    EXPECT_EQ(again[i].IStdDev, lines[i].IStdDev);
  EXPECT_ANY_THROW(lines.SortLines(LineList::ByIntensity, 0, 20));
}

} // namespace
