// Timing sections: named sections opened with TStart and closed with TEnd,
// counted and timed per thread (one row per thread index), printed by
// WriteTimingInfo. Optionally counts allocations per section.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TextChannel;

namespace Profile {

// Each call site owns one section name; the first use resolves it to its
// section number, later uses read the number directly (no lookup, no lock):
//   static Profile::TSectionName s("Start Worker"); Profile::TStart(s);
struct TSectionName {
  explicit constexpr TSectionName(const char* name) : Name(name) {}
  const char* Name;
  std::atomic<int> Slot{-1};
};

void TStart(TSectionName& name);
void TEnd(TSectionName& name);

// A timing section that ends with its scope, also when the scope is left by
// an exception.
class TTimedSection {
public:
  explicit TTimedSection(TSectionName& name) : m_name(name) { TStart(m_name); }
  ~TTimedSection() { TEnd(m_name); }
  TTimedSection(const TTimedSection&) = delete;
  TTimedSection& operator=(const TTimedSection&) = delete;

private:
  TSectionName& m_name;
};
// Resolves (and registers) a section; the number is cached in the name.
int TSection(TSectionName& name);

// Figures of one section for one thread row (a copy).
struct TMark {
  int32_t Count = 0;
  int64_t Start = 0, Last = 0, Total = 0, Fastest = 0;
  int32_t AllocsAtStart = 0, FreesAtStart = 0, Allocs = 0, Frees = 0;
  bool Open = false;
};

// Row 0 is "Totals", row 1 the main thread, rows from 2 the workers.
int ThreadRowCount();
std::string ThreadRowName(int row);
int SectionSlotCount();
std::string SectionName(int slot); // empty: a free slot
TMark GetMark(int row, int slot);

// Thread rows, used by the pool's thread naming (which holds its own lock;
// the timing lock is always taken after it).
int AddThreadRow(); // new row sized to the sections; returns its index
void SetThreadRowName(int row, const std::string& name);
void BindCurrentThread(int row); // the calling thread records into this row

void GrowMarks(int32_t n, bool locked);
void CalculateOverhead(double minimumMs);
void ComputeTotalTimings();
void WriteTimingInfo(TextChannel& t);
void ClearTiming();

double OverheadCycles();
double ExternalOverheadCycles();
// The sections open on the calling thread.
int32_t MarkLevel();
// The timing window's Clear starts the calling thread's nesting count afresh.
void SetMarkLevel(int32_t level);
// True when a thread closed its last open section since the last call
// (profiler refresh).
bool TakeTimeChanged();

// Allocation counting ("--trackmemory"). The counters are shared by all
// threads; while tracking is on the global allocation and release operators
// count every block (blocks a C routine takes with malloc are not seen).
void SetTrackMemory(bool on);
bool IsTrackingMemory();
void CountAllocation();
void CountFree();
// The counters so far (they wrap; differences stay right).
int32_t Allocations();
int32_t Frees();

namespace detail {
extern std::atomic<bool> Tracking;
extern std::atomic<int32_t> NAllocations, NFree;
} // namespace detail

extern std::atomic<bool> ShowTimingAtEnd;

void Init();
void Done(); // writes the table to standard output when ShowTimingAtEnd is set

} // namespace Profile
