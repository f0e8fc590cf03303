// The line-listing check of JB95: the listed lines of an asymmetric-top
// model calculated again from the loaded model, through the steps the
// SpecView check shares.
#pragma once

#include <cstdint>

class TMixture;
class TTextStream;

namespace CheckJB95 {

// One JB95 listing; the intensity tolerance is fixed at 0.001. Returns the
// largest absolute difference; Tried grows by the transition lines read,
// Failures by the failures met.
double CheckJB95ViewFile(TMixture* Mixture, TTextStream& Stream, int32_t& Tried, double Tolerance,
                         int32_t& Failures);

// The row "--testjb95".
void RegisterChecks();

} // namespace CheckJB95
