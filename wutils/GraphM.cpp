/*
 * Draws a graph in world coordinates on top of the device layer. Map sets the world window and
 * PSpace the part of the page it fills; both end in UpdateMapping, whose factors all later drawing
 * uses. Lines go through Point and Join, or ClipPoint and ClipJoin when they must stay inside the
 * window, sharing the last point and m_devAtLast, which tells whether the device pen stands there.
 * Lines and marks can also be written as rows to a text stream, and indexed marks are remembered
 * so that FindHits can pick them. Start resets this state and Finish flushes both outputs.
 */
#include "wutils/GraphM.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "utils/MathSup.h"
#include "utils/Streams.h"
#include "utils/UCompat.h"
#include "wutils/Raster.h"

namespace {

// The plot area when none is chosen: room for labels left and below, for
// the two title lines above.
constexpr double kDefaultLeft = 0.12, kDefaultRight = 0.95, kDefaultLow = 0.12, kDefaultHigh = 0.88;
// Ticks: major length and minor length in mm (the tick outlines run to 2 and 1
// half-sizes).
constexpr float kTickHalfMM = 0.5f;
// The buffers reserve 256 characters more than this, so the row that crosses the limit still fits
// without another allocation.
constexpr size_t kTextFlushSize = 1 << 16;

bool Finite(double x, double y) {
  return std::isfinite(x) && std::isfinite(y);
}

// Keeps the window from having zero width, by which UpdateMapping would divide. Equal limits of 0
// become -0.5..0.5, and 200..200 becomes 199.9998..200.0002. If either limit is not finite, the
// window is 0..1.
void Widen(double& a, double& b) {
  if (!std::isfinite(a) || !std::isfinite(b)) {
    a = 0;
    b = 1;
  } else if (a == b) {
    const double d = a == 0 ? 0.5 : std::fabs(a) * 1e-6;
    a -= d;
    b += d;
  }
}

} // namespace

namespace GraphM {

// The general float text (FloatToStr: 15 significant digits, fixed
// notation for decimal exponents -4..14) of a double, appended without an
// allocation: the text form writes two per point of million-point spectra,
// and the Extended path of FloatToStr is several times slower. Digits come
// from the same correctly rounded conversion, so the text is identical.
void AppendFloatText(std::string& Out, double X) {
  if (!std::isfinite(X)) {
    Out += std::isnan(X) ? "Nan" : X > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (X == 0) {
    Out += '0';
    return;
  }
  constexpr int kPrec = 15;
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, kPrec - 1);
  // buf: d.dddddddddddddde[+-]xx
  char digits[kPrec + 1];
  int nd = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int e = 0;
  ++p;
  const bool negExp = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  for (; p < res.ptr; ++p)
    e = e * 10 + (*p - '0');
  if (negExp) e = -e;
  // Trailing zeros go, but one digit always stays.
  while (nd > 1 && digits[nd - 1] == '0')
    --nd;
  if (X < 0) Out += '-';
  // With e the decimal exponent, 0.00123 has digits 123 and e = -3, giving "0." + "00" + "123".
  // 1500 has digits 15 and e = 3, so two zeros follow. 12.5 has digits 125 and e = 1, so the point
  // comes after two digits.
  if (e >= -4 && e < kPrec) {
    if (e < 0) {
      Out += "0.";
      Out.append(size_t(-e - 1), '0');
      Out.append(digits, size_t(nd));
    } else if (nd <= e + 1) {
      Out.append(digits, size_t(nd));
      Out.append(size_t(e + 1 - nd), '0');
    } else {
      Out.append(digits, size_t(e + 1));
      Out += '.';
      Out.append(digits + e + 1, size_t(nd - e - 1));
    }
  } else {
    // 1.5e20 becomes 1.5E20 and 1e-7 becomes 1E-7: no plus sign, no padded exponent, and no point
    // after a single digit.
    Out += digits[0];
    if (nd > 1) {
      Out += '.';
      Out.append(digits + 1, size_t(nd - 1));
    }
    Out += 'E';
    if (e < 0) Out += '-';
    char eb[8];
    const auto r = std::to_chars(eb, eb + sizeof eb, e < 0 ? -e : e);
    Out.append(eb, r.ptr);
  }
}

} // namespace GraphM

TGraphM::TGraphM() {
  // Equal limits make PSpace choose the default plot area and set up the mapping.
  PSpace(0, 0, 0, 0);
  m_textBuf.reserve(kTextFlushSize + 256);
}

TGraphM::~TGraphM() {
  // Rows still buffered are written now, so the text stream must outlive the graph or be detached
  // with SetTextStream first.
  try {
    FlushText();
  } catch (...) {
    // A failing stream at destruction has nobody left to tell.
  }
}

// ---------------------------------------------------------------------------
// Mapping

void TGraphM::UpdateMapping() {
  // Plot area fractions count from the bottom while device y grows downwards, hence 1 - m_pb. On a
  // page 1000 wide with the area 0.12..0.95 and a window of 0..10, left is 120, right 950, m_bx 83
  // and m_ax 120. m_by is negative for an ordinary window.
  const double w = OutputWidth(), h = OutputHeight();
  const double left = m_pl * w, right = m_pr * w;
  const double bottom = (1 - m_pb) * h, top = (1 - m_pt) * h;
  m_bx = (right - left) / (m_x2 - m_x1);
  m_ax = left - m_bx * m_x1;
  m_by = (top - bottom) / (m_y2 - m_y1);
  m_ay = bottom - m_by * m_y1;
}

void TGraphM::Map(double X1, double X2, double Y1, double Y2) {
  // Limits in descending order are kept as they are and give a reversed axis, which is why code
  // testing against the window takes min and max first.
  Widen(X1, X2);
  Widen(Y1, Y2);
  m_x1 = X1;
  m_x2 = X2;
  m_y1 = Y1;
  m_y2 = Y2;
  UpdateMapping();
}

void TGraphM::MapArg(double& X1, double& X2, double& Y1, double& Y2) const {
  X1 = m_x1;
  X2 = m_x2;
  Y1 = m_y1;
  Y2 = m_y2;
}

void TGraphM::PSpace(double XLeft, double XRight, double YLow, double YHigh) {
  // One infinite or NaN argument makes the sum non-finite, so a single test covers all four. All
  // of them are then replaced, not just the bad one.
  if (XLeft == XRight || YLow == YHigh || !std::isfinite(XLeft + XRight + YLow + YHigh)) {
    XLeft = kDefaultLeft;
    XRight = kDefaultRight;
    YLow = kDefaultLow;
    YHigh = kDefaultHigh;
  }
  m_pl = XLeft;
  m_pr = XRight;
  m_pb = YLow;
  m_pt = YHigh;
  UpdateMapping();
}

void TGraphM::PSpaceArg(double& XLeft, double& XRight, double& YLow, double& YHigh) const {
  XLeft = m_pl;
  XRight = m_pr;
  YLow = m_pb;
  YHigh = m_pt;
}

void TGraphM::CanvasChanged() {
  UpdateMapping();
}

double TGraphM::PixelSize(bool Horizontal) const {
  // World units per device unit: a factor of 50 device units per world unit gives 0.02. CX and CY
  // use it to express character sizes in world units.
  return 1.0 / std::fabs(Horizontal ? m_bx : m_by);
}

double TGraphM::CX() {
  return AvCharWidth() * PixelSize(true);
}
double TGraphM::CY() {
  return CellHeight() * PixelSize(false);
}

double TGraphM::VerticalSizeInChars() {
  return std::fabs(m_pt - m_pb) * OutputHeight() / CellHeight();
}

// ---------------------------------------------------------------------------
// Lines

void TGraphM::Style(int n) {
  SetLineStyle(GetLineStyles(n));
}

void TGraphM::WorldMove(double X, double Y) {
  Move(ProcX(X), ProcY(Y));
}
void TGraphM::WorldVector(double X, double Y) {
  Vector(ProcX(X), ProcY(Y));
}

int TGraphM::OutCode(double X, double Y) const {
  // One bit for each side: 1 and 2 for below and above the x range, 4 and 8 for the y range. A
  // point on the border gives 0 and counts as inside.
  int c = 0;
  if (X < std::min(m_x1, m_x2)) c |= 1;
  if (X > std::max(m_x1, m_x2)) c |= 2;
  if (Y < std::min(m_y1, m_y2)) c |= 4;
  if (Y > std::max(m_y1, m_y2)) c |= 8;
  return c;
}

void TGraphM::Point(double X, double Y) {
  // A new start closes a block of marks as well as one of lines.
  if (m_textStream && m_run != TRun::None) EndRun();
  if (!Finite(X, Y)) {
    m_lastValid = false;
    FlushLine();
    return;
  }
  m_lastX = X;
  m_lastY = Y;
  m_lastValid = true;
  m_devAtLast = true;
  WorldMove(X, Y);
}

void TGraphM::Join(double X, double Y) {
  if (!Finite(X, Y)) {
    if (m_textStream && m_run == TRun::Line) EndRun();
    m_lastValid = false;
    FlushLine();
    return;
  }
  if (m_textStream) {
    if (m_run != TRun::Line) {
      // The run starts at the point the pen stands on.
      BeginRun(TRun::Line);
      // After a gap there is no valid last point, so the block then begins with the new point
      // alone.
      if (m_lastValid) TextRow(m_lastX, m_lastY);
    }
    TextRow(X, Y);
  }
  m_lastX = X;
  m_lastY = Y;
  m_lastValid = true;
  m_devAtLast = true;
  WorldVector(X, Y);
}

void TGraphM::ClipPoint(double X, double Y) {
  if (m_textStream && m_run != TRun::None) EndRun();
  // Nothing is moved on the device yet, as the point may lie outside the window; ClipJoin makes
  // the move once it knows the visible part.
  FlushLine();
  m_devAtLast = false;
  if (!Finite(X, Y)) {
    m_lastValid = false;
    return;
  }
  m_lastX = X;
  m_lastY = Y;
  m_lastValid = true;
}

void TGraphM::ClipJoin(double X, double Y) {
  if (!Finite(X, Y)) {
    // A gap in the data: the run ends here and the next finite point starts
    // a new one.
    if (m_textStream && m_run == TRun::Line) EndRun();
    m_lastValid = false;
    m_devAtLast = false;
    return;
  }
  if (!m_lastValid) {
    ClipPoint(X, Y);
    return;
  }
  // Rows are written before clipping, so the text form holds the points outside the window too. If
  // marks came in between, a new block starts and repeats the last point.
  if (m_textStream) {
    if (m_run != TRun::Line) {
      BeginRun(TRun::Line);
      TextRow(m_lastX, m_lastY);
    }
    TextRow(X, Y);
  }
  // Liang-Barsky against the world window.
  const double x0 = m_lastX, y0 = m_lastY;
  const double dx = X - x0, dy = Y - y0;
  const double xmin = std::min(m_x1, m_x2), xmax = std::max(m_x1, m_x2);
  const double ymin = std::min(m_y1, m_y2), ymax = std::max(m_y1, m_y2);
  // The visible part of the segment is x0 + t * dx for t in t0..t1. Each window edge raises t0
  // (line entering) or lowers t1 (line leaving). From (5, 5) to (15, 5) in a window of 0..10, the
  // right edge gives r = 5 / 10, so t1 = 0.5 and the line stops at x = 10.
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
  bool visible = true;
  for (int k = 0; k < 4 && visible; ++k) {
    // The segment is parallel to this edge, so it is either wholly outside it or not limited by
    // it; dividing by p would fail here.
    if (p[k] == 0) {
      if (q[k] < 0) visible = false;
    } else {
      const double r = q[k] / p[k];
      if (p[k] < 0) {
        if (r > t1)
          visible = false;
        else if (r > t0)
          t0 = r;
      } else {
        if (r < t0)
          visible = false;
        else if (r < t1)
          t1 = r;
      }
    }
  }
  if (visible) {
    // When the pen already stands on the unclipped start, the segment extends the current
    // polyline, which keeps joints and line patterns continuous.
    if (!(m_devAtLast && t0 == 0)) {
      FlushLine();
      WorldMove(t0 == 0 ? x0 : x0 + t0 * dx, t0 == 0 ? y0 : y0 + t0 * dy);
    }
    // An unclipped end uses X and Y themselves, since x0 + 1 * dx may differ from X by rounding.
    WorldVector(t1 == 1 ? X : x0 + t1 * dx, t1 == 1 ? Y : y0 + t1 * dy);
    // A segment cut at its far end leaves the pen on the window edge, so the next one needs its
    // own move.
    m_devAtLast = t1 == 1;
  } else {
    m_devAtLast = false;
  }
  m_lastX = X;
  m_lastY = Y;
}

void TGraphM::Rectangle(double X1, double Y1, double X2, double Y2) {
  WorldMove(X1, Y1);
  WorldVector(X2, Y1);
  WorldVector(X2, Y2);
  WorldVector(X1, Y2);
  WorldVector(X1, Y1);
  FlushLine();
  // The pen has left the last data point while m_lastX and m_lastY remain, so a following ClipJoin
  // moves back there first.
  m_devAtLast = false;
}

void TGraphM::Clear() {
  FlushLine();
  if (!m_canvas) return;
  const double w = OutputWidth(), h = OutputHeight();
  const TDevPoint all[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  m_canvas->SetPen(GStyles::gcWhite, 0, 0);
  m_canvas->SetBrush(GStyles::gcWhite);
  m_canvas->Polygon(all, true);
  // The canvas was given a white pen, so the graph's own must be sent again before the next line.
  m_penSent = false;
  m_devAtLast = false;
}

void TGraphM::PolyStart() {
  FlushLine();
  m_poly.clear();
}

void TGraphM::PolyPoint(double X, double Y) {
  // Points are converted as they arrive, so a later Map does not shift them. A non-finite point is
  // left out and its neighbours are joined directly.
  if (Finite(X, Y)) m_poly.push_back({ProcX(X), ProcY(Y)});
}

void TGraphM::PolyEnd(bool Filled) {
  PolygonI(m_poly, Filled);
  m_poly.clear();
  m_devAtLast = false;
}

void TGraphM::DrawGraphic(double X1, double X2, double Y1, double Y2, const TRaster& Graphic) {
  FlushLine();
  m_devAtLast = false;
  if (!m_canvas || Graphic.Empty() || !Finite(X1, X2) || !Finite(Y1, Y2)) return;
  // The corners run from (X1, Y2) to (X2, Y1), which is top left to bottom right in a window with
  // ascending limits.
  double ax = ProcX(X1), ay = ProcY(Y2), bx = ProcX(X2), by = ProcY(Y1);
  LogToDev(ax, ay);
  LogToDev(bx, by);
  // Canvases that cannot hold a picture draw its frame in the graph's pen.
  if (!m_penSent) {
    m_canvas->SetPen(m_pen.Colour(), m_pen.Width(), m_pen.Pattern());
    m_penSent = true;
  }
  m_canvas->DrawRaster(ax, ay, bx, by, Graphic);
}

// ---------------------------------------------------------------------------
// Text

void TGraphM::Text(double X, double Y, const std::string& S) {
  if (!Finite(X, Y)) return;
  TextI(ProcX(X), ProcY(Y), S);
}

void TGraphM::TextJ(double X, double Y, int Alignment, const std::string& S) {
  const int saved = m_justify;
  m_justify = Alignment;
  Text(X, Y, S);
  m_justify = saved;
}

void TGraphM::TextLine(const std::string& S, double DevY) {
  if (S.empty()) return;
  const auto pieces = Gmarks::SplitLegend(S);
  TMarkStyle mark(m_pen.Colour(), TMarkType::mtDiamond);
  const double half = MarkHalfSize(mark);
  // A mark takes its full width plus one average character, and is centred in that slot. Measuring
  // and drawing must use the same width or the line ends up off centre.
  const double markWidth = 2 * half + AvCharWidth();
  double width = 0;
  for (const auto& p : pieces) {
    width += TextExtent(p.Text).X;
    if (p.Mark >= 0) width += markWidth;
  }
  const double left = m_pl * OutputWidth(), right = m_pr * OutputWidth();
  // Centred on the plot area, not on the page: with limits 120 and 950 and a text 200 wide, x
  // starts at 435.
  double x = (left + right - width) / 2;
  const double savedAngle = TextAngleDeg;
  const int savedJustify = m_justify;
  TextAngleDeg = 0;
  m_justify = GStyles::jLeft | GStyles::jMiddle;
  for (const auto& p : pieces) {
    if (!p.Text.empty()) {
      TextI(x, DevY, p.Text);
      x += TextExtent(p.Text).X;
    }
    if (p.Mark >= 0) {
      mark.SetMarkType(TMarkType(p.Mark));
      MarkT(x + markWidth / 2, DevY, mark);
      x += markWidth;
    }
  }
  TextAngleDeg = savedAngle;
  m_justify = savedJustify;
  FlushLine();
}

void TGraphM::Title1(const std::string& S) {
  TextLine(S, (1 - m_pt) * OutputHeight() - 1.75 * CellHeight());
}

void TGraphM::Title2(const std::string& S) {
  TextLine(S, (1 - m_pt) * OutputHeight() - 0.6 * CellHeight());
}

// ---------------------------------------------------------------------------
// Axes

void TGraphM::DrawAxis(double V1, double V2, double H1, double H2, double At, bool Horizontal,
                       bool LabelsOpposite, const std::string& Title) {
  // V1..V2 are the values written beside the ticks and H1..H2 the world positions they stand at.
  // Axis passes the same range for both; ScaledAxis lets a second scale share the window.
  if (!Finite(V1, V2) || !Finite(H1, H2) || !std::isfinite(At)) return;
  auto dev = [&](double h, double& dx, double& dy) {
    dx = Horizontal ? ProcX(h) : ProcX(At);
    dy = Horizontal ? ProcY(At) : ProcY(h);
  };
  double ax, ay, bx, by;
  dev(H1, ax, ay);
  dev(H2, bx, by);
  FlushLine();
  Move(ax, ay);
  Vector(bx, by);
  FlushLine();
  m_devAtLast = false;

  const TGraphicsColor colour = m_pen.Colour();
  const TMarkStyle major(colour, Horizontal ? TMarkType::mtXMajor : TMarkType::mtYMajor,
                         kTickHalfMM);
  const TMarkStyle minor(colour, Horizontal ? TMarkType::mtXMinor : TMarkType::mtYMinor,
                         kTickHalfMM);
  // The major outline runs to 2 half-sizes, so this is its length in device units, used to keep
  // labels clear of the ticks.
  const double tick = 2 * MarkHalfSize(major);
  const double gap = 0.3 * AvCharWidth();
  const int savedJustify = m_justify;
  const double savedAngle = TextAngleDeg;
  TextAngleDeg = 0;
  double widest = 0;

  const double lo = std::min(V1, V2), hi = std::max(V1, V2);
  const double range = hi - lo;
  if (range > 0 && std::isfinite(range)) {
    static constexpr int kMult[3] = {1, 2, 5};
    static constexpr int kMinorDiv[3] = {5, 4, 5};
    // Tries steps of 1, 2 and 5 times a power of ten until at most 10 major ticks remain. For
    // 0..100 the base is 10: a step of 10 gives 11 ticks, too many, and 20 gives 6. With 4 minor
    // divisions the minor step is then 5.
    const double base = std::pow(10.0, std::floor(std::log10(range / 10)));
    double step = base;
    int minorDiv = 5;
    int64_t kLo = 0, kHi = -1;
    bool ok = false;
    for (int e = 0; e < 6 && !ok; ++e)
      for (int m = 0; m < 3 && !ok; ++m) {
        step = kMult[m] * base * std::pow(10.0, e);
        minorDiv = kMinorDiv[m];
        // The small margin keeps a tick on the end of the range despite rounding: 0.3 / 0.1 comes
        // out just under 3 and would otherwise lose its last tick.
        const double a = std::ceil(lo / step - 1e-9), b = std::floor(hi / step + 1e-9);
        // Ticks that a double cannot tell apart make no scale.
        if (!(std::fabs(a) < 1e15 && std::fabs(b) < 1e15)) return;
        kLo = int64_t(a);
        kHi = int64_t(b);
        ok = kHi - kLo + 1 <= 10;
      }
    const bool reversed = V1 > V2;
    // Linear from values to positions, also when V1 > V2, so a reversed scale needs no case of its
    // own.
    auto pos = [&](double v) { return H1 + (v - V1) * (H2 - H1) / (V2 - V1); };
    // Minor ticks first, so that labels come in order after them.
    const double minorStep = step / minorDiv;
    const int64_t jLo = int64_t(std::ceil(lo / minorStep - 1e-9));
    const int64_t jHi = int64_t(std::floor(hi / minorStep + 1e-9));
    for (int64_t j = jLo; j <= jHi; ++j) {
      // Each minorDiv-th position carries a major tick, drawn in the next loop.
      if (j % minorDiv == 0) continue;
      double x, y;
      dev(pos(double(j) * minorStep), x, y);
      MarkT(x, y, minor);
    }
    for (int64_t n = 0; n <= kHi - kLo; ++n) {
      // Counts from the V1 end, so labels are drawn in the direction of the axis even when it is
      // reversed.
      const int64_t k = reversed ? kHi - n : kLo + n;
      const double v = double(k) * step;
      double x, y;
      dev(pos(v), x, y);
      MarkT(x, y, major);
      const std::string label = MathSup::RoundedStr(v, step);
      // The widest label decides how far out the title of a vertical axis must go.
      widest = std::max(widest, TextExtent(label).X);
      if (Horizontal) {
        m_justify = GStyles::jCentre | GStyles::jTop;
        TextI(x, y + tick + gap, label);
      } else if (LabelsOpposite) {
        m_justify = GStyles::jLeft | GStyles::jMiddle;
        // Vertical ticks point left, so labels on the right need only the gap and no room for the
        // tick.
        TextI(x + gap, y, label);
      } else {
        m_justify = GStyles::jRight | GStyles::jMiddle;
        TextI(x - tick - gap, y, label);
      }
    }
  }
  if (!Title.empty()) {
    if (Horizontal) {
      m_justify = GStyles::jCentre | GStyles::jTop;
      TextI((ax + bx) / 2, ay + tick + gap + 1.2 * CellHeight(), Title);
    } else {
      TextAngleDeg = 90;
      const double off = tick + 2 * gap + widest;
      if (LabelsOpposite) {
        m_justify = GStyles::jCentre | GStyles::jTop;
        TextI(ax + off, (ay + by) / 2, Title);
      } else {
        m_justify = GStyles::jCentre | GStyles::jBottom;
        TextI(ax - off, (ay + by) / 2, Title);
      }
    }
  }
  m_justify = savedJustify;
  TextAngleDeg = savedAngle;
  FlushLine();
}

void TGraphM::Axis(double From, double To, double At, bool Horizontal, const std::string& Title) {
  DrawAxis(From, To, From, To, At, Horizontal, false, Title);
}

void TGraphM::ScaledAxis(double V1, double V2, double H1, double H2, double X, bool LabelsRight,
                         const std::string& Title) {
  DrawAxis(V1, V2, H1, H2, X, false, LabelsRight, Title);
}

void TGraphM::Scales(const std::string& XTitle, const std::string& YTitle) {
  Rectangle(m_x1, m_y1, m_x2, m_y2);
  Axis(m_x1, m_x2, m_y1, true, XTitle);
  Axis(m_y1, m_y2, m_x1, false, YTitle);
}

void TGraphM::Axes(const std::string& XTitle, const std::string& YTitle) {
  const double ymin = std::min(m_y1, m_y2), ymax = std::max(m_y1, m_y2);
  const double xmin = std::min(m_x1, m_x2), xmax = std::max(m_x1, m_x2);
  // The x axis crosses at zero if the window holds it, else at the window's first y limit: -5..5
  // puts it at 0 and 2..8 at 2. The y axis follows the same rule.
  const double atY = (ymin <= 0 && 0 <= ymax) ? 0.0 : m_y1;
  const double atX = (xmin <= 0 && 0 <= xmax) ? 0.0 : m_x1;
  Axis(m_x1, m_x2, atY, true, XTitle);
  Axis(m_y1, m_y2, atX, false, YTitle);
}

// ---------------------------------------------------------------------------
// Marks and plotted points

void TGraphM::Symbol(double X, double Y, int MarkNo, int32_t Index, int32_t Extra, bool Clip) {
  SymbolT(X, Y, GetMarkStyle(MarkNo), Index, Extra, Clip);
}

void TGraphM::SymbolT(double X, double Y, const TMarkStyle& Mark, int32_t Index, int32_t Extra,
                      bool Clip) {
  if (uint8_t(Mark.MarkType()) >= Gmarks::NMarkTypes)
    throw EReportException("Bad mark type:" + IntToStr(int(Mark.MarkType())));
  if (!Finite(X, Y)) return;
  // The text row comes before the clip test, so the text form also lists marks outside the window;
  // only those drawn can be picked.
  if (m_textStream && m_textMarks) {
    if (m_run != TRun::Marks) BeginRun(TRun::Marks);
    TextMarkRow(X, Y, Index);
  }
  if (Clip && OutCode(X, Y) != 0) return;
  // A negative Index marks a symbol that is drawn but cannot be picked.
  if (Index >= 0) AddPlottedPoint(X, Y, Index, Extra);
  const double half = MarkHalfSize(Mark);
  // The largest mark drawn since Start widens the pick area, so a click near the rim of a big mark
  // still counts.
  if (half > m_hitTolerance) m_hitTolerance = half;
  MarkT(ProcX(X), ProcY(Y), Mark);
}

void TGraphM::ErrorBarX(double X1, double X2, double Y, TGraphicsColor Colour, int32_t Index,
                        int32_t Extra) {
  if (!Finite(X1, X2) || !std::isfinite(Y)) return;
  ErrorBar(X1, Y, X2, Y, Colour, Index, Extra);
}

void TGraphM::ErrorBarY(double X, double Y1, double Y2, TGraphicsColor Colour, int32_t Index,
                        int32_t Extra) {
  if (!Finite(Y1, Y2) || !std::isfinite(X)) return;
  ErrorBar(X, Y1, X, Y2, Colour, Index, Extra);
}

// The bar from (X1, Y1) to (X2, Y2) in its own colour; its centre is the
// plotted point and the row of the text form.
void TGraphM::ErrorBar(double X1, double Y1, double X2, double Y2, TGraphicsColor Colour,
                       int32_t Index, int32_t Extra) {
  // A bar from 2 to 6 is listed and picked at 4.
  const double xc = (X1 + X2) / 2, yc = (Y1 + Y2) / 2;
  if (m_textStream && m_textMarks) {
    if (m_run != TRun::Marks) BeginRun(TRun::Marks);
    TextMarkRow(xc, yc, Index);
  }
  if (Index >= 0) AddPlottedPoint(xc, yc, Index, Extra);
  // The bar is drawn solid in its own colour at the current width, and the saved pen comes back
  // afterwards. Because the device pen has moved, the next clipped line must start afresh.
  const TLineStyle saved = m_pen;
  LineStyleP(Colour, saved.Width(), 0);
  FlushLine();
  WorldMove(X1, Y1);
  WorldVector(X2, Y2);
  FlushLine();
  SetLineStyle(saved);
  m_devAtLast = false;
}

void TGraphM::AddPlottedPoint(double X, double Y, int32_t Index, int32_t Extra) {
  PlottedPoints.push_back({X, Y, Index, Extra});
}

int TGraphM::FindHits(double DevX, double DevY) {
  m_hits.clear();
  const double tolX = std::max<double>(GraphI::SmallX, m_hitTolerance);
  const double tolY = std::max<double>(GraphI::SmallY, m_hitTolerance);
  // The nearest MaxHits, kept sorted; scanning from the latest drawn keeps
  // later marks (drawn on top) ahead of earlier ones at the same distance.
  struct THit {
    double D2;
    size_t I;
  };
  THit best[MaxHits];
  int n = 0;
  for (size_t i = PlottedPoints.size(); i-- > 0;) {
    const TPlottedPoint& p = PlottedPoints[i];
    const double dx = ProcX(p.X) - DevX, dy = ProcY(p.Y) - DevY;
    // Written as a negated test so that a NaN distance is rejected too.
    if (!(std::fabs(dx) <= tolX && std::fabs(dy) <= tolY)) continue;
    const double d2 = dx * dx + dy * dy;
    if (n == MaxHits && !(d2 < best[n - 1].D2)) continue;
    // When the list is full the last entry is overwritten. Only strictly farther entries shift:
    // with distances 4 and 9 held, a new 4 lands between them, behind the equal one drawn later.
    int k = n < MaxHits ? n++ : n - 1;
    while (k > 0 && best[k - 1].D2 > d2) {
      best[k] = best[k - 1];
      --k;
    }
    best[k] = {d2, i};
  }
  for (int k = 0; k < n; ++k)
    m_hits.push_back(PlottedPoints[best[k].I]);
  return n;
}

bool TGraphM::SaveMousePoints() {
  // A copy, so the next FindHits does not disturb the points the caller is working with.
  SavedPoints = m_hits;
  return !SavedPoints.empty();
}

bool TGraphM::SavedPointOK(int i, int n) const {
  // The data may have fewer points than when the hit was saved, hence the test of its Index
  // against n.
  return i >= 0 && size_t(i) < SavedPoints.size() && SavedPoints[size_t(i)].Index < n;
}

// Builds one line of text per hit from the callback. Hits with an empty answer are removed from
// both m_hits and SavedPoints, so line i of the text belongs to saved point i as long as each
// answer is a single line. Without a callback both lists end up empty.
std::string
TGraphM::ShowPointInfo(const std::function<std::string(int32_t I, int32_t J)>& Callback) {
  std::string text;
  std::vector<TPlottedPoint> kept;
  for (const auto& h : m_hits) {
    std::string s = Callback ? Callback(h.Index, h.Extra) : std::string();
    if (s.empty()) continue;
    if (!text.empty()) text += '\n';
    text += s;
    kept.push_back(h);
  }
  m_hits = kept;
  SavedPoints = std::move(kept);
  return text;
}

// ---------------------------------------------------------------------------
// Text form

void TGraphM::SetTextStream(TStream* Stream, bool WithMarks) {
  // Rows already collected belong to the old stream and must be written before the switch.
  FlushText();
  m_run = TRun::None;
  m_anyBlock = false;
  m_textStream = Stream;
  m_textMarks = WithMarks;
}

void TGraphM::BeginRun(TRun r) {
  // Rows end with a line break, so one more makes the blank line between blocks. It is written
  // when a block begins, not when it ends, so the text never closes with a blank line.
  if (m_anyBlock) m_textBuf += '\n';
  m_anyBlock = true;
  m_run = r;
}

void TGraphM::EndRun() {
  m_run = TRun::None;
}

void TGraphM::TextRow(double X, double Y) {
  GraphM::AppendFloatText(m_textBuf, X);
  m_textBuf += '\t';
  GraphM::AppendFloatText(m_textBuf, Y);
  m_textBuf += '\n';
  if (m_textBuf.size() >= kTextFlushSize) FlushText();
}

void TGraphM::TextMarkRow(double X, double Y, int32_t Index) {
  GraphM::AppendFloatText(m_textBuf, X);
  m_textBuf += '\t';
  GraphM::AppendFloatText(m_textBuf, Y);
  m_textBuf += '\t';
  m_textBuf += IntToStr(Index);
  m_textBuf += '\n';
  if (m_textBuf.size() >= kTextFlushSize) FlushText();
}

void TGraphM::FlushText() {
  if (m_textBuf.empty()) return;
  std::string out;
  // The buffer is emptied before writing, so rows are not sent twice if the stream throws. The
  // swap takes the reserved memory along, hence the new reserve. With no stream attached the rows
  // are dropped.
  out.swap(m_textBuf);
  m_textBuf.reserve(kTextFlushSize + 256);
  if (m_textStream) m_textStream->WriteString(out);
}

// ---------------------------------------------------------------------------

void TGraphM::PlotChanged() {
  m_invalid = true;
}

void TGraphM::Start() {
  TGraphI::Start();
  // The canvas size may differ from that of the last drawing, and all positions depend on it.
  UpdateMapping();
  m_hits.clear();
  m_hitTolerance = 0;
  m_lastValid = false;
  m_devAtLast = false;
  // m_anyBlock is left alone, so a second drawing into the same stream is still set off by a blank
  // line.
  m_run = TRun::None;
  m_invalid = false;
}

void TGraphM::Finish() {
  // The base class draws the last pending line and ends the page before the remaining text rows go
  // out.
  TGraphI::Finish();
  m_run = TRun::None;
  FlushText();
}
