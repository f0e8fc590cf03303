// The steps of the "Auto Fit" window that need no display: the lines of the
// lines window become the search's observations, the search is confirmed
// (or refused) by the number of trials it would run, runs inside the busy
// flag with a "Trials" progress stage, and falls back to the closest lines
// when every trial failed. The window shows what the view below is told.
#pragma once

#include <cstdint>
#include <string>

#include "utils/Worker.h"

class TAutoFitter;
class TLinesModel;
class TMixture;
struct TLinesSelection;

namespace AutoFitWindow {

// What the window shows; the headless view shows nothing.
class TView {
public:
  virtual ~TView() = default;
  virtual void ShowTotalTrials(const std::string&) {}
  virtual void ShowFailures(const std::string&) {}
  virtual void LoadGrid() {}
  virtual void LoadPeaksGrid() {}
  // The trial reached and the failure count; Trial -1 empties both.
  virtual void ShowStatus(int64_t, int64_t) {}
  virtual void ShowLog() {}
};

// The messages of the confirmation, with the decimal logarithm of the
// number of trials to one decimal.
std::string TooManyTrials(double logTrials);
std::string ContinueQuestion(double logTrials);
// The text of test mode: " 2.00E6 trials" from 10^5 trials on, else the
// number itself ("1000 trials").
std::string TrialCountText(double logTrials, int64_t total);
// "More parameters (np) than observations (nObs)", or the empty text when
// the mixture's floated parameters fit.
std::string ParameterExcess(TMixture& mixture, int32_t nObs);

// The lines window's lines into the global observations and the fitter:
// flagged lines when the window carries autofit marks (the saved selection
// is then forgotten, saved.Top 0), else all lines with the selected rows as
// trial lines when the selection is more than one cell.
void LoadObservations(TLinesModel& lines, TAutoFitter& fitter, TLinesSelection& saved);
// More parameters than nObs raises the reported error; outside test mode a
// total above 10^18.9 is refused and one above 10^5 is asked (OK/Cancel);
// test mode writes the count to the log. True when the search may run.
bool ShowSearch(TMixture& mixture, TAutoFitter& fitter, int32_t nObs, bool test, TView& view);
// The trial reached and the failures so far: those of the worker copies
// while a parallel search runs.
void ReadStatus(const TAutoFitter& fitter, int64_t& trial, int64_t& failures);

// The whole "&Search" (test false) or "&Test" (test true) command.
// showStatus is the pool wait's callback (the window's refresh). Returns
// true when a search ran.
bool SearchButtonClick(TMixture& mixture, TAutoFitter& fitter, TLinesModel& lines, bool test,
                       TView& view, TLinesSelection& saved,
                       const Worker::TOnShowStatus& showStatus);

} // namespace AutoFitWindow
