/*
 * Shows observed-minus-calculated residuals in a window whose choices of axes, logs and symbols
 * are pushed into an installed plotter, which then draws on the graph. A changed control, a newly
 * installed plotter and the window being shown all lead to YAxisChange, which hands the choices
 * over before the replot. The graph calls back for drawing, for mouse moves and for its popup; the
 * popup's commands go to the plotter, either for the points last hit or for the selected region. A
 * plotter can be absent or go away, so the code that uses it tests for it first.
 */
#include "orvante/gui/ResidualForm.h"

#include <algorithm>
#include <filesystem>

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

#include "orvante/app/FitCycle.h"
#include "orvante/app/Main.h"
#include "utils/RunTime.h"
#include "wutils/IPCcompat.h"
#include "wutils/Prompts.h"
#include "wutils/SlaveEdit.h"
#include "wutils/gui/Buttons.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {

// Made by MakeResidualForm without a parent, so FreeResidualForm has to delete it. Other windows
// of this class leave it alone, and the destructor clears it when this very window goes.
TResidualForm* g_residualForm = nullptr;

// YAxisChange hands the chosen position to PlotOC::XStyleForIndex, so the order here has to agree
// with that function. The texts matter too: the base class stores the chosen one in the settings,
// or an empty text for the first.
const char* const XAxisItems[] = {"Observation Number", "Frequency", "State Energy",
                                  "Calculated",         "Observed",  "Weight",
                                  "Population",         "Iobs",      "Icalc"};
// The position is cast straight to TOCSymbolStyle, so these four have to stand in the order of its
// values 0 to 3.
const char* const SymbolItems[] = {"Symmetry", "Delta J", "Error Bars", "Dots"};
// How long the companion editors have to say whether they show the file.
constexpr int EditorTimeoutMs = 500;

// Brings the window to the front from whatever state it is in. A maximized window goes back to its
// normal size just as a minimized one does.
void BringUp(QWidget* w) {
  if (!w->isVisible()) w->show();
  if (w->isMinimized() || w->isMaximized()) w->showNormal();
  w->raise();
  w->activateWindow();
}

} // namespace

TResidualForm::TResidualForm(QWidget* parent) : TSettingsForm(parent) {
  setObjectName(QStringLiteral("ResidualForm"));
  setWindowTitle(QStringLiteral("Residuals"));
  // Keeps this a window of its own even when a parent is given; without the flag it would be
  // embedded in the parent.
  setWindowFlag(Qt::Window);

  // The object names are more than labels: the settings walk of the base class stores a control
  // under its name, so renaming one loses the value saved under the old name. TopPanel is not
  // stored itself, but its children are reached through it.
  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  Label2 = new QLabel(QStringLiteral("&Y:"), TopPanel);
  Label2->setObjectName(QStringLiteral("Label2"));
  YAxis = new QComboBox(TopPanel);
  YAxis->setObjectName(QStringLiteral("YAxis"));
  YAxis->setToolTip(QStringLiteral("Select how to plot residual from fit"));
  for (const char* item : PlotOC::YStyleCaptions)
    YAxis->addItem(QLatin1String(item));
  YAxis->setCurrentIndex(0);
  Label2->setBuddy(YAxis);
  Label3 = new QLabel(QStringLiteral("&X:"), TopPanel);
  Label3->setObjectName(QStringLiteral("Label3"));
  XAxis = new QComboBox(TopPanel);
  XAxis->setObjectName(QStringLiteral("XAxis"));
  XAxis->setToolTip(QStringLiteral("Select what to plot residual from fit against"));
  for (const char* item : XAxisItems)
    XAxis->addItem(QLatin1String(item));
  XAxis->setCurrentIndex(0);
  Label3->setBuddy(XAxis);
  Upper = Buttons::HintedCheckBox(TopPanel, "Upper", "Upper",
                                  "Check to use upper (rather than lower) state quantum numbers");
  Upper->setChecked(true);
  ReloadButton = Buttons::SpeedButton(TopPanel, "ReloadButton", QStringLiteral("\u21BB"),
                                      "Reload observations and recalculate residuals");
  const Buttons::TZoomButtons zoom = Buttons::ZoomButtons(TopPanel);
  ZoomButton = zoom.Zoom;
  ZoomOutButton = zoom.ZoomOut;
  ResetZoomButton = zoom.ResetZoom;
  LoadAllBox =
      Buttons::HintedCheckBox(TopPanel, "LoadAll", "Load &All", "Include data with zero weight");
  LogY = Buttons::HintedCheckBox(TopPanel, "LogY", "Log", "Take Log10(Abs(Y))");
  LogX = Buttons::HintedCheckBox(TopPanel, "LogX", "Log", "Take Log10(Abs(X))");
  ShowLabels = Buttons::HintedCheckBox(TopPanel, "ShowLabels", "Labels",
                                       "Show filenames when x axis is observation number");
  Symbol = new QComboBox(TopPanel);
  Symbol->setObjectName(QStringLiteral("Symbol"));
  Symbol->setToolTip(QStringLiteral("How to choose symbols to plot"));
  for (const char* item : SymbolItems)
    Symbol->addItem(QLatin1String(item));
  Symbol->setCurrentIndex(0);
  for (QComboBox* c : {YAxis, XAxis, Symbol})
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);

  // The order the wrap keeps: each list after its label, its log box after it.
  auto* row = new QHBoxLayout(TopPanel);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(3);
  for (QWidget* w : std::initializer_list<QWidget*>{Label2, YAxis, LogY, Label3, XAxis, LogX, Upper,
                                                    ShowLabels, LoadAllBox, Symbol, ReloadButton,
                                                    ZoomButton, ZoomOutButton, ResetZoomButton})
    row->addWidget(w);
  row->addStretch(1);

  G = new TGraphD(this);
  G->setObjectName(QStringLiteral("G"));
  G->Options.Include(TGraphOption::grColouredPens);
  G->Options.Include(TGraphOption::grForceSymmetricalMarks);
  G->RecordCalls = true;
  G->setMinimumSize(QFontMetrics(font()).averageCharWidth() * 30,
                    QFontMetrics(font()).lineSpacing() * 8);
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);

  auto* all = new QVBoxLayout(this);
  all->setContentsMargins(0, 0, 0, 0);
  all->setSpacing(0);
  all->addWidget(TopPanel);
  all->addWidget(G, 1);
  all->addWidget(StatusBar);

  // Builds a named action owned by the form. A null hint leaves both tips unset, as for
  // ShowandEditItem. None is made checkable, so the settings walk does not store them.
  auto item = [this](const char* name, const char* caption, const char* hint) {
    auto* a = new QAction(QLatin1String(caption), this);
    a->setObjectName(QLatin1String(name));
    if (hint) {
      a->setToolTip(QLatin1String(hint));
      a->setStatusTip(QLatin1String(hint));
    }
    return a;
  };
  EditPointItem =
      item("EditPointItem", "&Edit Point", "Open point under cursor in editor if possible");
  ShowTransitionItem =
      item("ShowTransitionItem", "&Show Transition", "Shift main plot to show transition");
  ShowandEditItem = item("ShowandEditItem", "Show and Edit", nullptr);
  RemovePointsItem = item("RemovePointsItem", "&Clear Point(s)", "Set weight(s) to zero");
  RemovePointsInsideItem = item("RemovePointsInsideItem", "Clear Points &Inside",
                                "Set weight to zero for points inside region");
  RemovePointsOutsideItem = item("RemovePointsOutsideItem", "Clear Points &Outside",
                                 "Set weight to zero for points outside region");
  // Being a popup, the submenu counts as a window of its own, which the settings walk skips.
  DeleteItem = new QMenu(QStringLiteral("Delete"), this);
  DeleteItem->setObjectName(QStringLiteral("DeleteItem"));
  DeletePointsItem = item("DeletePointsItem", "&Delete Point(s)", "Delete points from line list");
  DeletePointsInsideItem =
      item("DeletePointsInsideItem", "Delete Points I&nside", "Delete points inside region");
  DeletePointsOutsideItem =
      item("DeletePointsOutsideItem", "Delete Points Ou&tside", "Delete points outside region");
  DeleteItem->addAction(DeletePointsItem);
  DeleteItem->addAction(DeletePointsInsideItem);
  DeleteItem->addAction(DeletePointsOutsideItem);
  AssignPointsItem =
      item("AssignPointsItem", "Assign Point(s)", "Assign points from current line list");
  AssignPointsInsideItem = item("AssignPointsInsideItem", "Assign Points Inside",
                                "Assign points inside selected area from current line list");
  AssignDiagonalItem = item("AssignDiagonalItem", "Assign On Diagonal",
                            "Assign points near to diagonal line in selection");

  // The command is copied into the connection, which outlives this constructor and its local
  // lambdas.
  auto run = [this](QAction* a, std::function<void()> f) {
    connect(a, &QAction::triggered, this, [f] { GuiCommand::Run(f); });
  };
  run(EditPointItem, [this] { EditPointItemClick(); });
  run(ShowTransitionItem, [this] { ShowTransitionItemClick(); });
  run(ShowandEditItem, [this] { ShowandEditItemClick(); });
  run(RemovePointsItem, [this] { RemovePointsItemClick(); });
  run(DeletePointsItem, [this] { DeletePointsItemClick(); });
  // The flags are outside and deleting, in that order, so one method serves all four region
  // commands: (true, false) clears the weights outside the region, (false, true) deletes the
  // points inside it.
  run(RemovePointsInsideItem, [this] { RemovePointsInside(false, false); });
  run(RemovePointsOutsideItem, [this] { RemovePointsInside(true, false); });
  run(DeletePointsInsideItem, [this] { RemovePointsInside(false, true); });
  run(DeletePointsOutsideItem, [this] { RemovePointsInside(true, true); });
  run(AssignPointsItem, [this] { AssignPointsItemClick(); });
  run(AssignPointsInsideItem, [this] { AssignPointsInsideItemClick(false); });
  run(AssignDiagonalItem, [this] { AssignPointsInsideItemClick(true); });

  auto change = [this] {
    if (!m_applying) GuiCommand::Run([this] { YAxisChange(); });
  };
  for (QComboBox* c : {YAxis, XAxis, Symbol})
    connect(c, &QComboBox::currentIndexChanged, this, change);
  for (QCheckBox* c : {LoadAllBox, LogX, LogY})
    connect(c, &QCheckBox::toggled, this, change);
  for (QCheckBox* c : {Upper, ShowLabels})
    connect(c, &QCheckBox::toggled, this, [this] {
      if (!m_applying) GuiCommand::Run([this] { UpperClick(); });
    });
  connect(ReloadButton, &QToolButton::clicked, this,
          [this] { GuiCommand::Run([this] { ReloadButtonClick(); }); });
  // The buttons were made with the panel, before there was a graph, so they are tied to it only
  // now.
  zoom.ActOn(G);

  // A replot that comes with no plotter installed draws nothing, which is how YAxisChange empties
  // the graph after a plotter is discarded.
  G->OnReplot = [this](TGraphM& graph) {
    if (m_plotter && isVisible()) m_plotter->Plot(graph);
  };
  G->OnMouseMove = [this](TGraphB&, double, double) { MouseMoved(); };
  G->OnPopup = [this](TGraphB&, QMenu& menu) {
    // The hits at the mouse, kept for the commands the menu runs.
    (void)G->ShowGraphInfo(nullptr, false);
    // The states are set before the menu is filled, because StuffPopup adds its entries
    // unconditionally.
    PreparePopup(G->SaveMousePoints());
    StuffPopup(menu);
  };

  const QFontMetrics fm(font());
  // Sized in characters and lines so that the window follows the font: with an average character
  // of 7 pixels and lines of 15 it opens at 630 by 390.
  resize(fm.averageCharWidth() * 90, fm.lineSpacing() * 26);
  // Has to come after the controls are made, named and given their start values, because this
  // snapshot becomes the design that later settings start from. Controls that a derived window
  // adds in its own constructor are not in it yet; that window needs a snapshot of its own.
  TakeDesignSnapshot();
}

// The graph is a child and is deleted only by the QWidget destructor, after the members of this
// class are gone. Its callbacks capture this window, so they are cut first, and the plotter is
// freed while the graph still exists.
TResidualForm::~TResidualForm() {
  if (g_residualForm == this) g_residualForm = nullptr;
  G->OnReplot = nullptr;
  G->OnPopup = nullptr;
  G->OnMouseMove = nullptr;
  m_plotter.reset();
}

bool TResidualForm::LoadAll() const {
  return LoadAllBox->isChecked();
}

// The move assignment frees the plotter installed before. A null plotter is allowed and just
// empties the graph. The new one is told its window before UpperClick, which passes on the
// controls' choices and plots if the window is visible.
void TResidualForm::SetResidualPlotter(std::unique_ptr<TResidualPlotter> plotter) {
  m_plotter = std::move(plotter);
  if (!m_plotter) {
    YAxisChange();
    return;
  }
  m_plotter->ResidualWindow = this;
  UpperClick();
  // Tested again because DiscardResidualPlotter can empty m_plotter while the plot runs. The
  // window is brought up before the exception leaves, as nothing after the throw would run.
  if (m_plotter && (m_plotter->CalculationFailed || !G->ReplotError().empty())) {
    BringUp(this);
    throw EReportException("Failure in plotting residuals - see log for details");
  }
}

// Only the installed plotter is dropped; a late request from one already replaced changes nothing.
// After the reset the argument points to a freed object and must not be used.
void TResidualForm::DiscardResidualPlotter(TResidualPlotter* plotter) {
  if (!plotter || plotter != m_plotter.get()) return;
  m_plotter.reset();
  YAxisChange();
}

// When m_plotter itself frees a plotter it has already let go of the pointer, so the comparison
// fails and nothing is released. Only a deletion from outside gets past the test.
void TResidualForm::ResidualPlotterDestroyed(TResidualPlotter* plotter) {
  // Freed by someone else: forget it without freeing it a second time.
  if (plotter && plotter == m_plotter.get()) {
    (void)m_plotter.release();
    G->PlotChanged();
  }
}

void TResidualForm::UpperClick() {
  // The cast gives null for an absent plotter and for one of another kind, and the step is then
  // skipped.
  if (auto* q = dynamic_cast<TBaseNumberPlotter*>(m_plotter.get())) q->SetUpper(Upper->isChecked());
  YAxisChange();
}

// All choices reach the plotter before the replot, so the drawing uses a matching set. While the
// window is hidden nothing is passed on; showEvent calls this again and catches up.
void TResidualForm::YAxisChange() {
  if (!m_plotter || !isVisible()) {
    G->PlotChanged();
    return;
  }
  m_plotter->SetXType(PlotOC::XStyleForIndex(XAxis->currentIndex()));
  // A list with nothing chosen reports -1, which the clamp turns into 0, and an index above 16
  // becomes 16, so the cast only sees values from 0 to 16.
  m_plotter->SetYType(TOCStyle(std::clamp(YAxis->currentIndex(), 0, 16)));
  m_plotter->SetLogX(LogX->isChecked());
  m_plotter->SetLogY(LogY->isChecked());
  m_plotter->ShowLabels = ShowLabels->isChecked();
  m_plotter->SetSymbolStyle(TOCSymbolStyle(std::clamp(Symbol->currentIndex(), 0, 3)));
  Replot();
}

void TResidualForm::Replot() {
  // SetResidualPlotter reads the graph's replot error as soon as the plot call returns, so the
  // drawing must not be put off to a later event.
  G->ReplotNow();
}

// Qt already counts the window as visible here, so YAxisChange gets past its test and applies the
// choices made while the window was hidden.
void TResidualForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
  GuiCommand::Run([this] { YAxisChange(); });
}

void TResidualForm::resizeEvent(QResizeEvent* event) {
  TSettingsForm::resizeEvent(event);
  SizeHelpers::WrapPanel(TopPanel, m_wrapControls, -1, -1, -1, 2);
}

void TResidualForm::MouseMoved() {
  if (!m_plotter) return;
  TResidualPlotter* p = m_plotter.get();
  const std::string text =
      G->ShowGraphInfo([p](int32_t i, int32_t j) { return p->OnGetPointInfo(i, j); }, true);
  // The description may run over several lines but the status bar has one, so each line break
  // becomes a space.
  std::string oneLine = text;
  for (char& c : oneLine)
    if (c == '\n') c = ' ';
  StatusBar->showMessage(QString::fromStdString(oneLine));
}

// Gives the region with y1 at its bottom and y2 at its top. Only an area that is empty in both
// directions is refused: a drag from x 3 to 3 and y 1 to 5 still counts as a region. On false the
// four values are left unset.
bool TResidualForm::Region(double& x1, double& x2, double& y1, double& y2) const {
  double left, top, right, bottom;
  if (!G->GetLastSelectedMathArea(left, top, right, bottom)) return false;
  // A click selects nothing.
  if (left == right && top == bottom) return false;
  x1 = left;
  x2 = right;
  y1 = bottom;
  y2 = top;
  return true;
}

// The point and region commands stay in the menu and are only greyed out, while the assign
// commands vanish when they do not apply. The region is read first because it decides the state
// and has to be put back at the end.
void TResidualForm::PreparePopup(bool hits) {
  double x1, x2, y1, y2;
  const bool region = Region(x1, x2, y1, y2);
  const bool nearest =
      m_plotter && m_plotter->AssignsPoints() && m_plotter->YStyle == TOCStyle::ocNearest;
  const PlotOC::TPopupState s = PlotOC::PopupStateFor(m_plotter != nullptr, hits, nearest, region);
  for (QAction* a :
       {EditPointItem, ShowTransitionItem, ShowandEditItem, RemovePointsItem, DeletePointsItem})
    a->setEnabled(s.PointItems);
  AssignPointsItem->setVisible(s.AssignPoints);
  for (QAction* a : {RemovePointsOutsideItem, RemovePointsInsideItem, DeletePointsInsideItem,
                     DeletePointsOutsideItem})
    a->setEnabled(s.RegionItems);
  AssignPointsInsideItem->setVisible(s.AssignRegion);
  AssignDiagonalItem->setVisible(s.AssignRegion);
  // The right click that opened the menu may have cleared the selection.
  if (region) {
    double left, top, right, bottom;
    G->GetLastSelectedMathArea(left, top, right, bottom);
    G->SetSelectedMathArea(left, top, right, bottom);
  }
}

// The menu does not own what is added: the actions and the submenu belong to the form and serve
// again for the next popup.
void TResidualForm::StuffPopup(QMenu& menu) {
  menu.addAction(EditPointItem);
  menu.addAction(ShowTransitionItem);
  menu.addAction(ShowandEditItem);
  menu.addAction(RemovePointsItem);
  menu.addAction(RemovePointsInsideItem);
  menu.addAction(RemovePointsOutsideItem);
  menu.addMenu(DeleteItem);
  menu.addAction(AssignPointsItem);
  menu.addAction(AssignPointsInsideItem);
  menu.addAction(AssignDiagonalItem);
}

void TResidualForm::EditPointItemClick() {
  if (m_plotter) m_plotter->EditLastPoint();
}

void TResidualForm::ShowTransitionItemClick() {
  if (m_plotter) m_plotter->ShowLastPoint();
}

void TResidualForm::ShowandEditItemClick() {
  ShowTransitionItemClick();
  EditPointItemClick();
}

void TResidualForm::RemovePointsItemClick() {
  if (m_plotter) m_plotter->RemoveLastPoints(false);
}

void TResidualForm::DeletePointsItemClick() {
  if (m_plotter) m_plotter->RemoveLastPoints(true);
}

void TResidualForm::RemovePointsInside(bool outside, bool deleting) {
  double x1, x2, y1, y2;
  if (!m_plotter || !Region(x1, x2, y1, y2)) return;
  m_plotter->RemovePoints(x1, x2, y1, y2, outside, deleting);
}

void TResidualForm::AssignPointsItemClick() {
  if (m_plotter && m_plotter->AssignsPoints()) m_plotter->AssignLastPoints();
}

// Tests again what PreparePopup used to hide the command, so a direct call without an assigning
// plotter or a region does nothing either.
void TResidualForm::AssignPointsInsideItemClick(bool diagonal) {
  double x1, x2, y1, y2;
  if (!m_plotter || !m_plotter->AssignsPoints() || !Region(x1, x2, y1, y2)) return;
  m_plotter->AssignPoints(x1, x2, y1, y2, diagonal);
}

bool ResidualFrm::EditorAllowsReload(const std::string& name) {
  if (name.empty()) return true;
  std::error_code ec;
  // The overload with an error code does not throw; on failure the name is used as given.
  // Normalizing removes detours, so "a/../b.obs" is asked about as "b.obs" in the current
  // directory.
  const std::string full = std::filesystem::absolute(name, ec).lexically_normal().string();
  // Only an editor that shows the file is asked, and only when the user
  // says so: saving writes files in another program.
  if (!FileInEditor || !FileInEditor(ec ? name : full)) return true;
  const TPromptButton b =
      Prompts::Current().Ask("Save the files open in the editor before reloading?",
                             {TPromptButton::pbYes, TPromptButton::pbNo, TPromptButton::pbCancel},
                             TPromptButton::pbCancel);
  if (b == TPromptButton::pbCancel) return false;
  // No goes on without saving. Yes goes on only if the save reports success, or if no save
  // function is set.
  return b != TPromptButton::pbYes || !SaveEditorWindows || SaveEditorWindows();
}

void TResidualForm::ReloadButtonClick() {
  TFitDispatcher& d = LogUnit::Dispatcher();
  // The name is fetched once and used for both the question and the fit, so both concern the same
  // file. A refusal returns before anything is read again.
  const std::string name = d.ObsFileName();
  if (!ResidualFrm::EditorAllowsReload(name)) return;
  d.DoFit(name, true, LoadAll(), 0, 1);
}

void TResidualForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                    std::string& hint, bool& handled, TSettingType& type,
                                    bool load) {
  TSettingsForm::HandleComponent(component, name, value, hint, handled, type, load);
  if (component != XAxis || !handled) return;
  if (XAxis->currentIndex() < 0 || XAxis->currentText().toStdString() != value)
    PendingXAxis = value;
}

namespace ResidualFrm {

// EditorAllowsReload treats an empty function as no editor showing the file, so clearing this one
// turns the question off.
std::function<bool(const std::string&)> FileInEditor = [](const std::string& fullName) {
  return SlaveEdit::FileInEditor(fullName, IPCcompat::EditorBase, EditorTimeoutMs);
};
std::function<bool()> SaveEditorWindows = [] {
  return SlaveEdit::SaveAllWindows(IPCcompat::EditorBase);
};

TResidualForm* ResidualForm() {
  return g_residualForm;
}

TResidualForm* MakeResidualForm() {
  if (!g_residualForm) g_residualForm = new TResidualForm(nullptr);
  return g_residualForm;
}

void FreeResidualForm() {
  // Deleting null does nothing, so this may be called twice or without a window having been made.
  delete g_residualForm;
  g_residualForm = nullptr;
}

} // namespace ResidualFrm
