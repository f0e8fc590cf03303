// Clipboard transfers of memory blocks: the two routines that the memory
// blocks' clipboard hooks call, over the current clipboard. Init installs them.
#pragma once

#include <cstdint>

class TGHandle;

namespace HugeClip {
// Puts the block's bytes on the clipboard under the format (plain text up to
// its first zero byte for the text format); the block is empty afterwards.
void DoCopyHandleToClipboard(TGHandle& block, uint32_t format);
// Fills the block with the clipboard's data of the format; plain text always
// ends with a zero byte (one zero byte when there is none).
void DoSetHandleFromClipboard(TGHandle& block, uint32_t format);
// Installs the two routines as Huge::CopyHandleToClipboard and
// Huge::SetHandleFromClipboard.
void Init();
} // namespace HugeClip
