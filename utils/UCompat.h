// What every other module relies on: the exception for errors meant for the
// user, the list of "expected" exception classes, the many-readers/one-writer
// lock of the caches, the per-user settings location, shared constants and a
// few small portable routines.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "utils/RunTime.h"

// An error the user caused or can fix; shown as a plain message.
ORV_DECLARE_EXCEPTION(EReportException, Exception);
// A reported problem that callers may treat as a warning.
ORV_DECLARE_EXCEPTION(EWarningException, EReportException);

inline EReportException EReportExceptionCreate2(const std::string& a, const std::string& b) {
  return EReportException(a + b);
}

namespace UCompat {

inline const std::string LineEnd = "\n";
constexpr uint32_t DefaultShareMode = 0x40;
constexpr uint32_t CF_PREFTEXT = 1;
// Program name and version, written into the headers of generated files.
extern std::string VersionInfo;

// Membership is by exact class: a subclass is not expected unless added itself.
bool IsExpectedException(const std::type_info& cls);
inline bool IsExpectedException(const std::exception& e) { return IsExpectedException(typeid(e)); }
void AddExpectedException(const std::type_info& cls);
template <class E> void AddExpectedException() { AddExpectedException(typeid(E)); }
template <class E> bool IsExpectedException() { return IsExpectedException(typeid(E)); }

void Init();

} // namespace UCompat

// Many-readers/one-writer lock. Costs nothing until armed: SetupLock arms it
// only when the worker pool has workers; before that the holds are empty.
class TMRWLock {
public:
  TMRWLock() = default;
  ~TMRWLock();
  TMRWLock(const TMRWLock&) = delete;
  TMRWLock& operator=(const TMRWLock&) = delete;

  void SetupLock();
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();
  bool Armed() const { return m_state.load(std::memory_order_acquire) == kArmed; }

private:
  // >= 0: unarmed, that many holds taken without the lock; kArming: being
  // armed; kArmed: the lock is live. The lock is armed only while no
  // unarmed hold is active, so every end releases what its begin took.
  static constexpr int kArmed = -1;
  static constexpr int kArming = -2;
  void Begin(bool write);
  void End();
  pthread_rwlock_t m_lock{};
  std::atomic<int> m_state{0};
};
