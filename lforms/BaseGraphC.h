// The one graph of every open data table: the lower graph G draws each
// table's points and fitted curve, the upper graph OC (behind a splitter,
// hidden at first) their obs - calc values; a status bar reads out the
// mouse and the size of a selection. Limits, texts and switches come from
// the shared axes dialog, which gets the automatic limits back. Printing
// and copying G put both graphs on one page, split as the window is, and
// (when asked) each table's fit details and data beside the graph.
#pragma once

#include <vector>

#include <QPointer>

#include "utils/MathSup.h"
#include "wutils/gui/MDIChildForm.h"

class QLabel;
class QResizeEvent;
class QShowEvent;
class QStatusBar;
class TBaseDataChild;
class TGraphB;
class TGraphD;
class TGraphM;
class TGraphPrintPreview;
class TSplit;

class TBaseGraphChild : public TMDIChildForm {
  Q_OBJECT
public:
  explicit TBaseGraphChild(QWidget* parent = nullptr);
  ~TBaseGraphChild() override;

  // The replot of G on any output (the screen, a printer, the clipboard, a
  // file canvas), and of OC; GReplot calls OCReplot for a printed or copied
  // page while OC is shown.
  void GReplot(TGraphM& o);
  void OCReplot(TGraphM& o);
  // The readout of the graph under the mouse.
  void GMouseMove(TGraphB& graph, double x, double y);
  // The limits completed with their margin and written to the axes
  // dialog, where a manual end replaces the computed one.
  void SetXLimits(TDPoint& limits);
  void CheckYLimits(TDPoint& limits);
  // The data tables in the order the main window made them.
  static std::vector<TBaseDataChild*> DataChildren();

  TGraphD* OC;
  TSplit* Split;
  TGraphD* G;
  QStatusBar* StatusBar;
  // The six panels: x, y, "Width", the selection's width and height, and
  // one more.
  QLabel* Panels[6];
  TGraphPrintPreview* GraphPrintPreview;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  bool m_shown = false;
};

namespace BaseGraphC {
// The window while it is open, else null.
extern QPointer<TBaseGraphChild> BaseGraphChild;
// Makes the window when there is none and brings it to the front.
TBaseGraphChild* ShowBaseGraphChild();
// Both graphs replot (a table's status changed).
void PlotChanged();
} // namespace BaseGraphC
