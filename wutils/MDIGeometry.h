// Where the table windows go when they are arranged below the main window:
// the cells of tiling, stacking and the cascade as pure functions of the
// children's states in list order, the workspace size and the caption
// size; the choice of the workspace; and the bounds a window gets in a cell.
// No window is touched here, so every rule is tested without a display.
#pragma once

#include <cstdint>
#include <vector>

namespace MDIGeometry {

enum class TChildState : uint8_t { csNormal, csMinimized, csMaximized };

// A rectangle by its left, top, width and height (screen pixels).
struct TBox {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t Right() const { return Left + Width; }
  int32_t Bottom() const { return Top + Height; }
  bool operator==(const TBox&) const = default;
};

// One child's cell, relative to the workspace's top left corner.
struct TCell {
  int32_t Child = 0; // position in the child list
  int32_t X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const TCell&) const = default;
};

// What an arrangement does: the children to restore from maximised (first)
// and the cells of the children placed, in list order.
struct TArrangement {
  std::vector<int32_t> Restore;
  std::vector<TCell> Cells;
};

// The caption size from the caption and frame-height metrics: their sum, or
// 25 when that is 0.
int32_t CaptionSize(int32_t captionMetric, int32_t frameHeightMetric);

// Tiling: "vertical" (Stack) puts the windows side by side in columns of r,
// otherwise (Tile) one above another in r columns; r is the integer square
// root of the count of normal children and the last column takes the rest.
// Minimised children are neither counted nor placed.
TArrangement Tile(const std::vector<TChildState>& states, int32_t cx, int32_t cy, bool vertical);

// The cascade: one child gets the whole workspace (its state is left as it
// is); otherwise S = cy div (3 c) steps of the caption size c, every cell
// (cx - S c) x (cy - S c), the offset going back to 0 after S c.
TArrangement Cascade(const std::vector<TChildState>& states, int32_t cx, int32_t cy,
                     int32_t caption);

// The bounds (client area) of a window placed in a cell of the workspace:
// the cell less the frame width at both sides and the caption at the top.
TBox ChildBounds(const TBox& workspace, const TCell& cell, int32_t frameWidth, int32_t caption);

// What the workspace is chosen from.
struct TWorkspaceInput {
  TBox Frame;               // the main window's frame on the screen
  TBox WorkArea;            // the screen's work area
  int32_t DesignHeight = 0; // the frame's height before it was first shown
  int32_t TallHeight = 0;   // the frame's last height above half the screen width
  bool Maximised = false;
  int32_t ScreenHeight = 0;
  int32_t Caption = 25;
};

// The stretch below the frame as high as the frame was designed taller than
// it now is (a maximised frame: its last tall height, else the screen's).
// When that is lower than three captions (a frame still at its design
// height leaves nothing), the work area below the frame; when that too is
// lower than three captions, the whole work area.
TBox Workspace(const TWorkspaceInput& in);

} // namespace MDIGeometry
