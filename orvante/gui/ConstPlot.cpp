/*
 * Builds a window that plots model parameters and keeps its controls, its graph and the plot
 * object in step. The base form lays out the axis choices, log boxes, zoom buttons, graph and
 * status bar; the derived form adds the object selector and two more options. A change to an
 * option just marks the graph as changed. When the graph asks for its contents, the OnReplot
 * handler first copies the controls into Plot through Apply and then draws the current node.
 * Copying the table takes the same route through Apply, so both work from the controls as they
 * stand.
 */
#include "orvante/gui/ConstPlot.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/Molecule.h"
#include "wutils/Clipboard.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/WCompat.h"

namespace {

// Held for Instance and SetInstance without ownership; null until a form is registered.
TConstantsPlotForm* g_instance = nullptr;

QToolButton* Speed(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  return b;
}

} // namespace

namespace ConstPlot {

// QRect::right() and bottom() name the last pixel inside, so 1 is added to work with exclusive
// edges. With an area of 1920 by 1080 and a main window of 1200 by 800, both at the origin, the
// result starts at 1200, 800 and measures 720 by 280.
QRect ArrangeBounds(const QRect& area, const QRect& mainBounds) {
  int left = mainBounds.right() + 1, top = mainBounds.bottom() + 1;
  int right = area.right() + 1, bottom = area.bottom() + 1;
  // Too little room moves the left or top edge back over the main window, so the far edge stays on
  // the area's border. Too much room keeps the near corner and pulls in the far edge. For a main
  // window 1800 wide in an area of 1920, left goes from 1800 to 1720.
  if (right - left < 200) left = right - 200;
  if (right - left > 800) right = left + 800;
  if (bottom - top < 200) top = bottom - 200;
  if (bottom - top > 700) bottom = top + 700;
  return QRect(left, top, right - left, bottom - top);
}

} // namespace ConstPlot

// ---------------------------------------------------------------------------
// TBasePlotForm

TBasePlotForm::TBasePlotForm(QWidget* parent) : TChildForm(parent) {
  setWindowTitle(QStringLiteral("Residuals"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  TopPanel = new QWidget(this);
  TopPanel->setObjectName(QStringLiteral("TopPanel"));
  outer->addWidget(TopPanel);
  ReloadButton = Speed(TopPanel, "ReloadButton", QStringLiteral("Reload"),
                       QStringLiteral("Reload observations and recalculate residuals"));
  auto* yLabel = new QLabel(QStringLiteral("&Y:"), TopPanel);
  YAxis = new QComboBox(TopPanel);
  YAxis->setObjectName(QStringLiteral("YAxis"));
  YAxis->setToolTip(QStringLiteral("Select how to plot residual from fit"));
  yLabel->setBuddy(YAxis);
  LogY = new QCheckBox(QStringLiteral("Log"), TopPanel);
  LogY->setObjectName(QStringLiteral("LogY"));
  LogY->setToolTip(QStringLiteral("Take Log10(Abs(Y))"));
  auto* xLabel = new QLabel(QStringLiteral("&X:"), TopPanel);
  XAxis = new QComboBox(TopPanel);
  XAxis->setObjectName(QStringLiteral("XAxis"));
  XAxis->setToolTip(QStringLiteral("Select what to plot residual from fit against"));
  xLabel->setBuddy(XAxis);
  LogX = new QCheckBox(QStringLiteral("Log"), TopPanel);
  LogX->setObjectName(QStringLiteral("LogX"));
  LogX->setToolTip(QStringLiteral("Take Log10(Abs(X))"));
  ZoomButton = Speed(TopPanel, "ZoomButton", QStringLiteral("Zoom"),
                     QStringLiteral("Show selected region only "));
  ZoomOutButton =
      Speed(TopPanel, "ZoomOutButton", QStringLiteral("Out"), QStringLiteral("Shrink plot "));
  ResetZoomButton = Speed(TopPanel, "ResetZoomButton", QStringLiteral("Reset"),
                          QStringLiteral("Reset plot zoom to fill window "));
  // Two rows: the axis choices and zoom, then what a subclass adds.
  auto* rows = new QVBoxLayout(TopPanel);
  rows->setContentsMargins(4, 2, 4, 2);
  auto* first = new QHBoxLayout;
  rows->addLayout(first);
  // Left empty here; the derived constructor fills it, which is why it is kept as a member while
  // the first row is local.
  SecondRow = new QHBoxLayout;
  rows->addLayout(SecondRow);
  for (QWidget* w :
       std::initializer_list<QWidget*>{ReloadButton, yLabel, YAxis, LogY, xLabel, XAxis, LogX,
                                       ZoomButton, ZoomOutButton, ResetZoomButton})
    first->addWidget(w);
  first->addStretch(1);
  G = new TGraphD(this);
  G->setObjectName(QStringLiteral("G"));
  G->setCursor(Qt::CrossCursor);
  G->PageWidthMM = 250;
  G->PageHeightMM = 170;
  G->Options.Include(TGraphOption::grColouredPens);
  G->RecordCalls = true;
  G->setMinimumSize(200, 150);
  outer->addWidget(G, 1);
  StatusBar = new QStatusBar(this);
  StatusBar->setSizeGripEnabled(false);
  outer->addWidget(StatusBar);
  GPopupMenu = new QMenu(this);

  // One handler for the reload button and all axis and log controls, since each of them calls for
  // the same redraw.
  auto change = [this] { GuiCommand::Run([this] { YAxisChange(); }); };
  connect(ReloadButton, &QToolButton::clicked, this, change);
  // The activated and clicked signals come from the user's action and not from setCurrentIndex or
  // setChecked, so filling the lists in code does not start a redraw through these connections.
  connect(YAxis, &QComboBox::activated, this, change);
  connect(XAxis, &QComboBox::activated, this, change);
  connect(LogY, &QCheckBox::clicked, this, change);
  connect(LogX, &QCheckBox::clicked, this, change);
  connect(ZoomButton, &QToolButton::clicked, this, [this] { G->ZoomSelected(true); });
  connect(ZoomOutButton, &QToolButton::clicked, this, [this] { G->ZoomOut(); });
  connect(ResetZoomButton, &QToolButton::clicked, this, [this] { G->ResetZoom(); });
  // The last selected area, if there is one, is made the selection again before the menu is
  // filled. The actions are read from GPopupMenu each time, so that entries added later by a
  // derived constructor appear as well.
  G->OnPopup = [this](TGraphB&, QMenu& menu) {
    double l, t, r, b;
    if (G->GetLastSelectedMathArea(l, t, r, b)) G->SetSelectedMathArea(l, t, r, b);
    for (QAction* a : GPopupMenu->actions())
      menu.addAction(a);
  };
  resize(793, 362);
}

// Passes no values on. The controls are read afresh by Apply during the replot.
void TBasePlotForm::YAxisChange() {
  G->PlotChanged();
}

// The base arranges the form first and its bounds are then replaced. Without a separate main
// window to measure from, the base's placement stands.
void TBasePlotForm::ArrangeForm(const QRect& area) {
  TChildForm::ArrangeForm(area);
  QWidget* main = WCompat::MainForm();
  if (!main || main == this) return;
  WCompat::SetScreenBounds(this, ConstPlot::ArrangeBounds(area, WCompat::ScreenBounds(main)));
}

// ---------------------------------------------------------------------------
// TConstantsPlotForm

TConstantsPlotForm::TConstantsPlotForm(QWidget* parent) : TBasePlotForm(parent) {
  setObjectName(QStringLiteral("ConstantsPlotForm"));
  setWindowTitle(QStringLiteral("ConstantsPlotForm"));
  ActiveObject = new QComboBox(TopPanel);
  ActiveObject->setObjectName(QStringLiteral("ActiveObject"));
  ActiveObject->setToolTip(QStringLiteral("States to include in plot"));
  ActiveObject->setMinimumWidth(217);
  SeparateAxes = new QCheckBox(QStringLiteral("Separate Axes"), TopPanel);
  SeparateAxes->setObjectName(QStringLiteral("SeparateAxes"));
  Join = new QCheckBox(QStringLiteral("Join"), TopPanel);
  Join->setObjectName(QStringLiteral("Join"));
  SecondRow->addWidget(ActiveObject, 1);
  SecondRow->addWidget(SeparateAxes);
  SecondRow->addWidget(Join);
  // The items must keep the order of TXAxis, because Apply turns the list index straight into that
  // enumeration.
  for (const char* n : ConstantsPlot::XAxisNames)
    XAxis->addItem(QLatin1String(n));
  XAxis->setCurrentIndex(0);
  XAxis->setMinimumWidth(80);
  // The item data holds the parameter number, not the list position; 0 stands for all parameters
  // and is also what Apply uses when nothing is chosen.
  YAxis->addItem(QStringLiteral("All"), 0);
  YAxis->setMinimumWidth(98);
  auto change = [this] { GuiCommand::Run([this] { YAxisChange(); }); };
  connect(SeparateAxes, &QCheckBox::clicked, this, change);
  connect(Join, &QCheckBox::clicked, this, change);
  CopyValuesItem = GPopupMenu->addAction(QStringLiteral("Copy Table To Clipboard"));
  CopyValuesItem->setStatusTip(QStringLiteral("Copy table of plotted values to clipboard"));
  connect(CopyValuesItem, &QAction::triggered, this,
          [this] { GuiCommand::Run([this] { CopyValuesItemClick(); }); });
  GPopupMenu->addSeparator();
  G->StuffPopupMenu(*GPopupMenu);
  // Reading the controls here means that no handler has to update Plot itself. With no current
  // node the graph is still started and finished, with nothing drawn in between.
  G->OnReplot = [this](TGraphM& g) {
    Apply();
    if (CurrentMNode)
      Plot.Replot(g, CurrentMNode);
    else {
      g.Start();
      g.Finish();
    }
  };
  G->OnMouseMove = [this](TGraphB&, double, double) {
    std::string text =
        G->ShowGraphInfo([this](int32_t i, int32_t j) { return Plot.PointInfo(i, j); }, true);
    // Line feeds become blanks because the readout is shown as a single line in the status bar.
    for (char& c : text)
      if (c == '\n') c = ' ';
    StatusBar->showMessage(QString::fromStdString(text));
  };
  TakeDesignSnapshot();
}

TConstantsPlotForm* TConstantsPlotForm::Instance() {
  return g_instance;
}

void TConstantsPlotForm::SetInstance(TConstantsPlotForm* form) {
  g_instance = form;
}

TMNodeClass TConstantsPlotForm::BaseNodeClass() const {
  return &TMixture::StaticClassInfo();
}

void TConstantsPlotForm::Apply() {
  // An empty combo box reports index -1, which is raised to 0 to stay within the enumeration.
  Plot.XAxis = ConstantsPlot::TXAxis(std::max(0, XAxis->currentIndex()));
  Plot.ChosenParameter = YAxis->currentIndex() > 0 ? YAxis->currentData().toInt() : 0;
  Plot.LogX = LogX->isChecked();
  Plot.LogY = LogY->isChecked();
  Plot.SeparateAxes = SeparateAxes->isChecked();
  Plot.Join = Join->isChecked();
}

void TConstantsPlotForm::ShowItem(TMNode* node) {
  SetCurrentMNode(node);
  // Read before the list is cleared, since clearing loses the selection.
  const int32_t chosen = YAxis->currentIndex() > 0 ? YAxis->currentData().toInt() : 0;
  const auto entries = Plot.YEntries(node);
  {
    // Keeps the clearing and refilling from sending change signals while the list is incomplete.
    const QSignalBlocker quiet(YAxis);
    YAxis->clear();
    // The choice follows the parameter number: if 7 stood at position 3 and the new node lists it
    // at position 5, position 5 is selected. A number the new node does not list falls back to the
    // first entry.
    int select = 0;
    for (const auto& [name, k] : entries) {
      if (k == chosen) select = YAxis->count();
      YAxis->addItem(QString::fromStdString(name), k);
    }
    YAxis->setCurrentIndex(select);
  }
  SetItemIndex(ActiveObject, node);
  G->PlotChanged();
}

void TConstantsPlotForm::StuffSelector(TMNode* node) {
  // Blocks the signals until the function returns, so that neither the clearing nor the final
  // selection of the first entry looks like a change of object.
  const QSignalBlocker quiet(ActiveObject);
  ActiveObject->clear();
  BaseStuffSelector(node);
  // For a node that is not a mixture, the list keeps just what BaseStuffSelector put there.
  auto* mixture = dynamic_cast<TMixture*>(node);
  if (!mixture) return;
  // The selector is refilled many times but must be connected once, or a single choice would run
  // ComboBoxChange repeatedly. The property on the widget records that the connection exists.
  if (!ActiveObject->property("orvanteSelector").toBool()) {
    ActiveObject->setProperty("orvanteSelector", true);
    connect(ActiveObject, &QComboBox::activated, this,
            [this](int) { GuiCommand::Run([this] { ComboBoxChange(ActiveObject); }); });
  }
  for (const TConstantsPlot::TEntry& e : Plot.SelectorEntries(mixture))
    ActiveObject->addItem(QString::fromStdString(e.Text), ObjectData(e.Node));
  if (ActiveObject->count() > 0) ActiveObject->setCurrentIndex(0);
}

// Adds nothing and leaves the parent item untouched; the constant -1 is the answer for every
// object.
int32_t TConstantsPlotForm::StuffObject(const std::string&, const std::string&, TMNode*,
                                        QTreeWidgetItem*&) {
  return -1;
}

// Which node or parameter changed does not matter, because the whole graph is redrawn.
void TConstantsPlotForm::ParameterChanged(TMNode*, int32_t) {
  G->PlotChanged();
}

void TConstantsPlotForm::SettingChanged(TMNode*, int32_t) {
  G->PlotChanged();
}

void TConstantsPlotForm::HandleComponent(QObject* component, std::string& name, std::string& value,
                                         std::string& hint, bool& handled, TSettingType& type,
                                         bool load) {
  // The selector and the y list are filled from the model.
  if (component == ActiveObject || component == YAxis) {
    handled = false;
    return;
  }
  TChildForm::HandleComponent(component, name, value, hint, handled, type, load);
}

void TConstantsPlotForm::CopyValuesItemClick() {
  // Brings Plot up to date with the controls first, so the table does not depend on a replot
  // having happened since the last change. An empty table leaves the clipboard as it was.
  Apply();
  const std::string table = Plot.CopyTable(CurrentMNode);
  if (table.empty()) return;
  Clipboard::Current().SetText(table);
}
