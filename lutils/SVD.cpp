/*
 * Factors a matrix with LAPACK's dgesdd and solves a linear system through the factors.
 * SV_DecomposeAlt picks the job letter from which of U and V are given and whether one of them is
 * A itself, asks LAPACK for the workspace size, then runs the factorisation. SV_Solve projects b
 * with U, divides by the singular values and maps back with V, whose orientation the caller states
 * through transposed.
 */
#include "lutils/SVD.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/Lapack.h"

extern "C" {
// Fortran takes its arguments by address; jobzLen is the hidden length of the jobz string and goes
// by value.
void dgesdd_(const char* jobz, const LapackInt* m, const LapackInt* n, double* a,
             const LapackInt* lda, double* s, double* u, const LapackInt* ldu, double* vt,
             const LapackInt* ldvt, double* work, const LapackInt* lwork, LapackInt* iwork,
             LapackInt* info, LapackLen jobzLen);
}

namespace SVD {

void SV_DecomposeAlt(TMatrix& A, TColumnVector& S, TMatrix* U, TMatrix* V) {
  const LapackInt m = A.RowCount(), n = A.ColCount(), mn = std::min(m, n);
  char job;
  if (U == &A) {
    if (m < n) throw Exception(Format("SV_Decompose:O %d %d", m, n));
    job = 'O';
  } else if (V == &A) {
    if (n <= m) throw Exception(Format("SV_Decompose:O %d %d", m, n));
    job = 'O';
  } else if (U || V) {
    // Separate U and V asked for: compute them all (a missing one into scratch)
    // rather than hand back matrices that were never filled.
    job = 'A';
  } else {
    job = 'N';
  }
  TMatrix scratchU, scratchV;
  TMatrix* u = U == &A ? nullptr : U;
  TMatrix* v = V == &A ? nullptr : V;
  // dgesdd writes the factor that does not overwrite A in every job but 'N'.
  if (job == 'A' || (job == 'O' && U == &A)) {
    // With U passed as A, 5 x 3, the left vectors replace A and V^T still needs a 3 x 3 matrix of
    // its own, so an unwanted V goes to scratch.
    if (!v) v = &scratchV;
  }
  if (job == 'A' || (job == 'O' && V == &A)) {
    if (!u) u = &scratchU;
  }
  if (u) u->Resize(m, m, false);
  if (v) v->Resize(n, n, false);
  S.SetSize(mn);
  const LapackInt lda = std::max<LapackInt>(1, m), ldu = std::max<LapackInt>(1, m);
  const LapackInt ldvt = v ? std::max<LapackInt>(1, v->RowCount()) : 1;
  double* uData = u ? u->Data() : nullptr;
  double* vtData = v ? v->Data() : nullptr;
  double dummy = 0;
  if (!uData) uData = &dummy;
  if (!vtData) vtData = &dummy;
  std::vector<LapackInt> iwork(static_cast<size_t>(8 * mn + 1));
  LapackInt info = 0, lwork = -1;
  double query = 0;
  // With lwork = -1 dgesdd just reports the best workspace size in query, so A is still intact for
  // the real call.
  dgesdd_(&job, &m, &n, A.Data(), &lda, S.Data(), uData, &ldu, vtData, &ldvt, &query, &lwork,
          iwork.data(), &info, 1);
  if (info == 0) {
    lwork = std::max<LapackInt>(1, LapackInt(std::lround(query)));
    std::vector<double> work(static_cast<size_t>(lwork));
    dgesdd_(&job, &m, &n, A.Data(), &lda, S.Data(), uData, &ldu, vtData, &ldvt, work.data(), &lwork,
            iwork.data(), &info, 1);
  }
  if (info != 0) throw Exception("Singular Value Decompostion failed (" + IntToStr(info) + ")");
  if (job == 'O') {
    if (m >= n)
      A.SetColCount(n);
    else
      A.SetRowCount(m);
  }
}

void SV_Solve(const TMatrix& U, const TColumnVector& S, const TMatrix& V, TColumnVector& x,
              const TColumnVector& b, bool transposed) {
  x.Assign(b);
  x.PreMultiply(U, true);
  for (int32_t i = 1; i <= U.ColCount(); ++i) {
    const double s = S.GetValue(i);
    // With S = (4, 0) and U^T b = (8, 3), x becomes (2, 0).
    x.SetValue(i, s == 0 ? 0.0 : x.GetValue(i) / s);
  }
  x.PreMultiply(V, transposed);
}

} // namespace SVD
