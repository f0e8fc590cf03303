// The rules of the two preset line residual windows that need no display:
// the spin steps of the "Nearest Lines" window (range, offset and the
// common-difference tolerance) and the default place of the "Intensity
// Residuals" window beside the main window.
#pragma once

#include <cstdint>

#include "orvante/app/PeakFitRules.h"

namespace LineResidualRules {

// The range grows or shrinks by half per click; a range that is not
// positive starts again at 0.1.
double YrangeIncrement(double value, int32_t steps);
// A quarter of the range per click.
double OffsetIncrement(double value, double range, int32_t steps);
// As the range, but a tolerance that is not positive starts at 1 % of it.
double CDFilterIncrement(double value, double range, int32_t steps);

// The strip right of the main window up to the work area's right edge,
// from the main window's top to its bottom, kept 200 to 800 wide (a
// narrower strip reaches back over the main window) and 200 to 700 high
// (a taller one keeps its bottom).
PeakFitRules::TBox IntensityResidualsPlace(const PeakFitRules::TBox& mainWindow,
                                           const PeakFitRules::TBox& area);

} // namespace LineResidualRules
