// Symbolic elements of asymmetric-top parameters and perturbations.
#include "orvante/OAsymT.h"

using namespace OAsymT;

TMatrixElements OAsymT::SymbolicRotationalMatrixElement(const TPertEquiv&,
                                                        const TAsymmetricMolecule*) {
  throw Mixture::NotYet();
}

// The qualified call goes straight to the TState version; an unqualified one would come back to
// this method and recurse without end.
TMatrixElements TAsymmetricTop::SymbolicRotationalMatrixElement(int32_t i, int32_t k) {
  return TState::SymbolicRotationalMatrixElement(i, k);
}

TMatrixElements TAsymmetricTopPerturbation::SymbolicMatrixElements(bool) {
  throw Mixture::NotYet();
}
