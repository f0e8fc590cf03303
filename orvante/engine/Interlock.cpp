#include "orvante/engine/Interlock.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "utils/Profile.h"
#include "utils/UCompat.h"

namespace {

// Guard the busy state of the components, each component always by the
// same one of them; held only for short decisions about that component,
// never while computing, waiting or taking a worker. One lock for all was
// contended: the calling thread queued behind workers that finished other
// components.
struct alignas(64) TStripe {
  std::mutex Lock;
};
constexpr size_t kStripes = 64;
TStripe Stripes[kStripes];

std::mutex& LockOf(const TInterlockedComponent* c) {
  const auto a = reinterpret_cast<uintptr_t>(c);
  return Stripes[((a >> 6) ^ (a >> 12)) % kStripes].Lock;
}

// Computations the calling thread is running now (nested ones count).
thread_local int t_computing = 0;

// The chunks of a deferred batch not yet taken. A worker done with its own
// takes the next one here at once: handed over through the main thread
// each chunk cost two thread wake-ups, and with chunks of a few hundred
// microseconds the workers waited for them half the time.
using TChunk = std::vector<std::pair<TInterlockedComponent*, uintptr_t>>;
std::mutex ChunkLock;
std::deque<TChunk> Chunks;

// Components of MakeAll no worker has taken yet, ahead of the chunks.
std::deque<std::pair<TInterlockedComponent*, uintptr_t>> Expedited;

bool TakeChunk(TChunk& chunk) {
  std::lock_guard<std::mutex> l(ChunkLock);
  if (Chunks.empty()) return false;
  chunk = std::move(Chunks.front());
  Chunks.pop_front();
  return true;
}

bool ChunksLeft() {
  std::lock_guard<std::mutex> l(ChunkLock);
  return !Chunks.empty();
}

// Takes an expedited component out of the queue: true when it was there.
bool Withdraw(TInterlockedComponent* component) {
  std::lock_guard<std::mutex> l(ChunkLock);
  for (auto k = Expedited.begin(); k != Expedited.end(); ++k)
    if (k->first == component) {
      Expedited.erase(k);
      return true;
    }
  return false;
}

void DropChunks() {
  std::lock_guard<std::mutex> l(ChunkLock);
  Chunks.clear();
}

} // namespace

TInterlockedComponent::~TInterlockedComponent() {
  try {
    WaitFor();
  } catch (...) {
  }
  // The thread that cleared the busy state sets the done event under the
  // lock: once the lock is ours, nobody touches the event any more.
  std::lock_guard<std::mutex> l(LockOf(this));
}

std::string TInterlockedComponent::ErrorMessage() const {
  std::lock_guard<std::mutex> l(LockOf(this));
  return m_errorMessage;
}

void TInterlockedComponent::MarkBusy() {
  m_done.ResetEvent();
  m_busyEvent.store(&m_done);
}

void TInterlockedComponent::ClearBusy() {
  std::lock_guard<std::mutex> l(LockOf(this));
  m_busyEvent.store(nullptr);
  m_done.SetEvent();
}

bool TInterlockedComponent::Make(bool wait, uintptr_t attributes) {
  if (Invalid()) RaiseInvalid();
  const bool haveWorkers = Worker::NWorkers() > 0;
  if (!wait && haveWorkers && Sync::IsMainThread()) {
    Interlock::TBatch* batch = Interlock::TBatch::Current();
    if (!batch || t_computing > 0) return HandToWorker(attributes);
    {
      std::lock_guard<std::mutex> l(LockOf(this));
      if (m_busyEvent.load() != nullptr) return false;
      if (HasCorrectAttributes(attributes)) return true;
    }
    batch->Add(this, attributes);
    return false;
  }
  bool needMake;
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    const bool ready = m_busyEvent.load() == nullptr;
    if (ready && HasCorrectAttributes(attributes)) return true;
    // Without workers and without waiting nothing is computed. A worker
    // never hands work on, which keeps the pool from waiting on itself.
    needMake = ready && (wait || haveWorkers);
    if (needMake) MarkBusy();
  }
  if (needMake) return Compute(attributes);
  if (!wait) return false;
  WaitFor();
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    if (m_busyEvent.load() == nullptr && HasCorrectAttributes(attributes)) return true;
  }
  // The other computation may have failed or been for other attributes.
  return Make(wait, attributes);
}

// In the calling thread, the component already marked busy.
bool TInterlockedComponent::Compute(uintptr_t attributes) {
  RunDoMake(attributes);
  if (Invalid()) RaiseInvalid();
  return true;
}

// The main thread asking without waiting. The worker is taken before the
// component is marked as being computed: jobs already running that need this
// result then compute it themselves, instead of waiting for a main thread
// that waits for one of them to come free. Inside a computation of its own
// the main thread does not wait for a worker at all, since the busy workers
// may be waiting for that computation; with none free it computes inline.
bool TInterlockedComponent::HandToWorker(uintptr_t attributes) {
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    const bool ready = m_busyEvent.load() == nullptr;
    if (!ready) return false;
    if (HasCorrectAttributes(attributes)) return true;
  }
  const bool nested = t_computing > 0;
  TWorkerThread* w = nested ? Worker::FindWorker() : Worker::FindWorkerWait();
  if (!w && (!nested || Worker::Aborted.load())) Worker::AbortCalculation();
  auto* iw = dynamic_cast<TInterlockedWorker*>(w);
  if (w && !iw) {
    w->SetBusy(false);
    throw EInvalidCast("Invalid class typecast");
  }
  bool taken = false;
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    if (m_busyEvent.load() == nullptr && !Invalid() && !HasCorrectAttributes(attributes)) {
      MarkBusy();
      taken = true;
    }
  }
  if (!taken) {
    // Another thread made it, is making it or failed while we waited.
    if (iw) iw->SetBusy(false);
    return Make(false, attributes);
  }
  if (!iw) return Compute(attributes);
  m_worker = iw;
  iw->Attributes = attributes;
  iw->Component = this;
  iw->StartWork();
  return false;
}

void TInterlockedComponent::RunDoMake(uintptr_t attributes) {
  struct TComputing {
    TComputing() { ++t_computing; }
    ~TComputing() { --t_computing; }
  } computing;
  try {
    DoMake(attributes);
  } catch (const EAbort&) {
    // The user stopped the calculation: the component stays not made, so a
    // later request computes it again, and the abort goes on to the caller.
    ClearBusy();
    throw;
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> l(LockOf(this));
    m_errorMessage = e.what();
    m_errorClass = &typeid(e);
    m_invalid.store(true, std::memory_order_release);
  } catch (...) {
    ClearBusy();
    throw;
  }
  ClearBusy();
}

void TInterlockedComponent::RaiseInvalid() {
  std::string msg;
  const std::type_info* cls;
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    msg = "Invalid Object: " + m_errorMessage;
    cls = m_errorClass;
  }
  if (cls && UCompat::IsExpectedException(*cls)) throw EReportPropagatedException(msg);
  throw EPropagatedException(msg);
}

void TInterlockedComponent::WaitFor(uint32_t) {
  static Profile::TSectionName s("Waiting For Another Calculation");
  Profile::TStart(s);
  while (m_busyEvent.load() != nullptr) {
    TWaitResult r = Worker::DoWait(m_busyEvent, 1000, true);
    if (r == TWaitResult::wrAbandoned && m_busyEvent.load() != nullptr) {
      Profile::TEnd(s);
      Worker::AbortCalculation();
    }
  }
  Profile::TEnd(s);
}

void TInterlockedComponent::MakeQueued(uintptr_t attributes) {
  {
    std::lock_guard<std::mutex> l(LockOf(this));
    if (m_busyEvent.load() != nullptr || Invalid() || !WantsQueuedMake() ||
        HasCorrectAttributes(attributes))
      return;
    MarkBusy();
  }
  RunDoMake(attributes);
}

bool TInterlockedComponent::TakeForMake(uintptr_t attributes) {
  std::lock_guard<std::mutex> l(LockOf(this));
  if (m_busyEvent.load() != nullptr || Invalid() || HasCorrectAttributes(attributes)) return false;
  MarkBusy();
  return true;
}

// On a worker: the next expedited component, marked busy while the queue
// is locked, so that a caller who no longer finds it queued finds it busy
// (and waits) or made; null (and true) when it was made meanwhile.
bool TakeExpedited(TInterlockedComponent*& component, uintptr_t& attributes) {
  std::lock_guard<std::mutex> l(ChunkLock);
  if (Expedited.empty()) return false;
  auto [c, a] = Expedited.front();
  Expedited.pop_front();
  component = c->TakeForMake(a) ? c : nullptr;
  attributes = a;
  return true;
}

bool TInterlockedComponent::BeginChange() {
  std::lock_guard<std::mutex> l(LockOf(this));
  if (m_busyEvent.load() != nullptr) return false;
  MarkBusy();
  return true;
}

void TInterlockedWorker::DoWork() {
  if (TInterlockedComponent* c = Component) {
    Component = nullptr;
    c->RunDoMake(Attributes);
  }
  // Taken whole, so the main thread may fill the next batch of this worker
  // only once it is free again. A failure stays in its component; an abort
  // leaves the rest not made.
  auto batch = std::move(Batch);
  Batch.clear();
  for (;;) {
    for (const auto& [component, attributes] : batch)
      component->MakeQueued(attributes);
    batch.clear();
    TInterlockedComponent* urgent = nullptr;
    uintptr_t attributes = 0;
    while (TakeExpedited(urgent, attributes))
      if (urgent) urgent->RunDoMake(attributes);
    if (!TakeChunk(batch)) break;
  }
}

namespace Interlock {

namespace {
thread_local TBatch* t_batch = nullptr;
} // namespace

TBatch::TBatch(size_t Size, bool Deferred, bool Leave)
    : m_size(std::max<size_t>(Size, 1)), m_deferred(Deferred), m_leave(Deferred && Leave),
      m_outer(t_batch) {
  t_batch = this;
}

TBatch::~TBatch() {
  t_batch = m_outer;
  try {
    Flush();
  } catch (...) {
    // Not sent: each is made by the first thread that asks for it.
  }
}

TBatch* TBatch::Current() {
  return t_batch;
}

void TBatch::Add(TInterlockedComponent* Component, uintptr_t Attributes) {
  m_pending.emplace_back(Component, Attributes);
  if (!m_deferred && m_pending.size() >= m_size) Flush();
}

void TBatch::Flush() {
  if (m_pending.empty()) return;
  auto pending = std::move(m_pending);
  m_pending.clear();
  if (Worker::NWorkers() == 0) return; // nothing is computed without waiting
  if (!m_deferred) {
    Send(std::move(pending));
    return;
  }
  // A batch of fewer than Size per worker goes out in smaller chunks, so
  // that every worker gets one: a stretch of 16 blocks in chunks of four
  // kept half of eight workers idle at the start of a walk.
  const size_t workers = size_t(std::max(Worker::NWorkers(), 1));
  const size_t size = std::clamp<size_t>((pending.size() + workers - 1) / workers, 1, m_size);
  {
    std::lock_guard<std::mutex> l(ChunkLock);
    for (size_t end = pending.size(); end > 0;) {
      const size_t begin = end > size ? end - size : 0;
      Chunks.emplace_back(pending.rbegin() + std::ptrdiff_t(pending.size() - end),
                          pending.rbegin() + std::ptrdiff_t(pending.size() - begin));
      end = begin;
    }
  }
  Pump(!m_leave);
}

// Free workers take a chunk each; busy ones take the rest as they finish
// and become free only once none is left, which is when a waiting pump
// ends. One that does not wait leaves what no free worker took.
void Pump(bool wait) {
  if (Worker::NWorkers() == 0) return;
  try {
    while (ChunksLeft()) {
      TWorkerThread* w = wait ? Worker::FindWorkerWait() : Worker::FindWorker();
      if (!w) {
        if (!wait) return;
        Worker::AbortCalculation();
      }
      auto* iw = dynamic_cast<TInterlockedWorker*>(w);
      if (!iw) {
        w->SetBusy(false);
        throw EInvalidCast("Invalid class typecast");
      }
      TChunk chunk;
      if (!TakeChunk(chunk)) {
        iw->SetBusy(false);
        break;
      }
      iw->Batch = std::move(chunk);
      iw->StartWork();
    }
  } catch (...) {
    DropChunks();
    throw;
  }
}

void Drop() {
  DropChunks();
}

void Expedite(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes) {
  if (Worker::NWorkers() == 0 || !Sync::IsMainThread() || t_computing > 0) return;
  {
    std::lock_guard<std::mutex> l(ChunkLock);
    for (TInterlockedComponent* c : components)
      Expedited.emplace_back(c, attributes);
  }
  try {
    // A free worker finds nothing of its own and goes on to the queue.
    for (size_t k = 0; k < components.size(); ++k) {
      TWorkerThread* w = Worker::FindWorker();
      if (!w) break;
      auto* iw = dynamic_cast<TInterlockedWorker*>(w);
      if (!iw) {
        w->SetBusy(false);
        throw EInvalidCast("Invalid class typecast");
      }
      iw->StartWork();
    }
  } catch (...) {
    for (TInterlockedComponent* c : components)
      Withdraw(c);
    throw;
  }
}

void AwaitAll(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes) {
  size_t k = 0;
  try {
    for (; k < components.size(); ++k) {
      Withdraw(components[k]);
      components[k]->Make(true, attributes);
    }
  } catch (...) {
    for (; k < components.size(); ++k)
      Withdraw(components[k]);
    throw;
  }
}

void Forget(const std::vector<TInterlockedComponent*>& components) {
  // All withdrawn first: waiting for one while the rest stayed queued let
  // the workers take them meanwhile.
  std::vector<TInterlockedComponent*> taken;
  for (TInterlockedComponent* c : components)
    if (!Withdraw(c)) taken.push_back(c);
  for (TInterlockedComponent* c : taken)
    c->WaitFor();
}

void MakeAll(const std::vector<TInterlockedComponent*>& components, uintptr_t attributes) {
  Expedite(components, attributes);
  AwaitAll(components, attributes);
}

void TBatch::Send(std::vector<std::pair<TInterlockedComponent*, uintptr_t>> pending) {
  TWorkerThread* w = Worker::FindWorkerWait();
  if (!w) Worker::AbortCalculation();
  auto* iw = dynamic_cast<TInterlockedWorker*>(w);
  if (!iw) {
    w->SetBusy(false);
    throw EInvalidCast("Invalid class typecast");
  }
  iw->Batch = std::move(pending);
  iw->StartWork();
}

void Init() {
  UCompat::AddExpectedException<EReportPropagatedException>();
}
} // namespace Interlock
