// Savitzky-Golay coefficients: the convolution weights that fit a
// least-squares polynomial to a moving window of equally spaced points and
// give its value or a derivative at the window's centre point.
#pragma once

#include <cstdint>

#include "utils/MathSup.h"

namespace SavitzkyGolay {

// nl points to the left and nr to the right, derivative order ld, polynomial
// order m (raised to ld when lower). Returns the nl + nr + 1 weights for the
// offsets -nl..nr in order; convolving data at unit spacing with them gives
// the ld-th derivative itself. Empty when the normal equations are singular
// (fewer points than coefficients) or an argument is negative.
TDoubleArray SmoothingCoefficients(int32_t nl, int32_t nr, int32_t ld, int32_t m);

} // namespace SavitzkyGolay
