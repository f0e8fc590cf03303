/*
 * Turns marked peaks into residual points for two kinds of owner, an overlay and a Loomis-Wood
 * diagram. The residual window sets Current, and the overrides read that peak afresh from the
 * owner's list on each call, so no peak data is copied here. Edits go the other way, from a point
 * index through TPeakFitWindow to the peak grid. Plotter and owner point at each other: the
 * constructor sets the owner's link, the destructor clears it, and a destroy notification clears
 * the plotter's side when the owner goes first.
 */
#include "orvante/app/PeakFitPlotter.h"

#include <cmath>
#include <limits>

#include "lutils/Peak.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/node/Global.h"
#include "orvante/node/MNode.h"
#include "orvante/spectrum/ExpPlot.h"
#include "orvante/spectrum/LoomisWood.h"
#include "utils/RunTime.h"
#include "wutils/GraphM.h"

namespace {
// Returned wherever a peak has no value to give.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

// ---------------------------------------------------------------------------
// TPeakFitResidualPlotter

TPeakFitResidualPlotter::TPeakFitResidualPlotter(const std::string& Name, TPeakFitWindow* Form)
    : TResidualPlotter(Name), Form(Form) {}

// The test relies on the order of the TOCStyle enumerators: a style added after ocInvRatioPop is
// also turned into ocIcentre.
void TPeakFitResidualPlotter::SetYType(TOCStyle Style) {
  TResidualPlotter::SetYType(int(Style) >= int(TOCStyle::ocInvRatioPop) ? TOCStyle::ocIcentre
                                                                        : Style);
}

double TPeakFitResidualPlotter::CalcI() {
  return NaN;
}

double TPeakFitResidualPlotter::CalcPopulation() {
  return NaN;
}

void TPeakFitResidualPlotter::EditLastPoint() {
  if (!Form || !TGraphM::SavedPointOK(Graph, 0, Form->GridRowCount())) return;
  // Points count from 0 while grid row 0 holds the titles, so point 4 is row 5.
  Form->SelectGridRow(Graph->SavedPoints[0].Index + 1);
}

void TPeakFitResidualPlotter::Remove(int32_t Index, bool Delete) {
  if (!Form) return;
  // The two calls number differently: DeletePoint takes the peak index, ClearStdDevCell the grid
  // row, one higher.
  if (Delete)
    Form->DeletePoint(Index);
  else
    Form->ClearStdDevCell(Index + 1);
}

bool TPeakFitResidualPlotter::BeginRemove(bool Delete) {
  const bool ok = TResidualPlotter::BeginRemove(Delete);
  // The window's bracket opens only if the base class agrees to the removal; otherwise no
  // BeginDelete is left waiting for its EndDelete.
  if (ok && Delete && Form) Form->BeginDelete();
  return ok;
}

void TPeakFitResidualPlotter::ShowRemove(bool Delete) {
  // Closes the bracket in reverse order of BeginRemove, so Delete must have the same value in both
  // calls.
  if (Delete && Form) Form->EndDelete();
  TResidualPlotter::ShowRemove(Delete);
}

// ---------------------------------------------------------------------------
// TCalResidualPlotter

TCalResidualPlotter::TCalResidualPlotter(TExperimentalPlot* Plot, TPeakFitWindow* Form)
    : TPeakFitResidualPlotter("", Form), Overlay(Plot) {
  // Replaces whatever plotter the overlay had before, which is why the destructor compares before
  // it clears.
  if (Overlay) Overlay->ResidualPlotter = this;
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TCalResidualPlotter::NodeChanged>(this),
                              {TMNodeChange::mnDestroy});
}

TCalResidualPlotter::~TCalResidualPlotter() {
  // Without this, a later node destruction would call into a freed plotter.
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TCalResidualPlotter::NodeChanged>(this));
  if (Overlay && Overlay->ResidualPlotter == this) Overlay->ResidualPlotter = nullptr;
}

void TCalResidualPlotter::NodeChanged(TMNode* node, TMNodeChange change, int32_t) {
  // An overlay freed without a window to discard this plotter leaves it
  // with nothing to show rather than a dangling overlay.
  if (change == TMNodeChange::mnDestroy && node && node == Overlay) Overlay = nullptr;
}

const TPeak* TCalResidualPlotter::CurrentPeak() const {
  // Covers an overlay that is already gone as well as an index left over from a longer list. The
  // pointer returned leads into the peak vector and must not be kept across a change of the list.
  if (!Overlay || Current < 0 || Current >= Overlay->NPeaks()) return nullptr;
  return &Overlay->Peaks().Peaks[size_t(Current)];
}

int32_t TCalResidualPlotter::NObs() {
  return Overlay ? Overlay->NPeaks() : 0;
}

double TCalResidualPlotter::Weight(bool Flags) {
  const TPeak* p = CurrentPeak();
  if (!p) return NaN;
  // SetWeightFlags also records the state of the point, so passing Flags as true matters even when
  // the caller drops the result, as Observed and Calc do.
  if (Flags && SetWeightFlags(p->StdDev)) return 1;
  return p->StdDev;
}

double TCalResidualPlotter::Observed() {
  (void)Weight(true);
  const TPeak* p = CurrentPeak();
  return p ? p->Actual : NaN;
}

double TCalResidualPlotter::Calc() {
  (void)Weight(true);
  const TPeak* p = CurrentPeak();
  // An Actual of 100.5 with a Residual of 0.2 gives 100.3.
  return p ? p->Actual - p->Residual : NaN;
}

double TCalResidualPlotter::X() {
  const TPeak* p = CurrentPeak();
  if (!p) {
    Invalid = true;
    return NaN;
  }
  (void)SetWeightFlags(p->StdDev);
  double x = NaN;
  switch (XStyle) {
  case TOCXStyle::ocxNumber:
    x = double(Current + 1);
    break;
  case TOCXStyle::ocxFrequency:
    x = p->Measured;
    break;
  case TOCXStyle::ocxCalculated:
    x = p->Actual - p->Residual;
    break;
  case TOCXStyle::ocxObserved:
    x = p->Actual;
    break;
  case TOCXStyle::ocxWeight:
    x = p->StdDev;
    break;
  default:
    Invalid = true;
    break;
  }
  // Applies to every style, so a peak without a finite reference position is invalid even when
  // plotted against its number.
  if (!std::isfinite(p->Actual)) Invalid = true;
  return x;
}

void TCalResidualPlotter::SetXType(TOCXStyle Style) {
  // X has no case for ocxEnergy and would mark each point invalid, so the style is exchanged
  // before it is stored.
  TPeakFitResidualPlotter::SetXType(Style == TOCXStyle::ocxEnergy ? TOCXStyle::ocxWeight : Style);
}

void TCalResidualPlotter::ShowLastPoint() {
  if (!Overlay || !PlotForm::CentrePlotHook || !TGraphM::SavedPointOK(Graph, 0, Overlay->NPeaks()))
    return;
  const TPeak& p = Overlay->Peaks().Peaks[size_t(Graph->SavedPoints[0].Index)];
  PlotForm::CentrePlotHook(p.Actual, Overlay->GetUnits(TPlot::sUnits));
}

std::string TCalResidualPlotter::OnGetPointInfo(int32_t Index, int32_t) {
  if (!Overlay || Index < 0 || Index >= Overlay->NPeaks()) return std::string();
  return " " + IntToStr(Index + 1);
}

// ---------------------------------------------------------------------------
// TLWResidualPlotter

TLWResidualPlotter::TLWResidualPlotter(TLoomisWood* Diagram, TPeakFitWindow* Form)
    : TPeakFitResidualPlotter("", Form), LoomisWood(Diagram) {
  if (LoomisWood) LoomisWood->ResidualPlotter = this;
  MNode::AddMNodeNotification(OnMNodeChange::Of<&TLWResidualPlotter::NodeChanged>(this),
                              {TMNodeChange::mnDestroy});
}

TLWResidualPlotter::~TLWResidualPlotter() {
  MNode::RemoveMNodeNotification(OnMNodeChange::Of<&TLWResidualPlotter::NodeChanged>(this));
  if (LoomisWood && LoomisWood->ResidualPlotter == this) LoomisWood->ResidualPlotter = nullptr;
}

void TLWResidualPlotter::NodeChanged(TMNode* node, TMNodeChange change, int32_t) {
  // Once the pointer is cleared, NObs returns 0 and CurrentPeak returns nullptr, so the plotter
  // simply shows no points.
  if (change == TMNodeChange::mnDestroy && node && node == LoomisWood) LoomisWood = nullptr;
}

const TPeak* TLWResidualPlotter::CurrentPeak() const {
  if (!LoomisWood || Current < 0 || Current >= LoomisWood->Peaks().GetNPeaks()) return nullptr;
  return &LoomisWood->Peaks().Peaks[size_t(Current)];
}

int32_t TLWResidualPlotter::NObs() {
  return LoomisWood ? LoomisWood->Peaks().GetNPeaks() : 0;
}

double TLWResidualPlotter::Weight(bool Flags) {
  const TPeak* p = CurrentPeak();
  if (!p) return NaN;
  if (Flags && SetWeightFlags(p->StdDev)) return 1;
  return p->StdDev;
}

double TLWResidualPlotter::Observed() {
  const TPeak* p = CurrentPeak();
  return p ? p->Measured : NaN;
}

double TLWResidualPlotter::Calc() {
  const TPeak* p = CurrentPeak();
  return p ? p->Measured - p->Residual : NaN;
}

double TLWResidualPlotter::X() {
  const TPeak* p = CurrentPeak();
  if (!p) {
    Invalid = true;
    return NaN;
  }
  (void)SetWeightFlags(p->StdDev);
  // Here Actual holds m, not a position, and its absence invalidates the point whatever the style.
  if (std::isnan(p->Actual)) Invalid = true;
  switch (XStyle) {
  case TOCXStyle::ocxNumber:
    return double(Current + 1);
  case TOCXStyle::ocxFrequency:
  case TOCXStyle::ocxObserved:
    return p->Measured;
  case TOCXStyle::ocxEnergy:
    return p->Actual;
  case TOCXStyle::ocxCalculated:
    return p->Measured - p->Residual;
  case TOCXStyle::ocxWeight:
    return p->StdDev;
  default:
    Invalid = true;
    return NaN;
  }
}

std::string TLWResidualPlotter::XLabel() {
  return XStyle == TOCXStyle::ocxEnergy ? std::string("m") : TPeakFitResidualPlotter::XLabel();
}

void TLWResidualPlotter::SetXType(TOCXStyle Style) {
  TPeakFitResidualPlotter::SetXType(Style);
  // The style has to be set first because XLabel reads the current one. State Energy passes the
  // test, since XLabel supplies "m" for it.
  if (XLabel().empty()) TPeakFitResidualPlotter::SetXType(TOCXStyle::ocxNumber);
}

void TLWResidualPlotter::ShowLastPoint() {
  if (!LoomisWood || !PlotForm::CentrePlotHook ||
      !TGraphM::SavedPointOK(Graph, 0, LoomisWood->Peaks().GetNPeaks()))
    return;
  const TPeak& p = LoomisWood->Peaks().Peaks[size_t(Graph->SavedPoints[0].Index)];
  // A diagram's peaks are taken to be in the plot units of the first simulation; wavenumbers serve
  // when there is no mixture or simulation.
  TResonanceUnits units = TResonanceUnits::cm1;
  if (auto* m = dynamic_cast<TMixture*>(Global::GlobalMixture()))
    if (TSimulation* s = m->GetSimulation(0)) units = s->GetUnits(TSimulation::sPlotUnits);
  PlotForm::CentrePlotHook(p.Measured, units);
}

std::string TLWResidualPlotter::OnGetPointInfo(int32_t Index, int32_t) {
  if (!LoomisWood || Current >= LoomisWood->Peaks().GetNPeaks()) return std::string();
  return " " + IntToStr(Index + 1);
}
