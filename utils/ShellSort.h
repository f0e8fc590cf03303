// The one in-place sort of the program: Shell sort with Tokuda's gaps over
// integer and double arrays, rows of a column table, and any collection whose
// TShellSorter subclass compares and exchanges two items itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "utils/MathSup.h"

namespace ShellSort {

// Tokuda's gaps 1, 4, 9, 20, 46, ... 510097200; filled by SetupOffsets at
// start-up and read-only afterwards (other sorts read it directly).
inline constexpr int ShellSortOffsetCount = 25;
extern std::array<int32_t, ShellSortOffsetCount> ShellSortOffsets;
void SetupOffsets();
void Init();

// Sort A[0 .. n-1] ascending; n < 0 means the whole array. n is limited to
// the largest gap (range error beyond). A pair with a NaN is never exchanged.
void Sort(TIntegerArray& A, int32_t n = -1);
void Sort(TDoubleArray& A, int32_t n = -1);
// A[c] is column c; sorts rows 0 .. n-1 by column 0 (n < 0: its length),
// moving the values of every column that holds both rows.
void SortN(TDoubleArrayArray& A, int32_t n = -1);
// Exchanges n bytes, four at a time, then the rest byte by byte.
void SwapValues(void* a, void* b, size_t n);

} // namespace ShellSort

class TShellSorter {
public:
  virtual ~TShellSorter() = default;
  // Called with i < j: true when items i and j are in order; otherwise the
  // subclass exchanges them itself and returns false.
  virtual bool InOrder(int32_t i, int32_t j) = 0;
  void Sort(int32_t n);
};
