/*
 * Turns drawing calls into XFig text held in memory and writes it to the stream when the page
 * ends. Colours must be declared before the objects that use them but turn up only while drawing,
 * so they collect in m_colours while objects collect in m_body. EndPage writes the header, the
 * colours and the body in that order; without that call nothing reaches the stream. Object methods
 * append through m_out, which Mark points at m_mark for a while, because a compound's bounding box
 * must precede its parts.
 */
#include "wutils/FigCanvas.h"

#include <cmath>

#include "utils/Streams.h"
#include "wutils/CanvasText.h"

namespace {

// Coordinates beyond a few hundred metres are clamped, so that an unclipped
// line to a huge world value stays a number every reader takes.
constexpr double kFigLimit = 1e7;
constexpr double kFigLineUnitMM = 25.4 / 80; // thickness and dash lengths
constexpr int kDepth = 50;
// With m_nextColour starting at 32 this leaves room for 512 declared colours.
constexpr int kLastUserColour = 543;

using CanvasText::AppendFixed;
using CanvasText::AppendInt;

// XFig line style and its dash length in dash units, for patterns 0..8;
// XFig has one dash length a line, so the long patterns keep their length.
struct TFigStyle {
  int Style;
  double Length;
};
// Indexed by m_pattern without a check, which relies on SetPen turning patterns outside the table
// into 0.
constexpr TFigStyle kStyles[GStyles::NPatterns] = {{0, 0}, {1, 4}, {2, 2}, {3, 4}, {4, 4},
                                                   {1, 8}, {3, 8}, {2, 4}, {2, 1}};

} // namespace

TFigCanvas::TFigCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : TCustomStreamCanvas(Stream, WidthMM, HeightMM) {}

// Characters beyond Latin-1 become a question mark. A backslash is doubled because it starts an
// escape. For é, 0xE9, the three octal digits are 3, 5 and 1, giving \351. The ending is written
// as four visible characters, not as a control byte.
std::string TFigCanvas::FigString(const std::string& S) {
  std::string r;
  for (char32_t c : CanvasText::Decode(S)) {
    if (c < 0x20 || c == 0x7F) continue;
    if (c > 0xFF) c = '?';
    if (c == '\\') {
      r += "\\\\";
    } else if (c > 0x7F) {
      r += '\\';
      r += char('0' + ((c >> 6) & 7));
      r += char('0' + ((c >> 3) & 7));
      r += char('0' + (c & 7));
    } else {
      r += char(c);
    }
  }
  r += "\\001";
  return r;
}

// Device units go to mm, to inches, to XFig units: 2540 is 25.4 mm, one inch, so 1200.
int64_t TFigCanvas::Fig(double DevUnits) const {
  return CanvasText::ClampRound(DevUnits / StreamUnitsPerMM / 25.4 * FigUnitsPerInch, kFigLimit);
}

// Returns the number of a colour and declares it on first use. Black and white use the standard
// numbers 0 and 7 and take no table entry.
int TFigCanvas::ColourNumber(TGraphicsColor Colour) {
  Colour &= 0xFFFFFF;
  if (Colour == GStyles::gcBlack) return 0;
  if (Colour == GStyles::gcWhite) return 7;
  if (auto it = m_colourNumbers.find(Colour); it != m_colourNumbers.end()) return it->second;
  if (m_nextColour > kLastUserColour) {
    // The table is full: the nearest colour declared so far.
    int best = 0;
    long bestD = -1;
    for (const auto& [c, n] : m_colourNumbers) {
      long d = 0;
      for (int shift : {0, 8, 16}) {
        const long a = (Colour >> shift) & 0xFF, b = (c >> shift) & 0xFF;
        d += (a - b) * (a - b);
      }
      // The strict comparison keeps the first of equally near colours, which is the one with the
      // lowest value in the map's order.
      if (bestD < 0 || d < bestD) {
        bestD = d;
        best = n;
      }
    }
    return best;
  }
  const int n = m_nextColour++;
  m_colourNumbers[Colour] = n;
  static constexpr char kHex[] = "0123456789abcdef";
  m_colours += "0 ";
  AppendInt(m_colours, n);
  m_colours += " #";
  // Red sits in the lowest byte, so going from low to high yields the red, green, blue order of
  // the text: 0x0000FF becomes #ff0000.
  for (int shift : {0, 8, 16}) {
    const unsigned b = (unsigned(Colour) >> shift) & 0xFF;
    m_colours += kHex[b >> 4];
    m_colours += kHex[b & 15];
  }
  m_colours += '\n';
  return n;
}

void TFigCanvas::BeginPage() {}

void TFigCanvas::EndPage() {
  if (m_ended) return;
  // Set before writing, so a second EndPage cannot add the whole drawing again.
  m_ended = true;
  std::string head = "#FIG 3.2  Produced by ORVANTE\n";
  head += m_widthMM >= m_heightMM ? "Landscape\n" : "Portrait\n";
  head += "Center\nMetric\n";
  const double longSide = std::max(m_widthMM, m_heightMM),
               shortSide = std::min(m_widthMM, m_heightMM);
  const char* paper = "A0";
  static constexpr struct {
    const char* Name;
    double Long, Short;
  } kPapers[] = {{"A4", 297, 210}, {"A3", 420, 297}, {"A2", 594, 420}, {"A1", 841, 594}};
  // Sizes run from small to large and the first that holds both sides wins: 300 by 200 mm is too
  // long for A4 and gets A3. What exceeds A1 stays A0.
  for (const auto& p : kPapers)
    if (longSide <= p.Long && shortSide <= p.Short) {
      paper = p.Name;
      break;
    }
  head += paper;
  // The 1200 is the resolution that Fig converts to, so it must change together with
  // FigUnitsPerInch.
  head += "\n100.00\nSingle\n-2\n1200 2\n";
  if (!m_stream) return;
  m_stream->WriteString(head);
  m_stream->WriteString(m_colours);
  m_stream->WriteString(m_body);
}

void TFigCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  m_penColour = Colour;
  m_penWidth = Width;
  m_pattern = Pattern >= 0 && Pattern < GStyles::NPatterns ? Pattern : 0;
}

// Grows the bounding box of the mark being drawn and ignores other objects. The first point seeds
// the box; starting from zeros would stretch it to the page origin.
void TFigCanvas::Extend(int64_t X, int64_t Y) {
  if (m_out != &m_mark) return;
  if (!m_anyInMark) {
    m_minX = m_maxX = X;
    m_minY = m_maxY = Y;
    m_anyInMark = true;
    return;
  }
  m_minX = std::min(m_minX, X);
  m_maxX = std::max(m_maxX, X);
  m_minY = std::min(m_minY, Y);
  m_maxY = std::max(m_maxY, Y);
}

// line_style thickness pen_color fill_color depth pen_style area_fill style_val
void TFigCanvas::LineAttributes(bool Filled) {
  std::string& o = *m_out;
  const TFigStyle st = kStyles[m_pattern];
  AppendInt(o, st.Style);
  o += ' ';
  // Width 0, the thinnest line, is thickness 1.
  AppendInt(o,
            std::max<int64_t>(1, std::llround(CanvasPens::WidthMM(m_penWidth) / kFigLineUnitMM)));
  o += ' ';
  AppendInt(o, ColourNumber(m_penColour));
  o += ' ';
  // Filling needs both the caller's flag and a visible brush. The brush colour is looked up only
  // then, so an unused brush declares no colour.
  const bool fill = Filled && m_brush != GStyles::gcNone && m_brush != GStyles::gcHide;
  AppendInt(o, fill ? ColourNumber(m_brush) : 7);
  o += ' ';
  AppendInt(o, kDepth);
  o += fill ? " -1 20 " : " -1 -1 ";
  // Pattern 1 with a pen of width 2 gives 4 * 0.529 / 0.3175, written as 6.667.
  AppendFixed(o, st.Length * CanvasPens::DashUnitMM(m_penWidth) / kFigLineUnitMM, 3);
}

// Close repeats the first point and counts it, so a triangle announces 4 points. It reads Pts[0]
// and therefore needs a point list that is not empty.
void TFigCanvas::Poly(int SubType, std::span<const TDevPoint> Pts, bool Close, bool Filled) {
  std::string& o = *m_out;
  o += "2 ";
  AppendInt(o, SubType);
  o += ' ';
  LineAttributes(Filled);
  o += " 1 0 -1 0 0 "; // round joins, butt caps, no radius, no arrows
  AppendInt(o, int64_t(Pts.size() + (Close ? 1 : 0)));
  o += "\n\t";
  int k = 0;
  auto point = [&](const TDevPoint& p) {
    const int64_t x = Fig(p.X), y = Fig(p.Y);
    Extend(x, y);
    // Breaks the line after every six points; k is still 0 at the first point, which follows the
    // tab already written.
    if (k > 0) o += k % 6 == 0 ? "\n\t" : " ";
    ++k;
    AppendInt(o, x);
    o += ' ';
    AppendInt(o, y);
  };
  for (const auto& p : Pts)
    point(p);
  if (Close) point(Pts[0]);
  o += '\n';
}

void TFigCanvas::Polyline(std::span<const TDevPoint> Pts) {
  if (Pts.size() < 2) return;
  Poly(1, Pts, false, false);
}

void TFigCanvas::Polygon(std::span<const TDevPoint> Pts, bool Filled) {
  if (Pts.size() < 2) return;
  Poly(3, Pts, true, Filled);
}

void TFigCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  std::string& o = *m_out;
  const int64_t cx = Fig((X1 + X2) / 2), cy = Fig((Y1 + Y2) / 2);
  // The absolute values let the corners come in either order.
  const int64_t rx = std::llabs(Fig(X2) - Fig(X1)) / 2, ry = std::llabs(Fig(Y2) - Fig(Y1)) / 2;
  Extend(cx - rx, cy - ry);
  Extend(cx + rx, cy + ry);
  o += "1 1 ";
  LineAttributes(Filled);
  o += " 1 0.0000 ";
  // Centre, radii, then the two points that define the ellipse: its centre and its rightmost
  // point. The space after the last number becomes the line end.
  for (int64_t v : {cx, cy, rx, ry, cx, cy, cx + rx, cy}) {
    AppendInt(o, v);
    o += ' ';
  }
  o.back() = '\n';
}

void TFigCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  if (S.empty()) return;
  std::string& o = *m_out;
  const double em = EmSize();
  // XFig places text by its baseline, so the anchor is moved there first; the horizontal
  // justification goes into the sub type instead.
  const TDevPoint b = CanvasText::Baseline(X, Y, Angle, Justify, em);
  int sub = 0;
  if (GStyles::HorizontalJustify(Justify) == GStyles::jCentre) sub = 1;
  if (GStyles::HorizontalJustify(Justify) == GStyles::jRight) sub = 2;
  o += "4 ";
  AppendInt(o, sub);
  o += ' ';
  AppendInt(o, ColourNumber(m_penColour));
  o += ' ';
  AppendInt(o, kDepth);
  // PostScript fonts: Helvetica and its bold and oblique forms.
  o += " -1 ";
  // Bold and italic add up: 16 is plain, 19 is both.
  AppendInt(o, 16 + (m_font.Italic ? 1 : 0) + (m_font.Bold ? 2 : 0));
  o += ' ';
  AppendFixed(o, m_font.Size, 2);
  o += ' ';
  // XFig takes radians, so 90 degrees is written as 1.5708; an angle that is not finite becomes 0.
  AppendFixed(o, std::isfinite(Angle) ? Angle * M_PI / 180 : 0, 4);
  o += " 4 ";
  AppendInt(o, Fig(CanvasText::AscentEm * em));
  o += ' ';
  AppendInt(o, Fig(TextExtent(S).X));
  o += ' ';
  const int64_t x = Fig(b.X), y = Fig(b.Y);
  Extend(x, y);
  AppendInt(o, x);
  o += ' ';
  AppendInt(o, y);
  o += ' ';
  o += FigString(S);
  o += '\n';
}

void TFigCanvas::Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) {
  if (Style.Colour() == GStyles::gcHide) return;
  m_mark.clear();
  m_anyInMark = false;
  m_out = &m_mark;
  try {
    // The inherited version calls back into the methods above, which now write to m_mark and
    // extend the box.
    TExportableCanvas::Mark(X, Y, Style, HalfSize);
  } catch (...) {
    // Without this, an exception would leave later objects going into the mark buffer, which the
    // next mark clears.
    m_out = &m_body;
    throw;
  }
  m_out = &m_body;
  // A mark that produced no points writes no compound, as it has no box to announce.
  if (!m_anyInMark) return;
  m_body += "6 ";
  for (int64_t v : {m_minX, m_minY, m_maxX, m_maxY}) {
    AppendInt(m_body, v);
    m_body += ' ';
  }
  m_body.back() = '\n';
  m_body += m_mark;
  m_body += "-6\n";
}

void TFigCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster&) {
  // Four corners are enough here because Poly closes the box, writing five points.
  const TDevPoint box[4] = {{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}};
  Poly(2, box, true, false);
}
