/*
 * Diagonalises complex Hermitian matrices through LAPACK. CEigen picks the solver by the matrix
 * mode, prepares the storage for values and vectors, and hands ZHEEVR to the shared Diagonalise
 * routine as a callback. ZHEEVR keeps its work arrays per thread and asks LAPACK for their sizes
 * again when the shape of the problem changes.
 */
#include "utils/CEig.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/Lapack.h"

namespace CEig {

namespace {

// Per-thread workspace kept between calls, as for the real solver: one query
// per problem shape instead of a query and four allocations per call.
struct TWorkspace {
  // No real size is -1, so the first call on a thread makes the size query.
  LapackInt n = -1;
  bool vectors = false, all = false;
  char range = 0, uplo = 0;
  LapackInt lwork = 0, lrwork = 0, liwork = 0;
  std::vector<Complex> work;
  std::vector<double> rwork;
  std::vector<LapackInt> iwork, isuppz;
};

thread_local TWorkspace t_workspace;

} // namespace

int32_t ZHEEVR(int32_t n, Complex* A, double* W, Complex* Z, bool Vectors, bool Upper,
               EigLA::TEigRange Range, double VL, double VU, int32_t IL, int32_t IU,
               double AbsTol) {
  using EigLA::TEigRange;
  const char* jobz = Vectors ? "V" : "N";
  const char* range = Range == TEigRange::Values ? "V" : (Range == TEigRange::Indices ? "I" : "A");
  const char* uplo = Upper ? "U" : "L";
  static const double safeMin = dlamch_("S", 1);
  // A tolerance of 0 stands for the safe minimum, which is looked up once and kept.
  if (AbsTol == 0) AbsTol = safeMin;
  LapackInt N = n, lda = n > 0 ? n : 1, ldz = lda, il = IL, iu = IU, m = 0, info = 0;
  Complex dummyZ;
  // LAPACK gets a valid address even when no vectors are wanted.
  if (!Z) Z = &dummyZ;
  // An index range that spans everything, such as 1 to 5 for n = 5, counts as all. The support
  // array then needs two entries per eigenvalue.
  const bool all = Range == TEigRange::All || (Range == TEigRange::Indices && IU - IL == n - 1);

  TWorkspace& ws = t_workspace;
  const size_t suppz = all ? 2 * static_cast<size_t>(n) : 1;
  if (ws.isuppz.size() < suppz) ws.isuppz.resize(suppz);
  if (ws.n != N || ws.vectors != Vectors || ws.all != all || ws.range != *range ||
      ws.uplo != *uplo) {
    // Lengths of -1 make zheevr return the best work sizes without solving anything.
    LapackInt lwork = -1, lrwork = -1, liwork = -1;
    Complex workSize;
    double rworkSize = 0;
    LapackInt iworkSize = 0;
    // Marks the stored sizes as invalid until the query has succeeded; if it throws, the next call
    // asks again.
    ws.n = -1;
    zheevr_(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
            ws.isuppz.data(), &workSize, &lwork, &rworkSize, &lrwork, &iworkSize, &liwork, &info, 1,
            1, 1);
    if (info < 0) throw Exception(Format("zheevr: internal error %d", -info));
    // The sizes come back as floating-point numbers, hence the rounding. The arrays grow but never
    // shrink, so changing between shapes does not free memory.
    ws.lwork = std::max<LapackInt>(static_cast<LapackInt>(std::lround(workSize.Re)), 1);
    ws.lrwork = std::max<LapackInt>(static_cast<LapackInt>(std::lround(rworkSize)), 1);
    ws.liwork = std::max<LapackInt>(iworkSize, 1);
    if (ws.work.size() < static_cast<size_t>(ws.lwork)) ws.work.resize(ws.lwork);
    if (ws.rwork.size() < static_cast<size_t>(ws.lrwork)) ws.rwork.resize(ws.lrwork);
    if (ws.iwork.size() < static_cast<size_t>(ws.liwork)) ws.iwork.resize(ws.liwork);
    ws.n = N;
    ws.vectors = Vectors;
    ws.all = all;
    ws.range = *range;
    ws.uplo = *uplo;
  }
  // The trailing ones are the lengths of the three character arguments, which Fortran expects at
  // the end.
  zheevr_(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
          ws.isuppz.data(), ws.work.data(), &ws.lwork, ws.rwork.data(), &ws.lrwork, ws.iwork.data(),
          &ws.liwork, &info, 1, 1, 1);
  if (info < 0) throw Exception(Format("zheevr: internal error %d", -info));
  // A positive info is a failed computation and is returned negated. Otherwise the result is the
  // number of eigenvalues found, so callers must test the sign.
  if (info > 0) return -info;
  return m;
}

void CEigen(TColumnVector& EV, TComplexMatrix& M, bool Vectors, int32_t Offset) {
  const int32_t n = M.ColCount();
  if (n == 0) return;
  // Real mode leaves before the square check and the mode change below, so the real solver gets
  // the matrix as it is.
  if (M.Mode() == cmReal) {
    EigLA::Eigen(EV, M, Vectors, Offset);
    return;
  }
  if (M.RowCount() != n) throw Exception("Eigen: Matrix must be square");
  double* w = EigLA::EigenvalueDestination(EV, Offset, n);
  static Profile::TSectionName section("Complex Matrix Diagonalization");
  // The mode must be set before the callback reads M.Data() as an array of Complex.
  M.SetMode(cmNComplex);
  std::unique_ptr<TMatrix> z;
  if (Vectors) z = std::make_unique<TComplexMatrix>(n, n, cmNComplex);
  // The callback captures z by reference and asks for the lower triangle and all eigenvalues, with
  // the default tolerance.
  EigLA::Diagonalise(M, z, section, "zheevr", w, n, [&] {
    return ZHEEVR(n, reinterpret_cast<Complex*>(M.Data()), w,
                  z ? reinterpret_cast<Complex*>(z->Data()) : nullptr, Vectors, false,
                  EigLA::TEigRange::All, 0, 0, 0, 0, 0);
  });
}

} // namespace CEig
