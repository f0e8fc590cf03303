// Transition matrices cached with their initial block: computed once per
// (final block, group, simulation) while other threads wait, and counted in
// the one byte count of cached results.
#include "orvante/engine/Eigenvalues.h"
#include "orvante/engine/TransitionMoments.h"
#include "utils/ComplexMatrix.h"

namespace {
int64_t MatrixBytes(const TComplexMatrix* m) {
  if (!m) return 0;
  return int64_t(m->RowCount()) * m->ColCount() * (m->Mode() == cmReal ? 8 : 16);
}
} // namespace

TCachedTransitionMatrix::~TCachedTransitionMatrix() {
  // DoMake writes the members of this class.
  BeforeDestruction();
  Matrices.Clear(true);
  TEigenValueCache::AddBytes(-m_accounted);
}

int64_t TCachedTransitionMatrix::MemoryUsed() const {
  return MatrixBytes(Matrices.Matrices[0].get()) + MatrixBytes(Matrices.Matrices[1].get());
}

void TCachedTransitionMatrix::DoMake(uintptr_t) {
  // Both blocks first, in this thread: the matrix needs their eigenvectors.
  Initial->Make(true, TMatElemTypes{TMatElemType::meHrot});
  Final->Make(true, TMatElemTypes{TMatElemType::meHrot});
  TTransitionMatrices m = TransitionMoments->TransitionMatrix(Initial, Final, true, false, nullptr,
                                                              Simulation, PrintLevel);
  Matrices = std::move(m);
  Empty = Matrices.Count == 0;
  const int64_t now = MemoryUsed();
  TEigenValueCache::AddBytes(now - m_accounted);
  m_accounted = now;
}

bool TCachedTransitionMatrix::HasCorrectAttributes(uintptr_t) {
  return Matrices.Count > 0 || Empty;
}
