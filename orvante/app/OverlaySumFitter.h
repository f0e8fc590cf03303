// The overlay-sum fit: one experimental spectrum (the target) modelled as a
// weighted sum of others of the same collection (the components), fitting
// the multipliers, the target's Scale and Baseline and the point intensities
// of floating components by the shared least-squares step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvante/app/FitterContour.h"

using TExperimentalPlotArray = std::vector<TExperimentalPlot*>;

// calculated(j) = Baseline + (sum over k of c(k+1) I_k(x_j)) / Scale for every
// used point j of every target, in display-list order; I_k is component k's
// interpolated intensity at the target's calibrated position, converted to
// the target's units.
class TOverlaySumFitter : public TFitter {
public:
  using TFitter::TFitter;
  bool CalculateAllObs(TColumnVector& Calc) override;

  TOverlays* Overlays = nullptr; // not owned
  TExperimentalPlotArray Components;

protected:
  // The multipliers' columns are exact: the sum is linear in each, with
  // the slope I_k(x_j) / Scale of the last unstepped calculation.
  void ExactColumns(TParameters& Parameters, const TColumnVector& Base,
                    std::vector<char>& Done) override;

private:
  // Row r, component k: k * NObs + r - 1; filled by every calculation.
  std::vector<double> m_terms;
  // The rows of each target: the first row and the count.
  std::vector<std::pair<int32_t, int32_t>> m_rows;
};

namespace OverlaySumFitter {

// One iteration (or, with ShowOnly, only the current sum handed to Show);
// returns the step's summary, "" with ShowOnly.
std::string FitOverlaySum(TMixture* Mixture, TOverlays* Overlays, const TOnShowContour& Show,
                          TParameters& Parameters, bool ShowOnly, double AlternateStep);

} // namespace OverlaySumFitter
