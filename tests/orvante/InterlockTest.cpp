#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "orvante/engine/Interlock.h"
#include "utils/UCompat.h"

namespace {

enum class Fail { None, Boom, Report, AbortOnce };

std::atomic<int> g_completed{0};

class TSlowResult : public TInterlockedComponent {
public:
  explicit TSlowResult(Fail f = Fail::None, int ms = 30) : m_fail(f), m_ms(ms) {}
  ~TSlowResult() override { WaitFor(); }
  std::atomic<int> Runs{0};
  std::atomic<bool> Finished{false};
  std::thread::id RanOn;

protected:
  void DoMake(uintptr_t a) override {
    Runs.fetch_add(1);
    RanOn = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_ms));
    if (m_fail == Fail::Boom) throw Exception("boom");
    if (m_fail == Fail::Report) throw EReportException("bad input");
    if (m_fail == Fail::AbortOnce && Runs.load() == 1) throw EAbort("stopped");
    m_made.store(a);
    Finished = true;
    g_completed.fetch_add(1);
  }
  bool HasCorrectAttributes(uintptr_t a) override { return m_made.load() == a; }

private:
  Fail m_fail;
  int m_ms;
  std::atomic<uintptr_t> m_made{0};
};

struct Pool {
  explicit Pool(int n) {
    Interlock::Init();
    Worker::StartWorkers(n, &TInterlockedWorker::Create);
  }
  ~Pool() { Worker::StartWorkers(0); }
};

} // namespace

// Also without workers: threads outside the pool still compute it once.
TEST(InterlockTest, EightThreadsComputeOnce) {
  for (int workers : {2, 0}) {
    Pool p(workers);
    TSlowResult c;
    std::atomic<int> trues{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
      ts.emplace_back([&] {
        if (c.Make(true, 1)) trues.fetch_add(1);
      });
    for (auto& t : ts)
      t.join();
    EXPECT_EQ(c.Runs.load(), 1) << workers;
    EXPECT_EQ(trues.load(), 8);
    EXPECT_TRUE(c.Make(true, 1)); // already made: no second computation
    EXPECT_EQ(c.Runs.load(), 1);
  }
}

TEST(InterlockTest, WithoutWorkersTheCallerComputes) {
  Pool p(0);
  TSlowResult c(Fail::None, 1);
  EXPECT_FALSE(c.Make(false, 7));
  EXPECT_EQ(c.Runs.load(), 0);
  EXPECT_TRUE(c.Make(true, 7));
  EXPECT_EQ(c.Runs.load(), 1);
  EXPECT_EQ(c.RanOn, std::this_thread::get_id());
}

TEST(InterlockTest, MainThreadHandsTheComputationToAWorker) {
  Pool p(2);
  TSlowResult c;
  EXPECT_FALSE(c.Make(false, 3));
  EXPECT_FALSE(c.GetReady());
  EXPECT_TRUE(c.Make(true, 3));
  EXPECT_EQ(c.Runs.load(), 1);
  EXPECT_NE(c.RanOn, std::this_thread::get_id());
  EXPECT_EQ(c.LastWorker() != nullptr, true);
}

TEST(InterlockTest, FailureIsRaisedAgainInEveryLaterRequest) {
  Pool p(2);
  struct Case {
    Fail fail;
    std::string message;
    bool expected;
  } cases[] = {{Fail::Boom, "Invalid Object: boom", false},
               {Fail::Report, "Invalid Object: bad input", true}};
  for (const auto& k : cases) {
    TSlowResult c(k.fail, 1);
    for (int i = 0; i < 3; ++i) {
      try {
        c.Make(true, 1);
        ADD_FAILURE() << "no exception";
      } catch (const EPropagatedException& e) {
        EXPECT_EQ(e.Message, k.message);
        EXPECT_EQ(UCompat::IsExpectedException(e), k.expected);
      }
    }
    EXPECT_EQ(c.Runs.load(), 1);
    // Another thread asking later gets the same failure.
    std::string other;
    std::thread t([&] {
      try {
        c.Make(true, 1);
      } catch (const Exception& e) {
        other = e.Message;
      }
    });
    t.join();
    EXPECT_EQ(other, k.message);
  }
}

TEST(InterlockTest, FailureOnAWorker) {
  Pool p(2);
  TSlowResult c(Fail::Boom, 5);
  EXPECT_FALSE(c.Make(false, 1));
  EXPECT_THROW(c.Make(true, 1), EPropagatedException);
  EXPECT_EQ(c.Runs.load(), 1);
}

// A user abort is not a failure of the result: the next request computes it.
TEST(InterlockTest, AbortLeavesTheComponentNotMade) {
  for (int workers : {0, 2}) {
    Pool p(workers);
    TSlowResult c(Fail::AbortOnce, 1);
    EXPECT_THROW(c.Make(true, 1), EAbort);
    EXPECT_FALSE(c.Invalid());
    EXPECT_TRUE(c.GetReady());
    EXPECT_TRUE(c.Make(true, 1));
    EXPECT_EQ(c.Runs.load(), 2);
  }
  Pool p(2);
  TSlowResult c(Fail::AbortOnce, 1);
  EXPECT_FALSE(c.Make(false, 1)); // aborted on the worker, silently
  EXPECT_TRUE(c.Make(true, 1));
  EXPECT_FALSE(c.Invalid());
  EXPECT_EQ(c.Runs.load(), 2);
}

TEST(InterlockTest, DestroyingWaitsForTheWorker) {
  Pool p(2);
  const int before = g_completed.load();
  auto* c = new TSlowResult(Fail::None, 50);
  EXPECT_FALSE(c->Make(false, 1));
  delete c; // must not return before the worker is done with it
  EXPECT_EQ(g_completed.load(), before + 1);
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(Worker::NFreeWorkers(), 2);
}

namespace {

std::chrono::steady_clock::time_point g_giveUpAt;

// A wait like the shell's: bounded by the timeout, and on the main thread
// abandoned (as if the user had stopped) once the test has waited too long.
TWaitResult GiveUpWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool,
                       const Worker::TOnShowStatus&) {
  TEvent* e = event.load();
  if (!e) return TWaitResult::wrAbandoned;
  if (Sync::IsMainThread() && std::chrono::steady_clock::now() > g_giveUpAt)
    return TWaitResult::wrAbandoned;
  return e->WaitFor(timeout);
}

// A job that needs another result, asked for once the main thread waits for
// a free worker.
class TNeedsOther : public TInterlockedComponent {
public:
  explicit TNeedsOther(TInterlockedComponent& other) : m_other(other) {}
  ~TNeedsOther() override { WaitFor(); }
  std::atomic<bool> Done{false};

protected:
  void DoMake(uintptr_t) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Worker::ThreadState()[0] != 'W' && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_other.Make(true, 1);
    Done = true;
  }
  bool HasCorrectAttributes(uintptr_t) override { return Done.load(); }

private:
  TInterlockedComponent& m_other;
};

} // namespace

// The main thread asks for a result without waiting while every worker runs
// a job that needs that result: the jobs must not wait for a main thread
// that is itself waiting for one of them to come free.
TEST(InterlockTest, MainThreadWaitingForAWorkerDoesNotHoldTheResult) {
  Pool p(2);
  TSlowResult shared(Fail::None, 1);
  TNeedsOther j1(shared), j2(shared);
  Worker::SetThreadState('x');
  EXPECT_FALSE(j1.Make(false, 1));
  EXPECT_FALSE(j2.Make(false, 1));
  g_giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  Worker::SetDoWait(&GiveUpWait);
  EXPECT_NO_THROW(shared.Make(false, 1));
  Worker::SetDoWait(nullptr);
  EXPECT_TRUE(j1.Make(true, 1));
  EXPECT_TRUE(j2.Make(true, 1));
  EXPECT_TRUE(shared.Make(true, 1));
  EXPECT_EQ(shared.Runs.load(), 1);
}

// ---------------------------------------------------------------------------
// Wake-ups. The threads meet at latches; the test wait function tells when a
// thread the test names has begun to wait. A lost wake-up hangs the test,
// which the test's time limit then ends.

namespace {

thread_local std::string t_who; // the name a test gives the calling thread
// Run by a named thread after it has taken the event and before it waits on
// it: a waiter that is slow to get to its wait.
thread_local std::function<void()> t_beforeWait;

std::mutex g_probeLock;
std::condition_variable g_probeCv;
std::map<std::string, int> g_waits;

TWaitResult ProbeWait(const std::atomic<TEvent*>& event, uint32_t timeout, bool returnOnAbort,
                      const Worker::TOnShowStatus& showStatus) {
  TEvent* e = event.load();
  if (t_who.empty() || !e) return Worker::SimpleWait(event, timeout, returnOnAbort, showStatus);
  {
    std::lock_guard<std::mutex> l(g_probeLock);
    ++g_waits[t_who];
    g_probeCv.notify_all();
  }
  if (t_beforeWait) t_beforeWait();
  return e->WaitFor(INFINITE);
}

// Returns once the named thread has begun n waits.
void AwaitWaits(const std::string& who, int n = 1) {
  std::unique_lock<std::mutex> l(g_probeLock);
  g_probeCv.wait(l, [&] { return g_waits[who] >= n; });
}

struct Probe {
  Probe() {
    {
      std::lock_guard<std::mutex> l(g_probeLock);
      g_waits.clear();
    }
    Worker::SetDoWait(&ProbeWait);
  }
  ~Probe() { Worker::SetDoWait(nullptr); }
};

// A result whose computation is whatever the test gives it.
class TStep : public TInterlockedComponent {
public:
  ~TStep() override { WaitFor(); }
  std::function<void()> Work;
  std::atomic<int> Runs{0};

protected:
  void DoMake(uintptr_t) override {
    Runs.fetch_add(1);
    if (Work) Work();
    m_made.store(true);
  }
  bool HasCorrectAttributes(uintptr_t) override { return m_made.load(); }

private:
  std::atomic<bool> m_made{false};
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

} // namespace

// X computes A while W waits for it, then X goes on to C at once, and C
// needs W to have got A: W must wake for A, not for the end of C.
TEST(InterlockTest, AWaiterWakesForItsResultNotForTheNextOneOfTheSameThread) {
  Pool p(2);
  Probe probe;
  std::latch aStarted(1), wHasA(1);
  TStep a, c;
  a.Work = [&] {
    aStarted.count_down();
    AwaitWaits("W");
  };
  c.Work = [&] { wHasA.wait(); };
  std::thread w([&] {
    t_who = "W";
    aStarted.wait();
    EXPECT_TRUE(a.Make(true, 1));
    wHasA.count_down();
  });
  std::thread x([&] {
    EXPECT_TRUE(a.Make(true, 1));
    EXPECT_TRUE(c.Make(true, 1));
  });
  x.join();
  w.join();
  EXPECT_EQ(a.Runs.load(), 1);
  EXPECT_EQ(c.Runs.load(), 1);
}

// X computes A, then C, which needs D; W computes D, which needs A. There is
// no cycle between the results, so both threads must finish.
TEST(InterlockTest, ResultsNeedingEachOthersThreadsFinish) {
  Pool p(2);
  Probe probe;
  std::latch aStarted(1);
  TStep a, c, d;
  a.Work = [&] {
    aStarted.count_down();
    AwaitWaits("W");
  };
  c.Work = [&] { EXPECT_TRUE(d.Make(true, 1)); };
  d.Work = [&] { EXPECT_TRUE(a.Make(true, 1)); };
  std::thread w([&] {
    t_who = "W";
    aStarted.wait();
    EXPECT_TRUE(d.Make(true, 1));
  });
  std::thread x([&] {
    EXPECT_TRUE(a.Make(true, 1));
    EXPECT_TRUE(c.Make(true, 1));
  });
  x.join();
  w.join();
  for (TStep* s : {&a, &c, &d})
    EXPECT_EQ(s->Runs.load(), 1);
}

// Outer makes Inner and then works on; a thread waiting for Outer must
// sleep all the while, not spin once Inner is done.
TEST(InterlockTest, AWaiterOfANestedComputationSleeps) {
  Pool p(2);
  Probe probe;
  std::latch outerStarted(1);
  TStep inner, outer;
  double workCpu = 0;
  outer.Work = [&] {
    outerStarted.count_down();
    AwaitWaits("Y");
    EXPECT_TRUE(inner.Make(true, 1));
    const double start = ThreadCpuSeconds();
    volatile double sink = 0;
    while (ThreadCpuSeconds() - start < 0.2)
      for (int i = 0; i < 10000; ++i)
        sink = sink + 1e-9 * i;
    workCpu = ThreadCpuSeconds() - start;
  };
  double waiterCpu = 0;
  std::thread y([&] {
    t_who = "Y";
    outerStarted.wait();
    const double start = ThreadCpuSeconds();
    EXPECT_TRUE(outer.Make(true, 1));
    waiterCpu = ThreadCpuSeconds() - start;
  });
  std::thread x([&] { EXPECT_TRUE(outer.Make(true, 1)); });
  x.join();
  y.join();
  EXPECT_GE(workCpu, 0.2);
  EXPECT_LT(waiterCpu, 0.1 * workCpu);
}

// The main thread hands A to a worker and, as soon as that worker is free,
// hands it B, which needs the thread waiting for A to have got it: that
// thread must return when A is done, not when the worker is next idle.
TEST(InterlockTest, AWaiterReturnsWhenItsResultIsDoneNotWhenTheWorkerIsIdle) {
  Pool p(2);
  Probe probe;
  std::latch release(1), bStarted(1), yHasA(1);
  TStep blocker, a, b;
  blocker.Work = [&] { release.wait(); };
  a.Work = [&] { AwaitWaits("Y"); };
  b.Work = [&] {
    bStarted.count_down();
    yHasA.wait();
  };
  EXPECT_FALSE(blocker.Make(false, 1)); // keeps the other worker busy
  EXPECT_FALSE(a.Make(false, 1));
  std::thread y([&] {
    t_who = "Y";
    t_beforeWait = [&] { bStarted.wait(); }; // gets to its wait once the worker has B
    EXPECT_TRUE(a.Make(true, 1));
    yHasA.count_down();
  });
  EXPECT_FALSE(b.Make(false, 1)); // waits for A's worker to come free
  EXPECT_TRUE(b.Make(true, 1));
  EXPECT_EQ(b.LastWorker(), a.LastWorker());
  y.join();
  release.count_down();
  EXPECT_TRUE(blocker.Make(true, 1));
  EXPECT_NE(blocker.LastWorker(), a.LastWorker());
}

// The main thread computes X, whose computation hands further results out
// while every worker waits for X: with no worker free it must compute them
// itself instead of waiting for a worker that waits for it.
TEST(InterlockTest, AHandOutInsideAMainThreadComputationDoesNotWaitForTheWorkers) {
  Pool p(2);
  Probe probe;
  TStep x, j1, j2, a;
  for (TStep* j : {&j1, &j2})
    j->Work = [&] {
      t_who = "J";
      EXPECT_TRUE(x.Make(true, 1));
      t_who.clear();
    };
  x.Work = [&] {
    EXPECT_FALSE(j1.Make(false, 1));
    EXPECT_FALSE(j2.Make(false, 1));
    AwaitWaits("J", 2);
    EXPECT_TRUE(a.Make(false, 1)); // made here: the result is there on return
  };
  EXPECT_TRUE(x.Make(true, 1));
  EXPECT_TRUE(j1.Make(true, 1));
  EXPECT_TRUE(j2.Make(true, 1));
  EXPECT_EQ(a.Runs.load(), 1);
  EXPECT_EQ(x.Runs.load(), 1);
}

// A deferred batch with fewer than Size components per worker goes out in
// smaller chunks, one or more for every worker: eight components of a batch
// of four on four workers run on all four at once (in chunks of four two
// workers would make them all, and wait here till the time-out).
TEST(InterlockTest, ASmallDeferredBatchReachesEveryWorker) {
  constexpr int Workers = 4;
  Pool p(Workers);
  std::mutex lock;
  std::condition_variable all;
  std::set<std::thread::id> threads;
  std::atomic<int> timedOut{0};
  std::vector<std::unique_ptr<TStep>> cs;
  for (int i = 0; i < 2 * Workers; ++i) {
    cs.push_back(std::make_unique<TStep>());
    cs.back()->Work = [&] {
      std::unique_lock<std::mutex> l(lock);
      threads.insert(std::this_thread::get_id());
      all.notify_all();
      if (!all.wait_for(l, std::chrono::seconds(3), [&] { return threads.size() >= Workers; }))
        timedOut.fetch_add(1);
    };
  }
  {
    Interlock::TBatch batch(4, true);
    for (auto& c : cs)
      EXPECT_FALSE(c->Make(false, 1));
  }
  Worker::WaitNoBusyWorkers({}, INFINITE);
  EXPECT_EQ(threads.size(), size_t(Workers));
  EXPECT_EQ(timedOut.load(), 0);
  for (auto& c : cs)
    EXPECT_EQ(c->Runs.load(), 1);
}

// The chunks of a deferred batch wait in one queue: every component is made
// once, by the workers, and the main thread never waits for one worker per
// chunk. Flush ends once every chunk is taken; with Leave it returns at once
// and Pump(true) ends once every chunk is taken; Drop forgets what is left,
// and a component forgotten is made by whoever asks for it.
TEST(InterlockTest, ChunksOfADeferredBatchAreTakenByTheWorkersFromOneQueue) {
  Pool p(4);
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave);
    std::vector<std::unique_ptr<TSlowResult>> cs;
    for (int i = 0; i < 64; ++i)
      cs.push_back(std::make_unique<TSlowResult>(Fail::None, 2));
    {
      Interlock::TBatch batch(2, true, leave);
      for (auto& c : cs)
        EXPECT_FALSE(c->Make(false, 1));
    }
    if (leave) Interlock::Pump(true);
    // Every chunk is taken: once the workers are idle every component is
    // made, by them.
    Worker::WaitNoBusyWorkers({}, 1000);
    for (auto& c : cs)
      EXPECT_TRUE(c->Make(true, 1));
    for (auto& c : cs) {
      EXPECT_EQ(c->Runs.load(), 1);
      EXPECT_NE(c->RanOn, std::this_thread::get_id());
    }
  }
  // Dropped while all four workers are held up: nothing of it is made until
  // it is asked for, and then once, here.
  std::vector<std::unique_ptr<TSlowResult>> busy, dropped;
  for (int i = 0; i < 4; ++i)
    busy.push_back(std::make_unique<TSlowResult>(Fail::None, 400));
  for (int i = 0; i < 8; ++i)
    dropped.push_back(std::make_unique<TSlowResult>(Fail::None, 1));
  {
    Interlock::TBatch batch(1, true, true);
    for (auto& c : dropped)
      c->Make(false, 1);
    for (auto& c : busy)
      c->Make(false, 1); // first out: the last queued go first
  }
  Interlock::Drop();
  Worker::WaitNoBusyWorkers({}, 1000);
  for (auto& c : busy)
    EXPECT_EQ(c->Runs.load(), 1);
  for (auto& c : dropped) {
    EXPECT_EQ(c->Runs.load(), 0);
    EXPECT_TRUE(c->Make(true, 1));
    EXPECT_EQ(c->Runs.load(), 1);
    EXPECT_EQ(c->RanOn, std::this_thread::get_id());
  }
}

// Work the caller waits for at once goes ahead of a walk's queue: MakeAll
// returns while the queued chunks are still far from done (waiting for a
// free worker would have waited for all of them), each of its components
// made once, the ones no worker came to by the caller. A failure is raised
// and the rest are withdrawn: no worker makes them after the caller gave
// them up.
TEST(InterlockTest, MakeAllGoesAheadOfTheQueueAndWithdrawsOnAFailure) {
  Pool p(2);
  std::vector<std::unique_ptr<TSlowResult>> queued;
  for (int i = 0; i < 40; ++i)
    queued.push_back(std::make_unique<TSlowResult>(Fail::None, 20));
  {
    Interlock::TBatch batch(1, true, true);
    for (auto& c : queued)
      EXPECT_FALSE(c->Make(false, 1));
  }
  std::vector<std::unique_ptr<TSlowResult>> urgent;
  std::vector<TInterlockedComponent*> all;
  for (int i = 0; i < 6; ++i) {
    urgent.push_back(std::make_unique<TSlowResult>(Fail::None, 5));
    all.push_back(urgent.back().get());
  }
  Interlock::MakeAll(all, 1);
  int queuedMade = 0;
  for (auto& c : queued)
    queuedMade += c->Finished.load() ? 1 : 0;
  EXPECT_LT(queuedMade, 30);
  bool here = false;
  for (auto& c : urgent) {
    EXPECT_EQ(c->Runs.load(), 1);
    EXPECT_TRUE(c->Finished.load());
    here = here || c->RanOn == std::this_thread::get_id();
  }
  EXPECT_TRUE(here);

  std::vector<std::unique_ptr<TSlowResult>> failing;
  all.clear();
  failing.push_back(std::make_unique<TSlowResult>(Fail::Boom, 1));
  for (int i = 0; i < 5; ++i)
    failing.push_back(std::make_unique<TSlowResult>(Fail::None, 1));
  for (auto& c : failing)
    all.push_back(c.get());
  EXPECT_THROW(Interlock::MakeAll(all, 1), EPropagatedException);
  // A worker that took one marked it busy as it took it: what is neither
  // busy nor run by now was withdrawn.
  std::vector<int> taken;
  for (auto& c : failing) {
    const bool busy = !c->GetReady();
    taken.push_back(busy || c->Runs.load() > 0 ? 1 : 0);
  }
  Interlock::Pump(true);
  Worker::WaitNoBusyWorkers({}, 1000);
  EXPECT_EQ(failing[0]->Runs.load(), 1);
  for (size_t k = 0; k < failing.size(); ++k)
    EXPECT_EQ(failing[k]->Runs.load(), taken[k]) << k;
  for (auto& c : queued)
    EXPECT_EQ(c->Runs.load(), 1);
}

// Expedited work nobody needs any more: what no worker took is never made,
// and what one is making is finished before Forget returns, so the
// components may go at once (a queue entry left behind would be made on a
// freed component, which the address sanitizer shows).
TEST(InterlockTest, ForgottenWorkIsWithdrawnOrFinishedBeforeItGoes) {
  Pool p(2);
  // Both workers busy for a while: the expedited ones wait in the queue.
  std::vector<std::unique_ptr<TSlowResult>> busy;
  {
    Interlock::TBatch batch(1, true, true);
    for (int i = 0; i < 2; ++i) {
      busy.push_back(std::make_unique<TSlowResult>(Fail::None, 60));
      EXPECT_FALSE(busy.back()->Make(false, 1));
    }
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((busy[0]->Runs.load() == 0 || busy[1]->Runs.load() == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::unique_ptr<TSlowResult>> forgotten;
  std::vector<TInterlockedComponent*> all;
  for (int i = 0; i < 8; ++i) {
    forgotten.push_back(std::make_unique<TSlowResult>(Fail::None, 50));
    all.push_back(forgotten.back().get());
  }
  Interlock::Expedite(all, 1);
  // Let the first worker to come free take one, and forget them all while it runs.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (forgotten[0]->Runs.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Interlock::Forget(all);
  int runs = 0;
  for (auto& c : forgotten) {
    EXPECT_TRUE(c->GetReady());
    EXPECT_EQ(c->Finished.load(), c->Runs.load() == 1);
    runs += c->Runs.load();
  }
  EXPECT_GE(runs, 1);
  EXPECT_LT(runs, 8);
  forgotten.clear();
  Worker::WaitNoBusyWorkers({}, 5000);
  for (auto& c : busy)
    EXPECT_EQ(c->Runs.load(), 1);
}
