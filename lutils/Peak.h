// A marked peak: a position measured on a spectrum, optionally the value it
// should have, a residual of the windows that fit peaks, and its standard
// deviation; and the one-line text form in which peak lists are stored.
#pragma once

#include <string>
#include <string_view>

struct TPeak {
  double Measured;
  double Actual;
  double Residual; // never part of the text form
  double StdDev;
};

namespace Peak {

// No position, no actual value, no residual, a standard deviation of 1.
extern const TPeak EmptyPeak;

// Measured, then Actual (when set or when StdDev is not 1), then StdDev
// (when not 1), tab-separated; a NaN value is an empty field and a NaN
// StdDev is written as 0, which stored lists have always used for "none".
std::string PeakToString(const TPeak& peak);
// Up to three numbers separated by tabs, commas or blanks; missing fields
// keep EmptyPeak's values and a StdDev of 0 reads as NaN. True when the
// whole line parsed (an empty line gives a NaN Measured and true).
bool TryStrToPeak(std::string_view text, TPeak& peak);

} // namespace Peak
