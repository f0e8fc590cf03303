/*
 * Manages malloc'ed memory blocks at three levels: raw bytes, fixed-size elements indexed from a
 * movable lower bound, and a stream that writes into a block it owns. A block keeps its size apart
 * from its capacity, which lets the stream grow ahead of its writes. The stream also holds its own
 * pointer and size, so these are refreshed after the block changes. Once disconnected, a stream
 * has no block, and writing, resizing or clipboard calls raise.
 */
#include "utils/Huge.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace Huge {
TClipboardHook CopyHandleToClipboard;
TClipboardHook SetHandleFromClipboard;
} // namespace Huge

// ---------------------------------------------------------------------------
// TGHandle

TGHandle::~TGHandle() {
  std::free(m_memory);
}

void TGHandle::Clear() {
  std::free(m_memory);
  m_memory = nullptr;
  m_size = 0;
  m_capacity = 0;
}

void TGHandle::Zero() {
  if (m_size > 0) std::memset(m_memory, 0, size_t(m_size));
}

void TGHandle::SetSize(int64_t n) {
  if (n < 0) RaiseRangeError();
  if (n == 0) {
    Clear();
    return;
  }
  // Equal size alone is not enough to return: a block with spare capacity still has to be trimmed
  // to n bytes.
  if (n == m_size && n == m_capacity) return;
  Reallocate(n);
  m_size = n;
}

void TGHandle::Reallocate(int64_t capacity) {
  // Zero is handled apart because realloc with size 0 need not return a usable block, and a null
  // result would be taken for lack of memory.
  if (capacity == 0) {
    Clear();
    return;
  }
  // A failed reallocation keeps the old block and its size intact.
  void* p = std::realloc(m_memory, size_t(capacity));
  if (!p) throw EOutOfMemory("Out of memory");
  m_memory = p;
  m_capacity = capacity;
  m_size = std::min(m_size, capacity);
}

void* TGHandle::GetPointer(int64_t offset) const {
  if (offset < 0 || offset >= m_size)
    throw Exception(Format("TGHandle.GetPointer(%d) Size=%d", offset, m_size));
  return static_cast<char*>(m_memory) + offset;
}

void TGHandle::Assign(const TGHandle& source) {
  if (&source == this) return;
  TGHandle::SetSize(source.m_size);
  if (m_size > 0) std::memcpy(m_memory, source.m_memory, size_t(m_size));
}

void TGHandle::AssignAndNil(TGHandle*& source) {
  if (!source || source == this) return;
  std::free(m_memory);
  m_memory = source->m_memory;
  m_size = source->m_size;
  m_capacity = source->m_capacity;
  // The source must let go of the memory before it is deleted, or its destructor would free the
  // block just taken over.
  source->m_memory = nullptr;
  source->m_size = 0;
  source->m_capacity = 0;
  delete source;
  source = nullptr;
}

void TGHandle::CopyToClipboard(uint32_t format) {
  if (Huge::CopyHandleToClipboard) Huge::CopyHandleToClipboard(*this, format);
}

void TGHandle::SetFromClipboard(uint32_t format) {
  if (Huge::SetHandleFromClipboard) Huge::SetHandleFromClipboard(*this, format);
}

// ---------------------------------------------------------------------------
// TGVectorN

TGVectorN::TGVectorN(uint32_t itemSize) : m_itemSize(itemSize) {
  if (itemSize == 0) RaiseRangeError();
  if (!std::has_single_bit(itemSize))
    throw Exception(Format("TGVectorN: item size %d is not a power of two", itemSize));
  // For a power of two the trailing zero count is its logarithm, so 8-byte items give a shift of 3
  // and i << 3 equals i * 8.
  m_shift = uint32_t(std::countr_zero(itemSize));
}

void TGVectorN::SetSize(int64_t n) {
  int64_t bytes;
  // The byte count is checked for overflow before the block is touched, so a refused size leaves
  // the vector as it was.
  if (n < 0 || __builtin_mul_overflow(n, int64_t(m_itemSize), &bytes)) RaiseRangeError();
  TGHandle::SetSize(bytes);
}

void* TGVectorN::GetPointer(int64_t i) const {
  if (i < Low || i > GetHigh())
    throw Exception(
        Format("TGVectorN.GetPointer(%d) Size=%d", (i - Low) * int64_t(m_itemSize), GetSize()));
  // With Low = 1 and 8-byte items, element 3 lies at byte (3 - 1) << 3 = 16.
  return static_cast<char*>(m_memory) + ((i - Low) << m_shift);
}

void TGVectorN::Move(int64_t cur, int64_t newPos) {
  if (m_itemSize > 256) throw Exception(Format("TGVectorN.Move: ItemSize=%d", m_itemSize));
  char* from = static_cast<char*>(GetPointer(cur));
  char* to = static_cast<char*>(GetPointer(newPos));
  if (from == to) return;
  // This buffer holds the moving element while its neighbours slide over its place; its length is
  // the reason for the 256-byte limit above. Moving index 1 to 3 in A B C D gives A C D B.
  unsigned char item[256];
  std::memcpy(item, from, m_itemSize);
  if (cur < newPos)
    std::memmove(from, from + m_itemSize, size_t(to - from));
  else
    std::memmove(to + m_itemSize, to, size_t(from - to));
  std::memcpy(to, item, m_itemSize);
}

void TGVectorN::Assign(const TGHandle& source) {
  if (auto* v = dynamic_cast<const TGVectorN*>(&source)) {
    // Bytes of another element size would be cut up wrongly, so this raises before Low or the data
    // change. A plain block has no element size to compare and leaves Low alone.
    if (v->m_itemSize != m_itemSize)
      throw Exception(Format("TGVectorN.Assign: ItemSize: %d <> %d", v->m_itemSize, m_itemSize));
    Low = v->Low;
  }
  TGHandle::Assign(source);
}

// ---------------------------------------------------------------------------
// THugeMemoryStream

THugeMemoryStream::THugeMemoryStream() : m_handle(new TGHandle) {
  Attach();
}

THugeMemoryStream::THugeMemoryStream(TGHandle* block) : m_handle(block ? block : new TGHandle) {
  Attach();
}

THugeMemoryStream::THugeMemoryStream(std::string_view text) : m_handle(new TGHandle) {
  m_handle->TGHandle::SetSize(int64_t(text.size()));
  if (!text.empty()) std::memcpy(m_handle->Memory(), text.data(), text.size());
  Attach();
  m_position = m_size;
}

THugeMemoryStream::~THugeMemoryStream() {
  delete m_handle;
}

// Points the stream at the block's present memory and size, needed whenever the block may have
// been reallocated or refilled.
void THugeMemoryStream::Attach() {
  if (m_handle)
    SetPointer(m_handle->Memory(), m_handle->Size());
  else
    SetPointer(nullptr, 0);
}

TGHandle* THugeMemoryStream::Disconnect() {
  TGHandle* h = m_handle;
  if (h) h->TGHandle::SetSize(m_size);
  m_handle = nullptr;
  SetPointer(nullptr, 0); // the stream no longer looks at the block's memory
  m_position = 0;
  return h;
}

namespace {
[[noreturn]] void Disconnected() {
  throw EStreamError("Stream write error");
}
} // namespace

void THugeMemoryStream::SetSize(int64_t n) {
  if (!m_handle) Disconnected();
  m_handle->TGHandle::SetSize(n);
  SetPointer(m_handle->Memory(), n);
}

int64_t THugeMemoryStream::GetCapacity() const {
  return m_handle ? m_handle->Capacity() : 0;
}

void THugeMemoryStream::SetCapacity(int64_t n) {
  if (!m_handle) Disconnected();
  if (n < 0) RaiseRangeError();
  m_handle->Reallocate(n);
  // The size is read back from the block because Reallocate may have cut it: 100 bytes with n = 40
  // leave 40.
  SetPointer(m_handle->Memory(), m_handle->Size());
}

int64_t THugeMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!m_handle) Disconnected();
  const int64_t p = m_position;
  const int64_t e = CheckedAdd64(p, count);
  int64_t size = m_size;
  if (e > size) {
    const int64_t block = m_handle->Capacity();
    if (e > block) {
      const int64_t quarterMore = CheckedMul64(block, 5) / 4;
      // Setting the low 16 bits and adding 1 rounds up to a multiple of 65536. A first write of 10
      // bytes allocates 65536; one byte more than a full 65536 block gives max(81920, 65537),
      // rounded to 131072.
      m_handle->Reallocate(CheckedAdd64(std::max(quarterMore, e) | 65535, 1));
    }
    size = e;
  }
  std::memcpy(static_cast<char*>(m_handle->Memory()) + p, buffer, size_t(count));
  // The block's size follows the write at once, and the pointer is set again because Reallocate
  // may have moved the memory.
  m_handle->m_size = size;
  SetPointer(m_handle->Memory(), size);
  m_position = e;
  return count;
}

void THugeMemoryStream::CopyToClipboard(uint32_t format) {
  if (!m_handle) Disconnected();
  // Spare capacity is dropped first, so that the hook receives a block holding just the stream's
  // bytes.
  m_handle->TGHandle::SetSize(m_size);
  m_handle->CopyToClipboard(format);
  Attach();
  if (m_size == 0) m_position = 0;
}

void THugeMemoryStream::SetFromClipboard(uint32_t format, bool) {
  if (!m_handle) Disconnected();
  m_handle->SetFromClipboard(format);
  Attach();
}
