#include "utils/Worker.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <execinfo.h>
#include <fenv.h>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "utils/Profile.h"
#include "utils/Sysinfo.h"
#include "utils/TextAssign.h"
#include "utils/UCompat.h"

namespace Worker {

std::atomic<bool> Aborted{false};

namespace {

std::vector<TWorkerThread*> Workers; // main thread only
std::atomic<int32_t> FnWorkers{0};
std::atomic<int32_t> FnFreeWorkers{0}; // changed under BusyLock, read without it
std::atomic<int32_t> FnDiscards{0};
std::atomic<TEvent*> AnyWorkerFree{nullptr};
std::atomic<TEvent*> AllWorkersFree{nullptr};
std::atomic<bool> Initialized{false};
std::atomic<TWaitFunction> g_doWait{&SimpleWait};
std::vector<void (*)()> ThreadEndProcs; // written at start-up only
std::vector<bool> ThreadIndicesUsed;    // under BusyLock
std::atomic<int32_t> g_indexLimit{0};
std::atomic<int32_t> g_stateLength{2};
std::atomic<char> g_threadState[256];
std::vector<bool> SavedThreadStatus;

thread_local int32_t t_threadIndex = 0;
thread_local bool t_isWorker = false;
thread_local std::string t_myThreadName;

TReentrantLock& BusyLock() {
  static TReentrantLock lock;
  return lock;
}

void InitWorker() {
  static std::once_flag once;
  std::call_once(once, [] {
    AnyWorkerFree.store(new TEvent(true, false));
    AllWorkersFree.store(new TEvent(true, false));
    BusyLock();
    Initialized.store(true);
  });
}

// Polls (bounded) until every discarded worker has been destroyed; the main
// thread keeps serving its queue meanwhile, since an ending worker may wait
// for it to deliver its last log line.
bool WaitForDiscards(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (FnDiscards.load() > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (Sync::IsMainThread()) Sync::ProcessMainThreadQueue();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

} // namespace

} // namespace Worker

// ---------------------------------------------------------------------------
// TWorkerThread

using namespace Worker;

TWorkerThread::TWorkerThread(int32_t index, TextChannel& logText)
    : Index(index), LogText(&logText), FPUMask(fegetexcept()) {
  InitWorker();
  std::lock_guard<TReentrantLock> l(BusyLock());
  FnWorkers.fetch_add(1);
  SetBusy(true); // no counter change; brings the pool events up to date
}

TWorkerThread::~TWorkerThread() {
  Discard(true);
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
  FnWorkers.fetch_sub(1);
  try {
    SetBusy(m_busy.load()); // refreshes the pool events for the smaller pool
  } catch (...) {
  }
  if (m_discarded.load()) FnDiscards.fetch_sub(1);
  Worker::SetThreadState('T');
}

void TWorkerThread::Resume() {
  m_thread = std::thread(&TWorkerThread::ThreadMain, this);
}

std::exception_ptr TWorkerThread::FatalException() const {
  auto* self = const_cast<TWorkerThread*>(this);
  std::lock_guard<std::mutex> l(self->m_life);
  return m_fatal;
}

void TWorkerThread::ThreadMain() {
  t_isWorker = true;
  std::exception_ptr fatal;
  try {
    Execute();
  } catch (...) {
    fatal = std::current_exception();
  }
  try {
    DoTerminate();
  } catch (...) {
  }
  bool freeSelf;
  {
    std::lock_guard<std::mutex> l(m_life);
    m_fatal = fatal;
    m_threadEnded = true;
    freeSelf = m_freeOnTerminate;
    m_finished.store(true);
  }
  if (freeSelf) {
    delete this;
    return;
  }
  // A worker that died before going idle would keep its creator waiting.
  if (fatal)
    if (TEvent* e = AllWorkersFree.load()) e->SetEvent();
}

void TWorkerThread::Execute() {
  Worker::SetThreadName("Worker " + IntToStr(Index), false);
  TextChannel& log = Worker::Log();
  TextAssign::AssignTextFile(log, *LogText);
  log.Rewrite();
  feenableexcept(FPUMask);
  fedisableexcept(FE_ALL_EXCEPT & ~FPUMask);
  for (;;) {
    {
      // A discard that came before the first idle found the worker busy and
      // did not wake it; without this test it would wait for a job forever.
      std::lock_guard<TReentrantLock> l(BusyLock());
      if (Terminated()) break;
      SetBusy(false);
    }
    Worker::SetThreadState('I');
    WorkEvent.WaitFor(INFINITE);
    Worker::SetThreadState('D');
    if (!Terminated()) {
      try {
        DoWork();
      } catch (const std::exception& e) {
        Worker::ConsiderException(Worker::Log(), e);
      } catch (...) {
        Worker::ConsiderException(Worker::Log(), Exception("Unknown exception"));
      }
    }
    // A terminated worker leaves still busy, so it never counts as free again.
    if (Terminated()) break;
  }
  log.Close();
}

void TWorkerThread::DoTerminate() {
  for (auto proc : ThreadEndProcs)
    proc();
  // The thread index is given back only after the clean-up procedures, which
  // may still use per-thread slots of this index.
  Worker::SetThreadName("", false);
}

void TWorkerThread::StartWork() {
  static Profile::TSectionName s("Start Worker");
  Profile::TStart(s);
  Worker::SetThreadState('S');
  WorkEvent.SetEvent();
  Worker::SetThreadState('s');
  Profile::TEnd(s);
}

void TWorkerThread::SetBusy(bool value) {
  static Profile::TSectionName s("BusyLock Wait");
  Worker::SetThreadState('B');
  Profile::TStart(s);
  std::lock_guard<TReentrantLock> l(BusyLock());
  Profile::TEnd(s);
  Worker::SetThreadState('b');
  if (m_busy.load() != value) {
    if (value) {
      m_busy.store(true);
      int32_t f = FnFreeWorkers.fetch_sub(1) - 1;
      DoneEvent.ResetEvent();
      if (f < 0) throw Exception("ChangeBusy-");
    } else {
      m_busy.store(false);
      int32_t f = FnFreeWorkers.fetch_add(1) + 1;
      DoneEvent.SetEvent();
      if (FnWorkers.load() < f) throw Exception("ChangeBusy+");
    }
  }
  const int32_t f = FnFreeWorkers.load();
  if (f == 0)
    AnyWorkerFree.load()->ResetEvent();
  else
    AnyWorkerFree.load()->SetEvent();
  if (FnWorkers.load() <= f)
    AllWorkersFree.load()->SetEvent();
  else
    AllWorkersFree.load()->ResetEvent();
  Worker::SetThreadState('u');
}

void TWorkerThread::Discard(bool wait) {
  bool deleteNow = false;
  {
    // Held until the end, so a thread that frees itself cannot do so while
    // this is still touching it.
    std::lock_guard<std::mutex> life(m_life);
    m_freeOnTerminate = !wait;
    {
      std::lock_guard<TReentrantLock> l(BusyLock());
      Terminate();
      if (!m_busy.load() && !m_threadEnded) {
        SetBusy(true);
        StartWork();
      }
    }
    DoneEvent.SetEvent();
    deleteNow = !wait && m_threadEnded; // ended already: nobody else will free it
  }
  if (deleteNow) delete this;
}

// ---------------------------------------------------------------------------
// The pool

namespace Worker {

void StartWorkersImpl(int32_t n, TWorkerClass workerClass) {
  if (n < 0) {
    const int32_t cpus = Sysinfo::NCPUs();
    n = cpus == 1 ? 0 : 2 * cpus;
  } else if (n < 2) {
    n = 0;
  }
  const int32_t cur = int32_t(Workers.size());
  if (cur < n) {
    if (!workerClass) throw Exception("StartWorkers: no worker class");
    // Workers discarded by a shrink still hold thread indices until they are
    // gone; growing before that would hand out indices above the pool size.
    WaitForDiscards(10000);
    g_stateLength.store(255);
    Workers.resize(size_t(n), nullptr);
    for (int32_t i = cur; i < n; ++i) {
      TWorkerThread* w = workerClass(i, Log());
      Workers[size_t(i)] = w;
      w->Resume();
      while (NWorkers() > FnFreeWorkers.load() && !w->Finished())
        WaitAllWorkersFree({}, 1000);
      if (w->Finished()) {
        std::exception_ptr fatal = w->FatalException();
        Workers.resize(size_t(i));
        delete w;
        if (fatal) std::rethrow_exception(fatal);
        throw Exception("Worker ended at start");
      }
    }
  } else if (cur > n) {
    WaitNoBusyWorkers({}, 1000);
    FnDiscards.fetch_add(cur - n);
    for (int32_t i = cur - 1; i >= n; --i) {
      TWorkerThread* w = Workers[size_t(i)];
      Workers[size_t(i)] = nullptr;
      w->m_discarded.store(true);
      w->Discard(false); // the worker frees itself when its thread ends
    }
    WaitForDiscards(1000);
    g_stateLength.store(255);
    Workers.resize(size_t(n));
  }
}

void StartWorkers(int32_t n, TWorkerClass workerClass) {
  StartWorkersImpl(n, workerClass);
}

int32_t NWorkers() {
  return FnWorkers.load();
}
int32_t NFreeWorkers() {
  return FnFreeWorkers.load();
}

TWorkerThread* WorkerAt(int32_t i) {
  return i >= 0 && size_t(i) < Workers.size() ? Workers[size_t(i)] : nullptr;
}

TWorkerThread* FindWorker() {
  if (!Sync::IsMainThread()) throw Exception("FindWorker called from worker");
  if (Aborted.load()) return nullptr;
  for (TWorkerThread* w : Workers) {
    if (w && !w->Busy()) {
      w->SetBusy(true);
      return w;
    }
  }
  return nullptr;
}

TWorkerThread* FindWorkerWait() {
  if (!Sync::IsMainThread()) throw Exception("FindWorker called from worker");
  while (FnFreeWorkers.load() == 0) {
    SetThreadState('W');
    TWaitResult r = DoWait(AnyWorkerFree, 1000, true, {});
    if (r == TWaitResult::wrSignaled) break;
    if (r == TWaitResult::wrTimeout) continue;
    Log().WriteLn(IntToStr(int(r)));
    return nullptr;
  }
  SetThreadState('w');
  TWorkerThread* w = FindWorker();
  if (!w && !Aborted.load()) throw Exception("No worker found");
  return w;
}

void WaitAllWorkersFree(const TOnShowStatus& showStatus, uint32_t timeout) {
  DoWait(AllWorkersFree, timeout, false, showStatus);
}

void WaitNoBusyWorkers(const TOnShowStatus& showStatus, uint32_t timeout) {
  while (NWorkers() > FnFreeWorkers.load())
    WaitAllWorkersFree(showStatus, timeout);
}

void AbortCalculation() {
  // A worker is one of the busy ones: waiting for them all would never end.
  if (!t_isWorker) WaitNoBusyWorkers({}, 1000);
  throw EAbort("Operation aborted");
}

TWaitResult SimpleWait(const std::atomic<TEvent*>& event, uint32_t, bool, const TOnShowStatus&) {
  TEvent* e = event.load();
  if (!e) return TWaitResult::wrAbandoned;
  TWaitResult r = e->WaitFor(INFINITE);
  if (r == TWaitResult::wrError)
    throw Exception(Format("System Error.  Code: %d.  %s", errno, std::strerror(errno)));
  return r;
}

TWaitResult DoWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                   const TOnShowStatus& showStatus) {
  return g_doWait.load()(event, timeout, returnOnAbort, showStatus);
}

void SetDoWait(TWaitFunction f) {
  g_doWait.store(f ? f : &SimpleWait);
}

// ---------------------------------------------------------------------------
// Per-thread identity

TextChannel& Log() {
  thread_local TextChannel log;
  if (!log.IsOpen()) TextFile::AssignStdOut(log);
  return log;
}

void AtThreadEnd(void (*proc)()) {
  ThreadEndProcs.push_back(proc);
}

std::string ThreadName() {
  return t_myThreadName;
}
int32_t ThreadIndex() {
  return t_threadIndex;
}
int32_t ThreadIndexLimit() {
  return g_indexLimit.load();
}

void SetThreadName(const std::string& name, bool noOSName) {
  if (!name.empty() && !noOSName) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  t_myThreadName = name;
  std::lock_guard<TReentrantLock> l(BusyLock());
  if (!name.empty()) {
    int32_t idx = Profile::ThreadRowCount();
    for (size_t i = 0; i < ThreadIndicesUsed.size(); ++i)
      if (!ThreadIndicesUsed[i]) {
        idx = int32_t(i);
        break;
      }
    if (idx >= Profile::ThreadRowCount()) idx = Profile::AddThreadRow();
    if (ThreadIndicesUsed.size() <= size_t(idx)) ThreadIndicesUsed.resize(size_t(idx) + 1, false);
    Profile::SetThreadRowName(idx, name);
    ThreadIndicesUsed[size_t(idx)] = true;
    t_threadIndex = idx;
    Profile::BindCurrentThread(idx);
    if (g_indexLimit.load() < idx + 1) g_indexLimit.store(idx + 1);
  } else {
    if (t_threadIndex > 0 && size_t(t_threadIndex) < ThreadIndicesUsed.size())
      ThreadIndicesUsed[size_t(t_threadIndex)] = false;
    // The row may go to another thread now; record into the totals row.
    Profile::BindCurrentThread(0);
  }
}

void SetThreadState(char letter) {
  const int32_t i = t_threadIndex;
  if (i >= 1 && i <= 255) g_threadState[i].store(letter, std::memory_order_relaxed);
}

std::string ThreadState() {
  std::string s;
  const int32_t n = g_stateLength.load();
  for (int32_t i = 1; i <= n; ++i) {
    char c = g_threadState[i].load(std::memory_order_relaxed);
    s += c ? c : '_';
  }
  return s;
}

void ConsiderException(TextChannel& t, const std::exception& e) {
  // Expected exceptions are user-facing messages, and the silent abort shows
  // nothing at all.
  if (UCompat::IsExpectedException(e) || typeid(e) == typeid(EAbort)) return;
  t.WriteLn(std::string("**** Exception: ") + e.what() + " in " + ThreadName());
  // Where it was raised; only an exception from outside the system's own
  // family, which carries no stack, is shown with the stack of the handler.
  const auto* own = dynamic_cast<const Exception*>(&e);
  std::vector<std::string> lines;
  if (own && !own->RaisedAt().empty()) {
    lines = StackTraceLines(own->RaisedAt());
  } else {
    void* frames[64];
    const int n = backtrace(frames, 64);
    lines = StackTraceLines(std::span<void* const>(frames, size_t(n)));
    if (!lines.empty()) lines.erase(lines.begin()); // this routine itself
  }
  for (const auto& line : lines)
    t.WriteLn(line);
  t.WriteLn();
}

int64_t MemoryInUse() {
  // One process heap serves every thread.
  struct mallinfo2 mi = mallinfo2();
  return int64_t(mi.uordblks + mi.hblkhd);
}

void SaveThreadStatus() {
  SavedThreadStatus.clear();
  for (int32_t i = 0; i < NWorkers() && size_t(i) < Workers.size(); ++i)
    SavedThreadStatus.push_back(Workers[size_t(i)] && Workers[size_t(i)]->Busy());
}

void ShowThreadStatus(TextChannel& t) {
  const int32_t n = std::min<int32_t>(int32_t(SavedThreadStatus.size()), NWorkers());
  for (int32_t i = 0; i < n; ++i)
    t.WriteLn(Profile::ThreadRowName(i + 2) + " " +
              (SavedThreadStatus[size_t(i)] ? "TRUE" : "FALSE"));
}

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  Sync::SetMainThread();
  SetThreadName("Totals", true); // reserves index 0
  SetThreadName("Main", true);
  UCompat::AddExpectedException<EReportException>();
}

void Done() {
  if (Initialized.load()) StartWorkers(0, nullptr);
  SavedThreadStatus.clear();
}

} // namespace Worker
