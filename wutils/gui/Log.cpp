/*
 * Draws and scrolls a list of text lines and feeds mouse input into a selection. Changes in the
 * store arrive through LinesChanged, which applies them at once or, under RateLimit, holds them
 * until a later report or a timer. Applying one updates widths, bars and the damaged area, may
 * discard old lines and then calls OnChange. Paint does postponed work: it measures the lines when
 * the width is -1 and carries out a scroll to the end requested before the first paint. Pixels and
 * text positions convert through the cell size and the two bar positions.
 */
#include "wutils/gui/Log.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWheelEvent>

#include "wutils/Clipboard.h"
#include "wutils/Prompts.h"
#include "wutils/gui/WCompat.h"

namespace Log {
std::function<TDiscardAnswer(const std::string& question)> DiscardQuestion =
    [](const std::string& question) {
      using B = TPromptButton;
      switch (Prompts::Current().Ask(question, {B::pbYes, B::pbAbort, B::pbNoToAll, B::pbYesToAll},
                                     B::pbYes)) {
      case B::pbYes:
        return TDiscardAnswer::Yes;
      case B::pbAbort:
        return TDiscardAnswer::Abort;
      case B::pbNoToAll:
        return TDiscardAnswer::NoToAll;
      case B::pbYesToAll:
        return TDiscardAnswer::YesToAll;
      // Other is no refusal: CheckDiscardLines goes on to discard for it just as for Yes.
      default:
        return TDiscardAnswer::Other;
      }
    };
} // namespace Log

namespace {
using SteadyClock = std::chrono::steady_clock;
// A report this close to the last applied one counts as part of a burst and is held back.
constexpr auto kDeferWithin = std::chrono::milliseconds(1);
constexpr auto kRepaintAfter = std::chrono::milliseconds(10);
// Milliseconds between two scroll steps while a drag is held outside the pane.
constexpr int kDragInterval = 50;

// Meta is left out here, unlike in KeyMap::Shift, so a press with Meta held reaches the selection
// without it.
TShiftState ShiftOf(Qt::KeyboardModifiers m) {
  TShiftState s;
  if (m & Qt::ShiftModifier) s.Include(TShiftKey::ssShift);
  if (m & Qt::AltModifier) s.Include(TShiftKey::ssAlt);
  if (m & Qt::ControlModifier) s.Include(TShiftKey::ssCtrl);
  return s;
}
} // namespace

TLog::TLog(QWidget* parent)
    : TScrollableControl(parent), Clock([] { return SteadyClock::now(); }),
      m_lines(std::make_unique<TLogStringList>()),
      m_selection(std::make_unique<TLogSelection>(*m_lines, m_tabSpacing)) {
  m_lastUpdate = Clock();
  // Qt no longer clears the background before a paint, so Paint has to fill margins, line ends and
  // the space below the last line itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
  setCursor(Qt::IBeamCursor);
  m_fixedFont.OnChange = [this](TFixedFont&) { FixedFontChanged(); };
  m_lines->OnChange = [this](TLogStringList&, TLogChangeType t, int32_t f, int32_t l) {
    LinesChanged(t, f, l);
  };
  m_lines->SetRecordUndo(true);
  // The selection knows nothing of pixels: it asks for repaints and scrolling through these two
  // callbacks, in display columns. Hence MakeVisibleColumn and not MakeVisible, which would expand
  // the tabs a second time.
  m_selection->InvalidateRange = [this](const TLogRect& r) { InvalidateCharRect(r); };
  m_selection->MakeVisible = [this](TLogPoint p) { MakeVisibleColumn(p.X, p.Y); };
  resize(100, 100);
  TopMargin = 2;
  LeftMargin = 4;
  BevelOuter = TBevel::bvLowered;
  UpdateCharSize();
}

TLog::~TLog() {
  // Members are destroyed after this body, so a report raised from then on would call into a
  // control that is already going away.
  m_lines->OnChange = nullptr;
}

void TLog::SetLines(const TStrings& lines) {
  // The bracket turns the clearing and the added lines into one report. It has to be closed on an
  // exception too, or the store would stay in update and hold back its later reports.
  BeginUpdate();
  try {
    m_lines->Clear();
    for (int i = 0; i < lines.Count(); ++i)
      m_lines->Add(lines.Get(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---------------------------------------------------------------------------
// Store

void TLog::BeginUpdate() {
  m_lines->BeginUpdate();
}

void TLog::EndUpdate() {
  m_lines->EndUpdate();
  // Held-back reports update the bars when they are applied.
  if (!m_lines->InUpdate() && !m_updatePending) UpdateScrollBars();
}

void TLog::Add(const std::string& s) {
  BeginUpdate();
  try {
    m_lines->Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TLog::Clear() {
  SelectAll();
  // Both calls are virtual, so a derived log that overrides either one changes what Clear does.
  ClearSelection();
}

void TLog::SetMaxLines(int32_t n) {
  m_maxLines = n;
  CheckDiscardLines();
}

void TLog::CheckDiscardLines() {
  // The limit is reached at equality: with 70000 set, the 70000th line triggers the check.
  // m_inDiscard stops the recursion, since the discard below changes the store, which reports to
  // LinesChanged, which calls back here.
  if (m_maxLines <= 0 || m_lines->Count() < m_maxLines || m_inDiscard) return;
  if (!AutoDiscard) {
    // What came so far is on the screen while the question is up.
    if (isVisible()) repaint();
    const auto& ask = AskDiscard ? AskDiscard : Log::DiscardQuestion;
    // With neither function set there is nobody to ask, and the discard goes ahead.
    const TDiscardAnswer answer = ask ? ask(DiscardText) : TDiscardAnswer::Yes;
    switch (answer) {
    case TDiscardAnswer::Abort:
      Abort();
    case TDiscardAnswer::NoToAll:
      // Calls back into this function, which returns at once for a limit of 0; the question does
      // not come again until a new limit is set.
      SetMaxLines(0);
      return;
    case TDiscardAnswer::YesToAll:
      // Later overflows skip the question and discard directly.
      AutoDiscard = true;
      break;
    case TDiscardAnswer::Yes:
    case TDiscardAnswer::Other:
      break;
    }
  }
  m_inDiscard = true;
  try {
    m_lines->DiscardFirstThird();
  } catch (...) {
    // Without this reset a failed discard would switch the limit off for good.
    m_inDiscard = false;
    throw;
  }
  m_inDiscard = false;
}

// ---------------------------------------------------------------------------
// Columns

int32_t TLog::TabCharPos(int32_t col, int32_t line) const {
  return m_selection->TabCharPos(col, line);
}

int32_t TLog::UnTabCharPos(int32_t col, int32_t line) const {
  return m_selection->UnTabCharPos(col, line);
}

std::string TLog::LineWithoutTabs(int32_t index) const {
  return LogLines::LineWithoutTabs(m_lines->At(index), m_tabSpacing);
}

void TLog::SetTabSpacing(int32_t n) {
  // Zero must not get through: DrawLine takes the column modulo the spacing.
  if (n == m_tabSpacing || n <= 0) return;
  m_tabSpacing = n;
  // Tabs change the width of lines, so the next Paint measures the whole text again.
  m_maxLineWidth = -1;
  Invalidate();
}

// Grows the known maximum by the given lines and never shrinks it; to get a smaller one the caller
// sets -1 first. The range is clamped to the store, so an empty store or a range past its end is
// harmless.
void TLog::CheckLines(int32_t first, int32_t last) {
  const int32_t end = std::min(last, m_lines->Count() - 1);
  for (int32_t i = std::max(0, first); i <= end; ++i) {
    const std::string& s = m_lines->At(i);
    // Columns never exceed bytes: a short line cannot widen the maximum.
    if (int32_t(s.size()) <= m_maxLineWidth) continue;
    m_maxLineWidth =
        std::max(m_maxLineWidth, LogLines::TabCharPos(s, int32_t(s.size()), m_tabSpacing));
  }
}

// ---------------------------------------------------------------------------
// Geometry and scrolling

void TLog::UpdateCharSize() {
  m_font = m_fixedFont.ToQFont();
  // Whole-pixel advances where the face allows, so columns map to pixels.
  m_font.setHintingPreference(QFont::PreferFullHinting);
  m_font.setKerning(false);
  const QFontMetrics fm(m_font);
  const QFontMetricsF fmf(m_font);
  const qreal advance = fmf.horizontalAdvance(QLatin1Char('M'));
  // At least 1, because mouse and scroll code divides by it and 0 means not yet measured.
  m_charWidth = std::max(1, int(std::lround(advance)));
  // Text is drawn one cell at a time when advances are fractional or 'i' and 'M' differ. With an
  // advance of 7.4 the cell is 7 pixels, and a run of 50 characters drawn in one piece would end
  // 20 pixels past its cells.
  m_cellByCell = std::abs(advance - std::round(advance)) > 1e-3 ||
                 std::abs(fmf.horizontalAdvance(QLatin1Char('i')) - advance) > 1e-3;
  m_lineHeight = std::max(1, fm.height());
  VertScrollBar().SetIncrement(m_lineHeight);
  HorzScrollBar().SetIncrement(m_charWidth);
  // The bars take their page from the cell size and the paint rectangle, so both are settled
  // before UpdateScrollBars.
  UpdatePaintRect();
  UpdateScrollBars();
  m_selection->SetCaretPos(m_selection->CaretPos());
}

TFixedFontDialog* TLog::FontDialog() {
  // Built on first use and then kept; its OnChange hands the chosen font to this log.
  if (!m_fontDialog) {
    m_fontDialog = new TFixedFontDialog(this);
    m_fontDialog->OnChange = [this](TFixedFontDialog& d) { SetFixedFont(d.FixedFont()); };
  }
  return m_fontDialog;
}

bool TLog::ChooseFixedFont() {
  // The form starts from this log's font; only a confirmed choice reaches
  // the program's font, and through the listeners every log.
  return FontDialog()->Execute(window(), &m_fixedFont);
}

void TLog::FixedFontChanged() {
  // Not measured yet: the UpdateCharSize call still to come will pick the new font up.
  if (m_charWidth == 0) return;
  UpdateCharSize();
  Invalidate();
}

// Counts whole lines; one cut off at the bottom is not included, though Paint draws it.
int32_t TLog::VisibleLines() const {
  return m_lineHeight > 0 ? GetPaintHeight() / m_lineHeight : 0;
}

int32_t TLog::VisibleColumns() const {
  return m_charWidth > 0 ? GetPaintWidth() / m_charWidth : 0;
}

void TLog::UpdateScrollBars() {
  if (m_charWidth == 0) UpdateCharSize();
  // Twice: showing a bar takes space from the pane and so changes the page.
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t v = VisibleLines(), w = VisibleColumns();
    // The 2 leaves some empty space below the text: 100 lines with 30 visible give a range of 72.
    // The 5 does the same to the right of the widest line.
    VertScrollBar().SetRange(m_lines->Count() - v + 2);
    HorzScrollBar().SetRange(m_maxLineWidth + 5 - w);
    HorzScrollBar().SetPageSize(w);
    VertScrollBar().SetPageSize(v);
    const bool h = HorzScrollBar().Visible(), vv = VertScrollBar().Visible();
    TScrollableControl::UpdateScrollBars();
    // The second pass is needed only if a bar appeared or vanished in the first.
    if (h == HorzScrollBar().Visible() && vv == VertScrollBar().Visible()) break;
  }
  // Catches up on a request made before the first paint. ScrollToEnd calls this function in turn,
  // which ends because it has cleared the flag by then or returns early while nothing is painted.
  if (m_scrollToEndPending) ScrollToEnd();
}

void TLog::Resize() {
  UpdateScrollBars();
}

// Switching on jumps to the end at once; switching off also drops a jump still waiting for the
// first paint.
void TLog::SetAutoScroll(bool on) {
  m_autoScroll = on;
  if (on)
    ScrollToEnd();
  else
    m_scrollToEndPending = false;
}

void TLog::ScrollToEnd() {
  // Before the first paint the pane may not have its final size, so the request is only noted.
  if (!m_hasPainted) {
    m_scrollToEndPending = true;
    return;
  }
  // Must come before UpdateScrollBars, which would otherwise see the flag and call back here
  // without end.
  m_scrollToEndPending = false;
  UpdateScrollBars();
  const int32_t v = VisibleLines();
  // Moves only if the end lies at or below the bottom edge. With 100 lines, 30 visible and
  // position 0, 100 >= 30 holds and 75 is requested, past the range of 72 set above.
  if (m_lines->Count() >= v + VertScrollBar().Position())
    VertScrollBar().SetPosition(m_lines->Count() - v + 5);
}

void TLog::MakeVisible(TLogPoint p) {
  MakeVisibleColumn(TabCharPos(p.X, p.Y), p.Y);
}

// Takes a display column, where MakeVisible takes a byte column and expands tabs first.
void TLog::MakeVisibleColumn(int32_t x, int32_t line) {
  // An explicit target replaces a waiting jump to the end, even while the control is hidden.
  m_scrollToEndPending = false;
  if (!isVisible()) return;
  UpdateScrollBars();
  TControlScrollBarEx& v = VertScrollBar();
  if (v.Position() > line)
    v.SetPosition(line - 1);
  else if (v.Position() + v.PageSize() <= line)
    v.SetPosition(line - v.PageSize() + 2);
  TControlScrollBarEx& h = HorzScrollBar();
  if (h.Position() > x)
    h.SetPosition(x - 1);
  else if (h.Position() + h.PageSize() <= x)
    h.SetPosition(x - h.PageSize() + 2);
}

void TLog::InvalidateCharRect(const TLogRect& r) {
  const int32_t P = VertScrollBar().Position(), S = VertScrollBar().PageSize();
  if (P + S < r.Top) return;
  TLogPoint start = r.TopLeft(), end = r.BottomRight();
  // Clipping to one line around the page keeps the pixel arithmetic small even for a range over
  // the entire text.
  if (start.Y < P) start = {0, P - 1};
  if (end.Y > P + S) end = {MaxColumn, P + S};
  if (!LogLines::AboveLeft(start, end)) return;
  ++Stats.CharRects;
  const QRect pr = PaintRect();
  const int32_t hp = HorzScrollBar().Position(), hs = HorzScrollBar().PageSize();
  auto span = [&](int32_t line, int32_t c1, int32_t c2) {
    c1 = std::max(c1, hp);
    // Done in 64 bits so that position plus page cannot overflow; the extra column covers the cell
    // cut off at the right edge.
    c2 = std::min<int64_t>(c2, int64_t(hp) + hs + 1);
    if (c2 <= c1) return;
    const int y = (line - P) * m_lineHeight + pr.top();
    // Starts one pixel early, to take in what a glyph draws left of its cell.
    const int x1 = (c1 - hp) * m_charWidth + pr.left() - 1;
    const int x2 = std::min((c2 - hp) * m_charWidth + pr.left(), pr.right() + 1);
    InvalidateRect(QRect(QPoint(x1, y), QPoint(x2, y + m_lineHeight - 1)), false);
  };
  if (start.X > 0 && start.Y < end.Y) {
    span(start.Y, start.X, MaxColumn);
    start = {0, start.Y + 1};
  }
  if (start.Y < end.Y) {
    const int y1 = (start.Y - P) * m_lineHeight + pr.top();
    const int y2 = (end.Y - P) * m_lineHeight + pr.top();
    InvalidateRect(QRect(QPoint(pr.left(), y1), QPoint(pr.right(), y2 - 1)), false);
  }
  // When the range lies within one line neither branch above ran, and start.X is still its first
  // column.
  span(end.Y, start.X, end.X);
}

// ---------------------------------------------------------------------------
// Change reports

void TLog::LinesChanged(TLogChangeType type, int32_t first, int32_t last) {
  // Takes one of three ways: add to a held-back update, start holding back, or apply. With
  // RateLimit on and a report applied at 0 ms, one at 0.5 ms starts the wait, one at 4 ms joins
  // it, and one at 10.2 ms applies them together. If none comes, the timer started at 0.5 ms does
  // so at about 10.5 ms.
  ++Stats.Reports;
  if (type == TLogChangeType::loAll) ++Stats.AllReports;
  const auto now = Clock();
  if (m_updatePending) {
    if (now - m_lastUpdate < kRepaintAfter) {
      // The width is still kept up while waiting, because the ranges of held-back reports are not
      // stored.
      if (type == TLogChangeType::loAll)
        m_maxLineWidth = -1;
      else
        CheckLines(first, last);
      return;
    }
    // For the same reason the whole pane is repainted: which lines the earlier reports touched is
    // no longer known.
    InvalidateWhole();
    ++Stats.WholePane;
    if (type == TLogChangeType::loNone) type = TLogChangeType::loRange;
  } else if (RateLimit && now - m_lastUpdate < kDeferWithin) {
    if (type == TLogChangeType::loAll)
      m_maxLineWidth = -1;
    else
      CheckLines(first, last);
    m_updatePending = true;
    // The window's idle update comes only after user input: without this the
    // end of a burst would wait for the next mouse move.
    if (!m_pendingTimer) {
      m_pendingTimer = new QTimer(this);
      m_pendingTimer->setSingleShot(true);
      // A coarse timer may fire early, and the forced update would then
      // repaint sooner than the rate limit allows.
      m_pendingTimer->setTimerType(Qt::PreciseTimer);
      connect(m_pendingTimer, &QTimer::timeout, this, [this] { ShowPendingUpdates(); });
    }
    // Not restarted by further reports, so a steady stream cannot push the repaint back again and
    // again.
    if (!m_pendingTimer->isActive()) m_pendingTimer->start(int(kRepaintAfter.count()));
    return;
  }
  // Remembered before the flag is cleared: the pane is already invalidated and counted in this
  // case, and needs no second, smaller rectangle.
  const bool wasPending = m_updatePending;
  m_updatePending = false;
  // The next deferral counts its 10 ms from this report.
  if (m_pendingTimer) m_pendingTimer->stop();
  ++Stats.Applied;
  if (type == TLogChangeType::loAll) {
    InvalidateWhole();
    if (!wasPending) ++Stats.WholePane;
    HorzScrollBar().SetPosition(0);
    VertScrollBar().SetPosition(0);
    m_maxLineWidth = -1;
    if (m_autoScroll) ScrollToEnd();
  } else {
    CheckLines(first, last);
    if (wasPending) UpdateScrollBars();
    // A change in the middle of the text leaves the view where the user put it.
    if (m_autoScroll && last >= m_lines->Count() - 1) ScrollToEnd();
    if (!wasPending) InvalidateCharRect({0, first, MaxColumn, last});
  }
  // May discard lines and so run LinesChanged again, nested, before the steps below.
  CheckDiscardLines();
  // Read anew instead of using now, since the discard question may have stayed open for long and
  // that time must not count as a quiet spell.
  m_lastUpdate = Clock();
  m_updatePending = false;
  m_selection->SetCaretPos(m_selection->CaretPos());
  // Positions of the old selection may no longer name the same text.
  m_selection->SetAreaSelected(false);
  if (OnChange) OnChange(*this);
}

void TLog::ShowPendingUpdates() {
  if (!m_updatePending) return;
  // Moves the last update ten days back, so that LinesChanged finds the wait over and applies the
  // change whatever the clock says.
  m_lastUpdate = Clock() - std::chrono::hours(24 * 10);
  const int32_t last = m_lines->Count() - 1;
  // loNone turns into a range report there. Naming the last line makes it reach the end, so auto
  // scroll follows; in an empty store last is -1 and no line is measured.
  LinesChanged(TLogChangeType::loNone, last, last);
}

// ---------------------------------------------------------------------------
// Paint

void TLog::InvalidateWhole() {
  // Set until a paint covers the whole pane; meanwhile ScrollBy moves no pixels.
  m_wholePending = true;
  Invalidate();
}

void TLog::ScrollBy(int DX, int DY) {
  // Moving pixels that are all about to be painted anew only costs a paint.
  if (m_wholePending) return;
  TScrollableControl::ScrollBy(DX, DY);
}

void TLog::Paint(QPainter& painter, const QRect& updateRect) {
  // Comes before UpdateScrollBars, which may now carry out a waiting ScrollToEnd.
  m_hasPainted = true;
  // A partial paint leaves the flag standing, as the rest of the pane is still stale.
  if (updateRect.contains(PaintRect())) m_wholePending = false;
  if (m_maxLineWidth < 0) CheckLines(0, m_lines->Count() - 1);
  UpdateScrollBars();
  const QColor base = palette().color(QPalette::Base);
  const QRect whole = rect();
  // Margins in the text's background; the border is drawn over it.
  painter.fillRect(whole, base);
  TScrollableControl::Paint(painter, updateRect);
  const QRect pr = PaintRect();
  const QRect area = updateRect.intersected(pr);
  // Paints of the border or under the scroll bars draw no text.
  if (area.isEmpty() || m_lineHeight <= 0) return;
  ++Stats.Paints;
  painter.setFont(m_font);
  painter.setBackgroundMode(Qt::OpaqueMode);
  const bool shown = hasFocus() || !m_hideSelection;
  TLogRect sel = m_selection->SelRect();
  if (m_selection->BlockMode && sel.Top >= 0) {
    // A block dragged to the left has its columns reversed. The swap works on a copy, so the
    // selection itself keeps its direction.
    if (sel.Left > sel.Right) std::swap(sel.Left, sel.Right);
  }
  const int32_t vp = VertScrollBar().Position();
  // Lines touched by the area are drawn whole. With a top margin of 2, lines of 16 pixels and
  // position 100, an area from y 45 to 80 gives f = 102 and e = 105, and drawing starts at y 34.
  const int32_t f = std::max(0, (area.top() - pr.top()) / m_lineHeight) + vp;
  const int32_t e = std::min(m_lines->Count(), (area.bottom() - pr.top()) / m_lineHeight + vp + 1);
  int y = (f - vp) * m_lineHeight + pr.top();
  for (int32_t i = f; i < e; ++i) {
    DrawLine(painter, i, y, shown && sel.Top >= 0, sel);
    y += m_lineHeight;
  }
  if (y <= pr.bottom()) painter.fillRect(QRect(QPoint(pr.left(), y), pr.bottomRight()), base);
}

void TLog::DrawLine(QPainter& painter, int32_t line, int32_t y, bool selectionShown,
                    const TLogRect& sel) {
  const QRect pr = PaintRect();
  const std::string& s = m_lines->At(line);
  const int32_t hp = HorzScrollBar().Position();
  // One column more than fits whole, for the cell cut off at the right edge.
  const int32_t w = VisibleColumns() + 1;
  // The visible columns hp .. hp + w as text, with the byte where each
  // column starts, tabs expanded to blanks.
  std::string text;
  std::vector<int32_t> colStart; // index into text for each visible column
  colStart.reserve(size_t(w) + 1);
  int32_t c = 0;
  size_t pos = 0;
  while (pos < s.size() && c < hp + w) {
    const uint8_t b = uint8_t(s[pos]);
    const int32_t before = c;
    size_t next = std::min(s.size(), pos + size_t(LogLines::SequenceLength(b)));
    if (b == '\t') {
      // Advances to the next tab stop: with a spacing of 8, a tab at column 3 adds 5 and ends at
      // 8.
      c += m_tabSpacing - c % m_tabSpacing;
    } else {
      ++c;
      // Combining marks join the character before them and take no column of their own.
      while (next < s.size() && uint8_t(s[next]) >= 0x80 && WCompat::IsCombining(s, next))
        next = std::min(s.size(), next + size_t(LogLines::SequenceLength(uint8_t(s[next]))));
    }
    for (int32_t k = before; k < c; ++k) {
      // Tested per column and not per character, so a tab crossing the left edge still yields its
      // visible part: one over columns 3 to 7 with hp = 5 gives three blanks.
      if (k < hp || k >= hp + w) continue;
      colStart.push_back(int32_t(text.size()));
      if (b == '\t')
        text += ' ';
      else if (k == before)
        text.append(s, pos, next - pos);
    }
    pos = next;
  }
  const int32_t n = int32_t(colStart.size());
  // An end mark, so that colStart[k + 1] is valid for the last column too.
  colStart.push_back(int32_t(text.size()));
  const QPalette& pal = palette();
  const QColor fg = pal.color(QPalette::Text), bg = pal.color(QPalette::Base);
  const QColor hfg = pal.color(QPalette::HighlightedText), hbg = pal.color(QPalette::Highlight);
  const int bottom = std::min(y + m_lineHeight, pr.bottom() + 1);
  // Draws visible columns from .. to, end exclusive. Clamping allows callers to pass bounds
  // outside the pane or past the end of the line.
  auto run = [&](int32_t from, int32_t to, bool highlight) {
    from = std::clamp(from, 0, n);
    to = std::clamp(to, 0, n);
    if (to <= from) return;
    painter.setPen(highlight ? hfg : fg);
    painter.setBackground(highlight ? hbg : bg);
    const int x1 = pr.left() + from * m_charWidth, x2 = pr.left() + to * m_charWidth;
    painter.fillRect(QRect(QPoint(x1, y), QPoint(x2 - 1, bottom - 1)), highlight ? hbg : bg);
    if (m_cellByCell) {
      for (int32_t k = from; k < to; ++k) {
        const QRect cell(QPoint(pr.left() + k * m_charWidth, y),
                         QPoint(pr.left() + (k + 1) * m_charWidth - 1, bottom - 1));
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromUtf8(text.data() + colStart[size_t(k)],
                                           colStart[size_t(k) + 1] - colStart[size_t(k)]));
      }
      return;
    }
    const QRect cell(QPoint(x1, y), QPoint(x2 - 1, bottom - 1));
    painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromUtf8(text.data() + colStart[size_t(from)],
                                       colStart[size_t(to)] - colStart[size_t(from)]));
  };
  if (selectionShown && line >= sel.Top && line <= sel.Bottom) {
    int32_t a = 0, b = n;
    if (m_selection->BlockMode) {
      a = sel.Left - hp;
      b = sel.Right - hp;
    } else {
      if (line == sel.Top) a = sel.Left - hp;
      if (line == sel.Bottom)
        b = sel.Right - hp;
      else
        b = n;
    }
    // Before, inside and after the selection. With hp = 10 and columns 4 to 15 selected on one
    // line, a = -6 and b = 5: the first run is empty, columns 0 to 4 of the pane are highlighted
    // and the rest is plain.
    run(0, a, false);
    run(std::max(a, 0), b, true);
    run(std::max(b, 0), n, false);
  } else {
    run(0, n, false);
  }
  // Clears what an earlier, longer line left behind; if the text is scrolled out to the left, n is
  // 0 and the full width is filled.
  if (n < w && y <= pr.bottom()) {
    const int x = std::max(n, 0) * m_charWidth + pr.left();
    painter.fillRect(QRect(QPoint(x, y), QPoint(pr.right(), bottom - 1)), bg);
  }
}

// ---------------------------------------------------------------------------
// Mouse, wheel and keys

TLogPoint TLog::ConvertMouse(int x, int y) const {
  const QRect pr = PaintRect();
  TLogPoint p;
  // A point below the text gives a line past the last one; it is not clamped here.
  p.Y = y < pr.top() ? -1 : (y - pr.top()) / std::max(m_lineHeight, 1) + VertScrollBar().Position();
  // The margin means column -1 only when the text is not scrolled sideways. Otherwise a point left
  // of the pane gives a hidden column: 20 pixels out, with cells of 8 and position 10, is column
  // 8.
  if (m_selection->LineSelect || (HorzScrollBar().Position() == 0 && x < pr.left()))
    p.X = -1;
  else
    p.X = (x - pr.left()) / std::max(m_charWidth, 1) + HorzScrollBar().Position();
  return p;
}

bool TLog::LeftButton(const QMouseEvent* event, Qt::MouseButton button) const {
  // Alt with the middle button stands in for the left one.
  return button == Qt::LeftButton ||
         (button == Qt::MiddleButton && event->modifiers().testFlag(Qt::AltModifier));
}

void TLog::PressAt(QMouseEvent* event, bool doubleClick) {
  setFocus(Qt::MouseFocusReason);
  if (!LeftButton(event, event->button()) || m_lines->Count() == 0) return;
  // Has to come before ConvertMouse, which returns column -1 for as long as LineSelect is set.
  m_selection->LineSelect = false;
  const QPoint at = event->position().toPoint();
  m_selection->MouseDown(ConvertMouse(at.x(), at.y()), ShiftOf(event->modifiers()), doubleClick);
}

void TLog::mousePressEvent(QMouseEvent* event) {
  PressAt(event, false);
  event->accept();
}

void TLog::mouseDoubleClickEvent(QMouseEvent* event) {
  PressAt(event, true);
  event->accept();
}

void TLog::mouseMoveEvent(QMouseEvent* event) {
  const bool held =
      event->buttons().testFlag(Qt::LeftButton) ||
      (event->buttons().testFlag(Qt::MiddleButton) && event->modifiers().testFlag(Qt::AltModifier));
  if (m_selection->Selecting && held) {
    const QPoint at = event->position().toPoint();
    const QRect pr = PaintRect();
    int dx = 0, dy = 0;
    if (at.x() < pr.left())
      dx = -std::max((pr.left() - at.x()) / m_charWidth, 1);
    else if (at.x() > pr.right())
      dx = std::max((at.x() - pr.right()) / m_charWidth, 1);
    if (at.y() < pr.top())
      dy = -std::max((pr.top() - at.y()) / m_lineHeight, 1);
    else if (at.y() > pr.bottom())
      dy = std::max((at.y() - pr.bottom()) / m_lineHeight, 1);
    m_dragStep = QPoint(dx, dy);
    if (dx != 0 || dy != 0) {
      if (!m_dragTimer) {
        m_dragTimer = new QTimer(this);
        connect(m_dragTimer, &QTimer::timeout, this, [this] { TimerExpired(); });
      }
      m_dragTimer->setInterval(kDragInterval);
      if (!m_dragTimer->isActive()) m_dragTimer->start();
    } else if (m_dragTimer) {
      // Back inside the pane the selection follows the pointer alone.
      m_dragTimer->stop();
    }
    m_lastMouse = at;
    m_selection->UpdateSelectedArea(ConvertMouse(at.x(), at.y()), false);
  }
  event->accept();
}

void TLog::TimerExpired() {
  if (!m_selection->Selecting) {
    m_dragTimer->stop();
    return;
  }
  // Scrolls first and converts the resting pointer afterwards: the same pixel now names a later
  // position, and that is how the selection grows without mouse movement.
  HorzScrollBar().SetPosition(HorzScrollBar().Position() + m_dragStep.x());
  VertScrollBar().SetPosition(VertScrollBar().Position() + m_dragStep.y());
  m_selection->UpdateSelectedArea(ConvertMouse(m_lastMouse.x(), m_lastMouse.y()), false);
}

void TLog::mouseReleaseEvent(QMouseEvent* event) {
  if (LeftButton(event, event->button())) {
    if (m_dragTimer) m_dragTimer->stop();
    m_dragStep = QPoint();
    const QPoint at = event->position().toPoint();
    if (m_selection->Selecting && m_lines->Count() > 0) {
      if (m_selection->MouseUp(ConvertMouse(at.x(), at.y()))) {
        QClipboard* clip = QGuiApplication::clipboard();
        // Platforms with a separate mouse selection get the text there at once; the ordinary
        // clipboard is left untouched.
        if (clip && clip->supportsSelection())
          clip->setText(QString::fromStdString(m_selection->SelText()), QClipboard::Selection);
      }
    }
    // Cleared after MouseUp has run, and also when the store has become empty during the drag.
    m_selection->Selecting = false;
    m_selection->WordSelect = false;
  }
  event->accept();
}

void TLog::wheelEvent(QWheelEvent* event) {
  // Qt reports 120 units per notch, positive when turned away from the user, so 240 moves two
  // notches towards the start.
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0)
    VertScrollBar().SetPosition(VertScrollBar().Position() - notches * WCompat::WheelScrollLines());
  event->accept();
}

void TLog::keyPressEvent(QKeyEvent* event) {
  // Accepted even with nothing selected, so the copy shortcut is not passed on.
  if (event->matches(QKeySequence::Copy)) {
    if (CanCopyToClipboard()) CopyToClipboard();
    event->accept();
    return;
  }
  // Moving through the text; the keyboard selection and editing commands
  // belong to the editable log.
  TControlScrollBarEx& v = VertScrollBar();
  TControlScrollBarEx& h = HorzScrollBar();
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  switch (event->key()) {
  case Qt::Key_Up:
    v.SetPosition(v.Position() - 1);
    break;
  case Qt::Key_Down:
    v.SetPosition(v.Position() + 1);
    break;
  case Qt::Key_PageUp:
    // One line less than a page keeps a line of the old view in sight; at least 1, so a tiny pane
    // still moves.
    v.SetPosition(v.Position() - std::max(v.PageSize() - 1, 1));
    break;
  case Qt::Key_PageDown:
    v.SetPosition(v.Position() + std::max(v.PageSize() - 1, 1));
    break;
  case Qt::Key_Left:
    h.SetPosition(h.Position() - 1);
    break;
  case Qt::Key_Right:
    h.SetPosition(h.Position() + 1);
    break;
  case Qt::Key_Home:
    h.SetPosition(0);
    if (ctrl) v.SetPosition(0);
    break;
  case Qt::Key_End:
    if (ctrl)
      ScrollToEnd();
    else
      h.SetPosition(h.Range());
    break;
  default:
    TScrollableControl::keyPressEvent(event);
    return;
  }
  event->accept();
}

void TLog::InvalidateSelection() {
  if (m_selection->AreaSelected()) {
    const TLogRect& r = m_selection->SelRect();
    // A block's columns may be reversed, so its lines are repainted in full: ending at column 0 of
    // the line after Bottom covers Bottom entirely.
    if (m_selection->BlockMode)
      InvalidateCharRect({0, r.Top, 0, r.Bottom + 1});
    else
      InvalidateCharRect(r);
  }
}

void TLog::SetHideSelection(bool on) {
  if (on == m_hideSelection) return;
  m_hideSelection = on;
  InvalidateSelection();
}

void TLog::focusInEvent(QFocusEvent* event) {
  TScrollableControl::focusInEvent(event);
  // Focus changes the look of the selection only when it is hidden without focus; see shown in
  // Paint.
  if (m_hideSelection) InvalidateSelection();
}

void TLog::focusOutEvent(QFocusEvent* event) {
  TScrollableControl::focusOutEvent(event);
  if (m_hideSelection) InvalidateSelection();
}

// ---------------------------------------------------------------------------
// Clipboard

void TLog::CopyToClipboard() {
  if (!m_selection->AreaSelected()) return;
  // Built before the clipboard is opened, so a failure here leaves the clipboard alone.
  const std::string text = m_selection->SelText();
  Clipboard::TOpen open;
  Clipboard::Current().SetText(text);
}
