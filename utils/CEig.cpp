#include "utils/CEig.h"

#include <cmath>
#include <vector>

#include "utils/Lapack.h"

namespace CEig {

int32_t ZHEEVR(int32_t n, Complex* A, double* W, Complex* Z, bool Vectors, bool Upper,
               EigLA::TEigRange Range, double VL, double VU, int32_t IL, int32_t IU,
               double AbsTol) {
  using EigLA::TEigRange;
  const char* jobz = Vectors ? "V" : "N";
  const char* range = Range == TEigRange::Values ? "V" : (Range == TEigRange::Indices ? "I" : "A");
  const char* uplo = Upper ? "U" : "L";
  if (AbsTol == 0) AbsTol = dlamch_("S", 1);
  LapackInt N = n, lda = n > 0 ? n : 1, ldz = lda, il = IL, iu = IU, m = 0, info = 0;
  Complex dummyZ;
  if (!Z) Z = &dummyZ;
  const bool all = Range == TEigRange::All || (Range == TEigRange::Indices && IU - IL == n - 1);
  std::vector<LapackInt> isuppz(all ? 2 * static_cast<size_t>(n) : 1);

  LapackInt lwork = -1, lrwork = -1, liwork = -1;
  Complex workSize;
  double rworkSize = 0;
  LapackInt iworkSize = 0;
  zheevr_(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
          isuppz.data(), &workSize, &lwork, &rworkSize, &lrwork, &iworkSize, &liwork, &info, 1, 1,
          1);
  if (info == 0) {
    lwork = static_cast<LapackInt>(std::lround(workSize.Re));
    lrwork = static_cast<LapackInt>(std::lround(rworkSize));
    liwork = iworkSize;
    std::vector<Complex> work(lwork > 0 ? lwork : 1);
    std::vector<double> rwork(lrwork > 0 ? lrwork : 1);
    std::vector<LapackInt> iwork(liwork > 0 ? liwork : 1);
    zheevr_(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
            isuppz.data(), work.data(), &lwork, rwork.data(), &lrwork, iwork.data(), &liwork, &info,
            1, 1, 1);
  }
  if (info < 0) throw Exception(Format("zheevr: internal error %d", -info));
  if (info > 0) return -info;
  return m;
}

void CEigen(TColumnVector& EV, TComplexMatrix& M, bool Vectors, int32_t Offset) {
  const int32_t n = M.ColCount();
  if (n == 0) return;
  if (M.Mode() == cmReal) {
    EigLA::Eigen(EV, M, Vectors, Offset);
    return;
  }
  if (M.RowCount() != n) throw Exception("Eigen: Matrix must be square");
  double* w = EigLA::EigenvalueDestination(EV, Offset, n);
  static Profile::TSectionName section("Complex Matrix Diagonalization");
  M.SetMode(cmNComplex);
  std::unique_ptr<TMatrix> z;
  if (Vectors) z = std::make_unique<TComplexMatrix>(n, n, cmNComplex);
  EigLA::Diagonalise(M, z, section, "zheevr", w, n, [&] {
    return ZHEEVR(n, reinterpret_cast<Complex*>(M.Data()), w,
                  z ? reinterpret_cast<Complex*>(z->Data()) : nullptr, Vectors, false,
                  EigLA::TEigRange::All, 0, 0, 0, 0, 0);
  });
}

} // namespace CEig
