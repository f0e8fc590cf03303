// Results that are expensive, needed by several threads and computed only
// once: a caller asks with Make; the component has the result already,
// computes it in the caller, hands it to a free worker, or waits for the
// thread that is computing it. A failure is remembered and raised again in
// every thread that asks later.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "utils/RunTime.h"
#include "utils/Sync.h"
#include "utils/Worker.h"

ORV_DECLARE_EXCEPTION(EPropagatedException, Exception);
ORV_DECLARE_EXCEPTION(EReportPropagatedException, EPropagatedException);

class TInterlockedWorker;

// Each component has its own done event: reset when a computation of it
// starts (in the caller or on a worker), set once it is over, so a waiter
// wakes for this component and for nothing else. A waiter may still touch
// the component as it wakes: components live until no calculation runs
// (the caches free them only then), and the destructor waits for one still
// being computed.
class TInterlockedComponent {
public:
  TInterlockedComponent() = default;
  // Waits for a computation in progress. A subclass whose DoMake uses its
  // own members calls WaitFor (or BeforeDestruction) in its own destructor.
  virtual ~TInterlockedComponent();
  TInterlockedComponent(const TInterlockedComponent&) = delete;
  TInterlockedComponent& operator=(const TInterlockedComponent&) = delete;

  // True when the result is available on return; false when it was handed
  // to a worker or not computed.
  bool Make(bool wait, uintptr_t attributes);
  bool GetReady() const { return m_busyEvent.load() == nullptr; }
  void WaitFor(uint32_t timeout = INFINITE);
  void RunDoMake(uintptr_t attributes);
  [[noreturn]] void RaiseInvalid();
  void BeforeDestruction() { WaitFor(); }

  bool Invalid() const { return m_invalid.load(std::memory_order_acquire); }
  std::string ErrorMessage() const;
  TInterlockedWorker* LastWorker() const { return m_worker; }

protected:
  virtual void DoMake(uintptr_t attributes) = 0;
  virtual bool HasCorrectAttributes(uintptr_t attributes) = 0;
  // False: a batch that queued the component has no use for it any more,
  // and its worker passes over it (whoever needs it makes it).
  virtual bool WantsQueuedMake() { return true; }
  // Marks the component busy if it is idle, so that nobody makes it while
  // the caller changes its results; true when marked, and then the caller
  // ends with EndChange, which wakes whoever waited meanwhile.
  bool BeginChange();
  void EndChange() { ClearBusy(); }

private:
  void MarkBusy(); // under the interlock lock
  void ClearBusy();
  bool Compute(uintptr_t attributes);
  bool HandToWorker(uintptr_t attributes);
  // On a worker, for a component of a batch: computes it unless it is made,
  // being made or failed.
  void MakeQueued(uintptr_t attributes);
  // Under the interlock lock: marks it busy when it is still to be made.
  bool TakeForMake(uintptr_t attributes);
  friend class TInterlockedWorker;
  friend bool TakeExpedited(TInterlockedComponent*& component, uintptr_t& attributes);
  std::string m_errorMessage;             // under the interlock lock
  TInterlockedWorker* m_worker = nullptr; // main thread only
  const std::type_info* m_errorClass = nullptr;
  TEvent m_done{true, true};
  std::atomic<TEvent*> m_busyEvent{nullptr}; // &m_done while computed, nil: ready
  std::atomic<bool> m_invalid{false};
};

// A worker that can also take interlocked computations; the application's
// worker class derives from it and calls the inherited DoWork after its job.
class TInterlockedWorker : public TWorkerThread {
public:
  using TWorkerThread::TWorkerThread;
  static TWorkerThread* Create(int32_t index, TextChannel& logText) {
    return new TInterlockedWorker(index, logText);
  }

  uintptr_t Attributes = 0;
  TInterlockedComponent* Component = nullptr;
  // Components handed out together by an Interlock::TBatch, made in order
  // after Component.
  std::vector<std::pair<TInterlockedComponent*, uintptr_t>> Batch;

protected:
  void DoWork() override;
};

namespace Interlock {
// While one exists on the main thread, Make(false) with workers queues the
// component instead of taking a worker for it, and every Size components go
// to one worker together: with many small results the main thread then
// waits for a free worker once per batch instead of once per result. A
// queued component is marked busy only when its worker comes to it, so a
// job that needs it meanwhile computes it itself, as without batching, and
// the worker passes over it. The batch goes out when full and when the
// object ends; Flush sends it earlier.
//
// A deferred batch keeps everything queued until Flush (or its end) and then
// hands it out Size at a time from the last queued back to the first: a walk
// whose later results are the larger ones starts those first, so that no
// large one is left running alone at the end. Its chunks wait in one queue
// that workers take from as they finish, and Flush returns once every chunk
// is taken; with Leave it returns at once, the chunks no free worker took
// still queued (Pump hands them on, Pump(true) waits till all are taken,
// Drop forgets them: the caller does one of those before the components go).
class TBatch {
public:
  explicit TBatch(size_t Size, bool Deferred = false, bool Leave = false);
  ~TBatch();
  TBatch(const TBatch&) = delete;
  TBatch& operator=(const TBatch&) = delete;
  void Flush();
  // The batch of the calling thread, nil when none is open.
  static TBatch* Current();

private:
  friend class ::TInterlockedComponent;
  void Add(TInterlockedComponent* Component, uintptr_t Attributes);
  void Send(std::vector<std::pair<TInterlockedComponent*, uintptr_t>> Chunk);
  size_t m_size;
  bool m_deferred;
  bool m_leave;
  TBatch* m_outer;
  std::vector<std::pair<TInterlockedComponent*, uintptr_t>> m_pending;
};

// The chunks of deferred batches not yet taken: to free workers (waiting
// until every chunk is taken when `wait`), or forgotten, not to be made.
void Pump(bool wait);
void Drop();

// Makes each component, as Make(false, attributes) on all and then
// Make(true, attributes) on each would, for work the caller waits for at once (the main thread's
// own copies and page faults): they go ahead of every queued chunk, to the free workers now and to
// the busy ones as they finish a chunk, and the caller makes those no worker has come to yet
// itself. Waiting for a free worker instead would wait till the queue of a walk is empty, and leave
// the workers idle while the caller goes on. On a failure the ones not taken are withdrawn before
// it is raised.
void MakeAll(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes = 0);
// MakeAll in two halves, for a caller with other work meanwhile: Expedite
// queues the components ahead of the chunks and wakes the free workers;
// AwaitAll makes those still queued in the calling thread and waits for
// the rest. Every expedited component is awaited before it goes.
void Expedite(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes = 0);
void AwaitAll(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes = 0);
// For expedited work nobody needs any more: those still queued are withdrawn, never made, and those
// a worker is making are waited for, so that the components may go.
void Forget(const std::vector<TInterlockedComponent*>& components);

// Adds EReportPropagatedException to the expected exceptions.
void Init();
} // namespace Interlock
