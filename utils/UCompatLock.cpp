#include <thread>

#include "utils/UCompat.h"
#include "utils/Worker.h"

void TMRWLock::SetupLock() {
  if (Worker::NWorkers() <= 0) return;
  int expected = 0;
  // Holds taken while unarmed must end unarmed; arm later when none is active.
  if (!m_state.compare_exchange_strong(expected, kArming, std::memory_order_acquire)) return;
  pthread_rwlock_init(&m_lock, nullptr);
  m_state.store(kArmed, std::memory_order_release);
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
    if (s == kArming) {
      std::this_thread::yield();
      continue;
    }
    if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return;
  }
}

void TMRWLock::End() {
  // A hold counted while unarmed keeps the state above 0 until it ends.
  int s = m_state.load(std::memory_order_acquire);
  if (s > 0)
    m_state.fetch_sub(1, std::memory_order_release);
  else if (s == kArmed)
    pthread_rwlock_unlock(&m_lock);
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
