/*
 * Resizes, searches and rearranges a vector whose first index is m_low. Offset turns an index into
 * a storage position and raises outside the vector, so ClearRange and Move pass their bounds
 * through it before changing an element.
 */
#include "utils/IntVec.h"

#include <algorithm>

#include "utils/RunTime.h"

void TIntVector::SetSize(int32_t n) {
  if (n < 0) RaiseRangeError();
  m_items.resize(static_cast<size_t>(n), 0);
}

size_t TIntVector::Offset(int32_t i) const {
  // Widened to 64 bits before subtracting, so an extreme index cannot wrap into the valid range.
  const int64_t byteOffset = (static_cast<int64_t>(i) - m_low) * 4;
  if (byteOffset < 0 || byteOffset >= static_cast<int64_t>(m_items.size()) * 4)
    throw Exception(Format("TGVectorN.GetPointer(%d) Size=%d", byteOffset, GetSize()));
  return static_cast<size_t>(byteOffset / 4);
}

void TIntVector::ClearRange(int32_t Start, int32_t Count) {
  if (Count <= 0) return;
  const size_t k = Offset(Start);
  if (k + Count > m_items.size()) Offset(Start + Count - 1); // raises
  std::fill_n(m_items.begin() + k, Count, 0);
}

int32_t TIntVector::IndexOf(int32_t x) const {
  for (size_t k = 0; k < m_items.size(); ++k)
    if (m_items[k] == x) return m_low + static_cast<int32_t>(k);
  return m_low - 1;
}

// Moving index 0 to 2 turns 5, 6, 7, 8 into 6, 7, 5, 8.
void TIntVector::Move(int32_t From, int32_t To) {
  if (From == To) return;
  const size_t f = Offset(From), t = Offset(To);
  if (f < t)
    std::rotate(m_items.begin() + f, m_items.begin() + f + 1, m_items.begin() + t + 1);
  else
    std::rotate(m_items.begin() + t, m_items.begin() + f, m_items.begin() + f + 1);
}
