// The plot control: a graph that draws on a scrollable widget. One replot
// protocol serves the screen and every other output: OnReplot draws on the
// TGraphM it is handed. On screen the drawing is recorded, so a repaint
// without a change replays the record instead of calling OnReplot again.
#pragma once

#include <functional>
#include <string>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include "wutils/GraphM.h"
#include "wutils/gui/ScrollCtl.h"

class QContextMenuEvent;
class QMenu;
class QMouseEvent;
class QPrinter;
class TStream;

class TGraphB : public TScrollableControl, public TGraphM {
  Q_OBJECT
public:
  explicit TGraphB(QWidget* parent = nullptr);
  ~TGraphB() override;

  // On: a paint without a change of plot or size replays the record. Off:
  // every paint calls OnReplot.
  bool RecordCalls = true;

  // Marks the plot invalid and asks for one repaint; called from inside
  // OnReplot it asks for at most one further replot.
  void PlotChanged() override;

  // Without grFixedCharSize texts scale with the output: Font.Size points
  // on an output DesignWidthMM wide, in proportion on others. With it,
  // Font.Size points on every device.
  static constexpr double DesignWidthMM = 250;
  TGraphFont ScaledFont(double OutputWidthMM) const;

  // Replots to the screen's record now, as the next paint would, and asks
  // for that paint: a window that draws under its own busy flag sees the
  // products of OnReplot on return.
  void ReplotNow();
  // While this answers true (a calculation owns the data OnReplot reads) a
  // paint that needs a replot replays the last record instead, and
  // ReplotHeld() is set until the next replot.
  std::function<bool()> HoldReplot;
  bool ReplotHeld() const { return m_replotHeld; }
  // Draws onto the record of the last screen replot, in its mapping, and
  // shows it: marks that last until the next replot. Nothing before the
  // first replot.
  void DrawOnRecord(const std::function<void(TGraphM& Graph)>& Draw);

  // Screen replots since construction (tests and windows that show progress).
  int ReplotCount() const { return m_replots; }
  // The message of the last OnReplot that failed, empty after one that did
  // not.
  const std::string& ReplotError() const { return m_error; }
  // The record of the last screen replot, in drawing units.
  const TRecordingCanvas& Record() const { return m_record; }

  // Writes the plot to a file chosen by its extension: ".png", ".jpg"
  // (".jpeg") and ".bmp" a bitmap of the paint area's size, the vector
  // formats and ".txt" (the text form) at the page size. The file is
  // written whole to a temporary file and renamed over the old one, so a
  // failure (raised as EInOutError, or OnReplot's own exception) leaves an
  // existing file as it was.
  void ExportToFile(const std::string& FileName);
  // Asks for a file name (the export filter) and exports, showing a failure
  // as the system's error.
  void ExecuteExport();
  // The picture of the plot at the paint area's size, drawn for the
  // clipboard.
  QImage ClipboardImage();
  // The edit commands, callable by name (QMetaObject::invokeMethod).
  Q_INVOKABLE virtual void CopyToClipboard();
  Q_INVOKABLE bool CanCopyToClipboard() const { return true; }
  // Asks for a printer and prints.
  Q_INVOKABLE void Print();
  // Shows the print preview (TGraphPrintPreview) of this graph.
  Q_INVOKABLE void PrintPreview();
  // True once the graph has drawn (a PDF printer is always there).
  Q_INVOKABLE virtual bool CanPrint() const { return m_replots > 0; }
  // Prints one page: the plot fills Fraction of the printable area with
  // the page size's aspect kept, centred.
  void PrintTo(QPrinter& Printer, double Fraction = DefaultPrintFraction);
  // Prints one page with the plot in Area, in the printer's dots from the
  // printable area's corner.
  void PrintTo(QPrinter& Printer, const QRectF& Area);
  // Where PrintTo(Printer, Fraction) puts the plot.
  QRectF PrintRect(const QPrinter& Printer, double Fraction = DefaultPrintFraction) const;
  static constexpr double DefaultPrintFraction = 0.9;

  // Appends the graph's standard commands to a popup menu: copy, print,
  // preview, export, line widths and mark size, font, and the option
  // toggles (checked as the options stand when the menu is stuffed).
  void StuffPopupMenu(QMenu& Menu);
  // Lets the user choose the plot font through FontHook; replots once when
  // the font changed.
  bool ChooseFont();
  // The font chooser (QFontDialog by default); tests answer it. True when
  // the font was chosen.
  static std::function<bool(TGraphFont& Font, QWidget* Parent)> FontHook;
  // The line-width and mark-size command of the popup (the width dialog
  // without an apply action by default).
  static std::function<void(TGraphB& Graph)> LineWidthHook;
  // The mark-size command (the same dialog at its mark size by default).
  static std::function<void(TGraphB& Graph)> MarkSizeHook;

  // The filter of the export dialog: the stream canvas classes, then PNG,
  // JPEG and BMP.
  static std::string ExportFilter();

  // Zoom: a view transform of the picture (texts included); the world
  // window and OnReplot stay as they are. With Flag and a significant
  // selection the view zooms to the selection, otherwise it doubles about
  // the view's centre. Scroll bars pan while zoomed.
  void ZoomSelected(bool Flag);
  void ZoomOut();
  void ResetZoom();
  double Magnification() const { return m_zoom; }

  // The rubber band: a drag with the left button selects an area unless the
  // options hold grNoAreaSelection.
  bool AreaSelected() const { return m_areaSelected; }
  bool Selecting() const { return m_selecting; }
  // More than SmallX pixels wide or SmallY pixels high on screen.
  bool SignificantAreaSelected() const;
  // The current selection in data units: the drag's start corner, then its
  // end corner, not reordered. False without a selection.
  bool GetSelectedMathArea(double& X1, double& Y1, double& X2, double& Y2) const;
  // The last selection (left, top, right, bottom; top the larger y), kept
  // after the selection is removed. False before the first one.
  bool GetLastSelectedMathArea(double& Left, double& Top, double& Right, double& Bottom) const;
  void SetSelectedMathArea(double X1, double Y1, double X2, double Y2);
  void SetAreaSelected(bool Selected);
  // The rubber band shows its diagonal.
  bool DrawSelectionDiagonal = false;

  // The mouse in data units (the last position over the control).
  double MouseX() const { return WorldX(m_mouse.x()); }
  double MouseY() const { return WorldY(m_mouse.y()); }
  // The mouse lies inside the plot area.
  bool InPlotArea() const;
  // Data x values X1 and X2 are within SmallX pixels on screen.
  bool CloseToX(double X1, double X2) const;
  // The texts the callback gives for the plotted points under the mouse
  // (one line each, empty texts dropped) and the mouse position.
  std::string ShowGraphInfo(const std::function<std::string(int32_t I, int32_t J)>& Callback,
                            bool Always = true);
  // Drawing units (those OnReplot drew in) of a widget position, and back.
  QPointF ToDrawing(QPointF WidgetPos) const;
  QPointF ToWidget(QPointF Drawing) const;

  std::function<void(TGraphB& Graph, double X, double Y)> OnMouseMove;
  std::function<void(TGraphB& Graph, QMenu& Menu)> OnPopup;
  std::function<void(TGraphB& Graph, Qt::MouseButton Button, double X, double Y)> OnMouseDown;
  std::function<void(TGraphB& Graph, Qt::MouseButton Button, double X, double Y)> OnMouseUp;

  void ScrollBy(int DX, int DY) override;

protected:
  // The window's own commands first (OnPopup), then the graph's.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // The drawing's top-left corner in view: from the scroll bars while
  // zoomed.
  QPointF ZoomOrigin() const;
  void SetZoom(double Zoom, QPointF Origin);
  void SetZoomAbout(double Zoom, QPointF Centre);
  // The size OnReplot draws at on screen: the paint area without the bars
  // of a zoomed view.
  QSize DrawingSize() const;

  // A graph for another output with this graph's options, styles, font and
  // page size, drawn by OnReplot; the screen's plotted points stay as
  // they were. Rethrow: OnReplot's exception leaves this call.
  void ReplotOn(TExportableCanvas& Canvas, bool Rethrow, TStream* TextStream = nullptr);
  void Paint(QPainter& Painter, const QRect& UpdateRect) override;
  // Calls OnReplot between Start and Finish on the graph's current canvas;
  // an exception is logged and its message drawn as the first title line,
  // so it never leaves a paint event.
  void RunReplot(TGraphM& Graph, bool Rethrow = false);

private:
  void ReplotToRecord();

  TRecordingCanvas m_record{0, 0};
  double m_zoom = 1;
  QPointF m_mouse;              // drawing units
  QPointF m_selStart, m_selEnd; // drawing units
  bool m_settingZoom = false;
  bool m_selecting = false, m_areaSelected = false, m_haveLast = false;
  double m_last[4] = {0, 0, 0, 0};
  QSize m_recordSize;
  bool m_recorded = false;
  QImage m_picture; // the record replayed at m_pictureZoom and m_pictureOrigin
  bool m_pictureValid = false;
  double m_pictureZoom = 1;
  QPointF m_pictureOrigin;
  bool m_updatePending = false;
  bool m_replotHeld = false;
  bool m_inReplot = false;
  bool m_againAsked = false;
  bool m_chained = false; // this replot is the one a replot asked for
  int m_replots = 0;
  std::string m_error;
};
