/*
 * Checks DJMNB, the real factor that depends on beta, and DJMN, the full complex matrix element,
 * against closed forms, row normalisation, the product law of rotations and the phase factors. J,
 * M and N are passed as twice their value, so J = 1 means j = 1/2 and loops over M or N go in
 * steps of 2. The composition test multiplies two 3x3 rotations, reads the Euler angles of the
 * product back, and expects the DJMN matrices to multiply the same way.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "utils/WignerD.h"

namespace {

using WignerD::DJMN;
using WignerD::DJMNB;
using Mat3 = std::array<std::array<double, 3>, 3>;

Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        r[i][j] += a[i][k] * b[k][j];
  return r;
}
Mat3 Rz(double a) {
  return {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}
Mat3 Ry(double b) {
  return {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
}
// The active rotation Rz(alpha) Ry(beta) Rz(gamma).
Mat3 Euler(double a, double b, double g) {
  return Mul(Mul(Rz(a), Ry(b)), Rz(g));
}
// Its angles back from the matrix (0 < beta < pi).
void Angles(const Mat3& r, double& a, double& b, double& g) {
  // The third column is (cos a sin b, sin a sin b, cos b) and the third row (-sin b cos g, sin b
  // sin g, cos b). With sin b > 0 that factor cancels in both atan2 calls; at sin b = 0 the matrix
  // would determine only a sum or difference of a and g.
  b = std::acos(r[2][2]);
  a = std::atan2(r[1][2], r[0][2]);
  g = std::atan2(r[2][1], -r[2][0]);
}

} // namespace

TEST(WignerDTest, ClosedFormsAndEndPoints) {
  for (double b : {0.1, 0.7, 1.3, 2.0, 2.9}) {
    const double c = std::cos(b), s = std::sin(b);
    EXPECT_NEAR(DJMNB(2, 0, 0, b), c, 1e-14);
    EXPECT_NEAR(DJMNB(2, 2, 2, b), (1 + c) / 2, 1e-14);
    EXPECT_NEAR(DJMNB(2, 2, 0, b), -s / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(DJMNB(2, 0, 2, b), s / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(DJMNB(2, -2, 2, b), (1 - c) / 2, 1e-14);
    EXPECT_NEAR(DJMNB(1, 1, -1, b), -std::sin(b / 2), 1e-14);
    EXPECT_NEAR(DJMNB(1, -1, 1, b), std::sin(b / 2), 1e-14);
    // d^2_00 = (3 cos^2 - 1)/2, d^2_10 = -sqrt(3/2) sin cos
    EXPECT_NEAR(DJMNB(4, 0, 0, b), (3 * c * c - 1) / 2, 1e-14);
    EXPECT_NEAR(DJMNB(4, 2, 0, b), -std::sqrt(1.5) * s * c, 1e-14);
  }
  for (int J = 0; J <= 12; ++J)
    for (int M = -J; M <= J; M += 2)
      for (int N = -J; N <= J; N += 2) {
        EXPECT_EQ(DJMNB(J, M, N, 0), M == N ? 1 : 0) << J << " " << M << " " << N;
        // d^j_{m,-m}(pi) = (-1)^(j+m); a one-ulp sine of pi gives the same values.
        const double want = M == -N ? (((J + M) / 2) % 2 ? -1 : 1) : 0;
        EXPECT_NEAR(DJMNB(J, M, N, M_PI), want, 1e-12) << J << " " << M << " " << N;
      }
  // An M beyond J gives zero, while an M whose parity differs from that of J raises.
  EXPECT_EQ(DJMNB(2, 4, 0, 1.0), 0);
  EXPECT_THROW(DJMNB(2, 1, 0, 1.0), Exception);
}

TEST(WignerDTest, RowsAreNormalised) {
  for (double b : {1e-3, 0.4, 1.5707963267948966, 2.5, 3.1}) {
    for (int J = 0; J <= 40; ++J)
      for (int M = -J; M <= J; M += 2) {
        double sum = 0;
        for (int N = -J; N <= J; N += 2)
          sum += DJMNB(J, M, N, b) * DJMNB(J, M, N, b);
        EXPECT_NEAR(sum, 1, 1e-11) << "j=" << J / 2.0 << " m=" << M / 2.0 << " beta=" << b;
      }
  }
}

TEST(WignerDTest, ComposesLikeRotations) {
  std::mt19937 gen(20261226);
  std::uniform_real_distribution<double> angle(-M_PI, M_PI), tilt(0.05, M_PI - 0.05);
  for (int trial = 0; trial < 6; ++trial) {
    const double a1 = angle(gen), b1 = tilt(gen), g1 = angle(gen);
    const double a2 = angle(gen), b2 = tilt(gen), g2 = angle(gen);
    double a, b, g;
    Angles(Mul(Euler(a1, b1, g1), Euler(a2, b2, g2)), a, b, g);
    for (int J : {1, 2, 3, 4, 7, 10}) {
      std::vector<Complex> got, want;
      for (int M = -J; M <= J; M += 2)
        for (int N = -J; N <= J; N += 2) {
          Complex sum;
          for (int L = -J; L <= J; L += 2)
            sum = sum.Add(DJMN(J, M, L, a1, b1, g1).Times(DJMN(J, L, N, a2, b2, g2)));
          got.push_back(sum);
          want.push_back(DJMN(J, M, N, a, b, g));
        }
      // A half-integral j represents the product only up to the one sign of
      // the double cover, the same for the whole matrix.
      double overlap = 0;
      for (size_t i = 0; i < got.size(); ++i)
        overlap += got[i].Re * want[i].Re + got[i].Im * want[i].Im;
      // Both matrices are unitary of size J + 1, so overlap lies near J + 1 or -(J + 1), for J = 1
      // near 2 or -2, and its sign is unambiguous. For even J no sign is forgiven.
      const double s = (J & 1) && overlap < 0 ? -1 : 1;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].Re, s * want[i].Re, 1e-12) << J << " " << i;
        EXPECT_NEAR(got[i].Im, s * want[i].Im, 1e-12) << J << " " << i;
      }
    }
  }
}

TEST(WignerDTest, PhasesOfTheFullMatrix) {
  for (int J : {2, 3, 6})
    for (int M = -J; M <= J; M += 2)
      for (int N = -J; N <= J; N += 2) {
        const Complex plain = DJMN(J, M, N, 0, 0.8, 0);
        EXPECT_EQ(plain.Re, DJMNB(J, M, N, 0.8));
        EXPECT_EQ(plain.Im, 0);
        const Complex d = DJMN(J, M, N, 0.3, 0.8, -1.1);
        // The phase is -(m alpha + n gamma), and gamma = -1.1 makes the second term positive: M =
        // N = 2 gives -0.3 + 1.1 = 0.8.
        const double ph = -M / 2.0 * 0.3 + N / 2.0 * 1.1;
        EXPECT_NEAR(d.Re, DJMNB(J, M, N, 0.8) * std::cos(ph), 1e-14);
        EXPECT_NEAR(d.Im, DJMNB(J, M, N, 0.8) * std::sin(ph), 1e-14);
      }
}
