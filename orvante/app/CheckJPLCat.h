// The catalogue check of the command line: a JPL catalogue compared line by
// line with what the loaded project calculates.
#pragma once

#include <cstdint>

class TMixture;
class TTextStream;

namespace JPLCat {

// The catalogue check ("--testjplcat"): each catalogue line of Stream is
// compared with the first molecule of the mixture (lower energy, frequency,
// estimated error, intensity); one log entry per disagreement. Returns the
// largest difference; NTried counts the lines examined and NFailures the
// failures. A non-zero QNOmask matches lines to the calculated line list,
// ignoring the quantum places of its set bits.
double CheckJPLCatFile(TMixture* Mixture, TTextStream& Stream, int32_t& NTried, double Tolerance,
                       int32_t& NFailures, double Offset, bool SkipELowerCheck, bool DoubleAbleVels,
                       int32_t QNOmask);
void RegisterCheck();

} // namespace JPLCat
