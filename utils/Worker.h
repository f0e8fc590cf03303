// The pool of worker threads and the per-thread identity (thread index,
// name, log channel). The main thread is the only dispatcher: it reserves a
// free worker (FindWorker / FindWorkerWait), fills in the job and starts it
// (StartWork), and later waits until all workers are free again. With no
// workers every job runs inline in the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "utils/Sync.h"
#include "utils/TextFile.h"

class TWorkerThread;
class TextChannel;

// A worker factory: the pool creates all its workers through the one given
// to StartWorkers (index in the pool, the creating thread's log channel).
using TWorkerClass = TWorkerThread* (*)(int32_t index, TextChannel& logText);

namespace Worker {
void StartWorkersImpl(int32_t n, TWorkerClass workerClass);
}

class TWorkerThread {
public:
  // Created suspended; Resume starts the thread.
  TWorkerThread(int32_t index, TextChannel& logText);
  virtual ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  void Resume();
  void Terminate() { m_terminated.store(true); }
  bool Terminated() const { return m_terminated.load(); }

  void StartWork();
  void SetBusy(bool value);
  void Discard(bool wait);
  bool Busy() const { return m_busy.load(); }
  // The exception that escaped the thread body, if any.
  std::exception_ptr FatalException() const;
  bool Finished() const { return m_finished.load(); }

  const int32_t Index;
  TextChannel* const LogText;
  TEvent WorkEvent{false, false};
  TEvent DoneEvent{true, true};
  const int FPUMask;

protected:
  virtual void DoWork() = 0;
  virtual void Execute();
  virtual void DoTerminate();

private:
  void ThreadMain();
  std::thread m_thread;
  std::atomic<bool> m_busy{true};
  std::atomic<bool> m_terminated{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_discarded{false}; // counted in the pool's discards
  // Guards the hand-over between Discard and a thread that frees itself.
  std::mutex m_life;
  bool m_freeOnTerminate = false;
  bool m_threadEnded = false;
  std::exception_ptr m_fatal;
  friend void Worker::StartWorkersImpl(int32_t, TWorkerClass);
};

namespace Worker {

using TOnShowStatus = std::function<void(bool returnOnAbort)>;
// Every wait of the pool goes through the installed wait function. The
// event variable may hold nil (the wait is then abandoned) and is read
// anew by each call, so a changed or cleared event is seen.
using TWaitFunction = TWaitResult (*)(const std::atomic<TEvent*>& event, uint32_t timeout,
                                      bool returnOnAbort, const TOnShowStatus& showStatus);

// The calling thread's log channel. A worker's lines go whole to the channel
// of the thread that created it; the main thread's is bound by the shell.
TextChannel& Log();

void StartWorkers(int32_t n, TWorkerClass workerClass = nullptr);
int32_t NWorkers();
int32_t NFreeWorkers();
TWorkerThread* FindWorker();
TWorkerThread* FindWorkerWait();
// The worker at a position of the pool (main thread), or null.
TWorkerThread* WorkerAt(int32_t i);

void WaitAllWorkersFree(const TOnShowStatus& showStatus, uint32_t timeout);
void WaitNoBusyWorkers(const TOnShowStatus& showStatus, uint32_t timeout);
[[noreturn]] void AbortCalculation();

TWaitResult SimpleWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                       const TOnShowStatus& showStatus);
TWaitResult DoWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                   const TOnShowStatus& showStatus = {});
void SetDoWait(TWaitFunction f); // the shell installs its own at start

// Process-wide request to stop the current calculation.
extern std::atomic<bool> Aborted;

void AtThreadEnd(void (*proc)());
std::string ThreadName();
int32_t ThreadIndex();
// One more than the highest thread index ever handed out: the size for
// arrays indexed by thread index.
int32_t ThreadIndexLimit();
void SetThreadName(const std::string& name, bool noOSName = false);
void SetThreadState(char letter);
std::string ThreadState();

// Reports a caught exception unless it is expected (or the silent abort).
void ConsiderException(TextChannel& t, const std::exception& e);

// Heap figures (bytes) copied by each worker when it goes idle.
struct THeapStatus {
  uint32_t MaxHeapSize = 0, MaxHeapUsed = 0, CurrHeapSize = 0, CurrHeapUsed = 0, CurrHeapFree = 0;
};
int64_t MemoryInUse();

void SaveThreadStatus();
void ShowThreadStatus(TextChannel& t);

void Init();
void Done();

} // namespace Worker
