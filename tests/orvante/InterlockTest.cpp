#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "orvante/Interlock.h"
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

TEST(InterlockTest, EightThreadsComputeOnce) {
  Pool p(2);
  TSlowResult c;
  std::atomic<int> trues{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([&] {
      if (c.Make(true, 1)) trues.fetch_add(1);
    });
  for (auto& t : ts)
    t.join();
  EXPECT_EQ(c.Runs.load(), 1);
  EXPECT_EQ(trues.load(), 8);
  EXPECT_TRUE(c.Make(true, 1)); // already made: no second computation
  EXPECT_EQ(c.Runs.load(), 1);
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
