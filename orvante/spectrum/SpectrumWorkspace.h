// The computation behind every spectrum tool: a sorted copy of a range of
// one experimental spectrum, its noise and baselines, a view range, a peak
// scan and the mapping between local indices (the loaded points sorted by
// ascending x) and plot indices (the overlay's stored order). The tool
// windows only bind their controls to it and draw from it.
//
// The one rule between the two indices: the plot index of local index i is
// LoadFirst + i, or LoadLast - i when the overlay stores the loaded range
// with x descending (Reversed).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvante/spectrum/PeakFinders.h"
#include "utils/MathSup.h"

class TExperimentalPlot;
class TMNode;
class TextChannel;
enum class TResonanceUnits : uint8_t;

// What the tool's option controls hold; the window copies them in before
// each command.
struct TWorkspaceOptions {
  int32_t BaselineWindow = 0; // points; 0 picks one from the number of points
  double NoiseMult = 1;
  int32_t NoiseWindow = 10; // spacing of the points the noise estimate compares
  bool Dense = false;
  bool LocalBaseline = true;
  bool Inverted = false;
  bool Verbose = false;
};

class TSpectrumWorkspace {
public:
  TSpectrumWorkspace() = default;
  virtual ~TSpectrumWorkspace() = default;
  TSpectrumWorkspace(const TSpectrumWorkspace&) = delete;
  TSpectrumWorkspace& operator=(const TSpectrumWorkspace&) = delete;

  // ---- loading
  // Plot := node when it is an experimental spectrum (else none), the load
  // range from its FirstPoint/LastPoint settings (LastPoint -1: to the end),
  // then Load.
  void ShowItem(TMNode* node);
  // Reloads LoadFirst..LastLoad (clamped) with the overlay's frequency and
  // intensity adjustments; extra, when not empty, is subtracted from the
  // point of plot index LoadFirst + k by its element k. Non-finite points
  // are dropped. A range that starts beyond the data or holds fewer than 3
  // points loads nothing (X, Y and the baseline end empty). True when
  // points were loaded.
  bool Load(const TDoubleArray& extra = {});
  // The highest plot index of the overlay; -1 without one.
  int32_t HighestIndex() const;
  // The load range commands; each reloads.
  bool LoadAll();
  // x1, x2: the main window's visible range in its units. The Range
  // forms only set LoadFirst and LoadLast (false when nothing changes).
  bool LoadVisibleInMain(double x1, double x2, TResonanceUnits units);
  bool VisibleInMainRange(double x1, double x2, TResonanceUnits units);
  bool LoadVisibleHere();
  bool VisibleHereRange();
  bool SetLoadFirst(int32_t value);
  bool SetLoadLast(int32_t value);

  // ---- indices
  int32_t PlotIndex(int32_t local) const { return Reversed ? LoadLast - local : LoadFirst + local; }
  int32_t LocalIndex(int32_t plot) const { return Reversed ? LoadLast - plot : plot - LoadFirst; }
  // The local index of the loaded point closest to x; -1 without points.
  int32_t ClosestLocal(double x) const;
  // " Point: %d" with the plot index of the point closest to x, " (%d)"
  // relative to LoadFirst when that is not 0, and with a selection running
  // " [%d]", the local indices between its ends.
  std::string PointReadout(double x, bool selecting = false, double selX1 = 0,
                           double selX2 = 0) const;

  // ---- signal, noise and baselines
  double Yo(int32_t i) const {
    return Baseline.empty() ? Y[size_t(i)] : Y[size_t(i)] - Baseline[size_t(i)];
  }
  // Noise := the peak finders' estimate, or 0 when NoiseWindow >= NPoints.
  void UpdateNoise();
  // The noise panel's text: empty when the noise could not be estimated.
  std::string NoiseText() const;
  // Clear: the peaks go, the noise is estimated again; emptyBaseline also
  // drops the baseline (the button does, the internal step does not).
  void ClearBaseline(bool emptyBaseline = true);
  void FlatBaseline();
  void ZeroBaseline();
  // "Too few points to smooth" with a window below 5 points.
  void SmoothBaseline(const PeakFinders::TBaselineProgress& progress = {});
  void ClearPeaks();

  // ---- view
  void ViewLeft();
  void ViewRight();
  void ViewCompress();
  void ViewExpand();
  // With a significant selection, the points closest to its ends; else Expand.
  void ViewXZoom(bool significant, double x1, double x2);
  void ViewAll();
  void ScaleFromMin() { ++YMagnification; }
  void ScaleFromMax() { --YMagnification; }
  void AutoYScale() { YMagnification = 0; }
  // Orders and clamps the view and sets ViewXMin..ViewYMax (the y range
  // only on the automatic scale); false without points.
  bool StartPlot();
  // The y range magnified about its bottom (m > 0) or top (m < 0) m times.
  static void PlotVScale(double& min, double& max, int32_t magnification);

  // ---- peak scan
  void StartPeakScan();
  bool MoveToNextPeak();
  void CentreOnPeak(int32_t k);

  // ---- results
  // A new experimental spectrum in the worked-on spectrum's collection.
  TExperimentalPlot* MakeNewPlot(const std::string& name, bool lineList);
  // The noise and baseline settings for a comment, from a line feed on.
  std::string MethodStatus() const;
  // The right-drag over a peak: its centre of mass (and area) go to the
  // active line list ("No overlay linelist" when there is none), which is
  // sorted and replotted. False when nothing was measured.
  bool AddLineFromSelection(double x1, double x2);

  TWorkspaceOptions Options;
  TExperimentalPlot* Plot = nullptr;
  TDoubleArray X, Y, Baseline;
  int32_t NPoints = 0;
  int32_t LoadFirst = 0, LoadLast = 0;
  int32_t ViewFirst = 0, ViewLast = 0;
  double XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  double ViewXMin = 0, ViewXMax = 0, ViewYMin = 0, ViewYMax = 0;
  double UpperYMin = 0, UpperYMax = 0;
  int32_t YMagnification = 0;
  bool Reversed = false;
  double Noise = 0;
  bool NoiseValid = false;
  double BaselineLevel = 0;
  bool BaselineChanged = false;

  // Peak scan state.
  int32_t ScanPosition = 0;
  int32_t LastPeakIndex = -100;
  double ScanThreshold = 0;
  double ScanMinimum = 1.7e308;
  double CofMThreshold = 0;
  double MinWidth = 0, MinArea = 0, MaxWidth = 0;
  bool UseHeight = false;
  bool Verbose = false;
  bool HeaderWritten = false;
  bool GroupLoaded = false;
  int32_t GroupFirst = 0, GroupEnd = -1;
  TDoubleArray PeakPositions, PeakIntensities;
  PeakFinders::TPeakFitInfoArray PeakFits;
  PeakFinders::TPeakInfoArray Peaks;
  int32_t NPeaks = 0;

protected:
  // The overlay collection's centre-of-mass threshold.
  double CollectionPeakThreshold() const;
  // Where the verbose tables go.
  static TextChannel& Log();

private:
  void SortLoaded();
  void EmptyLoaded();
};
