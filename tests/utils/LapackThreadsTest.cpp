// The linear-algebra library called from several threads at once, as the
// workers call it: eight threads each diagonalise a matrix of their own and
// transform it with its eigenvectors (two dgemm calls), 100 rounds, and every
// result equals, bit for bit, the same calls made one after the other on one
// thread. A library that shares scratch space between calls fails here (a
// serial build of an optimised BLAS did: transition matrices made on the
// pool changed from run to run).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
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
  const double one = 1, zero = 0;
  dgemm_("N", "N", &n, &n, &n, &one, a.Data(), &n, r.Vectors.data(), &n, &zero, av.data(), &n, 1,
         1);
  dgemm_("T", "N", &n, &n, &n, &one, r.Vectors.data(), &n, av.data(), &n, &zero,
         r.Transformed.data(), &n, 1, 1);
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
