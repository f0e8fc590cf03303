/*
 * Keeps bit n in word n / 64 at position n % 64 and works on whole words where it can. Sets may
 * share their words after a plain assignment: SetSize and CopySet replace the words, while the
 * other changes write in place and show in every alias.
 */
#include "utils/BigSet.h"

#include "utils/RunTime.h"

void TBigSet::SetSize(int32_t n) {
  if (n < 0) RaiseRangeError();
  m_size = n;
  // 64 bits need one word and 65 need two; writing it as (n - 1) / 64 + 1 cannot overflow for a
  // large n.
  const size_t words = n == 0 ? 0 : static_cast<size_t>(n - 1) / 64 + 1;
  auto bits = std::make_shared<std::vector<uint64_t>>(*m_bits);
  bits->resize(words, 0);
  m_bits = std::move(bits);
}

void TBigSet::SetBitN(uint32_t n) {
  const size_t w = n / 64;
  if (w >= m_bits->size()) RaiseRangeError();
  (*m_bits)[w] |= uint64_t(1) << (n % 64);
}

bool TBigSet::GetBitN(uint32_t n) const {
  const size_t w = n / 64;
  if (w >= m_bits->size()) RaiseRangeError();
  return ((*m_bits)[w] >> (n % 64)) & 1;
}

void TBigSet::Clear() {
  for (uint64_t& w : *m_bits)
    w = 0;
}

void TBigSet::CopySet(const TBigSet& Other) {
  if (&Other == this) return;
  // Gives this set fresh words first, so the copying below cannot touch an alias of the old ones.
  SetSize(Other.m_size);
  auto& d = *m_bits;
  const auto& s = *Other.m_bits;
  for (size_t k = 0; k < d.size() && k < s.size(); ++k)
    d[k] = s[k];
}

void TBigSet::OrIn(const TBigSet& Other) {
  auto& d = *m_bits;
  const auto& s = *Other.m_bits;
  if (s.size() < d.size()) RaiseRangeError();
  for (size_t k = 0; k < d.size(); ++k)
    d[k] |= s[k];
}

// Reports whether any bit was new, so a caller can repeat unions until nothing changes.
bool TBigSet::OrInChanged(const TBigSet& Other) {
  auto& d = *m_bits;
  const auto& s = *Other.m_bits;
  if (s.size() < d.size()) RaiseRangeError();
  bool changed = false;
  for (size_t k = 0; k < d.size(); ++k) {
    uint64_t w = d[k] | s[k];
    if (w != d[k]) changed = true;
    d[k] = w;
  }
  return changed;
}

bool TBigSet::AndNonZero(const TBigSet& Other) const {
  const auto& a = *m_bits;
  const auto& b = *Other.m_bits;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; ++k)
    if (a[k] & b[k]) return true;
  return false;
}

// Moves every bit up by one, carrying bit 63 into the next word. The top bit of the last word
// drops out and bit 0 becomes 0.
void TBigSet::RotateLeft() {
  auto& d = *m_bits;
  uint64_t carry = 0;
  for (uint64_t& w : d) {
    uint64_t next = w >> 63;
    w = (w << 1) | carry;
    carry = next;
  }
}

void TBigSet::RotateRight() {
  auto& d = *m_bits;
  uint64_t carry = 0;
  // Runs from the last word down, because each word's lowest bit becomes bit 63 of the word below.
  for (size_t k = d.size(); k-- > 0;) {
    uint64_t next = d[k] & 1;
    d[k] = (d[k] >> 1) | (carry << 63);
    carry = next;
  }
}
