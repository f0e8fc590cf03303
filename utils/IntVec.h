// Vectors of 32-bit integers over the growable element store: eigenvector-to-
// basis assignments, sort orders and row orders. Indices are relative to Low
// (0, or 1 for the column form).
#pragma once

#include <cstdint>

#include "utils/Huge.h"

class TIntVector : public TGVectorN {
public:
  explicit TIntVector(int32_t Size = 0);

  // New elements are 0.
  void SetSize(int32_t n);
  int32_t GetValue(int32_t i) const { return *static_cast<const int32_t*>(GetPointer(i)); }
  void SetValue(int32_t i, int32_t x) { *static_cast<int32_t*>(GetPointer(i)) = x; }
  void ClearRange(int32_t Start, int32_t Count);
  void Clear() { ClearRange(Low, static_cast<int32_t>(GetSize())); }
  int32_t* FirstItem() { return static_cast<int32_t*>(m_memory); }
  const int32_t* FirstItem() const { return static_cast<const int32_t*>(m_memory); }
  // Index of the first element equal to x, or Low - 1.
  int32_t IndexOf(int32_t x) const;
  // Takes element From out, shifts those between one place towards From and
  // puts it at To.
  void Move(int32_t From, int32_t To) { TGVectorN::Move(From, To); }
};

class TIntColumnVector : public TIntVector {
public:
  explicit TIntColumnVector(int32_t Size = 0) : TIntVector(Size) { Low = 1; }
};
