/*
 * Turns drawing calls into EMF or WMF records, collected in a string until EndPage builds the
 * header from the totals and writes both. Setting a pen or brush only stores it; a drawing call
 * asks the shared base class for the objects it needs, and the base writes create, select and
 * delete records through the format's virtual writers when something has changed. Record is the
 * single place where sizes are checked and totals kept. Text colour and alignment are remembered
 * too, so their records appear only on a change. EndPage works once, and records added after it
 * never reach the stream.
 */
#include "wutils/MetaCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/CanvasText.h"
#include "wutils/Raster.h"

namespace {

// Writes the low byte first whatever the host's byte order, as both metafile formats require. The
// other Put helpers build on this one.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// Takes 64 bits so that callers can pass rounded or subtracted values directly. The narrowing does
// not check the range; coordinates must be clamped beforehand.
void PutI32(std::string& s, int64_t v) {
  Put32(s, uint32_t(int32_t(v)));
}
// Keeps the low 16 bits in two's complement, so -1 becomes FF FF. A value outside the 16-bit range
// would wrap, which is why coordinates go through X or a range test first.
void PutI16(std::string& s, int v) {
  Put16(s, uint32_t(uint16_t(int16_t(v))));
}
void PutFloat(std::string& s, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Put32(s, u);
}

uint32_t ColourRef(TGraphicsColor c) {
  return uint32_t(c) & 0xFFFFFF; // red in the low byte, as COLORREF
}

// The two special values mean "draw nothing" and must never reach ColourRef, which would mask them
// into an ordinary colour.
bool IsColour(TGraphicsColor c) {
  return c != GStyles::gcNone && c != GStyles::gcHide;
}

// The text's characters; those a metafile string cannot hold are dropped.
std::u32string Chars(const std::string& S) {
  std::u32string r;
  for (char32_t c : CanvasText::Decode(S))
    if (c >= 0x20 && c != 0x7F) r += c;
  return r;
}

// Only the horizontal part of Justify becomes a flag. The reference point is on the baseline in
// each case, matching the point that Text obtains from CanvasText::Baseline; centred text gives 24
// | 6 = 30.
int TextAlignFlags(int Justify) {
  constexpr int kBaseline = 24, kCentre = 6, kRight = 2;
  switch (GStyles::HorizontalJustify(Justify)) {
  case GStyles::jCentre:
    return kBaseline | kCentre;
  case GStyles::jRight:
    return kBaseline | kRight;
  default:
    return kBaseline;
  }
}

// EMF record types.
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_EOF = 14,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_EXTCREATEPEN = 95,
};
// Stock objects are named by handles with the top bit set. They occupy no slot in the object
// table, so they can be selected without NewHandle.
constexpr uint32_t kStockWhiteBrush = 0x80000000, kStockBlackPen = 0x80000007,
                   kStockDefaultFont = 0x80000011;
constexpr uint32_t kSrcCopy = 0x00CC0020;
// Beyond this EMF's 32-bit coordinates are clamped (so nothing wraps).
constexpr double kEmfLimit = 2e9;
// The reference device: a screen at 96 pixels per inch, where a cosmetic
// pen is one pixel.
constexpr double kEmfDevicePerMM = 96 / 25.4;

// WMF record functions.
enum : uint16_t {
  META_EOF = 0x0000,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETTEXTALIGN = 0x012E,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_ELLIPSE = 0x0418,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHDIB = 0x0F43,
};

// The advance of a character in a Helvetica-like face, in ems; characters
// outside printable ASCII take the width of a digit.
double SansAdvance(char32_t c) {
  // Thousandths of an em, indexed from the space character: 'A' is 0x41 - 0x20 = 33, which gives
  // 667, or 0.667 em.
  static constexpr uint16_t kWidths[95] = {
      278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, // ' '../
      556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, // 0..?
      1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @..O
      667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, // P.._
      333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, // `..o
      556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};     // p..~
  return (c >= 0x20 && c < 0x7F ? kWidths[c - 0x20] : 556) / 1000.0;
}

// The face name of a font record: at most 31 characters and a terminator.
std::u32string FaceName(const std::string& name) {
  std::u32string r = Chars(name.empty() ? std::string("Arial") : name);
  // Both font writers fill 32 fixed places and pad with zeros, so stopping at 31 guarantees the
  // terminator.
  if (r.size() > 31) r.resize(31);
  return r;
}

} // namespace

// ---------------------------------------------------------------------------

namespace MetaCanvas {

std::string Dib(const TRaster& R) {
  Raster::CheckDrawable(R);
  // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16. The
  // whole bitmap is therefore a multiple of 4 long, which the EMF and WMF record checks rely on.
  const size_t row = (size_t(R.Width) * 3 + 3) / 4 * 4;
  const size_t bits = row * size_t(R.Height);
  // Checked in size_t before anything is allocated, so the later casts to 32 bits cannot cut the
  // size short. The 1024 leaves room for the headers around the pixels.
  if (bits > 0x7FFFFFFF - 1024) throw EReportException("The picture is too large for a metafile");
  std::string d;
  d.reserve(DibHeaderSize + bits);
  Put32(d, uint32_t(DibHeaderSize));
  PutI32(d, R.Width);
  PutI32(d, R.Height); // positive: the bottom row comes first
  Put16(d, 1);         // planes
  Put16(d, 24);        // bits a pixel
  Put32(d, 0);         // BI_RGB
  Put32(d, uint32_t(bits));
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0);
  for (int y = R.Height - 1; y >= 0; --y) {
    const uint8_t* p = R.Pixel(0, y);
    for (int x = 0; x < R.Width; ++x, p += 4) {
      const unsigned a = p[3];
      // Blends each channel onto white, and the 127 rounds to nearest. Alpha 0 gives 255, alpha
      // 255 gives the channel itself, and black at alpha 128 gives (255 * 127 + 127) / 255 = 127.
      for (int k : {2, 1, 0}) // blue, green, red
        d += char((p[k] * a + 255 * (255 - a) + 127) / 255);
    }
    d.append(row - size_t(R.Width) * 3, '\0');
  }
  return d;
}

} // namespace MetaCanvas

// ---------------------------------------------------------------------------
// The object table

TMetaCanvas::TMetaCanvas(TStream* Stream, double WidthMM, double HeightMM, int ReservedHandles)
    : TCustomStreamCanvas(Stream, WidthMM, HeightMM), m_used(size_t(ReservedHandles), true),
      m_tableSize(ReservedHandles) {}

// Marks the slot as taken and raises the table size if needed. The table size is a high-water mark
// that never falls, because the header must state the largest table a reader will need at any
// moment.
int TMetaCanvas::NewHandle() {
  // The lowest free index: what a WMF reader assigns, and harmless in EMF.
  size_t i = 0;
  while (i < m_used.size() && m_used[i])
    ++i;
  if (i == m_used.size()) m_used.push_back(false);
  m_used[i] = true;
  m_tableSize = std::max(m_tableSize, int(i) + 1);
  return int(i);
}

// The new object is created and selected before the old one is deleted, since GDI does not delete
// an object that is still selected. For a moment both hold a slot: with the pen in 0 and the brush
// in 1, a new pen takes 2 and frees 0, which the next new object then reuses. This keeps the table
// at most one slot above the three objects and the reserved ones.
void TMetaCanvas::Replace(int& Current, int New) {
  SelectObject(New);
  if (Current >= 0) {
    DeleteObject(Current);
    m_used[size_t(Current)] = false;
  }
  Current = New;
}

// Reserved slots count as live, so an EMF canvas reports 1 even when it holds no object.
int TMetaCanvas::LiveObjects() const {
  return int(std::count(m_used.begin(), m_used.end(), true));
}

// Writes no record; UsePen compares these values with the last pen made when something is drawn.
// Several changes between two drawing calls therefore cost at most one new pen.
void TMetaCanvas::SetPen(TGraphicsColor Colour, double Width, int Pattern) {
  m_penColour = Colour;
  m_penWidth = Width;
  m_pattern = Pattern >= 0 && Pattern < GStyles::NPatterns ? Pattern : 0;
}

// Must run before the record that draws with the pen. A special colour falls back to black, and
// the comparison uses the colour after that fallback, so switching between black and a special
// value makes no new pen.
void TMetaCanvas::UsePen() {
  const TGraphicsColor c = IsColour(m_penColour) ? m_penColour : GStyles::gcBlack;
  if (m_penHandle >= 0 && c == m_madePenColour && m_penWidth == m_madePenWidth &&
      m_pattern == m_madePattern)
    return;
  const int h = NewHandle();
  CreatePen(h, c, m_penWidth, m_pattern);
  Replace(m_penHandle, h);
  m_madePenColour = c;
  m_madePenWidth = m_penWidth;
  m_madePattern = m_pattern;
}

// An unfilled shape and a brush without a real colour both map to gcNone, so they share one null
// brush. The handle test forces a first brush even if the wanted colour equals the initial
// m_madeBrush.
void TMetaCanvas::UseBrush(bool Filled) {
  const TGraphicsColor c = Filled && IsColour(m_brush) ? m_brush : GStyles::gcNone;
  if (m_brushHandle >= 0 && c == m_madeBrush) return;
  const int h = NewHandle();
  CreateBrush(h, c);
  Replace(m_brushHandle, h);
  m_madeBrush = c;
}

// The angle is part of the font object in both formats, so text at a new angle needs a new font
// even when the typeface is unchanged. A non-finite angle becomes 0 first; a NaN would never
// compare equal and could not be rounded to tenths.
void TMetaCanvas::UseFont(double Angle) {
  if (!std::isfinite(Angle)) Angle = 0;
  if (m_fontHandle >= 0 && Angle == m_madeFontAngle && m_font.Name == m_madeFont.Name &&
      m_font.Size == m_madeFont.Size && m_font.Bold == m_madeFont.Bold &&
      m_font.Italic == m_madeFont.Italic)
    return;
  const int h = NewHandle();
  CreateFont(h, Angle);
  Replace(m_fontHandle, h);
  m_madeFontAngle = Angle;
  m_madeFont = m_font;
}

// Resetting each handle to -1 means a second call writes nothing. The records go through the
// virtual DeleteObject, so this must happen before the header totals are taken.
void TMetaCanvas::DeleteAll() {
  for (int* h : {&m_penHandle, &m_brushHandle, &m_fontHandle})
    if (*h >= 0) {
      DeleteObject(*h);
      m_used[size_t(*h)] = false;
      *h = -1;
    }
}

// ---------------------------------------------------------------------------
// EMF

TEmfCanvas::TEmfCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : TMetaCanvas(Stream, WidthMM, HeightMM, 1) {
  // Logical units are 0.01 mm, y down, mapped onto the reference device.
  auto pair = [this](uint32_t type, int64_t a, int64_t b) {
    std::string r;
    PutI32(r, a);
    PutI32(r, b);
    Record(type, r);
  };
  std::string b;
  Put32(b, 8); // MM_ANISOTROPIC
  Record(EMR_SETMAPMODE, b);
  pair(EMR_SETWINDOWORGEX, 0, 0);
  // The window is the page in logical units and the viewport the same page in pixels: a width of
  // 210 mm is 21000 units shown on 794 pixels. The minimum of 1 avoids a zero extent, which could
  // not be scaled. EndPage repeats the same rounding for the header, so the two must be changed
  // together.
  pair(EMR_SETWINDOWEXTEX, std::max<int64_t>(1, std::llround(DeviceWidth())),
       std::max<int64_t>(1, std::llround(DeviceHeight())));
  pair(EMR_SETVIEWPORTORGEX, 0, 0);
  pair(EMR_SETVIEWPORTEXTEX, std::max<int64_t>(1, std::llround(WidthMM * kEmfDevicePerMM)),
       std::max<int64_t>(1, std::llround(HeightMM * kEmfDevicePerMM)));
  b.clear();
  Put32(b, 1); // TRANSPARENT
  Record(EMR_SETBKMODE, b);
}

// Adds the type and size in front of the body; the size includes those 8 bytes. Bodies must
// already be padded to 4 bytes, as the format demands, and each record counts towards the header's
// total.
void TEmfCanvas::Record(uint32_t Type, const std::string& Body) {
  const size_t size = 8 + Body.size();
  if (size % 4 != 0) throw EReportException("Bad metafile record");
  // The header stores the file size in 32 bits, and the margin leaves room for the header itself.
  if (m_records.size() + size > 0xFFFFFFF0u - 1024)
    throw EReportException("The metafile is too large");
  Put32(m_records, Type);
  Put32(m_records, uint32_t(size));
  m_records += Body;
  ++m_count;
}

void TEmfCanvas::CreatePen(int Handle, TGraphicsColor Colour, double Width, int Pattern) {
  constexpr uint32_t kGeometric = 0x10000, kUserStyle = 7, kFlatCaps = 0x200;
  const auto dashes = CanvasPens::Dashes(Pattern);
  const double w = CanvasPens::WidthMM(Width) * StreamUnitsPerMM;
  // Written as a negated test so that a NaN width also ends up cosmetic. A width of 0.4 units
  // would round to 0 and becomes a one-pixel pen, while 0.6 rounds to 1 and stays geometric.
  const bool cosmetic = !(w >= 0.5);
  uint32_t style = cosmetic ? 0 : kGeometric;
  // Geometric pens have round caps by default, which would lengthen each dash and eat into the
  // gaps; flat caps keep the lengths as listed.
  if (!dashes.empty()) style |= kUserStyle | (cosmetic ? 0 : kFlatCaps);
  std::string b;
  Put32(b, uint32_t(Handle));
  Put32(b, 0); // no brush bitmap
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, style);
  // A cosmetic pen is one pixel wide whatever its width says.
  Put32(b, cosmetic ? 1 : uint32_t(std::lround(std::min(w, 1e6))));
  Put32(b, 0); // BS_SOLID
  Put32(b, ColourRef(Colour));
  Put32(b, 0);
  Put32(b, uint32_t(dashes.size()));
  const double unit = CanvasPens::DashUnitMM(Width) * StreamUnitsPerMM;
  // Dash lengths scale with the pen's width. Each is at least 1, so a short dash or gap cannot
  // round away to nothing; the literal is a long to match the result of lround.
  for (double d : dashes)
    Put32(b, uint32_t(std::max(1l, std::lround(d * unit))));
  Record(EMR_EXTCREATEPEN, b);
}

void TEmfCanvas::CreateBrush(int Handle, TGraphicsColor Colour) {
  std::string b;
  Put32(b, uint32_t(Handle));
  Put32(b, IsColour(Colour) ? 0 : 1); // BS_SOLID or BS_NULL
  Put32(b, IsColour(Colour) ? ColourRef(Colour) : 0);
  Put32(b, 0);
  Record(EMR_CREATEBRUSHINDIRECT, b);
}

void TEmfCanvas::CreateFont(int Handle, double Angle) {
  std::string b;
  Put32(b, uint32_t(Handle));
  PutI32(b, -std::lround(EmSize())); // negative: the character height
  PutI32(b, 0);
  // Angles are stored in tenths of a degree after whole turns are removed: 450 degrees becomes 90
  // and is written as 900, and -30 is written as -300.
  const int tenths = int(std::lround(std::fmod(Angle, 360) * 10));
  PutI32(b, tenths); // escapement, anticlockwise
  PutI32(b, tenths); // orientation
  PutI32(b, m_font.Bold ? 700 : 400);
  b += char(m_font.Italic ? 1 : 0);
  b += '\0';       // underline
  b += '\0';       // strike-out
  b += char(1);    // DEFAULT_CHARSET
  b += '\0';       // out precision
  b += '\0';       // clip precision
  b += '\0';       // quality
  b += char(0x20); // FF_SWISS
  std::u32string face = FaceName(m_font.Name);
  for (size_t i = 0; i < 32; ++i) {
    const char32_t c = i < face.size() ? face[i] : 0;
    // The name field has exactly 32 units of 16 bits. A character that would need a surrogate pair
    // is replaced by a question mark, so each character keeps to one unit and the field's length
    // stays fixed.
    Put16(b, c > 0xFFFF ? uint32_t('?') : uint32_t(c));
  }
  Record(EMR_EXTCREATEFONTINDIRECTW, b);
}

void TEmfCanvas::SelectObject(int Handle) {
  std::string b;
  Put32(b, uint32_t(Handle));
  Record(EMR_SELECTOBJECT, b);
}

void TEmfCanvas::DeleteObject(int Handle) {
  std::string b;
  Put32(b, uint32_t(Handle));
  Record(EMR_DELETEOBJECT, b);
}

// Works out the bounds first, because they precede the points in the record and also decide which
// of the two record types is used. Callers pass at least two points.
void TEmfCanvas::Poly(uint32_t Type16, uint32_t Type32, std::span<const TDevPoint> Pts) {
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::vector<int64_t> v;
  v.reserve(Pts.size() * 2);
  for (size_t i = 0; i < Pts.size(); ++i) {
    const int64_t x = CanvasText::ClampRound(Pts[i].X, kEmfLimit);
    const int64_t y = CanvasText::ClampRound(Pts[i].Y, kEmfLimit);
    v.push_back(x);
    v.push_back(y);
    // The first point replaces the initial zeros; otherwise the origin would always be included in
    // the bounds.
    minX = i ? std::min(minX, x) : x;
    maxX = i ? std::max(maxX, x) : x;
    minY = i ? std::min(minY, y) : y;
    maxY = i ? std::max(maxY, y) : y;
  }
  // The compact form takes 4 bytes a point instead of 8. At 0.01 mm a unit it reaches 327.67 mm,
  // so a single point beyond that switches the whole record to 32 bits.
  const bool small = minX >= -32768 && maxX <= 32767 && minY >= -32768 && maxY <= 32767;
  std::string b;
  b.reserve(20 + v.size() * 4);
  PutI32(b, minX);
  PutI32(b, minY);
  PutI32(b, maxX);
  PutI32(b, maxY);
  Put32(b, uint32_t(Pts.size()));
  for (int64_t c : v)
    if (small)
      PutI16(b, int(c));
    else
      PutI32(b, c);
  if (small && b.size() % 4) b.append(2, '\0');
  Record(small ? Type16 : Type32, b);
}

void TEmfCanvas::Polyline(std::span<const TDevPoint> Pts) {
  if (Pts.size() < 2) return;
  UsePen();
  Poly(EMR_POLYLINE16, EMR_POLYLINE, Pts);
}

// Two points are enough here, as for a polyline. Pen and brush records must come before the shape,
// because a reader draws with whatever is selected at that moment.
void TEmfCanvas::Polygon(std::span<const TDevPoint> Pts, bool Filled) {
  if (Pts.size() < 2) return;
  UsePen();
  UseBrush(Filled);
  Poly(EMR_POLYGON16, EMR_POLYGON, Pts);
}

void TEmfCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  UsePen();
  UseBrush(Filled);
  std::string b;
  // Corners may arrive in any order; sorting them gives the left, top, right, bottom order of the
  // record.
  PutI32(b, CanvasText::ClampRound(std::min(X1, X2), kEmfLimit));
  PutI32(b, CanvasText::ClampRound(std::min(Y1, Y2), kEmfLimit));
  PutI32(b, CanvasText::ClampRound(std::max(X1, X2), kEmfLimit));
  PutI32(b, CanvasText::ClampRound(std::max(Y1, Y2), kEmfLimit));
  Record(EMR_ELLIPSE, b);
}

void TEmfCanvas::Text(double X, double Y, const std::string& S, double Angle, int Justify) {
  std::u32string chars = Chars(S);
  if (chars.empty()) return;
  // Caps the length before any buffer is sized from it, which keeps the 32-bit offsets below far
  // from overflow.
  if (chars.size() > 100000) chars.resize(100000);
  UseFont(Angle);
  // Text takes the pen's colour, with the same fallback to black as UsePen, but through its own
  // record; no pen is made for it.
  const TGraphicsColor colour = IsColour(m_penColour) ? m_penColour : GStyles::gcBlack;
  if (colour != m_textColour) {
    std::string b;
    Put32(b, ColourRef(colour));
    Record(EMR_SETTEXTCOLOR, b);
    m_textColour = colour;
  }
  // The member starts at -1, which no flag combination produces, so the first text always writes
  // its alignment.
  if (const int align = TextAlignFlags(Justify); align != m_textAlign) {
    std::string b;
    Put32(b, uint32_t(align));
    Record(EMR_SETTEXTALIGN, b);
    m_textAlign = align;
  }
  std::u16string units;
  for (char32_t c : chars) {
    // Characters above 0xFFFF become a surrogate pair: 0x1F600 turns into D83D and DE00. The
    // record's length therefore counts 16-bit units rather than characters.
    if (c > 0xFFFF) {
      c -= 0x10000;
      units += char16_t(0xD800 + (c >> 10));
      units += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      units += char16_t(c);
    }
  }
  const TDevPoint base = CanvasText::Baseline(X, Y, Angle, Justify, EmSize());
  const uint32_t n = uint32_t(units.size());
  // The string is padded so that the advances after it start on a 4-byte boundary: 3 units take 6
  // bytes, padded to 8, and the advances begin at 76 + 8 = 84.
  const uint32_t stringBytes = (2 * n + 3) / 4 * 4;
  // Type and size (8), bounds (16), mode and scales (12), reference point (8), length, offset and
  // options (12), rectangle (16) and advance offset (4) add up to 76. Adding or removing a field
  // changes this number.
  constexpr uint32_t kOffString = 76; // from the record's start
  std::string b;
  PutI32(b, 0); // bounds: not used by readers
  PutI32(b, 0);
  PutI32(b, -1);
  PutI32(b, -1);
  Put32(b, 1); // GM_COMPATIBLE
  PutFloat(b, 1);
  PutFloat(b, 1);
  PutI32(b, CanvasText::ClampRound(base.X, kEmfLimit));
  PutI32(b, CanvasText::ClampRound(base.Y, kEmfLimit));
  Put32(b, n);
  Put32(b, kOffString);
  Put32(b, 0); // options
  PutI32(b, 0);
  PutI32(b, 0);
  PutI32(b, 0);
  PutI32(b, 0);
  Put32(b, kOffString + stringBytes); // character advances
  for (char16_t u : units)
    Put16(b, u);
  b.append(stringBytes - 2 * n, '\0');
  // Readers place each character at these advances, so they follow the
  // proportions of a sans-serif face rather than the layout's average width.
  const double em = EmSize();
  // One advance is required for each 16-bit unit, in logical units; 'A' at an em of 423 gives 282.
  // The minimum of 1 keeps tiny text from collapsing onto a single point.
  for (char16_t u : units)
    Put32(b, uint32_t(std::max(1l, std::lround(SansAdvance(u) * em))));
  Record(EMR_EXTTEXTOUTW, b);
}

void TEmfCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) {
  const std::string dib = MetaCanvas::Dib(Raster);
  // Half the usual limit, because the extents below are differences: from -1e9 to 1e9 is 2e9,
  // which still fits a signed 32-bit field.
  const int64_t x1 = CanvasText::ClampRound(X1, 1e9), y1 = CanvasText::ClampRound(Y1, 1e9);
  const int64_t x2 = CanvasText::ClampRound(X2, 1e9), y2 = CanvasText::ClampRound(Y2, 1e9);
  constexpr uint32_t kFixed = 80;
  std::string b;
  PutI32(b, std::min(x1, x2));
  PutI32(b, std::min(y1, y2));
  PutI32(b, std::max(x1, x2));
  PutI32(b, std::max(y1, y2));
  // The bounds above are sorted, but the destination keeps the caller's corner order. With x1 =
  // 500 and x2 = 200 the extent is -300 and the picture is mirrored horizontally.
  PutI32(b, x1); // destination: a negative extent mirrors
  PutI32(b, y1);
  PutI32(b, 0); // source
  PutI32(b, 0);
  PutI32(b, Raster.Width);
  PutI32(b, Raster.Height);
  Put32(b, kFixed); // header
  Put32(b, uint32_t(MetaCanvas::DibHeaderSize));
  // Offsets count from the record's start: the bitmap header sits at 80, straight after the fixed
  // fields, and the pixels at 120.
  Put32(b, kFixed + uint32_t(MetaCanvas::DibHeaderSize)); // bits
  Put32(b, uint32_t(dib.size() - MetaCanvas::DibHeaderSize));
  Put32(b, 0); // DIB_RGB_COLORS
  Put32(b, kSrcCopy);
  PutI32(b, x2 - x1);
  PutI32(b, y2 - y1);
  b += dib;
  Record(EMR_STRETCHDIBITS, b);
}

void TEmfCanvas::EndPage() {
  // Marked as ended at once, so a repeated call neither adds records nor writes the file twice.
  if (Ended()) return;
  SetEnded();
  // Stock objects take the place of ours, so that every one can go.
  for (uint32_t stock : {kStockBlackPen, kStockWhiteBrush, kStockDefaultFont}) {
    std::string b;
    Put32(b, stock);
    Record(EMR_SELECTOBJECT, b);
  }
  // Has to follow the stock selections, since our objects are still selected until then.
  DeleteAll();
  std::string eof;
  Put32(eof, 0);
  Put32(eof, 16);
  Put32(eof, 20);
  // The end record must be last and is counted like the others. Its last field repeats its own
  // size, 8 + 12 = 20 bytes.
  Record(EMR_EOF, eof);

  constexpr uint32_t kHeaderSize = 108;
  const int64_t w = std::max<int64_t>(1, std::llround(DeviceWidth()));
  const int64_t h = std::max<int64_t>(1, std::llround(DeviceHeight()));
  const int64_t pw = std::max<int64_t>(1, std::llround(m_widthMM * kEmfDevicePerMM));
  const int64_t ph = std::max<int64_t>(1, std::llround(m_heightMM * kEmfDevicePerMM));
  std::string hd;
  Put32(hd, EMR_HEADER);
  Put32(hd, kHeaderSize);
  for (int64_t v : {int64_t(0), int64_t(0), pw - 1, ph - 1}) // bounds, device pixels
    PutI32(hd, v);
  for (int64_t v : {int64_t(0), int64_t(0), w - 1, h - 1}) // frame, 0.01 mm, inclusive
    PutI32(hd, v);
  Put32(hd, 0x464D4520); // " EMF"
  Put32(hd, 0x10000);
  Put32(hd, uint32_t(kHeaderSize + m_records.size()));
  // The header is a record too but does not pass through Record, hence the extra one. The size
  // above likewise adds its 108 bytes, so both totals must be read after the last record.
  Put32(hd, m_count + 1);
  Put16(hd, uint32_t(TableSize()));
  Put16(hd, 0);
  Put32(hd, 0); // no description
  Put32(hd, 0);
  Put32(hd, 0); // no palette
  PutI32(hd, pw);
  PutI32(hd, ph);
  PutI32(hd, std::max<int64_t>(1, std::llround(m_widthMM)));
  PutI32(hd, std::max<int64_t>(1, std::llround(m_heightMM)));
  Put32(hd, 0); // no pixel format
  Put32(hd, 0);
  Put32(hd, 0); // not OpenGL
  PutI32(hd, std::llround(m_widthMM * 1000));
  PutI32(hd, std::llround(m_heightMM * 1000));
  // Without a stream the records are still completed, so TableSize and LiveObjects give the same
  // answers; only the output is skipped.
  if (!m_stream) return;
  m_stream->WriteString(hd);
  m_stream->WriteString(m_records);
}

// ---------------------------------------------------------------------------
// WMF

TWmfCanvas::TWmfCanvas(TStream* Stream, double WidthMM, double HeightMM)
    : TMetaCanvas(Stream, WidthMM, HeightMM, 0) {
  std::string p;
  PutI16(p, 8); // MM_ANISOTROPIC: the window below maps onto the reader's frame
  Record(META_SETMAPMODE, p);
  p.clear();
  PutI16(p, 0);
  PutI16(p, 0);
  Record(META_SETWINDOWORG, p);
  p.clear();
  PutI16(p, X(DeviceHeight())); // y first
  PutI16(p, X(DeviceWidth()));
  Record(META_SETWINDOWEXT, p);
  p.clear();
  PutI16(p, 1); // TRANSPARENT
  Record(META_SETBKMODE, p);
}

// Converts logical units to 1440ths of an inch: 210 mm becomes 11906. The clamp holds values
// within 16 bits, so anything beyond about 578 mm is pinned to that limit instead of wrapping to
// the other side.
int16_t TWmfCanvas::X(double DevUnits) const {
  return int16_t(CanvasText::ClampRound(DevUnits / StreamUnitsPerMM / 25.4 * UnitsPerInch, 32767));
}

void TWmfCanvas::Record(uint16_t Function, const std::string& Params) {
  if (Params.size() % 2) throw EReportException("Bad metafile record");
  // Sizes are in 16-bit words and include the record's own three: two for the size, one for the
  // function. A single 2-byte parameter makes 4 words. The largest record is tracked because the
  // header must state it.
  const uint64_t words = 3 + Params.size() / 2;
  if (m_records.size() + 2 * words > 0xFFFFFFF0u - 1024)
    throw EReportException("The metafile is too large");
  Put32(m_records, uint32_t(words));
  Put16(m_records, Function);
  m_records += Params;
  m_maxRecord = std::max(m_maxRecord, uint32_t(words));
}

// The handle is ignored because a WMF create record does not carry one. The reader assigns the
// lowest free index itself, so later select and delete records fit only as long as NewHandle
// follows the same rule and creations are written in the order the slots are taken.
void TWmfCanvas::CreatePen(int, TGraphicsColor Colour, double Width, int Pattern) {
  // Only the stock styles: the long and sparse patterns take the nearest one.
  static constexpr int kStyle[GStyles::NPatterns] = {0, 1, 2, 3, 4, 1, 3, 2, 2};
  std::string p;
  PutI16(p, kStyle[Pattern >= 0 && Pattern < GStyles::NPatterns ? Pattern : 0]);
  PutI16(p, X(CanvasPens::WidthMM(Width) * StreamUnitsPerMM)); // 0: cosmetic
  PutI16(p, 0);
  Put32(p, ColourRef(Colour));
  Record(META_CREATEPENINDIRECT, p);
}

void TWmfCanvas::CreateBrush(int, TGraphicsColor Colour) {
  std::string p;
  PutI16(p, IsColour(Colour) ? 0 : 1); // BS_SOLID or BS_NULL
  Put32(p, IsColour(Colour) ? ColourRef(Colour) : 0);
  PutI16(p, 0);
  Record(META_CREATEBRUSHINDIRECT, p);
}

void TWmfCanvas::CreateFont(int, double Angle) {
  std::string p;
  // Negative, as in EMF, to ask for a character height rather than a cell height.
  PutI16(p, -X(EmSize()));
  PutI16(p, 0);
  const int tenths = int(std::lround(std::fmod(Angle, 360) * 10));
  PutI16(p, tenths);
  PutI16(p, tenths);
  PutI16(p, m_font.Bold ? 700 : 400);
  p += char(m_font.Italic ? 1 : 0);
  p += '\0';
  p += '\0';
  p += '\0'; // ANSI_CHARSET
  p += '\0';
  p += '\0';
  p += '\0';
  p += char(0x20); // FF_SWISS
  const std::u32string face = FaceName(m_font.Name);
  // One byte a character here, so anything above 0xFF becomes a question mark. Always writing 32
  // bytes also keeps the parameter length even.
  for (size_t i = 0; i < 32; ++i)
    p += i < face.size() ? char(face[i] > 0xFF ? '?' : face[i]) : '\0';
  Record(META_CREATEFONTINDIRECT, p);
}

void TWmfCanvas::SelectObject(int Handle) {
  std::string p;
  PutI16(p, Handle);
  Record(META_SELECTOBJECT, p);
}

void TWmfCanvas::DeleteObject(int Handle) {
  std::string p;
  PutI16(p, Handle);
  Record(META_DELETEOBJECT, p);
}

void TWmfCanvas::Poly(uint16_t Function, std::span<const TDevPoint> Pts) {
  // A record holds at most 32767 points; longer lines go in pieces that
  // share their ends.
  constexpr size_t kMax = 32767;
  // The step is one less than the piece, so the last point of a piece starts the next one. 40000
  // points go as 0 to 32766 and 32766 to 39999; exactly 32767 points stop after one piece, because
  // the shared point alone draws nothing.
  for (size_t start = 0; start + 1 < Pts.size(); start += kMax - 1) {
    const size_t n = std::min(kMax, Pts.size() - start);
    std::string p;
    p.reserve(2 + 4 * n);
    PutI16(p, int(n));
    for (size_t i = start; i < start + n; ++i) {
      PutI16(p, X(Pts[i].X));
      PutI16(p, X(Pts[i].Y));
    }
    Record(Function, p);
    if (Function == META_POLYGON) break; // a polygon cannot be split; it keeps its first points
  }
}

void TWmfCanvas::Polyline(std::span<const TDevPoint> Pts) {
  if (Pts.size() < 2) return;
  UsePen();
  Poly(META_POLYLINE, Pts);
}

void TWmfCanvas::Polygon(std::span<const TDevPoint> Pts, bool Filled) {
  if (Pts.size() < 2) return;
  UsePen();
  UseBrush(Filled);
  Poly(META_POLYGON, Pts);
}

void TWmfCanvas::Ellipse(double X1, double Y1, double X2, double Y2, bool Filled) {
  UsePen();
  UseBrush(Filled);
  std::string p;
  // WMF lists parameters in the reverse order of the GDI call, so y comes before x here and in the
  // other records with coordinates.
  PutI16(p, X(std::max(Y1, Y2))); // bottom, right, top, left
  PutI16(p, X(std::max(X1, X2)));
  PutI16(p, X(std::min(Y1, Y2)));
  PutI16(p, X(std::min(X1, X2)));
  Record(META_ELLIPSE, p);
}

void TWmfCanvas::Text(double X0, double Y0, const std::string& S, double Angle, int Justify) {
  std::u32string chars = Chars(S);
  if (chars.empty()) return;
  // The count is a signed 16-bit field, so 32767 is the most it can hold.
  if (chars.size() > 32767) chars.resize(32767);
  UseFont(Angle);
  const TGraphicsColor colour = IsColour(m_penColour) ? m_penColour : GStyles::gcBlack;
  if (colour != m_textColour) {
    std::string p;
    Put32(p, ColourRef(colour));
    Record(META_SETTEXTCOLOR, p);
    m_textColour = colour;
  }
  if (const int align = TextAlignFlags(Justify); align != m_textAlign) {
    std::string p;
    PutI16(p, align);
    Record(META_SETTEXTALIGN, p);
    m_textAlign = align;
  }
  const TDevPoint base = CanvasText::Baseline(X0, Y0, Angle, Justify, EmSize());
  std::string p;
  PutI16(p, X(base.Y));
  PutI16(p, X(base.X));
  PutI16(p, int(chars.size()));
  PutI16(p, 0); // no options, no rectangle
  // ANSI (ISO 8859-1) text: what the font's character set shows.
  for (char32_t c : chars)
    p += char(c > 0xFF ? '?' : c);
  // The count above leaves out this padding byte, which only brings the record to whole words.
  if (chars.size() % 2) p += '\0';
  Record(META_EXTTEXTOUT, p);
}

void TWmfCanvas::DrawRaster(double X1, double Y1, double X2, double Y2, const TRaster& Raster) {
  const std::string dib = MetaCanvas::Dib(Raster);
  const int x1 = X(X1), y1 = X(Y1), x2 = X(X2), y2 = X(Y2);
  std::string p;
  // The raster operation takes two words, low word first; the parameters after it again run
  // backwards, from the source fields to the destination's corner.
  Put32(p, kSrcCopy);
  PutI16(p, 0); // DIB_RGB_COLORS
  PutI16(p, Raster.Height);
  PutI16(p, Raster.Width);
  PutI16(p, 0);
  PutI16(p, 0);
  // Both ends fit 16 bits but their difference may not: 40000 would wrap to -25536 and mirror the
  // picture, so it is clamped.
  PutI16(p, std::clamp(y2 - y1, -32768, 32767)); // a negative extent mirrors
  PutI16(p, std::clamp(x2 - x1, -32768, 32767));
  PutI16(p, y1);
  PutI16(p, x1);
  p += dib;
  Record(META_STRETCHDIB, p);
}

void TWmfCanvas::EndPage() {
  if (Ended()) return;
  SetEnded();
  DeleteAll();
  Record(META_EOF, {});
  // Counts the 9-word standard header and the records, but not the 22-byte placeable header in
  // front. It must follow the end record, or the total would be too small.
  const uint64_t words = 9 + m_records.size() / 2;
  std::string h;
  Put32(h, 0x9AC6CDD7);
  Put16(h, 0);
  PutI16(h, 0); // bounding box: left, top, right, bottom
  PutI16(h, 0);
  PutI16(h, X(DeviceWidth()));
  PutI16(h, X(DeviceHeight()));
  Put16(h, uint32_t(UnitsPerInch));
  Put32(h, 0);
  uint32_t sum = 0;
  // The checksum is the exclusive-or of the ten 16-bit words written so far, so nothing before it
  // may be added or changed afterwards. The casts to uint8_t stop bytes of 0x80 and above from
  // being sign-extended into the upper bits.
  for (size_t i = 0; i < 20; i += 2)
    sum ^= uint32_t(uint8_t(h[i])) | uint32_t(uint8_t(h[i + 1])) << 8;
  Put16(h, sum);
  Put16(h, 1); // a memory metafile
  Put16(h, 9);
  Put16(h, 0x0300);
  Put32(h, uint32_t(words));
  Put16(h, uint32_t(TableSize()));
  Put32(h, m_maxRecord);
  Put16(h, 0);
  if (!m_stream) return;
  m_stream->WriteString(h);
  m_stream->WriteString(m_records);
}
