// Singular value decomposition over LAPACK (dgesdd) and the back-substitution
// through it, for the least-squares step.
#pragma once

#include "utils/MatrixVec.h"

namespace SVD {

// A (m x n) = U diag(S) V^T, V receiving V^T (one right singular vector per
// row). U or V may be A itself, which is then overwritten (U needs m >= n, V
// needs n > m, else "SV_Decompose:O %d %d"); null ones are not computed.
// Raises "Singular Value Decompostion failed (<info>)" on any LAPACK failure.
void SV_DecomposeAlt(TMatrix& A, TColumnVector& S, TMatrix* U, TMatrix* V);

// x := V' diag(1/S) U^T b, where V' is V^T when transposed (V holding the
// right vectors as rows) and V otherwise; zero singular values are dropped.
void SV_Solve(const TMatrix& U, const TColumnVector& S, const TMatrix& V, TColumnVector& x,
              const TColumnVector& b, bool transposed);

} // namespace SVD
