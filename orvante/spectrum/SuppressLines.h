// Suppression of lines from a loaded line list: lines above or below an
// intensity threshold, lines that match (within a tolerance) the lines
// window's assigned or unassigned lines, positions listed by the user, or
// the lines of other line lists. What remains is the kept list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/MathSup.h"

class TExperimentalPlot;
class TOverlays;
class TSpectrumWorkspace;
enum class TResonanceUnits : uint8_t;

class TLineSuppressor {
public:
  // One line of the lines window, in the units of the window's simulation.
  struct TWindowLine {
    double Position;
    TResonanceUnits Units;
    bool Assigned;
  };

  explicit TLineSuppressor(TSpectrumWorkspace& workspace) : W(workspace) {}

  // KeptX, KeptY := the loaded lines less the suppressed ones. The
  // tolerance text's conversion error and the line lists' refusals
  // ("Overlays have different units") leave the kept lines as they were.
  void Calculate();
  // T of the intensity rule: the percentage of the greatest loaded intensity.
  double Threshold() const;
  // The threshold spin box's arrows: 1.25 times up, 0.8 down, at most 100.
  static double ThresholdStep(double old, int32_t direction);
  // The line lists that "Lines in linelist:" can match against: every
  // experimental line list of the collection in display order but self.
  static std::vector<TExperimentalPlot*> OtherLineLists(TOverlays* overlays,
                                                        const TExperimentalPlot* self);

  bool AboveThreshold = true;
  bool BelowThreshold = false;
  double ThresholdPercent = 50;
  std::string Tolerance = "1e-3";
  bool UnassignedLines = false;
  bool AssignedLines = false;
  bool LinesInLinelist = false;
  bool ListedBelow = false;
  // The lines window's lines, the grid's positions (spectrum units) and the
  // line lists to match; OtherIndex 0 matches all of them, k the k-th.
  std::vector<TWindowLine> WindowLines;
  std::vector<double> ListedPositions;
  std::vector<TExperimentalPlot*> OtherLists;
  int32_t OtherIndex = 0;

  TDoubleArray KeptX, KeptY;
  double KeptMaximum = 0;

private:
  TSpectrumWorkspace& W;
};
