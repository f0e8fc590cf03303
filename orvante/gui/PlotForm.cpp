/*
 * Builds and runs a plot window: a tool bar, four parameter boxes, two graph panes in a splitter
 * and a status bar, all fed by one simulation node. Commands change flags or parameters of that
 * node and then call ShowSimulation, which goes through the host when there is one and otherwise
 * redraws this window. A redraw takes the global calculation flag, reads the boxes into the node,
 * chooses the panes and has them replot through ReplotLower and ReplotUpper. Panes may also replot
 * at other times; they then take the flag themselves, or wait until UpdateActions finds it free.
 * Node changes come back through MNodeChange, which drops pointers to destroyed nodes and
 * refreshes the boxes.
 */
#include "orvante/gui/PlotForm.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "lutils/Units.h"
#include "orvante/app/FileTyping.h"
#include "orvante/app/PlotOC.h"
#include "orvante/app/PlotReadout.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/Plotter.h"
#include "orvante/spectrum/PointPlot.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "utils/UCompat.h"
#include "utils/Worker.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Split.h"

namespace PlotForm {
namespace {
// Null when no host has been set. The commands that use it then either act on this window alone
// or, as pasting does, report that they cannot.
TPlotHost* g_host = nullptr;
// The windows are listed in the order they were made and are not owned: the constructor adds its
// window and the destructor takes it out, so an entry lives as long as its window.
std::vector<TPlotForm*>& Forms() {
  static std::vector<TPlotForm*> forms;
  return forms;
}
} // namespace

TPlotHost* Host() {
  return g_host;
}
void SetHost(TPlotHost* host) {
  g_host = host;
}
const std::vector<TPlotForm*>& OpenForms() {
  return Forms();
}
} // namespace PlotForm

namespace {

using S = TSimulation;
using PlotForm::TCommand;

// Shared by all plot windows and not owned. A window's MNodeChange clears it when the plot is
// destroyed, which needs at least one window to be listening.
TPlot* g_lastPlot = nullptr;

// The status panels' sample texts, which give their widths; the last takes
// the rest of the bar.
constexpr const char* PanelSamples[PlotForm::NStatusPanels - 1] = {
    "0000000000", "00000000", "Width:", "00000000", "00000000"};

// Under a pane's axis go its numbers and its title, a fixed height of text:
// a short pane (the Fortrat diagram above the spectrum) keeps that room
// rather than the usual fraction of its height.
void KeepRoomUnderTheAxis(TGraphM& graph) {
  // A pane that has no size yet would divide by zero below.
  const double height = graph.OutputHeight();
  if (height <= 0) return;
  constexpr double kUsualLow = 0.12;
  const double room = 2.6 * graph.CellHeight() + 0.3 * graph.AvCharWidth() + 10;
  double left, right, low, high;
  graph.PSpaceArg(left, right, low, high);
  // With cells 16 high, characters 8 wide and a pane 200 high, the room is 41.6 + 2.4 + 10 = 54,
  // so the lower edge goes to 0.27. At a height of 600 the same room is only 0.09 and the usual
  // 0.12 stands. Half of the upper edge is the limit, so a very short pane keeps some height for
  // the curve.
  graph.PSpace(left, right, std::max(kUsualLow, std::min(room / height, 0.5 * high)), high);
}

// A hint "short|long": the tool tip shows the short part, the status bar the
// long one; a hint without the bar is both.
void SetHint(QAction* action, const QString& hint) {
  // In "Show Parts|Toggle Display of Individual Spectra" the bar is at 10: the first ten
  // characters go to the tool tip and the text from 11 on to the status bar.
  const int bar = hint.indexOf('|');
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

} // namespace

TPlot* TPlotForm::LastPlot() {
  return g_lastPlot;
}
void TPlotForm::SetLastPlot(TPlot* plot) {
  g_lastPlot = plot;
}

// Without a host the main window is the one tagged 0. The constructor gives out numbers from 1 up,
// so a window gets that part only through SetTag(0).
TPlotForm* TPlotForm::MainPlotForm() {
  if (PlotForm::Host()) return PlotForm::Host()->MainPlotForm();
  for (TPlotForm* f : PlotForm::OpenForms())
    if (f->Tag() == 0) return f;
  return nullptr;
}

TPlotForm::TPlotForm(QWidget* parent) : TSettingsForm(parent) {
  // One more than the highest number on the screen, this window counting
  // with 0: extra windows are 1, 2, ... and a closed number is reused.
  int32_t highest = 0;
  for (TPlotForm* f : PlotForm::OpenForms())
    highest = std::max(highest, f->Tag());
  // With windows 1 and 3 open the new one becomes 4. Once 3 has closed, the next is 2.
  m_tag = highest + 1;
  PlotForm::Forms().push_back(this);
  BuildControls();
  // The pane exists only after BuildControls, so this cannot be set earlier.
  m_lastGraph = m_g;
  setAcceptDrops(true);
  // Closing an extra window frees it; the main window's owner decides.
  setAttribute(Qt::WA_DeleteOnClose, m_tag > 0);
  // The residual plots centre the window that plays the main window.
  PlotForm::CentrePlotHook = [](double position, TResonanceUnits units) {
    // The hook holds no window of its own but looks up the main one at each call. It therefore
    // stays usable after the window that installed it has gone, and does nothing when there is no
    // main window.
    if (TPlotForm* main = MainPlotForm())
      GuiCommand::Run([&] { main->CentrePlot(position, units); });
  };
}

TPlotForm::~TPlotForm() {
  auto& forms = PlotForm::Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // Without a plot window nobody hears the overlay go.
  if (forms.empty()) g_lastPlot = nullptr;
  // The panes outlive this destructor's body: their replots must not reach
  // this window any more.
  m_g->OnReplot = nullptr;
  m_oc->OnReplot = nullptr;
  // The hold test reads this window's m_drawing, so it has to be detached along with the replots.
  m_g->HoldReplot = nullptr;
  m_oc->HoldReplot = nullptr;
}

QAction* TPlotForm::MakeAction(TCommand command, const char* name, const QString& caption,
                               const QString& hint, const std::function<void()>& handler) {
  auto* a = new QAction(caption, this);
  a->setObjectName(QString(name) + "Action");
  SetHint(a, hint);
  // The handler is captured by value because the callers pass lambdas that end with the MakeAction
  // call, while the connection lives as long as the action.
  connect(a, &QAction::triggered, this, [handler] { GuiCommand::Run(handler); });
  m_actions[size_t(command)] = a;
  m_toolBar->addAction(a);
  if (QWidget* w = m_toolBar->widgetForAction(a)) {
    w->setObjectName(name);
    // With the style's roomy margins the edit boxes would go into the
    // overflow at the window's designed width.
    QString text = caption;
    // The ampersand only marks the mnemonic and takes no width of its own, so it must not be
    // measured.
    text.remove('&');
    w->setMaximumWidth(w->fontMetrics().horizontalAdvance(text) + 6);
  }
  return a;
}

TAlignedEdit* TPlotForm::MakeEdit(const char* name, const char* caption, const QString& hint,
                                  int32_t tag) {
  auto* label = new QLabel(caption, m_toolBar);
  auto* edit = new TAlignedEdit(m_toolBar);
  edit->setObjectName(name);
  // The tag is the simulation's parameter index. EditChanged and UpdateEdits read it back to know
  // which parameter the box stands for.
  edit->setProperty("tag", tag);
  // An extra window keeps this word in the box as long as its simulation does not override the
  // parameter; UpdateEdits and ReadTextWindow skip such a box.
  edit->setText("Track");
  edit->setToolTip(hint);
  edit->setStatusTip(hint);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("000000") + 8);
  label->setBuddy(edit);
  m_toolBar->addWidget(label);
  m_toolBar->addWidget(edit);
  // textEdited comes from the user's editing and not from setText, so UpdateEdits can write to the
  // box without being taken for input.
  connect(edit, &QLineEdit::textEdited, this, [this, edit] { EditChanged(edit); });
  // The edit leaves Return to its dialog: the window takes it (eventFilter).
  edit->installEventFilter(this);
  return edit;
}

void TPlotForm::BuildControls() {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName("ToolBar");
  m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Not in a main window's dock: a handle would only take room.
  m_toolBar->setMovable(false);
  m_layout->addWidget(m_toolBar);

  using C = TCommand;
  const auto shortcut = [](QAction* a, QKeySequence k) { a->setShortcut(k); };
  MakeAction(C::cmOpen, "OpenButton", "Open", "Open a parameter or data file", [] {
  })->setVisible(false);
  shortcut(MakeAction(C::cmLeft, "LeftButton", "<", "Shift plot range to left",
                      [this] { LeftButtonClick(); }),
           QKeySequence(Qt::Key_PageUp));
  shortcut(MakeAction(C::cmRight, "RightButton", ">", "Shift plot range to right",
                      [this] { RightButtonClick(); }),
           QKeySequence(Qt::Key_PageDown));
  shortcut(MakeAction(C::cmCompress, "CompressButton", "<->", "Compress horizontal plot range",
                      [this] { CompressButtonClick(); }),
           QKeySequence(Qt::CTRL | Qt::Key_Q));
  shortcut(MakeAction(C::cmExpand, "ExpandButton", ">-<", "Expand horizontal plot range",
                      [this] { ExpandButtonClick(); }),
           QKeySequence(Qt::CTRL | Qt::Key_W));
  MakeAction(C::cmXZoom, "XZoomButton", "Zoom Selection",
             "Change horizontal plot range to selected range ", [this] { XZoomButtonClick(); });
  // This shares its handler with the action above. ShowSimulation shows one of the two: the short
  // caption, together with the Y- button, when the simulation's 2D flag is set, and the long one
  // otherwise.
  MakeAction(C::cmSmallXZoom, "SmallXZoom", "Zoom",
             "Change horizontal plot range to selected range ", [this] { XZoomButtonClick(); })
      ->setVisible(false);
  MakeAction(C::cmYUnZoom, "YUnZoom", "Y-", "Shrink Y scale on double resonance plot", [this] {
    YUnZoomClick();
  })->setVisible(false);
  shortcut(MakeAction(C::cmAll, "AllButton", "All", "Plot entire spectrum ",
                      [this] { AllButtonClick(); }),
           QKeySequence(Qt::CTRL | Qt::Key_A));
  MakeAction(C::cmSimulate, "SimulateButton", "Sim", "Simulate spectrum",
             [this] { SimulateButtonClick(); });
  MakeAction(C::cmPlotStyle, "PlotStyleButton", "Style", "Cycle through plot styles",
             [this] { PlotStyleButtonClick(); });
  MakeAction(C::cmShowParts, "ShowPartsButton", "Parts",
             "Show Parts|Toggle Display of Individual Spectra", [this] { ShowPartsButtonClick(); })
      ->setCheckable(true);
  MakeAction(C::cmShowSum, "ShowSumButton", "Sum", "Show Total|Toggle total spectrum display",
             [this] { ShowSumButtonClick(); })
      ->setCheckable(true);
  MakeAction(C::cmShowFortrat, "ShowFortratButton", "Fortrat", "Toggle display of Fortrat Diagram",
             [this] { ShowFortratButtonClick(); })
      ->setCheckable(true);
  MakeAction(C::cmScaleFromMin, "ScaleFromMinButton", "Y\u2191", "Magnify distance from bottom",
             [this] { ScaleFromMinButtonClick(); });
  MakeAction(C::cmScaleFromMax, "ScaleFromMaxButton", "Y\u2193", "Magnify distance from top",
             [this] { ScaleFromMaxButtonClick(); });
  MakeAction(C::cmToggleAutoYScale, "TogleAutoYScaleButton", "AutoY", "Toggle auto vertical scale ",
             [this] { TogleAutoYScaleButtonClick(); });
  MakeAction(C::cmPasteOverlay, "PasteOverlayButton", "Paste",
             "Paste a spectrum to overlay the simulation from the clipboard",
             [this] { PasteOverlayButtonClick(); });
  // The toggles carry the setting they switch.
  m_actions[size_t(C::cmShowSum)]->setProperty("tag", int(S::sShowSum));
  m_actions[size_t(C::cmShowParts)]->setProperty("tag", int(S::sShowParts));
  m_actions[size_t(C::cmShowFortrat)]->setProperty("tag", int(S::sShowFortrat));
  // The loop goes through every slot, so each command must have had its action made above. The
  // window context lets several plot windows use the same keys, with the active one answering.
  for (QAction* a : m_actions)
    a->setShortcutContext(Qt::WindowShortcut);

  m_foffset = MakeEdit("Foffset", " &Offset:", "Frequency Offset", S::pFoffset);
  m_temperature = MakeEdit("Temperature", " &T:", "Temperature", S::pTemperature);
  m_gaussian = MakeEdit("Gaussian", " &Gau:", "Gaussian contribution to line width", S::pGaussian);
  m_lorentzian =
      MakeEdit("Lorentzian", " &Lor:", "Lorentzian contribution to linewidth", S::pLorentzian);

  auto* host = new QWidget(this);
  host->setObjectName("PaneHost");
  m_layout->addWidget(host, 1);
  m_oc = new TGraphD(host);
  m_oc->setObjectName("OC");
  m_g = new TGraphD(host);
  m_g->setObjectName("G");
  for (TGraphD* g : {m_oc, m_g}) {
    g->RecordCalls = true;
    g->PageWidthMM = 250;
    g->PageHeightMM = 170;
    g->Options.Include(TGraphOption::grColouredPens);
    g->Options.Include(TGraphOption::grForceSymmetricalMarks);
    // During the window's own redraw the calculation flag is held by that redraw, so the flag
    // alone would hold back the very replot being made. m_drawing lets it through, and any other
    // calculation holds the pane.
    g->HoldReplot = [this] { return !m_drawing && Global::CalculationInProgress(); };
    g->OnMouseDown = [this](TGraphB& graph, Qt::MouseButton button, double x, double y) {
      GMouseDown(graph, button, QApplication::keyboardModifiers(), x, y);
    };
    g->OnMouseMove = [this](TGraphB& graph, double x, double y) { GMouseMove(graph, x, y); };
    g->OnMouseUp = [this](TGraphB& graph, Qt::MouseButton button, double x, double y) {
      GMouseUp(graph, button, QApplication::keyboardModifiers(), x, y);
    };
    g->installEventFilter(this);
    g->setMouseTracking(true);
  }
  constexpr TGraphicsColor navy = 0x800000;
  m_g->GetMarkStyle(4) = TMarkStyle(navy, TMarkType::mtFTriangle, 2);
  m_g->GetMarkStyle(5) = TMarkStyle(navy, TMarkType::mtTriangle, 2, false);
  m_g->OnReplot = [this](TGraphM& graph) { ReplotLower(graph); };
  m_oc->OnReplot = [this](TGraphM& graph) { ReplotUpper(graph); };
  m_split = new TSplit(host, m_oc, m_g, TSplitAlign::alTop);
  m_split->setObjectName("Split");
  m_split->AutoHide = true;
  // Two to three is the same division ShowPanes restores when the upper pane comes back: two
  // fifths above, three fifths below.
  m_split->Splitter()->setStretchFactor(0, 2);
  m_split->Splitter()->setStretchFactor(1, 3);
  // A new window starts with the lower pane alone and no handle to drag; ShowPanes brings up the
  // other pane once a redraw asks for it.
  m_split->OneWindowVisible(m_g);
  if (m_split->Handle()) m_split->Handle()->setVisible(false);

  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName("StatusBar");
  m_statusBar->setSizeGripEnabled(false);
  for (int32_t i = 0; i < PlotForm::NStatusPanels; ++i) {
    m_panels[i] = new QLabel(m_statusBar);
    m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    m_panels[i]->setFrameShape(QFrame::StyledPanel);
    m_panels[i]->setFrameShadow(QFrame::Sunken);
    // The sample texts are one fewer than the panels. This test keeps the index inside the array
    // and gives the last panel the stretch instead of a width.
    if (i + 1 < PlotForm::NStatusPanels) {
      const int w = fontMetrics().horizontalAdvance(PanelSamples[i]) + 8;
      m_panels[i]->setMinimumWidth(w);
      m_statusBar->addWidget(m_panels[i]);
    } else {
      m_statusBar->addWidget(m_panels[i], 1);
    }
  }
  m_panels[2]->setText("Width:");
  m_layout->addWidget(m_statusBar);

  m_overlayPopupMenu = new QMenu(this);
  m_overlayPopupMenu->setObjectName("OverlayPopupMenu");
  BuildOverlayPopup();
}

// The tag decides both whether closing frees the window and what its simulation is called, so the
// node is set again here to be renamed for the new number.
void TPlotForm::SetTag(int32_t tag) {
  m_tag = tag;
  setAttribute(Qt::WA_DeleteOnClose, tag > 0);
  if (m_simulation) SetSimulation(m_simulation);
}

TMixture* TPlotForm::CurrentMixture() const {
  // While drawing, the panes must use the mixture and overlays that ShowSimulation was given,
  // which need not be the global ones. CurrentOverlays follows the same rule.
  if (m_drawing) return m_drawMixture;
  return dynamic_cast<TMixture*>(Global::GlobalMixture());
}

TOverlays* TPlotForm::CurrentOverlays() const {
  if (m_drawing) return m_drawOverlays;
  return dynamic_cast<TOverlays*>(Global::GlobalOverlays());
}

TSimulation* TPlotForm::MainSimulation() {
  TPlotForm* main = MainPlotForm();
  // The result is null when no window plays the main one. Otherwise GetSimulation may create the
  // main window's node, so this call is not a mere lookup.
  if (main && main != this) return main->GetSimulation();
  return main == this ? GetSimulation() : nullptr;
}

// ---------------------------------------------------------------------------
// The simulation

TSimulation* TPlotForm::GetSimulation() {
  // The node is found or made at the first call and kept. MNodeChange clears the pointer when the
  // node is destroyed, after which a further call starts the search again.
  if (m_simulation) return m_simulation;
  TMNode* mixture = Global::GlobalMixture();
  if (!mixture) return nullptr;
  // The window playing the main window shows the project's first
  // simulation: a node made for it would be saved as a second one.
  if (m_tag == 0)
    if (auto* m = dynamic_cast<TMixture*>(mixture); m && m->GetSimulation(0)) {
      SetSimulation(m->GetSimulation(0));
      return m_simulation;
    }
  // Making the window's node is no change of the project.
  const bool wasModified = mixture->Modified();
  Global::BeginGlobalUpdate();
  try {
    SetSimulation(TMNode::New<TSimulation>(mixture));
    m_simulation->SetThisModified(false);
  } catch (...) {
    // The update bracket has to be closed on this path too, or the global update begun above would
    // stay open.
    Global::EndGlobalUpdate(true);
    throw;
  }
  Global::EndGlobalUpdate(true);
  // The mark is taken back only when it was not there before, so a project with unsaved changes
  // stays modified.
  if (!wasModified && mixture->Modified()) mixture->SetThisModified(false);
  return m_simulation;
}

void TPlotForm::SetSimulation(TSimulation* sim) {
  m_simulation = sim;
  if (!sim) return;
  // Number 2 gives "Simulation 2". The main window's name ends in a blank, and the comparison
  // below is exact, so a node named without that blank is renamed.
  const std::string name = m_tag > 0 ? "Simulation " + std::to_string(m_tag) : "Simulation ";
  if (sim->GetName() != name) {
    // Naming the window's node is no change of the project.
    TMNode* root = sim->Root();
    // Both marks are read before the renaming, since it may set them on the node and on the root.
    // Only a mark that was clear beforehand is cleared again.
    const bool wasModified = sim->Modified(), rootWasModified = root && root->Modified();
    sim->SetName(name);
    if (!wasModified) sim->SetThisModified(false);
    if (root && root != sim && !rootWasModified && root->Modified()) root->SetThisModified(false);
  }
  UpdateEdits();
}

void TPlotForm::InitializeFromSimulation(TSimulation* sim) {
  TSimulation* own = GetSimulation();
  // A simulation must not become its own base, and a null base leaves the present one alone.
  if (own && sim && own != sim) own->UpdateBaseNode(sim);
}

TPlotForm* TPlotForm::ActivePlotForm() {
  // When another kind of window is active, or none of the application's windows is, the cast gives
  // null and this window stands in.
  if (auto* f = qobject_cast<TPlotForm*>(QApplication::activeWindow())) return f;
  return this;
}

TSimulation* TPlotForm::ActiveSimulation() {
  return ActivePlotForm()->GetSimulation();
}

TGraphD* TPlotForm::LastGraph() {
  auto shown = [this](TGraphD* g) { return g && m_split->PaneVisible(g) && !g->isHidden(); };
  // If the pane last used is hidden, the other is taken without a test of its own. That relies on
  // ShowPanes, which leaves at least one of the two visible.
  if (!shown(m_lastGraph)) m_lastGraph = m_lastGraph == m_g ? m_oc : m_g;
  return m_lastGraph;
}

// ---------------------------------------------------------------------------
// Drawing

void TPlotForm::ShowSimulation() {
  if (PlotForm::Host())
    PlotForm::Host()->ShowAllSimulations();
  else
    ShowSimulation(CurrentMixture(), CurrentOverlays());
}

void TPlotForm::RequestRedraw() {
  // Any number of requests before the event loop comes round lead to one redraw.
  if (m_redrawPending) return;
  m_redrawPending = true;
  QMetaObject::invokeMethod(
      this, [this] { Redraw(); }, Qt::QueuedConnection);
}

void TPlotForm::Redraw() {
  // The flag is cleared before drawing, so a request made during the redraw queues another one and
  // is not lost.
  m_redrawPending = false;
  GuiCommand::Run([this] { ShowSimulation(); });
}

void TPlotForm::ShowPanes(bool lower, bool upper, bool both) {
  QAction* fortrat = m_actions[size_t(TCommand::cmShowFortrat)];
  fortrat->setChecked(m_simulation && m_simulation->TwoPlots());
  if (both) {
    if (!m_split->PaneVisible(m_oc) || !m_split->PaneVisible(m_g)) {
      // The diagram above takes two fifths when it comes back.
      const int total = m_split->PaneSize(m_oc) + m_split->PaneSize(m_g);
      // The total is measured before the hidden pane comes back. A total of 503 gives 201 above
      // and 302 below; subtracting leaves the rounding to the lower pane and loses no pixel. A
      // total of zero leaves the sizes to the splitter.
      m_split->MakeBothVisible();
      if (total > 0) m_split->Splitter()->setSizes({total * 2 / 5, total - total * 2 / 5});
    }
    if (m_split->Handle()) m_split->Handle()->setVisible(true);
    return;
  }
  // The upper pane stands alone only when it is wanted and the spectrum is not. With neither
  // wanted the lower pane is shown, so the window never lacks a pane.
  m_split->OneWindowVisible(upper && !lower ? static_cast<QWidget*>(m_oc) : m_g);
  if (m_split->Handle()) m_split->Handle()->setVisible(false);
}

void TPlotForm::ShowSimulation(TMixture* mixture, TOverlays* overlays) {
  // A redraw asked for while another calculation runs draws nothing and
  // keeps a pending range search for the next one.
  if (Global::BeginCalculation(false)) return;
  // From here the calculation flag belongs to this call and must be given back exactly once. The
  // early exits call release, and a later exception reaches the catch block, which calls it again;
  // without this mark the second call could end a calculation that someone else has begun
  // meanwhile.
  bool held = true;
  auto release = [&held] {
    if (!held) return;
    held = false;
    Global::EndCalculation();
  };
  try {
    // Without a mixture no node may be made, so only a simulation the window already has is
    // considered.
    TSimulation* sim = mixture ? GetSimulation() : m_simulation;
    const bool twoD = sim && sim->GetFlag(S::sShow2DPlot);
    m_actions[size_t(TCommand::cmXZoom)]->setVisible(!twoD);
    m_actions[size_t(TCommand::cmSmallXZoom)]->setVisible(twoD);
    m_actions[size_t(TCommand::cmYUnZoom)]->setVisible(twoD);
    // What the last drawing left is cleared before the early exits below, so ranges and a point
    // plot of an older picture do not outlive it.
    m_lowerRanges.clear();
    m_upperRanges.clear();
    m_statusText.clear();
    m_pointPlot.reset();
    if (!mixture || !sim) {
      LimitsPending = false;
      release();
      return;
    }
    // An extra window renews its base from the main window at each redraw, before its boxes are
    // read and its parameters used.
    if (IsExtra())
      if (TPlotForm* main = MainPlotForm(); main && main != this)
        if (TSimulation* base = main->GetSimulation(); base && base != sim)
          InitializeFromSimulation(base);
    // A bad number in the main window's box throws here. The catch block then gives the flag back
    // and nothing has been drawn yet.
    ReadTextWindow(m_foffset, S::pFoffset);
    ReadTextWindow(m_temperature, S::pTemperature);
    ReadTextWindow(m_gaussian, S::pGaussian);
    ReadTextWindow(m_lorentzian, S::pLorentzian);
    const bool spectrumWanted = sim->GetFlag(S::sShowSum) || sim->GetFlag(S::sShowParts);
    sim->PlotStyle = m_plotStyle;
    m_actions[size_t(TCommand::cmShowSum)]->setChecked(sim->GetFlag(S::sShowSum));
    m_actions[size_t(TCommand::cmShowParts)]->setChecked(sim->GetFlag(S::sShowParts));
    const double fmin = sim->GetParameter(S::pFmin), fmax = sim->GetParameter(S::pFmax);
    if (fmin == fmax) {
      // An empty range: show everything instead (it finds a range and
      // redraws, which needs the flag free).
      release();
      AllButtonClick();
      return;
    }
    LimitsPending = false;
    const bool fortrat = sim->TwoPlots();
    ShowPanes(spectrumWanted, fortrat, spectrumWanted && fortrat);
    if (mixture->GetPrintLevel() >= TPrintLevel::plLineList)
      mixture->PrettyPrint(Worker::Log(), mixture->GetPrintLevel(), "");

    // From here until it is cleared, the replots use the flag this call holds rather than asking
    // for it, and take their data from the two members set below. It must be cleared on every way
    // out, or later replots would keep using them.
    m_drawing = true;
    m_drawMixture = mixture;
    m_drawOverlays = overlays;
    m_replotError = nullptr;
    m_g->ResetZoom();
    if (m_split->PaneVisible(m_g)) m_g->ReplotNow();
    // ReplotLower fills the text while the pane replots, so the panel is set afterwards. With the
    // lower pane hidden the text is still empty from the clearing above.
    SetStatusPanel(5, QString::fromStdString(m_statusText));
    // The upper pane comes second because ReplotUpper takes its colours from the points only if
    // m_colours is empty after the lower one. After a failed lower plot it is not drawn.
    if (fortrat && !m_replotError) {
      m_oc->ResetZoom();
      m_oc->ReplotNow();
    }
    m_drawing = false;
    if (TSimulation* first = mixture->GetSimulation(0)) first->Shown = true;
    ++m_redraws;
  } catch (...) {
    m_drawing = false;
    release();
    throw;
  }
  release();
  UpdateEdits();
  // The replots' error is thrown again only after the flag is free and the boxes are up to date.
  // The exchange empties the member, so the same error cannot come up a second time.
  if (m_replotError) std::rethrow_exception(std::exchange(m_replotError, nullptr));
}

void TPlotForm::ReplotLower(TGraphM& graph) {
  // The graph handed in need not be the pane itself. Another graph gets the drawing but leaves the
  // window's margins, ranges and status text untouched.
  const bool screen = &graph == static_cast<TGraphM*>(m_g);
  if (screen) KeepRoomUnderTheAxis(graph);
  TMixture* mixture = CurrentMixture();
  // The member is read directly: GetSimulation could create a node, which a mere replot must not
  // do.
  TSimulation* sim = m_simulation;
  if (!mixture || !sim) return;
  TPlotRanges ranges;
  std::vector<int32_t> colours;
  std::string message;
  TLines* lines = Global::Shell().WindowLines();
  // Outside this window's own redraw the composition may calculate: it needs
  // the busy flag like any calculation, and the data are another's while
  // the flag is held.
  bool own = false;
  if (!m_drawing) {
    if (Global::BeginCalculation(false)) {
      graph.Title1(PlotReadout::BusyText);
      if (screen) {
        // The busy text is all this replot draws. The mark makes UpdateActions replot the panes
        // once the calculation has ended.
        m_replotWhenIdle = true;
        RequestUpdateActions();
      }
      return;
    }
    own = true;
  }
  try {
    Plotter::MakeLowerPlot(graph, mixture, sim, CurrentOverlays(), ranges, colours, lines, message);
  } catch (...) {
    // The flag is given back only if this replot took it; during the window's redraw it belongs to
    // ShowSimulation.
    if (own) Global::EndCalculation();
    if (m_drawing && screen) m_replotError = std::current_exception();
    throw;
  }
  if (own) Global::EndCalculation();
  // Only the screen's replot feeds the window's strips, colours and status.
  if (screen) {
    // The results were collected in locals and are moved in only now, so a plot that throws does
    // not leave the members half filled.
    m_lowerRanges = std::move(ranges);
    m_colours = std::move(colours);
    m_statusText = std::move(message);
    if (!m_drawing) SetStatusPanel(5, QString::fromStdString(m_statusText));
  }
}

void TPlotForm::ReplotUpper(TGraphM& graph) {
  const bool screen = &graph == static_cast<TGraphM*>(m_oc);
  if (screen) KeepRoomUnderTheAxis(graph);
  TSimulation* sim = m_simulation;
  if (!sim || !sim->TwoPlots()) return;
  bool own = false;
  if (!m_drawing) {
    if (Global::BeginCalculation(false)) {
      graph.Title1(PlotReadout::BusyText);
      if (screen) {
        m_replotWhenIdle = true;
        RequestUpdateActions();
      }
      return;
    }
    own = true;
  }
  // The new point plot is built beside the old one, which stays valid until the drawing has
  // succeeded.
  std::unique_ptr<TPointPlot> pointPlot;
  TPlotRanges ranges;
  bool drawn = false;
  try {
    drawn = Plotter::MakeUpperPlot(graph, sim, pointPlot, ranges, CurrentOverlays());
  } catch (...) {
    if (own) Global::EndCalculation();
    if (m_drawing && screen) m_replotError = std::current_exception();
    throw;
  }
  if (own) Global::EndCalculation();
  if (!screen) return;
  m_upperRanges = std::move(ranges);
  m_pointPlot = std::move(pointPlot);
  // A diagram that failed or marked no line leaves an empty window when it
  // is alone: the next redraw shows the spectrum.
  const bool empty = !drawn || graph.NPlottedPoints() == 0;
  // The flag is set only in the window's own redraw. A replot at any other time leaves the
  // simulation's settings as they are.
  if (empty && m_drawing && !m_split->PaneVisible(m_g)) sim->SetFlag(S::sShowSum, true);
  if (m_colours.empty() && m_pointPlot) m_pointPlot->GetColoursUsed(m_colours);
}

void TPlotForm::UpdateActions() {
  TSettingsForm::UpdateActions();
  // A replot held back by another calculation is made once it has ended;
  // until then the window looks again now and then.
  if (Global::CalculationInProgress()) {
    // Each look asks for the next one 50 ms later while a replot is waiting. With none waiting no
    // timer is started, so an ordinary calculation is not polled.
    if (m_replotWhenIdle || m_g->ReplotHeld() || m_oc->ReplotHeld())
      QTimer::singleShot(50, this, [this] { RequestUpdateActions(); });
    return;
  }
  // The mark is cleared before the panes are told, so a replot that finds the flag taken again can
  // set it anew.
  const bool again = std::exchange(m_replotWhenIdle, false);
  for (TGraphD* g : {m_g, m_oc})
    if (again || g->ReplotHeld()) g->PlotChanged();
}

// ---------------------------------------------------------------------------
// The edit boxes

void TPlotForm::ReadTextWindow(TAlignedEdit* edit, int32_t index) {
  // A typed number goes into the simulation, and a box that is untouched or blank shows the
  // simulation's value instead. Text that is no number is an error in the main window, while an
  // extra window takes over the main window's present value: "300" sets 300 in both, but "abc"
  // throws in one and copies in the other.
  TSimulation* sim = m_simulation;
  if (!sim) return;
  const std::string text = edit->text().trimmed().toStdString();
  if (edit->isModified() && !text.empty()) {
    double value = 0;
    if (MathSup::TryStrToFloatEx(text, value)) {
      sim->SetParameter(index, value);
    } else if (!IsExtra()) {
      // The throw skips the last line of this method, so the box stays marked as modified and
      // keeps what the user typed.
      throw EReportException("Bad number: \"" + edit->text().toStdString() + "\"");
    } else if (TSimulation* main = MainSimulation(); main && main != sim) {
      sim->SetParameter(index, main->GetParameter(index));
    }
  } else if (!IsExtra() || sim->ParameterOverridden(index)) {
    edit->setText(QString::fromStdString(FloatToStr(sim->GetParameter(index))));
  }
  edit->setModified(false);
}

void TPlotForm::EditChanged(TAlignedEdit* edit) {
  if (!m_simulation) return;
  const std::string text = edit->text().trimmed().toStdString();
  if (text.empty()) return;
  // A half-typed number ("1e") is no value: it is read on Return or at the
  // next redraw.
  double value = 0;
  if (!MathSup::TryStrToFloatEx(text, value)) return;
  const int32_t index = edit->property("tag").toInt();
  // The value is set while the user types, without a redraw: typing "12" sets 1 and then 12. The
  // box stays modified, so the next redraw reads it once more.
  GuiCommand::Run([&] { m_simulation->SetParameter(index, value); });
}

void TPlotForm::EditReturn(TAlignedEdit*) {
  GuiCommand::Run([this] { ShowSimulation(); });
}

void TPlotForm::UpdateEdits() {
  TSimulation* sim = m_simulation;
  if (!sim) return;
  for (TAlignedEdit* edit : {m_foffset, m_temperature, m_gaussian, m_lorentzian}) {
    // A box being edited is left alone. Setting its parameter can bring a change notice back here,
    // and rewriting "1.0" as "1" would disturb the typing.
    if (edit->isModified()) continue;
    const int32_t index = edit->property("tag").toInt();
    if (IsExtra() && !sim->ParameterOverridden(index)) continue;
    const QString text = QString::fromStdString(FloatToStr(sim->GetParameter(index)));
    // Equal text is not set again, since setText would move the cursor and drop the box's undo
    // history.
    if (edit->text() != text) edit->setText(text);
  }
}

// ---------------------------------------------------------------------------
// Toggles and commands

void TPlotForm::ToggleSetting(int32_t index, bool down) {
  if (TSimulation* sim = GetSimulation()) sim->SetFlag(index, down);
  ShowSimulation();
}

void TPlotForm::ShowSumButtonClick() {
  // A checkable action has already switched when it reports the click, so isChecked gives the new
  // state.
  ToggleSetting(S::sShowSum, m_actions[size_t(TCommand::cmShowSum)]->isChecked());
}

void TPlotForm::ShowPartsButtonClick() {
  ToggleSetting(S::sShowParts, m_actions[size_t(TCommand::cmShowParts)]->isChecked());
}

void TPlotForm::ShowFortratButtonClick() {
  TSimulation* sim = GetSimulation();
  // The button shows TwoPlots rather than this flag, so its state is no source for the setting.
  // The stored flag is flipped, and the button is then put right from the simulation.
  if (sim) sim->SetFlag(S::sShowFortrat, !sim->GetFlag(S::sShowFortrat));
  m_actions[size_t(TCommand::cmShowFortrat)]->setChecked(sim && sim->TwoPlots());
  ShowSimulation();
}

void TPlotForm::PlotStyleButtonClick() {
  // The styles run from 0 to 4 and start again: 3 goes to 4, and 4 to 0. ShowSimulation copies the
  // number into the simulation before drawing.
  m_plotStyle = m_plotStyle >= 4 ? 0 : m_plotStyle + 1;
  ShowSimulation();
}

void TPlotForm::SimulateButtonClick() {
  TSimulation* sim = GetSimulation();
  // With sum, parts and the second plot all off there would be nothing to show, so the sum is
  // switched on.
  if (sim && !sim->GetFlag(S::sShowSum) && !sim->GetFlag(S::sShowParts) && !sim->TwoPlots())
    sim->SetFlag(S::sShowSum, true);
  if (PlotForm::Host()) {
    PlotForm::Host()->DoPlot(false, true);
    return;
  }
  // Without a host the old line list is dropped, so that the redraw does not reuse it. While a
  // calculation runs it is left in place, as it may be in use.
  if (TMixture* mixture = CurrentMixture(); mixture && !Global::CalculationInProgress())
    mixture->SetLineList(nullptr);
  ShowSimulation();
}

void TPlotForm::PasteOverlayButtonClick() {
  if (!PlotForm::Host()) throw EReportException("Not Yet Implemented");
  PlotForm::Host()->PasteOverlayItemClick(this);
}

// ---------------------------------------------------------------------------
// Dropped files

void TPlotForm::FormDropFiles(const QStringList& fileNames) {
  const bool merge = PlotForm::Host() && PlotForm::Host()->MergeChecked();
  const TResonanceUnits units =
      m_simulation ? m_simulation->GetUnits(S::sPlotUnits) : TResonanceUnits::cm1;
  using FileTypes::TFileType;
  // The files are sorted by kind first, so the order of loading is spectra, projects,
  // observations, however they were dropped. Of several observation files the last one counts: two
  // of them dropped with a spectrum load the spectrum and then the second.
  std::vector<std::string> spectra, projects;
  std::string observations;
  for (const QString& q : fileNames) {
    const std::string name = q.toStdString();
    TMixtureReader reader = nullptr;
    switch (Global::FileType(name, true, reader)) {
    case TFileType::fiOverlay:
      spectra.push_back(name);
      break;
    case TFileType::fiObservations:
      observations = name;
      break;
    case TFileType::fiParameters:
      projects.push_back(name);
      break;
    }
  }
  // Each kind keeps its own merge flag: the first spectrum replaces the
  // overlays unless merging and the rest join it; a project merges only
  // when asked to or after another project of the same drop.
  bool mergeSpectra = merge;
  for (const std::string& name : spectra) {
    Global::LoadGeneralFile(name, mergeSpectra, true, units);
    mergeSpectra = true;
  }
  bool mergeProjects = merge;
  for (const std::string& name : projects) {
    Global::LoadGeneralFile(name, mergeProjects, true, units);
    mergeProjects = true;
  }
  if (!observations.empty()) Global::LoadGeneralFile(observations, false, false, units);
  auto* mixture = dynamic_cast<TMixture*>(Global::GlobalMixture());
  const bool findLimits = !mixture || !mixture->GetSpecies(0);
  if (PlotForm::Host())
    PlotForm::Host()->ConsiderReplot(findLimits, true);
  else
    Global::ConsiderReplot(findLimits, true);
}

void TPlotForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    TSettingsForm::dragEnterEvent(event);
}

void TPlotForm::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  // The drag is accepted for any URL, but only local files are loaded, so a drop may end up with
  // none. It is then left unaccepted.
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  GuiCommand::Run([&] { FormDropFiles(files); });
}

// ---------------------------------------------------------------------------
// Life

void TPlotForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TSettingsForm::MNodeChange(node, change, index);
  if (change == TMNodeChange::mnDestroy) {
    if (node == m_simulation) {
      // The pointer is dropped before the close, so closeEvent finds no simulation and does not
      // delete the node a second time. The close is queued because it frees an extra window, which
      // must not happen inside this notification.
      m_simulation = nullptr;
      m_pointPlot.reset();
      if (IsExtra())
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
    if (node == g_lastPlot) g_lastPlot = nullptr;
    if (node == m_popupPlot) m_popupPlot = nullptr;
  }
  if (change == TMNodeChange::mnGraphicChanged ||
      (change == TMNodeChange::mnDestroy && dynamic_cast<TPlot*>(node)))
    m_g->PlotChanged();
  if (node == m_simulation && change == TMNodeChange::mnParameterChange) UpdateEdits();
}

void TPlotForm::ChangeScale(int32_t m, int32_t d) {
  TSettingsForm::ChangeScale(m, d);
  m_split->ParentResized();
}

void TPlotForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
  setAcceptDrops(true);
}

void TPlotForm::closeEvent(QCloseEvent* event) {
  // The base class's close handling calls reject, which would call close again. The mark lets
  // reject tell that call from one made by the Escape key.
  m_closing = true;
  TSettingsForm::closeEvent(event);
  m_closing = false;
  // A refused close keeps the simulation, and the main window's node stays with the project.
  // Otherwise the pointer is emptied before the node is deleted, so the destroy notice no longer
  // matches it in MNodeChange and queues no second close.
  if (!event->isAccepted() || !IsExtra()) return;
  // The mixture owns the simulation: it leaves through the node API, with
  // the notifications and the modified mark of any deletion.
  if (TSimulation* sim = std::exchange(m_simulation, nullptr); sim && !sim->Destroying())
    GuiCommand::Run([sim] { sim->DeleteNode(false, true); });
}

void TPlotForm::reject() {
  // The frame's close reaches here through the dialog's close handling.
  if (m_closing) {
    TSettingsForm::reject();
    return;
  }
  // Escape closes an extra window by way of closeEvent, so its simulation goes too. The main
  // window ignores the key.
  if (IsExtra()) close();
}

void TPlotForm::resizeEvent(QResizeEvent* event) {
  TSettingsForm::resizeEvent(event);
  m_split->ParentResized();
}

bool TPlotForm::event(QEvent* event) {
  // The application hint (a control's status tip) stands in the last
  // panel; without one the lower pane's summary does.
  if (event->type() == QEvent::StatusTip) {
    // An empty tip arrives when the pointer leaves a control and clears the hint. Returning true
    // ends the event here, so it does not travel on to a parent window.
    m_hint = static_cast<QStatusTipEvent*>(event)->tip().toStdString();
    RefreshStatusHint();
    return true;
  }
  return TSettingsForm::event(event);
}

QString TPlotForm::StatusPanel(int32_t i) const {
  // An index outside the panels gives an empty string, and SetStatusPanel ignores one, so callers
  // need no check of their own.
  return i >= 0 && i < PlotForm::NStatusPanels ? m_panels[i]->text() : QString();
}

void TPlotForm::SetStatusPanel(int32_t i, const QString& text) {
  if (i >= 0 && i < PlotForm::NStatusPanels) m_panels[i]->setText(text);
}
