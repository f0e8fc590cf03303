/*
 * Gives a widget two scroll bars, a bevelled border and a content rectangle that leaves room for
 * both. A bar holds its position in steps; a change is clamped, shown on the QScrollBar and passed
 * to the owner, which shifts the pixels or repaints. Bar visibility feeds into the layout, so it
 * is settled before the bars are placed and the rectangle is computed.
 */
#include "wutils/gui/ScrollCtl.h"

#include <algorithm>
#include <cstdlib>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <qdrawutil.h>

TControlScrollBarEx::TControlScrollBarEx(TScrollableControl& Owner, Qt::Orientation Kind)
    : m_owner(Owner), m_kind(Kind), m_bar(new QScrollBar(Kind, &Owner)) {
  m_bar->hide();
  m_bar->setRange(0, 0);
  // A user's drag goes through SetPosition like any caller's.
  QObject::connect(m_bar, &QScrollBar::valueChanged, &Owner, [this](int v) { SetPosition(v); });
}

void TControlScrollBarEx::SetPosition(int n) {
  n = std::clamp(n, 0, m_range);
  const int delta = n - m_position;
  if (delta == 0) return;
  // The new position is stored before the owner hears of it, so that painting it sets off already
  // sees the new value.
  m_position = n;
  SyncBar();
  m_owner.PositionChanged(*this, delta);
}

void TControlScrollBarEx::SetRange(int n) {
  m_range = std::max(n, 0);
  if (m_position > m_range) {
    // The content shrank under the view: what was shown is no longer there.
    m_position = m_range;
    m_owner.Invalidate();
  }
  SyncBar();
}

void TControlScrollBarEx::SetPageSize(int n) {
  m_pageSize = std::max(n, 1);
  SyncBar();
}

void TControlScrollBarEx::SetIncrement(int Pixels) {
  m_increment = std::max(Pixels, 1);
}

bool TControlScrollBarEx::Visible() const {
  // Asks for the explicit hidden state, because isVisible() is also false while the parent window
  // is not yet shown, and the layout would then leave no room for the bar.
  return !m_bar->isHidden();
}

int TControlScrollBarEx::Extent() const {
  return m_owner.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_bar);
}

void TControlScrollBarEx::SyncBar() {
  // Setting the range or the value can emit valueChanged, which would lead back into SetPosition
  // in the middle of the update.
  const QSignalBlocker block(m_bar);
  m_bar->setRange(0, m_range);
  m_bar->setPageStep(m_pageSize);
  m_bar->setValue(m_position);
}

TScrollableControl::TScrollableControl(QWidget* parent)
    : QWidget(parent), m_horz(std::make_unique<TControlScrollBarEx>(*this, Qt::Horizontal)),
      m_vert(std::make_unique<TControlScrollBarEx>(*this, Qt::Vertical)) {
  UpdatePaintRect();
}

TScrollableControl::~TScrollableControl() = default;

int TScrollableControl::BorderExtent() const {
  return BorderWidth + (BevelOuter != TBevel::bvNone ? BevelWidth : 0) +
         (BevelInner != TBevel::bvNone ? BevelWidth : 0);
}

void TScrollableControl::UpdatePaintRect() {
  const int b = BorderExtent();
  // Right and bottom lie one past the last pixel, while QRect's corner is inclusive, hence the - 1
  // below. With width 100, border 2, a 16 wide bar and no margin, right is 82 and the content
  // covers 2 to 81, 80 pixels.
  const int right = width() - b - (m_vert->Visible() ? m_vert->Extent() : 0);
  const int bottom = height() - b - (m_horz->Visible() ? m_horz->Extent() : 0);
  const int left = b + LeftMargin, top = b + TopMargin;
  m_paintRect =
      QRect(QPoint(left, top), QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
  if (right <= left || bottom <= top) m_paintRect = QRect(left, top, 0, 0);
}

// Each bar ends where the other begins, so with both shown the corner between them stays free.
void TScrollableControl::PlaceBars() {
  const int b = BorderExtent();
  const int vw = m_vert->Visible() ? m_vert->Extent() : 0;
  const int hh = m_horz->Visible() ? m_horz->Extent() : 0;
  if (m_vert->Visible())
    m_vert->Bar()->setGeometry(width() - b - vw, b, vw, std::max(0, height() - 2 * b - hh));
  if (m_horz->Visible())
    m_horz->Bar()->setGeometry(b, height() - b - hh, std::max(0, width() - 2 * b - vw), hh);
}

void TScrollableControl::UpdateScrollBars() {
  const bool wasH = m_horz->Visible(), wasV = m_vert->Visible();
  m_horz->Bar()->setVisible(m_horz->Range() > 0);
  m_vert->Bar()->setVisible(m_vert->Range() > 0);
  PlaceBars();
  UpdatePaintRect();
  // A bar that came or went changes the content area, so the whole of it is redrawn.
  if (wasH != m_horz->Visible() || wasV != m_vert->Visible()) Invalidate();
}

void TScrollableControl::InvalidateRect(const QRect& R, bool) {
  const QRect r = R.intersected(m_paintRect);
  if (!r.isEmpty()) update(r);
}

void TScrollableControl::ScrollBy(int DX, int DY) {
  // Given a rectangle, scroll() moves only the pixels inside it and leaves child widgets, such as
  // the bars, in place.
  scroll(DX, DY, m_paintRect);
}

void TScrollableControl::PositionChanged(TControlScrollBarEx& Bar, int Delta) {
  const long pixels = long(Delta) * Bar.Increment();
  const bool horizontal = Bar.Kind() == Qt::Horizontal;
  const int client = horizontal ? GetPaintWidth() : GetPaintHeight();
  // Shifting pays only while at least half of the view can be kept. In a view 100 pixels high a
  // shift of 50 scrolls and one of 51 repaints.
  if (std::labs(pixels) * 2 > client) {
    Invalidate();
    return;
  }
  if (horizontal)
    ScrollBy(int(-pixels), 0);
  else
    ScrollBy(0, int(-pixels));
}

void TScrollableControl::Paint(QPainter& Painter, const QRect&) {
  QRect r = rect();
  auto bevel = [&](TBevel kind) {
    if (kind == TBevel::bvNone) return;
    qDrawShadeRect(&Painter, r, palette(), kind == TBevel::bvLowered, BevelWidth);
    r.adjust(BevelWidth, BevelWidth, -BevelWidth, -BevelWidth);
  };
  bevel(BevelOuter);
  r.adjust(BorderWidth, BorderWidth, -BorderWidth, -BorderWidth);
  bevel(BevelInner);
  // The clip comes last, as the bevels lie outside the content rectangle. What is drawn with this
  // painter afterwards stays within the content.
  Painter.setClipRect(m_paintRect);
}

void TScrollableControl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  Paint(painter, event->rect());
}

void TScrollableControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceBars();
  UpdatePaintRect();
  // Called last, so that it finds the bars and the content rectangle already fitted to the new
  // size.
  Resize();
}
