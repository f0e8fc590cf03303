// Symbolic matrix elements of symmetric-top operators: the general operator
// of a parameter or perturbation and the transition moments, as expression
// trees over the module's quantum-number variables.
#include "orvante/SymT.h"

TMatrixElements SymT::SymbolicRotationalMatrixElement(const TPertEquiv&) {
  throw Mixture::NotYet();
}

TMatrixElements TSymmetricTop::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  return TState::SymbolicRotationalMatrixElement(i, k);
}

TMatrixElements TSymmetricTop::SymbolicRotationalTransitionMatrixElements(TTransitionMoment* Moment,
                                                                         bool MainList,
                                                                         bool Listing) {
  return TState::SymbolicRotationalTransitionMatrixElements(Moment, MainList, Listing);
}
