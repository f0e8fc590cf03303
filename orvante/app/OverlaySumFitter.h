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
};

namespace OverlaySumFitter {

// One iteration (or, with ShowOnly, only the current sum handed to Show);
// returns the step's summary, "" with ShowOnly.
std::string FitOverlaySum(TMixture* Mixture, TOverlays* Overlays, const TOnShowContour& Show,
                          TParameters& Parameters, bool ShowOnly, double AlternateStep);

} // namespace OverlaySumFitter
