#include "utils/Sync.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <thread>

namespace {

std::atomic<std::thread::id> g_mainThread{};

// One request, on the poster's stack. The main thread touches it last under
// its lock, so the poster, which sees Finished under the same lock, may end
// it as soon as it wakes.
struct TQueued {
  std::function<void()> Work;
  std::mutex Lock;
  std::condition_variable Cv;
  bool Finished = false;
  std::exception_ptr Error;
};

// The main-thread queue. g_pending is set while it holds work, so that a
// main thread about to block sees new work without taking the queue lock.
std::mutex g_queueMutex;
std::deque<TQueued*> g_queue;
std::atomic<bool> g_pending{false};

// The event the main thread is blocked on, so that a poster can wake it.
// A poster holds g_mainWaitMutex while it touches the event; the main thread
// clears the pointer under the same lock before it leaves the wait, so the
// event is alive whenever a poster uses it.
std::mutex g_mainWaitMutex;
TEvent* g_mainWaitEvent = nullptr;

std::atomic<Sync::TWakeMainThread> g_wakeMain{nullptr};
void WakeMain() {
  if (Sync::TWakeMainThread wake = g_wakeMain.load(std::memory_order_acquire))
    if (!Sync::IsMainThread()) wake();
}

} // namespace

void KickEvent(TEvent* e) {
  { std::lock_guard<std::mutex> l(e->m_mutex); }
  e->m_cv.notify_all();
}

bool TEvent::Consume(uint64_t since) {
  if (m_manual) return m_signalled || m_sets != since;
  if (!m_signalled) return false;
  m_signalled = false;
  return true;
}

void TEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> l(m_mutex);
    m_signalled = true;
    ++m_sets;
  }
  // Every waiter must see a manual-reset event; an auto-reset one wakes one
  // waiter, but the main thread may also be waiting for queued work.
  m_cv.notify_all();
  WakeMain();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> l(m_mutex);
  m_signalled = false;
}

bool TEvent::IsSet() {
  std::lock_guard<std::mutex> l(m_mutex);
  return m_signalled;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  try {
    using clock = std::chrono::steady_clock;
    const bool limited = timeoutMs != INFINITE;
    const auto deadline = clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    uint64_t since;
    if (!Sync::IsMainThread()) {
      std::unique_lock<std::mutex> l(m_mutex);
      since = m_sets;
      auto set = [this, since] { return m_signalled || (m_manual && m_sets != since); };
      if (limited) {
        if (!m_cv.wait_until(l, deadline, set)) return TWaitResult::wrTimeout;
      } else {
        m_cv.wait(l, set);
      }
      Consume(since);
      return TWaitResult::wrSignaled;
    }
    {
      std::lock_guard<std::mutex> l(m_mutex);
      since = m_sets;
    }
    for (;;) {
      Sync::ProcessMainThreadQueue();
      {
        std::lock_guard<std::mutex> g(g_mainWaitMutex);
        g_mainWaitEvent = this;
      }
      bool got, timedOut = false;
      {
        std::unique_lock<std::mutex> l(m_mutex);
        auto ready = [this, since] {
          return m_signalled || (m_manual && m_sets != since) || g_pending.load();
        };
        if (limited)
          timedOut = !m_cv.wait_until(l, deadline, ready);
        else
          m_cv.wait(l, ready);
        got = Consume(since);
      }
      {
        std::lock_guard<std::mutex> g(g_mainWaitMutex);
        g_mainWaitEvent = nullptr;
      }
      if (got) return TWaitResult::wrSignaled;
      if (timedOut && !g_pending.load()) return TWaitResult::wrTimeout;
    }
  } catch (const std::system_error&) {
    return TWaitResult::wrError;
  }
}

namespace Sync {

void SetWakeMainThread(TWakeMainThread wake) {
  g_wakeMain.store(wake, std::memory_order_release);
}

void SetMainThread() {
  g_mainThread.store(std::this_thread::get_id());
}

bool IsMainThread() {
  return g_mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void Synchronize(std::function<void()> f) {
  if (IsMainThread()) {
    f();
    return;
  }
  TQueued q;
  q.Work = std::move(f);
  {
    std::lock_guard<std::mutex> l(g_queueMutex);
    g_queue.push_back(&q);
    g_pending.store(true);
  }
  {
    std::lock_guard<std::mutex> g(g_mainWaitMutex);
    if (g_mainWaitEvent) KickEvent(g_mainWaitEvent);
  }
  WakeMain();
  std::unique_lock<std::mutex> l(q.Lock);
  q.Cv.wait(l, [&q] { return q.Finished; });
  if (q.Error) std::rethrow_exception(q.Error);
}

bool ProcessMainThreadQueue() {
  bool any = false;
  for (;;) {
    TQueued* q;
    {
      std::lock_guard<std::mutex> l(g_queueMutex);
      if (g_queue.empty()) {
        g_pending.store(false);
        return any;
      }
      q = g_queue.front();
      g_queue.pop_front();
    }
    any = true;
    std::exception_ptr error;
    try {
      q->Work();
    } catch (...) {
      error = std::current_exception();
    }
    // Handed over only after the handler has ended, so that the poster holds
    // the last reference to the exception.
    std::lock_guard<std::mutex> l(q->Lock);
    q->Error = std::move(error);
    q->Finished = true;
    q->Cv.notify_one();
  }
}

} // namespace Sync
