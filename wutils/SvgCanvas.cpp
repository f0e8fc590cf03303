/*
 * Turns drawing calls into SVG text, gathered in m_out and passed to the stream in blocks. The
 * drawing methods call Start, which writes the document head once, then append one element and let
 * Flush decide whether the block is big enough to go out. SetPen prepares the stroke attributes
 * ahead of time and the shapes copy them, while the brush is looked up at each shape. EndPage must
 * come last: it closes the root element and forces out what is left.
 */
#include "wutils/SvgCanvas.h"

#include <cmath>

#include "utils/Streams.h"
#include "wutils/CanvasText.h"
#include "wutils/Raster.h"

namespace {

// Coordinates beyond ten metres are clamped, so that an unclipped line to a
// huge world value still gives a number every reader takes.
constexpr double kCoordLimit = 1e6;
constexpr size_t kFlushSize = 1 << 16;

bool IsColour(TGraphicsColor c) {
  return c != GStyles::gcNone && c != GStyles::gcHide;
}

// Three bytes become four digits of 6 bits each: 1, 2, 3 form 0x010203, whose digits 0, 16, 8, 3
// give "AQID".
void AppendBase64(std::string& out, std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes left over are padded to a full group of four: a single 1 gives "AQ==", and 1,
  // 2 give "AQI=".
  if (const size_t rest = data.size() - i; rest > 0) {
    const uint32_t v = uint32_t(p[i]) << 16 | (rest > 1 ? uint32_t(p[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += rest > 1 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

} // namespace

TSvgCanvas::TSvgCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : TCustomStreamCanvas(Stream, WidthMM, HeightMM) {
  // Gives m_stroke a value, so that a shape drawn before the first SetPen still has a stroke.
  SetPen(GStyles::gcBlack, 0, 0);
}

std::string TSvgCanvas::ColourText(TGraphicsColor Colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  // The low byte comes out first: 0xFF8040 gives "#4080ff".
  for (int shift : {0, 8, 16}) {
    const unsigned b = (unsigned(Colour) >> shift) & 0xFF;
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

void TSvgCanvas::Start() {
  // Makes repeated calls harmless, so drawing works whether or not BeginPage came first.
  if (m_started) return;
  m_started = true;
  m_out.reserve(kFlushSize + 4096);
  m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"";
  CanvasText::AppendFixed(m_out, m_widthMM, 3);
  m_out += "mm\" height=\"";
  CanvasText::AppendFixed(m_out, m_heightMM, 3);
  m_out += "mm\" viewBox=\"0 0 ";
  CanvasText::AppendFixed(m_out, DeviceWidth(), 2);
  m_out += ' ';
  CanvasText::AppendFixed(m_out, DeviceHeight(), 2);
  m_out += "\">\n";
}

void TSvgCanvas::BeginPage() {
  Start();
}

void TSvgCanvas::EndPage() {
  if (m_ended) return;
  // A page without any drawing still gets its head, so the closing tag below has something to
  // close.
  Start();
  m_out += "</svg>\n";
  m_ended = true;
  Flush(true);
}

void TSvgCanvas::Flush(bool Always) {
  if (m_out.empty() || (!Always && m_out.size() < kFlushSize)) return;
  // Without a stream the text is dropped, which keeps the buffer from growing.
  if (m_stream) m_stream->WriteString(m_out);
  m_out.clear();
}

void TSvgCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  m_penColour = Colour;
  // The leading space lets a shape append the whole string directly after a closing quote.
  m_stroke = " stroke=\"";
  m_stroke += IsColour(Colour) ? ColourText(Colour) : std::string("none");
  m_stroke += "\" stroke-width=\"";
  const double w = CanvasPens::WidthMM(Width);
  // The thinnest line of a file is a 0.1 mm stroke.
  CanvasText::AppendFixed(m_stroke, (w > 0 ? w : 0.1) * StreamUnitsPerMM, 2);
  m_stroke += '"';
  const auto dashes = CanvasPens::Dashes(Pattern);
  if (!dashes.empty()) {
    // The pattern holds multiples of a unit that depends on the pen width, so dashes are scaled to
    // stream units here.
    const double unit = CanvasPens::DashUnitMM(Width) * StreamUnitsPerMM;
    m_stroke += " stroke-dasharray=\"";
    for (size_t i = 0; i < dashes.size(); ++i) {
      if (i) m_stroke += ' ';
      CanvasText::AppendFixed(m_stroke, dashes[i] * unit, 2);
    }
    m_stroke += '"';
  }
  m_stroke += " stroke-linejoin=\"round\"";
}

// Path coordinates are whole units, that is steps of 0.01 mm, which keeps long curves short in the
// file.
void TSvgCanvas::Coord(double V) {
  CanvasText::AppendInt(m_out, CanvasText::ClampRound(V, kCoordLimit));
}

// Leaves the d attribute open, so that Polyline can end it with a quote and Polygon can close the
// figure first. The points (0,0), (10,0), (10,5) give "M0 0 L10 0 10 5".
void TSvgCanvas::Points(std::span<const TDevPoint> Pts) {
  m_out += "<path d=\"M";
  for (size_t i = 0; i < Pts.size(); ++i) {
    if (i == 1)
      m_out += " L";
    else if (i)
      m_out += ' ';
    Coord(Pts[i].X);
    m_out += ' ';
    Coord(Pts[i].Y);
  }
}

void TSvgCanvas::Fill(bool Filled) {
  m_out += " fill=\"";
  // "none" has to be written out, because SVG fills a shape black when the attribute is absent.
  m_out += Filled && IsColour(m_brush) ? ColourText(m_brush) : std::string("none");
  m_out += '"';
}

void TSvgCanvas::Polyline(std::span<const TDevPoint> Pts) {
  if (Pts.size() < 2) return;
  Start();
  Points(Pts);
  m_out += "\" fill=\"none\"";
  m_out += m_stroke;
  m_out += "/>\n";
  Flush(false);
}

void TSvgCanvas::Polygon(std::span<const TDevPoint> Pts, bool Filled) {
  if (Pts.size() < 2) return;
  Start();
  Points(Pts);
  m_out += " Z\"";
  Fill(Filled);
  m_out += m_stroke;
  m_out += "/>\n";
  Flush(false);
}

void TSvgCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  Start();
  m_out += "<ellipse cx=\"";
  CanvasText::AppendFixed(m_out, std::clamp((X1 + X2) / 2, -kCoordLimit, kCoordLimit), 2);
  m_out += "\" cy=\"";
  CanvasText::AppendFixed(m_out, std::clamp((Y1 + Y2) / 2, -kCoordLimit, kCoordLimit), 2);
  m_out += "\" rx=\"";
  // The corners may come in either order; the absolute difference keeps the radii from going
  // negative, which SVG does not allow.
  CanvasText::AppendFixed(m_out, std::min(std::fabs(X2 - X1) / 2, kCoordLimit), 2);
  m_out += "\" ry=\"";
  CanvasText::AppendFixed(m_out, std::min(std::fabs(Y2 - Y1) / 2, kCoordLimit), 2);
  m_out += '"';
  Fill(Filled);
  m_out += m_stroke;
  m_out += "/>\n";
  Flush(false);
}

void TSvgCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  if (S.empty()) return;
  Start();
  const double em = EmSize();
  const TDevPoint b = CanvasText::Baseline(X, Y, Angle, Justify, em);
  const double bx = std::clamp(b.X, -kCoordLimit, kCoordLimit);
  const double by = std::clamp(b.Y, -kCoordLimit, kCoordLimit);
  // Without xml:space a reader may collapse runs of blanks in the text.
  m_out += "<text xml:space=\"preserve\" x=\"";
  CanvasText::AppendFixed(m_out, bx, 2);
  m_out += "\" y=\"";
  CanvasText::AppendFixed(m_out, by, 2);
  m_out += "\" font-family=\"";
  CanvasText::AppendXml(m_out, m_font.Name);
  m_out += "\" font-size=\"";
  CanvasText::AppendFixed(m_out, em, 2);
  m_out += '"';
  if (m_font.Bold) m_out += " font-weight=\"bold\"";
  if (m_font.Italic) m_out += " font-style=\"italic\"";
  m_out += " fill=\"";
  // Text is filled with the pen colour, not the brush; a pen without a colour gives black rather
  // than invisible text.
  m_out += ColourText(IsColour(m_penColour) ? m_penColour : GStyles::gcBlack);
  m_out += '"';
  // The reader does the horizontal alignment, as only it knows the real text width; the default
  // needs no attribute because SVG anchors at the start.
  switch (GStyles::HorizontalJustify(Justify)) {
  case GStyles::jCentre:
    m_out += " text-anchor=\"middle\"";
    break;
  case GStyles::jRight:
    m_out += " text-anchor=\"end\"";
    break;
  default:
    break;
  }
  if (Angle != 0 && std::isfinite(Angle)) {
    // SVG turns clockwise.
    m_out += " transform=\"rotate(";
    // The centre is the same clamped point as x and y above, so the text turns about its own
    // anchor.
    CanvasText::AppendFixed(m_out, -Angle, 4);
    m_out += ' ';
    CanvasText::AppendFixed(m_out, bx, 2);
    m_out += ' ';
    CanvasText::AppendFixed(m_out, by, 2);
    m_out += ")\"";
  }
  m_out += '>';
  CanvasText::AppendXml(m_out, S);
  m_out += "</text>\n";
  Flush(false);
}

void TSvgCanvas::Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) {
  // Tested before the group opens, so a hidden mark leaves no empty group behind.
  if (Style.Colour() == GStyles::gcHide) return;
  Start();
  m_out += "<g class=\"mark\">\n";
  TExportableCanvas::Mark(X, Y, Style, HalfSize);
  m_out += "</g>\n";
  Flush(false);
}

void TSvgCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) {
  // Encoded before anything is appended: if PngEncode raises, no half-written element stays in the
  // buffer.
  const std::string png = PngEncode(Raster);
  Start();
  X1 = std::clamp(X1, -kCoordLimit, kCoordLimit);
  X2 = std::clamp(X2, -kCoordLimit, kCoordLimit);
  Y1 = std::clamp(Y1, -kCoordLimit, kCoordLimit);
  Y2 = std::clamp(Y2, -kCoordLimit, kCoordLimit);
  m_out += "<image x=\"";
  CanvasText::AppendFixed(m_out, std::min(X1, X2), 2);
  m_out += "\" y=\"";
  CanvasText::AppendFixed(m_out, std::min(Y1, Y2), 2);
  m_out += "\" width=\"";
  CanvasText::AppendFixed(m_out, std::fabs(X2 - X1), 2);
  m_out += "\" height=\"";
  CanvasText::AppendFixed(m_out, std::fabs(Y2 - Y1), 2);
  // Lets the picture stretch to the rectangle; SVG would otherwise keep its proportions and leave
  // margins.
  m_out += "\" preserveAspectRatio=\"none\"";
  // SVG takes no negative width, so swapped corners become a mirror transform. With X1 = 30 and X2
  // = 10 the matrix maps x to 40 - x, which swaps the edges 10 and 30 and keeps the image in
  // place.
  const bool flipX = X2 < X1, flipY = Y2 < Y1;
  if (flipX || flipY) {
    // Mirrored about the rectangle's centre.
    m_out += " transform=\"matrix(";
    m_out += flipX ? "-1" : "1";
    m_out += " 0 0 ";
    m_out += flipY ? "-1" : "1";
    m_out += ' ';
    CanvasText::AppendFixed(m_out, flipX ? X1 + X2 : 0, 2);
    m_out += ' ';
    CanvasText::AppendFixed(m_out, flipY ? Y1 + Y2 : 0, 2);
    m_out += ")\"";
  }
  m_out += " xlink:href=\"data:image/png;base64,";
  AppendBase64(m_out, png);
  m_out += "\"/>\n";
  Flush(false);
}
