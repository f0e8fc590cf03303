// In-place inversion and determinants of square real matrices over LAPACK's
// LU factorisation.
#pragma once

#include "utils/MatrixVec.h"

namespace MatrixOps {

// Replaces M by its inverse; after a failure M holds the partial factors.
void Invert(TMatrix& M);
// Determinant of M; M is not changed.
double Determinant(const TMatrix& M);

} // namespace MatrixOps
