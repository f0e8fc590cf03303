/*
 * Draws the open data tables into two linked graphs, on screen or on paper. The constructor hands
 * the graphs callbacks, so a replot of either one enters GReplot or OCReplot, and mouse moves over
 * both end in GMouseMove. A replot asks the tables for their limits, adds margins, lets the shared
 * axes dialog override them, sets the mapping and then has the tables draw themselves. For a
 * printer or the clipboard, GReplot also places the upper graph by calling OCReplot on the same
 * canvas. No limits are kept between replots.
 */
#include "lforms/BaseGraphC.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QDate>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include "lforms/Axes.h"
#include "lforms/BaseDataC.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/PrintPrev.h"
#include "wutils/gui/Split.h"

namespace BaseGraphC {
// A QPointer because the window deletes itself on close (WA_DeleteOnClose): it then reads null,
// and the next ShowBaseGraphChild makes a new window.
QPointer<TBaseGraphChild> BaseGraphChild;
} // namespace BaseGraphC

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void SetUpGraph(TGraphD* g) {
  g->setCursor(Qt::CrossCursor);
  g->PageWidthMM = 250;
  g->PageHeightMM = 170;
  g->Options = TGraphOptions{TGraphOption::grFixedCharSize, TGraphOption::grPensHaveWidth,
                             TGraphOption::grColouredPens, TGraphOption::grPensHaveStyle,
                             TGraphOption::grForceSymmetricalMarks};
}

} // namespace

TBaseGraphChild::TBaseGraphChild(QWidget* parent) : TMDIChildForm(parent) {
  setObjectName(QStringLiteral("BaseGraphChild"));
  setWindowTitle(QStringLiteral("Graph"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* panes = new QWidget(this);
  OC = new TGraphD(panes);
  OC->setObjectName(QStringLiteral("OC"));
  G = new TGraphD(panes);
  G->setObjectName(QStringLiteral("G"));
  SetUpGraph(OC);
  SetUpGraph(G);
  OC->RecordCalls = true;
  G->RecordCalls = false;
  G->GetLineStyles(0) = TLineStyle(GStyles::gcBlack, 0, 0);
  G->GetLineStyles(1) = TLineStyle(GStyles::gcBlack, 0, 0);
  Split = new TSplit(panes, OC, G, TSplitAlign::alTop);
  Split->AutoHide = true;
  Split->SetBeveled(false);
  if (QSplitterHandle* h = Split->Handle()) {
    h->setToolTip(QStringLiteral("Resize Plots"));
    h->setStatusTip(QStringLiteral("Drag to resize, show or hide normal and obs-calc plots"));
  }
  Split->Splitter()->setHandleWidth(5);
  layout->addWidget(panes, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  // With a digit 10 pixels wide, the first panel gets at least 70 * 10 / 8 = 87 pixels, by integer
  // division.
  const int widths[6] = {70, 60, 50, 70, 60, 50};
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  for (int i = 0; i < 6; ++i) {
    Panels[i] = new QLabel(StatusBar);
    Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
    // The design's pixel widths at an 8-pixel digit, in this font.
    Panels[i]->setMinimumWidth(widths[i] * digit / 8);
    if (i != 2) Panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusBar->addWidget(Panels[i]);
  }
  Panels[2]->setText(QStringLiteral("Width"));
  layout->addWidget(StatusBar);

  GraphPrintPreview = new TGraphPrintPreview(this);
  GraphPrintPreview->Graph = G;
  GraphPrintPreview->DefaultFraction = 0.9;
  GraphPrintPreview->SetOptions(TPreviewOptions{
      TPreviewOption::poPrint, TPreviewOption::poPrintSetup, TPreviewOption::poOrientation,
      TPreviewOption::poPages, TPreviewOption::poCentre, TPreviewOption::poDefault,
      TPreviewOption::poZoom, TPreviewOption::poClose});

  // These callbacks capture this, so the destructor has to take them back.
  G->OnReplot = [this](TGraphM& o) { GReplot(o); };
  OC->OnReplot = [this](TGraphM& o) { OCReplot(o); };
  G->OnMouseMove = [this](TGraphB& g, double x, double y) { GMouseMove(g, x, y); };
  OC->OnMouseMove = [this](TGraphB& g, double x, double y) { GMouseMove(g, x, y); };
  Split->OnMoved = [this] { Split->ParentResized(); };

  Split->OneWindowVisible(G);
  const QFontMetrics fm(font());
  resize(fm.averageCharWidth() * 70, fm.lineSpacing() * 26);
}

// The graphs are child widgets, deleted by the base class after this body has run. Their callbacks
// are cleared here so that a late replot or mouse event cannot call into a window that is already
// partly destroyed.
TBaseGraphChild::~TBaseGraphChild() {
  if (BaseGraphC::BaseGraphChild == this) BaseGraphC::BaseGraphChild = nullptr;
  G->OnReplot = nullptr;
  OC->OnReplot = nullptr;
  G->OnMouseMove = nullptr;
  OC->OnMouseMove = nullptr;
}

void TBaseGraphChild::resizeEvent(QResizeEvent* event) {
  TMDIChildForm::resizeEvent(event);
  Split->ParentResized();
}

void TBaseGraphChild::showEvent(QShowEvent* event) {
  TMDIChildForm::showEvent(event);
  Split->ParentResized();
  // The panes have their sizes only now: G alone at first; dragging the
  // bar shows OC.
  if (!m_shown) Split->OneWindowVisible(G);
  // Later shows keep the panes as the user left them.
  m_shown = true;
}

std::vector<TBaseDataChild*> TBaseGraphChild::DataChildren() {
  std::vector<TBaseDataChild*> r;
  for (int32_t i = 0; i < MDIChildForm::GetMDIChildCount(); ++i)
    if (auto* t = qobject_cast<TBaseDataChild*>(MDIChildForm::GetMDIChildren(i))) r.push_back(t);
  return r;
}

// X is the lower end and Y the upper. The margin is 5% of the span on each side: 0 .. 10 becomes
// -0.5 .. 10.5. A single x value has no span and gets 1 instead, so 3 .. 3 becomes 2 .. 4.
void TBaseGraphChild::SetXLimits(TDPoint& l) {
  double m = 0.05 * (l.Y - l.X);
  if (m == 0) m = 1;
  l.X -= m;
  l.Y += m;
  Axes::AxesDlg()->SetXLimits(l);
}

// A NaN lower end means that no table gave a y value; the window then starts as 0 .. 1 and, with
// the margin, becomes -0.05 .. 1.05.
void TBaseGraphChild::CheckYLimits(TDPoint& l) {
  if (std::isnan(l.X)) {
    l.X = 0;
    l.Y = 1;
  }
  // No widening of a window with equal ends here: the graph's mapping
  // widens it when it maps.
  const double m = 0.05 * (l.Y - l.X);
  l.X -= m;
  l.Y += m;
  Axes::AxesDlg()->SetYLimits(l);
}

namespace {

// The x limits the dialog fixes; the automatic ends are left to the pass.
void ManualXLimits(TAxesDlg& ax, TDataLimits& l, bool& autoMin, bool& autoMax) {
  autoMin = ax.GetAuto(1);
  autoMax = ax.GetAuto(2);
  // Fixed ends are filled in before the pass, because DetermineLimits uses them to leave out rows
  // beyond them.
  if (!autoMin) l.XMin = ax.GetDouble(1);
  if (!autoMax) l.XMax = ax.GetDouble(2);
}

} // namespace

// The order matters: x limits come from the data first, the fitted curves are then measured across
// the finished x window, and y is settled last.
void TBaseGraphChild::GReplot(TGraphM& o) {
  TAxesDlg& ax = *Axes::AxesDlg();
  const std::vector<TBaseDataChild*> tables = DataChildren();
  TDataLimits l;
  bool autoMin, autoMax;
  ManualXLimits(ax, l, autoMin, autoMax);
  // The counters and limits are shared by all tables, so each table widens what the earlier ones
  // found: x values 0 .. 5 and 3 .. 8 give 0 .. 8.
  int32_t NX = 0, NY = 0;
  for (TBaseDataChild* t : tables)
    t->DetermineLimits(l, NY, NX, autoMin, autoMax, false, false, -1);
  // Without an x value an automatic end has nothing to stand on. With both ends fixed, drawing
  // goes on even if no row lies between them.
  if (NX == 0 && (autoMin || autoMax)) return;
  TDPoint x{l.XMin, l.XMax};
  SetXLimits(x);
  l.XMin = x.X;
  l.XMax = x.Y;
  // The curves matter for y only if at least one y end is automatic. This pass goes on from the
  // same limits and NY, so it can widen the range of the points but not narrow it.
  if ((ax.GetAuto(3) || ax.GetAuto(4)) && ax.GetAuto(150))
    for (TBaseDataChild* t : tables)
      t->DetermineLimits(l, NY, NX, autoMin, autoMax, true, false, -1);
  TDPoint y{NY > 0 ? l.YMin : NaN, NY > 0 ? l.YMax : NaN};
  CheckYLimits(y);

  o.Title1(ax.GetString(105));
  double xl, xr, yl, yu;
  o.PSpaceArg(xl, xr, yl, yu);
  double yg = yu, yo = yl;
  const bool paper = o.IsPrinter() || o.IsClipboard();
  if (o.IsPrinter() && ax.GetAuto(151)) {
    const double h = std::round(o.CellHeight());
    const int justify = o.Justify();
    o.SetJustify(GStyles::jLeft + GStyles::jTop);
    o.TextI(0, 0, QDate::currentDate().toString(Qt::ISODate).toStdString());
    // The blocks are measured before any is written, since both the choice to show the data and
    // the left edge of the graph depend on all of them. With h = 20 and blocks 100 and 160 high,
    // total is 40 + 120 + 180 = 340.
    double w = 0, total = 2 * h;
    for (TBaseDataChild* t : tables) {
      const TDevPoint size = t->GetInfoSize(o);
      w = std::max(w, size.X);
      total += size.Y + h;
    }
    // Device y grows downwards here: the blocks start three lines down.
    double at = 3 * h;
    // One decision for all tables: either each block lists its data or none does.
    const bool showData = o.OutputHeight() >= total;
    for (TBaseDataChild* t : tables) {
      t->ShowInfo(at, showData, o);
      at += h;
    }
    o.SetJustify(justify);
    // The graph starts right of the widest block, as a fraction of the output width: w = 300,
    // characters 10 wide and an output 1000 wide give 0.32.
    xl = (2 * o.AvCharWidth() + w) / o.OutputWidth();
  }
  const bool ocShown = Split->PaneVisible(OC);
  if (paper && ocShown) {
    const QSplitterHandle* handle = Split->Handle();
    const QWidget* panes = Split->Splitter();
    // The middle of the splitter bar, measured down from the top of the panes, is carried over to
    // the page, where y grows upwards. With yl = 0.1, yu = 0.9 and the bar at 120 of 400, f = 0.3
    // and s = 0.66; G then ends at 0.61 and OC starts at 0.71, a gap as high as the bottom margin.
    const double mid = handle ? handle->geometry().top() + handle->height() / 2.0 : 0;
    const double f = panes->height() > 0 ? mid / panes->height() : 0.5;
    const double s = yu - f * (yu - yl);
    yg = s - yl / 2;
    yo = s + yl / 2;
  }
  if (o.Visible) {
    o.PSpace(xl, xr, yl, yg);
    o.Style(0);
    o.Map(x.X, x.Y, y.X, y.Y);
    o.StyleT(ax.AxisStyle());
    // The first table names the axes for all. The list can be empty here when both x ends are
    // fixed.
    if (!tables.empty()) o.Scales(tables.front()->GetXLabel(), tables.front()->GetYLabel());
    for (TBaseDataChild* t : tables)
      t->PlotData(o);
  }
  if (paper && ocShown) {
    // Done after G is complete, because OCReplot replaces the mapping that G's points and curves
    // are drawn with.
    o.PSpace(xl, xr, yo, yu);
    OCReplot(o);
  }
}

void TBaseGraphChild::OCReplot(TGraphM& o) {
  TAxesDlg& ax = *Axes::AxesDlg();
  const std::vector<TBaseDataChild*> tables = DataChildren();
  TDataLimits l;
  bool autoMin, autoMax;
  ManualXLimits(ax, l, autoMin, autoMax);
  int32_t NX = 0, NY = 0;
  for (TBaseDataChild* t : tables)
    t->DetermineLimits(l, NY, NX, autoMin, autoMax, false, true, -1);
  // Leaves when there is no obs - calc value to show. Past this line at least one table exists,
  // which the use of tables.front() below relies on.
  if (NY == 0) return;
  TDPoint x{l.XMin, l.XMax};
  SetXLimits(x);
  TDPoint oc{l.YMin, l.YMax};
  ax.SetOCLimits(oc);
  o.Map(x.X, x.Y, oc.X, oc.Y);
  o.StyleT(ax.AxisStyle());
  // The x axis lies at obs - calc = 0, the level of a point the curve hits exactly; the vertical
  // axis stands at the left end.
  o.Axis(x.X, x.Y, 0, true, tables.front()->GetXLabel());
  o.Axis(oc.X, oc.Y, x.X, false, ax.GetString(103));
  for (TBaseDataChild* t : tables)
    t->PlotOC(o);
}

void TBaseGraphChild::GMouseMove(TGraphB& g, double x, double y) {
  double x1, x2, y1, y2;
  g.MapArg(x1, x2, y1, y2);
  // The size of one pixel in graph units sets how finely the readout is rounded: a window 0 .. 10
  // across 500 pixels gives 0.02.
  const double rx = g.width() > 0 ? (x2 - x1) / g.width() : 0;
  const double ry = g.height() > 0 ? (y2 - y1) / g.height() : 0;
  Panels[0]->setText(QString::fromStdString(MathSup::RoundedStr(x, rx)));
  Panels[1]->setText(QString::fromStdString(MathSup::RoundedStr(y, ry)));
  double sx1, sy1, sx2, sy2;
  if (g.Selecting() && g.GetSelectedMathArea(sx1, sy1, sx2, sy2)) {
    Panels[3]->setText(QString::fromStdString(MathSup::RoundedStr(sx2 - sx1, rx)));
    Panels[4]->setText(QString::fromStdString(MathSup::RoundedStr(sy2 - sy1, ry)));
  } else {
    Panels[3]->clear();
    Panels[4]->clear();
  }
  Panels[5]->clear();
}

namespace BaseGraphC {

TBaseGraphChild* ShowBaseGraphChild() {
  if (!BaseGraphChild) BaseGraphChild = new TBaseGraphChild;
  BaseGraphChild->show();
  BaseGraphChild->raise();
  BaseGraphChild->activateWindow();
  return BaseGraphChild;
}

// Does nothing while no graph window is open; it does not make one.
void PlotChanged() {
  if (!BaseGraphChild) return;
  BaseGraphChild->G->PlotChanged();
  BaseGraphChild->OC->PlotChanged();
}

} // namespace BaseGraphC
