// The plot control: a graph that draws on a scrollable widget. One replot
// protocol serves the screen and every other output: OnReplot draws on the
// TGraphM it is handed. On screen the drawing is recorded, so a repaint
// without a change replays the record instead of calling OnReplot again.
#pragma once

#include <string>

#include <QImage>
#include <QSize>

#include "wutils/GraphM.h"
#include "wutils/gui/ScrollCtl.h"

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
  // The filter of the export dialog: the stream canvas classes, then PNG,
  // JPEG and BMP.
  static std::string ExportFilter();

protected:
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
  QSize m_recordSize;
  bool m_recorded = false;
  bool m_updatePending = false;
  bool m_inReplot = false;
  bool m_againAsked = false;
  bool m_chained = false; // this replot is the one a replot asked for
  int m_replots = 0;
  std::string m_error;
};
