/*
 * Tests shell sorting in two forms: a sorter that reaches its data only through a callback, and
 * functions that sort arrays directly. The callback tests log each compared index pair, from which
 * the gaps used are recovered. The direct sorts are compared with std::sort or with short literal
 * results. The gap table is recomputed from its formula, and a byte-wise swap is tested by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "utils/ShellSort.h"

namespace {

// Records every InOrder call over its own keys.
class TKeySorter : public TShellSorter {
public:
  explicit TKeySorter(std::vector<int> keys) : Keys(std::move(keys)) {}
  bool InOrder(int32_t i, int32_t j) override {
    Calls.emplace_back(i, j);
    EXPECT_LT(i, j);
    // Equal keys count as in order, so false always means that the two keys have just been
    // exchanged.
    if (Keys[size_t(i)] <= Keys[size_t(j)]) return true;
    std::swap(Keys[size_t(i)], Keys[size_t(j)]);
    return false;
  }
  std::vector<int> Gaps() const {
    std::vector<int> g;
    // Runs of equal distance collapse into one entry, so a gap used for several passes appears
    // once.
    for (auto [i, j] : Calls)
      if (g.empty() || g.back() != j - i) g.push_back(j - i);
    return g;
  }
  std::vector<int> Keys;
  std::vector<std::pair<int, int>> Calls;
};

} // namespace

TEST(ShellSort, GapTableIsTokudasSequence) {
  // Closed form h_k = ceil((9^(k+1) - 4^(k+1)) / (5 * 4^k)), in exact integers.
  for (int k = 0; k < ShellSort::ShellSortOffsetCount; ++k) {
    // 64 bits would not do: the last entry needs 9^25, about 7.2e23.
    __int128 p9 = 9, p4 = 4, den = 5;
    for (int i = 0; i < k; ++i)
      p9 *= 9, p4 *= 4, den *= 4;
    __int128 num = p9 - p4;
    // Adding den - 1 rounds the quotient up: for k = 1, 65 / 20 = 3.25 gives 4.
    EXPECT_EQ(ShellSort::ShellSortOffsets[size_t(k)], int64_t((num + den - 1) / den)) << k;
  }
  EXPECT_EQ(ShellSort::ShellSortOffsets.back(), 510097200);
}

TEST(ShellSort, SorterCallsAndGaps) {
  struct Case {
    std::vector<int> keys;
    size_t calls; // 0: not checked
    std::vector<int> gaps;
  } cases[] = {
      {{}, 0, {}},
      {{7}, 0, {}},
      {{3, 1, 2}, 4, {1}},
      {{1, 2}, 1, {1}},
      {{4, 3, 2, 1}, 0, {1}},
      {{5, 4, 3, 2, 1}, 0, {4, 1}},
      {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0, {9, 4, 1}},
  };
  for (const auto& c : cases) {
    TKeySorter s(c.keys);
    s.Sort(int32_t(c.keys.size()));
    // For at most one key, 0 is a real expectation: no calls at all.
    if (c.calls != 0 || c.keys.size() <= 1) {
      EXPECT_EQ(s.Calls.size(), c.calls) << c.keys.size();
    }
    EXPECT_EQ(s.Gaps(), c.gaps) << c.keys.size();
    EXPECT_TRUE(std::is_sorted(s.Keys.begin(), s.Keys.end()));
  }
  TKeySorter s({3, 1, 2});
  s.Sort(3);
  // The first two calls exchange, giving 1 3 2 and then 1 2 3; the last two find everything in
  // order.
  const std::vector<std::pair<int, int>> expect{{0, 1}, {1, 2}, {0, 1}, {1, 2}};
  EXPECT_EQ(s.Calls, expect);
}

TEST(ShellSort, ArraysAgainstStdSort) {
  std::mt19937 rng(12345);
  for (int n : {2, 3, 17, 100, 1000}) {
    TIntegerArray a(static_cast<size_t>(n));
    TDoubleArray d(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // Only 50 distinct values, -25 to 24, so the larger arrays must contain duplicates.
      a[size_t(i)] = int32_t(rng() % 50) - 25;
      d[size_t(i)] = std::ldexp(double(rng()), -20) - 2000;
    }
    TIntegerArray as = a;
    TDoubleArray ds = d;
    std::sort(as.begin(), as.end());
    std::sort(ds.begin(), ds.end());
    ShellSort::Sort(a);
    // A count of -1 sorts the whole array.
    ShellSort::Sort(d, -1);
    EXPECT_EQ(a, as) << n;
    EXPECT_EQ(d, ds) << n;
  }
  TIntegerArray part{5, 4, 3, 2, 1};
  ShellSort::Sort(part, 3);
  // Only the first three elements are sorted; 2 and 1 stay behind.
  EXPECT_EQ(part, (TIntegerArray{3, 4, 5, 2, 1}));
  TIntegerArray empty;
  ShellSort::Sort(empty);
  EXPECT_THROW(ShellSort::Sort(part, 6), ERangeError);
}

TEST(ShellSort, NaNIsNeverExchanged) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  TDoubleArray d{2, nan, 1};
  // Comparisons with NaN are false, and at gap 1 the 2 and the 1 are never compared directly.
  ShellSort::Sort(d);
  EXPECT_EQ(d[0], 2);
  EXPECT_TRUE(std::isnan(d[1]));
  EXPECT_EQ(d[2], 1);
}

TEST(ShellSort, RowsOfAColumnTable) {
  TDoubleArrayArray t{{3, 1, 2}, {30, 10, 20}, {-3, -1, -2}, {0.3, 0.1, 0.2}};
  ShellSort::SortN(t);
  EXPECT_EQ(t[0], (TDoubleArray{1, 2, 3}));
  // Rows move as units, ordered by the first column.
  EXPECT_EQ(t[1], (TDoubleArray{10, 20, 30}));
  EXPECT_EQ(t[2], (TDoubleArray{-1, -2, -3}));
  EXPECT_EQ(t[3], (TDoubleArray{0.1, 0.2, 0.3}));
}

TEST(ShellSort, SwapValues) {
  char a[8] = "abcdefg", b[8] = "1234567";
  // The length is in bytes; 7 leaves both terminators alone.
  ShellSort::SwapValues(a, b, 7);
  EXPECT_STREQ(a, "1234567");
  EXPECT_STREQ(b, "abcdefg");
  double x = 1.5, y = -2;
  ShellSort::SwapValues(&x, &y, sizeof x);
  EXPECT_EQ(x, -2);
  EXPECT_EQ(y, 1.5);
}
