/*
 * Draws one quantity of the baseline tool's fitted peaks against another and lets the user open,
 * show or mark peaks from the graph. The peaks stay in the tool's workspace W and are read again
 * at each plot, so no copy can go stale here. A changed control, a shown window or the tool's
 * PeakStatusChanged signal leads to YAxisChange, which replots through G->OnReplot and Plot. Plot
 * registers points under their peak index; a right click saves the hits, and the menu commands
 * hand the index or the selected region back to the tool.
 */
#include "orvante/gui/PeakResidual.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/gui/Baseline.h"
#include "orvante/spectrum/SpectrumWorkspace.h"
#include "utils/RunTime.h"
#include "wutils/GraphM.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

using PeakGroups::TPeakAxis;

namespace {

// The one window, or null. MakePeakResidualForm sets it and the destructor clears it, so it does
// not dangle if the window is deleted by another route.
TPeakResidualForm* g_form = nullptr;

// Good fits navy, the rest maroon (BGR colours).
constexpr TGraphicsColor Navy = 0x800000, Maroon = 0x000080;
// Numbers of the graph's mark styles: the constructor fills these two slots, and Plot picks one
// and takes the bar colour from it.
constexpr int GoodMark = 1, BadMark = 2;

// Relies on the list items standing in the order of the TPeakAxis values.
TPeakAxis Axis(const QComboBox* list) {
  return PeakGroups::AxisFromIndex(list->currentIndex());
}

// The running range of one quantity over the first pass.
struct TRange {
  int32_t Count = 0;
  double Min = 0, Max = 0;
  // Widens the range by the error on both sides, so whole error bars fit in the plot. Adding 5
  // with error 1 and then 7 with error 0.5 gives 4 to 7.5. Min and Max mean nothing while Count is
  // 0.
  void Add(double v, double err) {
    if (Count++ == 0) {
      Min = v - err;
      Max = v + err;
    } else {
      Min = std::min(Min, v - err);
      Max = std::max(Max, v + err);
    }
  }
};

} // namespace

// Signals are connected after the lists have their starting choice, so filling them does not set
// off replots of a half-built window.
TPeakResidualForm::TPeakResidualForm(QWidget* parent) : TSettingsForm(parent) {
  setObjectName(QStringLiteral("PeakResidualForm"));
  setWindowTitle(QStringLiteral("Peak Fits"));
  setWindowFlag(Qt::Window);

  G = new TGraphD(this);
  G->setObjectName(QStringLiteral("G"));
  G->Options.Include(TGraphOption::grColouredPens);
  G->Options.Include(TGraphOption::grForceSymmetricalMarks);
  G->RecordCalls = true;
  G->GetMarkStyle(GoodMark) = TMarkStyle(Navy, TMarkType::mtPlus, 2);
  G->GetMarkStyle(BadMark) = TMarkStyle(Maroon, TMarkType::mtPlusCircle, 2);
  const QFontMetrics fm(font());
  G->setMinimumSize(fm.averageCharWidth() * 30, fm.lineSpacing() * 8);

  OCPanel = new QWidget(this);
  OCPanel->setObjectName(QStringLiteral("OCPanel"));
  auto list = [this](const char* name, const char* hint) {
    auto* c = new QComboBox(OCPanel);
    c->setObjectName(QLatin1String(name));
    c->setToolTip(QLatin1String(hint));
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The baseline tool's upper-graph quantities: the index is the axis.
    for (const char* item : PeakGroups::PeakAxisNames)
      c->addItem(QLatin1String(item));
    return c;
  };
  YAxis = list("YAxis", "Select how to plot residual from fit");
  XAxis = list("XAxis", "Select what to plot residual from fit against");
  YAxis->setCurrentIndex(int(TPeakAxis::paPositionErr));
  XAxis->setCurrentIndex(int(TPeakAxis::paPosition));
  Label2 = new QLabel(QStringLiteral("&Y:"), OCPanel);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setBuddy(YAxis);
  Label3 = new QLabel(QStringLiteral("&X:"), OCPanel);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setBuddy(XAxis);
  const Buttons::TZoomButtons zoom = Buttons::ZoomButtons(OCPanel);
  zoom.ActOn(G);
  ZoomButton = zoom.Zoom;
  ZoomOutButton = zoom.ZoomOut;
  ResetZoomButton = zoom.ResetZoom;
  LogXCheck = Buttons::HintedCheckBox(OCPanel, "LogXCheck", "Log", "Take Log10(Abs(X))");
  LogYCheck = Buttons::HintedCheckBox(OCPanel, "LogYCheck", "Log", "Take Log10(Abs(Y))");
  HideBadCheck = Buttons::HintedCheckBox(OCPanel, "HideBadCheck", "Hide Bad",
                                         "Do not plot peaks found with errors");
  auto* row = new QHBoxLayout(OCPanel);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  for (QWidget* w :
       std::initializer_list<QWidget*>{Label2, YAxis, LogYCheck, Label3, XAxis, LogXCheck,
                                       HideBadCheck, ZoomButton, ZoomOutButton, ResetZoomButton})
    row->addWidget(w);
  row->addStretch(1);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(OCPanel);
  all->addWidget(G, 1);
  all->addWidget(StatusBar);

  GPopupMenu = new QMenu(this);
  GPopupMenu->setObjectName(QStringLiteral("GPopupMenu"));
  // The tag is 1 for marking good and 0 for marking bad, and the mark commands below read it back;
  // for the first three items it has no effect.
  auto item = [this](const char* name, const char* caption, const char* hint, int tag) {
    QAction* a = GPopupMenu->addAction(QLatin1String(caption));
    a->setObjectName(QLatin1String(name));
    a->setToolTip(QLatin1String(hint));
    a->setStatusTip(QLatin1String(hint));
    a->setData(tag);
    return a;
  };
  EditPointItem = item("EditPointItem", "&Fit Peak", "Open peak fitting window on this peak", 0);
  ShowTransitionItem = item("ShowTransitionItem", "&Show Peak", "Shift plot to show transition", 0);
  ShowandEditItem = item("ShowandEditItem", "Show and Fit",
                         "Open peak fitting window on this peak, and show in plot", 0);
  MarkBadItem = item("MarkBadItem", "Mark Ba&d", "Mark peak(s) as bad", 0);
  MarkGoodItem = item("MarkGoodItem", "Mark &Good", "Mark peak(s) as good", 1);
  MarkBadInsideItem =
      item("MarkBadInsideItem", "Mark Bad &Inside", "Mark peaks inside selected area as bad", 0);
  MarkBadOutsideItem =
      item("MarkBadOutsideItem", "Mark Bad &Outside", "Mark peaks outside selected area as bad", 0);
  MarkGoodInsideItem =
      item("MarkGoodInsideItem", "Mark Good Inside", "Mark peaks inside selected area as good", 1);
  MarkGoodOutsideItem = item("MarkGoodOutsideItem", "Mark Good Outside",
                             "Mark peaks outside selected area as good", 1);

  auto run = [this](QAction* a, std::function<void()> f) {
    connect(a, &QAction::triggered, this, [f] { GuiCommand::Run(f); });
  };
  run(EditPointItem, [this] { EditPointItemClick(); });
  run(ShowTransitionItem, [this] { ShowTransitionItemClick(); });
  run(ShowandEditItem, [this] { ShowandEditItemClick(); });
  for (QAction* a : {MarkBadItem, MarkGoodItem})
    run(a, [this, a] { MarkOK(a->data().toInt() == 1); });
  for (QAction* a : {MarkBadInsideItem, MarkGoodInsideItem})
    run(a, [this, a] { MarkAreaOK(a->data().toInt() == 1, false); });
  for (QAction* a : {MarkBadOutsideItem, MarkGoodOutsideItem})
    run(a, [this, a] { MarkAreaOK(a->data().toInt() == 1, true); });

  // Both lists and the three check boxes share this path, since a change in one of them can alter
  // the ranges as well as the points.
  auto change = [this] { GuiCommand::Run([this] { YAxisChange(); }); };
  for (QComboBox* c : {YAxis, XAxis})
    connect(c, &QComboBox::currentIndexChanged, this, change);
  for (QCheckBox* c : {LogXCheck, LogYCheck, HideBadCheck})
    connect(c, &QCheckBox::toggled, this, change);

  G->OnReplot = [this](TGraphM& graph) {
    if (isVisible()) Plot(graph);
  };
  G->OnMouseMove = [this](TGraphB&, double, double) { MouseMoved(); };
  // The menu receives the same action objects, not copies, so the enabling done in PreparePopup
  // shows in it. The hits have to be taken before that call, which needs to know whether there are
  // any.
  G->OnPopup = [this](TGraphB&, QMenu& menu) {
    // The hits at the mouse, kept for the commands the menu runs.
    (void)G->ShowGraphInfo(nullptr, false);
    PreparePopup(G->SaveMousePoints());
    menu.addActions(GPopupMenu->actions());
  };

  resize(fm.averageCharWidth() * 98, fm.lineSpacing() * 26);
  FollowTool();
  TakeDesignSnapshot();
}

// G is a child widget, destroyed by the QWidget base after this destructor has finished. Its
// callbacks capture this, so they are cleared first; otherwise a late replot or mouse event could
// reach a form already partly gone.
TPeakResidualForm::~TPeakResidualForm() {
  if (g_form == this) g_form = nullptr;
  G->OnReplot = nullptr;
  G->OnPopup = nullptr;
  G->OnMouseMove = nullptr;
}

// While the window is hidden OnReplot draws nothing, so the plot is brought up to date here. Qt
// already reports the widget as visible when it delivers this event, so YAxisChange replots at
// once.
void TPeakResidualForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
  GuiCommand::Run([this] { YAxisChange(); });
}

void TPeakResidualForm::resizeEvent(QResizeEvent* event) {
  TSettingsForm::resizeEvent(event);
  SizeHelpers::WrapPanel(OCPanel, m_wrapControls, -1, -1, -1, 2);
}

// Checks first that the window still listens to the current baseline tool, then replots at once if
// visible; a hidden window just tells the graph that its plot has changed.
void TPeakResidualForm::YAxisChange() {
  FollowTool();
  if (isVisible())
    G->ReplotNow();
  else
    G->PlotChanged();
}

// Gathers the axis choices together with the limits of the last plot. Plot calls it before working
// out new limits, so there the four limits are still the old ones, and Plot takes the new ones
// from the members instead.
PeakGroups::TPeakPlane TPeakResidualForm::Plane() const {
  PeakGroups::TPeakPlane p;
  p.XAxis = Axis(XAxis);
  p.YAxis = Axis(YAxis);
  p.LogX = LogXCheck->isChecked();
  p.LogY = LogYCheck->isChecked();
  p.HideBad = HideBadCheck->isChecked();
  p.XMin = m_plotXMin;
  p.XMax = m_plotXMax;
  p.YMin = m_plotYMin;
  p.YMax = m_plotYMax;
  return p;
}

void TPeakResidualForm::Plot(TGraphM& graph) {
  const TSpectrumWorkspace& w = BaselineFrm::BaselineForm()->W;
  const PeakGroups::TPeakPlane p = Plane();
  // The smaller of the two counts bounds the loop, so PeakFits is not read past its end when it
  // holds fewer entries than NPeaks.
  const int32_t n = std::min<int32_t>(w.NPeaks, int32_t(w.PeakFits.size()));
  graph.PlottedPoints.clear();
  graph.PlottedPoints.reserve(size_t(std::max(n, 0)));
  TRange xs, ys;
  int32_t good = 0;
  double tinyX = 0, tinyY = 0;
  // The first pass counts good peaks and finds the ranges; the second sets up the axes from them
  // and draws. Both apply the same skips, so a hidden bad peak does not stretch the axes.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      graph.Title1(Format("%d out of %d possible peaks", good, w.NPeaks));
      // The title is set even if there is nothing to draw; the limits then keep their earlier
      // values.
      if (xs.Count == 0 && ys.Count == 0) return;
      // A quantity without one valid value keeps a window of its own
      // that the edge marks of the other can sit on.
      if (xs.Count > 0) {
        // The margin is a thirtieth of the range in x and a twentieth in y. Values from 0 to 300
        // in x give -10 to 310, and -2 to 2 in y gives -2.2 to 2.2.
        const double m = (xs.Max - xs.Min) / 30;
        m_plotXMin = xs.Min - m;
        m_plotXMax = xs.Max + m;
      } else {
        m_plotXMin = m_plotXMax = 0;
      }
      if (ys.Count > 0) {
        const double m = 0.05 * (ys.Max - ys.Min);
        m_plotYMin = ys.Min - m;
        m_plotYMax = ys.Max + m;
      } else {
        m_plotYMin = m_plotYMax = 0;
      }
      graph.Map(m_plotXMin, m_plotXMax, m_plotYMin, m_plotYMax);
      graph.Scales(PeakGroups::AxisName(p.XAxis), PeakGroups::AxisName(p.YAxis));
      // Draws the line y = x over the larger span of both axes and leaves the cutting to the
      // clipping calls. With x from -10 to 310 and y from -2.2 to 2.2 it runs from (-10, -10) to
      // (310, 310), and the part inside the window is seen.
      const double lo = std::min(m_plotXMin, m_plotYMin), hi = std::max(m_plotXMax, m_plotYMax);
      graph.Style(0);
      graph.ClipPoint(lo, lo);
      graph.ClipJoin(hi, hi);
      // Taken after Map, because these lengths are compared below with error bars in axis units.
      tinyX = 0.5 * graph.CX();
      tinyY = 0.5 * graph.CY();
    }
    for (int32_t i = 0; i < n; ++i) {
      double x = 0, dx = 0, y = 0, dy = 0;
      const bool xValid = PeakGroups::GetVal(w, i, x, dx, p.XAxis, p.LogX);
      const bool yValid = PeakGroups::GetVal(w, i, y, dy, p.YAxis, p.LogY);
      if (!xValid && !yValid) continue;
      // A set HasErrors flag is what counts as good here. The count is taken before the Hide Bad
      // test and leaves out peaks with neither value valid, so the title does not change when bad
      // peaks are hidden.
      const bool isGood = w.PeakFits[size_t(i)].HasErrors;
      if (pass == 0 && isGood) ++good;
      if (p.HideBad && !(xValid && yValid && isGood)) continue;
      if (pass == 0) {
        if (xValid) xs.Add(x, dx);
        if (yValid) ys.Add(y, dy);
        continue;
      }
      // A missing value puts the peak on one edge of the window, chosen by the kind of axis, with
      // no error bar in that direction. The peak stays visible and can be clicked, and its valid
      // coordinate can still be read.
      if (!xValid) {
        x = PeakGroups::BadPeakAxisAtMin(p.XAxis) ? m_plotXMin : m_plotXMax;
        dx = 0;
      }
      if (!yValid) {
        y = PeakGroups::BadPeakAxisAtMin(p.YAxis) ? m_plotYMin : m_plotYMax;
        dy = 0;
      }
      const int mark = xValid && yValid && isGood ? GoodMark : BadMark;
      const TGraphicsColor colour = graph.GetMarkStyle(mark).Colour();
      // The peak index is registered with one drawn part, the x bar if there is one, then the y
      // bar, else the mark; the other parts get -1, so one peak is not hit twice. The final test
      // adds a mark only if both bars are short: with limits 0.4 and 0.1, errors 0.1 and 0.03 give
      // lengths 0.2 and 0.06, and the mark is drawn.
      if (dx > 0) {
        graph.ErrorBarX(x - dx, x + dx, y, colour, i, 0);
        if (dy > 0) graph.ErrorBarY(x, y - dy, y + dy, colour, -1, 0);
      } else if (dy > 0) {
        graph.ErrorBarY(x, y - dy, y + dy, colour, i, 0);
      } else {
        graph.Symbol(x, y, mark, i, 0, true);
        continue;
      }
      // Bars far shorter than a mark would leave the peak unseen: its mark
      // goes on them, not registered a second time.
      if (!(2 * dx >= tinyX) && !(2 * dy >= tinyY)) graph.Symbol(x, y, mark, -1, 0, true);
    }
  }
}

// Shows group, place in the group, group size and overall number, the last counted from 1. In
// group 3 running from first 10 to last 14, index 11 gives " #3.2/4 (12)"; last is taken as one
// past the end. An index outside the list gives an empty text.
std::string TPeakResidualForm::OnGetPointInfo(int32_t index, int32_t) {
  const TSpectrumWorkspace& w = BaselineFrm::BaselineForm()->W;
  if (index < 0 || index >= w.NPeaks) return {};
  int32_t first = 0, last = 0;
  const int32_t group = PeakGroups::FindGroup(w, index, first, last);
  return Format(" #%d.%d/%d (%d)", group, index - first + 1, last - first, index + 1);
}

void TPeakResidualForm::MouseMoved() {
  std::string text =
      G->ShowGraphInfo([this](int32_t i, int32_t j) { return OnGetPointInfo(i, j); }, true);
  // The status bar shows a single line, so line breaks between hits become spaces.
  std::replace(text.begin(), text.end(), '\n', ' ');
  StatusBar->showMessage(QString::fromStdString(text));
}

// Sorts the corners so that left <= right and bottom <= top in axis units, whichever way the area
// was dragged: corners (5, 1) and (2, 4) give left 2, right 5, bottom 1 and top 4. On false the
// outputs are left untouched.
bool TPeakResidualForm::Region(double& left, double& top, double& right, double& bottom) const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!G->SignificantAreaSelected() || !G->GetSelectedMathArea(x1, y1, x2, y2)) return false;
  left = std::min(x1, x2);
  right = std::max(x1, x2);
  bottom = std::min(y1, y2);
  top = std::max(y1, y2);
  return true;
}

// Single-peak commands need a hit under the mouse and area commands need a selected region, so the
// two sets of items are enabled independently.
void TPeakResidualForm::PreparePopup(bool hits) {
  for (QAction* a : {EditPointItem, ShowTransitionItem, ShowandEditItem, MarkBadItem, MarkGoodItem})
    a->setEnabled(hits);
  double left = 0, top = 0, right = 0, bottom = 0;
  const bool region = Region(left, top, right, bottom);
  for (QAction* a :
       {MarkBadInsideItem, MarkBadOutsideItem, MarkGoodInsideItem, MarkGoodOutsideItem})
    a->setEnabled(region);
  // The region is shown again as the selection the region items act on.
  if (region) G->SetSelectedMathArea(left, top, right, bottom);
}

// Uses the first saved hit. SavedPointOK is asked before SavedPoints[0] is read, with the present
// number of peaks, since the list may have changed after the click. A negative index belongs to a
// drawn part without a peak.
bool TPeakResidualForm::SavedPeak(int32_t& index) const {
  const TSpectrumWorkspace& w = BaselineFrm::BaselineForm()->W;
  if (!G->SavedPointOK(0, w.NPeaks) || G->SavedPoints[0].Index < 0) return false;
  index = G->SavedPoints[0].Index;
  return true;
}

void TPeakResidualForm::EditPointItemClick() {
  int32_t index = 0;
  if (SavedPeak(index)) BaselineFrm::BaselineForm()->FitPeak(index);
}

void TPeakResidualForm::ShowTransitionItemClick() {
  int32_t index = 0;
  if (SavedPeak(index)) BaselineFrm::BaselineForm()->ShowPeak(index);
}

void TPeakResidualForm::ShowandEditItemClick() {
  ShowTransitionItemClick();
  EditPointItemClick();
}

// Passes the whole graph and not one index, so the tool can work from the hits saved in it.
void TPeakResidualForm::MarkOK(bool good) {
  BaselineFrm::BaselineForm()->MarkOK(*G, good);
}

// The region is in the units of the current axes, so Plane() goes with it to tell the tool which
// quantities and log settings the edges refer to. Without a region nothing is marked.
void TPeakResidualForm::MarkAreaOK(bool good, bool outside) {
  double left = 0, top = 0, right = 0, bottom = 0;
  if (Region(left, top, right, bottom))
    BaselineFrm::BaselineForm()->MarkRegionOK(Plane(), left, top, right, bottom, good, outside);
}

// Returns early while the tool is the same one, so the signal is not connected again at each
// YAxisChange, which would replot several times per change. When the tool has been replaced, the
// old connection is cut before the new one is made.
void TPeakResidualForm::FollowTool() {
  TBaselineForm* tool = BaselineFrm::BaselineForm();
  if (m_tool == tool) return;
  if (m_tool) disconnect(m_tool, nullptr, this, nullptr);
  m_tool = tool;
  connect(tool, &TBaselineForm::PeakStatusChanged, this, [this] { YAxisChange(); });
}

namespace PeakResidualFrm {

// Gives null until MakePeakResidualForm has been called; it does not create the window.
TPeakResidualForm* PeakResidualForm() {
  return g_form;
}

// Creates the window on the first call and returns the same one later. It has no parent, so
// FreePeakResidualForm has to delete it.
TPeakResidualForm* MakePeakResidualForm() {
  if (!g_form) g_form = new TPeakResidualForm(nullptr);
  // "Peak Fit" brings the window up when it is done.
  BaselineFrm::ShowPeakFits = [] {
    if (g_form) TOverlayCalcForm::ReshowForm(g_form);
  };
  return g_form;
}

// The hook is removed before the window, so the tool cannot ask for a window that is being
// destroyed. Calling this without a window does no harm, since deleting null does nothing.
void FreePeakResidualForm() {
  BaselineFrm::ShowPeakFits = nullptr;
  delete g_form;
  g_form = nullptr;
}

} // namespace PeakResidualFrm
