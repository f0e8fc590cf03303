/*
 * Holds the bytes of each format in a map under its number, and hands out either the installed
 * clipboard or this in-memory one. Both setters pass through BeforePut, which decides from the
 * session state whether the old formats go first.
 */
#include "wutils/Clipboard.h"

#include "utils/Streams.h"

void TMemoryClipboard::Open() {
  // Only the outermost Open resets the flag, so puts in a nested session join those already made.
  if (m_openCount++ == 0) m_emptied = false;
}

void TMemoryClipboard::Close() {
  if (m_openCount > 0) --m_openCount;
}

void TMemoryClipboard::BeforePut() {
  // Outside an open session every put stands alone.
  if (m_openCount == 0 || !m_emptied) m_data.clear();
  if (m_openCount > 0) m_emptied = true;
}

void TMemoryClipboard::SetText(std::string_view text) {
  BeforePut();
  m_data[TextFormat()] = std::string(text);
}

void TMemoryClipboard::SetData(uint32_t format, const void* data, size_t size) {
  BeforePut();
  m_data[format] = std::string(static_cast<const char*>(data), size);
}

bool TMemoryClipboard::GetData(uint32_t format, TStream& stream) {
  auto it = m_data.find(format);
  if (it == m_data.end()) return false;
  // A format stored with no bytes still counts as held.
  if (!it->second.empty()) stream.WriteBuffer(it->second.data(), int64_t(it->second.size()));
  return true;
}

namespace Clipboard {

namespace {
TClipboard* g_installed = nullptr;
}

TMemoryClipboard& MemoryClipboard() {
  static TMemoryClipboard clip;
  return clip;
}

TClipboard& Current() {
  return g_installed ? *g_installed : MemoryClipboard();
}

void SetClipboard(TClipboard* clipboard) {
  g_installed = clipboard;
}

} // namespace Clipboard
