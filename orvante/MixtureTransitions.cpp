// Transition-moment groups: transition matrices between two eigenvalue
// blocks and the lines made from them.
#include "orvante/Mixture.h"

ORV_CLASS_INFO(TTransitionMoments, "")

void TTransitionMatrices::Clear(bool) {
  // Both matrices and the count are reset together, so Count does not outlive the matrices it goes
  // with. The argument has no effect.
  Matrices[0].reset();
  Matrices[1].reset();
  Count = 0;
}

void TTransitionMoments::AddToSpectrum(TSpectrum*, TEigenvalues*, TEigenvalues*,
                                       TTransitionMoment*, TSimulation*, bool, TPrintLevel,
                                       const TExcitation&, std::unique_ptr<Exception>&, bool,
                                       const TOnAddLine*) {
  // The exception leaves by throw, not through the unique_ptr argument, so testing that pointer
  // afterwards does not catch it.
  throw Mixture::NotYet();
}

bool TTransitionMoments::MakeLine(TLine&, const TTransitionMatrices&, TEigenvalues*,
                                  TEigenvalues*, int32_t, int32_t, const TExcitation&, bool) {
  throw Mixture::NotYet();
}

// Throws for all arguments, so no pair is reported as forbidden.
bool TTransitionMoments::Allowed(int32_t, int32_t, int32_t, int32_t) { throw Mixture::NotYet(); }

bool TTransitionMoments::MakeLine(TLine&, TEigenvalues*, TEigenvalues*, int32_t, int32_t,
                                  TSimulation*, bool) {
  throw Mixture::NotYet();
}
