/*
 * Feeds keys, mouse and scroll positions to a TEditOps and draws a blinking caret over what TLog
 * paints. The constructor wires the callbacks through which the TEditOps scrolls, repaints and
 * shows messages. A caret move comes back through OnCaretMoved to UpdateCaretPos, which repaints
 * the old and new caret rectangles and restarts the blink. A caret height of 0 means no focus, and
 * then no caret is drawn.
 */
#include "wutils/gui/EditLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "wutils/Prompts.h"
#include "wutils/gui/WCompat.h"

namespace {
// Milliseconds between toggles, so a full on and off cycle takes 1060.
constexpr int kBlinkInterval = 530;
} // namespace

TEditLog::TEditLog(QWidget* parent) : TLog(parent) {
  m_ops = std::make_unique<TEditOps>(Lines(), Selection(), TabSpacingRef());
  // The calls name TLog explicitly: the virtual BeginUpdate of this class goes to m_ops, which
  // would call this hook again without end.
  m_ops->OnBeginUpdate = [this] { TLog::BeginUpdate(); };
  m_ops->OnEndUpdate = [this] { TLog::EndUpdate(); };
  m_ops->OnCaretMoved = [this](TLogPoint p) {
    MakeVisible(Selection().ElementPos(p));
    UpdateCaretPos();
  };
  m_ops->GetTopLine = [this] { return int32_t(VertScrollBar().Position()); };
  m_ops->SetTopLine = [this](int32_t n) { VertScrollBar().SetPosition(n); };
  m_ops->GetPageSize = [this] { return int32_t(VertScrollBar().PageSize()); };
  m_ops->OnMessage = [](const std::string& text) { Prompts::Current().Inform(text); };
  m_ops->OnPlayback = [this](uint8_t code) {
    if (OnPlayback) OnPlayback(*this, code);
  };
  SetAutoScroll(false);
  m_blink = new QTimer(this);
  m_blink->setInterval(kBlinkInterval);
  connect(m_blink, &QTimer::timeout, this, [this] {
    m_caretOn = !m_caretOn;
    update(CaretRect());
  });
}

// Members go before the base, so the lines m_ops got from TLog are still there when its destructor
// clears their caret callbacks.
TEditLog::~TEditLog() = default;

void TEditLog::BeginUpdate() {
  m_ops->BeginUpdate();
}

void TEditLog::EndUpdate() {
  m_ops->EndUpdate();
}

bool TEditLog::KeyDown(uint16_t key, TShiftState shift) {
  m_ops->MacConventions = WCompat::MacShortcuts;
  if (m_ops->KeyDown(key, shift)) return true;
  // Finding from the keyboard works in the editable log too.
  if ((key == VK::F2 || key == VK::F3) && shift.Empty()) return TLog::KeyDown(key, shift);
  return false;
}

bool TEditLog::KeyPress(uint8_t ch) {
  if (TLog::KeyPress(ch)) return true;
  return m_ops->KeyPress(ch);
}

bool TEditLog::KeyPressText(const std::string& text) {
  return m_ops->KeyPressText(text);
}

bool TEditLog::Search(const std::string& text, TFindOptions options) {
  return m_ops->Search(text, options);
}

void TEditLog::ChangeCaretPos(int32_t x, int32_t y, bool extend) {
  TLog::ChangeCaretPos(x, y, extend);
  // Up and Down aim for the target column, so a caret placed by other means must reset it.
  Selection().CaretTargetIsHere();
  UpdateCaretPos();
}

bool TEditLog::WantsShortcut(int qtKey, Qt::KeyboardModifiers m) const {
  if (TLog::WantsShortcut(qtKey, m)) return true;
  // The editing keys of Ctrl with a letter: bookmark, join, redo.
  const auto mods = m & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // Shift is masked out above, so Ctrl+Shift+B passes as well as Ctrl+B.
  if (mods != Qt::ControlModifier) return false;
  return qtKey == Qt::Key_B || qtKey == Qt::Key_Q || qtKey == Qt::Key_K;
}

// ---- caret

QRect TEditLog::CaretRect() const {
  const TLogPoint c = const_cast<TEditLog*>(this)->Selection().CaretPos();
  const QRect pr = PaintRect();
  // With the caret in column 12, a scroll position of 2, characters 8 wide, a left edge of 4 and a
  // half width of 1, x is 10 * 8 + 4 - 1 = 83 and the bar covers pixels 83 and 84.
  const int x = (c.X - HorzScrollBar().Position()) * CharWidth() + pr.left() - CaretHalfWidth;
  const int y = (c.Y - VertScrollBar().Position()) * LineHeight() + pr.top();
  return QRect(x, y, 2 * CaretHalfWidth, std::max(LineHeight(), 1));
}

void TEditLog::UpdateCaretPos() {
  if (!hasFocus()) return;
  if (LineHeight() != m_caretHeight) m_caretHeight = LineHeight();
  const QRect r = CaretRect();
  if (r != m_caretDrawn) {
    // The old place must be repainted too, or the former caret would stay on screen.
    update(m_caretDrawn);
    m_caretDrawn = r;
  }
  // A moved caret shows at once and blinks from there.
  m_caretOn = true;
  // Starting a running QTimer restarts its interval, so the caret stays lit while it keeps moving.
  m_blink->start();
  update(r);
}

void TEditLog::Paint(QPainter& painter, const QRect& updateRect) {
  TLog::Paint(painter, updateRect);
  if (!CaretShown() || !hasFocus()) return;
  const QRect r = CaretRect().intersected(PaintRect());
  if (!r.isEmpty()) painter.fillRect(r, palette().color(QPalette::Text));
}

void TEditLog::ScrollBy(int DX, int DY) {
  TLog::ScrollBy(DX, DY);
  if (m_caretHeight != 0) {
    update(m_caretDrawn);
    UpdateCaretPos();
  }
}

void TEditLog::focusInEvent(QFocusEvent* event) {
  TLog::focusInEvent(event);
  m_caretHeight = LineHeight();
  UpdateCaretPos();
}

void TEditLog::focusOutEvent(QFocusEvent* event) {
  TLog::focusOutEvent(event);
  m_blink->stop();
  // Set before the repaint, so that CaretShown is false and Paint leaves the caret out.
  m_caretHeight = 0;
  update(m_caretDrawn);
}

// ---- mouse

void TEditLog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && !event->modifiers().testFlag(Qt::AltModifier)) {
    setFocus(Qt::MouseFocusReason);
    QClipboard* clip = QGuiApplication::clipboard();
    if (clip && clip->supportsSelection()) {
      const QPoint at = event->position().toPoint();
      const TLogPoint p = ConvertMouse(at.x(), at.y());
      // Dropped first, or SetSelText would replace the old selection instead of inserting at the
      // click.
      Selection().SetAreaSelected(false);
      Selection().ChangeCaretPos(std::max(p.X, 0), p.Y, false);
      m_ops->SetSelText(clip->text(QClipboard::Selection).toStdString());
    }
    event->accept();
    return;
  }
  TLog::mousePressEvent(event);
  Selection().CaretTargetIsHere();
  UpdateCaretPos();
}

void TEditLog::mouseReleaseEvent(QMouseEvent* event) {
  TLog::mouseReleaseEvent(event);
  Selection().CaretTargetIsHere();
  UpdateCaretPos();
}
