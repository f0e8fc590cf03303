#include "wutils/SlaveEdit.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "utils/Sync.h"
#include "utils/Worker.h"
#include "wutils/Detach.h"
#include "wutils/Prompts.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string OwnID() {
  TIPCServer* s = IPCcompat::IPCServer();
  return s ? s->ServerID : std::string();
}

// Replies need a channel back: a process without a server gets one named
// after its executable.
void EnsureOwnServer() {
  if (IPCcompat::IPCServer()) return;
  const std::string exe = std::filesystem::path(Detach::ApplicationExecutable()).filename();
  IPCcompat::StartServer(exe, false, &TDefaultIPCServer::Create);
}

void ClearCycle() {
  SlaveEdit::NSent = 0;
  SlaveEdit::FirstYes.clear();
  SlaveEdit::FirstNo.clear();
}

void SendLoad(const std::string& id, const std::string& file, int32_t line) {
  IPCcompat::Send3(id, "load", file, IntToStr(line));
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

TDefaultIPCServer::TDefaultIPCServer() {
  OnMessageQueued = [this](TIPCServer&) { IPCHandler(); };
}

std::unique_ptr<TIPCServer> TDefaultIPCServer::Create() {
  return std::make_unique<TDefaultIPCServer>();
}

void TDefaultIPCServer::IPCHandler() {
  if (!ReadMessage()) return;
  std::string a, b, c;
  IPCcompat::Read3(*this, a, b, c);
  if (a == "y" || a == "n") SlaveEdit::HandleReply(a, b, c);
}

namespace SlaveEdit {

int32_t NSent = 0;
std::string FirstYes;
std::string FirstNo;
std::string EditorSetting;
std::function<void(int ms)> OnAskAgain;

namespace {
// One request cycle at a time: the desktop's wait runs the event loop, from
// which a second fit command or edit request could otherwise start a cycle
// that muddles the open count of this one.
bool g_waiting = false;
bool g_interrupted = false;
// The abort flag as it was when the cycle began: only a set during the wait
// ends it, not one left over from an earlier calculation.
bool g_abortAtStart = false;

struct TCycle {
  TCycle() {
    g_waiting = true;
    g_interrupted = false;
    g_abortAtStart = Worker::Aborted.load();
  }
  ~TCycle() { g_waiting = false; }
  TCycle(const TCycle&) = delete;
  TCycle& operator=(const TCycle&) = delete;
};

bool AbortedDuringWait() {
  const bool aborted = Worker::Aborted.load();
  if (!aborted) g_abortAtStart = false;
  if (aborted && !g_abortAtStart) g_interrupted = true;
  return g_interrupted;
}

void DefaultProcessMessages(int ms) {
  Sync::ProcessMainThreadQueue();
  TIPCServer* s = IPCcompat::IPCServer();
  if (s && !IPCcompat::IPCIsThreaded())
    s->PeekMessage(ms, false);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::function<void(int)> g_processMessages;

// The server whose answer the current wait is for. A reply that comes after
// its wait has ended only lowers the open count: it must not decide the
// answer of the cycle that is current by then.
std::string g_awaited;
} // namespace

void HandleReply(const std::string& a, const std::string& b, const std::string&) {
  if (b != OwnID() && b == g_awaited) {
    if (a == "y")
      FirstYes = b;
    else if (a == "n")
      FirstNo = b;
  }
  --NSent;
}

void SetProcessMessages(std::function<void(int ms)> process) {
  g_processMessages = std::move(process);
}

bool Waiting() {
  return g_waiting;
}

bool Interrupted() {
  return g_interrupted;
}

namespace {
// Keeps the user interface and, for a server without a reader thread, the
// channel served while waiting.
void Wait(int timeoutMs, bool untilAnswered) {
  const int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    if (g_waiting && AbortedDuringWait()) break;
    const int64_t left = deadline - NowMs();
    if ((untilAnswered && NSent <= 0) || left <= 0) break;
    const int slice = int(std::min<int64_t>(left, 10));
    if (g_processMessages)
      g_processMessages(slice);
    else
      DefaultProcessMessages(slice);
  }
}
} // namespace

void WaitForReplies(int timeoutMs) {
  Wait(timeoutMs, true);
}

void SendToAllServers(const std::string& base, const std::string& command, const std::string& data,
                      int timeoutMs) {
  const std::string own = OwnID();
  TSimpleServerIterator it;
  if ((g_waiting && g_interrupted) || !it.FirstServer(base)) return;
  do {
    try {
      IPCcompat::Send3(*it.Client, command, own, data);
    } catch (const EInOutError&) {
      continue; // it stopped between the walk and the write
    }
    ++NSent;
    g_awaited = it.Name;
    WaitForReplies(timeoutMs);
    g_awaited.clear();
  } while (!(g_waiting && g_interrupted) && it.NextServer());
  it.Close();
}

bool FileInEditor(const std::string& fullName, const std::string& base, int timeoutMs) {
  ClearCycle();
  SendToAllServers(base, "?", fullName, timeoutMs);
  return !FirstYes.empty();
}

bool SaveAllWindows(const std::string& serverBase) {
  if (g_waiting) return false;
  TCycle cycle;
  ClearCycle();
  EnsureOwnServer();
  SendToAllServers(IPCcompat::EditorBase, "s", "", 1000);
  SendToAllServers(serverBase, "s", "", 1000);
  return FirstNo.empty() && !g_interrupted;
}

void LaunchEditor(const std::string& fileName, int32_t line, const std::string& editorPath,
                  const std::string& serverBase) {
  if (g_waiting) return;
  if (fileName.empty()) {
    Prompts::Current().Inform("Please choose a name for the file before editing it");
    return;
  }
  TCycle cycle;
  const std::string file = std::filesystem::absolute(fileName).lexically_normal().string();
  const std::string base = serverBase.empty() ? std::string(IPCcompat::EditorBase) : serverBase;
  EnsureOwnServer();
  if (FileInEditor(file, base, 1000)) {
    SendLoad(FirstYes, file, line);
    return;
  }
  if (g_interrupted) return;
  if (!FirstNo.empty()) {
    SendLoad(FirstNo, file, line);
    return;
  }
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    if (!Prompts::Current().ConfirmYesNo(Format("File %s does not exist. Create it?", file), false))
      return;
    TFileStream created(file, fmCreate);
  }
  // No shell: the file name reaches the editor as one argument, whatever
  // characters it holds.
  const std::string program = editorPath.empty() ? FindSlave() : editorPath;
  if (!Detach::Detach1(program, file)) {
    // No box: the user pressed a button and nothing came up, and the log
    // says why without stopping the work in hand.
    TextChannel& log = Worker::Log();
    log.WriteLn("The editor " + program + " could not be started");
    log.Flush();
    return;
  }
  if (line <= 0) return; // the editor opened it from its command line
  for (int t : {10, 100, 1000}) {
    if (OnAskAgain) OnAskAgain(t);
    Wait(t, false);
    if (g_interrupted) return;
    if (FileInEditor(file, base, t)) {
      SendLoad(FirstYes, file, line);
      return;
    }
    if (!editorPath.empty() && !FirstNo.empty()) {
      SendLoad(FirstNo, file, line);
      return;
    }
  }
}

std::string FindSlave() {
  if (!EditorSetting.empty()) return EditorSetting;
  const std::filesystem::path exe = Detach::ApplicationExecutable();
  const std::string beside = (exe.parent_path() / "quillet").string();
  if (IsExecutableFile(beside)) return beside;
  if (const char* path = std::getenv("PATH")) {
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = p.find(':', start);
      if (end == std::string::npos) end = p.size();
      const std::string dir = p.substr(start, end - start);
      if (!dir.empty() && dir[0] == '/' && IsExecutableFile(dir + "/quillet"))
        return dir + "/quillet";
      start = end + 1;
    }
  }
  return "quillet";
}

void BroadcastName(const std::string&) {}
void BringWindowToFront(void*) {}
uint32_t RegisterMessage(const std::string&) {
  return 0;
}

} // namespace SlaveEdit
