// Calculated lines and their receivers: the line record, a picked peak, the
// spectrum base every plot and line list derives from, the stored line list
// of a simulation and its sorters.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvante/engine/ModelTypes.h"
#include "utils/ShellSort.h"

class TInterlockedComponent;

// Storage for big arrays of records: blocks of 2 MiB and more are aligned
// to 2 MiB and offered to the kernel as huge pages, so that filling a line
// list of millions of lines takes one page fault per 2 MiB, not per 4 KiB.
namespace Mixture {
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;
// While open on a thread, the entries a resize adds to such an array are
// left unmade: the caller makes each in place before anything reads or
// frees them (a list's copies on the pool write every new line anyway);
// and the entries a clear removes are not unmade again: the caller did so.
inline thread_local bool t_unmadeLines = false;
struct TUnmadeLines {
  TUnmadeLines() { t_unmadeLines = true; }
  ~TUnmadeLines() { t_unmadeLines = false; }
  TUnmadeLines(const TUnmadeLines&) = delete;
  TUnmadeLines& operator=(const TUnmadeLines&) = delete;
};
} // namespace Mixture
template <class T> struct TLargeAllocator {
  using value_type = T;
  TLargeAllocator() = default;
  template <class U> TLargeAllocator(const TLargeAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(Mixture::AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { Mixture::FreeLarge(p, n * sizeof(T)); }
  template <class U> bool operator==(const TLargeAllocator<U>&) const { return true; }
  template <class U> void construct(U* p) {
    if (!Mixture::t_unmadeLines) ::new (static_cast<void*>(p)) U();
  }
  template <class U, class A0, class... A> void construct(U* p, A0&& a0, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A0>(a0), std::forward<A>(a)...);
  }
  template <class U> void destroy(U* p) {
    if (!Mixture::t_unmadeLines) p->~U();
  }
};

// One calculated line. Lines are values in one array; the name stays empty
// (no allocation) until a listing asks for it.
struct TLine {
  static constexpr int32_t TransitionTypeMask = 0x40000000;

  double Position = 0;
  double Strength = 0;
  TEigenvalues* Upper = nullptr;
  TEigenvalues* Lower = nullptr;
  std::string Name;
  float Width = 0;
  int32_t ColourAndType = Mixture::LineDefaultColour;
  int16_t UpperIndex = 0;
  int16_t LowerIndex = 0;

  void Clear();
  TTransitionType TransitionType() const {
    return (ColourAndType & TransitionTypeMask) ? TTransitionType::ttQuadrupole
                                                : TTransitionType::ttDipole;
  }
  int32_t Colour() const { return ColourAndType & ~TransitionTypeMask; }
  void SetColourAndType(int32_t colour, TTransitionType type);
  // Level indexes are stored in 16 bits: a value outside them is a range error.
  void SetUpperIndex(int32_t i);
  void SetLowerIndex(int32_t i);
  // The branch part of the cached name (before its first ":"), trimmed.
  std::string Branch() const;
};

// A picked peak, handed to the peak display.
struct TFoundPeak {
  double Position = 0;
  double Second = 0; // left 0 by the calculated-line peak finder
  double Width = 0;
  double Intensity = 0;
  double Fifth = 0;
  int32_t FirstLine = -1;
  int32_t LastLine = -1;
  int32_t Count = 0;
  TResonanceUnits Units = TResonanceUnits::cm1;
  TMNode* Node = nullptr;
  std::string Source;

  void Clear();
  void ConvertUnits(TResonanceUnits newUnits);
};

// The receiver of calculated lines: plots convolve them at once, the line
// list stores them.
class TSpectrum {
public:
  TSpectrum(TResonanceUnits units, bool popDist);
  virtual ~TSpectrum();
  TSpectrum(const TSpectrum&) = delete;
  TSpectrum& operator=(const TSpectrum&) = delete;

  virtual void Clear();
  // A line without levels; a non-null `extra` is not supported.
  virtual void AddLine(int32_t colour, TTransitionType type, double position, double strength,
                       double width, TResonanceUnits units, const void* extra);
  // One line given in `units`; `index` is its index in a source list or -1.
  virtual void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
                       std::unique_ptr<Exception>& e, bool hasLineshape, int32_t index) = 0;
  // Lines first, first + step, ... of the list, weighted by the simulation:
  // one thread takes (0, 1), worker k of n takes (k, n).
  virtual void AddIn(TLineList* list, TSimulation* sim, std::unique_ptr<Exception>& e,
                     int32_t first, int32_t step);
  // Every line of the list through the simple AddLine.
  void AddIn(TLineList* list);
  // Null `t`: the calling thread's log at `level`.
  void SetShower(TextChannel* t, TPrintLevel level);
  // Prints one line through the printer (header first after each binding);
  // a line below the threshold is not printed but its intensity still
  // counts in TotalIntensity. An intensity failure comes back in `e`.
  void ShowLine(const TLine& line, TResonanceUnits lineUnits, double threshold,
                TResonanceUnits showUnits, bool weightColumn, std::unique_ptr<Exception>& e,
                TIntensityType kind);
  // The count of printed lines and their total intensity; unbinds the printer.
  void ShowFooter();

  int32_t Colour = Mixture::ColourNone;
  TResonanceUnits Units;
  double TotalIntensity = 0;
  std::unique_ptr<TShower> Shower;
  int32_t NLines = 0;
  double MinPosition = 1e99;
  double MaxPosition = -1e99;
  double Temperature = 0;
  int32_t LinesPrinted = 0;
  bool HeaderPrinted = false;
  bool PopDist;
  bool HasWidths = false;
  bool HasZeroWidths = false;
  bool HasLineshapeFunctions = false;
};

// The stored line list of a simulation. The array keeps its own length (the
// growth steps of AddLine), of which the first NLines entries are lines.
class TLineList : public TSpectrum {
public:
  TLineList(TResonanceUnits units, bool popDist);
  ~TLineList() override;
  void Clear() override;
  // Objects that keep a pointer to the list hear of its destruction here
  // (main thread); the key removes the listener again.
  int64_t AddFreeListener(std::function<void()> listener);
  void RemoveFreeListener(int64_t key);
  using TSpectrum::AddLine;
  void AddLine(const TLine& line, TSimulation* sim, TResonanceUnits units,
               std::unique_ptr<Exception>& e, bool hasLineshape, int32_t index) override;
  // The lines in order, as that many AddLine calls would store them (the
  // same growth steps and memory checks); they are moved from.
  void AddLines(std::vector<TLine>& lines, TResonanceUnits units, bool hasLineshape);
  // The lines of each run in turn, as AddLines on each would store them;
  // the copying goes to the pool, a piece of the runs a worker. They are
  // moved from and left empty. With `leave` the copying may go on after the
  // call, while the caller does other work: the runs stay as they are until
  // FinishRuns, which ends it (and raises a failure of it); the list is
  // whole only then. Every later change of the list finishes it first.
  void AddLineRuns(const std::vector<std::vector<TLine>*>& runs, TResonanceUnits units,
                   bool hasLineshape, bool leave = false);
  void FinishRuns() {
    if (!m_pending.empty()) FinishPendingRuns();
  }
  // Room for `more` lines now, as adding them one at a time would have
  // grown the array; the pages of up to `ahead` lines after them are
  // faulted in on the pool meanwhile, for lines expected next.
  void ReserveFor(int64_t more, int64_t ahead = 0);
  // The list is expected to reach about `lines` lines: an array grown for
  // more lines takes room for that many at once where it can, so that the
  // lines in are not moved again at every step of a long run.
  void ExpectLines(int64_t lines) { m_expected = std::max(m_expected, lines); }
  TLine GetLine(int32_t i) const;
  TLine* GetPLine(int32_t i);
  const TLine* GetPLine(int32_t i) const;
  void Swap(int32_t i, int32_t j);
  void SetNLines(int32_t n);
  void SetSortOrder(TLineListSortOrder order);
  TLineListSortOrder SortOrder() const { return m_sortOrder; }
  void Delete(int32_t i);
  // Ascending position, in place; NaN positions sort last.
  void QuickSort(int32_t l, int32_t r);
  // Every line of matching colour within the window (given in `units`)
  // that `onCheckLine` (when set) accepts goes to the line window.
  void FindLines(double centre, double halfWidth, TResonanceUnits units, int32_t colour,
                 const std::function<bool(const TLine& line, int32_t index)>& onCheckLine);
  using TSpectrum::ShowLine;
  void ShowLine(int32_t i, TResonanceUnits lineUnits, double threshold, TResonanceUnits showUnits,
                bool weightColumn, std::unique_ptr<Exception>& e, TIntensityType kind);
  // The intensity-weighted centroid of the lines of matching colour between
  // f1 and f2 (given in `units`), published as the measured peak; false
  // (nothing published) when they carry no intensity.
  bool FindPeak(TFoundPeak& peak, TResonanceUnits units, int32_t colour, double f1, double f2);
  // The largest intensity, strength or Einstein A of the lines; 0 when empty.
  double LargestIntensity(TIntensityType kind);
  // The array's length: its highest index is Capacity() - 1.
  int32_t Capacity() const { return m_capacity; }
  // Sets the array's length (not below NLines).
  void SetCapacity(int32_t n);
  // Lines held in the array, NLines and any beyond it that SetNLines hid.
  int32_t StoredLines() const { return int32_t(m_lines.size()); }

private:
  // The growth step of an array full at `count` lines.
  int32_t NextCapacity(int32_t count) const;
  void FinishPendingRuns();
  void Grow(int32_t count);
  std::vector<TLine, TLargeAllocator<TLine>> m_lines; // reserved to m_capacity entries
  int32_t m_capacity = 0;
  // The lines of m_lines whose pages were faulted in (or handed to the pool
  // to be) ahead of the copy, and the lines announced to come.
  int64_t m_faultedTo = 0;
  int64_t m_expected = 0;
  const TLine* m_faultedData = nullptr;
  // Page faults of m_lines handed to the pool and not waited for; they go
  // before the array does.
  std::vector<std::unique_ptr<TInterlockedComponent>> m_ahead;
  void ForgetAhead();
  // The copies a left AddLineRuns still makes, and the count of lines once
  // they are in.
  std::vector<std::unique_ptr<TInterlockedComponent>> m_pending;
  int64_t m_pendingEnd = 0;
  TLineListSortOrder m_sortOrder = TLineListSortOrder::lsoNone;
  std::vector<std::pair<int64_t, std::function<void()>>> m_freeListeners;
  int64_t m_nextListenerKey = 0;
};

// Orders lines by upper level (manifold name, J, symmetry, index) and, for
// the state-to-state rates, by the state of the lower level.
class TLifetimteLineListSorter : public TShellSorter {
public:
  TLifetimteLineListSorter(TLineList* lines, bool rates) : Lines(lines), Rates(rates) {}
  bool InOrder(int32_t i, int32_t j) override;
  TLineList* Lines;
  bool Rates;
};

// Shell-sort view of a line list: out-of-order pairs are swapped.
class TLineListSorter : public TShellSorter {
public:
  explicit TLineListSorter(TLineList* list) : List(list) {}
  bool InOrder(int32_t i, int32_t j) override;
  TLineList* List;
};

namespace Mixture {
// Width first, at the old position, then the position.
void ConvertLine(TLine& line, TResonanceUnits from, TResonanceUnits to);
// The print levels at which lines are listed as they are calculated.
bool LineListWanted(TPrintLevel level);
} // namespace Mixture
