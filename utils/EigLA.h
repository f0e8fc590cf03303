// Eigenvalues and eigenvectors of dense real symmetric matrices over LAPACK
// (dsyevr; the two-stage reduction for eigenvalues alone of large matrices).
#pragma once

#include <functional>
#include <memory>

#include "utils/MatrixVec.h"
#include "utils/Profile.h"

namespace EigLA {

enum class TEigRange { All, Values, Indices };

// dsyevr (dsyevr_2stage for eigenvalues alone of large matrices) on the
// n x n matrix A; W gets the eigenvalues found, Z (null without vectors)
// their vectors. Returns the
// number found, or -INFO when LAPACK reports an algorithm failure.
int32_t DSYEVR(int32_t n, double* A, double* W, double* Z, bool Vectors, bool Upper,
               TEigRange Range, double VL, double VU, int32_t IL, int32_t IU, double AbsTol);

// All eigenvalues of the symmetric matrix M (lower triangle read), ascending,
// into EV's elements from the 0-based position Offset on; EV grows when it
// has fewer than Offset + n elements. With Vectors, M is replaced by the
// orthonormal eigenvectors (column j for the j-th value); otherwise M's
// contents are destroyed.
void Eigen(TColumnVector& EV, TMatrix& M, bool Vectors, int32_t Offset = 0);

// The common course of Eigen and the Hermitian solver, inside the timing
// section: Solve returns the number of eigenvalues found at W or -INFO, which
// raise unless all n finite values came; whether or not that raises, the
// eigenvectors in Z (when made) then replace M.
void Diagonalise(TMatrix& M, std::unique_ptr<TMatrix>& Z, Profile::TSectionName& Section,
                 const char* Routine, const double* W, int32_t n,
                 const std::function<int32_t()>& Solve);
// EV's storage from Offset on, grown to hold n values.
double* EigenvalueDestination(TColumnVector& EV, int32_t Offset, int32_t n);

} // namespace EigLA
