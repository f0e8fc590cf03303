#include "wutils/gui/Split.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

namespace {

Qt::Orientation OrientationOf(TSplitAlign a) {
  return a == TSplitAlign::alTop || a == TSplitAlign::alBottom ? Qt::Vertical : Qt::Horizontal;
}

int AxisPos(const QSplitterHandle* h, QMouseEvent* e) {
  const QPoint p = e->globalPosition().toPoint();
  return h->orientation() == Qt::Horizontal ? p.x() : p.y();
}

} // namespace

void TSplitHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const bool vertical = orientation() == Qt::Horizontal; // panes side by side
  QRect r = rect();
  if (!Owner || Owner->Beveled()) {
    // Longer than the bar by two pixels along it, one narrower across it.
    r = vertical ? r.adjusted(1, -2, -1, 2) : r.adjusted(-2, 1, 2, -1);
    p.setPen(palette().light().color());
    p.drawRect(r.translated(1, 1));
    p.setPen(palette().dark().color());
    p.drawRect(r.translated(-1, -1));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  if (vertical) {
    const int c = (r.top() + r.bottom()) / 2, h = (r.right() - r.left()) / 2;
    p.drawPolygon(QPolygon(
        {QPoint(r.left(), c + h + 1), QPoint(r.right(), c + 1), QPoint(r.right(), c + 2 * h + 1)}));
    p.drawPolygon(QPolygon(
        {QPoint(r.left(), c - 1), QPoint(r.right(), c - h - 1), QPoint(r.left(), c - 2 * h - 1)}));
  } else {
    const int c = (r.left() + r.right()) / 2, h = (r.bottom() - r.top()) / 2;
    p.drawPolygon(QPolygon({QPoint(c + h + 1, r.top()), QPoint(c + 1, r.bottom()),
                            QPoint(c + 2 * h + 1, r.bottom())}));
    p.drawPolygon(QPolygon(
        {QPoint(c - 1, r.top()), QPoint(c - h - 1, r.bottom()), QPoint(c - 2 * h - 1, r.top())}));
  }
  p.end();
  if (Owner && Owner->OnPaint) Owner->OnPaint();
}

void TSplitHandle::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && Owner) Owner->Press(AxisPos(this, e));
}

void TSplitHandle::mouseMoveEvent(QMouseEvent* e) {
  if ((e->buttons() & Qt::LeftButton) && Owner) Owner->Move(AxisPos(this, e));
}

void TSplitHandle::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && Owner) Owner->Release(AxisPos(this, e));
}

TSplit::TSplit(QWidget* host, QWidget* topLeft, QWidget* bottomRight, TSplitAlign align)
    : QObject(host), m_topLeft(topLeft), m_bottomRight(bottomRight) {
  m_splitter = new TSplitter(OrientationOf(align), host);
  m_splitter->setHandleWidth(3);
  m_splitter->setChildrenCollapsible(true);
  m_splitter->addWidget(topLeft);
  m_splitter->addWidget(bottomRight);
  if (!host->layout()) {
    auto* l = new QVBoxLayout(host);
    l->setContentsMargins(0, 0, 0, 0);
  }
  host->layout()->addWidget(m_splitter);
  Init(align);
}

TSplit::TSplit(TSplit& other, QWidget* bottomRight, TSplitAlign align)
    : QObject(other.m_splitter), m_splitter(other.m_splitter), m_topLeft(other.m_bottomRight),
      m_bottomRight(bottomRight) {
  m_splitter->insertWidget(Index(m_topLeft) + 1, bottomRight);
  Init(align);
}

void TSplit::Init(TSplitAlign align) {
  m_align = align;
  for (int i = 0; i < m_splitter->count(); ++i)
    m_splitter->setCollapsible(i, true);
  Handle()->Owner = this;
  SetAlign(align);
}

TSplitHandle* TSplit::Handle() const {
  return static_cast<TSplitHandle*>(m_splitter->handle(Index(m_bottomRight)));
}

void TSplit::SetBeveled(bool b) {
  m_beveled = b;
  if (auto* h = Handle()) h->update();
}

void TSplit::SetAlign(TSplitAlign a) {
  m_align = a;
  if (a == TSplitAlign::alNone || a == TSplitAlign::alClient) return;
  m_splitter->setOrientation(OrientationOf(a));
  Handle()->setCursor(Vertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
  // The pane on the bar's side keeps its size when the splitter grows.
  const bool topLeftKeeps = a == TSplitAlign::alLeft || a == TSplitAlign::alTop;
  m_splitter->setStretchFactor(Index(m_topLeft), topLeftKeeps ? 0 : 1);
  m_splitter->setStretchFactor(Index(m_bottomRight), topLeftKeeps ? 1 : 0);
}

int TSplit::PaneSize(QWidget* w) const {
  const int i = Index(w);
  const QList<int> s = m_splitter->sizes();
  return i >= 0 && i < s.size() ? s[i] : 0;
}

bool TSplit::PaneVisible(QWidget* w) const {
  return w && PaneSize(w) > 0;
}

void TSplit::SetPaneSizes(int topLeft, int bottomRight) {
  QList<int> s = m_splitter->sizes();
  s[Index(m_topLeft)] = std::max(topLeft, 0);
  s[Index(m_bottomRight)] = std::max(bottomRight, 0);
  m_splitter->setSizes(s);
}

bool TSplit::CanResize(int& newSize) {
  bool accept = true;
  if (OnCanResize) OnCanResize(newSize, accept);
  return accept;
}

QWidget* TSplit::FindControl() const {
  if (!m_topLeft || !m_bottomRight) return nullptr;
  if (!PaneVisible(m_bottomRight)) return m_topLeft;
  if (!PaneVisible(m_topLeft)) return m_bottomRight;
  return m_align == TSplitAlign::alLeft || m_align == TSplitAlign::alTop ? m_topLeft.data()
                                                                         : m_bottomRight.data();
}

int TSplit::CalcSize(int pos) const {
  const int split = pos - m_downPos;
  const int s = m_resized == m_topLeft ? m_oldSize + split : m_oldSize - split;
  if (s < MinSize && !AutoHide) return MinSize;
  if (s < 0) return 0;
  return std::min(s, m_maxSize);
}

void TSplit::Press(int pos) {
  m_resized = FindControl();
  m_downPos = pos;
  if (!m_resized) return;
  m_oldSize = PaneSize(m_resized);
  m_maxSize = m_oldSize + PaneSize(OtherPane(m_resized)) - (AutoHide ? 0 : MinSize);
  m_newSize = m_oldSize;
}

void TSplit::Move(int pos) {
  if (!m_resized) return;
  int size = CalcSize(pos);
  if (CanResize(size)) {
    m_newSize = size;
    if (ResizeStyle == TResizeStyle::rsUpdate) UpdateControlSize();
  }
}

void TSplit::Release(int pos) {
  if (m_resized) {
    Move(pos);
    UpdateControlSize();
  }
  StopSizing();
}

void TSplit::StopSizing() {
  m_resized = nullptr;
  Moved();
}

void TSplit::UpdateControlSize() {
  if (!m_resized || m_newSize == m_oldSize) return;
  QWidget* w = OtherPane(m_resized);
  const int total = PaneSize(m_resized) + PaneSize(w);
  if (m_newSize < MinSize && AutoHide) {
    OneWindowVisible(w);
  } else if (!PaneVisible(w) && m_oldSize - m_newSize <= MinSize) {
    return; // a collapsed side comes back only past MinSize
  } else if (total - m_newSize < MinSize && AutoHide) {
    OneWindowVisible(m_resized);
  } else {
    if (AutoHide) SetBeveled(false);
    if (m_resized == m_topLeft)
      SetPaneSizes(m_newSize, total - m_newSize);
    else
      SetPaneSizes(total - m_newSize, m_newSize);
  }
  m_oldSize = m_newSize;
  Moved();
}

void TSplit::OneWindowVisible(QWidget* w) {
  if (!m_topLeft || !m_bottomRight) return;
  QWidget* o = OtherPane(w);
  if (!PaneVisible(o)) return;
  if (AutoHide) SetBeveled(true); // the bevel marks a collapsed bar
  const int total = PaneSize(w) + PaneSize(o);
  if (w == m_topLeft)
    SetPaneSizes(total, 0);
  else
    SetPaneSizes(0, total);
}

void TSplit::MakeBothVisible() {
  if (!m_topLeft || !m_bottomRight) return;
  if (PaneVisible(m_topLeft) && PaneVisible(m_bottomRight)) return;
  const int total = PaneSize(m_topLeft) + PaneSize(m_bottomRight);
  if (AutoHide) SetBeveled(false);
  SetPaneSizes(total / 2, total - total / 2);
}

void TSplit::CycleVisible() {
  if (!m_topLeft || !m_bottomRight) return;
  const bool tl = PaneVisible(m_topLeft), br = PaneVisible(m_bottomRight);
  if (tl && br)
    OneWindowVisible(m_topLeft);
  else if (tl)
    OneWindowVisible(m_bottomRight);
  else
    MakeBothVisible();
}

void TSplit::ParentResized() {
  if (!AutoHide || !PaneVisible(m_topLeft) || !PaneVisible(m_bottomRight)) return;
  // The pane that takes the growth is the one that runs short first.
  const bool topLeftKeeps = m_align == TSplitAlign::alLeft || m_align == TSplitAlign::alTop;
  QWidget* c = topLeftKeeps ? m_bottomRight.data() : m_topLeft.data();
  if (PaneSize(c) < MinSize) OneWindowVisible(OtherPane(c));
}

void TSplit::Flip(int firstSize, int secondSize) {
  if (!m_topLeft || !m_bottomRight) return;
  const bool tl = PaneVisible(m_topLeft), br = PaneVisible(m_bottomRight);
  if (firstSize == 0) firstSize = Vertical() ? m_topLeft->height() : m_topLeft->width();
  if (secondSize == 0) {
    firstSize /= 2;
    secondSize = firstSize;
  }
  static const TSplitAlign flipped[] = {TSplitAlign::alNone,   TSplitAlign::alLeft,
                                        TSplitAlign::alRight,  TSplitAlign::alTop,
                                        TSplitAlign::alBottom, TSplitAlign::alClient};
  SetAlign(flipped[int(m_align)]);
  if (tl && br)
    SetPaneSizes(firstSize, secondSize);
  else if (tl)
    SetPaneSizes(firstSize + secondSize, 0);
  else
    SetPaneSizes(0, firstSize + secondSize);
}

std::string TSplit::SaveState() const {
  return std::to_string(int(m_align)) + ' ' + std::to_string(PaneSize(m_topLeft)) + ' ' +
         std::to_string(PaneSize(m_bottomRight));
}

bool TSplit::RestoreState(const std::string& text) {
  // Three integers separated by single blanks, nothing else.
  int v[3];
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (p == end || *p++ != ' ')) return false;
    auto r = std::from_chars(p, end, v[i]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  if (p != end || v[0] < 0 || v[0] > int(TSplitAlign::alClient) || v[1] < 0 || v[2] < 0 ||
      v[1] + v[2] == 0)
    return false;
  SetAlign(TSplitAlign(v[0]));
  SetPaneSizes(v[1], v[2]);
  return true;
}
