// The requests other processes send this copy of the program over the
// inter-process channel: the editor's and other copies' "is this your
// project?", "save your work" and "load this project at a line", and the
// replies to this copy's own requests. Another process's word never
// discards or overwrites unsaved work: a load asks first, a save happens
// only for a titled project with changes, and nothing that replaces the
// project runs while a calculation holds the busy flag or a request cycle
// of this copy waits for its replies.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class TIPCServer;
class TMainDocument;

class TIPCRequests {
public:
  explicit TIPCRequests(TMainDocument& document);
  TIPCRequests(const TIPCRequests&) = delete;
  TIPCRequests& operator=(const TIPCRequests&) = delete;

  // ---- the window side (empty: nothing happens)
  std::function<void()> BringToFront;
  // Shows a line of the lines window and centres the plot on it; by default
  // the lines window's model (when there is one) highlights the row and the
  // plot is centred when the mixture replots automatically.
  std::function<void(int32_t line)> GotoLine;
  // Whether the lines window holds changes not yet in the project; by
  // default the lines window's model's Modified.
  std::function<bool()> LinesModified;
  // Asks for an idle update, where held requests run.
  std::function<void()> RequestIdle;
  // Whether the windows may have the project replaced now: false while a
  // dialog of theirs waits for the user (empty: always).
  std::function<bool()> WindowsIdle;

  // The server's message handler: takes the queued message and dispatches
  // its three strings.
  void IPCHandler(TIPCServer& server);
  void Handle(const std::string& kind, const std::string& first, const std::string& second);

  // A load waits while a calculation runs, a request cycle waits or a
  // dialog is open; a newer one replaces it.
  bool MayLoadNow() const;
  // Runs the held loads when nothing holds them back (the idle update);
  // true when some are still held.
  bool RunHeld();
  size_t HeldCount() const { return m_held.size(); }
  // The end of the program: what is held is dropped unrun.
  void ClearHeld() { m_held.clear(); }

  // The default GotoLine.
  void ShowLine(int32_t line);

private:
  struct THeldLoad {
    std::string FileName;
    std::string Line;
  };
  void Query(const std::string& requester, const std::string& fileName);
  void Save(const std::string& requester, const std::string& data);
  void Load(const THeldLoad& load);
  std::string OwnID() const;

  TMainDocument& m_document;
  std::deque<THeldLoad> m_held;
  bool m_running = false;
};

namespace IPCRequests {
// The line number of a "load" request: a whole number above 0, else 0 (no
// line to show).
int32_t LineOf(const std::string& text);
} // namespace IPCRequests
