// The real error function (Chebyshev series, full double accuracy) and the
// sign function it uses.
#pragma once

#include <cstdint>

namespace SPEcopy {

// -1 for x < 0, 0 for x = 0, +1 otherwise (NaN included).
int32_t SpeSgn(double x);
double SpeErf(double x);

} // namespace SPEcopy
