#include "wutils/gui/GraphB.h"

#include <exception>

#include <QPainter>
#include <QTimer>

#include "utils/TextStrm.h"
#include "utils/Worker.h"
#include "wutils/gui/QtCanvas.h"

namespace {

// Device units of the screen: one pixel at 96 pixels an inch, the pen
// rules' unit.
constexpr double kScreenUnitsPerMM = 1 / CanvasPens::PixelMM;

} // namespace

TGraphB::TGraphB(QWidget* parent) : TScrollableControl(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TGraphB::~TGraphB() {
  SetCurrentCanvas(nullptr);
}

void TGraphB::PlotChanged() {
  if (m_inReplot) {
    // The replot now running is followed by one more; one that itself
    // follows such a request asks for none, or an OnReplot that always
    // calls this would replot for ever.
    if (!m_chained) m_againAsked = true;
    return;
  }
  TGraphM::PlotChanged();
  if (m_updatePending) return;
  m_updatePending = true;
  update();
}

void TGraphB::RunReplot(TGraphM& Graph) {
  Graph.Start();
  try {
    if (OnReplot) OnReplot(Graph);
    if (&Graph == this) m_error.clear();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (&Graph == this) m_error = message;
    Worker::Log().WriteLn(message);
    // What was drawn before the failure is not to be trusted; the message
    // stands where a plot shows its errors.
    Graph.Finish();
    if (auto* record = dynamic_cast<TRecordingCanvas*>(Graph.CurrentCanvas()))
      record->Calls.clear();
    Graph.Start();
    Graph.Title1(message);
  }
  Graph.Finish();
}

void TGraphB::ReplotToRecord() {
  const QRect area = PaintRect();
  m_record =
      TRecordingCanvas(area.width(), area.height(), kScreenUnitsPerMM, TCanvasKind::ckScreen);
  SetCurrentCanvas(&m_record);
  m_chained = m_againAsked;
  m_inReplot = true;
  m_againAsked = false;
  ++m_replots;
  RunReplot(*this);
  m_inReplot = false;
  m_chained = false;
  SetCurrentCanvas(nullptr);
  m_recordSize = area.size();
  m_recorded = true;
  if (m_againAsked) {
    TGraphM::PlotChanged();
    m_updatePending = true;
    // After this paint, never inside it.
    QTimer::singleShot(0, this, [this] { update(); });
  }
}

void TGraphB::Paint(QPainter& Painter, const QRect& UpdateRect) {
  TScrollableControl::Paint(Painter, UpdateRect);
  m_updatePending = false;
  const QRect area = PaintRect();
  Painter.fillRect(area, Qt::white);
  if (area.isEmpty()) return;
  if (!RecordCalls || Invalid() || !m_recorded || area.size() != m_recordSize) ReplotToRecord();
  Painter.translate(area.topLeft());
  TPainterCanvas canvas(Painter, TCanvasKind::ckScreen, area.width(), area.height(),
                        kScreenUnitsPerMM);
  m_record.Replay(canvas);
}
