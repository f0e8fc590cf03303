// The clipboard as the engine sees it: open and close around several puts,
// plain text, bytes under a numbered format, and reading a format into a
// stream. The engine never talks to a toolkit; the Qt layer installs its own
// clipboard, and until then an in-memory one serves (headless runs, tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "utils/UCompat.h"

class TStream;

class TClipboard {
public:
  virtual ~TClipboard() = default;
  // Opens nest; the first put of an open session replaces what the
  // clipboard held, so formats put together stay together.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // The identifier of the plain-text format.
  virtual uint32_t TextFormat() const { return UCompat::CF_PREFTEXT; }
  virtual void SetText(std::string_view text) = 0;
  virtual void SetData(uint32_t format, const void* data, size_t size) = 0;
  // Writes the data of the format into the stream; false (nothing written)
  // when the clipboard holds none.
  virtual bool GetData(uint32_t format, TStream& stream) = 0;
  virtual bool HasFormat(uint32_t format) const = 0;
};

// The headless clipboard: formats and their bytes in memory.
class TMemoryClipboard : public TClipboard {
public:
  void Open() override;
  void Close() override;
  void SetText(std::string_view text) override;
  void SetData(uint32_t format, const void* data, size_t size) override;
  bool GetData(uint32_t format, TStream& stream) override;
  bool HasFormat(uint32_t format) const override { return m_data.count(format) != 0; }
  void Clear() { m_data.clear(); }
  int32_t OpenCount() const { return m_openCount; }

private:
  void BeforePut();
  std::map<uint32_t, std::string> m_data;
  int32_t m_openCount = 0;
  bool m_emptied = false;
};

namespace Clipboard {
// The installed clipboard, or the in-memory default when none is installed.
TClipboard& Current();
// Installs a clipboard the caller keeps alive; nullptr goes back to the
// in-memory default.
void SetClipboard(TClipboard* clipboard);
// The in-memory default itself (tests look into it).
TMemoryClipboard& MemoryClipboard();

// Open ... Close, the close also after an error.
class TOpen {
public:
  TOpen() : m_clip(Current()) { m_clip.Open(); }
  ~TOpen() { m_clip.Close(); }
  TOpen(const TOpen&) = delete;
  TOpen& operator=(const TOpen&) = delete;

private:
  TClipboard& m_clip;
};
} // namespace Clipboard
