#include <algorithm>
#include <vector>

#include "utils/UCompat.h"
#include "utils/Worker.h"

namespace {

// The unarmed holds of the calling thread, one entry per hold. Arming waits
// for the unarmed holds to end, which it must not do for one of its own.
thread_local std::vector<const TMRWLock*> t_unarmedHolds;

bool HoldsUnarmed(const TMRWLock* lock) {
  return std::find(t_unarmedHolds.begin(), t_unarmedHolds.end(), lock) != t_unarmedHolds.end();
}

} // namespace

void TMRWLock::SetupLock() {
  if (Worker::NWorkers() <= 0) return;
  for (;;) {
    int s = m_state.load(std::memory_order_acquire);
    if (s == kArmed) return;
    if (s & kArming) { // another thread arms it
      m_state.wait(s, std::memory_order_acquire);
      continue;
    }
    if (s > 0 && HoldsUnarmed(this))
      throw Exception("TMRWLock.SetupLock called inside a hold of the same lock");
    if (m_state.compare_exchange_weak(s, s | kArming, std::memory_order_acq_rel)) break;
  }
  for (int s = m_state.load(std::memory_order_acquire); s != kArming;
       s = m_state.load(std::memory_order_acquire))
    m_state.wait(s, std::memory_order_acquire);
  pthread_rwlock_init(&m_lock, nullptr);
  m_state.store(kArmed, std::memory_order_release);
  m_state.notify_all();
}

void TMRWLock::Begin(bool write) {
  for (;;) {
    int s = m_state.load(std::memory_order_acquire);
    if (s == kArmed) {
      if (write)
        pthread_rwlock_wrlock(&m_lock);
      else
        pthread_rwlock_rdlock(&m_lock);
      return;
    }
    // A hold nested in one of our own unarmed holds is taken unarmed too:
    // the arming waits for the outer one anyway.
    if ((s & kArming) && !HoldsUnarmed(this)) {
      m_state.wait(s, std::memory_order_acquire);
      continue;
    }
    if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) {
      t_unarmedHolds.push_back(this);
      return;
    }
  }
}

void TMRWLock::End() {
  // A hold taken unarmed keeps the lock from being armed until it ends.
  for (;;) {
    int s = m_state.load(std::memory_order_acquire);
    if (s == kArmed) {
      pthread_rwlock_unlock(&m_lock);
      return;
    }
    if ((s & ~kArming) == 0) return; // no hold to end
    if (m_state.compare_exchange_weak(s, s - 1, std::memory_order_acq_rel)) {
      if (s - 1 == kArming) m_state.notify_all();
      break;
    }
  }
  auto it = std::find(t_unarmedHolds.rbegin(), t_unarmedHolds.rend(), this);
  if (it != t_unarmedHolds.rend()) t_unarmedHolds.erase(std::next(it).base());
}

void TMRWLock::BeginRead() {
  Begin(false);
}
void TMRWLock::EndRead() {
  End();
}
void TMRWLock::BeginWrite() {
  Begin(true);
}
void TMRWLock::EndWrite() {
  End();
}

TMRWLock::~TMRWLock() {
  if (m_state.load() == kArmed) pthread_rwlock_destroy(&m_lock);
  m_state.store(0);
}
