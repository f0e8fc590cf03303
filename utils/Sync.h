// Events and locks of the worker pool: auto- and manual-reset events whose
// waits report signalled / timed out / abandoned / error, a re-entrant lock,
// a critical section, and the queue through which other threads have work
// run on the main thread (every main-thread wait keeps serving it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class TEvent {
public:
  TEvent(bool manualReset, bool initialState) : m_manual(manualReset), m_signalled(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  // Wakes every waiter of a manual-reset event, also one that the next
  // ResetEvent would otherwise send back to sleep; an auto-reset event lets
  // one wait through.
  void SetEvent();
  void ResetEvent();
  // Waits at most timeoutMs (INFINITE: no limit). On the main thread the
  // wait also runs the work other threads queued for it, so a worker that
  // waits for the main thread can never deadlock a main thread that waits
  // for the worker.
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);
  bool IsSet();

private:
  friend void KickEvent(TEvent*);
  bool Consume(uint64_t since); // under m_mutex
  std::mutex m_mutex;
  std::condition_variable m_cv;
  const bool m_manual;
  bool m_signalled;
  uint64_t m_sets = 0; // SetEvent calls so far, so a waiter sees a set it slept through
};

// A lock with the system's names over a standard mutex.
template <class TMutex> class TLockOf {
public:
  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }
  void lock() { Enter(); }
  void unlock() { Leave(); }

private:
  TMutex m_mutex;
};

// Re-entrant lock: a thread holding it may take it again.
using TReentrantLock = TLockOf<std::recursive_mutex>;
// Plain (not re-entrant) lock for short decisions.
using TCriticalSection = TLockOf<std::mutex>;

namespace Sync {

// Records the calling thread as the main thread (start-up).
void SetMainThread();
bool IsMainThread();

// Runs f on the main thread and waits until it has run; on the main thread
// f runs at once. An exception of f is raised again in the caller.
void Synchronize(std::function<void()> f);

// Runs everything queued for the main thread; true when something ran.
// Main thread only (the GUI calls it from its event loop as well).
bool ProcessMainThreadQueue();

// Called from other threads when they set an event or queue work for the
// main thread, so that a main thread asleep in a window system's event loop
// wakes up; the desktop program installs it (nullptr: none).
using TWakeMainThread = void (*)();
void SetWakeMainThread(TWakeMainThread wake);

} // namespace Sync
