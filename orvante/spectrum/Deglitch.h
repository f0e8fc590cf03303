// Glitch removal on a spectrum tool's loaded points: every run of points
// above a threshold (a percentage of the spectrum's height) is bridged by a
// straight line between its neighbours, widened by extra points, or the
// points are cut down to the threshold; the result is previewed, then
// written over the spectrum or into a new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/MathSup.h"

class TExperimentalPlot;
class TSpectrumWorkspace;

class TDeglitcher {
public:
  explicit TDeglitcher(TSpectrumWorkspace& workspace) : W(workspace) {}

  // ScanThreshold := the threshold percentage of the height of the signal
  // (above its baseline, from 0 up, when there is one).
  void DetermineThreshold();
  // Runs the peak scan at the threshold; every recorded peak is a glitch.
  void FindGlitches();
  // DeglitchedY := Y with the glitches treated: bridged (interpolate) or
  // NaN (to be dropped), or cut to the threshold in truncate mode. Returns
  // the glitches (or points cut) treated. Reports progress per glitch and
  // stops with EAbort when asked.
  int32_t RemoveGlitches(bool interpolate);
  // Writes the loaded points with the glitches dropped into target, with
  // the comment of what was done.
  void CopyToPlot(TExperimentalPlot& target, int32_t count);

  // ---- the tool's commands
  void Test();
  // Searches, removes and writes over the worked-on spectrum, asking first
  // when points or standard deviations would be lost. False when nothing
  // changed ("No glitches found" is shown when there was nothing to remove).
  bool Overwrite();
  // The same into a new spectrum "<name>-deglitched" ("-truncated"); the
  // new spectrum, or nullptr.
  TExperimentalPlot* MakeNew();
  // The threshold spin box's arrows: finer steps below 2 %.
  static double ThresholdStep(double old, double proposed, int32_t direction, double increment);

  double ThresholdPercent = 50;
  int32_t Extra = 1;
  bool VisibleOnly = false;
  bool Truncate = false;

  TDoubleArray DeglitchedY;
  std::vector<int32_t> GlitchIndex;
  bool Truncating = false;

private:
  // The visible range clamped to the loaded points.
  void ClampedView(int32_t& first, int32_t& last) const;
  TSpectrumWorkspace& W;
};
