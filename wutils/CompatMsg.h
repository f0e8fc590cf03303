// A component kept for platforms that pass window messages between programs.
// Registering its message always yields 0 here, so it never receives one and
// its Status never changes; nothing in the program creates it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TCompatMsg {
public:
  using TReceived = std::function<void(TCompatMsg& sender, int32_t w, int32_t l, bool& handled)>;

  TCompatMsg() = default;
  ~TCompatMsg();
  TCompatMsg(const TCompatMsg&) = delete;
  TCompatMsg& operator=(const TCompatMsg&) = delete;

  std::string MessageName;
  int32_t Status = 0;
  bool DesignMode = false;

  const TReceived& OnReceived() const { return m_onReceived; }
  const TReceived& OnResultReceived() const { return m_onResultReceived; }
  void SetOnReceived(TReceived h);
  void SetOnResultReceived(TReceived h);

  // The message number MessageName registers as (0 on this platform).
  uint32_t MessageNumber() const;
  // Delivers a received message; inert unless a main window exists and the
  // message has a number.
  void DoOnReceived(int32_t w, int32_t l, bool& handled);

private:
  void UpdateListed();
  TReceived m_onReceived, m_onResultReceived;
  bool m_listed = false;
};

namespace CompatMsg {
// Whether the application has a main window (the desktop program sets it).
extern bool MainWindowExists;
// The components with a handler, in the order they got one.
int ListedCount();
} // namespace CompatMsg
