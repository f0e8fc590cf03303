// The rules of the windows that fit curves to marked peaks, without a
// window: when a change of the peak list rewrites one grid row or rebuilds
// the grid, the limit on how often a burst of changes rebuilds it, the peak
// of another overlay that an assignment came from, and where the window
// goes beside the main window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class TPeaks;
enum class TResonanceUnits : uint8_t;

namespace PeakFitRules {

enum class TGridSync : uint8_t {
  RewriteRow, // one existing peak changed: only its row is written
  Rebuild     // the list changed: the whole grid is due
};

// Peak Index (-1: the whole list) changed while the grid has gridRows rows
// (the title row included) for peakCount peaks.
TGridSync GridSyncFor(int32_t index, bool gridEnabled, int32_t gridRows, int32_t peakCount);

// Rebuilds at most once per Interval; a rebuild refused is due at the next
// idle update.
class TRefreshLimiter {
public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds Interval{10};

  explicit TRefreshLimiter(TClock clock = nullptr);
  // A rebuild is asked for: true when it may run now (it is then counted as
  // done); false marks it pending.
  bool Request();
  // The idle update: true when a pending rebuild must run now (it is then
  // counted as done).
  bool Idle();
  bool Pending() const { return m_pending; }

private:
  std::chrono::steady_clock::time_point Now() const;
  TClock m_clock;
  std::chrono::steady_clock::time_point m_lastShown{};
  bool m_pending = false;
  bool m_shown = false;
};

// The peak of other whose position, converted from otherUnits to
// shownUnits, equals actual; the last such peak in the list; -1 when none
// or actual is not a number.
int32_t CompanionPeak(const TPeaks& other, TResonanceUnits otherUnits, TResonanceUnits shownUnits,
                      double actual);

struct TBox {
  int32_t Left, Top, Right, Bottom;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
};

// The window's box beside the main window: its top-left at the main
// window's top-right, then moved back inside the work area's right and
// bottom edges.
TBox PlaceBeside(const TBox& window, const TBox& mainWindow, const TBox& area);

} // namespace PeakFitRules
