// Vectors of 32-bit integers: eigenvector-to-basis assignments, sort orders
// and row orders. Indices are relative to Low (0, or 1 for the column form).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TIntVector {
public:
  explicit TIntVector(int32_t Size = 0) { SetSize(Size); }
  virtual ~TIntVector() = default;

  int32_t GetSize() const { return static_cast<int32_t>(m_items.size()); }
  int32_t Low() const { return m_low; }
  int32_t High() const { return m_low + GetSize() - 1; }

  // New elements are 0.
  void SetSize(int32_t n);
  int32_t GetValue(int32_t i) const { return m_items[Offset(i)]; }
  void SetValue(int32_t i, int32_t x) { m_items[Offset(i)] = x; }
  void ClearRange(int32_t Start, int32_t Count);
  void Clear() { ClearRange(m_low, GetSize()); }
  int32_t* FirstItem() { return m_items.data(); }
  const int32_t* FirstItem() const { return m_items.data(); }
  // Index of the first element equal to x, or Low - 1.
  int32_t IndexOf(int32_t x) const;
  void Move(int32_t From, int32_t To);

protected:
  size_t Offset(int32_t i) const;

  int32_t m_low = 0;
  std::vector<int32_t> m_items;
};

class TIntColumnVector : public TIntVector {
public:
  explicit TIntColumnVector(int32_t Size = 0) : TIntVector(Size) { m_low = 1; }
};
