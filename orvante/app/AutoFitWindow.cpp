/*
 * Prepares, confirms and runs an automatic line-assignment search. SearchButtonClick drives the
 * steps: it configures the fitter, loads observations, computes the search range, asks through
 * ShowSearch and hands over to RunSearch. Observations, busy flag, status callback and progress
 * stage are shared global or fitter state, so a TSearchScope created before the observations are
 * loaded undoes them on every exit. Status carries trial and failure counts from the fitter or its
 * worker copies to the progress stage and the view.
 */
#include "orvante/app/AutoFitWindow.h"

#include <cmath>
#include <memory>

#include "orvante/app/AutoFit.h"
#include "orvante/app/LinesModel.h"
#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineList.h"
#include "orvante/fit/Obs.h"
#include "orvante/node/Global.h"
#include "orvante/spectrum/ExpPlot.h"
#include "utils/MathSup.h"
#include "utils/RunTime.h"
#include "wutils/Prompts.h"

namespace AutoFitWindow {

namespace {

// The progress stage counts in 32 bits: a larger search is shown in
// millionths.
constexpr int64_t kMaxStageTotal = 2147483646;

// With a total of 4000000000, trial 1000000000 gives 250000; the stage must then have been pushed
// with a length of 1000000, as RunSearch does. Smaller totals use the trial number itself.
int32_t StagePosition(int64_t trial, int64_t total) {
  if (total > kMaxStageTotal) return int32_t(std::llround(1e6 * double(trial) / double(total)));
  return int32_t(trial);
}

// Everything a search holds, released on every path: the status event, the
// busy flag, the global observations and the progress stage.
struct TSearchScope {
  TAutoFitter& fitter;
  bool stage = false, busy = false;
  explicit TSearchScope(TAutoFitter& f) : fitter(f) {}
  // The callback goes first because it refers to the view of the finished call. The busy flag and
  // the stage are released only if this search took them; the observations are cleared in every
  // case.
  ~TSearchScope() {
    fitter.OnStatus = nullptr;
    if (busy) Global::EndCalculation();
    Obs::ClearObservations();
    if (stage) Progress::PopProgress();
  }
};

} // namespace

std::string TooManyTrials(double logTrials) {
  return Format("10^%.1f trials is too many", logTrials);
}

std::string ContinueQuestion(double logTrials) {
  return Format("10^%.1f trials - do you want to continue?", logTrials);
}

// A logarithm of 6.30103 splits into exponent 6 and mantissa 10^0.30103 = 2.00. The width of five
// also holds a mantissa that rounds up to 10.00.
std::string TrialCountText(double logTrials, int64_t total) {
  if (logTrials >= 5) {
    const double whole = std::floor(logTrials);
    return PadLeft(FloatToStrFixed(std::pow(10.0, logTrials - whole), 2), 5) + "E" +
           IntToStr(int64_t(whole)) + " trials";
  }
  return IntToStr(total) + " trials";
}

// FillParameters must run first, since the count is read from the list it fills. As many
// parameters as observations is still accepted.
std::string ParameterExcess(TMixture& mixture, int32_t nObs) {
  mixture.FillParameters();
  const int32_t np = int32_t(mixture.Parameters.size());
  if (np <= nObs) return std::string();
  return Format("More parameters (%d) than observations (%d)", np, nObs);
}

void LoadObservations(TLinesModel& lines, TAutoFitter& fitter, TLinesSelection& saved) {
  // Marks take precedence over the selection: with any mark present the selected rows play no
  // part.
  if (lines.Lines.AutoFitFlagsPresent()) {
    saved = TLinesSelection{};
    saved.Top = 0;
    lines.LoadObservations(TTakeWeight::tkFlagged, false);
  } else {
    lines.LoadObservations(TTakeWeight::tkAll, false);
    saved = lines.Selection;
    // A single selected cell is just the cursor position and marks no trial lines.
    if (!saved.OneCell() && Obs::Observations) {
      std::vector<TObservation>& o = *Obs::Observations;
      // Rows count from 1 and observations from 0, so row 3 marks element 2. Rows outside the
      // loaded observations are skipped.
      for (int32_t r = saved.Top; r <= saved.Bottom; ++r)
        if (r >= 1 && r <= int32_t(o.size())) o[size_t(r - 1)].Flags.Include(TObsFlag::ofTrial);
    }
  }
  // Comes after the marking, so the fitter is given observations that already carry their trial
  // flags.
  fitter.SetObservations(Obs::Observations, true);
}

bool ShowSearch(TMixture& mixture, TAutoFitter& fitter, int32_t nObs, bool test, TView& view) {
  const std::string excess = ParameterExcess(mixture, nObs);
  if (!excess.empty()) throw EReportException(excess);
  const double L = fitter.LogTrials;
  if (!test) {
    // 10^18.9 is about 7.9e18, still below the int64_t limit of about 9.2e18.
    if (L > 18.9) {
      Prompts::Current().Inform(TooManyTrials(L));
      return false;
    }
    if (L > 5 && !Prompts::Current().ConfirmOKCancel(ContinueQuestion(L), false)) return false;
  } else {
    view.ShowLog();
    Worker::Log().WriteLn(TrialCountText(L, fitter.NPossibleTrials));
  }
  view.ShowTotalTrials(IntToStr(fitter.NPossibleTrials));
  return true;
}

// Without worker copies the trial passed in is left as it is, so the caller's value stands. With
// copies, the position is that of the first copy alone, while failures are summed over all of
// them.
void ReadStatus(const TAutoFitter& fitter, int64_t& trial, int64_t& failures) {
  if (!fitter.WorkerCopies.empty()) {
    trial = fitter.WorkerCopies.front()->TrialNumber.load();
    failures = 0;
    for (const TAutoFitter* copy : fitter.WorkerCopies)
      failures += copy->nFail.load();
  } else {
    failures = fitter.nFail.load();
  }
}

namespace {

void Status(TAutoFitter& fitter, int64_t trial, bool checkAbort, TView& view) {
  int64_t failures = 0;
  ReadStatus(fitter, trial, failures);
  // The stage needs a position of at least 0, whereas the view gets the unclamped trial because -1
  // has a meaning there.
  Progress::SetProgress(StagePosition(std::max<int64_t>(trial, 0), fitter.NPossibleTrials), 0,
                        checkAbort);
  view.ShowStatus(trial, failures);
}

// The search proper, once confirmed.
void RunSearch(TMixture& mixture, TAutoFitter& fitter, bool alternate, TView& view,
               const Worker::TOnShowStatus& showStatus, TSearchScope& scope) {
  view.ShowFailures("0");
  if (fitter.GetFlag(TAutoFitter::sVerbose) || fitter.GetFlag(TAutoFitter::sFitDetails))
    view.ShowLog();
  // Every 1024 trials of a serial search; a parallel one reports through
  // the pool's wait instead.
  fitter.OnStatus = [&view](TAutoFitter* sender, int64_t trial) {
    Status(*sender, trial, true, view);
  };
  view.LoadGrid();
  const int64_t total = fitter.NPossibleTrials;
  // The length must follow the same limit as StagePosition, or positions and length would be on
  // different scales.
  Progress::PushProgress("Trials", total > kMaxStageTotal ? 1000000 : int32_t(total));
  scope.stage = true;
  // The wait does not know the trial, so it passes -1 and lets ReadStatus fill it in from the
  // worker copies. It does not ask for an abort check, unlike the serial callback.
  Worker::TOnShowStatus wait = [&](bool returnOnAbort) {
    Status(fitter, -1, false, view);
    if (showStatus) showStatus(returnOnAbort);
  };
  // A true result means the flag was not obtained. Throwing before scope.busy is set keeps the
  // scope from ending a calculation that this search did not begin.
  if (Global::BeginCalculation(true)) throw EReportException("Calculation in progress");
  scope.busy = true;
  std::unique_ptr<Exception> e;
  if (alternate)
    fitter.AlternateSearch(0, 1, e, wait);
  else
    fitter.Search(0, 1, e, wait);
  // The search hands its exception back through e, so it is raised here, before the results are
  // looked at.
  if (e) OVWork::RaiseProblem(std::move(e));
  if (fitter.SelectedTrials().Trials.empty()) {
    Prompts::Current().Inform(
        "All trials failed - showing closest lines to selected transitions only");
    fitter.Closest();
  }
  view.LoadGrid();
  Status(fitter, fitter.NPossibleTrials, false, view);
  fitter.WriteInfo(Worker::Log());
  (void)mixture;
}

} // namespace

// A false result covers a refused search, a finished test and observations without matches; errors
// leave as exceptions.
bool SearchButtonClick(TMixture& mixture, TAutoFitter& fitter, TLinesModel& lines, bool test,
                       TView& view, TLinesSelection& saved,
                       const Worker::TOnShowStatus& showStatus) {
  mixture.CheckProperties();
  fitter.SetMixture(&mixture);
  fitter.SetAcceptanceWindow(std::fabs(lines.AcceptWindow()));
  fitter.SavedParameters.clear();
  if (fitter.GetFlag(TAutoFitter::sVerbose)) view.ShowLog();
  fitter.SetLineList(Global::ActiveLineList(false));
  // This changes the lines model itself, so the position style remains after the search.
  if (LineList::IsIntensityFit(lines.FitStyle)) lines.FitStyle = TFitStyle::fsPosition;
  // Created before LoadObservations so that each later return or exception also clears the global
  // observations.
  TSearchScope scope(fitter);
  LoadObservations(lines, fitter, saved);
  TextChannel& log = Worker::Log();
  // Without known peaks the ordinary search runs; with them the alternate one, which has its own
  // range computation and its own parameter limit.
  if (fitter.KnownPeaks.empty()) {
    const int32_t n = fitter.ComputeSearchRange();
    if (n > 0) {
      // A real search stops here and shows the closest lines, while a test only logs the count and
      // goes on to report the trial total.
      if (!test) {
        Prompts::Current().Inform(IntToStr(n) +
                                  " Observations with no possible matches - showing closest "
                                  "match only");
        fitter.Closest();
        view.ShowTotalTrials("0");
        view.LoadGrid();
        return false;
      }
      log.WriteLn(IntToStr(n) + " Observations with no possible matches");
    }
    if (fitter.nFit > 0) {
      if (!ShowSearch(mixture, fitter, fitter.nLines, test, view)) return false;
      if (test) {
        fitter.ShowSVD(true);
        return false;
      }
    } else if (test) {
      Prompts::Current().Inform("Select some search lines");
    }
    RunSearch(mixture, fitter, false, view, showStatus, scope);
    return true;
  }
  const int32_t n = fitter.ComputeAlternateSearchRange();
  view.LoadPeaksGrid();
  if (n > 0) {
    Prompts::Current().Inform(IntToStr(n) + " Observations with no possible matches");
    return false;
  }
  // Known peaks count as observations too: 2 peaks and 3 search lines allow up to 5 parameters. In
  // test mode ShowSearch has already logged the trial count when the second condition ends the
  // command.
  if (!ShowSearch(mixture, fitter, int32_t(fitter.KnownPeaks.size()) + fitter.nLines, test, view) ||
      test)
    return false;
  RunSearch(mixture, fitter, true, view, showStatus, scope);
  return true;
}

} // namespace AutoFitWindow
