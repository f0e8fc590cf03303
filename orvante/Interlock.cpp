#include "orvante/Interlock.h"

#include <memory>
#include <mutex>
#include <vector>

#include "utils/Profile.h"
#include "utils/UCompat.h"

namespace {

// Guards the busy events of all components together; held only for short
// decisions, never while computing, waiting or taking a worker.
std::mutex InterlockCriticalSection;

// Every thread owns one done event, reused for each component it computes.
// Events are never freed before the program ends, so a waiter holding an
// old event can always still wait on it.
std::mutex g_doneEventsLock;
std::vector<std::unique_ptr<TEvent>>& DoneEvents() {
  static auto* list = new std::vector<std::unique_ptr<TEvent>>;
  return *list;
}

TEvent* ThreadDoneEvent() {
  thread_local TEvent* e = nullptr;
  if (!e) {
    auto ev = std::make_unique<TEvent>(true, false);
    e = ev.get();
    std::lock_guard<std::mutex> l(g_doneEventsLock);
    DoneEvents().push_back(std::move(ev));
  }
  return e;
}

} // namespace

TInterlockedComponent::~TInterlockedComponent() {
  try {
    WaitFor();
  } catch (...) {
  }
}

std::string TInterlockedComponent::ErrorMessage() const {
  std::lock_guard<std::mutex> l(InterlockCriticalSection);
  return m_errorMessage;
}

void TInterlockedComponent::ClearBusy() {
  std::lock_guard<std::mutex> l(InterlockCriticalSection);
  m_busyEvent.store(nullptr);
}

bool TInterlockedComponent::Make(bool wait, uintptr_t attributes) {
  if (Invalid()) RaiseInvalid();
  const bool haveWorkers = Worker::NWorkers() > 0;
  if (!wait && haveWorkers && Sync::IsMainThread()) return HandToWorker(attributes);
  bool needMake;
  TEvent* done = nullptr;
  {
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
    const bool ready = m_busyEvent.load() == nullptr;
    if (ready && HasCorrectAttributes(attributes)) return true;
    needMake = ready;
    if (needMake && haveWorkers) {
      done = ThreadDoneEvent();
      m_busyEvent.store(done);
      done->ResetEvent();
    } else if (needMake) {
      needMake = wait; // without workers and without waiting nothing is computed
    }
  }
  if (needMake) {
    // A worker never hands work on, which keeps the pool from waiting on itself.
    try {
      RunDoMake(attributes);
    } catch (...) {
      if (done) done->SetEvent();
      throw;
    }
    if (done) done->SetEvent();
    if (Invalid()) RaiseInvalid();
    return true;
  }
  if (!wait) return false;
  WaitFor();
  {
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
    if (m_busyEvent.load() == nullptr && HasCorrectAttributes(attributes)) return true;
  }
  // The other computation may have failed or been for other attributes.
  return Make(wait, attributes);
}

// The main thread asking without waiting. The worker is taken before the
// component is marked as being computed: jobs already running that need this
// result then compute it themselves, instead of waiting for a main thread
// that waits for one of them to come free.
bool TInterlockedComponent::HandToWorker(uintptr_t attributes) {
  {
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
    const bool ready = m_busyEvent.load() == nullptr;
    if (!ready) return false;
    if (HasCorrectAttributes(attributes)) return true;
  }
  TWorkerThread* w = Worker::FindWorkerWait();
  if (!w) Worker::AbortCalculation();
  auto* iw = dynamic_cast<TInterlockedWorker*>(w);
  if (!iw) {
    w->SetBusy(false);
    throw EInvalidCast("Invalid class typecast");
  }
  bool taken = false;
  {
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
    if (m_busyEvent.load() == nullptr && !Invalid() && !HasCorrectAttributes(attributes)) {
      m_busyEvent.store(&iw->DoneEvent); // not signalled: the worker is reserved
      taken = true;
    }
  }
  if (!taken) {
    // Another thread made it, is making it or failed while we waited.
    iw->SetBusy(false);
    return Make(false, attributes);
  }
  m_worker = iw;
  iw->Attributes = attributes;
  iw->Component = this;
  iw->StartWork();
  return false;
}

void TInterlockedComponent::RunDoMake(uintptr_t attributes) {
  try {
    DoMake(attributes);
  } catch (const EAbort&) {
    // The user stopped the calculation: the component stays not made, so a
    // later request computes it again, and the abort goes on to the caller.
    ClearBusy();
    throw;
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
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
    std::lock_guard<std::mutex> l(InterlockCriticalSection);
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

void TInterlockedWorker::DoWork() {
  if (TInterlockedComponent* c = Component) {
    Component = nullptr;
    c->RunDoMake(Attributes);
  }
}

namespace Interlock {
void Init() {
  UCompat::AddExpectedException<EReportPropagatedException>();
}
} // namespace Interlock
