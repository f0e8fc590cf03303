#include "utils/EigLA.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/Lapack.h"

namespace EigLA {

namespace {
const char* RangeLetter(TEigRange r) {
  switch (r) {
  case TEigRange::Values:
    return "V";
  case TEigRange::Indices:
    return "I";
  default:
    return "A";
  }
}
} // namespace

// From this order on the two-stage reduction beats dsyevr for eigenvalues
// alone (BM_Dsyevr2StageDirect in bench_utils); below it its set-up costs more than it saves.
constexpr int32_t kTwoStageFrom = 2000;

namespace {

// Workspace of one thread's diagonalisations, kept between calls: the
// engine diagonalises thousands of blocks of a few sizes on each worker, and
// a query plus three allocations per call cost more than the small problems
// themselves. The sizes still come from LAPACK's own query, made again only
// when the problem changes.
struct TWorkspace {
  const void* routine = nullptr;
  LapackInt n = -1;
  bool vectors = false, all = false;
  char range = 0, uplo = 0;
  LapackInt lwork = 0, liwork = 0;
  std::vector<double> work;
  std::vector<LapackInt> iwork, isuppz;
};

thread_local TWorkspace t_workspace;

} // namespace

int32_t DSYEVR(int32_t n, double* A, double* W, double* Z, bool Vectors, bool Upper,
               TEigRange Range, double VL, double VU, int32_t IL, int32_t IU, double AbsTol) {
  const char* jobz = Vectors ? "V" : "N";
  const char* range = RangeLetter(Range);
  const char* uplo = Upper ? "U" : "L";
  static const double safeMin = dlamch_("S", 1);
  if (AbsTol == 0) AbsTol = safeMin;
  const bool twoStage = !Vectors && n >= kTwoStageFrom;
  auto routine = twoStage ? dsyevr_2stage_ : dsyevr_;
  const char* name = twoStage ? "dsyevr_2stage_" : "dsyevr";
  LapackInt N = n, lda = n > 0 ? n : 1, ldz = lda, il = IL, iu = IU, m = 0, info = 0;
  double dummyZ = 0;
  if (!Z) Z = &dummyZ;
  const bool all = Range == TEigRange::All || (Range == TEigRange::Indices && IU - IL == n - 1);

  TWorkspace& ws = t_workspace;
  const size_t suppz = all ? 2 * static_cast<size_t>(n) : 1;
  if (ws.isuppz.size() < suppz) ws.isuppz.resize(suppz);
  if (ws.routine != reinterpret_cast<const void*>(routine) || ws.n != N || ws.vectors != Vectors ||
      ws.all != all || ws.range != *range || ws.uplo != *uplo) {
    // Query: the integer workspace argument is LIWORK itself, so the optimal
    // integer size lands directly in it.
    LapackInt lwork = -1, liwork = -1;
    double workSize = 0;
    ws.routine = nullptr;
    routine(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
            ws.isuppz.data(), &workSize, &lwork, &liwork, &liwork, &info, 1, 1, 1);
    if (info < 0) throw Exception(Format("%s: internal error %d", name, -info));
    ws.lwork = std::max<LapackInt>(static_cast<LapackInt>(std::lround(workSize)), 1);
    ws.liwork = std::max<LapackInt>(liwork, 1);
    if (ws.work.size() < static_cast<size_t>(ws.lwork)) ws.work.resize(ws.lwork);
    if (ws.iwork.size() < static_cast<size_t>(ws.liwork)) ws.iwork.resize(ws.liwork);
    ws.routine = reinterpret_cast<const void*>(routine);
    ws.n = N;
    ws.vectors = Vectors;
    ws.all = all;
    ws.range = *range;
    ws.uplo = *uplo;
  }
  routine(jobz, range, uplo, &N, A, &lda, &VL, &VU, &il, &iu, &AbsTol, &m, W, Z, &ldz,
          ws.isuppz.data(), ws.work.data(), &ws.lwork, ws.iwork.data(), &ws.liwork, &info, 1, 1, 1);
  if (info < 0) throw Exception(Format("%s: internal error %d", name, -info));
  if (info > 0) return -info;
  return m;
}

double* EigenvalueDestination(TColumnVector& EV, int32_t Offset, int32_t n) {
  // Writing past EV's storage would corrupt the heap: grow it instead.
  if (Offset < 0) throw ERangeError(Format("TVector.GetPointer(%d) Size=%d", Offset, EV.Size()));
  const int32_t need = CheckedAdd(Offset, n);
  if (EV.Size() < need) EV.SetSize(need);
  return EV.Data() + Offset;
}

void Diagonalise(TMatrix& M, std::unique_ptr<TMatrix>& Z, Profile::TSectionName& Section,
                 const char* Routine, const double* W, int32_t n,
                 const std::function<int32_t()>& Solve) {
  Profile::TStart(Section);
  try {
    const int32_t found = Solve();
    if (found < 0) throw Exception(Format("Eigen: internal error in %s %d", Routine, -found));
    if (found != n) throw Exception(Format("Eigen: Only %d of %d eigenvalues found", found, n));
    for (int32_t k = 0; k < n; ++k)
      if (!std::isfinite(W[k]))
        throw Exception(Format("Eigen: eigenvalue %d is not finite", k + 1));
  } catch (...) {
    if (Z) M.AssignAndNil(Z);
    Profile::TEnd(Section);
    throw;
  }
  if (Z) M.AssignAndNil(Z);
  Profile::TEnd(Section);
}

void Eigen(TColumnVector& EV, TMatrix& M, bool Vectors, int32_t Offset) {
  const int32_t n = M.ColCount();
  if (n == 0) return;
  if (M.RowCount() != n) throw Exception("Eigen: Matrix must be square");
  double* w = EigenvalueDestination(EV, Offset, n);
  static Profile::TSectionName section("Matrix Diagonalization");
  std::unique_ptr<TMatrix> z;
  if (Vectors) z = std::make_unique<TMatrix>(n, n);
  Diagonalise(M, z, section, "dsyevr", w, n, [&] {
    return DSYEVR(n, M.Data(), w, z ? z->Data() : nullptr, Vectors, false, TEigRange::All, 0, 0, 0,
                  0, 0);
  });
}

} // namespace EigLA
