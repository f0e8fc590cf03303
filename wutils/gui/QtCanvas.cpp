/*
 * Draws a graph through a QPainter, turning its colours, pens, fonts and points into Qt's. Pen and
 * font go to the painter at once, while the brush colour is only stored; Polygon and Ellipse apply
 * it for one shape and then put the painter's own brush back. Points are made finite and limited
 * before they are painted. The polylines and polygons share m_buf as scratch space, so its
 * contents last for one call only.
 */
#include "wutils/gui/QtCanvas.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>

#include "wutils/CanvasText.h"
#include "wutils/Raster.h"

namespace {

// The two excluded values mean that nothing is drawn; they must be caught before ToQColor, which
// would read their bits as a colour.
bool IsColour(TGraphicsColor c) {
  return c != GStyles::gcNone && c != GStyles::gcHide;
}

// Coordinates past this make some paint engines overflow; far outside any
// device anyway.
constexpr double kCoordLimit = 1e7;

// NaN and both infinities become 0, while a large finite value stops at the limit: 3e9 becomes
// 1e7. The finite test is needed because std::clamp passes NaN through.
QPointF Clamped(const TDevPoint& p) {
  auto c = [](double v) {
    return std::isfinite(v) ? std::clamp(v, -kCoordLimit, kCoordLimit) : 0.0;
  };
  return {c(p.X), c(p.Y)};
}

} // namespace

// The painter is used by reference and must outlive the canvas. Its transform at this moment
// becomes the base on which SetZoom builds.
TPainterCanvas::TPainterCanvas(QPainter& Painter, TCanvasKind Kind, double Width, double Height,
                               double UnitsPerMM)
    : m_painter(Painter), m_kind(Kind), m_width(Width), m_height(Height), m_unitsPerMM(UnitsPerMM),
      m_base(Painter.transform()) {
  m_painter.setRenderHint(QPainter::Antialiasing, false);
  m_painter.setBrush(Qt::NoBrush);
  ApplyFont();
}

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the lowest 24
// are ignored.
QColor TPainterCanvas::ToQColor(TGraphicsColor Colour) {
  const unsigned c = unsigned(Colour);
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Starts from the base transform each time, so zooms replace one another instead of adding up. A
// point is scaled first and shifted after: with scale 2 and offset 10, x = 5 lands at 20 in base
// units. A scale that is not positive and finite counts as 1.
void TPainterCanvas::SetZoom(double Scale, QPointF Offset) {
  m_zoom = Scale > 0 && std::isfinite(Scale) ? Scale : 1;
  QTransform t = m_base;
  t.translate(Offset.x(), Offset.y());
  t.scale(m_zoom, m_zoom);
  m_painter.setTransform(t);
}

void TPainterCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  if (!IsColour(Colour)) {
    m_painter.setPen(Qt::NoPen);
    // Remembered even when no line is drawn, because filling and text look at the pen colour too.
    m_penColour = Colour;
    return;
  }
  m_penColour = Colour;
  const double w = CanvasPens::WidthMM(Width) * m_unitsPerMM;
  QPen pen(ToQColor(Colour));
  pen.setWidthF(w); // 0: the device's thinnest line
  // Only the thinnest pen ignores the zoom; wider ones grow with it.
  pen.setCosmetic(w == 0);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  const auto dashes = CanvasPens::Dashes(Pattern);
  if (!dashes.empty()) {
    // Qt counts dashes in pen widths, a thinnest pen as one unit.
    const double unit = CanvasPens::DashUnitMM(Width) * m_unitsPerMM;
    const double qtUnit = w > 0 ? w : 1;
    QList<qreal> pattern;
    // A dash of 3 with a unit of 2 is 6 device units long, which a pen 4 wide needs as 1.5. The
    // lower bound keeps each entry above zero.
    for (double d : dashes)
      pattern.append(std::max(d * unit / qtUnit, 0.01));
    pen.setDashPattern(pattern);
  }
  m_painter.setPen(pen);
}

void TPainterCanvas::SetBrush(TGraphicsColor Colour) {
  m_brush = Colour;
}

void TPainterCanvas::Polyline(std::span<const TDevPoint> Points) {
  if (Points.size() < 2) {
    if (Points.size() == 1) {
      m_painter.drawPoint(Clamped(Points[0]));
      ++PaintedPoints;
    }
    return;
  }
  // A file canvas gets every point, whatever ThinPolylines says.
  if (ThinPolylines && m_kind != TCanvasKind::ckFile) {
    ThinnedPolyline(Points);
    return;
  }
  m_buf.clear();
  for (const TDevPoint& p : Points)
    m_buf.push_back(Clamped(p));
  m_painter.drawPolyline(m_buf.data(), int(m_buf.size()));
  PaintedPoints += int64_t(m_buf.size());
}

// Replaces each run of successive points in one device column by at most four: the first, the
// lowest, the highest and the last. The run covers the same height as before, and a line that
// returns to a column later starts a new run there.
void TPainterCanvas::ThinnedPolyline(std::span<const TDevPoint> Points) {
  // Columns are those of the device: the painter's transform puts a drawing
  // x at m11 * x + dx.
  const QTransform& t = m_painter.transform();
  const double sx = t.m11(), dx = t.dx();
  m_buf.clear();
  // Four points for each zoomed column, with a little to spare, but never more than there are
  // points; the buffer can still grow beyond this.
  m_buf.reserve(std::min<size_t>(Points.size(), 4 * size_t(m_width * m_zoom + 2)));
  size_t i = 0;
  const size_t n = Points.size();
  while (i < n) {
    const QPointF first = Clamped(Points[i]);
    const double col = std::floor(sx * first.x() + dx);
    size_t j = i + 1;
    size_t lo = i, hi = i;
    double loY = first.y(), hiY = first.y();
    // The drawing x well inside the column, where the column needs no
    // rounding to tell; points near its edges (or not finite) are rounded.
    double inLo = (col - dx) / sx, inHi = (col + 1 - dx) / sx;
    // A mirrored transform has a negative sx, which turns the bounds round.
    if (inLo > inHi) std::swap(inLo, inHi);
    const double margin = (inHi - inLo) * 1e-6;
    inLo += margin;
    inHi -= margin;
    while (j < n) {
      const double x = Points[j].X;
      // Written as a negation so that NaN fails the quick test and goes on to the clamped one.
      if (!(x > inLo && x < inHi)) {
        if (std::floor(sx * Clamped(Points[j]).x() + dx) != col) break;
      }
      const double y = Clamped(Points[j]).y();
      // Strict comparisons keep the earliest of equal values, so a level run leaves lo and hi at
      // its first point and adds no extremes.
      if (y < loY) loY = y, lo = j;
      if (y > hiY) hiY = y, hi = j;
      ++j;
    }
    const size_t last = j - 1;
    m_buf.push_back(first);
    // The extremes in the order they were drawn, so the strokes between
    // columns join the same points as the full line would.
    const size_t a = std::min(lo, hi), b = std::max(lo, hi);
    // The tests skip points already stored. Heights 5, 9, 1, 4 keep all four points, while 2, 3, 4
    // keep only the first and the last.
    if (a != i && a != last) m_buf.push_back(Clamped(Points[a]));
    if (b != a && b != i && b != last) m_buf.push_back(Clamped(Points[b]));
    if (last != i) m_buf.push_back(Clamped(Points[last]));
    i = j;
  }
  if (m_buf.size() == 1) m_buf.push_back(m_buf.front());
  m_painter.drawPolyline(m_buf.data(), int(m_buf.size()));
  PaintedPoints += int64_t(m_buf.size());
}

void TPainterCanvas::Polygon(std::span<const TDevPoint> Points, bool Filled) {
  if (Points.empty()) return;
  m_buf.clear();
  for (const TDevPoint& p : Points)
    m_buf.push_back(Clamped(p));
  const QBrush old = m_painter.brush();
  // A filled shape without a brush colour takes the pen's; if that is hidden too, it stays
  // unfilled.
  if (Filled && IsColour(m_brush))
    m_painter.setBrush(ToQColor(m_brush));
  else if (Filled && IsColour(m_penColour))
    m_painter.setBrush(ToQColor(m_penColour));
  else
    m_painter.setBrush(Qt::NoBrush);
  m_painter.drawPolygon(m_buf.data(), int(m_buf.size()));
  m_painter.setBrush(old);
  PaintedPoints += int64_t(m_buf.size());
}

void TPainterCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  const QBrush old = m_painter.brush();
  if (Filled && IsColour(m_brush))
    m_painter.setBrush(ToQColor(m_brush));
  else if (Filled && IsColour(m_penColour))
    m_painter.setBrush(ToQColor(m_penColour));
  else
    m_painter.setBrush(Qt::NoBrush);
  // Any two opposite corners will do, as normalized puts them in order.
  m_painter.drawEllipse(QRectF(Clamped({X1, Y1}), Clamped({X2, Y2})).normalized());
  m_painter.setBrush(old);
}

void TPainterCanvas::SetFont(const TGraphFont& Font) {
  TExportableCanvas::SetFont(Font);
  ApplyFont();
}

// The size is rounded to whole pixels and kept at 1 or more, since Qt accepts no pixel size of 0.
// The measuring methods use the same m_qfont, so they agree with what Text draws.
void TPainterCanvas::ApplyFont() {
  m_qfont = QFont(QString::fromStdString(m_font.Name));
  // The em of the file canvases, in this device's units, so that texts
  // take the same room on the screen as in an export.
  m_qfont.setPixelSize(std::max(1, int(std::lround(EmSize()))));
  m_qfont.setBold(m_font.Bold);
  m_qfont.setItalic(m_font.Italic);
  m_painter.setFont(m_qfont);
}

void TPainterCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  if (S.empty()) return;
  const QString text = QString::fromStdString(S);
  const QFontMetricsF fm(m_qfont, m_painter.device());
  double off = 0; // along the text's own down direction, to its baseline
  switch (GStyles::VerticalJustify(Justify)) {
  case GStyles::jTop:
    off = fm.ascent();
    break;
  case GStyles::jMiddle:
    // Centres the font's height on Y: ascent 10 and descent 4 put the baseline 3 below, leaving 7
    // on either side.
    off = (fm.ascent() - fm.descent()) / 2;
    break;
  case GStyles::jBaseline:
    off = 0;
    break;
  default:
    off = -fm.descent();
    break;
  }
  const double w = fm.horizontalAdvance(text);
  double along = 0;
  switch (GStyles::HorizontalJustify(Justify)) {
  case GStyles::jCentre:
    along = -w / 2;
    break;
  case GStyles::jRight:
    along = -w;
    break;
  default:
    break;
  }
  m_painter.save();
  m_painter.translate(Clamped({X, Y}));
  // Qt turns clockwise for positive angles, so the sign change makes Angle count anticlockwise.
  // Rotating about the anchor lets the justification follow the text's own direction.
  if (Angle != 0 && std::isfinite(Angle)) m_painter.rotate(-Angle);
  m_painter.setPen(ToQColor(IsColour(m_penColour) ? m_penColour : GStyles::gcBlack));
  m_painter.drawText(QPointF(along, off), text);
  m_painter.restore();
}

void TPainterCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) {
  if (Raster.Empty()) return;
  // The image only refers to the raster's pixels, which must stay unchanged during the call; rows
  // are packed at 4 bytes a pixel.
  const QImage image(Raster.Pixels.data(), Raster.Width, Raster.Height, Raster.Width * 4,
                     QImage::Format_RGBA8888);
  // Corners given in reverse order flip the picture along that axis, as the normalized target
  // rectangle no longer shows the order.
  const QImage drawn = image.mirrored(X2 < X1, Y2 < Y1);
  m_painter.drawImage(QRectF(Clamped({X1, Y1}), Clamped({X2, Y2})).normalized(), drawn);
}

TDevPoint TPainterCanvas::TextExtent(const std::string& S) {
  const QFontMetricsF fm(m_qfont, m_painter.device());
  // The height is the font's, not that of the letters in S, so all texts in one font measure
  // equally high.
  return {fm.horizontalAdvance(QString::fromStdString(S)), fm.height()};
}

double TPainterCanvas::CellHeight() {
  return QFontMetricsF(m_qfont, m_painter.device()).height();
}

double TPainterCanvas::AvCharWidth() {
  return QFontMetricsF(m_qfont, m_painter.device()).averageCharWidth();
}
