// The Windows metafile exports, written from the public record layouts:
// enhanced metafiles (EMF, 0.01 mm logical units, y down) and the older
// placeable metafiles (WMF, 1440 units per inch). Both keep their object
// table small (a pen, brush or font is made when it changes and the one it
// replaces deleted) and embed pictures as one device-independent bitmap.
// The headers hold counts known only at the end, so the records are kept in
// memory and reach the stream in EndPage.
#pragma once

#include <string>
#include <vector>

#include "wutils/ExCanvas.h"

namespace MetaCanvas {
// A picture as a BITMAPINFOHEADER and 24-bit rows, bottom row first, each
// padded to 4 bytes; transparent pixels are blended onto white.
std::string Dib(const TRaster& Raster);
constexpr size_t DibHeaderSize = 40;
} // namespace MetaCanvas

// What both formats share: the pen, brush and font in force and the object
// table they live in.
class TMetaCanvas : public TCustomStreamCanvas {
public:
  TMetaCanvas(TStream* Stream, double WidthMM, double HeightMM, int ReservedHandles);

  void SetPen(TGraphicsColor Colour, double Width, int Pattern) override;
  void SetBrush(TGraphicsColor Colour) override { m_brush = Colour; }
  // The size of the object table the records need.
  int TableSize() const { return m_tableSize; }
  int LiveObjects() const;

protected:
  // Record writers of a format; Handle is the table index the object takes.
  virtual void CreatePen(int Handle, TGraphicsColor Colour, double Width, int Pattern) = 0;
  virtual void CreateBrush(int Handle, TGraphicsColor Colour) = 0; // gcNone: a null brush
  virtual void CreateFont(int Handle, double Angle) = 0;
  virtual void SelectObject(int Handle) = 0;
  virtual void DeleteObject(int Handle) = 0;

  void UsePen();
  void UseBrush(bool Filled);
  void UseFont(double Angle);
  // Deletes every object still in the table.
  void DeleteAll();
  bool Ended() const { return m_ended; }
  void SetEnded() { m_ended = true; }

private:
  int NewHandle();
  void Replace(int& Current, int New);

  std::vector<bool> m_used;
  int m_tableSize;
  // The objects selected now (-1: none yet) and what they were made from.
  int m_penHandle = -1, m_brushHandle = -1, m_fontHandle = -1;
  TGraphicsColor m_madePenColour = 0, m_madeBrush = 0;
  double m_madePenWidth = 0, m_madeFontAngle = 0;
  int m_madePattern = 0;
  TGraphFont m_madeFont;
  double m_penWidth = 0;
  int m_pattern = 0;
  bool m_ended = false;
};

class TEmfCanvas : public TMetaCanvas {
public:
  TEmfCanvas(TStream* Stream, double WidthMM, double HeightMM);

  void EndPage() override;
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;

protected:
  void CreatePen(int Handle, TGraphicsColor Colour, double Width, int Pattern) override;
  void CreateBrush(int Handle, TGraphicsColor Colour) override;
  void CreateFont(int Handle, double Angle) override;
  void SelectObject(int Handle) override;
  void DeleteObject(int Handle) override;

private:
  void Poly(uint32_t Type16, uint32_t Type32, std::span<const TDevPoint> Points);
  void Record(uint32_t Type, const std::string& Body);

  std::string m_records;
  uint32_t m_count = 0;
  int m_textAlign = -1;
  TGraphicsColor m_textColour = -1;
};

class TWmfCanvas : public TMetaCanvas {
public:
  static constexpr double UnitsPerInch = 1440;

  TWmfCanvas(TStream* Stream, double WidthMM, double HeightMM);

  void EndPage() override;
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;

protected:
  void CreatePen(int Handle, TGraphicsColor Colour, double Width, int Pattern) override;
  void CreateBrush(int Handle, TGraphicsColor Colour) override;
  void CreateFont(int Handle, double Angle) override;
  void SelectObject(int Handle) override;
  void DeleteObject(int Handle) override;

private:
  int16_t X(double DevUnits) const;
  void Poly(uint16_t Function, std::span<const TDevPoint> Points);
  void Record(uint16_t Function, const std::string& Params);

  std::string m_records;
  uint32_t m_maxRecord = 0; // in 16-bit words
  int m_textAlign = -1;
  TGraphicsColor m_textColour = -1;
};
