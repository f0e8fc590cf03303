#include "utils/Lapack.h"

#include <dlfcn.h>
#include <fenv.h>
#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace Lapack {

void ForceMask() {
  // glibc sets the x87 control word and the SSE control register together.
  // Overflow is masked as well: a trap would be a signal, not an exception.
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void Init() {
  ForceMask();
  // Keep the program's own service routines linked in whatever references
  // the rest of the program makes.
  static void* volatile keep[] = {reinterpret_cast<void*>(&xerbla_),
                                  reinterpret_cast<void*>(&disnan_),
                                  reinterpret_cast<void*>(&ieeeck_)};
  (void)keep;
  // The threaded OpenBLAS would start its own threads inside every call and
  // compete with the worker pool: one thread per call, the pool gives the
  // parallelism. Looked up by name, as the reference libraries lack it.
  using SetThreads = void (*)(int);
  if (auto f = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) f(1);
  // Its threads, started when the library was loaded, then spin waiting for
  // work for a good part of a second, as many as there are cores: beside
  // the pool they took the processors the workers needed at the start of a
  // run. With one thread per call they never get work; they go now (as at
  // a fork, and a call that wanted them would start them again).
  using Shutdown = int (*)();
  if (auto f = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"))) (void)f();
}

LapackInt DPOTRF(bool Upper, LapackInt N, double* A, LapackInt LDA) {
  LapackInt info = 0;
  dpotrf_(Upper ? "U" : "L", &N, A, &LDA, &info, 1);
  return info;
}

namespace {

// Products up to this many multiply-adds are made here: up to about 32 x 32
// blocks the library is no faster even alone, above it it is.
constexpr int64_t SmallProduct = int64_t(32) * 32 * 32;

bool HasFusedMultiplyAdd() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return has;
}

#define ORV_PRODUCT_TARGET __attribute__((target("avx2,fma")))

// Rows i.. of column l of A: four, or the last one to three through a mask
// (lanes beyond the last row read nothing and are never stored).
ORV_PRODUCT_TARGET inline __m256d RowsAt(const double* p, LapackInt rows, __m256i mask) {
  return rows == 4 ? _mm256_loadu_pd(p) : _mm256_maskload_pd(p, mask);
}

ORV_PRODUCT_TARGET inline void StoreRows(double* p, LapackInt rows, __m256i mask, __m256d v) {
  if (rows == 4)
    _mm256_storeu_pd(p, v);
  else
    _mm256_maskstore_pd(p, mask, v);
}

// C = A B with A M x K (leading dimension LDA), B K x N (LDB), four rows of
// four columns at a time: every element is its own chain of fused
// multiply-adds over the inner index, first to last.
ORV_PRODUCT_TARGET void SmallProductKernel(LapackInt M, LapackInt N, LapackInt K, const double* A,
                                           LapackInt LDA, const double* B, LapackInt LDB, double* C,
                                           LapackInt LDC) {
  const size_t lda = size_t(LDA), ldb = size_t(LDB), ldc = size_t(LDC);
  for (LapackInt i = 0; i < M; i += 4) {
    const LapackInt rows = std::min<LapackInt>(4, M - i);
    const __m256i mask =
        _mm256_setr_epi64x(-1, rows > 1 ? -1 : 0, rows > 2 ? -1 : 0, rows > 3 ? -1 : 0);
    const double* a = A + i;
    double* c = C + i;
    LapackInt j = 0;
    for (; j + 4 <= N; j += 4) {
      const double* b = B + size_t(j) * ldb;
      __m256d c0 = _mm256_setzero_pd(), c1 = c0, c2 = c0, c3 = c0;
      for (LapackInt l = 0; l < K; ++l) {
        const __m256d v = RowsAt(a + size_t(l) * lda, rows, mask);
        c0 = _mm256_fmadd_pd(v, _mm256_set1_pd(b[l]), c0);
        c1 = _mm256_fmadd_pd(v, _mm256_set1_pd(b[l + ldb]), c1);
        c2 = _mm256_fmadd_pd(v, _mm256_set1_pd(b[l + 2 * ldb]), c2);
        c3 = _mm256_fmadd_pd(v, _mm256_set1_pd(b[l + 3 * ldb]), c3);
      }
      StoreRows(c + size_t(j) * ldc, rows, mask, c0);
      StoreRows(c + size_t(j + 1) * ldc, rows, mask, c1);
      StoreRows(c + size_t(j + 2) * ldc, rows, mask, c2);
      StoreRows(c + size_t(j + 3) * ldc, rows, mask, c3);
    }
    for (; j < N; ++j) {
      const double* b = B + size_t(j) * ldb;
      __m256d c0 = _mm256_setzero_pd();
      for (LapackInt l = 0; l < K; ++l)
        c0 = _mm256_fmadd_pd(RowsAt(a + size_t(l) * lda, rows, mask), _mm256_set1_pd(b[l]), c0);
      StoreRows(c + size_t(j) * ldc, rows, mask, c0);
    }
  }
}

#undef ORV_PRODUCT_TARGET

// The R x S transpose of the S x R matrix X (leading dimension LDX) into T.
const double* Transposed(const double* X, LapackInt LDX, LapackInt R, LapackInt S,
                         std::vector<double>& T) {
  T.resize(size_t(R) * size_t(S));
  for (LapackInt r = 0; r < R; ++r)
    for (LapackInt s = 0; s < S; ++s)
      T[size_t(r) + size_t(s) * size_t(R)] = X[size_t(s) + size_t(r) * size_t(LDX)];
  return T.data();
}

} // namespace

void DGEMM(bool TransA, bool TransB, LapackInt M, LapackInt N, LapackInt K, const double* A,
           LapackInt LDA, const double* B, LapackInt LDB, double* C, LapackInt LDC) {
  if (M <= 0 || N <= 0) return;
  if (K <= 0) {
    for (LapackInt j = 0; j < N; ++j)
      std::fill_n(C + size_t(j) * size_t(LDC), M, 0.0);
    return;
  }
  if (int64_t(M) * N * K > SmallProduct || !HasFusedMultiplyAdd()) {
    const double one = 1, zero = 0;
    dgemm_(TransA ? "T" : "N", TransB ? "T" : "N", &M, &N, &K, &one, A, &LDA, B, &LDB, &zero, C,
           &LDC, 1, 1);
    return;
  }
  // The kernel reads both factors down their columns.
  thread_local std::vector<double> at, bt;
  if (TransA) {
    A = Transposed(A, LDA, M, K, at);
    LDA = M;
  }
  if (TransB) {
    B = Transposed(B, LDB, K, N, bt);
    LDB = K;
  }
  SmallProductKernel(M, N, K, A, LDA, B, LDB, C, LDC);
}

} // namespace Lapack
