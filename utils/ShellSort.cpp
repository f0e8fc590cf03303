/*
 * Sorts by exchange passes over shrinking gaps. One shared driver knows nothing of the items: a
 * callback compares two positions, exchanges them if needed and reports the outcome, and the
 * array, column and subclass sorts supply their own. The gap table starts as zeros, so Init or
 * SetupOffsets must run first; until then sorting one or more items ends in the range error.
 */
#include "utils/ShellSort.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace ShellSort {

std::array<int32_t, ShellSortOffsetCount> ShellSortOffsets{};

void SetupOffsets() {
  ShellSortOffsets[0] = 1;
  double x = 1.0;
  for (int k = 1; k < ShellSortOffsetCount; ++k) {
    // x itself stays unrounded: 3.25 and 8.3125 give the gaps 4 and 9, whereas continuing from the
    // rounded 4 would give 10.
    x = 2.25 * x + 1;
    ShellSortOffsets[size_t(k)] = int32_t(std::ceil(x));
  }
}

void Init() {
  SetupOffsets();
}

namespace {

// The common passes: inOrder(i, j) compares, exchanges when needed and says
// whether the pair was in order. Every pair of a pass is visited.
template <class F> void ShellPasses(int32_t n, F inOrder) {
  size_t k = 0;
  while (ShellSortOffsets[k] < n) {
    ++k;
    if (k >= ShellSortOffsets.size()) RaiseRangeError(); // n beyond the largest gap
  }
  // Begins with the largest gap below n: for n = 10 the search stops at 20 and the passes use 9, 4
  // and 1. With n <= 1 no pass runs.
  while (k > 0) {
    const int32_t g = ShellSortOffsets[--k];
    bool clean;
    do {
      // inOrder stands left of && so that it still runs once clean is false.
      clean = true;
      for (int32_t i = 0; i < n - g; ++i)
        clean = inOrder(i, i + g) && clean;
    } while (!clean);
  }
}

int32_t Count(int32_t n, size_t size) {
  if (n < 0) return ToInt32(int64_t(size));
  if (size_t(n) > size) RaiseRangeError();
  return n;
}

template <class T> void SortArray(std::vector<T>& A, int32_t n) {
  n = Count(n, A.size());
  T* a = A.data();
  ShellPasses(n, [a](int32_t i, int32_t j) {
    if (!(a[i] > a[j])) return true; // a NaN never compares greater
    std::swap(a[i], a[j]);
    return false;
  });
}

} // namespace

void Sort(TIntegerArray& A, int32_t n) {
  SortArray(A, n);
}

void Sort(TDoubleArray& A, int32_t n) {
  SortArray(A, n);
}

void SortN(TDoubleArrayArray& A, int32_t n) {
  if (A.empty()) {
    if (n > 0) RaiseRangeError();
    return;
  }
  n = Count(n, A[0].size());
  TDoubleArray& key = A[0];
  ShellPasses(n, [&](int32_t i, int32_t j) {
    if (!(key[size_t(i)] > key[size_t(j)])) return true;
    // Since i < j, a column that holds row j also holds row i. Column 0 is exchanged here too,
    // which keeps key in step with the rows.
    for (TDoubleArray& column : A)
      if (size_t(j) < column.size()) std::swap(column[size_t(i)], column[size_t(j)]);
    return false;
  });
}

void SwapValues(void* a, void* b, size_t n) {
  auto* p = static_cast<unsigned char*>(a);
  auto* q = static_cast<unsigned char*>(b);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t x, y;
    std::memcpy(&x, p + i, 4);
    std::memcpy(&y, q + i, 4);
    std::memcpy(p + i, &y, 4);
    std::memcpy(q + i, &x, 4);
  }
  for (; i < n; ++i)
    std::swap(p[i], q[i]);
}

} // namespace ShellSort

void TShellSorter::Sort(int32_t n) {
  ShellSort::ShellPasses(n, [this](int32_t i, int32_t j) { return InOrder(i, j); });
}
