/*
 * Rebuilds a symmetric matrix from a flat argument list, returns one of its eigenvalues, and
 * registers this as an expression function.
 */
#include "lutils/EigvalExpr.h"

#include <cmath>
#include <cstdint>

#include "utils/EigLA.h"
#include "utils/Expr.h"
#include "utils/MatrixVec.h"

namespace EigvalExpr {

double Eigval(std::span<const double> args) {
  const int64_t h = int64_t(args.size()) - 1;
  // Solves n(n+1)/2 = h for n. Four arguments give h = 3, and 0.5 * (sqrt(25) - 1) = 2. With h = 4
  // the result 2.37 rounds to 2, and the check below rejects it because 3 is not 4.
  const int64_t n = std::llround(0.5 * (std::sqrt(8.0 * double(h) + 1.0) - 1.0));
  const double kv = args.empty() ? 0.0 : args.back();
  // A NaN or huge selector cannot name an eigenvalue.
  if (!(std::fabs(kv) < 1e9)) throw Exception("Bad matrix size");
  const int64_t k = std::llround(kv);
  if (k < 1 || n < k || n * (n + 1) / 2 != h) throw Exception("Bad matrix size");
  const int32_t N = int32_t(n);
  TMatrix m(N, N);
  // Written order: args[size - 2] is a11, then a21, a22, a31, ...
  size_t p = args.size() - 1;
  for (int32_t i = 1; i <= N; ++i)
    for (int32_t j = 1; j <= i; ++j) {
      const double v = args[--p];
      m.SetValue(i, j, v);
      m.SetValue(j, i, v);
    }
  TColumnVector ev;
  EigLA::Eigen(ev, m, false);
  return ev.GetValue(int32_t(k));
}

void Init() {
  // A name already present is left alone, so repeated calls add nothing.
  if (!Expr::GlobalFunctions || Expr::GlobalFunctions->IndexOf("eigval") >= 0) return;
  auto* f = new TVaradicFunction(
      &Eigval, 3, "eigval",
      "eigval(k,a11,a21,a22,...)\tk-th smallest eigenvalue of the symmetric matrix whose lower "
      "triangle is given row by row");
  Expr::GlobalFunctions->AddObject(f->Name, f);
}

} // namespace EigvalExpr
