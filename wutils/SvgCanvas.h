// The SVG export: one drawing in a viewBox of 0.01 mm units whose width and
// height are the page in millimetres; marks are groups, pictures embedded
// PNG images.
#pragma once

#include <string>

#include "wutils/ExCanvas.h"

class TSvgCanvas : public TCustomStreamCanvas {
public:
  TSvgCanvas(TStream* Stream, double WidthMM, double HeightMM);

  void BeginPage() override;
  void EndPage() override;
  void SetPen(TGraphicsColor Colour, double Width, int Pattern) override;
  void SetBrush(TGraphicsColor Colour) override { m_brush = Colour; }
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;

  // "#rrggbb" of a colour with red in the low byte.
  static std::string ColourText(TGraphicsColor Colour);

private:
  void Start();
  void Coord(double V);
  void Points(std::span<const TDevPoint> Points);
  void Fill(bool Filled);
  void Flush(bool Always);

  std::string m_out;
  std::string m_stroke; // the stroke attributes of the pen in force
  bool m_started = false, m_ended = false;
};
