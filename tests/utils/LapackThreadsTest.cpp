// The linear-algebra library called from several threads at once, as the
// workers call it: eight threads each diagonalise a matrix of their own and
// transform it with its eigenvectors (two matrix products), 100 rounds, and every
// result equals, bit for bit, the same calls made one after the other on one
// thread. A library that shares scratch space between calls fails here (a
// serial build of an optimised BLAS did: transition matrices made on the
// pool changed from run to run).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "tests/utils/LapackTestSupport.h"
#include "utils/EigLA.h"
#include "utils/Lapack.h"

using namespace LapackTest;

namespace {

struct TResult {
  std::vector<double> Values, Vectors, Transformed;
  bool operator==(const TResult& o) const {
    auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
      return a.size() == b.size() &&
             std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    return same(Values, o.Values) && same(Vectors, o.Vectors) && same(Transformed, o.Transformed);
  }
};

// Eigenvalues and eigenvectors V of A, and V^T A V.
TResult Solve(const TMatrix& a) {
  const LapackInt n = a.RowCount();
  TMatrix m(a);
  TColumnVector ev(n);
  EigLA::Eigen(ev, m, true);
  TResult r;
  for (LapackInt k = 1; k <= n; ++k)
    r.Values.push_back(ev[k]);
  r.Vectors.assign(m.Data(), m.Data() + size_t(n) * size_t(n));
  std::vector<double> av(size_t(n) * size_t(n));
  r.Transformed.resize(size_t(n) * size_t(n));
  // The program's product: the smaller matrices are multiplied by its own
  // kernel, the larger by the library.
  Lapack::DGEMM(false, false, n, n, n, a.Data(), n, r.Vectors.data(), n, av.data(), n);
  Lapack::DGEMM(true, false, n, n, n, r.Vectors.data(), n, av.data(), n, r.Transformed.data(), n);
  return r;
}

TEST(LapackThreads, ConcurrentCallsGiveTheSerialResultsBitForBit) {
  constexpr int NThreads = 8, Rounds = 100;
  std::vector<TMatrix> inputs;
  std::vector<TResult> serial;
  for (int t = 0; t < NThreads; ++t) {
    std::mt19937 rng(unsigned(17 + t));
    inputs.push_back(RandomSymmetric(16 + 12 * t, rng)); // 16 .. 100
    serial.push_back(Solve(inputs.back()));
  }
  // V^T A V is diagonal with the eigenvalues: the serial results are sound.
  for (int t = 0; t < NThreads; ++t) {
    const size_t n = serial[size_t(t)].Values.size();
    for (size_t k = 0; k < n; ++k)
      EXPECT_NEAR(serial[size_t(t)].Transformed[k * n + k], serial[size_t(t)].Values[k], 1e-11);
  }
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < NThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < Rounds; ++r)
        if (!(Solve(inputs[size_t(t)]) == serial[size_t(t)])) differing.fetch_add(1);
    });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(differing.load(), 0) << "of " << NThreads * Rounds << " concurrent results";
}

} // namespace

// A threaded OpenBLAS left at its default would split each call over every
// core while the workers already use them all: start-up limits it to one
// thread per call. The reference libraries have no such control.
TEST(LapackThreads, ThreadedLibraryRunsOneThreadPerCall) {
  using GetThreads = int (*)();
  auto get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  if (!get) GTEST_SKIP() << "not linked with OpenBLAS";
  EXPECT_EQ(get(), 1);
}

// Its threads, started as the library loads, spin for work they never get
// with one thread per call, beside the workers: start-up ends them. The
// process then has fewer threads than the library would start (one less
// than the processors it counts), plus those of the test program itself.
TEST(LapackThreads, ThreadedLibraryKeepsNoThreadsOfItsOwn) {
  using GetProcs = int (*)();
  auto procs = reinterpret_cast<GetProcs>(dlsym(RTLD_DEFAULT, "openblas_get_num_procs"));
  if (!procs) GTEST_SKIP() << "not linked with OpenBLAS";
  if (procs() < 6) GTEST_SKIP() << "too few processors to tell its threads from the program's";
  Lapack::Init();
  int threads = 0;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)t;
    ++threads;
  }
  EXPECT_LT(threads, procs() - 2);
  // Calls still work, on the calling thread.
  std::mt19937 rng(5);
  const TMatrix a = RandomSymmetric(40, rng);
  const TResult r = Solve(a);
  EXPECT_NEAR(r.Transformed[0], r.Values[0], 1e-11);
}

// The product against sums in extended precision, for shapes on both sides
// of the size the program's own kernel takes (32 x 32 x 32), with tails of
// one to three rows and columns, each factor plain or transposed and stored
// with a leading dimension larger than its rows. Each element must lie
// within a few roundings of the exact sum of its terms (the bound is in
// units of the sum of their magnitudes), and the cells between the
// product's columns are left alone.
TEST(LapackThreads, ProductsAgreeWithExtendedSumsForEveryShape) {
  struct TShape {
    LapackInt M, N, K;
  };
  const TShape shapes[] = {{1, 1, 1},   {3, 5, 7},    {4, 4, 4},    {13, 13, 13},
                           {10, 9, 11}, {17, 6, 2},   {32, 32, 32}, {33, 32, 32},
                           {5, 1, 40},  {48, 40, 24}, {2, 70, 3}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (const TShape& s : shapes)
    for (int trans = 0; trans < 4; ++trans) {
      const bool ta = trans & 1, tb = trans & 2;
      const LapackInt ar = ta ? s.K : s.M, ac = ta ? s.M : s.K;
      const LapackInt br = tb ? s.N : s.K, bc = tb ? s.K : s.N;
      const LapackInt lda = ar + 2, ldb = br + 1, ldc = s.M + 3;
      std::vector<double> a(size_t(lda) * size_t(ac)), b(size_t(ldb) * size_t(bc));
      for (double& x : a)
        x = u(rng);
      for (double& x : b)
        x = u(rng);
      constexpr double Untouched = 12345.5;
      std::vector<double> c(size_t(ldc) * size_t(s.N), Untouched);
      Lapack::DGEMM(ta, tb, s.M, s.N, s.K, a.data(), lda, b.data(), ldb, c.data(), ldc);
      int bad = 0;
      for (LapackInt j = 0; j < s.N; ++j)
        for (LapackInt i = 0; i < ldc; ++i) {
          const double got = c[size_t(i) + size_t(j) * size_t(ldc)];
          if (i >= s.M) {
            bad += got != Untouched;
            continue;
          }
          long double exact = 0, size = 0;
          for (LapackInt l = 0; l < s.K; ++l) {
            const double x = ta ? a[size_t(l) + size_t(i) * size_t(lda)]
                                : a[size_t(i) + size_t(l) * size_t(lda)];
            const double y = tb ? b[size_t(j) + size_t(l) * size_t(ldb)]
                                : b[size_t(l) + size_t(j) * size_t(ldb)];
            exact += (long double)x * y;
            size += std::fabs((long double)x * y);
          }
          bad += std::fabs((long double)got - exact) > 2 * s.K * 0x1p-53L * size;
        }
      EXPECT_EQ(bad, 0) << s.M << "x" << s.N << "x" << s.K << " transposed " << ta << tb;
    }
  // No inner index: the product is zero, as the library's with beta 0.
  std::vector<double> c(6, 1.0);
  const double one = 1;
  Lapack::DGEMM(false, false, 2, 3, 0, &one, 2, &one, 1, c.data(), 2);
  EXPECT_EQ(c, std::vector<double>(6, 0.0));
}
