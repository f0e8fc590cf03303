#include "utils/njExpr.h"

#include <cmath>

#include "utils/RunTime.h"
#include "utils/nj.h"

namespace njExpr {

int Doubled(double x) {
  const double d = std::nearbyint(2 * x); // the default rounding mode: ties to even
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) RaiseRangeError();
  return int(d);
}

namespace {
// Argument i in the order of the call, doubled.
template <size_t N> void Take(std::span<const double> Args, int (&a)[N]) {
  if (Args.size() != N) RaiseRangeError();
  for (size_t i = 0; i < N; ++i)
    a[i] = Doubled(Args[N - 1 - i]);
}
} // namespace

double CGValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::CG(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double ThreejValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::ThreeJ(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double SixjValue(std::span<const double> Args) {
  int a[6];
  Take(Args, a);
  return NJ::SixJ(a[0], a[1], a[2], a[3], a[4], a[5]);
}

double NinejValue(std::span<const double> Args) {
  int a[9];
  Take(Args, a);
  return NJ::NineJ(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
}

} // namespace njExpr
