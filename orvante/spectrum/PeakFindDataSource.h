// The peak fitter without its window: one or more Voigt peaks on a local
// baseline fitted to a short stretch of one experimental spectrum through
// the general expression fitter. The data source owns the model text, the
// naming and seeding of its variables, and the staged automatic fit (areas,
// then widths, then centres) with its convergence test, range checks,
// freezing of peaks that go bad and status code. Every value it reads or
// writes goes through the fit state's variables table, which is what the
// fit dialog shows. TPeakFitter is what the window does with it: first
// guesses, the check point, the right-drag, the assignment.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lutils/InteractiveFit.h"
#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"

class TExperimentalPlot;
class TExpr;
class TLex;
class TSpectrumWorkspace;
class TVariable;
struct TFoundPeak;

// The peak fitter window's controls that the fit reads.
struct TPeakFitOptions {
  bool Lorentzian = false;
  bool SameWidths = false;
  bool LocalBaseline = true; // the baseline b floats in the automatic fit
  bool SingleStep = false;
  bool Verbose = false;
  int32_t MaxCycles = 20;
  int32_t ThresholdPercent = 50;
};

// One data row of the results grid; NaN is an empty cell.
struct TPeakFitResult {
  std::string Label;
  double Value = std::numeric_limits<double>::quiet_NaN();
  double StdDev = std::numeric_limits<double>::quiet_NaN();
};

// What the window fills and reads back.
struct TPeakFitContext {
  // The loaded points (X, Y, NPoints, YMin, YMax), the first-guess records
  // (Peaks, NPeaks), the load range and the spectrum.
  TSpectrumWorkspace* Workspace = nullptr;
  TPeakFitOptions Options;
  // The last load subtracted an external baseline.
  bool HasBaseline = false;
  // Observed minus model per loaded point, after every evaluation.
  TDoubleArray Residuals;
  std::vector<TPeakFitResult> Results;
  // The "Std Dev" column holds values (something was floated).
  bool ResultsStdDev = false;
  std::string Status;
  // The results and the drawing changed; the window repaints when events
  // are next processed, never once per cycle.
  std::function<void()> Changed;
  // Single step: the state is shown before the fit waits.
  std::function<void()> ShowNow;
  // The peak count the window's spin box shows.
  std::function<void(int32_t)> PeakCountShown;
};

class TPeakFindDataSource : public TInteractiveDataSource {
public:
  TPeakFindDataSource();
  ~TPeakFindDataSource() override;

  void AddIndependentVariables(TLex& Lex) override;
  int32_t NRows() override;
  // Row from 1: the loaded point, weight 1; usable when y is a number.
  bool GetData(int32_t Row, double& X, double& Observed, double& Weight, bool SetVariables,
               int32_t Index) override;
  bool Weighted() override { return false; }
  std::string Caption() override;
  // Residuals, the average error, the largest centre change and the
  // results grid after every evaluation.
  void SetFitExpr(TExpr* Expr, int32_t NFloat) override;

  // The suffix of peak i: "" for the first, then "2", "3", ...
  static std::string PI(int32_t i);
  static std::string ModelText(int32_t n, bool sameWidths);

  // Binds the window's context (or none) and rebuilds the model for it.
  void SetPeakFindForm(TPeakFitContext* Context);
  TPeakFitContext* Context() const { return m_ctx; }
  void SetNPeaks(int32_t N);

  bool AutoFit(bool Verbose);
  bool CycleFits(int32_t MaxCycles, bool FreezeBad, bool Verbose);
  bool BadValues();
  void FreezePeak(int32_t Index);
  void DeletePeak(int32_t Index);
  void StandardFloating(bool FloatCentres, bool FloatWidths, bool FloatBaseline);
  void SetFloating(const std::string& Name, bool Float, const std::string& RefName, double Factor);
  void SetAllFloating(const std::string& Prefix, bool Float, const std::string& RefPrefix,
                      bool Suffixed, double Factor);

  double GetPosition(int32_t Index);
  void SetPosition(int32_t Index, double Position);

  // The variables table of the fit state: NaN for a name it lacks.
  double GetVariable(const std::string& Name);
  void SetVariable(const std::string& Name, double Value);
  double GetStdDev(const std::string& Name);
  void SetStdDev(const std::string& Name, double Value);
  double GetChange(const std::string& Name);
  bool GetFloat(const std::string& Name);
  TNLFitCore& Core();
  // The model with the current values at x; NaN without a function.
  double FittedFunction(double X);

  int32_t NPeaks = 1;
  double AverageError = std::numeric_limits<double>::quiet_NaN();
  double MaxFractionalChange = 0;
  int32_t TotalCycles = 0;
  int32_t Cycle = 0;
  int32_t NParameters = 0;
  int32_t NUsed = 0;
  std::string LastMessage;
  int32_t iStatus = 0;
  int32_t NFrozen = 0;
  std::string FailedPeaks;
  std::vector<char> Frozen;
  int32_t BadPeak = 0;
  double MinWidth = 0, MaxWidth = 1.7e308, MinArea = 0;
  bool SingleStep = false;
  // Every fit cycle of the automatic fits so far: the benchmark's count.
  int64_t CyclesRun = 0;

private:
  TInteractiveDataSourceFitter* CurrentFitter();
  bool Stages(bool FloatBaseline, bool Verbose);
  void WriteLog(const std::string& Line);
  bool SharedWidths() const;
  bool LorentzianFloats() const;

  TPeakFitContext* m_ctx = nullptr;
  std::unique_ptr<TVariable> m_x;
  TExpr* m_expr = nullptr;
  bool m_settingPeaks = false;
};

namespace PeakFit {

// The log block of a fit (only with "Verbose"): the status and the date,
// the range, the points, the results rows, the threshold and "****".
void LogData(const TPeakFitContext& Context, const std::string& Status);
// A status value: rounded to a tenth of resolution without a usable
// standard deviation, else value(error).
std::string ValueText(double Value, double StdDev, double Resolution);

} // namespace PeakFit

// The peak fitter's operations on a workspace the window owns.
class TPeakFitter {
public:
  explicit TPeakFitter(TSpectrumWorkspace& Workspace);
  ~TPeakFitter();
  TPeakFitter(const TPeakFitter&) = delete;
  TPeakFitter& operator=(const TPeakFitter&) = delete;

  TPeakFindDataSource& GetDataSource();
  TPeakFitContext Ctx;

  // Loads the range less baseline (when not empty): the residuals zeroed,
  // the status emptied.
  void LoadData(const TDoubleArray& Baseline);
  void SetPlotAndRange(int32_t First, int32_t Last, TExperimentalPlot* Plot, double Threshold);
  // The single-peak path of a peak measurement; true when "A&uto" fitted
  // and assigned it. Raises EInvalidCast for a peak not of a spectrum.
  bool ShowSinglePeak(const TFoundPeak& Peak, bool Auto);
  void LoadRange(int32_t First, int32_t Last, TExperimentalPlot* Plot, const TDoubleArray& Baseline,
                 double Threshold);
  void LoadBaselineLimits(double MinWidth, double MinArea, double MaxWidth);
  // Peaks numbered from 1.
  void SetPeak(int32_t Index, const PeakFinders::TPeakInfo& Info, bool SetWidths, bool SetBaseline);
  void GetPeak(int32_t Index, PeakFinders::TPeakInfo& Info);
  void GetPeakFit(int32_t Index, PeakFinders::TPeakFitInfo& Fit);
  void SetCheckPoint(const TDoubleArray& Baseline);
  void ResetAverageWidths();
  // The fit dialog plots the function: the grid, residuals and drawing follow.
  void FormulaChanged();
  bool CofMAlgorithm();
  void SetPeakCount(int32_t N);
  void Reset();
  void Clear();
  // A right-drag over x1 .. x2: adds a peak, or replaces the one whose
  // position lies inside. False when nothing was found.
  bool MarkPeak(double X1, double X2);
  // Single-peak "Assign": the fitted peak joins the spectrum's marked peaks.
  bool Assign();
  // The "Same Widths" box was clicked.
  void SameWidthsChanged(bool Checked);
  // The status label of peak i in the drawing.
  std::string PeakLabel(int32_t Index);

  PeakFinders::TPeakInfoArray CheckPeaks;
  TDoubleArray CheckBaseline;
  int32_t CheckFirst = 0, CheckLast = 0;
  bool SinglePeakMode = false;

private:
  TSpectrumWorkspace& W;
  std::unique_ptr<TPeakFindDataSource> m_ds;
};
