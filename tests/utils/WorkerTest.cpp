#include <gtest/gtest.h>

#include <execinfo.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "utils/Profile.h"
#include "utils/Sysinfo.h"
#include "utils/TextAssign.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// A worker whose job is a function set by the test; it records who ran it.
class TTestWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& log) {
    return new TTestWorker(index, log);
  }
  std::function<void()> Job;
  std::string RanAsName, OSName;
  int32_t RanAsIndex = -1;

protected:
  void DoWork() override {
    RanAsName = Worker::ThreadName();
    RanAsIndex = Worker::ThreadIndex();
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    OSName = buf;
    if (Job) Job();
  }
};

TTestWorker* Dispatch(std::function<void()> job) {
  auto* w = dynamic_cast<TTestWorker*>(Worker::FindWorkerWait());
  if (!w) return nullptr;
  w->Job = std::move(job);
  w->StartWork();
  return w;
}

// Runs an empty job on every worker and gives back the thread indices.
std::vector<int32_t> IndicesOfAllWorkers() {
  std::vector<TTestWorker*> ws;
  while (auto* w = dynamic_cast<TTestWorker*>(Worker::FindWorker()))
    ws.push_back(w);
  for (auto* w : ws) {
    w->Job = nullptr;
    w->StartWork();
  }
  Worker::WaitNoBusyWorkers({}, 1000);
  std::vector<int32_t> out(size_t(Worker::NWorkers()), -1);
  for (auto* w : ws)
    out[size_t(w->Index)] = w->RanAsIndex;
  return out;
}

struct PoolGuard {
  ~PoolGuard() { Worker::StartWorkers(0); }
};

// The third and fourth workers take this long to end.
std::atomic<int> g_slowMs{0}, g_slowMs2{0};
void SlowThreadEnd() {
  if (Worker::ThreadName() == "Worker 3")
    std::this_thread::sleep_for(std::chrono::milliseconds(g_slowMs.load()));
  if (Worker::ThreadName() == "Worker 2")
    std::this_thread::sleep_for(std::chrono::milliseconds(g_slowMs2.load()));
}
void RegisterSlowEnd() {
  static bool done = false;
  if (!done) Worker::AtThreadEnd(&SlowThreadEnd);
  done = true;
}

} // namespace

TEST(WorkerTest, PoolSizes) {
  PoolGuard g;
  const int32_t cpus = Sysinfo::NCPUs();
  ASSERT_GE(cpus, 1);
  Worker::StartWorkers(-1, &TTestWorker::Create);
  EXPECT_EQ(Worker::NWorkers(), cpus == 1 ? 0 : 2 * cpus);
  Worker::StartWorkers(1, &TTestWorker::Create);
  EXPECT_EQ(Worker::NWorkers(), 0);
  Worker::StartWorkers(2, &TTestWorker::Create);
  EXPECT_EQ(Worker::NWorkers(), 2);
  EXPECT_EQ(Worker::NFreeWorkers(), 2);

  Worker::StartWorkers(4, &TTestWorker::Create);
  ASSERT_EQ(Worker::NWorkers(), 4);
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 4; ++i) {
    auto* w = dynamic_cast<TTestWorker*>(Worker::WorkerAt(i));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Index, i);
  }
  auto idx = IndicesOfAllWorkers();
  ASSERT_EQ(idx.size(), 4u);
  for (int32_t i = 0; i < 4; ++i) {
    auto* w = dynamic_cast<TTestWorker*>(Worker::WorkerAt(i));
    EXPECT_EQ(w->RanAsName, "Worker " + IntToStr(i));
    EXPECT_EQ(w->OSName, "Worker " + IntToStr(i));
    EXPECT_EQ(Profile::ThreadRowName(idx[size_t(i)]), "Worker " + IntToStr(i));
    seen.insert(idx[size_t(i)]);
  }
  EXPECT_EQ(seen, (std::set<int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(Worker::ThreadIndex(), 1);
  EXPECT_EQ(Worker::ThreadName(), "Main");
}

// Discarded workers that take long to end must not push the next workers'
// thread indices past the pool size.
TEST(WorkerTest, ShrinkThenGrowGivesValidThreadIndices) {
  PoolGuard g;
  RegisterSlowEnd();
  Worker::StartWorkers(4, &TTestWorker::Create);
  g_slowMs = g_slowMs2 = 1300;
  Worker::StartWorkers(2, &TTestWorker::Create); // the bounded wait gives up after one second
  EXPECT_EQ(Worker::NWorkers(), 4);              // the slow ones are still there
  g_slowMs = g_slowMs2 = 0;
  Worker::StartWorkers(4, &TTestWorker::Create);
  EXPECT_EQ(Worker::NWorkers(), 4);
  auto idx = IndicesOfAllWorkers();
  ASSERT_EQ(idx.size(), 4u);
  std::set<int32_t> seen(idx.begin(), idx.end());
  EXPECT_EQ(seen.size(), 4u);
  for (int32_t i : idx) {
    EXPECT_GE(i, 2);
    EXPECT_LE(i, Worker::NWorkers() + 1);
    EXPECT_LT(i, Worker::ThreadIndexLimit());
  }
}

// A worker destroyed without having been discarded must not disturb the
// count of discarded workers that a shrink waits for.
TEST(WorkerTest, DestroyingAWorkerThatWasNotDiscarded) {
  PoolGuard g;
  TWorkerThread* lone = TTestWorker::Create(99, Worker::Log());
  lone->Resume();
  Worker::WaitNoBusyWorkers({}, 1000);
  delete lone;
  EXPECT_EQ(Worker::NWorkers(), 0);
  RegisterSlowEnd();
  Worker::StartWorkers(4, &TTestWorker::Create);
  g_slowMs = 300;
  Worker::StartWorkers(2, &TTestWorker::Create);
  // The shrink waited for both discarded workers, the slow one included.
  EXPECT_EQ(Worker::NWorkers(), 2);
  g_slowMs = 0;
}

TEST(WorkerTest, UnexpectedExceptionIsWrittenToTheWorkersLog) {
  TStringList lines;
  TextChannel& mainLog = Worker::Log();
  TextAssign::AssignStrings(mainLog, lines);
  mainLog.Rewrite();
  {
    PoolGuard g;
    Worker::StartWorkers(2, &TTestWorker::Create);
    Dispatch([] { throw EReportException("user error"); });
    Worker::WaitNoBusyWorkers({}, 1000);
    EXPECT_EQ(lines.Count(), 0);
    TTestWorker* w = Dispatch([] { throw Exception("kaput"); });
    ASSERT_NE(w, nullptr);
    Worker::WaitNoBusyWorkers({}, 1000);
    ASSERT_GE(lines.Count(), 2);
    EXPECT_EQ(lines[0], "**** Exception: kaput in " + w->RanAsName);
    EXPECT_EQ(lines[lines.Count() - 1], "");
    const int n = lines.Count();
    Dispatch([] { throw EAbort("stopped"); }); // the silent abort shows nothing
    Worker::WaitNoBusyWorkers({}, 1000);
    EXPECT_EQ(lines.Count(), n);
  }
  mainLog.Close();
}

namespace {
// Raises with the stack of this routine, which is gone by the time the
// worker's handler catches the exception. `here` holds return addresses of
// the raise (no optimisation moves them): the routine's own or, under a
// sanitizer's interception of the call, the one into its caller.
[[gnu::noinline]] void RaiseDeepInAJob(std::vector<void*>& here) {
  Exception e("deep");
  void* frames[4];
  const int n = backtrace(frames, 4);
  here.assign(frames + 1, frames + std::min(n, 3));
  throw e;
}
} // namespace

// The report of an unexpected exception lists the stack where it was raised.
TEST(WorkerTest, ExceptionReportShowsWhereItWasRaised) {
  TStringList lines;
  TextChannel& mainLog = Worker::Log();
  TextAssign::AssignStrings(mainLog, lines);
  mainLog.Rewrite();
  std::vector<void*> here;
  {
    PoolGuard g;
    Worker::StartWorkers(2, &TTestWorker::Create);
    ASSERT_NE(Dispatch([&] { RaiseDeepInAJob(here); }), nullptr);
    Worker::WaitNoBusyWorkers({}, 1000);
  }
  mainLog.Close();
  ASSERT_GE(lines.Count(), 3);
  EXPECT_EQ(lines[0].rfind("**** Exception: deep in Worker ", 0), 0u) << lines[0];
  bool atRaise = false;
  for (int i = 1; i < lines.Count(); ++i) {
    const std::string& l = lines[i];
    const size_t open = l.rfind("[0x");
    if (open == std::string::npos) continue;
    const auto a = uintptr_t(std::strtoull(l.c_str() + open + 1, nullptr, 16));
    for (void* h : here)
      if (a == uintptr_t(h)) atRaise = true;
  }
  EXPECT_TRUE(atRaise) << "the report does not list the stack of the raise";
}

TEST(WorkerTest, ForwardedLogOfAWorker) {
  TMemoryStream s;
  TextChannel& mainLog = Worker::Log();
  TextAssign::AssignStream(mainLog, s);
  mainLog.Rewrite();
  {
    PoolGuard g;
    Worker::StartWorkers(2, &TTestWorker::Create);
    Dispatch([] {
      Worker::Log().Write("half ");
      Worker::Log().WriteLn("and whole");
    });
    Worker::WaitNoBusyWorkers({}, 1000);
  }
  mainLog.Close();
  EXPECT_EQ(s.DataString(), "half and whole\n");
}

TEST(WorkerTest, DispatchRules) {
  PoolGuard g;
  Worker::StartWorkers(2, &TTestWorker::Create);
  std::string msg;
  std::thread t([&] {
    try {
      Worker::FindWorker();
    } catch (const Exception& e) {
      msg = e.Message;
    }
  });
  t.join();
  EXPECT_EQ(msg, "FindWorker called from worker");

  Worker::Aborted = true;
  EXPECT_EQ(Worker::FindWorker(), nullptr);
  EXPECT_EQ(Worker::FindWorkerWait(), nullptr);
  Worker::Aborted = false;

  std::atomic<TEvent*> none{nullptr};
  EXPECT_EQ(Worker::SimpleWait(none, 1000, false, {}), TWaitResult::wrAbandoned);

  // Many jobs on a small pool: each waits for a free worker.
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i)
    ASSERT_NE(Dispatch([&] { ran.fetch_add(1); }), nullptr);
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(ran.load(), 200);
  EXPECT_EQ(Worker::NFreeWorkers(), 2);
}

TEST(WorkerTest, ThreadState) {
  Worker::SetThreadState('Q');
  EXPECT_EQ(Worker::ThreadState().substr(0, 1), "Q");
}

TEST(WorkerTest, MRWLockArmsOnlyWithWorkersAndNeverUnderAHold) {
  TMRWLock lock;
  lock.BeginWrite(); // no workers: nothing to take
  lock.EndWrite();
  lock.SetupLock();
  EXPECT_FALSE(lock.Armed());
  PoolGuard g;
  Worker::StartWorkers(2, &TTestWorker::Create);
  // Arming inside its own hold could never finish: it raises, and the hold
  // ends as it began.
  lock.BeginRead();
  EXPECT_THROW(lock.SetupLock(), Exception);
  EXPECT_FALSE(lock.Armed());
  lock.EndRead();
  // A hold another thread took before the arming: the arming waits for it.
  std::latch held(1), release(1);
  std::atomic<bool> holdEnded{false};
  std::thread holder([&] {
    lock.BeginWrite();
    held.count_down();
    release.wait();
    holdEnded = true;
    lock.EndWrite();
  });
  held.wait();
  bool endedBeforeArmed = false;
  std::thread armer([&] {
    lock.SetupLock();
    endedBeforeArmed = holdEnded.load();
  });
  release.count_down();
  armer.join();
  holder.join();
  EXPECT_TRUE(endedBeforeArmed);
  EXPECT_TRUE(lock.Armed());
  Worker::StartWorkers(0);
  EXPECT_TRUE(lock.Armed()); // stays armed

  int shared = 0;
  auto reader = [&] {
    for (int i = 0; i < 1000; ++i) {
      lock.BeginWrite();
      ++shared;
      lock.EndWrite();
      lock.BeginRead();
      volatile int v = shared;
      (void)v;
      lock.EndRead();
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  EXPECT_EQ(shared, 2000);
}

// A worker asked to end before it ever went idle must still end.
TEST(WorkerTest, DiscardBeforeTheFirstIdle) {
  TWorkerThread* w = TTestWorker::Create(98, Worker::Log());
  w->Discard(true);
  w->Resume();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!w->Finished() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(w->Finished());
  delete w;
  EXPECT_EQ(Worker::NWorkers(), 0);
}

// A job that stops the calculation gets the silent abort at once.
TEST(WorkerTest, AbortCalculationInAJob) {
  PoolGuard g;
  Worker::StartWorkers(2, &TTestWorker::Create);
  std::atomic<bool> aborted{false};
  ASSERT_NE(Dispatch([&] {
              try {
                Worker::AbortCalculation();
              } catch (const EAbort&) {
                aborted = true;
              }
            }),
            nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!aborted.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(aborted.load());
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(Worker::NFreeWorkers(), 2);
}
