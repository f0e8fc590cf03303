#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "utils/Lapack.h"
#include "utils/MatrixOps.h"

namespace {

std::string MessageOf(void (*f)()) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

} // namespace

// The library's own argument check must reach our xerbla_ and come back as an
// exception; the process goes on and LAPACK still works afterwards.
TEST(Xerbla, IllegalArgumentRaisesAndProcessContinues) {
  EXPECT_EQ(MessageOf([] {
              LapackInt m = 2, n = 2, lda = 1, info = 0;
              double a[4] = {1, 2, 3, 4};
              LapackInt ipiv[2];
              dgetrf_(&m, &n, a, &lda, ipiv, &info);
            }),
            "Error in DGETRF: Parameter 4 had an illegal value");
  EXPECT_EQ(MessageOf([] {
              LapackInt n = 2, lda = 2, lwork = 0, info = 0;
              double a[4] = {1, 0, 0, 1}, work[1];
              LapackInt ipiv[2] = {1, 2};
              dgetri_(&n, a, &lda, ipiv, work, &lwork, &info);
            }),
            "Error in DGETRI: Parameter 6 had an illegal value");
  // A BLAS routine reports through the same routine.
  EXPECT_EQ(MessageOf([] {
              LapackInt m = -1, n = 1, k = 1;
              double a = 1, b = 1, c = 0, one = 1;
              dgemm_("N", "N", &m, &n, &k, &one, &a, &m, &b, &k, &one, &c, &n, 1, 1);
            }),
            "Error in DGEMM : Parameter 3 had an illegal value");
  TMatrix M(2, 2);
  M.SetValue(1, 1, 4), M.SetValue(1, 2, 7), M.SetValue(2, 1, 2), M.SetValue(2, 2, 6);
  MatrixOps::Invert(M);
  EXPECT_NEAR(M(1, 1), 0.6, 1e-15);
}

TEST(Xerbla, NameIsTheGivenLength) {
  LapackInt info = 4;
  const std::string expected[] = {"Error in DGETRI: Parameter 4 had an illegal value",
                                  "Error in DGETR: Parameter 4 had an illegal value"};
  for (size_t len : {6, 5}) {
    try {
      xerbla_("DGETRI", &info, len);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), expected[6 - len]);
    }
  }
  // A C-literal size includes the terminating zero, which is not part of the name.
  try {
    xerbla_("DGETRF", &info, sizeof("DGETRF"));
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error in DGETRF: Parameter 4 had an illegal value");
  }
}

TEST(Xerbla, SupportRoutines) {
  struct Case {
    LapackLen dest;
    const char* expected;
  } cases[] = {{2, "LN"}, {1, "L"}, {4, "LN  "}};
  for (const Case& c : cases) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    s_cat_2(c.dest, buf, 1, "L", 1, "N");
    EXPECT_EQ(std::string(buf, c.dest), c.expected);
    EXPECT_EQ(buf[c.dest], '#');
  }
  EXPECT_EQ(pow_di(2.0, -2), 0.25);
  EXPECT_EQ(pow_di(-3.0, 3), -27.0);
  EXPECT_EQ(pow_di(123.4, 0), 1.0);
  double nan = std::numeric_limits<double>::quiet_NaN(), one = 1;
  EXPECT_EQ(disnan_(&nan), 1);
  EXPECT_EQ(disnan_(&one), 0);
  float z = 0, o = 1;
  LapackInt ispec = 1;
  EXPECT_EQ(ieeeck_(&ispec, &z, &o), 1);
}

// Overflow, 0/0 and x/0 give IEEE values, never a trap (a trap would be a
// signal ending the process). ForceMask restores the masks in a thread that
// has unmasked them.
TEST(Xerbla, FloatingPointTrapsStayMasked) {
  EXPECT_EQ(fegetexcept() & (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
  // Flags raised by earlier tests of the same process would trap at once.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  Lapack::ForceMask();
  EXPECT_EQ(fegetexcept() & (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
  volatile double zero = 0, big = 1e308;
  EXPECT_TRUE(std::isnan(zero / zero));
  EXPECT_TRUE(std::isinf(1 / zero));
  EXPECT_TRUE(std::isinf(big * 10));
}

TEST(Xerbla, CholeskyFactor) {
  // (4 2; 2 3) = L L^T with L = (2 0; 1 sqrt 2).
  double a[4] = {4, 2, 2, 3};
  EXPECT_EQ(Lapack::DPOTRF(false, 2, a, 2), 0);
  EXPECT_DOUBLE_EQ(a[0], 2);
  EXPECT_DOUBLE_EQ(a[1], 1);
  EXPECT_DOUBLE_EQ(a[3], std::sqrt(2.0));
  // Two equal rows: the minor of order 2 is not positive definite.
  double s[4] = {1, 1, 1, 1};
  EXPECT_EQ(Lapack::DPOTRF(false, 2, s, 2), 2);
  EXPECT_EQ(MessageOf([] {
              double x[1] = {1};
              Lapack::DPOTRF(false, 1, x, 0);
            }),
            "Error in DPOTRF: Parameter 4 had an illegal value");
}

// The ctest entry Xerbla.ReferenceLapack runs this program again with the
// reference LAPACK put first on the library path and names its folder in
// ORVANTE_EXPECT_LAPACK_DIR; this proves the tests above really ran on it.
TEST(Xerbla, ServingLibrary) {
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&dgetrf_), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  std::string path = info.dli_fname;
  RecordProperty("dgetrf_", path);
  std::printf("dgetrf_ from %s\n", path.c_str());
  if (const char* dir = std::getenv("ORVANTE_EXPECT_LAPACK_DIR")) {
    EXPECT_EQ(path.rfind(dir, 0), 0u) << path;
  }
  // Our xerbla_ is the one the library binds to, not the library's own.
  void* bound = dlsym(RTLD_DEFAULT, "xerbla_");
  EXPECT_EQ(bound, reinterpret_cast<void*>(&xerbla_));
}
