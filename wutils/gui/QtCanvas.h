// The canvas over a QPainter: the screen widget, a bitmap, the clipboard
// picture and the printer all draw through it, so each shows what the file
// canvases write. Long polylines are thinned to what the device can show:
// each run of points in one device column keeps its first, lowest, highest
// and last point.
#pragma once

#include <QFont>
#include <QPainter>
#include <QTransform>

#include "wutils/ExCanvas.h"

class TPainterCanvas : public TExportableCanvas {
public:
  // Width and Height in device units of UnitsPerMM each (pixels of the
  // widget or image, dots of the printer); the painter stays the caller's.
  TPainterCanvas(QPainter& Painter, TCanvasKind Kind, double Width, double Height,
                 double UnitsPerMM);

  // The view transform of a zoomed widget: device = Scale * drawing + Offset.
  // The drawing's own coordinates and sizes stay those of the unzoomed view.
  void SetZoom(double Scale, QPointF Offset);
  double ZoomScale() const { return m_zoom; }

  // Off: every point goes to the painter (a test compares both).
  bool ThinPolylines = true;

  void SetPen(TGraphicsColor Colour, double Width, int Pattern) override;
  void SetBrush(TGraphicsColor Colour) override;
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void SetFont(const TGraphFont& Font) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;
  TDevPoint TextExtent(const std::string& S) override;
  double CellHeight() override;
  double AvCharWidth() override;
  TCanvasKind Kind() const override { return m_kind; }
  double DeviceWidth() const override { return m_width; }
  double DeviceHeight() const override { return m_height; }
  double UnitsPerMM() const override { return m_unitsPerMM; }

  QPainter& Painter() { return m_painter; }
  // The Qt colour of a graph colour (blue in the high byte).
  static QColor ToQColor(TGraphicsColor Colour);
  // Points handed to the painter since construction (after thinning).
  int64_t PaintedPoints = 0;

private:
  void ApplyFont();
  void ThinnedPolyline(std::span<const TDevPoint> Points);

  QPainter& m_painter;
  TCanvasKind m_kind;
  double m_width, m_height, m_unitsPerMM;
  double m_zoom = 1;
  QTransform m_base; // the painter's transform when handed over
  QFont m_qfont;
  std::vector<QPointF> m_buf;
};
