/*
 * Turns drawing calls into DrawingML text and packs the result as a one-slide presentation. Each
 * call appends a complete element to the string m_out points at, normally m_shapes; Mark points it
 * at m_mark for a while, so that the parts can be wrapped in a group once their common box is
 * known. SetPen prepares the outline that later shapes copy, so pen and brush must be set before
 * the shape they are for. Pictures wait in m_media, their relationship numbers fixed when they are
 * drawn. This code writes to the stream only in EndPage, which assembles all parts of the package.
 */
#include "wutils/PptxCanvas.h"

#include <cmath>

#include "utils/Streams.h"
#include "wutils/CanvasText.h"
#include "wutils/Raster.h"
#include "wutils/ZipWrite.h"

namespace {

// Coordinates beyond ten metres are clamped: far inside DrawingML's range.
constexpr double kCoordLimit = 1e6;

using CanvasText::AppendInt;

// gcNone and gcHide count as no paint: outlines and fills turn them into a:noFill, while Text
// falls back to black.
bool IsColour(TGraphicsColor c) {
  return c != GStyles::gcNone && c != GStyles::gcHide;
}

constexpr char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Starts with a blank because it is appended straight after an element name, as in "<p:sld".
constexpr char kNs[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kPml[] = "application/vnd.openxmlformats-officedocument.presentationml.";

// Leaves p:spTree open: each user adds its shapes, if it has any, and then writes the closing tag.
// The tree itself takes id 1, which is why m_nextId starts at 2.
constexpr char kEmptyTree[] =
    "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
    "y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";

// Ids follow the order of the list, from rId1 up, and the other parts name them as fixed text, so
// reordering a caller's list breaks those references. Types and targets go in unescaped and must
// hold no characters special to XML.
std::string Relationships(const std::vector<std::pair<std::string, std::string>>& rels) {
  std::string s = kXmlDecl;
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 1;
  for (const auto& [type, target] : rels) {
    s += "<Relationship Id=\"rId";
    AppendInt(s, id++);
    s += "\" Type=\"";
    s += kRel;
    s += type;
    s += "\" Target=\"";
    s += target;
    s += "\"/>";
  }
  s += "</Relationships>";
  return s;
}

// The master needs a theme with complete colour, font and format schemes, even though the shapes
// drawn here carry their own RGB colours and font names.
std::string Theme() {
  std::string s = kXmlDecl;
  s += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Plot\">"
       "<a:themeElements><a:clrScheme name=\"Plot\">"
       "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
       "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>";
  const char* accents[] = {"4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6", "F79646"};
  for (int i = 0; i < 6; ++i) {
    s += "<a:accent" + std::to_string(i + 1) + "><a:srgbClr val=\"" + accents[i] +
         "\"/></a:accent" + std::to_string(i + 1) + ">";
  }
  s += "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/>"
       "</a:folHlink></a:clrScheme>"
       "<a:fontScheme name=\"Plot\">"
       "<a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs "
       "typeface=\"\"/></a:majorFont>"
       "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs "
       "typeface=\"\"/></a:minorFont>"
       "</a:fontScheme><a:fmtScheme name=\"Plot\"><a:fillStyleLst>";
  // The schema asks for at least three entries in each of the four format lists, hence the loops.
  // phClr stands for the colour given by whatever refers to the style.
  for (int i = 0; i < 3; ++i)
    s += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  s += "</a:fillStyleLst><a:lnStyleLst>";
  for (int w : {9525, 25400, 38100})
    s += "<a:ln w=\"" + std::to_string(w) +
         "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
  s += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i)
    s += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  s += "</a:effectStyleLst><a:bgFillStyleLst>";
  for (int i = 0; i < 3; ++i)
    s += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  s += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/>"
       "<a:extraClrSchemeLst/></a:theme>";
  return s;
}

} // namespace

TPptxCanvas::TPptxCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : TCustomStreamCanvas(Stream, WidthMM, HeightMM) {
  // m_line has to hold a complete outline before the first shape copies it, even if the caller
  // never sets a pen.
  SetPen(GStyles::gcBlack, 0, 0);
}

std::string TPptxCanvas::ColourHex(TGraphicsColor Colour) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  // Going from the low byte up puts red first: 0x0080FF gives FF, 80 and 00, that is "FF8000".
  for (int shift : {0, 8, 16}) {
    const unsigned b = (unsigned(Colour) >> shift) & 0xFF;
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// Positions and sizes alike pass through here; a length of StreamUnitsPerMM units gives 36000.
// Clamping before the scaling keeps later sums and differences of coordinates far from the limits
// of int64_t.
int64_t TPptxCanvas::Emu(double DevUnits) const {
  return CanvasText::ClampRound(std::clamp(DevUnits, -kCoordLimit, kCoordLimit) / StreamUnitsPerMM *
                                    EmuPerMM,
                                kCoordLimit * EmuPerMM);
}

// Builds the whole a:ln element once, so that a shape only has to append m_line. The colour is
// kept as well, since Text paints with it. The children must stay in the schema's order: fill,
// dash, join.
void TPptxCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  m_penColour = Colour;
  const double wMM = CanvasPens::WidthMM(Width);
  // The thinnest line of a file is a 0.1 mm stroke.
  const double strokeMM = wMM > 0 ? wMM : 0.1;
  m_line = "<a:ln w=\"";
  // The 0.1 mm stroke gives 3600 EMU, and the upper bound of 1000 mm gives 36000000.
  AppendInt(m_line, std::llround(std::min(strokeMM, 1000.0) * EmuPerMM));
  m_line += "\">";
  if (IsColour(Colour)) {
    m_line += "<a:solidFill><a:srgbClr val=\"";
    m_line += ColourHex(Colour);
    m_line += "\"/></a:solidFill>";
  } else {
    m_line += "<a:noFill/>";
  }
  const auto dashes = CanvasPens::Dashes(Pattern);
  if (dashes.empty()) {
    m_line += "<a:prstDash val=\"solid\"/>";
  } else {
    // Dash and space lengths are thousandths of a percent of the stroke width.
    const double unit = CanvasPens::DashUnitMM(Width) / strokeMM * 100000;
    m_line += "<a:custDash>";
    // Entries are taken in pairs, a dash and the space after it. When the dash unit equals the
    // stroke width, unit is 100000 and a dash of 3 is written as 300000, three stroke widths.
    for (size_t i = 0; i + 1 < dashes.size(); i += 2) {
      m_line += "<a:ds d=\"";
      AppendInt(m_line, std::llround(dashes[i] * unit));
      m_line += "\" sp=\"";
      AppendInt(m_line, std::llround(dashes[i + 1] * unit));
      m_line += "\"/>";
    }
    m_line += "</a:custDash>";
  }
  m_line += "<a:round/></a:ln>";
}

// Leaves p:spPr open, because position, geometry, fill and outline belong inside it. The caller
// goes on with Xfrm and a geometry, then closes the shape with FillAndLine, or by itself as Text
// does.
void TPptxCanvas::ShapeStart(const char* Name, bool TextBox) {
  std::string& o = *m_out;
  const int id = m_nextId++;
  o += "<p:sp><p:nvSpPr><p:cNvPr id=\"";
  AppendInt(o, id);
  o += "\" name=\"";
  o += Name;
  o += ' ';
  AppendInt(o, id);
  o += TextBox ? "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr>"
               : "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>";
}

// Extra holds ready-made attributes, each with its leading blank, such as a rotation from Text or
// the flips from DrawRaster.
void TPptxCanvas::Xfrm(int64_t X, int64_t Y, int64_t CX, int64_t CY, const std::string& Extra) {
  std::string& o = *m_out;
  o += "<a:xfrm";
  o += Extra;
  o += "><a:off x=\"";
  AppendInt(o, X);
  o += "\" y=\"";
  AppendInt(o, Y);
  o += "\"/><a:ext cx=\"";
  AppendInt(o, CX);
  o += "\" cy=\"";
  AppendInt(o, CY);
  o += "\"/></a:xfrm>";
  // Parts of a mark widen the box that Mark later writes into the group's header. The first part
  // sets the limits outright, because they may still hold those of an earlier mark.
  if (m_out == &m_mark) {
    if (!m_anyInMark) {
      m_minX = X;
      m_minY = Y;
      m_maxX = X + CX;
      m_maxY = Y + CY;
      m_anyInMark = true;
    } else {
      m_minX = std::min(m_minX, X);
      m_minY = std::min(m_minY, Y);
      m_maxX = std::max(m_maxX, X + CX);
      m_maxY = std::max(m_maxY, Y + CY);
    }
  }
}

// Must come after the geometry: the schema wants fill and outline behind it, and the closing tags
// written here end the shape.
void TPptxCanvas::FillAndLine(bool Filled) {
  std::string& o = *m_out;
  if (Filled && IsColour(m_brush)) {
    o += "<a:solidFill><a:srgbClr val=\"";
    o += ColourHex(m_brush);
    o += "\"/></a:solidFill>";
  } else {
    o += "<a:noFill/>";
  }
  o += m_line;
  o += "</p:spPr></p:sp>\n";
}

// Goes over the points twice: first for the bounding box, which has to be written ahead of the
// geometry, then for the points relative to its corner. The path's w and h equal the shape's
// extent, so path units are EMU and nothing is scaled.
void TPptxCanvas::Path(std::span<const TDevPoint> Pts, bool Closed, bool Filled) {
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 0; i < Pts.size(); ++i) {
    const int64_t x = Emu(Pts[i].X), y = Emu(Pts[i].Y);
    minX = i ? std::min(minX, x) : x;
    maxX = i ? std::max(maxX, x) : x;
    minY = i ? std::min(minY, y) : y;
    maxY = i ? std::max(maxY, y) : y;
  }
  // A level or upright line has no height or width. An extent of 1 EMU keeps the path's coordinate
  // space from being empty, while the points stay at offset 0.
  const int64_t cx = std::max<int64_t>(1, maxX - minX), cy = std::max<int64_t>(1, maxY - minY);
  ShapeStart(Closed ? "Polygon" : "Line");
  Xfrm(minX, minY, cx, cy);
  std::string& o = *m_out;
  o += "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/>"
       "<a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\"/><a:pathLst><a:path w=\"";
  AppendInt(o, cx);
  o += "\" h=\"";
  AppendInt(o, cy);
  o += Closed && Filled ? "\">" : "\" fill=\"none\">";
  for (size_t i = 0; i < Pts.size(); ++i) {
    o += i == 0 ? "<a:moveTo><a:pt x=\"" : "<a:lnTo><a:pt x=\"";
    // The same Emu call as in the first pass rounds each point the same way, so no offset is
    // negative: points at 36000 and 108000 EMU give 0 and 72000.
    AppendInt(o, Emu(Pts[i].X) - minX);
    o += "\" y=\"";
    AppendInt(o, Emu(Pts[i].Y) - minY);
    o += i == 0 ? "\"/></a:moveTo>" : "\"/></a:lnTo>";
  }
  if (Closed) o += "<a:close/>";
  o += "</a:path></a:pathLst></a:custGeom>";
  FillAndLine(Closed && Filled);
}

void TPptxCanvas::Polyline(std::span<const TDevPoint> Pts) {
  // A path needs a point to move to and another to draw to; this also keeps an empty span away
  // from Path.
  if (Pts.size() < 2) return;
  Path(Pts, false, false);
}

void TPptxCanvas::Polygon(std::span<const TDevPoint> Pts, bool Filled) {
  if (Pts.size() < 2) return;
  Path(Pts, true, Filled);
}

// Opposite corners may come in either order, and a flat ellipse still gets 1 EMU of width or
// height.
void TPptxCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  const int64_t x1 = Emu(std::min(X1, X2)), y1 = Emu(std::min(Y1, Y2));
  const int64_t x2 = Emu(std::max(X1, X2)), y2 = Emu(std::max(Y1, Y2));
  ShapeStart("Ellipse");
  Xfrm(x1, y1, std::max<int64_t>(1, x2 - x1), std::max<int64_t>(1, y2 - y1));
  *m_out += "<a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom>";
  FillAndLine(Filled);
}

// DrawingML turns a box about its centre, while the text has to turn about its anchor point. So
// the box is laid out unrotated around the anchor, its centre is carried round by the angle, and
// the box is written upright about that new centre with the turn as an attribute.
void TPptxCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  if (S.empty()) return;
  if (!std::isfinite(Angle)) Angle = 0;
  const double em = EmSize();
  const double w = TextExtent(S).X, h = CellHeight();
  // The box in the text's own frame (u along the text, v down from the anchor).
  double u0 = 0, v0 = 0;
  const char* algn = "l";
  // Offset and alignment belong together: if the viewer's font runs wider or narrower than the
  // measured w, the text grows or shrinks from its justified side and the anchor point still
  // holds.
  if (GStyles::HorizontalJustify(Justify) == GStyles::jCentre) u0 = -w / 2, algn = "ctr";
  if (GStyles::HorizontalJustify(Justify) == GStyles::jRight) u0 = -w, algn = "r";
  const char* anchor = "b";
  switch (GStyles::VerticalJustify(Justify)) {
  case GStyles::jTop:
    v0 = 0, anchor = "t";
    break;
  case GStyles::jMiddle:
    v0 = -h / 2, anchor = "ctr";
    break;
  case GStyles::jBaseline:
    // The box reaches one ascent above the anchor point, which puts the baseline on it; the rest
    // of the cell hangs below.
    v0 = -CanvasText::AscentEm * em;
    break;
  default:
    v0 = -h;
    break;
  }
  const double a = Angle * M_PI / 180;
  const double cu = u0 + w / 2, cv = v0 + h / 2;
  // Y grows downwards and a positive Angle turns anticlockwise. For left-justified text at 90
  // degrees the cosine is 0 and the sine 1, so the centre lies w / 2 above the anchor point and cv
  // to its right: the text reads upwards.
  const double cx = X + cu * std::cos(a) + cv * std::sin(a);
  const double cy = Y - cu * std::sin(a) + cv * std::cos(a);
  // DrawingML turns clockwise, in 60000ths of a degree.
  double turn = std::fmod(-Angle, 360);
  // fmod keeps the sign of its first operand. An Angle of 90 gives -90, then 270 here, and is
  // written as 16200000.
  if (turn < 0) turn += 360;
  std::string rot;
  // The remainder catches a turn that rounds up to the full circle, 21600000: it becomes 0 and
  // needs no attribute.
  if (const int64_t r = std::llround(turn * 60000) % 21600000; r != 0)
    rot = " rot=\"" + std::to_string(r) + "\"";

  ShapeStart("Text", true);
  Xfrm(Emu(cx - w / 2), Emu(cy - h / 2), std::max<int64_t>(1, Emu(w)), std::max<int64_t>(1, Emu(h)),
       rot);
  std::string& o = *m_out;
  // Without zero insets the default margins would shift the text off the computed box, and
  // wrapping could break it when the viewer's font runs wider.
  o += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>"
       "<p:txBody><a:bodyPr wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"";
  o += anchor;
  o += "\" rtlCol=\"0\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr algn=\"";
  o += algn;
  o += "\"/><a:r><a:rPr lang=\"en-GB\" sz=\"";
  // The size is written in hundredths of a point: 12 gives 1200, and the limits stand for 1 and
  // 4000 points.
  AppendInt(o, std::clamp<int64_t>(std::llround(m_font.Size * 100), 100, 400000));
  o += '"';
  if (m_font.Bold) o += " b=\"1\"";
  if (m_font.Italic) o += " i=\"1\"";
  o += " dirty=\"0\"><a:solidFill><a:srgbClr val=\"";
  o += ColourHex(IsColour(m_penColour) ? m_penColour : GStyles::gcBlack);
  o += "\"/></a:solidFill><a:latin typeface=\"";
  CanvasText::AppendXml(o, m_font.Name);
  o += "\"/></a:rPr><a:t>";
  CanvasText::AppendXml(o, S);
  o += "</a:t></a:r></a:p></p:txBody></p:sp>\n";
}

// A group's header holds the box of its children, which is known only after they are drawn. The
// inherited Mark therefore draws through this class's own shape methods into m_mark while Xfrm
// gathers the box, and header and parts are joined afterwards.
void TPptxCanvas::Mark(double X, double Y, const TMarkStyle& Style, double HalfSize) {
  if (Style.Colour() == GStyles::gcHide) return;
  m_mark.clear();
  m_anyInMark = false;
  const int id = m_nextId++;
  m_out = &m_mark;
  try {
    TExportableCanvas::Mark(X, Y, Style, HalfSize);
  } catch (...) {
    // Without this, every shape drawn after a failed mark would land in m_mark and be lost at the
    // next mark.
    m_out = &m_shapes;
    throw;
  }
  m_out = &m_shapes;
  // A style that draws nothing leaves no empty group behind. Its id is spent, but ids only have to
  // be unique, not consecutive.
  if (!m_anyInMark) return;
  std::string& o = m_shapes;
  o += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"";
  AppendInt(o, id);
  o += "\" name=\"Mark ";
  AppendInt(o, id);
  o += "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>";
  // Child coordinates are the slide's: the group maps them onto themselves.
  static constexpr struct {
    const char* Tag;
    bool Extent;
  } kParts[] = {{"off", false}, {"ext", true}, {"chOff", false}, {"chExt", true}};
  for (const auto& [tag, ext] : kParts) {
    o += "<a:";
    o += tag;
    o += ext ? " cx=\"" : " x=\"";
    // off and chOff get the same corner, ext and chExt the same size. Limits of 100 and 500 in x
    // give 100 for both corners and 400 for both widths, so the parts keep their slide
    // coordinates.
    AppendInt(o, ext ? m_maxX - m_minX : m_minX);
    o += ext ? "\" cy=\"" : "\" y=\"";
    AppendInt(o, ext ? m_maxY - m_minY : m_minY);
    o += "\"/>";
  }
  o += "</a:xfrm></p:grpSpPr>\n";
  o += m_mark;
  o += "</p:grpSp>\n";
}

void TPptxCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) {
  m_media.push_back(PngEncode(Raster));
  // The number follows from the order in which EndPage lists the relationships: the layout, then
  // the pictures as they stand in m_media. The first picture is image1.png and rId2.
  const int rel = int(m_media.size()) + 1; // rId1 is the layout
  const int64_t x1 = Emu(std::min(X1, X2)), y1 = Emu(std::min(Y1, Y2));
  const int64_t x2 = Emu(std::max(X1, X2)), y2 = Emu(std::max(Y1, Y2));
  const int id = m_nextId++;
  std::string& o = *m_out;
  o += "<p:pic><p:nvPicPr><p:cNvPr id=\"";
  AppendInt(o, id);
  o += "\" name=\"Picture ";
  AppendInt(o, id);
  o += "\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>"
       "<p:blipFill><a:blip r:embed=\"rId";
  AppendInt(o, rel);
  o += "\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>";
  std::string flips;
  // Swapped corners mean a mirrored picture. The box is always written with its corners in order,
  // so the mirroring has to be passed on as flips.
  if (X2 < X1) flips += " flipH=\"1\"";
  if (Y2 < Y1) flips += " flipV=\"1\"";
  Xfrm(x1, y1, std::max<int64_t>(1, x2 - x1), std::max<int64_t>(1, y2 - y1), flips);
  o += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>\n";
}

std::string TPptxCanvas::Slide() const {
  std::string s = kXmlDecl;
  s += "<p:sld";
  s += kNs;
  s += "><p:cSld>";
  s += kEmptyTree;
  s += '\n';
  // Later shapes cover earlier ones, so the order of the drawing calls is the stacking order on
  // the slide.
  s += m_shapes;
  s += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
  return s;
}

void TPptxCanvas::EndPage() {
  // A second call must not append another package to the stream. The flag is set even when there
  // is no stream to write to.
  if (m_ended) return;
  m_ended = true;
  if (!m_stream) return;
  // A slide is at least an inch and at most 56 inches a side.
  auto slideSize = [](double mm) {
    // 297 mm gives 10692000. A page 10 mm wide would give 360000 and is raised to 914400; the
    // shapes are not rescaled, so they keep their place at the top left of the larger slide.
    return std::clamp<int64_t>(std::llround(mm * EmuPerMM), 914400, 51206400);
  };
  std::string ct = kXmlDecl;
  ct += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>";
  const std::pair<const char*, const char*> parts[] = {
      {"/ppt/presentation.xml", "presentation.main+xml"},
      {"/ppt/slideMasters/slideMaster1.xml", "slideMaster+xml"},
      {"/ppt/slideLayouts/slideLayout1.xml", "slideLayout+xml"},
      {"/ppt/slides/slide1.xml", "slide+xml"}};
  // These parts share the .xml extension but each has its own type, so the default for the
  // extension is not enough and each is named here.
  for (const auto& [name, type] : parts) {
    ct += "<Override PartName=\"";
    ct += name;
    ct += "\" ContentType=\"";
    ct += kPml;
    ct += type;
    ct += "\"/>";
  }
  ct += "<Override PartName=\"/ppt/theme/theme1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/></Types>";

  std::string pres = kXmlDecl;
  pres += "<p:presentation";
  pres += kNs;
  // rId1 and rId2 are the master and the slide in the relationship list written for this part
  // below. The layout's id in the master must differ from the master's id here.
  pres += "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
          "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst><p:sldSz cx=\"";
  AppendInt(pres, slideSize(m_widthMM));
  pres += "\" cy=\"";
  AppendInt(pres, slideSize(m_heightMM));
  pres += "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>";

  std::string master = kXmlDecl;
  master += "<p:sldMaster";
  master += kNs;
  // bg1 maps to lt1 in the colour map below, and Theme gives lt1 as FFFFFF, so the slide's
  // background is white.
  master += "><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
  master += kEmptyTree;
  master += "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
            "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
            "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
            "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
            "<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>";

  std::string layout = kXmlDecl;
  layout += "<p:sldLayout";
  layout += kNs;
  layout += " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">";
  layout += kEmptyTree;
  layout += "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";

  // The layout must stay first: DrawRaster has already written picture numbers that count on it
  // being rId1.
  std::vector<std::pair<std::string, std::string>> slideRels = {
      {"slideLayout", "../slideLayouts/slideLayout1.xml"}};
  for (size_t i = 0; i < m_media.size(); ++i)
    slideRels.push_back({"image", "../media/image" + std::to_string(i + 1) + ".png"});

  TZipWriter zip(m_stream);
  // A slide of a million points is some 45 MB of XML: the fastest level
  // packs it in a third of the time for some 15% more bytes.
  zip.Level = 1;
  zip.Add("[Content_Types].xml", ct);
  zip.Add("_rels/.rels", Relationships({{"officeDocument", "ppt/presentation.xml"}}));
  zip.Add("ppt/presentation.xml", pres);
  zip.Add("ppt/_rels/presentation.xml.rels",
          Relationships({{"slideMaster", "slideMasters/slideMaster1.xml"},
                         {"slide", "slides/slide1.xml"},
                         {"theme", "theme/theme1.xml"}}));
  zip.Add("ppt/slideMasters/slideMaster1.xml", master);
  zip.Add("ppt/slideMasters/_rels/slideMaster1.xml.rels",
          Relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                         {"theme", "../theme/theme1.xml"}}));
  zip.Add("ppt/slideLayouts/slideLayout1.xml", layout);
  zip.Add("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
          Relationships({{"slideMaster", "../slideMasters/slideMaster1.xml"}}));
  zip.Add("ppt/theme/theme1.xml", Theme());
  zip.Add("ppt/slides/slide1.xml", Slide());
  zip.Add("ppt/slides/_rels/slide1.xml.rels", Relationships(slideRels));
  // The names must match the targets in slideRels: m_media[0] is image1.png in both loops.
  for (size_t i = 0; i < m_media.size(); ++i)
    zip.Add("ppt/media/image" + std::to_string(i + 1) + ".png", m_media[i], false);
  zip.Finish();
}
