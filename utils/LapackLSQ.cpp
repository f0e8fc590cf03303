/*
 * Solves linear least-squares and triangular systems through LAPACK and fits polynomials on top of
 * that. The solvers take the right-hand side as a vector or matrix, read its shape through
 * ShapeOf, overwrite it with the solution and return INFO. PolyFit builds its system for DGELS and
 * raises on failure; MaxPolyErr measures how far given coefficients miss the points.
 */
#include "utils/LapackLSQ.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/Lapack.h"

extern "C" {
void dgels_(const char* trans, const LapackInt* m, const LapackInt* n, const LapackInt* nrhs,
            double* a, const LapackInt* lda, double* b, const LapackInt* ldb, double* work,
            const LapackInt* lwork, LapackInt* info, LapackLen transLen);
void dgelsd_(const LapackInt* m, const LapackInt* n, const LapackInt* nrhs, double* a,
             const LapackInt* lda, double* b, const LapackInt* ldb, double* s, const double* rcond,
             LapackInt* rank, double* work, const LapackInt* lwork, LapackInt* iwork,
             LapackInt* info);
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const LapackInt* n,
             const LapackInt* nrhs, const double* a, const LapackInt* lda, double* b,
             const LapackInt* ldb, LapackInt* info, LapackLen uploLen, LapackLen transLen,
             LapackLen diagLen);
}

namespace LapackLSQ {

namespace {

struct RhsShape {
  LapackInt nrhs, ldb;
};

// A matrix supplies one right-hand side per column; any other vector counts as a single column.
RhsShape ShapeOf(const TVector& B) {
  if (auto* m = dynamic_cast<const TMatrix*>(&B)) return {m->ColCount(), m->RowCount()};
  return {1, B.Size()};
}

// LAPACK reports the size as a double; at least one element keeps the workspace valid.
LapackInt WorkSize(double query) {
  return std::max<LapackInt>(1, LapackInt(std::lround(query)));
}

} // namespace

// A is overwritten by its factorisation. With trans 'N' and at least as many rows as columns, the
// solution occupies the first n rows of B.
int32_t DGELS(TMatrix& A, TVector& B, char trans) {
  const LapackInt m = A.RowCount(), n = A.ColCount(), lda = std::max<LapackInt>(1, m);
  const RhsShape r = ShapeOf(B);
  const LapackInt ldb = std::max<LapackInt>(1, r.ldb);
  LapackInt info = 0, lwork = -1;
  double query = 0;
  // Size query: with lwork at -1 neither A nor B is changed, so the same arguments can be passed
  // again.
  dgels_(&trans, &m, &n, &r.nrhs, A.Data(), &lda, B.Data(), &ldb, &query, &lwork, &info, 1);
  if (info != 0) return info;
  lwork = WorkSize(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  dgels_(&trans, &m, &n, &r.nrhs, A.Data(), &lda, B.Data(), &ldb, work.data(), &lwork, &info, 1);
  return info;
}

// Works through the singular values and so also copes with a rank-deficient A, giving the solution
// of minimum norm. A is destroyed; the singular values and the rank are not handed back.
int32_t DGELSD(TMatrix& A, TVector& B) {
  const LapackInt m = A.RowCount(), n = A.ColCount(), lda = std::max<LapackInt>(1, m);
  const RhsShape r = ShapeOf(B);
  const LapackInt ldb = std::max<LapackInt>(1, r.ldb);
  const LapackInt mn = std::min(m, n);
  std::vector<double> s(static_cast<size_t>(std::max<LapackInt>(1, mn)));
  std::vector<LapackInt> iwork(static_cast<size_t>(311 * mn + 100));
  // Singular values up to rcond times the largest count as zero, so 0 drops only those that are
  // exactly zero.
  const double rcond = 0;
  LapackInt rank = 0, info = 0, lwork = -1;
  double query = 0;
  dgelsd_(&m, &n, &r.nrhs, A.Data(), &lda, B.Data(), &ldb, s.data(), &rcond, &rank, &query, &lwork,
          iwork.data(), &info);
  if (info != 0) return info;
  lwork = WorkSize(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  dgelsd_(&m, &n, &r.nrhs, A.Data(), &lda, B.Data(), &ldb, s.data(), &rcond, &rank, work.data(),
          &lwork, iwork.data(), &info);
  return info;
}

// The order of the system comes from the rows of B, while A supplies only the leading dimension. A
// positive INFO names a zero diagonal element, and B is then left unsolved.
int32_t DTRTRS(char uplo, char trans, char diag, const TMatrix& A, TVector& B) {
  const RhsShape r = ShapeOf(B);
  const LapackInt n = r.ldb, ldb = std::max<LapackInt>(1, r.ldb);
  const LapackInt lda = std::max<LapackInt>(1, A.RowCount());
  LapackInt info = 0;
  dtrtrs_(&uplo, &trans, &diag, &n, &r.nrhs, A.Data(), &lda, B.Data(), &ldb, &info, 1, 1, 1);
  return info;
}

void PolyFit(std::span<const double> x, std::span<const double> y, std::span<double> c) {
  const int32_t n = ToInt32(int64_t(x.size())), k = ToInt32(int64_t(c.size()));
  if (y.size() < x.size()) RaiseRangeError();
  TMatrix A(n, k);
  TColumnVector b(n);
  for (int32_t i = 1; i <= n; ++i) {
    if (k > 0) A.SetValue(i, 1, 1.0);
    // Each column is the previous one times x, so x = 3 with k = 3 gives the row 1, 3, 9 and c
    // receives the constant term first.
    for (int32_t j = 2; j <= k; ++j)
      A.SetValue(i, j, A.GetValue(i, j - 1) * x[i - 1]);
    b.SetValue(i, y[i - 1]);
  }
  const int32_t info = DGELS(A, b, 'N');
  if (info != 0) throw Exception("PolyFit:" + IntToStr(info));
  for (int32_t j = 0; j < k; ++j)
    c[j] = b.GetValue(j + 1);
}

double MaxPolyErr(std::span<const double> x, std::span<const double> y, std::span<const double> c) {
  if (y.size() < x.size()) RaiseRangeError();
  // Stays 0 when there are no points.
  double worst = 0;
  for (size_t i = 0; i < x.size(); ++i)
    worst = std::max(worst, std::fabs(y[i] - MathSup::Poly(x[i], c)));
  return worst;
}

} // namespace LapackLSQ
