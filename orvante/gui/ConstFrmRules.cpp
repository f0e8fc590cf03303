/*
 * Pure decision functions for the constants window: each takes plain numbers, flags or text and
 * returns its result without touching shared state. They can be called in any order, and none
 * depends on another's result. The sizes and rectangles use integer arithmetic, so divisions drop
 * their remainder.
 */
#include "orvante/gui/ConstFrmRules.h"

#include <cstdlib>

#include "orvante/node/MNodeColour.h"

namespace ConstFrmRules {

bool ShouldFlip(bool sideBySide, int width, int height) {
  // Compare in integers (5 h > 6 w) so that the margin is exact.
  if (sideBySide) return 5LL * height > 6LL * width;
  return 5LL * width > 6LL * height;
}

// With 100 available and needs of 10, 50 and 60, a third is 33; the first leaves 23, each other
// pane gains 11, and the result is 10, 44, 44.
std::array<int, 3> ShareSpace(int available, const std::array<int, 3>& needs) {
  const int third = available / 3;
  std::array<int, 3> sizes{};
  int surplus = 0, small = 0;
  for (int i = 0; i < 3; ++i) {
    sizes[i] = needs[i] < third ? needs[i] : third;
    if (needs[i] < third) {
      surplus += third - needs[i];
      ++small;
    }
  }
  // When all three needs are below a third, nothing is shared out, which also avoids dividing by
  // zero.
  if (small > 0 && small < 3) {
    const int share = surplus / (3 - small);
    for (int& size : sizes)
      if (size == third) size += share;
  }
  return sizes;
}

double WheelStep(double value, bool hasIncrement, double increment, int accumulatedDelta) {
  double step = hasIncrement ? increment : 0.01 * value;
  if (step == 0) step = 0.1;
  step = std::abs(step);
  const int magnitude = std::abs(accumulatedDelta);
  // Whole notches only: 300 gives a factor of 2, and anything under 120 keeps a single step.
  if (magnitude >= 120) step *= magnitude / 120;
  return accumulatedDelta < 0 ? -step : step;
}

int32_t TreeItemColour(bool hasColour, int32_t nodeColour, uint32_t backgroundRgb) {
  int32_t colour = hasColour ? nodeColour : MNodeColour::clDefault;
  if (!MNodeColour::IsVisibleColour(colour)) colour = 0;
  // A non-zero top byte marks a colour of the system palette, which the
  // palette itself keeps readable.
  if ((static_cast<uint32_t>(colour) >> 24) == 0)
    colour ^= static_cast<int32_t>(~backgroundRgb & 0xFFFFFFu);
  return colour;
}

bool UsesCommentMemo(bool isExpression, std::string_view text) {
  return isExpression || text.size() >= 70 || text.find('\n') != std::string_view::npos;
}

TArrangement ArrangeRects(const TRect& mainWindow, const TRect& area, bool overlaysVisible) {
  TRect r{mainWindow.Right, mainWindow.Top, area.Right, mainWindow.Bottom};
  // A gap that is too narrow moves the left edge over the main window; one that is too wide pulls
  // in the right edge.
  if (r.Right - r.Left < 200)
    r.Left = r.Right - 200;
  else if (r.Right - r.Left > 700)
    r.Right = r.Left + 700;
  TArrangement result{r, {}};
  if (overlaysVisible) {
    const int middle = r.Top + (r.Bottom - r.Top) / 2;
    result.Constants.Bottom = middle;
    result.Overlays = {r.Left, middle, r.Right, r.Bottom};
  }
  return result;
}

} // namespace ConstFrmRules
