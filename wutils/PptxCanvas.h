// The presentation-slide export: a package of one slide at the page size
// (content types, relationships, presentation, one master, one layout, one
// theme, the slide and its pictures), zipped in EndPage. Polylines are
// shapes with custom geometry in EMU (36000 a millimetre) relative to their
// bounding box, marks are group shapes, texts are text boxes and pictures
// PNG media parts.
#pragma once

#include <string>
#include <vector>

#include "wutils/ExCanvas.h"

class TPptxCanvas : public TCustomStreamCanvas {
public:
  static constexpr double EmuPerMM = 36000;

  TPptxCanvas(TStream* Stream, double WidthMM, double HeightMM);

  void BeginPage() override {}
  void EndPage() override;
  void SetPen(TGraphicsColor Colour, double Width, int Pattern) override;
  void SetBrush(TGraphicsColor Colour) override { m_brush = Colour; }
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;

  // "RRGGBB" of a colour with red in the low byte.
  static std::string ColourHex(TGraphicsColor Colour);

private:
  int64_t Emu(double DevUnits) const;
  void Path(std::span<const TDevPoint> Points, bool Closed, bool Filled);
  void ShapeStart(const char* Name, bool TextBox = false);
  void Xfrm(int64_t X, int64_t Y, int64_t CX, int64_t CY, const std::string& Extra = {});
  void FillAndLine(bool Filled);
  std::string Slide() const;

  std::string m_shapes, m_mark;
  std::string* m_out = &m_shapes;   // m_mark while a mark is drawn
  std::string m_line;               // the a:ln of the pen in force
  std::vector<std::string> m_media; // PNG files, image1.png...
  int m_nextId = 2;
  int64_t m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0; // of the mark being drawn
  bool m_anyInMark = false, m_ended = false;
};
