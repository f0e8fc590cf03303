// The LAPACK and BLAS entry points the numeric modules call, in the
// library's calling convention (C linkage, every scalar by address, each
// character argument followed by a hidden length at the end), and the
// module that keeps the library's arithmetic and error reporting sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "utils/MathSup.h"

// Hidden character-length arguments are size_t with gfortran-built libraries.
using LapackLen = size_t;
using LapackInt = int32_t;

extern "C" {

// BLAS
double ddot_(const LapackInt* n, const double* dx, const LapackInt* incx, const double* dy,
             const LapackInt* incy);
void dgemm_(const char* transa, const char* transb, const LapackInt* m, const LapackInt* n,
            const LapackInt* k, const double* alpha, const double* a, const LapackInt* lda,
            const double* b, const LapackInt* ldb, const double* beta, double* c,
            const LapackInt* ldc, LapackLen transaLen, LapackLen transbLen);
void zgemm_(const char* transa, const char* transb, const LapackInt* m, const LapackInt* n,
            const LapackInt* k, const Complex* alpha, const Complex* a, const LapackInt* lda,
            const Complex* b, const LapackInt* ldb, const Complex* beta, Complex* c,
            const LapackInt* ldc, LapackLen transaLen, LapackLen transbLen);

// LAPACK
double dlamch_(const char* cmach, LapackLen cmachLen);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const LapackInt* n, double* a,
             const LapackInt* lda, const double* vl, const double* vu, const LapackInt* il,
             const LapackInt* iu, const double* abstol, LapackInt* m, double* w, double* z,
             const LapackInt* ldz, LapackInt* isuppz, double* work, const LapackInt* lwork,
             LapackInt* iwork, const LapackInt* liwork, LapackInt* info, LapackLen jobzLen,
             LapackLen rangeLen, LapackLen uploLen);
void dsyevr_2stage_(const char* jobz, const char* range, const char* uplo, const LapackInt* n,
                    double* a, const LapackInt* lda, const double* vl, const double* vu,
                    const LapackInt* il, const LapackInt* iu, const double* abstol, LapackInt* m,
                    double* w, double* z, const LapackInt* ldz, LapackInt* isuppz, double* work,
                    const LapackInt* lwork, LapackInt* iwork, const LapackInt* liwork,
                    LapackInt* info, LapackLen jobzLen, LapackLen rangeLen, LapackLen uploLen);
void zheevr_(const char* jobz, const char* range, const char* uplo, const LapackInt* n, Complex* a,
             const LapackInt* lda, const double* vl, const double* vu, const LapackInt* il,
             const LapackInt* iu, const double* abstol, LapackInt* m, double* w, Complex* z,
             const LapackInt* ldz, LapackInt* isuppz, Complex* work, const LapackInt* lwork,
             double* rwork, const LapackInt* lrwork, LapackInt* iwork, const LapackInt* liwork,
             LapackInt* info, LapackLen jobzLen, LapackLen rangeLen, LapackLen uploLen);
void dgetrf_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             LapackInt* ipiv, LapackInt* info);
void dgetri_(const LapackInt* n, double* a, const LapackInt* lda, const LapackInt* ipiv,
             double* work, const LapackInt* lwork, LapackInt* info);
void dgetrs_(const char* trans, const LapackInt* n, const LapackInt* nrhs, const double* a,
             const LapackInt* lda, const LapackInt* ipiv, double* b, const LapackInt* ldb,
             LapackInt* info, LapackLen transLen);
void dpotrf_(const char* uplo, const LapackInt* n, double* a, const LapackInt* lda, LapackInt* info,
             LapackLen uploLen);

// The library's service routines, supplied by this program (f2c.cpp) so that
// an illegal argument raises an exception instead of stopping the process.
void xerbla_(const char* srname, const LapackInt* info, LapackLen srnameLen);
LapackInt disnan_(const double* din);
LapackInt ieeeck_(const LapackInt* ispec, const float* zero, const float* one);
// Compiler support routines of f2c-translated library code.
// Fixed-length concatenation of two byte strings into a blank-padded
// destination (destination length, destination, then each length and string).
void s_cat_2(LapackLen destLen, char* dest, LapackLen len1, const char* s1, LapackLen len2,
             const char* s2);
double pow_di(double x, LapackInt n);

} // extern "C"

namespace Lapack {

// Masks the invalid-operation, division-by-zero and overflow traps of the
// calling thread (x87 and SSE); the other mask bits are left as they are.
// Library kernels may overflow intermediates on purpose and IEEE NaN and
// infinity must propagate as values: an unmasked trap would be a signal
// that ends the process, never a catchable exception.
void ForceMask();

// Start-up: masks the main thread and makes the BLAS run one thread per
// call (the worker pool owns the parallelism).
void Init();

// Cholesky factorisation of the symmetric positive definite n x n matrix
// whose column-major storage starts at A (leading dimension LDA); Upper
// selects the triangle that is read and overwritten ("U", else "L"). Returns
// LAPACK's INFO: 0 on success, k > 0 when the leading minor of order k is
// not positive definite. Illegal arguments raise through xerbla_.
LapackInt DPOTRF(bool Upper, LapackInt N, double* A, LapackInt LDA);

// C = op(A) op(B), the M x N product of column-major matrices, op(X) being
// X or, where Trans is set, its transpose (dgemm with alpha 1 and beta 0; C
// must not overlap A or B). Small products are computed here, each element
// summed in the order of the inner index with fused multiply-adds: the
// optimised library takes one process-wide lock around its work buffer on
// every call, and workers multiplying blocks of ten at once waited on it
// longer than they multiplied. Larger ones, and every one on a processor
// without fused multiply-adds, go to the library.
void DGEMM(bool TransA, bool TransB, LapackInt M, LapackInt N, LapackInt K, const double* A,
           LapackInt LDA, const double* B, LapackInt LDB, double* C, LapackInt LDC);

} // namespace Lapack
