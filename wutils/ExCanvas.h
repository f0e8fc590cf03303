// The drawing surfaces of the graph layers: the abstract canvas that screen,
// printer, clipboard and file outputs implement, the stream canvases chosen
// by file type (with their class records as virtual constructors), a canvas
// that draws nothing, and a recording canvas that keeps every primitive in
// order. Without a display, text is measured with a fixed font model.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "wutils/GStyles.h"

class TStream;
struct TRaster;

struct TDevPoint {
  double X, Y;
  bool operator==(const TDevPoint&) const = default;
};

enum class TCanvasKind : uint8_t { ckScreen, ckPrinter, ckClipboard, ckFile };

// How pen widths and patterns become strokes, the same on every device.
namespace CanvasPens {
// The pen width unit: one pixel at 96 pixels per inch.
constexpr double PixelMM = 25.4 / 96;
// The stroke width of a pen in mm; width 0 (the device's thinnest line)
// stays 0 and each device picks its own thinnest stroke.
double WidthMM(double Width);
// The length in mm that dash entries are multiples of: the pen width, or one
// pixel for width 0.
double DashUnitMM(double Width);
// Dash and gap lengths of pattern 0..8 in dash units (empty: solid); a
// pattern outside the table is solid.
std::span<const double> Dashes(int Pattern);
} // namespace CanvasPens

struct TGraphFont {
  std::string Name = "Arial";
  double Size = 10; // points
  bool Bold = false;
  bool Italic = false;
};

class TExportableCanvas {
public:
  // The fixed font model: average character width and line height as
  // fractions of the em.
  static constexpr double AvCharWidthEm = 0.55;
  static constexpr double CellHeightEm = 1.2;

  virtual ~TExportableCanvas() = default;

  virtual void BeginPage() {}
  virtual void EndPage() {}
  virtual void SetPen(TGraphicsColor Colour, double Width, int Pattern) = 0;
  // GStyles::gcNone: polygons and ellipses are not filled.
  virtual void SetBrush(TGraphicsColor Colour) = 0;
  virtual void Polyline(std::span<const TDevPoint> Points) = 0;
  virtual void Polygon(std::span<const TDevPoint> Points, bool Filled) = 0;
  virtual void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) = 0;
  virtual void SetFont(const TGraphFont& Font) { m_font = Font; }
  const TGraphFont& Font() const { return m_font; }
  // Angle in degrees anticlockwise; Justify a GStyles justification code.
  virtual void Text(double X, double Y, const std::string& S, double Angle, int Justify) = 0;
  // A mark of half-width HalfSize device units at (X, Y); the default draws
  // its outline with the primitives above.
  virtual void Mark(double X, double Y, const TMarkStyle& Style, double HalfSize);
  // A picture stretched so that the top-left corner of its first pixel lies
  // at (X1, Y1) and the bottom-right corner of its last at (X2, Y2): corners
  // in the other order mirror it. The default draws the frame with the pen
  // in force.
  virtual void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster);
  // Width and height of a text in device units.
  virtual TDevPoint TextExtent(const std::string& S);
  virtual double CellHeight();
  virtual double AvCharWidth();
  virtual TCanvasKind Kind() const = 0;
  virtual double DeviceWidth() const = 0;
  virtual double DeviceHeight() const = 0;
  virtual double UnitsPerMM() const = 0;

protected:
  double EmSize() const { return m_font.Size * 25.4 / 72.0 * UnitsPerMM(); }
  TGraphFont m_font;
  TGraphicsColor m_penColour = GStyles::gcBlack;
  TGraphicsColor m_brush = GStyles::gcNone;
};

class TCustomStreamCanvas;

// The class record of a stream canvas: its name, the file extension it
// writes, its virtual constructor (stream, width and height in mm), and the
// description and file mask an export dialog shows.
struct TStreamCanvasClass {
  const char* Name;
  const char* Extension;
  std::unique_ptr<TCustomStreamCanvas> (*Create)(TStream* Stream, double WidthMM, double HeightMM);
  const char* Description = "";
  const char* Mask = "";
};

// A canvas writing a file format to a stream, in units of 0.01 mm.
class TCustomStreamCanvas : public TExportableCanvas {
public:
  static constexpr double StreamUnitsPerMM = 100;

  TCustomStreamCanvas(TStream* Stream, double WidthMM, double HeightMM);

  TCanvasKind Kind() const override { return TCanvasKind::ckFile; }
  double DeviceWidth() const override { return m_widthMM * StreamUnitsPerMM; }
  double DeviceHeight() const override { return m_heightMM * StreamUnitsPerMM; }
  double UnitsPerMM() const override { return StreamUnitsPerMM; }
  TStream* Stream() const { return m_stream; }

protected:
  TStream* m_stream; // not owned
  double m_widthMM, m_heightMM;
};

// Draws nothing: the graph's text form is the whole output.
class TNullCanvas : public TCustomStreamCanvas {
public:
  using TCustomStreamCanvas::TCustomStreamCanvas;
  void SetPen(TGraphicsColor, double, int) override {}
  void SetBrush(TGraphicsColor) override {}
  void Polyline(std::span<const TDevPoint>) override {}
  void Polygon(std::span<const TDevPoint>, bool) override {}
  void Ellipse(double, double, double, double, bool) override {}
  void Text(double, double, const std::string&, double, int) override {}
  void Mark(double, double, const TMarkStyle&, double) override {}
  void DrawRaster(double, double, double, double, const TRaster&) override {}

  static const TStreamCanvasClass Class;
};

// The tab-separated text export: a null canvas that the export path pairs
// with the graph's text form.
class TTextCanvas : public TNullCanvas {
public:
  using TNullCanvas::TNullCanvas;
  static const TStreamCanvasClass Class;
};

// Keeps every primitive with the pen, brush and font in force, in order.
class TRecordingCanvas : public TExportableCanvas {
public:
  struct TCall {
    enum class TKind : uint8_t {
      BeginPage,
      EndPage,
      Polyline,
      Polygon,
      Ellipse,
      Text,
      Mark,
      Raster
    };
    TKind Kind;
    TGraphicsColor PenColour;
    double PenWidth;
    int Pattern;
    TGraphicsColor Brush;
    bool Filled = false;
    std::vector<TDevPoint> Points; // polyline and polygon points; ellipse corners; text/mark anchor
    std::string Text;
    double Angle = 0;
    int Justify = 0;
    int Mark = -1;                         // mark type
    double Size = 0;                       // mark half-width in device units
    float MarkSizeMM = 0;                  // the mark style's size
    bool Dot = false;                      // the mark's dot at its centre
    int RasterWidth = 0, RasterHeight = 0; // raster: Points are its two corners
    TGraphFont Font;                       // text: the font in force
    // raster: its pixels, shared with the other records of the same picture
    std::shared_ptr<const TRaster> Raster;
  };

  TRecordingCanvas(double Width, double Height, double UnitsPerMM = 4,
                   TCanvasKind Kind = TCanvasKind::ckScreen)
      : m_width(Width), m_height(Height), m_unitsPerMM(UnitsPerMM), m_kind(Kind) {}

  void BeginPage() override { Add(TCall::TKind::BeginPage); }
  void EndPage() override { Add(TCall::TKind::EndPage); }
  void SetPen(TGraphicsColor Colour, double Width, int Pattern) override;
  void SetBrush(TGraphicsColor Colour) override { m_brush = Colour; }
  void Polyline(std::span<const TDevPoint> Points) override;
  void Polygon(std::span<const TDevPoint> Points, bool Filled) override;
  void Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) override;
  void Text(double X, double Y, const std::string& S, double Angle, int Justify) override;
  void Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) override;
  void DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) override;
  TCanvasKind Kind() const override { return m_kind; }
  double DeviceWidth() const override { return m_width; }
  double DeviceHeight() const override { return m_height; }
  double UnitsPerMM() const override { return m_unitsPerMM; }

  // Draws the kept calls again, in order, on Target with the pen, brush and
  // font each was drawn with (a repaint without a replot).
  void Replay(TExportableCanvas& Target) const;

  std::vector<TCall> Calls;
  // When false, polylines and polygons are counted but not kept (benchmarks).
  bool KeepPoints = true;
  int64_t PointCount = 0;

private:
  TCall& Add(TCall::TKind k);
  double m_width, m_height, m_unitsPerMM;
  TCanvasKind m_kind;
  double m_penWidth = 0;
  int m_pattern = 0;
  std::shared_ptr<const TRaster> m_lastRaster;
};
