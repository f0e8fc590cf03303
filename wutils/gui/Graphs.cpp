/*
 * Inverts every other pixel along a rectangle's four edges, and leaves the painter's state as it
 * found it.
 */
#include "wutils/gui/Graphs.h"

#include <QPainter>

namespace Graphs {

void DrawFocusRectHelper(QPainter& Canvas, const QRect& Rect, bool Flag) {
  const QRect r = Flag ? Rect.adjusted(1, 1, -1, -1) : Rect;
  if (r.isEmpty()) return;
  Canvas.save();
  Canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  Canvas.setRenderHint(QPainter::Antialiasing, false);
  // White xor inverts; every other pixel, as a focus rectangle is dotted.
  for (int x = r.left(); x <= r.right(); x += 2) {
    Canvas.fillRect(x, r.top(), 1, 1, Qt::white);
    // In a rectangle one pixel high a second pass would invert the same pixels back.
    if (r.bottom() != r.top()) Canvas.fillRect(x, r.bottom(), 1, 1, Qt::white);
  }
  // Starts below the corner, which the top row has already inverted.
  for (int y = r.top() + 2; y < r.bottom(); y += 2) {
    Canvas.fillRect(r.left(), y, 1, 1, Qt::white);
    if (r.right() != r.left()) Canvas.fillRect(r.right(), y, 1, 1, Qt::white);
  }
  Canvas.restore();
}

} // namespace Graphs
