// The whole-table operations of the data tables on small tables in memory:
// the sort order against the cases users rely on and against an exchange
// sort written independently, the duplicate equality and list against a
// plain first-match search, and the find-next scoring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "wutils/TableOps.h"

using namespace TableOps;

namespace {

constexpr double E = std::numeric_limits<double>::quiet_NaN();

// Rows of values (NaN empty) into a table of that many columns.
TMemoryTable Table(const std::vector<std::vector<double>>& rows) {
  const int32_t cols = rows.empty() ? 1 : int32_t(rows[0].size());
  TMemoryTable t(int32_t(rows.size()), cols);
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c)
      t.SetCell(int32_t(r) + 1, int32_t(c) + 1, rows[r][c], !std::isnan(rows[r][c]));
  return t;
}

std::vector<double> Column(const TMemoryTable& t, int32_t col) {
  std::vector<double> v;
  for (int32_t r = 1; r <= const_cast<TMemoryTable&>(t).NRows(); ++r)
    v.push_back(t.At(r, col));
  return v;
}

void ExpectColumn(const TMemoryTable& t, int32_t col, const std::vector<double>& want) {
  const std::vector<double> got = Column(t, col);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "row " << i + 1;
    else
      EXPECT_EQ(got[i], want[i]) << "row " << i + 1;
  }
}

} // namespace

TEST(TableOpsSort, EmptiesLastInBothDirectionsAndTiesKeepTheirOrder) {
  struct Case {
    int dir;
    std::vector<double> x, wantX, wantTag;
  } cases[] = {
      {1, {3, 1, E, 2}, {1, 2, 3, E}, {2, 4, 1, 3}},
      {-1, {3, 1, E, 2}, {3, 2, 1, E}, {1, 4, 2, 3}},
      // Equal keys: their order before the sort stays, up or down.
      {1, {2, 1, 2, 1, E, 2}, {1, 1, 2, 2, 2, E}, {2, 4, 1, 3, 6, 5}},
      {-1, {2, 1, 2, 1, E, 2}, {2, 2, 2, 1, 1, E}, {1, 3, 6, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows;
    for (size_t i = 0; i < c.x.size(); ++i)
      rows.push_back({c.x[i], double(i + 1)});
    TMemoryTable t = Table(rows);
    SortRows(t, t.NRows(), 1, c.dir);
    ExpectColumn(t, 1, c.wantX);
    ExpectColumn(t, 2, c.wantTag);
  }
}

TEST(TableOpsSort, SortAllOrdersByTheIndependentColumnsThenTheObservation) {
  TMemoryTable t = Table({{2, 5}, {1, 7}, {2, 3}, {1, 4}});
  SortAll(t, 4, 1);
  ExpectColumn(t, 1, {1, 1, 2, 2});
  ExpectColumn(t, 2, {4, 7, 3, 5});
}

namespace {

// The exchange sort the table window used to run: gap halving, passes at a
// gap until none exchanges, ties broken by the row before the sort.
std::vector<double> ExchangeSort(std::vector<double> key, int dir) {
  const int n = int(key.size());
  std::vector<int> before(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    before[size_t(i)] = i;
  auto compare = [&](int a, int b) {
    const bool ha = !std::isnan(key[size_t(a)]), hb = !std::isnan(key[size_t(b)]);
    if (ha && hb) {
      if (key[size_t(a)] < key[size_t(b)]) return -dir;
      if (key[size_t(a)] > key[size_t(b)]) return dir;
      return 0;
    }
    if (ha) return -1;
    if (hb) return 1;
    return 0;
  };
  int gap = n;
  while (gap > 1) {
    gap /= 2;
    bool exchanged;
    do {
      exchanged = false;
      for (int j = 0; j + gap < n; ++j) {
        const int c = compare(j + gap, j);
        if (c < 0 || (c == 0 && before[size_t(j + gap)] < before[size_t(j)])) {
          std::swap(key[size_t(j)], key[size_t(j + gap)]);
          std::swap(before[size_t(j)], before[size_t(j + gap)]);
          exchanged = true;
        }
      }
    } while (exchanged);
  }
  std::vector<double> tags;
  for (int b : before)
    tags.push_back(double(b + 1));
  return tags;
}

} // namespace

TEST(TableOpsSort, AgreesWithAnExchangeSortOnRandomTablesWithTiesAndEmpties) {
  std::mt19937 rng(97);
  std::uniform_int_distribution<int> value(0, 9);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 1 + trial * 3;
    std::vector<double> key;
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < n; ++i) {
      const int v = value(rng);
      key.push_back(v == 0 ? E : double(v % 5));
      rows.push_back({key.back(), double(i + 1)});
    }
    for (int dir : {1, -1}) {
      TMemoryTable t = Table(rows);
      SortRows(t, n, 1, dir);
      ExpectColumn(t, 2, ExchangeSort(key, dir));
    }
  }
}

TEST(TableOpsDuplicates, ToleranceZeroIsRelativeOneInTenToTheTwelve) {
  struct Case {
    double a, b, tol;
    bool same;
  } cases[] = {
      {1, 1 + 1e-13, 0, true},    {1, 1 + 1e-11, 0, false},
      {0, 5e-13, 0, true},        {0, 2e-12, 0, false}, // the absolute floor
      {1e6, 1e6 + 5e-7, 0, true}, {1e6, 1e6 + 2e-6, 0, false},
      {1, 1.05, 0.1, true},       {1, 1.2, 0.1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameValue(c.a, c.b, c.tol), c.same) << c.a << " " << c.b;
    EXPECT_EQ(SameValue(c.b, c.a, c.tol), c.same);
  }
  const double a[] = {1, 2}, b[] = {1, 2 + 1e-11};
  EXPECT_FALSE(SameTuple(a, b, 2, 0));
  EXPECT_TRUE(SameTuple(a, b, 1, 0));
}

TEST(TableOpsDuplicates, RemoveEmptiesTheFirstValueOfEveryRepeatBelowItsFirstRow) {
  TMemoryTable t = Table({{1, 10}, {2, 20}, {1, 30}, {1, 40}, {E, 50}});
  TValueList list;
  EXPECT_EQ(MakeValueList(t, 1, 0, list), 2);
  EXPECT_EQ(list.NValues(), 2);
  EXPECT_EQ(list.Counts, (std::vector<int32_t>{3, 1}));
  const double two = 2, three = 3;
  EXPECT_EQ(FindValues(list, &two, 0), 1);
  EXPECT_EQ(FindValues(list, &three, 0), -1);
  EXPECT_EQ(FindDataRow(t, 1, &two, 0), 2);
  EXPECT_EQ(RemoveDuplicates(t, list), 2);
  ExpectColumn(t, 1, {1, 2, E, E, E});
  ExpectColumn(t, 2, {10, 20, 30, 40, 50});
}

TEST(TableOpsDuplicates, ListMatchesAFirstMatchSearchUnderATolerance) {
  // With a tolerance, equality is not transitive: a row belongs to the
  // first tuple it equals, which the index must find as a scan would.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> step(0, 40);
  for (double tol : {0.0, 0.15}) {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 300; ++i)
      rows.push_back({step(rng) * 0.1, double(step(rng) % 3), 0});
    TMemoryTable t = Table(rows);
    TValueList list;
    const int32_t dups = MakeValueList(t, 2, tol, list);
    std::vector<std::vector<double>> tuples;
    std::vector<int32_t> counts;
    int32_t want = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      size_t k = 0;
      while (k < tuples.size() && !SameTuple(tuples[k].data(), rows[r].data(), 2, tol))
        ++k;
      if (k == tuples.size()) {
        tuples.push_back({rows[r][0], rows[r][1]});
        counts.push_back(1);
      } else {
        ++counts[k];
        ++want;
      }
      EXPECT_EQ(list.RowTuple[r], int32_t(k));
    }
    EXPECT_EQ(dups, want);
    EXPECT_EQ(list.Counts, counts);
  }
}

TEST(TableOpsFindNext, StopsAtARepeatOrReportsAStepAgainstTheOrder) {
  struct Case {
    std::vector<double> x;
    int32_t from;
    TFindResult result;
    int32_t row;
  } cases[] = {
      {{1, 2, 2, 3, E, E}, 1, TFindResult::Found, 3},
      {{1, 3, 2, 4, E, E}, 1, TFindResult::Suspect, 3},
      {{1, 2, 3, 4, E, E}, 1, TFindResult::None, -1},
      // Descending data: the order is learnt from the first change.
      {{4, 3, 2, 1}, 1, TFindResult::None, -1},
      {{4, 3, 3, 1}, 1, TFindResult::Found, 3},
      // The search goes on past the end from the top.
      {{5, 5, 6, 7}, 3, TFindResult::Found, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows;
    for (double v : c.x)
      rows.push_back({v});
    TMemoryTable t = Table(rows);
    const TFindNext f = FindNextDuplicate(t, 1, c.from);
    EXPECT_EQ(f.Result, c.result) << c.x[1];
    EXPECT_EQ(f.Row, c.row) << c.x[1];
  }
}

TEST(TableOpsFindNext, TwoColumnsWeighTheFasterChangingOneLeast) {
  // x2 changes every row, x1 every three rows: a repeat of both is found,
  // a new x1 with x2 starting again is no step against the order.
  TMemoryTable t = Table({{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 2}, {2, 3}});
  const TFindNext f = FindNextDuplicate(t, 2, 1);
  EXPECT_EQ(f.Result, TFindResult::Found);
  EXPECT_EQ(f.Row, 6);
  TMemoryTable sorted = Table({{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}});
  EXPECT_EQ(FindNextDuplicate(sorted, 2, 1).Result, TFindResult::None);
}
