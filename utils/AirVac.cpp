#include "utils/AirVac.h"

#include <cmath>

namespace AirVac {

namespace {
constexpr double Tiny = 1e7 / Max_nm_cm1;
inline double Clamped(double x) {
  return x < 0 ? -Max_nm_cm1 : Max_nm_cm1;
}
} // namespace

// Edlen's dispersion formula for standard air; s is sigma in um^-1, squared.
double Refrac(double sigma) {
  const double s = sigma * sigma * 1e-8;
  return 1 + 1e-8 * (8342.13 + 2406030 / (130 - s) + 15997 / (38.9 - s));
}

double NmCm1(double x) {
  if (std::fabs(x) < Tiny) return Clamped(x);
  return 1e7 / x;
}

double Air(double sigma) {
  if (std::fabs(sigma) < Tiny) return Clamped(sigma);
  return 1e7 / sigma / Refrac(sigma);
}

// The index depends on the vacuum wavenumber being sought: a few fixed-point
// steps converge far below the accuracy of the formula.
double Vac(double lambda) {
  if (std::fabs(lambda) < Tiny) return Clamped(lambda);
  const double s0 = 1e7 / lambda;
  const double n1 = Refrac(s0);
  const double n2 = Refrac(s0 / n1);
  const double n3 = Refrac(s0 / n2);
  const double n4 = Refrac(s0 / n3);
  return s0 / n4;
}

double NQuartz(double lambda) {
  const double w = (lambda * 0.001) * (lambda * 0.001);
  const double n2 =
      3.53445 + 0.008067 / (w - 0.0127493) + 0.002682 / (w - 0.000974) + 127.2 / (w - 108);
  return std::sqrt(n2);
}

} // namespace AirVac
