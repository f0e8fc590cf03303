/*
 * Tests events, the handing of work to the main thread, and the reentrant lock, mostly with a
 * second thread. The test body plays the main thread and runs queued work while it waits in
 * WaitFor. Tests that use Synchronize therefore wait for the event before calling join, which
 * would otherwise block while the worker is still waiting for its work to be run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/Sync.h"

TEST(SyncTest, AutoResetEventWakesOnceManualResetStays) {
  // The first argument selects manual reset, the second the starting state.
  TEvent autoEv(false, true);
  EXPECT_EQ(autoEv.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(autoEv.WaitFor(10), TWaitResult::wrTimeout); // consumed by the first wait

  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(10), TWaitResult::wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrSignaled);
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), TWaitResult::wrTimeout);
}

TEST(SyncTest, EventWakesWaiterInAnotherThread) {
  TEvent ev(false, false);
  std::atomic<int> got{-1};
  std::thread t([&] { got = int(ev.WaitFor(INFINITE)); });
  // Makes it likely that the worker is already waiting. If it is not, the event stays signalled
  // and the later wait still succeeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ev.SetEvent();
  t.join();
  EXPECT_EQ(got.load(), int(TWaitResult::wrSignaled));
}

// A thread that needs the main thread before it can signal the event the
// main thread waits for: the main thread's wait must run the queued work.
TEST(SyncTest, MainThreadWaitServesQueuedWork) {
  TEvent done(true, false);
  bool ranOnMain = false;
  std::thread t([&] {
    Sync::Synchronize([&] { ranOnMain = Sync::IsMainThread(); });
    done.SetEvent();
  });
  EXPECT_EQ(done.WaitFor(5000), TWaitResult::wrSignaled);
  t.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(SyncTest, SynchronizeRaisesTheExceptionInTheCaller) {
  TEvent done(true, false);
  // Written by the worker and read only after join, so it needs no lock.
  std::string caught;
  std::thread t([&] {
    try {
      Sync::Synchronize([] { throw std::runtime_error("on main"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    done.SetEvent();
  });
  EXPECT_EQ(done.WaitFor(5000), TWaitResult::wrSignaled);
  t.join();
  EXPECT_EQ(caught, "on main");
}

TEST(SyncTest, ReentrantLockCanBeTakenTwice) {
  TReentrantLock l;
  l.Enter();
  EXPECT_TRUE(l.TryEnter());
  // Each successful entry needs its own Leave; after just one, the other thread's TryEnter would
  // fail.
  l.Leave();
  l.Leave();
  std::atomic<bool> other{false};
  std::thread t([&] {
    other = l.TryEnter();
    if (other) l.Leave();
  });
  t.join();
  EXPECT_TRUE(other.load());
}
