/*
 * Collects pen strokes into a polyline and passes them with texts, marks and polygons to the
 * current canvas. Move and Vector add to m_line, and FlushLine draws it when the pen, the canvas
 * or the kind of output changes. m_penSent records whether the canvas already has m_pen, so
 * whatever sets another pen on the canvas must clear it. Without a canvas nothing is drawn, but
 * sizes are still computed from the page and a fixed font model.
 */
#include "wutils/GraphI.h"

#include "utils/RunTime.h"

TGraphI::TGraphI() {
  m_line.reserve(GraphI::MaxSegmentLength);
}

TGraphI::~TGraphI() = default;

void TGraphI::SetCurrentCanvas(TExportableCanvas* Canvas) {
  // The pending line belongs to the old canvas and must reach it before the pointer changes.
  FlushLine();
  m_canvas = Canvas;
  m_penSent = false;
  if (m_canvas) m_canvas->SetFont(Font);
  CanvasChanged();
}

double TGraphI::UnitsPerMM() const {
  return m_canvas ? m_canvas->UnitsPerMM() : TCustomStreamCanvas::StreamUnitsPerMM;
}

double TGraphI::OutputWidth() const {
  return m_canvas ? m_canvas->DeviceWidth() : PageWidthMM * TCustomStreamCanvas::StreamUnitsPerMM;
}

double TGraphI::OutputHeight() const {
  return m_canvas ? m_canvas->DeviceHeight() : PageHeightMM * TCustomStreamCanvas::StreamUnitsPerMM;
}

double TGraphI::CellHeight() {
  if (m_canvas) return m_canvas->CellHeight();
  // Font.Size is in points, 72 to the inch: 12 points are 12 * 25.4 / 72 = 4.23 mm, which is then
  // scaled by the em factor and the device units per mm.
  return TExportableCanvas::CellHeightEm * Font.Size * 25.4 / 72.0 * UnitsPerMM();
}

double TGraphI::AvCharWidth() {
  if (m_canvas) return m_canvas->AvCharWidth();
  return TExportableCanvas::AvCharWidthEm * Font.Size * 25.4 / 72.0 * UnitsPerMM();
}

TDevPoint TGraphI::TextExtent(const std::string& S) {
  if (m_canvas) return m_canvas->TextExtent(S);
  int n = 0;
  // Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so a two-byte letter
  // is one character wide.
  for (unsigned char c : S)
    if ((c & 0xC0) != 0x80) ++n;
  return {n * AvCharWidth(), CellHeight()};
}

void TGraphI::TextI(double X, double Y, const std::string& S) {
  FlushLine(true);
  if (!m_canvas || S.empty()) return;
  LogToDev(X, Y);
  m_canvas->Text(X, Y, S, TextAngleDeg, m_justify);
}

void TGraphI::FlushLine(bool KeepEnd) {
  if (m_line.empty()) return;
  // A lone point draws nothing, and a run in the hidden colour is dropped. The pen is sent only
  // when there is a line to draw with it.
  if (m_line.size() >= 2 && m_canvas && m_pen.Colour() != GStyles::gcHide) {
    if (!m_penSent) {
      m_canvas->SetPen(m_pen.Colour(), m_pen.Width(), m_pen.Pattern());
      m_penSent = true;
    }
    m_canvas->Polyline(m_line);
  }
  const TDevPoint last = m_line.back();
  m_line.clear();
  if (KeepEnd) m_line.push_back(last);
}

void TGraphI::Move(double X, double Y) {
  FlushLine();
  LogToDev(X, Y);
  m_line.push_back({X, Y});
}

void TGraphI::Vector(double X, double Y) {
  LogToDev(X, Y);
  if (m_line.empty()) {
    // A line with no start: begin it where it ends, so nothing is invented.
    m_line.push_back({X, Y});
    return;
  }
  // After 1000 points the run is drawn and its last point kept, so the next piece starts at point
  // 1000 and the line shows no gap.
  if (!Options.Contains(TGraphOption::grUnlimitedSegmentLength) &&
      m_line.size() >= size_t(GraphI::MaxSegmentLength))
    FlushLine(true);
  m_line.push_back({X, Y});
}

void TGraphI::LineStyleP(TGraphicsColor Colour, double Width, int Pattern) {
  TLineStyle s(Colour == GStyles::gcNone ? m_pen.Colour() : Colour, Width, Pattern);
  SetLineStyle(s);
}

void TGraphI::SetLineStyle(const TLineStyle& Style) {
  // Works on a copy, which carries no listener, so replacing gcNone by the current colour does not
  // alter or notify the caller's style.
  TLineStyle s = Style;
  if (s.Colour() == GStyles::gcNone) s.SetColour(m_pen.Colour());
  if (s.SameAs(m_pen)) return;
  // The run so far is drawn in the pen it was started with; the new pen
  // continues from its last point.
  FlushLine(true);
  m_pen.Assign(s);
  m_penSent = false;
}

double TGraphI::MarkHalfSize(const TMarkStyle& Style) const {
  return double(Style.Size()) * UnitsPerMM();
}

void TGraphI::MarkT(double X, double Y, const TMarkStyle& Style) {
  FlushLine(true);
  if (!m_canvas) return;
  LogToDev(X, Y);
  m_canvas->Mark(X, Y, Style, MarkHalfSize(Style));
  m_penSent = false; // marks set their own pen
}

void TGraphI::PolygonI(std::span<const TDevPoint> Points, bool Filled) {
  FlushLine();
  if (!m_canvas || Points.size() < 2 || m_pen.Colour() == GStyles::gcHide) return;
  std::vector<TDevPoint> pts(Points.begin(), Points.end());
  for (auto& p : pts)
    LogToDev(p.X, p.Y);
  m_canvas->SetPen(m_pen.Colour(), m_pen.Width(), m_pen.Pattern());
  m_canvas->SetBrush(Filled ? m_pen.Colour() : GStyles::gcNone);
  m_canvas->Polygon(pts, Filled);
  // The canvas now holds m_pen, sent just above, so the next line need not send it again.
  m_penSent = true;
}

void TGraphI::LogToDev(double&, double&) const {}

TLineStyle& TGraphI::GetLineStyles(int i) {
  RangeCheck(i, 0, 1 << 20);
  // Entries up to i are created as needed. A deque grows at its end without moving its elements,
  // so references handed out earlier stay valid.
  while (m_lineStyles.size() <= size_t(i)) {
    const size_t k = m_lineStyles.size();
    m_lineStyles.emplace_back(DefaultPenColour[k % 16], 0, 0);
  }
  return m_lineStyles[size_t(i)];
}

TMarkStyle& TGraphI::GetMarkStyle(int i) {
  RangeCheck(i, 0, 1 << 20);
  while (m_markStyles.size() <= size_t(i)) {
    const size_t k = m_markStyles.size();
    // Colours and marks both repeat after 16, so by default mark 16 looks just like mark 0.
    m_markStyles.emplace_back(DefaultPenColour[k % 16], Gmarks::CycledMark(int(k)));
  }
  return m_markStyles[size_t(i)];
}

void TGraphI::Start() {
  // A line still pending from before is discarded here, not drawn; Finish is what draws it.
  m_line.clear();
  m_penSent = false;
  TextAngleDeg = 0;
  m_justify = 0;
  if (m_canvas) {
    m_canvas->SetFont(Font);
    m_canvas->BeginPage();
  }
}

void TGraphI::Finish() {
  FlushLine();
  if (m_canvas) m_canvas->EndPage();
}
