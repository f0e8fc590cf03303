/*
 * Decides on grid updates, matching peaks and window placement from plain values, leaving the
 * caller to act on the answers. Only TRefreshLimiter keeps state, and its Request and Idle share
 * one record of the last rebuild.
 */
#include "orvante/app/PeakFitRules.h"

#include <cmath>

#include "lutils/Units.h"
#include "orvante/spectrum/Peaks.h"
#include "utils/MathSup.h"

namespace PeakFitRules {

TGridSync GridSyncFor(int32_t index, bool gridEnabled, int32_t gridRows, int32_t peakCount) {
  // Five peaks need six rows; any other count means the rows no longer match the peaks.
  return index >= 0 && gridEnabled && gridRows == peakCount + 1 ? TGridSync::RewriteRow
                                                                : TGridSync::Rebuild;
}

TRefreshLimiter::TRefreshLimiter(TClock clock) : m_clock(std::move(clock)) {}

std::chrono::steady_clock::time_point TRefreshLimiter::Now() const {
  return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

bool TRefreshLimiter::Request() {
  const auto now = Now();
  // Rebuilt at 0 ms, a request at 4 ms is refused. If Idle then rebuilds at 6 ms, a request at 12
  // ms is refused too. The very first request passes because m_shown is still false.
  if (m_shown && now - m_lastShown < Interval) {
    m_pending = true;
    return false;
  }
  m_pending = false;
  m_shown = true;
  m_lastShown = now;
  return true;
}

bool TRefreshLimiter::Idle() {
  if (!m_pending) return false;
  m_pending = false;
  m_shown = true;
  m_lastShown = Now();
  return true;
}

int32_t CompanionPeak(const TPeaks& other, TResonanceUnits otherUnits, TResonanceUnits shownUnits,
                      double actual) {
  if (!std::isfinite(actual)) return -1;
  for (int32_t i = other.GetNPeaks(); i-- > 0;) {
    const double at =
        double(Units::Convert(other.Peaks[size_t(i)].Measured, otherUnits, shownUnits));
    if (MathSup::SameValue(at, actual)) return i;
  }
  return -1;
}

TBox PlaceBeside(const TBox& window, const TBox& mainWindow, const TBox& area) {
  TBox b{mainWindow.Right, mainWindow.Top, mainWindow.Right + window.Width(),
         mainWindow.Top + window.Height()};
  if (b.Right > area.Right) {
    // A right edge at 2100 against 1920 moves both sides left by 180, keeping the width.
    const int32_t d = b.Right - area.Right;
    b.Left -= d;
    b.Right -= d;
  }
  if (b.Bottom > area.Bottom) {
    const int32_t d = b.Bottom - area.Bottom;
    b.Top -= d;
    b.Bottom -= d;
  }
  return b;
}

} // namespace PeakFitRules
