/*
 * Passes column-major matrices to LAPACK's LU routines and returns INFO. Inverse chains DGETRF and
 * DGETRI on a copy, so its argument stays unchanged, and turns a non-zero INFO into an exception.
 */
#include "utils/LUDecomp.h"

#include <cmath>
#include <vector>

#include "utils/Lapack.h"

namespace LUDecomp {

int32_t DGETRF(int32_t M, int32_t N, double* A, int32_t LDA, int32_t* IPIV) {
  LapackInt info = 0;
  dgetrf_(&M, &N, A, &LDA, IPIV, &info);
  return info;
}

int32_t DGETRI(int32_t N, double* A, int32_t LDA, const int32_t* IPIV) {
  // An lwork of -1 only asks for the best workspace size, which comes back in workSize; the second
  // call does the inversion.
  LapackInt info = 0, lwork = -1;
  double workSize = 0;
  dgetri_(&N, A, &LDA, IPIV, &workSize, &lwork, &info);
  if (info != 0) return info;
  lwork = static_cast<LapackInt>(std::lround(workSize));
  std::vector<double> work(lwork > 0 ? lwork : 1);
  dgetri_(&N, A, &LDA, IPIV, work.data(), &lwork, &info);
  return info;
}

int32_t DGETRS(TTranspose Trans, int32_t N, int32_t NRHS, const double* A, int32_t LDA,
               const int32_t* IPIV, double* B, int32_t LDB) {
  // Indexed by the enum value, so the letters must keep the order of TTranspose.
  static const char* const letters[] = {"N", "T", "C"};
  LapackInt info = 0;
  dgetrs_(letters[static_cast<int>(Trans)], &N, &NRHS, A, &LDA, IPIV, B, &LDB, &info, 1);
  return info;
}

std::unique_ptr<TMatrix> Inverse(const TMatrix& M) {
  auto r = std::make_unique<TMatrix>(M);
  const int32_t rows = r->RowCount(), cols = r->ColCount();
  // Only a square matrix has an inverse; dgetri on the factors of any other
  // shape would read past the storage.
  if (rows != cols) throw Exception("Matrix.Inverse: Matrix must be square");
  std::vector<int32_t> ipiv(std::max<size_t>(1, static_cast<size_t>(rows) * cols));
  // LAPACK demands a leading dimension of at least 1, even for an empty matrix. A positive INFO
  // marks an exactly zero pivot, so a singular matrix raises below.
  int32_t info = DGETRF(rows, cols, r->Data(), rows > 0 ? rows : 1, ipiv.data());
  if (info == 0) info = DGETRI(cols, r->Data(), rows > 0 ? rows : 1, ipiv.data());
  if (info != 0) throw Exception(Format("Matrix.Inverse fails:%d", info));
  return r;
}

} // namespace LUDecomp
