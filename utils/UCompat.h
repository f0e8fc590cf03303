// What every other module relies on: the exception for errors meant for the
// user, the list of "expected" exception classes, the many-readers/one-writer
// lock of the caches, the per-user settings location, shared constants and a
// few small portable routines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "utils/IniFiles.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"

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
inline bool IsExpectedException(const std::exception& e) {
  return IsExpectedException(typeid(e));
}
void AddExpectedException(const std::type_info& cls);
template <class E> void AddExpectedException() {
  AddExpectedException(typeid(E));
}
template <class E> bool IsExpectedException() {
  return IsExpectedException(typeid(E));
}

// The value of HOME (empty when unset), read once and cached; per-user
// settings files are hidden files directly under it.
std::string ApplicationSettingsDir();
// An ini file owned by the caller, written back when destroyed. Shared false:
// ApplicationSettingsDir() + "/." + Name; Shared true: a hidden sub-folder of it.
std::unique_ptr<TCustomIniFile> GetIniFile(const std::string& Name, bool Shared = false);
// Loads a file whole without locking it against other programs (files still
// being written by an acquisition program can be read); open errors propagate.
void UnlockedLoadFromFile(TMemoryStream& m, const std::string& fileName);

// a * b in 32 bits (overflow raises EIntOverflow), then / c truncating
// toward zero (c = 0 raises EDivByZero).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
// Copies count bytes; overlapping ranges are handled like a move.
void HMemCpy(void* dest, const void* source, size_t count);
// Never null: the empty string gives the address of a zero character.
const char* AddressOfFirstChar(const std::string& s);
char* AddressOfFirstChar(std::string& s);
// The caption with every '&' removed (a doubled "&&" loses both).
std::string StripHotKey(std::string_view caption);
// x rounded (half to even) to a multiple of 10^digits: digits 2 rounds to
// hundreds, -2 to hundredths.
double RoundTo(double x, int32_t digits);
std::string QuoteCommandLineArgument(const std::string& s); // unchanged here
// Writes the first character of LineEnd.
void WriteNewLine(TStream& s);
// The calling thread's text input/output error code: set by text-channel
// handlers, turned into EInOutError by the next text operation that tests it.
void SetInOutRes(uint16_t code);
uint16_t InOutRes();
// Returns the code and clears it.
uint16_t TakeInOutRes();
// Gives up the rest of the time slice.
void Yield();
void AllowCtrlC(); // nothing on this platform
// Debugging watch: remembers an address and the 32-bit value there (null
// switches the watch off); CheckPointer raises "Corrupt" once it changed.
void SetCheckPointer(const void* p);
void CheckPointer();

void Init();

} // namespace UCompat

// Many-readers/one-writer lock. Costs nothing until armed: SetupLock arms it
// only when the worker pool has workers; before that the holds are empty.
// Arming waits until the holds taken before it have ended (new holds wait
// for the armed lock meanwhile), so every end releases what its begin took;
// arming inside a hold of the same lock by the same thread raises, since it
// could never finish.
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
  // kArmed: the lock is live. Otherwise the number of holds taken without
  // the lock, with kArming added while SetupLock waits for them to end.
  static constexpr int kArmed = -1;
  static constexpr int kArming = 1 << 30;
  void Begin(bool write);
  void End();
  pthread_rwlock_t m_lock{};
  std::atomic<int> m_state{0};
};

// Scoped holds of a lock; a null lock (none made) holds nothing.
class TMRWReadHold {
public:
  explicit TMRWReadHold(TMRWLock* l) : m_lock(l) {
    if (m_lock) m_lock->BeginRead();
  }
  explicit TMRWReadHold(TMRWLock& l) : TMRWReadHold(&l) {}
  ~TMRWReadHold() {
    if (m_lock) m_lock->EndRead();
  }
  TMRWReadHold(const TMRWReadHold&) = delete;
  TMRWReadHold& operator=(const TMRWReadHold&) = delete;

private:
  TMRWLock* m_lock;
};

class TMRWWriteHold {
public:
  explicit TMRWWriteHold(TMRWLock* l) : m_lock(l) {
    if (m_lock) m_lock->BeginWrite();
  }
  explicit TMRWWriteHold(TMRWLock& l) : TMRWWriteHold(&l) {}
  ~TMRWWriteHold() {
    if (m_lock) m_lock->EndWrite();
  }
  TMRWWriteHold(const TMRWWriteHold&) = delete;
  TMRWWriteHold& operator=(const TMRWWriteHold&) = delete;

private:
  TMRWLock* m_lock;
};
