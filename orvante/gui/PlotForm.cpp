#include "orvante/gui/PlotForm.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/spectrum/PointPlot.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/Split.h"

namespace PlotForm {
namespace {
TPlotHost* g_host = nullptr;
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
TPlot* g_lastPlot = nullptr;
} // namespace

TPlot* TPlotForm::LastPlot() {
  return g_lastPlot;
}
void TPlotForm::SetLastPlot(TPlot* plot) {
  g_lastPlot = plot;
}

TPlotForm::TPlotForm(QWidget* parent) : TSettingsForm(parent) {
  int32_t highest = 0;
  for (TPlotForm* f : PlotForm::OpenForms())
    highest = std::max(highest, f->Tag());
  m_tag = highest + 1;
  PlotForm::Forms().push_back(this);
  BuildControls();
  m_lastGraph = m_g;
}

TPlotForm::~TPlotForm() {
  auto& forms = PlotForm::Forms();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

void TPlotForm::BuildControls() {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName("ToolBar");
  m_layout->addWidget(m_toolBar);
  auto* host = new QWidget(this);
  m_layout->addWidget(host, 1);
  m_oc = new TGraphD(host);
  m_oc->setObjectName("OC");
  m_g = new TGraphD(host);
  m_g->setObjectName("G");
  m_split = new TSplit(host, m_oc, m_g, TSplitAlign::alTop);
  m_split->setObjectName("Split");
  m_split->AutoHide = true;
  m_statusBar = new QStatusBar(this);
  m_statusBar->setObjectName("StatusBar");
  for (int32_t i = 0; i < PlotForm::NStatusPanels; ++i) {
    m_panels[i] = new QLabel(m_statusBar);
    if (i + 1 < PlotForm::NStatusPanels)
      m_statusBar->addWidget(m_panels[i]);
    else
      m_statusBar->addWidget(m_panels[i], 1);
  }
  m_layout->addWidget(m_statusBar);
  for (auto& a : m_actions)
    a = new QAction(this);
  m_foffset = new TAlignedEdit(this);
  m_temperature = new TAlignedEdit(this);
  m_gaussian = new TAlignedEdit(this);
  m_lorentzian = new TAlignedEdit(this);
  m_overlayPopupMenu = new QMenu(this);
  m_overlayPopupMenu->setObjectName("OverlayPopupMenu");
}

void TPlotForm::SetTag(int32_t tag) {
  m_tag = tag;
}

void TPlotForm::ShowSimulation() {}
void TPlotForm::ShowSimulation(TMixture*, TOverlays*) {}
TSimulation* TPlotForm::GetSimulation() {
  return m_simulation;
}
void TPlotForm::SetSimulation(TSimulation* sim) {
  m_simulation = sim;
}
void TPlotForm::InitializeFromSimulation(TSimulation* sim) {
  if (m_simulation && sim != m_simulation) m_simulation->UpdateBaseNode(sim);
}
TPlotForm* TPlotForm::ActivePlotForm() {
  return this;
}
TSimulation* TPlotForm::ActiveSimulation() {
  return ActivePlotForm()->GetSimulation();
}
TGraphD* TPlotForm::LastGraph() {
  return m_lastGraph;
}

bool TPlotForm::FindLimits(bool) {
  return false;
}
void TPlotForm::CentrePlot(double, TResonanceUnits) {}
void TPlotForm::AdjustYScale(TYScaleType) {}
void TPlotForm::LeftButtonClick() {}
void TPlotForm::RightButtonClick() {}
void TPlotForm::CompressButtonClick() {}
void TPlotForm::ExpandButtonClick() {}
void TPlotForm::XZoomButtonClick() {}
void TPlotForm::YUnZoomClick() {}
void TPlotForm::AllButtonClick() {}
void TPlotForm::ScaleFromMinButtonClick() {}
void TPlotForm::ScaleFromMaxButtonClick() {}
void TPlotForm::TogleAutoYScaleButtonClick() {}
void TPlotForm::WheelZoom(double, int32_t) {}
void TPlotForm::WheelPan(int32_t) {}
void TPlotForm::DragRange(double) {}
void TPlotForm::SimulateButtonClick() {}
void TPlotForm::PlotStyleButtonClick() {}
void TPlotForm::ShowSumButtonClick() {}
void TPlotForm::ShowPartsButtonClick() {}
void TPlotForm::ShowFortratButtonClick() {}
void TPlotForm::PasteOverlayButtonClick() {}
void TPlotForm::FormDropFiles(const QStringList&) {}
void TPlotForm::PopulateGPopup(TPlot* plot) {
  m_popupPlot = plot;
}

QString TPlotForm::StatusPanel(int32_t i) const {
  return i >= 0 && i < PlotForm::NStatusPanels ? m_panels[i]->text() : QString();
}
void TPlotForm::SetStatusPanel(int32_t i, const QString& text) {
  if (i >= 0 && i < PlotForm::NStatusPanels) m_panels[i]->setText(text);
}

void TPlotForm::GMouseDown(TGraphB&, Qt::MouseButton, Qt::KeyboardModifiers, double, double) {}
void TPlotForm::GMouseMove(TGraphB&, double, double) {}
void TPlotForm::GMouseUp(TGraphB&, Qt::MouseButton, Qt::KeyboardModifiers, double, double) {}

void TPlotForm::MNodeChange(TMNode* node, TMNodeChange change, int32_t index) {
  TSettingsForm::MNodeChange(node, change, index);
}
void TPlotForm::ChangeScale(int32_t m, int32_t d) {
  TSettingsForm::ChangeScale(m, d);
}

void TPlotForm::showEvent(QShowEvent* event) {
  TSettingsForm::showEvent(event);
}
void TPlotForm::closeEvent(QCloseEvent* event) {
  TSettingsForm::closeEvent(event);
}
void TPlotForm::resizeEvent(QResizeEvent* event) {
  TSettingsForm::resizeEvent(event);
}
void TPlotForm::dragEnterEvent(QDragEnterEvent* event) {
  TSettingsForm::dragEnterEvent(event);
}
void TPlotForm::dropEvent(QDropEvent* event) {
  TSettingsForm::dropEvent(event);
}
bool TPlotForm::event(QEvent* event) {
  return TSettingsForm::event(event);
}

void TPlotForm::ReadTextWindow(TAlignedEdit*, int32_t) {}
void TPlotForm::EditChanged(TAlignedEdit*) {}
void TPlotForm::EditReturn(TAlignedEdit*) {}
void TPlotForm::UpdateEdits() {}
void TPlotForm::ReplotLower(TGraphM&) {}
void TPlotForm::ReplotUpper(TGraphM&) {}
