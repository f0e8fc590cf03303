// The automatic assignment search: which calculated lines are to be
// assigned, which marked peaks of the line-list overlay are candidates, the
// search over every combination of candidates (serial or split over the
// worker pool), and the best trials, kept and saved with the project.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvante/engine/MixtureRoot.h"
#include "orvante/engine/NodeBases.h"
#include "orvante/engine/Observation.h"
#include "utils/MathSup.h"
#include "utils/MatrixVec.h"
#include "utils/ShellSort.h"
#include "utils/Worker.h"

class TExperimentalPlot;
class TAutoFitFitter;
class TLines;
class TextChannel;

enum class TAutoFitStatus : uint8_t {
  afOK,
  afOrder,
  afBlends,
  afParameter,
  afIntensity,
  afResidual,
  afSVD,
  afCheckCalc,
  afConverged
};
inline constexpr int32_t NAutoFitStatus = 9;

namespace AutoFit {
inline constexpr const char* AutoFitStatusNames[NAutoFitStatus] = {
    "OK",
    "Lines out of order",
    "Too many blends",
    "Parameter moved out of range",
    "Intensity out of range",
    "Fit error out of range",
    "Undetermined Paramteters in fit",
    "Calculation of check lines failed",
    "Fit does not converge"};
// The intensity band of Irange: min(b, 1/b) <= ratio <= max(b, 1/b), so the
// band may be written either way round.
bool InIntensityBand(double ratio, double Irange);
// Registers the class under the mixture and the worker job's search.
void Init();
void InstallWorkerJob();
// The batch commands and checks that run the search on a project's stored
// line window.
void RegisterCommands();
} // namespace AutoFit

// One trial assignment with its figures of merit.
struct TTrial {
  double Residual = 0;
  double SumI = 0;
  std::vector<double> Values; // the floated parameters, in the saved order
  TIntegerArray Assignment;   // a peak index per observation, -1 for none
  int64_t TrialNo = 0;
  int32_t nOK = 0;
  // Not better than a trial of these figures (ties count as worse).
  bool WorseThan(int32_t NOK, int32_t Cap, double Res) const;
  int32_t CountDifferences(const TTrial& Other) const;
};

// The best trials of one part of the store. Count is -(n + 1) while n slots
// are filled, else the index of the worst kept trial.
struct TTrials {
  int32_t Count = 0;
  int64_t NOffered = 0;
  std::vector<TTrial> Trials;
  int32_t NTrials() const { return int32_t(Trials.size()); }
  void Sort(int32_t Cap);
  void MergeBest(const TTrials& Other, int32_t Keep, int32_t Cap);
};

class TTrialSorter : public TShellSorter {
public:
  TTrialSorter(TTrials& Trials, int32_t Cap) : m_trials(Trials), m_cap(Cap) {}
  bool InOrder(int32_t i, int32_t j) override;
  static void SortBest(TTrials& Trials, int32_t Cap);

private:
  TTrials& m_trials;
  int32_t m_cap;
};

// Groups observations (trial lines first, then weighted ones) or orders a
// range of them by observed value.
class TObsSorter : public TShellSorter {
public:
  TObsSorter(std::vector<TObservation>& Obs, int32_t First, bool ByValue, bool TrialFirst)
      : m_obs(Obs), m_first(First), m_byValue(ByValue), m_trialFirst(TrialFirst) {}
  bool InOrder(int32_t i, int32_t j) override;

private:
  int32_t Group(const TObservation& o) const;
  std::vector<TObservation>& m_obs;
  int32_t m_first;
  bool m_byValue, m_trialFirst;
};

class TAutoFitter : public TStreamableMNode {
  ORV_CLASS(TAutoFitter, TStreamableMNode)
public:
  enum : int32_t { pSearchWindow = 1, pIrange };
  enum : int32_t {
    sKeep = 1,
    sMaxBlends,
    sLimitRange,
    sKeepOrder,
    sMaxCycles,
    sVerbose,
    sFitDetails,
    sMinCheck,
    sSplitByNOK,
    sAlternate,
    sDebugTrial
  };
  using TStatusEvent = std::function<void(TAutoFitter* Sender, int64_t Trial)>;

  explicit TAutoFitter(TMNode* owner);
  ~TAutoFitter() override;

protected:
  void Constructed() override;

public:
  TMixture* Mixture() const { return m_mixture; }
  void SetMixture(TMixture* m) { m_mixture = m; }

  // The candidate peaks: the overlay's points in the mixture's units,
  // sorted, unusable ones removed; nullptr empties them.
  void SetLineList(TExperimentalPlot* Overlay);
  std::string SourceName() const;
  // Takes the lines (shared) and partitions them: trial, fixed, check.
  void SetObservations(TObservationArray Obs, bool TrialFirst);
  // W in the units of the mixture's first simulation.
  void SetAcceptanceWindow(double W);
  void Clear();
  void ClearCounts();
  int32_t ActualMinCheck() const;
  int32_t NSavedTrials() const;
  // Keep as the store uses it: at least 1, whatever the tree holds.
  int32_t KeepCount() const { return std::max(GetSetting(sKeep), 1); }
  void SetMinCheck(int32_t v);

  void SaveCurrentTrial(int32_t NOK, double Residual, double SumI, bool KeepAssignment);
  void MergeBest(TAutoFitter& Other);
  TTrials SelectedTrials();
  void Closest();
  void Nearest(bool AllUnweighted, TLines& Lines, int32_t Lo, int32_t Hi);
  void ApplyFitToLines(TLines& Lines, const TIntegerArray& Assignment, bool Intensities,
                       bool KeepMarks);
  TDoubleArrayArray AssignedLines() const;
  std::string ConvertIndices(const TDoubleArray& Values, const TIntegerArray& Indices) const;
  void SetParametersFrom(const TDoubleArray& Values, bool Restore);
  void LoadStartingValues(TAutoFitter& Source);
  void ShowSVD(bool AllLines);
  void WriteInfo(TextChannel& T);

  // The search (AutoFitSearch.cpp).
  int32_t ComputeSearchRange();
  bool NextAssignment(int32_t N);
  void Search(int32_t Start, int32_t Step, std::unique_ptr<Exception>& E,
              const Worker::TOnShowStatus& OnShowStatus);
  int32_t ComputeAlternateSearchRange();
  bool AlternateNextAssignment(int32_t N);
  void AlternateSearch(int32_t Start, int32_t Step, std::unique_ptr<Exception>& E,
                       const Worker::TOnShowStatus& OnShowStatus);

  int32_t ReadProperties(TDOMElement* element, bool countLeftOver) override;
  TDOMElement* WriteProperties(TDOMNode* parent, bool allDynamic, bool withChildren) override;
  std::string HelpOnSetting(int32_t i) const override;

  // ---- state, public for the windows, the line window and the tests
  TDoubleArray KnownPeaks;
  TObservationArray Observations;
  TObservationArray FitObservations;
  int32_t nFit = 0, nLines = 0, nCheck = 0;
  TIntegerArray Assignment; // current peak of each of the first nLines lines
  TIntegerArray Matched;    // matched peak of every observation
  double SearchHalfWindow = 0, AcceptWindow = 0, AcceptWindowUser = 0;
  TParameters SavedParameters;
  std::vector<TTrials> Store;
  // Written by a share on its own thread while others may read them.
  std::atomic<int32_t> nFail{0};
  std::array<std::atomic<int64_t>, NAutoFitStatus> StatusCounts{};
  std::atomic<int64_t> NTrialFits{0}, TotalCycles{0}, TrialNumber{0};
  int64_t NPossibleTrials = 0;
  double LogTrials = 0;
  double StartTime = 0, EndTime = 0; // date-time days
  int32_t SavedFitPosition = -1;
  int32_t NKnown = 0;
  TStatusEvent OnStatus;
  std::vector<TAutoFitter*> WorkerCopies;

  // The peaks (read only; worker copies share them).
  const TDoubleArray& PeakX() const { return *m_peakX; }
  const TDoubleArray& PeakW() const { return *m_peakW; }
  const TDoubleArray& PeakI() const { return *m_peakI; }
  const TDoubleArray& PeakWI() const { return *m_peakWI; }
  const TIntegerArray& StartIndex() const { return *m_start; }
  const TIntegerArray& KnownCodes() const { return *m_knownCodes; }
  TExperimentalPlot* LineListCopy() const { return m_lineList.get(); }
  // Replaces the peaks (tests, the stored form).
  void SetPeaks(TDoubleArray X, TDoubleArray W, TDoubleArray I, TDoubleArray WI);

private:
  struct TTrialState;
  void RunSerialSearch(int32_t Start, int32_t Step, bool Alternate);
  void ParallelSplit(bool Alternate, std::unique_ptr<Exception>& E,
                     const Worker::TOnShowStatus& OnShowStatus);
  void GatherParameters();
  void WriteVerboseHeader();
  double UnfittedResidual() const;
  bool PreFitTests(TTrialState& t);
  void TrialFit(TTrialState& t, TAutoFitFitter* f);
  void CheckTest(TTrialState& t, TAutoFitFitter* f, TColumnVector& calc);
  void AlternateTrial(TTrialState& t, TColumnVector& calc);
  bool RangeOK(const TColumnVector& NewValues) const;
  void FixManifold(TManifold*& M, TAutoFitter& Source);
  double AcceptWindowOf(double W) const;
  void MarkStale() { m_selectionStale = true; }

  TMixture* m_mixture = nullptr;
  std::unique_ptr<TExperimentalPlot> m_lineList;
  std::string m_sourceName;
  std::shared_ptr<const TDoubleArray> m_peakX, m_peakW, m_peakI, m_peakWI;
  std::shared_ptr<const TIntegerArray> m_start, m_knownCodes;
  TTrials m_selection;
  bool m_selectionStale = true;
  TMixtureArray m_clones;
  std::string m_lastStep;  // the text of the last least-squares step (verbose)
  TParameters m_fitParams; // the trial fitter's list
  TColumnVector m_residualCopy;
};

// The line window's stored lines worked on by the search.
namespace LineNoForm {
// Nearest-peak assignment of the stored lines to the active line list.
void DoNearest(TMixture* Mixture, bool AllUnweighted, bool Log);
// The mixture's automatic assignment search over the stored lines.
void DoAutoFit(TMixture* Mixture);
// The search steps of DoAutoFit on the given fitter, without emptying its
// store first; false when the search was refused or found no candidates.
bool RunAutoFit(TMixture* Mixture, TAutoFitter* Fitter);
// The mixture's fitter, made (named "AutoFitter") when there is none.
TAutoFitter* AutofitItemClick(TMixture* Mixture);
} // namespace LineNoForm
