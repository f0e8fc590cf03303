// Rules of the constants window that need no widget: when the window turns
// between side-by-side and stacked panes, how the three panes share the
// space, the step of a mouse-wheel adjustment, the colour of a tree item and
// whether a comment needs the multi-line editor. Kept free of Qt so that they
// can be checked as plain tables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ConstFrmRules {

// True when the window should change arrangement: side by side it turns to
// stacked once its height exceeds 1.2 times its width, stacked it turns back
// once its width exceeds 1.2 times its height. The margin on both sides keeps
// the window from flipping to and fro.
bool ShouldFlip(bool sideBySide, int width, int height);

// Sizes of the tree, the parameter grid and the settings grid out of the
// available space: none takes more than a third unless another leaves room,
// and what the small ones leave is shared by the others.
std::array<int, 3> ShareSpace(int available, const std::array<int, 3>& needs);

// The change a wheel adjustment makes to `value`: the row's increment when
// it has one, else 1 % of the value, 0.1 when that is 0; scaled by whole
// notches of 120 and signed like the accumulated delta.
double WheelStep(double value, bool hasIncrement, double increment, int accumulatedDelta);

// Colour (red in the lowest byte) a tree item is drawn in. A node kind
// without a colour setting draws in the default colour; colours that would not
// show on white are drawn black; ordinary colours are inverted against a dark
// window background so that they keep their contrast.
int32_t TreeItemColour(bool hasColour, int32_t nodeColour, uint32_t backgroundRgb);

// True when the comment pane needs the multi-line editor: always for an
// expression, and for a comment with a line feed or of 70 bytes and more.
bool UsesCommentMemo(bool isExpression, std::string_view text);

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TArrangement {
  TRect Constants;
  TRect Overlays; // meaningful only when the overlays window shares the space
};

// Where window arrangement puts the constants window: from the main window's
// right edge to the right edge of the arranged area, with the main window's
// top and bottom, between 200 and 700 pixels wide. With the overlays window
// visible the constants window takes the upper half and the overlays window
// the lower half.
TArrangement ArrangeRects(const TRect& mainWindow, const TRect& area, bool overlaysVisible);

} // namespace ConstFrmRules
