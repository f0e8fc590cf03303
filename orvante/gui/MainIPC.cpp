#include "orvante/gui/MainIPC.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "orvante/app/IPCRequests.h"
#include "orvante/app/LineEditor.h"
#include "orvante/gui/LogUnit.h"
#include "orvante/gui/MainForm.h"
#include "utils/IniFiles.h"
#include "utils/Sync.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/IPCcompat.h"
#include "wutils/SlaveEdit.h"
#include "wutils/gui/GuiCommand.h"

namespace MainIPC {

namespace {

struct TState {
  QPointer<TMainForm> Form;
  TMainForm* Owner = nullptr;
  std::unique_ptr<TIPCRequests> Requests;
  std::unique_ptr<QSocketNotifier> Notifier;
};
TState* g_state = nullptr;

// The wait of a request cycle: the windows are served (clicks, timers, the
// pipe's notifier, the main-thread queue of a threaded server) for at most
// ms milliseconds, and the wait returns early when something happened.
void PumpEvents(int ms) {
  Sync::ProcessMainThreadQueue();
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Sync::ProcessMainThreadQueue();
}

void ReadEditorSetting() {
  std::unique_ptr<TCustomIniFile> ini = UCompat::GetIniFile("Orvante", false);
  SlaveEdit::EditorSetting = ini->ReadString("Editor", "Path", "");
}

} // namespace

TIPCRequests* Requests() {
  return g_state ? g_state->Requests.get() : nullptr;
}

void Start(TMainForm& form) {
  if (g_state) return;
  ReadEditorSetting();
  auto state = std::make_unique<TState>();
  state->Form = &form;
  state->Owner = &form;
  state->Requests = std::make_unique<TIPCRequests>(form.Document());
  TIPCRequests& requests = *state->Requests;
  QPointer<TMainForm> window = &form;
  requests.BringToFront = [window] {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
  };
  // A dialog runs an event loop of its own: a project replaced under it
  // would leave the dialog acting on a model that is gone.
  requests.WindowsIdle = [] { return QApplication::activeModalWidget() == nullptr; };
  requests.RequestIdle = [window] {
    if (window) window->RequestUpdateActions();
  };
  const bool threaded = Worker::NWorkers() > 0;
  try {
    IPCcompat::StartServer(IPCcompat::OrvanteBase, threaded);
  } catch (const std::exception& e) {
    // The program works without the channel; the log says why no editor
    // or other copy reaches it.
    TextChannel& log = Worker::Log();
    log.WriteLn(e.what());
    log.Flush();
  }
  TIPCServer* server = IPCcompat::IPCServer();
  // Records are dispatched on the main thread in both cases: a threaded
  // server hands them over through the main-thread queue.
  if (server) server->OnMessageQueued = [&requests](TIPCServer& s) { requests.IPCHandler(s); };
  if (server && !threaded) {
    // The event loop watches the pipe: no timer polls it.
    state->Notifier = std::make_unique<QSocketNotifier>(server->Handle(), QSocketNotifier::Read);
    QSocketNotifier* notifier = state->Notifier.get();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
      if (TIPCServer* s = IPCcompat::IPCServer()) s->PeekMessage(0, false);
      // A sender that died in mid-record leaves the pipe quiet: one look
      // after the channel's limit drops what it left.
      QTimer::singleShot(IPCcompat::IncompleteRecordMs + 10, notifier, [] {
        if (TIPCServer* s = IPCcompat::IPCServer()) s->PeekMessage(0, false);
      });
    });
  }
  g_state = state.release();
  SlaveEdit::SetProcessMessages(&PumpEvents);
  TLogForm::BeforeFitCommand = [] {
    // Without a channel of our own no editor could answer: the fit goes on.
    if (!IPCcompat::IPCServer()) return true;
    return SlaveEdit::SaveAllWindows(IPCcompat::OrvanteBase);
  };
  TLogForm::EditObservations = [](const std::string& fileName) {
    LineEditor::LaunchLineEditor(fileName, -1);
  };
}

void Idle(TMainForm& form) {
  if (!g_state || g_state->Owner != &form) return;
  if (!g_state->Requests->RunHeld()) return;
  // Held by a calculation or a wait: look again shortly.
  QPointer<TMainForm> window = &form;
  QTimer::singleShot(100, &form, [window] {
    if (window) window->RequestUpdateActions();
  });
}

void Stop(TMainForm* form) {
  if (!g_state || (form && g_state->Owner != form)) return;
  std::unique_ptr<TState> state(g_state);
  g_state = nullptr;
  TLogForm::BeforeFitCommand = nullptr;
  TLogForm::EditObservations = nullptr;
  SlaveEdit::SetProcessMessages(nullptr);
  state->Notifier.reset();
  state->Requests->ClearHeld();
  if (TIPCServer* s = IPCcompat::IPCServer()) s->OnMessageQueued = nullptr;
  IPCcompat::StopServer();
}

} // namespace MainIPC
