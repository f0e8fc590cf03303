#include "wutils/gui/GraphB.h"

#include <exception>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/ExportG.h"
#include "wutils/Prompts.h"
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

void TGraphB::RunReplot(TGraphM& Graph, bool Rethrow) {
  Graph.Start();
  try {
    if (OnReplot) OnReplot(Graph);
    if (&Graph == this) m_error.clear();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (&Graph == this) m_error = message;
    Worker::Log().WriteLn(message);
    if (Rethrow) {
      Graph.Finish();
      throw;
    }
    // What was drawn before the failure is not to be trusted; the message
    // stands where a plot shows its errors.
    if (auto* record = dynamic_cast<TRecordingCanvas*>(Graph.CurrentCanvas())) {
      Graph.Finish();
      record->Calls.clear();
      Graph.Start();
    }
    Graph.Title1(message);
  }
  Graph.Finish();
}

void TGraphB::ReplotOn(TExportableCanvas& Canvas, bool Rethrow, TStream* TextStream) {
  TGraphM g;
  g.Options = Options;
  g.Font = Font;
  g.PageWidthMM = PageWidthMM;
  g.PageHeightMM = PageHeightMM;
  g.Visible = Visible;
  for (size_t i = 0; i < m_lineStyles.size(); ++i)
    g.GetLineStyles(int(i)) = m_lineStyles[i];
  for (size_t i = 0; i < m_markStyles.size(); ++i)
    g.GetMarkStyle(int(i)) = m_markStyles[i];
  g.SetCurrentCanvas(&Canvas);
  if (TextStream) g.SetTextStream(TextStream, false);
  RunReplot(g, Rethrow);
  g.SetTextStream(nullptr, false);
  g.SetCurrentCanvas(nullptr);
}

namespace {

std::string LowerExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = FileName.substr(dot);
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return e;
}

// The whole file goes to a temporary file beside the target, renamed over
// it only when everything was written.
void SaveWhole(const std::string& FileName, const QByteArray& Data) {
  QSaveFile f(QString::fromStdString(FileName));
  if (!f.open(QIODevice::WriteOnly) || f.write(Data) != Data.size() || !f.commit())
    throw EInOutError("Cannot create file \"" + FileName + "\". " + f.errorString().toStdString());
}

} // namespace

void TGraphB::ExportToFile(const std::string& FileName) {
  const std::string ext = LowerExtension(FileName);
  const char* bitmap = ext == ".png"                     ? "png"
                       : ext == ".jpg" || ext == ".jpeg" ? "jpg"
                       : ext == ".bmp"                   ? "bmp"
                                                         : nullptr;
  QByteArray data;
  if (bitmap) {
    const QSize size = PaintRect().size().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter p(&image);
      TPainterCanvas canvas(p, TCanvasKind::ckFile, size.width(), size.height(), kScreenUnitsPerMM);
      // A bitmap shows what the screen shows: a line a pixel wide is one
      // pixel, not every point of it.
      canvas.ThinPolylines = true;
      ReplotOn(canvas, true);
    }
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, bitmap);
    if (std::string_view(bitmap) == "jpg") writer.setQuality(90);
    if (!writer.write(image))
      throw EInOutError("Cannot create file \"" + FileName + "\". " +
                        writer.errorString().toStdString());
  } else {
    const TStreamCanvasClass& cls = ExportG::GetStreamCanvasClassFromFileName(FileName);
    TMemoryStream stream;
    const bool text = &cls == &TTextCanvas::Class;
    {
      std::unique_ptr<TCustomStreamCanvas> canvas = cls.Create(&stream, PageWidthMM, PageHeightMM);
      ReplotOn(*canvas, true, text ? &stream : nullptr);
    }
    const std::string s = stream.DataString();
    data = QByteArray(s.data(), qsizetype(s.size()));
  }
  SaveWhole(FileName, data);
}

std::string TGraphB::ExportFilter() {
  std::string filter;
  for (const TStreamCanvasClass* c : ExportG::StreamCanvasClasses()) {
    if (!filter.empty()) filter += '|';
    filter += std::string(c->Description) + '|' + c->Mask;
  }
  filter += "|PNG bitmap (*.png)|*.png|JPEG picture (*.jpg)|*.jpg|Windows bitmap (*.bmp)|*.bmp";
  return filter;
}

void TGraphB::ExecuteExport() {
  std::string name;
  if (!Prompts::Current().ChooseSaveFile("Export", ExportFilter(), name) || name.empty()) return;
  try {
    ExportToFile(name);
  } catch (const std::exception& e) {
    Prompts::Current().ErrorBox("Orvante", e.what());
  }
}

QImage TGraphB::ClipboardImage() {
  const QSize size = PaintRect().size().expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  TPainterCanvas canvas(p, TCanvasKind::ckClipboard, size.width(), size.height(),
                        kScreenUnitsPerMM);
  ReplotOn(canvas, false);
  return image;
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
