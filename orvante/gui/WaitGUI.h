// The desktop program's wait of the worker pool: a worker waits plainly; the
// main thread, which is the GUI thread, keeps the windows alive while it
// waits (repaint, the progress window's Abort) by processing window events
// at most every 0.2 s between short waits on the event. Workers that set an
// event or queue work for the main thread wake the event loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "utils/Sync.h"
#include "utils/Worker.h"

namespace CommandLine {

TWaitResult WaitGUI(const std::atomic<TEvent*>& event, uint32_t timeout, bool checkAbort,
                    const Worker::TOnShowStatus& showStatus);

// The interval between two rounds of window events during a wait, in ms.
inline constexpr int32_t kProcessMessagesInterval = 200;

// Installs WaitGUI as the pool's wait and the wake-up of the event loop
// (the work other threads queue for the main thread then runs whenever the
// loop wakes); Uninstall puts the plain wait back.
void InstallWaitGUI();
void UninstallWaitGUI();

} // namespace CommandLine
