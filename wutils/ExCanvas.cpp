/*
 * Supplies the shared behaviour of the drawing surfaces: pen strokes in millimetres, default
 * marks, picture frames and text sizes, and a recorder with its replay. The defaults of
 * TExportableCanvas call its own virtual primitives, so a derived canvas gets marks and frames
 * once it can draw lines, polygons and ellipses. The recorder instead keeps a mark or picture as
 * one record, with the pen and brush in force copied into it. Replay walks those records in order
 * and leaves the target canvas to decide how each is drawn.
 */
#include "wutils/ExCanvas.h"

#include <cmath>

#include "utils/Streams.h"
#include "wutils/Raster.h"

namespace CanvasPens {

// Zero, negative, NaN and infinite widths all give 0. Width 2 gives 2 * 25.4 / 96, about 0.529 mm.
double WidthMM(double Width) {
  return Width > 0 && std::isfinite(Width) ? Width * PixelMM : 0;
}

double DashUnitMM(double Width) {
  const double w = WidthMM(Width);
  return w > 0 ? w : PixelMM;
}

// The tables are static because the returned span only points at them. Entries alternate dash and
// gap: pattern 3 with a pen of width 2 (unit 0.529 mm) gives a dash of 2.12 mm, a gap of 1.06, a
// dot of 0.53 and a gap of 1.06.
std::span<const double> Dashes(int Pattern) {
  static constexpr double kDash[] = {4, 2}, kDot[] = {1, 2}, kDashDot[] = {4, 2, 1, 2},
                          kDashDotDot[] = {4, 2, 1, 2, 1, 2}, kLong[] = {8, 3},
                          kLongDot[] = {8, 3, 1, 3}, kSparse[] = {1, 4}, kDense[] = {1, 1};
  switch (Pattern) {
  case 1:
    return kDash;
  case 2:
    return kDot;
  case 3:
    return kDashDot;
  case 4:
    return kDashDotDot;
  case 5:
    return kLong;
  case 6:
    return kLongDot;
  case 7:
    return kSparse;
  case 8:
    return kDense;
  default:
    return {};
  }
}

} // namespace CanvasPens

// A hidden style draws nothing, and a style without a colour takes the colour of the pen in force,
// read before SetPen replaces it. The outline pen is solid and of the thinnest width, so a dashed
// or thick curve does not dash or thicken its marks.
void TExportableCanvas::Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) {
  const TGraphicsColor colour = Style.Colour();
  if (colour == GStyles::gcHide) return;
  const TGraphicsColor pen = colour == GStyles::gcNone ? m_penColour : colour;
  SetPen(pen, 0, 0);
  std::vector<TDevPoint> pts;
  for (const auto& piece : Gmarks::Outline(Style.MarkType())) {
    using K = Gmarks::TMarkPiece::TKind;
    if (piece.Kind == K::Circle) {
      // The radius is the x of the piece's second point scaled by HalfSize, so a circle piece
      // needs at least two points; the circle is centred on the mark itself.
      const double r = piece.Points[1].X * HalfSize;
      const bool filled = piece.Filled || piece.WhiteFill;
      // White filling wins over the pen colour. It also counts as filled, since otherwise the
      // white brush would not be used and lines behind the mark would show through.
      SetBrush(piece.WhiteFill ? GStyles::gcWhite : filled ? pen : GStyles::gcNone);
      Ellipse(X - r, Y - r, X + r, Y + r, filled);
      continue;
    }
    pts.clear();
    // Unit coordinates have y up; device y runs down.
    for (const auto& p : piece.Points)
      pts.push_back({X + p.X * HalfSize, Y - p.Y * HalfSize});
    if (piece.Kind == K::Line) {
      Polyline(pts);
    } else {
      SetBrush(piece.Filled ? pen : GStyles::gcNone);
      Polygon(pts, piece.Filled);
    }
  }
  if (Style.DotAtCentre()) {
    // A fifth of the mark's half-width, but at least half a device unit so that the dot of a tiny
    // mark stays visible: half-width 10 gives 2, half-width 1 gives 0.5.
    const double r = std::max(HalfSize * 0.2, 0.5);
    SetBrush(pen);
    Ellipse(X - r, Y - r, X + r, Y + r, true);
  }
}

void TExportableCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster&) {
  // The first corner is repeated to close the frame, as Polyline does not close it.
  const TDevPoint frame[5] = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}, {X1, Y1}};
  Polyline(frame);
}

// Goes through the virtual AvCharWidth and CellHeight, so a canvas that overrides those changes
// this too. At 10 points on a stream canvas the em is about 352.8 units, so five characters
// measure about 970 by 423.
TDevPoint TExportableCanvas::TextExtent(const std::string& S) {
  // Characters, not bytes: continuation bytes of UTF-8 do not count.
  int n = 0;
  for (unsigned char c : S)
    if ((c & 0xC0) != 0x80) ++n;
  return {n * AvCharWidth(), CellHeight()};
}

double TExportableCanvas::CellHeight() {
  return CellHeightEm * EmSize();
}
double TExportableCanvas::AvCharWidth() {
  return AvCharWidthEm * EmSize();
}

TCustomStreamCanvas::TCustomStreamCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : m_stream(Stream), m_widthMM(WidthMM), m_heightMM(HeightMM) {}

namespace {
template <class T> std::unique_ptr<TCustomStreamCanvas> Make(TStream* s, double w, double h) {
  return std::make_unique<T>(s, w, h);
}
} // namespace

const TStreamCanvasClass TNullCanvas::Class{"TNullCanvas", "", &Make<TNullCanvas>};
const TStreamCanvasClass TTextCanvas::Class{"TTextCanvas", ".txt", &Make<TTextCanvas>,
                                            "Tab-separated text", "*.txt"};

// Starts a record with a copy of the current pen and brush. The reference points into Calls and is
// good only until the next Add, which may move the records.
TRecordingCanvas::TCall& TRecordingCanvas::Add(TCall::TKind k) {
  TCall& c = Calls.emplace_back();
  c.Kind = k;
  c.PenColour = m_penColour;
  c.PenWidth = m_penWidth;
  c.Pattern = m_pattern;
  c.Brush = m_brush;
  return c;
}

// Adds no record: the pen is copied into the primitives that follow, so a pen that draws nothing
// leaves no trace.
void TRecordingCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  m_penColour = Colour;
  m_penWidth = Width;
  m_pattern = Pattern;
}

void TRecordingCanvas::Polyline(std::span<const TDevPoint> Points) {
  PointCount += int64_t(Points.size());
  if (!KeepPoints) return;
  Add(TCall::TKind::Polyline).Points.assign(Points.begin(), Points.end());
}

void TRecordingCanvas::Polygon(std::span<const TDevPoint> Points, bool Filled) {
  PointCount += int64_t(Points.size());
  if (!KeepPoints) return;
  TCall& c = Add(TCall::TKind::Polygon);
  c.Points.assign(Points.begin(), Points.end());
  c.Filled = Filled;
}

void TRecordingCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  TCall& c = Add(TCall::TKind::Ellipse);
  c.Points = {{X1, Y1}, {X2, Y2}};
  c.Filled = Filled;
}

void TRecordingCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  TCall& c = Add(TCall::TKind::Text);
  c.Points = {{X, Y}};
  c.Text = S;
  c.Font = m_font;
  c.Angle = Angle;
  c.Justify = Justify;
}

// Kept even when KeepPoints is false, and counted as one point. The colour is settled here: a
// style without one keeps the pen colour that Add copied.
void TRecordingCanvas::Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) {
  if (Style.Colour() == GStyles::gcHide) return;
  TCall& c = Add(TCall::TKind::Mark);
  if (Style.Colour() != GStyles::gcNone) c.PenColour = Style.Colour();
  c.Points = {{X, Y}};
  c.Mark = int(Style.MarkType());
  c.Size = HalfSize;
  c.MarkSizeMM = Style.Size();
  c.Dot = Style.DotAtCentre();
  ++PointCount;
}

// Only the last picture is compared, sizes first so that the pixels are looked at only when these
// agree. Drawing A, A, B, A stores three copies: the second A shares the first, the last one
// follows B.
void TRecordingCanvas::DrawRaster(double X1, double Y1, double X2, double Y2,
                                  const TRaster& Raster) {
  TCall& c = Add(TCall::TKind::Raster);
  c.Points = {{X1, Y1}, {X2, Y2}};
  c.RasterWidth = Raster.Width;
  c.RasterHeight = Raster.Height;
  // The same picture drawn again (a replot) shares its pixels.
  if (m_lastRaster && m_lastRaster->Width == Raster.Width &&
      m_lastRaster->Height == Raster.Height && m_lastRaster->Pixels == Raster.Pixels)
    c.Raster = m_lastRaster;
  else
    c.Raster = m_lastRaster = std::make_shared<const TRaster>(Raster);
}

// Coordinates pass through unscaled, so Target must use the same device units. Target must not be
// this recorder, since adding to Calls would invalidate the loop over it.
void TRecordingCanvas::Replay(TExportableCanvas& Target) const {
  bool penSet = false, brushSet = false;
  TGraphicsColor pen = 0, brush = 0;
  double width = 0;
  int pattern = 0;
  for (const TCall& c : Calls) {
    // The flags force the first pen and brush through even if they equal the starting values here,
    // because the state Target arrives in is unknown.
    if (!penSet || c.PenColour != pen || c.PenWidth != width || c.Pattern != pattern) {
      Target.SetPen(c.PenColour, c.PenWidth, c.Pattern);
      pen = c.PenColour;
      width = c.PenWidth;
      pattern = c.Pattern;
      penSet = true;
    }
    if (!brushSet || c.Brush != brush) {
      Target.SetBrush(c.Brush);
      brush = c.Brush;
      brushSet = true;
    }
    switch (c.Kind) {
    case TCall::TKind::BeginPage:
      Target.BeginPage();
      break;
    case TCall::TKind::EndPage:
      Target.EndPage();
      break;
    case TCall::TKind::Polyline:
      Target.Polyline(c.Points);
      break;
    case TCall::TKind::Polygon:
      Target.Polygon(c.Points, c.Filled);
      break;
    case TCall::TKind::Ellipse:
      Target.Ellipse(c.Points[0].X, c.Points[0].Y, c.Points[1].X, c.Points[1].Y, c.Filled);
      break;
    case TCall::TKind::Text:
      Target.SetFont(c.Font);
      Target.Text(c.Points[0].X, c.Points[0].Y, c.Text, c.Angle, c.Justify);
      break;
    case TCall::TKind::Mark:
      Target.Mark(c.Points[0].X, c.Points[0].Y,
                  TMarkStyle(c.PenColour, TMarkType(c.Mark), c.MarkSizeMM, c.Dot), c.Size);
      break;
    case TCall::TKind::Raster:
      if (c.Raster)
        Target.DrawRaster(c.Points[0].X, c.Points[0].Y, c.Points[1].X, c.Points[1].Y, *c.Raster);
      break;
    }
  }
}
