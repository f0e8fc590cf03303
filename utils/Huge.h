// Resizable raw memory blocks, vectors of power-of-two-sized elements over a
// block, and a memory stream whose memory is such a block (texts and XML for
// the clipboard, in-memory files). Sizes are 64-bit so spectra and line lists
// above 2 GiB fit. Clipboard transfers go through two hooks that the GUI side
// installs; without them transfers do nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "utils/Streams.h"

class TGHandle;

namespace Huge {
// Hand a block to the clipboard under a format (the block is empty
// afterwards) / fill a block with the clipboard's data of a format. Empty
// until the clipboard side installs them; test the read hook to know whether
// clipboard reading is possible.
using TClipboardHook = std::function<void(TGHandle& block, uint32_t format)>;
extern TClipboardHook CopyHandleToClipboard;
extern TClipboardHook SetHandleFromClipboard;
} // namespace Huge

class TGHandle {
public:
  TGHandle() = default;
  virtual ~TGHandle();
  TGHandle(const TGHandle&) = delete;
  TGHandle& operator=(const TGHandle&) = delete;

  int64_t Size() const { return m_size; }
  void* Memory() const { return m_memory; }
  // The bytes allocated, at least Size; only a stream's block has more.
  int64_t Capacity() const { return m_capacity; }

  void Clear();
  void Zero();
  // Reallocates to exactly n bytes keeping the first min(Size, n); n = 0
  // clears.
  void SetSize(int64_t n);
  // Memory + offset; raises "TGHandle.GetPointer(%d) Size=%d" unless
  // 0 <= offset < Size.
  void* GetPointer(int64_t offset) const;
  // Copies the size and bytes of source.
  virtual void Assign(const TGHandle& source);
  // Takes over the memory of source, destroys it and sets it to null.
  void AssignAndNil(TGHandle*& source);
  void CopyToClipboard(uint32_t format);
  void SetFromClipboard(uint32_t format);

protected:
  void* m_memory = nullptr;
  int64_t m_size = 0;

private:
  // A stream grows the memory ahead of its writes but keeps Size at the
  // bytes written, so a block taken from it never carries the unwritten rest.
  friend class THugeMemoryStream;
  void Reallocate(int64_t capacity);
  int64_t m_capacity = 0;
};

// A vector of elements of ItemSize bytes (a power of two) indexed from Low.
class TGVectorN : public TGHandle {
public:
  explicit TGVectorN(uint32_t itemSize);

  uint32_t ItemSize() const { return m_itemSize; }
  uint32_t Shift() const { return m_shift; }
  int32_t Low = 0;

  int64_t GetSize() const { return m_size >> m_shift; } // element count
  void SetSize(int64_t n);                              // elements, kept
  int64_t GetHigh() const { return Low + GetSize() - 1; }
  // Raises "TGVectorN.GetPointer(%d) Size=%d" (byte offset, count) unless
  // Low <= i <= GetHigh.
  void* GetPointer(int64_t i) const;
  // Moves element cur to position newPos, shifting those in between by one.
  void Move(int64_t cur, int64_t newPos);
  void Assign(const TGHandle& source) override;

private:
  uint32_t m_itemSize;
  uint32_t m_shift = 0;
};

// A memory stream over a TGHandle it owns; the block's size is always the
// stream's size, the memory ahead of it the block's capacity.
class THugeMemoryStream : public TCustomMemoryStream {
public:
  THugeMemoryStream();
  // Takes ownership of block; stream size = block size, position 0.
  explicit THugeMemoryStream(TGHandle* block);
  // The bytes of text; the position is left at the end.
  explicit THugeMemoryStream(std::string_view text);
  ~THugeMemoryStream() override;
  THugeMemoryStream(const THugeMemoryStream&) = delete;
  THugeMemoryStream& operator=(const THugeMemoryStream&) = delete;

  TGHandle* Handle() const { return m_handle; }
  // Forgets the block, which then outlives the stream; returns it, trimmed
  // to the stream's bytes.
  TGHandle* Disconnect();

  void SetSize(int64_t n) override; // block and stream size n; position kept
  int64_t GetCapacity() const;
  void SetCapacity(int64_t n); // stream and block size become min(n, size)
  // Grows the block to the next multiple of 64 KiB above the larger of five
  // quarters of the block and the end of the write.
  int64_t Write(const void* buffer, int64_t count) override;

  // Trims the block to the stream size and hands it to the clipboard; the
  // block and the stream are empty afterwards.
  void CopyToClipboard(uint32_t format);
  // Fills the block from the clipboard; the position is unchanged. The flag
  // has no effect.
  void SetFromClipboard(uint32_t format, bool unused = false);

private:
  void Attach();
  TGHandle* m_handle = nullptr;
};
