// The search itself: the candidate windows and the odometer over them, the
// cheap tests before a fit, the trial fit and the check lines, and the split
// of the enumeration over the worker pool.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "orvante/app/AutoFit.h"
#include "orvante/engine/Constrain.h"
#include "orvante/engine/OVWork.h"
#include "orvante/engine/Progress.h"
#include "orvante/fit/LineFitter.h"
#include "orvante/node/MNodeNotify.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/Profile.h"
#include "utils/RunTime.h"
#include "utils/Streams.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

Profile::TSectionName g_autoFit("Auto fit");
Profile::TSectionName g_search("Auto fit search");
Profile::TSectionName g_fitTrial("Fit trial assignment");
Profile::TSectionName g_fullFits("Full fits");
Profile::TSectionName g_testTrial("Test trial assignment");

double NowDays() {
  using namespace std::chrono;
  // Gives days with a fraction, shifted so that the clock's epoch is 25569.0; twelve hours later
  // is 25569.5.
  return duration<double>(system_clock::now().time_since_epoch()).count() / 86400.0 + 25569.0;
}

bool ValidPositive(double w) {
  return MathSup::IsValidPositive(w);
}

// Constraints and ties are applied through lists that reach every model,
// the copies' as well as the project's: a share on a worker would apply them
// across models and threads. A model that has any is searched serially.
bool PoolUsable() {
  return Worker::NWorkers() > 0 && Constrain::Constraints().empty() &&
         Constrain::LinearConstraints().empty();
}

// The candidate count of a window, added to the exact total while its
// logarithm stays below 18.
void AddCandidates(int32_t count, int64_t& total, double& logTotal) {
  // Count must be at least 1, or the logarithm fails; the callers see to that. Two windows of 10
  // give a logarithm of 2 and a total of 100. With a total of 1e17, a count of 100 lifts the
  // logarithm to 19 and the total stays at 1e17, so from there on only the logarithm is
  // meaningful.
  logTotal += std::log10(double(count));
  if (logTotal < 18) {
    int64_t r;
    if (__builtin_mul_overflow(total, int64_t(count), &r)) throw EIntOverflow("Integer overflow");
    total = r;
  }
}

} // namespace

// What one trial has found so far. RunSerialSearch makes a fresh one for each trial, so nothing
// carries over from the trial before.
struct TAutoFitter::TTrialState {
  TAutoFitStatus Status = TAutoFitStatus::afOK;
  int32_t Broken = -1; // the peak that broke a test
  int32_t nCyc = 0;
  // Counts check lines whose calculated position found a peak, while nMatched counts the entries
  // the residual is averaged over. The two can differ.
  int32_t nOK = 0;
  int32_t nMatched = 0;
  double SumSq = 0;
  double SumI = 0;
  // The fit error one pass behind the latest. It serves as the residual of a fitted trial that
  // matched no check line.
  double ErrorBefore = 0;
  // Meaningful only when IntensityTested is set; CheckTest looks at that flag before dividing by
  // it.
  double MeanI = 0;
  bool IntensityTested = false;
  bool FitRan = false;
  bool Applied = false; // a step reached the model
};

// ---------------------------------------------------------------------------
// Search range and odometer

int32_t TAutoFitter::ComputeSearchRange() {
  // Sets up the odometer: for each line the index of its first candidate peak and, through
  // AddCandidates, the number of combinations. The peak positions must be in ascending order.
  const TDoubleArray& x = PeakX();
  const int32_t np = int32_t(x.size());
  std::vector<TObservation>& obs = *Observations;
  auto start = std::make_shared<TIntegerArray>(size_t(nLines), -1);
  NPossibleTrials = 1;
  LogTrials = 0;
  int32_t none = 0;
  for (int32_t i = 0; i < nLines; ++i) {
    const TObservation& o = obs[size_t(i)];
    int32_t count = 1;
    if (!ValidPositive(o.Weight)) {
      const double v = o.Value;
      // Looking up the lower edge of the window, not its centre, finds where the candidates begin.
      // For a line at 10.0 with half width 0.5 and peaks 9.2, 9.7, 10.1 and 10.6, the peak nearest
      // 9.5 is 9.7, and the scan below counts 9.7 and 10.1.
      int32_t a = PeakFinders::ClosestPoint(v - SearchHalfWindow, x, true);
      if (a < 0) {
        ++none;
      } else {
        // The peak nearest the edge may lie just outside it, so the next one up is tried. If that
        // is beyond the window too, the line is counted in none and keeps the nearer neighbour: at
        // 10.0 with half width 0.5 and peaks 9.4 and 11.0 it goes back to 9.4.
        if (x[size_t(a)] < v - SearchHalfWindow) {
          ++a;
          if (a >= np) {
            --a;
            ++none;
          } else if (x[size_t(a)] > v + SearchHalfWindow) {
            if (a > 0 && std::fabs(x[size_t(a)] - v) > std::fabs(x[size_t(a - 1)] - v)) --a;
            ++none;
          }
        }
        int32_t k = a + 1;
        while (k < np && x[size_t(k)] <= v + SearchHalfWindow)
          ++k;
        // Never below 1, so that a line with no peak leaves the product of the counts unchanged.
        count = std::max(1, k - a);
      }
      (*start)[size_t(i)] = a;
      if (size_t(i) < FitObservations->size()) (*FitObservations)[size_t(i)].Weight = 1.0;
    } else {
      // A weighted line is not searched. It is tied to a peak only if the values are exactly
      // equal; otherwise it gets -1, which the later loops skip.
      const int32_t a = PeakFinders::ClosestPoint(o.Value, x, true);
      (*start)[size_t(i)] = a >= 0 && x[size_t(a)] == o.Value ? a : -1;
    }
    AddCandidates(count, NPossibleTrials, LogTrials);
  }
  // Assignment is the copy that moves; m_start keeps the first candidates that each line wraps
  // back to.
  Assignment = *start;
  m_start = std::move(start);
  Matched.assign(obs.size(), -1);
  return none;
}

bool TAutoFitter::NextAssignment(int32_t N) {
  if (N < 1) return false;
  const TDoubleArray& x = PeakX();
  const int32_t np = int32_t(x.size());
  const std::vector<TObservation>& obs = *Observations;
  const TIntegerArray& start = StartIndex();
  int32_t* a = Assignment.data();
  for (int32_t s = 0; s < N; ++s) {
    bool carry = true;
    for (int32_t i = 0; i < nLines && carry; ++i) {
      // Unassigned and weighted lines are not digits of the odometer.
      if (a[i] < 0 || obs[size_t(i)].Weight > 0) continue;
      ++a[i];
      if (a[i] < np && x[size_t(a[i])] <= obs[size_t(i)].Value + SearchHalfWindow)
        carry = false;
      else
        a[i] = start[size_t(i)];
    }
    // The carry ran past the last line. This also happens at once when no line can move, so such a
    // search has a single trial.
    if (carry) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Tests and the trial fit

bool TAutoFitter::PreFitTests(TTrialState& t) {
  // Rejects a combination on peak order, blends and intensity before any fit is spent on it. Only
  // one that passes has its peak positions written into the fit observations.
  const int32_t* a = Assignment.data();
  if (GetFlag(sKeepOrder)) {
    int32_t prev = -1;
    for (int32_t i = 0; i < nLines; ++i) {
      if (a[i] < 0) continue;
      // Indexes must rise strictly, so two lines on one peak fail here as well, and the blend
      // count is needed only when order is not kept.
      if (a[i] <= prev) {
        t.Status = TAutoFitStatus::afOrder;
        t.Broken = a[i];
        return false;
      }
      prev = a[i];
    }
  } else {
    const int32_t maxBlends = GetSetting(sMaxBlends);
    // Blends are counted as pairs, so three lines on one peak make 3, not 2. Pairs in which
    // neither line is among the first nFit do not count, and a negative limit disables the test.
    if (maxBlends >= 0 && maxBlends < nFit) {
      int32_t count = 0;
      for (int32_t i = 1; i < nLines; ++i) {
        if (a[i] < 0) continue;
        for (int32_t j = 0; j < i; ++j)
          if (a[j] == a[i] && (i < nFit || j < nFit)) ++count;
        if (count > maxBlends) {
          t.Status = TAutoFitStatus::afBlends;
          t.Broken = a[i];
          return false;
        }
      }
    }
  }
  const double irange = GetParameter(pIrange);
  const TDoubleArray& inten = PeakI();
  if (irange > 0 && !inten.empty()) {
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = 0; i < nLines; ++i)
      if (a[i] >= 0) {
        sum += inten[size_t(a[i])];
        ++n;
      }
    if (n > 0) {
      // The mean runs over the assigned lines, so a shared peak enters once per line. Intensities
      // 2, 4 and 6 give a mean of 4 and ratios of 0.5, 1 and 1.5 for the band test.
      t.MeanI = sum / n;
      t.IntensityTested = true;
      for (int32_t i = 0; i < nLines; ++i)
        if (a[i] >= 0 && !AutoFit::InIntensityBand(inten[size_t(a[i])] / t.MeanI, irange)) {
          t.Status = TAutoFitStatus::afIntensity;
          t.Broken = a[i];
          return false;
        }
    }
  }
  const TDoubleArray& x = PeakX();
  std::vector<TObservation>& fit = *FitObservations;
  // The fitter in RunSerialSearch was built on this same list, so the new positions reach it
  // without building another.
  for (int32_t i = 0; i < nLines; ++i)
    if (a[i] >= 0) fit[size_t(i)].Value = x[size_t(a[i])];
  return true;
}

bool TAutoFitter::RangeOK(const TColumnVector& NewValues) const {
  // StdDev of a saved parameter serves here as the permitted change, with zero meaning no limit. A
  // value of 1.5 with 0.1 may end anywhere from 1.4 to 1.6. NewValues counts from 1,
  // SavedParameters from 0.
  for (size_t j = 0; j < SavedParameters.size() && int32_t(j) < NewValues.Size(); ++j) {
    const TParameter& p = SavedParameters[j];
    if (p.StdDev > 0 && std::fabs(NewValues.GetValue(int32_t(j) + 1) - p.Value) > p.StdDev)
      return false;
  }
  return true;
}

// Takes one least squares step and judges it by its predicted error before the model is changed,
// so that a hopeless trial costs a single step. A promising one is applied and refined until the
// error is small or settles.
void TAutoFitter::TrialFit(TTrialState& t, TAutoFitFitter* f) {
  const double W = AcceptWindow;
  const bool details = GetFlag(sFitDetails);
  const bool limit = GetFlag(sLimitRange);
  const int32_t maxCycles = GetSetting(sMaxCycles);
  const double robust = m_mixture->GetParameter(TMixture::pRobust);
  const int32_t digits = m_mixture->Precision();
  TextChannel& log = Worker::Log();
  TParameters& params = f->Parameters;
  // Any parameter the step could not determine makes the trial fail, since its new value would
  // mean nothing.
  auto undetermined = [&] { return f->NotFloated > 0 || !f->Undetermined.empty(); };
  auto step = [&] {
    ++t.nCyc;
    m_lastStep = f->DoLeastSq(params, digits, false, !details);
  };

  f->PrepareResiduals(log, details, false, robust);
  ++NTrialFits;
  t.FitRan = true;
  step();
  if (undetermined())
    t.Status = TAutoFitStatus::afSVD;
  else if (f->PredictedUnweightedError > W)
    t.Status = TAutoFitStatus::afResidual;
  else if (limit && !RangeOK(f->NewValues))
    t.Status = TAutoFitStatus::afParameter;
  // Applied tells RunSerialSearch that the model has changed and must be put back before the next
  // trial.
  auto apply = [&] {
    f->ApplyParameters(params, false);
    t.Applied = true;
  };
  if (t.Status == TAutoFitStatus::afOK) {
    apply();
    double remembered = f->InitialError;
    t.ErrorBefore = remembered;
    f->PrepareCalculated();
    f->PrepareResiduals(log, details, false, robust);
    double current = f->InitialError;
    // The limit is a tenth of the acceptance window: with W at 0.02, an error of 0.0015 ends the
    // fit after one step and 0.005 asks for another.
    if (current > 0.1 * W) {
      step();
      if (undetermined()) {
        t.Status = TAutoFitStatus::afSVD;
      } else {
        apply();
        Profile::TTimedSection full(g_fullFits);
        // Iteration stops when the error falls below a tenth of W, when it changes by less than
        // that between passes, or when the cycles run out.
        while (t.nCyc < maxCycles && t.Status == TAutoFitStatus::afOK && current >= 0.1 * W &&
               std::fabs(current - remembered) >= 0.1 * W) {
          remembered = current;
          t.ErrorBefore = remembered;
          f->PrepareCalculated();
          // PrepareResiduals renews f->Residuals, so the previous ones are copied first;
          // CalculateDerivatives needs them below.
          m_residualCopy.Assign(f->Residuals);
          f->PrepareResiduals(log, details, false, robust);
          current = f->InitialError;
          if (current < 0.1 * W || std::fabs(current - remembered) < 0.1 * W) break;
          f->CalculateDerivatives(params, &m_residualCopy);
          step();
          if (undetermined())
            t.Status = TAutoFitStatus::afSVD;
          else
            apply();
        }
      }
      // Any status but afOK fails the trial, and afConverged marks one that used up its cycles.
      // With a maximum of 2, needing the second step is enough to get it.
      if (t.Status == TAutoFitStatus::afOK && t.nCyc >= maxCycles)
        t.Status = TAutoFitStatus::afConverged;
      else if (t.Status == TAutoFitStatus::afOK && limit && !RangeOK(f->NewValues))
        t.Status = TAutoFitStatus::afParameter;
    }
  }
  TotalCycles += t.nCyc;
}

// Judges a trial by the lines that took no part in the assignment, those from nLines on. Each is
// calculated with the current model and compared with the nearest peak.
void TAutoFitter::CheckTest(TTrialState& t, TAutoFitFitter* f, TColumnVector& calc) {
  Profile::TTimedSection timed(g_testTrial);
  std::vector<TObservation>& obs = *Observations;
  const int32_t n = int32_t(obs.size());
  bool ok = true;
  if (n > nLines) {
    // With a fitter the check lines are calculated in one call; without one they go singly through
    // the Fitter::CalculateObs hook, and an unset hook counts as a failed calculation.
    if (f) {
      ok = f->CalculateAllObs(calc, Observations, nLines);
    } else {
      for (int32_t i = nLines; i < n && ok; ++i) {
        double v = 0;
        std::string label;
        ok = Fitter::CalculateObs &&
             Fitter::CalculateObs(obs[size_t(i)], v, label, false, obs[size_t(i)].ObsType, true);
        calc.SetValue(i + 1, v);
      }
    }
  }
  if (!ok) {
    t.Status = TAutoFitStatus::afCheckCalc;
    return;
  }
  const TDoubleArray& x = PeakX();
  const TDoubleArray& inten = PeakI();
  const double W = AcceptWindow;
  const double irange = GetParameter(pIrange);
  const bool keepOrder = GetFlag(sKeepOrder);
  const double lowest = x.empty() ? 0 : x.front(), highest = x.empty() ? 0 : x.back();
  int32_t prev = -1;
  for (int32_t i = nLines; i < n && t.Status == TAutoFitStatus::afOK; ++i) {
    Matched[size_t(i)] = -1;
    const double c = calc.GetValue(i + 1);
    // A position beyond both ends of the peak list by more than W cannot match, so the lookup is
    // skipped.
    if (x.empty() || c < lowest - W || c > highest + W) continue;
    const int32_t p = PeakFinders::ClosestPoint(c, x, true);
    if (p < 0 || std::fabs(x[size_t(p)] - c) > W) continue;
    // The mean comes from the assigned peaks in PreFitTests, so a check line has to fit the same
    // intensity scale.
    if (t.IntensityTested && !inten.empty() &&
        !AutoFit::InIntensityBand(inten[size_t(p)] / t.MeanI, irange))
      continue;
    ++t.nOK;
    // Order is required among the check lines themselves, since prev starts at -1 whatever the
    // assigned lines hold. The line that breaks it is already in nOK but not in nMatched.
    if (keepOrder && p <= prev) {
      t.Status = TAutoFitStatus::afOrder;
      t.Broken = p;
      break;
    }
    prev = p;
    const double d = x[size_t(p)] - c;
    t.SumSq += d * d;
    if (size_t(p) < inten.size()) t.SumI += inten[size_t(p)];
    Matched[size_t(i)] = p;
    ++t.nMatched;
  }
}

// The Residual of a trial without matched check lines or fit: the misfit of
// the assigned lines to their calculated positions.
double TAutoFitter::UnfittedResidual() const {
  double s = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < nLines; ++i) {
    const int32_t a = Assignment[size_t(i)];
    if (a < 0) continue;
    const double d = PeakX()[size_t(a)] - (*Observations)[size_t(i)].Value;
    s += d * d;
    ++n;
  }
  // Without an assigned line there is no misfit to average, and Inf stands in for a division by
  // zero.
  return n > 0 ? std::sqrt(s / n) : Inf;
}

// ---------------------------------------------------------------------------
// The search

void TAutoFitter::GatherParameters() {
  // The parameter list has to be filled before it is copied. The copy gives RangeOK its reference
  // values and the verbose header its names.
  m_mixture->FillParameters();
  SavedParameters = m_mixture->Parameters;
  for (TParameter& p : SavedParameters)
    if (p.Node) p.Name = p.Node->FullParameterName(p.Index, true);
}

void TAutoFitter::WriteVerboseHeader() {
  // The 26 columns match the word Trial and the number padded to 21 in each trial's line, and the
  // two blanks match its colon and space.
  std::string h = PadLeft("Trial Number", 26) + "  ";
  for (int32_t i = 0; i < nFit; ++i)
    h += PadLeft("Line " + IntToStr(i + 1), 14);
  h += PadLeft("nCyc", 5) + PadLeft("nA", 5) + PadLeft("SumA", 10) + PadLeft("SumI", 10);
  // Right-aligned in 15, and apart however long the name.
  for (const TParameter& p : SavedParameters)
    h += " " + PadLeft(p.Name, 14);
  Worker::Log().WriteLn(h + " Status");
}

void TAutoFitter::Search(int32_t Start, int32_t Step, std::unique_ptr<Exception>& E,
                         const Worker::TOnShowStatus& OnShowStatus) {
  ClearCounts();
  if (nFit > 0) GatherParameters();
  const bool main = MNode::IsMainThread();
  if (GetFlag(sVerbose) && main) WriteVerboseHeader();
  // Only the main thread splits. A share running on a worker comes through this method too, and
  // with a single share its step is also 1, so the thread test is what keeps it from splitting
  // again.
  if (Owner() && main && PoolUsable() && Step == 1) {
    ParallelSplit(false, E, OnShowStatus);
    return;
  }
  RunSerialSearch(Start, Step, false);
}

void TAutoFitter::AlternateSearch(int32_t Start, int32_t Step, std::unique_ptr<Exception>& E,
                                  const Worker::TOnShowStatus& OnShowStatus) {
  ClearCounts();
  const int32_t K = int32_t(KnownPeaks.size());
  const bool main = MNode::IsMainThread();
  // Without known peaks there is nothing to vary or fit, so the parameters are not gathered and
  // the serial search makes one trial.
  if (K > 0) {
    GatherParameters();
    if (GetFlag(sVerbose) && main) WriteVerboseHeader();
    if (main && PoolUsable() && Step == 1) {
      ParallelSplit(true, E, OnShowStatus);
      return;
    }
  }
  RunSerialSearch(Start, Step, true);
}

// Runs trials Start, Start + Step and so on in this thread. Whether it ends normally or by
// exception, the mixture gets back the parameters, fit history and fit position it had before.
void TAutoFitter::RunSerialSearch(int32_t Start, int32_t Step, bool Alternate) {
  const int32_t n = int32_t(Observations->size());
  const int32_t K = int32_t(KnownPeaks.size());
  TColumnVector calc(std::max(n, 1));
  m_residualCopy.SetSizeAndClear(std::max(int32_t(FitObservations->size()), 1), true);
  SavedFitPosition = -1;
  std::vector<TFitStep> savedHistory;
  int32_t savedPosition = 0;
  std::unique_ptr<TAutoFitFitter> f;
  const bool verbose = GetFlag(sVerbose);
  const int64_t debug = GetSetting(sDebugTrial);
  const bool withFit = Alternate ? K > 0 : nFit > 0;
  bool finished = false;
  auto restore = [&] {
    f.reset();
    // SavedFitPosition stays -1 until a fit has been prepared, and then there is nothing to put
    // back.
    if (SavedFitPosition >= 0) {
      m_mixture->LoadParameters(SavedFitPosition);
      m_mixture->FitHistory = savedHistory;
      m_mixture->FitPosition = savedPosition;
    }
    EndTime = NowDays();
  };
  Profile::TTimedSection timed(g_search);
  try {
    // The loop adds Step before each trial, so share 1 of 4 begins at -3 and numbers its trials 1,
    // 5, 9.
    TrialNumber = int64_t(Start) - Step;
    if (withFit) {
      m_fitParams = m_mixture->Parameters;
      savedHistory = m_mixture->FitHistory;
      savedPosition = m_mixture->FitPosition;
      if (!m_fitParams.empty()) {
        // The alternate search changes the length of FitObservations from trial to trial, so
        // AlternateTrial builds its own fitter each time.
        if (!Alternate) {
          f = std::make_unique<TAutoFitFitter>(m_fitParams, FitObservations, m_mixture, 0);
          f->QuietSummary = verbose; // the verbose line shows the step's summary
        }
        // Taken before PrepareForFit, so that it marks the state each trial returns to.
        SavedFitPosition = m_mixture->FitPosition;
        m_mixture->PrepareForFit(TFitType::ftLine, nullptr);
      }
    }
    // A share whose start lies beyond the last combination is done at once: with 3 combinations
    // and 8 shares, shares 3 to 7 run no trial.
    bool done = Alternate ? AlternateNextAssignment(Start) : NextAssignment(Start);
    const bool noDigits = Alternate ? K == 0 : nFit == 0;
    while (!done) {
      TrialNumber += Step;
      auto advance = [&] {
        done = noDigits || (Alternate ? AlternateNextAssignment(Step) : NextAssignment(Step));
      };
      // With a debug trial set, the others are counted and stepped over, so the chosen one keeps
      // its usual number.
      if (debug > 0 && debug != TrialNumber) {
        advance();
        continue;
      }
      if (Step == 1 && OnStatus && TrialNumber % 1024 == 0)
        OnStatus(this, TrialNumber);
      else
        Progress::CheckForAbort();
      TTrialState t;
      std::string text;
      if (verbose) {
        for (int32_t i = 0; i < (Alternate ? K : nFit); ++i) {
          const int32_t a = Assignment[size_t(i)];
          text +=
              Alternate
                  ? PadLeft(IntToStr(a), 6)
                  : (a >= 0
                         ? PadLeft(FloatToStrFixed(PeakX()[size_t(a)], m_mixture->Precision()), 14)
                         : std::string(14, ' '));
        }
        text += " ";
      }
      if (Alternate) {
        AlternateTrial(t, calc);
      } else if (!PreFitTests(t)) {
        ++nFail;
        if (verbose)
          text = std::string("Fail: ") + AutoFit::AutoFitStatusNames[int(t.Status)] + " " + text;
      } else {
        Profile::TTimedSection fitTimed(g_fitTrial);
        if (f) TrialFit(t, f.get());
        if (t.Status == TAutoFitStatus::afOK) {
          CheckTest(t, f.get(), calc);
          // Uses the root mean square over the matched check lines if there are any: misfits of
          // 0.003 and 0.004 give about 0.0035. Otherwise the fit's own error is used, or the
          // misfit of the assigned lines when nothing was fitted.
          const double residual = t.nMatched > 0 ? std::sqrt(t.SumSq / t.nMatched)
                                  : t.FitRan     ? t.ErrorBefore
                                                 : UnfittedResidual();
          SaveCurrentTrial(t.nOK, residual, t.SumI, false);
          if (verbose)
            text += PadLeft(IntToStr(t.nCyc), 4) + PadLeft(IntToStr(t.nOK), 5) +
                    PadLeft(MathSup::DToSM(residual, 9), 10) +
                    PadLeft(MathSup::DToSM(t.SumI, 9), 10);
        } else {
          ++nFail;
        }
        if (verbose) {
          for (const TParameter& p : m_mixture->Parameters)
            text += PadLeft(MathSup::DToSM(p.Node->GetParameter(p.Index), 14), 15);
          if (t.Status != TAutoFitStatus::afOK)
            text = std::string("Fail: ") + AutoFit::AutoFitStatusNames[int(t.Status)] + " " + text;
          text += " " + m_lastStep;
        }
      }
      if (t.FitRan && SavedFitPosition >= 0) {
        // A trial whose steps never reached the model leaves it as it was:
        // restoring it would only throw its calculated levels away.
        if (t.Applied) m_mixture->RestartFitAt(SavedFitPosition);
        if (f) f->Reset();
      }
      if (verbose)
        Worker::Log().WriteLn("Trial" + PadLeft(IntToStr(TrialNumber.load()), 21) + ": " + text);
      ++StatusCounts[size_t(t.Status)];
      advance();
    }
    finished = true;
  } catch (...) {
    // An abort arrives here as an exception too, so the mixture is put back before it travels on.
    restore();
    throw;
  }
  restore();
  if (finished)
    for (TTrials& part : Store)
      part.Sort(ActualMinCheck());
}

// ---------------------------------------------------------------------------
// The parallel split

void TAutoFitter::ParallelSplit(bool Alternate, std::unique_ptr<Exception>& E,
                                const Worker::TOnShowStatus& OnShowStatus) {
  // The thread count may be reported as 0 when unknown, hence the floor of 1. PoolUsable has made
  // sure there is at least one worker.
  const int32_t n = std::min<int32_t>(int32_t(std::max(1u, std::thread::hardware_concurrency())),
                                      Worker::NWorkers());
  Profile::TTimedSection timed(g_autoFit);
  bool dealt = false;
  auto cleanUp = [&] {
    // The shares run on the clones: they go only once the pool is idle.
    if (dealt) Worker::WaitNoBusyWorkers({}, 1000);
    // WorkerCopies points into the clones, so it is emptied before they are destroyed.
    WorkerCopies.clear();
    m_clones.clear();
    EndTime = NowDays();
  };
  try {
    m_clones = m_mixture->Clone(n);
    for (std::unique_ptr<TMixture>& clone : m_clones) {
      auto* copy = static_cast<TAutoFitter*>(
          clone->ComponentWithName(GetName(), &TAutoFitter::StaticClassInfo(), nullptr, false));
      // A clone without a fitter of this name is given one, so each share has a fitter and a
      // mixture of its own.
      if (!copy) {
        copy = TMNode::New<TAutoFitter>(clone.get());
        copy->SetName(GetName());
      }
      copy->SetMixture(clone.get());
      copy->KnownPeaks = KnownPeaks;
      copy->LoadStartingValues(*this);
      copy->OnStatus = nullptr;
      clone->Correlations(); // made here: nodes are not made on workers
      clone->FillParameters();
      WorkerCopies.push_back(copy);
    }
    bool aborted = false;
    for (int32_t i = 0; i < n; ++i) {
      TOrvanteWorker* ow = OVWork::FindJobWorker();
      if (!ow) {
        aborted = true;
        break;
      }
      dealt = true;
      // Share i starts at combination i and moves on by n, so the shares cover all combinations
      // between them without overlap and need not know how many there are.
      ow->AutoFit(WorkerCopies[size_t(i)], i, n, E, Alternate);
    }
    // Neither E nor the copies' results may be read until the shares have finished. Shares dealt
    // before an abort are waited for here as well.
    Worker::WaitNoBusyWorkers(OnShowStatus, 1000);
    if (aborted || (E && std::string(E->ClassName()) == "EAbort")) {
      E.reset();
      throw EAbort("Operation aborted");
    }
    // If a share failed, nothing is merged and E is left for the caller to raise.
    if (!E)
      for (TAutoFitter* copy : WorkerCopies) {
        MergeBest(*copy);
        TrialNumber = std::max(TrialNumber.load(), copy->TrialNumber.load());
      }
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
}

// ---------------------------------------------------------------------------
// The alternate search

int32_t TAutoFitter::ComputeAlternateSearchRange() {
  // Sets up the reversed odometer, in which each known peak is a digit running over the
  // observations from nLines on. Lines to be assigned in the ordinary way cannot be combined with
  // it.
  if (nFit > 0) throw Mixture::NotYet();
  const int32_t K = int32_t(KnownPeaks.size());
  NKnown = K;
  const TDoubleArray& x = PeakX();
  const std::vector<TObservation>& obs = *Observations;
  const int32_t n = int32_t(obs.size());
  auto start = std::make_shared<TIntegerArray>(size_t(K), 0);
  auto codes = std::make_shared<TIntegerArray>(size_t(K), -1);
  NPossibleTrials = 1;
  LogTrials = 0;
  int32_t none = 0;
  TextChannel& log = Worker::Log();
  log.WriteLn("Alternate Search");
  log.WriteLn("Known Peak Trials    ID");
  for (int32_t k = 0; k < K; ++k) {
    const int32_t p = PeakFinders::ClosestPoint(KnownPeaks[size_t(k)], x, true);
    // A known peak missing from the list is coded -(k + 2), which keeps -1 free for unmatched.
    // Peak 3 becomes -5, and AlternateTrial recovers it as 5 - 2 = 3.
    if (p < 0 || std::fabs(x[size_t(p)] - KnownPeaks[size_t(k)]) > AcceptWindow) {
      log.WriteLn("Peak at " + FloatToStr(KnownPeaks[size_t(k)]) + " not in linelist");
      (*codes)[size_t(k)] = -(k + 2);
    } else {
      // The known value is replaced by the exact one from the list, so the window and the fit both
      // use the listed position.
      KnownPeaks[size_t(k)] = x[size_t(p)];
      (*codes)[size_t(k)] = p;
    }
    const double v = KnownPeaks[size_t(k)];
    // Finds the first observation inside the window by bisection, which needs the observations
    // from nLines on to be in ascending order of Value.
    int32_t lo = nLines, hi = n;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (obs[size_t(mid)].Value < v - SearchHalfWindow)
        lo = mid + 1;
      else
        hi = mid;
    }
    int32_t c = lo, count = 1;
    if (n > nLines) {
      // No observation lies in the window. The nearest is kept so that the digit has a valid
      // index, and the peak is counted in none.
      if (c >= n) {
        c = n - 1;
        ++none;
      } else if (obs[size_t(c)].Value > v + SearchHalfWindow) {
        if (c > nLines &&
            std::fabs(obs[size_t(c)].Value - v) > std::fabs(obs[size_t(c - 1)].Value - v))
          --c;
        ++none;
      }
      int32_t e = c + 1;
      while (e < n && obs[size_t(e)].Value <= v + SearchHalfWindow)
        ++e;
      count = std::max(1, e - c);
    } else {
      c = -1;
      ++none;
    }
    (*start)[size_t(k)] = c;
    AddCandidates(count, NPossibleTrials, LogTrials);
    log.WriteLn(FloatToStr(v) + " " + IntToStr(count) + " " + IntToStr((*codes)[size_t(k)]));
  }
  Assignment = *start;
  m_start = std::move(start);
  m_knownCodes = std::move(codes);
  Matched.assign(obs.size(), -1);
  // The fixed lines take no part in the enumeration, so their matches are worked out once here and
  // AlternateTrial leaves them in place.
  for (int32_t i = nFit; i < nLines; ++i) {
    const int32_t p = PeakFinders::ClosestPoint(obs[size_t(i)].Value, x, true);
    Matched[size_t(i)] = p >= 0 && x[size_t(p)] == obs[size_t(i)].Value ? p : -1;
  }
  return none;
}

// The counterpart of NextAssignment: the digits are known peaks, the values are observation
// indexes, and true again means exhausted. An index of -1 marks a peak with no observation to try
// and never moves.
bool TAutoFitter::AlternateNextAssignment(int32_t N) {
  if (N < 1) return false;
  const std::vector<TObservation>& obs = *Observations;
  const int32_t n = int32_t(obs.size());
  const int32_t K = int32_t(KnownPeaks.size());
  const TIntegerArray& start = StartIndex();
  for (int32_t s = 0; s < N; ++s) {
    bool carry = true;
    for (int32_t k = 0; k < K && carry; ++k) {
      int32_t& a = Assignment[size_t(k)];
      if (a < 0) continue;
      ++a;
      if (a < n && obs[size_t(a)].Value <= KnownPeaks[size_t(k)] + SearchHalfWindow)
        carry = false;
      else
        a = start[size_t(k)];
    }
    if (carry) return true;
  }
  return false;
}

void TAutoFitter::AlternateTrial(TTrialState& t, TColumnVector& calc) {
  std::vector<TObservation>& obs = *Observations;
  const int32_t n = int32_t(obs.size());
  const int32_t K = int32_t(KnownPeaks.size());
  const TIntegerArray& codes = KnownCodes();
  for (int32_t i = nLines; i < n; ++i)
    Matched[size_t(i)] = -1;
  // Cuts off what the previous trial appended, leaving the fixed lines at the front.
  FitObservations->resize(size_t(nLines));
  for (int32_t k = 0; k < K; ++k) {
    const int32_t a = Assignment[size_t(k)];
    if (a < 0) continue;
    // Works on a copy: the fitted observation takes the known peak's position and full weight,
    // while the one in Observations keeps its own for the next trial.
    TObservation o = obs[size_t(a)];
    o.Value = KnownPeaks[size_t(k)];
    o.Weight = 1.0;
    FitObservations->push_back(o);
    Matched[size_t(a)] = codes[size_t(k)];
  }
  std::unique_ptr<TAutoFitFitter> f;
  if (K > 0 && !m_fitParams.empty() && SavedFitPosition >= 0) {
    f = std::make_unique<TAutoFitFitter>(m_fitParams, FitObservations, m_mixture, 0);
    if (m_mixture->GetParameter(TMixture::pRobust) > 0) f->Weighted = true;
    f->QuietSummary = GetFlag(sVerbose);
    TrialFit(t, f.get());
  }
  // A failed fit returns before SaveCurrentTrial, so such a trial is counted but not stored.
  if (t.Status != TAutoFitStatus::afOK) {
    ++nFail;
    return;
  }
  Profile::TTimedSection timed(g_testTrial);
  bool ok = true;
  if (f) {
    ok = f->CalculateAllObs(calc, Observations, 0);
  } else {
    for (int32_t i = 0; i < n && ok; ++i) {
      double v = 0;
      std::string label;
      ok = Fitter::CalculateObs &&
           Fitter::CalculateObs(obs[size_t(i)], v, label, false, obs[size_t(i)].ObsType, true);
      calc.SetValue(i + 1, v);
    }
  }
  if (!ok) {
    t.Status = TAutoFitStatus::afCheckCalc;
  } else {
    const TDoubleArray& x = PeakX();
    const TDoubleArray& inten = PeakI();
    const double W = AcceptWindow;
    for (int32_t i = 0; i < n; ++i) {
      const TObservation& o = obs[size_t(i)];
      const double c = calc.GetValue(i + 1);
      int32_t& e = Matched[size_t(i)];
      if (o.Weight <= 0 && e == -1) {
        if (!x.empty() && c >= x.front() - W && c <= x.back() + W) {
          const int32_t p = PeakFinders::ClosestPoint(c, x, true);
          if (p >= 0 && std::fabs(x[size_t(p)] - c) <= W) {
            // Only peaks found here raise nOK. Observations tied to a known peak were given that
            // match, so they count in nMatched alone.
            ++t.nOK;
            e = p;
          }
        }
      } else if (o.Weight <= 0 && e <= -2) {
        // Negative codes have no entry in the peak list, so the misfit is taken from the known
        // position itself.
        const double d = KnownPeaks[size_t(-e - 2)] - c;
        t.SumSq += d * d;
      } else if (o.Weight > 0 && e < 0) {
        const double d = o.Value - c;
        t.SumSq += d * d;
      }
      if (e == -1) continue;
      ++t.nMatched;
      if (e >= 0) {
        const double d = x[size_t(e)] - c;
        t.SumSq += d * d;
        if (size_t(e) < inten.size()) t.SumI += inten[size_t(e)];
      }
    }
  }
  const double residual = t.nMatched > 0 ? std::sqrt(t.SumSq / t.nMatched)
                          : t.FitRan     ? t.ErrorBefore
                                         : Inf;
  SaveCurrentTrial(t.nOK, residual, t.SumI, true);
}

// ---------------------------------------------------------------------------

namespace AutoFit {

// Sets the hook that runs one share on a worker: start is the share's index and step the number of
// shares, as ParallelSplit passes them. No status callback is given, since progress is shown by
// the waiting thread.
void InstallWorkerJob() {
  OVWork::AutoFitShare = [](TAutoFitter* fitter, int32_t start, int32_t step,
                            std::unique_ptr<Exception>& e, bool alternate) {
    if (alternate)
      fitter->AlternateSearch(start, step, e, {});
    else
      fitter->Search(start, step, e, {});
  };
}

} // namespace AutoFit
