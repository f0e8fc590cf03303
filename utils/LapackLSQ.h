// Linear least squares over LAPACK for TMatrix / TColumnVector operands (QR,
// divide-and-conquer SVD, triangular solve), and the least-squares polynomial
// fit. The matrices go to the library in their own column-major storage.
#pragma once

#include <cstdint>
#include <span>

#include "utils/MatrixVec.h"

namespace LapackLSQ {

// B is one right-hand side when it is a plain vector (leading dimension its
// size), or ColCount right-hand sides when it is a TMatrix. Each returns the
// routine's INFO and raises nothing of its own.

// dgels: A (m x n) is overwritten by its QR factorisation, the first n rows of
// B by the solution.
int32_t DGELS(TMatrix& A, TVector& B, char trans);
// dgelsd, singular values <= 0 treated as zero; the rank is discarded.
int32_t DGELSD(TMatrix& A, TVector& B);
// dtrtrs on the upper-left N x N triangle of A, N = the rows of B.
int32_t DTRTRS(char uplo, char trans, char diag, const TMatrix& A, TVector& B);

// c receives the length(c) coefficients of the least-squares polynomial
// through (x, y), the constant term first. Raises "PolyFit:<info>".
void PolyFit(std::span<const double> x, std::span<const double> y, std::span<double> c);
// Largest |y_i - Poly(x_i, c)|; 0 for no points.
double MaxPolyErr(std::span<const double> x, std::span<const double> y, std::span<const double> c);

} // namespace LapackLSQ
