// The device layer of a graph: drawing in device units on the canvas in
// force, the pen and mark style tables, text placement, options and page
// size. It knows nothing of world coordinates; the world layer and the
// widget layers build on it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "wutils/ExCanvas.h"
#include "wutils/GStyles.h"

namespace GraphI {
// The pick tolerance in device units.
constexpr int SmallX = 3;
constexpr int SmallY = 3;
// Polylines longer than this go to the canvas in pieces, unless the graph
// has grUnlimitedSegmentLength (some devices choke on longer ones).
constexpr int MaxSegmentLength = 1000;
} // namespace GraphI

class TGraphI {
public:
  TGraphI();
  virtual ~TGraphI();
  TGraphI(const TGraphI&) = delete;
  TGraphI& operator=(const TGraphI&) = delete;

  // The canvas drawn on (not owned); nullptr detaches, after handing over
  // any pending line.
  void SetCurrentCanvas(TExportableCanvas* Canvas);
  TExportableCanvas* CurrentCanvas() const { return m_canvas; }
  bool IsScreen() const { return m_canvas && m_canvas->Kind() == TCanvasKind::ckScreen; }
  bool IsPrinter() const { return m_canvas && m_canvas->Kind() == TCanvasKind::ckPrinter; }
  bool IsClipboard() const { return m_canvas && m_canvas->Kind() == TCanvasKind::ckClipboard; }

  // Text in device units, through the canvas or the fixed font model.
  double CellHeight();
  double AvCharWidth();
  TDevPoint TextExtent(const std::string& S);
  void SetJustify(int Alignment) { m_justify = Alignment; }
  int Justify() const { return m_justify; }
  // Text at a device point with the justification and text angle in force.
  void TextI(double X, double Y, const std::string& S);

  // Device-unit lines: Move lifts the pen, Vector draws from the last point.
  void Move(double X, double Y);
  void Vector(double X, double Y);
  // Sets colour, width and pattern of the pen in force (gcNone keeps the colour).
  void LineStyleP(TGraphicsColor Colour, double Width, int Pattern);
  void SetLineStyle(const TLineStyle& Style);
  const TLineStyle& GetLineStyle() const { return m_pen; }
  // A mark at a device point.
  void MarkT(double X, double Y, const TMarkStyle& Style);
  // A filled or outlined polygon at device points, in the pen in force.
  void PolygonI(std::span<const TDevPoint> Points, bool Filled);
  // Logical to device units; the screen widget overrides it when it scales.
  virtual void LogToDev(double& X, double& Y) const;

  // The style tables; pen and mark i default to DefaultPenColour[i mod 16],
  // mark i to mark type i of the cycle. Entries live as long as the graph.
  TLineStyle& GetLineStyles(int i);
  TMarkStyle& GetMarkStyle(int i);
  // How many entries the tables hold (those used or asked for so far).
  int LineStyleCount() const { return int(m_lineStyles.size()); }
  int MarkStyleCount() const { return int(m_markStyles.size()); }

  TGraphOptions Options;
  TGraphFont Font;
  double PageWidthMM = 250;
  double PageHeightMM = 170;
  bool Visible = true;
  double TextAngleDeg = 0;

  // The drawing area in device units: the canvas, else the page at 0.01 mm.
  double OutputWidth() const;
  double OutputHeight() const;
  // Mark half-width in device units for a style.
  double MarkHalfSize(const TMarkStyle& Style) const;

  virtual void Start();
  virtual void Finish();

protected:
  // Hands the pending polyline to the canvas. With KeepEnd the pen stays
  // down at the last point, so a following Vector continues the line.
  void FlushLine(bool KeepEnd = false);
  // Called when the canvas changes (the drawing area may have changed).
  virtual void CanvasChanged() {}
  double UnitsPerMM() const;

  TExportableCanvas* m_canvas = nullptr;
  TLineStyle m_pen;
  int m_justify = 0;
  std::vector<TDevPoint> m_line; // the pen-down run not yet drawn
  bool m_penSent = false;        // the canvas has m_pen
  std::deque<TLineStyle> m_lineStyles;
  std::deque<TMarkStyle> m_markStyles;
};
