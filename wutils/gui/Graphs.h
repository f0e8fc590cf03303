// Drawing helpers the graph windows share.
#pragma once

#include <QRect>

class QPainter;

namespace Graphs {
// Draws a dotted focus rectangle by exclusive or, so that drawing it again
// with the same rectangle erases it. Flag: the rectangle's edges lie inside
// Rect (true) or on its outline (false, the overlays window). The painter
// must be on a raster device (a QImage or the widget's backing store).
void DrawFocusRectHelper(QPainter& Canvas, const QRect& Rect, bool Flag);
} // namespace Graphs
