// Thin LU wrappers that hand back LAPACK's INFO instead of raising, and the
// inverse of a matrix as a new matrix.
#pragma once

#include "utils/MatrixVec.h"

namespace LUDecomp {

enum class TTranspose { NoTranspose, Transpose, ConjugateTranspose };

int32_t DGETRF(int32_t M, int32_t N, double* A, int32_t LDA, int32_t* IPIV);
int32_t DGETRI(int32_t N, double* A, int32_t LDA, const int32_t* IPIV);
int32_t DGETRS(TTranspose Trans, int32_t N, int32_t NRHS, const double* A, int32_t LDA,
               const int32_t* IPIV, double* B, int32_t LDB);
// The inverse of M; raises "Matrix.Inverse fails:<INFO>" on failure.
std::unique_ptr<TMatrix> Inverse(const TMatrix& M);

} // namespace LUDecomp
