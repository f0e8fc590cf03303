/*
 * Measures how long named sections take and keeps the figures in a table of one row per thread
 * index and one slot per section name. TStart stamps the clock into the current thread's mark and
 * TEnd adds the elapsed ticks to it, both without a lock once the name has its slot. Registering
 * names and adding rows happen under one mutex, which is taken only between Init and Done.
 * ComputeTotalTimings rebuilds row 0 from the other rows, and WriteTimingInfo calibrates the
 * overhead, computes those totals and then prints.
 */
#include "utils/Profile.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "utils/Clock.h"
#include "utils/RunTime.h"
#include "utils/TextFile.h"

namespace Profile {

std::atomic<bool> ShowTimingAtEnd{false};

namespace {

// Marks are written by their own thread and read by whoever prints the
// table, so every field is a relaxed atomic (plain moves on x86-64).
struct TAMark {
  // Count rises in TEnd, so a section that is still open for the first time has a count of zero.
  std::atomic<int32_t> Count{0};
  // All four are in ticks of Clock::Read; Fastest means nothing while Count is zero.
  std::atomic<int64_t> Start{0}, Last{0}, Total{0}, Fastest{0};
  std::atomic<int32_t> AllocsAtStart{0}, FreesAtStart{0}, Allocs{0}, Frees{0};
  std::atomic<bool> Open{false};
};

// Rows and sections grow in fixed chunks that never move: a thread may keep
// recording into its row while another thread grows the tables.
constexpr int ChunkBits = 5;
constexpr int ChunkSize = 1 << ChunkBits;
constexpr int MaxChunks = 128; // 4096 sections
constexpr int MaxRows = 4096;

// Chunk pointers are filled in as slots are needed and are not replaced afterwards, so a mark's
// address stays valid once it has been handed out.
struct TRow {
  std::atomic<TAMark*> Chunks[MaxChunks] = {};
};

// A row is stored here before g_nRows is raised, so whoever reads the count with acquire also
// finds the pointer.
std::atomic<TRow*> g_rows[MaxRows] = {};
std::atomic<int> g_nRows{0};
// Raised only after each existing row has chunks for the new slots, so an index below it has a
// mark in every row.
std::atomic<int> g_nSlots{0};

std::mutex g_timingLock; // guards the two name tables and growth
std::atomic<bool> g_timingLockAvailable{false};
std::vector<std::string> g_timingNames; // one per slot; empty = free
std::vector<std::string> g_threadNames; // one per row

// Mean ticks an empty section measures for itself; g_overheadInt is the rounded value that TEnd
// subtracts, and g_externalOverhead is what one start and end pair costs the code around it.
std::atomic<double> g_overheadCycles{0};
std::atomic<int64_t> g_overheadInt{0};
std::atomic<double> g_externalOverhead{0};
// Sections open on this thread: one count for all threads was written by
// every start and end of every thread, and the workers' sections made the
// calling thread wait for its cache line.
thread_local int32_t t_markLevel = 0;
std::atomic<bool> g_timeChanged{false};
using detail::NAllocations;
using detail::NFree;
using detail::Tracking;

// Null until BindCurrentThread is called. Such a thread records into row 0, whose figures last
// only until ComputeTotalTimings rebuilds that row.
thread_local TRow* t_row = nullptr;

constexpr auto rlx = std::memory_order_relaxed;

struct TLock {
  // Outside the unit's lifetime the lock is not taken (single-threaded).
  explicit TLock(bool take) : m_take(take && g_timingLockAvailable.load()) {
    if (m_take) g_timingLock.lock();
  }
  ~TLock() {
    if (m_take) g_timingLock.unlock();
  }
  // Remembers the decision made at construction, so the destructor unlocks exactly when the
  // constructor locked, even if the availability flag changed in between.
  bool m_take;
};

// Rounds the slot count up to whole chunks: 20 slots need (20 + 31) >> 5 = 1 chunk, 40 slots need
// 2. Chunks already present are kept with their figures. Callers hold the timing lock, so two
// threads cannot allocate the same chunk.
void EnsureChunks(TRow* r, int nSlots) {
  int need = (nSlots + ChunkSize - 1) >> ChunkBits;
  if (need > MaxChunks) throw Exception("Too many timing sections");
  for (int c = 0; c < need; ++c)
    if (!r->Chunks[c].load(rlx))
      r->Chunks[c].store(new TAMark[ChunkSize], std::memory_order_release);
}

// Splits the slot into chunk and position: slot 70 is chunk 70 >> 5 = 2, position 70 & 31 = 6. The
// acquire load pairs with the release store in EnsureChunks, so the marks are seen constructed.
TAMark* MarkPtr(TRow* r, int slot) {
  TAMark* c = r->Chunks[slot >> ChunkBits].load(std::memory_order_acquire);
  return c ? &c[slot & (ChunkSize - 1)] : nullptr;
}

// Null only while no row exists yet; TStart and TEnd then do nothing.
TRow* CurrentRow() {
  TRow* r = t_row;
  return r ? r : g_rows[0].load(std::memory_order_acquire);
}

void ZeroMark(TAMark& m) {
  m.Count.store(0, rlx);
  m.Start.store(0, rlx);
  m.Last.store(0, rlx);
  m.Total.store(0, rlx);
  m.Fastest.store(0, rlx);
  m.AllocsAtStart.store(0, rlx);
  m.FreesAtStart.store(0, rlx);
  m.Allocs.store(0, rlx);
  m.Frees.store(0, rlx);
  m.Open.store(false, rlx);
}

// Reads field by field, so a copy taken while the owning thread is inside TEnd can combine figures
// from before and after that call.
TMark Copy(const TAMark& m) {
  TMark r;
  r.Count = m.Count.load(rlx);
  r.Start = m.Start.load(rlx);
  r.Last = m.Last.load(rlx);
  r.Total = m.Total.load(rlx);
  r.Fastest = m.Fastest.load(rlx);
  r.AllocsAtStart = m.AllocsAtStart.load(rlx);
  r.FreesAtStart = m.FreesAtStart.load(rlx);
  r.Allocs = m.Allocs.load(rlx);
  r.Frees = m.Frees.load(rlx);
  r.Open = m.Open.load(rlx);
  return r;
}

// The new names are empty, which marks their slots as free. The slot count is published last,
// because readers index the chunks of every row on the strength of it. The caller must hold the
// timing lock so that no row is added halfway through.
void GrowMarksLocked(int32_t n) {
  g_timingNames.resize(g_timingNames.size() + size_t(n));
  int slots = int(g_timingNames.size());
  int rows = g_nRows.load(rlx);
  for (int i = 0; i < rows; ++i)
    EnsureChunks(g_rows[i].load(rlx), slots);
  g_nSlots.store(slots, std::memory_order_release);
}

} // namespace

int TSection(TSectionName& name) {
  TLock lock(true);
  // Looked up again under the lock, since another thread may have resolved the same name while
  // this one waited.
  int n = name.Slot.load(std::memory_order_acquire);
  if (n >= 0) return n;
  const std::string s = name.Name ? name.Name : "";
  size_t i = 0;
  // Stops at the same text or at the first free slot, so two call sites with equal names share one
  // slot and their figures add up.
  while (i < g_timingNames.size() && g_timingNames[i] != s && !g_timingNames[i].empty())
    ++i;
  // Reached with the table full and no match: with 20 names in use i is 20, and growing to 40
  // makes slot 20 a free one.
  if (i >= g_timingNames.size()) GrowMarksLocked(20);
  if (g_timingNames[i].empty()) g_timingNames[i] = s;
  // Stored only once the slot is registered and has its marks, because TStart and TEnd use the
  // number without taking the lock.
  name.Slot.store(int(i), std::memory_order_release);
  return int(i);
}

// A row holds one Start per section, so a section opened again inside itself on the same thread
// overwrites the outer start time.
void TStart(TSectionName& name) {
  int n = name.Slot.load(std::memory_order_acquire);
  if (n < 0) n = TSection(name);
  TRow* r = CurrentRow();
  if (!r) return;
  TAMark* m = MarkPtr(r, n);
  if (!m) return;
  // The counters belong to the whole process, so a section is also charged with what other threads
  // allocate while it is open.
  if (Tracking.load(rlx)) {
    m->AllocsAtStart.store(NAllocations.load(rlx), rlx);
    m->FreesAtStart.store(NFree.load(rlx), rlx);
  }
  m->Open.store(true, rlx);
  ++t_markLevel;
  m->Start.store(Clock::Read(), rlx); // last, so the bookkeeping is outside the interval
}

void TEnd(TSectionName& name) {
  // The clock is read before anything else, to keep the lookup and bookkeeping below out of the
  // interval.
  const int64_t now = Clock::Read();
  int n = name.Slot.load(std::memory_order_acquire);
  if (n < 0) n = TSection(name);
  TRow* r = CurrentRow();
  if (!r) return;
  TAMark* m = MarkPtr(r, n);
  if (!m) return;
  // Takes off the cost of the measurement itself: start 1000, end 1500 and an overhead of 40 give
  // 460. A section shorter than the overhead can come out slightly negative.
  const int64_t last = now - m->Start.load(rlx) - g_overheadInt.load(rlx);
  m->Last.store(last, rlx);
  m->Open.store(false, rlx);
  // A load and a store are cheaper than an atomic add, but are exact only while a single thread
  // records into the row.
  m->Total.store(m->Total.load(rlx) + last, rlx);
  const int32_t count = m->Count.load(rlx);
  // The first interval must be taken regardless, because Fastest starts at zero and no normal time
  // would be below that.
  if (last < m->Fastest.load(rlx) || count == 0) m->Fastest.store(last, rlx);
  m->Count.store(count + 1, rlx);
  // The outermost section has closed, so the display has something new to show. The level is set
  // back to zero so that an end without a start cannot leave it negative.
  if (--t_markLevel <= 0) {
    // Read first: the flag stays shared while it is set.
    if (!g_timeChanged.load(rlx)) g_timeChanged.store(true, rlx);
    t_markLevel = 0;
  }
  if (Tracking.load(rlx)) {
    // The counters wrap in a long run; the difference is still right.
    auto since = [](const std::atomic<int32_t>& sum, const std::atomic<int32_t>& counter,
                    const std::atomic<int32_t>& atStart) {
      // Adds the growth since TStart: a sum of 5 with the counter going from 100 to 112 gives 17.
      // The unsigned arithmetic makes wrapping well defined: from 2147483647 to -2147483647 still
      // counts as 2.
      return int32_t(uint32_t(sum.load(rlx)) + uint32_t(counter.load(rlx)) -
                     uint32_t(atStart.load(rlx)));
    };
    m->Frees.store(since(m->Frees, NFree, m->FreesAtStart), rlx);
    m->Allocs.store(since(m->Allocs, NAllocations, m->AllocsAtStart), rlx);
  }
}

int ThreadRowCount() {
  return g_nRows.load(std::memory_order_acquire);
}

// Copied under the lock, since adding a row can move the strings; an index out of range gives an
// empty name.
std::string ThreadRowName(int row) {
  TLock lock(true);
  return row >= 0 && size_t(row) < g_threadNames.size() ? g_threadNames[size_t(row)]
                                                        : std::string();
}

int SectionSlotCount() {
  return g_nSlots.load(std::memory_order_acquire);
}

std::string SectionName(int slot) {
  TLock lock(true);
  return slot >= 0 && size_t(slot) < g_timingNames.size() ? g_timingNames[size_t(slot)]
                                                          : std::string();
}

// Indexes outside the published counts give an all-zero mark rather than an error.
TMark GetMark(int row, int slot) {
  if (row < 0 || row >= ThreadRowCount() || slot < 0 || slot >= SectionSlotCount()) return {};
  TAMark* m = MarkPtr(g_rows[row].load(std::memory_order_acquire), slot);
  return m ? Copy(*m) : TMark{};
}

// The first call creates row 0, the totals row, so threads should be bound to later ones. The row
// gets its chunks before it is stored and is stored before the count rises, so that no reader
// meets a half-built row. Holding the lock throughout keeps the slot count from growing in
// between.
int AddThreadRow() {
  TLock lock(true);
  int i = g_nRows.load(rlx);
  if (i >= MaxRows) throw Exception("Too many timing rows");
  TRow* r = new TRow;
  EnsureChunks(r, g_nSlots.load(rlx));
  g_rows[i].store(r, std::memory_order_release);
  g_threadNames.resize(size_t(i) + 1);
  g_nRows.store(i + 1, std::memory_order_release);
  return i;
}

void SetThreadRowName(int row, const std::string& name) {
  TLock lock(true);
  if (row >= 0 && size_t(row) < g_threadNames.size()) g_threadNames[size_t(row)] = name;
}

// An index that is not an existing row unbinds the thread, which sends its figures back to row 0.
void BindCurrentThread(int row) {
  t_row =
      row >= 0 && row < ThreadRowCount() ? g_rows[row].load(std::memory_order_acquire) : nullptr;
}

// The mutex is not recursive, so a caller that already holds it must pass true for locked.
void GrowMarks(int32_t n, bool locked) {
  TLock lock(!locked);
  GrowMarksLocked(n);
}

// Times n empty inner sections within an outer one, and repeats with ten times as many until a
// round lasts minimumMs. The rounds run 10000, 100000 and at most 1000000 pairs; a minimum of 0
// stops after the first.
void CalculateOverhead(double minimumMs) {
  using clk = std::chrono::steady_clock;
  TRow* r = CurrentRow();
  if (!r) return;
  int n = 10000;
  for (;;) {
    const auto t0 = clk::now();
    // Declared inside the loop so that each round resolves the names afresh; the previous round
    // has given its slots back.
    TSectionName outer("__Overhead");
    TSectionName inner("__OverheadInner");
    const int so = TSection(outer), si = TSection(inner);
    // The correction must be off while measuring, otherwise the inner sections would show only
    // what is left after the old overhead.
    g_overheadInt.store(0, rlx);
    TStart(outer);
    for (int i = 0; i < n; ++i) {
      TStart(inner);
      TEnd(inner);
    }
    TEnd(outer);
    TAMark* mi = MarkPtr(r, si);
    TAMark* mo = MarkPtr(r, so);
    // For example, 400000 ticks over 10000 pairs gives an overhead of 40 ticks.
    const double oc = double(mi->Total.load(rlx)) / n;
    g_overheadCycles.store(oc, rlx);
    g_overheadInt.store(std::llround(oc), rlx);
    g_externalOverhead.store(double(mo->Last.load(rlx)) / n, rlx);
    {
      // Free both slots, and leave no figures behind for the next section
      // that takes them.
      TLock lock(true);
      g_timingNames[size_t(so)].clear();
      g_timingNames[size_t(si)].clear();
      for (int row = 0; row < g_nRows.load(rlx); ++row) {
        TRow* rr = g_rows[row].load(rlx);
        ZeroMark(*MarkPtr(rr, so));
        ZeroMark(*MarkPtr(rr, si));
      }
    }
    n *= 10;
    const double ms = std::chrono::duration<double, std::milli>(clk::now() - t0).count();
    if (n > 1000000 || ms >= minimumMs) break;
  }
}

// Starts at row 1, since row 0 is the result. Last and Open have no meaning across threads and
// stay cleared. Run again after more recording, it replaces the totals instead of adding to them.
void ComputeTotalTimings() {
  const int slots = SectionSlotCount(), rows = ThreadRowCount();
  if (rows == 0) return;
  TRow* tot = g_rows[0].load(std::memory_order_acquire);
  for (int s = 0; s < slots; ++s) {
    TAMark* t = MarkPtr(tot, s);
    ZeroMark(*t);
    int32_t count = 0, allocs = 0, frees = 0;
    int64_t total = 0, fastest = 0;
    bool anyRow = false;
    for (int r = 1; r < rows; ++r) {
      TMark m = Copy(*MarkPtr(g_rows[r].load(std::memory_order_acquire), s));
      count += m.Count;
      total += m.Total;
      allocs += m.Allocs;
      frees += m.Frees;
      // Rows that never ran the section hold a Fastest of 0 and must not win: with counts 0, 3, 5
      // and fastest times 0, 12, 9 the result is 9.
      if (m.Count > 0 && (!anyRow || m.Fastest < fastest)) {
        fastest = m.Fastest;
        anyRow = true;
      }
    }
    t->Count.store(count, rlx);
    t->Total.store(total, rlx);
    t->Allocs.store(allocs, rlx);
    t->Frees.store(frees, rlx);
    t->Fastest.store(fastest, rlx);
  }
}

namespace {
// Scale is ticks per microsecond. With scale 3000, a Count of 3 and a Total of 6000000, the
// average prints as 666.7 microseconds and the total as 2.000 milliseconds. When there is no Last,
// blanks of the same width keep the columns aligned.
std::string Entry(const TMark& m, bool withLast, double scale, bool allocs,
                  const std::string& label) {
  std::string s = Format("%7d %10.1f ", m.Count, double(m.Fastest) / scale);
  s += withLast ? Format("%10.1f ", double(m.Last) / scale) : std::string(10, ' ') + " ";
  s += Format("%10.1f %10.3f ", double(m.Total) / std::max(m.Count, 1) / scale,
              double(m.Total) / scale / 1000);
  if (allocs) s += Format("%8d%8d ", m.Allocs, m.Frees);
  s += label;
  if (m.Open) s += " (unclosed)";
  return s;
}
} // namespace

void WriteTimingInfo(TextChannel& t) {
  const double freq = Clock::ClockFrequency();
  const double scale = freq * 1e-6;
  // Comes before the totals: it frees its two slots and clears their marks, so the calibration
  // does not show up in the table.
  CalculateOverhead(0);
  ComputeTotalTimings();
  const bool allocs = IsTrackingMemory();
  if (freq > 1000000)
    t.WriteLn("Timing (microseconds) using a " + Format("%10.1f", scale) + " MHz Clock");
  else
    t.WriteLn("Timing (microseconds) using a " + IntToStr(std::llround(freq)) + " Hz Clock");
  t.WriteLn(std::string("  Count    Fastest       Last    Average Total/mSec") +
            (allocs ? "   Allocs   Frees" : ""));
  std::vector<std::string> names, threads;
  {
    // Copies the names so that the slow printing below runs without holding up threads that
    // register sections.
    TLock lock(true);
    names = g_timingNames;
    threads = g_threadNames;
  }
  const int rows = ThreadRowCount();
  for (size_t s = 0; s < names.size() && !names[s].empty(); ++s) {
    const int slot = int(s);
    // With only the totals row and one thread, the totals would repeat that thread's line, so just
    // the thread is printed.
    if (threads.size() == 2) {
      TMark m = GetMark(1, slot);
      if (m.Count > 0) t.WriteLn(Entry(m, true, scale, allocs, names[s]));
    } else {
      TMark tot = GetMark(0, slot);
      if (tot.Count <= 0) continue;
      // Rows may have been added after the names were copied, hence the second bound.
      for (int r = 1; r < rows && size_t(r) < threads.size(); ++r) {
        TMark m = GetMark(r, slot);
        if (m.Count > 0)
          t.WriteLn(Entry(m, true, scale, allocs, names[s] + ":" + threads[size_t(r)]));
      }
      t.WriteLn(Entry(tot, false, scale, allocs, names[s]));
      t.WriteLn();
    }
  }
  // Ticks to nanoseconds: 120 ticks at 3000 per microsecond are 0.04 microseconds, or 40.
  t.WriteLn("Overhead/ns:" + Format("%5.0f%5.0f", OverheadCycles() / scale * 1000,
                                    ExternalOverheadCycles() / scale * 1000));
}

// Only the figures go; names, slot numbers and thread bindings remain, so cached slots stay valid.
void ClearTiming() {
  const int slots = SectionSlotCount(), rows = ThreadRowCount();
  for (int r = 0; r < rows; ++r) {
    TRow* row = g_rows[r].load(std::memory_order_acquire);
    for (int s = 0; s < slots; ++s)
      ZeroMark(*MarkPtr(row, s));
  }
}

double OverheadCycles() {
  return g_overheadCycles.load(rlx);
}
double ExternalOverheadCycles() {
  return g_externalOverhead.load(rlx);
}
int32_t MarkLevel() {
  return t_markLevel;
}
void SetMarkLevel(int32_t level) {
  t_markLevel = level;
}
bool TakeTimeChanged() {
  // Reads and clears in one step, so a section closing at the same moment is reported either now
  // or by the next call.
  return g_timeChanged.exchange(false, rlx);
}

void SetTrackMemory(bool on) {
  Tracking.store(on);
}
bool IsTrackingMemory() {
  return Tracking.load(rlx);
}
void CountAllocation() {
  NAllocations.fetch_add(1, rlx);
}
void CountFree() {
  NFree.fetch_add(1, rlx);
}
int32_t Allocations() {
  return NAllocations.load(rlx);
}
int32_t Frees() {
  return NFree.load(rlx);
}

// Until this has run TLock takes nothing, so registering sections and adding rows must stay on one
// thread.
void Init() {
  g_timingLockAvailable.store(true);
}

void Done() {
  if (ShowTimingAtEnd.load() && ThreadRowCount() > 0) {
    TextChannel out;
    TextFile::AssignStdOut(out);
    WriteTimingInfo(out);
    out.Close();
  }
  // Comes after the table is written, because WriteTimingInfo still relies on the lock if other
  // threads are running.
  g_timingLockAvailable.store(false);
}

} // namespace Profile
