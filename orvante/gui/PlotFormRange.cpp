// The plot window's range and scale commands: each changes the simulation's
// or the overlays' values through the node API and redraws, so the range is
// saved with the project. The wheel and the middle button change the same
// values; their redraws are gathered into one per turn of the event loop.
#include <cmath>

#include <QWheelEvent>

#include "orvante/app/PlotRange.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/Overlay.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"

namespace {
using S = TSimulation;
} // namespace

void TPlotForm::LeftButtonClick() {
  if (TSimulation* sim = ActiveSimulation()) PlotRange::ShiftRange(*sim, -0.5);
  ShowSimulation();
}

void TPlotForm::RightButtonClick() {
  if (TSimulation* sim = ActiveSimulation()) PlotRange::ShiftRange(*sim, 0.5);
  ShowSimulation();
}

void TPlotForm::CompressButtonClick() {
  if (TSimulation* sim = ActiveSimulation()) PlotRange::CompressRange(*sim);
  ShowSimulation();
}

void TPlotForm::ExpandButtonClick() {
  if (TSimulation* sim = ActiveSimulation()) PlotRange::ExpandRange(*sim);
  ShowSimulation();
}

void TPlotForm::XZoomButtonClick() {
  TSimulation* sim = GetSimulation();
  if (!sim) return;
  TGraphD* graph = LastGraph();
  PlotRange::TSelection sel;
  const bool selected =
      graph->AreaSelected() && graph->GetSelectedMathArea(sel.X1, sel.Y1, sel.X2, sel.Y2);
  const bool upper = graph == OC();
  if (!PlotRange::ZoomToSelection(*sim, selected ? &sel : nullptr, upper ? OC() : nullptr,
                                  UpperRanges()))
    return;
  graph->SetAreaSelected(false);
  ShowSimulation();
}

void TPlotForm::YUnZoomClick() {
  if (TSimulation* sim = ActiveSimulation()) PlotRange::UnZoom2D(*sim);
  ShowSimulation();
}

void TPlotForm::AllButtonClick() {
  // The scales without a redraw of their own: the replot below draws, and
  // a redraw of an empty range would come back here.
  if (TSimulation* sim = GetSimulation())
    PlotRange::AdjustYScale(*sim, CurrentOverlays(), m_plotStyle, TYScaleType::ysAutoOn);
  ActivePlotForm()->LimitsPending = true;
  if (PlotForm::TPlotHost* host = PlotForm::Host()) {
    host->DoPlot(true, true);
    return;
  }
  // Without a main window: what its DoPlot does, for this window. The range
  // search needs the new line list, so it is calculated first.
  TMixture* mixture = CurrentMixture();
  TSimulation* sim = GetSimulation();
  if (!mixture || !sim || Global::BeginCalculation(false)) return;
  try {
    mixture->SetLineList(nullptr);
    std::unique_ptr<Exception> e;
    sim->MakeLineList(e);
    FindLimits(true);
    LimitsPending = false;
  } catch (...) {
    Global::EndCalculation();
    throw;
  }
  Global::EndCalculation();
  ShowSimulation();
}

void TPlotForm::ScaleFromMinButtonClick() {
  AdjustYScale(TYScaleType::ysUp);
}
void TPlotForm::ScaleFromMaxButtonClick() {
  AdjustYScale(TYScaleType::ysDown);
}

void TPlotForm::TogleAutoYScaleButtonClick() {
  if (TSimulation* sim = GetSimulation())
    PlotRange::ToggleAutoScale(*sim, CurrentOverlays(), m_plotStyle);
  ShowSimulation();
}

void TPlotForm::AdjustYScale(TYScaleType kind) {
  if (TSimulation* sim = GetSimulation())
    PlotRange::AdjustYScale(*sim, CurrentOverlays(), m_plotStyle, kind);
  ShowSimulation();
}

bool TPlotForm::FindLimits(bool includeOverlays) {
  TSimulation* sim = m_simulation;
  if (!sim) return false;
  TMixture* mixture = CurrentMixture();
  return PlotRange::FindLimits(*sim, mixture ? mixture->LineList() : nullptr, CurrentOverlays(),
                               includeOverlays);
}

void TPlotForm::CentrePlot(double position, TResonanceUnits units) {
  TSimulation* sim = GetSimulation();
  if (sim && PlotRange::CentrePlot(*sim, position, units)) ShowSimulation();
}

void TPlotForm::WheelZoom(double x, int32_t notches) {
  if (TSimulation* sim = GetSimulation()) PlotRange::WheelZoom(*sim, x, notches);
  RequestRedraw();
}

void TPlotForm::WheelPan(int32_t notches) {
  if (TSimulation* sim = GetSimulation()) PlotRange::WheelPan(*sim, notches);
  RequestRedraw();
}

void TPlotForm::DragRange(double dx) {
  if (TSimulation* sim = GetSimulation()) PlotRange::DragRange(*sim, dx);
  RequestRedraw();
}

bool TPlotForm::HandleWheel(TGraphD* graph, QWheelEvent* event) {
  // A notch is 120 eighths of a degree; touch pads send parts of one, which
  // are gathered until they make a notch.
  const QPoint delta = event->angleDelta();
  m_wheelRest += delta.y() != 0 ? delta.y() : delta.x();
  const int notches = m_wheelRest / 120;
  if (notches == 0) return true;
  m_wheelRest -= notches * 120;
  GuiCommand::Run([&] {
    if (event->modifiers() & Qt::ControlModifier) {
      const double x = graph->WorldX(graph->ToDrawing(event->position()).x());
      WheelZoom(x, notches);
    } else {
      // Rolling towards the user moves on to higher positions.
      WheelPan(-notches);
    }
  });
  return true;
}
