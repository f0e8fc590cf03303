// Fits started from the lines window: the observations are the window's
// lines, the fitted levels and colours go back into them, and the residual
// windows get the window's plotters.
#include <cmath>
#include <memory>

#include "orvante/app/FitCycle.h"
#include "orvante/app/LineWindowPlotter.h"
#include "orvante/app/LinesModel.h"
#include "orvante/app/Main.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"

namespace LineWindow {
// Each slot may be null while its window does not exist, so every use tests it first.
TResidualSlots ResidualWindows;
} // namespace LineWindow

// Clears the old observations, runs the fit through FitCycle, copies the levels found back into
// the rows and then gives the residual windows new plotters. A test run takes the same path but
// does not bring up the log or ask for a derivative step.
void TLinesModel::FitButtonClick(TFitSender Sender) {
  if (!GridShowsLines || Global::CalculationInProgress()) return;
  const bool test = Sender == TFitSender::Test;
  if (TMainDocument* d = Main::Document()) d->LineWindowInUse = true;
  if (LineWindow::ClearAllPeaksHook) LineWindow::ClearAllPeaksHook();
  Obs::ClearObservations();
  LineWindow::TResidualSlots& slots = LineWindow::ResidualWindows;
  if (!test) Global::ReshowLogForm();
  if (slots.LineResiduals) slots.LineResiduals->BringUp();
  if (ShowIntensity() && slots.IntensityResiduals) slots.IntensityResiduals->BringUp();
  // Must be set before DoLineFit, since the callback reaches LoadObservations, which reads
  // FitListType.
  FitListType = Sender == TFitSender::BranchFit   ? TLineListType::llBranch
                : Sender == TFitSender::SimpleFit ? TLineListType::llSimple
                                                  : TLineListType::llStandard;
  const TObsType obsType =
      LineList::IsIntensityFit(FitStyle) ? TObsType::obIntensity : TObsType::obLine;
  double step = 0;
  // Cancelling the question ends the call before the lines are touched. Otherwise step stays 0
  // unless derivatives are to be checked.
  if (!test && CheckDerivatives) {
    if (!LogUnit::AskForDerivativesStepScale()) return;
    step = double(MathSup::StrToFloatEx(LogUnit::DerivativesStepScale));
  }
  // Assigned lines lose their colour first, so a colour from an earlier fit cannot survive on a
  // line that this fit does not reach. FindObsColour sets it again below.
  for (int32_t i = 0; i < NLines(); ++i)
    if (!IsUnassigned(i))
      Lines[i].Line.SetColourAndType(Mixture::ColourNone, Lines[i].Line.TransitionType());
  // The callback ignores its arguments and loads the entire list, not just the selection.
  const std::string summary =
      FitCycle::DoLineFit([this](const std::string&, TObsType, TTakeWeight,
                                 bool) { LoadObservations(TTakeWeight::tkObs, false); },
                          "", obsType, test, TTakeWeight::tkObs, step, -1);
  const bool cd = FitStyle == TFitStyle::fsCDUpper || FitStyle == TFitStyle::fsCDLower;
  if (!cd && Obs::Observations) {
    TMixture* mix = Mixture();
    for (const TObservation& o : *Obs::Observations) {
      // LineNumber is a row of this window only for observations that carry the line list's source
      // name. Others would write into unrelated rows.
      if (o.Source != Mixture::LineListFileName) continue;
      // LineNumber counts from 1, so observation 5 belongs to Lines[4]. The range test covers
      // numbers with no row.
      const int32_t i = o.LineNumber - 1;
      if (i < 0 || i >= NLines()) continue;
      TLineW& w = Lines[i];
      // Handles one level of the line. block is a reference to the line's own pointer, so a change
      // made to it by the search stays with the line. The symmetry is stored even when there is no
      // manifold and the search is skipped.
      auto find = [&](bool upper) {
        TStateDef& d = upper ? w.Upper : w.Lower;
        TEigenvalues*& block = upper ? w.Line.Upper : w.Line.Lower;
        TManifold* m = upper ? o.UpperManifold : o.LowerManifold;
        int32_t sym = upper ? o.UpperSym : o.LowerSym;
        d.SymCopy = int8_t(sym);
        if (!m) return;
        const int32_t n = Obs::FindEigenvaluesAndIndex(
            block, m, upper ? o.UpperJ : o.LowerJ, sym, upper ? o.UpperNumber : o.LowerNumber,
            o.Name, !upper, o.LineNumber, o.Source, o.OmitNuclei,
            mix ? mix->GetQuantumNumberFormat() : o.QuantumNumberFormat, o.Fields, true, false);
        d.Number = int16_t(n);
      };
      find(true);
      find(false);
      // Comes after both levels have been looked up, so the colour is found with the line's new
      // state numbers.
      FindObsColour(i, true, true);
    }
  }
  RedrawAll();
  if (ShowIntensity() || (slots.IntensityResiduals && slots.IntensityResiduals->Visible())) {
    if (slots.IntensityResiduals) {
      std::unique_ptr<TResidualPlotter> p;
      // The choice follows ExcludeUnset. Only the second plotter is tied to this window's rows,
      // and it keeps a reference to the model.
      if (ExcludeUnset)
        p = std::make_unique<TIntensityResidualPlotter>();
      else
        p = std::make_unique<TLineWindowIntensityPlotter>(*this);
      slots.IntensityResiduals->SetResidualPlotter(std::move(p), "");
    }
  }
  if (slots.LineResiduals) {
    std::unique_ptr<TResidualPlotter> p;
    // The CD fit styles skipped the copy back into the rows above, and here they get the plotter
    // by observation number as well.
    if (ExcludeUnset || cd)
      p = std::make_unique<TObsNumberPlotter>();
    else
      p = std::make_unique<TLineWindowPlotter>(*this);
    slots.LineResiduals->SetResidualPlotter(std::move(p), summary);
  }
  // Needs an active overlay line list. Without one the window is closed rather than left with an
  // old plotter.
  if (slots.NearestLines && slots.NearestLines->Visible()) {
    if (!Global::ActiveLineList(true))
      slots.NearestLines->Close();
    else
      slots.NearestLines->SetResidualPlotter(std::make_unique<TLineWindowPlotter>(*this), summary);
  }
}

// Undo is also refused during a calculation, the same condition that stops FitButtonClick.
bool TLinesModel::UndoFitEnabled() const {
  TMixture* m = Mixture();
  return m && m->CanUndoFit() && !Global::CalculationInProgress();
}

void TLinesModel::UndoFitButtonClick() {
  if (TMixture* m = Mixture()) m->UndoFit();
}
