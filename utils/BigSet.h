// A bit set of any size in 64-bit words, with the whole-set operations that
// block detection needs (unions and intersection tests cost n/64 words).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TBigSet {
public:
  int32_t Size() const { return m_size; }
  int32_t WordCount() const { return static_cast<int32_t>(m_bits->size()); }
  const std::vector<uint64_t>& Bits() const { return *m_bits; }

  void SetSize(int32_t n);
  void SetBitN(uint32_t n);
  bool GetBitN(uint32_t n) const;
  void Clear();
  void CopySet(const TBigSet& Other);
  void OrIn(const TBigSet& Other);
  bool OrInChanged(const TBigSet& Other);
  bool AndNonZero(const TBigSet& Other) const;
  void RotateLeft();
  void RotateRight();

private:
  int32_t m_size = 0;
  // Plain assignment shares the words on purpose: a change made through one
  // copy is seen through the other (the block search keeps aliases to sets
  // it later extends). SetSize and CopySet give a set words of its own.
  std::shared_ptr<std::vector<uint64_t>> m_bits = std::make_shared<std::vector<uint64_t>>();
};
