// The plot window's mouse: the status bar's readout of position, value,
// selection and the lines or observations under the pointer; a right click
// that lists calculated lines, opens an observation or the overlay menu; a
// right drag that measures a peak; a Ctrl- or Alt-drag that shifts the
// simulation (or the overlay being calibrated); the wheel and the middle
// button that move the range. While another calculation fills the line list
// and the observations the readout shows the position and "Busy" only and
// the commands do nothing.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "lutils/Units.h"
#include "orvante/app/LineEditor.h"
#include "orvante/app/PlotReadout.h"
#include "orvante/engine/GlobalModel.h"
#include "orvante/engine/Lines.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/Obs.h"
#include "orvante/gui/PlotForm.h"
#include "orvante/node/ShellServices.h"
#include "orvante/spectrum/Overlay.h"
#include "orvante/spectrum/PointPlot.h"
#include "utils/MathSup.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "wutils/gui/AlignEdit.h"
#include "wutils/gui/GraphD.h"
#include "wutils/gui/GuiCommand.h"
#include "wutils/gui/Split.h"

namespace {

using S = TSimulation;

Profile::TSectionName g_mouseHoverTime("MouseHoverTime");

// Bundles the pointers PlotReadout needs for a hit test or a readout. The model keeps the address
// of colours, so the vector has to outlive it; both callers pass the member m_colours. LineList is
// null without a mixture and Observations is null when none exist.
PlotReadout::TModel ModelOf(TMixture* mixture, TSimulation* sim,
                            const std::vector<int32_t>& colours) {
  PlotReadout::TModel m;
  m.Mixture = mixture;
  m.Sim = sim;
  m.LineList = mixture ? mixture->LineList() : nullptr;
  m.WindowLines = Global::Shell().WindowLines();
  m.Observations = Obs::Observations ? Obs::Observations.get() : nullptr;
  m.Colours = &colours;
  return m;
}

// Moved further than a click, in drawing units.
bool Dragged(const QPointF& a, const QPointF& b) {
  // Movement beyond the limit on either axis is enough, so a purely vertical drag counts too.
  // Movement of exactly SmallX or SmallY is still a click.
  return std::fabs(a.x() - b.x()) > GraphI::SmallX || std::fabs(a.y() - b.y()) > GraphI::SmallY;
}

} // namespace

// Records the pane for LastGraph, which CtrlDrag later asks for its selection, and clears the
// selection in the other pane so that the two never compete. A right press also starts a gesture
// that GMouseUp finishes as a click or a drag.
void TPlotForm::GMouseDown(TGraphB& graph, Qt::MouseButton button, Qt::KeyboardModifiers, double x,
                           double y) {
  auto* pane = static_cast<TGraphD*>(&graph);
  m_lastGraph = pane;
  (pane == m_g ? m_oc : m_g)->SetAreaSelected(false);
  if (button == Qt::RightButton) {
    m_rightDrag.Active = true;
    m_rightDrag.X = x;
    m_rightDrag.Y = y;
    // The press is kept twice: world coordinates for measuring, and drawing units for Dragged,
    // whose threshold must not depend on the zoom.
    m_rightDrag.Device = QPointF(graph.ProcX(x), graph.ProcY(y));
  }
}

// Refills the panels on each move: position in 0, value in 1, selection width and height in 3 and
// 4, hint in 5. Panel 0 is written before the busy test because it needs only the pane's own
// scale.
void TPlotForm::GMouseMove(TGraphB& graph, double x, double y) {
  Profile::TTimedSection timed(g_mouseHoverTime);
  const bool lower = &graph == static_cast<TGraphB*>(m_g);
  SetStatusPanel(0, QString::fromStdString(PlotReadout::PositionText(graph, x, graph.width())));
  const bool busy = Global::CalculationInProgress();
  SetStatusPanel(2, busy ? PlotReadout::BusyText : PlotReadout::WidthText);
  if (busy) {
    // The line list and the observations belong to the calculation now.
    SetStatusPanel(1, QString());
    SetStatusPanel(3, QString());
    SetStatusPanel(4, QString());
    // With the hint emptied, RefreshStatusHint falls back to m_statusText in panel 5, so no stale
    // line or observation stays on show.
    m_hint.clear();
    RefreshStatusHint();
    return;
  }
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  const bool selected = graph.GetSelectedMathArea(x1, y1, x2, y2);
  // The scale starts at 0, and a scale still 0 after ShowYValue leaves panel 4 blank.
  double selY = selected ? y1 : 0, scale = 0;
  // The text starts as what panel 1 already shows, so the old reading stays when ShowYValue does
  // not replace it.
  std::string text = StatusPanel(1).toStdString(), hint;
  const PlotReadout::TModel model = ModelOf(CurrentMixture(), m_simulation, m_colours);
  const double height = graph.height();
  if (lower) {
    PlotReadout::ShowYValue(graph, x, y, m_lowerRanges, height, true, model, text, selY, scale,
                            hint);
  } else {
    PlotReadout::ShowYValue(graph, x, y, m_upperRanges, height, false, model, text, selY, scale,
                            hint);
    if (m_pointPlot) {
      // The marks under the pointer, for the plot's text.
      graph.FindHits(graph.ProcX(x), graph.ProcY(y));
      // Hint reads the marks found by the FindHits call just before, so the order of the two
      // matters.
      hint += m_pointPlot->Hint(graph);
    }
  }
  SetStatusPanel(1, QString::fromStdString(text));
  m_hint = hint;
  RefreshStatusHint();
  if (selected) {
    SetStatusPanel(
        3, QString::fromStdString(PlotReadout::PositionText(graph, x2 - x1, graph.width())));
    SetStatusPanel(4, scale != 0 ? QString::fromStdString(MathSup::RoundedStr(selY, scale))
                                 : QString());
  } else {
    SetStatusPanel(3, QString());
    SetStatusPanel(4, QString());
  }
}

// The hint under the pointer takes precedence; without one, panel 5 shows the status text of the
// window.
void TPlotForm::RefreshStatusHint() {
  SetStatusPanel(2,
                 Global::CalculationInProgress() ? PlotReadout::BusyText : PlotReadout::WidthText);
  SetStatusPanel(5, QString::fromStdString(m_hint.empty() ? m_statusText : m_hint));
}

void TPlotForm::GMouseUp(TGraphB& graph, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                         double x, double y) {
  // The gesture is copied before its flag is cleared, and the flag is cleared before the busy
  // test. A release during a calculation therefore ends the gesture instead of leaving it armed
  // for a later one.
  const TDrag right = m_rightDrag;
  if (button == Qt::RightButton) m_rightDrag.Active = false;
  // The commands read the line list and the observations, which another
  // calculation may be filling.
  if (Global::CalculationInProgress()) return;
  auto* pane = static_cast<TGraphD*>(&graph);
  // Either Ctrl or Alt will do, but there must be a selected area. A plain left release falls
  // through to the next test and does nothing here.
  if (button == Qt::LeftButton && (shift & (Qt::ControlModifier | Qt::AltModifier)) &&
      pane->AreaSelected()) {
    GuiCommand::Run([this] { CtrlDrag(); });
    return;
  }
  if (button != Qt::RightButton) return;
  const QPointF at(graph.ProcX(x), graph.ProcY(y));
  // A right drag measures in the lower pane only. In the upper pane it is dropped, and the return
  // keeps it from being taken for a click as well.
  if (right.Active && Dragged(right.Device, at)) {
    if (pane == m_g) {
      m_g->SetSelectedMathArea(right.X, right.Y, x, y);
      GuiCommand::Run([&] { RightDrag(right.X, right.Y, x, y); });
    }
    return;
  }
  // The lambda holds locals by reference, so it must run before this method returns.
  GuiCommand::Run([&] { RightClick(pane, shift, x, y); });
}

// Turns the width of the selection into a shift and applies it to the overlay being calibrated, or
// to the simulation's offset when there is none. Without a selection nothing changes.
void TPlotForm::CtrlDrag() {
  TGraphD* pane = LastGraph();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  if (!pane->GetSelectedMathArea(x1, y1, x2, y2)) return;
  TSimulation* sim = GetSimulation();
  if (!sim) return;
  // The ends are already copied into x1 and x2, so the selection can go before the redraw.
  pane->SetAreaSelected(false);
  const TResonanceUnits plotUnits = sim->GetUnits(S::sPlotUnits);
  double d = PlotReadout::DragShift(x1, x2, pane->PixelSize());
  if (auto* plot = dynamic_cast<TPlot*>(CalFrm::CalibratingPlot())) {
    const TResonanceUnits units = plot->GetUnits(TPlot::sUnits);
    // In other units the shift is worked out again from both end positions, because a bare
    // difference cannot be converted where the two units are not proportional.
    if (units != plotUnits) d = PlotReadout::DragShift(x1, x2, plotUnits, units);
    plot->OffsetBy(d);
  } else {
    double f = 0;
    // The shift is added to the number in the edit box, not to the stored parameter: with 100.5 in
    // the box and a shift of 2 the offset becomes 102.5. Text that does not parse sends the shift
    // to the stored offset of the mixture's first simulation.
    if (MathSup::TryStrToFloatEx(FoffsetEdit()->text().trimmed().toStdString(), f)) {
      sim->SetParameter(S::pFoffset, d + f);
    } else if (TMixture* mixture = CurrentMixture()) {
      if (TSimulation* first = mixture->GetSimulation(0))
        first->SetParameter(S::pFoffset, first->GetParameter(S::pFoffset) + d);
    }
  }
  ShowSimulation();
}

// In the upper pane a click looks for lines under the pointer and otherwise opens the pane's own
// menu. In the lower pane HitOrder picks one target: a line, an overlay or an observation;
// whatever is not handled ends in the overlay menu with no plot.
void TPlotForm::RightClick(TGraphD* pane, Qt::KeyboardModifiers shift, double x, double y) {
  TMixture* mixture = CurrentMixture();
  TSimulation* sim = m_simulation;
  const bool keep = shift & Qt::ShiftModifier;
  const bool inside = pane->InPlotArea();
  if (pane != m_g) {
    bool found = false;
    if (inside && sim && mixture && mixture->LineList() && m_pointPlot) {
      // LookForLineHits works on the marks found here, so FindHits has to come first.
      pane->FindHits(pane->ProcX(x), pane->ProcY(y));
      found = m_pointPlot->LookForLineHits(sim, *pane, keep);
    }
    if (!found) {
      auto* menu = new QMenu(this);
      // popup returns while the menu is still open, so the menu lives on the heap and deletes
      // itself when it closes.
      menu->setAttribute(Qt::WA_DeleteOnClose);
      pane->StuffPopupMenu(*menu);
      menu->popup(QCursor::pos());
    }
    return;
  }
  const PlotReadout::TModel model = ModelOf(mixture, sim, m_colours);
  PlotReadout::THitResult hit = PlotReadout::HitOrder(*pane, x, y, m_lowerRanges, model);
  // A line hit outside the plot area counts as empty and leads to the menu at the end.
  if (hit.Hit == PlotReadout::THit::hLine && !inside) hit.Hit = PlotReadout::THit::hEmpty;
  if (hit.Hit == PlotReadout::THit::hLine) {
    // The lines go to the line window through its hooks.
    const int32_t colour = PlotReadout::TagColour(hit.Strip, m_lowerRanges, m_colours);
    const TResonanceUnits units = sim->GetUnits(S::sPlotUnits);
    // Plotted positions are list positions less the offset, so the offset is added back for the
    // search: with an offset of 5, a click at 100 looks at 105.
    mixture->LineList()->FindLines(x + sim->GetParameter(S::pFoffset),
                                   PlotReadout::LineHitHalfWidth(*pane, *sim), units, colour,
                                   nullptr);
    // Both hooks may be unset and are tested before use. Holding Shift overrides the request to
    // discard duplicates.
    const bool discard = LineForm::DiscardDuplicatesHook && LineForm::DiscardDuplicatesHook();
    if (LineForm::ShowNewLinesHook) LineForm::ShowNewLinesHook(sim, true, discard && !keep, false);
    return;
  }
  if (hit.Hit == PlotReadout::THit::hOverlay) {
    if (TPlot* plot = OverlayAt(x, y)) {
      double l = 0, t = 0, r = 0, b = 0;
      // The pane's last selection, if it has one, is put back before the menu is set up.
      if (m_g->GetLastSelectedMathArea(l, t, r, b)) m_g->SetSelectedMathArea(l, t, r, b);
      PopulateGPopup(plot);
      return;
    }
  }
  if (hit.Hit == PlotReadout::THit::hObservation && model.Observations) {
    LineEditor::EditObservation((*model.Observations)[size_t(hit.Observation)]);
    return;
  }
  PopulateGPopup(nullptr);
}

// Repeats the hit test with a model that holds only the simulation, so a line or an observation
// cannot win over the strip. Also serves the menu key.
TPlot* TPlotForm::OverlayAt(double x, double y) {
  TOverlays* overlays = CurrentOverlays();
  if (!overlays) return nullptr;
  // Only the strips count here: no line list, no observations.
  PlotReadout::TModel strips;
  strips.Sim = m_simulation;
  const PlotReadout::THitResult hit = PlotReadout::HitOrder(*m_g, x, y, m_lowerRanges, strips);
  // The ranges date from the last redraw while the overlays are the current ones, so the index is
  // checked against the present count.
  if (hit.Hit != PlotReadout::THit::hOverlay || hit.OverlayIndex < 0 ||
      hit.OverlayIndex >= overlays->NLower())
    return nullptr;
  return overlays->GetLowerPlot(hit.OverlayIndex);
}

// Offers the selection to the overlays first and falls back to the calculated spectrum. The
// heights are passed as ordered fractions, so dragging up or down gives the same result.
void TPlotForm::RightDrag(double x1, double y1, double x2, double y2) {
  TSimulation* sim = m_simulation;
  TMixture* mixture = CurrentMixture();
  if (!sim || !mixture) return;
  double f1 = GraphRange::YFraction(y1, *m_g), f2 = GraphRange::YFraction(y2, *m_g);
  if (f1 > f2) std::swap(f1, f2);
  if (TOverlays* overlays = CurrentOverlays()) {
    TDRect rect;
    rect.Left = std::min(x1, x2);
    rect.Right = std::max(x1, x2);
    rect.Top = f1;
    rect.Bottom = f2;
    double position = 0;
    TPlot* plot = LastPlot();
    const int32_t result = overlays->FindPeak(rect, position, plot, sim->GetUnits(S::sPlotUnits),
                                              m_lowerRanges, Tag());
    SetLastPlot(plot);
    // A negative result redraws and ends, a positive one just ends, and 0 goes on to the
    // calculated peak.
    if (result < 0) ShowSimulation();
    if (result != 0) return;
  }
  if (mixture->LineList()) MeasureSimulationPeak(x1, y1, x2, y2);
}

// Finds the calculated peak between the two x values and draws a marker with its position. The
// strip under the selection decides which colour of lines is searched.
void TPlotForm::MeasureSimulationPeak(double x1, double y1, double x2, double y2) {
  TSimulation* sim = m_simulation;
  TMixture* mixture = CurrentMixture();
  TLineList* list = mixture ? mixture->LineList() : nullptr;
  if (!sim || !list) return;
  const double offset = sim->GetParameter(S::pFoffset);
  double f1 = GraphRange::YFraction(y1, *m_g), f2 = GraphRange::YFraction(y2, *m_g);
  if (f1 > f2) std::swap(f1, f2);
  // The calculated strips: their common extent, and the one the selection
  // lies in (the total when it spans several).
  double bottom = 1, top = 0;
  int32_t kind = 0, overlapping = 0;
  const TPlotRange* chosen = nullptr;
  for (const TPlotRange& r : m_lowerRanges) {
    if (r.Index > GraphRange::OwnRangeIndex) continue;
    bottom = std::min(bottom, r.Fraction1);
    top = std::max(top, r.Fraction2);
    if (!GraphRange::RangeOverlaps(f1, f2, r)) continue;
    // Only the first overlapping strip is remembered; the count tells afterwards whether it was
    // the only one.
    if (overlapping++ == 0) {
      kind = r.Index;
      chosen = &r;
    }
  }
  if (overlapping == 0) return;
  if (overlapping > 1) kind = GraphRange::OwnRangeIndex;
  // Strip indices run downwards: -10 gives colour entry 0, -11 gives entry 1, and -9 gives -1,
  // which searches lines of any colour. An index above -9 ends the search, and an entry past the
  // end of m_colours also means any colour.
  const int32_t k = -kind - 10;
  if (k < -1) return;
  const int32_t colour =
      k >= 0 && k < int32_t(m_colours.size()) ? m_colours[size_t(k)] : Mixture::AnyColourMarker;
  const TResonanceUnits units = sim->GetUnits(S::sPlotUnits);
  TFoundPeak peak;
  if (!list->FindPeak(peak, units, colour, std::min(x1, x2) + offset, std::max(x1, x2) + offset))
    return;
  // The marker spans just the chosen strip when a single coloured one was measured, and otherwise
  // the common extent of the calculated strips.
  if (colour != Mixture::AnyColourMarker && chosen && overlapping == 1) {
    bottom = chosen->Fraction1;
    top = chosen->Fraction2;
  }
  // The peak comes in its own units, so it is converted first and the offset, which is in plot
  // units, is taken off afterwards.
  const double x = double(Units::Convert(peak.Position, peak.Units, units)) - offset;
  m_g->DrawOnRecord([&](TGraphM& g) {
    const double yb = GraphRange::FractionToY(bottom, g), yt = GraphRange::FractionToY(top, g);
    g.ClipPoint(x, yb);
    g.ClipJoin(x, yt);
    g.TextAngle(90);
    g.TextJ(x, yt, GStyles::jRight, FloatToStr(x));
    // The text angle is set back so that later text on this graph is not drawn sideways.
    g.TextAngle(0);
  });
}

// Returning true consumes an event and false lets the pane handle it. Events of other watched
// objects go to the base class, including edit box keys other than Return and Enter.
bool TPlotForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Return in an edit box is swallowed and redraws.
    const int key = static_cast<QKeyEvent*>(event)->key();
    for (TAlignedEdit* edit : {m_foffset, m_temperature, m_gaussian, m_lorentzian})
      if (watched == edit && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        EditReturn(edit);
        return true;
      }
  }
  auto* pane = watched == m_g ? m_g : watched == m_oc ? m_oc : nullptr;
  if (!pane) return TSettingsForm::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::ContextMenu: {
    // The panes' own menus never open on a right click: the button's
    // release decides. The menu key opens the window's menu, on the
    // overlay under the mouse.
    auto* e = static_cast<QContextMenuEvent*>(event);
    // A menu request from the keyboard opens the overlay menu in the lower pane and is left to the
    // upper pane itself. One from the mouse is swallowed in both.
    if (e->reason() != QContextMenuEvent::Mouse && pane == m_g)
      GuiCommand::Run([this] { PopulateGPopup(OverlayAt(m_g->MouseX(), m_g->MouseY())); });
    else if (e->reason() != QContextMenuEvent::Mouse)
      return false;
    return true;
  }
  case QEvent::Wheel:
    return HandleWheel(pane, static_cast<QWheelEvent*>(event));
  case QEvent::MouseButtonPress: {
    auto* e = static_cast<QMouseEvent*>(event);
    // Other buttons pass through, so the pane still gets its left and right presses.
    if (e->button() != Qt::MiddleButton) return false;
    m_middleDrag.Active = true;
    m_middleDrag.Device = pane->ToDrawing(e->position());
    return true;
  }
  case QEvent::MouseMove: {
    auto* e = static_cast<QMouseEvent*>(event);
    // The button state is tested as well as the flag, so a release that never arrived here does
    // not keep the range moving.
    if (!m_middleDrag.Active || !(e->buttons() & Qt::MiddleButton)) return false;
    const QPointF now = pane->ToDrawing(e->position());
    const double dx = now.x() - m_middleDrag.Device.x();
    // The reference point moves along with each event, so dx is only the latest step. A step of 10
    // units to the right at a pixel size of 0.5 moves the range by -5.
    m_middleDrag.Device = now;
    // The spectrum follows the pointer: the range moves against it.
    if (dx != 0) GuiCommand::Run([&] { DragRange(-dx * pane->PixelSize()); });
    return true;
  }
  case QEvent::MouseButtonRelease: {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::MiddleButton) return false;
    m_middleDrag.Active = false;
    return true;
  }
  default:
    return false;
  }
}
