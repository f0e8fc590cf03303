#include "utils/WignerD.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "utils/QuantumNumber.h"

namespace WignerD {

Extended DJM(int32_t J, int32_t M, double Beta) {
  if ((J - M) & 1) QuantumNumber::BadMinus(J - M);
  if (std::abs(M) > J) return 0;
  const int32_t jpm = (J + M) / 2, jmm = (J - M) / 2;
  // (2j)! / ((j+m)! (j-m)!) built so that no factorial is ever formed: the
  // ratio stays in range for every j a model can reach.
  Extended ratio = 1;
  for (int32_t k = 2; k <= jmm; ++k)
    ratio /= k;
  for (int32_t k = jpm + 1; k <= J; ++k)
    ratio *= k;
  const Extended c = std::cos(Extended(Beta) / 2), s = std::sin(Extended(Beta) / 2);
  // pow(0, 0) is 1, which is what a zero power of a zero half-angle factor means.
  return std::sqrt(ratio) * std::pow(c, Extended(jpm)) * std::pow(s, Extended(jmm));
}

double DJMNB(int32_t J, int32_t M, int32_t N, double Beta) {
  if ((J - M) & 1) QuantumNumber::BadMinus(J - M);
  if ((J - N) & 1) QuantumNumber::BadMinus(J - N);
  if (std::abs(M) > J || std::abs(N) > J) return 0;
  int32_t sign = 1;
  // d_mn = (-1)^(m-n) d_nm and d_mn = (-1)^(m-n) d_-m-n bring the pair to
  // n >= |m|, where the downward recursion from n = j starts from a value
  // that is not zero.
  if (std::abs(M) > std::abs(N)) {
    sign *= QuantumNumber::Minus(N - M);
    std::swap(M, N);
  }
  if (N < 0) {
    sign *= QuantumNumber::Minus(N - M);
    M = -M;
    N = -N;
  }
  const double sb = std::sin(Beta);
  if (sb == 0) {
    if (std::cos(Beta) > 0) return M == N ? sign : 0;
    // d^j_{m,-m}(pi) = (-1)^(j+m)
    return M == -N ? sign * QuantumNumber::Minus(J + M) : 0;
  }
  const double cb = std::cos(Beta);
  const double j = J / 2.0, m = M / 2.0;
  Extended next = 0;              // d(n+1)
  Extended cur = DJM(J, M, Beta); // d(n), n = j
  for (int32_t n2 = J; n2 > N; n2 -= 2) {
    const double n = n2 / 2.0;
    const Extended prev =
        (-2 * (m - n * cb) / sb * cur - std::sqrt(Extended((j - n) * (j + n + 1))) * next) /
        std::sqrt(Extended((j + n) * (j - n + 1)));
    next = cur;
    cur = prev;
  }
  return double(cur) * sign;
}

Complex DJMN(int32_t J, int32_t M, int32_t N, double Alpha, double Beta, double Gamma) {
  Complex r(DJMNB(J, M, N, Beta));
  if (Alpha != 0) r = r.Times(Complex(0, -M / 2.0 * Alpha).Exp());
  if (Gamma != 0) r = r.Times(Complex(0, -N / 2.0 * Gamma).Exp());
  return r;
}

} // namespace WignerD
