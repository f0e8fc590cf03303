// The dialogue with the companion editor and with other copies of the
// program over the inter-process channel: open a file at a line in an editor
// that already shows it (or in any running one, or by starting the editor),
// and ask every editor and copy to save its windows before files are read
// again. All of it runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "wutils/IPCcompat.h"

// The fallback server of a process that had none: it passes the replies
// "y" and "n" to SlaveEdit::HandleReply and ignores everything else.
class TDefaultIPCServer : public TIPCServer {
public:
  TDefaultIPCServer();
  void IPCHandler();
  static std::unique_ptr<TIPCServer> Create();
};

namespace SlaveEdit {
// The current request cycle: requests not yet answered, and the most recent
// servers that answered "y" and "n".
extern int32_t NSent;
extern std::string FirstYes;
extern std::string FirstNo;
// The editor program a setting names; empty: FindSlave looks for it.
extern std::string EditorSetting;
// Called with t before each of the waits after starting the editor (tests).
extern std::function<void(int ms)> OnAskAgain;
// Runs the user interface for at most ms milliseconds while a request cycle
// waits for replies. The default serves the main-thread queue and, for a
// server without a reader thread, reads its pipe; the desktop program puts
// its event loop in place (nullptr restores the default).
void SetProcessMessages(std::function<void(int ms)> process);
// True while a request cycle waits: replies arrive, requests of other
// processes are answered and the user may click, but a second cycle is
// refused (SaveAllWindows false, LaunchEditor does nothing).
bool Waiting();
// True when the last cycle's wait ended because the abort flag was set
// during it: the answers it lacks count as a refusal.
bool Interrupted();

// Opens the file at the line in an editor; an empty base means the editor's.
// An editor that cannot be started leaves one line in the log.
void LaunchEditor(const std::string& fileName, int32_t line, const std::string& editorPath,
                  const std::string& serverBase);
// Asks every editor, then every server of the base, to save; true when none
// answered "n". False at once while another cycle waits, and when the abort
// flag ended the wait.
bool SaveAllWindows(const std::string& serverBase);
void SendToAllServers(const std::string& base, const std::string& command, const std::string& data,
                      int timeoutMs);
void WaitForReplies(int timeoutMs);
void HandleReply(const std::string& a, const std::string& b, const std::string& c);
// Starts a request cycle asking the servers of the base whether they show
// the file; true when one answered "y" (it is then in FirstYes).
bool FileInEditor(const std::string& fullName, const std::string& base, int timeoutMs);
// The editor program: the setting, else "quillet" beside the executable or
// along the search path, else "quillet".
std::string FindSlave();

// Nothing to do on this platform.
void BroadcastName(const std::string& name);
void BringWindowToFront(void* window);
uint32_t RegisterMessage(const std::string& name);
} // namespace SlaveEdit
