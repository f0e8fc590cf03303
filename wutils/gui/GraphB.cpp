/*
 * Draws a plot through OnReplot into a recording canvas, then shows that record through a cached
 * picture under a zoom transform. PlotChanged requests a paint, Paint replots only when the record
 * is out of date, and the picture is rebuilt when the record or the view changed. File, clipboard
 * and printer output go through ReplotOn, which runs OnReplot on a temporary graph and leaves the
 * screen's record and mapping alone. Mouse positions and the selection are held in drawing units,
 * so they stay put while the view zooms or scrolls.
 */
#include "wutils/gui/GraphB.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTimer>

#include "utils/RunTime.h"
#include "utils/Streams.h"
#include "utils/TextStrm.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/ExportG.h"
#include "wutils/Prompts.h"
#include "wutils/gui/PrintPrev.h"
#include "wutils/gui/QtCanvas.h"
#include "wutils/gui/WidthFrm.h"

namespace {

// Device units of the screen: one pixel at 96 pixels an inch, the pen
// rules' unit.
constexpr double kScreenUnitsPerMM = 1 / CanvasPens::PixelMM;

} // namespace

TGraphB::TGraphB(QWidget* parent) : TScrollableControl(parent) {
  // Qt does not erase the background of an opaque widget, so Paint has to fill its area itself.
  // Mouse tracking delivers moves with no button down, which OnMouseMove and MouseX rely on.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

QSize TGraphB::DrawingSize() const {
  // The bars of a zoomed view cover part of the picture; they do not make
  // the drawing smaller, or zooming would change what is drawn.
  QSize s = PaintRect().size();
  if (VertScrollBar().Visible()) s.rwidth() += VertScrollBar().Extent();
  if (HorzScrollBar().Visible()) s.rheight() += HorzScrollBar().Extent();
  // A collapsed widget still gives 1 by 1, so images can be created and the zoom factors have a
  // size to divide.
  return s.expandedTo(QSize(1, 1));
}

TGraphB::~TGraphB() {
  // m_record is destroyed before the TGraphM base, so the base must not be left pointing at it.
  SetCurrentCanvas(nullptr);
}

// A font of 10 points becomes 5 on an output 125 mm wide and 20 on one 500 mm wide. A zero,
// negative or non-finite width leaves the size as chosen.
TGraphFont TGraphB::ScaledFont(double OutputWidthMM) const {
  TGraphFont f = Font;
  if (!Options.Contains(TGraphOption::grFixedCharSize) && OutputWidthMM > 0 &&
      std::isfinite(OutputWidthMM))
    f.Size = Font.Size * OutputWidthMM / DesignWidthMM;
  return f;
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
  // One update is enough until Paint clears the flag; the base has been told of the change by then
  // in either case.
  if (m_updatePending) return;
  m_updatePending = true;
  update();
}

// m_error follows the screen graph only, so a failed export or print does not change ReplotError.
// Exceptions not derived from std::exception pass straight through, without Finish.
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
      // The record is emptied after Finish, so anything Finish may still draw is dropped as well;
      // Start then opens a fresh drawing for the message. Canvases of other kinds cannot be
      // emptied and get the title on top of what they hold.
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
  // Device width over units per millimetre is the output's width in millimetres: 960 pixels at 96
  // an inch are 254 mm, which makes a 10 point font 10.16.
  g.Font = ScaledFont(Canvas.DeviceWidth() / Canvas.UnitsPerMM());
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
  // The stream and the canvas belong to the caller, so g lets go of them before it is destroyed.
  g.SetTextStream(nullptr, false);
  g.SetCurrentCanvas(nullptr);
}

namespace {

// Gives the extension with its dot, ASCII letters lowered: "a/Plot.PNG" gives ".png". A dot before
// the last slash belongs to a directory, so "v1.2/plot" gives an empty string.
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
  // The conditions run in order and stop at the first failure. Without a commit QSaveFile discards
  // its temporary file, so a short write never reaches the target.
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
  // The output is built completely in memory first; a replot or encoder that throws does so before
  // the disk is touched.
  QByteArray data;
  if (bitmap) {
    const QSize size = DrawingSize();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is encoded.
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
    // The class is recognised by its address, not its name. Only the text canvas also gets the
    // stream as the graph's text stream.
    const bool text = &cls == &TTextCanvas::Class;
    {
      // The canvas is destroyed at the end of this block, so whatever it writes on destruction is
      // in the stream before DataString reads it.
      std::unique_ptr<TCustomStreamCanvas> canvas = cls.Create(&stream, PageWidthMM, PageHeightMM);
      ReplotOn(*canvas, true, text ? &stream : nullptr);
    }
    const std::string s = stream.DataString();
    data = QByteArray(s.data(), qsizetype(s.size()));
  }
  SaveWhole(FileName, data);
}

// Entries are caption and mask pairs, all joined by '|', as in "PNG bitmap (*.png)|*.png".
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

// Works at DrawingSize and without the zoom, so a zoomed view still copies the whole plot. A
// failing OnReplot does not throw here; the image carries its message as the title.
QImage TGraphB::ClipboardImage() {
  const QSize size = DrawingSize();
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  TPainterCanvas canvas(p, TCanvasKind::ckClipboard, size.width(), size.height(),
                        kScreenUnitsPerMM);
  ReplotOn(canvas, false);
  return image;
}

namespace {

bool QtFontDialog(TGraphFont& Font, QWidget* Parent) {
  QFont f(QString::fromStdString(Font.Name));
  f.setPointSizeF(Font.Size);
  f.setBold(Font.Bold);
  f.setItalic(Font.Italic);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, f, Parent);
  if (!ok) return false;
  Font.Name = chosen.family().toStdString();
  // pointSizeF is -1 for a font whose size was set in pixels; the previous size is kept then.
  Font.Size = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : Font.Size;
  Font.Bold = chosen.bold();
  Font.Italic = chosen.italic();
  return true;
}

} // namespace

std::function<bool(TGraphFont&, QWidget*)> TGraphB::FontHook = QtFontDialog;
std::function<void(TGraphB&)> TGraphB::LineWidthHook = [](TGraphB& g) { WidthFrm::WidthDialog(g); };
std::function<void(TGraphB&)> TGraphB::MarkSizeHook = [](TGraphB& g) {
  WidthFrm::MarkSizeDialog(g);
};

bool TGraphB::ChooseFont() {
  // The hook edits a copy, so a cancelled dialog leaves Font untouched.
  TGraphFont f = Font;
  if (!FontHook || !FontHook(f, this)) return false;
  Font = f;
  PlotChanged();
  return true;
}

void TGraphB::StuffPopupMenu(QMenu& Menu) {
  Menu.addAction(QStringLiteral("&Copy"), this, [this] { CopyToClipboard(); });
  Menu.addAction(QStringLiteral("&Print..."), this, [this] { Print(); });
  Menu.addAction(QStringLiteral("Print Pre&view..."), this, [this] { PrintPreview(); });
  Menu.addAction(QStringLiteral("&Export..."), this, [this] { ExecuteExport(); });
  QAction* width = Menu.addAction(QStringLiteral("Line &Width..."), this, [this] {
    if (LineWidthHook) LineWidthHook(*this);
  });
  width->setEnabled(bool(LineWidthHook));
  QAction* mark = Menu.addAction(QStringLiteral("&Mark Size..."), this, [this] {
    if (MarkSizeHook) MarkSizeHook(*this);
  });
  mark->setEnabled(bool(MarkSizeHook));
  Menu.addAction(QStringLiteral("&Font..."), this, [this] { ChooseFont(); });
  // Two captions state the opposite of their option, so CheckedWhenPresent is false for them:
  // "Variable Char Size" is ticked while grFixedCharSize is absent. Triggering an entry flips the
  // option itself, which is right for both senses.
  struct TToggle {
    const char* Caption;
    TGraphOption Option;
    bool CheckedWhenPresent;
  };
  static constexpr TToggle toggles[] = {
      {"&Variable Char Size", TGraphOption::grFixedCharSize, false},
      {"&Limit Line Segments", TGraphOption::grUnlimitedSegmentLength, false},
      {"&Coloured", TGraphOption::grColouredPens, true}};
  for (const TToggle& t : toggles) {
    QAction* a = Menu.addAction(QString::fromLatin1(t.Caption));
    a->setCheckable(true);
    a->setChecked(Options.Contains(t.Option) == t.CheckedWhenPresent);
    const TGraphOption option = t.Option;
    connect(a, &QAction::triggered, this, [this, option] {
      if (Options.Contains(option))
        Options.Exclude(option);
      else
        Options.Include(option);
      PlotChanged();
    });
  }
}

void TGraphB::CopyToClipboard() {
  QGuiApplication::clipboard()->setImage(ClipboardImage());
}

QRectF TGraphB::PrintRect(const QPrinter& Printer, double Fraction) const {
  const QRectF page = Printer.pageLayout().paintRectPixels(Printer.resolution());
  const double f = Fraction > 0 && Fraction <= 1 ? Fraction : DefaultPrintFraction;
  const double aspect = PageHeightMM > 0 && PageWidthMM > 0 ? PageHeightMM / PageWidthMM : 0.68;
  double w = page.width() * f, h = w * aspect;
  if (h > page.height() * f) {
    h = page.height() * f;
    w = h / aspect;
  }
  // paintRectPixels is relative to the paper; the painter starts at the
  // printable area's corner.
  return {(page.width() - w) / 2, (page.height() - h) / 2, w, h};
}

void TGraphB::PrintTo(QPrinter& Printer, double Fraction) {
  PrintTo(Printer, PrintRect(Printer, Fraction));
}

void TGraphB::PrintTo(QPrinter& Printer, const QRectF& Area) {
  // Written as a negated test so that a NaN width or height is refused too.
  if (!(Area.width() > 0 && Area.height() > 0))
    throw EInOutError("The plot has no size on the page");
  QPainter p;
  if (!p.begin(&Printer)) throw EInOutError("Cannot start printing");
  // The canvas draws from (0, 0), so the painter's origin moves to the area's corner; the clip,
  // set after the move, is in the same shifted coordinates.
  p.translate(Area.topLeft());
  p.setClipRect(QRectF(0, 0, Area.width(), Area.height()));
  TPainterCanvas canvas(p, TCanvasKind::ckPrinter, Area.width(), Area.height(),
                        Printer.resolution() / 25.4);
  try {
    // An exception from OnReplot derived from std::exception ends up as a title on the page; the
    // handler below closes the painter for those that still get out.
    ReplotOn(canvas, false);
  } catch (...) {
    p.end();
    throw;
  }
  p.end();
}

void TGraphB::Print() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    PrintTo(printer);
  } catch (const std::exception& e) {
    Prompts::Current().ErrorBox("Orvante", e.what());
  }
}

void TGraphB::PrintPreview() {
  TGraphPrintPreview preview(this);
  preview.Graph = this;
  preview.exec();
}

void TGraphB::DrawOnRecord(const std::function<void(TGraphM& Graph)>& Draw) {
  // The mapping in force belongs to the record only while the record is the current canvas, so
  // without that there is nothing to draw on.
  if (!m_recorded || CurrentCanvas() != &m_record) return;
  Draw(*this);
  // A polyline still being collected goes into the record now, or the repaint would miss it. The
  // cached picture is then dropped because the record has grown; the plot is not marked changed,
  // since a replot would wipe these marks.
  FlushLine();
  m_pictureValid = false;
  update();
}

void TGraphB::ReplotNow() {
  ReplotToRecord();
  // The paint is already on its way, so a PlotChanged before it need not ask for another. If
  // nothing changes until then, that paint replays this record without calling OnReplot.
  m_updatePending = true;
  update();
}

void TGraphB::ReplotToRecord() {
  m_replotHeld = false;
  const QSize area = DrawingSize();
  // The graph holds a pointer to m_record, so it is detached while the record is replaced and
  // attached again afterwards.
  SetCurrentCanvas(nullptr);
  m_record =
      TRecordingCanvas(area.width(), area.height(), kScreenUnitsPerMM, TCanvasKind::ckScreen);
  SetCurrentCanvas(&m_record);
  // Example: OnReplot calls PlotChanged whenever it runs. The first replot has m_chained false, so
  // m_againAsked becomes true and a second one is scheduled. The second takes that request over as
  // m_chained, ignores the new call and schedules nothing.
  m_chained = m_againAsked;
  m_inReplot = true;
  m_againAsked = false;
  ++m_replots;
  // The graph's own font is the user's choice; the replot sees it sized for
  // this output.
  const TGraphFont chosen = Font;
  // Font is swapped only for the duration of the replot and restored on both ways out. A Font
  // assigned inside a screen OnReplot is therefore lost on return.
  Font = ScaledFont(area.width() / kScreenUnitsPerMM);
  try {
    RunReplot(*this);
  } catch (...) {
    Font = chosen;
    m_inReplot = false;
    throw;
  }
  Font = chosen;
  m_inReplot = false;
  m_chained = false;
  // The record stays the current canvas, so that the mapping of the last
  // replot answers mouse queries.
  m_recordSize = area;
  m_recorded = true;
  m_pictureValid = false;
  if (m_againAsked) {
    // The base version marks the plot invalid without posting an update; the override would post
    // one at once, while this code may be running inside Paint. The pending flag is set by hand
    // because the timer brings the update.
    TGraphM::PlotChanged();
    m_updatePending = true;
    // After this paint, never inside it.
    QTimer::singleShot(0, this, [this] { update(); });
  }
}

void TGraphB::Paint(QPainter& Painter, const QRect& UpdateRect) {
  TScrollableControl::Paint(Painter, UpdateRect);
  // Cleared before the replot, because ReplotToRecord sets it again when one more replot is due.
  m_updatePending = false;
  const QRect area = PaintRect();
  Painter.fillRect(area, Qt::white);
  if (area.isEmpty()) return;
  if (!RecordCalls || Invalid() || !m_recorded || DrawingSize() != m_recordSize) {
    // HoldReplot is consulted only when there is a record to show instead; the first paint replots
    // in any case.
    if (m_recorded && HoldReplot && HoldReplot())
      m_replotHeld = true;
    else
      ReplotToRecord();
  }
  // The record replayed at the view in force is kept as a picture: a paint
  // that only uncovers the control (a dialog closed over it, the rubber
  // band moved) copies pixels instead of drawing every recorded point.
  const QPointF o = ZoomOrigin();
  const qreal ratio = devicePixelRatioF();
  // The picture is made in device pixels to stay sharp: an area of 400 by 300 at ratio 1.5 needs
  // 600 by 450.
  const QSize pixels = (QSizeF(area.size()) * ratio).toSize();
  if (!m_pictureValid || m_pictureZoom != m_zoom || m_pictureOrigin != o ||
      m_picture.size() != pixels) {
    m_picture = QImage(pixels, QImage::Format_RGB32);
    m_picture.setDevicePixelRatio(ratio);
    m_picture.fill(Qt::white);
    QPainter p(&m_picture);
    p.setRenderHints(Painter.renderHints());
    // The canvas takes the size the record was made at, which differs from the present one when a
    // replot is held after a resize.
    TPainterCanvas canvas(p, TCanvasKind::ckScreen, m_recordSize.width(), m_recordSize.height(),
                          kScreenUnitsPerMM);
    // The offset is in zoomed pixels: with zoom 2 and origin (100, 50) it is (-200, -100), which
    // puts drawing point (100, 50) in the view's corner.
    if (m_zoom != 1) canvas.SetZoom(m_zoom, -o * m_zoom);
    m_record.Replay(canvas);
    m_pictureValid = true;
    m_pictureZoom = m_zoom;
    m_pictureOrigin = o;
  }
  Painter.drawImage(QPointF(area.topLeft()), m_picture);
  Painter.translate(area.topLeft());
  if (m_selecting || m_areaSelected) {
    // Over the picture, never into the record.
    const QPointF a = ToWidget(m_selStart) - area.topLeft(),
                  b = ToWidget(m_selEnd) - area.topLeft();
    QPen pen(Qt::black, 0, Qt::DotLine);
    pen.setCosmetic(true);
    Painter.setPen(pen);
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(QRectF(a, b).normalized());
    if (DrawSelectionDiagonal) Painter.drawLine(a, b);
  }
}

// Scroll positions count zoomed pixels, so position 300 at zoom 2 is 150 drawing units.
QPointF TGraphB::ZoomOrigin() const {
  if (m_zoom == 1) return {};
  return {HorzScrollBar().Position() / m_zoom, VertScrollBar().Position() / m_zoom};
}

// With zoom 2, origin x 150 and the paint area at 0, widget x 100 is drawing x 200. ToWidget is
// the exact inverse: (200 - 150) * 2 = 100.
QPointF TGraphB::ToDrawing(QPointF WidgetPos) const {
  return (WidgetPos - QPointF(PaintRect().topLeft())) / m_zoom + ZoomOrigin();
}

QPointF TGraphB::ToWidget(QPointF Drawing) const {
  return (Drawing - ZoomOrigin()) * m_zoom + QPointF(PaintRect().topLeft());
}

void TGraphB::SetZoom(double Zoom, QPointF Origin) {
  // Past this a pixel is a millionth of the view: nothing more to see, and
  // the transform stays far from overflow.
  constexpr double kMaxZoom = 1e6;
  const QSize drawing = DrawingSize();
  // NaN and infinity both become 1, since clamp alone cannot deal with NaN.
  m_zoom = std::clamp(std::isfinite(Zoom) ? Zoom : 1.0, 1.0, kMaxZoom);
  const double w = drawing.width(), h = drawing.height();
  TControlScrollBarEx& hb = HorzScrollBar();
  TControlScrollBarEx& vb = VertScrollBar();
  // Moving the bars may call ScrollBy; the flag holds back its updates so that the one at the end
  // covers them all.
  m_settingZoom = true;
  // Bars first: they take part of the view.
  hb.SetRange(m_zoom == 1 ? 0 : 1);
  vb.SetRange(m_zoom == 1 ? 0 : 1);
  UpdateScrollBars();
  const double vw = GetPaintWidth(), vh = GetPaintHeight();
  const double ox = std::clamp(Origin.x(), 0.0, std::max(0.0, w - vw / m_zoom));
  const double oy = std::clamp(Origin.y(), 0.0, std::max(0.0, h - vh / m_zoom));
  // Example: a drawing 800 wide at zoom 2 with 784 pixels of view gives a range of 1600 - 784 =
  // 816. The largest origin is 800 - 392 = 408, which is position 816, so both limits agree. The
  // minimum of 1 while zoomed keeps the bar that the view size was measured with.
  hb.SetRange(m_zoom == 1 ? 0 : std::max(1, int(std::lround(w * m_zoom - vw))));
  vb.SetRange(m_zoom == 1 ? 0 : std::max(1, int(std::lround(h * m_zoom - vh))));
  hb.SetPageSize(int(vw));
  vb.SetPageSize(int(vh));
  hb.SetPosition(int(std::lround(ox * m_zoom)));
  vb.SetPosition(int(std::lround(oy * m_zoom)));
  m_settingZoom = false;
  update();
}

void TGraphB::ScrollBy(int, int) {
  // The picture is replayed at the new origin; nothing to move by pixels.
  if (!m_settingZoom) update();
}

void TGraphB::ZoomSelected(bool Flag) {
  const double w = DrawingSize().width(), h = DrawingSize().height();
  if (Flag && SignificantAreaSelected()) {
    const QRectF r = QRectF(m_selStart, m_selEnd).normalized();
    // One scale both ways: texts and marks keep their shape.
    const double zx = r.width() > 0 ? w / r.width() : HUGE_VAL;
    const double zy = r.height() > 0 ? h / r.height() : HUGE_VAL;
    const double z = std::min(zx, zy);
    m_areaSelected = false;
    SetZoomAbout(z, r.center());
    return;
  }
  const QPointF view(GetPaintWidth(), GetPaintHeight());
  // Half the view in drawing units is added to the origin: at zoom 2, origin 100 and a view 800
  // wide, the centre is 300.
  const QPointF centre = ZoomOrigin() + view / (2 * m_zoom);
  const double z = m_zoom * 2;
  SetZoomAbout(z, centre);
}

void TGraphB::ZoomOut() {
  const QPointF view(GetPaintWidth(), GetPaintHeight());
  // Halving stops at 1, where the whole drawing is in view.
  SetZoomAbout(std::max(1.0, m_zoom / 2), ZoomOrigin() + view / (2 * m_zoom));
}

void TGraphB::SetZoomAbout(double Zoom, QPointF Centre) {
  // The view's size once the bars are in place decides the origin.
  SetZoom(Zoom, {});
  const QPointF view(GetPaintWidth(), GetPaintHeight());
  SetZoom(Zoom, Centre - view / (2 * m_zoom));
}

void TGraphB::ResetZoom() {
  SetZoom(1, {});
}

bool TGraphB::SignificantAreaSelected() const {
  if (!m_areaSelected) return false;
  // The thresholds are screen pixels, so the drag is scaled by the zoom: 3 drawing units at zoom 4
  // count as 12 pixels. Enough extent in one direction is sufficient.
  const QPointF d = (m_selEnd - m_selStart) * m_zoom;
  return std::abs(d.x()) > GraphI::SmallX || std::abs(d.y()) > GraphI::SmallY;
}

bool TGraphB::GetSelectedMathArea(double& X1, double& Y1, double& X2, double& Y2) const {
  // Answers during a drag as well. The corners are drawing units converted through the present
  // mapping, so after a replot with another window the same rectangle stands for other data.
  if (!m_areaSelected && !m_selecting) return false;
  X1 = WorldX(m_selStart.x());
  Y1 = WorldY(m_selStart.y());
  X2 = WorldX(m_selEnd.x());
  Y2 = WorldY(m_selEnd.y());
  return true;
}

bool TGraphB::GetLastSelectedMathArea(double& Left, double& Top, double& Right,
                                      double& Bottom) const {
  if (!m_haveLast) return false;
  Left = m_last[0];
  Top = m_last[1];
  Right = m_last[2];
  Bottom = m_last[3];
  return true;
}

void TGraphB::SetSelectedMathArea(double X1, double Y1, double X2, double Y2) {
  // Uses the mapping in force now. The remembered selection in m_last is left alone; only a
  // finished drag writes it.
  m_selStart = {ProcX(X1), ProcY(Y1)};
  m_selEnd = {ProcX(X2), ProcY(Y2)};
  m_areaSelected = true;
  update();
}

void TGraphB::SetAreaSelected(bool Selected) {
  if (Selected == m_areaSelected) return;
  // Setting true again brings back the rectangle still stored in m_selStart and m_selEnd.
  m_areaSelected = Selected;
  m_selecting = m_selecting && Selected;
  update();
}

bool TGraphB::InPlotArea() const {
  double x1, x2, y1, y2;
  MapArg(x1, x2, y1, y2);
  // An axis can run against the drawing's direction, so the corners are sorted before the test.
  // Points on the edge count as inside.
  const double l = std::min(ProcX(x1), ProcX(x2)), r = std::max(ProcX(x1), ProcX(x2));
  const double t = std::min(ProcY(y1), ProcY(y2)), b = std::max(ProcY(y1), ProcY(y2));
  return m_mouse.x() >= l && m_mouse.x() <= r && m_mouse.y() >= t && m_mouse.y() <= b;
}

bool TGraphB::CloseToX(double X1, double X2) const {
  return std::abs(ProcX(X1) - ProcX(X2)) * m_zoom <= GraphI::SmallX;
}

std::string TGraphB::ShowGraphInfo(const std::function<std::string(int32_t I, int32_t J)>& Callback,
                                   bool Always) {
  std::string s;
  // ShowPointInfo is given no position, so FindHits must run just before it with the mouse in
  // drawing units.
  if (FindHits(m_mouse.x(), m_mouse.y()) > 0 && Callback) s = ShowPointInfo(Callback);
  // Without Always, a mouse away from any point that yields text gives an empty string; otherwise
  // the position is the last line.
  if (!Always && s.empty()) return s;
  if (!s.empty() && s.back() != '\n') s += '\n';
  std::string pos;
  GraphM::AppendFloatText(pos, MouseX());
  pos += ", ";
  GraphM::AppendFloatText(pos, MouseY());
  return s + pos;
}

void TGraphB::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  if (OnPopup) {
    OnPopup(*this, menu);
    // The separator is added only when OnPopup put something above it.
    if (!menu.isEmpty()) menu.addSeparator();
  }
  StuffPopupMenu(menu);
  menu.exec(event->globalPos());
}

void TGraphB::mousePressEvent(QMouseEvent* event) {
  // Stored before the handler is called, because MouseX and MouseY are computed from it.
  m_mouse = ToDrawing(event->position());
  if (event->button() == Qt::LeftButton && !Options.Contains(TGraphOption::grNoAreaSelection)) {
    m_selecting = true;
    m_areaSelected = false;
    // Both corners start at the press, so a click without a move ends as a selection of no size.
    m_selStart = m_selEnd = m_mouse;
    update();
  }
  if (OnMouseDown) OnMouseDown(*this, event->button(), MouseX(), MouseY());
}

void TGraphB::mouseMoveEvent(QMouseEvent* event) {
  m_mouse = ToDrawing(event->position());
  if (m_selecting) {
    m_selEnd = m_mouse;
    update();
  }
  if (OnMouseMove) OnMouseMove(*this, MouseX(), MouseY());
}

void TGraphB::mouseReleaseEvent(QMouseEvent* event) {
  m_mouse = ToDrawing(event->position());
  // Releasing another button during a left drag does not end it.
  if (m_selecting && event->button() == Qt::LeftButton) {
    m_selecting = false;
    m_selEnd = m_mouse;
    // Set even for a plain click; SignificantAreaSelected tells a real drag from one.
    m_areaSelected = true;
    double x1 = WorldX(m_selStart.x()), y1 = WorldY(m_selStart.y());
    double x2 = WorldX(m_selEnd.x()), y2 = WorldY(m_selEnd.y());
    // Reordered whatever the drag's direction: from data point (5, 1) to (2, 8) gives left 2, top
    // 8, right 5, bottom 1. The values are data units, so later replots do not shift them.
    m_last[0] = std::min(x1, x2);
    m_last[1] = std::max(y1, y2);
    m_last[2] = std::max(x1, x2);
    m_last[3] = std::min(y1, y2);
    m_haveLast = true;
    update();
  }
  // Called last, so a handler can already read the finished selection or zoom to it.
  if (OnMouseUp) OnMouseUp(*this, event->button(), MouseX(), MouseY());
}
