// The main window's side of the inter-process channel: its server, started
// at the window's first showing and served by the desktop event loop (a
// notifier on the pipe, or the main-thread queue of a server with its own
// reader); the requests of other processes through the headless dispatcher;
// and the editor dialogue's waits, which keep the windows alive. Also the
// log window's Edit button and its request to save before each fit.
#pragma once

class TIPCRequests;
class TMainForm;

namespace MainIPC {
// Starts the server on the program's base once per window: with its own
// reader thread when the worker pool has workers. Also reads the editor
// setting ("[Editor]" "Path" of the settings file) and installs the wait's
// event pump and the log window's hooks.
void Start(TMainForm& form);
// The idle update: runs the held loads when nothing holds them any more.
void Idle(TMainForm& form);
// The end of the program (or of the window): what is held or queued is
// dropped and the server goes, outside any handler. Does nothing for a
// window that did not start it.
void Stop(TMainForm* form = nullptr);
// The running dispatcher, nullptr before the first showing.
TIPCRequests* Requests();
} // namespace MainIPC
