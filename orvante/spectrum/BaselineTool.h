// The baseline and peak-list tool on a spectrum tool's loaded points: the
// acceptance limits of the peak scan (which follow the point spacing and
// the noise), the full scan, the spectrum written less its baseline or as
// absorbance or optical depth, and line lists made from the found peaks or
// appended to an existing one. The window only binds its controls to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "utils/MathSup.h"

class TExperimentalPlot;
class TSpectrumWorkspace;

namespace BaselineTool {

// A fixed-point spin box as the tool sets it up.
struct TSpinSetup {
  double Value = 0;
  double Increment = 0.1;
  double Minimum = 0;
  int32_t Decimals = 1; // -1: significant digits
};

// The spin rule: v rounded to two significant digits becomes the minimum,
// a tenth of it the increment; the value starts at 2 v from 0 and never
// stays below v. A v of 0 leaves the spin alone.
void SetupSpin(TSpinSetup& spin, double v);

// One arrow step of the minimum-area spin: a step multiplies by 1.5.
double MinAreaStep(double value, int32_t steps);

// The output methods by the tag of their button.
inline constexpr std::array<const char*, 3> MethodNames = {"baseline", "absorbance",
                                                           "optical depth"};

} // namespace BaselineTool

class TBaselineTool {
public:
  explicit TBaselineTool(TSpectrumWorkspace& workspace) : W(workspace) {}

  // The spins follow the current point spacing and noise; the scan's
  // limits follow the spins whose boxes are checked.
  void CheckWidthLimits();
  // The workspace's scan set up with this tool's limits and area choice.
  void StartPeakScan();
  // The full scan over the loaded points.
  void PeakFind();

  // Writes the loaded points less (method 0), or as -log10 (1) or -ln (2)
  // of the ratio to, the baseline into target. Points whose value is not a
  // number are dropped and counted in the log. False without a baseline of
  // the loaded points' length.
  bool CopyToPlot(TExperimentalPlot& target, const TDoubleArray& baseline, int32_t method);
  // "Overwrite": the worked-on spectrum itself, asking first when points
  // outside the loaded range or standard deviations would be lost.
  bool Overwrite();
  // "Make New", "Absorbance", "Optical Depth": "<name>-<method>".
  TExperimentalPlot* MakeNew(int32_t method);

  // "<name>-linelist" from the found peaks (or from the fits of a loaded
  // group); nullptr without a spectrum.
  TExperimentalPlot* MakeLineList();
  // The found peaks appended to target, optionally after erasing its lines
  // within the loaded range. "<name> is not a linelist" for another kind.
  void AppendToLineList(TExperimentalPlot& target, bool eraseRegion);
  // Whether some overlay of the worked-on spectrum's collection is a line list.
  bool AnyLineList() const;

  // The option controls.
  bool Area = true;
  bool MinAreaCheck = true, MinWidthCheck = true, MaxWidthCheck = true;
  bool IncludeError = false, AssignArea = true, HideBad = false;
  BaselineTool::TSpinSetup MinWidthSpin, MaxWidthSpin, MinAreaSpin;
  // Points dropped by the last CopyToPlot because their value was not finite.
  int32_t Dropped = 0;

private:
  TSpectrumWorkspace& W;
};
