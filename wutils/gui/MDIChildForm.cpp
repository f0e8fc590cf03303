/*
 * Keeps a list of the child windows in creation order, filled by the constructor and reduced by
 * the destructor, together with the last activated one. The frame's heights come from an event
 * filter, the decoration margins from a window on show. Workspace gathers these with the work area
 * and hands them to MDIGeometry, and SetMDIChildBounds turns a cell of the resulting box into a
 * window position. This state is global and has no lock, so the code belongs on the GUI thread.
 */
#include "wutils/gui/MDIChildForm.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include "wutils/gui/WCompat.h"

namespace {

std::vector<TMDIChildForm*> g_children;
TMDIChildForm* g_last = nullptr;
bool g_metricsRead = false;
int32_t g_frameWidth = 0;
int32_t g_caption = 25;
MDIChildForm::TWorkAreaHook g_workArea;

// The frame's heights, kept as a child keeps its own.
struct TFrameHeights : QObject {
  QPointer<QWidget> Frame;
  int32_t Design = 0, Tall = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == Frame && e->type() == QEvent::Resize) {
      auto* w = static_cast<QWidget*>(o);
      // Sizes count towards Design until the frame is first shown or hidden explicitly; a resize
      // while it is hidden later on does not.
      if (!w->isVisible() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
        Design = std::max(Design, w->height());
      const QRect screen = WCompat::ScreenAreaFor(w);
      // On a screen 1920 wide the threshold is 960: a height of 1000 is kept, and a later 700
      // leaves Tall at 1000.
      if (w->height() > screen.width() / 2) Tall = w->height();
    }
    return false;
  }
};
TFrameHeights* g_frameHeights = nullptr;

// Follows a change of main window: the filter moves to the new frame and both heights start again.
// Frame is a QPointer, which turns null when its window is destroyed, so the filter is not removed
// from a dead object.
TFrameHeights& FrameHeights() {
  QWidget* frame = WCompat::MainForm();
  if (!g_frameHeights) g_frameHeights = new TFrameHeights;
  if (g_frameHeights->Frame != frame) {
    if (g_frameHeights->Frame) g_frameHeights->Frame->removeEventFilter(g_frameHeights);
    g_frameHeights->Frame = frame;
    g_frameHeights->Design = 0;
    g_frameHeights->Tall = 0;
    if (frame) {
      frame->installEventFilter(g_frameHeights);
      // A size set before the filter was installed sent it no event, so the current height is the
      // starting value.
      if (!frame->isVisible()) g_frameHeights->Design = frame->height();
    }
  }
  return *g_frameHeights;
}

// Reads once, from the first visible window it is given: an outer left edge of 100 and an inner
// one of 108 give a width of 8. Further calls change nothing until ResetMetrics.
void ReadMetrics(const QWidget* w) {
  if (g_metricsRead || !w || !w->isVisible()) return;
  const QRect frame = w->frameGeometry(), inner = w->geometry();
  g_frameWidth = std::max(0, inner.left() - frame.left());
  g_caption = MDIGeometry::CaptionSize(std::max(0, inner.top() - frame.top()), 0);
  g_metricsRead = true;
}

} // namespace

TMDIChildForm::TMDIChildForm(QWidget* parent) : TFixForm(parent) {
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
  g_children.push_back(this);
  FrameHeights();
}

TMDIChildForm::~TMDIChildForm() {
  // g_last is a plain pointer; without this, LastMDIChildForm and GetActiveMDIChild would return a
  // destroyed window.
  if (g_last == this) g_last = nullptr;
  g_children.erase(std::remove(g_children.begin(), g_children.end(), this), g_children.end());
}

void TMDIChildForm::Activate() {
  if (this != MDIChildForm::Frame()) g_last = this;
}

void TMDIChildForm::reject() {
  close();
}

void TMDIChildForm::resizeEvent(QResizeEvent* event) {
  if (!isVisible() && !m_shownOnce) m_designHeight = std::max(m_designHeight, height());
  const QRect screen = WCompat::ScreenAreaFor(this);
  if (height() > screen.width() / 2) m_tallHeight = height();
  TFixForm::resizeEvent(event);
}

void TMDIChildForm::changeEvent(QEvent* event) {
  // The event also comes when the window loses activation, hence the second test.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) Activate();
  TFixForm::changeEvent(event);
}

void TMDIChildForm::closeEvent(QCloseEvent* event) {
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  // Not the dialog's own close handling: it rejects, and rejecting closes
  // again here, which a close in progress refuses, so the close would be
  // ignored.
  event->accept();
}

void TMDIChildForm::showEvent(QShowEvent* event) {
  m_shownOnce = true;
  TFixForm::showEvent(event);
  ReadMetrics(this);
}

namespace MDIChildForm {

QWidget* Frame() {
  return WCompat::MainForm();
}

namespace {
std::vector<TMDIChildForm*> Children() {
  std::vector<TMDIChildForm*> out;
  QWidget* frame = Frame();
  for (TMDIChildForm* c : g_children)
    if (c != frame) out.push_back(c);
  return out;
}
} // namespace

int32_t GetMDIChildCount() {
  return int32_t(Children().size());
}

TMDIChildForm* GetMDIChildren(int32_t index) {
  const std::vector<TMDIChildForm*> c = Children();
  if (index < 0 || size_t(index) >= c.size()) return nullptr;
  return c[size_t(index)];
}

TMDIChildForm* GetActiveMDIChild() {
  QWidget* active = QApplication::activeWindow();
  if (auto* child = qobject_cast<TMDIChildForm*>(active); child && child != Frame()) return child;
  return g_last;
}

TMDIChildForm* LastMDIChildForm() {
  return g_last;
}

int32_t MDIFrameWidth() {
  ReadMetrics(Frame());
  return g_frameWidth;
}

int32_t MDICaptionSize() {
  ReadMetrics(Frame());
  return g_caption;
}

void SetMetrics(int32_t frameWidth, int32_t captionSize) {
  g_frameWidth = frameWidth;
  g_caption = captionSize;
  g_metricsRead = true;
}

void ResetMetrics() {
  g_metricsRead = false;
  g_frameWidth = 0;
  g_caption = 25;
}

// An empty hook brings back the screen's own area, since Workspace tests the hook before calling
// it.
void SetWorkAreaHook(TWorkAreaHook hook) {
  g_workArea = std::move(hook);
}

MDIGeometry::TBox Workspace() {
  QWidget* frame = Frame();
  const QRect area = g_workArea ? g_workArea() : WCompat::ScreenAreaFor(frame);
  MDIGeometry::TWorkspaceInput in;
  in.WorkArea = {area.left(), area.top(), area.width(), area.height()};
  in.Caption = MDICaptionSize();
  if (frame) {
    const QRect f = frame->frameGeometry();
    in.Frame = {f.left(), f.top(), f.width(), f.height()};
    const TFrameHeights& h = FrameHeights();
    // The filter records heights without decorations, while in.Frame includes them. With an outer
    // height of 630 and an inner one of 600, 30 is added to each; a Tall of 0 stays 0, as no such
    // height was seen.
    in.DesignHeight = h.Design + (f.height() - frame->height());
    in.TallHeight = h.Tall > 0 ? h.Tall + (f.height() - frame->height()) : 0;
    in.Maximised = frame->isMaximized();
    in.ScreenHeight = frame->screen() ? frame->screen()->geometry().height() : area.height();
  } else {
    // No frame: nothing lies below it, so the whole work area.
    in.Frame = {area.left(), area.top(), area.width(), 0};
    in.DesignHeight = 0;
  }
  return MDIGeometry::Workspace(in);
}

void SetMDIChildBounds(QWidget* form, const MDIGeometry::TBox& workspace,
                       const MDIGeometry::TCell& cell) {
  const MDIGeometry::TBox b =
      MDIGeometry::ChildBounds(workspace, cell, MDIFrameWidth(), MDICaptionSize());
  // A cell smaller than the margins could leave no width or height, so each is kept at one pixel
  // or more.
  form->setGeometry(b.Left, b.Top, std::max(b.Width, 1), std::max(b.Height, 1));
}

void SetMDIChildBounds(QWidget* form, int32_t x, int32_t y, int32_t w, int32_t h) {
  SetMDIChildBounds(form, Workspace(), MDIGeometry::TCell{0, x, y, w, h});
}

bool CloseQueryChildren() {
  for (TMDIChildForm* c : Children())
    if (!c->CloseQuery()) return false;
  return true;
}

} // namespace MDIChildForm
