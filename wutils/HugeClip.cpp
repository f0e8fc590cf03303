/*
 * Moves bytes between memory blocks and the current clipboard, with plain text ending in a zero
 * byte on the way in and cut at its first one on the way out. The Huge hooks lead here once Init
 * has run.
 */
#include "wutils/HugeClip.h"

#include <cstring>
#include <string_view>

#include "utils/Huge.h"
#include "wutils/Clipboard.h"

namespace HugeClip {

void DoCopyHandleToClipboard(TGHandle& block, uint32_t format) {
  TClipboard& clip = Clipboard::Current();
  if (format == clip.TextFormat()) {
    if (block.Size() == 0) {
      clip.SetText(std::string_view());
    } else {
      const int64_t n = block.Size();
      // strlen below needs a terminator inside the block: "ab" without one grows from 2 to 3
      // bytes.
      if (static_cast<const char*>(block.Memory())[n - 1] != 0) {
        block.SetSize(n + 1);
        static_cast<char*>(block.Memory())[n] = 0;
      }
      const char* p = static_cast<const char*>(block.Memory());
      clip.SetText(std::string_view(p, std::strlen(p)));
    }
  } else {
    clip.SetData(format, block.Memory(), size_t(block.Size()));
  }
  block.Clear();
}

void DoSetHandleFromClipboard(TGHandle& block, uint32_t format) {
  block.Clear();
  TClipboard& clip = Clipboard::Current();
  // The stream writes into the caller's block; it must never destroy it,
  // whatever happens while the data is copied.
  THugeMemoryStream s(&block);
  // Declared after s and so destroyed before it: Disconnect runs ahead of the stream's destructor,
  // also when GetData throws.
  struct TRelease {
    THugeMemoryStream& s;
    ~TRelease() { s.Disconnect(); }
  } release{s};
  clip.GetData(format, s);
  const int64_t n = s.Position();
  if (format == clip.TextFormat()) {
    const char* p = static_cast<const char*>(block.Memory());
    if (n == 0 || p[n - 1] != 0) {
      const char zero = 0;
      s.WriteBuffer(&zero, 1);
    }
  }
  s.SetSize(s.Position());
}

void Init() {
  Huge::CopyHandleToClipboard = &DoCopyHandleToClipboard;
  Huge::SetHandleFromClipboard = &DoSetHandleFromClipboard;
}

} // namespace HugeClip
