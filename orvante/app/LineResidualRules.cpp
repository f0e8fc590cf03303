/*
 * Plain arithmetic on the arguments with no state kept between calls; the window's box is built
 * first and then clamped side by side.
 */
#include "orvante/app/LineResidualRules.h"

#include <cmath>

namespace LineResidualRules {

double YrangeIncrement(double value, int32_t steps) {
  // Negative steps divide: 0.3 with -1 step gives 0.2.
  return value > 0 ? value * std::pow(1.5, steps) : 0.1;
}

double OffsetIncrement(double value, double range, int32_t steps) {
  return value + range * steps * 0.25;
}

double CDFilterIncrement(double value, double range, int32_t steps) {
  return value > 0 ? value * std::pow(1.5, steps) : range * 0.01;
}

PeakFitRules::TBox IntensityResidualsPlace(const PeakFitRules::TBox& mainWindow,
                                           const PeakFitRules::TBox& area) {
  PeakFitRules::TBox r{mainWindow.Right, mainWindow.Top, area.Right, mainWindow.Bottom};
  // A strip from 1800 to 1920 is 120 wide, so Left moves to 1720.
  if (r.Width() < 200) r.Left = r.Right - 200;
  if (r.Width() > 800) r.Right = r.Left + 800;
  if (r.Height() < 200) r.Bottom = r.Top + 200;
  if (r.Height() > 700) r.Top = r.Bottom - 700;
  return r;
}

} // namespace LineResidualRules
