/*
 * Builds the overlays window on top of the constants form's tree and grids, and draws and reads
 * out its lower pane. A chosen node reaches ShowItem, which shows either the picture pane or the
 * plot pane; a plot is only marked in PlotPending there and drawn later by UpdateActions, once
 * CanRestuff allows it. DrawPlot maps the graph for the kind of node and has the node draw itself,
 * leaving its strips in m_plotRanges. PlotReadout depends on those strips to turn a mouse position
 * into a value. One window at a time is shared through g_form, which Instance fills and the
 * destructor clears.
 */
#include "orvante/gui/OverlayForm.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "lutils/Units.h"
#include "orvante/engine/MNodeExpr.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/PicturePane.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/spectrum/CalSource.h"
#include "orvante/spectrum/ExpBitmap.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/ExpPlotChannels.h"
#include "orvante/spectrum/LoomisWood.h"
#include "orvante/spectrum/Overlay.h"
#include "utils/MathSup.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The window that Instance hands out. The destructor resets it, so a later Instance call makes a
// new window instead of returning a dangling pointer.
TOverlayForm* g_form = nullptr;

// The sample texts the readout panels are sized to.
const char* const PanelSamples[10] = {
    "Point:",     "X:",       "0000000000", "Y:",       "00000000",
    "Frequency:", "00000000", "I",          "00000000", "00000"};
// A panel's position in this table is the index SetPanel takes. PlotReadout writes panels 0, 2, 4,
// 6 and 8, and UpdateAlwaysVisible replaces the caption in panel 5, so the order must not change
// without them.
const char* const PanelDesign[10] = {"Point:", "X:", "", "Y:", "", "Frequency:", "", "I:", "", ""};

QToolButton* ToolButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(QString::fromUtf8(text));
  b->setToolTip(QString::fromUtf8(hint));
  b->setStatusTip(QString::fromUtf8(hint));
  b->setAutoRaise(false);
  return b;
}

// A Loomis-Wood diagram shows what owns it: a picture, a spectrum or the
// collection.
TMNode* ShownFor(TMNode* node) {
  // A diagram without an owner falls through and stands for itself.
  if (auto* lw = dynamic_cast<TLoomisWood*>(node))
    if (lw->Owner()) return lw->Owner();
  return node;
}

} // namespace

TOverlayForm::TOverlayForm(QWidget* parent) : TConstantsForm(parent) {
  setObjectName(QStringLiteral("OverlayForm"));
  setWindowTitle(QStringLiteral("Overlays"));
  UnitsLabel->hide();
  BuildOverlayControls();
  BuildOverlayMenus();
  setAcceptDrops(true);
  // Taken last, when the tool bars, panes and menus of this class exist beside those of the base.
  TakeDesignSnapshot();
}

TOverlayForm::~TOverlayForm() {
  if (g_form == this) g_form = nullptr;
  // The graph is a child widget, and Qt deletes children in the QWidget destructor, after the
  // members of this class are gone. Without the reset a late callback would reach a half-destroyed
  // window through the captured this.
  GraphD->OnReplot = nullptr;
  GraphD->OnMouseMove = nullptr;
}

void TOverlayForm::BuildOverlayControls() {
  // Relies on the base constructor having given the window a QVBoxLayout; the cast does not check
  // it.
  auto* top = static_cast<QVBoxLayout*>(layout());
  const QFontMetrics fm = fontMetrics();
  const int margin = fm.horizontalAdvance(QLatin1Char('0')) / 2 + 1;

  OverlayBar = new QWidget(this);
  OverlayBar->setObjectName(QStringLiteral("OverlayBar"));
  auto* bar = new QHBoxLayout(OverlayBar);
  bar->setContentsMargins(margin, margin, margin, 0);
  OpenButton = ToolButton(OverlayBar, "OpenButton", "&Open", "Load overlay file");
  SaveButton = ToolButton(OverlayBar, "SaveButton", "&Save", "Save all overlays");
  SaveAsButton =
      ToolButton(OverlayBar, "SaveAsButton", "Save &As", "Save all overlays to different file");
  CopyButton = ToolButton(OverlayBar, "CopyButton", "Cop&y", "Copy current overlay to clipboard");
  PasteOverlayButton = ToolButton(OverlayBar, "PasteOverlayButton", "&Paste",
                                  "Add another overlay from the clipboard");
  for (QToolButton* b : {OpenButton, SaveButton, SaveAsButton, CopyButton, PasteOverlayButton})
    bar->addWidget(b);
  bar->addStretch(1);
  top->insertWidget(0, OverlayBar);

  // The tree and grids over the details pane, split by SplitV.
  const int at = top->indexOf(SelectPanel);
  // The index was read before the removal, so the splitter lands exactly where the selection panel
  // stood, and its stretch of 1 gives it the spare height.
  top->removeWidget(SelectPanel);
  SplitV = new QSplitter(Qt::Vertical, this);
  SplitV->setObjectName(QStringLiteral("SplitV"));
  SplitV->setChildrenCollapsible(false);
  SplitV->setHandleWidth(5);
  SplitV->addWidget(SelectPanel);
  DetailsPanel = new QWidget(SplitV);
  DetailsPanel->setObjectName(QStringLiteral("DetailsPanel"));
  SplitV->addWidget(DetailsPanel);
  top->insertWidget(at, SplitV, 1);
  connect(SplitV, &QSplitter::splitterMoved, this, [this] { AdjustSplitters(); });

  auto* details = new QVBoxLayout(DetailsPanel);
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(0);

  PlotPanel = new QWidget(DetailsPanel);
  PlotPanel->setObjectName(QStringLiteral("PlotPanel"));
  auto* plotLayout = new QVBoxLayout(PlotPanel);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  plotLayout->setSpacing(0);
  PlotToolbar = new QWidget(PlotPanel);
  PlotToolbar->setObjectName(QStringLiteral("PlotToolbar"));
  auto* pbar = new QHBoxLayout(PlotToolbar);
  pbar->setContentsMargins(margin, margin, margin, margin);
  AddOpenButton2 = ToolButton(PlotToolbar, "AddOpenButton2", "A&dd", "Add overlay from file");
  ExportCurrentButton2 =
      ToolButton(PlotToolbar, "ExportCurrentButton2", "&Export", "Export current overlay to file");
  CopyPeaksButton =
      ToolButton(PlotToolbar, "CopyPeaksButton", "C&opy Peaks", "Copy peaks to clipboard");
  ClearPlotPeaksButton = ToolButton(PlotToolbar, "ClearPlotPeaksButton", "&Clear Peaks",
                                    "Delete peaks from this overlay");
  PlotOperateButton = ToolButton(PlotToolbar, "PlotOperateButton", "Ope&rate",
                                 "Perform various operations on the spectrum");
  for (QToolButton* b : {AddOpenButton2, ExportCurrentButton2, CopyPeaksButton,
                         ClearPlotPeaksButton, PlotOperateButton})
    pbar->addWidget(b);
  pbar->addStretch(1);
  plotLayout->addWidget(PlotToolbar);
  GraphD = new TGraphD(PlotPanel);
  GraphD->setObjectName(QStringLiteral("GraphD"));
  GraphD->setCursor(Qt::CrossCursor);
  // Drawing goes to the graph passed in, not to GraphD by name, so DrawPlot can serve another
  // graph as well.
  GraphD->OnReplot = [this](TGraphM& g) { DrawPlot(g); };
  GraphD->OnMouseMove = [this](TGraphB& g, double x, double y) {
    GuiCommand::Run([&] { PlotReadout(x, y, g.width(), g.height()); });
  };
  plotLayout->addWidget(GraphD, 1);
  details->addWidget(PlotPanel, 1);

  BitmapPanel = new TPicturePane(this);
  BitmapPanel->setParent(DetailsPanel);
  BitmapPanel->setObjectName(QStringLiteral("BitmapPanel"));
  // Both panes sit in the same layout with the same stretch. ShowPicturePane keeps just one of
  // them visible, and that one fills the space.
  details->addWidget(BitmapPanel, 1);
  BitmapPanel->hide();

  for (int i = 0; i < 10; ++i) {
    auto* l = new QLabel(Q(PanelDesign[i]), StatusBar);
    l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    l->setAlignment(i == 9 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(fm.horizontalAdvance(QString::fromLatin1(PanelSamples[i])) + margin);
    StatusBar->addPermanentWidget(l);
    Panels.push_back(l);
  }

  // Buttons and the keyboard actions below both run their command through GuiCommand::Run, so a
  // command behaves alike from either.
  const auto on = [this](QToolButton* b, std::function<void()> call) {
    connect(b, &QToolButton::clicked, this, [call = std::move(call)] { GuiCommand::Run(call); });
  };
  on(OpenButton, [this] { OpenButtonClick(); });
  on(SaveButton, [this] { SaveButtonClick(nullptr); });
  on(SaveAsButton, [this] { SaveAsButtonClick(nullptr); });
  on(CopyButton, [this] { CopyItemsToClipboard(false); });
  on(PasteOverlayButton, [this] { PasteOverlayButtonClick(); });
  on(AddOpenButton2, [this] { AddOpenButtonClick(); });
  on(ExportCurrentButton2, [this] { ExportCurrentButtonClick(); });
  on(CopyPeaksButton, [this] { CopyPeaksButtonClick(); });
  on(ClearPlotPeaksButton, [this] { ClearPlotPeaksButtonClick(); });
  on(PlotOperateButton, [this] { PlotOperateButtonClick(); });

  // The file commands by keyboard while this window is active.
  const auto key = [this](const char* name, const char* shortcut, std::function<void()> call) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    a->setShortcutContext(Qt::WindowShortcut);
    // Qt fires an action's shortcut only after the action has been added to a widget; having the
    // window as parent is not enough.
    addAction(a);
    connect(a, &QAction::triggered, this, [call = std::move(call)] { GuiCommand::Run(call); });
  };
  key("OpenAction", "Ctrl+O", [this] { OpenButtonClick(); });
  key("SaveAction", "Ctrl+S", [this] { SaveButtonClick(nullptr); });
  key("SaveAsAction", "Ctrl+Shift+S", [this] { SaveAsButtonClick(nullptr); });

  resize(fm.horizontalAdvance(QLatin1Char('0')) * 80, fm.height() * 40);
  // QSplitter takes these as relative weights and spreads the real height over them. A window 640
  // high gives 213 and 426, about one third for the tree and two thirds for the details.
  SplitV->setSizes({height() / 3, 2 * height() / 3});
}

// The index must be 0 to 9. A negative one becomes a huge size_t, so at() throws std::out_of_range
// for it too.
std::string TOverlayForm::PanelText(int32_t i) const {
  return Panels.at(size_t(i))->text().toStdString();
}

void TOverlayForm::SetPanel(int32_t i, const std::string& text) {
  Panels.at(size_t(i))->setText(Q(text));
}

// Gives nullptr when no action carries the name, so callers test the result as UpdateAlwaysVisible
// does.
QAction* TOverlayForm::OverlayAction(const std::string& name) const {
  return findChild<QAction*>(Q(name));
}

TMNodeClass TOverlayForm::BaseNodeClass() const {
  return &TOverlays::StaticClassInfo();
}

TOverlays* TOverlayForm::Overlays() const {
  // A base node of another kind is no collection of this window's.
  return dynamic_cast<TOverlays*>(BaseNode);
}

// Takes the first open plot form with Tag 0 that has a simulation. One without a simulation is
// passed over and the search goes on.
TResonanceUnits TOverlayForm::MainUnits() {
  for (TPlotForm* f : PlotForm::OpenForms())
    if (f->Tag() == 0)
      if (TSimulation* s = f->GetSimulation()) return s->GetUnits(TSimulation::sPlotUnits);
  return TResonanceUnits::cm1;
}

TExperimentalPlot* TOverlayForm::CurrentSpectrum() const {
  return dynamic_cast<TExperimentalPlot*>(CurrentMNode);
}

TPlot* TOverlayForm::CurrentPlot() const {
  return dynamic_cast<TPlot*>(CurrentMNode);
}

// Selected nodes that are no plots are skipped. When none remains the current node stands in if it
// is a plot, so the result can still be empty.
std::vector<TPlot*> TOverlayForm::SelectedPlots() const {
  std::vector<TPlot*> plots;
  for (int32_t i = 0; TMNode* n = SelectedNode(i); ++i)
    if (auto* p = dynamic_cast<TPlot*>(n)) plots.push_back(p);
  if (plots.empty())
    if (TPlot* p = CurrentPlot()) plots.push_back(p);
  return plots;
}

void TOverlayForm::ReshowCurrent() {
  ShowItem(CurrentMNode);
}

// ---------------------------------------------------------------------------
// Showing a node and choosing the pane

void TOverlayForm::ShowPicturePane(bool picture) {
  BitmapPanel->setVisible(picture);
  PlotPanel->setVisible(!picture);
}

void TOverlayForm::ShowItem(TMNode* node) {
  TChildForm::BeginGlobalUpdate();
  // Ends the global update on every way out, including an exception from the base or the picture
  // pane; otherwise the begin above would stay unmatched.
  struct TEnd {
    ~TEnd() { TChildForm::EndGlobalUpdate(false); }
  } end;
  TConstantsForm::ShowItem(node);
  BitmapPanel->SetMouseSetting(-1);
  TMNode* shown = CurrentMNode;
  // A diagram made from a picture has no drawing in the plot pane, so its owner picture is shown
  // instead.
  if (auto* lw = dynamic_cast<TLoomisWood*>(shown); lw && dynamic_cast<TBitmapPlot*>(lw->Owner()))
    shown = lw->Owner();
  if (auto* picture = dynamic_cast<TBitmapPlot*>(shown)) {
    ShowPicturePane(true);
    BitmapPanel->ShowPicture(picture);
  } else {
    // The picture pane lets go of its last picture here, so it does not keep one that is no longer
    // shown.
    BitmapPanel->ShowPicture(nullptr);
    ShowPicturePane(false);
    // Only a mark: several selections before the next UpdateActions cost a single drawing.
    PlotPending = true;
  }
  // Tests the chosen node itself, so the owner of a diagram does not count.
  PlotOperateButton->setVisible(CurrentSpectrum() != nullptr);
}

// The plot waits for UpdateActions, while a visible picture is repainted directly because the
// pending drawing leaves pictures out.
void TOverlayForm::SettingChanged(TMNode* node, int32_t index) {
  TConstantsForm::SettingChanged(node, index);
  PlotPending = true;
  if (BitmapPanel->isVisible()) BitmapPanel->PaintBox->update();
}

void TOverlayForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  // Comes before the base handling and whether or not the window is visible, so the picture pane
  // can drop its pointer to a node that is going away.
  if (change == TMNodeChange::mnDestroy) BitmapPanel->NodeGoing(node);
  if (isVisible() && change == TMNodeChange::mnGraphicChanged) {
    GraphD->PlotChanged();
    // The test for a null node matters: without it a change that names no node would match a pane
    // that holds no picture.
    if (node && node == BitmapPanel->Picture()) BitmapPanel->PictureChanged();
  }
  TConstantsForm::MNodeChange(node, change, index);
}

void TOverlayForm::UpdateActions() {
  TConstantsForm::UpdateActions();
  // While CanRestuff refuses, the mark stays set and the drawing is tried again at the next call.
  // For a picture nothing is drawn here, but the mark is still cleared.
  if (PlotPending && CanRestuff()) {
    if (!dynamic_cast<TBitmapPlot*>(ShownFor(CurrentMNode))) {
      if (CurrentMNode)
        ShowCurrentPlot();
      else
        GraphD->PlotChanged();
    }
    PlotPending = false;
  }
}

void TOverlayForm::UpdateAlwaysVisible(bool force) {
  TConstantsForm::UpdateAlwaysVisible(force);
  // A hidden window skips the work unless forced, and without a base node there is nothing to
  // report on.
  if (!(force || isVisible()) || !BaseNode) return;
  if (TOverlays* o = Overlays()) SetPanel(5, o->UnitsTypeName());
  int32_t plots = 0;
  const bool peaks = OverlayTools::PeaksToClear(CurrentMNode, plots) > 0;
  ClearPlotPeaksButton->setEnabled(peaks);
  BitmapPanel->ClearPeaksItem->setEnabled(peaks);
  BitmapPanel->CropItem->setEnabled(BitmapPanel->HaveSelection);
  if (QAction* undo = OverlayAction("UndoItem")) {
    // Undo needs a current plot that has something to undo; on the collection itself the entry is
    // disabled.
    TPlot* p = CurrentPlot();
    undo->setEnabled(p && p->CanUndo());
  }
}

bool TOverlayForm::MoveUpDown(int32_t delta, bool testOnly) {
  const bool moved = TConstantsForm::MoveUpDown(delta, testOnly);
  // A test only asks whether the move is possible, so just a move that really took place asks for
  // a replot.
  if (!testOnly && moved) Global::ConsiderReplot(false, true);
  return moved;
}

// Keeps the tree at no less than a third of the window height. With a window of 600 and a splitter
// of 551, a tree of 150 is below 200, so the sizes become 275 and 276, the odd pixel going to the
// details. The splitterMoved handler calls this too, so a drag above the limit springs back to
// half.
void TOverlayForm::AdjustSplitters() {
  if (height() / 3 > SplitV->sizes().value(0)) {
    const int h = SplitV->height();
    SplitV->setSizes({h / 2, h - h / 2});
  }
  TConstantsForm::AdjustSplitters();
}

// The minimum width is worked out at each resize, because it depends on where the layout has
// placed the paste button.
void TOverlayForm::resizeEvent(QResizeEvent* event) {
  // The tool bar fits.
  setMinimumWidth(PasteOverlayButton->geometry().right() + ConvertUnitsButton->sizeHint().width() +
                  FixAllButton->sizeHint().width());
  TConstantsForm::resizeEvent(event);
  // After the base has handled the new size, a picture in fit-to-window mode is fitted again; one
  // with a chosen zoom keeps it.
  if (BitmapPanel->View.FitToWindow && BitmapPanel->isVisible())
    BitmapPanel->ResetZoomButtonClick();
}

// ---------------------------------------------------------------------------
// The plot pane

void TOverlayForm::ShowCurrentPlot() {
  // Leaves the graph alone for a diagram whose owner is a picture, as DrawPlot does.
  if (auto* lw = dynamic_cast<TLoomisWood*>(CurrentMNode);
      lw && dynamic_cast<TBitmapPlot*>(lw->Owner()))
    return;
  GraphD->PlotChanged();
  GraphD->ReplotNow();
}

void TOverlayForm::DrawPlot(TGraphM& g) {
  TMNode* node = CurrentMNode;
  if (!node) return;
  if (auto* lw = dynamic_cast<TLoomisWood*>(node); lw && dynamic_cast<TBitmapPlot*>(lw->Owner()))
    return;
  ++PlotDrawings;
  // This simulation is made at the first drawing and kept. It only carries the range and units
  // that the Show calls take, so no simulation of the project is altered by drawing here.
  if (!m_drawSimulation) m_drawSimulation.reset(TMNode::New<TSimulation>(nullptr));
  TSimulation* sim = m_drawSimulation.get();
  // An early return after this point leaves no strips, and PlotReadout then blanks its value
  // panel.
  m_plotRanges.clear();
  TOverlays* o = Overlays();
  if (o && (node == o || dynamic_cast<TExperimentalPlot*>(node))) (void)o->FixupProperties();
  // Reads the range back from the graph, so g.Map must have run first. The simulation thus gets
  // the margins of a line list as well as its data range.
  const auto setRange = [&](TResonanceUnits units, TIntensityUnits iu) {
    double x1, x2, y1, y2;
    g.MapArg(x1, x2, y1, y2);
    sim->SetParameter(TSimulation::pFmin, x1);
    sim->SetParameter(TSimulation::pFmax, x2);
    sim->SetSetting(TSimulation::sPlotUnits, int32_t(units));
    sim->SetSetting(TSimulation::sIntensityUnits, int32_t(iu));
  };

  TMNode* shown = node;
  // A diagram or a calculated channel is drawn as the plot that owns it. With no owner, shown is
  // null, every test below fails and nothing is drawn.
  if (auto* lw = dynamic_cast<TLoomisWood*>(node)) shown = lw->Owner();
  if (dynamic_cast<TCalculatedChannel*>(node)) shown = node->Owner();

  if (o && shown == o) {
    if (!o->HaveRange) return;
    // The strips fill 0 to 1, and the 0.03 below them makes room for the axis, which is drawn at
    // that same level.
    g.Map(o->HMin, o->HMax, -0.03, 1);
    g.Style(0);
    g.Axis(o->HMin, o->HMax, -0.03, true, o->UnitsName());
    setRange(o->GetUnits(TOverlays::sUnits), o->GetIntensityUnits(TOverlays::sIntensityUnits));
    const TPlotRange range = GraphRange::PlotRange(g, 0, 1, 0, 1, GraphRange::SharedRangeIndex, 0);
    o->Show(g, sim, o->GetIntensityUnits(TOverlays::sIntensityUnits), range, m_plotRanges, false,
            false);
    return;
  }
  if (auto* cal = dynamic_cast<TPlot*>(shown); cal && cal->IsCalibrationSource()) {
    const double lo = cal->GetHMin(), hi = cal->GetHMax();
    // A source whose range is not finite, is empty or runs backwards cannot be mapped, so the pane
    // stays blank.
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi)) return;
    g.Map(lo, hi, 0, 1);
    g.Style(0);
    g.Axis(lo, hi, 0, true, Units::NameOfUnit(cal->GetUnits(TPlot::sUnits)));
    setRange(cal->GetUnits(TPlot::sUnits), TIntensityUnits(0));
    const TPlotRange range = GraphRange::PlotRange(g, 0, 1, 0, 1, GraphRange::OwnRangeIndex, 0);
    cal->Show(g, sim, TIntensityUnits(0), range, m_plotRanges, true, false, false, 0);
    return;
  }
  auto* p = dynamic_cast<TExperimentalPlot*>(shown);
  // Variables, and any node that is no spectrum, draw nothing.
  if (!p) return;
  // Each end is replaced on its own: an unknown start with an end of 50 is drawn from 0 to 50.
  double lo = p->GetHMin(), hi = p->GetHMax();
  if (!std::isfinite(lo)) lo = 0;
  if (!std::isfinite(hi)) hi = 1;
  if (p->IsLineList() || p->TwoD()) {
    // The margin of 2% on both sides keeps the outermost lines off the edge of the pane. A list
    // from 100 to 200 is mapped from 98 to 202.
    const double d = (hi - lo) * 0.02;
    g.Map(lo - d, hi + d, 0, 1);
  } else {
    g.Map(lo, hi, 0, 1);
  }
  g.Title1(OverlayTools::OverlayTitle(*p));
  setRange(p->GetUnits(TPlot::sUnits), p->GetIntensityUnits(TPlot::sIntensityUnits));
  const TPlotRange range = GraphRange::PlotRange(g, 0, 1, 0, 1, GraphRange::OwnRangeIndex, 0);
  if (p->TwoD())
    p->Show2D(g, sim, range, m_plotRanges, true, false, false);
  else
    p->Show(g, sim, p->GetIntensityUnits(TPlot::sIntensityUnits), range, m_plotRanges, true, false,
            false, 0);
  // The axis here is drawn only for a single strip, along the bottom of the mapped area.
  if (m_plotRanges.size() == 1) {
    double x1, x2, y1, y2;
    g.MapArg(x1, x2, y1, y2);
    g.Style(0);
    g.Axis(x1, x2, y1, true, p->UnitsName());
  }
}

void TOverlayForm::PlotReadout(double x, double y, double widthPixels, double heightPixels) {
  TMNode* node = CurrentMNode;
  // A collection with exactly one lower plot is read as that plot, so its point number and
  // intensity appear too.
  if (auto* o = dynamic_cast<TOverlays*>(node); o && o->NLower() == 1) node = o->GetLowerPlot(0);
  if (auto* p = dynamic_cast<TExperimentalPlot*>(node)) {
    // IntensityAt reports the point through index; a value still below zero means there is none at
    // this x, and the three data panels are blanked.
    int32_t index = -1;
    const double v = p->IntensityAt(x, index);
    if (index >= 0 && p->NPoints() >= 2) {
      SetPanel(0, "Data");
      SetPanel(2, IntToStr(index));
      // The value step of one pixel, to which the number is rounded: intensities from 0 to 1000
      // over 500 pixels give 2. A pane without height gives 0 instead of a division by zero.
      const double pixel = heightPixels > 0 ? (p->GetIMax() - p->GetIMin()) / heightPixels : 0;
      SetPanel(4, MathSup::RoundedStr(v, pixel));
    } else {
      SetPanel(0, "");
      SetPanel(2, "");
      SetPanel(4, "");
    }
  }
  double x1, x2, y1, y2;
  GraphD->MapArg(x1, x2, y1, y2);
  SetPanel(6, MathSup::RoundedStr(x, widthPixels > 0 ? std::fabs(x2 - x1) / widthPixels : 0));
  if (m_plotRanges.size() == 1) {
    // Goes in as the drawing height and comes back from FindYRange as a value on the strip's own
    // scale.
    double v = y;
    const int32_t strip = GraphRange::FindYRange(v, *GraphD, m_plotRanges, -1000000, 1000000000);
    if (strip >= 0) {
      const TPlotRange& r = m_plotRanges[0];
      // Only the strip's share of the pane counts. Values 0 to 500 over fractions 0 to 0.5 of 500
      // pixels cover 250 pixels, so one pixel is worth 2.
      const double pixel = heightPixels > 0
                               ? std::fabs(r.Value2 - r.Value1) /
                                     (heightPixels * std::fabs(r.Fraction2 - r.Fraction1))
                               : 0;
      SetPanel(8, MathSup::RoundedStr(v, pixel));
      return;
    }
  }
  SetPanel(8, "");
}

// ---------------------------------------------------------------------------
// Dropping files

void TOverlayForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TOverlayForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> names;
  // Links that are not local files are skipped; if none is left the command adds nothing.
  for (const QUrl& u : event->mimeData()->urls())
    if (u.isLocalFile()) names.push_back(u.toLocalFile().toStdString());
  event->acceptProposedAction();
  GuiCommand::Run([&] { FormDropFiles(names); });
}

// ---------------------------------------------------------------------------

namespace OverlayForm {

TOverlayForm* Instance() {
  // Made without a parent, so no other widget deletes it along with itself; FreeOverlayForm does
  // that.
  if (!g_form) g_form = new TOverlayForm(nullptr);
  return g_form;
}

// Lets a caller ask about the window without creating it, which Instance would do.
bool Exists() {
  return g_form != nullptr;
}

// Can be called with no window or twice over, since deleting a null pointer does nothing.
void FreeOverlayForm() {
  delete g_form;
  g_form = nullptr;
}

} // namespace OverlayForm
