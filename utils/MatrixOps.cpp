/*
 * Runs LAPACK's LU routines directly on column-major matrix storage. Both functions demand a
 * square matrix, factor it with dgetrf and then use the factors: one builds the inverse in the
 * caller's matrix, the other multiplies the pivots of a private copy. The pivot indices link the
 * factorisation to the step after it.
 */
#include "utils/MatrixOps.h"

#include <cmath>
#include <vector>

#include "utils/Lapack.h"

namespace MatrixOps {

void Invert(TMatrix& M) {
  LapackInt n = M.RowCount();
  if (M.ColCount() != n) throw Exception("MatrixOps.Invert: Matrix must be square");
  if (n == 0) return;
  std::vector<LapackInt> ipiv(n);
  LapackInt info = 0;
  dgetrf_(&n, &n, M.Data(), &n, ipiv.data(), &info);
  if (info < 0) throw Exception(Format("MatrixOps.Invert: Illegal argument: %d", -info));
  if (info > 0) throw Exception(Format("MatrixOps.Invert: U(%d,%d)=0", info, info));
  // With a length of -1 dgetri only reports its preferred workspace size; the second call does the
  // inversion.
  LapackInt lwork = -1;
  double workSize = 0;
  dgetri_(&n, M.Data(), &n, ipiv.data(), &workSize, &lwork, &info);
  if (info != 0) throw Exception(Format("MatrixOps.Invert: Illegal argument to dgetri: %d", -info));
  lwork = static_cast<LapackInt>(std::lround(workSize));
  std::vector<double> work(lwork > 0 ? lwork : 1);
  dgetri_(&n, M.Data(), &n, ipiv.data(), work.data(), &lwork, &info);
  if (info != 0) throw Exception(Format("MatrixOps.Invert: Illegal argument to dgetri: %d", -info));
}

double Determinant(const TMatrix& M) {
  LapackInt n = M.RowCount();
  if (M.ColCount() != n) throw Exception("MatrixOps.Determinant: Matrix must be square");
  if (n == 0) return 1;
  std::vector<double> a(M.Data(), M.Data() + static_cast<size_t>(n) * n);
  std::vector<LapackInt> ipiv(n);
  LapackInt info = 0;
  dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
  if (info < 0) throw Exception(Format("MatrixOps.Determinant: Illegal argument: %d", -info));
  // A zero pivot (info > 0) is no error: the product below is then 0.
  double d = 1;
  for (LapackInt i = 0; i < n; ++i) {
    // Pivot indices are 1-based, so ipiv[i] == i + 1 means no row swap, and each real swap flips
    // the sign. Rows (0, 2) and (3, 4) are swapped once and leave pivots 3 and 2, hence -6.
    if (ipiv[i] != i + 1) d = -d;
    d *= a[static_cast<size_t>(i) * n + i];
  }
  return d;
}

} // namespace MatrixOps
