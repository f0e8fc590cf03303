// Eigenvalues and eigenvectors of dense complex Hermitian matrices over
// LAPACK (zheevr); a matrix in real mode goes to the real symmetric solver.
#pragma once

#include "utils/ComplexMatrix.h"
#include "utils/EigLA.h"

namespace CEig {

// zheevr on the n x n interleaved complex matrix A; the arguments and the
// result as EigLA::DSYEVR.
int32_t ZHEEVR(int32_t n, Complex* A, double* W, Complex* Z, bool Vectors, bool Upper,
               EigLA::TEigRange Range, double VL, double VU, int32_t IL, int32_t IU, double AbsTol);

// As EigLA::Eigen for a Hermitian M (lower triangle read); with Vectors M
// becomes the eigenvector matrix in cmNComplex.
void CEigen(TColumnVector& EV, TComplexMatrix& M, bool Vectors, int32_t Offset = 0);

} // namespace CEig
