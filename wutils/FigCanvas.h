// The XFig 3.2 export: 1200 units per inch, colours above the 32 standard
// ones declared before the objects, marks as compound objects. XFig can only
// link a picture kept in another file, so a picture becomes its frame.
#pragma once

#include <map>
#include <string>

#include "wutils/ExCanvas.h"

class TFigCanvas : public TCustomStreamCanvas {
public:
  static constexpr double FigUnitsPerInch = 1200;

  TFigCanvas(TStream* Stream, double WidthMM, double HeightMM);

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

  // A text as an XFig string: ISO 8859-1, backslash and characters above 127
  // as octal escapes, control characters dropped, ending in \001.
  static std::string FigString(const std::string& S);

private:
  int ColourNumber(TGraphicsColor Colour);
  int64_t Fig(double DevUnits) const;
  void Poly(int SubType, std::span<const TDevPoint> Points, bool Close, bool Filled);
  void LineAttributes(bool Filled);
  void Extend(int64_t X, int64_t Y);

  std::string m_colours, m_body, m_mark;
  std::string* m_out = &m_body; // m_mark while a mark is drawn
  std::map<TGraphicsColor, int> m_colourNumbers;
  int m_nextColour = 32;
  double m_penWidth = 0;
  int m_pattern = 0;
  int64_t m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0; // of the mark being drawn
  bool m_anyInMark = false, m_ended = false;
};
