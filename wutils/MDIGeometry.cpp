/*
 * Computes window rectangles with plain integer arithmetic and keeps no state between calls. Tile
 * and Cascade take the children's states and return cells relative to a workspace, both filtering
 * through one helper that also notes which children to restore. Workspace picks the area, and
 * ChildBounds turns a cell into screen coordinates.
 */
#include "wutils/MDIGeometry.h"

namespace MDIGeometry {

int32_t CaptionSize(int32_t captionMetric, int32_t frameHeightMetric) {
  const int32_t c = captionMetric + frameHeightMetric;
  return c == 0 ? 25 : c;
}

namespace {

// Restores the maximised children and lists the normal ones, in order.
std::vector<int32_t> NormalChildren(const std::vector<TChildState>& states, TArrangement& out) {
  std::vector<int32_t> normal;
  for (size_t i = 0; i < states.size(); ++i) {
    // A maximised child lands in both lists: it is restored first, then arranged like a normal
    // one.
    if (states[i] == TChildState::csMaximized) out.Restore.push_back(int32_t(i));
    if (states[i] != TChildState::csMinimized) normal.push_back(int32_t(i));
  }
  return normal;
}

} // namespace

TArrangement Tile(const std::vector<TChildState>& states, int32_t cx, int32_t cy, bool vertical) {
  TArrangement out;
  const std::vector<int32_t> normal = NormalChildren(states, out);
  const int32_t n = int32_t(normal.size());
  if (n == 0) return out;
  int32_t c = 1;
  // Stops at the first c whose square exceeds n: 7 children give c = 3, so r = 2 and q = 3.
  while (c * c <= n)
    ++c;
  const int32_t r = c - 1;
  const int32_t q = n / r;
  int32_t rows = vertical ? r : q;
  const int32_t cols = vertical ? q : r;
  const int32_t w = cx / cols;
  int32_t h = cy / rows;
  int32_t x = 0;
  size_t next = 0;
  for (int32_t k = 1; k <= cols; ++k) {
    if (k == cols) {
      // 7 tiled children in 2 columns give 3, then 4. As r * q <= n, this column has at least as
      // many rows as the others, so the division never meets zero.
      rows = n - (cols - 1) * rows;
      h = cy / rows;
    }
    int32_t y = 0;
    for (int32_t j = 0; j < rows; ++j) {
      if (next >= normal.size()) return out;
      out.Cells.push_back({normal[next++], x, y, w, h});
      y += h;
    }
    x += w;
  }
  return out;
}

TArrangement Cascade(const std::vector<TChildState>& states, int32_t cx, int32_t cy,
                     int32_t caption) {
  TArrangement out;
  if (states.size() == 1) {
    out.Cells.push_back({0, 0, 0, cx, cy});
    return out;
  }
  // With cy = 600 and caption = 25 this is 8 steps: cells lose 200, offsets run from 0 to 200.
  const int32_t steps = caption > 0 ? cy / (3 * caption) : 0;
  const int32_t h = cy - caption * steps;
  const int32_t w = cx - caption * steps;
  int32_t p = 0;
  for (int32_t i : NormalChildren(states, out)) {
    out.Cells.push_back({i, p, p, w, h});
    p += caption;
    if (p > caption * steps) p = 0;
  }
  return out;
}

TBox ChildBounds(const TBox& workspace, const TCell& cell, int32_t frameWidth, int32_t caption) {
  return {workspace.Left + cell.X + frameWidth, workspace.Top + cell.Y + caption,
          cell.W - 2 * frameWidth, cell.H - caption};
}

TBox Workspace(const TWorkspaceInput& in) {
  const int32_t tall =
      in.Maximised ? (in.TallHeight > 0 ? in.TallHeight : in.ScreenHeight) : in.DesignHeight;
  const int32_t least = 3 * in.Caption;
  const TBox designed{in.Frame.Left, in.Frame.Bottom(), in.Frame.Width, tall - in.Frame.Height};
  if (designed.Height >= least) return designed;
  const TBox below{in.Frame.Left, in.Frame.Bottom(), in.Frame.Width,
                   in.WorkArea.Bottom() - in.Frame.Bottom()};
  if (below.Height >= least) return below;
  return in.WorkArea;
}

} // namespace MDIGeometry
