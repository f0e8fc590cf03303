#include "orvante/gui/WaitGUI.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "orvante/engine/Progress.h"
#include "orvante/gui/ProgressForm.h"
#include "utils/RunTime.h"
#include "wutils/gui/GuiCommand.h"

namespace CommandLine {

namespace {

using TClock = std::chrono::steady_clock;
// Touched on the main thread only. A steady clock: the wall clock may jump.
TClock::time_point g_lastProcessMessages{};

// Bounds the sleep of a wait for the next window message, so that a set
// that woke nobody is still seen within the interval.
QPointer<QTimer> g_sleepBound;
QMetaObject::Connection g_awake, g_aboutToBlock;

[[noreturn]] void RaiseSystemError() {
  throw Exception(Format("System Error.  Code: %d.  %s", errno, std::strerror(errno)));
}

void WakeEventLoop() {
  if (QAbstractEventDispatcher* d =
          QAbstractEventDispatcher::instance(qApp ? qApp->thread() : nullptr))
    d->wakeUp();
}

void ProcessMessages(bool checkAbort, const Worker::TOnShowStatus& showStatus) {
  if (showStatus)
    showStatus(checkAbort);
  else
    Progress::SetProgress(Progress::CurrentProgress(), -1, checkAbort);
  // Input reaches only the progress window (its Abort); paints, timers
  // and posted work pass.
  ProgressForm::ProcessEventsGuarded();
  g_lastProcessMessages = TClock::now();
}

// Window events are served once the event loop runs (the start-up's work,
// the command line's files, comes before the first of them, as the
// program's entry orders it), and never inside a paint: a replot that
// calculates while its window paints would start a second paint inside it.
bool LoopRunning() {
  return QThread::currentThread()->loopLevel() > 0 && GuiCommand::PaintDepth() == 0;
}

bool Due() {
  return LoopRunning() && TClock::now() - g_lastProcessMessages >
                              std::chrono::milliseconds(kProcessMessagesInterval);
}

void SleepForNextMessage() {
  if (!g_sleepBound) {
    g_sleepBound = new QTimer(qApp);
    g_sleepBound->setSingleShot(true);
  }
  g_sleepBound->start(kProcessMessagesInterval);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

TWaitResult WaitGUI(const std::atomic<TEvent*>& event, uint32_t timeout, bool checkAbort,
                    const Worker::TOnShowStatus& showStatus) {
  if (!Sync::IsMainThread() || !QCoreApplication::instance())
    return Worker::SimpleWait(event, timeout, true, {});
  auto abandoned = [&] {
    return (checkAbort && Worker::Aborted.load()) || QCoreApplication::closingDown() ||
           !event.load();
  };
  if (abandoned()) return TWaitResult::wrAbandoned;
  if (Due()) ProcessMessages(checkAbort, showStatus);
  TEvent* e = event.load();
  if (!e) return TWaitResult::wrAbandoned;
  if (timeout == 0 && LoopRunning()) {
    // Asleep until a window message or a worker's wake-up arrives, for at
    // most the interval; a message that is not the event's sends it back to
    // sleep.
    const auto until = TClock::now() + std::chrono::milliseconds(kProcessMessagesInterval);
    for (;;) {
      TWaitResult r = e->WaitFor(0);
      if (r == TWaitResult::wrError) RaiseSystemError();
      if (r != TWaitResult::wrTimeout || TClock::now() >= until || abandoned()) return r;
      SleepForNextMessage();
      e = event.load();
      if (!e) return TWaitResult::wrAbandoned;
    }
  }
  // The wait in slices of the interval, with the window events between
  // them: a long timeout must not freeze the windows.
  const auto start = TClock::now();
  for (;;) {
    uint32_t slice = uint32_t(kProcessMessagesInterval);
    bool last = false;
    if (timeout != INFINITE) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
      const int64_t left = std::max<int64_t>(int64_t(timeout) - spent, 0);
      last = left <= slice;
      slice = uint32_t(std::min<int64_t>(slice, left));
    }
    const TWaitResult r = e->WaitFor(slice);
    if (r == TWaitResult::wrError) RaiseSystemError();
    if (r != TWaitResult::wrTimeout || last) return r;
    if (abandoned()) return TWaitResult::wrAbandoned;
    if (Due()) ProcessMessages(checkAbort, showStatus);
    e = event.load();
    if (!e) return TWaitResult::wrAbandoned;
  }
}

void InstallWaitGUI() {
  Worker::SetDoWait(&WaitGUI);
  Sync::SetWakeMainThread(&WakeEventLoop);
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
    // A worker's Synchronize (a log line, say) waits for the main thread:
    // the loop serves it whenever it wakes or is about to sleep.
    g_awake = QObject::connect(d, &QAbstractEventDispatcher::awake,
                               [] { Sync::ProcessMainThreadQueue(); });
    g_aboutToBlock = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock,
                                      [] { Sync::ProcessMainThreadQueue(); });
  }
}

void UninstallWaitGUI() {
  QObject::disconnect(g_awake);
  QObject::disconnect(g_aboutToBlock);
  Sync::SetWakeMainThread(nullptr);
  Worker::SetDoWait(nullptr);
  delete g_sleepBound.data();
}

} // namespace CommandLine
