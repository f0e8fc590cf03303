#include "utils/IntVec.h"

#include <cstring>

#include "utils/RunTime.h"

TIntVector::TIntVector(int32_t Size) : TGVectorN(4) {
  SetSize(Size);
}

void TIntVector::SetSize(int32_t n) {
  const int64_t old = GetSize();
  TGVectorN::SetSize(n);
  if (n > old) std::memset(FirstItem() + old, 0, sizeof(int32_t) * (n - old));
}

void TIntVector::ClearRange(int32_t Start, int32_t Count) {
  if (Count <= 0) return;
  int32_t* p = static_cast<int32_t*>(GetPointer(Start));
  GetPointer(static_cast<int64_t>(Start) + Count - 1); // the whole range lies inside
  std::memset(p, 0, sizeof(int32_t) * Count);
}

int32_t TIntVector::IndexOf(int32_t x) const {
  const int32_t* p = FirstItem();
  const int64_t n = GetSize();
  for (int64_t k = 0; k < n; ++k)
    if (p[k] == x) return Low + static_cast<int32_t>(k);
  return Low - 1;
}
