// The rules behind the Threads submenu and the arrangement of the spectrum
// windows, as plain functions of what they depend on, so that they hold
// without a window system.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "orvante/app/Main.h"
#include "utils/RunTime.h"

namespace Main {

std::vector<TThreadItem> ThreadItems(int32_t workers, int32_t processors) {
  const int32_t n = std::max(workers, std::max(4 * processors, 4));
  std::vector<TThreadItem> items;
  items.reserve(size_t(n));
  items.push_back({"Single Process", 0});
  for (int32_t k = 1; k < n; ++k)
    items.push_back({Format("%d Processes", int64_t(k + 1)), k + 1});
  return items;
}

int32_t CheckedThreadItem(int32_t workers) {
  return std::max(workers, 1) - 1;
}

std::vector<TArrangeRect> StackWindows(const TArrangeRect& area, const std::vector<bool>& windows,
                                       const TArrangeRect& mainBounds, int32_t toolbarHeight,
                                       int32_t diagramPlots, double yOffset) {
  std::vector<TArrangeRect> placed(windows.size());
  const int32_t count = int32_t(std::count(windows.begin(), windows.end(), true));
  if (count < 2) {
    if (!placed.empty()) placed[0] = {area.Left, area.Top, mainBounds.Width, mainBounds.Height};
    return placed;
  }
  int32_t height = area.Height;
  int32_t top = area.Top;
  int32_t P = 0;
  double Y = 1;
  if (diagramPlots >= 2) {
    height -= 2 * toolbarHeight;
    Y = std::clamp(yOffset, -1.2, 1.2);
    P = int32_t(std::trunc(height / ((count - 1) * std::fabs(Y) + 1)));
    if (Y < 0) top = top - (count - 1) * int32_t(std::trunc(P * Y)) + 2 * toolbarHeight;
  } else {
    P = height / count;
  }
  int32_t bottom = top + P;
  for (int32_t k = int32_t(windows.size()) - 1; k >= 0; --k) {
    if (!windows[size_t(k)]) continue;
    int32_t h = P;
    int32_t b = bottom;
    // The main window keeps its toolbar (and its menu) above its pane.
    if (k == 0) {
      h += 2 * toolbarHeight;
      if (Y > 0) b += 2 * toolbarHeight;
    }
    placed[size_t(k)] = {area.Left, b - h, mainBounds.Width, h};
    bottom += int32_t(std::trunc(P * Y));
  }
  return placed;
}

} // namespace Main
